// The common commit of the editing commands.

#include "KorvelPodcast/Store/StudioStore.hpp"

#include <exception>
#include <utility>

namespace KorvelPodcast {

using PodcastCore::Session;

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
