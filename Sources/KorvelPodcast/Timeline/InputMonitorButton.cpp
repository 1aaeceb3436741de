/*
 * Draws a small square switch for a track's input monitoring and passes clicks on to the store.
 * The button holds only a copy of the track: a click changes the store, and the new look comes
 * when setTrack() brings the changed copy. Both setTrack() and the store's editable state lead to
 * updateState(), which sets enabling, accessibility texts and repainting together.
 */
#include "KorvelPodcast/Timeline/InputMonitorButton.hpp"

#include "KorvelPodcast/Store/FollowEditable.hpp"
#include "KorvelPodcast/Store/InputMonitoringCommands.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Widgets/StudioColors.hpp"

#include <QPainter>
#include <QPainterPath>

namespace KorvelPodcast {

InputMonitorButton::InputMonitorButton(StudioStore& store, PodcastCore::Track track, QWidget* parent)
    : QAbstractButton(parent), store_(&store), track_(std::move(track)) {
    setObjectName(QStringLiteral("inputMonitorButton"));
    setFixedSize(side, side);
    setCursor(Qt::ArrowCursor);
    // A click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setToolTip(QStringLiteral("Eingang dieser Spur mithören · auch ohne Aufnahmebereitschaft · bei "
                              "Hardware-Monitoring ausschalten"));
    // Not a checkable button, so Qt keeps no on/off state that could differ from the track's.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (store_)
            toggleInputMonitoring(*store_, track_.id);
    });
    followEditable(store, this, [this] { updateState(); });
    updateState();
}

void InputMonitorButton::setTrack(PodcastCore::Track track) {
    track_ = std::move(track);
    updateState();
}

QSize InputMonitorButton::sizeHint() const {
    return {side, side};
}

void InputMonitorButton::updateState() {
    // The store refuses the user's toggle while the assistant holds it; the button says so.
    setEnabled(store_ && !store_->isBusy() && !store_->heldByAssistant() && !track_.videoTrackID);
    setAccessibleName(QStringLiteral("Eingangsmonitor ") + QString::fromStdString(track_.name));
    setAccessibleDescription(track_.inputMonitoring ? QStringLiteral("Ein") : QStringLiteral("Aus"));
    // Qt repaints by itself when enabling changes, but knows nothing of inputMonitoring.
    update();
}

void InputMonitorButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, side, side);
    QPainterPath shape;
    shape.addRoundedRect(box, 3, 3);
    const bool on = track_.inputMonitoring;
    // On is opaque green under a black letter; off is white at 20 of 255, about 8 %, which lets
    // the header show through.
    painter.fillPath(shape, on ? QColor(52, 199, 89) : QColor(255, 255, 255, 20));
    QFont font = this->font();
    font.setPointSizeF(10);
    font.setBold(true);
    painter.setFont(font);
    QColor letter = on ? QColor(Qt::black) : StudioColors::text();
    if (!isEnabled())
        letter.setAlphaF(0.45);
    painter.setPen(letter);
    painter.drawText(box, Qt::AlignCenter, QStringLiteral("I"));
}

} // namespace KorvelPodcast
