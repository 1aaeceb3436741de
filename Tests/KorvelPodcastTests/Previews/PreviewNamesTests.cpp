// Hostile track names in the preview lists' rows (silence, filler, locked groups, speaker follow): a name
// with nothing visible is "Spur N" by its place in the session, control characters are spaces, a
// right-to-left name is isolated from the times after it, a video track without a visible name is "Video N".

#include "KorvelPodcast/Previews/FillerPreviewList.hpp"
#include "KorvelPodcast/Previews/PreviewTexts.hpp"
#include "KorvelPodcast/Previews/SpeakerFollowPreviewList.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <gtest/gtest.h>

namespace {

using namespace KorvelPodcast;

const std::string hebrew = "\u05DE\u05D9\u05E7\u05E8\u05D5\u05E4\u05D5\u05DF";
const std::string arabic = "\u0645\u064A\u0643\u0631\u0648\u0641\u0648\u0646";
const std::string long64 = "Moderation Studio links mit Kondensatormikrofon und Poppschutz 1";

struct Named {
    const char* what;
    std::string stored;
    std::string shown; // at the track's place 3 of the session
};

const Named hostile[] = {
    {"empty", "", "Spur 3"},
    {"spaces only", "   ", "Spur 3"},
    {"combining marks only", "\u0301\u0301", "Spur 3"},
    {"BEL, ESC and a tab", "Gast\a\x1b\tStudio", "Gast   Studio"},
    {"64 characters", long64, long64},
    {"Hebrew", hebrew, "\u2068" + hebrew + "\u2069"},
    {"Arabic", arabic, "\u2068" + arabic + "\u2069"},
};

PodcastCore::Session sessionWith(const std::string& third) {
    PodcastCore::Session s = PodcastCore::Session::podcast();
    s.tracks.clear();
    for (int k = 0; k < 3; ++k)
        s.tracks.push_back(PodcastCore::Track::make(Base::UUID::random(), k == 2 ? third : "Host", 0, 1, 0, 0,
                                                    0, false, false, false, 0));
    return s;
}

TEST(PreviewNames, RowsNameHostileTracksByPlaceAndKeepTheTimesInOrder) {
    ASSERT_EQ(long64.size(), 64u);
    for (const Named& n : hostile) {
        SCOPED_TRACE(n.what);
        const auto session = sessionWith(n.stored);
        const Base::UUID id = session.tracks[2].id;
        EXPECT_EQ(PreviewParts::trackName(session, id, n.stored), n.shown);

        PodcastCore::FillerMeasurement::Locked locked{id, n.stored, "Band"};
        EXPECT_EQ(PreviewParts::lockedLine(locked, session),
                  n.shown + " · Schnittgruppe „Band“ gesperrt · bleibt");

        PodcastCore::FillerPlan plan;
        PodcastCore::FillerCandidate c;
        c.track = id;
        c.inPlace = false;
        c.sound = PodcastCore::EditRange::bounds(0, 19200);
        EXPECT_EQ(FillerListText::candidate(plan, c, session), n.shown + " · 0,4 s");
    }
    // A track no longer in the session keeps its shown name, without a place to number it by.
    const auto session = sessionWith("Host");
    EXPECT_EQ(PreviewParts::trackName(session, Base::UUID::random(), "Alt\aName"), "Alt Name");
}

TEST(PreviewNames, SpeakerFollowSharesNameVideoTracksWithNothingVisibleByTheirNumber) {
    PodcastCore::Session s = PodcastCore::Session::podcast();
    s.video.tracks = {PodcastCore::VideoTrack::make(1, "", true),
                      PodcastCore::VideoTrack::make(2, " \t", true),
                      PodcastCore::VideoTrack::make(3, hebrew, true),
                      PodcastCore::VideoTrack::make(4, "Totale\x1b", true)};
    EXPECT_EQ(SpeakerFollowListText::camera(1, s), "Video 1");
    EXPECT_EQ(SpeakerFollowListText::camera(2, s), "Video 2");
    EXPECT_EQ(SpeakerFollowListText::camera(3, s), "\u2068" + hebrew + "\u2069");
    EXPECT_EQ(SpeakerFollowListText::camera(4, s), "Totale ");
    EXPECT_EQ(SpeakerFollowListText::camera(9, s), "Kamera 9");
}

} // namespace
