#include "KorvelPodcast/Store/ShortcutHints.hpp"

#include "PodcastCore/Shortcuts/ShortcutPresets.hpp"

#include <algorithm>
#include <vector>

namespace KorvelPodcast {

using PodcastCore::ShortcutCommand;

ShortcutHints::ShortcutHints(const PodcastCore::UserShortcuts& shortcuts) : preset(shortcuts.preset) {
    std::vector<std::string> focus;
    for (ShortcutCommand command : PodcastCore::allShortcutCommands()) {
        std::string label;
        for (const auto& chord : shortcuts.effectiveChords(command)) {
            std::string title = chord.title();
            label += (label.empty() ? "" : " / ") + title;
            if (chord.needsCommandFocus() && std::find(focus.begin(), focus.end(), title) == focus.end())
                focus.push_back(title);
        }
        labels[command] = label.empty() ? unassigned : label;
    }
    for (const auto& key : focus)
        focusKeys += (focusKeys.empty() ? "" : ", ") + key;
}

std::string ShortcutHints::focusHelp() const {
    return "Befehls-Tastaturfokus (" + std::string(PodcastCore::title(preset)) +
           "): Tasten ohne Zusatztaste gelten nur, solange a–z an ist. " + focusKeys;
}

std::string ShortcutHints::help(const std::string& text, ShortcutCommand command) const {
    auto it = labels.find(command);
    if (it == labels.end() || it->second == unassigned)
        return text;
    return text + " · " + it->second;
}

} // namespace KorvelPodcast
