/*
 * Turns a track's stored hardware output and the pairs on offer into menu rows and shows them
 * behind a painted speaker button. The row list, tooltip and input labels come from free functions
 * without widgets; the menu class only translates rows into actions. The constructor and
 * setContents both replace the held values and then run rebuild, which derives icon, tooltip and
 * actions from them. A chosen action writes to the store by track id, while the button's own copy
 * of the track stays as it was until the next setContents.
 */
#include "KorvelPodcast/Timeline/TrackHardwareOutputMenu.hpp"
#include "KorvelPodcast/Store/InputMonitoringCommands.hpp"

#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Widgets/StudioColors.hpp"
#include "PodcastCore/Editing/TrackLayout.hpp"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace KorvelPodcast {

using PodcastCore::Track;
namespace Outputs = PodcastCore::TrackOutputs;

// With 4 stored and pairs 0 and 2 on offer, the rows are the clearing choice, the section, two
// unticked pairs and a ticked missing row for 4. As long as pairs holds no duplicates, exactly one
// row is checked.
std::vector<HardwareOutputItem> hardwareOutputItems(const Track& track,
                                                    const std::vector<std::int64_t>& pairs,
                                                    const std::vector<std::string>& names) {
    using Kind = HardwareOutputItem::Kind;
    std::vector<HardwareOutputItem> items;
    items.push_back({Kind::choice, "Kein Hardware-Ausgang", !track.hardwareOutput, std::nullopt});
    items.push_back({Kind::section, "Zusätzlich zum Master, nach Fader und Pan", false, std::nullopt});
    // An empty optional equals no pair, so without a stored output only the clearing row is
    // ticked.
    for (std::int64_t pair : pairs)
        items.push_back(
            {Kind::choice, "Ausgang " + Outputs::title(pair, names), track.hardwareOutput == pair, pair});
    if (track.hardwareOutput && std::find(pairs.begin(), pairs.end(), *track.hardwareOutput) == pairs.end())
        items.push_back({Kind::missing,
                         "Ausgang " + Outputs::title(*track.hardwareOutput, {}) + " (fehlt am Interface)",
                         true, track.hardwareOutput});
    return items;
}

std::string hardwareOutputToolTip(const Track& track, const std::vector<std::string>& names) {
    if (!track.hardwareOutput)
        return "Hardware-Ausgang zusätzlich zum Master, z. B. für einen Kopfhörermix";
    return "Hardware-Ausgang " + Outputs::title(*track.hardwareOutput, names) + " zusätzlich zum Master";
}

// Start channels count from 0, labels from 1: start 2 reads "3" on a mono track and "3–4" on one
// with any other channel count.
std::vector<TrackInputChoice> trackInputChoices(const Track& track, std::int64_t available) {
    std::vector<TrackInputChoice> choices;
    for (std::int64_t start :
         PodcastCore::TrackInputs::starts(track.channels, available, track.inputChannel)) {
        // Stored values beyond any device still get a label; the sums cannot overflow for them.
        const auto first = static_cast<long long>(start) + 1;
        std::string label = std::to_string(first);
        if (track.channels != 1)
            label += "–" + std::to_string(first + 1);
        choices.push_back({start, std::move(label)});
    }
    return choices;
}

namespace {

// The speaker symbol: a cone, filled when the track has a pair.
QIcon speakerIcon(bool filled) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = filled ? StudioColors::accent() : QColor(160, 160, 166);
    QPainterPath cone;
    cone.moveTo(6, 12);
    cone.lineTo(12, 12);
    cone.lineTo(19, 6);
    cone.lineTo(19, 26);
    cone.lineTo(12, 20);
    cone.lineTo(6, 20);
    cone.closeSubpath();
    painter.setPen(QPen(colour, 2));
    if (filled)
        painter.setBrush(colour);
    painter.drawPath(cone);
    // QPainter counts arcs in sixteenths of a degree: this one runs from -60 to +60 degrees, the
    // sound wave to the right of the cone.
    painter.drawArc(QRectF(16, 10, 10, 12), -60 * 16, 120 * 16);
    return QIcon(pixmap);
}

} // namespace

TrackHardwareOutputMenu::TrackHardwareOutputMenu(StudioStore& store, Track track,
                                                 std::vector<std::int64_t> pairs,
                                                 std::vector<std::string> names, QWidget* parent)
    : QToolButton(parent), store_(&store), track_(std::move(track)), pairs_(std::move(pairs)),
      names_(std::move(names)) {
    setObjectName(QStringLiteral("trackHardwareOutputMenu"));
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    setAccessibleName(QStringLiteral("Hardware-Ausgang"));
    // The menu has to be set before rebuild(), which fetches it through menu(). Its parent, the
    // button, deletes it.
    setMenu(new QMenu(this));
    rebuild();
}

void TrackHardwareOutputMenu::setContents(Track track, std::vector<std::int64_t> pairs,
                                          std::vector<std::string> names) {
    // All three values are replaced before the rebuild, so no row mixes the old track with new
    // pairs.
    track_ = std::move(track);
    pairs_ = std::move(pairs);
    names_ = std::move(names);
    rebuild();
}

// A stored pair alone is enough, so that it can still be cleared when the device offers none.
bool TrackHardwareOutputMenu::shown(const Track& track, const std::vector<std::int64_t>& pairs) {
    return !pairs.empty() || track.hardwareOutput.has_value();
}

void TrackHardwareOutputMenu::rebuild() {
    setIcon(speakerIcon(track_.hardwareOutput.has_value()));
    setToolTip(QString::fromStdString(hardwareOutputToolTip(track_, names_)));
    QMenu* list = menu();
    // The header hands over new contents from inside an action's own trigger: old actions go later.
    for (QAction* old : list->actions()) {
        // actions() returns its list by value, so removing inside the loop is fine. Section
        // headers are actions too and go with the rest.
        list->removeAction(old);
        old->deleteLater();
    }
    for (const auto& item : hardwareOutputItems(track_, pairs_, names_)) {
        const QString title = QString::fromStdString(item.title);
        if (item.kind == HardwareOutputItem::Kind::section) {
            list->addSection(title);
            continue;
        }
        QAction* action = list->addAction(title);
        action->setCheckable(true);
        action->setChecked(item.checked);
        if (item.kind == HardwareOutputItem::Kind::missing) {
            // The row only informs: it stays ticked but disabled, and no handler is connected.
            action->setEnabled(false);
            continue;
        }
        // Copied for the handler, since track_ may hold other values by the time it runs. An empty
        // pair clears the output.
        const Base::UUID id = track_.id;
        const std::optional<std::int64_t> pair = item.pair;
        connect(action, &QAction::triggered, this, [this, id, pair] {
            if (store_)
                setTrackHardwareOutput(*store_, id, pair);
        });
    }
}

} // namespace KorvelPodcast
