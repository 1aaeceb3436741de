/*
 * Places a one-point-wide widget at the transport's displayed position: the position becomes a
 * document x, the scroll offset is subtracted, and follow() moves, shows or hides the widget. The
 * displayChanged signal drives this, but a new zoom or offset raises no signal here, so whoever
 * changes them has to call follow().
 */
#include "KorvelPodcast/Timeline/LivePlayhead.hpp"

#include "KorvelPodcast/Store/TransportState.hpp"
#include "PodcastCore/Editing/TimelineZoom.hpp"

#include <QPainter>

#include <cmath>

namespace KorvelPodcast {

LivePlayhead::LivePlayhead(TransportState& transport, std::function<double()> zoom,
                           std::function<double()> offset, QWidget* parent)
    : QWidget(parent), transport_(&transport), zoom_(std::move(zoom)), offset_(std::move(offset)) {
    setObjectName(QStringLiteral("livePlayhead"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&transport, &TransportState::displayChanged, this, &LivePlayhead::follow);
    follow();
}

double LivePlayhead::documentX() const {
    // NaN fails the isfinite() test in follow(), so the line hides once the transport is gone.
    if (!transport_)
        return std::nan("");
    return PodcastCore::TimelineZoom::x(transport_->display().position, zoom_());
}

void LivePlayhead::setRowsHeight(double height) {
    // A NaN or infinite height counts as 0, which hides the line.
    rowsHeight_ = std::isfinite(height) ? std::max(height, 0.0) : 0;
    follow();
}

void LivePlayhead::follow() {
    const double x = documentX() - offset_();
    const int height = static_cast<int>(std::ceil(rowsHeight_));
    const QWidget* host = parentWidget();
    const bool inside = height > 0 && std::isfinite(x) && x > -1 && (!host || x < host->width() + 1);
    if (!inside) {
        hide();
        return;
    }
    setGeometry(static_cast<int>(std::floor(x)), 0, 1, height);
    show();
    raise();
}

void LivePlayhead::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgbF(1, 1, 1, 0.8f));
}

} // namespace KorvelPodcast
