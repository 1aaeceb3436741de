#pragma once

// The camera angle strip of the preview window: one live picture per camera of the programme, labelled
// with its number and track name, the camera on screen at the playhead in red. A click on a picture or its
// label cuts to that camera. Main thread only.
//
// A 16:9 VideoPreview per player; the preview window puts the strip in its angle slot through its host's angles
// factory.

#include "KorvelPodcast/Widgets/WindowParts.hpp"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <vector>

class QHBoxLayout;
class QPushButton;

namespace KorvelPodcast {

class StudioStore;

class MulticamAngles final : public QWidget {
    Q_OBJECT

  public:
    explicit MulticamAngles(StudioStore& store, QWidget* parent = nullptr);

    // The label of camera n (from 1), for the tests; none beyond the tiles shown.
    QPushButton* label(int camera) const;
    int tiles() const { return static_cast<int>(labels_.size()); }

  private:
    void rebuild();
    void updateLabels();

    QPointer<StudioStore> store_;
    QHBoxLayout* row_ = nullptr;
    std::vector<std::int64_t> shownCameras_;
    std::vector<WindowParts::ElidingButton<QPushButton>*> labels_;
};

} // namespace KorvelPodcast
