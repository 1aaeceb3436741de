/*
 * Offers the clip palette as a button with a popover and as a context menu, and sends the chosen
 * palette id to setClipColor. The button works on its own copy of the track: picking a colour
 * changes the store, and the button's symbol follows only when the host passes the new track to
 * setTrack. The palette symbol and the swatches are painted at the device scale, and the symbol is
 * kept in a shared list. Button and menu hold the store through a QPointer, so one that outlives
 * it changes no colour.
 */
#include "KorvelPodcast/Console/ClipColorUI.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"

#include "PodcastCore/Editing/ClipColors.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <QFrame>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

namespace KorvelPodcast {

namespace {

// A string_view need not end in a null byte, so the length is passed along with the pointer.
QString paletteName(std::string_view value) {
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

// The palette symbol: a palette with four paint wells, drawn in the tint.
QIcon drawPaletteIcon(const QColor& tint, double ratio) {
    QPixmap pixmap(QSize(12, 12) * ratio);
    // From here on the painter works in 12 by 12 logical units whatever the scale; at ratio 1.5
    // the pixmap has 18 by 18 pixels.
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath palette;
    palette.addEllipse(QRectF(0.5, 0.5, 11, 11));
    QPainterPath wells;
    for (QPointF at : {QPointF(3.4, 4.6), QPointF(5.6, 2.9), QPointF(8.3, 3.6), QPointF(8.9, 6.4)})
        wells.addEllipse(at, 1.1, 1.1);
    wells.addEllipse(QPointF(5.2, 8.2), 1.5, 1.5); // the thumb hole
    // The wells are cut out, not painted over, so the header's background shows through them.
    p.fillPath(palette.subtracted(wells), tint);
    p.end();
    return QIcon(pixmap);
}

// Drawn once per tint and scale and shared: every track header and the inspector show one, and the path
// subtraction is the dear part. Main thread only; the palette has a handful of tints.
QIcon paletteIcon(const QColor& tint, double ratio) {
    struct Drawn {
        QRgb tint;
        double ratio;
        QIcon icon;
    };
    static auto* drawn = new std::vector<Drawn>; // kept past the application: no pixmap freed without it
    // The key is the 8-bit colour plus the exact ratio: the same tint at ratios 1 and 1.5 takes
    // two entries. Entries are never dropped, so a caller with freely varying tints would let the
    // list grow without end.
    const QRgb key = tint.rgba();
    for (const Drawn& d : *drawn)
        if (d.tint == key && d.ratio == ratio)
            return d.icon;
    drawn->push_back({key, ratio, drawPaletteIcon(tint, ratio)});
    return drawn->back().icon;
}

QIcon swatchIcon(std::int64_t id, bool current, double ratio) {
    QPixmap pixmap(QSize(24, 24) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(clipPaletteColor(id));
    p.drawEllipse(QRectF(0, 0, 24, 24));
    if (current) {
        QPen pen(Qt::white, 2.2);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // The tick is stroked over the filled circle, in the swatch's 24 by 24 logical units.
        p.drawPolyline(QPolygonF({QPointF(7.5, 12.5), QPointF(10.8, 15.8), QPointF(16.8, 8.6)}));
    }
    p.end();
    return QIcon(pixmap);
}

QIcon circleIcon() {
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(216, 216, 216));
    p.drawEllipse(QRectF(1, 1, 10, 10));
    p.end();
    return QIcon(pixmap);
}

} // namespace

QColor clipPaletteColor(std::int64_t id) {
    const auto c = PodcastCore::AudioClipColor::value(id);
    return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green),
                            static_cast<float>(c.blue));
}

// ---- palette button ----

ClipColorButton::ClipColorButton(StudioStore& store, PodcastCore::Track track,
                                 std::optional<Base::UUID> clipID, QWidget* parent)
    : QToolButton(parent), store_(&store) {
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(18, 18);
    setIconSize(QSize(12, 12));
    setAccessibleName(QStringLiteral("Clipfarbe wählen"));
    setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    connect(this, &QToolButton::clicked, this, &ClipColorButton::toggle);
    setTrack(std::move(track), clipID);
}

// selected() and choose() read the copy stored here. A popover that is already open keeps the mark
// it was built with, but a click in it acts on the track and clip set last.
void ClipColorButton::setTrack(PodcastCore::Track track, std::optional<Base::UUID> clipID) {
    track_ = std::move(track);
    clipID_ = clipID;
    setToolTip(clipID_ ? QStringLiteral("Clipfarbe wählen")
                       : QStringLiteral("Farben für die Clips dieser Spur"));
    refresh();
}

// A clip without a colour of its own takes the track's: with track colour 3, an unset clip gives
// 3, while a clip explicitly set to 0 gives 0. A clip id that is not in the track copy also ends
// at the track's colour.
std::int64_t ClipColorButton::selected() const {
    if (clipID_)
        for (const auto& clip : track_.clips)
            if (clip.id == *clipID_)
                return clip.color.value_or(track_.color);
    return track_.color;
}

QColor ClipColorButton::tint(std::int64_t id) {
    if (id == 0)
        return Qt::white;
    const auto c = PodcastCore::AudioClipColor::value(id);
    // The cap keeps each channel within 0 to 1: 0.30 becomes 0.78, while 0.60 would reach 1.08 and
    // stops at 1.
    auto up = [](double v) { return static_cast<float>(std::min(1.0, v + 0.48)); };
    return QColor::fromRgbF(up(c.red), up(c.green), up(c.blue));
}

void ClipColorButton::refresh() {
    setIcon(paletteIcon(tint(selected()), devicePixelRatioF()));
}

void ClipColorButton::toggle() {
    // popover_ is a QPointer and turns null by itself once the closed frame is deleted, so no
    // close handler has to reset it and the next click builds a fresh popover with the current
    // mark.
    if (popover_) {
        popover_->close();
        return;
    }
    auto* frame = new QFrame(this, Qt::Popup);
    frame->setObjectName(QStringLiteral("clipColorPopover"));
    // Closing only schedules the deletion. The clicked swatch, a child of this frame, therefore
    // survives until its own signal handler has returned from choose().
    frame->setAttribute(Qt::WA_DeleteOnClose);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    auto* title =
        new QLabel(clipID_ ? QStringLiteral("Clipfarbe") : QStringLiteral("Spurclips färben"), frame);
    title->setTextFormat(Qt::PlainText);
    QFont caption = title->font();
    caption.setPixelSize(11);
    title->setFont(caption);
    column->addWidget(title, 0, Qt::AlignLeft);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(1);
    grid->setVerticalSpacing(7);
    const std::int64_t current = selected();
    int index = 0;
    for (const auto& entry : PodcastCore::AudioClipColor::palette()) {
        auto* swatch = new QToolButton(frame);
        swatch->setObjectName(QStringLiteral("clipColorSwatch"));
        swatch->setAutoRaise(true);
        swatch->setFixedSize(24, 24);
        swatch->setIconSize(QSize(24, 24));
        swatch->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
        swatch->setIcon(swatchIcon(entry.id, entry.id == current, frame->devicePixelRatioF()));
        swatch->setToolTip(paletteName(entry.name));
        swatch->setAccessibleName(paletteName(entry.name));
        swatch->setCheckable(false);
        swatch->setProperty("paletteID", static_cast<qlonglong>(entry.id));
        swatch->setProperty("current", entry.id == current);
        // The lambda runs long after the loop has ended, so it captures the plain id and not the
        // loop's entry.
        const std::int64_t id = entry.id;
        connect(swatch, &QToolButton::clicked, this, [this, id] { choose(id); });
        // Five swatches to a row: index 4 ends row 0, and index 7 lands in row 1, column 2.
        grid->addWidget(swatch, index / 5, index % 5, Qt::AlignCenter);
        grid->setColumnMinimumWidth(index % 5, 25);
        ++index;
    }
    column->addLayout(grid);
    popover_ = frame;
    // The frame takes its size from the finished layout before it is placed with its top left
    // corner at the button's lower left corner.
    frame->adjustSize();
    frame->move(mapToGlobal(QPoint(0, height())));
    frame->show();
}

// The command comes first and the popover closes even if the store is gone. popover_ is tested
// after the command, since the frame may have been destroyed meanwhile.
void ClipColorButton::choose(std::int64_t id) {
    if (store_)
        setClipColor(*store_, track_.id, clipID_, id);
    if (popover_)
        popover_->close();
}

// ---- menu ----

QMenu* clipColorMenu(StudioStore& store, const Base::UUID& trackID, std::optional<Base::UUID> clipID,
                     QWidget* parent) {
    auto* menu = new QMenu(clipID ? QStringLiteral("Clipfarbe") : QStringLiteral("Spurclips färben"), parent);
    menu->setObjectName(QStringLiteral("clipColorMenu"));
    const QIcon circle = circleIcon();
    // The menu can still be open when the store goes away; the guard then turns a pick into a
    // no-op. Track and clip ids are captured as copies, so the caller's arguments need not outlive
    // this call.
    QPointer<StudioStore> guard = &store;
    for (const auto& entry : PodcastCore::AudioClipColor::palette()) {
        QAction* action = menu->addAction(circle, paletteName(entry.name));
        const std::int64_t id = entry.id;
        QObject::connect(action, &QAction::triggered, menu, [guard, trackID, clipID, id] {
            if (guard)
                setClipColor(*guard, trackID, clipID, id);
        });
    }
    return menu;
}

} // namespace KorvelPodcast
