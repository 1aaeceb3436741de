// Zoom, lane heights, the track dialogs, selection by header and range, and the editor reset.

#include "KorvelPodcast/Displays/TransportDisplays.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Store/EditingDialogs.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/TimelineCompanions.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcastTests/Editing/EditingFixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace EditTest;
using namespace KorvelPodcast;
using PodcastCore::EditRange;

namespace {

// Runs editing commands on a store opened from a short session description and checks the view
// state they leave: zoom, lane height, track names, selection, cursor and edit range. Dialog
// answers are scripted: a test sets the answer fields, runs the command, then reads what the
// dialog was shown and what the session became. Selection, focus and zoom sit in companions of the
// store, so one command can change several of them, and the tests check these together. The last
// test fills that state by hand and resets it in one call.
class AnsweringDialogs final : public EditingDialogs {
  public:
    // The answers stay empty until a test sets them, so an unprepared dialog returns nullopt. The
    // test may change them between commands, because the store holds the same object.
    std::optional<int> trackChoice;
    NewTrack shown;
    std::optional<std::string> name;
    std::optional<int> newTrack(const NewTrack& d) override {
        shown = d;
        return trackChoice;
    }
    std::optional<std::string> renameTrack(const std::string&) override { return name; }
    std::optional<FadeChoice> fades(int) override { return std::nullopt; }
};

} // namespace

using ViewState = StoreFixture;

TEST_F(ViewState, ZoomAndHeightsAreLimitedInsteadOfRefused) {
    StudioStore& s = open({{{1, 0, 48'000}}});
    s.setCursor(1'234);
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double scale, zoom;
    };
    // Finite scales are clamped to 0.5 up to 768,000, so 1e6 becomes 768,000 and 0.1 becomes 0.5.
    // NaN and both infinities give 0.5, so plus infinity ends at the lower limit and not at the
    // upper one.
    for (const Case c : {Case{1e6, 768'000}, Case{0.1, 0.5}, Case{std::nan(""), 0.5}, Case{inf, 0.5},
                         Case{-inf, 0.5}, Case{-0.0, 0.5}, Case{120, 120}}) {
        Editing::setZoom(s, c.scale, std::nullopt);
        EXPECT_EQ(timelineState(s).zoom(), c.zoom) << c.scale;
        // Without an anchor the focus stays where setCursor put it, whatever the zoom becomes.
        EXPECT_EQ(s.selection().timelineFocus(), 1'234);
    }
    // The range replaces the 120 left by the loop, and the focus goes to its middle: (48,000 +
    // 96,000) / 2 = 72,000.
    Editing::zoomToRange(s, EditRange(48'000, 96'000));
    EXPECT_EQ(timelineState(s).zoom(), 700);
    EXPECT_EQ(s.selection().timelineFocus(), 72'000);
    const auto revision = s.selection().focusRevision();
    // An empty range has no width to fit, so it must not even publish a new focus; the unchanged
    // revision shows that.
    Editing::zoomToRange(s, EditRange(5, 5));
    EXPECT_EQ(s.selection().focusRevision(), revision);

    struct Height {
        double asked, stored;
    };
    std::int64_t steps = 0;
    // Finite heights are clamped to 64 up to 640, while infinity and NaN fall back to 222. The
    // order matters for the step count: 64, 640, 222 and the first 300 each change the height,
    // which makes four steps.
    for (const Height h : {Height{20, 64}, Height{1'000, 640}, Height{inf, 222}, Height{std::nan(""), 222},
                           Height{300, 300}, Height{300, 300}}) {
        Editing::setTrackHeight(s, track(0).id, h.asked);
        EXPECT_EQ(track(0).displayHeight, h.stored) << h.asked;
        steps = undoCounts(s).undoCount();
    }
    EXPECT_EQ(steps, 4); // 222 was the height already, and the second 300 changed nothing
    // An ID that no track has is ignored and adds no undo step.
    Editing::setTrackHeight(s, TestSupport::fixedID(9, 0xDD), 300);
    EXPECT_EQ(undoCounts(s).undoCount(), 4);
}

TEST_F(ViewState, TrackDialogsKeepTheirLimits) {
    auto dialogs = std::make_shared<AnsweringDialogs>();
    // The hook changes the environment the store is built from, so it has to be set before open.
    // The captured shared pointer lets the test alter the answers afterwards.
    tune = [dialogs](KorvelPodcast::StoreEnvironment& env) { env.editingDialogs = dialogs; };
    StudioStore& s = open({{}});
    PodcastCore::Session full = s.session();
    // Each added track needs its own ID, hence i + 1 in the first argument. With these four the
    // dialog's counters stand at their limits, 8/8 and 4/4.
    for (int i = 0; i < 4; ++i)
        full.tracks.push_back(PodcastCore::Track::make(TestSupport::fixedID(std::uint8_t(i + 1), 0x7A), "M",
                                                       0, 1, 1, 0, 0, false, false, false, 0));
    s.setSession(full);
    // The scripted dialog answers 1 even though the mono choice is disabled, so the unchanged
    // track count shows that the command does not rely on the dialog to enforce the limit.
    dialogs->trackChoice = 1;
    Editing::newTrackDialog(s);
    EXPECT_EQ(dialogs->shown.monoTitle, "Mono · 8/8");
    EXPECT_EQ(dialogs->shown.stereoTitle, "Stereo · 4/4");
    EXPECT_FALSE(dialogs->shown.monoEnabled);
    EXPECT_EQ(dialogs->shown.preselected, 1);
    EXPECT_EQ(s.session().tracks.size(), full.tracks.size()); // addTrack keeps its own limit

    const std::string name = track(0).name;
    // A name of white space alone and one of 501 characters are both dropped, and the old name
    // stays; the long one is not shortened.
    for (const std::string& typed : {std::string("   \n\t"), std::string(501, 'x')}) {
        dialogs->name = typed;
        Editing::renameTrack(s, track(0).id);
        EXPECT_EQ(track(0).name, name);
    }
    // White space around the name is stripped before it is stored.
    dialogs->name = "  Moderation \n";
    Editing::renameTrack(s, track(0).id);
    EXPECT_EQ(track(0).name, "Moderation");
    // 500 characters is the longest name accepted, one less than the refused case above.
    dialogs->name = std::string(500, 'y');
    Editing::renameTrack(s, track(0).id);
    EXPECT_EQ(track(0).name.size(), 500u);
}

TEST_F(ViewState, HeaderClicksAndRangesSelectDeterministically) {
    StudioStore& s = open({{{1, 0, 48'000}}, {{2, 0, 48'000}}});
    // With false the click replaces the selection, with true it toggles the track in it. The clips
    // on the selected tracks are selected along with them.
    Editing::selectTrack(s, track(1).id, false);
    Editing::selectTrack(s, track(0).id, true);
    EXPECT_EQ(s.selection().selectedTracks(), (std::set<Base::UUID>{track(0).id, track(1).id}));
    EXPECT_EQ(s.selection().selectedTimelineClips(), (std::set<Base::UUID>{clip(1), clip(2)}));
    s.setEditRange(EditRange(10, 20));
    Editing::selectTrack(s, track(0).id, true); // removes it: the other stays focused, the range survives
    EXPECT_EQ(s.selection().selectedTrack(), track(1).id);
    EXPECT_TRUE(s.editRange());

    // The ends may come in either order and below zero: 30,000 and -5 become the range 0 to
    // 30,000, and the cursor goes to its start.
    Editing::selectRange(s, track(0).id, 30'000, -5);
    EXPECT_EQ(s.editRange(), EditRange(0, 30'000));
    EXPECT_EQ(s.cursor(), 0);
    EXPECT_EQ(s.selection().selectedTracks(), (std::set<Base::UUID>{track(0).id}));
    // Equal ends make no range; they clear the old one and only move the cursor.
    Editing::selectRange(s, track(0).id, 7'000, 7'000);
    EXPECT_FALSE(s.editRange());
    EXPECT_EQ(s.cursor(), 7'000);

    // Audio and video selection exclude each other here: choosing a video track empties the audio
    // track selection and takes the editing focus.
    Editing::selectVideoTrack(s, 2, false);
    EXPECT_TRUE(s.selection().selectedTracks().empty());
    EXPECT_TRUE(s.selection().videoEditingFocused());
    EXPECT_EQ(s.selection().selectedVideoTrack(), 2);
}

TEST_F(ViewState, ResetEmptiesTheEditorAndKeepsTheViewScale) {
    StudioStore& s = open({{{1, 0, 48'000}}});
    Editing::setZoom(s, 300, std::nullopt);
    s.selection().setSelectedVideoTrack(3);
    s.selection().setSelectedTrack(track(0).id);
    s.selection().setSelectedTracks({track(0).id});
    // The session holds only clip 1. The other IDs merely give each field something that the reset
    // has to clear.
    s.selection().setSelectedClip(clip(1));
    s.selection().setSelectedTimelineClips({clip(1), clip(2)});
    s.selection().setSelectedVideoClip(clip(3));
    s.selection().setSelectedVideoClips({clip(3)});
    s.selection().setSelectedVideoTracks({3});
    s.selection().setVideoEditingFocused(true);
    s.setEditRange(EditRange(1, 2));
    s.selection().setSelectedChapterID(clip(4));
    s.selection().setSelectedCameraCuts({clip(5)});
    s.selection().setCameraCutSelectionFocused(true);
    s.clipboard = EditClipboard{{}, 5};
    s.groupClipboard = EditGroupClipboard{};
    s.videoClipboard.resize(1);
    s.setCursor(9'000);
    s.timelineMove().setPixels(12);
    // Read after all the setup, since moving the cursor can change the focus as well; the reset
    // must then add exactly one.
    const auto revision = s.selection().focusRevision();
    masterMeter(s).update(StereoMeterInput{1.0f, 0.5f, 0.5f, 0.25f, true, false}, "REC IN MAX", std::nullopt,
                           5);
    // Makes sure the meter really holds a clip, or the comparison with a fresh meter after the
    // reset would prove nothing.
    ASSERT_TRUE(masterMeter(s).values().left().clipped);

    s.resetEditor();
    EXPECT_FALSE(s.selection().selectedTrack());
    EXPECT_TRUE(s.selection().selectedTracks().empty());
    EXPECT_FALSE(s.selection().selectedClip());
    EXPECT_TRUE(s.selection().selectedTimelineClips().empty());
    EXPECT_FALSE(s.selection().selectedVideoClip());
    EXPECT_TRUE(s.selection().selectedVideoClips().empty());
    EXPECT_TRUE(s.selection().selectedVideoTracks().empty());
    EXPECT_FALSE(s.selection().videoEditingFocused());
    EXPECT_FALSE(s.editRange());
    EXPECT_FALSE(s.selection().selectedChapterID());
    EXPECT_TRUE(s.selection().selectedCameraCuts().empty());
    EXPECT_FALSE(s.selection().cameraCutSelectionFocused());
    EXPECT_FALSE(s.clipboard);
    EXPECT_FALSE(s.groupClipboard);
    EXPECT_TRUE(s.videoClipboard.empty());
    EXPECT_EQ(s.cursor(), 0);
    EXPECT_EQ(s.timelineMove().pixels(), 0);
    EXPECT_EQ(masterMeter(s).values(), PodcastCore::MeterBallistics()) << "holds, maxima and clips cleared";
    EXPECT_EQ(masterMeter(s).source(), "MASTER");
    // The video track number and the zoom survive the reset, unlike the selections around them.
    EXPECT_EQ(s.selection().selectedVideoTrack(), 3);
    EXPECT_EQ(timelineState(s).zoom(), 300);
    EXPECT_EQ(s.selection().focusRevision(), revision + 1);
    EXPECT_EQ(s.selection().timelineFocus(), 0);
    EXPECT_EQ(groupCalls().size(), 0u);
}
