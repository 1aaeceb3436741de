#pragma once

// Editing a podcast by its words: the words of a track in session time, the editor's text with its map
// back to the words, and the cuts and corrections made through that text.
//
// TranscriptEdits::anchoringTrackTranscripts places a per-track transcript (the autopilot's, an older session's) in
// the sources its track's clips play, as that track's own source transcripts with the same word ids: a word goes to
// the one clip its session time overlaps (in none: left out, it is not heard). A track where a word spans clips of
// different sources, or where one source's frames are played twice from different places, keeps the older form,
// which cannot be cut by its words. The autopilot's transcription does it for its tracks; opening a session does it,
// as an undo step, for tracks whose clips show no source transcript yet.
//
// TranscriptEdits::deleting cuts each clip from its last cut to its first and moves every segment no remaining cut
// can reach out of the working track, so thousands of cuts in one clip cost linear time; each segment still goes
// through the same Edits::deleteRange calls, and selected words are found by binary search in the track's sorted
// words.

#include "Base/UUID.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Transcript/TranscriptRecords.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace PodcastCore {

// A range of a text view in UTF-16 code units, as the view counts them.
struct TextRange {
    // The view's "not found" location.
    static constexpr std::int64_t notFound = std::numeric_limits<std::int64_t>::max();

    std::int64_t location = 0;
    std::int64_t length = 0;

    bool operator==(const TextRange&) const = default;
};

// One word of the editor text and where its text stands.
struct TranscriptTextEntry {
    TranscriptToken token;
    TextRange range;

    bool operator==(const TranscriptTextEntry&) const = default;
};

// A correction typed into one word: the word and its new full text (untrimmed).
struct TranscriptCorrection {
    TranscriptToken token;
    std::string text;

    bool operator==(const TranscriptCorrection&) const = default;
};

// The text the transcript editor shows. Built once from fresh tokens, then only read.
class TranscriptDocument {
  public:
    TranscriptDocument(std::vector<TranscriptToken> tokens,
                       const std::map<Base::UUID, std::string>& speakerNames);

    // New for every build, so the editor can tell a rebuilt document from the one it shows.
    const Base::UUID& revision() const { return revision_; }
    const std::string& text() const { return text_; }
    const std::vector<TranscriptTextEntry>& entries() const { return entries_; }

    // The latest-starting word that sounds at the frame (ends exclusive).
    std::optional<std::size_t> activeIndex(std::int64_t at) const;
    // The words a text selection touches; a caret selects the word it stands in or right after.
    std::vector<TranscriptTextEntry> selected(TextRange range) const;
    // The multi-word token whose inner boundary the selection touches.
    std::optional<TranscriptToken> boundaryReview(TextRange range) const;
    // The edit as a correction of one word, or nothing when it cannot be one (several words, a legacy
    // word, a range beyond the word, half of a surrogate pair, a blank result).
    std::optional<TranscriptCorrection> correction(TextRange range, const std::string& replacement) const;

  private:
    Base::UUID revision_;
    std::string text_;
    std::vector<TranscriptTextEntry> entries_;
    std::vector<std::int64_t> prefixMaxEnds_;
};

namespace TranscriptEdits {

// The words heard on the track, in session time, sorted by start and then by token id. Never fails; an
// unknown track gives an empty list.
std::vector<TranscriptToken> tokens(const Session& session, const Base::UUID& trackID);

// Cuts the audio of the selected words out of their clips, leaving the gaps. Throws PodcastError; the
// session passed in is never changed.
Session deleting(const std::vector<TranscriptToken>& selection, const Session& session);
// The same cut without the final check of the result, for a caller that changes the result further and
// checks it once at the end.
Session deletingUnchecked(const std::vector<TranscriptToken>& selection, const Session& session);

// Replaces the text of the word in the source transcript it comes from. Throws PodcastError.
Session correcting(const TranscriptToken& token, const std::string& text, const Session& session);

// Whether the words the transcript view shows may differ between the two sessions.
bool documentChanged(const Session& from, const Session& to);

// The per-track transcripts (the autopilot's, and older sessions') as the tracks' own source transcripts
// of the assets their clips play, so that their words carry clip and asset like the panel's. A word goes
// to the one clip its session time overlaps (none: it is not heard, and left out); a track where a word
// overlaps clips playing different sources, or where two clips play the same source frames differently,
// keeps its older transcript only. `tracks` empty: every track with a per-track transcript whose clips
// show no source transcript yet (an opened session); otherwise those tracks, their earlier own source
// transcripts replaced (a fresh autopilot transcript). The per-track transcripts stay as they are.
// Never fails: a result that would not pass the source-transcript check is the session unchanged.
Session anchoringTrackTranscripts(const Session& session, const std::vector<Base::UUID>& tracks = {});

} // namespace TranscriptEdits

} // namespace PodcastCore
