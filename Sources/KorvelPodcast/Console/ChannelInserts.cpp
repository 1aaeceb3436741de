/*
 * Builds a channel's insert column and the menus that load, replace and control its effects. The
 * constructor creates the rows once; after that, store notifications run refresh, which takes a
 * new snapshot and passes it to apply only if it differs from the held one. Menus and bypass
 * buttons write nothing to the column: they call insert commands on the store with a channel and
 * slot number. The slot number is also the index into the snapshot and the per-row widget lists,
 * so these must stay aligned. Deferred handlers hold the store through a QPointer and do nothing
 * once it is gone.
 */
#include "KorvelPodcast/Console/ChannelInserts.hpp"

#include "KorvelPodcast/Console/InsertCommands.hpp"
#include "KorvelPodcast/Console/PluginSearchWindow.hpp"
#include "KorvelPodcast/Console/PluginSlotSurface.hpp"
#include "KorvelPodcast/Store/FollowEditable.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "PodcastCore/Mixer/PluginCategory.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace KorvelPodcast {

using PodcastCore::InsertChannel;
using PodcastCore::PluginCategory;
using PodcastCore::PluginFormat;

namespace {

// The length is passed explicitly because a string_view need not end in a null byte.
QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Qt reads a single "&" in a menu title as the mark of a shortcut letter, so "EQ & Gate" has to go
// in as "EQ && Gate" to show its ampersand.
QString mnemonicSafe(QString text) {
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

// The power symbol, drawn: an open ring with a bar.
QIcon powerIcon(const QColor& colour) {
    QPixmap pixmap(18, 18);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
    // ring runs from 120° over 300° to 420°, that is 60°, which leaves a 60° gap centred at the
    // top, where the bar at x = 9 passes through.
    p.drawArc(QRectF(3.5, 4, 11, 11), 120 * 16, 300 * 16);
    p.drawLine(QPointF(9, 2.5), QPointF(9, 9));
    return QIcon(pixmap);
}

void addEntry(QMenu& menu, StudioStore& store, const PluginDescriptor& d, const InsertChannel& channel,
              std::int64_t slot) {
    // The action may fire long after this call, so it holds a guarded pointer and its own copies
    // of descriptor, channel and slot, not the references passed in.
    QPointer<StudioStore> guard = &store;
    QObject::connect(menu.addAction(pluginMenuLabel(d)), &QAction::triggered, &menu,
                     [guard, d, channel, slot] {
                         if (guard)
                             insertPlugin(*guard, d, channel, slot);
                     });
}

void fillCategory(QMenu& menu, StudioStore& store, const std::vector<PluginDescriptor>& entries,
                  const InsertChannel& channel, std::int64_t slot) {
    // With 25 entries the list stays flat; the 26th switches the whole category to vendor
    // submenus.
    if (entries.size() < 26) {
        for (const auto& d : entries)
            addEntry(menu, store, d, channel, slot);
        return;
    }
    for (const std::string& vendor : pluginMenuVendors(entries)) {
        QMenu* sub = menu.addMenu(mnemonicSafe(QString::fromStdString(vendor)));
        for (const auto& d : entries)
            if ((d.vendor.empty() ? std::string("Weitere") : d.vendor) == vendor)
                addEntry(*sub, store, d, channel, slot);
    }
}

} // namespace

// The snapshot decides by comparison whether the column is redrawn, so anything newly shown in a
// row must also be copied here; otherwise its changes would go unnoticed.
ChannelInsertsContent ChannelInsertsContent::of(const StudioStore& store, const InsertChannel& channel,
                                                bool compact) {
    ChannelInsertsContent c;
    c.channel = channel;
    c.compact = compact;
    const PodcastCore::Session& session = store.session();
    // By reference: a copy of the channel's slots would copy every effect's state on each publish.
    const PodcastCore::InsertSlots* found = nullptr;
    switch (channel.kind) {
    case InsertChannel::Kind::master:
        found = &session.masterInserts;
        break;
    case InsertChannel::Kind::track:
        for (const auto& t : session.tracks)
            if (t.id == channel.trackID)
                found = &t.inserts;
        break;
    case InsertChannel::Kind::subgroup:
        for (const auto& g : session.subgroups)
            if (g.id == channel.subgroupID)
                found = &g.inserts;
        break;
    }
    // If no track or subgroup has the channel's id, found stays null and the resize below yields a
    // column of empty slots.
    if (found)
        for (const auto& insert : *found) {
            // An empty slot still takes its place in the list, so that an effect in the third slot
            // keeps index 2 when the second is empty.
            if (!insert) {
                c.filled.emplace_back();
                continue;
            }
            // What the column shows; the states and parameters never change the view.
            PodcastCore::PluginInsert face;
            face.format = insert->format;
            face.audioUnit = insert->audioUnit;
            face.id = insert->id;
            face.bundlePath = insert->bundlePath;
            face.classID = insert->classID;
            face.name = insert->name;
            face.vendor = insert->vendor;
            face.bypassed = insert->bypassed;
            c.filled.push_back(std::move(face));
        }
    // Guarantees one entry per row, which lets apply index this list by row without a bounds
    // check.
    c.filled.resize(PodcastCore::insertSlotCount);
    c.canEdit = store.canEdit();
    return c;
}

// Doubling comes after joining, so it covers name and vendor alike: "A & B" by "C" gives "A && B ·
// C".
QString pluginMenuLabel(const PluginDescriptor& d) {
    QString label = QString::fromStdString(d.name);
    if (!d.vendor.empty())
        label += QStringLiteral(" · ") + QString::fromStdString(d.vendor);
    return mnemonicSafe(label);
}

std::vector<std::string> pluginMenuVendors(const std::vector<PluginDescriptor>& entries) {
    std::vector<std::string> vendors;
    for (const auto& d : entries)
        vendors.push_back(d.vendor.empty() ? std::string("Weitere") : d.vendor);
    std::sort(vendors.begin(), vendors.end()); // bytes of UTF-8 sort as code points
    // unique removes only neighbouring duplicates and so depends on the sort: B, A, B becomes A,
    // B, B and then A, B.
    vendors.erase(std::unique(vendors.begin(), vendors.end()), vendors.end());
    return vendors;
}

// The menu grows in three stages: format submenus now, categories when a format is first opened,
// entries when a category is first opened. Classifying the catalog is thus put off until someone
// looks.
void fillPluginMenu(QMenu& menu, StudioStore& store, const InsertChannel& channel, std::int64_t slot) {
    QPointer<StudioStore> guard = &store;
    for (PluginFormat format : {PluginFormat::vst3, PluginFormat::audioUnit}) {
        QMenu* sub = menu.addMenu(q(PodcastCore::title(format)));
        bool any = false;
        for (const auto& d : store.pluginCatalog())
            if (d.format == format) {
                any = true;
                break;
            }
        // A format without plug-ins stays visible but disabled, and gets no fill handler.
        sub->setEnabled(any);
        if (!any)
            continue;
        QObject::connect(sub, &QMenu::aboutToShow, sub, [sub, guard, format, channel, slot] {
            // aboutToShow fires on every opening; the emptiness test keeps a second opening from
            // adding all categories again.
            if (!guard || !sub->isEmpty())
                return;
            std::vector<PluginDescriptor> ofFormat;
            for (const auto& d : guard->pluginCatalog())
                if (d.format == format)
                    ofFormat.push_back(d);
            for (PluginCategory category : PodcastCore::allPluginCategories) {
                std::vector<PluginDescriptor> inCategory;
                for (const auto& d : ofFormat) {
                    // A plug-in may be classified under several categories and is then listed in
                    // each of them.
                    const auto in = PodcastCore::PluginCategories::classify(d.name, d.tags);
                    if (std::find(in.begin(), in.end(), category) != in.end())
                        inCategory.push_back(d);
                }
                if (inCategory.empty())
                    continue;
                QMenu* cat = sub->addMenu(mnemonicSafe(q(PodcastCore::title(category))));
                // inCategory is captured by copy, since the local list is gone by the time the
                // category opens.
                QObject::connect(cat, &QMenu::aboutToShow, cat, [cat, guard, inCategory, channel, slot] {
                    if (guard && cat->isEmpty())
                        fillCategory(*cat, *guard, inCategory, channel, slot);
                });
            }
        });
    }
}

void fillSlotMenu(QMenu& menu, StudioStore& store, const InsertChannel& channel, std::int64_t slot,
                  bool filled) {
    QPointer<StudioStore> guard = &store;
    // The helper itself captures by reference and is used only within this call; the handler it
    // connects copies the command, channel and slot, because it runs later.
    auto act = [&](const QString& title, auto command) {
        QObject::connect(menu.addAction(title), &QAction::triggered, &menu, [guard, command, channel, slot] {
            if (guard)
                command(*guard, channel, slot);
        });
    };
    // These commands need an effect in the slot, so an empty slot's menu starts with the search
    // entry.
    if (filled) {
        act(QStringLiteral("Editor öffnen"),
            [](StudioStore& s, const InsertChannel& c, std::int64_t n) { openPlugin(s, c, n); });
        act(QStringLiteral("Überbrücken / aktivieren"),
            [](StudioStore& s, const InsertChannel& c, std::int64_t n) { togglePluginBypass(s, c, n); });
        act(QStringLiteral("Neu laden"),
            [](StudioStore& s, const InsertChannel& c, std::int64_t n) { reloadPlugin(s, c, n); });
        act(QStringLiteral("Entfernen"),
            [](StudioStore& s, const InsertChannel& c, std::int64_t n) { removePlugin(s, c, n); });
        menu.addSeparator();
    }
    // The parent widget is guarded as well: if it is gone when the action fires, the search window
    // gets a null origin.
    QObject::connect(menu.addAction(QStringLiteral("Plug-in suchen / ersetzen …")), &QAction::triggered, &menu,
                     [guard, channel, slot, from = QPointer<QWidget>(menu.parentWidget())] {
                         if (guard)
                             PluginSearchWindow::show(guard, channel, slot, from.data());
                     });
    QMenu* replace = menu.addMenu(QStringLiteral("Effekt ersetzen"));
    fillPluginMenu(*replace, store, channel, slot);
    act(QStringLiteral("Anderes VST3-Plug-in auswählen …"),
        [](StudioStore& s, const InsertChannel& c, std::int64_t n) { choosePluginFile(s, c, n); });
}

ChannelInserts::ChannelInserts(StudioStore& store, const InsertChannel& channel, bool compact,
                               QWidget* parent)
    : QWidget(parent), store_(&store), channel_(channel) {
    setObjectName(QStringLiteral("channelInserts"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    QFont number = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    number.setPixelSize(8);
    QPalette numberPalette;
    numberPalette.setColor(QPalette::WindowText, QColor(255, 255, 255, 140)); // rgba(255,255,255,0.55)
    for (std::int64_t slot = 0; slot < std::int64_t(PodcastCore::insertSlotCount); ++slot) {
        auto* row = new QWidget(this);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(4);
        auto* label = new QLabel(QString::number(slot + 1), row);
        label->setFont(number);
        label->setFixedWidth(9);
        // A palette, not a style sheet: a sheet per label gives each its own style object and polish.
        label->setPalette(numberPalette);
        line->addWidget(label);
        auto* surface = NativePluginSlot{}.makeView(row);
        surface->setObjectName(QStringLiteral("insertSlot%1").arg(slot));
        line->addWidget(surface, 1);
        row->setContextMenuPolicy(Qt::CustomContextMenu);
        surface->setContextMenuPolicy(Qt::CustomContextMenu);
        // exec blocks until the menu closes, after which the unique_ptr deletes it. No menu opens
        // when slotMenu returns null, as it does without editing permission.
        auto popup = [this, slot, row](const QPoint& at) {
            if (auto menu = slotMenu(slot))
                menu->exec(row->mapToGlobal(at));
        };
        connect(row, &QWidget::customContextMenuRequested, this, popup);
        // The surface reports positions in its own coordinates, while popup expects the row's. In
        // a left-to-right layout the surface starts at 13 (9 for the number, 4 for spacing), so x
        // = 5 becomes 18.
        connect(surface, &QWidget::customContextMenuRequested, this,
                [popup, surface, row](const QPoint& at) { popup(surface->mapTo(row, at)); });
        column->addWidget(row);
        numbers_.push_back(label);
        surfaces_.push_back(surface);
        lines_.push_back(line);
        // A null placeholder keeps the button list in step with the rows until bypassButton fills
        // it.
        bypass_.push_back(nullptr);
    }
    connect(&store, &StudioStore::sessionChanged, this, &ChannelInserts::refresh);
    followEditable(store, this, [this] { refresh(); });
    // Not done through refresh, which takes the compact flag from content_, and that still holds
    // its default here.
    content_ = ChannelInsertsContent::of(store, channel_, compact);
    apply();
}

void ChannelInserts::setCompact(bool compact) {
    if (content_.compact == compact)
        return;
    content_.compact = compact;
    apply();
}

void ChannelInserts::refresh() {
    if (!store_)
        return;
    auto next = ChannelInsertsContent::of(*store_, channel_, content_.compact);
    // Session changes that do not touch this channel's visible state end here, without any widget
    // work.
    if (next == content_)
        return;
    content_ = std::move(next);
    apply();
}

void ChannelInserts::apply() {
    ++rebuilds_;
    const int height = content_.compact ? 15 : 17;
    static_cast<QVBoxLayout*>(layout())->setSpacing(content_.compact ? 2 : 3);
    setEnabled(content_.canEdit);
    for (std::size_t i = 0; i < surfaces_.size(); ++i) {
        const auto& insert = content_.filled[i];
        StudioStore* store = store_;
        // The temporary only describes the wanted state; the surface made in the constructor is
        // updated in place.
        NativePluginSlot{store, channel_, std::int64_t(i), insert, content_.canEdit}.updateView(
            *surfaces_[i]);
        surfaces_[i]->setFixedHeight(height);
        // Skipping here avoids creating a button for a slot that never held an effect. A slot that
        // has been emptied already has one and goes on, so that it gets hidden.
        if (!insert && bypass_[i] == nullptr)
            continue;
        QToolButton* bypass = bypassButton(std::int64_t(i));
        bypass->setFixedHeight(height);
        bypass->setVisible(insert.has_value());
        if (insert)
            bypass->setIcon(powerIcon(insert->bypassed ? QColor(142, 142, 147) : QColor(Qt::white)));
    }
}

PluginSlotSurface* ChannelInserts::surface(std::int64_t slot) const {
    return slot >= 0 && slot < std::int64_t(surfaces_.size()) ? surfaces_[std::size_t(slot)] : nullptr;
}

QToolButton* ChannelInserts::bypassButton(std::int64_t slot) {
    if (slot < 0 || slot >= std::int64_t(bypass_.size()))
        return nullptr;
    // Made when a slot first holds an insert: most slots stay empty, and the button's style sheet costs.
    QToolButton*& bypass = bypass_[std::size_t(slot)];
    // bypass is a reference to the list element, so the new button is stored by the assignment and
    // later calls return the same one.
    if (bypass == nullptr) {
        QWidget* row = numbers_[std::size_t(slot)]->parentWidget();
        bypass = new QToolButton(row);
        bypass->setObjectName(QStringLiteral("insertBypass%1").arg(slot));
        bypass->setAutoRaise(true);
        bypass->setFocusPolicy(Qt::NoFocus);
        bypass->setToolTip(QStringLiteral("Insert überbrücken"));
        bypass->setFixedWidth(16);
        bypass->setFixedHeight(content_.compact ? 15 : 17);
        bypass->setIconSize(QSize(11, 11));
        bypass->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
        bypass->setVisible(false);
        // Permission is checked again at the click. The icon is left alone here; apply sets it
        // once a changed snapshot arrives.
        connect(bypass, &QToolButton::clicked, this, [this, slot] {
            if (store_ && content_.canEdit)
                togglePluginBypass(*store_, channel_, slot);
        });
        lines_[std::size_t(slot)]->addWidget(bypass);
    }
    return bypass;
}

// The caller owns the menu. Its parent is this column, which fillSlotMenu hands on as the origin
// of the search window. Whether the slot counts as filled comes from the snapshot, so the menu
// matches what the row shows.
std::unique_ptr<QMenu> ChannelInserts::slotMenu(std::int64_t slot) {
    if (!store_ || !content_.canEdit || slot < 0 || slot >= std::int64_t(content_.filled.size()))
        return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    fillSlotMenu(*menu, *store_, channel_, slot, content_.filled[std::size_t(slot)].has_value());
    return menu;
}

} // namespace KorvelPodcast
