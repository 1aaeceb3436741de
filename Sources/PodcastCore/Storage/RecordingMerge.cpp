/*
 * Works through the imports in order, placing each one in the session the previous ones left, so
 * several takes can build on each other's changes. Each placement is made on a copy that replaces
 * the result only after it has validated, so a refused take leaves no stray asset, clip or track,
 * and the imports after it still get their turn.
 */
#include "PodcastCore/Storage/RecordingMerge.hpp"

#include "PodcastCore/PodcastError.hpp"

#include <algorithm>

namespace PodcastCore::RecordingMerge {

namespace {

// The recovered asset may since have been renamed or given a new waveform; the same file of the same
// length is still the same take, so its journal can be closed.
bool sameMedium(const AudioAsset& present, const AudioAsset& recovered) {
    return present.filename == recovered.filename && present.frames == recovered.frames &&
           present.channels == recovered.channels;
}

// The track gets the id the take recorded, so a second take of the same deleted track finds this
// one instead of adding another.
Track recreatedTrack(const RecordingTake& take) {
    Track track = Track::make(take.trackID, take.name, 0, take.channels, take.route, 0, 0, false, false,
                              false, take.inputChannel);
    track.inputMonitoring = false;
    track.displayHeight = 222;
    track.inserts = emptyInsertSlots();
    return track;
}

// The session with the take placed; throws when it cannot be.
Session placed(const RecordedTakeSource& source, const AudioAsset& asset, const Session& session) {
    const RecordingTake& take = source.take;
    Session next = session;
    auto track = std::find_if(next.tracks.begin(), next.tracks.end(),
                              [&](const Track& t) { return t.id == take.trackID; });
    if (track == next.tracks.end()) {
        // The limits are 28 tracks, four of them stereo and eight mono: with four stereo tracks
        // present, stereoCount() > 3 refuses a fifth. A channel count other than 1 or 2 has no
        // place at all.
        const bool full = next.tracks.size() >= 28 || (take.channels == 2 && next.stereoCount() > 3) ||
                          (take.channels == 1 && next.monoCount() > 7) ||
                          (take.channels != 1 && take.channels != 2);
        if (full)
            throw PodcastError("Kein freier Spurplatz für " + take.name);
        next.tracks.push_back(recreatedTrack(take));
        // push_back may have moved the tracks, so the iterator is taken anew.
        track = next.tracks.end() - 1;
    }
    if (track->channels != take.channels)
        throw PodcastError("Spurformat wurde geändert: " + take.name);
    // The clip takes over the take's id, which is why apply() can report take ids as the inserted
    // clips.
    track->clips.push_back(Clip::make(take.id, asset.id, asset.name, source.start, 0, asset.frames, 0, 0, 0));
    next.assets.push_back(asset);
    next.validate();
    return next;
}

} // namespace

RecordingMergeResult apply(const std::vector<RecordedAssetImport>& imports, const Session& session) {
    RecordingMergeResult result{session, {}, {}, {}};
    for (const auto& import : imports) {
        const RecordingTake& take = import.source.take;
        try {
            // Checked before the search below, which goes by the take's id and would otherwise
            // look for the wrong asset.
            if (import.asset.id != take.id || import.asset.channels != take.channels)
                throw PodcastError("Aufnahme- und Medien-ID passen nicht zusammen.");
            const auto& assets = result.session.assets;
            auto present = std::find_if(assets.begin(), assets.end(),
                                        [&](const AudioAsset& a) { return a.id == take.id; });
            if (present != assets.end()) {
                if (!sameMedium(*present, import.asset))
                    throw PodcastError("Aufnahme-ID kollidiert mit anderen Medien.");
                result.acknowledged.push_back(import.source);
                // No clip is added again, even if the user has since deleted it, and the take is
                // not listed as inserted.
                continue;
            }
            result.session = placed(import.source, import.asset, result.session);
            result.acknowledged.push_back(import.source);
            result.inserted.push_back(take.id);
        } catch (const std::exception& error) {
            result.issues.push_back({take.id, take.name + ": " + error.what()});
        }
    }
    return result;
}

} // namespace PodcastCore::RecordingMerge
