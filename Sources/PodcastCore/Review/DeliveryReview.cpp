/*
 * Turns a session into one canonical JSON text and hashes it with SHA-256, so that a stored digest
 * can be compared with the session's present state. writeCanonical collects one callback per
 * top-level key, sorts them and lets a CanonicalWriter append each straight to the output string.
 * Parts that must not affect the digest are replaced by fixed values on the way. canonicalText
 * returns that text, capture digests it, and matches compares the digest with a stored reference,
 * reading an error as no match. A change to the text's form makes references stored earlier stop
 * matching.
 */
#include "PodcastCore/Review/DeliveryReview.hpp"

#include "Base/CryptoShim.hpp"
#include "Base/JSONCoding.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastDSP/FileDigest.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace PodcastCore {

namespace {

using Base::JSON::EncodingError;
using Json = nlohmann::json;

[[noreturn]] void notFinite() {
    throw EncodingError("Eine Zahl ist nicht endlich und kann nicht als JSON geschrieben werden.");
}

[[noreturn]] void notUTF8() {
    throw EncodingError("Text ist kein gültiges UTF-8 und kann nicht als JSON geschrieben werden.");
}

// Length of the well-formed UTF-8 sequence at p (RFC 3629: no overlong forms, no surrogates, at most
// U+10FFFF), or 0.
std::size_t sequenceLength(const unsigned char* p, const unsigned char* end) {
    const unsigned char c = p[0];
    const auto left = static_cast<std::size_t>(end - p);
    // The bound is tested first, so a sequence cut off by the end of the text is not read past it.
    auto continuation = [&](std::size_t i) { return i < left && (p[i] & 0xC0) == 0x80; };
    if (c < 0x80)
        return 1;
    // 0xC0 and 0xC1 are left out because as lead bytes they could only start overlong forms.
    if (c >= 0xC2 && c <= 0xDF)
        return continuation(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!continuation(1) || !continuation(2))
            return 0;
        // After 0xE0 a second byte below 0xA0 would be overlong; after 0xED one above 0x9F would
        // be a surrogate: ED A0 80 would be U+D800 and gives 0.
        if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] > 0x9F))
            return 0;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3))
            return 0;
        // F0 80 80 80 would be overlong, and F4 90 80 80 would be U+110000, beyond the last code
        // point.
        if ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] > 0x8F))
            return 0;
        return 4;
    }
    return 0;
}

// Appends JSON text to a string it refers to but does not own. When a method throws, the text
// written so far stays in that string, so the caller has to discard it.
class CanonicalWriter {
  public:
    explicit CanonicalWriter(std::string& out) : out_(out) {}

    // Copies unescaped stretches in one go: run marks the first byte not yet written, and only an
    // escape or the end of the text flushes it. For a/b the slash flushes a and is written
    // escaped, then the end flushes b.
    void string(std::string_view s) {
        out_ += '"';
        const auto* p = reinterpret_cast<const unsigned char*>(s.data());
        const auto* end = p + s.size();
        const auto* run = p;
        while (p < end) {
            const unsigned char c = *p;
            if (c >= 0x20 && c != '"' && c != '\\' && c != '/' && c < 0x80) {
                ++p;
                continue;
            }
            if (c >= 0x80) {
                const std::size_t n = sequenceLength(p, end);
                if (n == 0)
                    notUTF8();
                p += n;
                continue;
            }
            out_.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
            switch (c) {
            case '"':
                out_ += "\\\"";
                break;
            case '\\':
                out_ += "\\\\";
                break;
            case '/':
                out_ += "\\/"; // as the document writes it
                break;
            case '\b':
                out_ += "\\b";
                break;
            case '\f':
                out_ += "\\f";
                break;
            case '\n':
                out_ += "\\n";
                break;
            case '\r':
                out_ += "\\r";
                break;
            case '\t':
                out_ += "\\t";
                break;
            default: {
                static constexpr char hex[] = "0123456789abcdef";
                out_ += "\\u00";
                out_ += hex[c >> 4];
                out_ += hex[c & 0xF];
            }
            }
            ++p;
            run = p;
        }
        out_.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
        out_ += '"';
    }

    // The document's number form: the library's own shortest digits (so the same text as the saved
    // document), a whole number without its ".0" ("222", "-0", "1e+20" stays as the library writes it).
    void number(double d) {
        // Must come before the conversion: the library's to_chars expects a finite number, and
        // JSON has no form for the others.
        if (!std::isfinite(d))
            notFinite();
        char buffer[64];
        const char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, d);
        std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
        // The first '.' or 'e' must belong to the trailing ".0", which rules out exponent forms:
        // "222.0" has it at index 3 of 5 characters and becomes "222", while "0.5" stays.
        if (text.size() > 2 && text.ends_with(".0") && text.find_first_of(".eE") == text.size() - 2)
            text.remove_suffix(2);
        out_.append(text);
    }

    // Walks a tree recursively. Integers have their own branches because a detour through double
    // would lose digits above 2^53.
    void value(const Json& v) {
        switch (v.type()) {
        case Json::value_t::null:
            out_ += "null";
            return;
        case Json::value_t::boolean:
            out_ += v.get<bool>() ? "true" : "false";
            return;
        case Json::value_t::number_integer: {
            // The longest 64-bit value takes 20 characters, so the conversion cannot run out of
            // room and r.ec needs no check.
            char buffer[24];
            const auto r = std::to_chars(buffer, buffer + sizeof buffer, v.get<std::int64_t>());
            out_.append(buffer, r.ptr);
            return;
        }
        case Json::value_t::number_unsigned: {
            char buffer[24];
            const auto r = std::to_chars(buffer, buffer + sizeof buffer, v.get<std::uint64_t>());
            out_.append(buffer, r.ptr);
            return;
        }
        case Json::value_t::number_float:
            number(v.get<double>());
            return;
        case Json::value_t::string:
            string(v.get_ref<const std::string&>());
            return;
        case Json::value_t::array: {
            out_ += '[';
            bool first = true;
            for (const auto& e : v) {
                if (!first)
                    out_ += ',';
                first = false;
                value(e);
            }
            out_ += ']';
            return;
        }
        case Json::value_t::object: {
            // The library keeps members in a std::map: byte order of the keys.
            out_ += '{';
            bool first = true;
            for (const auto& [key, member] : v.items()) {
                if (!first)
                    out_ += ',';
                first = false;
                string(key);
                out_ += ':';
                value(member);
            }
            out_ += '}';
            return;
        }
        default:
            throw EncodingError("Wert kann nicht als JSON geschrieben werden.");
        }
    }

    // Goes through the type's own JSON encoding, so a field added there enters the digest as well.
    template <class T> void encoded(const T& v) {
        Base::JSON::Document doc;
        Base::JSON::encode(doc.root(), v);
        value(doc.root());
    }

    // One element at a time, so that no tree of the whole list is built.
    template <class List, class Element> void list(const List& items, Element&& element) {
        out_ += '[';
        bool first = true;
        for (const auto& item : items) {
            if (!first)
                out_ += ',';
            first = false;
            element(item);
        }
        out_ += ']';
    }

    std::string& out() { return out_; }

  private:
    std::string& out_;
};

// The top-level keys are listed by hand, so a key added to the session's JSON reaches the digest
// only when a field is added here too.
void writeCanonical(const Session& s, std::string& out) {
    CanonicalWriter w(out);
    using Field = std::pair<std::string_view, std::function<void()>>;
    // The callbacks capture w and s by reference and therefore have to run before this function
    // returns.
    std::vector<Field> fields;
    // The keys of Session::toJSON; absent optionals are left out as there.
    fields.emplace_back("assets", [&] {
        w.list(s.assets, [&](const AudioAsset& a) {
            AudioAsset neutral; // every field but the name and the overview, which stay empty
            // Copied field by field, unlike the tracks below: a new asset field enters the digest
            // only with its default until it is copied here.
            neutral.originalFile = a.originalFile;
            neutral.detachedFromVideo = a.detachedFromVideo;
            neutral.id = a.id;
            neutral.filename = a.filename;
            neutral.frames = a.frames;
            neutral.channels = a.channels;
            w.encoded(neutral);
        });
    });
    if (s.audioConfiguration)
        fields.emplace_back("audioConfiguration", [&] { w.encoded(*s.audioConfiguration); });
    if (s.speakerFollow)
        fields.emplace_back("speakerFollow", [&] { w.encoded(*s.speakerFollow); });
    if (s.detachedAudioLinking)
        fields.emplace_back("detachedAudioLinking", [&] { w.encoded(*s.detachedAudioLinking); });
    // Empty whatever the session holds, so adding a transcript or marker leaves the fingerprint as
    // it was. Otherwise storing a delivery report in the session would invalidate the report's own
    // reference.
    for (std::string_view empty : {"chapters", "transcripts", "sourceTranscripts", "reviewMarkers",
                                   "customerRevisions", "deliveryReports"})
        fields.emplace_back(empty, [&] { w.out() += "[]"; });
    fields.emplace_back("editGroups", [&] { w.encoded(s.editGroups); });
    fields.emplace_back("masterAutomation",
                        [&] { w.list(s.masterAutomation, [&](const GainPoint& p) { w.encoded(p); }); });
    fields.emplace_back("masterDB", [&] { w.number(s.masterDB); });
    fields.emplace_back("masterInserts", [&] { w.encoded(s.masterInserts); });
    fields.emplace_back("masterMuted", [&] { w.encoded(s.masterMuted); });
    fields.emplace_back("sampleRate", [&] { w.number(s.sampleRate); });
    fields.emplace_back("subgroups", [&] {
        w.list(s.subgroups, [&](const Subgroup& g) {
            Base::JSON::Document doc;
            g.toJSON(doc.root());
            // Has to follow toJSON, which fills in the real name that is replaced here.
            doc.root()["name"] = "";
            w.value(doc.root());
        });
    });
    fields.emplace_back("title", [&] { w.string(""); });
    fields.emplace_back("tracks", [&] {
        w.list(s.tracks, [&](const Track& t) {
            Base::JSON::Document doc;
            t.toJSON(doc.root());
            Json& j = doc.root();
            // These values go into the temporary document, not the session. They have to stay
            // fixed, as another constant would alter the text of each session that has tracks.
            j["name"] = "";
            j["color"] = 0;
            j["armed"] = false;
            j["inputChannel"] = 0;
            j["displayHeight"] = 222.0;
            // Taken by reference, or the empty name would go to a copy of the clip.
            for (Json& clip : j["clips"])
                clip["name"] = "";
            w.value(j);
        });
    });
    fields.emplace_back("version", [&] { w.encoded(s.version); });
    fields.emplace_back("video", [&] { w.encoded(s.video); });
    // The list above is not in key order: speakerFollow is added before chapters. The views
    // compare by bytes, as the keys of nested objects do.
    std::sort(fields.begin(), fields.end(), [](const Field& a, const Field& b) { return a.first < b.first; });

    out += '{';
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += ',';
        w.string(fields[i].first);
        out += ':';
        fields[i].second();
    }
    out += '}';
}

} // namespace

namespace AudioVerificationReference {

std::string canonicalText(const Session& session) {
    std::string text;
    writeCanonical(session, text);
    return text;
}

Base::Bytes capture(const Session& session) {
    const std::string text = canonicalText(session);
    // Sized beforehand because the hash writes its 32 bytes straight into it; a result other than
    // 1 counts as failure.
    Base::Bytes digest(32, 0);
    if (ZBDataSHA256(text.data(), text.size(), digest.data()) != 1)
        throw PodcastError(Base::Crypto::withCause("Audiostand konnte nicht verglichen werden"));
    return digest;
}

bool matches(const Base::Bytes& reference, const Session& session) {
    // Encoding and digest errors both end as false, so a session that cannot be encoded reads as
    // changed.
    try {
        return capture(session) == reference;
    } catch (...) {
        return false;
    }
}

} // namespace AudioVerificationReference

// Only the stored reference is compared; the report's file, format and findings play no part.
bool DeliveryReport::matches(const Session& session) const {
    return AudioVerificationReference::matches(audioReference, session);
}

} // namespace PodcastCore
