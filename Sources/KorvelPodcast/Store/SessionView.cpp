/*
 * Keeps no copy of the session state: the getters ask the store at the time of the call, and the
 * constructor passes the store's signals on without arguments, so a receiver has to read the
 * values again.
 */
#include "KorvelPodcast/Store/SessionView.hpp"

#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"

namespace KorvelPodcast {

SessionView::SessionView(StudioStore& store) : store_(store) {
    connect(&store, &StudioStore::sessionChanged, this, &SessionView::sessionChanged);
    // The braced list deduces one pointer type, so a signal added here must have the same
    // signature.
    for (auto signal :
         {&StudioStore::isBusyChanged, &StudioStore::isRecordingChanged, &StudioStore::heldByAssistantChanged})
        connect(&store, signal, this, &SessionView::editableChanged);
    connect(&store.startup(), &ApplicationStartupDisplay::changed, this, &SessionView::editableChanged);
}

const PodcastCore::Session& SessionView::session() const {
    return store_.session();
}

std::int64_t SessionView::revision() const {
    return store_.sessionRevision();
}

bool SessionView::canEdit() const {
    return store_.canEdit();
}

bool SessionView::isBusy() const {
    return store_.isBusy();
}

bool SessionView::heldByAssistant() const {
    return store_.heldByAssistant();
}

} // namespace KorvelPodcast
