#pragma once

// The multicam programme from the app: cutting to a camera at the playhead (live during playback too),
// moving a cut and switching the programme on or off. Each is one keyless, picture-only undo step: no
// pause and no playback hand-over, the sound goes on. Main thread only.
//
// Each is a MulticamEdits call on a session copy committed through the doorway (affectsAudio false, no hand-over; an
// equal session is no step). It also defines Editing::chooseCamera, which the dispatcher (keys 1/2/3), the preview
// window's K buttons and the angle tiles call. While playing the cut takes the engine's live playhead(), otherwise
// the transport's displayed position. A cut asked for while the preview recuts (loading with a plan shown) waits in
// the store's child QueuedCameraCut, the newest replacing an older one, and is made at its own position when loading
// ends; the first build of a session still refuses. A refused move goes to ProductionDisplay::error, a refused cut
// or switch to status; "multicam.camera.N" goes to the event log.

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <optional>

namespace Base {
struct UUID;
}

namespace KorvelPodcast {

class StudioStore;

namespace StudioMulticam {

// Camera 1, 2 or 3 at the playhead. Silent when editing is not allowed, the programme is off, the camera
// does not exist or the first picture is still being built; a cut while the preview only recuts its
// programme waits and the newest one is made when the recut is done. A refusal goes to `status`; the
// camera already on screen changes nothing.
void chooseCamera(StudioStore& store, std::int64_t camera);
// A refusal goes to the production window's error.
void moveCameraCut(StudioStore& store, const Base::UUID& id, std::int64_t frame);
// On: the first three visible tracks holding a camera clip become the cameras and the preview window
// opens; off keeps the cameras and cuts.
void toggleMulticam(StudioStore& store);

// The cut waiting for the preview's recut, one per store (a child of it).
class QueuedCameraCut final : public QObject {
    Q_OBJECT

  public:
    explicit QueuedCameraCut(StudioStore& store);
    static QueuedCameraCut& of(StudioStore& store);

    struct Request {
        std::int64_t camera = 0;
        std::int64_t position = 0;
    };
    const std::optional<Request>& pending() const { return pending_; }
    // The newest request replaces an older one.
    void queue(Request request);

  private:
    void loadingChanged();

    QPointer<StudioStore> store_;
    std::optional<Request> pending_;
};

} // namespace StudioMulticam

} // namespace KorvelPodcast
