/*
 * Forwards editor actions to the store and checks only recording first. Both entry points drop a
 * record action that mayToggleRecording refuses: a running recording may always be toggled, while
 * a new one needs a store that is not busy and a finished start-up with a session ready.
 */
#include "KorvelPodcast/Shell/EditorDispatch.hpp"

#include "KorvelPodcast/Displays/FeatureDisplays.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"

namespace KorvelPodcast::EditorDispatch {

using Kind = PodcastCore::EditorAction::Kind;

bool mayToggleRecording(const StudioStore& store) {
    if (store.isRecording())
        return true;
    auto& startup = const_cast<StudioStore&>(store).startup();
    return !store.isBusy() && startup.finished() && startup.sessionReady();
}

bool isEditingText() {
    return StudioStore::isEditingText();
}

void perform(StudioStore& store, const PodcastCore::EditorAction& action) {
    if (action.kind() == Kind::record && !mayToggleRecording(store))
        return;
    store.perform(action);
}

void performMenuEdit(StudioStore& store, const PodcastCore::EditorAction& action) {
    if (action.kind() == Kind::record && !mayToggleRecording(store))
        return;
    store.performMenuEdit(action);
}

} // namespace KorvelPodcast::EditorDispatch
