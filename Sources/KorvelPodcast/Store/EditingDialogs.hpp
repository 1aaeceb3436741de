#pragma once

// The small dialogs of the editing commands behind one presenter, so that tests answer them. The app's
// own are window-modal dialogs over the active window.
//
// "Neue Audiospur", "Spur umbenennen" and "Fades": buttons are added after the fields so the confirming one is the
// default (Return) and the field has the focus (as in Prompts' text alerts); closed, each gives the keys back to the
// window below. The fade length is read by std::from_chars (fixed, a comma as the point); typed positions and
// lengths are clamped to 0 … maximumSpanFrames before any addition.

#include <memory>
#include <optional>
#include <string>

namespace KorvelPodcast {

class EditingDialogs {
  public:
    virtual ~EditingDialogs() = default;

    struct NewTrack {
        std::string monoTitle, stereoTitle;
        bool monoEnabled = true, stereoEnabled = true;
        int preselected = 0; // 0 mono, 1 stereo
    };
    // "Neue Audiospur": the chosen item's index, none when cancelled.
    virtual std::optional<int> newTrack(const NewTrack& dialog) = 0;
    // "Spur umbenennen": the typed text, none when cancelled.
    virtual std::optional<std::string> renameTrack(const std::string& current) = 0;

    struct FadeChoice {
        int kind = 0; // 0 fades on clips, 1 crossfades at cuts
        std::string milliseconds;
    };
    // "Fades": the kind and the typed length, none when cancelled.
    virtual std::optional<FadeChoice> fades(int preselectedKind) = 0;
};

std::unique_ptr<EditingDialogs> makeWidgetEditingDialogs();

namespace Editing {
// The dialog's milliseconds as the fields read them ("2,5", "10.000"), 0 < value ≤ 10000.
std::optional<double> fadeMilliseconds(const std::string& text);
} // namespace Editing

} // namespace KorvelPodcast
