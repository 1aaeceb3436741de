// The track update under the mixer's, the inspector's and the routing's controls: one undo step through
// `commit`; values that would make the working copy unencodable or refused by the session check are
// refused here with the model's message, before anything is published.

#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TrackUpdate.hpp"
#include "PodcastCore/Session/Session.hpp"

#include "Base/Unicode.hpp"
#include "PodcastCore/Editing/TrackLayout.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace KorvelPodcast {

using PodcastCore::Session;
using PodcastCore::Track;

namespace {

// Whether only the header's own fields changed, which the track rule of the session check covers alone.
bool onlyHeaderFields(const Track& before, const Track& after) {
    return after.id == before.id && after.channels == before.channels &&
           after.videoTrackID == before.videoTrackID &&
           after.detachedVideoTrackID == before.detachedVideoTrackID &&
           (after.clips.sharesStorageWith(before.clips) || (after.clips.empty() && before.clips.empty())) &&
           after.inserts == before.inserts && after.gainAutomation == before.gainAutomation;
}

// The session check's rule for one track's header fields.
bool validHeader(const Track& t) {
    auto within = [](double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; };
    return within(t.displayHeight, 64, 640) && t.route >= 0 && t.route <= 4 && within(t.volumeDB, -60, 6) &&
           within(t.pan, -1, 1) && t.inputChannel >= 0 && t.channels <= 256 &&
           t.inputChannel <= 256 - t.channels && PodcastCore::TrackOutputs::isValid(t.hardwareOutput);
}

} // namespace

void updateTrack(StudioStore& store, const Base::UUID& trackID, const std::string& key,
                 const std::function<void(Track&)>& change) {
    if (!store.canEdit())
        return;
    const auto& tracks = store.session().tracks;
    const auto found =
        std::find_if(tracks.begin(), tracks.end(), [&](const Track& t) { return t.id == trackID; });
    if (found == tracks.end())
        return;
    Session next = store.session();
    Track& track = next.tracks[static_cast<std::size_t>(found - tracks.begin())];
    const Track before = track;
    change(track);
    // A drag past a control's end is kept at the end; a NaN or infinity stays and is refused below.
    if (std::isfinite(track.volumeDB))
        track.volumeDB = std::clamp(track.volumeDB, -60.0, 6.0);
    if (std::isfinite(track.pan))
        track.pan = std::clamp(track.pan, -1.0, 1.0);
    if (track.videoTrackID)
        track.armed = false; // camera sound is never recorded onto
    if (!Base::Unicode::isValidUTF8(track.name)) {
        studioStatus(store).setStatus(invalidTextMessage);
        return;
    }
    // A header change is checked by the track rule alone: the whole check on every fader move would
    // cost a pass over all clips.
    const bool local = onlyHeaderFields(before, track);
    if (local && !validHeader(track)) {
        studioStatus(store).setStatus("Ungültige Spur oder Routing-Ziel.");
        return;
    }
    store.commit(
        std::move(next),
        {.key = trackID.text() + key, .affectsAudio = key != "color", .validate = !local, .updateMix = true});
}

} // namespace KorvelPodcast
