/*
 * Shows the selected range as editable start and end times and passes edits and button clicks on
 * to the Editing functions. The range is read from the SelectionRangeState, while changes go
 * through the store; the panel keeps no copy of the range. A committed number becomes frames for
 * Editing::selectRange, and rangeChanged then brings the result back through refresh. The track
 * comes separately through setTrack, and without one the two fields change nothing.
 */
#include "KorvelPodcast/Window/RangeInspector.hpp"

#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Store/ShortcutHints.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineCompanions.hpp"
#include "KorvelPodcast/Widgets/NumericField.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace KorvelPodcast {

RangeInspector::RangeInspector(StudioStore& store, SelectionRangeState& range, QWidget* parent)
    : QWidget(parent), store_(&store), range_(&range) {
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
    // Just the start is replaced; the end is read from the range state when the number is
    // committed, so it is the current one. The two pointers become null when their objects are
    // destroyed, hence the checks before use.
    start_ = new NumericField(QStringLiteral("Anfang"), 0, QStringLiteral("s"), NumberText::Range::nonNegative,
                              [this](double v) {
        if (store_ && range_ && track_ && range_->range())
            Editing::selectRange(*store_, *track_, PodcastCore::frames(v), range_->range()->upper);
    });
    start_->setObjectName(QStringLiteral("rangeStart"));
    end_ = new NumericField(QStringLiteral("Ende"), 0, QStringLiteral("s"), NumberText::Range::nonNegative,
                            [this](double v) {
        if (store_ && range_ && track_ && range_->range())
            Editing::selectRange(*store_, *track_, range_->range()->lower, PodcastCore::frames(v));
    });
    end_->setObjectName(QStringLiteral("rangeEnd"));
    column->addWidget(start_);
    column->addWidget(end_);
    length_ = fieldCaption(QString(), 11, this);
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
    hint_ = fieldCaption(QString(), 10, this);
    hint_->setObjectName(QStringLiteral("rangeHint"));
    hint_->setWordWrap(true);
    // Must come after hint_ is created, as setPlayKeys writes to it. Until real keys are set, the
    // hint has just its second sentence.
    setPlayKeys(ShortcutHints::unassigned);
    column->addWidget(hint_);
    connect(&range, &SelectionRangeState::rangeChanged, this, &RangeInspector::refresh);
    refresh();
}

// "Leertaste" gives "Leertaste spielt den Bereich. Umschalt-Klick auf ...". The unassigned text is
// compared as a whole string, so it must be passed exactly as ShortcutHints defines it.
void RangeInspector::setPlayKeys(const std::string& keys) {
    const QString plays = keys == ShortcutHints::unassigned
                              ? QString()
                              : QString::fromStdString(keys) + QStringLiteral(" spielt den Bereich. ");
    hint_->setText(plays + QStringLiteral("Umschalt-Klick auf Spurnamen erweitert die Spurauswahl."));
}

// Refreshes at once because a new track count does not by itself emit rangeChanged.
void RangeInspector::setTrack(std::optional<Base::UUID> track, std::int64_t count) {
    track_ = std::move(track);
    trackCount_ = count;
    refresh();
}

// Runs on each rangeChanged and after setTrack. It returns early without a range, so the hidden
// labels may hold old values.
void RangeInspector::refresh() {
    if (!store_ || !range_)
        return;
    auto range = range_->range();
    setVisible(range.has_value());
    if (!range)
        return;
    // Singular for exactly 1; 0 and 2 both take "Spuren".
    count_->setText(QString::number(trackCount_) +
                    (trackCount_ == 1 ? QStringLiteral(" Spur") : QStringLiteral(" Spuren")));
    start_->setValue(static_cast<double>(range->lower) / PodcastCore::sessionRate);
    end_->setValue(static_cast<double>(range->upper) / PodcastCore::sessionRate);
    length_->setText(QStringLiteral("Länge ") +
                     QString::fromStdString(PodcastCore::clock(range->upper - range->lower)));
}

} // namespace KorvelPodcast
