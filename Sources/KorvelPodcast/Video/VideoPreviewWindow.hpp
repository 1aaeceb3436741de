#pragma once

// The separate preview window: the programme picture in a freely sized window of its own. Presenting it
// hands the one preview player to the window's surface; closing it in any way hands it back to the editor.
// The window exists only while open; its frame is kept in the settings under "videoPreviewWindow.v1" and
// restored, centred when it would lie on no screen. The controller knows the store only through its host.
// Main thread only.
//
// Host::present stores the frame as "x y w h"; the bar shows "VIDEOVORSCHAU", the error in orange, camera buttons
// and "Zurück in den Editor", and the host's angles strip while the programme and showCameraAngles are on.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "PodcastCore/Sync/Multicam.hpp"
#endif

#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace Platform {
class SettingsStore;
}

namespace KorvelPodcast {

class NativeVideoDisplay;

class VideoPreviewWindow final {
  public:
    static constexpr const char* frameKey = "videoPreviewWindow.v1";
    static constexpr const char* title = "Brisolette Pro · Videovorschau";

    // What the window uses of the store; `store` going away means the store is gone.
    struct Host {
        QPointer<QObject> store;
        std::function<NativeVideoDisplay&()> display;
        std::function<Platform::SettingsStore&()> settings;
        std::function<PodcastCore::MulticamProgram()> multicam;
        std::function<void(std::int64_t)> chooseCamera;
        // Installs the studio's keyboard bridge on the window and its close key (Ctrl+W).
        std::function<void(QWidget*)> keyboard;
        // Makes the camera angle strip for the window's slot.
        std::function<QWidget*(QWidget* parent)> angles;
        // Calls back after each change of the session (the bar's camera buttons follow it).
        std::function<void(QObject* receiver, std::function<void()>)> watchSession;
    };

    // Without a store there is nothing to present.
    VideoPreviewWindow() = default;
    explicit VideoPreviewWindow(Host host);
    ~VideoPreviewWindow();
    VideoPreviewWindow(const VideoPreviewWindow&) = delete;
    VideoPreviewWindow& operator=(const VideoPreviewWindow&) = delete;

    void present();
    void close();
    bool isOpen() const { return window_ != nullptr; }
    QWidget* window() const { return window_; }

    // The frame stored as "x y width height", or nothing for anything else.
    static std::optional<QRect> readFrame(const std::optional<std::string>& text);
    static std::string frameText(const QRect& frame);

  private:
    friend class VideoPreviewWindowWidget;
    void windowWillClose(QWidget* window);
    void build();

    Host host_;
    QPointer<QWidget> window_;
    // Polls while a sheet leaves no room beside it.
    QPointer<QTimer> waiting_;
};

} // namespace KorvelPodcast
