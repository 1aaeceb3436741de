#pragma once

// "Brisolette Pro · Produktion": one window-modal sheet of the studio window with the version snapshots,
// the edit groups, the camera cut list and the diagnostics behind a segmented picker, over the store's
// ProductionDisplay. The presentation opens it while the display is presented. Escape and the window's
// close act as "Schließen", refused while version work runs.
//
// Each tab's panel is made afresh (VersionsPanel and GroupsPanel in ProductionPanels, CameraCutsPanel,
// DiagnosticsPanel).

#include "KorvelPodcast/Widgets/SheetPresentation.hpp"

#include <QDialog>
#include <QWidget>

class QButtonGroup;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace KorvelPodcast {

class StudioStore;

class ProductionSheet final : public DisplaySheet {
    Q_OBJECT

  public:
    static constexpr int sheetWidth = 790;
    static constexpr int sheetHeight = 620;

    ProductionSheet(StudioStore& store, QWidget* parent);

    QWidget* content() const { return content_; }
    QButtonGroup* tabs() const { return tabs_; }
    QPushButton* closeButton() const { return close_; }

  private:
    void refresh();
    void showTab(int tab);

    StudioStore& store_;
    QButtonGroup* tabs_ = nullptr;
    QVBoxLayout* place_ = nullptr;
    QWidget* content_ = nullptr;
    int shownTab_ = -1;
    QLabel* error_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* close_ = nullptr;
};

SheetPresenter<ProductionSheet>* presentProduction(StudioStore& store, QWidget* parent);

} // namespace KorvelPodcast
