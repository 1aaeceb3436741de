/*
 * Builds the widgets and cell values that several preview lists share and leaves the wiring to
 * them. A list creates its StatusRows, places them with addTo() and then calls show() whenever its
 * progress or error changes, connecting the retry and plan buttons itself. Widgets belong to the
 * Qt parent passed in, so the pointers handed back are not to be deleted by the holder.
 */
#include "KorvelPodcast/Production/PreviewListParts.hpp"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace KorvelPodcast::PreviewListParts {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

QFont pixels(int size, bool bold) {
    QFont font;
    font.setPixelSize(size);
    font.setBold(bold);
    return font;
}

// The text of the error stays empty and nothing is hidden yet; the first show() decides what is
// visible.
StatusRows::StatusRows(QWidget* parent, const QString& busyText, const QFont& busyFont, bool grey,
                       const QString& retryText, const QString& style)
    : bar(new QProgressBar(parent)), busy(new QLabel(busyText, parent)), error(new QLabel(parent)),
      retry(new QPushButton(retryText, parent)) {
    bar->setRange(0, 1000);
    bar->setTextVisible(false);
    busy->setFont(busyFont);
    if (grey)
        busy->setStyleSheet(QStringLiteral("color: gray;"));
    error->setWordWrap(true);
    error->setStyleSheet(style);
}

void StatusRows::addTo(QVBoxLayout* column) const {
    // The casts give the braced list a single element type, which four different widget classes
    // would not have.
    for (QWidget* w : {static_cast<QWidget*>(bar), static_cast<QWidget*>(busy), static_cast<QWidget*>(error),
                       static_cast<QWidget*>(retry)})
        column->addWidget(w);
}

// Progress outranks a failure: while a value is present the error and its retry stay hidden, even
// if an old error is still set. With neither, all four widgets are hidden.
bool StatusRows::show(const std::optional<double>& progress,
                      const std::optional<std::string>& failure) const {
    const bool computing = progress.has_value();
    bar->setVisible(computing);
    busy->setVisible(computing);
    if (computing)
        bar->setValue(static_cast<int>(std::lround(std::clamp(*progress, 0.0, 1.0) * 1000)));
    const bool failed = !computing && failure;
    error->setVisible(failed);
    retry->setVisible(failed);
    if (failed)
        error->setText(q(*failure));
    return failed;
}

QTableView* rowView(QWidget* parent, QAbstractItemModel* model, int stretch) {
    auto* view = new QTableView(parent);
    // The model must come first and already have the column `stretch`, because the header can set
    // a mode only for a section that exists.
    view->setModel(model);
    view->horizontalHeader()->hide();
    view->verticalHeader()->hide();
    view->setShowGrid(false);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view->setMaximumHeight(220);
    // The narrow columns take what they show and the stretching one the rest, wrapping its text: with
    // default widths the side column pushed the text and the audition cells past the right edge.
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setWordWrap(true);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Has to follow the call for all columns, which would otherwise overwrite this one's mode.
    view->horizontalHeader()->setSectionResizeMode(stretch, QHeaderView::Stretch);
    view->verticalHeader()->setMinimumSectionSize(20);
    view->verticalHeader()->setDefaultSectionSize(20);
    view->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    return view;
}

// Roles other than text and tooltip get an empty variant, which leaves the view's defaults. A cell
// still being prepared has no tooltip.
QVariant auditionCell(bool after, bool preparing, int role) {
    if (role == Qt::DisplayRole)
        return preparing ? QStringLiteral("…") : (after ? QStringLiteral("▶") : QStringLiteral("▷"));
    if (role == Qt::ToolTipRole && !preparing)
        return after ? QStringLiteral("Nachher vorhören") : QStringLiteral("Vorher vorhören");
    return {};
}

// Returns the execute button first, then cancel. The trailing stretch keeps both at the left, and
// `column` takes over the row's layout.
std::pair<QPushButton*, QPushButton*> planButtons(QWidget* parent, QVBoxLayout* column) {
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 2, 0, 0);
    auto* execute = new QPushButton(QStringLiteral("Ausführen"), parent);
    execute->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), parent);
    buttons->addWidget(execute);
    buttons->addWidget(cancel);
    buttons->addStretch();
    column->addLayout(buttons);
    return {execute, cancel};
}

RowModel::RowModel(int columns, QObject* parent) : QAbstractTableModel(parent), columns_(columns) {}

// A valid parent is a cell, and cells of a table have no children, so Qt expects 0 there.
int RowModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns_;
}

} // namespace KorvelPodcast::PreviewListParts
