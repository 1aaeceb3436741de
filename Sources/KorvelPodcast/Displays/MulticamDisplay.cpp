/*
 * Feeds the session and the transport to one player per camera slot. refresh remembers the session
 * and, while the strip is shown, compares it with what the players were last built from before
 * rebuilding them. sync records the transport's position, triggers the postponed rebuild when the
 * strip appears and then drives the used slots.
 */
#include "KorvelPodcast/Displays/MulticamDisplay.hpp"

#include "KorvelPodcast/Video/NativeVideoDisplay.hpp"
#include "PodcastCore/Sync/MulticamEdits.hpp"

#include <QPointer>

#include <exception>

namespace KorvelPodcast {

MulticamDisplay::MulticamDisplay() {
    for (auto& angle : angles_)
        angle = std::make_unique<NativeVideoDisplay>();
}

MulticamDisplay::~MulticamDisplay() = default;

void MulticamDisplay::refresh(const PodcastCore::Session& project, const std::string& root) {
    ++refreshes;
    pendingProject_ = project;
    pendingRoot_ = root;
    if (!shown_)
        return;
    const auto& program = project.video.multicam;
    if (!project.video.enabled || !program.enabled) {
        clear();
        return;
    }
    // Cutting, moving or deleting cuts never rebuilds the players.
    PodcastCore::VideoTimeline key = project.video;
    // With the programme blanked on this copy, a changed cut list leaves the key equal; the camera
    // list is compared separately below.
    key.multicam = PodcastCore::MulticamProgram{};
    const std::int64_t duration = project.duration();
    if (sourceRoot_ == root && source_ == key && sourceDuration_ == duration &&
        cameraTracks_ == program.cameraTracks)
        return;
    // Stored before the slots are rebuilt, so a refresh with unchanged input does not retry a slot
    // that failed.
    source_ = std::move(key);
    sourceRoot_ = root;
    sourceDuration_ = duration;
    cameraTracks_ = program.cameraTracks;

    // The players keep a callback that may run after this display is gone; the guarded pointer
    // then yields a stopped transport at frame 0.
    QPointer<MulticamDisplay> self(this);
    // A hidden strip never resumes its players.
    const NativeVideoDisplay::Clock transport = [self]() -> std::pair<std::int64_t, bool> {
        if (!self)
            return {0, false};
        return {self->lastFrame_, self->shown_ && self->playing_};
    };
    for (std::size_t i = 0; i < slotCount; ++i) {
        NativeVideoDisplay& player = *angles_[i];
        if (i >= cameraTracks_.size()) {
            player.clear();
            continue;
        }
        try {
            player.refresh(PodcastCore::MulticamPreview::session(project, cameraTracks_[i]), root, transport);
        } catch (const std::exception& error) {
            player.clear();
            player.setError(std::string(error.what()));
        }
    }
}

void MulticamDisplay::sync(std::int64_t frame, bool playing, bool visible) {
    ++syncs;
    // Set before a possible rebuild, since the transport callback handed to the players reads
    // these members.
    lastFrame_ = frame;
    playing_ = playing;
    if (visible) {
        if (!shown_) {
            // Must precede refresh, which returns early while the strip counts as hidden.
            shown_ = true;
            if (pendingProject_ && pendingRoot_) {
                // Copies: refresh stores them again.
                const PodcastCore::Session project = *pendingProject_;
                const std::string root = *pendingRoot_;
                refresh(project, root);
            }
        }
        for (std::size_t i = 0; i < slotCount && i < cameraTracks_.size(); ++i)
            angles_[i]->sync(frame, playing);
        return;
    }
    if (shown_)
        for (auto& angle : angles_)
            angle->sync(frame, false);
    shown_ = false;
}

void MulticamDisplay::clear() {
    for (auto& angle : angles_)
        angle->clear();
    source_.reset();
    sourceRoot_.reset();
    sourceDuration_ = 0;
    pendingProject_.reset();
    pendingRoot_.reset();
    cameraTracks_.clear();
    // Counting as hidden makes the next visible tick rebuild from a session remembered after this
    // point.
    shown_ = false;
}

} // namespace KorvelPodcast
