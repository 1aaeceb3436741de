#pragma once

// The preview sheet of an exchange XML import: the numbered operations of the checked edit list, the
// refusal in red, and "Schnittliste übernehmen" (Return) or "Abbrechen" (Esc). A window-modal dialog
// over the store's SessionXMLDisplay; the presentation opens it while the display is presented.

#include "KorvelPodcast/Widgets/SheetPresentation.hpp"

#include <QDialog>
#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace KorvelPodcast {

class StudioStore;

class SessionXMLSheet final : public QDialog {
    Q_OBJECT

  public:
    SessionXMLSheet(StudioStore& store, QWidget* parent);

    void refresh();
    // Escape: "Abbrechen".
    void reject() override;

  private:
    StudioStore& store_;
    QLabel* count_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* rows_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* apply_ = nullptr;
};

SheetPresenter<SessionXMLSheet>* presentSessionXML(StudioStore& store, QWidget* parent);

} // namespace KorvelPodcast
