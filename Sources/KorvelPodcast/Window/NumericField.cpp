/*
 * Turns typed text into numbers and back, and uses two such fields to edit the edges of a range. A
 * value leaves through the setter on commit and is expected back through setValue: value_ holds
 * what was last set and shown_ the text written for it. The range panel closes that loop, since
 * its setters call Editing::selectRange and rangeChanged runs refresh, which feeds both fields
 * again.
 */
#include "KorvelPodcast/Window/NumericField.hpp"

#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Editing/TextFocus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineCompanions.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace KorvelPodcast {

namespace {

// PlainText keeps Qt from treating a label or unit that looks like markup as rich text.
QLabel* caption(const QString& text, int pixels, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixels);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

NumericField::NumericField(const QString& label, double value, const QString& unit, Setter setter,
                           QWidget* parent)
    : NumericField(label, value, unit, NumberText::Range::any, std::move(setter), parent) {}

// The label is kept unchanged for NumberText::read and the accessible name; just the visible
// caption is upper-cased.
NumericField::NumericField(const QString& label, double value, const QString& unit, NumberText::Range range,
                           Setter setter, QWidget* parent)
    : QWidget(parent), value_(value), range_(range), label_(label), setter_(std::move(setter)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* title = caption(label.toUpper(), 8, this);
    title->setObjectName(QStringLiteral("caption"));
    column->addWidget(title);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("value"));
    edit_->setAccessibleName(label);
    // Room for the widest value a field shows (hours of seconds with three decimals) beside its unit.
    edit_->setMinimumWidth(edit_->fontMetrics().horizontalAdvance(QStringLiteral("-00000,000")) + 12);
    row->addWidget(edit_, 1);
    row->addWidget(caption(unit, 10, this));
    column->addLayout(row);
    // Needs edit_ to exist. It also fills shown_, which the first commit compares against.
    setValue(value);
    connect(edit_, &QLineEdit::editingFinished, this, &NumericField::commit);
}

// Stores the value even when the text has to stay, so that commit can show it afterwards. A
// focused field without typing in it still follows.
void NumericField::setValue(double value) {
    value_ = value;
    if (edit_->hasFocus() && edit_->isModified())
        return; // the user's typing is not overwritten; the commit compares against what was shown
    shown_ = NumberText::format(value, exactDecimals_);
    edit_->setText(shown_);
    edit_->setModified(false);
}

void NumericField::setExactDecimals(int digits) {
    exactDecimals_ = digits;
    setValue(value_);
}

// Example: 5 is shown, the user types 12 and the receiver limits it to 10. setter_(12) leads to
// setValue(10), and the field ends at 10. If the text yields no value, or the setter leads to no
// setValue, value_ is still 5 and the field returns to 5.
void NumericField::commit() {
    QString text = edit_->text();
    // Re-reading the rounded text that was shown would move the value by up to half a millisecond.
    if (text == shown_)
        return;
    const NumberText::Reading reading = NumberText::read(text, range_, label_);
    if (reading.value && setter_) {
        Editing::TextFocusHold keep; // a Tab commits on the way to the next field, which keeps the keys
        setter_(*reading.value);
    }
    // After Return the edit can still have focus, and while it counts as modified a setValue
    // changes value_ but not the text. Clearing the flag lets the text follow again.
    edit_->setModified(false);
    if (!reading.refusal.isEmpty())
        emit refused(reading.refusal);
    // The store's answer (clamped, rounded or refused) is what the field shows now.
    shown_ = NumberText::format(value_, exactDecimals_);
    edit_->setText(shown_);
}

// With the store as context object the connection ends when the store is destroyed, so the
// captured reference does not outlive it. Calling this twice would report each refusal twice.
void NumericField::reportTo(StudioStore& store) {
    connect(this, &NumericField::refused, &store,
            [&store](const QString& text) { store.setStatus(text.toStdString()); });
}

// ---- range inspector ----

RangeInspector::RangeInspector(StudioStore& store, QWidget* parent) : QWidget(parent), store_(&store) {
    setObjectName(QStringLiteral("rangeInspector"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("rangeTrackCount"));
    QFont big = count_->font();
    big.setPixelSize(15);
    big.setWeight(QFont::Medium);
    count_->setFont(big);
    column->addWidget(count_);
    // The other edge is read from the store at commit time, so a new start keeps the current end.
    // Without a track or a range the number is dropped and commit restores the old text.
    start_ = new NumericField(QStringLiteral("Anfang"), 0, QStringLiteral("s"), NumberText::Range::nonNegative,
                              [this](double v) {
        if (store_ && track_ && store_->editRange())
            Editing::selectRange(*store_, *track_, PodcastCore::frames(v), store_->editRange()->upper);
    });
    start_->setObjectName(QStringLiteral("rangeStart"));
    end_ = new NumericField(QStringLiteral("Ende"), 0, QStringLiteral("s"), NumberText::Range::nonNegative,
                            [this](double v) {
        if (store_ && track_ && store_->editRange())
            Editing::selectRange(*store_, *track_, store_->editRange()->lower, PodcastCore::frames(v));
    });
    end_->setObjectName(QStringLiteral("rangeEnd"));
    start_->reportTo(store);
    end_->reportTo(store);
    column->addWidget(start_);
    column->addWidget(end_);
    length_ = caption(QString(), 11, this);
    length_->setObjectName(QStringLiteral("rangeLength"));
    QFont mono = length_->font();
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    length_->setFont(mono);
    column->addWidget(length_);
    auto* buttons = new QHBoxLayout;
    copy_ = new QPushButton(QStringLiteral("Kopieren"), this);
    duplicate_ = new QPushButton(QStringLiteral("Duplizieren"), this);
    connect(copy_, &QPushButton::clicked, this, [this] {
        if (store_)
            (void)Editing::copySelection(*store_);
    });
    connect(duplicate_, &QPushButton::clicked, this, [this] {
        if (store_)
            Editing::duplicate(*store_);
    });
    buttons->addWidget(copy_);
    buttons->addWidget(duplicate_);
    buttons->addStretch(1);
    column->addLayout(buttons);
    auto* hint =
        caption(QStringLiteral(
                    "Leertaste spielt den Bereich. Umschalt-Klick auf Spurnamen erweitert die Spurauswahl."),
                10, this);
    hint->setWordWrap(true);
    column->addWidget(hint);
    connect(&store.selectionRange(), &SelectionRangeState::rangeChanged, this, &RangeInspector::refresh);
    // Sets the initial visibility; the labels and fields it writes to must exist by now.
    refresh();
}

void RangeInspector::setTrack(std::optional<Base::UUID> track, std::int64_t count) {
    track_ = std::move(track);
    trackCount_ = count;
    refresh();
}

// Without a range the panel hides, and its fields keep their old contents until the next range
// arrives.
void RangeInspector::refresh() {
    if (!store_)
        return;
    auto range = store_->editRange();
    setVisible(range.has_value());
    if (!range)
        return;
    count_->setText(QString::number(trackCount_) +
                    (trackCount_ == 1 ? QStringLiteral(" Spur") : QStringLiteral(" Spuren")));
    // The range is held in frames and shown in seconds: a lower edge of 2 * sessionRate gives 2.
    start_->setValue(static_cast<double>(range->lower) / PodcastCore::sessionRate);
    end_->setValue(static_cast<double>(range->upper) / PodcastCore::sessionRate);
    // Computed from the exact frame difference, not from the rounded seconds in the fields.
    length_->setText(QStringLiteral("Länge ") +
                     QString::fromStdString(PodcastCore::clock(range->upper - range->lower)));
}

} // namespace KorvelPodcast
