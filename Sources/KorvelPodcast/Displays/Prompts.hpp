#pragma once

// Every question the app puts to the user goes through this seam: alerts (with an optional text field)
// and the open and save panels. The app shows them as modal widgets; tests answer them by button role.
// A modal prompt runs a nested event loop: callers re-check their state (canEdit, isBusy, workRoot)
// after it returns. Main thread only.
//
// Alerts with a text field (a chapter, marker, template or session name) are a QDialog of Prompts.cpp whose buttons
// follow the field; plain alerts a QMessageBox. defaultButton is the first button that does not destroy: "Ersetzen"
// or a deletion is never the default, so it takes a deliberate press.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KorvelPodcast {

enum class ButtonRole { accept, reject, destructive };

struct AlertButton {
    std::string title;
    ButtonRole role = ButtonRole::accept;
};

struct AlertTextField {
    std::string text; // prefilled
    int width = 0;
    int height = 0;
};

// A pop-up list inside the alert; the first item is chosen at the start.
struct AlertChoice {
    std::vector<std::string> items;
    int width = 0;
    int height = 0;
};

struct Alert {
    std::string title;
    std::string message;
    std::vector<AlertButton> buttons; // in order; see defaultButton
    std::optional<AlertTextField> field;
    std::optional<AlertChoice> choice;
};

// The button Return answers while no button has the keyboard: the first one that does not destroy, so that
// replacing or deleting a session always takes a deliberate press; none when every button destroys.
std::optional<std::size_t> defaultButton(const Alert& alert);

struct AlertAnswer {
    std::size_t button = 0; // index into the alert's buttons
    std::string text;       // the text field's content
    std::size_t choice = 0; // index into the choice's items
};

struct OpenPanel {
    std::string message;
    // The window's title where the message goes into the dialog as a label (`messageLabel`), and a line
    // below the message there.
    std::string title;
    std::string detail;
    std::string startFolder;
    bool chooseFiles = true;
    bool chooseFolders = false;
    bool createFolders = false;
    bool multiple = false;
    std::vector<std::string> suffixes; // empty: any file
    // The message as a label inside Qt's own dialog instead of the window title.
    bool messageLabel = false;
    std::string filterTitle; // the name shown for the suffixes
    // With files: a folder for which this holds is chosen as it is instead of being entered.
    std::function<bool(const std::string&)> choosesFolder;
};

struct SavePanel {
    std::string message;
    std::string startFolder;
    std::string proposedName;
    std::vector<std::string> suffixes; // the first is added to a name typed without one
};

class Prompts {
  public:
    virtual ~Prompts() = default;
    virtual AlertAnswer alert(const Alert& alert) = 0;
    // The chosen paths; empty when cancelled.
    virtual std::vector<std::string> open(const OpenPanel& panel) = 0;
    virtual std::optional<std::string> save(const SavePanel& panel) = 0;
};

// Modal Qt widgets over the active window.
std::unique_ptr<Prompts> makeWidgetPrompts();

} // namespace KorvelPodcast
