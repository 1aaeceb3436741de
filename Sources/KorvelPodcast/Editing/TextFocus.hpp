#pragma once

// Who holds the keyboard between the studio's shortcuts and its text fields.

namespace KorvelPodcast::Editing {

// A click hands the keyboard back to the studio: the focused text widget, if any, lets it go.
void resignTextFocus();

// Held while a text field commits its value: the field the user tabbed on to keeps the keyboard, so the
// keys typed next go into it and not to the editor's shortcuts.
class TextFocusHold {
  public:
    TextFocusHold();
    ~TextFocusHold();
    TextFocusHold(const TextFocusHold&) = delete;
    TextFocusHold& operator=(const TextFocusHold&) = delete;
};

} // namespace KorvelPodcast::Editing
