/*
 * Makes a synthetic corpus with an outside tool, loads it into a session and scores plans against
 * the spans the corpus knows. A plan is first turned into removed ranges per track by cuts();
 * score() then counts the words those ranges touch and how much of each filler they take.
 * Everything is compared in frames at 48 kHz on the session's timeline before any gap is closed,
 * which works because every clip starts at 0.
 */
#pragma once

// A session folder playing a cleanup corpus (one microphone track per speaker, one clip each) and the
// scores of a filler plan, a pause plan and a silence plan against the corpus' known spans.

#include "AutopilotCoreTests/MediaFixture.hpp"
#include "PodcastCore/Cleanup/FillerPlan.hpp"
#include "PodcastCore/Cleanup/PauseShortening.hpp"
#include "Support/CleanupCorpus.hpp"
#include "Support/TestPaths.hpp"

#include <cstdlib>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace CleanupScores {

using CleanupCorpus::Span;
using PodcastCore::EditRange;

// 10 ms on either side of a word belong to it.
inline constexpr std::int64_t guard = 480;

struct CorpusSession : AutopilotFixture::SessionFolder {
    CleanupCorpus::Corpus corpus;

    // The base class is built before the corpus member, so root is there when made() needs it for
    // the folder.
    explicit CorpusSession(const CleanupCorpus::Options& options) : corpus(made(options, root / "corpus")) {
        for (std::size_t t = 0; t < corpus.tracks.size(); ++t) {
            // Session tracks count from 1 and corpus tracks from 0: corpus track 0 is "Sprecher
            // 1".
            const auto n = static_cast<std::uint8_t>(t + 1);
            const Base::UUID asset = addAsset(n, corpus.tracks[t], 1);
            auto& track = addTrack(n, 1);
            track.name = "Sprecher " + std::to_string(n);
            track.clips.mutableItems().push_back(clip(n, asset, 0, 0, corpus.frames()));
        }
    }
    static CleanupCorpus::Corpus made(const CleanupCorpus::Options& o, const std::filesystem::path& folder) {
        // The tool takes its options by position, the three flags last as 1 or 0, so the order
        // here has to stay the tool's own.
        const std::string command = TestSupport::buildDir() + "/bin/cleanup-corpus " + folder.string() + " " +
                                    o.language + " " + std::to_string(o.seconds) + " " +
                                    std::to_string(o.speakers) + " " + std::to_string(o.seed) + " " +
                                    std::to_string(o.bleedDB) + (o.gluedFillers ? " 1" : " 0") +
                                    (o.spokenFillers ? " 1" : " 0") + (o.wordsAlone ? " 1" : " 0");
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("cleanup-corpus failed: " + command);
        return CleanupCorpus::read(folder);
    }
    // Session tracks are added in corpus order, so a span's track number finds its id; it must not
    // be negative.
    Base::UUID track(int index) const { return session.tracks.items()[static_cast<std::size_t>(index)].id; }
};

// Removed time per corpus track.
using Cuts = std::vector<std::vector<EditRange>>;

// Ranges are half open: one ending at 480 does not touch one starting at 480.
inline bool touches(const EditRange& r, std::int64_t a, std::int64_t b) {
    return r.lower < b && a < r.upper;
}

// Frames of a to b that the cuts remove, overlaps counted once. For 20 to 120, cuts of 0–100 and
// 50–150 are trimmed to 20–100 and 50–120 and add 80 and 20, so 100 and not 150.
inline std::int64_t covered(const std::vector<EditRange>& cuts, std::int64_t a, std::int64_t b) {
    std::vector<EditRange> inside;
    for (const auto& c : cuts)
        if (touches(c, a, b))
            inside.emplace_back(std::max(a, c.lower), std::min(b, c.upper));
    // The sum below only moves forward, so the ranges have to come in order of their start.
    std::sort(inside.begin(), inside.end(), [](const auto& x, const auto& y) { return x.lower < y.lower; });
    std::int64_t sum = 0, reach = a;
    for (const auto& c : inside) {
        const std::int64_t from = std::max(reach, c.lower);
        if (c.upper > from) {
            sum += c.upper - from;
            reach = c.upper;
        }
    }
    return sum;
}

// The overload taking a corpus fills the counts of words and fillers; the one taking a plan adds
// countedTwice, candidates and unsure, which removed ranges alone cannot tell.
struct Score {
    std::vector<std::string> wordsCut; // "text@seconds"
    std::vector<std::string> missed;   // fillers left
    int words = 0;
    int fillers = 0;
    int removed = 0;           // ≥ 80 % of the span gone
    double remnantSeconds = 0; // mean span left
    int countedTwice = 0;      // fillers under more than one candidate
    int candidates = 0;
    int unsure = 0;

    // Without fillers nothing was missed, so the share is 1 and nothing is divided by zero.
    double removedShare() const { return fillers == 0 ? 1.0 : static_cast<double>(removed) / fillers; }
};

inline std::ostream& operator<<(std::ostream& out, const Score& s) {
    out << "words cut " << s.wordsCut.size() << " of " << s.words << ", fillers removed " << s.removed
        << " of " << s.fillers << " (remnant " << s.remnantSeconds << " s), counted twice " << s.countedTwice
        << ", candidates " << s.candidates << " (unsure " << s.unsure << ")";
    for (const auto& w : s.wordsCut)
        out << " [" << w << "]";
    out << " missed:";
    for (const auto& w : s.missed)
        out << " " << w;
    return out;
}

inline Score score(const CleanupCorpus::Corpus& corpus, const Cuts& cuts) {
    Score s;
    for (const auto& span : corpus.spans) {
        // A negative track belongs to no microphone and has no list of cuts to look in.
        if (span.track < 0)
            continue;
        const auto& mine = cuts[static_cast<std::size_t>(span.track)];
        if (span.kind == Span::Kind::word) {
            ++s.words;
            // The first cut that touches the word settles it, so a word counts once however many
            // cuts reach it. With the guard, a word starting at 48000 is touched by a cut ending
            // at 47521 but not by one ending at 47520.
            for (const auto& c : mine)
                if (touches(c, span.start - guard, span.end + guard)) {
                    s.wordsCut.push_back(span.text + "@" +
                                         std::to_string(static_cast<double>(span.start) / 48000) + " by " +
                                         std::to_string(static_cast<double>(c.lower) / 48000) + "–" +
                                         std::to_string(static_cast<double>(c.upper) / 48000));
                    break;
                }
        } else if (span.kind == Span::Kind::filler) {
            ++s.fillers;
            const std::int64_t gone = covered(mine, span.start, span.end);
            const std::int64_t length = span.end - span.start;
            // Whole numbers keep the 80 % exact: of 10000 frames, 8000 gone count as removed and
            // 7999 do not.
            s.removed += gone * 5 >= length * 4 ? 1 : 0;
            if (gone * 5 < length * 4)
                s.missed.push_back(span.text + "@" + std::to_string(static_cast<double>(span.start) / 48000));
            s.remnantSeconds += static_cast<double>(length - gone) / 48000;
        }
    }
    // Until here the field holds the sum over all fillers.
    if (s.fillers > 0)
        s.remnantSeconds /= s.fillers;
    return s;
}

// The chosen candidates' cuts: a gap-closing cut removes time from every track, an in-place one from its own.
inline Cuts cuts(const CorpusSession& studio, const PodcastCore::FillerPlan& plan,
                 const std::set<std::int64_t>& excluding = {}) {
    // One list per corpus track, empty where nothing is cut, so that score() can index it by a
    // span's track.
    Cuts out(studio.corpus.tracks.size());
    for (const auto& c : plan.chosen(excluding))
        for (std::size_t t = 0; t < out.size(); ++t)
            if (!c.inPlace || studio.track(static_cast<int>(t)) == c.track)
                out[t].push_back(c.cut);
    return out;
}

inline Score score(const CorpusSession& studio, const PodcastCore::FillerPlan& plan) {
    Score s = score(studio.corpus, cuts(studio, plan));
    // Counts every candidate, chosen or not, while the words and fillers above are scored on the
    // chosen cuts alone.
    s.candidates = static_cast<int>(plan.candidates.size());
    for (const auto& c : plan.candidates)
        s.unsure += c.unsure.empty() ? 0 : 1;
    for (const auto& span : studio.corpus.of(Span::Kind::filler)) {
        int under = 0;
        // Goes by the candidate's sound and its own track, since a gap-closing cut reaches other
        // tracks whose fillers it was not found for.
        for (const auto& c : plan.candidates)
            under += c.track == studio.track(span.track) && touches(c.sound, span.start, span.end) ? 1 : 0;
        // A filler under three candidates still adds one.
        s.countedTwice += under > 1 ? 1 : 0;
    }
    return s;
}

} // namespace CleanupScores
