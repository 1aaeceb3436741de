// The common commit of the editing commands.

#include "KorvelPodcast/Store/StudioStore.hpp"

#include <exception>
#include <utility>

namespace KorvelPodcast {

using PodcastCore::Session;

namespace {

// A pause inside the playback hand-over publishes the live plug-in states. `next` was computed before,
// so every insert that the edit itself left alone takes the captured state instead of the stale one.
void carryCapturedInserts(const Session& before, const Session& captured, Session& next) {
    for (const auto& channel : next.insertChannels()) {
        auto kept = next.inserts(channel);
        const auto old = before.inserts(channel);
        const auto live = captured.inserts(channel);
        bool touched = false;
        for (std::size_t i = 0; i < kept.size() && i < old.size() && i < live.size(); ++i)
            if (kept[i] == old[i] && !(live[i] == old[i])) {
                kept[i] = live[i];
                touched = true;
            }
        if (touched)
            next.setInserts(std::move(kept), channel);
    }
}

} // namespace

StudioStore::EditOutcome StudioStore::commitEdit(Session next, const std::string& message, bool grouped) {
    if (next == session_)
        return EditOutcome::unchanged;
    // Only a running playback can capture plug-in states while it is prepared.
    std::optional<Session> before;
    if (isPlaying_)
        before = session_;
    try {
        std::as_const(next).validate();
        preparePlaybackEdit(next, grouped, true);
    } catch (const std::exception& error) {
        setStatus(error.what());
        return EditOutcome::refused;
    }
    if (before && !(*before == session_))
        carryCapturedInserts(*before, session_, next);
    checkpoint(std::nullopt);
    setSession(std::move(next));
    changed(true);
    setStatus(message);
    return EditOutcome::applied;
}

} // namespace KorvelPodcast
