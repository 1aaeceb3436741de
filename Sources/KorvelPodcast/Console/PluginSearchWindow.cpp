/*
 * Searches the store's plug-in catalog and puts the chosen entry into one insert slot. show()
 * closes the previous window before opening the next and records it in open(). Text, format,
 * category and store changes lead to refresh, which takes the matches from results() and rebuilds
 * list and labels. A changed catalog goes through foldCatalog first, because results() reads
 * folded_ by catalog index. A click or the Return key ends in choose, which copies the target,
 * closes the window and then inserts.
 */
#include "KorvelPodcast/Console/PluginSearchWindow.hpp"
#include "KorvelPodcast/Console/InsertCommands.hpp"
#include "KorvelPodcast/Console/WindowPlacement.hpp"

#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Store/FollowEditable.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Widgets/WindowParts.hpp"
#include "PodcastCore/Mixer/PluginSearch.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace KorvelPodcast {

using PodcastCore::PluginCategory;
using PodcastCore::PluginFormat;

namespace {

// The QPointer turns null by itself when the window is destroyed, for instance together with its
// parent, so no dangling pointer is left here.
QPointer<PluginSearchWindow>& open() {
    static QPointer<PluginSearchWindow> window;
    return window;
}

// A string_view need not end in a zero byte, so the length is passed along.
QString searchText(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Item data keys above Qt::UserRole, which leaves Qt's own roles such as the display text to their
// usual use.
constexpr int descriptorRole = Qt::UserRole + 1;
constexpr int vendorRole = Qt::UserRole + 2;
constexpr int badgeRole = Qt::UserRole + 3;

// One result row: name over vendor on the left, the format badge on the right, a faint rounded ground.
class ResultDelegate final : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Fixed to match the offsets in paint. Of 44 pixels, 42 belong to the ground; the text starts
    // 8 below its top, and the vendor line ends at 8 + 18 + 13 = 39, still inside it.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {440, 44}; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The view shares one painter between rows, so font, pen and brush are restored at the
        // end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // One pixel less at the top and bottom leaves a gap between neighbouring grounds.
        const QRectF r = QRectF(option.rect).adjusted(0, 1, 0, -1);
        const bool enabled = option.state.testFlag(QStyle::State_Enabled);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(255, 255, 255, option.state.testFlag(QStyle::State_MouseOver) ? 20 : 10));
        painter->drawRoundedRect(r, 4, 4);
        const QColor primary(255, 255, 255, enabled ? 235 : 110);
        const QColor secondary(255, 255, 255, enabled ? 140 : 80);
        QFont name = option.font;
        name.setPixelSize(12);
        name.setWeight(QFont::Medium);
        QFont caption = option.font;
        caption.setPixelSize(10);
        const QRectF inner = r.adjusted(8, 8, -8, -8);
        const QString badge = index.data(badgeRole).toString();
        // Set before measuring, since the painter's font metrics depend on its current font. The
        // badge width then decides how much room the texts get.
        painter->setFont(caption);
        const qreal badgeWidth = painter->fontMetrics().horizontalAdvance(badge) + 4;
        painter->setPen(secondary);
        painter->drawText(QRectF(inner.right() - badgeWidth, inner.top(), badgeWidth, 14), Qt::AlignRight,
                          badge);
        // For a row 440 wide the inner width is 424; a badge of 30 leaves 424 - 30 - 8 = 386 for
        // name and vendor, and longer texts are elided.
        const qreal textWidth = inner.width() - badgeWidth - 8;
        painter->setFont(name);
        painter->setPen(primary);
        painter->drawText(QRectF(inner.left(), inner.top(), textWidth, 15), Qt::AlignLeft,
                          painter->fontMetrics().elidedText(index.data(Qt::DisplayRole).toString(),
                                                            Qt::ElideRight, int(textWidth)));
        painter->setFont(caption);
        painter->setPen(secondary);
        painter->drawText(QRectF(inner.left(), inner.top() + 18, textWidth, 13), Qt::AlignLeft,
                          painter->fontMetrics().elidedText(index.data(vendorRole).toString(), Qt::ElideRight,
                                                            int(textWidth)));
        painter->restore();
    }
};

// Every blank-separated word of the folded query occurs in the folded name.
bool matchesFolded(const std::string& name, const std::vector<std::string>& words) {
    // An empty word list passes, so an empty query keeps the whole catalog. The order of the words
    // is free: "eq pro" also matches "pro eq".
    for (const auto& w : words)
        if (name.find(w) == std::string::npos)
            return false;
    return true;
}

// Splits at ASCII blanks; runs of blanks give no empty words, so "  eq  comp " yields "eq" and
// "comp". Going byte by byte is fine for UTF-8, whose multi-byte characters contain none of these
// values.
std::vector<std::string> queryWords(const std::string& folded) {
    std::vector<std::string> words;
    std::string word;
    for (char c : folded) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            if (!word.empty())
                words.push_back(std::move(word));
            // A moved-from string has an unspecified content; clearing it makes it surely empty
            // for the next word.
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    // The last word has no blank after it and is added here.
    if (!word.empty())
        words.push_back(std::move(word));
    return words;
}

} // namespace

PluginSearchWindow::PluginSearchWindow(StudioStore* s, const PodcastCore::InsertChannel& c,
                                       std::int64_t n, QWidget* over)
    : QWidget(over, Qt::Tool | Qt::WindowStaysOnTopHint), store(s), channel(c), slot(n) {
    setObjectName(QStringLiteral("pluginSearchWindow"));
    setWindowTitle(QStringLiteral("Plug-in-Suche"));
    resize(500, 510);
    setMinimumSize(460, 440);
    QPalette dark = palette();
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(22, 22, 22));
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Button, QColor(50, 50, 50));
    dark.setColor(QPalette::ButtonText, Qt::white);
    setPalette(dark);
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    // Slots count from 0 and are shown from 1, so slot 0 reads "Insert 1".
    auto* header = new QLabel(QStringLiteral("Plug-in auswählen · Insert %1").arg(slot + 1));
    header->setObjectName(QStringLiteral("pluginSearchHeader"));
    QFont headline = header->font();
    headline.setBold(true);
    headline.setPixelSize(15);
    header->setFont(headline);
    column->addWidget(header);

    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("pluginSearchField"));
    search_->setPlaceholderText(QStringLiteral("Nach Plug-in-Name suchen …"));
    column->addWidget(search_);

    auto* pickers = new QHBoxLayout;
    format_ = new QComboBox;
    format_->setAccessibleName(QStringLiteral("Format"));
    // The positions carry the meaning: 0 is both formats, 1 is AU and 2 is VST3. results() and
    // setFormat rely on this order.
    format_->addItem(QStringLiteral("AU + VST3"));
    format_->addItem(QStringLiteral("AU"));
    format_->addItem(QStringLiteral("VST3"));
    category_ = new QComboBox;
    category_->setAccessibleName(QStringLiteral("Kategorie"));
    // This entry takes index 0, so a category sits one place further down than in
    // allPluginCategories; results() subtracts the 1 again.
    category_->addItem(QStringLiteral("Alle Kategorien"));
    for (PluginCategory cat : PodcastCore::allPluginCategories)
        category_->addItem(searchText(PodcastCore::title(cat)));
    pickers->addWidget(format_);
    pickers->addWidget(category_);
    pickers->addStretch(1);
    column->addLayout(pickers);

    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("pluginSearchResults"));
    // The list does not take ownership of a delegate, so the list is given as its parent.
    list_->setItemDelegate(new ResultDelegate(list_));
    list_->setSpacing(1);
    // The delegate returns the same size for each row, which lets the list skip measuring them one
    // by one.
    list_->setUniformItemSizes(true);
    list_->setMouseTracking(true);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_->setFrameShape(QFrame::NoFrame);
    column->addWidget(list_, 1);
    empty_ = new QLabel;
    empty_->setObjectName(QStringLiteral("pluginSearchEmpty"));
    empty_->setContentsMargins(18, 18, 18, 18);
    empty_->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.55);"));
    empty_->setWordWrap(true);
    column->addWidget(empty_);

    auto* footer = new QHBoxLayout;
    count_ = new QLabel;
    count_->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.55);"));
    footer->addWidget(count_);
    footer->addStretch(1);
    file_ = new QPushButton(QStringLiteral("VST3-Datei …"));
    rescan_ = new QPushButton(QStringLiteral("Aktualisieren"));
    auto* close = new QPushButton(QStringLiteral("Schließen"));
    close->setObjectName(QStringLiteral("pluginSearchClose"));
    footer->addWidget(file_);
    footer->addWidget(rescan_);
    footer->addWidget(close);
    column->addLayout(footer);
    scanLine_ = new QLabel;
    scanLine_->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.55);"));
    column->addWidget(scanLine_);

    // A tool window has no title bar of its own without a window manager: the button and the keys close it.
    connect(close, &QPushButton::clicked, this, [] { closeCurrent(); });
    WindowParts::closesByKeyboard(this);

    connect(search_, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(search_, &QLineEdit::returnPressed, this, [this] { chooseFirst(); });
    connect(format_, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    connect(category_, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    // Row numbers match shown_ because refresh fills the list in that order. The range and the
    // right to edit are checked again at the time of the click.
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const int row = list_->row(item);
        if (store && store->canEdit() && row >= 0 && std::size_t(row) < shown_.size())
            choose(shown_[std::size_t(row)]);
    });
    connect(file_, &QPushButton::clicked, this, [this] {
        // Store, channel and slot are copied before closing, since closing schedules the deletion
        // of this window. The QPointer also covers a store that has gone by then.
        QPointer<StudioStore> s = store;
        const auto c = channel;
        const auto n = slot;
        closeCurrent();
        if (s)
            choosePluginFile(*s, c, n);
    });
    connect(rescan_, &QPushButton::clicked, this, [this] {
        if (store)
            store->scanPlugins();
    });
    if (store) {
        // Folding comes first: with the old folded_ the refresh would compare the query with names
        // at the wrong indices.
        connect(store, &StudioStore::pluginCatalogChanged, this, [this] {
            foldCatalog();
            refresh();
        });
        for (auto signal :
             {&StudioStore::isScanningPluginsChanged, &StudioStore::pluginScanStatusChanged})
            connect(store, signal, this, [this] { refresh(); });
        followEditable(*store, this, [this] { refresh(); });
    }
    // The connections report later changes only, so the first fill is done by hand, again folding
    // before refreshing.
    foldCatalog();
    refresh();
}

// Keeps one folded name per catalog entry in catalog order, so typing folds the query alone and
// not the whole catalog each time.
void PluginSearchWindow::foldCatalog() {
    folded_.clear();
    if (!store)
        return;
    folded_.reserve(store->pluginCatalog().size());
    for (const auto& d : store->pluginCatalog())
        folded_.push_back(PodcastCore::PluginText::fold(d.name));
}

void PluginSearchWindow::setQuery(const QString& text) {
    // A changed text emits textChanged, which refreshes the list; setting the same text again does
    // nothing.
    search_->setText(text);
}

void PluginSearchWindow::setFormat(std::optional<PluginFormat> format) {
    format_->setCurrentIndex(!format ? 0 : *format == PluginFormat::audioUnit ? 1 : 2);
}

// Returns copies in catalog order of the entries that pass format, category and name. Without a
// store the result is empty.
std::vector<PluginDescriptor> PluginSearchWindow::results() const {
    std::vector<PluginDescriptor> out;
    if (!store)
        return out;
    const auto& catalog = store->pluginCatalog();
    const std::vector<std::string> words =
        queryWords(PodcastCore::PluginText::fold(search_->text().toStdString()));
    const int f = format_->currentIndex();
    const int c = category_->currentIndex();
    for (std::size_t i = 0; i < catalog.size(); ++i) {
        const auto& d = catalog[i];
        if (f == 1 && d.format != PluginFormat::audioUnit)
            continue;
        if (f == 2 && d.format != PluginFormat::vst3)
            continue;
        // Index 0 and a missing selection (-1) both skip the category test. Index 3 looks for
        // allPluginCategories[2], and a plug-in passes if that is among the categories found for
        // it.
        if (c > 0) {
            const PluginCategory wanted = PodcastCore::allPluginCategories[std::size_t(c - 1)];
            const auto in = PodcastCore::PluginCategories::classify(d.name, d.tags);
            if (std::find(in.begin(), in.end(), wanted) == in.end())
                continue;
        }
        // If the catalog has grown before folded_ was rebuilt, the name is folded on the spot
        // instead of read past the end. The const reference keeps such a temporary alive for this
        // pass of the loop.
        const std::string& name = i < folded_.size() ? folded_[i] : PodcastCore::PluginText::fold(d.name);
        if (!matchesFolded(name, words))
            continue;
        out.push_back(d);
    }
    return out;
}

QString PluginSearchWindow::emptyText() const {
    if (!shown_.empty())
        return {};
    // Tells a search without matches from a catalog that is empty or has no store behind it.
    return store && !store->pluginCatalog().empty()
               ? QStringLiteral("Kein Plug-in mit diesem Namen gefunden.")
               : QStringLiteral("Noch keine Plug-ins gefunden. Plug-ins "
                                "aktualisieren.");
}

QString PluginSearchWindow::countText() const {
    return QStringLiteral("%1 Treffer").arg(qsizetype(shown_.size()));
}

// Rebuilds everything from the current state instead of patching it, so any signal may call it in
// any order. shown_ and the list rows must be replaced together, since a click maps its row back
// into shown_.
void PluginSearchWindow::refresh() {
    shown_ = results();
    list_->clear();
    for (const auto& d : shown_) {
        auto* item = new QListWidgetItem(QString::fromStdString(d.name));
        item->setData(vendorRole, QString::fromStdString(d.vendor));
        item->setData(badgeRole, searchText(PodcastCore::title(d.format)));
        item->setData(descriptorRole, QString::fromStdString(d.id()));
        item->setToolTip(QString());
        list_->addItem(item);
    }
    // The matches stay visible while editing is not allowed, but the list is disabled and the
    // delegate paints them dimmer.
    const bool editable = store && store->canEdit();
    list_->setEnabled(editable);
    list_->setVisible(!shown_.empty());
    empty_->setText(emptyText());
    empty_->setVisible(shown_.empty());
    count_->setText(countText());
    const bool scanning = store && store->isScanningPlugins();
    // Disabled during a scan, so the button cannot ask for another one meanwhile.
    rescan_->setEnabled(store && !scanning);
    // The status is optional and is read only when this has found it present; otherwise the line
    // is emptied and hidden.
    const bool line = scanning && store->pluginScanStatus();
    scanLine_->setText(line ? QString::fromStdString(*store->pluginScanStatus()) : QString());
    scanLine_->setVisible(line);
}

// The descriptor is taken by value, so it does not depend on shown_, which belongs to the closing
// window. Store, channel and slot are copied for the same reason.
void PluginSearchWindow::choose(PluginDescriptor descriptor) {
    QPointer<StudioStore> s = store;
    const auto c = channel;
    const auto n = slot;
    closeCurrent();
    if (s)
        insertPlugin(*s, descriptor, c, n);
}

void PluginSearchWindow::chooseFirst() {
    // The Return key comes from the search field, which stays enabled when the list is not, so the
    // right to edit has to be checked here.
    if (!store || !store->canEdit() || shown_.empty())
        return;
    choose(shown_.front());
}

// The object lives on until its deferred deletion. Clearing open() makes current() return null at
// once, and cutting both senders, the store and its startup object, keeps their signals from
// refreshing a closed window.
void PluginSearchWindow::closeEvent(QCloseEvent* event) {
    open().clear();
    if (store) { // a closed window no longer follows the store
        disconnect(store, nullptr, this, nullptr);
        disconnect(&startup(*store), nullptr, this, nullptr);
    }
    event->accept();
    deleteLater();
}

void PluginSearchWindow::show(StudioStore* store, const PodcastCore::InsertChannel& channel,
                              std::int64_t slot, QWidget* from) {
    closeCurrent();
    // Over the studio window it was opened from, so that it goes with it and is placed over it; not over
    // whichever window was active (the guide's), which would take it along when closed and share its keys.
    QWidget* over = from != nullptr ? from : QApplication::activeWindow();
    // A child widget may have been passed; the top-level window around it becomes the parent.
    if (over != nullptr)
        over = over->window();
    auto* window = new PluginSearchWindow(store, channel, slot, over);
    open() = window;
    // Placed before it is shown, so it does not appear elsewhere first and then jump.
    placeBelowMenuBar(window, over);
    // Qualified because the static show of this class hides the one inherited from QWidget.
    window->QWidget::show();
    window->raise();
    window->activateWindow();
    // Lets the user type a query at once, without clicking the field.
    window->search_->setFocus(Qt::OtherFocusReason);
}

// Null when no search window is open, including after one was closed but not yet deleted.
PluginSearchWindow* PluginSearchWindow::current() {
    return open().data();
}

// Does nothing harmful when no window is open. close() reaches closeEvent, which already clears
// the pointer; the second clear leaves it null on each path.
void PluginSearchWindow::closeCurrent() {
    if (PluginSearchWindow* w = open().data())
        w->close();
    open().clear();
}

} // namespace KorvelPodcast
