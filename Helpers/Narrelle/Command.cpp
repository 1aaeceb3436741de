/*
 * Reads newline-ended JSON commands from a file descriptor and gives typed access to their fields.
 * LineReader::next() cuts lines out of the bytes fill() has buffered, and decodeCommandLine()
 * turns one line into a Command that shares a constant JSON object with its copies. Decoding
 * refuses only what is no JSON object; the accessors look fields up on each call and answer a
 * missing or mistyped one with a default or nullopt. The reader keeps unread bytes between calls,
 * so one reader has to serve a descriptor throughout.
 */
#include "Narrelle/Command.hpp"

#include "Base/Unicode.hpp"

#include <cerrno>
#include <cmath>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace Narrelle {

// Everything but customVoice takes the second name, here and in repository(), so a further model
// needs its own branch in both and in voiceModelFromWireName().
std::string_view wireName(VoiceModel model) {
    return model == VoiceModel::customVoice ? "customvoice-1.7b" : "base-0.6b";
}

std::optional<VoiceModel> voiceModelFromWireName(std::string_view name) {
    if (name == "customvoice-1.7b")
        return VoiceModel::customVoice;
    if (name == "base-0.6b")
        return VoiceModel::clone;
    return std::nullopt;
}

std::string_view repository(VoiceModel model) {
    return model == VoiceModel::customVoice ? "mlx-community/Qwen3-TTS-12Hz-1.7B-CustomVoice-8bit"
                                            : "mlx-community/Qwen3-TTS-12Hz-0.6B-Base-8bit";
}

namespace {

// The pointer leads into the command's shared object and lives as long as that does. A key holding
// JSON null gives a pointer, not nullptr. fields itself must be set.
const nlohmann::json* member(const Command& c, const char* key) {
    auto it = c.fields->find(key);
    return it == c.fields->end() ? nullptr : &*it;
}

std::optional<std::string> stringMember(const Command& c, const char* key) {
    const auto* v = member(c, key);
    if (v == nullptr || !v->is_string())
        return std::nullopt;
    return v->get<std::string>();
}

// Invalid sequences become U+FFFD, one for each byte that starts no valid character.
std::string repairedUTF8(std::string_view text) {
    if (Base::Unicode::isValidUTF8(text))
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t c = 0;
        std::size_t n = Base::Unicode::decodeUTF8(text, i, c);
        // Length 0 means no valid character starts here. Stepping one byte keeps the loop moving:
        // the bytes 61 C3 28 become a, U+FFFD and an opening bracket.
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

} // namespace

std::string Command::cmd() const {
    return stringMember(*this, "cmd").value_or("");
}

// Gives 0 for a missing, mistyped, fractional or out-of-range number, so 0 doesn't show which it
// was: 12.0 gives 12, but 12.5 and the string "12" give 0.
std::int64_t Command::line() const {
    const auto* v = member(*this, "line");
    if (v == nullptr)
        return 0;
    if (v->is_number_unsigned()) { // before the signed test, which unsigned numbers pass too
        auto u = v->get<std::uint64_t>();
        return u <= static_cast<std::uint64_t>(INT64_MAX) ? static_cast<std::int64_t>(u) : 0;
    }
    if (v->is_number_integer())
        return v->get<std::int64_t>();
    if (v->is_number_float()) {
        double d = v->get<double>();
        // The range test is exact: both bounds are powers of two.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 &&
            d < 9223372036854775808.0)
            return static_cast<std::int64_t>(d);
    }
    return 0;
}

std::string Command::text() const {
    return stringMember(*this, "text").value_or("");
}

std::optional<VoiceModel> Command::model() const {
    auto name = stringMember(*this, "model");
    return name ? voiceModelFromWireName(*name) : std::nullopt;
}

std::optional<std::string> Command::speaker() const {
    return stringMember(*this, "speaker");
}
std::optional<std::string> Command::reference() const {
    return stringMember(*this, "reference");
}

float Command::temperature() const {
    const auto* v = member(*this, "temperature");
    if (v == nullptr || !v->is_number())
        return defaultTemperature;
    float t = static_cast<float>(v->get<double>());
    // Tested after narrowing to float: 1e-60 has become 0 by now and gets the default. Values
    // above the maximum are capped instead.
    if (!std::isfinite(t) || t <= 0)
        return defaultTemperature;
    return t > maximumTemperature ? maximumTemperature : t;
}

std::optional<Command> decodeCommandLine(std::string_view line) {
    // A raw NUL is valid nowhere in JSON text; the parser would take it for the end of the text.
    if (line.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::string text = repairedUTF8(line);
    // With exceptions switched off a syntax error gives a discarded value. The repair comes first
    // because the parser refuses invalid UTF-8.
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    return Command{std::make_shared<const nlohmann::json>(std::move(value))};
}

// Waits for at least one byte and retries when a signal interrupts the read. False stands for the
// end of input and for a read error alike.
bool LineReader::fill() {
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
}

LineReader::Result LineReader::next(std::string& out) {
    bool skipping = false;
    for (;;) {
        // Bytes before scanned_ are known to hold no line feed, so a line arriving in many chunks
        // isn't searched from its start each time.
        std::size_t lf = buffer_.find('\n', scanned_);
        if (lf != std::string::npos) {
            // The extra byte leaves room for a carriage return: a line of exactly the maximum plus
            // CR passes here, and the test after stripping refuses one whose last byte was no CR.
            // This path leaves out untouched, so out counts only with Result::line.
            if (skipping || lf > maximumLineBytes + 1) {
                buffer_.erase(0, lf + 1);
                scanned_ = 0;
                return Result::overlong;
            }
            out.assign(buffer_, 0, lf);
            buffer_.erase(0, lf + 1);
            scanned_ = 0;
            if (!out.empty() && out.back() == '\r')
                out.pop_back();
            if (out.size() > maximumLineBytes)
                return Result::overlong;
            return Result::line;
        }
        // Past the cap the line can only be skipped; its bytes are dropped as they come.
        if (buffer_.size() > maximumLineBytes + 1) {
            // Clearing bounds the memory an endless line can take. The flag makes the next line
            // feed end the skipped line, so reading resumes at the line after it.
            skipping = true;
            buffer_.clear();
        }
        scanned_ = buffer_.size();
        if (!fill())
            return Result::end;
    }
}

} // namespace Narrelle
