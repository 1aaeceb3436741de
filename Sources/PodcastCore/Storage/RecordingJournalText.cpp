// Reading a manifest's text without building a JSON tree: the scan of a session's journals reads
// thousands of them. The direct reader takes only the plain form the journal writes (known keys, each
// once; strings without escapes; integers where integers belong) and hands anything else to the general
// strict decoder, which then gives the same result or its own error.

#include "PodcastCore/Storage/RecordingJournal.hpp"

#include "Base/Unicode.hpp"

#include <charconv>
#include <optional>
#include <string_view>

namespace PodcastCore {

namespace {

// A forward-only cursor over text the caller owns. String and number tokens are views into that
// text, so it must outlive them. Each public method skips leading whitespace itself. One that
// fails may leave p_ in the middle of a token, so a refusal ends the whole direct reading; there
// is no way back to an earlier position.
class Reader {
  public:
    explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    bool atEnd() {
        skip();
        return p_ == end_;
    }
    // On a mismatch only whitespace has been consumed. A caller can therefore probe for one
    // character and go on with another reading, as members() does when it tests for '}' before the
    // first key.
    bool take(char c) {
        skip();
        if (p_ == end_ || *p_ != c)
            return false;
        ++p_;
        return true;
    }
    bool peek(char c) {
        skip();
        return p_ != end_ && *p_ == c;
    }
    // A string without escapes or control characters, valid UTF-8.
    std::optional<std::string_view> string() {
        if (!take('"'))
            return std::nullopt;
        const char* start = p_;
        while (p_ != end_ && *p_ != '"') {
            const auto c = static_cast<unsigned char>(*p_);
            // The result is a view of the raw text, which cannot show a decoded escape, so a
            // backslash refuses the string and leaves it to the general decoder.
            if (c == '\\' || c < 0x20)
                return std::nullopt;
            ++p_;
        }
        // The text ended before the closing quote.
        if (p_ == end_)
            return std::nullopt;
        std::string_view text(start, static_cast<std::size_t>(p_ - start));
        ++p_;
        if (!Base::Unicode::isValidUTF8(text))
            return std::nullopt;
        return text;
    }
    // A number token by JSON's grammar; `integral` when it has neither fraction nor exponent.
    std::optional<std::string_view> number(bool& integral) {
        skip();
        const char* start = p_;
        if (p_ != end_ && *p_ == '-')
            ++p_;
        if (p_ == end_ || *p_ < '0' || *p_ > '9')
            return std::nullopt;
        // After a leading zero no further digit is read. In "012" the token is "0", and the caller
        // then meets '1' where it needs a comma or a closing bracket, so the text is refused as
        // JSON demands.
        if (*p_ == '0')
            ++p_;
        else
            digits();
        // Holds until a fraction or exponent is met: "48000" stays integral, while "48000.0" and
        // "48e3" do not and are refused by integer(), even though their value is whole.
        integral = true;
        if (p_ != end_ && *p_ == '.') {
            ++p_;
            integral = false;
            if (!digits())
                return std::nullopt;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            integral = false;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-'))
                ++p_;
            if (!digits())
                return std::nullopt;
        }
        return std::string_view(start, static_cast<std::size_t>(p_ - start));
    }
    std::optional<std::int64_t> integer() {
        bool integral = false;
        auto token = number(integral);
        std::int64_t value = 0;
        if (!token || !integral)
            return std::nullopt;
        auto [ptr, error] = std::from_chars(token->data(), token->data() + token->size(), value);
        // A value outside 64 bits, such as 9223372036854775808, sets the error and is refused
        // instead of being wrapped or clamped.
        if (error != std::errc() || ptr != token->data() + token->size())
            return std::nullopt;
        return value;
    }
    std::optional<double> real() {
        bool integral = false;
        auto token = number(integral);
        double value = 0;
        if (!token)
            return std::nullopt;
        // Integral tokens are welcome here, so a sample rate may be written 48000 or 48000.0. A
        // number beyond the range of a double, such as 1e400, sets the error and is refused.
        auto [ptr, error] = std::from_chars(token->data(), token->data() + token->size(), value);
        if (error != std::errc() || ptr != token->data() + token->size())
            return std::nullopt;
        return value;
    }
    std::optional<bool> boolean() {
        skip();
        // What follows the word is not looked at. In "truex" the word matches, and the 'x' then
        // fails the caller's test for a comma or closing brace.
        if (literal("true"))
            return true;
        if (literal("false"))
            return false;
        return std::nullopt;
    }
    bool null() {
        // When the word is absent nothing but whitespace is consumed, so an optional member can
        // try null first and then read its real value from the same place.
        skip();
        return literal("null");
    }

  private:
    void skip() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }
    bool digits() {
        const char* start = p_;
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9')
            ++p_;
        return p_ != start;
    }
    bool literal(std::string_view word) {
        // The length is compared first, so that the view never reaches past end_.
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
            return false;
        p_ += word.size();
        return true;
    }

    const char* p_;
    const char* end_;
};

std::optional<Base::UUID> uuid(Reader& r) {
    auto text = r.string();
    return text ? Base::UUID::parse(*text) : std::nullopt;
}

// Calls member(key) for each member of an object; false when the object is not in the plain form or a
// member was refused.
template <class F> bool members(Reader& r, F member) {
    if (!r.take('{'))
        return false;
    if (r.take('}'))
        return true;
    // A comma must be followed by another key: in {"a":1,} string() finds '}' instead of a quote
    // and the object is refused.
    do {
        auto key = r.string();
        // The callback must consume exactly the value after the colon, since the loop goes
        // straight on to a comma or the closing brace.
        if (!key || !r.take(':') || !member(*key))
            return false;
    } while (r.take(','));
    return r.take('}');
}

// Reads one take, with one bit of `seen` for each known key. A value that cannot be read puts a
// fallback in its field, but the callback then returns false and the half-filled take is
// discarded, so no fallback gets out.
std::optional<RecordingTake> take(Reader& r) {
    RecordingTake take;
    unsigned seen = 0;
    auto once = [&](unsigned bit) {
        // A repeated key fails its own condition here, matches no later one and ends at the final
        // `return false`, just like an unknown key.
        if (seen & bit)
            return false;
        seen |= bit;
        return true;
    };
    bool ok = members(r, [&](std::string_view key) {
        if (key == "channels" && once(1)) {
            auto v = r.integer();
            take.channels = v.value_or(0);
            return v.has_value();
        }
        if (key == "id" && once(2)) {
            auto v = uuid(r);
            take.id = v.value_or(Base::UUID());
            return v.has_value();
        }
        if (key == "imported" && once(4)) {
            auto v = r.boolean();
            take.imported = v.value_or(false);
            return v.has_value();
        }
        if (key == "inputChannel" && once(8)) {
            auto v = r.integer();
            take.inputChannel = v.value_or(0);
            return v.has_value();
        }
        if (key == "name" && once(16)) {
            auto v = r.string();
            take.name = std::string(v.value_or(""));
            return v.has_value();
        }
        if (key == "route" && once(32)) {
            auto v = r.integer();
            take.route = v.value_or(0);
            return v.has_value();
        }
        if (key == "trackID" && once(64)) {
            auto v = uuid(r);
            take.trackID = v.value_or(Base::UUID());
            return v.has_value();
        }
        // This bit lies outside the mask tested at the end, so the member may be absent. Null and
        // absence both leave the field empty.
        if (key == "overflowFrame" && once(128)) {
            if (r.null())
                return true;
            auto v = r.integer();
            take.overflowFrame = v;
            return v.has_value();
        }
        return false;
    });
    // The seven required keys add up to 127. A take without "route" reaches only 95 and is
    // refused; one with "overflowFrame" reaches 255, and the mask drops the extra 128.
    if (!ok || (seen & 127) != 127)
        return std::nullopt;
    return take;
}

// Works as take() does, with eight keys. An empty result means only that the text is not in the
// plain form, not that the manifest is invalid.
std::optional<RecordingManifest> plainManifest(std::string_view text) {
    Reader r(text);
    RecordingManifest manifest;
    unsigned seen = 0;
    auto once = [&](unsigned bit) {
        if (seen & bit)
            return false;
        seen |= bit;
        return true;
    };
    bool ok = members(r, [&](std::string_view key) {
        if (key == "createdAt" && once(1)) {
            auto v = r.real();
            manifest.createdAt = Base::Date{v.value_or(0)};
            return v.has_value();
        }
        // The final test sets bit 2 itself, so a manifest without this key, whose `seen` is 253,
        // still passes.
        if (key == "failure" && once(2)) {
            if (r.null())
                return true;
            auto v = r.string();
            if (v)
                manifest.failure = std::string(*v);
            return v.has_value();
        }
        if (key == "id" && once(4)) {
            auto v = uuid(r);
            manifest.id = v.value_or(Base::UUID());
            return v.has_value();
        }
        if (key == "phase" && once(8)) {
            auto v = r.string();
            // An unknown phase name is refused here; the fallback below it never reaches a caller.
            auto phase = v ? Base::JSON::fromWireName<RecordingPhase>(*v) : std::nullopt;
            manifest.phase = phase.value_or(RecordingPhase::recording);
            return phase.has_value();
        }
        if (key == "sampleRate" && once(16)) {
            auto v = r.real();
            manifest.sampleRate = v.value_or(0);
            return v.has_value();
        }
        if (key == "start" && once(32)) {
            auto v = r.integer();
            manifest.start = v.value_or(0);
            return v.has_value();
        }
        if (key == "takes" && once(64)) {
            if (!r.take('['))
                return false;
            if (r.take(']'))
                return true;
            do {
                // More takes than a manifest may hold are the general decoder's (and validation's) case.
                if (manifest.takes.size() > RecordingManifest::maximumTakes)
                    return false;
                auto t = take(r);
                if (!t)
                    return false;
                manifest.takes.push_back(std::move(*t));
            } while (r.take(','));
            return r.take(']');
        }
        if (key == "version" && once(128)) {
            auto v = r.integer();
            manifest.version = v.value_or(0);
            return v.has_value();
        }
        return false;
    });
    // "failure" may be absent; everything else is required.
    if (!ok || (seen | 2) != 255 || !r.atEnd())
        return std::nullopt;
    return manifest;
}

} // namespace

// The fallback starts again from the beginning of the text, so nothing of an abandoned direct
// reading enters its result. The direct reader checks form only; the rules of validate() are not
// applied by it.
RecordingManifest decodeManifest(std::string_view text) {
    if (auto manifest = plainManifest(text))
        return std::move(*manifest);
    return Base::JSON::decodeText<RecordingManifest>(text);
}

} // namespace PodcastCore
