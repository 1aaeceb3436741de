/*
 * Gives the transcript records their JSON form, their ids and their lookup by frame range. Each
 * toJSON and fromJSON pair has to agree on its keys, since a renamed key on one side breaks the
 * round trip. Reading does not check ranges or order: TranscriptionIssue::validate is a separate
 * call that needs the frame count, and SourceWordIndex relies on words that already are sorted by
 * start.
 */
#include "PodcastCore/Transcript/TranscriptRecords.hpp"

#include "Base/Unicode.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <algorithm>
#include <cctype>

namespace PodcastCore {

// Reduces a word to a form for comparing: ASCII letters and digits in lower case, other ASCII
// dropped, so "Don't!" becomes "dont". Bytes from 0x80 up are kept so that UTF-8 letters survive.
// Text of ASCII punctuation alone gives an empty string.
std::string wordSpelling(const std::string& text) {
    std::string out;
    for (const char c : text) {
        // isalnum and tolower are undefined for negative values, which a plain char may hold for
        // non-ASCII bytes.
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80 || std::isalnum(u))
            out.push_back(static_cast<char>(std::tolower(u)));
    }
    return out;
}

using namespace Base::JSON;

// ---- TranscriptWord ----

void TranscriptWord::toJSON(Value& out) const {
    setObject(out);
    put(out, "id", id);
    put(out, "text", text);
    put(out, "start", start);
    put(out, "end", end);
    put(out, "confidence", confidence);
}

TranscriptWord TranscriptWord::fromJSON(const Value& in) {
    requireObject(in);
    TranscriptWord w;
    w.id = required<Base::UUID>(in, "id");
    w.text = required<std::string>(in, "text");
    w.start = required<std::int64_t>(in, "start");
    w.end = required<std::int64_t>(in, "end");
    w.confidence = required<double>(in, "confidence");
    return w;
}

// ---- TranscriptToken ----

std::string TranscriptToken::id() const {
    // The clip takes precedence, so one source word played by two clips gets two different ids; a
    // token without a clip falls back to its track.
    std::string result = (clipID ? *clipID : trackID).text();
    result += wordID.text();
    return result;
}

// True once a second run of non-space characters begins: "New York" returns at the Y, while " York
// " and empty text give false.
bool TranscriptToken::isPhrase() const {
    std::size_t pieces = 0;
    bool inPiece = false;
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        std::size_t n = Base::Unicode::decodeUTF8(text, i, c);
        // Advancing by one byte also keeps the loop from standing still on malformed input.
        if (n == 0) { // a malformed byte counts as part of a piece
            n = 1;
            c = U'?';
        }
        bool space = Base::Unicode::isWhitespaceOrNewline(c);
        if (!space && !inPiece && ++pieces > 1)
            return true;
        inPiece = !space;
        i += n;
    }
    return false;
}

void TranscriptToken::toJSON(Value& out) const {
    setObject(out);
    put(out, "trackID", trackID);
    put(out, "clipID", clipID);
    put(out, "assetID", assetID);
    put(out, "wordID", wordID);
    put(out, "text", text);
    put(out, "start", start);
    put(out, "end", end);
    put(out, "confidence", confidence);
    put(out, "partial", partial);
}

TranscriptToken TranscriptToken::fromJSON(const Value& in) {
    requireObject(in);
    TranscriptToken t;
    t.trackID = required<Base::UUID>(in, "trackID");
    // Clip and asset may be absent, as in words that come from a per-track transcript.
    t.clipID = optional<Base::UUID>(in, "clipID");
    t.assetID = optional<Base::UUID>(in, "assetID");
    t.wordID = required<Base::UUID>(in, "wordID");
    t.text = required<std::string>(in, "text");
    t.start = required<std::int64_t>(in, "start");
    t.end = required<std::int64_t>(in, "end");
    t.confidence = required<double>(in, "confidence");
    t.partial = required<bool>(in, "partial");
    return t;
}

// ---- TranscriptSourceRange ----

void TranscriptSourceRange::toJSON(Value& out) const {
    setObject(out);
    put(out, "assetID", assetID);
    put(out, "start", start);
    put(out, "end", end);
}

TranscriptSourceRange TranscriptSourceRange::fromJSON(const Value& in) {
    requireObject(in);
    TranscriptSourceRange r;
    r.assetID = required<Base::UUID>(in, "assetID");
    r.start = required<std::int64_t>(in, "start");
    r.end = required<std::int64_t>(in, "end");
    return r;
}

// ---- TranscriptionIssue ----

void TranscriptionIssue::validate(std::int64_t frames) const {
    // Accepts 0 <= start < end <= frames. With 48000 frames, 0 to 48000 passes, but an empty range
    // or an end of 48001 throws. The message limit counts bytes, so an umlaut in UTF-8 uses two.
    if (start < 0 || start >= end || end > frames || message.empty() || message.size() > 2000)
        throw PodcastError("Ungültige Transkript-Prüfstelle.");
}

void TranscriptionIssue::toJSON(Value& out) const {
    setObject(out);
    put(out, "start", start);
    put(out, "end", end);
    put(out, "message", message);
}

TranscriptionIssue TranscriptionIssue::fromJSON(const Value& in) {
    requireObject(in);
    TranscriptionIssue i;
    i.start = required<std::int64_t>(in, "start");
    i.end = required<std::int64_t>(in, "end");
    i.message = required<std::string>(in, "message");
    return i;
}

// ---- AssetTranscript ----

AssetTranscript AssetTranscript::make(Base::UUID assetID, std::string engine, std::string locale,
                                      std::vector<TranscriptWord> words, bool usesCloud,
                                      std::vector<TranscriptionIssue> issues,
                                      std::optional<Base::UUID> sourceTrackID) {
    AssetTranscript t;
    t.assetID = assetID;
    t.sourceTrackID = sourceTrackID;
    t.engine = std::move(engine);
    t.locale = std::move(locale);
    t.usesCloud = usesCloud;
    t.words = std::move(words);
    t.issues = std::move(issues);
    return t;
}

std::string AssetTranscript::id() const {
    // The suffix keeps a track's own transcript apart from the shared one of the same asset, which
    // ends in "#source".
    return assetID.text() + "#" + (sourceTrackID ? sourceTrackID->text() : std::string("source"));
}

void AssetTranscript::toJSON(Value& out) const {
    setObject(out);
    put(out, "assetID", assetID);
    put(out, "engine", engine);
    put(out, "locale", locale);
    put(out, "usesCloud", usesCloud);
    put(out, "words", words);
    put(out, "issues", issues);
    put(out, "sourceTrackID", sourceTrackID);
}

AssetTranscript AssetTranscript::fromJSON(const Value& in) {
    requireObject(in);
    AssetTranscript t;
    t.assetID = required<Base::UUID>(in, "assetID");
    t.engine = required<std::string>(in, "engine");
    t.locale = required<std::string>(in, "locale");
    t.usesCloud = required<bool>(in, "usesCloud");
    t.words = required<std::vector<TranscriptWord>>(in, "words");
    // A transcript without issues reads as one with an empty list, and a missing sourceTrackID
    // leaves it unset.
    t.issues = optionalOr<std::vector<TranscriptionIssue>>(in, "issues", {});
    t.sourceTrackID = optional<Base::UUID>(in, "sourceTrackID");
    return t;
}

// ---- SourceWordIndex ----

SourceWordIndex::SourceWordIndex(std::vector<TranscriptWord> w) : words(std::move(w)) {
    prefixMaxEnds.reserve(words.size());
    std::int64_t running = 0;
    for (const auto& word : words) {
        running = std::max(running, word.end);
        prefixMaxEnds.push_back(running);
    }
}

// Returns one contiguous run covering the words that overlap [lower, upper). The run can include a
// word that ended earlier: for words 0-100, 10-20 and 50-60, the query 30 to 55 returns all three,
// because the first is still sounding at 30. A caller needing exact overlap has to test each word.
// The span points into this index and is valid only while its words stay in place.
std::span<const TranscriptWord> SourceWordIndex::intersecting(std::int64_t lower, std::int64_t upper) const {
    auto lowerBound = [this](std::int64_t x) {
        return static_cast<std::size_t>(
            std::partition_point(words.begin(), words.end(),
                                 [x](const TranscriptWord& w) { return w.start < x; }) -
            words.begin());
    };
    // Starts at the first word with start >= lower and steps back while some earlier word ends
    // after lower; one ending exactly at lower does not count.
    std::size_t c = lowerBound(lower);
    while (c >= 1 && prefixMaxEnds[c - 1] > lower)
        --c;
    // Without the max, an upper below lower could put b before c, and the unsigned b - c would
    // wrap to a huge length.
    std::size_t b = std::max(c, lowerBound(upper));
    return std::span<const TranscriptWord>(words.data() + c, b - c);
}

} // namespace PodcastCore
