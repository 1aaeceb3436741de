/*
 * Checks how SpeakerAnalysis turns microphone levels into camera cuts. The first test sends a
 * two-voice dialog through levels and run, then compares the window levels, the winner picked from
 * each window and the resulting cuts with the signal table's own speech rows. The second builds
 * small sessions from constant and square signals whose level can be worked out by hand. Both
 * count on windows of 4800 frames, 0.1 s at 48 kHz, the last of which may be shorter.
 */
#include "AutopilotCore/Analysis/SpeakerAnalysis.hpp"
#include "Base/Tasks.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "SpeechAnalysisFixture.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace AutopilotCore;
using PodcastCore::SpeakerFollowSettings;
using SpeechAnalysisFixture::signals;
using SpeechAnalysisFixture::Studio;

namespace {

// Two speakers, each on a microphone that also hears the other at -20 dB, filmed by cameras 1 and 2.
struct Dialog : Studio {
    SpeakerFollowSettings settings;
    Base::UUID a, b;
    Dialog() {
        a = add(1, "dialog-a").id;
        b = add(2, "dialog-b").id;
        session.video = PodcastCore::Session::podcast().video;
        settings.links = {{a, 1}, {b, 2}};
    }
};

// The spans of the table's speech rows: from the first to the last word of each row.
std::vector<std::pair<std::int64_t, std::int64_t>> rows(const std::string& voice) {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    // Words less than 4800 frames apart join one row. Words at 0-9600 and 12000-20000 give the row
    // 0-20000; a next word at 24800 is exactly 4800 away and opens a new row.
    for (const auto& w : signals().items(voice, "word"))
        if (!out.empty() && w.start - out.back().second < 4800)
            out.back().second = w.end;
        else
            out.emplace_back(w.start, w.end);
    return out;
}

} // namespace

TEST(SpeakerAnalysis, LevelWindowsAndCutsFollowTheSpeakerOfEachSpan) {
    Dialog s;
    PipelineCancellation cancel;
    std::vector<double> reports;
    const auto windows = SpeakerAnalysis::levels(s.session, s.settings, s.root, cancel,
                                                 [&](double f) { reports.push_back(f); });
    const std::int64_t duration = s.session.duration();
    // Rounded up, so that a partial last window counts: 4801 frames make 2 windows.
    ASSERT_EQ(static_cast<std::int64_t>(windows.size()), (duration + 4799) / 4800);
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.front(), 0.0);
    // After the opening 0 the next report comes ten windows in; with 200 windows it would be 0.05.
    EXPECT_DOUBLE_EQ(reports[1], 10.0 / static_cast<double>(windows.size()));
    EXPECT_EQ(reports.back(), 1.0);

    const auto cuts = SpeakerAnalysis::run(s.session, s.settings, s.root, cancel, {});
    ASSERT_FALSE(cuts.empty());
    // The last cut at or before the frame wins, which needs the cuts in ascending frame order. -1
    // matches no camera and means that no cut has come yet.
    auto cameraAt = [&](std::int64_t frame) {
        std::int64_t camera = -1;
        for (const auto& cut : cuts)
            if (cut.frame <= frame)
                camera = cut.trackID;
        return camera;
    };
    for (const auto& [voice, speaker, other, camera] :
         {std::tuple{"voice-a", s.a, s.b, 1}, std::tuple{"voice-b", s.b, s.a, 2}}) {
        for (const auto& [from, to] : rows(voice)) {
            SCOPED_TRACE(std::string(voice) + " from " + std::to_string(from));
            int named = 0, windowsIn = 0;
            for (const auto& w : windows) {
                // Only windows wholly inside the row count, since one across its edge also holds
                // sound from outside. A row 1000-12000 keeps just the window at 4800: 0 starts too
                // early and 9600 would end at 14400.
                if (w.frame < from || w.frame + 4800 > to)
                    continue;
                ++windowsIn;
                const auto winner = PodcastCore::SpeakerFollowing::winner(w, s.settings);
                // A window may stay without a winner, but it must not name the other speaker.
                EXPECT_NE(winner, std::optional(other));
                if (winner == speaker)
                    ++named;
                EXPECT_GT(w.levelsDB.at(speaker), w.levelsDB.at(other)) << w.frame;
            }
            ASSERT_GT(windowsIn, 5);
            // Integer arithmetic rounds the share down: of 7 windows at least 5 must name the
            // speaker.
            EXPECT_GE(named, windowsIn * 8 / 10);
            // Checked in the middle of the row, so that a cut may fall a little before or after
            // the first word.
            EXPECT_EQ(cameraAt((from + to) / 2), camera);
        }
    }
}

// The window mix: overlapping clips add, phase inversion cancels, fades weigh, stereo averages power.
TEST(SpeakerAnalysis, WindowLevelsOfTheTrackMix) {
    using AutopilotFixture::SessionFolder;
    struct Case {
        const char* name;
        std::vector<PodcastCore::Clip> clips;
        int channels;
        double level; // dB of window 0
    };
    // Interleaved stereo: the even samples carry a ±1 square on the left, the odd ones stay 0 on
    // the right. The powers 1 and 0 average to 0.5, about -3.01 dB.
    std::vector<float> square(2 * 9600);
    for (size_t i = 0; i < square.size(); i += 2)
        square[i] = (i / 2) % 100 < 50 ? 1.0F : -1.0F;
    std::vector<float> full(9600, 0.5F);
    SessionFolder s;
    const auto mono = s.addAsset(1, full, 1);
    const auto stereo = s.addAsset(2, square, 2);
    const double half = 20 * std::log10(0.5);
    Case cases[] = {
        {"one clip", {SessionFolder::clip(1, mono, 0, 0, 9600)}, 1, half},
        {"two clips add",
         {SessionFolder::clip(1, mono, 0, 0, 9600), SessionFolder::clip(2, mono, 0, 0, 9600)},
         1,
         half + 20 * std::log10(2.0)},
        {"left square, right silent", {SessionFolder::clip(3, stereo, 0, 0, 9600)}, 2, 10 * std::log10(0.5)},
        {"nothing", {SessionFolder::clip(4, mono, 4800, 0, 4800)}, 1, -160},
        {"4,801 frames", {SessionFolder::clip(6, mono, 0, 0, 4801)}, 1, half},
    };
    // Added to the plain clip, each sample becomes 0.5 - 0.5 = 0, so the window falls to the -160
    // dB floor.
    PodcastCore::Clip inverted = SessionFolder::clip(5, mono, 0, 0, 9600);
    inverted.phaseInverted = true;
    Case cancelled{"phase inverted copy", {SessionFolder::clip(1, mono, 0, 0, 9600), inverted}, 1, -160};
    for (const auto& c : {cases[0], cases[1], cases[2], cases[3], cases[4], cancelled}) {
        SCOPED_TRACE(c.name);
        auto session = s.session;
        session.tracks.mutableItems().clear();
        session.video = PodcastCore::Session::podcast().video;
        // The second track is the same in each case. Its 4801 frames reach one frame into the
        // second window, so there are two windows even where the first track's clips end earlier.
        for (std::uint8_t n : {1, 2}) {
            session.tracks.mutableItems().push_back(PodcastCore::Track::make(
                TestSupport::fixedID(n, 0xB0), "Spur", 0, c.channels, 0, 0, 0, false, false, false, 0));
            session.tracks.mutableItems().back().clips =
                n == 1 ? c.clips : std::vector{SessionFolder::clip(9, mono, 0, 0, 4801)};
            if (n == 2)
                session.tracks.mutableItems().back().channels = 1;
        }
        SpeakerFollowSettings settings;
        settings.links = {{session.tracks[0].id, 1}, {session.tracks[1].id, 2}};
        PipelineCancellation cancel;
        const auto windows = SpeakerAnalysis::levels(session, settings, s.root, cancel, {});
        ASSERT_EQ(windows.size(), 2u);
        EXPECT_NEAR(windows[0].levelsDB.at(session.tracks[0].id), c.level, 0.01);
        // The second track's one frame at 0.5 in the second window, over that window's length.
        const double n = session.duration() == 4801 ? 1 : 4800;
        // One frame of 0.5 among 4800 gives -6.02 - 36.81 = -42.83 dB. Where the session ends at
        // 4801 frames the window is one frame long and keeps the full -6.02 dB.
        EXPECT_NEAR(windows[1].levelsDB.at(session.tracks[1].id), half - 10 * std::log10(n), 0.01);
    }
}
