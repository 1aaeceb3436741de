#pragma once

// The live effect instances of one session's inserts, one per insert id, and what a renderer needs of them:
// the inserts of a new renderer with their latencies, the insert list of a new insert graph for a running
// renderer, the effects' tail and the first failing effect. Main thread only; the render thread reaches the
// instances through the installed insert callbacks and never touches the bank.
//
// An instance serves its insert only while the insert still holds what the instance was made from or last
// captured (format, bundle, class, states, parameters): an undo or an edit that changes them under the same
// id gets a new instance instead of the old one writing its live state over the restored one.
//
// The interface is virtual, for tests. An active insert without an instance is refused by liveInsertGraph with
// "<name>: Effekt ist noch nicht vorbereitet." capture therefore updates what its instances serve, and its result is
// meant to be published.

#include "AudioCore/AudioCore.h"
#include "Base/UUID.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace AutopilotCore {
class PipelineCancellation;
}

namespace KorvelPodcast {

// A hosted effect instance (defined by the plug-in hosting code). Holders keep it alive while a renderer may
// call it.
class NativePlugin;
using NativePluginList = std::vector<std::shared_ptr<NativePlugin>>;

// The insert list of a new insert graph and, element by element, the instances behind it.
struct LiveInsertGraph {
    std::vector<ZBLiveInsert> inserts;
    NativePluginList instances;
};

inline constexpr std::int64_t maximumTailFrames = 480'000; // 10 s at 48 kHz

// The renderer's insert strip of a mixer channel: track position p is p (p < 12) or p + 5, subgroup n
// (1 ... 4) is 11 + n, the master 16; none for a track id not in the session or another subgroup number.
std::optional<std::uint32_t> insertStripIndex(const PodcastCore::Session& session,
                                              const PodcastCore::InsertChannel& channel);

// Every insert slot of a channel that has a strip, in walking order (the channels of
// Session::insertChannels, slots 0 ... 3): body(strip, slot, insert), insert null for an empty slot.
template <typename F> void forEachStripSlot(const PodcastCore::Session& session, F&& body) {
    for (const PodcastCore::InsertChannel& channel : session.insertChannels()) {
        const std::optional<std::uint32_t> strip = insertStripIndex(session, channel);
        if (!strip)
            continue;
        const PodcastCore::InsertSlots filled = session.inserts(channel); // "slots" is Qt's macro
        for (std::size_t slot = 0; slot < filled.size() && slot < PodcastCore::insertSlotCount; ++slot)
            body(*strip, static_cast<std::uint32_t>(slot), filled[slot] ? &*filled[slot] : nullptr);
    }
}

class PluginBank {
  public:
    PluginBank() = default;
    virtual ~PluginBank();
    PluginBank(const PluginBank&) = delete;
    PluginBank& operator=(const PluginBank&) = delete;

    // Keyed by the insert's id: the live instance, and its change counter as last recorded.
    std::map<Base::UUID, std::shared_ptr<NativePlugin>> instances;
    std::map<Base::UUID, std::uint32_t> versions;

    // Drops instances of removed inserts, creates the missing ones of active inserts and resets all.
    // Throws PodcastError naming the first insert that cannot run.
    virtual void prepare(const PodcastCore::Session& session);
    // Installs every instance in its slot of a renderer being built, with its latency; returns them in
    // walking order (tracks, subgroups, master; slots 0 ... 3). Throws PodcastError.
    virtual NativePluginList install(ZBRenderer* on, const PodcastCore::Session& session);
    // Frames the effects ring on after the mix ends, 0 ... maximumTailFrames.
    virtual std::int64_t tailFrames(const PodcastCore::Session& session) const;
    // For a running renderer. Throws PodcastError name + ": Effekt ist noch nicht vorbereitet." for an
    // active insert without an instance.
    virtual LiveInsertGraph liveInsertGraph(const PodcastCore::Session& session) const;
    // The text of the first failing effect, none while all run.
    virtual std::optional<std::string> error(const PodcastCore::Session& session) const;
    // Whether some active insert has no instance.
    virtual bool needsPreload(const PodcastCore::Session& session) const;
    // Creates every missing instance of active inserts in walking order, with the load test; reports
    // "Plug-in laden: <name>" before each. Instances made before a cancellation or an error stay.
    virtual void preload(const PodcastCore::Session& session,
                         const AutopilotCore::PipelineCancellation* cancel = nullptr,
                         const std::function<void(const std::string&)>& progress = {});
    // Registers an instance under its insert's id (its descriptor's), replacing an earlier one.
    virtual void keep(std::shared_ptr<NativePlugin> plugin);
    // The session with every instance's state written into its insert, validated. Throws PodcastError and
    // leaves everything as it was. The captured inserts are what the instances serve from now on, so the
    // caller publishes the result.
    virtual PodcastCore::Session capture(const PodcastCore::Session& session) const;
    // Whether any instance's change counter moved since it was recorded.
    virtual bool consumeChanges();
    // Drops every instance.
    void reset();

  private:
    // The instance serving this insert, or none (also for one made from other contents).
    std::shared_ptr<NativePlugin> serving(const PodcastCore::PluginInsert& insert) const;
    void store(std::shared_ptr<NativePlugin> plugin, const PodcastCore::PluginInsert& served);
    void forget(const Base::UUID& id);
    // What each instance serves, when it differs from its descriptor (after a capture).
    mutable std::map<Base::UUID, PodcastCore::PluginInsert> served;
};

} // namespace KorvelPodcast
