// The insert slot commands: fill, empty, reload, bypass, open and transfer a slot. A new live effect is
// loaded first (the load test on a worker, the instance on the main thread) and installed together with the
// changed session as one undo step, live into running playback when needed.

#include "KorvelPodcast/Console/InsertCommands.hpp"
#include "Base/SystemErrorText.hpp"
#include "KorvelPodcast/Displays/PluginEditors.hpp"
#include "KorvelPodcast/Displays/Prompts.hpp"
#include "KorvelPodcast/Engine/NativeAudio.hpp"
#include "KorvelPodcast/Engine/NativePlugin.hpp"
#include "KorvelPodcast/Engine/PluginBank.hpp"
#include "KorvelPodcast/Engine/PluginCatalog.hpp"
#include "KorvelPodcast/Engine/PluginLoadValidation.hpp"
#include "KorvelPodcast/Engine/RenderState.hpp"
#include "KorvelPodcast/Store/MainTask.hpp"
#include "KorvelPodcast/Store/StoreEnvironment.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "PodcastCore/Mixer/InsertTransfer.hpp"
#include "PodcastCore/Mixer/PluginSearch.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "VSTHost/VSTHost.h"

#include <QPointer>
#include <QUrl>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <syslog.h>

namespace KorvelPodcast {

using PodcastCore::InsertChannel;
using PodcastCore::PluginInsert;
using PodcastCore::Session;

namespace {

// Signed like the slot numbers, so a negative slot compares correctly in the range checks.
constexpr std::int64_t slotCount = std::int64_t(PodcastCore::insertSlotCount);

// A load's text leads with the plug-in's name ("Name: …") or ends with it ("…: Name"); where the name
// stands before it already, the cause alone follows.
std::string causeAfterName(std::string error, const std::string& name) {
    // For the name "Echo", "Echo: no bundle" becomes "no bundle" and "Load failed: Echo" becomes
    // "Load failed."; a text of neither form passes unchanged.
    if (const std::string lead = name + ": "; error.starts_with(lead))
        error.erase(0, lead.size());
    else if (const std::string tail = ": " + name; error.ends_with(tail))
        error.replace(error.size() - tail.size(), tail.size(), ".");
    return error;
}

// Returns a copy, so a caller may change the insert without touching the session. An empty slot
// and one out of range give the same result: none.
std::optional<PluginInsert> slotInsert(const Session& session, const InsertChannel& channel,
                                       std::int64_t slot) {
    const auto filled = session.inserts(channel);
    if (slot < 0 || slot >= std::int64_t(filled.size()))
        return std::nullopt;
    return filled[std::size_t(slot)];
}

// The filled slot a command acts on; none while editing is refused or for an empty or missing slot.
std::optional<PluginInsert> editableInsert(const StudioStore& store, const InsertChannel& channel,
                                           std::int64_t slot) {
    if (slot < 0 || slot >= slotCount || !store.canEdit())
        return std::nullopt;
    return slotInsert(store.session(), channel, slot);
}

// Works on its own copy and returns it; the store's session stays as it is until the result is
// committed. An insert of none empties the slot, and a slot out of range returns the session
// unchanged.
Session withSlot(Session session, const InsertChannel& channel, std::int64_t slot,
                 std::optional<PluginInsert> insert) {
    auto filled = session.inserts(channel);
    if (slot >= 0 && slot < std::int64_t(filled.size())) {
        filled[std::size_t(slot)] = std::move(insert);
        session.setInserts(filled, channel);
    }
    return session;
}

// Gathered over all channels, so an insert that only moved to another channel appears both before
// and after the change and is not taken for a removed one.
std::set<Base::UUID> insertIDs(const Session& session) {
    std::set<Base::UUID> ids;
    for (const auto& channel : session.insertChannels())
        for (const auto& insert : session.inserts(channel))
            if (insert)
                ids.insert(insert->id);
    return ids;
}

// Looks up without creating an entry; null means that the insert has no instance at present.
std::shared_ptr<NativePlugin> liveInstance(PluginBank& bank, const Base::UUID& id) {
    auto it = bank.instances.find(id);
    return it == bank.instances.end() ? nullptr : it->second;
}

PluginInsert insertFrom(const PluginDescriptor& d) {
    PluginInsert insert;
    insert.format = d.format;
    insert.audioUnit = d.audioUnit;
    // A new identity for every insertion: the bank files instances by this id, so the same effect
    // in two slots gets two separate instances.
    insert.id = Base::UUID::random();
    insert.bundlePath = d.bundlePath;
    insert.classID = d.classID;
    insert.name = d.name;
    insert.vendor = d.vendor;
    return insert;
}

// A chosen path whose extension is "vst3" in any case.
bool isBundlePath(const std::string& path) {
    return PodcastCore::PluginBundleSelection::isVST3(
        QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded).toStdString());
}

// What a load carries across its suspension. The insert and the callbacks are held by value
// because the command that started the load has returned by the time it ends; the store is held
// weakly because it may be gone. The failure callback may be empty, the completion is called
// without a check and must be set.
struct LoadRun {
    QPointer<StudioStore> store;
    PluginInsert insert;
    std::int64_t channels = 2;
    QThreadPool* pool = nullptr;
    std::function<void(const std::string&)> failure;
    std::function<void(std::shared_ptr<NativePlugin>)> completion;
};

// The caller raises the busy flag before starting this job, and the job lowers it before it
// reports. Exactly one outcome follows for a store that still exists: the error as status and to
// the failure callback, or the new instance to the completion.
MainTask loadJob(LoadRun run) {
    std::optional<std::string> error;
    // Only VST3 goes through the load test; an audio unit is created directly.
    if (run.insert.format == PodcastCore::PluginFormat::vst3) {
        // The out-of-process load test may take seconds; the in-process load below then passes at once.
        auto testWork = [insert = run.insert, channels = run.channels] {
            // Runs on the worker with copies of its input, so it reads nothing that the main
            // thread may change meanwhile.
            NativePlugin::loadValidation().ensure(insert, channels);
        };
        auto testAwaiter = settledOnWorker(*run.pool, testWork);
        WorkerOutcome<void> tested = co_await testAwaiter;
        // The store may have been destroyed while the job was suspended; nothing is left to report
        // to then.
        if (!run.store)
            co_return;
        if (!tested)
            error = tested.failure;
    }
    std::shared_ptr<NativePlugin> plugin;
    // A failed test skips the load in this process, so an effect that did not pass is never
    // instantiated here.
    if (!error) {
        try {
            plugin = NativePlugin::create(run.insert, run.channels);
        } catch (const std::exception& e) {
            error = Base::FileIO::failureText(e);
        }
    }
    // Lowered before the callbacks: the failure callback may start the load of an alternative,
    // which raises the flag again, and lowering it afterwards would end the busy state of that new
    // load.
    run.store->setIsBusy(false);
    if (error) {
        // Set before the callback, which may replace it with a more precise text.
        studioStatus(*run.store).setStatus(*error);
        if (run.failure)
            run.failure(*error);
        co_return;
    }
    run.completion(std::move(plugin));
}

// Takes its arguments by value, as they must outlive the call. The caller has raised the busy
// flag, so every way out lowers it unless the store is gone. With one effect in the bundle the
// scan leads straight to its insertion, with several the user picks one first.
MainTask scanBundleJob(QPointer<StudioStore> store, std::string bundle, std::string scanner,
                       InsertChannel channel, std::int64_t slot) {
    auto scanWork = [bundle, scanner] { return PluginCatalog::scan(bundle, scanner); };
    auto scanAwaiter = settledOnWorker(longJobs(), scanWork);
    WorkerOutcome<std::vector<PluginDescriptor>> found = co_await scanAwaiter;
    if (!store)
        co_return;
    if (!found) {
        ::syslog(LOG_WARNING, "Plug-in-Scan %s: %s", bundle.c_str(), found.failure.c_str());
        studioStatus(*store).setStatus(found.failure);
        store->setIsBusy(false);
        co_return;
    }
    // Refers into the scan's outcome, which stays in this coroutine until it ends.
    const std::vector<PluginDescriptor>& entries = *found.value;
    if (entries.empty()) {
        studioStatus(*store).setStatus("Dieses Bundle enthält keinen VST3-Audioeffekt.");
        store->setIsBusy(false);
        co_return;
    }
    std::size_t chosen = 0;
    if (entries.size() > 1) {
        Alert alert;
        alert.title = "Effekt auswählen";
        alert.buttons = {{"Einsetzen", ButtonRole::accept}, {"Abbrechen", ButtonRole::reject}};
        AlertChoice list{{}, 340, 28};
        for (const auto& e : entries)
            list.items.push_back(e.name);
        alert.choice = std::move(list);
        const AlertAnswer answer = store->prompts().alert(alert);
        // The alert waits for the user, and the store may be destroyed in that time.
        if (!store)
            co_return;
        // Button 0 is "Einsetzen". The index is checked as well, since it is used to pick from the
        // entries.
        if (answer.button != 0 || answer.choice >= entries.size()) {
            store->setIsBusy(false);
            co_return;
        }
        chosen = answer.choice;
    }
    // Lowered before insertPlugin, which raises the flag for its own load; the other order would
    // clear it while that load runs.
    store->setIsBusy(false);
    insertPlugin(*store, entries[chosen], channel, slot);
    // All effects found join the catalogue, not only the chosen one, and whether or not its load
    // succeeds. A cancelled choice adds none.
    store->mergePluginCatalog(entries);
}

// Runs an apply step; its error goes to the status line.
bool reported(StudioStore& store, const std::function<void()>& step) {
    // The result tells the caller whether to go on: after an error it must return without writing
    // its success text, which would overwrite the message.
    try {
        step();
        return true;
    } catch (const std::exception& e) {
        studioStatus(store).setStatus(Base::FileIO::failureText(e));
        return false;
    }
}

// The transfer prepared on `session`: the live state captured into the source, the move or copy, the
// check. Throws with the transfer's text.
Session preparedTransfer(const Session& session, PluginBank& bank, const InsertChannel& from,
                         std::int64_t fromSlot, const InsertChannel& to, std::int64_t slot, bool copy) {
    Session next = session;
    auto filled = next.inserts(from);
    auto& moved = filled[std::size_t(fromSlot)];
    // A live instance may have moved away from the state stored in the session. Its snapshot is
    // written into the source first, so that the move or copy carries the current settings;
    // without an instance the stored state is used.
    if (auto live = liveInstance(bank, moved->id)) {
        moved = live->snapshot(*moved);
        next.setInserts(filled, from);
    }
    next.transferInsert(from, fromSlot, to, slot, copy);
    // Checked after the transfer, so an arrangement the session does not allow is refused before
    // anything is loaded.
    next.validate();
    return next;
}

void loadPlugin(StudioStore& store, const PluginInsert& insert, const InsertChannel& channel,
                std::function<void(const std::string&)> failure,
                std::function<void(std::shared_ptr<NativePlugin>)> completion) {
    // The channel format is read when the load starts and handed to both the test and the
    // instance.
    LoadRun run{&store,
                insert,
                store.session().channelFormat(channel),
                &store.workerPool(),
                std::move(failure),
                std::move(completion)};
    loadJob(std::move(run));
}

// Installs the loaded effect with the changed session as one undo step, live into running playback; the
// inserts the session no longer holds lose their instances and editors.
void applyInsertSession(StudioStore& store, Session next, std::shared_ptr<NativePlugin> runtime,
                        bool showEditor, std::optional<std::string> undoKey = {}) {
    // First of all, so that an invalid session throws while bank, playback and editors are still
    // untouched.
    next.validate();
    const std::set<Base::UUID> before = insertIDs(store.session());
    const std::set<Base::UUID> after = insertIDs(next);
    std::shared_ptr<NativePlugin> replaced;
    std::optional<std::uint32_t> replacedVersion;
    if (runtime) {
        const Base::UUID id = runtime->descriptor().id;
        // A reload keeps the insert's id, so keep() below puts the new instance in the place of
        // the old one. The old one and its version are remembered here to be put back if the
        // hand-over fails.
        replaced = liveInstance(store.pluginBank(), id);
        if (auto v = store.pluginBank().versions.find(id); v != store.pluginBank().versions.end())
            replacedVersion = v->second;
        // Has to come before the hand-over, which is given the bank and must find the new instance
        // there.
        store.pluginBank().keep(runtime);
    }
    if (store.isPlaying()) {
        try {
            // The player gets the new session before it is committed: if it refuses, the store
            // still holds the old session and no undo step exists.
            store.player().queueInserts(next, store.pluginBank());
        } catch (...) {
            if (runtime) {
                const Base::UUID id = runtime->descriptor().id;
                // Restores the bank to match the session that stays: a replaced instance returns
                // under its id, and one that was new is removed together with its version. The
                // error then goes on to the caller.
                if (replaced) {
                    store.pluginBank().instances[id] = replaced;
                    if (replacedVersion)
                        store.pluginBank().versions[id] = *replacedVersion;
                } else {
                    store.pluginBank().instances.erase(id);
                    store.pluginBank().versions.erase(id);
                }
            }
            throw;
        }
        store.playbackEnd = store.player().playbackLimit();
    }
    // Runs only after a successful hand-over. An insert dropped from the session loses its editor
    // first and then its instance and version; with slots A and B before and only B after, A is
    // released here.
    for (const Base::UUID& id : before)
        if (!after.contains(id)) {
            PluginEditors::close(id);
            store.pluginBank().instances.erase(id);
            store.pluginBank().versions.erase(id);
        }
    // A reloaded insert is in both sets, so the loop above passes it by; the editor belonging to
    // its old instance is closed here instead.
    if (replaced)
        PluginEditors::close(runtime->descriptor().id);
    // Validated and handed to the playback above, so the doorway does neither again.
    StudioStore::CommitOptions options;
    // Passed on from the caller; apart from the bypass switch the commands here leave it empty.
    options.key = std::move(undoKey);
    options.validate = false;
    options.whenEditable = false;
    store.commit(std::move(next), options);
    // Only now, when the effect is part of the committed session.
    if (showEditor && runtime)
        PluginEditors::show(runtime);
}

// Loads INSERT afresh and installs it in the slot with its new instance as one undo step; DONE is the status
// once it is in.
void loadIntoSlot(StudioStore& store, const PluginInsert& insert, const InsertChannel& channel,
                  std::int64_t slot, std::string done) {
    store.setIsBusy(true);
    studioStatus(store).setStatus(insert.name + " wird geladen …");
    // No failure callback: the job itself shows the error, and the slot keeps its earlier content.
    loadPlugin(store, insert, channel, {},
               [&store, insert, channel, slot, done = std::move(done)](std::shared_ptr<NativePlugin> plugin) {
                   if (!reported(store, [&] {
                           // Built on the session as it is when the load ends, not as it was at
                           // the start, so changes made meanwhile are kept. The insert is the same
                           // copy the instance was made from, so their ids agree.
                           applyInsertSession(store, withSlot(store.session(), channel, slot, insert), plugin,
                                              false);
                       }))
                       return;
                   studioStatus(store).setStatus(done);
               });
}

} // namespace

void insertPlugin(StudioStore& store, const PluginDescriptor& descriptor, const InsertChannel& channel,
                  std::int64_t slot) {
    if (slot < 0 || slot >= slotCount || !store.canEdit())
        return;
    // One descriptor for the whole command, with its id drawn once: the load and the slot must use
    // the same insert, or the bank would not find the instance for the slot.
    const PluginInsert insert = insertFrom(descriptor);
    store.setIsBusy(true);
    studioStatus(store).setStatus(descriptor.name + " wird geladen …");
    // The failure callback opens a dialog and may start another load, so it looks at the store
    // again before using it.
    QPointer<StudioStore> self(&store);
    loadPlugin(
        store, insert, channel,
        [self, descriptor, channel, slot](const std::string& error) {
            if (self)
                offerAudioUnitAlternative(*self, descriptor, channel, slot, error);
        },
        [&store, insert, descriptor, channel, slot](std::shared_ptr<NativePlugin> plugin) {
            if (!reported(store, [&] {
                    // The editor opens at once for a new effect, unlike after a reload or a
                    // transfer.
                    applyInsertSession(store, withSlot(store.session(), channel, slot, insert), plugin, true);
                }))
                return;
            // Slots count from 0 here and from 1 for the user: slot 0 is shown as "Insert 1".
            std::string text = descriptor.name + " · " + std::string(PodcastCore::title(descriptor.format)) +
                               " · Insert " + std::to_string(slot + 1);
            // The order of the tests matters: the handle is a VST3 one only when the plug-in is no
            // audio unit, and the cast relies on it. The note appears when a mono channel runs an
            // effect that processes two channels.
            if (!plugin->isAudioUnit() && store.session().channelFormat(channel) == 1 &&
                ZBVSTProcessingChannels(static_cast<ZBVSTPlugin*>(plugin->handle())) == 2)
                text += " · Stereo-VST3 als Monosumme";
            studioStatus(store).setStatus(text);
        });
}

void choosePluginFile(StudioStore& store, const InsertChannel& channel, std::int64_t slot) {
    if (!store.canEdit())
        return;
    OpenPanel panel;
    panel.message = "VST3-Effekt auswählen";
    panel.chooseFiles = true;
    panel.chooseFolders = true;
    panel.multiple = false;
    // The system-wide folder first, else the first other VST3 folder that exists.
    const char* home = std::getenv("HOME");
    // Without HOME the second entry becomes "/.vst3", which is passed over like any other folder
    // that does not exist.
    const std::vector<std::string> starts{"/usr/lib/vst3", std::string(home ? home : "") + "/.vst3",
                                          "/usr/local/lib/vst3"};
    for (const auto& folder : starts) {
        std::error_code ec;
        // The form with an error code does not throw, so an unreadable folder counts as missing.
        if (std::filesystem::is_directory(folder, ec)) {
            panel.startFolder = folder;
            break;
        }
    }
    // The panel hands over plain paths, not file URLs: a bundle is taken, not entered.
    panel.choosesFolder = isBundlePath;
    const std::vector<std::string> chosen = store.prompts().open(panel);
    if (chosen.empty())
        return;
    // The panel ran a nested event loop: another job may have started meanwhile.
    if (!store.canEdit())
        return;
    const std::string& path = chosen.front();
    // Checked again because the panel also lets ordinary files and folders be chosen.
    if (!isBundlePath(path)) {
        studioStatus(store).setStatus("Bitte ein installiertes .vst3-Bundle auswählen.");
        return;
    }
    store.setIsBusy(true);
    studioStatus(store).setStatus("Plug-in wird geprüft …");
    // Returns while the scan is still running; the job lowers the busy flag raised above.
    scanBundleJob(&store, path, store.environment().pluginScanner, channel, slot);
}

void removePlugin(StudioStore& store, const InsertChannel& channel, std::int64_t slot) {
    // An empty slot ends here, so no undo step is made for removing nothing.
    if (!editableInsert(store, channel, slot))
        return;
    if (!reported(store, [&] {
            // No instance is passed, as there is nothing to install. The id is missing from the
            // new session, which makes applyInsertSession close the editor and release the
            // instance.
            applyInsertSession(store, withSlot(store.session(), channel, slot, std::nullopt), nullptr, false);
        }))
        return;
    studioStatus(store).setStatus(store.isPlaying() ? "Insert entfernt · Wiedergabe läuft weiter."
                                                    : "Insert entfernt.");
}

void reloadPlugin(StudioStore& store, const InsertChannel& channel, std::int64_t slot) {
    auto insert = editableInsert(store, channel, slot);
    if (!insert)
        return;
    // The fresh instance is to start with the settings heard now, so they are captured into the
    // insert. If that fails, the reload stops and the running instance stays in place; without an
    // instance the state stored in the session is loaded.
    if (auto live = liveInstance(store.pluginBank(), insert->id)) {
        try {
            insert = live->snapshot(*insert);
        } catch (const std::exception& e) {
            studioStatus(store).setStatus(Base::FileIO::failureText(e));
            return;
        }
    }
    loadIntoSlot(store, *insert, channel, slot, insert->name + " neu geladen.");
}

// Four cases: an active insert gets its flag set, with or without an instance. A bypassed one with
// a working instance only loses the flag while playback is stopped, but is handed to the player
// while it runs. A bypassed one whose instance is missing or has failed is loaded anew.
void togglePluginBypass(StudioStore& store, const InsertChannel& channel, std::int64_t slot) {
    auto insert = editableInsert(store, channel, slot);
    if (!insert)
        return;
    // Made from the id, so both ways of switching the same insert commit under the same key.
    const std::string key = insert->id.text() + "bypass";
    auto live = liveInstance(store.pluginBank(), insert->id);
    const bool healthy = live && live->failure() == 0;
    if (insert->bypassed && healthy && store.isPlaying()) {
        // The running graph may lack this instance (opened after playback started): hand the graph over.
        PluginInsert active = *insert;
        active.bypassed = false;
        // No new instance is passed: the bank already holds the working one, and the player finds
        // it there.
        if (!reported(store, [&] {
                applyInsertSession(store, withSlot(store.session(), channel, slot, active), nullptr, false,
                                   key);
            }))
            return;
        studioStatus(store).setStatus(insert->name + " aktiv.");
        return;
    }
    if (!insert->bypassed || healthy) {
        // Kept for the message, because the next line flips the flag.
        const bool wasBypassed = insert->bypassed;
        insert->bypassed = !insert->bypassed;
        // The flag alone: the running graph takes it as a mix update, nothing to validate or hand over.
        StudioStore::CommitOptions options;
        options.key = key;
        options.validate = false;
        options.updateMix = true;
        options.whenEditable = false;
        options.message = insert->name + (wasBypassed ? " aktiv." : " überbrückt.");
        store.commit(withSlot(store.session(), channel, slot, *insert), options);
        return;
    }
    // The change is made on a copy: the session keeps the insert bypassed until the load has
    // succeeded, and also when it fails.
    PluginInsert active = *insert;
    active.bypassed = false;
    loadIntoSlot(store, active, channel, slot, insert->name + " aktiv.");
}

void openPlugin(StudioStore& store, const InsertChannel& channel, std::int64_t slot) {
    auto insert = editableInsert(store, channel, slot);
    if (!insert)
        return;
    // With an instance at hand the editor opens at once, without a load or a busy state.
    if (auto live = liveInstance(store.pluginBank(), insert->id)) {
        PluginEditors::show(live);
        return;
    }
    store.setIsBusy(true);
    studioStatus(store).setStatus(insert->name + " wird geladen …");
    // Opening changes no session and makes no undo step. The instance is put into the bank, so the
    // next command on this insert finds it instead of loading again.
    loadPlugin(store, *insert, channel, {}, [&store](std::shared_ptr<NativePlugin> plugin) {
        store.pluginBank().keep(plugin);
        PluginEditors::show(plugin);
    });
}

void transferPlugin(StudioStore& store, const PodcastCore::PluginDragSource& source, const InsertChannel& to,
                    std::int64_t slot, bool copy) {
    if (slot < 0 || slot >= slotCount || !store.canEdit())
        return;
    // The drag names its channel by key; if the session no longer has that channel, the command
    // ends without a message.
    std::optional<InsertChannel> from;
    for (const auto& c : store.session().insertChannels())
        if (c.key() == source.channelKey) {
            from = c;
            break;
        }
    if (!from)
        return;
    const auto moved = source.slot >= 0 && source.slot < slotCount
                           ? slotInsert(store.session(), *from, source.slot)
                           : std::nullopt;
    // The slot may have been emptied or filled with another effect since the drag began. Comparing
    // ids prevents that a different insert is moved than the one picked up.
    if (!moved || moved->id != source.insertID) {
        studioStatus(store).setStatus("Quell-Insert wurde inzwischen verändert.");
        return;
    }
    // Dropped where it came from: nothing to do, for a copy as well.
    if (*from == to && source.slot == slot)
        return;
    Session next;
    try {
        // Prepared before the load, so a transfer that is not allowed is reported at once and
        // costs no load test.
        next = preparedTransfer(store.session(), store.pluginBank(), *from, source.slot, to, slot, copy);
    } catch (const std::exception& e) {
        studioStatus(store).setStatus(std::string("Insert konnte nicht übertragen werden: ") +
                                      Base::FileIO::failureText(e));
        return;
    }
    // The insert as it stands in the target of the prepared session; the instance is made for this
    // one, with its captured settings.
    const auto arrived = slotInsert(next, to, slot);
    if (!arrived)
        return;
    store.setIsBusy(true);
    studioStatus(store).setStatus(arrived->name + " wird geladen …");
    // The completion keeps the session as it was at the start in `base` to notice changes during
    // the load, and the prepared result in `next` to use if there were none.
    loadPlugin(store, *arrived, to, {},
               [&store, base = store.session(), next, source, from = *from, to, slot, copy,
                name = arrived->name](std::shared_ptr<NativePlugin> plugin) mutable {
                   // Stopping playback is not gated by the load and writes the captured states: the
                   // transfer is then made again on the session as it is now.
                   if (!(store.session() == base)) {
                       // On a changed session the source is checked again by slot and id, as it
                       // was before the load.
                       const auto still = slotInsert(store.session(), from, source.slot);
                       if (!still || still->id != source.insertID) {
                           studioStatus(store).setStatus("Quell-Insert wurde inzwischen verändert.");
                           return;
                       }
                       try {
                           next = preparedTransfer(store.session(), store.pluginBank(), from, source.slot, to,
                                                   slot, copy);
                       } catch (const std::exception& e) {
                           studioStatus(store).setStatus(
                               std::string("Insert konnte nicht übertragen werden: ") +
                               Base::FileIO::failureText(e));
                           return;
                       }
                       const auto arrived = slotInsert(next, to, slot);
                       if (!arrived || arrived->id != plugin->descriptor().id)
                           return;
                   }
                   // `next` is moved from here on and must not be read again. The source and
                   // target slots change in the same undo step.
                   if (!reported(store, [&] { applyInsertSession(store, std::move(next), plugin, false); }))
                       return;
                   studioStatus(store).setStatus(
                       name + (copy ? " mit Einstellungen dupliziert." : " mit Einstellungen verschoben."));
               });
}

// Reached when the load in insertPlugin fails. Since it answers only to VST3, an audio unit that
// fails in turn ends here and cannot start a circle of offers.
void offerAudioUnitAlternative(StudioStore& store, const PluginDescriptor& failed,
                               const InsertChannel& channel, std::int64_t slot, const std::string& error) {
    if (failed.format != PodcastCore::PluginFormat::vst3 || !store.canEdit())
        return;
    std::vector<PluginDescriptor> candidates;
    for (const auto& entry : store.pluginCatalog())
        if (entry.format == PodcastCore::PluginFormat::audioUnit &&
            PodcastCore::PluginVariants::matches(failed.name, failed.vendor, entry.name, entry.vendor))
            candidates.push_back(entry);
    // An offer needs exactly one match. With none there is nothing to offer, and with several the
    // choice would be a guess, so both cases only state the error.
    if (candidates.size() != 1) {
        studioStatus(store).setStatus(failed.name +
                                      " · VST3-Ladefehler: " + causeAfterName(error, failed.name));
        return;
    }
    const PluginDescriptor candidate = candidates.front();
    Alert alert;
    alert.title = "VST3 nicht geladen · AU-Variante verfügbar";
    // The name has its own line above, so the error follows without it.
    alert.message = failed.name + "\n" + causeAfterName(error, failed.name) +
                    "\n\nInstallierte Alternative: " + candidate.name +
                    " · AU. Sie wird als neuer Effekt eingesetzt; VST3-Zustände werden nicht in AU-Zustände "
                    "umgewandelt. Der bisherige Insert bleibt bis zum erfolgreichen Laden erhalten.";
    alert.buttons = {{"AU einsetzen", ButtonRole::accept}, {"Abbrechen", ButtonRole::reject}};
    QPointer<StudioStore> self(&store);
    const AlertAnswer answer = store.prompts().alert(alert);
    // The dialog may have outlived the store, hence the guarded pointer. insertPlugin asks again
    // whether editing is possible and gives the alternative an id of its own.
    if (self && answer.button == 0)
        insertPlugin(store, candidate, channel, slot);
}

} // namespace KorvelPodcast
