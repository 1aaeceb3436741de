#pragma once

// The new-session dialog: name, folder, recording format, inputs and outputs, track counts, video and a
// template, then create or open instead. It holds no state: every control shows and edits the
// SessionCreationDisplay, and the same content sits in the start-up creation window or in a window-modal
// dialog over the main window (presentSessionCreation). Main thread only.
//
// The presentation opens the dialog only while a session is ready, opens none while `busy`, and refuses the user's
// Esc and close while `busy` but never its own release when the display lets go; the creation window's closeEvent is
// always ignored and turned into isPresented = false. A creation clears isPresented before installNewSession marks
// the session ready, so no dialog opens over the new studio window.
//
// Return ("Anlegen") and Escape ("Abbrechen") work in either host, the focus starts in the name field, and Return on
// a focused button presses that button (Widgets/FocusedButtons.hpp). Recent rows that share a title (Save As keeps
// it) name on a second line the fewest trailing folders that tell them apart; the tooltip has the whole path. Icons
// are freedesktop names with drawn SVG fallbacks (Widgets/SymbolIcons.hpp).

#include "KorvelPodcast/Widgets/SheetPresentation.hpp"

#include <QDialog>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QVBoxLayout;

namespace PodcastCore {
struct SessionCreationSettings;
}

namespace KorvelPodcast {

namespace WindowParts {
class ElidingLabel;
}

class SessionCreationDisplay;
class StudioStore;

class SessionCreationContent final : public QWidget {
    Q_OBJECT

  public:
    static constexpr int contentWidth = 853;
    static constexpr int contentHeight = 710;
    static constexpr int sidebarGrey = 14; // sRGB white level 0.055

    SessionCreationContent(StudioStore& store, SessionCreationDisplay& display, QWidget* parent = nullptr);

  protected:
    // Return presses "Anlegen" and Escape "Abbrechen" in either host, unless a creation runs; Return on a
    // focused button never comes here, it presses that button (WindowParts::returnPressesFocusedButton).
    void keyPressEvent(QKeyEvent* event) override;
    // Opens with the focus in the name field, its text selected.
    void showEvent(QShowEvent* event) override;

  private:
    void build();
    QWidget* buildSidebar();
    void buildNameAndFolder(QVBoxLayout* stack);
    void buildAudioFields(QVBoxLayout* stack);
    void buildVideoFields(QVBoxLayout* stack);
    void buildTemplates(QVBoxLayout* stack);
    void buildFooter(QVBoxLayout* column);
    void connectFields();
    void refresh();
    void refreshDevices();
    void refreshTemplates();
    // Writes the whole settings value back once per edit.
    void edit(const std::function<void(PodcastCore::SessionCreationSettings&)>& change);
    void open();
    void refreshRecent();
    void refreshEarlierWork();

    StudioStore& store_;
    SessionCreationDisplay& display_;
    bool refreshing_ = false;

    QPushButton* sidebarOpen_ = nullptr;
    QPushButton* restore_ = nullptr;
    QWidget* recent_ = nullptr; // the last sessions that are still there, each a button that opens it
    QWidget* earlier_ = nullptr; // the other unsaved sessions after a crash, each a button that recovers it
    std::vector<std::string> earlierShown_;
    QStringList recentShown_;
    QScrollArea* scroll_ = nullptr;
    QLineEdit* name_ = nullptr;
    WindowParts::ElidingLabel* folder_ = nullptr;
    QComboBox* fileType_ = nullptr;
    QComboBox* bitDepth_ = nullptr;
    QComboBox* sampleRate_ = nullptr;
    QComboBox* ioMode_ = nullptr;
    QSpinBox* mono_ = nullptr;
    QSpinBox* stereo_ = nullptr;
    QWidget* deviceFields_ = nullptr;
    QComboBox* input_ = nullptr;
    QComboBox* output_ = nullptr;
    QCheckBox* video_ = nullptr;
    QWidget* pictureFields_ = nullptr;
    QComboBox* canvas_ = nullptr;
    QComboBox* resolution_ = nullptr;
    QComboBox* frameRate_ = nullptr;
    QListWidget* templates_ = nullptr;
    QLabel* templateError_ = nullptr;
    QLabel* error_ = nullptr;
    QWidget* progress_ = nullptr;
    QWidget* footer_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* create_ = nullptr;
};

// The dialog over the main window: a zero-size child of `parent` (named sessionCreationPresentation) that
// shows the content window-modal while the display is presented and a session is ready (never beside the
// start-up creation window). While a creation runs, Esc and the close button are refused. After the dialog
// went, an open request is served.
SheetPresenter<DisplaySheet>* presentSessionCreation(StudioStore& store, QWidget* parent);

} // namespace KorvelPodcast
