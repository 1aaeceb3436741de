// The shortcut labels and focus help built from a set, and the menu's key equivalents.

#include "KorvelPodcast/Shell/StudioMenuBar.hpp"
#include "KorvelPodcast/Store/ShortcutHints.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "PodcastCore/Shortcuts/CustomShortcuts.hpp"

#include <gtest/gtest.h>

#include <QKeySequence>

#include <string>
#include <vector>

using namespace KorvelPodcast;
using PodcastCore::ShortcutChord;
using PodcastCore::ShortcutCommand;
using PodcastCore::ShortcutModifiers;
using PodcastCore::UserShortcuts;

namespace {

constexpr auto ctrl = ShortcutModifiers::command;

// A set in which no command has a chord but those given.
UserShortcuts only(const std::vector<std::pair<ShortcutCommand, std::vector<ShortcutChord>>>& given) {
    // A default-constructed set already carries the standard chords, so each command is emptied
    // first; otherwise those keys would show up in the expected texts.
    UserShortcuts set;
    for (ShortcutCommand c : PodcastCore::allShortcutCommands())
        set.set(c, {});
    for (const auto& [command, chords] : given)
        set.set(command, chords);
    return set;
}

ShortcutChord plain(const char* key, bool pad = false) {
    return ShortcutChord(key, {}, pad);
}

} // namespace

TEST(ShortcutHintsTable, FocusKeysListPlainSingleKeysSixThenAnEllipsis) {
    struct Row {
        const char* name;
        UserShortcuts set;
        // An empty string marks a row that is checked by its shape, ending and number of commas,
        // instead of by its exact text.
        std::string focusKeys;
    } rows[] = {
        {"none at all", only({}), ShortcutHints::noFocusKeys},
        {"space, keypad, camera and modified keys are left out",
         only({{ShortcutCommand::playStop, {plain(" ")}},
               {ShortcutCommand::camera1, {plain("1")}},
               {ShortcutCommand::zoomIn, {plain("5", true)}},
               {ShortcutCommand::split, {ShortcutChord("b", ctrl, false)}},
               {ShortcutCommand::record, {ShortcutChord("return", {}, false)}}}),
         ShortcutHints::noFocusKeys},
        {"key, blank, title", only({{ShortcutCommand::split, {plain("b")}}}), "B Schnitt am Cursor"},
        {"seven entries",
         only({{ShortcutCommand::split, {plain("b")}},
               {ShortcutCommand::trimStart, {plain("a")}},
               {ShortcutCommand::trimEnd, {plain("s")}},
               {ShortcutCommand::copy, {plain("c")}},
               {ShortcutCommand::paste, {plain("v")}},
               {ShortcutCommand::zoomIn, {plain("t")}},
               {ShortcutCommand::zoomOut, {plain("r")}}}),
         ""},
    };
    for (const Row& row : rows) {
        ShortcutHints hints(row.set);
        if (!row.focusKeys.empty())
            EXPECT_EQ(hints.focusKeys, row.focusKeys) << row.name;
        else {
            EXPECT_TRUE(hints.focusKeys.ends_with(" …")) << hints.focusKeys;
            std::size_t commas = 0;
            for (std::size_t at = hints.focusKeys.find(", "); at != std::string::npos;
                 at = hints.focusKeys.find(", ", at + 1))
                ++commas;
            // Seven keys were given and six are listed: six entries joined by ", " have five
            // commas, and the ellipsis is attached with a blank, not a comma.
            EXPECT_EQ(commas, 5u) << hints.focusKeys;
        }
    }
    // The standard set has more than six plain keys as well, so its list is also cut short.
    ShortcutHints standard{UserShortcuts{}};
    EXPECT_TRUE(standard.focusKeys.ends_with(" …")) << standard.focusKeys;
    // rfind with start position 0 can only match at the very beginning, so a result of 0 means the
    // text starts with this prefix.
    EXPECT_EQ(standard.focusHelp().rfind("Befehls-Tastaturfokus (Pro Tools): ", 0), 0u);
    EXPECT_EQ(standard.help("Trennen", ShortcutCommand::split),
              "Trennen · " + standard.labels.at(ShortcutCommand::split));
    ShortcutHints none(only({}));
    // Without a chord the help is the bare title, with no separator, although the label table
    // still holds a text for the command.
    EXPECT_EQ(none.help("Trennen", ShortcutCommand::split), "Trennen");
    EXPECT_EQ(none.labels.at(ShortcutCommand::split), "Nicht belegt");
}

// The texts that say how a change is undone name the set's key that acts anywhere, else the menu's command.
TEST(ShortcutHintsTable, UndoIsSaidWithTheKeyThatActsAnywhere) {
    const struct {
        const char* name;
        UserShortcuts set;
        // A chord with Ctrl is named directly. A plain "z" is bound too, but works only while the
        // keyboard focus is on, so the text falls back to the menu path just as it does with no
        // chord at all.
        std::string undo;
    } rows[] = {
        {"the default set", UserShortcuts{}, "Strg+Z"},
        {"moved to Strg+Y", only({{ShortcutCommand::undo, {ShortcutChord("y", ctrl, false)}}}), "Strg+Y"},
        {"a single key only needs the focus", only({{ShortcutCommand::undo, {plain("z")}}}),
         "Bearbeiten › Rückgängig"},
        {"none", only({}), "Bearbeiten › Rückgängig"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ShortcutHints(row.set).undoKeys, row.undo) << row.name;
}

class MenuShortcut : public AppTest::StoreTest {};

TEST_F(MenuShortcut, OnlyCtrlChordsOffTheKeypadBecomeMenuKeys) {
    StudioStore& s = makeStore();
    // Holds two modifiers, option and control. Joined with ctrl they make a three-modifier chord,
    // expected in Qt as CTRL, ALT and META together.
    const auto alt = ShortcutModifiers::option | ShortcutModifiers::control;
    struct Row {
        const char* name;
        std::vector<ShortcutChord> chords;
        // An empty sequence means the command gets no menu key. In the row with a plain chord
        // followed by a Ctrl chord, the first is passed over and the second is used, so the
        // position in the list does not decide alone.
        QKeySequence expected;
    } rows[] = {
        {"plain only", {plain("b")}, {}},
        {"plain, then Ctrl",
         {plain("b"), ShortcutChord("b", ctrl | alt, false)},
         QKeySequence(Qt::CTRL | Qt::ALT | Qt::META | Qt::Key_B)},
        {"Ctrl on the keypad", {ShortcutChord("5", ctrl | alt, true)}, {}},
        {"F1",
         {ShortcutChord("f1", ctrl | alt, false)},
         QKeySequence(Qt::CTRL | Qt::ALT | Qt::META | Qt::Key_F1)},
        {"F20",
         {ShortcutChord("f20", ctrl | alt, false)},
         QKeySequence(Qt::CTRL | Qt::ALT | Qt::META | Qt::Key_F20)},
        {"insert has no menu form", {ShortcutChord("insert", ctrl | alt, false)}, {}},
    };
    for (const Row& row : rows) {
        // Starts from the store's current set and replaces the chords of split alone. Each row
        // overwrites those of the row before, so nothing carries over between rows.
        UserShortcuts set = s.shortcuts();
        set.set(ShortcutCommand::split, row.chords);
        // The set has to be stored before the check, because menuShortcut is given the store and
        // not the local copy.
        s.setShortcuts(set);
        EXPECT_EQ(menuShortcut(s, ShortcutCommand::split), row.expected) << row.name;
    }
}
