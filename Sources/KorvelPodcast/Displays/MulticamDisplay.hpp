#pragma once

// The camera angle players: three silent players of their own, one per camera slot, each showing a
// one-camera copy of the session and kept on the transport. They are rebuilt only when what they show
// changed (the cut list is left out of that comparison) and never while the strip is hidden; the latest
// session is remembered for when it shows. Main thread only.
//
// refresh (from refreshVideo) only remembers the session while the strip is hidden, and otherwise rebuilds the used
// slots from MulticamPreview::session when the video timeline without its programme, the duration, the root or the
// camera list changed; a failing slot carries the model's text in its error. sync (the display tick) rebuilds from
// the remembered session on the first visible tick and pauses all players once on hiding; clear runs at the editor
// reset's "multicam" place.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "PodcastCore/Session/Session.hpp"
#endif

#include <QObject>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KorvelPodcast {

class StudioStore;

class NativeVideoDisplay;

class MulticamDisplay final : public QObject {
    Q_OBJECT

  public:
    static constexpr std::size_t slotCount = 3;

    MulticamDisplay();
    ~MulticamDisplay() override;

    // Slot i shows camera i + 1.
    NativeVideoDisplay& angle(std::size_t slot) { return *angles_[slot]; }

    // Called after every change of the session's video timeline (and by `sync` when the strip shows).
    void refresh(const PodcastCore::Session& project, const std::string& root);
    // The display tick: the transport's position, playing or recording, and whether the strip is on screen.
    void sync(std::int64_t frame, bool playing, bool visible);
    // A closed or replaced session: the players drop their items and nothing stays pending.
    void clear();

    bool shown() const { return shown_; }
    bool playing() const { return playing_; }
    std::int64_t lastFrame() const { return lastFrame_; }
    const std::vector<std::int64_t>& cameraTracks() const { return cameraTracks_; }
    // Calls of refresh and sync, for the store's tests.
    std::int64_t refreshes = 0;
    std::int64_t syncs = 0;

  private:
    std::array<std::unique_ptr<NativeVideoDisplay>, slotCount> angles_;
    std::optional<PodcastCore::VideoTimeline> source_;
    std::int64_t sourceDuration_ = 0;
    std::optional<std::string> sourceRoot_;
    std::vector<std::int64_t> cameraTracks_;
    bool shown_ = false;
    bool playing_ = false;
    std::int64_t lastFrame_ = 0;
    std::optional<PodcastCore::Session> pendingProject_;
    std::optional<std::string> pendingRoot_;
};

// The store's one, attached by the store itself.
MulticamDisplay& multicam(StudioStore& store);

} // namespace KorvelPodcast
