#pragma once

// The one dispatcher of editor actions from keys, bars, menus and the assistant: each action reaches its
// clip, video, edit-group or camera-cut command, behind the guard that recording starts only once
// start-up has finished with a session on screen. Main thread only.
//
// Keys, the cutting menu (through performMenuEdit), the window's bars and the assistant all call perform(store,
// action); it sits below Window/ so the bars call it too.

#include "PodcastCore/Shortcuts/ShortcutCommands.hpp"

namespace KorvelPodcast {

class StudioStore;

namespace EditorDispatch {

void perform(StudioStore& store, const PodcastCore::EditorAction& action);
// The menu's entry: undo and redo go to a focused text widget's own history, the transcript text's to the
// store's; other actions with text focus do nothing.
void performMenuEdit(StudioStore& store, const PodcastCore::EditorAction& action);

// A text view or line edit of the active window has the keyboard focus.
bool isEditingText();

// Recording may start only once start-up has finished with a session on screen; stopping is always allowed.
bool mayToggleRecording(const StudioStore& store);

} // namespace EditorDispatch

} // namespace KorvelPodcast
