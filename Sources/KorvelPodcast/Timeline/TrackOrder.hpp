#pragma once

// Reordering tracks by their grip: the plain-text drag item "studio-track:" + "a:<UUID>" (audio) or
// "v:<number>" (video), the grip that starts the drag, and the check every header runs on a drag before it
// accepts it. Text from other programs is checked in full before a drop is accepted, so a drop that is
// taken always reaches the store's reorder command. Main thread only.
//
// A drag is taken in dragEnterEvent only when the store may edit and TrackOrder::parse takes the whole text (a full
// UUID or decimal digits within 64 bits), so a taken drop reaches reorderAudioTrack or reorderVideoTrack (with
// selectAllTimeline). A track put back in place is no undo step.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "Base/UUID.hpp"
#endif

#include <QWidget>

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

class QMimeData;

namespace KorvelPodcast {

class StudioStore;

namespace TrackOrder {
inline constexpr std::string_view prefix = "studio-track:";
// Longer plain text is not a track reference.
inline constexpr std::size_t maximumPayload = 64;

using Reference = std::variant<Base::UUID, std::int64_t>; // audio track id or video track number
// The reference of a whole drag text; none for any other text.
std::optional<Reference> parse(std::string_view text);
std::optional<Reference> parse(const QMimeData* data);
std::string payload(const Reference& reference);

// Whether a header of this audio track (or video track number) takes the drag: the store accepts edits
// and the item names a track of the header's kind.
bool accepts(const StudioStore& store, const QMimeData* data, bool audioHeader);
// The drop at y of a header `height` high: before the row at or above the middle, after it below.
// Returns whether the drop was taken.
bool drop(StudioStore& store, const QMimeData* data, std::optional<Base::UUID> audio,
          std::optional<std::int64_t> video, double y, double height);
} // namespace TrackOrder

// The "≡" handle in a header's first row; dragging it carries the track's reference.
class TrackOrderGrip final : public QWidget {
    Q_OBJECT

  public:
    TrackOrderGrip(TrackOrder::Reference value, QWidget* parent);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    TrackOrder::Reference value_;
    std::optional<QPoint> press_;
};

// Moves the audio track next to a visible audio track (behind it when `after`), one undo step; playback
// stops first. A track put back in its own place changes nothing.
void reorderAudioTrack(StudioStore& store, const Base::UUID& id, const Base::UUID& target, bool after);

// The same for video tracks, matched by their number.
void reorderVideoTrack(StudioStore& store, std::int64_t id, std::int64_t target, bool after);

} // namespace KorvelPodcast
