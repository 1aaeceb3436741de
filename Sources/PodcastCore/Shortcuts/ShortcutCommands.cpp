/*
 * Holds the table behind each shortcut command and the rules for a key chord: how it is
 * normalised, checked, compared, hashed, shown and stored. A command's number is its row in
 * commandRows, so raw value, title and action are direct reads, while the way back from a raw
 * value or an action is a search. The ShortcutChord constructor brings keys into one spelling, and
 * comparison, lookup and display build on that. It does not reject bad keys; that is left to
 * validate(). Equality and hash have to treat keys alike, because chords serve as keys of hash
 * maps.
 */
#include "PodcastCore/Shortcuts/ShortcutCommands.hpp"

#include "Base/Unicode.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace PodcastCore {

namespace {

using K = EditorAction::Kind;

// raw is the name under which overrides are stored, so changing one makes stored entries for that
// command unknown; title is display text and can change freely.
struct CommandRow {
    std::string_view raw;
    std::string_view title;
    EditorAction action;
};

// In the order of ShortcutCommand.
constexpr CommandRow commandRows[shortcutCommandCount] = {
    {"playStop", "Wiedergabe / Stopp", K::playStop},
    {"record", "Aufnahme starten / beenden", K::record},
    {"returnToStart", "Zum Anfang", K::returnToStart},
    {"endSession", "Zum Sessionende", K::endSession},
    {"chapter", "Kapitel setzen", K::chapter},
    {"cycleTool", "Nächstes Werkzeug", K::cycleTool},
    {"toggleInsertionFollowsPlayback", "Einfügemarke folgt Wiedergabe", K::toggleInsertionFollowsPlayback},
    {"split", "Schnitt am Cursor", K::split},
    {"trimStart", "Anfang zum Cursor trimmen", K::trimStart},
    {"trimEnd", "Ende zum Cursor trimmen", K::trimEnd},
    {"trimSelection", "Auf Auswahl trimmen", K::trimSelection},
    {"cut", "Ausschneiden", K::cut},
    {"copy", "Kopieren", K::copy},
    {"paste", "Einfügen", K::paste},
    {"delete", "Löschen", K::deleteSelection},
    {"duplicate", "Duplizieren", K::duplicate},
    {"selectAll", "Alles auswählen", K::selectAll},
    {"undo", "Rückgängig", K::undo},
    {"redo", "Wiederholen", K::redo},
    {"fadeDialog", "Fade-Dialog", K::fadeDialog},
    {"fadeIn", "Fade-in", K::fadeIn},
    {"fadeOut", "Fade-out", K::fadeOut},
    {"defaultFades", "Standardfades", K::defaultFades},
    {"zoomIn", "Einzoomen", K::zoomIn},
    {"zoomOut", "Auszoomen", K::zoomOut},
    {"nextBoundary", "Nächste Clipkante", K::nextBoundary},
    {"previousBoundary", "Vorherige Clipkante", K::previousBoundary},
    {"nudgeLeft", "Schritt nach links", K::nudgeLeft},
    {"nudgeRight", "Schritt nach rechts", K::nudgeRight},
    {"armTracks", "Spuren aufnahmebereit", K::armTracks},
    {"muteTracks", "Spuren stummschalten", K::muteTracks},
    {"soloTracks", "Spuren solo", K::soloTracks},
    {"zoomTool", "Zoomwerkzeug", EditorAction::tool(EditTool::zoom)},
    {"trimTool", "Trimwerkzeug", EditorAction::tool(EditTool::trim)},
    {"selectorTool", "Auswahlwerkzeug", EditorAction::tool(EditTool::selector)},
    {"grabberTool", "Greifer", EditorAction::tool(EditTool::grabber)},
    {"smartTool", "Smart-Tool", EditorAction::tool(EditTool::smart)},
    {"slipMode", "Slip-Modus", EditorAction::mode(EditMode::slip)},
    {"shuffleMode", "Shuffle-Modus", EditorAction::mode(EditMode::shuffle)},
    {"camera1", "Multicam Kamera 1", EditorAction::camera(1)},
    {"camera2", "Multicam Kamera 2", EditorAction::camera(2)},
    {"camera3", "Multicam Kamera 3", EditorAction::camera(3)},
};

// Indexed by the numeric value of EditorAction::Kind, so the order here must follow that enum. The
// spelling may differ from the enumerator: deleteSelection is "delete".
constexpr std::string_view kindNames[] = {
    "tool",          "mode",       "camera",     "playStop",      "record",
    "returnToStart", "endSession", "chapter",    "cycleTool",     "toggleInsertionFollowsPlayback",
    "split",         "trimStart",  "trimEnd",    "trimSelection", "cut",
    "copy",          "paste",      "delete",     "duplicate",     "selectAll",
    "undo",          "redo",       "fadeDialog", "fadeIn",        "fadeOut",
    "defaultFades",  "zoomIn",     "zoomOut",    "nextBoundary",  "previousBoundary",
    "nudgeLeft",     "nudgeRight", "armTracks",  "muteTracks",    "soloTracks"};

bool isASCII(std::string_view s) {
    // The cast matters where char is signed: byte 0xC3 would be negative there and pass as below
    // 0x80. An empty string counts as ASCII.
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Changes A to Z by hand, independent of any locale, and leaves names such as "pageup" as they
// are; only keys with other characters go through the Unicode library.
std::string lowerKey(std::string_view key) {
    if (isASCII(key)) {
        std::string out(key);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    return Base::Unicode::lowercased(key);
}

std::string upperKey(std::string_view key) {
    if (isASCII(key)) {
        std::string out(key);
        for (char& c : out)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        return out;
    }
    icu::UnicodeString s =
        icu::UnicodeString::fromUTF8(icu::StringPiece(key.data(), static_cast<int32_t>(key.size())));
    // The root locale keeps the result the same whatever language the system is set to.
    s.toUpper(icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}

// One user-perceived character (extended grapheme cluster) of valid UTF-8.
bool isOneCharacter(std::string_view key) {
    if (key.empty())
        return false;
    // For ASCII the byte count decides, so "a" is one character and "f1" is not.
    if (isASCII(key))
        return key.size() == 1;
    // Counts clusters, not code points: an "e" followed by a combining accent is two code points
    // but one character. Invalid UTF-8 is refused before counting.
    return Base::Unicode::isValidUTF8(key) && Base::Unicode::graphemeCount(key) == 1;
}

bool allScalarsPrintable(std::string_view key) {
    for (std::size_t i = 0; i < key.size();) {
        char32_t c;
        std::size_t n = Base::Unicode::decodeUTF8(key, i, c);
        // A failed decode gives 0 and must end the loop here, as i would otherwise stand still.
        // Space (0x20) passes; tab (0x09) and 0x7F do not.
        if (n == 0 || c < 0x20 || c == 0x7F)
            return false;
        i += n;
    }
    return true;
}

// A single character that stands for a named key; two different characters both lead to "insert".
struct LegacyKey {
    char32_t character;
    std::string_view name;
};
constexpr LegacyKey legacyKeys[] = {
    {0xF700, "up"},  {0xF701, "down"},   {0xF702, "left"},     {0xF703, "right"},  {0xF729, "home"},
    {0xF72B, "end"}, {0xF72C, "pageup"}, {0xF72D, "pagedown"}, {0xF727, "insert"}, {0xF746, "insert"},
};

std::optional<std::string_view> legacyName(std::string_view key) {
    // The legacy characters are all three-byte UTF-8 sequences.
    if (key.size() != 3)
        return std::nullopt;
    char32_t c;
    // The result 3 means one sequence used up all the bytes. The key "tab" is also three bytes
    // long, but its first character takes only one, so it stays a name.
    if (Base::Unicode::decodeUTF8(key, 0, c) != 3)
        return std::nullopt;
    for (const auto& l : legacyKeys)
        if (l.character == c)
            return l.name;
    return std::nullopt;
}

// Display text for keys whose name is not shown as it is. Keys without an entry are shown in upper
// case, such as "f5" as "F5".
struct Glyph {
    std::string_view key;
    std::string_view shown;
};
// The names Qt's German menus give the same keys, so the table, the editor and the menus spell a key alike.
constexpr Glyph glyphs[] = {
    {" ", "Leertaste"}, {"return", "Eingabe"}, {"enter", "Enter"},       {"tab", "Tab"},
    {"escape", "Esc"},  {"delete", "Rücktaste"}, {"up", "Hoch"},        {"down", "Runter"},
    {"left", "Links"},  {"right", "Rechts"},   {"home", "Pos1"},        {"end", "Ende"},
    {"pageup", "Bild auf"}, {"pagedown", "Bild ab"}, {"insert", "Einfg"},
};

bool keysEqual(const std::string& a, const std::string& b) {
    if (a == b)
        return true;
    // Normalisation leaves ASCII unchanged, so two differing ASCII keys cannot become equal. If
    // only one is ASCII the full comparison is still needed: U+037E normalises to ";".
    if (isASCII(a) && isASCII(b))
        return false;
    return Base::Unicode::nfc(a) == Base::Unicode::nfc(b);
}

} // namespace

// Only the three kinds with a parameter get parentheses: camera 2 gives "camera(2)", while
// playStop gives just its name.
std::string describe(const EditorAction& action) {
    std::string name(kindNames[static_cast<std::size_t>(action.kind())]);
    switch (action.kind()) {
    case K::tool:
        return name + "(" + wireName(action.editTool()) + ")";
    case K::mode:
        return name + "(" + wireName(action.editMode()) + ")";
    case K::camera:
        return name + "(" + std::to_string(action.cameraNumber()) + ")";
    default:
        return name;
    }
}

const std::array<ShortcutCommand, shortcutCommandCount>& allShortcutCommands() {
    static const auto all = [] {
        std::array<ShortcutCommand, shortcutCommandCount> a{};
        // Relies on the enum running from 0 without gaps up to shortcutCommandCount - 1. The order
        // of this list is the command order that validate() and conflicts() follow.
        for (std::size_t i = 0; i < a.size(); ++i)
            a[i] = static_cast<ShortcutCommand>(i);
        return a;
    }();
    return all;
}

// The row is read without a range check, here as in title() and action(), so command must be one
// of the real enumerators.
std::string_view rawValue(ShortcutCommand command) {
    return commandRows[index(command)].raw;
}

// Matches the exact spelling, including case. Callers use nullopt to recognise stored names that
// belong to no command.
std::optional<ShortcutCommand> shortcutCommandFromRawValue(std::string_view raw) {
    for (std::size_t i = 0; i < shortcutCommandCount; ++i)
        if (commandRows[i].raw == raw)
            return static_cast<ShortcutCommand>(i);
    return std::nullopt;
}

std::string_view title(ShortcutCommand command) {
    return commandRows[index(command)].title;
}

EditorAction action(ShortcutCommand command) {
    return commandRows[index(command)].action;
}

// The reverse of action(command). It depends on each row having a different action; with two equal
// ones the first row would win and the later command could never be reported as the effective one.
std::optional<ShortcutCommand> shortcutCommand(const EditorAction& action) {
    for (std::size_t i = 0; i < shortcutCommandCount; ++i)
        if (commandRows[i].action == action)
            return static_cast<ShortcutCommand>(i);
    return std::nullopt;
}

void ShortcutModifiers::toJSON(Base::JSON::Value& out) const {
    Base::JSON::setInt(out, rawValue);
}

ShortcutModifiers ShortcutModifiers::fromJSON(const Base::JSON::Value& in) {
    // Accepts the whole 64-bit range when reading; the limit of 0 to 15 is applied by
    // ShortcutChord::validate().
    return {Base::JSON::getInt(in, std::numeric_limits<std::int64_t>::min(),
                               std::numeric_limits<std::int64_t>::max())};
}

ShortcutChord::ShortcutChord(std::string_view k, ShortcutModifiers m, bool pad) : modifiers(m) {
    if (auto legacy = legacyName(k))
        key = std::string(*legacy);
    else
        key = lowerKey(k);
    // Must follow the key assignment, since it tests the normalised member. The flag survives only
    // for pad keys: "enter" with pad set is stored without it and so equals the plain "enter".
    numericPad = pad && isPadKey(key);
}

// Twenty function keys at 0 to 19, then fourteen named keys at 20 to 33. Adding a key means
// changing the array size and the loop bound as well.
const std::array<std::string, 34>& ShortcutChord::specialKeys() {
    static const std::array<std::string, 34> keys = [] {
        std::array<std::string, 34> a;
        for (int i = 0; i < 20; ++i)
            a[static_cast<std::size_t>(i)] = "f" + std::to_string(i + 1);
        const char* named[] = {"return", "enter", "tab",  "escape", "delete", "up",       "down",
                               "left",   "right", "home", "end",    "pageup", "pagedown", "insert"};
        for (std::size_t i = 0; i < 14; ++i)
            a[20 + i] = named[i];
        return a;
    }();
    return keys;
}

bool ShortcutChord::isPadKey(std::string_view k) {
    if (k.size() != 1)
        return false;
    char c = k[0];
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == '/' || c == '*';
}

void ShortcutChord::validate() const {
    const auto& special = specialKeys();
    // As an unsigned number a negative modifier value becomes huge (-1 turns into 2^64 - 1), so
    // one comparison refuses both negative values and those above 15. An empty key fails too: it
    // is neither one character nor a special name.
    bool ok = lowerKey(key) == key && static_cast<std::uint64_t>(modifiers.rawValue) <= 15 &&
              ((isOneCharacter(key) && allScalarsPrintable(key)) ||
               std::find(special.begin(), special.end(), key) != special.end()) &&
              (!numericPad || isPadKey(key));
    if (!ok)
        throw PodcastError("Ungültige Tastenkombination.");
}

std::string ShortcutChord::title() const {
    std::string text;
    // The order Qt's menus show here ("Strg+Umschalt+J", "Meta+Strg+…"), not the other platform's ⌃⌥⇧⌘.
    if (modifiers.contains(ShortcutModifiers::control))
        text += "Meta+";
    if (modifiers.contains(ShortcutModifiers::command))
        text += "Strg+";
    if (modifiers.contains(ShortcutModifiers::option))
        text += "Alt+";
    if (modifiers.contains(ShortcutModifiers::shift))
        text += "Umschalt+";
    auto glyph =
        std::find_if(std::begin(glyphs), std::end(glyphs), [&](const Glyph& g) { return g.key == key; });
    if (glyph != std::end(glyphs))
        text += glyph->shown;
    else
        text += upperKey(key);
    // "1" and the pad's "1" are different chords; without the suffix both would read the same in
    // conflict messages.
    if (numericPad)
        text += " (Num)";
    return text;
}

bool ShortcutChord::needsCommandFocus() const {
    // True for a bare character key, which could just as well be typed text. Space, named keys,
    // pad keys and anything with a modifier work without the focus.
    return modifiers.isEmpty() && !numericPad && key != " " && isOneCharacter(key);
}

bool ShortcutChord::operator==(const ShortcutChord& o) const {
    // The pad flag is compared strictly; letting a pad "*" match a plain one is the business of
    // UserShortcuts::action().
    return modifiers == o.modifiers && numericPad == o.numericPad && keysEqual(key, o.key);
}

void ShortcutChord::toJSON(Base::JSON::Value& out) const {
    Base::JSON::setObject(out);
    Base::JSON::put(out, "key", key);
    Base::JSON::put(out, "modifiers", modifiers);
    Base::JSON::put(out, "numericPad", numericPad);
}

ShortcutChord ShortcutChord::fromJSON(const Base::JSON::Value& in) {
    Base::JSON::requireObject(in);
    auto key = Base::JSON::required<std::string>(in, "key");
    auto modifiers = Base::JSON::required<ShortcutModifiers>(in, "modifiers");
    auto pad = Base::JSON::required<bool>(in, "numericPad");
    // Goes through the constructor, so a stored "J" is read as "j" and a pad flag on an unsuitable
    // key is dropped. The chord is not validated here.
    return ShortcutChord(key, modifiers, pad);
}

} // namespace PodcastCore

void Base::JSON::Coder<PodcastCore::ShortcutCommand>::encode(Value& out,
                                                             PodcastCore::ShortcutCommand command) {
    setString(out, PodcastCore::rawValue(command));
}

PodcastCore::ShortcutCommand Base::JSON::Coder<PodcastCore::ShortcutCommand>::decode(const Value& in) {
    const std::string& raw = getString(in);
    // Unlike the keys of an overrides record, which are read as plain strings, an unknown name is
    // an error at this point.
    if (auto command = PodcastCore::shortcutCommandFromRawValue(raw))
        return *command;
    fail("unbekannte Shortcut-Funktion \"" + raw + "\"");
}

// Chords that compare equal must hash equal, otherwise the maps in validate() and conflicts()
// would miss duplicates.
std::size_t
std::hash<PodcastCore::ShortcutChord>::operator()(const PodcastCore::ShortcutChord& c) const noexcept {
    std::size_t h;
    // The shortcut for ASCII gives the same value as the other branch would, because normalising
    // ASCII changes nothing. A ";" and a U+037E therefore land on the same hash, as keysEqual()
    // requires.
    if (PodcastCore::isASCII(c.key))
        h = std::hash<std::string>{}(c.key);
    else
        h = std::hash<std::string>{}(Base::Unicode::nfc(c.key));
    // Mixes in the other two fields that operator== compares. A field added to the comparison may
    // be left out here, but one that the comparison ignores must not be added.
    h ^= std::hash<std::int64_t>{}(c.modifiers.rawValue) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= (c.numericPad ? 0x51ED27ULL : 0x2545F4ULL) + (h << 6) + (h >> 2);
    return h;
}
