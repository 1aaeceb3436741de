/*
 * Connects one refresh callback to several change signals; with the receiver as context, Qt drops
 * the connections when it is destroyed.
 */
#include "KorvelPodcast/Store/FollowEditable.hpp"

#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"

namespace KorvelPodcast {

void followEditable(StudioStore& store, QObject* receiver, std::function<void()> refresh) {
    // The list needs signals of one signature.
    for (auto signal :
         {&StudioStore::isBusyChanged, &StudioStore::isRecordingChanged, &StudioStore::heldByAssistantChanged})
        QObject::connect(&store, signal, receiver, refresh);
    QObject::connect(&startup(store), &ApplicationStartupDisplay::changed, receiver, refresh);
}

} // namespace KorvelPodcast
