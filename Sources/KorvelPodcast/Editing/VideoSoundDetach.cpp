/*
 * Moves a video clip's camera sound onto an audio track in two stages. The first runs at once: it
 * pauses, prepares the changed session on a copy, notes what the plug-in bank, project and
 * revision look like, and marks the store busy. The second is queued on the store; it loads the
 * plug-ins and then commits the copy or gives up. The bank is shared with the running session, so
 * whatever the attempt added to it has to go again unless the commit succeeds.
 */
#include "KorvelPodcast/Editing/VideoPictureTools.hpp"

#include "Base/SystemErrorText.hpp"
#include "KorvelPodcast/Engine/PluginBank.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"

#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <exception>
#include <set>
#include <string>
#include <utility>

namespace KorvelPodcast::Editing {

namespace {

constexpr const char* detachFailed = "Audio konnte nicht getrennt werden: ";

std::set<Base::UUID> instanceKeys(const PluginBank& bank) {
    std::set<Base::UUID> keys;
    for (const auto& [id, plugin] : bank.instances)
        keys.insert(id);
    return keys;
}

// Drops the instances a failed or dropped attempt created, keeping those that served before.
void dropNewInstances(PluginBank& bank, const std::set<Base::UUID>& previous) {
    for (auto it = bank.instances.begin(); it != bank.instances.end();) {
        if (previous.count(it->first) == 0) {
            // The version entry goes first because its key is read through the iterator, which the
            // next line invalidates. Erasing returns the following position, so the loop advances
            // by hand only in the other branch.
            bank.versions.erase(it->first);
            it = bank.instances.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace

bool canDetachVideoAudio(const StudioStore& store, const Base::UUID& videoClip) {
    const PodcastCore::Session& session = store.session();
    const auto& clips = session.video.clips;
    auto found =
        std::find_if(clips.begin(), clips.end(), [&](const auto& clip) { return clip.id == videoClip; });
    // The order matters: the end test guards both uses of the found clip after it.
    return found != clips.end() && !found->audioDetached && session.attachedAudio(*found).has_value();
}

void detachVideoAudio(StudioStore& store, const Base::UUID& videoClip) {
    // canEdit() comes first so that a blocked store isn't paused for nothing.
    if (!store.canEdit() || !store.pause())
        return;
    PodcastCore::Session next;
    std::pair<Base::UUID, Base::UUID> made;
    try {
        // Both calls work towards the copy, so if either throws, the store's session stays as it
        // was and no plug-in has been loaded for the attempt.
        next = store.pluginBank().capture(store.session());
        made = next.detachAudio(videoClip);
    } catch (const std::exception& error) {
        studioStatus(store).setStatus(Base::FileIO::failureText(error));
        return;
    }
    // Must be taken before preload runs; otherwise the new instances would count as old ones and
    // survive a failure.
    std::set<Base::UUID> previous = instanceKeys(store.pluginBank());
    // The attempt belongs to this project and this session: another one opened meanwhile drops it.
    const std::string root = store.workRoot();
    const std::int64_t revision = store.sessionRevision();
    store.setIsBusy(true);
    // Queued, so this function returns and the event loop gets a turn before the load occupies the
    // thread.
    QMetaObject::invokeMethod(
        &store,
        [self = QPointer<StudioStore>(&store), next = std::move(next), clip = made.second,
         previous = std::move(previous), root, revision]() mutable {
            if (!self)
                return;
            PluginBank& bank = self->pluginBank();
            std::string failure;
            try {
                // An error is kept as text instead of returning here, so that a failed load and a
                // changed project share the one cleanup below.
                bank.preload(next);
            } catch (const std::exception& error) {
                failure = Base::FileIO::failureText(error);
            }
            if (failure.empty() && (self->workRoot() != root || self->sessionRevision() != revision))
                failure = "Projekt wurde gewechselt.";
            if (!failure.empty()) {
                dropNewInstances(bank, previous);
                studioStatus(*self).setStatus(detachFailed + failure);
                self->setIsBusy(false);
                return;
            }
            StudioStore::CommitOptions options;
            options.key = std::nullopt;
            options.affectsAudio = true;
            options.validate = false; // the model validated the detach
            // The store is still busy through this very attempt, so the commit must not insist on
            // an editable store.
            options.whenEditable = false;
            // Captures by reference, so it may be called only while this lambda is still running,
            // that is, from within commit.
            options.published = [&] { self->selectTimelineClip(clip, false); };
            options.message = "Audio getrennt · Magnetverbindung im Video-Menü ein- oder ausschalten.";
            // When the commit is refused, the loaded instances belong to no session and are
            // dropped as after a failure.
            if (!self->commit(std::move(next), options))
                dropNewInstances(bank, previous);
            self->setIsBusy(false);
        },
        Qt::QueuedConnection);
}

} // namespace KorvelPodcast::Editing
