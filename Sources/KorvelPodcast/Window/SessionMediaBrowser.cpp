/*
 * Turns the session's media pool into list rows, draws them as cards and puts a chosen medium back
 * on the timeline. A session change reaches refresh(), which compares revisions, builds new rows
 * and hands them to the model. The model keeps the whole pool beside the filtered rows and filters
 * again, inside a model reset, when the pool or the search text changes. Double-click and context
 * menu end in insertAtCursor(); a drag leaves as a mime payload that accept() later checks. After
 * a change of pool or search layoutList() has to run, because it picks the list or the hint and
 * sets the height.
 */
#include "KorvelPodcast/Window/SessionMediaBrowser.hpp"

#include "Base/SystemErrorText.hpp"
#include "KorvelPodcast/Editing/SessionMediaInsertion.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Widgets/SymbolIcons.hpp"
#include "PodcastCore/Session/SessionMedia.hpp"

#include "Base/UUID.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <exception>
#include <utility>

namespace KorvelPodcast {

using PodcastCore::SessionMediaKind;
using PodcastCore::SessionMediaReference;

// ---- rows ----

std::string SessionMediaRow::detail() const {
    // The local hides the member of the same name, so the member is reached through this->.
    std::string duration = still ? "Standbild" : PodcastCore::clock(this->duration);
    // 0 uses give "Nicht verwendet", 1 gives "1 Clip" and 2 give "2 Clips".
    std::string used = uses > 0 ? std::to_string(uses) + (uses == 1 ? " Clip" : " Clips") : "Nicht verwendet";
    return duration + " · " + used;
}

std::vector<SessionMediaRow> SessionMediaRow::rows(const PodcastCore::Session& session) {
    std::vector<SessionMediaRow> result;
    for (auto& entry : session.mediaPool()) {
        SessionMediaRow row;
        row.reference = entry.reference;
        row.name = std::move(entry.name);
        row.duration = entry.duration;
        row.uses = entry.uses;
        row.id = entry.id();
        // Only video references are looked up among the video assets. If no asset is found, still
        // stays false and the row shows a duration.
        if (entry.reference.kind == SessionMediaKind::video)
            if (auto asset = session.video.asset(entry.reference.id))
                row.still = asset->isStillImage();
        result.push_back(std::move(row));
    }
    return result;
}

// ---- drag payload ----

namespace SessionMediaTransfer {

// The function-local static is created at the first call and then stays the same until the process
// ends, so writing and checking a payload compare the same value.
std::string runToken() {
    static const std::string token = Base::UUID::random().text();
    return token;
}

// The object has no parent, so the caller must take it over or delete it. The work root travels
// with the reference so that accept() can tell which session the drag came from.
QMimeData* mimeData(const SessionMediaReference& reference, const StudioStore& store) {
    auto* data = new QMimeData;
    PodcastCore::SessionMediaDrag drag{store.workRoot(), reference};
    // The type name is passed with its length, so the conversion does not depend on a terminating
    // null. accept() and mimeTypes() build the name the same way, and the three must stay equal.
    data->setData(
        QString::fromUtf8(PodcastCore::SessionMediaDrag::pasteboardType.data(),
                          static_cast<qsizetype>(PodcastCore::SessionMediaDrag::pasteboardType.size())),
        QByteArray::fromStdString(drag.encoded()));
    data->setData(tokenType, QByteArray::fromStdString(runToken()));
    return data;
}

std::optional<SessionMediaReference> accept(const QMimeData* data, const StudioStore& store) {
    if (data == nullptr)
        return std::nullopt;
    const QString type =
        QString::fromUtf8(PodcastCore::SessionMediaDrag::pasteboardType.data(),
                          static_cast<qsizetype>(PodcastCore::SessionMediaDrag::pasteboardType.size()));
    // The token is compared before anything is decoded, so the JSON of another process is not even
    // parsed.
    if (!data->hasFormat(type) || data->data(tokenType).toStdString() != runToken())
        return std::nullopt;
    auto drag = PodcastCore::SessionMediaDrag::decode(data->data(type).toStdString());
    // A payload of this run can still be out of date: if the store's work root has changed since
    // the drag began, the reference belongs to the earlier session and is refused.
    if (!drag || drag->project != store.workRoot())
        return std::nullopt;
    return drag->reference;
}

} // namespace SessionMediaTransfer

// ---- model ----

SessionMediaModel::SessionMediaModel(StudioStore& store, QObject* parent)
    : QAbstractListModel(parent), store_(store) {}

void SessionMediaModel::setPool(std::vector<SessionMediaRow> pool) {
    // The comparison covers every field, so a changed use count is enough for a reset. Equal rows
    // return early, which spares the view a reset and with it the loss of its selection.
    if (pool == pool_)
        return;
    beginResetModel();
    pool_ = std::move(pool);
    // The views read entries_, not pool_, so the filtering has to happen between the begin and the
    // end of the reset.
    filter();
    endResetModel();
}

void SessionMediaModel::setSearch(const QString& text) {
    if (text == search_)
        return;
    beginResetModel();
    search_ = text;
    filter();
    endResetModel();
}

// Rebuilds entries_ as copies from pool_, in pool order, and leaves pool_ as it is. With the
// search "int", "Interview" and "Intro" stay and "Musik" drops out; clearing the search brings it
// back.
void SessionMediaModel::filter() {
    if (search_.isEmpty()) {
        entries_ = pool_;
        return;
    }
    entries_.clear();
    for (const auto& row : pool_)
        if (QString::fromStdString(row.name).contains(search_, Qt::CaseInsensitive))
            entries_.push_back(row);
}

// The list is flat: a valid parent is itself a row and has no children.
int SessionMediaModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant SessionMediaModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    const SessionMediaRow& row = entries_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(row.name);
    case DetailRole:
        return QString::fromStdString(row.detail());
    case KindRole:
        return row.reference.kind == SessionMediaKind::video ? QStringLiteral("video")
                                                             : QStringLiteral("audio");
    case StillRole:
        return row.still;
    case Qt::ToolTipRole:
        return QString::fromStdString(row.name + " · in passende Spur ziehen oder doppelklicken");
    case Qt::DecorationRole:
        // still is tested first because a still image is also of the video kind and would
        // otherwise get the film symbol.
        return symbolIcon(row.still                                       ? Symbol::photo
                          : row.reference.kind == SessionMediaKind::video ? Symbol::film
                                                                          : Symbol::waveform);
    default:
        return {};
    }
}

Qt::ItemFlags SessionMediaModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // No drop flag is set, so rows can be dragged out but are not drop targets.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList SessionMediaModel::mimeTypes() const {
    return {QString::fromUtf8(PodcastCore::SessionMediaDrag::pasteboardType.data(),
                              static_cast<qsizetype>(PodcastCore::SessionMediaDrag::pasteboardType.size())),
            SessionMediaTransfer::tokenType};
}

// Only the first usable index is packed, which fits the list's single selection. Without one the
// result is null, and Qt's item view then starts no drag.
QMimeData* SessionMediaModel::mimeData(const QModelIndexList& indexes) const {
    for (const QModelIndex& index : indexes)
        if (index.isValid() && index.row() < rowCount())
            return SessionMediaTransfer::mimeData(entries_[static_cast<std::size_t>(index.row())].reference,
                                                  store_);
    return nullptr;
}

// ---- delegate ----

namespace {
constexpr int padding = 6;
constexpr int iconWidth = 14;

QFont sized(QFont font, int points) {
    font.setPointSize(points);
    return font;
}
} // namespace

void SessionMediaDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    // The view uses one painter for all rows, so font, pen and render hint must be put back before
    // the next row is drawn.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QRectF card = QRectF(option.rect).adjusted(0, 0, 0, -4); // the stack's spacing of 4 below each row
    QPainterPath rounded;
    rounded.addRoundedRect(card, 3, 3);
    painter->fillPath(rounded, QColor::fromRgbF(1, 1, 1, 0.035f));
    const QColor secondary = option.palette.color(QPalette::PlaceholderText);
    // For a card 200 wide at x = 0 the inner area starts at 6 and is 188 wide. The icon takes 6 to
    // 20 and the text starts at 26 with 168 left, the width at which the name is elided.
    QRect inner = card.toRect().adjusted(padding, padding, -padding, -padding);
    QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    if (!icon.isNull())
        icon.paint(painter, QRect(inner.left(), inner.top(), iconWidth, iconWidth));
    QRect text = inner.adjusted(iconWidth + 6, 0, 0, 0);
    QFont nameFont = sized(option.font, 10);
    painter->setFont(nameFont);
    painter->setPen(option.palette.color(QPalette::Text));
    QFontMetrics nameMetrics(nameFont);
    QString name =
        nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width());
    // drawText at a point takes the baseline, so the ascent is added to the top edge.
    painter->drawText(text.left(), text.top() + nameMetrics.ascent(), name);
    QFont detailFont = sized(option.font, 8);
    painter->setFont(detailFont);
    painter->setPen(secondary);
    QFontMetrics detailMetrics(detailFont);
    painter->drawText(text.left(), text.top() + nameMetrics.height() + 3 + detailMetrics.ascent(),
                      index.data(SessionMediaModel::DetailRole).toString());
    painter->restore();
}

// Has to add up the same fonts and gaps that paint() uses. With a name height of 13 and a detail
// height of 11 the row is 12 + 13 + 3 + 11 + 4 = 43 high, of which the card fills 39.
QSize SessionMediaDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    QFontMetrics name(sized(option.font, 10));
    QFontMetrics detail(sized(option.font, 8));
    return {option.rect.width(), padding * 2 + name.height() + 3 + detail.height() + 4};
}

// ---- browser ----

namespace {
// The list sits inside the browser it refers to, so the reference is there whenever an event
// arrives.
class MediaListView final : public QListView {
  public:
    explicit MediaListView(SessionMediaBrowser& browser) : browser_(browser) {}

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override {
        QModelIndex index = indexAt(event->pos());
        if (!index.isValid())
            return;
        // The reference is copied before the menu opens: exec() runs its own event loop, in which
        // the session may change and the model be reset, leaving the index stale.
        auto reference = browser_.model().entries()[static_cast<std::size_t>(index.row())].reference;
        QMenu menu(this);
        QAction* insert = menu.addAction(QStringLiteral("Am Cursor einsetzen"));
        // Closing the menu without a choice returns null, which never equals the action.
        if (menu.exec(event->globalPos()) == insert)
            browser_.insertAtCursor(reference);
    }

  private:
    SessionMediaBrowser& browser_;
};
} // namespace

SessionMediaBrowser::SessionMediaBrowser(StudioStore& store, QWidget* parent)
    : QWidget(parent), store_(store) {
    model_ = new SessionMediaModel(store, this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("SESSION-DATEIEN"));
    QFont titleFont = sized(title->font(), 9);
    titleFont.setWeight(QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    title->setFont(titleFont);
    count_ = new QLabel(QStringLiteral("0"));
    count_->setObjectName("mediaCount");
    count_->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(title);
    header->addStretch();
    header->addWidget(count_);
    column->addLayout(header);

    search_ = new QLineEdit;
    search_->setObjectName("mediaSearch");
    search_->setPlaceholderText(QStringLiteral("Dateien suchen"));
    search_->setFont(sized(search_->font(), 10));
    column->addWidget(search_);

    list_ = new MediaListView(*this);
    list_->setObjectName("mediaList");
    list_->setModel(model_);
    list_->setItemDelegate(new SessionMediaDelegate(list_));
    list_->setDragEnabled(true);
    list_->setDragDropMode(QAbstractItemView::DragOnly);
    list_->setDefaultDropAction(Qt::CopyAction);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // The view may take one row's size for all, which holds because the height depends on the
    // fonts alone and not on the row's content.
    list_->setUniformItemSizes(true);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->setFrameShape(QFrame::NoFrame);

    empty_ = new QLabel(
        QStringLiteral("Importierte Dateien bleiben hier verfügbar, auch nach dem Löschen ihrer Clips."));
    empty_->setObjectName("mediaEmpty");
    empty_->setWordWrap(true);
    empty_->setContentsMargins(0, 6, 0, 6);
    empty_->setForegroundRole(QPalette::PlaceholderText);
    empty_->setFont(sized(empty_->font(), 8));
    empty_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    scroll_ = new QStackedWidget;
    scroll_->setObjectName("mediaScroll");
    scroll_->addWidget(list_);
    scroll_->addWidget(empty_);
    column->addWidget(scroll_);

    auto* hint = new QLabel(QStringLiteral("Ziehen: in Spur einsetzen · Doppelklick: am Cursor"));
    hint->setFont(sized(hint->font(), 8));
    hint->setForegroundRole(QPalette::PlaceholderText);
    hint->setWordWrap(true);
    column->addWidget(hint);

    // The filter runs first because layoutList() reads its result.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        model_->setSearch(text);
        layoutList();
    });
    connect(list_, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        // The row number counts shown rows, so it must index entries() and not pool(). Under a
        // search, list row 0 may be pool row 4.
        if (index.isValid())
            insertAtCursor(model_->entries()[static_cast<std::size_t>(index.row())].reference);
    });
    connect(&store, &StudioStore::sessionChanged, this, &SessionMediaBrowser::refresh);
    // Must come after the widgets exist. revision_ is still empty here and equals no revision, so
    // this first call does fill the list.
    refresh();
}

void SessionMediaBrowser::refresh() {
    // Through the const reference the rebuild can call only const functions of the store.
    const StudioStore& store = store_;
    if (revision_ == store.sessionRevision())
        return;
    revision_ = store.sessionRevision();
    // Counts row rebuilds, not model resets. A revision going from 7 to 8 without touching the
    // media adds one here, while setPool() finds equal rows and does nothing.
    ++rebuilds_;
    model_->setPool(SessionMediaRow::rows(store.session()));
    // Shows the size of the whole pool: with 12 files and a search that matches 3, it still says
    // 12.
    count_->setText(QString::number(model_->pool().size()));
    layoutList();
}

void SessionMediaBrowser::layoutList() {
    // Looks at the filtered rows, so a search without a match brings up the hint just as an empty
    // pool does.
    bool empty = model_->entries().empty();
    // The label and the list share no pointer type the conditional could pick by itself, so one
    // side is cast to QWidget*.
    scroll_->setCurrentWidget(empty ? static_cast<QWidget*>(empty_) : list_);
    scroll_->setFixedHeight(empty ? emptyHeight : filledHeight);
}

void SessionMediaBrowser::insertAtCursor(const SessionMediaReference& reference) {
    if (!store_.canEdit())
        return;
    // Covers both preparing and installing the insertion. Both callers come from Qt event
    // handling, through which an exception must not pass, so it ends as a status text.
    try {
        StudioStore& store = store_;
        installSessionMediaInsertion(
            store, sessionMediaInsertion(store, reference, std::nullopt, std::nullopt, std::nullopt));
    } catch (const std::exception& error) {
        studioStatus(store_)
            .setStatus(std::string("Medium konnte nicht eingesetzt werden: ") +
                       Base::FileIO::failureText(error));
    }
}

} // namespace KorvelPodcast
