#pragma once

// The services the store creates on first use, each once, each given the store. Their features come
// with their own work; here they are only the objects the store hands out. The host and the two access
// services rely on the store outliving them; the window controllers hold it weakly. Main thread only.

#include <QObject>
#include <QPointer>

namespace KorvelPodcast {

class StudioStore;

class CommandAPIHost;       // KorvelPodcast/CommandHost/CommandAPIHost.hpp
class StartupWindows;       // KorvelPodcast/Lifecycle/StartupWindows.hpp
class StudioSettingsWindow; // KorvelPodcast/Settings/StudioSettingsWindow.hpp
class VideoPreviewWindow;   // KorvelPodcast/Video/VideoPreviewWindow.hpp

class ExternalAccessService; // KorvelPodcast/ExternalAccess/ExternalAccess.hpp
class InAppAIService;        // KorvelPodcast/ExternalAccess/InAppAI.hpp

// Holds the store weakly; builds its window when first shown.
class WeakStoreController {
  public:
    explicit WeakStoreController(QObject* store) : store_(store) {}
    // None once the store is gone.
    StudioStore* store() const;

  private:
    QPointer<QObject> store_;
};

} // namespace KorvelPodcast
