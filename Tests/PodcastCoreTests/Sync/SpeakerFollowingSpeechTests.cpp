// Speaker following on real speech: two espeak-ng voices placed by sox, their levels measured by a
// numpy script and checked against ffmpeg's astats, planned and applied to a 25 fps studio session.

#include "PodcastCore/Session/TimeBase.hpp"
#include "PodcastCore/Sync/SpeakerFollowing.hpp"

#include "MulticamFixtures.hpp"
#include "Support/CommandOutput.hpp"
#include "Support/Python.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <unistd.h>

using namespace PodcastCore;
using namespace MulticamFixtures;

namespace {

const std::string fixtures = std::string(BRISOLETTE_TEST_DIR) + "/Sync/Fixtures";

// Works because std::system runs the line in a shell, where command -v reports by its exit status
// whether the name can be run.
bool tool(const char* name) {
    return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// ffmpeg's RMS level of every 4,800-sample frame; -inf frames are left out.
std::map<std::int64_t, double> ffmpegLevels(const std::string& wav) {
    // asetnsamples cuts the sound into frames of 4,800 samples, reset=1 makes astats start afresh
    // for each of them, and ametadata prints the levels to standard output. The error output is
    // dropped, so a failing ffmpeg shows only as missing levels.
    const std::string text =
        TestSupport::commandOutput("ffmpeg -hide_banner -nostats -i '" + wav +
                                   "' -af asetnsamples=4800,astats=metadata=1:reset=1,ametadata=print:key="
                                   "lavfi.astats.Overall.RMS_level:file=- -f null - 2>/dev/null");
    std::map<std::int64_t, double> levels;
    std::istringstream lines(text);
    std::string line;
    std::int64_t pts = -1;
    while (std::getline(lines, line)) {
        // Each frame prints a line with its position and then one with its level, so the position
        // is remembered until the level arrives. From "pts:9600 pts_time:0.2" std::stoll reads
        // 9600 and stops at the space; "pts_time:" does not match the search.
        if (const auto at = line.find("pts:"); at != std::string::npos)
            pts = std::stoll(line.substr(at + 4));
        else if (const auto eq = line.find("RMS_level="); eq != std::string::npos && pts >= 0) {
            const std::string value = line.substr(eq + 10);
            if (value.find("inf") == std::string::npos)
                levels[pts] = std::stod(value);
        }
    }
    return levels;
}

// An empty failure means that the preparation worked. Errors are collected as text because the
// fatal gtest assertions cannot be used in a function that returns a value; SetUp asserts on it.
struct Speech {
    Session session = studio(VideoFrameRate::fps25, 40 * 48'000);
    std::vector<SpeakerLevelWindow> windows;
    std::string failure;
};

// Made once: the voices, their levels and the cross-check.
const Speech& speech() {
    // A local static is built on the first call only, so the tests share one run of the scripts
    // and also one failure. Nothing is run before the first call, which lets SetUp look for the
    // tools first.
    static const Speech made = [] {
        Speech s;
        TestSupport::TempFolder dir("speaker-speech");
        if (std::system(("sh '" + fixtures + "/make_two_speakers.sh' '" + dir.path + "'").c_str()) != 0) {
            s.failure = "make_two_speakers.sh failed";
            return s;
        }
        const std::string table = dir / "levels.txt";
        // The table path comes first, then the two recordings; their order must match the columns
        // la and lb read below.
        if (std::system((TestSupport::python3Program() + " '" + fixtures + "/speech_levels.py' '" + table +
                         "' '" + (dir / "a.wav") + "' '" + (dir / "b.wav") + "'")
                            .c_str()) != 0) {
            s.failure = "speech_levels.py failed";
            return s;
        }
        const Base::UUID a = s.session.tracks[0].id;
        const Base::UUID b = s.session.tracks[1].id;
        std::ifstream in(table);
        std::int64_t frame = 0;
        double la = 0;
        double lb = 0;
        // Reading ends at the first row that is not three numbers. A table cut short is noticed by
        // the window count in SetUp.
        while (in >> frame >> la >> lb)
            s.windows.emplace_back(frame, std::map<Base::UUID, double>{{a, la}, {b, lb}});

        std::size_t compared = 0;
        for (const auto& [file, id] : {std::pair{dir / "a.wav", a}, std::pair{dir / "b.wav", b}}) {
            for (const auto& [pts, level] : ffmpegLevels(file)) {
                // The position is turned into an index, so the table must start at frame 0 and
                // have no holes: 9,600 / 4,800 is window 2. at() throws if ffmpeg measures more
                // windows than the table holds.
                const auto& window =
                    s.windows.at(static_cast<std::size_t>(pts / SpeakerFollowing::windowFrames));
                const double ours = window.levelsDB.at(id);
                // Windows at or below -120 dB are not held to the tolerance of 0.1 dB, since close
                // to digital silence a tiny difference in amplitude is a large one in decibels.
                if (ours > -120 && std::abs(ours - level) > 0.1)
                    s.failure += "window " + std::to_string(pts) + ": " + std::to_string(ours) +
                                 " against ffmpeg " + std::to_string(level) + "\n";
                ++compared;
            }
        }
        // Two recordings of 330 windows make 660; the limit leaves room for 60 silent ones that
        // ffmpeg reports as -inf. It also catches an ffmpeg run that printed nothing.
        if (compared < 600)
            s.failure += "ffmpeg measured only " + std::to_string(compared) + " windows";
        return s;
    }();
    return made;
}

SpeakerFollowSettings settingsFor(const Session& s) {
    SpeakerFollowSettings settings;
    settings.links = {{s.tracks[0].id, 1}, {s.tracks[1].id, 2}};
    return settings;
}

std::int64_t at(double seconds) {
    return frames(seconds);
}

class SpeakerSpeech : public ::testing::Test {
  protected:
    // A skip or a fatal failure here keeps the test body from running, so the tests can rely on
    // complete windows. The tool check has to stay ahead of speech(), which starts the scripts.
    void SetUp() override {
        for (const char* name : {"espeak-ng", "sox", "ffmpeg"})
            if (!tool(name))
                GTEST_SKIP() << name << " is not installed (scripts/setup installs it)";
        ASSERT_EQ(speech().failure, "");
        ASSERT_EQ(speech().windows.size(), 330u); // 33 s
    }
};

} // namespace

// Only the links are set, so this holds the default threshold, hold and attack to real speech.
TEST_F(SpeakerSpeech, FollowsTheSpeakerWithDefaults) {
    const Speech& s = speech();
    const auto outcome = SpeakerFollowing::outcome(s.windows, settingsFor(s.session), s.session);
    const auto& cuts = outcome.session.video.multicam.cuts;
    ASSERT_GE(cuts.size(), 3u);
    EXPECT_EQ(cuts[0].frame, 0);
    EXPECT_EQ(cuts[0].trackID, 1) << "A opens";
    EXPECT_EQ(cuts[1].trackID, 2);
    // 1,920 audio frames are one video frame at 25 fps and 48 kHz.
    EXPECT_EQ(cuts[1].frame % 1'920, 0);
    // 8.3 s is frame 398,400, or 207.5 video frames, so no cut can hit it exactly. The tolerance
    // of 0.2 s is two level windows.
    EXPECT_LE(std::abs(cuts[1].frame - at(8.3)), at(0.2)) << cuts[1].frame;
    EXPECT_EQ(cuts.back().trackID, 1) << "A has the last word";
    expectSound(outcome.session);
}

TEST_F(SpeakerSpeech, WideShotsForDoubleTalkAndSilence) {
    const Speech& s = speech();
    Session session = s.session;
    // The session starts with three cuts: one at 0 without a mark and two marked true. The last
    // two are the ones counted as replaced further down.
    const CameraCut first{std::nullopt, fixedID(1, 0xCC), 0, 2};
    session.video.multicam = {
        true, {1, 2}, {first, {true, fixedID(2, 0xCC), 48'000, 1}, {true, fixedID(3, 0xCC), 96'000, 2}}};
    auto settings = settingsFor(session);
    settings.manualCamera = 3;
    settings.overlap = SpeakerOverlapSettings();
    settings.overlap->enabled = true;

    // Silence shots are still off here, so every cut to camera 3 must come from double talk.
    const auto overlapOnly = SpeakerFollowing::outcome(s.windows, settings, session);
    const auto& cuts = overlapOnly.session.video.multicam.cuts;
    const auto wide =
        std::find_if(cuts.begin(), cuts.end(), [](const CameraCut& c) { return c.trackID == 3; });
    ASSERT_NE(wide, cuts.end());
    EXPECT_GE(wide->frame, at(15.25));
    EXPECT_LE(wide->frame, at(16.5));
    // There must be a cut after the wide shot before it is dereferenced below; a plan that ends on
    // the wide camera fails here.
    ASSERT_NE(wide + 1, cuts.end());
    const CameraCut& back = *(wide + 1);
    EXPECT_EQ(back.trackID, 1) << "back to A";
    // The way back has two lower limits: the release time after 18 s, and the minimum length
    // counted from the start of the wide shot.
    EXPECT_GE(back.frame, at(18) + at(settings.overlap->releaseSeconds));
    EXPECT_GE(back.frame - wide->frame, at(settings.overlap->minimumSeconds));
    EXPECT_EQ(overlapOnly.count(SpeakerCutReason::overlap), 1);
    EXPECT_EQ(overlapOnly.count(SpeakerCutReason::silence), 0);

    settings.silenceWideSeconds = 3;
    settings.interjectionSeconds = 1;
    const auto outcome = SpeakerFollowing::outcome(s.windows, settings, session);
    // The outcome gives only counts, so the plan is made from the same input to see where the
    // silence shot lies.
    const auto plan = SpeakerFollowing::plan(s.windows, settings, session.video.frameRate);
    ASSERT_EQ(plan.silenceShots.size(), 1u);
    EXPECT_GE(plan.silenceShots[0].lower, at(25));
    EXPECT_LE(plan.silenceShots[0].upper, at(29));
    EXPECT_EQ(outcome.replaced, 2);
    EXPECT_EQ(outcome.interjections, static_cast<std::int64_t>(plan.interjections.size()));
    for (auto reason : {SpeakerCutReason::start, SpeakerCutReason::speaker, SpeakerCutReason::overlap,
                        SpeakerCutReason::silence})
        EXPECT_GE(outcome.count(reason), 1) << wireName(reason);
    // The unmarked cut at frame 0 must not be reported as a hand-placed one.
    EXPECT_EQ(outcome.count(SpeakerCutReason::manual), 0);
    double total = 0;
    for (std::int64_t camera : {1, 2, 3})
        total += outcome.share(camera);
    // The shares of the three cameras cover the whole session, so no time may go to another
    // camera; the tolerance is for floating-point sums.
    EXPECT_NEAR(total, 1.0, 1e-12);
    EXPECT_GT(outcome.share(3), 0.0);
    expectSound(outcome.session);
}
