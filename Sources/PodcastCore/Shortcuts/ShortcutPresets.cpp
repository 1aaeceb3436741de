#include "PodcastCore/Shortcuts/ShortcutPresets.hpp"

#include "Base/Unicode.hpp"

#include <algorithm>

namespace PodcastCore {

namespace {

using C = ShortcutCommand;
using K = EditorAction::Kind;

struct PresetRow {
    std::string_view raw;
    std::string_view title;
    std::string_view hint;
};

constexpr PresetRow presetRows[] = {
    {"proTools", "Pro Tools", "Standard der App. Einzeltasten wie B, A/S, D/G und R/T gelten im a–z-Fokus."},
    {"logicPro", "Logic Pro",
     "Logic-Pro-Standard (US). Werkzeuge über F5–F8 und Alt+Bild ab; Fades und Spur-Aufnahmebereitschaft sind "
     "frei."},
    {"cubase", "Cubase",
     "Cubase-Standard. Werkzeuge 1, 2, 6; Multicam auf Strg+Alt+1–3, weil 1–9 Werkzeuge sind. Marker: Einfg "
     "oder Meta+M."},
    {"finalCutPro", "Final Cut Pro",
     "Final-Cut-Pro-Standard. Fades über Alt+T / Strg+T; Spur-Mute und Aufnahmebereitschaft sind frei."},
    {"davinciResolve", "DaVinci Resolve",
     "DaVinci-Resolve-Standard (Edit-Seite). Aufnahme Strg+Leertaste; Mute, Solo und Aufnahmebereitschaft "
     "sind "
     "frei."},
    {"premierePro", "Adobe Premiere Pro",
     "Premiere-Pro-Standard. Aufnahme Strg+Leertaste; Mute, Solo und Aufnahmebereitschaft sind frei."},
};

// Modifier raw values used by the tables.
constexpr std::int64_t cmd = 1, sft = 2, opt = 4, ctl = 8;

ShortcutChord key(std::string_view k, std::int64_t modifiers = 0) {
    return ShortcutChord(k, ShortcutModifiers{modifiers}, false);
}
ShortcutChord pad(std::string_view k, std::int64_t modifiers = 0) {
    return ShortcutChord(k, ShortcutModifiers{modifiers}, true);
}

std::string asciiLower(std::string_view k) {
    std::string out(k);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool isASCII(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::optional<EditorAction> plainKey(std::string_view k, bool commandFocus, bool numericPad) {
    struct Row {
        std::string_view key;
        EditorAction action;
    };
    static constexpr Row always[] = {
        {" ", K::playStop},
        {"return", K::returnToStart},
        {"enter", K::chapter},
        {"tab", K::nextBoundary},
        {"escape", K::cycleTool},
        {"delete", K::deleteSelection},
        {"f1", EditorAction::mode(EditMode::shuffle)},
        {"f2", EditorAction::mode(EditMode::slip)},
        {"f5", EditorAction::tool(EditTool::zoom)},
        {"f6", EditorAction::tool(EditTool::trim)},
        {"f7", EditorAction::tool(EditTool::selector)},
        {"f8", EditorAction::tool(EditTool::grabber)},
        {"f12", K::record},
    };
    static constexpr Row padRows[] = {
        {"0", K::playStop}, {"3", K::record}, {"+", K::nudgeRight}, {"-", K::nudgeLeft}};
    static constexpr Row focusRows[] = {
        {"1", EditorAction::camera(1)},
        {"2", EditorAction::camera(2)},
        {"3", EditorAction::camera(3)},
        {"n", K::toggleInsertionFollowsPlayback},
        {"b", K::split},
        {"a", K::trimStart},
        {"s", K::trimEnd},
        {"d", K::fadeIn},
        {"g", K::fadeOut},
        {"f", K::defaultFades},
        {"t", K::zoomIn},
        {"r", K::zoomOut},
        {"x", K::cut},
        {"c", K::copy},
        {"v", K::paste},
        {"z", K::undo},
        {",", K::nudgeLeft},
        {".", K::nudgeRight},
    };
    for (const auto& r : always)
        if (r.key == k)
            return r.action;
    if (numericPad) {
        for (const auto& r : padRows)
            if (r.key == k)
                return r.action;
    } else if (commandFocus) {
        for (const auto& r : focusRows)
            if (r.key == k)
                return r.action;
    }
    return std::nullopt;
}

std::optional<EditorAction> commandKey(std::string_view k, bool numericPad) {
    if (k.size() != 1)
        return std::nullopt;
    switch (k[0]) {
    case ' ':
        return EditorAction(K::record);
    case '1':
    case '2':
    case '3':
    case '4':
    case '7': {
        if (numericPad)
            return std::nullopt;
        constexpr EditTool tools[] = {EditTool::zoom,  EditTool::trim,  EditTool::selector, EditTool::grabber,
                                      EditTool::smart, EditTool::smart, EditTool::smart};
        return EditorAction::tool(tools[k[0] - '1']);
    }
    case 'e':
        return EditorAction(K::split);
    case 'd':
        return EditorAction(K::duplicate);
    case 'f':
        return EditorAction(K::fadeDialog);
    case 't':
        return EditorAction(K::trimSelection);
    case 'x':
        return EditorAction(K::cut);
    case 'c':
        return EditorAction(K::copy);
    case 'v':
        return EditorAction(K::paste);
    case 'b':
        return EditorAction(K::deleteSelection);
    case 'a':
        return EditorAction(K::selectAll);
    case 'z':
        return EditorAction(K::undo);
    default:
        return std::nullopt;
    }
}

std::optional<EditorAction> resolveLowered(std::string_view k, std::int64_t modifiers, bool commandFocus,
                                           bool numericPad) {
    switch (modifiers) {
    case 0:
        return plainKey(k, commandFocus, numericPad);
    case 1:
        return commandKey(k, numericPad);
    case 2:
        if (k == "r")
            return EditorAction(K::armTracks);
        if (k == "m")
            return EditorAction(K::muteTracks);
        if (k == "s")
            return EditorAction(K::soloTracks);
        return std::nullopt;
    case 3:
        if (k == "z")
            return EditorAction(K::redo);
        return std::nullopt;
    case 4:
        if (k == "1")
            return EditorAction::mode(EditMode::shuffle);
        if (k == "2")
            return EditorAction::mode(EditMode::slip);
        if (k == "return")
            return EditorAction(K::endSession);
        if (k == "tab")
            return EditorAction(K::previousBoundary);
        if (k == "d")
            return EditorAction(K::fadeIn);
        if (k == "g")
            return EditorAction(K::fadeOut);
        return std::nullopt;
    case 8:
        if (k == "n")
            return EditorAction(K::toggleInsertionFollowsPlayback);
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

void appendUnique(std::vector<ShortcutChord>& list, const ShortcutChord& chord) {
    if (std::find(list.begin(), list.end(), chord) == list.end())
        list.push_back(chord);
}

ShortcutBindings deriveDefaults() {
    std::vector<std::string> candidates;
    for (char c : std::string_view("abcdefghijklmnopqrstuvwxyz0123456789,+-./* "))
        candidates.emplace_back(1, c);
    for (const auto& named : ShortcutChord::specialKeys())
        candidates.push_back(named);
    constexpr std::int64_t modifierOrder[] = {0, cmd, sft, opt, ctl, cmd | sft};
    ShortcutBindings table;
    for (const auto& candidate : candidates) {
        for (std::int64_t m : modifierOrder) {
            for (bool padPass : {false, true}) {
                // The normalising constructor maps legacy names, lower-cases and drops the pad flag of
                // keys that are not on the pad.
                ShortcutChord chord(candidate, ShortcutModifiers{m}, padPass);
                auto action =
                    ShortcutResolver::action(candidate, ShortcutModifiers{m}, true, chord.numericPad);
                if (!action)
                    continue;
                if (auto command = shortcutCommand(*action))
                    appendUnique(table[*command], chord);
            }
        }
    }
    return table;
}

// The preset's own entries, before the camera and common bindings are merged under them.
ShortcutBindings ownEntries(ShortcutPreset preset) {
    switch (preset) {
    case ShortcutPreset::proTools:
        return {};
    case ShortcutPreset::logicPro:
        return {
            {C::playStop, {key(" ")}},
            {C::record, {key("r"), pad("*")}},
            {C::returnToStart, {key("return")}},
            {C::endSession, {key("return", opt)}},
            {C::chapter, {key("'", opt), key("ä", opt)}},
            {C::cycleTool, {key("pagedown", opt)}},
            {C::toggleInsertionFollowsPlayback, {key("n", ctl)}},
            {C::split, {key("t", cmd)}},
            {C::trimStart, {key("[", cmd), key("ü", cmd)}},
            {C::trimEnd, {key("]", cmd), key("+", cmd)}},
            {C::duplicate, {key("r", cmd)}},
            {C::zoomIn, {key("right", cmd)}},
            {C::zoomOut, {key("left", cmd)}},
            {C::nextBoundary, {key("right")}},
            {C::previousBoundary, {key("left")}},
            {C::nudgeLeft, {key("left", opt)}},
            {C::nudgeRight, {key("right", opt)}},
            {C::muteTracks, {key("m")}},
            {C::soloTracks, {key("s")}},
            {C::zoomTool, {key("f5")}},
            {C::trimTool, {key("f6")}},
            {C::selectorTool, {key("f7")}},
            {C::grabberTool, {key("f8")}},
            {C::slipMode, {key("f2"), key("2", opt)}},
            {C::shuffleMode, {key("f1"), key("1", opt)}},
        };
    case ShortcutPreset::cubase:
        return {
            {C::playStop, {key(" "), key("enter")}},
            {C::record, {pad("*")}},
            {C::returnToStart, {pad(".")}},
            {C::endSession, {key("return", opt)}},
            {C::chapter, {key("insert"), key("m", ctl)}},
            {C::cycleTool, {key("f10")}},
            {C::toggleInsertionFollowsPlayback, {key("n", ctl)}},
            {C::split, {key("x", opt)}},
            {C::trimStart, {key("e")}},
            {C::trimEnd, {key("d")}},
            {C::duplicate, {key("d", cmd)}},
            {C::fadeDialog, {key("a")}},
            {C::defaultFades, {key("x")}},
            {C::zoomIn, {key("h")}},
            {C::zoomOut, {key("g")}},
            {C::nextBoundary, {key("n")}},
            {C::previousBoundary, {key("b")}},
            {C::nudgeLeft, {key("left", cmd)}},
            {C::nudgeRight, {key("right", cmd)}},
            {C::armTracks, {key("r")}},
            {C::muteTracks, {key("m")}},
            {C::soloTracks, {key("s")}},
            {C::zoomTool, {key("6")}},
            {C::selectorTool, {key("2")}},
            {C::grabberTool, {key("1")}},
            {C::smartTool, {key("!", opt | sft)}},
            {C::slipMode, {key("2", opt)}},
            {C::shuffleMode, {key("1", opt)}},
            {C::camera1, {key("1", opt | cmd)}},
            {C::camera2, {key("2", opt | cmd)}},
            {C::camera3, {key("3", opt | cmd)}},
        };
    case ShortcutPreset::finalCutPro:
        return {
            {C::playStop, {key(" ")}},
            {C::record, {key("a", opt | sft)}},
            {C::returnToStart, {key("home")}},
            {C::endSession, {key("end")}},
            {C::chapter, {key("m")}},
            {C::toggleInsertionFollowsPlayback, {key("n", ctl)}},
            {C::split, {key("b", cmd)}},
            {C::trimStart, {key("[", opt), key("ü", opt)}},
            {C::trimEnd, {key("]", opt), key("+", opt)}},
            {C::trimSelection, {key("\\", opt), key("#", opt)}},
            {C::duplicate, {key("d", cmd)}},
            {C::defaultFades, {key("t", opt), key("t", cmd)}},
            {C::zoomIn, {key("=", cmd), key("+", cmd)}},
            {C::zoomOut, {key("-", cmd)}},
            {C::nextBoundary, {key("down"), key("'"), key("ä")}},
            {C::previousBoundary, {key("up"), key(";"), key("ö")}},
            {C::nudgeLeft, {key(",")}},
            {C::nudgeRight, {key(".")}},
            {C::soloTracks, {key("s", opt)}},
            {C::zoomTool, {key("z")}},
            {C::trimTool, {key("t")}},
            {C::selectorTool, {key("r")}},
            {C::grabberTool, {key("a")}},
            {C::slipMode, {key("f2")}},
            {C::shuffleMode, {key("f1")}},
        };
    case ShortcutPreset::davinciResolve:
        return {
            {C::playStop, {key(" ")}},
            {C::record, {key(" ", cmd)}},
            {C::returnToStart, {key("home")}},
            {C::endSession, {key("end")}},
            {C::chapter, {key("m")}},
            {C::toggleInsertionFollowsPlayback, {key("n", ctl)}},
            {C::split, {key("b", cmd), key("\\", cmd), key("#", cmd)}},
            {C::trimStart, {key("{", sft), key("ü", sft)}},
            {C::trimEnd, {key("}", sft), key("*", sft)}},
            {C::defaultFades, {key("t", cmd)}},
            {C::zoomIn, {key("=", cmd), key("+", cmd)}},
            {C::zoomOut, {key("-", cmd)}},
            {C::nextBoundary, {key("down")}},
            {C::previousBoundary, {key("up")}},
            {C::nudgeLeft, {key(",")}},
            {C::nudgeRight, {key(".")}},
            {C::zoomTool, {key("f5")}},
            {C::trimTool, {key("t")}},
            {C::selectorTool, {key("f7")}},
            {C::grabberTool, {key("a")}},
            {C::slipMode, {key("f2")}},
            {C::shuffleMode, {key("f1")}},
        };
    case ShortcutPreset::premierePro:
        return {
            {C::playStop, {key(" ")}},
            {C::record, {key(" ", cmd)}},
            {C::returnToStart, {key("home")}},
            {C::endSession, {key("end")}},
            {C::chapter, {key("m")}},
            {C::toggleInsertionFollowsPlayback, {key("n", ctl)}},
            {C::split, {key("k", cmd)}},
            {C::trimStart, {key("q"), key("q", opt)}},
            {C::trimEnd, {key("w"), key("w", opt)}},
            {C::defaultFades, {key("d", cmd | sft), key("d", sft)}},
            {C::zoomIn, {key("="), key("+")}},
            {C::zoomOut, {key("-")}},
            {C::nextBoundary, {key("down")}},
            {C::previousBoundary, {key("up")}},
            {C::nudgeLeft, {key("left", cmd)}},
            {C::nudgeRight, {key("right", cmd)}},
            {C::zoomTool, {key("z")}},
            {C::trimTool, {key("b")}},
            {C::selectorTool, {key("f7")}},
            {C::grabberTool, {key("v")}},
            {C::slipMode, {key("f2")}},
            {C::shuffleMode, {key("f1")}},
        };
    }
    return {};
}

ShortcutBindings builtTable(ShortcutPreset preset) {
    ShortcutBindings table = ownEntries(preset);
    // std::map::emplace keeps an existing entry, so the preset's own entries win.
    table.emplace(C::camera1, std::vector{key("1")});
    table.emplace(C::camera2, std::vector{key("2")});
    table.emplace(C::camera3, std::vector{key("3")});
    table.emplace(C::cut, std::vector{key("x", cmd)});
    table.emplace(C::copy, std::vector{key("c", cmd)});
    table.emplace(C::paste, std::vector{key("v", cmd)});
    table.emplace(C::selectAll, std::vector{key("a", cmd)});
    table.emplace(C::undo, std::vector{key("z", cmd)});
    table.emplace(C::redo, std::vector{key("z", cmd | sft)});
    table.emplace(C::deleteSelection, std::vector{key("delete")});
    return table;
}

struct PresetTables {
    std::array<ShortcutBindings, 6> bindings;
    std::array<std::unordered_map<ShortcutChord, ShortcutCommand>, 6> owners;
};

const PresetTables& presetTables() {
    static const PresetTables tables = [] {
        PresetTables t;
        for (ShortcutPreset preset : allShortcutPresets()) {
            auto i = static_cast<std::size_t>(preset);
            t.bindings[i] =
                preset == ShortcutPreset::proTools ? ShortcutCatalog::defaults() : builtTable(preset);
            for (ShortcutCommand command : allShortcutCommands())
                t.bindings[i].try_emplace(command);
            for (const auto& [command, chords] : t.bindings[i])
                for (const auto& chord : chords)
                    t.owners[i].try_emplace(chord, command);
        }
        return t;
    }();
    return tables;
}

} // namespace

const std::array<ShortcutPreset, 6>& allShortcutPresets() {
    static constexpr std::array<ShortcutPreset, 6> all = {
        ShortcutPreset::proTools,    ShortcutPreset::logicPro,       ShortcutPreset::cubase,
        ShortcutPreset::finalCutPro, ShortcutPreset::davinciResolve, ShortcutPreset::premierePro};
    return all;
}

std::string_view rawValue(ShortcutPreset preset) {
    return presetRows[static_cast<std::size_t>(preset)].raw;
}

std::optional<ShortcutPreset> shortcutPresetFromRawValue(std::string_view raw) {
    for (std::size_t i = 0; i < std::size(presetRows); ++i)
        if (presetRows[i].raw == raw)
            return static_cast<ShortcutPreset>(i);
    return std::nullopt;
}

std::string_view title(ShortcutPreset preset) {
    return presetRows[static_cast<std::size_t>(preset)].title;
}

std::string_view hint(ShortcutPreset preset) {
    return presetRows[static_cast<std::size_t>(preset)].hint;
}

const ShortcutBindings& bindings(ShortcutPreset preset) {
    return presetTables().bindings[static_cast<std::size_t>(preset)];
}

std::optional<ShortcutCommand> owner(ShortcutPreset preset, const ShortcutChord& chord) {
    const auto& owners = presetTables().owners[static_cast<std::size_t>(preset)];
    auto it = owners.find(chord);
    if (it == owners.end())
        return std::nullopt;
    return it->second;
}

namespace ShortcutResolver {

std::optional<EditorAction> action(std::string_view k, ShortcutModifiers modifiers, bool commandFocus,
                                   bool numericPad) {
    if (isASCII(k))
        return resolveLowered(asciiLower(k), modifiers.rawValue, commandFocus, numericPad);
    return resolveLowered(Base::Unicode::lowercased(k), modifiers.rawValue, commandFocus, numericPad);
}

} // namespace ShortcutResolver

namespace ShortcutCatalog {

const ShortcutBindings& defaults() {
    static const ShortcutBindings table = deriveDefaults();
    return table;
}

const std::unordered_map<ShortcutChord, std::string>& fixed() {
    static const std::unordered_map<ShortcutChord, std::string> table = {
        {key(",", cmd), "Einstellungen"},
        {key("n", cmd), "Neues Podcastprojekt"},
        {key("o", cmd), "Projekt öffnen"},
        {key("w", sft | cmd), "Projekt schließen"},
        {key("s", cmd), "Projekt sichern"},
        {key("s", sft | cmd), "Projekt sichern unter"},
        {key("b", opt | cmd), "Audio exportieren"},
        {key("b", opt | sft | cmd), "Video exportieren"},
        {key("n", sft | cmd), "Neue Audiospur"},
        {key("i", sft | cmd), "Audio importieren"},
        {key("c", opt), "Übersteuerungsanzeigen zurücksetzen"},
        {key("j", sft | cmd), "Clips zusammenkleben"},
        {key(" ", opt), "Sprachassistent"},
        {key("q", cmd), "Beenden"},
        {key("h", cmd), "Ausblenden"},
        {key("h", opt | cmd), "Andere ausblenden"},
        {key("m", cmd), "Minimieren"},
        {key("w", cmd), "Fenster schließen"},
    };
    return table;
}

bool reserved(const ShortcutChord& chord) {
    std::string_view keys;
    switch (chord.modifiers.rawValue) {
    case cmd:
        keys = "qhmw,nos";
        break;
    case cmd | sft:
        keys = "sniw";
        break;
    case opt:
        keys = "c";
        break;
    case cmd | opt:
        keys = "bh";
        break;
    default:
        return false;
    }
    return chord.key.size() == 1 && keys.find(chord.key[0]) != std::string_view::npos;
}

} // namespace ShortcutCatalog

} // namespace PodcastCore
