#pragma once

// The transport area's fixed-size readout of START, END and LENGTH of what is selected for editing (the
// range, else the video clips while video editing has the focus, else the focused clip) or, with nothing
// selected, the cursor with a length of zero. It follows the transport only while nothing is selected, and
// repaints only when a shown value changed. Main thread only.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "PodcastCore/Editing/WorkflowPreferences.hpp"
#endif

#include <QPointer>
#include <QWidget>

#include <array>
#include <optional>

namespace PodcastCore {
struct Session;
}

namespace KorvelPodcast {

class SelectionRangeState;
class StudioSelection;
class StudioStore;
class TransportState;

// The selection's span in the session, first match wins; none when nothing (or no qualifying video clip) is
// selected.
std::optional<PodcastCore::SelectionCounter> selectionCounter(const PodcastCore::Session& session,
                                                              const StudioSelection& selection,
                                                              const SelectionRangeState& range);
// "Edit-Auswahl · Start 72000, Ende 72000, Länge 0 Samples bei 48 kHz. Ohne Auswahl: Cursor und Länge null."
QString selectionCounterTooltip(const PodcastCore::SelectionCounter& counter);

class SelectionCounterView final : public QWidget {
    Q_OBJECT

  public:
    static constexpr int fixedWidth = 166;
    static constexpr int fixedHeight = 78;

    SelectionCounterView(StudioStore& store, StudioSelection& selection, TransportState& transport,
                         SelectionRangeState& range, QWidget* parent = nullptr);

    const PodcastCore::SelectionCounter& shown() const { return shown_; }
    // START, END and LENGTH as drawn.
    std::array<QString, 3> texts() const;
    int repaints() const { return repaints_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void follow();

    QPointer<StudioStore> store_;
    QPointer<StudioSelection> selection_;
    QPointer<TransportState> transport_;
    QPointer<SelectionRangeState> range_;
    PodcastCore::SelectionCounter shown_;
    int repaints_ = 0;
};

} // namespace KorvelPodcast
