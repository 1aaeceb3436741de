// The mixer channels of a session and their insert slots. Unknown channels read as four empty slots and
// are never written, so a command that outlives its track cannot fail or change another channel.

#include "PodcastCore/Session/Session.hpp"

#include <algorithm>

namespace PodcastCore {

namespace {

// The constness of Range carries into the result: a const array gives a read-only iterator, a
// mutable one a writable iterator. The end iterator means no track has the id, so test for it
// before dereferencing.
template <class Range> auto findTrack(Range& tracks, const Base::UUID& id) {
    return std::find_if(tracks.begin(), tracks.end(), [&](const Track& t) { return t.id == id; });
}

template <class Range> auto findSubgroup(Range& subgroups, std::int64_t id) {
    return std::find_if(subgroups.begin(), subgroups.end(), [&](const Subgroup& g) { return g.id == id; });
}

} // namespace

// The order is tracks, then subgroups, then the master, so the list is never empty and the master
// comes last. Session::transferInsert uses this list to decide which channels exist.
std::vector<InsertChannel> Session::insertChannels() const {
    std::vector<InsertChannel> channels;
    channels.reserve(tracks.size() + subgroups.size() + 1);
    for (const auto& track : tracks)
        channels.push_back(InsertChannel::track(track.id));
    for (const auto& subgroup : subgroups)
        channels.push_back(InsertChannel::subgroup(subgroup.id));
    channels.push_back(InsertChannel::master());
    return channels;
}

// Hands out a copy, so changing the result has no effect on the session until it is written back
// with setInserts.
InsertSlots Session::inserts(const InsertChannel& channel) const {
    switch (channel.kind) {
    case InsertChannel::Kind::master:
        return masterInserts;
    case InsertChannel::Kind::track: {
        const auto& all = tracks;
        auto it = findTrack(all, channel.trackID);
        return it == all.end() ? emptyInsertSlots() : it->inserts;
    }
    case InsertChannel::Kind::subgroup: {
        auto it = findSubgroup(subgroups, channel.subgroupID);
        return it == subgroups.end() ? emptyInsertSlots() : it->inserts;
    }
    }
    return emptyInsertSlots();
}

// Replaces the whole slot array of the channel. The length is taken as given, neither checked nor
// padded, so a reader of inserts must not assume four entries.
void Session::setInserts(InsertSlots slots, const InsertChannel& channel) {
    switch (channel.kind) {
    case InsertChannel::Kind::master:
        masterInserts = std::move(slots);
        return;
    case InsertChannel::Kind::track: {
        // Look up read-only first: writing to the copy-on-write track array clones it.
        const auto& all = std::as_const(tracks);
        auto it = findTrack(all, channel.trackID);
        // The position crosses over as an index, because the iterator found above is read-only and
        // belongs to the storage as it was before a possible clone.
        if (it != all.end())
            tracks[static_cast<std::size_t>(it - all.begin())].inserts = std::move(slots);
        return;
    }
    case InsertChannel::Kind::subgroup: {
        auto it = findSubgroup(subgroups, channel.subgroupID);
        if (it != subgroups.end())
            it->inserts = std::move(slots);
        return;
    }
    }
}

// Subgroups and the master count as two channels. A track id that is not in the session gives 1,
// which a caller cannot tell from a mono track.
std::int64_t Session::channelFormat(const InsertChannel& channel) const {
    if (channel.kind != InsertChannel::Kind::track)
        return 2;
    const auto& all = tracks;
    auto it = findTrack(all, channel.trackID);
    return it == all.end() ? 1 : it->channels;
}

std::string Session::channelName(const InsertChannel& channel) const {
    switch (channel.kind) {
    case InsertChannel::Kind::master:
        return "Master";
    case InsertChannel::Kind::track: {
        const auto& all = tracks;
        auto it = findTrack(all, channel.trackID);
        return it == all.end() ? "Spur" : it->name;
    }
    case InsertChannel::Kind::subgroup: {
        auto it = findSubgroup(subgroups, channel.subgroupID);
        return it == subgroups.end() ? "Subgruppe" : it->name;
    }
    }
    return "Master";
}

// Mute is tested first and wins over solo: a track with both set is not audible.
bool Session::audibleBeforeSubgroup(const Track& track) const {
    if (track.mute)
        return false;
    // One solo on a track or a subgroup is enough to silence the tracks that are not part of a
    // solo.
    bool anySolo = std::any_of(tracks.begin(), tracks.end(), [](const Track& t) { return t.solo; }) ||
                   std::any_of(subgroups.begin(), subgroups.end(), [](const Subgroup& g) { return g.solo; });
    if (!anySolo || track.solo)
        return true;
    // A track without its own solo is still heard when the subgroup it is routed to is soloed.
    // With only subgroup 1 soloed, a track routed to 1 passes and one routed to 2 does not; a
    // route that matches no subgroup counts as not soloed.
    auto routed = findSubgroup(subgroups, track.route);
    return routed != subgroups.end() && routed->solo;
}

} // namespace PodcastCore
