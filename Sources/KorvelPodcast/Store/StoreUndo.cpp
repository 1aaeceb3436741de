// The store's change machinery: the commit doorway, undo and redo, undo groups, the bookkeeping after a
// change and the hand-over of an edited session to a running playback.

#include "KorvelPodcast/Displays/ProductionDisplay.hpp"
#include "KorvelPodcast/Engine/NativeAudio.hpp"
#include "KorvelPodcast/Engine/PluginBank.hpp"
#include "KorvelPodcast/Engine/RenderState.hpp"
#include "KorvelPodcast/Store/StoreEnvironment.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/UndoHistory.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Storage/DeferredRecovery.hpp"

#include "PodcastCore/Editing/EditGroup.hpp"
#include "PodcastCore/Mixer/LiveEditCompatibility.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <QCoreApplication>
#include <QPointer>

#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace KorvelPodcast {

using PodcastCore::Session;

// A pause inside the playback hand-over publishes the live plug-in states. `next` was computed before,
// so every insert that the edit itself left alone takes the captured state instead of the stale one.
void StudioStore::carryCapturedInserts(const Session& before, const Session& captured, Session& next) {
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

StudioStore::CommitOptions StudioStore::CommitOptions::edit(std::string message, bool grouped) {
    CommitOptions options;
    options.prepare = true;
    options.grouped = grouped;
    options.respectGroups = true;
    options.whenEditable = false; // the commands checked canEdit() before computing `next`
    options.skipEqual = true;
    options.message = std::move(message);
    return options;
}

StudioStore::CommitResult StudioStore::commit(Session next, const CommitOptions& options) {
    if (options.whenEditable && !canEdit())
        return {EditOutcome::refused};
    if (options.skipEqual && next == *session_)
        return {EditOutcome::unchanged};
    // Only a running playback can capture plug-in states while it is prepared.
    std::optional<Session> before;
    if (options.prepare && isPlaying_)
        before = *session_;
    auto check = [&] {
        if (options.validate)
            std::as_const(next).validate();
        if (options.prepare)
            preparePlaybackEdit(next, options.grouped, options.respectGroups, options.validate);
    };
    if (options.throws) {
        check();
    } else {
        try {
            check();
        } catch (const std::exception& error) {
            studioStatus(*this).setStatus(error.what());
            return {EditOutcome::refused};
        }
    }
    if (before && !(*before == *session_))
        carryCapturedInserts(*before, *session_, next);
    checkpoint(options.key);
    setSession(std::move(next));
    if (options.updateMix)
        if (RenderState* state = player_->state())
            state->updateMix(*session_);
    if (options.published)
        options.published();
    changed(options.affectsAudio);
    if (options.message)
        studioStatus(*this).setStatus(*options.message);
    return {EditOutcome::applied};
}

void StudioStore::checkpoint(const std::optional<std::string>& key) {
    history_->checkpoint(*session_, key, env_->steadyNow());
    publishCounts();
}

void StudioStore::beginUndoGroup() {
    history_->beginGroup(*session_);
}

bool StudioStore::endUndoGroup() {
    if (!history_->group())
        return false;
    bool pushed = history_->endGroup();
    publishCounts();
    return pushed;
}

void StudioStore::restoreAfterGroup(const Session& target) {
    try {
        if (!preparePlaybackEdit(target, false, false))
            resetPlugins();
    } catch (const std::exception&) {
        resetPlugins(); // the rollback goes on
    }
    setSession(target);
    changed(true);
}

void StudioStore::cancelUndoGroup() {
    if (!history_->group())
        return;
    Session start = history_->group()->start;
    history_->cancelGroup();
    if (!(*session_ == start))
        restoreAfterGroup(start);
    publishCounts();
}

void StudioStore::revertInsideUndoGroup(const Session& target) {
    if (!history_->group() || *session_ == target)
        return;
    restoreAfterGroup(target);
}

// Undo and redo are refused while a group is open: they would move the snapshot the group pushed, and
// cancelling the group afterwards would restore stacks that no longer match.
void StudioStore::undo() {
    step(StepDirection::undo);
}

void StudioStore::redo() {
    step(StepDirection::redo);
}

void StudioStore::step(StepDirection direction) {
    const bool back = direction == StepDirection::undo;
    const Session* stored = back ? history_->lastUndo() : history_->lastRedo();
    if (!canEdit() || history_->group() || stored == nullptr)
        return;
    Session target = *stored;
    bool live = false;
    try {
        live = preparePlaybackEdit(target, false, false);
    } catch (const std::exception& error) {
        studioStatus(*this).setStatus(error.what());
        return;
    }
    if (!live)
        resetPlugins();
    if (back)
        history_->takeUndo(*session_);
    else
        history_->takeRedo(*session_);
    setSession(std::move(target));
    selection_->setSelectedClip(std::nullopt);
    selection_->clearAuxiliarySelection();
    setEditRange(std::nullopt);
    publishCounts();
    // The restored value carries its own report flags: its audio is the audio its report describes.
    changed(false);
    if (back)
        studioStatus(*this).setStatus("Rückgängig.");
}

void StudioStore::changed(bool affectsAudio) {
    if (affectsAudio && session_->autopilot) {
        Session stale = *session_;
        stale.autopilot->report.stale = true;
        setSession(std::move(stale));
        Session unverified = *session_;
        unverified.autopilot->report.verified = false;
        setSession(std::move(unverified));
    }
    setDirty(true);
    refreshInputMonitoring();

    // The writer calls back on its own queue; the warning is applied on the main thread, and only while
    // the session of this request is still the open one.
    auto store = std::make_shared<QPointer<StudioStore>>(this);
    std::string folder = workRoot_;
    recoveryWriter_->request(*session_, workRoot_, [store, folder](const std::string& message) {
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr)
            return;
        QMetaObject::invokeMethod(
            app,
            [store, folder, message] {
                StudioStore* self = store->data();
                if (self == nullptr || self->workRoot() != folder)
                    return;
                production(*self).event("backup.warning");
                studioStatus(*self).setStatus("Sicherungshinweis: " + message);
            },
            Qt::QueuedConnection);
    });
}

bool StudioStore::preparePlaybackEdit(const Session& next, bool grouped, bool respectGroups, bool validated) {
    if (respectGroups)
        PodcastCore::EditGroupEdits::checkTransition(*session_, next, grouped);
    if (!isPlaying_)
        return false;
    // Compared with what the running renderer was built from, not with the store's current session.
    if (RenderState* state = player_->state();
        state != nullptr && PodcastCore::LiveEditCompatibility::supports(state->renderedSession(), next)) {
        // Compatibility was just checked against the same rendered session, so the renderer checks neither.
        if (!validated)
            next.validate();
        player_->replaceArrangement(next, workRoot_, true);
        playbackEnd = player_->playbackLimit();
        return true;
    }
    if (!pause())
        throw PodcastCore::PodcastError(studioStatus(*this).status());
    return false;
}

bool StudioStore::capturePluginState() {
    Session captured;
    try {
        captured = pluginBank_->capture(*session_);
    } catch (const std::exception& error) {
        studioStatus(*this).setStatus(error.what());
        return false;
    }
    if (!(captured == *session_)) {
        setSession(std::move(captured));
        changed(false);
    }
    pendingPluginSnapshot = false;
    return true;
}

} // namespace KorvelPodcast
