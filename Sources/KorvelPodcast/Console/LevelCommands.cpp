// The mixer's level commands. A continuous gesture on one control keeps one undo key, so a fader drag is
// one undo step; the mix goes to a running renderer as plain parameters.

#include "KorvelPodcast/Console/LevelCommands.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace KorvelPodcast {

using PodcastCore::Session;

void setMaster(StudioStore& store, double db) {
    // A NaN would pass the limits and leave the session unencodable.
    if (!store.canEdit() || !std::isfinite(db))
        return;
    Session next = store.session();
    next.masterDB = std::max(-60.0, std::min(6.0, db));
    store.commit(std::move(next), {.key = "master", .validate = false, .updateMix = true});
}

void toggleMasterMute(StudioStore& store) {
    if (!store.canEdit())
        return;
    Session next = store.session();
    next.masterMuted = !next.masterMuted;
    store.commit(std::move(next), {.key = "masterMute", .validate = false, .updateMix = true});
}

void resetLevel(StudioStore& store, const PodcastCore::InsertChannel& channel, bool pan) {
    using Kind = PodcastCore::InsertChannel::Kind;
    if (!store.canEdit())
        return;
    Session next = store.session();
    switch (channel.kind) {
    case Kind::track: {
        const auto& tracks = std::as_const(next).tracks;
        auto it = std::find_if(tracks.begin(), tracks.end(),
                               [&](const auto& t) { return t.id == channel.trackID; });
        if (it != tracks.end()) {
            auto& track = next.tracks[static_cast<std::size_t>(it - tracks.begin())];
            (pan ? track.pan : track.volumeDB) = 0;
        }
        break;
    }
    case Kind::subgroup: {
        auto it = std::find_if(next.subgroups.begin(), next.subgroups.end(),
                               [&](const auto& g) { return g.id == channel.subgroupID; });
        if (it != next.subgroups.end())
            (pan ? it->pan : it->volumeDB) = 0;
        break;
    }
    case Kind::master:
        if (pan)
            return; // the master has no pan
        next.masterDB = 0;
        break;
    }
    if (next == store.session())
        return;
    if (store.commit(std::move(next), {.key = std::nullopt, .validate = false, .updateMix = true}))
        studioStatus(store).setStatus(pan ? "Pan auf Center zurückgesetzt."
                                          : "Pegel auf 0 dB zurückgesetzt.");
}

void updateSubgroup(StudioStore& store, std::int64_t number, const std::string& key,
                    const std::function<void(PodcastCore::Subgroup&)>& change) {
    if (!store.canEdit())
        return;
    Session next = store.session();
    auto it = std::find_if(next.subgroups.begin(), next.subgroups.end(),
                           [&](const auto& g) { return g.id == number; });
    if (it == next.subgroups.end())
        return;
    change(*it);
    // Checked before publishing with the session check's subgroup rule: a level it refuses would make the
    // recovery copy unreadable. Only this record changed, so the rest of the (costly) check is not run
    // on every fader move.
    bool valid = it->id == number && std::isfinite(it->volumeDB) && it->volumeDB >= -60 &&
                 it->volumeDB <= 6 && std::isfinite(it->pan) && it->pan >= -1 && it->pan <= 1;
    if (!valid) {
        studioStatus(store).setStatus("Das Projekt benötigt genau vier gültige Subgruppen.");
        return;
    }
    // A rename changes no sound, so it leaves a stored production record current.
    const bool sound = key != "name";
    store.commit(std::move(next), {.key = "group" + std::to_string(number) + key,
                                   .affectsAudio = sound,
                                   .validate = false,
                                   .updateMix = sound});
}

} // namespace KorvelPodcast
