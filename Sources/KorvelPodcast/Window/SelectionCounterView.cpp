/*
 * Displays start, end and length of the current edit selection, or the cursor position with length
 * zero when nothing is selected. Changes of the session, the selection, the range and the
 * transport all lead to follow, which recomputes the counter and stops there if it equals shown_.
 * Otherwise it stores the counter, renews tooltip and accessible name and requests a repaint.
 * Painting reads shown_ alone, so it does not touch the store.
 */
#include "KorvelPodcast/Window/SelectionCounterView.hpp"

#include "KorvelPodcast/Console/MasterMeter.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineCompanions.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <QPainter>

#include <algorithm>
#include <limits>

namespace KorvelPodcast {

namespace {

// Signed overflow is undefined behaviour in C++, so the sum is checked and a clip reaching past
// the largest 64-bit value ends at that value.
std::int64_t endOf(std::int64_t start, std::int64_t length) {
    std::int64_t end = 0;
    if (__builtin_add_overflow(start, length, &end))
        return std::numeric_limits<std::int64_t>::max();
    return end;
}

QString number(std::int64_t value) {
    return QString::number(static_cast<qlonglong>(value));
}

} // namespace

// The order is a priority: an edit range wins over clips, and while video editing has focus a
// selected audio clip is ignored, even if no video clip is chosen. Range edges may come in either
// order; 500 and 200 give start 200 and end 500.
std::optional<PodcastCore::SelectionCounter> selectionCounter(const PodcastCore::Session& session,
                                                              const StudioSelection& selection,
                                                              const SelectionRangeState& range) {
    if (auto edit = range.range())
        return PodcastCore::SelectionCounter(std::min(edit->lower, edit->upper), std::max(edit->lower,
                                                                                          edit->upper));
    if (selection.videoEditingFocused()) {
        std::optional<std::int64_t> start;
        std::optional<std::int64_t> end;
        const auto& chosen = selection.selectedVideoClips();
        const auto& focused = selection.selectedVideoClip();
        // Spans from the earliest start to the latest end, gaps included: clips at 100 with length
        // 50 and at 300 with length 20 give 100 to 320. The focused clip counts even when it is
        // not in the chosen set.
        for (const auto& clip : session.video.clips) {
            if (!chosen.count(clip.id) && clip.id != focused)
                continue;
            start = std::min(start.value_or(clip.start), clip.start);
            end = std::max(end.value_or(endOf(clip.start, clip.length)), endOf(clip.start, clip.length));
        }
        // Still unset if no clip in the session matched, for example when a selected id no longer
        // exists there.
        if (!start)
            return std::nullopt;
        return PodcastCore::SelectionCounter(*start, *end);
    }
    if (const auto& id = selection.selectedClip())
        for (const auto& track : session.tracks)
            for (const auto& clip : track.clips)
                if (clip.id == *id)
                    return PodcastCore::SelectionCounter(clip.start, endOf(clip.start, clip.length));
    return std::nullopt;
}

QString selectionCounterTooltip(const PodcastCore::SelectionCounter& c) {
    return QStringLiteral("Edit-Auswahl · Start ") + number(c.start) + QStringLiteral(", Ende ") +
           number(c.end) + QStringLiteral(", Länge ") + number(c.length()) +
           QStringLiteral(" Samples bei 48 kHz. Ohne Auswahl: Cursor und Länge null.");
}

SelectionCounterView::SelectionCounterView(StudioStore& store, StudioSelection& selection,
                                           TransportState& transport, SelectionRangeState& range,
                                           QWidget* parent)
    : QWidget(parent), store_(&store), selection_(&selection), transport_(&transport), range_(&range) {
    setObjectName(QStringLiteral("selectionCounter"));
    setFixedSize(fixedWidth, fixedHeight);
    connect(&store, &StudioStore::sessionChanged, this, &SelectionCounterView::follow);
    // The loop works because the four signals share one signature, so their member pointers have
    // the same type.
    for (auto change : {&StudioSelection::selectedClipChanged, &StudioSelection::selectedVideoClipChanged,
                        &StudioSelection::selectedVideoClipsChanged,
                        &StudioSelection::videoEditingFocusedChanged})
        connect(&selection, change, this, &SelectionCounterView::follow);
    connect(&range, &SelectionRangeState::rangeChanged, this, &SelectionCounterView::follow);
    connect(&transport, &TransportState::displayChanged, this, &SelectionCounterView::follow);
    shown_ = PodcastCore::SelectionCounter(-1, -1); // differs from any real value, so the first follow shows
    follow();
}

// The transport position is used just as a fallback. While something is selected, a moving cursor
// therefore gives the same counter and causes no repaint.
void SelectionCounterView::follow() {
    if (!store_ || !selection_ || !transport_ || !range_)
        return;
    std::optional<PodcastCore::SelectionCounter> counter = selectionCounter(store_->session(), *selection_,
                                                                            *range_);
    const PodcastCore::SelectionCounter next =
        counter
            ? *counter
            : PodcastCore::SelectionCounter(transport_->display().position, transport_->display().position);
    // The tooltip is empty until the first pass, so that pass fills it whatever the counter is.
    if (next == shown_ && !toolTip().isEmpty())
        return;
    shown_ = next;
    setToolTip(selectionCounterTooltip(shown_));
    // Has to follow the assignment to shown_, because texts() formats that member.
    const auto t = texts();
    setAccessibleName(QStringLiteral("START ") + t[0] + QStringLiteral(", END ") + t[1] +
                      QStringLiteral(", LENGTH ") + t[2]);
    update();
}

std::array<QString, 3> SelectionCounterView::texts() const {
    auto text = [](std::int64_t f) {
        return QString::fromStdString(PodcastCore::SelectionCounter::formatted(f));
    };
    return {text(shown_.start), text(shown_.end), text(shown_.length())};
}

// Counts its calls in repaints_ and lays out three rows of label and value as one centred block.
void SelectionCounterView::paintEvent(QPaintEvent*) {
    ++repaints_;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintMeterPanelFrame(p, rect()); // the meter panels' ground and outline

    QFont label = font();
    label.setPixelSize(8);
    label.setWeight(QFont::Medium);
    QFont value = font();
    value.setPixelSize(10);
    value.setFamily(QStringLiteral("monospace"));
    value.setStyleHint(QFont::Monospace);
    const QFontMetricsF valueMetrics(value);
    const auto t = texts();
    const char* labels[] = {"START", "END", "LENGTH"};
    const double rowHeight = std::max(valueMetrics.height(), 10.0);
    // Three rows and the two gaps of 5 between them: a row height of 12 gives 46.
    const double block = 3 * rowHeight + 2 * 5;
    double y = (height() - block) / 2;
    // Label frame 36 wide, 7 apart, the row centred in the padded width.
    double rowWidth = 0;
    for (const auto& text : t)
        rowWidth = std::max(rowWidth, 36 + 7 + valueMetrics.horizontalAdvance(text));
    // The widest value sets one x for all rows, so the columns line up. With 9 of padding per
    // side, a width of 160 and a rowWidth of 103 give 9 + 39 / 2 = 28.5. The max keeps x at 9 or
    // more when the text is too wide.
    const double x = 9 + std::max(0.0, (width() - 18 - rowWidth) / 2);
    for (int i = 0; i < 3; ++i) {
        p.setFont(label);
        p.setPen(QColor(235, 235, 245, 153));
        p.drawText(QRectF(x, y, 36, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromLatin1(labels[i]));
        p.setFont(value);
        p.setPen(QColor(255, 255, 255, 230));
        // 43 is the label frame of 36 plus the gap of 7 counted in rowWidth; these numbers must
        // change together.
        p.drawText(QRectF(x + 43, y, width() - x - 43, rowHeight), Qt::AlignLeft | Qt::AlignVCenter, t[i]);
        y += rowHeight + 5;
    }
}

} // namespace KorvelPodcast
