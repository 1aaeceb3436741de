/*
 * Shows the session's camera cuts as table rows and turns typing, clicks and keys on them into
 * edits of the store. A row number is simply the cut's index in the session's list, which is read
 * anew on each call; only the row count last shown is remembered. Edits run from the delegate or
 * the key filter through the model or directly to the store, and the store's sessionChanged signal
 * triggers a reload and then a refresh. That order matters, because refresh selects rows the model
 * must already have announced. The selection travels both ways, with syncing_ keeping the view's
 * echo out of the store.
 */
#include "KorvelPodcast/Production/CameraCutsPanel.hpp"

#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Displays/ProductionDisplay.hpp"
#include "KorvelPodcast/Editing/TimelineEdits.hpp"
#include "KorvelPodcast/Production/StudioMulticam.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Widgets/NumberText.hpp"
#include "KorvelPodcast/Widgets/TextFocus.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <set>

namespace KorvelPodcast {

namespace {

constexpr double framesPerSecond = 48'000;

// Converts at 48,000 frames to the second, so frame 72,000 stands for one and a half seconds.
QString secondsText(std::int64_t frame) {
    return NumberText::format(static_cast<double>(frame) / framesPerSecond, 3);
}

// Draws the seconds field and the row's buttons in the list's cells; a press on a button runs it.
class CutRowDelegate final : public QStyledItemDelegate {
  public:
    CutRowDelegate(CameraCutsModel& model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The option may come without a widget; the application's style then does the drawing.
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        // Two sources decide this: the cell's own flags, which switch off single cells of the cut
        // at frame 0, and the view's state, which is off for the whole list while the panel is
        // disabled.
        const bool enabled =
            index.flags().testFlag(Qt::ItemIsEnabled) && (option.state & QStyle::State_Enabled);
        switch (index.column()) {
        case CameraCutsModel::secondsColumn: {
            QStyleOptionFrame frame;
            frame.initFrom(widget);
            frame.rect = option.rect.adjusted(2, 2, -2, -2);
            frame.lineWidth = 1;
            // This assignment replaces the state that initFrom copied from the table. Otherwise
            // focus or hover on the table would show on each field at once.
            frame.state = enabled ? QStyle::State_Enabled | QStyle::State_Sunken : QStyle::State_Sunken;
            style->drawPrimitive(QStyle::PE_PanelLineEdit, &frame, painter, widget);
            painter->save();
            painter->setPen(
                option.palette.color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::Text));
            painter->drawText(frame.rect.adjusted(4, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter,
                              index.data().toString());
            painter->restore();
            return;
        }
        case CameraCutsModel::auditionColumn:
        case CameraCutsModel::removeColumn: {
            QStyleOptionViewItem cell = option;
            initStyleOption(&cell, index);
            // The empty item is drawn first so that the selection background fills the cell around
            // the button. Its text is cleared because the button draws the same label itself.
            cell.text.clear();
            style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
            QStyleOptionButton button;
            button.initFrom(widget);
            button.rect = option.rect.adjusted(2, 2, -2, -2);
            button.text = index.data().toString();
            button.state = enabled ? QStyle::State_Enabled | QStyle::State_Raised : QStyle::State_Raised;
            style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
            return;
        }
        default:
            QStyledItemDelegate::paint(painter, option, index);
        }
    }

    // The two button columns are handled here, the rest goes to the base class. The action runs
    // when the left button is released inside an enabled cell; the press before it is only
    // consumed.
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        const int column = index.column();
        if ((column == CameraCutsModel::auditionColumn || column == CameraCutsModel::removeColumn) &&
            event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton && option.rect.contains(mouse->position().toPoint()) &&
                index.flags().testFlag(Qt::ItemIsEnabled)) {
                // Removing can make this very index stale, so nothing uses it after the call.
                if (column == CameraCutsModel::auditionColumn)
                    model_.auditionCut(index.row());
                else
                    model_.removeCut(index.row());
                return true;
            }
        }
        if ((column == CameraCutsModel::auditionColumn || column == CameraCutsModel::removeColumn) &&
            (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick))
            return true; // the buttons do not change the selection
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }

    // Only the widget is chosen here. The base class fills it from the EditRole text and passes
    // what was typed to setData, both through QLineEdit's user property.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* field = new QLineEdit(parent);
        field->setPlaceholderText(QStringLiteral("Sekunden"));
        field->setAlignment(Qt::AlignRight);
        return field;
    }

  private:
    // Kept with its concrete type, since the model passed to editorEvent is a QAbstractItemModel
    // and knows neither auditionCut nor removeCut.
    CameraCutsModel& model_;
};

} // namespace

// ---- model ----

CameraCutsModel::CameraCutsModel(StudioStore& store, QObject* parent)
    : QAbstractTableModel(parent), store_(&store), shownRows_(rowCount()) {}

// Rows exist only below the invisible root, and none once the store is gone, so the row checks in
// the other methods also fail then. The constructor calls this to fill shownRows_, which works
// because store_ is declared, and so initialised, before it.
int CameraCutsModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !store_)
        return 0;
    return static_cast<int>(store_->session().video.multicam.cuts.size());
}

int CameraCutsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns;
}

// The row is checked against the live list, not against shownRows_: the session may already hold
// fewer cuts while the view still asks for the old rows.
QVariant CameraCutsModel::data(const QModelIndex& index, int role) const {
    if (!store_ || !index.isValid() || index.row() >= rowCount())
        return {};
    const auto& program = store_->session().video.multicam;
    const auto& cut = program.cuts[static_cast<std::size_t>(index.row())];
    // Both roles return the same text, so the seconds field opens with exactly what the cell
    // showed.
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        switch (index.column()) {
        case cameraColumn: {
            const auto& cameras = program.cameraTracks;
            const auto found = std::find(cameras.begin(), cameras.end(), cut.trackID);
            // The number is the track's place in cameraTracks counted from 1: a track at index 2
            // gives "Kamera 3". A cut whose track is not in that list is shown as camera 1.
            const int number = found == cameras.end() ? 1 : static_cast<int>(found - cameras.begin()) + 1;
            return QStringLiteral("Kamera %1").arg(number);
        }
        case secondsColumn:
            return secondsText(cut.frame);
        case unitColumn:
            return QStringLiteral("s");
        case auditionColumn:
            return QStringLiteral("Vorhören");
        case removeColumn:
            return QStringLiteral("Entfernen");
        default:
            return {};
        }
    }
    if (role == Qt::TextAlignmentRole && index.column() == secondsColumn)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags CameraCutsModel::flags(const QModelIndex& index) const {
    if (!store_ || !index.isValid() || index.row() >= rowCount())
        return Qt::NoItemFlags;
    // The cut at frame 0 is the start of the programme: it can be neither moved nor removed from
    // this list, while auditioning it stays possible.
    const bool start =
        store_->session().video.multicam.cuts[static_cast<std::size_t>(index.row())].frame == 0;
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // Leaving out ItemIsEnabled does three things at once: paint greys the cell, editorEvent
    // ignores its button, and no editor opens.
    if ((index.column() == secondsColumn || index.column() == removeColumn) && start)
        return Qt::ItemIsSelectable;
    if (index.column() == secondsColumn && store_->canEdit())
        flags |= Qt::ItemIsEditable;
    return flags;
}

// Moves a cut to the typed position. Except when the call does not fit at all, it ends in a reload
// and returns true, so true means that the input was dealt with, not that the cut moved.
bool CameraCutsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!store_ || role != Qt::EditRole || index.column() != secondsColumn || index.row() >= rowCount())
        return false;
    // The id is copied out of the list because the move may reorder the cuts; row numbers and
    // references could then point at another cut.
    const Base::UUID id = store_->session().video.multicam.cuts[static_cast<std::size_t>(index.row())].id;
    const NumberText::Reading reading =
        NumberText::read(value.toString(), NumberText::Range::nonNegative, QStringLiteral("Sekunden"));
    // No value comes back in two cases: with a refusal text, which is shown as the error, or
    // without one, which is dropped silently. Both times the reload brings the cell back to the
    // session's position.
    if (!reading.value) {
        if (!reading.refusal.isEmpty())
            production(*store_).setError(reading.refusal.toStdString());
        reload();
        return true;
    }
    StudioMulticam::moveCameraCut(*store_, id, PodcastCore::frames(*reading.value));
    // A refused move shows the old position again.
    reload();
    return true;
}

void CameraCutsModel::auditionCut(int row) {
    if (!store_ || row < 0 || row >= rowCount())
        return;
    // The frame is copied before the first call, so seeking and scrolling use the same position
    // even if the store changes in between.
    const std::int64_t frame = store_->session().video.multicam.cuts[static_cast<std::size_t>(row)].frame;
    store_->seek(frame, true);
    store_->focusTimeline(frame);
}

// Removes one row by way of the shared selection: the cut is made the selection and then deleted
// like any selected cuts. Whatever was selected before is therefore no longer selected afterwards.
void CameraCutsModel::removeCut(int row) {
    if (!store_ || row < 0 || row >= rowCount())
        return;
    const auto& cut = store_->session().video.multicam.cuts[static_cast<std::size_t>(row)];
    // The cell's flags already block the button for this cut, but the method is public and has to
    // hold the rule by itself.
    if (cut.frame == 0)
        return;
    selectCameraCuts(*store_, {cut.id});
    removeSelectedCameraCuts(*store_);
}

void CameraCutsModel::reload() {
    // As many rows as shown: the values change in place, so a seconds field that is committing its value
    // (and so moved the cut) is not torn down under the view.
    const int rows = rowCount();
    // With 14 rows shown, moving a cut leaves 14 and only repaints, while removing one leaves 13
    // and resets. An empty list has no last row to name, so nothing is emitted for it.
    if (rows == shownRows_) {
        if (rows > 0)
            emit dataChanged(index(0, 0), index(rows - 1, columns - 1));
        return;
    }
    // A reset makes the view drop its selection without emitting selectionChanged. The store's
    // selection thus survives, and the panel's refresh puts it back into the view.
    beginResetModel();
    shownRows_ = rows;
    endResetModel();
}

// ---- panel ----

CameraCutsPanel::CameraCutsPanel(StudioStore& store, QWidget* parent) : QWidget(parent), store_(&store) {
    setObjectName(QStringLiteral("cameraCutsPanel"));
    auto* column = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    toggle_ = new QPushButton(this);
    toggle_->setObjectName(QStringLiteral("multicamToggle"));
    // Never the sheet's default: Return in the list must not switch the programme.
    toggle_->setAutoDefault(false);
    connect(toggle_, &QPushButton::clicked, this, [this] {
        if (store_)
            StudioMulticam::toggleMulticam(*store_);
    });
    top->addWidget(toggle_);
    // Builds the small, dimmed, wrapping labels of the panel; the counter in the footer takes the
    // normal text colour again.
    auto caption = [this](const QString& text) {
        auto* label = new QLabel(text, this);
        QFont small = label->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        label->setFont(small);
        label->setForegroundRole(QPalette::PlaceholderText);
        label->setWordWrap(true);
        return label;
    };
    top->addWidget(
        caption(QStringLiteral("Die ersten drei belegten, sichtbaren Videospuren bilden die Kameras.")), 1);
    column->addLayout(top);

    model_ = new CameraCutsModel(store, this);
    list_ = new QTableView(this);
    list_->setObjectName(QStringLiteral("cameraCutList"));
    list_->setModel(model_);
    // A view does not take ownership of its delegate, so the list is named as its parent to have
    // it deleted.
    list_->setItemDelegate(new CutRowDelegate(*model_, list_));
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // AnyKeyPressed is not among the triggers, so pressing a digit on a row does not open its
    // field.
    list_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::SelectedClicked);
    list_->horizontalHeader()->hide();
    list_->verticalHeader()->hide();
    list_->verticalHeader()->setDefaultSectionSize(28);
    list_->setShowGrid(false);
    list_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    list_->setColumnWidth(CameraCutsModel::cameraColumn, 90);
    list_->setColumnWidth(CameraCutsModel::secondsColumn, 125);
    list_->setColumnWidth(CameraCutsModel::unitColumn, 20);
    list_->setColumnWidth(CameraCutsModel::auditionColumn, 90);
    list_->setColumnWidth(CameraCutsModel::removeColumn, 90);
    // Has to follow the call that fixes all sections, which would undo it. The unit column takes
    // the spare width and so keeps the two buttons at the right edge.
    list_->horizontalHeader()->setSectionResizeMode(CameraCutsModel::unitColumn, QHeaderView::Stretch);
    list_->installEventFilter(this);
    column->addWidget(list_, 1);
    // The selection model connected here is created by setModel, so this must stay after it;
    // setting another model later would leave the connection on the old one.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { takeSelection(); });

    auto* footer = new QHBoxLayout;
    count_ = caption(QString());
    count_->setObjectName(QStringLiteral("selectedCount"));
    count_->setForegroundRole(QPalette::WindowText);
    footer->addWidget(count_);
    footer->addStretch(1);
    deleteSelected_ = new QPushButton(QStringLiteral("Ausgewählte löschen"), this);
    deleteSelected_->setObjectName(QStringLiteral("deleteSelectedCuts"));
    deleteSelected_->setAutoDefault(false);
    connect(deleteSelected_, &QPushButton::clicked, this, [this] {
        if (store_)
            removeSelectedCameraCuts(*store_);
    });
    footer->addWidget(deleteSelected_);
    column->addLayout(footer);
    column->addWidget(
        caption(QStringLiteral("1 / 2 / 3 oder Kameravorschau anklicken: bildgenauer Schnitt während "
                               "Playback. Kamera-O-Ton wird nicht dem Mix zugeschaltet. Audio bleibt "
                               "durchgehend.")));

    connect(&store, &StudioStore::sessionChanged, this, [this] {
        model_->reload();
        refresh();
    });
    connect(&store.selection(), &StudioSelection::selectedCameraCutsChanged, this, [this] { refresh(); });
    // These signals refresh without reloading the model: the rows stay as they are, but canEdit()
    // is asked again. The three share one signature, which lets them stand in one list.
    for (auto signal : {&StudioStore::isBusyChanged, &StudioStore::isRecordingChanged,
                        &StudioStore::heldByAssistantChanged})
        connect(&store, signal, this, [this] { refresh(); });
    connect(&startup(store), &ApplicationStartupDisplay::changed, this, [this] { refresh(); });
    refresh();
}

void CameraCutsPanel::refresh() {
    if (!store_)
        return;
    setEnabled(store_->canEdit());
    const auto& program = store_->session().video.multicam;
    toggle_->setText(program.enabled ? QStringLiteral("Multicam ausschalten")
                                     : QStringLiteral("Multicam einschalten"));
    const auto selected = store_->selection().selectedCameraCuts().size();
    count_->setText(QStringLiteral("%1 ausgewählt").arg(selected));
    deleteSelected_->setEnabled(selected > 0);
    showSelection();
}

// Translates the selected ids into rows. If the cuts are A, B, C and only C is selected, row 2 is
// marked; once C has moved to the front, the same id marks row 0. Ids without a cut in the session
// are passed over.
void CameraCutsPanel::showSelection() {
    const auto& selected = store_->selection().selectedCameraCuts();
    const auto& cuts = store_->session().video.multicam.cuts;
    QItemSelection rows;
    for (std::size_t i = 0; i < cuts.size(); ++i)
        if (selected.count(cuts[i].id)) {
            const int row = static_cast<int>(i);
            // The range spans the full width because takeSelection reads selectedRows(), which
            // leaves out rows selected only in part.
            rows.select(model_->index(row, 0), model_->index(row, CameraCutsModel::columns - 1));
        }
    // select() emits selectionChanged before it returns. Without the flag takeSelection would run
    // in the middle of this and write the view's state back to the store.
    syncing_ = true;
    list_->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
    syncing_ = false;
}

void CameraCutsPanel::takeSelection() {
    if (syncing_ || !store_)
        return;
    const auto& cuts = store_->session().video.multicam.cuts;
    std::set<Base::UUID> ids;
    // The view may still hold rows of a longer list, so those past the end of the live one are
    // skipped.
    for (const QModelIndex& row : list_->selectionModel()->selectedRows())
        if (row.row() < static_cast<int>(cuts.size()))
            ids.insert(cuts[static_cast<std::size_t>(row.row())].id);
    // Writing only a real difference spares the store needless changes and ends the round trip
    // when both sides already agree.
    if (ids != store_->selection().selectedCameraCuts()) {
        // The list keeps the keyboard, so Return and Delete go on acting on its rows.
        Editing::TextFocusHold keep;
        selectCameraCuts(*store_, ids);
    }
}

bool CameraCutsPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Acts on the whole selection, not on the current row, and is consumed even if nothing was
        // deleted.
        if ((key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace)) {
            if (store_)
                removeSelectedCameraCuts(*store_);
            return true;
        }
        // Return acts on the current row only: it opens the row's seconds field where that may be typed
        // in. From the open field it arrives here once the field took the value, and ends.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // The current cell may be in any column, so its row's seconds cell is looked up.
            // Without a current row the index is invalid and has no flags, and nothing opens.
            const QModelIndex field = list_->currentIndex().siblingAtColumn(CameraCutsModel::secondsColumn);
            // indexWidget also returns an editor that is open, so a field in use is not opened a
            // second time. Return is consumed either way and does not travel on to a default
            // button of the window.
            if (!list_->indexWidget(field) && field.flags().testFlag(Qt::ItemIsEditable))
                list_->edit(field);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace KorvelPodcast
