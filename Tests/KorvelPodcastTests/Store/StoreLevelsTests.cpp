// The level and clip property commands: limits, refusals, undo keys and the model's messages.

#include "KorvelPodcast/Console/LevelCommands.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcastTests/Support/Sessions.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace AppTest;
using namespace KorvelPodcast;
using PodcastCore::Clip;
using PodcastCore::InsertChannel;
using PodcastCore::Session;
using PodcastCore::Subgroup;

using StoreLevels = StoreTest;

// Finite requests are clamped to the range -60 to 6 and count as one step: +10 is stored as 6,
// -100 as -60. NaN and both infinities are refused whole, so the level stays at 0 and no step is
// recorded.
TEST_F(StoreLevels, MasterLevelTable) {
    StudioStore& s = makeStore();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        double requested;
        double stored;
        int steps;
    };
    const Row rows[] = {
        {-3, -3, 1}, {+10, 6, 1}, {-100, -60, 1}, {std::nan(""), 0, 0}, {inf, 0, 0}, {-inf, 0, 0},
    };
    for (const auto& row : rows) {
        // Every row starts from the podcast session again. Without this the NaN row would find the
        // -60 left by the row before it and not the 0 it expects.
        s.setSession(Session::podcast());
        int before = static_cast<int>(undoCounts(s).undoCount());
        // Moves past the window in which steps of one key merge. Otherwise the second row's level
        // would join the first row's step and the difference below would be 0.
        clock.advance(5);
        setMaster(s, row.requested);
        EXPECT_EQ(s.session().masterDB, row.stored) << row.requested;
        EXPECT_EQ(undoCounts(s).undoCount() - before, row.steps) << row.requested;
    }
}

TEST_F(StoreLevels, FaderDragIsOneStepAndMuteAnother) {
    StudioStore& s = makeStore();
    // Twenty levels from 0 down to -9.5 arrive 0.3 apart, so the whole drag lasts longer than the
    // pause of 2 that separates steps in the tests below. It still makes one step, because what
    // counts is the gap since the last write, not the time since the first.
    for (int i = 0; i < 20; ++i) {
        setMaster(s, -0.5 * i);
        clock.advance(0.3);
    }
    EXPECT_EQ(undoCounts(s).undoCount(), 1);
    // Muting follows the drag after just 0.3, yet adds a second step, so it does not share the
    // fader's undo key.
    toggleMasterMute(s);
    EXPECT_TRUE(s.session().masterMuted);
    EXPECT_EQ(undoCounts(s).undoCount(), 2);
    EXPECT_TRUE(s.dirty());
}

TEST_F(StoreLevels, ResetLevel) {
    StudioStore& s = makeStore();
    Session session = Session::podcast();
    // The three values are moved off 0 so that each reset has something to change; a reset of a
    // value that is already 0 records nothing, as the second half shows.
    session.tracks[1].volumeDB = -7;
    session.tracks[1].pan = 0.4;
    session.subgroups[2].volumeDB = 3;
    s.setSession(session);
    const auto trackID = session.tracks[1].id;

    // The last argument picks the value: false resets the level, true the pan.
    resetLevel(s, InsertChannel::track(trackID), false);
    EXPECT_EQ(s.session().tracks[1].volumeDB, 0);
    EXPECT_EQ(studioStatus(s).status(), "Pegel auf 0 dB zurückgesetzt.");
    resetLevel(s, InsertChannel::subgroup(3), false); // no key: its own step at once
    EXPECT_EQ(s.session().subgroups[2].volumeDB, 0);
    resetLevel(s, InsertChannel::track(trackID), true);
    EXPECT_EQ(s.session().tracks[1].pan, 0);
    EXPECT_EQ(studioStatus(s).status(), "Pan auf Center zurückgesetzt.");
    // The three resets ran without any clock advance and still count as three steps, so none
    // merged with the one before.
    EXPECT_EQ(undoCounts(s).undoCount(), 3);

    // A marker text: the four calls below have nothing to reset, and they must leave the status
    // alone as well as the history.
    studioStatus(s).setStatus("unverändert");
    resetLevel(s, InsertChannel::track(trackID), false);                 // already 0 dB
    resetLevel(s, InsertChannel::master(), true);                        // the master has no pan
    resetLevel(s, InsertChannel::track(TestSupport::fixedID(3)), false); // no such track
    resetLevel(s, InsertChannel::subgroup(9), false);
    EXPECT_EQ(undoCounts(s).undoCount(), 3);
    EXPECT_EQ(studioStatus(s).status(), "unverändert");
}

TEST_F(StoreLevels, SubgroupEdits) {
    StudioStore& s = makeStore();
    auto mute = [](Subgroup& g) { g.mute = !g.mute; };
    // Subgroups are numbered from 1 here, so number 2 is index 1 in the session. The lambda flips
    // the current value, which is why the same call twice ends unmuted.
    updateSubgroup(s, 2, "mute", mute);
    EXPECT_TRUE(s.session().subgroups[1].mute);
    updateSubgroup(s, 2, "mute", mute);
    EXPECT_FALSE(s.session().subgroups[1].mute);
    EXPECT_EQ(undoCounts(s).undoCount(), 1); // one key, within the window

    clock.advance(2);
    updateSubgroup(s, 2, "level",
                   [](Subgroup& g) { g.volumeDB = g.volumeDB; }); // unchanged still checkpoints
    EXPECT_EQ(undoCounts(s).undoCount(), 2);

    // Reference for the refused changes below; the whole session is compared, not just the field
    // that a row tries to change.
    Session before = s.session();
    auto revision = s.sessionRevision();
    // Numbers 0 and 5 lie just outside the four subgroups, 1 to 4, and are ignored. The unchanged
    // revision proves that nothing was published, which comparing sessions could not, since
    // publishing an equal session raises the revision too.
    updateSubgroup(s, 0, "mute", mute);
    updateSubgroup(s, 5, "mute", mute);
    EXPECT_EQ(s.sessionRevision(), revision);

    // A level the session check refuses is not published; the model's text is shown.
    struct Bad {
        const char* key;
        std::function<void(Subgroup&)> change;
    };
    const Bad bad[] = {
        {"level", [](Subgroup& g) { g.volumeDB = std::nan(""); }},
        {"level", [](Subgroup& g) { g.volumeDB = 40; }},
        {"pan", [](Subgroup& g) { g.pan = std::numeric_limits<double>::infinity(); }},
    };
    for (const auto& b : bad) {
        studioStatus(s).setStatus("");
        // Past the merge window, so a step wrongly recorded for a refused change would show up in
        // the count instead of vanishing into an earlier step.
        clock.advance(2);
        // A subgroup level of 40 is refused, not clamped as the master level is. All three rows
        // end in the same message, since the session check judges the subgroups as a whole.
        updateSubgroup(s, 1, b.key, b.change);
        EXPECT_EQ(s.session(), before);
        EXPECT_EQ(undoCounts(s).undoCount(), 2);
        EXPECT_EQ(studioStatus(s).status(), "Das Projekt benötigt genau vier gültige Subgruppen.");
    }
}

TEST_F(StoreLevels, ClipPropertiesAreNormalised) {
    StudioStore& s = makeStore();
    s.setSession(sessionWithClips());
    s.selection().setSelectedClip(clipID(1));
    // Looks the selected clip up again on every call, so each row is checked against what the
    // store holds after its own change.
    auto clip = [&] { return s.selected()->clip; };
    struct Row {
        const char* key;
        std::function<void(Clip&)> change;
        std::function<bool(const Clip&)> expected;
    };
    // The rows build on one another. An offset beyond the source is pulled back to its last frame,
    // which leaves room for a length of 1. Moving the offset back to 0 does not bring the old
    // length back, so the fade of 1,000,000 in the next row is cut to a length of 1.
    const Row rows[] = {
        {"gain", [](Clip& c) { c.gainDB = 100; }, [](const Clip& c) { return c.gainDB == 60; }},
        {"offset", [](Clip& c) { c.offset = sourceFrames + 500; },
         [](const Clip& c) { return c.offset == sourceFrames - 1 && c.length == 1; }},
        {"offset", [](Clip& c) { c.offset = 0; },
         [](const Clip& c) { return c.offset == 0 && c.length == 1; }},
        {"fadeIn", [](Clip& c) { c.fadeIn = 1'000'000; }, [](const Clip& c) { return c.fadeIn == c.length; }},
        {"name", [](Clip& c) { c.name = "Intro"; }, [](const Clip& c) { return c.name == "Intro"; }},
    };
    for (const auto& row : rows) {
        // The two offset rows share a key; without this pause they would merge and the total below
        // would be 4, not 5.
        clock.advance(2);
        Editing::updateClip(s, row.key, row.change);
        EXPECT_TRUE(row.expected(clip())) << row.key;
    }
    EXPECT_EQ(undoCounts(s).undoCount(), 5);

    // A change that normalises back to the stored clip records nothing.
    clock.advance(2);
    // 75 is clamped to 60, the gain the first row has already stored, so the normalised clip
    // equals the stored one.
    Editing::updateClip(s, "gain", [](Clip& c) { c.gainDB = 75; });
    EXPECT_EQ(undoCounts(s).undoCount(), 5);
}

TEST_F(StoreLevels, SameCallerKeyOnTwoClipsNeverMerges) {
    StudioStore& s = makeStore();
    s.setSession(sessionWithClips());
    s.selection().setSelectedClip(clipID(1));
    Editing::updateClip(s, "gain", [](Clip& c) { c.gainDB = -3; });
    s.selection().setSelectedClip(clipID(3));
    // Same key, same value and no time in between: the two edits stay apart just because the
    // selected clip differs, so the clip must count towards the undo key.
    Editing::updateClip(s, "gain", [](Clip& c) { c.gainDB = -3; });
    EXPECT_EQ(undoCounts(s).undoCount(), 2);
    s.selection().setSelectedClip(std::nullopt);
    Editing::updateClip(s, "gain", [](Clip& c) { c.gainDB = -9; }); // nothing selected
    EXPECT_EQ(undoCounts(s).undoCount(), 2);
}

TEST_F(StoreLevels, RefusedClipChangeLeavesEverythingAsItWas) {
    StudioStore& s = makeStore();
    Session session = sessionWithClips();
    PodcastCore::EditGroup group;
    group.id = TestSupport::fixedID(1, 0xE0);
    group.name = "Interview";
    group.audioTracks = {session.tracks[0].id, session.tracks[1].id};
    // The group is both enabled and locked, and it holds the first track, where the selected clip
    // lies.
    group.enabled = true;
    group.locked = true;
    session.editGroups = {group};
    s.setSession(session);

    s.selection().setSelectedClip(clipID(1));
    Editing::updateClip(s, "offset", [](Clip& c) { c.offset = 1000; }); // moves what the locked track plays
    EXPECT_EQ(studioStatus(s).status(), "Schnittgruppe gesperrt: Interview");
    EXPECT_EQ(s.session(), session);
    EXPECT_EQ(undoCounts(s).undoCount(), 0);

    // A change the session check refuses: the model's text, nothing published.
    s.setSession(sessionWithClips());
    // The session has been replaced by one without the locked group, so the refusal below can come
    // from the colour alone.
    auto revision = s.sessionRevision();
    Editing::updateClip(s, "color", [](Clip& c) { c.color = 12; });
    EXPECT_EQ(studioStatus(s).status(), "Ungültige Clipfarbe.");
    EXPECT_EQ(s.sessionRevision(), revision);
    EXPECT_EQ(undoCounts(s).undoCount(), 0);

    // Refused silently while editing is not allowed.
    studioStatus(s).setStatus("");
    // While recording, the three commands return without a message; the status set just above must
    // survive them, unlike with the refusals earlier in this test.
    s.setIsRecording(true);
    setMaster(s, -12);
    toggleMasterMute(s);
    updateSubgroup(s, 1, "mute", [](Subgroup& g) { g.mute = true; });
    EXPECT_EQ(s.session().masterDB, 0);
    EXPECT_FALSE(s.session().masterMuted);
    EXPECT_EQ(studioStatus(s).status(), "");
}
