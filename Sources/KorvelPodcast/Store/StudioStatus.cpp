/*
 * Keeps the status text and finds its holder for a given store: both lookups go through the
 * store's attachments, so callers need only the store, and a const store yields a read-only
 * status.
 */
#include "KorvelPodcast/Store/StudioStatus.hpp"

#include "KorvelPodcast/Store/StoreAttachments.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"

#include <utility>

namespace KorvelPodcast {

StudioStatus::StudioStatus(std::function<void()> announce) : announce_(std::move(announce)) {}

void StudioStatus::setStatus(std::string value) {
    announce_();
    status_ = std::move(value);
    emit statusChanged();
}

StudioStatus& studioStatus(StudioStore& store) {
    return store.attachments().get<StudioStatus>();
}
const StudioStatus& studioStatus(const StudioStore& store) {
    return store.attachments().get<StudioStatus>();
}

} // namespace KorvelPodcast
