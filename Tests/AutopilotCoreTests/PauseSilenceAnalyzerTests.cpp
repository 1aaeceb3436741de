/*
 * Runs the pause and silence analysis over generated speech signals and compares the resulting
 * edits with the tables that describe those signals. Most checks look at the analyzer's candidates
 * or the planner's removals; the ripple check goes on to apply the cuts, render both voices and
 * measure the gaps left in the mix. Positions are frames at 48 kHz, so 960 frames are 20 ms, and
 * ranges are half-open. The analysis works from the media in the session folder, so the files must
 * be in place before it starts.
 */
#include "AutopilotCore/Analysis/PauseAnalyzer.hpp"
#include "AutopilotCore/Analysis/SilenceAnalyzer.hpp"
#include "AutopilotCore/Mixer/PortableMixer.hpp"
#include "Base/Tasks.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/TimeBase.hpp"
#include "SpeechAnalysisFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

using namespace AutopilotCore;
using PodcastCore::PauseCandidate;
using SpeechAnalysisFixture::Item;
using SpeechAnalysisFixture::signals;
using SpeechAnalysisFixture::Studio;

namespace {

// RMS (dBFS) and NaN count over 144 frames either side of a cut in the signal file, as the quiet test sees
// it.
std::pair<double, int> edgeLevel(const std::vector<float>& s, std::int64_t at) {
    // The window runs from at - 144 up to but not including at + 144 and has no bounds check, so a
    // cut must lie at least 144 frames inside both ends of the signal. Non-finite samples add
    // nothing to the sum but still count in the divisor, which is why their number is returned as
    // well.
    double sum = 0;
    int invalid = 0;
    for (std::int64_t i = at - 144; i < at + 144; ++i) {
        const float x = s[static_cast<size_t>(i)];
        if (!std::isfinite(x))
            ++invalid;
        else
            sum += static_cast<double>(x) * x;
    }
    // A constant 0.01 has a mean square of 0.0001 and gives -40 dBFS. Digital silence is held at
    // 1e-20, so the logarithm yields -200 instead of minus infinity.
    return {10 * std::log10(std::max(sum / 288, 1e-20)), invalid};
}

} // namespace

// Each pause of the table is found with the outcome the table names; every cut lies in quiet audio outside
// the words.
TEST(PauseAnalyzer, CutsThePausesOfTheTableAtQuietEdgesOutsideWords) {
    Studio s;
    s.add(1, "cleanup");
    const auto samples = AutopilotFixture::readFloats(signals().path("cleanup"));
    PodcastCore::PauseSettings settings;
    settings.minimumSeconds = 0.3;
    settings.targetSeconds = 0.5;
    settings.thresholdDB = -45;
    PipelineCancellation cancel;
    std::vector<double> reports;
    const auto result =
        PauseAnalyzer::run(s.session, settings, s.root, cancel, [&](double f) { reports.push_back(f); });
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), 1.0);
    EXPECT_EQ(result.tracks, std::vector<Base::UUID>{s.session.tracks[0].id});
    EXPECT_FALSE(result.lockedGroup);

    // Ghost items join the words, because a cut may not touch them either.
    auto words = signals().items("cleanup", "word");
    for (const auto& ghost : signals().items("cleanup", "ghost"))
        words.push_back(ghost);
    for (const auto& pause : signals().items("cleanup", "pause")) {
        SCOPED_TRACE("pause at " + std::to_string(pause.start) + " expecting " + pause.arg);
        const auto found =
            std::find_if(result.candidates.begin(), result.candidates.end(), [&](const auto& c) {
                // A candidate matches when it covers the table's pause with at most 960 frames
                // missing at either end. For a pause from 48000 to 96000, one from 48960 to 95040
                // still matches and one starting at 48961 does not.
                return c.pause.lower <= pause.start + 960 && c.pause.upper >= pause.end - 960;
            });
        ASSERT_NE(found, result.candidates.end());
        if (pause.arg == "cut") {
            ASSERT_TRUE(found->cut);
            EXPECT_FALSE(found->skip);
        } else {
            // Has to be fatal: the kind and the word are read through this optional below.
            ASSERT_TRUE(found->skip);
            EXPECT_FALSE(found->cut);
            // A label other than cut, word and noQuietEdge falls through to tooShort, so a new
            // label in the table needs its own branch here.
            const auto kind = pause.arg == "word"          ? PauseCandidate::Skip::Kind::word
                              : pause.arg == "noQuietEdge" ? PauseCandidate::Skip::Kind::noQuietEdge
                                                           : PauseCandidate::Skip::Kind::tooShort;
            EXPECT_EQ(found->skip->kind, kind);
            if (kind == PauseCandidate::Skip::Kind::word) {
                EXPECT_EQ(found->skip->word, "hm");
            }
        }
    }
    for (const auto& c : result.candidates) {
        // One of the two optionals is set and the other empty: a candidate is either cut or
        // carries the reason why not.
        EXPECT_EQ(c.cut.has_value(), !c.skip.has_value());
        if (!c.cut)
            continue;
        for (const auto edge : {c.cut->lower, c.cut->upper}) {
            const auto [rms, invalid] = edgeLevel(samples, edge);
            EXPECT_LE(rms, -45) << "edge " << edge;
            EXPECT_EQ(invalid, 0);
        }
        // Half-open overlap test: a cut from 100 to 200 fails against a word from 199 to 300 and
        // passes against one from 200 to 300.
        for (const auto& w : words)
            EXPECT_FALSE(c.cut->lower < w.end && w.start < c.cut->upper)
                << "cut " << c.cut->lower << " in " << w.text;
    }
}

// Two microphones of espeak-ng words with −20 dB of bleed and room tone at −55 dBFS: after the ripple, the
// rendered tracks of the same session playing the words alone show each long pause at its target between
// the words' first and last samples, within 20 ms, however far the words' tails reach under the threshold.
TEST(PauseAnalyzer, ShortenedPausesKeepTheirTargetBetweenTheWordsEdges) {
    TestSupport::TempFolder made{"pauses"};
    const std::filesystem::path dir(made.path);
    const std::string command = std::string("/usr/bin/python3 ") + BRISOLETTE_SOURCE_DIR +
                                "/Tests/AutopilotCoreTests/SpeechAnalysis/make-pauses.py " + dir.string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    // One line of the table stands for one pause. The count serves in each case as the expected
    // number of cuts and again as the expected number of gaps in the mix.
    std::size_t pauses = 0;
    {
        std::ifstream in(dir / "pauses.tsv");
        for (std::string line; std::getline(in, line);)
            ++pauses;
    }
    // Pinning the number keeps an empty table from letting the later comparisons pass with zero
    // against zero.
    ASSERT_EQ(pauses, 7u);
    struct Case {
        double minimum, target;
    };
    for (const Case c : {Case{1.5, 0.5}, Case{1.5, 0.4}, Case{1.0, 0.8}}) {
        SCOPED_TRACE("minimum " + std::to_string(c.minimum) + " target " + std::to_string(c.target));
        // Built anew for each case, because the previous round has overwritten its media with the
        // words alone.
        AutopilotFixture::SessionFolder s;
        for (std::uint8_t n : {1, 2}) {
            const auto samples = AutopilotFixture::readFloats(dir / (n == 1 ? "mic-a.f32" : "mic-b.f32"));
            const auto asset = s.addAsset(n, samples, 1);
            s.addTrack(n, 1).clips.mutableItems().push_back(
                AutopilotFixture::SessionFolder::clip(n, asset, 0, 0, std::int64_t(samples.size())));
        }
        PodcastCore::PauseSettings settings;
        settings.minimumSeconds = c.minimum;
        settings.targetSeconds = c.target;
        PipelineCancellation cancel;
        const auto result = PauseAnalyzer::run(s.session, settings, s.root, cancel, {});
        const auto cuts = result.cuts({});
        EXPECT_EQ(cuts.size(), pauses);
        const auto edited = PodcastCore::PauseShortening::apply(cuts, s.session);
        // The same edits over the words alone, rendered as the export renders each voice.
        for (std::uint8_t n : {1, 2})
            std::filesystem::copy_file(dir / (n == 1 ? "words-a.f32" : "words-b.f32"),
                                       s.root / "Media" / ("asset" + std::to_string(n) + ".f32"),
                                       std::filesystem::copy_options::overwrite_existing);
        std::vector<float> mix;
        for (std::uint8_t n : {0, 1}) {
            const auto file = s.root / ("voice" + std::to_string(n) + ".f32");
            PortableMixer::renderVoice(edited.tracks[n], edited, s.root, file, cancel);
            const auto voice = AutopilotFixture::readFloats(file);
            // The new tail is filled with zeros, so the longer voice sets the length and the
            // shorter one counts as silent after its end.
            mix.resize(std::max(mix.size(), voice.size()));
            for (std::size_t i = 0; i < voice.size(); ++i)
                mix[i] += voice[i];
        }
        std::vector<double> gaps;
        for (std::size_t i = 0; i < mix.size();) {
            std::size_t j = i;
            while (j < mix.size() && std::fabs(mix[j]) < 1e-6F)
                ++j;
            // Silence before the first and after the last word is left out, as it has a word on
            // one side only. Runs of up to 9600 frames, 0.2 s, are taken as part of the speech;
            // the smallest target, 0.4 s or 19200 frames, lies well above that.
            if (i > 0 && j < mix.size() && j - i > 9600)
                gaps.push_back(double(j - i) / 48000);
            // At a sounding sample j equals i, and i + 1 keeps the loop from standing still; after
            // a silent run the scan goes on at its end.
            i = std::max(j, i + 1);
        }
        ASSERT_EQ(gaps.size(), pauses);
        double worst = 0;
        for (const double gap : gaps) {
            EXPECT_NEAR(gap, c.target, 0.02);
            worst = std::max(worst, std::fabs(gap - c.target));
        }
        std::cout << "target " << c.target << " s: largest error " << worst * 1000 << " ms\n";
    }
}

// With video the edges lie on video frame boundaries; a locked group after the first cut is named.
TEST(PauseAnalyzer, EdgesFollowTheVideoFramesAndTheLockedGroupIsNamed) {
    Studio s;
    s.add(1, "cleanup");
    PodcastCore::VideoClip picture;
    picture.id = Base::UUID::random();
    picture.assetID = Base::UUID::random();
    picture.length = s.session.duration();
    picture.trackID = 1;
    s.session.video.clips = {picture};
    s.session.video.frameRate = PodcastCore::VideoFrameRate::fps25;
    PodcastCore::EditGroup group;
    group.id = Base::UUID::random();
    group.name = "Kamera";
    // Track 1 is the track of the picture clip above, so the two numbers have to change together.
    group.videoTracks = {1};
    group.locked = true;
    s.session.editGroups = {group};
    PodcastCore::PauseSettings settings;
    settings.minimumSeconds = 0.3;
    PipelineCancellation cancel;
    const auto result = PauseAnalyzer::run(s.session, settings, s.root, cancel, {});
    int cuts = 0;
    for (const auto& c : result.candidates)
        if (c.cut) {
            ++cuts;
            // At 25 frames per second a video frame lasts 48000 / 25 = 1920 audio frames; an edge
            // at 3840 passes, one at 3841 does not.
            EXPECT_EQ(c.cut->lower % 1920, 0);
            EXPECT_EQ(c.cut->upper % 1920, 0);
        }
    // Without a cut the loop above would check nothing and pass.
    EXPECT_GT(cuts, 0);
    EXPECT_EQ(result.lockedGroup, "Kamera");
}

// Silence per track: the planner removes the quiet stretches with its pre- and post-roll, never a word.
TEST(SilenceAnalyzer, MeasuresEachTrackSoThatTheRemovalsKeepTheRolls) {
    Studio s;
    s.add(1, "cleanup");
    s.add(2, "dialog-a");
    PodcastCore::SilenceSettings settings;
    PipelineCancellation cancel;
    std::vector<double> reports;
    const auto m = SilenceAnalyzer::measure(s.session, settings, s.root, cancel,
                                            [&](double f) { reports.push_back(f); });
    EXPECT_EQ(reports.back(), 1.0);
    ASSERT_EQ(m.tracks.size(), 2u);
    EXPECT_EQ(m.origin, 0);
    EXPECT_EQ(m.end, s.session.duration());
    EXPECT_EQ(m.tracks[0].words.size(), signals().items("cleanup", "word").size() + 1);
    const auto plan = PodcastCore::SilenceDetection::plan(m, settings);
    ASSERT_EQ(plan.tracks.size(), 2u);
    const std::int64_t pre = PodcastCore::frames(settings.preRollSeconds);
    const std::int64_t post = PodcastCore::frames(settings.postRollSeconds);
    // Pairs the signal a track plays with the signal whose table lists its words: the second track
    // plays dialog-a, but its words are listed under voice-a. Fillers and hums are looked up under
    // the first name. The order is that of the tracks added above.
    const std::pair<const char*, const char*> files[] = {{"cleanup", "cleanup"}, {"dialog-a", "voice-a"}};
    for (size_t t = 0; t < 2; ++t) {
        SCOPED_TRACE(files[t].first);
        EXPECT_FALSE(plan.tracks[t].removals.empty());
        auto sounds = signals().items(files[t].second, "word");
        for (const char* kind : {"filler", "hum"})
            for (const auto& item : signals().items(files[t].first, kind))
                sounds.push_back(item);
        // A removal must stay clear of each sound widened by the rolls, from start - pre to end +
        // post, with 480 frames or 10 ms of tolerance on either side. Fillers and hums are
        // protected like words.
        for (const auto& r : plan.tracks[t].removals)
            for (const auto& w : sounds)
                EXPECT_FALSE(r.lower < w.end + post - 480 && w.start - pre + 480 < r.upper)
                    << "removal " << r.lower << "-" << r.upper << " at " << w.text << " " << w.start;
    }
    // The 1.2 s pause of the cleanup track goes but for the rolls.
    const auto pause = signals().items("cleanup", "pause")[0];
    EXPECT_TRUE(
        std::any_of(plan.tracks[0].removals.begin(), plan.tracks[0].removals.end(), [&](const auto& r) {
            // One single removal has to span the pause between the rolls and may fall short by 960
            // frames at each end.
            return r.lower <= pause.start + post + 960 && r.upper >= pause.end - pre - 960;
        }));
}

// An edge exactly at the end of a clip that plays its medium to the last frame is tested against that clip
// (one past its last source frame), not refused.
TEST(PauseAnalyzer, TestsAnEdgeAtTheEndOfAClipThatEndsItsMedium) {
    AutopilotFixture::SessionFolder s;
    // Here the tone fills the first second, in the other medium the last one. Played back to back
    // they leave one pause from 48000 to 144000, which crosses the clip boundary at 96000.
    auto first = AutopilotFixture::sine(96000, 1, 0.3, 300);
    std::fill(first.begin() + 48000, first.end(), 0.0F);
    auto second = AutopilotFixture::sine(96000, 1, 0.3, 300);
    std::fill(second.begin(), second.begin() + 48000, 0.0F);
    const auto a = s.addAsset(1, first, 1);
    const auto b = s.addAsset(2, second, 1);
    auto& track = s.addTrack(1, 1);
    track.clips =
        std::vector<PodcastCore::Clip>{AutopilotFixture::SessionFolder::clip(1, a, 0, 0, 96000),
                                       AutopilotFixture::SessionFolder::clip(2, b, 96000, 0, 96000)};
    // A two-second pause with a two-second target: both edges are planned at the clip boundary.
    PodcastCore::PauseSettings settings;
    settings.minimumSeconds = 1;
    settings.targetSeconds = 2;
    PipelineCancellation cancel;
    const auto result = PauseAnalyzer::run(s.session, settings, s.root, cancel, {});
    ASSERT_EQ(result.candidates.size(), 1u);
    EXPECT_EQ(result.candidates[0].pause, PodcastCore::EditRange::bounds(48000, 144000));
    // The pause of 96000 frames is as long as the target of 2 s, so nothing remains to be removed.
    // Comparing the whole skip value also rules out any other reason.
    EXPECT_EQ(result.candidates[0].skip, PauseCandidate::Skip::tooShort());
}
