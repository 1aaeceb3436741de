// Pause shortening: quiet runs, planned cuts and edge candidates as tables, the microphone track rule, the
// locked group a ripple would move, the ripple edit's refusals, and a property test on random sessions
// with cameras: after the cuts every track plays at t what it played at t plus the frames cut before.

#include "CleanupFixtures.hpp"
#include "PodcastCore/Cleanup/PauseShortening.hpp"

#include <gtest/gtest.h>

using namespace PodcastCore;
using namespace CleanupFixtures;
using TimelineFixtures::messageOf;

namespace {
using Ranges = std::vector<EditRange>;
using Levels = std::vector<std::vector<float>>;

// Blocks of -20 dB with quiet (-80 dB) runs at the given block ranges.
std::vector<float> withQuiet(std::size_t count, std::vector<std::pair<std::size_t, std::size_t>> quiet) {
    std::vector<float> levels(count, -20.0f);
    for (auto [a, b] : quiet)
        for (std::size_t k = a; k < b; ++k)
            levels[k] = -80.0f;
    return levels;
}
} // namespace

TEST(PauseDetection, QuietRuns) {
    const EditRange all(0, 1'000'000);
    auto runs = [&](const Levels& levels, std::int64_t minimum, EditRange within = EditRange(0, 1'000'000)) {
        return PauseDetection::quietRuns(levels, 0, 480'000, 480, -45, minimum, within);
    };
    const auto middle = withQuiet(1'000, {{0, 50}, {100, 200}, {950, 1'000}});
    EXPECT_EQ(runs({middle}, 48'000), (Ranges{{48'000, 96'000}})); // first and last runs are no pauses
    EXPECT_EQ(runs({middle}, 48'001), Ranges{});                   // exactly the minimum counts
    EXPECT_EQ(runs({middle}, 48'000, EditRange(48'001, 480'000)), Ranges{});
    EXPECT_EQ(runs({middle}, 48'000, EditRange(0, 95'999)), Ranges{});
    // Every track must be quiet; a NaN level is loud.
    auto other = withQuiet(1'000, {{150, 300}});
    EXPECT_EQ(runs({middle, other}, 1), (Ranges{{72'000, 96'000}}));
    auto nan = middle;
    nan[150] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(runs({nan}, 1), (Ranges{{48'000, 72'000}, {72'480, 96'000}}));
    // Different block counts, no tracks, no blocks.
    EXPECT_EQ(runs({middle, std::vector<float>(999, -80.0f)}, 1), Ranges{});
    EXPECT_EQ(runs({}, 1), Ranges{});
    EXPECT_EQ(runs({{}}, 1), Ranges{});
    // The end bounds the last block.
    EXPECT_EQ(PauseDetection::quietRuns({withQuiet(10, {{2, 5}})}, 0, 1'500, 480, -45, 1, all),
              (Ranges{{960, 1'500}}));
}

TEST(PauseDetection, PlannedCutsAndEdges) {
    EXPECT_EQ(PauseDetection::plannedCut(EditRange(100'000, 200'000), 24'000), EditRange(112'000, 188'000));
    EXPECT_EQ(PauseDetection::plannedCut(EditRange(100'000, 200'000), 24'001), EditRange(112'000, 187'999));
    // Shorter than the target: the bounds swap, as the analyzer expects.
    EXPECT_EQ(PauseDetection::plannedCut(EditRange(100'000, 110'000), 24'000), EditRange(98'000, 112'000));

    using Frames = std::vector<std::int64_t>;
    EXPECT_EQ(PauseDetection::edgeCandidates(1'000, 900, 1'100, std::nullopt),
              (Frames{1'000, 952, 1'048, 904, 1'096}));
    EXPECT_EQ(PauseDetection::edgeCandidates(5'000, 2'500, 8'000, VideoFrameRate::fps25),
              (Frames{5'760, 3'840, 7'680}));
    EXPECT_EQ(PauseDetection::edgeCandidates(1'000, 1'100, 900, std::nullopt), Frames{});
    EXPECT_EQ(PauseDetection::edgeCandidates(1'000, 1'000, 1'000, std::nullopt), Frames{1'000});
    EXPECT_EQ(PauseDetection::edgeCandidates(5'000, 4'000, 5'000, VideoFrameRate::fps25), Frames{});
    // 29.97 fps: boundaries are whole frames of 1001/30000 s, rounded to samples.
    const auto ntsc = PauseDetection::edgeCandidates(0, 0, 10'000, VideoFrameRate::fps2997);
    EXPECT_EQ(ntsc, (Frames{0, 1'602, 3'203, 4'805, 6'406, 8'008, 9'610}));
}

TEST(PauseDetection, CandidatesAndResult) {
    PauseCandidate cut{0, EditRange(0, 100'000), EditRange(10'000, 70'000), std::nullopt};
    PauseCandidate word{1, EditRange(200'000, 300'000), std::nullopt, PauseCandidate::Skip::wordInCut("äh")};
    PauseCandidate edge{2, EditRange(400'000, 480'000), std::nullopt, PauseCandidate::Skip::noQuietEdge()};
    PauseCandidate shortOne{3, EditRange(500'000, 501'000), std::nullopt, PauseCandidate::Skip::tooShort()};
    PauseCandidate last{4, EditRange(600'000, 700'000), EditRange(620'000, 680'000), std::nullopt};
    EXPECT_EQ(cut.remaining(), 40'000);
    EXPECT_EQ(word.remaining(), 100'000);
    EXPECT_EQ(cut.reason(), std::nullopt);
    EXPECT_EQ(word.reason(), "Wort „äh“ im Schnittbereich");
    EXPECT_EQ(edge.reason(), "Keine leise Schnittkante");
    EXPECT_EQ(shortOne.reason(), "Kürzer als ein Videobild");

    PauseAnalysisResult result{PauseSettings{}, {}, {cut, word, edge, shortOne, last}, std::nullopt};
    EXPECT_EQ(result.cuts({}), (Ranges{{10'000, 70'000}, {620'000, 680'000}}));
    EXPECT_EQ(result.cuts({0, 1}), (Ranges{{620'000, 680'000}}));
    EXPECT_EQ(result.savedFrames({}), 120'000);
    EXPECT_EQ(result.savedFrames({0, 4}), 0);

    PauseSettings a = PauseSettings::make(1.5, 0.5, -45, false, std::nullopt);
    EXPECT_FALSE(a.wholeSession);
    EXPECT_EQ(a, PauseSettings{});
    PauseSettings b = a;
    b.selectionOnly = true;
    EXPECT_NE(a, b); // the scope counts as a change
}

TEST(PauseShortening, MicrophoneTracksAndLockedGroups) {
    TimelineFixtures::Studio studio;
    Session s = studio.session;
    auto names = [](const Session& session) {
        std::vector<std::string> result;
        for (const auto& t : PauseShortening::microphoneTracks(session))
            result.push_back(t.name);
        return result;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(names(s), (Names{"Mikro 1", "Mikro 2"})); // camera sound is not a microphone

    auto& tracks = s.tracks.mutableItems();
    tracks.push_back(Track::make(id(7, 0xB7), "Leer", 0, 1, 0, 0, 0, false, false, false, 0));
    EXPECT_EQ(names(s), (Names{"Mikro 1", "Mikro 2"})); // no clips
    s.tracks.mutableItems()[0].mute = true;
    EXPECT_EQ(names(s), (Names{"Mikro 2"}));
    s.tracks.mutableItems()[0].mute = false;
    s.tracks.mutableItems()[1].route = 2;
    s.subgroups[1].mute = true;
    EXPECT_EQ(names(s), (Names{"Mikro 1"}));
    s.subgroups[1].mute = false;
    s.subgroups[1].solo = true;
    EXPECT_EQ(names(s), (Names{"Mikro 2"})); // solo on its subgroup
    s.tracks.mutableItems()[0].solo = true;
    EXPECT_EQ(names(s), (Names{"Mikro 1", "Mikro 2"}));
    s.subgroups[1].solo = false;
    s.tracks.mutableItems()[1].route = 9; // no such subgroup: passes its mute test, but not solo
    EXPECT_EQ(names(s), (Names{"Mikro 1"}));

    Session detached = studio.session;
    detached.tracks.mutableItems()[1].detachedVideoTrackID = 1;
    EXPECT_EQ(names(detached), (Names{"Mikro 1"}));

    Session grouped = studio.session;
    grouped.editGroups = {studio.group("Offen", {1}, {}), studio.group("Kameras", {}, {2}, true)};
    ASSERT_TRUE(PauseShortening::lockedGroup(grouped, 0));
    EXPECT_EQ(PauseShortening::lockedGroup(grouped, 0)->name, "Kameras");
    EXPECT_EQ(PauseShortening::lockedGroup(grouped, TimelineFixtures::minute - 1)->name, "Kameras");
    EXPECT_FALSE(PauseShortening::lockedGroup(grouped, TimelineFixtures::minute));
    grouped.editGroups = {studio.group("Mikros", {2}, {}, true)};
    EXPECT_EQ(PauseShortening::lockedGroup(grouped, TimelineFixtures::minute / 2 - 1)->name, "Mikros");
    EXPECT_FALSE(PauseShortening::lockedGroup(grouped, TimelineFixtures::minute / 2));
}

TEST(PauseShortening, ApplyRefusalsAndGroups) {
    TimelineFixtures::Studio studio;
    Session s = studio.session;
    s.editGroups = {studio.group("Gesperrt", {1, 2}, {}, true)};
    s.validate();
    const std::int64_t duration = s.duration();

    EXPECT_EQ(PauseShortening::apply({}, s), s);
    EXPECT_EQ(PauseShortening::apply({{500, 500}, {0, 0}}, s), s);
    Session touching = PauseShortening::apply({{100, 200}, {0, 100}}, s);
    EXPECT_EQ(touching.duration(), duration - 200);
    EXPECT_EQ(touching.editGroups, s.editGroups); // a locked group does not stop the edit itself
    EXPECT_EQ(messageOf([&] {
                  PauseShortening::apply({{0, 101}, {100, 200}}, s);
              }),
              "Pausenschnitte überlappen sich.");
    EXPECT_EQ(messageOf([&] { PauseShortening::apply({{duration - 100, duration}}, s); }), "");
    EXPECT_EQ(messageOf([&] {
                  PauseShortening::apply({{duration - 100, duration + 1}}, s);
              }),
              "Pausenschnitt liegt hinter dem Sessionende.");
}

TEST(PauseShortening, ClosesGapsOnEveryTrackOfRandomSessions) {
    std::mt19937_64 rng(910);
    for (int round = 0; round < 40; ++round) {
        const bool cameras = round % 2 == 0;
        Session before = randomSession(rng, cameras);
        if (round % 4 == 1 && before.tracks.size() >= 2)
            before.editGroups = {EditGroup{
                id(1, 0xE5), "Interview", {before.tracks[0].id, before.tracks[1].id}, {}, true, false}};
        before.validate();
        const std::int64_t duration = before.duration();
        Ranges cuts;
        std::int64_t cursor = uniformIn(rng, 0, 96'000);
        while (cuts.size() < 8) {
            const std::int64_t length = uniformIn(rng, 1, 48'000);
            if (cursor + length > duration)
                break;
            cuts.emplace_back(cursor, cursor + length);
            cursor += length + uniformIn(rng, 0, 240'000);
        }
        std::shuffle(cuts.begin(), cuts.end(), rng); // any order is accepted
        const Session copy = before;
        Session after = PauseShortening::apply(cuts, before);
        EXPECT_EQ(before, copy);
        after.validate();
        EXPECT_EQ(after.editGroups, before.editGroups);
        std::int64_t saved = 0;
        for (const auto& c : cuts)
            saved += c.length();
        EXPECT_EQ(after.duration(), duration - saved) << round;

        std::sort(cuts.begin(), cuts.end(),
                  [](const EditRange& a, const EditRange& b) { return a.lower < b.lower; });
        auto source = [&](std::int64_t t) { // the frame of `before` that plays at t of `after`
            for (const auto& c : cuts)
                if (c.lower <= t)
                    t += c.length();
            return t;
        };
        for (int probe = 0; probe < 200; ++probe) {
            const std::int64_t t = uniformIn(rng, 0, after.duration());
            // Only frames away from the junctions: a clip cut there may end exactly at one.
            const std::int64_t from = source(t);
            bool nearCut = false;
            for (const auto& c : cuts)
                nearCut = nearCut || (from >= c.lower - 1 && from <= c.upper);
            if (nearCut)
                continue;
            for (std::size_t i = 0; i < before.tracks.size(); ++i)
                EXPECT_EQ(playedAt(after.tracks[i], t), playedAt(before.tracks[i], from))
                    << round << " " << t;
            for (std::int64_t v = 1; v <= 3; ++v)
                EXPECT_EQ(videoPlayedAt(after, v, t), videoPlayedAt(before, v, from)) << round << " " << t;
        }
    }
}
