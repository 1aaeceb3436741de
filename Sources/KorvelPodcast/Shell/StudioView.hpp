#pragma once

// The studio window's content: header (72), edit tools (48), transport, the timeline beside the inspector
// column in a splitter, the mixer buses row and the status bar (36), each bar in its named slot, with the
// media import overlay over everything. It keeps the window at 1100 × 720 at least and carries the window
// state (title bar, mixer row against the video switch) and the keyboard bridge. Main thread only.
//
// It puts AutopilotSidebar in the inspector slot and attaches the autopilot's presenters; the shell fills the
// AutopilotPanels (the transcript and assistant panels, made when the side column first shows them) and adds the
// external access indicator after the first paint (activateExternalAccessAfterFirstPaint). Rows and sections made
// before the window shows follow their parent's show instead of polishing early.

#include <QPointer>
#include <QWidget>

class QSplitter;

namespace KorvelPodcast {

class KeyboardBridge;
class MediaDropTarget;
class MediaImportOverlay;
class SessionTitleBinder;
class StudioHeaderBar;
class StudioStatusBar;
class StudioStore;

class StudioView final : public QWidget {
    Q_OBJECT

  public:
    static constexpr int minimumWidth = 1100;
    static constexpr int minimumHeight = 720;
    static constexpr int headerHeight = 72;
    static constexpr int toolsHeight = 48;
    static constexpr int statusHeight = 36;
    static constexpr int timelineMinimum = 670;
    static constexpr int inspectorMinimum = 245;
    static constexpr int inspectorIdeal = 290;
    static constexpr int inspectorMaximum = 370;
    // The side column's width as the user left it, in the settings.
    static constexpr const char* sideColumnKey = "studio.sideColumnWidth";

    explicit StudioView(StudioStore& store, QWidget* parent = nullptr);
    ~StudioView() override;

    bool showMixer() const { return showMixer_; }
    void setShowMixer(bool on);

    QSplitter* splitter() const { return splitter_; }
    StudioHeaderBar* headerBar() const { return headerBar_; }
    MediaImportOverlay* overlay() const { return overlay_; }
    // The status bar's place for the external access indicator; the view takes ownership.
    void setExternalAccessIndicator(QWidget* indicator);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void sessionChanged();

    QPointer<StudioStore> store_;
    bool showMixer_ = true;
    bool videoEnabled_ = false;
    bool keysGiven_ = false; // the first show hands the editor keys to the lanes
    QSplitter* splitter_ = nullptr;
    QWidget* mixerSlot_ = nullptr;
    StudioHeaderBar* headerBar_ = nullptr;
    StudioStatusBar* statusBar_ = nullptr;
    MediaDropTarget* timelineSlot_ = nullptr;
    MediaImportOverlay* overlay_ = nullptr;
    SessionTitleBinder* title_ = nullptr;
    KeyboardBridge* keyboard_ = nullptr;
};

} // namespace KorvelPodcast
