#pragma once

// The picture surfaces of the video preview. `VideoSurface` paints the newest picture of the player it was
// given, fitted into its bounds on opaque black, and tells that player its pixel size (none while hidden or
// minimised, so nothing is rendered then); it never takes the keyboard focus. `VideoPreview` hosts one
// surface, binds it to a display as the embedded or the detached surface when made, and unbinds it when
// destroyed. Main thread only.

#include <QPointer>
#include <QWidget>

namespace Platform::Media {
class MoviePlayer;
}

namespace KorvelPodcast {

class NativeVideoDisplay;

class VideoSurface final : public QWidget {
  public:
    explicit VideoSurface(QWidget* parent = nullptr);

    Platform::Media::MoviePlayer* player() const { return player_; }
    // The display sets and clears it.
    void setPlayer(Platform::Media::MoviePlayer* player);
    // Tells the player the size again (after the window was minimised or restored).
    void updateOutputSize();
    // The picture rectangle inside the bounds for a picture of that size (aspect kept, centred).
    static QRect fittedRect(QSize bounds, QSize picture);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    Platform::Media::MoviePlayer* player_ = nullptr;
};

class VideoPreview final : public QWidget {
  public:
    VideoPreview(NativeVideoDisplay& display, bool detached, QWidget* parent = nullptr);
    ~VideoPreview() override;

    VideoSurface* surface() const { return surface_; }
    bool detached() const { return detached_; }

  private:
    QPointer<NativeVideoDisplay> display_;
    bool detached_;
    VideoSurface* surface_;
};

} // namespace KorvelPodcast
