#pragma once

// The user's keyboard mapping: one preset plus per-command overrides. It answers which editor action a key
// press triggers, and offers the shortcut editor's edits, checks and conflict report. A plain value; the
// store keeps it under "keyboardShortcuts.v1" as the JSON text of encodeText().

#include "PodcastCore/Shortcuts/ShortcutPresets.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace PodcastCore {

// One entry of the conflict report.
struct ShortcutConflict {
    ShortcutChord chord;
    std::vector<ShortcutCommand> commands; // every command holding the chord, in command order
    std::optional<std::string> fixed;      // owner name when the chord is a fixed menu or system chord
    std::optional<ShortcutCommand> effective;

    const ShortcutChord& id() const { return chord; }
    // "Strg+X ist doppelt belegt: „Ausschneiden“, „Kopieren“. Es gilt „Ausschneiden“."
    std::string message() const;

    bool operator==(const ShortcutConflict&) const = default;
};

struct UserShortcuts {
    ShortcutPreset preset = ShortcutPreset::proTools;
    // Keyed by command raw value; an override replaces all of the command's preset chords, and an empty
    // list unbinds it. Keys that name no command are kept as read and refused by validate().
    std::map<std::string, std::vector<ShortcutChord>> overrides;

    UserShortcuts() = default;
    explicit UserShortcuts(ShortcutPreset p) : preset(p) {}

    bool isCustomized() const { return !overrides.empty(); }
    bool isCustomized(ShortcutCommand command) const;
    // The command's list in the preset's table (empty when unbound).
    const std::vector<ShortcutChord>& defaults(ShortcutCommand command) const;
    // The override when there is one, else defaults().
    const std::vector<ShortcutChord>& chords(ShortcutCommand command) const;
    // The chords of chords() that really reach the command; menus and hints show these.
    std::vector<ShortcutChord> effectiveChords(ShortcutCommand command) const;

    // Key resolution: overrides first (in command order), then the pad guard, then the preset's owner unless
    // that owner is overridden. Single plain keys act only with the command focus on.
    std::optional<EditorAction> action(std::string_view key, ShortcutModifiers modifiers, bool commandFocus,
                                       bool numericPad) const;

    // All or nothing: on a PodcastError the set is unchanged.
    void set(ShortcutCommand command, std::vector<ShortcutChord> chords);
    void reset(ShortcutCommand command);
    void resetAll() { overrides.clear(); }
    void select(ShortcutPreset p, bool keepingOverrides);

    // Throws PodcastError with the first problem of the whole set.
    void validate() const;
    std::vector<ShortcutConflict> conflicts() const;

    bool operator==(const UserShortcuts&) const = default;

    // The record: "preset" then "overrides". Reading: an unknown preset string reads as proTools; a record
    // without "preset" is migrated (camera keys taken by an override unbind the camera command).
    void toJSON(Base::JSON::Value& out) const;
    static UserShortcuts fromJSON(const Base::JSON::Value& in);
    // Compact JSON text with the keys in the record's order. decodeText throws Base::JSON::DecodingError.
    std::string encodeText() const;
    static UserShortcuts decodeText(std::string_view text);
};

} // namespace PodcastCore
