/*
 * Draws level bars from cached pixel images and builds the meter rail and the channel fader on top
 * of them. Each transport tick reaches the rail's follow(), which reduces the level to what would
 * be drawn, compares it with the last drawing and invalidates the rows that differ. Painting uses
 * that stored drawing and not the transport, so a new state has to be stored before the repaint is
 * requested. The channel fader wraps the container's binding so that a drag also moves its
 * readout, and it lays out its three children whenever height, channel count or readout visibility
 * changes.
 */
#include "KorvelPodcast/Console/ContinuousMeters.hpp"

#include "KorvelPodcast/Store/TransportState.hpp"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace KorvelPodcast {

namespace {

QColor rgb(double r, double g, double b, double a = 1) {
    return QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b),
                            static_cast<float>(a));
}

} // namespace

const QGradientStops& ContinuousMeterStyle::gradient() {
    static const QGradientStops stops = {{0, rgb(0.09, 0.65, 0.50)},
                                         {0.6, rgb(0.22, 0.86, 0.36)},
                                         {0.8, rgb(0.83, 0.90, 0.23)},
                                         {0.93, rgb(0.98, 0.65, 0.20)},
                                         {1, rgb(0.98, 0.23, 0.20)}};
    return stops;
}

QFont MeterPanelStyle::titleFont() {
    return ConsoleText::font(nullptr, 8, QFont::DemiBold);
}
QFont MeterPanelStyle::scaleFont() {
    return ConsoleText::font(nullptr, 7, QFont::Normal, true);
}
QColor MeterPanelStyle::track() {
    return rgb(1, 1, 1, 0.06);
}
QColor MeterPanelStyle::label() {
    return rgb(0.92, 0.92, 0.96, 0.6);
}
QColor MeterPanelStyle::green() {
    return rgb(0.22, 0.86, 0.36);
}
QColor MeterPanelStyle::yellow() {
    return rgb(0.83, 0.90, 0.23);
}
QColor MeterPanelStyle::red() {
    return rgb(0.98, 0.23, 0.20);
}
QColor MeterPanelStyle::hold() {
    return QColor(255, 159, 10);
}
QColor MeterPanelStyle::systemRed() {
    return QColor(255, 69, 58);
}

namespace {

// The track and the full ramp of one bar size, drawn once: a tick then only copies their pixels, since
// Qt splits the spans of a tall gradient fill over its thread pool, which costs more than the fill.
struct BarImages {
    QImage track;
    QImage ramp;
};

// The returned reference points into a static vector, so it holds only until the next call, which
// may erase an entry or move the storage. The ratio is part of the key because a window moved to
// another screen needs images of another pixel size.
const BarImages& barImages(QSize size, bool vertical, qreal ratio) {
    struct Key {
        int w, h;
        bool vertical;
        qreal ratio;
        bool operator==(const Key&) const = default;
    };
    static std::vector<std::pair<Key, BarImages>> cache;
    const Key key{size.width(), size.height(), vertical, ratio};
    for (const auto& [k, images] : cache)
        if (k == key)
            return images;
    // The entry added first goes, not the one used least recently; a size still in use is simply
    // drawn again on its next paint.
    if (cache.size() >= 32)
        cache.erase(cache.begin());
    const QRectF frame(QPointF(0, 0), QSizeF(size));
    const double radius = std::min(frame.width(), frame.height()) / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(frame, radius, radius);
    auto draw = [&](const QBrush& brush) {
        // The image has device pixels while the capsule is in logical units: 4 × 128 at ratio 2
        // makes 8 × 256 pixels. The ratio has to be set before the painter is opened for the two
        // to match.
        QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(capsule, brush);
        return image;
    };
    // The vertical ramp runs upwards, so stop 0 lies at the floor and stop 1 at the top.
    QLinearGradient ramp = vertical ? QLinearGradient(frame.bottomLeft(), frame.topLeft())
                                    : QLinearGradient(frame.topLeft(), frame.topRight());
    ramp.setStops(ContinuousMeterStyle::gradient());
    cache.emplace_back(key, BarImages{draw(MeterPanelStyle::track()), draw(ramp)});
    return cache.back().second;
}

} // namespace

void ContinuousLevelBar::paint(QPainter& painter, const QRectF& frame, double fraction, bool vertical) {
    // The NaN test must come first, since clamp would hand a NaN through; an infinite value ends
    // at 0 or 1.
    const double f = std::isnan(fraction) ? 0 : std::clamp(fraction, 0.0, 1.0);
    // Rounded outward to whole pixels: in a rail 9 wide the bars are 3.5 wide, the frames 0 … 3.5
    // and 5.5 … 9 become 0 … 4 and 5 … 9, and a gap of one pixel stays.
    const QRect box = frame.toAlignedRect();
    if (box.isEmpty())
        return;
    const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1;
    const BarImages& images = barImages(box.size(), vertical, ratio);
    painter.drawImage(box.topLeft(), images.track);
    if (f <= 0)
        return;
    // The ramp stays fixed to the frame; only the shown part of it is copied.
    const QRectF shown = vertical ? QRectF(0, box.height() * (1 - f), box.width(), box.height() * f)
                                  : QRectF(0, 0, box.width() * f, box.height());
    // For a vertical box 100 high, 0.25 shows the rows from 75 down. Rounding outward may reach
    // past the box, so the part is cut back to it.
    const QRect part = shown.toAlignedRect().intersected(QRect(QPoint(0, 0), box.size()));
    // The source rectangle counts the image's own pixels, hence the factor; the target position
    // stays in logical units.
    painter.drawImage(box.topLeft() + part.topLeft(), images.ramp,
                      QRect(part.topLeft() * ratio, part.size() * ratio));
}

float ContinuousLevelBar::fraction(float level) {
    // A broken reading (NaN or infinite) is drawn at the floor, never as a full bar.
    if (!std::isfinite(level))
        return 0;
    // The lower bound keeps zero and negative levels out of the logarithm; it equals −120 dB,
    // which the clamp puts at the floor. A level of 0.1 is −20 dB and gives 40 / 60, about 0.67.
    const float db = 20 * std::log10(std::max(level, 0.000001f));
    return std::clamp((db + 60) / 60, 0.0f, 1.0f);
}

// ---- rail ----

ChannelMeterRail::ChannelMeterRail(TransportState& transport, PodcastCore::InsertChannel channel,
                                   int channels, std::function<void()> reset, QWidget* parent)
    : QWidget(parent), transport_(&transport), key_(channel.key()), channels_(channels),
      reset_(std::move(reset)) {
    ConsoleAccessible::install();
    setObjectName(QStringLiteral("channelMeterRail"));
    setFixedWidth(railWidth(channels_));
    setToolTip(QStringLiteral("Kanalpegel nach Fader · dBFS · Klick setzt Übersteuerungen zurück"));
    setAccessibleName(QStringLiteral("Kanalpegel"));
    // Taken before the first tick, so the first paint already shows the current level.
    shown_ = drawn();
    connect(&transport, &TransportState::displayChanged, this, &ChannelMeterRail::follow);
}

void ChannelMeterRail::setChannels(int channels) {
    if (channels == channels_)
        return;
    channels_ = channels;
    setFixedWidth(railWidth(channels_));
    // The stored drawing is taken again because the right bar's values are filled only for two
    // channels. All of the rail is repainted, as the bars change their width and place.
    shown_ = drawn();
    update();
}

ChannelLevel ChannelMeterRail::level() const {
    if (!transport_)
        return {};
    const auto& all = transport_->display().channels;
    const auto it = all.find(key_);
    return it != all.end() ? it->second : ChannelLevel{};
}

ChannelMeterRail::Drawn ChannelMeterRail::drawn() const {
    const ChannelLevel l = level();
    Drawn d{ContinuousLevelBar::fraction(l.left), 0, l.leftOverload, false};
    // With one bar the right side keeps its zeros, so movement in a channel that is not drawn
    // causes no repaint.
    if (channels_ == 2) {
        d.right = ContinuousLevelBar::fraction(l.right);
        d.rightOverload = l.rightOverload;
    }
    return d;
}

QRect ChannelMeterRail::changed(const Drawn& before, const Drawn& after) const {
    // The rows a bar covers start at the floor of its top (the copied part is aligned outward), so only
    // the rows between the old and the new start change, and the cap (its first three rows) when it comes
    // or goes.
    constexpr int band = 16;
    const int h = height();
    auto top = [h](float fraction) {
        const double f = std::clamp(static_cast<double>(fraction), 0.0, 1.0);
        // An empty bar starts at the height itself, below the last row.
        return f <= 0 ? h : static_cast<int>(std::floor(h * (1 - f)));
    };
    const int bars = channels_ == 2 ? 2 : 1;
    const double barWidth = bars == 2 ? (width() - 2) / 2.0 : width();
    QRect dirty;
    for (int i = 0; i < bars; ++i) {
        // The same frame and rounding as in painting; if one changes, the other must follow or
        // stale pixels stay.
        const QRect box = QRectF(i * (barWidth + 2), 0, barWidth, h).toAlignedRect();
        const int a = top(i == 0 ? before.left : before.right);
        const int b = top(i == 0 ? after.left : after.right);
        // Rounded out to bands of 16 rows: a row more on each side covers a device row split by a
        // fractional scale, and the repaint manager's regions stay few bands deep when many rails move.
        if (a != b) {
            // At height 128, tops of 50 and 60 give 48 here and 64 below, so rows 48 to 63 are
            // repainted.
            const int from = std::max(0, (std::min(a, b) - 1) / band * band);
            const int to = std::min(h, (std::max(a, b) + 1 + band - 1) / band * band);
            dirty |= QRect(box.left(), from, box.width(), to - from);
        }
        if ((i == 0 ? before.leftOverload : before.rightOverload) !=
            (i == 0 ? after.leftOverload : after.rightOverload))
            dirty |= QRect(box.left(), 0, box.width(), std::min(h, band));
    }
    return dirty;
}

void ChannelMeterRail::follow() {
    Drawn next = drawn();
    if (next == shown_)
        return;
    const QRect dirty = changed(shown_, next);
    // Stored even when no row changes: a level may move by less than a row, and the next
    // comparison should start from the newest one.
    shown_ = next;
    if (!dirty.isEmpty())
        update(dirty);
}

QString ChannelMeterRail::accessibleValue() const {
    const ChannelLevel l = level();
    double peak = std::max(static_cast<double>(l.left), static_cast<double>(l.right));
    if (std::isnan(peak))
        peak = 0;
    // Silence is spoken as −120 dBFS, lower than the −60 at which the bar is already empty.
    return ConsoleText::fixed(20 * std::log10(std::max(peak, 0.000001)), 1) + QStringLiteral(" dBFS");
}

void ChannelMeterRail::mousePressEvent(QMouseEvent* event) {
    // Pressing another button while the left one is held clears the flag and so cancels the click.
    pressed_ = event->button() == Qt::LeftButton;
}

void ChannelMeterRail::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed_ && rect().contains(event->position().toPoint());
    // Cleared before the callback, so the rail is back at rest whatever the callback does.
    pressed_ = false;
    if (click && reset_)
        reset_();
}

void ChannelMeterRail::paintEvent(QPaintEvent*) {
    ++repaints_;
    QPainter p(this);
    const int bars = channels_ == 2 ? 2 : 1;
    const double barWidth = bars == 2 ? (width() - 2) / 2.0 : width();
    for (int i = 0; i < bars; ++i) {
        const QRectF frame(i * (barWidth + 2), 0, barWidth, height());
        // Draws the stored state, which is the one the dirty rows were worked out from.
        ContinuousLevelBar::paint(p, frame, i == 0 ? shown_.left : shown_.right, true);
        if (i == 0 ? shown_.leftOverload : shown_.rightOverload) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(MeterPanelStyle::systemRed());
            p.drawRoundedRect(QRectF(frame.left(), 0, frame.width(), 3), frame.width() / 2, 1.5);
        }
    }
}

// ---- channel fader ----

ChannelFader::ChannelFader(ValueBinding value, std::function<void()> reset, TransportState& transport,
                           PodcastCore::InsertChannel channel, int channels, double height,
                           std::function<void()> clear, bool showsValue, QWidget* parent)
    : QWidget(parent), value_(std::move(value)), height_(height), showsValue_(showsValue) {
    setObjectName(QStringLiteral("channelFader"));
    // The fader gets a wrapped binding: each write goes to the container first and then to
    // refresh(), so the readout shows what the container holds afterwards, which may differ from
    // the value dragged to.
    ValueBinding shown{value_.get, [this](double db) {
                           if (value_.set)
                               value_.set(db);
                           refresh();
                       }};
    fader_ = new ConsoleFader(std::move(shown), std::move(reset), this);
    readout_ = new ConsoleValueReadout(this);
    rail_ = new ChannelMeterRail(transport, channel, channels, std::move(clear), this);
    // Needs all three children, so it follows their creation.
    relayout();
    refresh();
}

void ChannelFader::setHeight(double height) {
    if (height == height_)
        return;
    height_ = height;
    relayout();
}

void ChannelFader::setShowsValue(bool on) {
    if (on == showsValue_)
        return;
    showsValue_ = on;
    relayout();
}

void ChannelFader::setChannels(int channels) {
    rail_->setChannels(channels);
    // The rail has set its new width by now, and the total width is derived from it.
    relayout();
}

void ChannelFader::refresh() {
    // The readout keeps a copy and must be given the value; the fader reads its binding when it
    // paints and needs only a repaint.
    readout_->setValue(value_.value());
    fader_->update();
}

void ChannelFader::relayout() {
    // Rounded to whole pixels, with a negative height taken as 0. At 128 with two channels and a
    // readout the element becomes 56 + 3 + 9 = 68 wide and 128 + 3 + 16 = 147 high.
    const int h = std::max(0, static_cast<int>(std::lround(height_)));
    fader_->setGeometry(0, 0, ConsoleFader::fixedWidth, h);
    fader_->setFixedHeight(h);
    readout_->setVisible(showsValue_);
    readout_->setGeometry(0, h + 3, ConsoleFader::fixedWidth, 16);
    rail_->setGeometry(ConsoleFader::fixedWidth + 3, 0, rail_->width(), h);
    rail_->setFixedHeight(h);
    setFixedSize(ConsoleFader::fixedWidth + 3 + rail_->width(), showsValue_ ? h + 3 + 16 : h);
}

} // namespace KorvelPodcast
