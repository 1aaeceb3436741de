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
        std::vector<std::string> chords, single;
        // The camera angle keys act on the video editor only, so the focus help does not list them.
        const bool listed = !PodcastCore::rawValue(command).starts_with("camera");
        for (const auto& chord : shortcuts.effectiveChords(command)) {
            label += (label.empty() ? "" : " / ") + chord.title();
            // Only the keys that need the command focus are said "im a–z-Fokus": Rücktaste acts without it.
            (chord.needsCommandFocus() ? single : chords).push_back(chord.title());
            if (listed && chord.modifiers.isEmpty() && !chord.numericPad && chord.key != " " &&
                QString::fromStdString(chord.key).toUcs4().size() == 1)
                focus.push_back(PodcastCore::ShortcutChord(chord.key, {}, false).title() + " " +
                                std::string(PodcastCore::title(command)));
        }
        labels[command] = label.empty() ? unassigned : label;
        // Chords first, single keys last, so that "im a–z-Fokus" follows the keys it is about.
        std::vector<std::string> keys = chords;
        keys.insert(keys.end(), single.begin(), single.end());
        std::string words;
        for (std::size_t i = 0; i < keys.size(); ++i)
            words += (i == 0 ? "" : i + 1 == keys.size() ? " oder " : ", ") + keys[i];
        if (!single.empty())
            words += " im a–z-Fokus";
        keysInWords[command] = words.empty() ? unassigned : words;
        if (command == ShortcutCommand::undo && !chords.empty())
            undoKeys = chords.front();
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
