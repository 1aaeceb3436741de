/*
 * Shows and edits one track's white balance through a header button and its popover. A user's move
 * of a slider or switch copies the stored record, changes its field and hands the whole record to
 * the editing command; the controls are then filled again from the store when sessionChanged
 * arrives. Button and popover share no state with each other: both look the track up by its id at
 * each refresh, so a track that has gone is shown with neutral values. Programmatic updates must
 * stay silent, or a refresh would write rounded slider values back.
 */
#include "KorvelPodcast/Window/WhiteBalanceControl.hpp"

#include "Base/GermanNumber.hpp"
#include "KorvelPodcast/Editing/VideoPictureTools.hpp"
#include "KorvelPodcast/Store/FollowEditable.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Widgets/WindowParts.hpp"
#include "KorvelPodcast/Window/VideoWhitePointPicker.hpp"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>

namespace KorvelPodcast {

using PodcastCore::VideoWhiteBalance;

namespace {

// Resolution of the sliders: one step is 0.1 K over 2000 … 12000 and 0.002 over −100 … 100.
constexpr int steps = 100'000;

// The result points into the session's own track list, so callers use it at once and do not keep
// it across a change of the session.
const PodcastCore::VideoTrack* findTrack(const StudioStore& store, std::int64_t id) {
    for (const auto& track : store.session().video.tracks)
        if (track.id == id)
            return &track;
    return nullptr;
}

// The stored value, or the neutral one of a track without correction.
VideoWhiteBalance current(const StudioStore& store, std::int64_t id) {
    // Returns a copy, which the handlers can change and write back without touching the session
    // directly.
    const auto* track = findTrack(store, id);
    return track && track->whiteBalance ? *track->whiteBalance : VideoWhiteBalance{};
}

std::string fixed0(double value) {
    return Base::GermanNumber::fixed(value, 0);
}

QIcon tinted(const QColor& colour) {
    QPixmap pixmap = WindowParts::icon("sun-max").pixmap(24, 24);
    QPainter painter(&pixmap);
    // SourceIn keeps the icon's alpha and replaces its colour, so the fill colours just the drawn
    // shape.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), colour);
    return QIcon(pixmap);
}

} // namespace

// ---- the slider ----

DoubleSlider::DoubleSlider(double minimum, double maximum, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), minimum_(minimum), maximum_(maximum) {
    setRange(0, steps);
    // Only the user's moves reach the command; a programmatic value never writes back.
    connect(this, &QAbstractSlider::actionTriggered, this, [this](int) {
        // When actionTriggered is emitted, sliderPosition() already has the new place while
        // value() still has the old one. The product is a double before the division, so no
        // fraction is lost: 45436 over 2000 … 12000 gives 6543.6.
        if (moved)
            moved(minimum_ + (maximum_ - minimum_) * sliderPosition() / steps);
    });
}

void DoubleSlider::setValue(double value) {
    const QSignalBlocker quiet(this);
    // NaN and infinities go to the left end, because neither clamp nor lround gives a usable
    // result for NaN. A value outside the range stops at an end: 15000 K gives 1.3, clamped to
    // step 100000.
    const double unit = std::isfinite(value) ? (value - minimum_) / (maximum_ - minimum_) : 0;
    QSlider::setValue(int(std::lround(std::clamp(unit, 0.0, 1.0) * steps)));
}

double DoubleSlider::value() const {
    // Reads back the step, not the number last set: 6543.64 lands on step 45436 and returns
    // 6543.6.
    return minimum_ + (maximum_ - minimum_) * QSlider::value() / steps;
}

std::string WhiteBalanceText::temperature(double kelvin) {
    return fixed0(kelvin) + " K";
}

std::string WhiteBalanceText::tint(double tint) {
    // A tint that rounds to nothing leans to neither side: "+0", never "−0".
    const std::string text = Base::GermanNumber::fixed(tint, 0, {.plus = true});
    return text == "0" ? "+0" : text;
}

// ---- the popover ----

WhiteBalancePopover::WhiteBalancePopover(StudioStore& store, std::int64_t track, QWidget* parent)
    : QFrame(parent, Qt::Popup), store_(&store), track_(track) {
    setObjectName(QStringLiteral("whiteBalancePopover"));
    setFrameShape(QFrame::StyledPanel);
    // 290 where its three buttons fit, wider where Debian's fonts need it.
    setMinimumWidth(290);
    QFont small = font();
    small.setPointSize(11);
    setFont(small);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    // The controls sit in one inner widget so that refresh can disable them together.
    content_ = new QWidget(this);
    outer->addWidget(content_);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    title_ = new QLabel(content_);
    title_->setTextFormat(Qt::PlainText);
    QFont headline = small;
    headline.setBold(true);
    title_->setFont(headline);
    column->addWidget(title_);

    // The handlers capture this guarded pointer by value and test it, since the store may be gone
    // before the popover is.
    QPointer<StudioStore> guard = store_;
    auto* buttons = new QHBoxLayout;
    auto* pipette = new QPushButton(QStringLiteral("Pipette …"), content_);
    // The sheet is parented to the window behind the popover: openPopover makes the popover delete
    // itself on close, and a child sheet would go with it.
    connect(pipette, &QPushButton::clicked, this, [this, guard, track] {
        if (guard)
            showWhitePointPicker(*guard, track,
                                 parentWidget() ? parentWidget()->window() : this);
    });
    auto* automatic = new QPushButton(QStringLiteral("Automatisch"), content_);
    connect(automatic, &QPushButton::clicked, this, [guard, track] {
        if (guard)
            Editing::autoWhiteBalance(*guard, track);
    });
    auto* reset = new QPushButton(QStringLiteral("Zurücksetzen"), content_);
    connect(reset, &QPushButton::clicked, this, [guard, track] {
        // Removes the record altogether, whereas switching the correction off below keeps the
        // stored temperature and tint.
        if (guard)
            Editing::setWhiteBalance(*guard, track, std::nullopt);
    });
    for (QPushButton* b : {pipette, automatic, reset})
        buttons->addWidget(b);
    column->addLayout(buttons);

    enabled_ = new QCheckBox(QStringLiteral("Korrektur aktiv"), content_);
    // clicked comes from the user only; setChecked in refresh does not emit it.
    connect(enabled_, &QCheckBox::clicked, this, [guard, track](bool on) {
        if (!guard)
            return;
        VideoWhiteBalance next = current(*guard, track);
        next.enabled = on;
        Editing::setWhiteBalance(*guard, track, next);
    });
    column->addWidget(enabled_);

    const QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The label pointer is taken by reference so that the call fills the member refresh later
    // writes to.
    auto valueRow = [&](const QString& label, QLabel*& value) {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(label, content_));
        row->addStretch(1);
        value = new QLabel(content_);
        value->setFont(digits);
        row->addWidget(value);
        column->addLayout(row);
    };
    valueRow(QStringLiteral("Temperatur"), temperatureValue_);
    temperature_ = new DoubleSlider(2000, 12000, content_);
    temperature_->moved = [guard, track](double kelvin) {
        if (!guard)
            return;
        // Read at the moment of the move, so the tint and the other fields are written back as
        // they are stored now. On a track without a record this starts from the neutral one.
        VideoWhiteBalance next = current(*guard, track);
        next.temperature = kelvin;
        // Moving a slider also switches the correction on, so the move takes effect even if it was
        // off.
        next.enabled = true;
        Editing::setWhiteBalance(*guard, track, next);
    };
    column->addWidget(temperature_);
    valueRow(QStringLiteral("Tint · Grün / Magenta"), tintValue_);
    tint_ = new DoubleSlider(-100, 100, content_);
    tint_->moved = [guard, track](double tint) {
        if (!guard)
            return;
        VideoWhiteBalance next = current(*guard, track);
        next.tint = tint;
        next.enabled = true;
        Editing::setWhiteBalance(*guard, track, next);
    };
    column->addWidget(tint_);
    auto* note = new QLabel(QStringLiteral("Gilt für alle Clips dieser Videospur, Vorschau und Export. "
                                           "Automatik verwendet das aktuelle Bild dieser Kamera."),
                            content_);
    note->setWordWrap(true);
    note->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(note);

    // Connected before the first refresh below, which fills the controls that are still empty up
    // to here.
    connect(&store, &StudioStore::sessionChanged, this, &WhiteBalancePopover::refresh);
    followEditable(store, this, [this] { refresh(); });
    refresh();
}

void WhiteBalancePopover::refresh() {
    if (!store_)
        return;
    const auto* track = findTrack(*store_, track_);
    const VideoWhiteBalance balance = current(*store_, track_);
    title_->setText(QStringLiteral("Weißabgleich · ") + QString::fromStdString(track ? track->name : ""));
    {
        const QSignalBlocker quiet(enabled_);
        // A track without a stored record is shown as off, whatever the default record has in
        // enabled.
        enabled_->setChecked(track && track->whiteBalance && balance.enabled);
    }
    temperature_->setValue(balance.temperature);
    tint_->setValue(balance.tint);
    // The texts come from the stored value, not from the slider, so a value beyond the slider's
    // range still reads correctly.
    temperatureValue_->setText(QString::fromStdString(WhiteBalanceText::temperature(balance.temperature)));
    tintValue_->setText(QString::fromStdString(WhiteBalanceText::tint(balance.tint)));
    content_->setEnabled(store_->canEdit());
}

QString WhiteBalancePopover::temperatureText() const {
    return temperatureValue_->text();
}

QString WhiteBalancePopover::tintText() const {
    return tintValue_->text();
}

// ---- the button ----

WhiteBalanceControl::WhiteBalanceControl(StudioStore& store, std::int64_t track, QWidget* parent)
    : QToolButton(parent), store_(&store), track_(track) {
    setObjectName(QStringLiteral("videoWhiteBalance"));
    setIconSize(QSize(12, 12));
    setAutoRaise(true);
    setFixedSize(18, 18);
    setFocusPolicy(Qt::NoFocus);
    setToolTip(QStringLiteral("Weißabgleich dieser Videospur"));
    setAccessibleName(QStringLiteral("Weißabgleich"));
    connect(this, &QToolButton::clicked, this, &WhiteBalanceControl::openPopover);
    connect(&store, &StudioStore::sessionChanged, this, &WhiteBalanceControl::refresh);
    refresh();
}

void WhiteBalanceControl::openPopover() {
    if (!store_)
        return;
    // A second call while the popover is visible closes it, so the button works as a toggle.
    if (popover_ && popover_->isVisible()) {
        popover_->close();
        return;
    }
    // The QPointer turns null once the closed popover is deleted, and the next opening builds a
    // new one.
    if (!popover_) {
        popover_ = new WhiteBalancePopover(*store_, track_, this);
        popover_->setAttribute(Qt::WA_DeleteOnClose);
    }
    popover_->adjustSize();
    popover_->show();
    // Below the button, kept on its screen (a header scrolled near an edge would push it off); placed once
    // shown, when its wrapped note has its height.
    const QRect area = screen()->availableGeometry();
    QPoint at = mapToGlobal(QPoint(0, height()));
    // QRect::bottom() is top + height − 1, hence the + 1. On a screen 1080 high, a button at y =
    // 1040 with height 18 puts a popover 300 high at 1058, ending at 1358; it moves above the
    // button, to 740.
    if (at.y() + popover_->height() > area.bottom() + 1)
        at.setY(mapToGlobal(QPoint(0, 0)).y() - popover_->height());
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow; a popover wider than the screen then starts at its left edge.
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - popover_->width())));
    at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - popover_->height())));
    popover_->move(at);
}

void WhiteBalanceControl::refresh() {
    if (!store_)
        return;
    const auto* track = findTrack(*store_, track_);
    const bool on = track && track->whiteBalance && !track->whiteBalance->isIdentity();
    // Skips drawing the same icon again. The null test lets the constructor's call through,
    // because highlighted_ already starts as false.
    if (on == highlighted_ && !icon().isNull())
        return;
    highlighted_ = on;
    setIcon(tinted(on ? QColor(255, 149, 0) : palette().color(QPalette::PlaceholderText)));
}

} // namespace KorvelPodcast
