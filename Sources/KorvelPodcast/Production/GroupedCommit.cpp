/*
 * Both functions take an edited session by value, put the store's current edit groups back into it
 * and commit it. They differ in that commitGrouped synchronises the camera sound first, while
 * commitGroupEdit skips that step and turns validation off.
 */
#include "KorvelPodcast/Production/GroupedCommit.hpp"

#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"

#include <exception>
#include <utility>

namespace KorvelPodcast {

bool commitGrouped(StudioStore& store, PodcastCore::Session next, const std::string& message) {
    try {
        next.synchronizeVideoAudio();
    } catch (const std::exception& error) {
        // Camera sound out of step with its picture would be committed silently otherwise.
        studioStatus(store).setStatus(error.what());
        return false;
    }
    // Read at commit time, so group changes made in the working copy are discarded.
    next.editGroups = store.session().editGroups;
    auto options = StudioStore::CommitOptions::edit(message, true);
    return static_cast<bool>(store.commit(std::move(next), options));
}

bool commitGroupEdit(StudioStore& store, PodcastCore::Session next, const std::string& message) {
    next.editGroups = store.session().editGroups;
    auto options = StudioStore::CommitOptions::edit(message, true);
    options.validate = false;
    return static_cast<bool>(store.commit(std::move(next), options));
}

} // namespace KorvelPodcast
