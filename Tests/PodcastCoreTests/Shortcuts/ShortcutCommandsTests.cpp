#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Shortcuts/ShortcutCommands.hpp"

#include "PodcastCoreTests/Shortcuts/ShortcutNotation.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace PodcastCore;

namespace {

using M = ShortcutModifiers;
constexpr std::int64_t cmd = 1, sft = 2, opt = 4, ctl = 8;

ShortcutChord raw(std::string key, std::int64_t modifiers = 0, bool pad = false) {
    ShortcutChord c;
    c.key = std::move(key);
    c.modifiers = M{modifiers};
    c.numericPad = pad;
    return c;
}

bool valid(const ShortcutChord& c) {
    try {
        c.validate();
        return true;
    } catch (const PodcastError& e) {
        EXPECT_EQ(e.message(), "Ungültige Tastenkombination.");
        return false;
    }
}

} // namespace

TEST(ShortcutCommands, RawValuesTitlesAndActionsAreOneToOne) {
    const auto& all = allShortcutCommands();
    ASSERT_EQ(all.size(), 42u);
    EXPECT_EQ(rawValue(all.front()), "playStop");
    EXPECT_EQ(rawValue(ShortcutCommand::deleteSelection), "delete");
    EXPECT_EQ(title(ShortcutCommand::deleteSelection), "Löschen");
    EXPECT_EQ(title(ShortcutCommand::split), "Schnitt am Cursor");
    EXPECT_EQ(rawValue(all.back()), "camera3");
    std::set<std::string_view> raws, titles;
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(index(all[i]), i);
        raws.insert(rawValue(all[i]));
        titles.insert(title(all[i]));
        EXPECT_EQ(shortcutCommandFromRawValue(rawValue(all[i])), all[i]);
        // Every action belongs to exactly the command that produces it.
        EXPECT_EQ(shortcutCommand(action(all[i])), all[i]) << rawValue(all[i]);
    }
    EXPECT_EQ(raws.size(), 42u);
    EXPECT_EQ(titles.size(), 42u);
    EXPECT_EQ(shortcutCommandFromRawValue("Split"), std::nullopt);
    EXPECT_EQ(shortcutCommandFromRawValue("deleteSelection"), std::nullopt);

    EXPECT_EQ(shortcutCommand(EditorAction::camera(2)), ShortcutCommand::camera2);
    EXPECT_EQ(shortcutCommand(EditorAction::camera(4)), std::nullopt);
    EXPECT_EQ(shortcutCommand(EditorAction::camera(0)), std::nullopt);
    EXPECT_EQ(shortcutCommand(EditorAction::tool(EditTool::smart)), ShortcutCommand::smartTool);
    EXPECT_EQ(shortcutCommand(EditorAction::mode(EditMode::shuffle)), ShortcutCommand::shuffleMode);
    // Payloads count only for their own case.
    EXPECT_NE(EditorAction::tool(EditTool::zoom), EditorAction::tool(EditTool::trim));
    EXPECT_NE(EditorAction::camera(0), EditorAction(EditorAction::Kind::playStop));
    EXPECT_EQ(describe(EditorAction::tool(EditTool::smart)), "tool(smart)");
}

TEST(ShortcutCommands, StoredAsRawValues) {
    EXPECT_EQ(Base::JSON::encodeText(ShortcutCommand::deleteSelection, false), "\"delete\"");
    EXPECT_EQ(Base::JSON::decodeText<ShortcutCommand>("\"camera3\""), ShortcutCommand::camera3);
    for (const char* bad : {"\"deleteSelection\"", "\"Camera3\"", "3", "null"})
        EXPECT_THROW(Base::JSON::decodeText<ShortcutCommand>(bad), Base::JSON::DecodingError) << bad;
    EXPECT_EQ(Base::JSON::encodeText(M{-3}, false), "-3");
    EXPECT_EQ(Base::JSON::decodeText<M>("12"), M::control | M::option);
}

TEST(ShortcutModifiers, SetOperations) {
    M both = M::command | M::shift;
    EXPECT_EQ(both.rawValue, 3);
    EXPECT_TRUE(both.contains(M::shift));
    EXPECT_FALSE(both.contains(M::option));
    EXPECT_EQ((both - M::command), M::shift);
    EXPECT_EQ((both & M::option).rawValue, 0);
    EXPECT_TRUE((both & M::option).isEmpty());
    EXPECT_EQ((M::control | M::option).rawValue, 12);
}

TEST(ShortcutChord, NormalisingConstructor) {
    struct Row {
        std::string key;
        bool pad;
        std::string expectedKey;
        bool expectedPad;
    };
    const Row rows[] = {
        {"A", false, "a", false},
        {"\xEF\x9C\x80", false, "up", false},      // U+F700
        {"\xEF\x9D\x86", false, "insert", false},  // U+F746
        {"\xEF\x9C\xAD", true, "pagedown", false}, // U+F72D
        {"=", true, "=", false},
        {"*", true, "*", true},
        {"0", true, "0", true},
        {"Ü", false, "ü", false},
        {"F5", false, "f5", false},
        {"PageUp", false, "pageup", false},
        {"ẞ", false, "ß", false},
    };
    for (const auto& r : rows) {
        ShortcutChord c(r.key, M{-1}, r.pad);
        EXPECT_EQ(c.key, r.expectedKey) << r.key;
        EXPECT_EQ(c.numericPad, r.expectedPad) << r.key;
        EXPECT_EQ(c.modifiers.rawValue, -1) << "modifiers are not masked";
    }
}

TEST(ShortcutChord, UnicodeEqualityAndHash) {
    ShortcutChord composed("ü", {}, false);
    ShortcutChord decomposed("u\xCC\x88", {}, false); // u + U+0308
    EXPECT_EQ(decomposed.key, "u\xCC\x88") << "the stored key is kept as given";
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(std::hash<ShortcutChord>{}(composed), std::hash<ShortcutChord>{}(decomposed));
    EXPECT_NE(composed, ShortcutChord("u", {}, false));
    EXPECT_NE(composed, ShortcutChord("ü", M::shift, false));
    EXPECT_NE(ShortcutChord("1", {}, true), ShortcutChord("1", {}, false));
    EXPECT_EQ(ShortcutChord("Ü", {}, false), composed);
}

TEST(ShortcutChord, Validity) {
    struct Row {
        ShortcutChord chord;
        bool ok;
    };
    const Row rows[] = {
        {raw("a"), true},
        {raw("A"), false},          // not normalised
        {raw(""), false},           // empty
        {raw("ab"), false},         // two characters
        {raw("\t"), false},         // control character
        {raw("\x7F"), false},       // delete control
        {raw("a", 16), false},      // beyond the four modifiers
        {raw("a", -1), false},      // negative reads as a huge unsigned value
        {raw("a", 15), true},       // all four
        {raw("a", 0, true), false}, // not a number-pad key
        {raw("*", 0, true), true},
        {raw("f20"), true},
        {raw("f21"), false},
        {raw("pagedown"), true},
        {raw("pageDown"), false},
        {raw(" "), true},
        {raw("ü"), true},
        {raw("e\xCC\x81"), true},                        // e + combining acute: one character
        {raw("u\xCC\x88x"), false},                      // two characters
        {raw("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"), true}, // thumbs up with skin tone: one grapheme
        {raw("\xC3"), false},                            // broken UTF-8
        {raw("f1", 0, true), false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(valid(r.chord), r.ok)
            << "key \"" << r.chord.key << "\" modifiers " << r.chord.modifiers.rawValue;
}

TEST(ShortcutChord, TitlesInWords) {
    struct Row {
        ShortcutChord chord;
        std::string title;
    };
    const Row rows[] = {
        {ShortcutChord("z", M{cmd | sft}, false), "Strg+Umschalt+Z"},
        {ShortcutChord("f1", M{15}, false), "Meta+Strg+Alt+Umschalt+F1"},
        {ShortcutChord(" ", {}, false), "Leertaste"},
        {ShortcutChord(" ", M{cmd}, false), "Strg+Leertaste"},
        {ShortcutChord("*", {}, true), "* (Num)"},
        {ShortcutChord("-", {}, true), "- (Num)"},
        {ShortcutChord("return", M{opt}, false), "Alt+Eingabe"},
        {ShortcutChord("pagedown", M{opt}, false), "Alt+Bild ab"},
        {ShortcutChord("insert", {}, false), "Einfg"},
        {ShortcutChord("m", M{ctl}, false), "Meta+M"},
        {ShortcutChord("ü", {}, false), "Ü"},
        {ShortcutChord("f5", {}, false), "F5"},
        {ShortcutChord("ß", {}, false), "SS"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(r.chord.title(), r.title);
}

TEST(ShortcutChord, CommandFocus) {
    struct Row {
        ShortcutChord chord;
        bool needs;
    };
    const Row rows[] = {
        {ShortcutChord("a", {}, false), true},         {ShortcutChord("1", {}, false), true},
        {ShortcutChord(",", {}, false), true},         {ShortcutChord("ü", {}, false), true},
        {ShortcutChord("e\xCC\x81", {}, false), true}, {ShortcutChord(" ", {}, false), false},
        {ShortcutChord("return", {}, false), false},   {ShortcutChord("a", M::shift, false), false},
        {ShortcutChord("0", {}, true), false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(r.chord.needsCommandFocus(), r.needs) << r.chord.key;
}

TEST(ShortcutChord, SpecialKeys) {
    const auto& keys = ShortcutChord::specialKeys();
    EXPECT_EQ(keys[0], "f1");
    EXPECT_EQ(keys[19], "f20");
    EXPECT_EQ(keys[20], "return");
    EXPECT_EQ(keys[33], "insert");
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), 34u);
}

TEST(ShortcutChord, JSONIsNormalisedOnReading) {
    auto c = Base::JSON::decodeText<ShortcutChord>(R"({"key":"Z","modifiers":3,"numericPad":true})");
    EXPECT_EQ(c.key, "z");
    EXPECT_EQ(c.modifiers.rawValue, 3);
    EXPECT_FALSE(c.numericPad);
    EXPECT_EQ(Base::JSON::encodeText(ShortcutChord("z", M{3}, false), false),
              R"({"key":"z","modifiers":3,"numericPad":false})");
    auto legacy =
        Base::JSON::decodeText<ShortcutChord>("{\"key\":\"\\uf72c\",\"modifiers\":0,\"numericPad\":false}");
    EXPECT_EQ(legacy.key, "pageup");

    for (const char* bad : {R"({"modifiers":3,"numericPad":false})", R"({"key":"z","numericPad":false})",
                            R"({"key":"z","modifiers":3})", R"({"key":1,"modifiers":3,"numericPad":false})",
                            R"({"key":"z","modifiers":"3","numericPad":false})",
                            R"({"key":"z","modifiers":1.5,"numericPad":false})",
                            R"({"key":"z","modifiers":3,"numericPad":0})", R"(["z",3,false])"})
        EXPECT_THROW(Base::JSON::decodeText<ShortcutChord>(bad), Base::JSON::DecodingError) << bad;
}
