/*
 * Keeps one effect instance per insert id and decides for every use whether it still matches the
 * insert in the session at hand. That decision lies in serving(), which the other operations ask
 * before they install, measure, query or capture an instance. Instances enter through prepare,
 * preload or keep, all by way of store(), which updates the instance, its change counter and its
 * served contents together. Instances are shared, so a list handed to a renderer keeps them alive
 * after the bank has dropped them.
 */
#include "KorvelPodcast/Engine/PluginBank.hpp"

#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "KorvelPodcast/Engine/NativePlugin.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <algorithm>
#include <set>

namespace KorvelPodcast {

using PodcastCore::InsertChannel;
using PodcastCore::PluginInsert;
using PodcastCore::PodcastError;
using PodcastCore::Session;

namespace {

// Every filled slot in walking order: the channels of Session::insertChannels, slots 0 ... 3.
template <typename F> void forEachInsert(const Session& session, F&& body) {
    for (const InsertChannel& channel : session.insertChannels()) {
        // The slots are copied once per channel and body gets a reference into that copy, so a
        // callback must not keep the reference after it returns.
        const PodcastCore::InsertSlots channelSlots = session.inserts(channel);
        for (std::size_t slot = 0; slot < channelSlots.size(); ++slot)
            if (channelSlots[slot])
                body(channel, static_cast<std::uint32_t>(slot), *channelSlots[slot]);
    }
}

[[noreturn]] void notPrepared(const PluginInsert& insert) {
    throw PodcastError(insert.name + ": Effekt ist noch nicht vorbereitet.");
}

// The contents an instance is made of; name and bypass are the slot's own.
bool sameContents(const PluginInsert& a, const PluginInsert& b) {
    // The id is not compared, since callers have already looked the instance up by it.
    return a.format == b.format && a.audioUnit == b.audioUnit && a.bundlePath == b.bundlePath &&
           a.classID == b.classID && a.componentState == b.componentState &&
           a.controllerState == b.controllerState && a.parameters == b.parameters;
}

// The tail is capped before the addition, so even a huge value cannot overflow the sum: 300000
// plus 250000 gives 480000, and so does 300000 plus the largest integer.
std::int64_t addTail(std::int64_t sum, std::int64_t tail) {
    return std::min(maximumTailFrames, sum + std::min(maximumTailFrames, tail));
}

} // namespace

std::optional<std::uint32_t> insertStripIndex(const Session& session, const InsertChannel& channel) {
    switch (channel.kind) {
    case InsertChannel::Kind::master:
        return 16;
    case InsertChannel::Kind::subgroup:
        if (channel.subgroupID < 1 || channel.subgroupID > 4)
            return std::nullopt;
        // Subgroups 1 ... 4 land on strips 12 ... 15, directly before the master's 16. These five
        // strips are why tracks from position 12 on are shifted by 5: position 12 becomes 17,
        // position 27 becomes 32.
        return static_cast<std::uint32_t>(11 + channel.subgroupID);
    case InsertChannel::Kind::track:
        for (std::size_t p = 0; p < session.tracks.size(); ++p)
            if (session.tracks[p].id == channel.trackID) {
                // At most 28 tracks: strips 0 ... 11 and 17 ... 32; beyond that the channel has no strip.
                if (p >= 28)
                    return std::nullopt;
                return static_cast<std::uint32_t>(p < 12 ? p : p + 5);
            }
        return std::nullopt;
    }
    return std::nullopt;
}

PluginBank::~PluginBank() = default;

std::shared_ptr<NativePlugin> PluginBank::serving(const PluginInsert& insert) const {
    auto it = instances.find(insert.id);
    if (it == instances.end() || !it->second)
        return nullptr;
    auto s = served.find(insert.id);
    // A served entry takes precedence over the descriptor. After a capture the session holds the
    // captured state, and a comparison with the descriptor alone could reject the very instance
    // that wrote it.
    const PluginInsert& contents = s != served.end() ? s->second : it->second->descriptor();
    return sameContents(contents, insert) ? it->second : nullptr;
}

void PluginBank::store(std::shared_ptr<NativePlugin> plugin, const PluginInsert& contents) {
    // The id and the counter are read before the pointer is moved into the map. Recording the
    // counter here keeps the creation of an instance from being reported as a change by
    // consumeChanges().
    const Base::UUID id = plugin->descriptor().id;
    versions[id] = plugin->dirtyVersion();
    // An entry is stored only where the contents differ from the descriptor; an older entry under
    // the same id is erased, so it cannot be applied to the new instance.
    if (sameContents(contents, plugin->descriptor()))
        served.erase(id);
    else
        served[id] = contents;
    instances[id] = std::move(plugin);
}

void PluginBank::forget(const Base::UUID& id) {
    instances.erase(id);
    versions.erase(id);
    served.erase(id);
}

// Works in three passes: drop what the session no longer contains, create what is missing, then
// reset everything that serves. Instances created before a throw stay in the bank.
void PluginBank::prepare(const Session& session) {
    std::set<Base::UUID> present;
    forEachInsert(session, [&](const InsertChannel&, std::uint32_t, const PluginInsert& insert) {
        present.insert(insert.id);
    });
    std::erase_if(instances, [&](const auto& entry) { return present.count(entry.first) == 0; });
    std::erase_if(versions, [&](const auto& entry) { return present.count(entry.first) == 0; });
    std::erase_if(served, [&](const auto& entry) { return present.count(entry.first) == 0; });
    forEachInsert(session, [&](const InsertChannel& channel, std::uint32_t, const PluginInsert& insert) {
        // A bypassed insert with changed contents loses its old instance here and gets no new one
        // until it is active again.
        if (auto it = instances.find(insert.id); it != instances.end() && it->second && !serving(insert))
            forget(insert.id); // made from other contents: a new one follows
        if (insert.bypassed || serving(insert))
            return;
        auto plugin = std::make_shared<NativePlugin>(insert, session.channelFormat(channel));
        store(std::move(plugin), insert);
    });
    forEachInsert(session, [&](const InsertChannel&, std::uint32_t, const PluginInsert& insert) {
        auto plugin = serving(insert);
        // The reset comes before the bypass test in the condition, so bypassed instances are reset
        // as well; their failure is merely tolerated.
        if (plugin && !plugin->reset() && !insert.bypassed)
            throw PodcastError(insert.name + ": Audioprozessor kann nicht vorbereitet werden (Konfiguration "
                                             "oder Latenz über 10 Sekunden).");
    });
}

// A slot without a matching instance is skipped silently, even for an active insert, whereas
// liveInsertGraph() refuses that case. Callers that need every active effect run prepare() or
// preload() first.
NativePluginList PluginBank::install(ZBRenderer* on, const Session& session) {
    NativePluginList installed;
    forEachStripSlot(session, [&](std::uint32_t strip, std::uint32_t slot, const PluginInsert* insert) {
        auto plugin = insert ? serving(*insert) : nullptr;
        if (!plugin)
            return;
        // A bypassed instance is installed too, with its flag set and its latency registered like
        // that of an active one.
        ZBRendererSetInsert(on, strip, slot, plugin->handle(), plugin->process(), insert->bypassed ? 1 : 0);
        if (!ZBRendererSetInsertLatency(on, strip, slot, plugin->latency()))
            throw PodcastError(insert->name + ": Plug-in-Latenz kann nicht eingerichtet werden.");
        installed.push_back(std::move(plugin));
    });
    return installed;
}

// Effects in series add up, while tracks run in parallel and only the longest path counts. A track
// with 48000 frames into a subgroup with 24000 and a master with 96000 gives 168000. Bypassed
// inserts and those without an instance add nothing.
std::int64_t PluginBank::tailFrames(const Session& session) const {
    auto channelTail = [&](const InsertChannel& channel) {
        std::int64_t sum = 0;
        for (const auto& slot : session.inserts(channel))
            if (slot && !slot->bypassed)
                if (auto plugin = serving(*slot))
                    sum = addTail(sum, plugin->tail());
        return sum;
    };
    std::int64_t longest = 0;
    for (const auto& track : session.tracks) {
        std::int64_t tail = channelTail(InsertChannel::track(track.id));
        // A subgroup's tail counts only through a track routed to it. The sum may pass the limit
        // here; the final minimum brings it back.
        if (track.route >= 1)
            tail += channelTail(InsertChannel::subgroup(track.route));
        longest = std::max(longest, tail);
    }
    return std::min(maximumTailFrames, longest + channelTail(InsertChannel::master()));
}

LiveInsertGraph PluginBank::liveInsertGraph(const Session& session) const {
    LiveInsertGraph graph;
    forEachStripSlot(session, [&](std::uint32_t strip, std::uint32_t slot, const PluginInsert* insert) {
        if (!insert)
            return;
        auto plugin = serving(*insert);
        if (!plugin) {
            // A bypassed insert may lack an instance, and its slot is then left out of the list.
            if (!insert->bypassed)
                notPrepared(*insert);
            return;
        }
        // The entry holds the plug-in's handle and callback but does not own the instance. The
        // matching element in instances does, so both lists are filled together and must be kept
        // together.
        graph.inserts.push_back(
            {strip, slot, plugin->handle(), plugin->process(), plugin->latency(), insert->bypassed ? 1 : 0});
        graph.instances.push_back(std::move(plugin));
    });
    return graph;
}

std::optional<std::string> PluginBank::error(const Session& session) const {
    std::optional<std::string> text;
    forEachInsert(session, [&](const InsertChannel&, std::uint32_t, const PluginInsert& insert) {
        // The walk cannot be broken off, so once a text is set the remaining inserts are passed
        // over and the first failure in walking order wins. A bypassed effect never reports one.
        if (text || insert.bypassed)
            return;
        auto plugin = serving(insert);
        if (!plugin)
            return;
        switch (plugin->failure()) {
        case 0:
            return;
        case 2:
            text = insert.name + ": Plug-in-Latenz geändert. Wiedergabe erneut starten; der Latenzausgleich "
                                 "wird neu berechnet.";
            return;
        case 3:
            text = insert.name + ": Plug-in liefert ungültige Audiodaten. Effekt überbrücken oder neu laden.";
            return;
        default:
            text = insert.name + ": Verarbeitung fehlgeschlagen. Effekt überbrücken oder neu laden.";
        }
    });
    return text;
}

bool PluginBank::needsPreload(const Session& session) const {
    bool needed = false;
    forEachInsert(session, [&](const InsertChannel&, std::uint32_t, const PluginInsert& insert) {
        // The same condition by which preload() picks its work, so false means that preload()
        // would create nothing for this session.
        needed = needed || (!insert.bypassed && !serving(insert));
    });
    return needed;
}

// An instance made from other contents is not removed beforehand; store() overwrites it once its
// successor exists. If creation throws, the old one is still in the bank.
void PluginBank::preload(const Session& session, const AutopilotCore::PipelineCancellation* cancel,
                         const std::function<void(const std::string&)>& progress) {
    forEachInsert(session, [&](const InsertChannel& channel, std::uint32_t, const PluginInsert& insert) {
        if (insert.bypassed || serving(insert))
            return;
        if (cancel)
            cancel->check();
        if (progress)
            progress("Plug-in laden: " + insert.name);
        auto plugin = NativePlugin::create(insert, session.channelFormat(channel));
        store(std::move(plugin), insert);
        // Checked again because loading can take long. The instance is already stored by then, so
        // a cancellation at this point does not lose it.
        if (cancel)
            cancel->check();
    });
}

void PluginBank::keep(std::shared_ptr<NativePlugin> plugin) {
    if (!plugin)
        return;
    // Copied before the plug-in is moved away. As the contents equal the descriptor, store()
    // clears any served entry for this id.
    const PluginInsert contents = plugin->descriptor();
    store(std::move(plugin), contents);
}

// Snapshots go into a copy, and what the instances serve changes only after all snapshots and the
// validation have succeeded. A throw on the way therefore leaves the bank matching the old
// session.
Session PluginBank::capture(const Session& session) const {
    Session copy = session;
    std::vector<PluginInsert> captured;
    for (const InsertChannel& channel : copy.insertChannels()) {
        auto channelSlots = copy.inserts(channel);
        bool touched = false;
        for (auto& slot : channelSlots) {
            if (!slot)
                continue;
            if (auto plugin = serving(*slot)) {
                slot = plugin->snapshot(*slot);
                captured.push_back(*slot);
                touched = true;
            }
        }
        if (touched)
            copy.setInserts(std::move(channelSlots), channel);
    }
    copy.validate();
    // From now on the instances serve what they wrote.
    for (const auto& insert : captured) {
        // The lookup cannot miss, because serving() found this id in the same map during the first
        // pass.
        auto plugin = instances.at(insert.id);
        if (sameContents(insert, plugin->descriptor()))
            served.erase(insert.id);
        else
            served[insert.id] = insert;
    }
    return copy;
}

// There is no early exit: every instance is polled and its counter recorded, so one call takes in
// all pending changes and the next reports only newer ones.
bool PluginBank::consumeChanges() {
    bool changed = false;
    for (auto& [id, plugin] : instances) {
        if (!plugin)
            continue;
        plugin->poll();
        const std::uint32_t version = plugin->dirtyVersion();
        auto it = versions.find(id);
        // Tested for inequality and not for a larger value, so a counter that wraps around still
        // counts as moved. An instance without a recorded counter counts as changed.
        if (it == versions.end() || it->second != version) {
            versions[id] = version;
            changed = true;
        }
    }
    return changed;
}

// The three maps share their keys and are emptied together, so no counter or served contents
// outlive their instance in the bank.
void PluginBank::reset() {
    instances.clear();
    versions.clear();
    served.clear();
}

} // namespace KorvelPodcast
