#pragma once

// The preview player's observable object: one silent movie player, handed to the surface of the video
// editor or to the one of the preview window, rebuilt from the session's video timeline (80 ms after the
// last refresh, a recut where the composition can stay), kept in step with the audio transport (exact
// seeks while stopped, one in flight; re-anchored to the audio clock while running) and the poster strips
// of the assets in use. Main thread only: the build, the posters and the player's reports come back as
// queued calls that hold the display through a QPointer and are checked against their tokens.
//
// refresh runs recut or build on the global pool under a Base::TaskScope, applied only while generation matches;
// posters only when the asset set or root changes. sync tolerates half a frame of the plan's rate (a fixed step
// without a plan), keeps one seek in flight with stoppedSeekPending, and restarts on drift at a bounded rate. The
// surfaces are bindPreview, unbindPreview and updatePreviewSurfaces by previewDetached. The error ("Video ·
// Quellspur laden: …") is published once. Reports arrive on the application object; the decode thread never touches
// the store.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "KorvelPodcast/Video/NativeVideo.hpp"
#include "PodcastCore/Session/Session.hpp"
#endif
#include "Platform/Media/MoviePlayer.hpp"

#include <QImage>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

class QTimer;

namespace KorvelPodcast {

class StudioStore;

class VideoSurface;

class NativeVideoDisplay final : public QObject {
    Q_OBJECT

  public:
    // The transport's position and whether playback or recording runs.
    using Clock = std::function<std::pair<std::int64_t, bool>()>;
    using Now = Platform::Media::MoviePlayer::Clock;

    // `now` is the steady clock of the seek gate and the player (a test's clock where given).
    explicit NativeVideoDisplay(Now now = {}, QObject* parent = nullptr);
    ~NativeVideoDisplay() override;

    Platform::Media::MoviePlayer& player() { return *player_; }

    // Published; every change emits changed().
    bool previewDetached() const { return previewDetached_; }
    void setPreviewDetached(bool detached);
    bool loading() const { return loading_; }
    const std::optional<std::string>& error() const { return error_; }
    void setError(std::optional<std::string> error);
    const std::map<Base::UUID, std::vector<QImage>>& posters() const { return posters_; }
    bool showCameraAngles() const { return showCameraAngles_; }
    void setShowCameraAngles(bool show);

    void refresh(const PodcastCore::Session& project, const std::string& root, Clock transport);
    void sync(std::int64_t frame, bool playing);
    void clear();

    void bindPreview(VideoSurface* surface, bool detached);
    void unbindPreview(VideoSurface* surface);
    void updatePreviewSurfaces();

    // What the last synchronisation was asked, and counts of the calls, for the store's tests.
    std::int64_t frame = 0;
    bool playing = false;
    std::int64_t syncs = 0;
    std::int64_t refreshes = 0;
    // Builds started after the pause, plans applied, seeks started and drift restarts (tests, benchmark).
    std::int64_t buildsStarted = 0;
    std::int64_t plansApplied = 0;
    std::int64_t seeksStarted = 0;
    std::int64_t restarts = 0;
    // The caller's clock, given with each refresh.
    Clock transportClock;
    bool seeking() const { return seeking_; }
    bool seekPending() const { return stoppedSeekPending_; }
    // The plan the player shows.
    const std::optional<NativeVideoPlan>& currentPlan() const { return currentPlan_; }

  signals:
    void changed();
    void postersChanged();

  private:
    struct Load {
        QTimer* timer = nullptr;
        std::stop_source stop;
    };

    void cancelLoad();
    void startBuild(std::uint64_t token, std::optional<NativeVideoPlan> previous,
                    PodcastCore::Session project, std::string root);
    void apply(std::uint64_t token, NativeVideoPlan plan, const PodcastCore::Session& project,
               const std::string& root);
    void buildFailed(std::uint64_t token, std::exception_ptr error);
    void replaceVideoItem(const NativeVideoPlan* plan);
    void readinessChanged(std::uint64_t item);
    bool playbackReady() const;
    void startFromAudioClock(std::int64_t fallback);
    void seek(std::int64_t frame);
    void seekCompleted(std::uint64_t token, bool finished, std::int64_t target);
    void requestPosters(const PodcastCore::VideoTimeline& timeline, const std::string& root);
    void frameReady();
    std::string playerError() const;
    void setLoading(bool loading);
    bool sourcesPresent() const;
    void noteFailure();
    bool sourcesReturned();

    Now now_;
    std::unique_ptr<Platform::Media::MoviePlayer> player_;
    bool previewDetached_ = false;
    QPointer<VideoSurface> embeddedSurface_;
    QPointer<VideoSurface> detachedSurface_;
    bool loading_ = false;
    std::optional<std::string> error_;
    std::map<Base::UUID, std::vector<QImage>> posters_;
    std::optional<Load> loadTask_;
    std::uint64_t generation_ = 1;
    std::uint64_t seekGeneration_ = 1;
    std::int64_t lastFrame_ = -1;
    bool wasPlaying_ = false;
    bool seeking_ = false;
    bool stoppedSeekPending_ = false;
    std::set<Base::UUID> posterAssets_;
    std::optional<NativeVideoPlan> currentPlan_;
    std::optional<std::string> currentRoot_;
    std::optional<std::stop_source> posterTask_;
    std::optional<std::string> posterRoot_;
    std::chrono::steady_clock::time_point lastSeekTime_{};
    bool showCameraAngles_ = false;
    // The last content asked for, and whether one of its files was missing when it failed: a file put
    // back is looked for at most once a second, on the transport's ticks.
    std::optional<PodcastCore::Session> shownProject_;
    std::string shownRoot_;
    bool sourcesMissing_ = false;
    std::chrono::steady_clock::time_point lastSourceCheck_{};
    std::shared_ptr<std::atomic<bool>> framePosted_;
};

// The store's one, attached by the store itself.
NativeVideoDisplay& video(StudioStore& store);

} // namespace KorvelPodcast
