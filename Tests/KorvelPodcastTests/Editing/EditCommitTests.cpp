// The common edit commit, one case per outcome, through the commands that end in it.

// Before any Qt header: the plug-in fixtures name variables `slots`, which Qt defines as a keyword.
#include "KorvelPodcast/Console/LevelCommands.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Engine/PluginBank.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcastTests/Engine/PluginFixtures.hpp"

#include "KorvelPodcastTests/Editing/EditingFixture.hpp"
#include "PodcastCore/Editing/EditGroup.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <gtest/gtest.h>

#include <exception>
#include <limits>
#include <string>

using namespace EditTest;
using namespace KorvelPodcast;
using PodcastCore::Session;

using EditCommit = StoreFixture;

namespace {

std::string validationMessage(const Session& session) {
    try {
        session.validate();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

} // namespace

TEST_F(EditCommit, AnEqualSessionIsDroppedWithoutAStepOrText) {
    StudioStore& s = open({{{1, 0, 48'000}}});
    s.setCursor(48'000); // on the clip's end: nothing to cut
    s.selection().setSelectedTrack(track(0).id);
    Editing::split(s);
    EXPECT_EQ(studioStatus(s).status(), "vorher");
    EXPECT_EQ(undoCounts(s).undoCount(), 0);
    EXPECT_FALSE(s.dirty());
}

TEST_F(EditCommit, RefusalsShowTheirTextAndChangeNothing) {
    StudioStore& s = open({{{1, 0, 48'000}, {2, 96'000, 48'000}}});
    setMaster(s, -3); // one earlier step
    const Session before = s.session();
    s.setDirty(false);

    // A typed position beyond the time base is clamped before any addition.
    Editing::moveClip(s, clip(2), std::numeric_limits<std::int64_t>::max(), std::nullopt, false);
    EXPECT_EQ(find(clip(2))->start, PodcastCore::maximumSpanFrames);
    s.undo();
    ASSERT_EQ(s.session(), before);
    s.setDirty(false);

    // A session the store holds unchecked fails the validation of the edit: the validation's own text.
    Session broken = before;
    broken.chapters.push_back(PodcastCore::Chapter::make(TestSupport::fixedID(2, 0xCA), "Vorher", -5));
    const std::string invalid = validationMessage(broken);
    ASSERT_FALSE(invalid.empty());
    s.setSession(broken);
    Editing::trimClip(s, clip(1), 24'000, false);
    EXPECT_EQ(studioStatus(s).status(), invalid);
    EXPECT_EQ(s.session(), broken);
    EXPECT_EQ(undoCounts(s).undoCount(), 1);
    EXPECT_FALSE(s.dirty());

    // A locked edit group refuses: the group command takes the edit and the model says why.
    Session locked = before;
    PodcastCore::EditGroup group;
    group.id = TestSupport::fixedID(1, 0xE6);
    group.name = "Interview";
    group.audioTracks = {locked.tracks[0].id, locked.tracks[1].id};
    group.enabled = true;
    group.locked = true;
    locked.editGroups.push_back(group);
    s.setSession(locked);
    Editing::trimClip(s, clip(1), 24'000, false);
    EXPECT_EQ(studioStatus(s).status(), "Schnittgruppe fehlt, ist deaktiviert oder gesperrt.");
    EXPECT_EQ(s.session(), locked);
    EXPECT_EQ(s.selection().selectedClip(), clip(1)); // the trim focuses whatever the commit said

    // A refused split keeps the focus on the clip that is still whole.
    s.selection().setSelectedTrack(locked.tracks[0].id);
    s.setCursor(10'000);
    Editing::split(s);
    EXPECT_EQ(studioStatus(s).status(), "Schnittgruppe fehlt, ist deaktiviert oder gesperrt.");
    EXPECT_EQ(s.selection().selectedClip(), clip(1));
    EXPECT_EQ(s.session(), locked);

    // Undo returns exactly the value before the last applied step.
    s.setSession(before);
    Editing::trimClip(s, clip(2), 120'000, false);
    ASSERT_EQ(studioStatus(s).status(), "Clipkante getrimmt.");
    s.undo();
    EXPECT_EQ(s.session(), before);
}

TEST_F(EditCommit, EditsDuringNullDevicePlaybackSwapLiveOrPauseFirst) {
    StudioStore& s = open({{{1, 0, 240'000}}});
    s.playPause();
    ASSERT_TRUE(s.isPlaying()) << studioStatus(s).status();
    ASSERT_EQ(s.playbackEnd, 240'000);

    // Live: the running engine takes the new clip plan, with its later end.
    Editing::trimClip(s, clip(1), 300'000, false);
    EXPECT_EQ(studioStatus(s).status(), "Clipkante getrimmt.");
    EXPECT_TRUE(s.isPlaying());
    EXPECT_EQ(s.playbackEnd, 300'000);

    // A track the running engine was not built with: playback pauses before the edit is published.
    Session grown = s.session();
    grown.tracks.push_back(PodcastCore::Track::make(TestSupport::fixedID(9, 0x7A), "Neu", 0, 1, 1, 0, 0,
                                                    false, false, false, 0));
    s.setSession(grown);
    bool playingWhenPublished = true;
    QObject::connect(&s, &StudioStore::sessionChanged, [&] { playingWhenPublished = s.isPlaying(); });
    Editing::trimClip(s, clip(1), 100'000, false);
    EXPECT_FALSE(s.isPlaying());
    EXPECT_FALSE(playingWhenPublished);
    EXPECT_EQ(find(clip(1))->length, 100'000);
    EXPECT_EQ(studioStatus(s).status(), "Clipkante getrimmt.");
}

TEST_F(EditCommit, APauseInsideTheCommitKeepsTheLivePluginState) {
    PluginTest::HostedPluginScope scope(false);
    StudioStore& s = open({{{1, 0, 240'000}}});
    Session session = s.session();
    const auto channel = PodcastCore::InsertChannel::track(session.tracks[0].id);
    auto inserts = session.inserts(channel);
    inserts[0] = PluginTest::vstInsert(TestEffects::gain, 1);
    session.setInserts(inserts, channel);
    s.setSession(session);
    s.playPause();
    ASSERT_TRUE(AppTest::runUntil([&] { return !s.isBusy(); }));
    ASSERT_TRUE(s.isPlaying()) << studioStatus(s).status();
    const auto stored = s.session().inserts(channel)[0];
    s.pluginBank().instances.begin()->second->setParameter(0, 0.8);

    Session grown = s.session(); // not live-compatible: the edit pauses and captures
    grown.tracks.push_back(PodcastCore::Track::make(TestSupport::fixedID(9, 0x7A), "Neu", 0, 1, 1, 0, 0,
                                                    false, false, false, 0));
    s.setSession(grown);
    Editing::trimClip(s, clip(1), 100'000, false);
    ASSERT_FALSE(s.isPlaying());
    EXPECT_EQ(find(clip(1))->length, 100'000);
    const auto kept = s.session().inserts(channel)[0];
    ASSERT_TRUE(kept.has_value());
    EXPECT_NE(kept, stored); // the turned parameter is in the document, not only in the undo step

    // The same through the store's plain commit (inspector fields, fade handles).
    s.playPause();
    ASSERT_TRUE(AppTest::runUntil([&] { return !s.isBusy(); }));
    ASSERT_TRUE(s.isPlaying()) << studioStatus(s).status();
    s.pluginBank().instances.begin()->second->setParameter(0, 0.2);
    Session again = s.session();
    again.tracks.push_back(PodcastCore::Track::make(TestSupport::fixedID(9, 0x7B), "Noch", 0, 1, 1, 0, 0,
                                                    false, false, false, 0));
    s.setSession(again);
    s.selection().setSelectedTrack(s.session().tracks[0].id);
    s.selection().setSelectedClip(clip(1));
    Editing::updateClip(s, "gain", [](PodcastCore::Clip& c) { c.gainDB = -3; });
    ASSERT_FALSE(s.isPlaying());
    EXPECT_EQ(find(clip(1))->gainDB, -3);
    EXPECT_NE(s.session().inserts(channel)[0], kept);
}
