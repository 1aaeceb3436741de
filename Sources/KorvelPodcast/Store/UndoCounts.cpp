/*
 * Publishes the two history counts one after the other, each between its own announcement and
 * signal.
 */
#include "KorvelPodcast/Store/UndoCounts.hpp"

#include "KorvelPodcast/Store/StoreAttachments.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"

#include <utility>

namespace KorvelPodcast {

UndoCounts::UndoCounts(std::function<void()> announce) : announce_(std::move(announce)) {}

void UndoCounts::publish(std::int64_t undo, std::int64_t redo) {
    announce_();
    undoCount_ = undo;
    emit undoCountChanged();
    // Slots of the first signal have already run by now, seeing the new undo count beside the old
    // redo count.
    announce_();
    redoCount_ = redo;
    emit redoCountChanged();
}

UndoCounts& undoCounts(StudioStore& store) {
    return store.attachments().get<UndoCounts>();
}
const UndoCounts& undoCounts(const StudioStore& store) {
    return store.attachments().get<UndoCounts>();
}

} // namespace KorvelPodcast
