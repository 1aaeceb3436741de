#pragma once

// The value records every transcript feature works on: words of a source asset or a track, tokens in
// session time, source ranges and recognition issues.

#include "Base/JSONCoding.hpp"
#include "Base/UUID.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace PodcastCore {

// One recognised word. In an AssetTranscript the frames count the asset's own audio, in a TrackTranscript
// the track's recording (48,000 per second).
struct TranscriptWord {
    Base::UUID id;
    std::string text;
    std::int64_t start = 0;
    std::int64_t end = 0;
    double confidence = 0;

    bool operator==(const TranscriptWord&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static TranscriptWord fromJSON(const Base::JSON::Value& in);
};

// A heard word's text as two recognitions of the same speech agree on it: ASCII letters and digits in lower
// case, the bytes of other characters as they are, punctuation and spaces dropped.
std::string wordSpelling(const std::string& text);

// One word as heard on one track, in session time, with the anchors back to its source word.
struct TranscriptToken {
    Base::UUID trackID;
    std::optional<Base::UUID> clipID;  // absent for a word of an older per-track transcript
    std::optional<Base::UUID> assetID; // absent for a word of an older per-track transcript
    Base::UUID wordID;
    std::string text;
    std::int64_t start = 0;
    std::int64_t end = 0;
    double confidence = 0;
    bool partial = false;

    // Upper-case text of clipID (trackID without a clip) followed directly by that of wordID: 72 characters.
    std::string id() const;
    // Legacy tokens cannot be cut or corrected.
    bool isLegacy() const { return !clipID || !assetID; }
    // More than one piece when the text is split at Unicode white space.
    bool isPhrase() const;

    bool operator==(const TranscriptToken&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static TranscriptToken fromJSON(const Base::JSON::Value& in);
};

// A range of one source asset, in its frames.
struct TranscriptSourceRange {
    Base::UUID assetID;
    std::int64_t start = 0;
    std::int64_t end = 0;

    bool operator==(const TranscriptSourceRange&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static TranscriptSourceRange fromJSON(const Base::JSON::Value& in);
};

// A passage the speech engine could not recognise reliably, in the asset's frames.
struct TranscriptionIssue {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::string message;

    // `frames` is the asset's length; throws PodcastError "Ungültige Transkript-Prüfstelle.".
    void validate(std::int64_t frames) const;

    bool operator==(const TranscriptionIssue&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static TranscriptionIssue fromJSON(const Base::JSON::Value& in);
};

// The transcript of one source audio asset (Session.sourceTranscripts).
struct AssetTranscript {
    Base::UUID assetID;
    std::optional<Base::UUID> sourceTrackID; // absent for the transcript of the asset as a whole
    std::string engine;
    std::string locale;
    bool usesCloud = false;
    std::vector<TranscriptWord> words; // non-decreasing start
    std::vector<TranscriptionIssue> issues;

    // The memberwise initialiser in its documented argument order.
    static AssetTranscript make(Base::UUID assetID, std::string engine, std::string locale,
                                std::vector<TranscriptWord> words, bool usesCloud,
                                std::vector<TranscriptionIssue> issues,
                                std::optional<Base::UUID> sourceTrackID);

    // Upper-case assetID, "#", then the upper-case sourceTrackID or "source".
    std::string id() const;

    bool operator==(const AssetTranscript&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static AssetTranscript fromJSON(const Base::JSON::Value& in);
};

// What one transcription of an asset yields; held in memory only.
struct TranscriptionResult {
    std::vector<TranscriptWord> words;
    std::vector<TranscriptionIssue> issues;

    bool operator==(const TranscriptionResult&) const = default;
};

// Finds the words of one asset transcript that overlap a span of source frames without scanning all of them.
struct SourceWordIndex {
    std::vector<TranscriptWord> words;       // ordered by start
    std::vector<std::int64_t> prefixMaxEnds; // running maximum of end, starting at 0

    explicit SourceWordIndex(std::vector<TranscriptWord> words);

    // A contiguous run holding every word with start < upper and end > lower; it may also hold words that
    // end at or before lower, which the caller filters out.
    std::span<const TranscriptWord> intersecting(std::int64_t lower, std::int64_t upper) const;
};

} // namespace PodcastCore
