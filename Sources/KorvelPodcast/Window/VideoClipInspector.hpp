#pragma once

// The inspector's section for the focused video clip: its name, position and length as typed seconds (in
// the user's locale), the source range it plays and the reserve behind it, the camera sound and white
// balance controls, and split, duplicate and delete. A typed position moves the clip, a typed length
// moves its end edge; the store's commands decide and report, and the fields' refusals go where the maker
// reports them (`positionField`, `lengthField`). Main thread only.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "PodcastCore/Video/VideoTimeline.hpp"
#endif

#include <cstdint>

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QWidget;

namespace KorvelPodcast {

class NumericField;
class StudioStore;
class WhiteBalanceControl;

namespace VideoClipText {
// "Quelle ab 00:00.500 · Reserve bis 00:05.500": the reserve is the asset's duration (0 without one)
// less the clip's offset and length.
QString sourceLine(const PodcastCore::VideoClip& clip, const std::optional<PodcastCore::VideoAsset>& asset);
} // namespace VideoClipText

class VideoClipInspector final : public QWidget {
  public:
    explicit VideoClipInspector(StudioStore& store, QWidget* parent = nullptr);

    // The clip to show; none hides nothing by itself (the inspector's case does).
    void setClip(std::optional<PodcastCore::VideoClip> clip);
    const std::optional<PodcastCore::VideoClip>& clip() const { return clip_; }
    NumericField* positionField() const { return position_; }
    NumericField* lengthField() const { return length_; }

  private:
    void refresh();

    QPointer<StudioStore> store_; // the store's
    std::optional<PodcastCore::VideoClip> clip_;
    QLabel* title_ = nullptr;
    NumericField* position_ = nullptr;
    NumericField* length_ = nullptr;
    QLabel* source_ = nullptr;
    QPushButton* detach_ = nullptr;
    QWidget* balance_ = nullptr;
    WhiteBalanceControl* balanceControl_ = nullptr;
    std::int64_t balanceTrack_ = 0;
};

} // namespace KorvelPodcast
