#pragma once

// The Audio Sync sheet: on its inputs page the reference, the method and the sources, and "Analysieren";
// on its results page one card per proposal with its check box and "Aktuelle Stelle vorhören", the edit
// group and drift switches and the commit. A window-modal dialog over the store's MediaSyncDisplay, held
// open while an analysis runs; the presentation opens it while the display is presented.

#include "KorvelPodcast/Widgets/SheetPresentation.hpp"

#include <QDialog>
#include <QWidget>

#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace KorvelPodcast {

class StudioStore;

// Escape and the window's close: "Schließen", refused while the analysis runs.
class MediaSyncSheet final : public DisplaySheet {
    Q_OBJECT

  public:
    MediaSyncSheet(StudioStore& store, QWidget* parent);

    void refresh();

  private:
    QWidget* buildInputs();
    QWidget* buildResults();
    void rebuildSources();
    void rebuildCards();
    void refreshInputs();
    void refreshResults();

    StudioStore& store_;
    QStackedWidget* pages_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* close_ = nullptr;
    QPushButton* reanalyse_ = nullptr;
    QPushButton* commit_ = nullptr;
    QPushButton* analyse_ = nullptr;

    // Inputs page.
    QComboBox* reference_ = nullptr;
    QComboBox* method_ = nullptr;
    QWidget* clapRow_ = nullptr;
    QDoubleSpinBox* seconds_ = nullptr;
    QCheckBox* host_ = nullptr;
    QLabel* clapHelp_ = nullptr;
    QCheckBox* microphones_ = nullptr;
    QScrollArea* sourceList_ = nullptr;
    std::vector<QCheckBox*> sourceBoxes_;
    QLabel* count_ = nullptr;

    // Results page.
    QScrollArea* cardList_ = nullptr;
    std::vector<QCheckBox*> cardBoxes_;
    QLabel* moving_ = nullptr;
    QLabel* staying_ = nullptr;
    QCheckBox* group_ = nullptr;
    QCheckBox* drift_ = nullptr;
    QLabel* driftHelp_ = nullptr;
    QLabel* modeHelp_ = nullptr;
    bool cardsDirty_ = true;
    bool sourcesDirty_ = true;
};

SheetPresenter<MediaSyncSheet>* presentMediaSync(StudioStore& store, QWidget* parent);

} // namespace KorvelPodcast
