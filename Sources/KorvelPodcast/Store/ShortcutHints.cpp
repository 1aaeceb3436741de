#include "KorvelPodcast/Store/ShortcutHints.hpp"

#include "PodcastCore/Shortcuts/ShortcutPresets.hpp"

#include <QList>
#include <QString>

#include <vector>

namespace KorvelPodcast {

using PodcastCore::ShortcutCommand;

ShortcutHints::ShortcutHints(const PodcastCore::UserShortcuts& shortcuts) : preset(shortcuts.preset) {
    std::vector<std::string> focus;
    for (ShortcutCommand command : PodcastCore::allShortcutCommands()) {
        std::string label;
        // The camera angle keys act on the video editor only, so the focus help does not list them.
        const bool listed = !PodcastCore::rawValue(command).starts_with("camera");
        for (const auto& chord : shortcuts.effectiveChords(command)) {
            label += (label.empty() ? "" : " / ") + chord.title();
            if (listed && chord.modifiers.isEmpty() && !chord.numericPad && chord.key != " " &&
                QString::fromStdString(chord.key).toUcs4().size() == 1)
                focus.push_back(PodcastCore::ShortcutChord(chord.key, {}, false).title() + " " +
                                std::string(PodcastCore::title(command)));
        }
        labels[command] = label.empty() ? unassigned : label;
    }
    if (focus.empty())
        focusKeys = noFocusKeys;
    for (std::size_t i = 0; i < focus.size() && i < focusKeyLimit; ++i)
        focusKeys += (i == 0 ? "" : ", ") + focus[i];
    if (focus.size() > focusKeyLimit)
        focusKeys += " …";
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
