// Fades over the selection, crossfades at cuts and the fade dialog's number.

#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Editing/EditorDispatch.hpp"
#include "KorvelPodcast/Store/EditingDialogs.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcastTests/Editing/EditingFixture.hpp"

#include "PodcastCore/Session/TimeBase.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace EditTest;
using namespace KorvelPodcast;
using PodcastCore::EditRange;

namespace {

// Answers the fade dialog with the given kind and text, and notes the preselected kind.
class AnsweringDialogs final : public EditingDialogs {
  public:
    // Empty stands for a cancelled dialog.
    std::optional<FadeChoice> answer;
    // Stays -1 until the fade dialog has been asked for.
    int preselected = -1;
    std::optional<int> newTrack(const NewTrack&) override { return std::nullopt; }
    std::optional<std::string> renameTrack(const std::string&) override { return std::nullopt; }
    std::optional<FadeChoice> fades(int kind) override {
        preselected = kind;
        return answer;
    }
};

} // namespace

using FadeCommands = StoreFixture;

TEST_F(FadeCommands, DefaultFadesTakeHalfAShortClip) {
    for (std::int64_t length : {100, 1'000}) {
        store.reset();
        StudioStore& s = open({{{1, 0, length}}});
        s.selection().setSelectedTrack(track(0).id);
        s.selection().setSelectedClip(clip(1));
        EditorDispatch::perform(s, PodcastCore::EditorAction::Kind::defaultFades);
        // Each fade is 240 frames but at most half the clip: 100 / 2 = 50, while 1,000 / 2 = 500
        // leaves the 240 in place.
        EXPECT_EQ(find(clip(1))->fadeIn, length == 100 ? 50 : 240);
        EXPECT_EQ(find(clip(1))->fadeOut, length == 100 ? 50 : 240);
        EXPECT_EQ(studioStatus(s).status(), "Fades an 1 Clip angelegt.");
    }
}

TEST_F(FadeCommands, OneCutWithoutReservesLaysNoCrossfadeAtAll) {
    // Cuts at 10,000, 20,000 and 30,000; the third clip starts at its source's first frame.
    StudioStore& s = open({{{1, 0, 10'000, 100'000},
                            {2, 10'000, 10'000, 200'000},
                            {3, 20'000, 10'000, 0},
                            {4, 30'000, 10'000, 300'000}}});
    s.selection().setSelectedTrack(track(0).id);
    // The range covers all three cuts. At 20,000 clip 3 would need source audio from before its
    // offset 0, and this one refusal also stops the crossfades at 10,000 and 30,000.
    s.setEditRange(EditRange(0, 40'000));
    const auto before = s.session();
    Editing::applyFades(s, 480, true);
    EXPECT_EQ(studioStatus(s).status(), "An dieser Schnittstelle fehlen Audioreserven für einen Crossfade.");
    EXPECT_EQ(s.session(), before);

    // Without the poor clip both remaining cuts get one.
    s.setEditRange(EditRange(30'000, 40'000));
    Editing::applyFades(s, 480, true);
    // The range starts on the cut at 30,000, so that cut alone is meant. Clip 3 is the outgoing
    // side there and needs audio after its end, of which its source has plenty: it uses 10,000 of
    // 480,000 frames.
    EXPECT_EQ(studioStatus(s).status(), "1 Crossfade angelegt.");
    EXPECT_EQ(PodcastCore::Edits::crossfades(track(0)).size(), 1u);

    s.setEditRange(std::nullopt);
    s.selection().setSelectedClip(std::nullopt);
    // Puts the marker text back, so that any report of the next call would show.
    studioStatus(s).setStatus("vorher");
    Editing::applyFades(s, 480, false);
    EXPECT_EQ(studioStatus(s).status(), "vorher"); // nothing selected: canEditSelection is false
}

TEST(FadeDialogNumber, OnlyPlainDecimalsWithinTheLimitsCount) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    // A comma starts the decimals and a point groups thousands: "10.000" is ten thousand, while
    // "0.1" is refused. Blanks around the number are ignored. The value must be above 0 and at
    // most 10,000; exponents, hex and signed entries yield nothing.
    const Case cases[] = {
        {"2,5", 2.5},  {"5", 5.0},  {"10000", 10000.0}, {"10.000", 10000.0}, {"abc", {}}, {"0", {}},
        {"10001", {}}, {"1e3", {}}, {"0x10", {}},       {" 5", 5.0},         {"-0", {}},  {"nan", {}},
        {"inf", {}},   {"", {}},    {"5 ", 5.0},        {"2,5,1", {}},       {"-5", {}},  {"0.1", {}},
        {"1,234.5", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Editing::fadeMilliseconds(c.text), c.value) << c.text;
    // The longest accepted fade, 10,000 ms or 10 s, is as long as the test asset.
    EXPECT_EQ(PodcastCore::frames(10000.0 / 1000), 480'000);
}

TEST_F(FadeCommands, TheDialogAppliesItsLengthInFrames) {
    auto dialogs = std::make_shared<AnsweringDialogs>();
    struct Case {
        const char* text;
        std::int64_t fade;
    };
    // At 48 frames per millisecond "2,5" gives 2.5 * 48 = 120 frames. The refused texts leave the
    // fade at 0 and the status untouched.
    for (const Case c : {Case{"2,5", 120}, Case{"abc", 0}, Case{"10001", 0}}) {
        SCOPED_TRACE(c.text);
        store.reset();
        // Has to be set before open(), which builds the store and its environment.
        tune = [dialogs](KorvelPodcast::StoreEnvironment& env) { env.editingDialogs = dialogs; };
        StudioStore& s = open({{{1, 0, 480'000}}});
        s.selection().setSelectedTrack(track(0).id);
        s.selection().setSelectedClip(clip(1));
        dialogs->answer = EditingDialogs::FadeChoice{0, c.text};
        Editing::createFades(s);
        EXPECT_EQ(dialogs->preselected, 0);
        EXPECT_EQ(find(clip(1))->fadeIn, c.fade);
        EXPECT_EQ(studioStatus(s).status(), c.fade ? "Fades an 1 Clip angelegt." : "vorher");
    }
    // A range preselects the crossfades; cancelling does nothing.
    StudioStore& s = *store;
    s.setEditRange(EditRange(0, 1'000));
    dialogs->answer.reset();
    const auto before = s.session();
    Editing::createFades(s);
    EXPECT_EQ(dialogs->preselected, 1);
    EXPECT_EQ(s.session(), before);
}

TEST_F(FadeCommands, FadeToThePlayheadNeedsTheCursorInside) {
    StudioStore& s = open({{{1, 1'000, 10'000}}});
    s.selection().setSelectedTrack(track(0).id);
    s.setCursor(1'000);
    Editing::fadeToCursor(s, true);
    // A cursor on the clip's first frame counts as outside, so no fade is laid.
    EXPECT_EQ(find(clip(1))->fadeIn, 0);
    s.setCursor(1'001);
    Editing::fadeToCursor(s, true);
    // The fade in runs from the clip's start to the cursor: 1,001 - 1,000 = 1 frame.
    EXPECT_EQ(find(clip(1))->fadeIn, 1);
    s.setCursor(9'000);
    Editing::fadeToCursor(s, false);
    // The fade out runs from the cursor to the clip's end: 1,000 + 10,000 - 9,000 = 2,000 frames.
    EXPECT_EQ(find(clip(1))->fadeOut, 2'000);
    // The command reports no text, even when it lays a fade.
    EXPECT_EQ(studioStatus(s).status(), "vorher");
}
