#pragma once

// Who holds the keyboard between the studio's shortcuts and its text fields; main thread only. The names
// are the editor's (Editing::); they lie this low so that the kit's fields and buttons hold the keyboard too.
//
// textFocusHeld and TextFocusHold keep a text field's keyboard through its commit and a bar's click;
// Editing::resignTextFocus is only the command focus chip's deliberate hand-over.

namespace KorvelPodcast::Editing {

// A click hands the keyboard back to the studio: the focused text widget, if any, lets it go (not while a
// TextFocusHold lives).
void resignTextFocus();

// True while a TextFocusHold lives: a verb leaves the keyboard where it is.
bool textFocusHeld();

// Held while a text field commits its value, and while a bar's button handles its click: the field the user
// typed in keeps the keyboard, so the keys typed next go into it and not to the editor's shortcuts.
class TextFocusHold {
  public:
    TextFocusHold();
    ~TextFocusHold();
    TextFocusHold(const TextFocusHold&) = delete;
    TextFocusHold& operator=(const TextFocusHold&) = delete;
};

} // namespace KorvelPodcast::Editing
