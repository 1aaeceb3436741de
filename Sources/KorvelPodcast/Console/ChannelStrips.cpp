#include "KorvelPodcast/Console/ChannelStrips.hpp"

#include "KorvelPodcast/Console/ContinuousMeters.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"

#include <QMouseEvent>
#include <QHash>
#include <QPainter>
#include <QStaticText>
#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace KorvelPodcast {

namespace {

constexpr int slotWidth = 32;

int characters(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

// The readouts' texts laid out once per font: a tick draws the same few hundred values again and again,
// and shaping them anew cost more than the rest of the meter. Never freed: Qt text may not be released
// after the application object is gone.
const QStaticText& laidOut(const QFont& font, const QString& text) {
    static auto* fonts = new std::vector<std::pair<QFont, QHash<QString, QStaticText>>>;
    auto f = std::find_if(fonts->begin(), fonts->end(), [&](const auto& entry) { return entry.first == font; });
    if (f == fonts->end()) {
        if (fonts->size() >= 8)
            fonts->clear();
        fonts->emplace_back(font, QHash<QString, QStaticText>{});
        f = fonts->end() - 1;
    }
    QHash<QString, QStaticText>& cache = f->second;
    if (cache.size() > 4'096)
        cache.clear();
    auto it = cache.find(text);
    if (it == cache.end()) {
        QStaticText laid(text);
        laid.setTextFormat(Qt::PlainText);
        laid.prepare(QTransform(), font);
        it = cache.insert(text, laid);
    }
    return *it;
}

} // namespace

ChannelPeakReading ChannelPeakReading::of(const PlaybackDisplay& display,
                                          const PodcastCore::InsertChannel& channel, int channels) {
    const QString silence = QStringLiteral("−∞");
    const auto it = display.channels.find(channel.key());
    if (it == display.channels.end())
        return {silence, false};
    const ChannelLevel& l = it->second;
    const float peak = channels == 1 ? l.left : std::max(l.left, l.right);
    if (l.leftOverload || (channels == 2 && l.rightOverload))
        return {QStringLiteral("CLIP"), true};
    // A broken reading (NaN or infinite) shows as silence, never as "inf" or "nan".
    if (std::isfinite(peak) && peak > 0.000001f)
        return {ConsoleText::fixed(static_cast<double>(20 * std::log10(peak)), 1), false};
    return {silence, false};
}

ChannelLevelMeter::ChannelLevelMeter(TransportState& transport, PodcastCore::InsertChannel channel,
                                     int channels, bool showsBars, std::function<void()> reset,
                                     QWidget* parent)
    : QWidget(parent), transport_(&transport), channel_(std::move(channel)), channels_(channels),
      reset_(std::move(reset)) {
    setObjectName(QStringLiteral("channelLevelMeter"));
    setToolTip(QStringLiteral("Sample-Peak · dBFS · Klick setzt Übersteuerungsanzeigen zurück"));
    setAccessibleName(QStringLiteral("Kanalpegel in dBFS"));
    setCursor(Qt::PointingHandCursor);
    if (showsBars) {
        rail_ = new ChannelMeterRail(transport, channel_, channels, reset_, this);
        rail_->setGeometry(0, 0, rail_->width(), 32);
        rail_->setFixedHeight(32);
    }
    setFixedSize(sizeHint());
    font_ = ConsoleText::font(this, 9, QFont::Normal, true);
    leading_ = QFontMetricsF(font_).leading();
    reading_ = ChannelPeakReading::of(transport.display(), channel_, channels_);
    connect(&transport, &TransportState::displayChanged, this, &ChannelLevelMeter::follow);
}

QSize ChannelLevelMeter::sizeHint() const {
    if (rail_ == nullptr)
        return {slotWidth, 14};
    return {rail_->width() + 5 + slotWidth, 32};
}

void ChannelLevelMeter::setChannels(int channels) {
    if (channels == channels_)
        return;
    channels_ = channels;
    if (rail_ != nullptr) {
        rail_->setChannels(channels);
        setFixedSize(sizeHint());
    }
    follow();
}

int ChannelLevelMeter::placeholderLength() const {
    return std::max(5, characters(reading_.text));
}

void ChannelLevelMeter::follow() {
    if (!transport_)
        return;
    ChannelPeakReading next = ChannelPeakReading::of(transport_->display(), channel_, channels_);
    if (next == reading_)
        return;
    reading_ = std::move(next);
    update();
}

void ChannelLevelMeter::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
}

void ChannelLevelMeter::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed_ && rect().contains(event->position().toPoint());
    pressed_ = false;
    if (click && reset_)
        reset_();
}

void ChannelLevelMeter::paintEvent(QPaintEvent*) {
    ++repaints_;
    QPainter p(this);
    const int left = rail_ != nullptr ? rail_->width() + 5 : 0;
    p.setFont(font_);
    p.setPen(reading_.isClipping ? MeterPanelStyle::systemRed() : QColor(142, 142, 147));
    // Placed as drawText places one line aligned right and centred upright in the slot. "−∞" takes a
    // glyph from a fallback font, which a laid-out text measures and places a pixel apart; silence is
    // steady, so it is laid out as it is drawn.
    const bool ascii = std::all_of(reading_.text.cbegin(), reading_.text.cend(),
                                   [](QChar c) { return c.unicode() < 0x80; });
    if (!ascii) {
        p.drawText(QRect(left, 0, slotWidth, height()), Qt::AlignRight | Qt::AlignVCenter, reading_.text);
        return;
    }
    const QStaticText& text = laidOut(font_, reading_.text);
    const QSizeF line = text.size();
    const double leading = std::ceil(std::max(0.0, leading_));
    p.drawStaticText(QPointF(left + slotWidth - line.width(), (height() - (leading + line.height())) / 2 + leading),
                     text);
}

} // namespace KorvelPodcast
