#pragma once

// The camera cut list of the production window: the multicam switch, one row per cut (camera, position
// in seconds to type over, "Vorhören", "Entfernen"), the selection shared with the programme lane and its
// deletion. It keeps nothing of its own: every redraw reads the store. The field and the buttons of a row
// are drawn by the list's delegate, so 20,000 cuts cost no widgets. Main thread only.
//
// Tab 2 of the production window: a QTableView whose model reads the store on every reset; seconds in the current
// locale.

#include <QAbstractTableModel>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QTableView;

namespace KorvelPodcast {

class StudioStore;

class CameraCutsModel final : public QAbstractTableModel {
    Q_OBJECT

  public:
    enum Column { cameraColumn, secondsColumn, unitColumn, auditionColumn, removeColumn, columns };

    explicit CameraCutsModel(StudioStore& store, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A typed position (in the current locale) moves the cut; the list then shows what the session holds.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // "Vorhören" and "Entfernen" of a row.
    void auditionCut(int row);
    void removeCut(int row);
    // Everything shown is read again.
    void reload();

  private:
    QPointer<StudioStore> store_;
    int shownRows_ = 0;
};

class CameraCutsPanel final : public QWidget {
    Q_OBJECT

  public:
    explicit CameraCutsPanel(StudioStore& store, QWidget* parent = nullptr);

    QTableView* list() const { return list_; }
    CameraCutsModel* model() const { return model_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void refresh();
    void showSelection();
    void takeSelection();

    QPointer<StudioStore> store_;
    CameraCutsModel* model_ = nullptr;
    QTableView* list_ = nullptr;
    QPushButton* toggle_ = nullptr;
    QLabel* count_ = nullptr;
    QPushButton* deleteSelected_ = nullptr;
    bool syncing_ = false;
};

} // namespace KorvelPodcast
