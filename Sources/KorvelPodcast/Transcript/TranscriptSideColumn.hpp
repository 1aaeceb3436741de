#pragma once

// The studio window's side column until the autopilot sidebar takes it over: a "Transkript" button above
// one content area that shows the transcript panel while the autopilot display's `showTranscript` is set,
// else the inspector handed in. Main thread only.

#include <QPointer>
#include <QWidget>

class QPushButton;
class QStackedWidget;

namespace KorvelPodcast {

class StudioStore;
class TranscriptPanel;

class TranscriptSideColumn final : public QWidget {
    Q_OBJECT

  public:
    // Takes ownership of the inspector.
    TranscriptSideColumn(StudioStore& store, QWidget* inspector, QWidget* parent = nullptr);

    TranscriptPanel* panel() const { return panel_; }
    QWidget* shown() const;
    // Follows the flag now.
    void follow();

  private:
    QPointer<StudioStore> store_;
    QPushButton* toggle_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QWidget* inspector_ = nullptr;
    TranscriptPanel* panel_ = nullptr;
};

} // namespace KorvelPodcast
