/*
 * Turns the words stored in a session into tokens on a track's timeline, lays them out as one
 * text, and carries edits of that text back into the session. `tokens` builds the list,
 * `TranscriptDocument` gives each token a range in the text, and its selections feed `deleting`
 * and `correcting`. Tokens are snapshots: the deletion computes them again from the session it is
 * given and refuses a selection that no longer matches. Sorting and searching share one order,
 * `tokenLess`, and must keep doing so. The editing functions leave their input untouched and
 * return a changed copy.
 */
#include "PodcastCore/Transcript/TranscriptEditing.hpp"

#include "Base/Unicode.hpp"
#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace PodcastCore {

namespace {

constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();

// Tokens are also computed for sessions that were never validated (a stale store value, a document being
// read); saturating keeps the arithmetic defined there, and changes nothing for valid sessions.
std::int64_t addSaturating(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    // A sum can overflow upwards only when b is positive, so the sign of b picks the limit.
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? int64Max : int64Min;
    return r;
}

std::int64_t subtractSaturating(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    // Here the sign works the other way round: taking away a negative b is what overflows upwards.
    if (__builtin_sub_overflow(a, b, &r))
        return b < 0 ? int64Max : int64Min;
    return r;
}

// The order of TranscriptToken::id() as text: the identifiers are upper-case hexadecimal with hyphens at
// fixed places, so their text order is the order of their bytes, and no text needs to be made.
bool idLess(const TranscriptToken& a, const TranscriptToken& b) {
    // A token without a clip is ordered by its track's id instead.
    const Base::UUID& pa = a.clipID ? *a.clipID : a.trackID;
    const Base::UUID& pb = b.clipID ? *b.clipID : b.trackID;
    if (pa != pb)
        return pa < pb;
    return a.wordID < b.wordID;
}

// Start first, then the identifiers, so that words starting together still have a fixed order.
// `deletingUnchecked` searches by this same order.
bool tokenLess(const TranscriptToken& a, const TranscriptToken& b) {
    if (a.start != b.start)
        return a.start < b.start;
    return idLess(a, b);
}

void sortTokens(std::vector<TranscriptToken>& tokens) {
    if (std::is_sorted(tokens.begin(), tokens.end(), tokenLess))
        return;
    std::stable_sort(tokens.begin(), tokens.end(), tokenLess);
}

// The pointer leads into the session's own tracks and holds only as long as these stay unchanged;
// null when there is no such track.
const Track* findTrack(const Session& session, const Base::UUID& id) {
    for (const auto& track : session.tracks)
        if (track.id == id)
            return &track;
    return nullptr;
}

// SourceWordIndex's lookup over the stored words themselves: the same runs, without copying up to
// 200,000 words (and their texts) on every call.
class StoredWordIndex {
  public:
    // Keeps a reference, so the words must outlive the index. They must also be sorted by start,
    // because the lookup is a binary search. prefixMaxEnds_[i] is the largest end among words 0 to
    // i.
    explicit StoredWordIndex(const std::vector<TranscriptWord>& words) : words_(words) {
        prefixMaxEnds_.reserve(words.size());
        std::int64_t running = 0;
        for (const auto& word : words) {
            running = std::max(running, word.end);
            prefixMaxEnds_.push_back(running);
        }
    }

    // Returns one contiguous run that contains the words overlapping the window, but possibly
    // others too. With words 0-10, 2-3 and 5-6 and lower = 4, the search lands on the third word
    // and steps back to the first, because that one reaches past 4. The second comes along
    // although it ended at 3, so callers must still test each word.
    std::span<const TranscriptWord> intersecting(std::int64_t lower, std::int64_t upper) const {
        auto lowerBound = [this](std::int64_t x) {
            return static_cast<std::size_t>(
                std::partition_point(words_.begin(), words_.end(),
                                     [x](const TranscriptWord& w) { return w.start < x; }) -
                words_.begin());
        };
        std::size_t c = lowerBound(lower);
        while (c >= 1 && prefixMaxEnds_[c - 1] > lower)
            --c;
        // Keeps the count from going negative when upper lies before lower.
        std::size_t b = std::max(c, lowerBound(upper));
        return std::span<const TranscriptWord>(words_.data() + c, b - c);
    }

  private:
    const std::vector<TranscriptWord>& words_;
    std::vector<std::int64_t> prefixMaxEnds_;
};

constexpr std::int64_t paragraphGap = 72000; // 1.5 s

// Text ranges count UTF-16 units while the text itself is stored as UTF-8, so byte sizes cannot
// serve as offsets.
std::int64_t utf16Length(const std::string& text) {
    return static_cast<std::int64_t>(Base::Unicode::utf16Length(text));
}

bool isHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

} // namespace

// ---- TranscriptDocument ----

TranscriptDocument::TranscriptDocument(std::vector<TranscriptToken> tokens,
                                       const std::map<Base::UUID, std::string>& speakerNames)
    : revision_(Base::UUID::random()) {
    // The order must be settled first: text positions follow it, and `activeIndex` searches the
    // entries by start.
    sortTokens(tokens);
    entries_.reserve(tokens.size());
    prefixMaxEnds_.reserve(tokens.size());

    // Room for each word and the longest separator. Speaker headings are not counted; the text
    // simply grows for them.
    std::size_t bytes = 0;
    for (const auto& token : tokens)
        bytes += token.text.size() + 2;
    text_.reserve(bytes);

    std::int64_t offset = 0;
    const TranscriptToken* previous = nullptr;
    // Separators and headings go through here, so they move the offset but belong to no token's
    // range. An "ü" adds two bytes to the text and one to the offset.
    auto write = [&](const std::string& piece) {
        text_ += piece;
        offset += utf16Length(piece);
    };
    for (auto& token : tokens) {
        bool newTrack = previous == nullptr || token.trackID != previous->trackID;
        if (previous != nullptr) {
            // A new paragraph begins at a change of track or clip, or after a pause longer than
            // 1.5 s; a pause of exactly 72000 frames still gets a space.
            bool paragraph = newTrack || token.clipID != previous->clipID ||
                             subtractSaturating(token.start, previous->end) > paragraphGap;
            write(paragraph ? "\n\n" : " ");
        }
        // Headings appear only when names were passed in, and only where the track changes. A
        // track without a name gets the general word.
        if (!speakerNames.empty() && newTrack) {
            auto name = speakerNames.find(token.trackID);
            write((name != speakerNames.end() ? name->second : std::string("Sprecher")) + ":\n");
        }
        std::int64_t length = utf16Length(token.text);
        text_ += token.text;
        TextRange range{offset, length};
        offset += length;
        // Must happen before the token is moved into its entry below. The running maximum tells
        // `activeIndex` when no earlier token can still be sounding.
        prefixMaxEnds_.push_back(
            std::max(prefixMaxEnds_.empty() ? std::int64_t{0} : prefixMaxEnds_.back(), token.end));
        entries_.push_back(TranscriptTextEntry{std::move(token), range});
        // The loop's own token has been moved from by now, so the next round compares with the
        // stored one.
        previous = &entries_.back().token;
    }
}

// Finds the token sounding at a position, and among overlapping ones the last in order. It walks
// back from the last token that has started. With tokens 0-100, 10-20 and 30-40 and position 50,
// the later two have ended, but the running maximum of 100 keeps the walk going to the first.
std::optional<std::size_t> TranscriptDocument::activeIndex(std::int64_t at) const {
    auto firstAfter =
        std::upper_bound(entries_.begin(), entries_.end(), at,
                         [](std::int64_t t, const TranscriptTextEntry& e) { return t < e.token.start; });
    std::size_t k = static_cast<std::size_t>(firstAfter - entries_.begin());
    for (std::size_t i = k; i-- > 0;) {
        const auto& token = entries_[i].token;
        if (token.start <= at && at < token.end)
            return i;
        // Everything before i has ended by `at`, so the walk can stop early.
        if (i == 0 || prefixMaxEnds_[i - 1] <= at)
            return std::nullopt;
    }
    return std::nullopt;
}

// Returns copies of the entries that a text selection touches; an empty selection is treated as a
// caret. In "Hallo Welt" the words have the ranges 0-5 and 6-10. Selecting just the space gives
// nothing, a caret at 6 gives "Welt", and a caret at 5 gives "Hallo".
std::vector<TranscriptTextEntry> TranscriptDocument::selected(TextRange range) const {
    std::vector<TranscriptTextEntry> result;
    // The last test runs before the sum below is formed, which could otherwise overflow.
    if (range.location < 0 || range.length < 0 || range.location == TextRange::notFound ||
        range.location > int64Max - range.length)
        return result;
    const std::int64_t lower = range.location;
    const std::int64_t upper = range.location + range.length;
    auto endOf = [](const TranscriptTextEntry& e) { return e.range.location + e.range.length; };
    // Ranges increase and do not overlap, so their ends never decrease.
    auto firstEndingAfter =
        std::upper_bound(entries_.begin(), entries_.end(), lower,
                         [&](std::int64_t x, const TranscriptTextEntry& e) { return x < endOf(e); });
    if (range.length > 0) {
        // The strict comparison drops entries with empty text, which share no unit with the
        // selection.
        for (auto it = firstEndingAfter; it != entries_.end() && it->range.location < upper; ++it)
            if (std::max(it->range.location, lower) < std::min(endOf(*it), upper))
                result.push_back(*it);
        return result;
    }
    // A caret inside a word, or right before its first character, belongs to that word.
    if (firstEndingAfter != entries_.end() && firstEndingAfter->range.location <= lower) {
        result.push_back(*firstEndingAfter);
        return result;
    }
    // Otherwise the caret may sit right behind a word, which then counts as selected. Between two
    // line breaks or inside a heading nothing is found.
    auto firstEndingAt =
        std::lower_bound(entries_.begin(), entries_.end(), lower,
                         [&](const TranscriptTextEntry& e, std::int64_t x) { return endOf(e) < x; });
    if (firstEndingAt != entries_.end() && endOf(*firstEndingAt) == lower)
        result.push_back(*firstEndingAt);
    return result;
}

// Returns the first phrase token that the selection covers only in part, since cutting it would
// take more than was marked. A caret covers nothing, so it reports the phrase it touches. Legacy
// tokens are passed over.
std::optional<TranscriptToken> TranscriptDocument::boundaryReview(TextRange range) const {
    for (const auto& entry : selected(range)) {
        if (entry.token.isLegacy() || !entry.token.isPhrase())
            continue;
        // The sums cannot overflow here: for such a range `selected` returns nothing and the loop
        // does not run.
        std::int64_t entryEnd = entry.range.location + entry.range.length;
        std::int64_t covered = std::min(entryEnd, range.location + range.length) -
                               std::max(entry.range.location, range.location);
        if (std::max<std::int64_t>(covered, 0) < entry.range.length)
            return entry.token;
    }
    return std::nullopt;
}

// Turns typing inside a single word into that word's complete new text. The result holds the whole
// token and its text after the change, not just the replaced piece; a caret inserts.
std::optional<TranscriptCorrection> TranscriptDocument::correction(TextRange range,
                                                                   const std::string& replacement) const {
    auto chosen = selected(range);
    if (chosen.size() != 1 || chosen.front().token.isLegacy())
        return std::nullopt;
    const auto& entry = chosen.front();
    // One chosen token is not enough, because the selection may also reach into a separator. In
    // "Hallo Welt" the range 4 to 6 touches only "Hallo" but includes the space, and is refused.
    if (range.location < entry.range.location ||
        range.location + range.length > entry.range.location + entry.range.length)
        return std::nullopt;
    // The range counts UTF-16 units, so the replacement has to be made in that form.
    std::u16string text = Base::Unicode::toUTF16(entry.token.text);
    auto from = static_cast<std::size_t>(range.location - entry.range.location);
    auto count = static_cast<std::size_t>(range.length);
    if (from + count > text.size())
        return std::nullopt;
    // An edge between the two halves of a surrogate pair would leave text that cannot be stored.
    auto splitsPair = [&](std::size_t at) {
        return at > 0 && at < text.size() && isHighSurrogate(text[at - 1]) && isLowSurrogate(text[at]);
    };
    if (splitsPair(from) || splitsPair(from + count))
        return std::nullopt;
    text.replace(from, count, Base::Unicode::toUTF16(replacement));
    std::string result = Base::Unicode::fromUTF16(text);
    // Emptying a word is no correction; taking words out is the job of `deleting`.
    if (Base::Unicode::isBlank(result))
        return std::nullopt;
    return TranscriptCorrection{entry.token, std::move(result)};
}

// ---- TranscriptEdits ----

namespace TranscriptEdits {

// Picks one transcript per source, cuts its words to each clip's window and shifts them to the
// timeline. If no clip has a source transcript, the track's older transcript is used. An unknown
// track gives an empty list.
std::vector<TranscriptToken> tokens(const Session& session, const Base::UUID& trackID) {
    std::vector<TranscriptToken> result;
    const Track* track = findTrack(session, trackID);
    if (track == nullptr)
        return result;

    std::unordered_set<Base::UUID> assetSet;
    for (const auto& clip : track->clips)
        assetSet.insert(clip.assetID);

    // A track's own transcript replaces the whole-asset one; a transcript made for another track is
    // never used.
    // The track's per-track transcript placed in its sources is hidden with it when an autopilot run
    // leaves its transcription out.
    const bool trackTranscriptShown =
        !session.autopilot || session.autopilot->enabled.count(AutopilotStageKind::transcription) != 0;
    // Collects the word ids of the track's own transcripts, because a copy placed in the sources
    // keeps those ids and can be recognised by them.
    std::unordered_set<Base::UUID> hiddenWords;
    if (!trackTranscriptShown)
        for (const auto& transcript : session.transcripts)
            if (transcript.trackID == trackID)
                for (const auto& word : transcript.words)
                    hiddenWords.insert(word.id);
    const auto placedTrackTranscript = [&](const AssetTranscript& t) {
        // One word is enough: `anchored` fills a transcript with words of a single track
        // transcript.
        return !hiddenWords.empty() && !t.words.empty() && hiddenWords.count(t.words.front().id) != 0;
    };
    // The whole-asset transcripts go in first and the track's own ones overwrite them, so the
    // order of the two loops decides which wins. Within a loop the last one for an asset stays.
    std::unordered_map<Base::UUID, const AssetTranscript*> chosen;
    for (const auto& transcript : session.sourceTranscripts)
        if (!transcript.sourceTrackID && assetSet.count(transcript.assetID) != 0)
            chosen[transcript.assetID] = &transcript;
    for (const auto& transcript : session.sourceTranscripts)
        if (transcript.sourceTrackID == trackID && assetSet.count(transcript.assetID) != 0 &&
            !placedTrackTranscript(transcript))
            chosen[transcript.assetID] = &transcript;

    // One index per source serves all clips that play it.
    std::unordered_map<Base::UUID, StoredWordIndex> indexes;
    for (const auto& [assetID, transcript] : chosen)
        indexes.emplace(assetID, StoredWordIndex(transcript->words));

    // The candidate words of each clip first, so that the list is allocated once.
    struct Window {
        const Clip* clip;
        std::int64_t end;
        std::span<const TranscriptWord> words;
    };
    std::vector<Window> windows;
    std::size_t candidates = 0;
    for (const auto& clip : track->clips) {
        auto found = indexes.find(clip.assetID);
        if (found == indexes.end())
            continue;
        // A negative length counts as an empty window.
        const std::int64_t windowEnd = addSaturating(clip.offset, std::max<std::int64_t>(clip.length, 0));
        windows.push_back({&clip, windowEnd, found->second.intersecting(clip.offset, windowEnd)});
        candidates += windows.back().words.size();
    }
    // True as soon as one clip has a source transcript, even if no word falls into its window. The
    // older transcript must not reappear just because a clip is silent.
    const bool anyIndexed = !windows.empty();
    result.reserve(candidates);
    bool sorted = true;
    for (const auto& [clipPointer, windowEnd, words] : windows) {
        const Clip& clip = *clipPointer;
        const std::int64_t o = clip.offset;
        for (const auto& word : words) {
            // The run from the index may hold words that ended before the window, so each is
            // tested again.
            if (word.end <= o || word.start >= windowEnd)
                continue;
            TranscriptToken& token = result.emplace_back();
            token.trackID = track->id;
            token.clipID = clip.id;
            token.assetID = clip.assetID;
            token.wordID = word.id;
            token.text = word.text;
            token.confidence = word.confidence;
            // A word is trimmed to its clip and then moved. For a clip at 48000 with offset 24000,
            // a word at 20000-30000 in the source becomes 48000-54000 on the timeline and is
            // marked partial, as its beginning is cut off.
            token.start = addSaturating(clip.start, subtractSaturating(std::max(word.start, o), o));
            token.end = addSaturating(clip.start, subtractSaturating(std::min(word.end, windowEnd), o));
            token.partial = word.start < o || word.end > windowEnd;
            // Comparing neighbours is enough: if no token is less than the one before it, the
            // whole list is in order.
            if (sorted && result.size() >= 2 && tokenLess(token, result[result.size() - 2]))
                sorted = false;
        }
    }
    if (anyIndexed) {
        // Clips are usually stored in time order, and then the words already are.
        if (!sorted)
            sortTokens(result);
        return result;
    }

    // No clip has a source transcript: the older per-track transcript, unless an autopilot run hides it.
    if (!trackTranscriptShown)
        return result;
    // The first transcript of the track is used and the search ends there. Its tokens carry no
    // clip or asset, which is why `correcting` refuses them.
    for (const auto& transcript : session.transcripts) {
        if (transcript.trackID != track->id)
            continue;
        result.reserve(transcript.words.size());
        for (const auto& word : transcript.words) {
            EditRange range = session.transcriptRange(word, track->id);
            TranscriptToken token;
            token.trackID = track->id;
            token.wordID = word.id;
            token.text = word.text;
            token.confidence = word.confidence;
            token.start = range.lower;
            token.end = range.upper;
            result.push_back(std::move(token));
        }
        break;
    }

    sortTokens(result);
    return result;
}

namespace {

// The track's per-track words in its clips' sources, one transcript per source, or nothing when some word
// cannot be placed in exactly one source.
std::optional<std::vector<AssetTranscript>> anchored(const Session& session, const Track& track,
                                                     const TrackTranscript& transcript) {
    const auto& clips = track.clips;
    // Two clips of one source that play the same frames from different places would hear them twice.
    for (std::size_t a = 0; a < clips.size(); ++a)
        for (std::size_t b = a + 1; b < clips.size(); ++b) {
            // Offset minus start is the shift from timeline to source frames. Two pieces of a clip
            // that was split in place share it and cause no doubt; the same source frames under
            // two different shifts do.
            const Clip& x = clips[a];
            const Clip& y = clips[b];
            if (x.assetID == y.assetID && x.offset - x.start != y.offset - y.start &&
                std::max(x.offset, y.offset) < std::min(x.offset + x.length, y.offset + y.length))
                return std::nullopt;
        }
    // Sorted by source id, so the resulting transcripts come in a fixed order.
    std::map<Base::UUID, std::vector<TranscriptWord>> bySource;
    std::unordered_set<Base::UUID> ids;
    for (const auto& word : transcript.words) {
        // A repeated word id makes the whole placement fail, since words are later found by id.
        if (!ids.insert(word.id).second)
            return std::nullopt;
        const EditRange range = session.transcriptRange(word, track.id);
        const Clip* chosen = nullptr;
        for (const auto& clip : clips) {
            if (clip.length <= 0 || std::max(range.lower, clip.start) >= std::min(range.upper, clip.start + clip.length))
                continue;
            // A word may span several clips as long as they place it at the same source frames.
            // Otherwise its position is ambiguous and nothing at all is placed.
            if (chosen != nullptr &&
                (chosen->assetID != clip.assetID || chosen->offset - chosen->start != clip.offset - clip.start))
                return std::nullopt;
            chosen = &clip;
        }
        // A word over a gap belongs to no source and is left out without failing the rest.
        if (chosen == nullptr)
            continue;
        const auto asset = session.asset(chosen->assetID);
        if (!asset)
            return std::nullopt;
        // With a clip at 48000 and offset 24000 the shift is -24000, so a word at 60000-66000
        // lands at 36000-42000. It is clamped to the file but not to the clip, so a word across a
        // clip's edge keeps its full length.
        const std::int64_t shift = chosen->offset - chosen->start;
        TranscriptWord placed = word;
        placed.start = std::clamp<std::int64_t>(range.lower + shift, 0, asset->frames);
        placed.end = std::clamp<std::int64_t>(range.upper + shift, 0, asset->frames);
        if (placed.start >= placed.end)
            continue;
        bySource[chosen->assetID].push_back(std::move(placed));
    }
    std::vector<AssetTranscript> out;
    for (auto& [assetID, words] : bySource) {
        // Rearranged clips can bring the words out of source order, and `StoredWordIndex` needs
        // them sorted by start.
        std::stable_sort(words.begin(), words.end(),
                         [](const TranscriptWord& a, const TranscriptWord& b) { return a.start < b.start; });
        out.push_back(AssetTranscript::make(assetID, transcript.engine, transcript.locale, std::move(words),
                                            transcript.usesCloud, {}, track.id));
    }
    // The list may be empty when no word lay over a clip. That still counts as success, unlike the
    // empty optional.
    return out;
}

} // namespace

// Copies per-track transcripts into the sources of the tracks' clips. An empty `tracks` means
// every track that shows no source transcript yet; a track that is named has its own source
// transcripts replaced in either case.
Session anchoringTrackTranscripts(const Session& session, const std::vector<Base::UUID>& tracks) {
    Session result = session;
    bool changed = false;
    for (const auto& transcript : session.transcripts) {
        const Track* track = findTrack(session, transcript.trackID);
        if (track == nullptr)
            continue;
        const bool named = std::find(tracks.begin(), tracks.end(), track->id) != tracks.end();
        if (!tracks.empty() && !named)
            continue;
        if (tracks.empty()) {
            // An opened session: only where the track shows no source transcript yet.
            std::unordered_set<Base::UUID> assets;
            for (const auto& clip : track->clips)
                assets.insert(clip.assetID);
            if (std::any_of(session.sourceTranscripts.begin(), session.sourceTranscripts.end(),
                            [&](const AssetTranscript& t) {
                                return assets.count(t.assetID) != 0 &&
                                       (!t.sourceTrackID || *t.sourceTrackID == track->id);
                            }))
                continue;
        }
        auto placed = anchored(session, *track, transcript);
        // For a named track the work goes on even when placing failed, so that its outdated
        // transcripts are still removed.
        if (!placed && !named)
            continue;
        // A fresh transcript replaces the track's earlier own ones even where it stays older itself.
        auto& all = result.sourceTranscripts.mutableItems();
        all.erase(std::remove_if(all.begin(), all.end(),
                                 [&](const AssetTranscript& t) { return t.sourceTrackID == track->id; }),
                  all.end());
        if (placed)
            all.insert(all.end(), std::make_move_iterator(placed->begin()),
                       std::make_move_iterator(placed->end()));
        changed = true;
    }
    if (!changed)
        return session;
    // All tracks stand or fall together: if the result is not valid, the session comes back as it
    // was.
    try {
        result.validateSourceTranscripts();
    } catch (const PodcastError&) {
        return session;
    }
    return result;
}

// Checks the session once after all cuts and throws if it is not valid; use this unless the caller
// validates the result itself.
Session deleting(const std::vector<TranscriptToken>& selection, const Session& session) {
    Session result = deletingUnchecked(selection, session);
    result.validate();
    return result;
}

// Cuts the selected words out of their clips, clip by clip: find the words again in the present
// session, join neighbours into ranges, delete these from a scratch track and put the remaining
// pieces in the clip's place. Throws when the track, the clip or a word no longer matches; the
// caller's session is unaffected.
Session deletingUnchecked(const std::vector<TranscriptToken>& selection, const Session& session) {
    // Besides refusing the edit, this protects the access to `*token.clipID` below.
    if (selection.empty() || std::any_of(selection.begin(), selection.end(),
                                         [](const TranscriptToken& t) { return t.isLegacy(); }))
        throw PodcastError("Für Textschnitt zuerst die vollständige Datei neu transkribieren.");

    std::map<Base::UUID, std::vector<const TranscriptToken*>> groups;
    for (const auto& token : selection)
        groups[*token.clipID].push_back(&token);

    // Each track's words are computed once from the session passed in: nothing moves on the timeline
    // while cutting, so they hold for every group of that track.
    // They are sorted by tokenLess, so a selected token is found by binary search: no table over all of
    // a track's words, whose building grows faster than the words once it leaves the caches.
    std::map<Base::UUID, std::vector<TranscriptToken>> current;
    // Returns a reference into the map, which stays valid when further tracks are added because
    // map nodes do not move.
    auto wordsOf = [&](const Base::UUID& trackID) -> const std::vector<TranscriptToken>& {
        auto found = current.find(trackID);
        if (found != current.end())
            return found->second;
        return current.emplace(trackID, tokens(session, trackID)).first->second;
    };

    Session result = session;
    for (const auto& [clipID, group] : groups) {
        const Base::UUID trackID = group.front()->trackID;
        std::size_t trackIndex = 0;
        while (trackIndex < result.tracks.size() && result.tracks[trackIndex].id != trackID)
            ++trackIndex;
        if (trackIndex == result.tracks.size())
            throw PodcastError("Der Clip wurde inzwischen geändert.");
        const auto& clips = std::as_const(result.tracks)[trackIndex].clips;
        // clipAt points into the result's clips, so it must not be used once they are changed at
        // the end of the loop.
        auto clipAt = std::find_if(clips.begin(), clips.end(),
                                   [&clipID = clipID](const Clip& c) { return c.id == clipID; });
        if (clipAt == clips.end())
            throw PodcastError("Der Clip wurde inzwischen geändert.");
        const std::size_t clipIndex = static_cast<std::size_t>(clipAt - clips.begin());

        const std::vector<TranscriptToken>& words = wordsOf(trackID);
        // By position in the track's words, so that the scan below builds no identifier text.
        std::vector<bool> selectedAt(words.size(), false);
        // Selections usually come in word order: the search gallops on from the previous hit, which keeps
        // long selections linear, and falls back to the whole list otherwise.
        auto from = words.begin();
        for (const TranscriptToken* token : group) {
            // If the word before `from` is not less than the token, the token may lie further back
            // and the search restarts.
            if (from != words.begin() && !tokenLess(*std::prev(from), *token))
                from = words.begin();
            auto to = from;
            // The step doubles until a word not less than the token is reached. After a hit at 10,
            // a token at 20 is compared with 10, 11, 13, 17 and 25, and the binary search then
            // covers 18 to 24.
            for (std::ptrdiff_t step = 1; to != words.end() && tokenLess(*to, *token); step *= 2) {
                from = std::next(to);
                to = std::next(to, std::min(step, words.end() - to));
            }
            auto found = std::lower_bound(from, to, *token, tokenLess);
            // The order looks only at start and ids; this comparison decides whether the token
            // still equals the present word. A token selected twice is found again and sets the
            // same mark.
            if (found == words.end() || !(*found == *token))
                throw PodcastError("Die Wortposition hat sich geändert. Auswahl erneut setzen.");
            selectedAt[static_cast<std::size_t>(found - words.begin())] = true;
            from = found;
        }

        // Selected words with no unselected word of the clip between them form one range,
        // including the pauses. If 0-100 and 150-250 are selected and 300-400 is not, the cut is
        // 0-250 and the pause after it stays.
        std::vector<EditRange> cuts;
        bool inRun = false;
        std::int64_t runStart = 0;
        std::int64_t runEnd = 0;
        auto flush = [&] {
            if (inRun)
                cuts.push_back(EditRange(runStart, runEnd));
            inRun = false;
        };
        for (std::size_t k = 0; k < words.size(); ++k) {
            const TranscriptToken& token = words[k];
            // Words of other clips may lie in between on the timeline and do not interrupt a run.
            if (token.clipID != clipID)
                continue;
            if (!selectedAt[k]) {
                flush();
                continue;
            }
            // Words can overlap, so the run takes the outermost edges and not just the last word's
            // end.
            runStart = inRun ? std::min(runStart, token.start) : token.start;
            runEnd = inRun ? std::max(runEnd, token.end) : token.end;
            inRun = true;
        }
        flush();

        // Cut from the last range to the first. A piece starting at or after every remaining range's end
        // is final, so it leaves the scratch track: each cut then copies one or two pieces, not all of
        // them, and thousands of cuts in one clip stay linear. Each piece sees the same cuts as before.
        std::vector<std::int64_t> reach(cuts.size()); // largest upper bound of the cuts before i
        // Overlapping words can make an earlier range end later than its successor, hence a
        // running maximum. Cuts 0-50, 100-150 and 200-250 give 0, 50 and 150.
        for (std::size_t i = 1; i < cuts.size(); ++i)
            reach[i] = std::max(reach[i - 1], cuts[i - 1].upper);
        Track scratch;
        scratch.clips = {*clipAt};
        std::vector<Clip> done; // final pieces, last first
        for (std::size_t i = cuts.size(); i-- > 0;) {
            scratch = Edits::deleteRange(cuts[i], scratch, false);
            auto& pieces = scratch.clips.mutableItems();
            // Takes pieces from the back while they are out of reach. After the cut 200-250 above,
            // a piece starting at 250 lies beyond 150 and is final.
            while (i > 0 && !pieces.empty() && pieces.back().start >= reach[i]) {
                done.push_back(std::move(pieces.back()));
                pieces.pop_back();
            }
        }
        std::vector<Clip> pieces = scratch.clips.items();
        // What is left on the scratch track comes first in time; the finished pieces follow,
        // turned round again.
        pieces.insert(pieces.end(), std::make_move_iterator(done.rbegin()),
                      std::make_move_iterator(done.rend()));

        // The pieces take the clip's old position in the list. If the selection covered the whole
        // clip there are none, and the clip disappears. Later groups look up their clip by id
        // again, so shifted positions do no harm.
        auto& target = result.tracks[trackIndex].clips;
        target.erase(target.begin() + static_cast<std::ptrdiff_t>(clipIndex));
        target.insert(target.begin() + static_cast<std::ptrdiff_t>(clipIndex), pieces.begin(), pieces.end());
    }

    return result;
}

// Replaces the text of one stored word and leaves its times alone. The limit of 1000 counts bytes,
// not characters, after white space at the ends is removed.
Session correcting(const TranscriptToken& token, const std::string& text, const Session& session) {
    const std::string_view trimmed = Base::Unicode::trimWhitespace(text);
    const char* refused = "Dieses Wort kann noch nicht korrigiert werden.";
    // Text that is not UTF-8 could not be written into the session document later.
    if (trimmed.empty() || trimmed.size() > 1000 || !Base::Unicode::isValidUTF8(trimmed) || !token.assetID)
        throw PodcastError(refused);

    auto holdsWord = [&](const AssetTranscript& t) {
        return std::any_of(t.words.begin(), t.words.end(),
                           [&](const TranscriptWord& w) { return w.id == token.wordID; });
    };
    const auto& transcripts = session.sourceTranscripts.items();
    // The track's own transcript is searched before the whole-asset one, the same precedence as in
    // `tokens`. A correction in the whole-asset transcript also shows on other tracks that read
    // it.
    std::optional<std::size_t> index;
    for (std::size_t i = 0; i < transcripts.size() && !index; ++i)
        if (transcripts[i].assetID == *token.assetID && transcripts[i].sourceTrackID == token.trackID &&
            holdsWord(transcripts[i]))
            index = i;
    for (std::size_t i = 0; i < transcripts.size() && !index; ++i)
        if (transcripts[i].assetID == *token.assetID && !transcripts[i].sourceTrackID &&
            holdsWord(transcripts[i]))
            index = i;
    if (!index)
        throw PodcastError(refused);

    Session result = session;
    for (auto& word : result.sourceTranscripts[*index].words)
        if (word.id == token.wordID) {
            word.text = std::string(trimmed);
            break;
        }
    result.validate();
    return result;
}

// Tells whether the transcript text may differ between two sessions by comparing transcripts,
// autopilot choices, track names and clip placement. Shared storage proves equality without
// looking at the items. Other differences, such as in further clip properties, are not reported.
bool documentChanged(const Session& from, const Session& to) {
    if (!(from.sourceTranscripts.sharesStorageWith(to.sourceTranscripts) ||
          from.sourceTranscripts.items() == to.sourceTranscripts.items()))
        return true;
    if (!(from.transcripts.sharesStorageWith(to.transcripts) ||
          from.transcripts.items() == to.transcripts.items()))
        return true;
    if (from.tracks.size() != to.tracks.size())
        return true;
    const bool fromRun = from.autopilot.has_value();
    const bool toRun = to.autopilot.has_value();
    if (fromRun != toRun)
        return true;
    // `tokens` depends on the enabled stages, so a changed run can alter the text while the tracks
    // stay the same.
    if (fromRun && (from.autopilot->enabled != to.autopilot->enabled ||
                    from.autopilot->syncEdits != to.autopilot->syncEdits ||
                    from.autopilot->baseline != to.autopilot->baseline))
        return true;
    // This shortcut has to follow the checks above, since transcripts and the autopilot run are
    // stored outside the tracks.
    if (from.tracks.sharesStorageWith(to.tracks))
        return false;
    for (std::size_t i = 0; i < from.tracks.size(); ++i) {
        const Track& a = from.tracks[i];
        const Track& b = to.tracks[i];
        if (a.id != b.id || a.name != b.name || a.clips.size() != b.clips.size())
            return true;
        if (a.clips.sharesStorageWith(b.clips))
            continue;
        // Clips are compared by position, so the same clips in another order count as a change.
        for (std::size_t j = 0; j < a.clips.size(); ++j) {
            const Clip& x = a.clips[j];
            const Clip& y = b.clips[j];
            if (x.id != y.id || x.assetID != y.assetID || x.start != y.start || x.offset != y.offset ||
                x.length != y.length)
                return true;
        }
    }
    return false;
}

} // namespace TranscriptEdits

} // namespace PodcastCore
