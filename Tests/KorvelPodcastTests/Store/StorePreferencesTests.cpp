// The workflow preferences and the keyboard shortcuts in the real INI file: loaded once at construction
// (bad data: defaults, and it stays stored), written at once after every assignment.

#include "KorvelPodcast/Store/ShortcutHints.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "Platform/Settings/SettingsStore.hpp"
#include "PodcastCore/Editing/WorkflowPreferences.hpp"
#include "PodcastCore/Shortcuts/CustomShortcuts.hpp"

#include "PodcastCore/PodcastError.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace AppTest;
using namespace KorvelPodcast;
using PodcastCore::ShortcutCommand;
using PodcastCore::ShortcutPreset;
using PodcastCore::UserShortcuts;
using PodcastCore::WorkflowPreferences;

namespace {

// A valid set that is not the default one, its text padded inside the object to exactly `bytes`.
std::string paddedShortcuts(std::size_t bytes) {
    // The preset differs from the default, Pro Tools, so a loaded set can be told from a fallback
    // to the defaults.
    UserShortcuts set(ShortcutPreset::cubase);
    std::string text = set.encodeText();
    // Spaces go in right after the opening brace, where JSON permits them. The length is 1 +
    // (bytes - size) + (size - 1) = bytes. The subtraction is unsigned, so bytes must not be
    // smaller than the encoded text.
    return "{" + std::string(bytes - text.size(), ' ') + text.substr(1);
}

} // namespace

using StorePreferences = StoreTest;

TEST_F(StorePreferences, FirstStartUsesDefaultsAndWritesNothing) {
    StudioStore& s = makeStore();
    EXPECT_EQ(s.workflow(), WorkflowPreferences{});
    EXPECT_EQ(s.shortcuts(), UserShortcuts{});
    EXPECT_EQ(s.shortcutHints(), ShortcutHints(UserShortcuts{}));
    // A second settings object on the same file shows what is on disk and not what the store holds
    // in memory.
    Platform::IniSettingsStore ini(home.iniFile());
    EXPECT_FALSE(ini.text(StudioStore::workflowKey).has_value());
    EXPECT_FALSE(ini.text(StudioStore::shortcutsKey).has_value());
}

TEST_F(StorePreferences, StoredRecordsTable) {
    WorkflowPreferences thirty;
    thirty.displayFPS = 30;
    // The default is false, so this flag marks a record that was really loaded.
    thirty.insertionFollowsPlayback = true;
    // Keeps the marker flag. As 60 is also the default frame rate, the 45 fps row could not
    // otherwise tell a corrected record from a rejected one; 60 together with a true flag means
    // that just the rate was replaced.
    WorkflowPreferences fortyFive = thirty;
    fortyFive.displayFPS = 45;
    struct Row {
        const char* name;
        std::optional<std::string> workflow;
        std::optional<std::string> shortcuts;
        std::int64_t fps;
        bool insertion;
        ShortcutPreset preset;
    };
    // The last four columns after the texts' names are what the store must hold after loading.
    // Where a record is unreadable, too long or invalid, they are the defaults: 60, false and Pro
    // Tools. The limit sits between 65,535 and 65,536 bytes, and the same valid set is used on
    // both sides of it.
    const Row rows[] = {
        {"45 fps loads as 60", fortyFive.encodeText(), std::nullopt, 60, true, ShortcutPreset::proTools},
        {"30 fps stays", thirty.encodeText(), std::nullopt, 30, true, ShortcutPreset::proTools},
        {"65,535 bytes are read", std::nullopt, paddedShortcuts(65535), 60, false, ShortcutPreset::cubase},
        {"65,536 bytes are not", std::nullopt, paddedShortcuts(65536), 60, false, ShortcutPreset::proTools},
        {"not JSON", "{displayFPS", "[", 60, false, ShortcutPreset::proTools},
        {"decodes but is invalid", std::nullopt,
         R"({"preset":"cubase","overrides":{"playStop":[{"key":"","modifiers":0,"numericPad":false}]}})", 60,
         false, ShortcutPreset::proTools},
    };
    // The invalid row really decodes, so it is the validation that refuses it.
    EXPECT_THROW(UserShortcuts::decodeText(*rows[5].shortcuts).validate(), PodcastCore::PodcastError);
    for (const auto& row : rows) {
        {
            // The writing object lives in its own block, so it is gone before the store opens the
            // same file.
            Platform::IniSettingsStore ini(home.iniFile());
            // Both keys are removed first, so a row without a text really starts without that key
            // and not with the previous row's record.
            ini.remove(StudioStore::workflowKey);
            ini.remove(StudioStore::shortcutsKey);
            if (row.workflow)
                ini.setText(StudioStore::workflowKey, *row.workflow);
            if (row.shortcuts)
                ini.setText(StudioStore::shortcutsKey, *row.shortcuts);
        }
        StudioStore& s = makeStore();
        EXPECT_EQ(s.workflow().displayFPS, row.fps) << row.name;
        EXPECT_EQ(s.workflow().insertionFollowsPlayback, row.insertion) << row.name;
        EXPECT_EQ(s.shortcuts().preset, row.preset) << row.name;
        EXPECT_EQ(s.shortcutHints(), ShortcutHints(s.shortcuts())) << row.name;
        // What was stored stays as it was until the next change.
        Platform::IniSettingsStore ini(home.iniFile());
        // Both sides are optional, so this covers a key that must stay missing as well as a text
        // that must stay as it was. The 45 fps record, for example, is still 45 in the file while
        // the store already works with 60.
        EXPECT_EQ(ini.text(StudioStore::workflowKey), row.workflow) << row.name;
        EXPECT_EQ(ini.text(StudioStore::shortcutsKey), row.shortcuts) << row.name;
        // Preferences are read at construction, so the next row needs a new store to see its own
        // records.
        store.reset();
    }
}

TEST_F(StorePreferences, AssignmentsAreStoredAtOnce) {
    StudioStore& s = makeStore();
    WorkflowPreferences workflow = s.workflow();
    workflow.rulerUnit = PodcastCore::TimelineRulerUnit::samples;
    // Suspended by hand, to see which of the two assignments below ends it: the new ruler unit
    // must not, the new scroll mode must.
    timelineState(s).setTimelineFollowSuspended(true);
    s.setWorkflow(workflow);
    EXPECT_TRUE(timelineState(s).timelineFollowSuspended()); // only a new scroll mode resumes following
    workflow.scrollMode = PodcastCore::TimelineScrollMode::continuous;
    s.setWorkflow(workflow);
    EXPECT_FALSE(timelineState(s).timelineFollowSuspended());

    UserShortcuts shortcuts(ShortcutPreset::logicPro);
    // An empty list of chords takes the command's keys away and does not fall back to the
    // preset's. The label then says so, and the help text is the bare title without a key after
    // it.
    shortcuts.set(ShortcutCommand::playStop, {});
    s.setShortcuts(shortcuts);
    EXPECT_EQ(s.shortcutHints().labels.at(ShortcutCommand::playStop), "Nicht belegt");
    EXPECT_EQ(s.shortcutHints().help("Wiedergabe", ShortcutCommand::playStop), "Wiedergabe");

    // A second store reads both back from the file.
    store.reset();
    StudioStore& again = makeStore();
    // The local copies hold both edits, ruler unit and scroll mode, so equality shows that the
    // second assignment did not lose the first.
    EXPECT_EQ(again.workflow(), workflow);
    EXPECT_EQ(again.shortcuts(), shortcuts);
}

TEST(ShortcutHintsTest, LabelsJoinEffectiveChords) {
    UserShortcuts set;
    set.set(ShortcutCommand::playStop,
            {PodcastCore::ShortcutChord("p", {}, false),
             PodcastCore::ShortcutChord("p", PodcastCore::ShortcutModifiers::command, false)});
    // Hints are worked out from the set as it is now; after the set is changed further down, a
    // second object is built for the new keys.
    ShortcutHints hints(set);
    EXPECT_EQ(hints.labels.at(ShortcutCommand::playStop), "P / Strg+P");
    EXPECT_EQ(hints.help("Wiedergabe", ShortcutCommand::playStop), "Wiedergabe · P / Strg+P");
    EXPECT_NE(hints.focusKeys.find("P"), std::string::npos);
    // Searching backwards from position 0 can match at the very start alone, so this checks how
    // the text begins.
    EXPECT_EQ(hints.focusHelp().rfind("Befehls-Tastaturfokus (", 0), 0u);
    // In words only a key that needs the command focus is said to: Rücktaste and the space bar act without it.
    set.set(ShortcutCommand::deleteSelection,
            {PodcastCore::ShortcutChord("delete", {}, false), PodcastCore::ShortcutChord("ö", {}, false)});
    set.set(ShortcutCommand::playStop, {PodcastCore::ShortcutChord(" ", {}, false)});
    const ShortcutHints words(set);
    EXPECT_EQ(words.keysInWords.at(ShortcutCommand::deleteSelection), "Rücktaste oder Ö im a–z-Fokus");
    EXPECT_EQ(words.keysInWords.at(ShortcutCommand::playStop), "Leertaste");
}
