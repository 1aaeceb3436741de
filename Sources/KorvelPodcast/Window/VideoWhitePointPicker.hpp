#pragma once

// The pipette sheet of a video track's white balance: the camera frame under the playhead (read once per
// appearance, at most 1280 × 720), a click on a white or grey area averages a 5 × 5 patch in sRGB and stores
// it as the track's sampled white point. Window-modal, 720 × 470. Main thread.
//
// The frame loads on every show through MainTask and is dropped once hidden; WhitePointPick::frameRect/pick are the
// fitted rectangle, the half-open hit test and the clamped average into VideoWhitePoint::fromSample. A pick while
// editing is blocked keeps the sheet open. The frame grab decodes with the engine's BT.709 matrix, so the pipette
// test decodes with ffmpeg's in_color_matrix=bt709 for its python3 reference.

#include "PodcastCore/Video/WhiteBalance.hpp"

#include <QDialog>
#include <QImage>
#include <QPointer>

#include <cstdint>
#include <optional>
#include <string>

class QLabel;

namespace KorvelPodcast {

class StudioStore;

namespace WhitePointPick {

// The frame fitted into the area, aspect kept, centred.
QRectF frameRect(QSizeF area, QSize frame);
struct Result {
    bool inside = false; // a click beside the frame is ignored
    std::optional<PodcastCore::VideoWhitePoint> white;
    std::string message; // why nothing was picked
};
// The click at `at` of the area: the average of the patch of up to 5 × 5 pixels around the pixel under it.
Result pick(const QImage& frame, QSizeF area, QPointF at);

} // namespace WhitePointPick

class VideoWhitePointPicker final : public QDialog {
  public:
    VideoWhitePointPicker(StudioStore& store, std::int64_t track, QWidget* parent = nullptr);

    QString message() const;
    const QImage& frame() const { return frame_; }
    QWidget* frameArea() const { return area_; }
    // A click of the frame area in its own coordinates.
    void pickAt(QPointF at);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void load();
    void setMessage(const QString& text);
    QPointer<StudioStore> store_;
    std::int64_t track_ = 0;
    QImage frame_;
    QWidget* area_ = nullptr;
    QLabel* message_ = nullptr;
    // A frame that arrives after the sheet was hidden is dropped.
    std::uint64_t appearance_ = 0;
};

// Opens the sheet over `parent`, deleted when closed.
VideoWhitePointPicker* showWhitePointPicker(StudioStore& store, std::int64_t track, QWidget* parent);

} // namespace KorvelPodcast
