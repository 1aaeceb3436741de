#pragma once

// The shortcut chord of a Qt key event, shared by the studio window's keyboard bridge and the shortcut
// recorder of the settings.

#include "PodcastCore/Shortcuts/ShortcutCommands.hpp"

class QKeyEvent;

namespace KorvelPodcast::StudioKeyEvents {

// The chord of a key event: Ctrl command, Shift shift, Alt option, Meta control; named keys from the key
// table (Backspace and Delete both "delete", Backtab "tab", keypad Enter "enter"), else the key's own
// character, never the control character that Ctrl makes of the text.
PodcastCore::ShortcutChord chord(const QKeyEvent& event);

} // namespace KorvelPodcast::StudioKeyEvents
