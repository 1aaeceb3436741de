// The cutting menu follows the selection and runs its commands on the store.

#include "KorvelPodcast/Shell/StudioMenuBar.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcastTests/Editing/EditingFixture.hpp"

#include <QAction>

#include <gtest/gtest.h>

using namespace EditTest;
using namespace KorvelPodcast;

using CuttingMenu = StoreFixture;

// Builds the menu bar over a store with two clips and checks both directions: the selection
// decides which items are enabled, and a triggered item changes the store. Enabled states are read
// after a refresh() that follows the change, and items are looked up by their visible title.
TEST_F(CuttingMenu, ItemsFollowTheSelectionAndRunTheirCommands) {
    StudioStore& s = open({{{1, 0, 48'000}, {2, 96'000, 48'000}}});
    StudioMenuBar bar(s, {});
    auto item = [&](const char* title) { return bar.item("Schnitt", QString::fromUtf8(title)); };
    bar.refresh();
    for (const char* title :
         {"An Cursor / Auswahl trennen", "Kopieren", "Löschen", "Clip auf Auswahl trimmen"}) {
        ASSERT_NE(item(title), nullptr) << title;
        EXPECT_FALSE(item(title)->isEnabled()) << title;
    }
    EXPECT_FALSE(item("Einfügen")->isEnabled());

    s.selection().setSelectedTrack(track(0).id);
    s.selection().setSelectedClip(clip(1));
    bar.refresh();
    EXPECT_TRUE(item("An Cursor / Auswahl trennen")->isEnabled());
    EXPECT_FALSE(item("Clip auf Auswahl trimmen")->isEnabled()); // no range
    item("Kopieren")->trigger();
    EXPECT_EQ(studioStatus(s).status(), "Auswahl kopiert.");
    bar.refresh();
    EXPECT_TRUE(item("Einfügen")->isEnabled());

    item("Löschen mit Lückenschluss")->trigger();
    EXPECT_EQ(studioStatus(s).status(), "Clip entfernt · Lückenschluss auf dieser Spur.");
    // Deleting clip 1 takes 48,000 frames out of the track, so clip 2 closes up from 96,000 to
    // 96,000 - 48,000 = 48,000.
    EXPECT_EQ(find(clip(2))->start, 48'000);
}
