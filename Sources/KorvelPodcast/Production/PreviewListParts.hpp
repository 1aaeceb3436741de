#pragma once

// What the edit previews' lists (fillers, pauses, silence, speaker follow) build alike: the status rows
// (progress bar and its line, the error with its retry), the model-based row view, the plan's "Ausführen"
// and "Abbrechen" row and the base of their row models. Below the Assistant and Previews folders: the
// lists connect the buttons to their commands themselves.

#include <QAbstractTableModel>
#include <QFont>
#include <QString>

#include <optional>
#include <string>
#include <utility>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;
class QVBoxLayout;
class QWidget;

namespace KorvelPodcast::PreviewListParts {

QString q(const std::string& text);
// A font of `size` pixels, bold or not.
QFont pixels(int size, bool bold = false);

inline constexpr const char* errorStyle = "color: rgba(255, 115, 115, 255);";

// The progress bar (0 … 1000, no text) with its line while the preview computes, else its error with the
// retry button. Made in the list; the list lays them out and connects the retry.
struct StatusRows {
    QProgressBar* bar = nullptr;
    QLabel* busy = nullptr;
    QLabel* error = nullptr;
    QPushButton* retry = nullptr;

    StatusRows() = default;
    // `busyText` in `busyFont`, grey when `grey`; the error in `style`.
    StatusRows(QWidget* parent, const QString& busyText, const QFont& busyFont, bool grey,
               const QString& retryText, const QString& style = QString::fromLatin1(errorStyle));
    // Adds the four to `column` in their order.
    void addTo(QVBoxLayout* column) const;
    // Shows what `progress` and `error` say; whether the error shows.
    bool show(const std::optional<double>& progress, const std::optional<std::string>& error) const;
};

// The row view over `model`: no headers, grid or selection, 220 px high at most, rows of 20 px, the
// scroll bar always there and `stretch` taking the width left.
QTableView* rowView(QWidget* parent, QAbstractItemModel* model, int stretch);

// A row's before or after audition cell for `role`: "▷" or "▶" with its tooltip, "…" while it renders.
QVariant auditionCell(bool after, bool preparing, int role);

// The plan's "Ausführen" (the default) and "Abbrechen", added to `column` as one row.
std::pair<QPushButton*, QPushButton*> planButtons(QWidget* parent, QVBoxLayout* column);

// A row model over a list the preview holds: resets when the list is another, else repaints every cell.
class RowModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    RowModel(int columns, QObject* parent);
    int columnCount(const QModelIndex& parent = {}) const override;

  protected:
    template <class Rows> void refreshRows(std::optional<Rows>& shown, std::optional<Rows> now) {
        if (now != shown) {
            beginResetModel();
            shown = std::move(now);
            endResetModel();
        } else if (rowCount() > 0) {
            emit dataChanged(index(0, 0), index(rowCount() - 1, columns_ - 1));
        }
    }

  private:
    int columns_;
};

} // namespace KorvelPodcast::PreviewListParts
