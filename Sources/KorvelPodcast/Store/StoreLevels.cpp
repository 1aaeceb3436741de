// The mixer's and the clip inspector's property commands. A continuous gesture on one control keeps one
// undo key, so a fader drag is one undo step; the mix goes to a running renderer as plain parameters,
// only clip changes go through the playback hand-over because they change the arrangement.

#include "KorvelPodcast/Store/StudioStore.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace KorvelPodcast {

using PodcastCore::Session;

void StudioStore::setMaster(double db) {
    // A NaN would pass the limits and leave the session unencodable.
    if (!canEdit() || !std::isfinite(db))
        return;
    Session next = session_;
    next.masterDB = std::max(-60.0, std::min(6.0, db));
    commit(std::move(next), {.key = "master", .validate = false, .updateMix = true});
}

void StudioStore::toggleMasterMute() {
    if (!canEdit())
        return;
    Session next = session_;
    next.masterMuted = !next.masterMuted;
    commit(std::move(next), {.key = "masterMute", .validate = false, .updateMix = true});
}

void StudioStore::resetLevel(const PodcastCore::InsertChannel& channel, bool pan) {
    using Kind = PodcastCore::InsertChannel::Kind;
    if (!canEdit())
        return;
    Session next = session_;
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
    if (next == session_)
        return;
    if (commit(std::move(next), {.key = std::nullopt, .validate = false, .updateMix = true}))
        setStatus(pan ? "Pan auf Center zurückgesetzt." : "Pegel auf 0 dB zurückgesetzt.");
}

void StudioStore::updateSubgroup(std::int64_t number, const std::string& key,
                                 const std::function<void(PodcastCore::Subgroup&)>& change) {
    if (!canEdit())
        return;
    Session next = session_;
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
        setStatus("Das Projekt benötigt genau vier gültige Subgruppen.");
        return;
    }
    // A rename changes no sound, so it leaves a stored production record current.
    const bool sound = key != "name";
    commit(std::move(next), {.key = "group" + std::to_string(number) + key,
                             .affectsAudio = sound,
                             .validate = false,
                             .updateMix = sound});
}

void StudioStore::updateClip(const std::string& key, const std::function<void(PodcastCore::Clip&)>& change) {
    if (!canEdit())
        return;
    auto chosen = selected();
    if (!chosen)
        return;
    const PodcastCore::AudioAsset* asset = session_.findAsset(chosen->clip.assetID);
    if (asset == nullptr)
        return;
    Session next = session_;
    auto& clip = next.tracks[chosen->trackIndex].clips[chosen->clipIndex];
    change(clip);
    clip.normalize(asset->frames);
    if (next == session_)
        return;
    // A rename changes no sound, so it leaves a stored production record current.
    commit(std::move(next), {.key = chosen->clip.id.text() + key,
                             .affectsAudio = key != "name",
                             .prepare = true,
                             .respectGroups = true});
}

} // namespace KorvelPodcast
