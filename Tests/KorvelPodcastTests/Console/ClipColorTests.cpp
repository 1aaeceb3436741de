// Clip colours: the command's refusals, the track-wide form as one step and one publish, and the palette
// button and menu that call it.

#include "KorvelPodcast/Console/ClipColorUI.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcastTests/Support/Sessions.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "PodcastCore/Editing/ClipColors.hpp"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QMenu>
#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

using namespace AppTest;
using KorvelPodcast::ClipColorButton;
using KorvelPodcast::StudioStore;
using PodcastCore::Session;

namespace {

using ClipColors = StoreTest;

// The full text is compared, both for the track-wide form and for a repeat of the same colour.
const std::string changedText = "Clipfarbe geändert · Kanalfläche bleibt schwarz.";

} // namespace

// A refused command must leave the session, the undo count and the status text exactly as they
// were. Each case gets its own store, so none inherits a state from the one before.
TEST_F(ClipColors, RefusalsAreSilentAndTakeNoStep) {
    struct Case {
        const char* name;
        std::function<void(StudioStore&)> command;
    };
    // Valid palette ids run from 0 to 8, so 9 and −1 lie just outside. A clip id that exists on a
    // different track is refused as well, not coloured there.
    const std::vector<Case> cases = {
        {"palette id 9", [](StudioStore& s) { setClipColor(s, s.session().tracks[0].id, clipID(1), 9); }},
        {"palette id -1",
         [](StudioStore& s) { setClipColor(s, s.session().tracks[0].id, std::nullopt, -1); }},
        {"unknown track", [](StudioStore& s) { setClipColor(s, clipID(77), std::nullopt, 3); }},
        {"clip of another track",
         [](StudioStore& s) { setClipColor(s, s.session().tracks[0].id, clipID(3), 3); }},
        {"recording",
         [](StudioStore& s) {
             // The flag is taken back before the case returns, so the checks afterwards see a
             // store in its normal state. The busy case does the same.
             s.setIsRecording(true);
             setClipColor(s, s.session().tracks[0].id, std::nullopt, 3);
             s.setIsRecording(false);
         }},
        {"busy",
         [](StudioStore& s) {
             s.setIsBusy(true);
             setClipColor(s, s.session().tracks[0].id, clipID(1), 3);
             s.setIsBusy(false);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StudioStore& s = makeStore();
        s.setSession(sessionWithClips());
        // A marker text: a refusal that reported anything would replace it.
        studioStatus(s).setStatus("vorher");
        // Copies are taken after the set-up, so loading the session does not count as a change.
        const Session before = s.session();
        const auto undo = undoCounts(s).undoCount();
        c.command(s);
        EXPECT_EQ(s.session(), before);
        EXPECT_EQ(undoCounts(s).undoCount(), undo);
        EXPECT_EQ(studioStatus(s).status(), "vorher");
    }
}

// With no clip given, the command colours the track and all its clips. With a clip given, only
// that clip changes.
TEST_F(ClipColors, ATrackTakesItsColourAndEveryClipsInOneStepAndOnePublish) {
    StudioStore& s = makeStore();
    Session start = sessionWithClips();
    start.tracks[0].clips[0].color = 5; // a colour of its own is overwritten
    s.setSession(start);
    const Base::UUID track = s.session().tracks[0].id;
    const auto undo = undoCounts(s).undoCount();
    // Connected after the session is set, so only the command's own signals are counted.
    QSignalSpy published(&s, &StudioStore::sessionChanged);

    setClipColor(s, track, std::nullopt, 3);
    // Three values change, the track's and those of two clips, but listeners hear of it once and
    // never see a half-coloured track.
    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(s.session().tracks[0].color, 3);
    EXPECT_EQ(s.session().tracks[0].clips[0].color, 3);
    EXPECT_EQ(s.session().tracks[0].clips[1].color, 3);
    EXPECT_EQ(s.session().tracks[2].clips[0].color, std::nullopt); // another track's clip
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
    EXPECT_EQ(studioStatus(s).status(), changedText);
    EXPECT_TRUE(s.dirty());

    // The same colour again still is a step; two changes within a second are two.
    studioStatus(s).setStatus("");
    setClipColor(s, track, std::nullopt, 3);
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 2);
    EXPECT_EQ(studioStatus(s).status(), changedText);
    setClipColor(s, track, clipID(2), 0);
    EXPECT_EQ(s.session().tracks[0].clips[1].color, 0); // neutral is stored, not absent
    EXPECT_EQ(s.session().tracks[0].color, 3);          // a clip leaves its track alone
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 3);

    // One undo for each of the three commands, the repeat without a visible change included.
    s.undo();
    s.undo();
    s.undo();
    // Equal to the start as a whole, so the first clip has its own colour 5 back and the second
    // has none again.
    EXPECT_EQ(s.session(), start);

    // A track without clips takes only its own colour.
    const Base::UUID empty = s.session().tracks[1].id;
    ASSERT_TRUE(s.session().tracks[1].clips.empty());
    setClipColor(s, empty, std::nullopt, 8);
    EXPECT_EQ(s.session().tracks[1].color, 8);
    // The three undos brought the count back to where it began, so one more command makes it one
    // higher.
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
}

TEST_F(ClipColors, TheButtonShowsTheClipsColourElseTheTracksAndItsSwatchColours) {
    StudioStore& s = makeStore();
    Session start = sessionWithClips();
    start.tracks[0].color = 2;
    start.tracks[0].clips[1].color = 6;
    s.setSession(start);
    const auto& track = s.session().tracks[0];

    // Four ways to the shown colour: the track's own, a clip with its own, a clip without one, and
    // a clip id that is not on this track. The last two fall back to the track's 2.
    ClipColorButton trackWide(s, track, std::nullopt, nullptr);
    ClipColorButton own(s, track, clipID(2), nullptr);
    ClipColorButton inherited(s, track, clipID(1), nullptr);
    ClipColorButton missing(s, track, clipID(3), nullptr);
    EXPECT_EQ(trackWide.selected(), 2);
    EXPECT_EQ(own.selected(), 6);
    EXPECT_EQ(inherited.selected(), 2);
    EXPECT_EQ(missing.selected(), 2);
    EXPECT_EQ(trackWide.toolTip(), "Farben für die Clips dieser Spur");
    EXPECT_EQ(own.toolTip(), "Clipfarbe wählen");
    EXPECT_EQ(trackWide.accessibleName(), "Clipfarbe wählen");
    EXPECT_EQ(ClipColorButton::tint(0), QColor(Qt::white));
    // Blue brightened by 0.48, capped at 1.
    const auto blue = PodcastCore::AudioClipColor::value(1);
    const QColor tint = ClipColorButton::tint(1);
    // The tolerance covers QColor, which stores each channel as a 16-bit integer.
    EXPECT_NEAR(tint.redF(), std::min(1.0, blue.red + 0.48), 1e-3);
    EXPECT_NEAR(tint.blueF(), std::min(1.0, blue.blue + 0.48), 1e-3);

    // The popover: a title, nine swatches with the current one marked; a swatch colours and closes.
    own.click();
    // Stops here if nothing opened, since the next line goes through the popover.
    ASSERT_TRUE(own.isOpen());
    auto swatches = own.popover()->findChildren<QToolButton*>(QStringLiteral("clipColorSwatch"));
    ASSERT_EQ(swatches.size(), 9);
    EXPECT_EQ(swatches[0]->toolTip(), "Neutral");
    EXPECT_EQ(swatches[8]->toolTip(), "Rot");
    // 6 is the second clip's own colour, not the track's 2, so the mark follows what the button
    // shows.
    for (QToolButton* swatch : swatches)
        EXPECT_EQ(swatch->property("current").toBool(), swatch->property("paletteID").toLongLong() == 6);
    const auto undo = undoCounts(s).undoCount();
    swatches[3]->click();
    // Lets queued events run first, so that a close that is posted for later also counts.
    QApplication::processEvents();
    EXPECT_FALSE(own.isOpen());
    // The swatch at index 3 writes palette id 3, and only to the button's clip; the other one
    // still has no colour of its own.
    EXPECT_EQ(s.session().tracks[0].clips[1].color, 3);
    EXPECT_EQ(s.session().tracks[0].clips[0].color, std::nullopt);
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
}

TEST_F(ClipColors, TheMenuFormsCallTheCommand) {
    StudioStore& s = makeStore();
    s.setSession(sessionWithClips());
    const Base::UUID track = s.session().tracks[0].id;
    // Made with a null last argument, so the test itself holds the menus and deletes them.
    std::unique_ptr<QMenu> wide(KorvelPodcast::clipColorMenu(s, track, std::nullopt, nullptr));
    std::unique_ptr<QMenu> single(KorvelPodcast::clipColorMenu(s, track, clipID(1), nullptr));
    EXPECT_EQ(wide->title(), "Spurclips färben");
    EXPECT_EQ(single->title(), "Clipfarbe");
    EXPECT_EQ(single->objectName(), "clipColorMenu");
    // One action per palette entry, with the index equal to the palette id, as the triggers below
    // rely on.
    ASSERT_EQ(wide->actions().size(), 9);
    EXPECT_EQ(wide->actions()[3]->text(), "Grün");
    // No action is marked, not even the one for the track's present colour 0.
    for (QAction* action : wide->actions())
        EXPECT_FALSE(action->isChecked());
    single->actions()[7]->trigger();
    EXPECT_EQ(s.session().tracks[0].clips[0].color, 7);
    EXPECT_EQ(s.session().tracks[0].color, 0);
    // The track-wide menu also overwrites the 7 that the clip was given just before.
    wide->actions()[4]->trigger();
    EXPECT_EQ(s.session().tracks[0].color, 4);
    EXPECT_EQ(s.session().tracks[0].clips[0].color, 4);
}
