/*
 * Resolves key presses against a preset with per-command overrides, and guards edits to those
 * overrides. chords() merges the two sources for listing and checking, while action() searches the
 * overrides first and then asks the preset for the owner of the key. effectiveChords() and
 * conflicts() call action() themselves, so what they report follows the real key handling. set()
 * and reset() change a copy, run validate() and then checkUnique() on it, and assign it back only
 * if neither throws. select() and fromJSON() run no such checks, so a caller that needs a valid
 * set has to call validate().
 */
#include "PodcastCore/Shortcuts/CustomShortcuts.hpp"

#include "PodcastCore/PodcastError.hpp"

#include <algorithm>
#include <unordered_map>

namespace PodcastCore {

namespace {

const std::string unknownCommand = "Unbekannte Shortcut-Funktion.";
const std::string tooManyOrRepeated = "Zu viele oder doppelte Shortcuts.";

std::string alreadyBound(const ShortcutChord& chord, ShortcutCommand holder) {
    return chord.title() + " ist bereits mit „" + std::string(title(holder)) + "“ belegt.";
}

bool contains(const std::vector<ShortcutChord>& list, const ShortcutChord& chord) {
    return std::find(list.begin(), list.end(), chord) != list.end();
}

// Compares each pair once. validate() tests the length first, so it comes here with at most 8
// chords, or 28 comparisons.
bool hasRepeats(const std::vector<ShortcutChord>& list) {
    for (std::size_t i = 0; i < list.size(); ++i)
        for (std::size_t j = i + 1; j < list.size(); ++j)
            if (list[i] == list[j])
                return true;
    return false;
}

// After the whole set passed validate(): the command's chords must not be held by any other command,
// override or preset binding alike.
void checkUnique(const UserShortcuts& set, ShortcutCommand command) {
    // validate() compares overrides only with each other; this also catches a clash between the
    // edited command and a chord that another command has from the preset.
    for (const auto& chord : set.chords(command))
        for (ShortcutCommand other : allShortcutCommands())
            if (other != command && contains(set.chords(other), chord))
                throw PodcastError(alreadyBound(chord, other));
}

} // namespace

std::string ShortcutConflict::message() const {
    std::string parts;
    for (ShortcutCommand command : commands) {
        if (!parts.empty())
            parts += ", ";
        parts += "„" + std::string(title(command)) + "“";
    }
    // The fixed owner is listed last, after the commands.
    if (fixed) {
        if (!parts.empty())
            parts += ", ";
        parts += "Menü „" + *fixed + "“";
    }
    std::string text = chord.title() + " ist doppelt belegt: " + parts + ".";
    // With a fixed owner the sentence about the winning command is left out, even if effective is
    // set.
    if (!fixed && effective)
        text += " Es gilt „" + std::string(title(*effective)) + "“.";
    return text;
}

bool UserShortcuts::isCustomized(ShortcutCommand command) const {
    // An override with an empty list counts as customized too: the entry matters, not its length.
    return overrides.find(std::string(rawValue(command))) != overrides.end();
}

const std::vector<ShortcutChord>& UserShortcuts::defaults(ShortcutCommand command) const {
    return bindings(preset).at(command);
}

// For a customized command the reference points into overrides, so it must not be used after that
// entry is erased.
const std::vector<ShortcutChord>& UserShortcuts::chords(ShortcutCommand command) const {
    auto it = overrides.find(std::string(rawValue(command)));
    return it != overrides.end() ? it->second : defaults(command);
}

std::vector<ShortcutChord> UserShortcuts::effectiveChords(ShortcutCommand command) const {
    std::vector<ShortcutChord> result;
    for (const auto& chord : chords(command)) {
        // Asks with the command focus on, so that plain keys are not dropped merely for lack of
        // focus. A chord goes missing when another command wins it: if cut and copy both override
        // the same chord, only cut lists it.
        auto a = action(chord.key, chord.modifiers, true, chord.numericPad);
        if (a && shortcutCommand(*a) == command)
            result.push_back(chord);
    }
    return result;
}

std::optional<EditorAction> UserShortcuts::action(std::string_view key, ShortcutModifiers modifiers,
                                                  bool commandFocus, bool numericPad) const {
    // The constructor normalises the key and clears the pad flag for keys that are not pad keys,
    // so code below must tell pressed.numericPad from the numericPad argument.
    const ShortcutChord pressed(key, modifiers, numericPad);
    // A number-pad "*" also matches an override bound to the plain "*".
    const bool hasAlternative = pressed.numericPad && pressed.key == "*";
    const ShortcutChord alternative = hasAlternative ? ShortcutChord("*", modifiers, false) : ShortcutChord();

    // The first command in command order whose override holds the chord. The map is ordered by raw value,
    // so every entry is looked at and the lowest command index wins.
    std::optional<ShortcutCommand> matched;
    for (const auto& [raw, list] : overrides) {
        bool hit = std::any_of(list.begin(), list.end(), [&](const ShortcutChord& c) {
            return c == pressed || (hasAlternative && c == alternative);
        });
        if (!hit)
            continue;
        // Entries whose raw value names no command are passed over. If "copy" and "cut" hold the
        // same chord, the map yields "copy" first (index 12), then "cut" (index 11) replaces it.
        auto command = shortcutCommandFromRawValue(raw);
        if (command && (!matched || index(*command) < index(*matched)))
            matched = command;
    }
    const bool focusMissing = !commandFocus && pressed.needsCommandFocus();
    // A matching override settles the matter: without the needed focus the press does nothing, and
    // it does not fall through to the preset.
    if (matched) {
        if (focusMissing)
            return std::nullopt;
        return PodcastCore::action(*matched);
    }
    // A plain character reported from the number pad that is no number-pad key.
    if (numericPad && pressed.needsCommandFocus())
        return std::nullopt;
    auto presetOwner = owner(preset, pressed);
    // Once a command is overridden its preset chords are dead, also when the override is empty.
    // Without the isCustomized() test, an unbound command would still answer to its preset key.
    if (!presetOwner || isCustomized(*presetOwner) || focusMissing)
        return std::nullopt;
    return PodcastCore::action(*presetOwner);
}

void UserShortcuts::set(ShortcutCommand command, std::vector<ShortcutChord> list) {
    UserShortcuts next = *this;
    next.overrides[std::string(rawValue(command))] = std::move(list);
    next.validate();
    // Needs a validated set, so it comes second; both look at next, never at *this.
    checkUnique(next, command);
    *this = std::move(next);
}

// Can throw as well: if another command's override has meanwhile taken one of the preset chords
// that would come back, the reset is refused and the override stays.
void UserShortcuts::reset(ShortcutCommand command) {
    UserShortcuts next = *this;
    next.overrides.erase(std::string(rawValue(command)));
    next.validate();
    checkUnique(next, command);
    *this = std::move(next);
}

// Runs no checks. Kept overrides may share chords with the new preset; action() then prefers the
// override, and conflicts() lists the chord.
void UserShortcuts::select(ShortcutPreset p, bool keepingOverrides) {
    preset = p;
    if (!keepingOverrides)
        overrides.clear();
}

void UserShortcuts::validate() const {
    // Map keys are distinct, so more entries than commands means at least one key names no
    // command.
    if (overrides.size() > shortcutCommandCount)
        throw PodcastError(unknownCommand);
    for (const auto& entry : overrides)
        if (!shortcutCommandFromRawValue(entry.first))
            throw PodcastError(unknownCommand);
    // Holds only chords of overridden commands. Chords from the preset are checked for form, count
    // and repeats, but not against reserved chords or other commands.
    std::unordered_map<ShortcutChord, ShortcutCommand> taken;
    for (ShortcutCommand command : allShortcutCommands()) {
        const auto& list = chords(command);
        if (list.size() > 8 || hasRepeats(list))
            throw PodcastError(tooManyOrRepeated);
        const bool overridden = isCustomized(command);
        for (const auto& chord : list) {
            chord.validate();
            if (!overridden)
                continue;
            if (ShortcutCatalog::reserved(chord))
                throw PodcastError(chord.title() + " ist für das System oder Projektbefehle reserviert.");
            // Repeats within one list were refused above, so a failed insertion means that an
            // earlier command holds the chord, and it->second names it.
            auto [it, inserted] = taken.try_emplace(chord, command);
            if (!inserted)
                throw PodcastError(alreadyBound(chord, it->second));
        }
    }
}

std::vector<ShortcutConflict> UserShortcuts::conflicts() const {
    // seen keeps the chords in the order they first turn up, which fixes the order of the report;
    // position finds a chord's slot by index, which stays valid while the vector grows.
    std::vector<std::pair<ShortcutChord, std::vector<ShortcutCommand>>> seen;
    std::unordered_map<ShortcutChord, std::size_t> position;
    for (ShortcutCommand command : allShortcutCommands()) {
        for (const auto& chord : chords(command)) {
            auto [it, inserted] = position.try_emplace(chord, seen.size());
            if (inserted)
                seen.push_back({chord, {}});
            auto& holders = seen[it->second].second;
            // The chords of one command come one after another, so comparing with the last holder
            // is enough to list a command once per chord.
            if (holders.empty() || holders.back() != command)
                holders.push_back(command);
        }
    }
    const auto& fixedChords = ShortcutCatalog::fixed();
    std::vector<ShortcutConflict> report;
    for (auto& [chord, holders] : seen) {
        auto fixedOwner = fixedChords.find(chord);
        // A single holder is still a conflict when the chord is also a fixed one.
        if (holders.size() < 2 && fixedOwner == fixedChords.end())
            continue;
        ShortcutConflict conflict{chord, holders, std::nullopt, std::nullopt};
        if (fixedOwner != fixedChords.end())
            conflict.fixed = fixedOwner->second;
        // The winner comes from action() with focus on, not from the first holder; effective stays
        // empty if the press reaches no command.
        if (auto a = action(chord.key, chord.modifiers, true, chord.numericPad))
            conflict.effective = shortcutCommand(*a);
        report.push_back(std::move(conflict));
    }
    return report;
}

void UserShortcuts::toJSON(Base::JSON::Value& out) const {
    Base::JSON::setObject(out);
    Base::JSON::put(out, "preset", std::string(rawValue(preset)));
    Base::JSON::put(out, "overrides", overrides);
}

UserShortcuts UserShortcuts::fromJSON(const Base::JSON::Value& in) {
    Base::JSON::requireObject(in);
    UserShortcuts set;
    auto presetName = Base::JSON::optional<std::string>(in, "preset");
    // Read as plain strings, so an unknown command name does not fail here but later in
    // validate().
    set.overrides = Base::JSON::required<std::map<std::string, std::vector<ShortcutChord>>>(in, "overrides");
    if (presetName) {
        set.preset = shortcutPresetFromRawValue(*presetName).value_or(ShortcutPreset::proTools);
        return set;
    }
    // Records from before the camera commands existed: a user who had taken "1", "2" or "3" keeps it, and the
    // camera command is left without a key.
    for (ShortcutCommand camera :
         {ShortcutCommand::camera1, ShortcutCommand::camera2, ShortcutCommand::camera3}) {
        std::string raw(rawValue(camera));
        // A camera command with its own override, even an empty one, is left alone.
        if (set.overrides.count(raw) != 0)
            continue;
        const auto& cameraDefaults = ShortcutCatalog::defaults().at(camera);
        bool taken = std::any_of(set.overrides.begin(), set.overrides.end(), [&](const auto& entry) {
            return std::any_of(entry.second.begin(), entry.second.end(),
                               [&](const ShortcutChord& c) { return contains(cameraDefaults, c); });
        });
        // The empty list unbinds the camera command. It holds no chord, so it cannot count as
        // taking the key of a camera handled later in the loop.
        if (taken)
            set.overrides[raw] = {};
    }
    return set;
}

std::string UserShortcuts::encodeText() const {
    // Each part is written on its own and joined by hand, which fixes "preset" before "overrides"
    // whatever order the writer would give an object.
    Base::JSON::Document preset, list;
    Base::JSON::encode(preset.root(), std::string(rawValue(this->preset)));
    Base::JSON::encode(list.root(), overrides);
    return "{\"preset\":" + Base::JSON::write(preset.root(), false) +
           ",\"overrides\":" + Base::JSON::write(list.root(), false) + "}";
}

UserShortcuts UserShortcuts::decodeText(std::string_view text) {
    auto doc = Base::JSON::parse(text);
    return fromJSON(doc.root());
}

} // namespace PodcastCore
