#pragma once

// Where keys and menu items hand their editor actions. Until the editing commands land this is a stand-in
// that routes only play/stop, record, undo, redo and zoom ×2 / ×0.5 to the store and drops every other
// action, as the editing gate would while those commands are missing. Text-field routing is complete.
// Main thread only.

#include "PodcastCore/Shortcuts/ShortcutCommands.hpp"

class QWidget;

namespace KorvelPodcast {

class StudioStore;

namespace EditorDispatch {

inline constexpr double minimumZoom = 0.5;
inline constexpr double maximumZoom = 768'000;

// Whether the stand-in carries the action out (the rest is dropped).
bool routes(const PodcastCore::EditorAction& action);
void perform(StudioStore& store, const PodcastCore::EditorAction& action);
// Undo and redo go to a focused text widget's own history; other actions with text focus do nothing.
void performMenuEdit(StudioStore& store, const PodcastCore::EditorAction& action);

// A text view or line edit of the active window has the keyboard focus.
QWidget* focusedText();
inline bool isEditingText() {
    return focusedText() != nullptr;
}

// Recording may start only once start-up has finished with a session on screen; stopping is always allowed.
bool mayToggleRecording(const StudioStore& store);

} // namespace EditorDispatch

} // namespace KorvelPodcast
