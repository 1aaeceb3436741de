#include "KorvelPodcast/Engine/PluginBank.hpp"

#include "PodcastCore/PodcastError.hpp"

#include <set>

namespace KorvelPodcast {

using PodcastCore::InsertChannel;
using PodcastCore::PluginInsert;
using PodcastCore::Session;

namespace {

// Every filled slot in walking order: the channels of Session::insertChannels, slots 0 ... 3.
template <typename F> void forEachInsert(const Session& session, F&& body) {
    for (const InsertChannel& channel : session.insertChannels()) {
        const PodcastCore::InsertSlots slots = session.inserts(channel);
        for (std::size_t slot = 0; slot < slots.size(); ++slot)
            if (slots[slot])
                body(channel, static_cast<std::uint32_t>(slot), *slots[slot]);
    }
}

[[noreturn]] void notPrepared(const PluginInsert& insert) {
    throw PodcastCore::PodcastError(insert.name + ": Effekt ist noch nicht vorbereitet.");
}

} // namespace

std::optional<std::uint32_t> insertStripIndex(const Session& session, const InsertChannel& channel) {
    switch (channel.kind) {
    case InsertChannel::Kind::master:
        return 16;
    case InsertChannel::Kind::subgroup:
        if (channel.subgroupID < 1 || channel.subgroupID > 4)
            return std::nullopt;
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

void PluginBank::prepare(const Session& session) {
    std::set<Base::UUID> present;
    forEachInsert(session, [&](const InsertChannel&, std::uint32_t, const PluginInsert& insert) {
        present.insert(insert.id);
    });
    std::erase_if(instances, [&](const auto& entry) { return present.count(entry.first) == 0; });
    std::erase_if(versions, [&](const auto& entry) { return present.count(entry.first) == 0; });
    // Without plug-in hosting no instance can be created: the first active insert is refused.
    forEachInsert(session, [&](const InsertChannel&, std::uint32_t, const PluginInsert& insert) {
        if (!insert.bypassed)
            notPrepared(insert);
    });
}

NativePluginList PluginBank::install(ZBRenderer* /*on*/, const Session& /*session*/) {
    return {};
}

std::int64_t PluginBank::tailFrames(const Session& /*session*/) const {
    return 0;
}

LiveInsertGraph PluginBank::liveInsertGraph(const Session& session) const {
    for (const InsertChannel& channel : session.insertChannels()) {
        if (!insertStripIndex(session, channel))
            continue;
        for (const auto& slot : session.inserts(channel))
            if (slot && !slot->bypassed)
                notPrepared(*slot);
    }
    return {};
}

std::optional<std::string> PluginBank::error(const Session& /*session*/) const {
    return std::nullopt;
}

bool PluginBank::needsPreload(const Session& session) const {
    bool needed = false;
    forEachInsert(session, [&](const InsertChannel&, std::uint32_t, const PluginInsert& insert) {
        needed = needed || !insert.bypassed;
    });
    return needed;
}

void PluginBank::keep(std::shared_ptr<NativePlugin> /*plugin*/) {
    // No hosted instance exists yet that could be registered.
}

Session PluginBank::capture(const Session& session) const {
    Session copy = session;
    copy.validate();
    return copy;
}

bool PluginBank::consumeChanges() {
    return false;
}

void PluginBank::reset() {
    instances.clear();
    versions.clear();
}

} // namespace KorvelPodcast
