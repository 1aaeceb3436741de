#pragma once

// The labels of the user's key bindings, as help texts and tooltips show them. Rebuilt by the store on
// every change of its shortcut set; a plain value.

#include "PodcastCore/Shortcuts/CustomShortcuts.hpp"

#include <map>
#include <string>

namespace KorvelPodcast {

struct ShortcutHints {
    static constexpr const char* unassigned = "Nicht belegt";
    static constexpr const char* noFocusKeys = "Diese Belegung hat keine Einzeltasten.";
    static constexpr std::size_t focusKeyLimit = 6;

    PodcastCore::ShortcutPreset preset = PodcastCore::ShortcutPreset::proTools;
    // Each command's effective chords joined by " / ", or "Nicht belegt".
    std::map<PodcastCore::ShortcutCommand, std::string> labels;
    // Each command's keys in a sentence: the keys that act anywhere, then those that need the command focus "im
    // a–z-Fokus" ("Meta+N oder N im a–z-Fokus", "Strg+B oder Rücktaste"), or "Nicht belegt".
    std::map<PodcastCore::ShortcutCommand, std::string> keysInWords;
    // The plain single keys of the set ("B Schnitt am Cursor"), in command order: six, then " …".
    std::string focusKeys;
    // What undoes, for a sentence that says so: the first key of the set that acts without the command focus
    // ("Strg+Z"), else the menu's command.
    std::string undoKeys = "Bearbeiten › Rückgängig";

    ShortcutHints() : ShortcutHints(PodcastCore::UserShortcuts()) {}
    explicit ShortcutHints(const PodcastCore::UserShortcuts& shortcuts);

    std::string focusHelp() const;
    // The text, " · " and the command's label; the text alone when the command is not bound.
    std::string help(const std::string& text, PodcastCore::ShortcutCommand command) const;

    bool operator==(const ShortcutHints&) const = default;
};

} // namespace KorvelPodcast
