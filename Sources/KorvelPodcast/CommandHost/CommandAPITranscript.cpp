// transcript.search and transcript.get: the words of the session's audio tracks, searched in a folded
// form or read in stretches of at most two minutes. Neither keeps an index between calls.
//
// Folding is an ASCII fast path, else Qt's NFKD without non-spacing marks, then case folding; match lengths are
// UTF-8 bytes on both sides, finding exactly what a character count finds; excerpts stay within a scalar limit,
// marks included. transcript.get never stops at the first frame it returns, so reading on with nextStartFrames
// always moves forward.

#include "KorvelPodcast/CommandHost/CommandAPIHost.hpp"

#include "PodcastCore/Transcript/TranscriptEditing.hpp"

#include <QChar>
#include <QString>

#include <algorithm>
#include <map>

namespace KorvelPodcast {

using namespace CommandAPI;
using PodcastCore::TranscriptToken;

namespace {

// Frames per second, kept as a double so that dividing frame counts retains fractions: 72000
// frames give 1.5 seconds.
constexpr double timebase = 48000.0;
// Words shown before a hit. The test for the leading ellipsis in searchTranscript uses this value
// plus one and has to change with it.
constexpr std::int64_t contextWords = 4;
// One second in frames, the longest pause that a segment of readTranscript may bridge.
constexpr std::int64_t segmentGap = 48000;
constexpr std::size_t segmentWords = 25;
// The excerpt is declared at most 200 characters, its marks included.
constexpr std::size_t excerptCut = 196;

// Counts every byte that is not a UTF-8 continuation byte, which is one per character code. "für"
// has four bytes and gives 3.
std::size_t scalars(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The first `count` scalars of a UTF-8 text.
std::string firstScalars(const std::string& text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            // Cuts in front of the scalar that would be one too many, so no character is split.
            // For "für" and a count of 2 the loop reaches "r" at byte 3 and returns "fü".
            if (seen == count)
                return text.substr(0, i);
            ++seen;
        }
    }
    // Reached when the text has no more than `count` scalars; it is then returned whole.
    return text;
}

bool endsWithEllipsis(const std::string& text) {
    static const std::string mark = "…";
    return text.size() >= mark.size() && text.compare(text.size() - mark.size(), mark.size(), mark) == 0;
}

// Puts a single space between words and none at the ends. An empty list gives an empty text.
std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0)
            out += ' ';
        out += words[i];
    }
    return out;
}

} // namespace

// Query and transcript words both go through here, so they can be compared byte by byte. "Café"
// becomes "cafe" and "Rock'n'Roll!" becomes "rock n roll". A text without letters or digits comes
// out empty, which callers must expect.
std::string CommandAPIHost::searchable(const std::string& text) {
    // A single byte outside ASCII sends the whole text down the Qt path. An empty text counts as
    // ASCII and stays empty.
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::string pieces;
    if (ascii) {
        pieces = text;
    } else {
        // Width variants and accents go in the compatibility decomposition; case by folding.
        QString decomposed = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
                                 .normalized(QString::NormalizationForm_KD);
        QString bare;
        bare.reserve(decomposed.size());
        // Goes through whole code points rather than UTF-16 units, so characters outside the basic
        // plane are classified correctly and not torn apart.
        for (char32_t c : decomposed.toUcs4())
            if (QChar::category(c) != QChar::Mark_NonSpacing)
                bare += QString::fromUcs4(&c, 1);
        QString folded = bare.toCaseFolded();
        QString kept;
        for (char32_t c : folded.toUcs4()) {
            auto category = QChar::category(c);
            // Relies on the order of Qt's category enum: the first range spans the marks and
            // numbers, the second the letters. Whatever lies outside both turns into a space and
            // separates words below.
            bool alnum = (category >= QChar::Mark_NonSpacing && category <= QChar::Number_Other) ||
                         (category >= QChar::Letter_Uppercase && category <= QChar::Letter_Other);
            kept += alnum ? QString::fromUcs4(&c, 1) : QString(QChar(' '));
        }
        pieces = kept.toStdString();
    }
    // Folded (ASCII here), split at everything else and joined with single spaces in one go.
    std::string out;
    out.reserve(pieces.size());
    // Remembers a separator until the next kept byte. Runs of spaces shrink to one, and none is
    // written at the start or the end: "  Hi,  you " gives "hi you". Bytes of multi-byte
    // characters never equal a space, so walking bytes is fine.
    bool gap = false;
    for (char c : pieces) {
        if (ascii) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            else if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
                c = ' ';
        }
        if (c == ' ') {
            gap = true;
            continue;
        }
        if (gap && !out.empty())
            out += ' ';
        gap = false;
        out += c;
    }
    return out;
}

// Lengths are UTF-8 bytes on both sides: the text covers at least every occurrence that can begin in
// word `from`, and a byte search finds exactly the matches a character search finds.
std::optional<std::size_t> CommandAPIHost::match(const std::string& query,
                                                 const std::vector<std::string>& words, std::size_t from) {
    // The caller must pass a valid index whose word is not empty, as a match has to begin inside
    // that word. The text is then built only as far as such a match can reach.
    const std::size_t first = words[from].size();
    const std::size_t needed = first + 1 + query.size();
    std::string text;
    std::vector<std::size_t> offsets;
    for (std::size_t k = from; k < words.size() && text.size() < needed; ++k) {
        if (!text.empty())
            text += ' ';
        offsets.push_back(text.size());
        text += words[k];
    }
    // The first occurrence is enough: if it begins behind the first word, no occurrence begins
    // inside it. Later words get their own turn when searchTranscript moves on.
    std::size_t lo = text.find(query);
    if (lo == std::string::npos || lo >= first)
        return std::nullopt;
    // The end is exclusive, and the last word that starts before it is the last word of the hit.
    // With "guten", "morgen", "allen" and the query "ten mor", lo is 2, hi is 9 and the offsets
    // are 0, 6 and 13, so the hit ends in "morgen".
    std::size_t hi = lo + query.size();
    std::size_t j = 0;
    for (std::size_t k = 0; k < offsets.size(); ++k)
        if (offsets[k] < hi)
            j = k;
    return from + j;
}

// Offers only tracks without a videoTrackID; asking for another one is answered as if it did not
// exist. Without a list all of them are taken, while an empty list selects none. Each result owns
// its tokens.
std::vector<CommandAPIHost::TranscriptTrack>
CommandAPIHost::transcriptTracks(const std::optional<std::vector<Base::UUID>>& ids) const {
    const auto& session = this->session();
    std::vector<const PodcastCore::Track*> visible;
    for (const auto& t : session.tracks)
        if (!t.videoTrackID)
            visible.push_back(&t);
    std::vector<const PodcastCore::Track*> selected;
    if (ids) {
        // First rejects repeated ids, then serves as the lookup for the selection below.
        std::set<Base::UUID> seen;
        for (const auto& id : *ids)
            if (!seen.insert(id).second)
                throw CommandError::invalid("trackIDs", "Jede Spur nur einmal angeben.");
        for (const auto& id : *ids)
            if (std::none_of(visible.begin(), visible.end(), [&](const auto* t) { return t->id == id; }))
                throw CommandError::invalid("trackIDs", "Die Audiospur " + id.text() + " gibt es nicht.");
        // Keeps the session's track order, not that of the request. Both callers use the position
        // in this result to break ties between words that start together.
        for (const auto* t : visible)
            if (seen.count(t->id))
                selected.push_back(t);
    } else {
        selected = visible;
    }
    std::vector<TranscriptTrack> out;
    for (const auto* t : selected) {
        TranscriptTrack track{t->id, t->name, PodcastCore::TranscriptEdits::tokens(session, t->id)};
        // Order by start, then by end. match joins neighbouring words, so phrases are found only
        // if the words stand in the order they are spoken.
        auto earlier = [](const auto& a, const auto& b) {
            return a.start != b.start ? a.start < b.start : a.end < b.end;
        };
        // The model's order is nearly always this one already; sorting moves every word's text.
        if (!std::is_sorted(track.tokens.begin(), track.tokens.end(), earlier))
            std::stable_sort(track.tokens.begin(), track.tokens.end(), earlier);
        out.push_back(std::move(track));
    }
    return out;
}

Commands::TranscriptSearch::Output
CommandAPIHost::searchTranscript(const Commands::TranscriptSearch::Input& input) const {
    using Hit = Commands::TranscriptSearch::Hit;
    const std::string query = searchable(input.query);
    // Counts after folding, so punctuation and accents do not help: "e!" folds to "e" and is
    // refused.
    if (scalars(query) < 2)
        throw CommandError::invalid("query", "Mindestens zwei Buchstaben oder Ziffern.");
    const auto within = range(input.startFrames, input.endFrames);
    const auto tracks = transcriptTracks(input.trackIDs);

    // A hit's words; its record, excerpt and all, is made only for the page.
    struct Found {
        // Holds positions instead of text. They index the tokens of tracks[order], which stay
        // unchanged until the page is built.
        std::int64_t start;
        std::size_t order, first, last;
    };
    std::vector<Found> found;
    Commands::TranscriptSearch::Output out;
    for (std::size_t order = 0; order < tracks.size(); ++order) {
        const auto& track = tracks[order];
        const auto& words = track.tokens;
        const std::size_t n = words.size();
        if (n > 0)
            ++out.transcribedTracks;
        // Folded once per track, since match reads the same word again for several starting
        // points.
        std::vector<std::string> folded;
        folded.reserve(n);
        for (const auto& w : words)
            folded.push_back(searchable(w.text));
        std::size_t i = 0;
        while (i < n) {
            // Only the word in which a hit begins has to overlap the range; the hit may run on
            // past its end. A word that ends exactly at the lower bound, or starts exactly at the
            // upper one, is outside.
            if (within && (words[i].start >= within->upper || words[i].end <= within->lower)) {
                ++i;
                continue;
            }
            // Pure punctuation folds to nothing and cannot begin a match.
            if (folded[i].empty()) {
                ++i;
                continue;
            }
            auto last = match(query, folded, i);
            if (!last) {
                ++i;
                continue;
            }
            found.push_back({words[i].start, order, i, *last});
            // Continues behind the last word of the hit, so hits never share a word. "pa" in
            // "papa" counts once.
            i = *last + 1;
        }
    }
    // Merges the tracks into one timeline. Paging depends on this fixed order: equal starts go by
    // track, and the stable sort settles the rest.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.start != b.start ? a.start < b.start : a.order < b.order;
    });
    const std::int64_t total = static_cast<std::int64_t>(found.size());
    out.offset = input.offset.value_or(0);
    out.total = total;
    // An offset at or beyond the total leaves the loop without a turn, giving an empty page and
    // hasMore false.
    const std::int64_t end =
        std::min(total, out.offset + input.limit.value_or(CommandLimits::transcriptHitsPage));
    for (std::int64_t k = out.offset; k < end; ++k) {
        const Found& f = found[static_cast<std::size_t>(k)];
        const auto& track = tracks[f.order];
        const auto& words = track.tokens;
        const std::size_t n = words.size();
        Hit hit;
        hit.trackID = track.id;
        hit.trackName = track.name;
        hit.startFrames = words[f.first].start;
        hit.endFrames = words[f.last].end;
        hit.startSeconds = static_cast<double>(hit.startFrames) / timebase;
        hit.endSeconds = static_cast<double>(hit.endFrames) / timebase;
        // The window takes the track's words whatever the range.
        const std::size_t from = f.first >= contextWords ? f.first - contextWords : 0;
        // Covers the whole hit and at least 12 words from the start of the window. It is left
        // unclamped to be compared with n later: a hit on words 10 and 11 starts the window at 6
        // and reaches 18, so a track of 15 words has nothing left to hint at.
        const std::size_t reach = std::max(f.last + 1, from + 12);
        const std::size_t to = std::min(n, reach);
        std::string excerpt;
        for (std::size_t w = from; w < to; ++w) {
            if (w > from)
                excerpt += ' ';
            excerpt += words[w].text;
        }
        // Leaves room for both marks: 196 scalars plus two for " …" and two for "… " make exactly
        // 200.
        if (scalars(excerpt) > excerptCut)
            excerpt = firstScalars(excerpt, excerptCut) + " …";
        // True exactly when the window starts after the track's first word. A hit at word 4 has
        // its window at 0 and gets no mark.
        if (f.first >= 5)
            excerpt = "… " + excerpt;
        // A shortened excerpt already ends in an ellipsis, and a second one would break the 200
        // limit.
        if (reach < n && !endsWithEllipsis(excerpt))
            excerpt += " …";
        hit.excerpt = std::move(excerpt);
        out.hits.push_back(std::move(hit));
    }
    out.hasMore = out.offset + static_cast<std::int64_t>(out.hits.size()) < total;
    return out;
}

Commands::TranscriptGet::Output
CommandAPIHost::readTranscript(const Commands::TranscriptGet::Input& input) const {
    using Segment = Commands::TranscriptGet::Segment;
    // An empty or reversed range is refused before the length is worked out, so the difference
    // below is positive.
    if (input.startFrames >= input.endFrames)
        throw CommandError::invalid("endFrames", "endFrames muss nach startFrames liegen.");
    const std::int64_t longest = CommandLimits::transcriptReadSeconds * 48000;
    if (input.endFrames - input.startFrames > longest)
        throw CommandError::invalid("endFrames",
                                    "Höchstens " + std::to_string(CommandLimits::transcriptReadSeconds / 60) +
                                        " Minuten je Aufruf; mit nextStartFrames weiterlesen.");
    const auto tracks = transcriptTracks(input.trackIDs);

    struct Pair {
        // Position of the track in `tracks`, with a pointer to a token owned there. `tracks` must
        // stay untouched until the function returns.
        std::size_t order;
        const TranscriptToken* token;
    };
    std::vector<Pair> pairs;
    std::optional<std::int64_t> following;
    for (std::size_t order = 0; order < tracks.size(); ++order)
        for (const auto& w : tracks[order].tokens) {
            // A word belongs to the range in which it starts, even if it ends later. Adjoining
            // reads therefore neither repeat nor lose a word that crosses their border.
            if (w.start >= input.startFrames && w.start < input.endFrames)
                pairs.push_back({order, &w});
            else if (w.start >= input.endFrames && (!following || w.start < *following))
                following = w.start;
        }
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
        return a.token->start != b.token->start ? a.token->start < b.token->start : a.order < b.order;
    });

    Commands::TranscriptGet::Output out;
    out.startFrames = input.startFrames;
    out.endFrames = input.endFrames;
    // The segment being gathered; it enters the output only through close.
    struct Open {
        std::size_t order;
        std::int64_t start, end;
        std::vector<std::string> words;
    };
    std::optional<Open> open;
    std::int64_t characters = 0;
    // May be called only while a segment is open. Its characters are counted here, so the total
    // covers finished segments only.
    auto close = [&] {
        const auto& track = tracks[open->order];
        Segment segment;
        segment.trackID = track.id;
        segment.trackName = track.name;
        segment.startFrames = open->start;
        segment.endFrames = open->end;
        segment.startSeconds = static_cast<double>(open->start) / timebase;
        segment.endSeconds = static_cast<double>(open->end) / timebase;
        segment.text = joined(open->words);
        characters += static_cast<std::int64_t>(scalars(segment.text));
        out.segments.push_back(std::move(segment));
        open.reset();
    };
    for (const auto& pair : pairs) {
        const auto& w = *pair.token;
        // A segment goes on while the track is the same, the pause is at most one second and it
        // has fewer than 25 words. Since words arrive in time order, a word from another track
        // also ends it, and people talking at once yield alternating segments.
        if (open && !(pair.order == open->order && w.start - open->end <= segmentGap &&
                      open->words.size() < segmentWords))
            close();
        // A stop at the first returned frame would hand the client the same frame again for ever.
        if (!open &&
            (characters > CommandLimits::transcriptReadCharacters - 1 ||
             static_cast<std::int64_t>(out.segments.size()) > CommandLimits::transcriptSegments - 1) &&
            w.start > pairs.front().token->start) {
            // Reached only between segments, so a segment is never cut in the middle and the last
            // one may exceed the character limit. The next read starts at this word, and as the
            // range includes its start, the word is not lost.
            out.truncated = true;
            out.nextStartFrames = w.start;
            return out;
        }
        if (!open)
            open = Open{pair.order, w.start, w.end, {}};
        open->words.push_back(w.text);
        // Words are ordered by start, so a later one can end before its predecessor. The maximum
        // keeps the segment's end from moving back.
        open->end = std::max(open->end, w.end);
    }
    if (open)
        close();
    // Empty when no selected track has a word after the range, which tells the client that it has
    // reached the end.
    out.nextStartFrames = following;
    return out;
}

// GCC 12 misreads the moved job answer here as uninitialised, as in addPlanRoutes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
void CommandAPIHost::addTranscriptRoutes(Routes& rows) {
    using namespace Commands;
    // Both transcript routes only read, so they answer with the data at once and create no job.
    rows[TranscriptSearch::id()] = [](CommandAPIHost& host,
                                      const std::shared_ptr<Request>& r) -> std::optional<Ran> {
        return Ran(
            JSONCoding::valueOf(host.searchTranscript(r->prepared->decode<TranscriptSearch::Input>())));
    };
    rows[TranscriptGet::id()] = [](CommandAPIHost& host,
                                   const std::shared_ptr<Request>& r) -> std::optional<Ran> {
        return Ran(JSONCoding::valueOf(host.readTranscript(r->prepared->decode<TranscriptGet::Input>())));
    };
}
#pragma GCC diagnostic pop

} // namespace KorvelPodcast
