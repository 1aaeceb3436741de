// A stereo clip dropped on a mono track becomes a left/right pair of mono clips; the split behind it
// (Engine/StereoDrops) runs on a worker (Editing/SessionMediaInsertion.cpp). Main thread only.

#include "Base/SystemErrorText.hpp"
#include "KorvelPodcast/Editing/SessionMediaInsertion.hpp"
#include "KorvelPodcast/Editing/TimelineEdits.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"

#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/StereoImport.hpp"

#include <exception>
#include <utility>

namespace KorvelPodcast {

// Decides whether a clip drop is a stereo clip landing on a mono track, and if so hands it to the
// worker split. False means the drop is not of this kind and nothing was done; true means it was
// dealt with here, even if it ended in an error message or without a change. The split finishes
// after the return, so true does not mean the pair is already placed.
bool moveStereoToMono(StudioStore& store, const Base::UUID& id, std::int64_t start,
                      std::optional<Base::UUID> target) {
    if (!target)
        return false;
    // A copy, not a pointer: the clip travels on to the split, which uses its id and start after
    // this call has returned.
    std::optional<PodcastCore::Clip> clip;
    for (const auto& track : store.session().visibleAudioTracks()) {
        for (const auto& candidate : track.clips)
            if (candidate.id == id) {
                clip = candidate;
                break;
            }
        if (clip)
            break;
    }
    if (!clip)
        return false;
    auto source = store.session().asset(clip->assetID);
    if (!source || source->channels != 2)
        return false;
    // The destination is sought among all tracks, the clip above only among the visible audio
    // tracks.
    const PodcastCore::Track* destination = nullptr;
    for (const auto& track : store.session().tracks)
        if (track.id == *target) {
            destination = &track;
            break;
        }
    if (destination == nullptr || destination->channels != 1)
        return false;
    PodcastCore::StereoImportDestination pair;
    try {
        pair = PodcastCore::StereoImportDestination::resolve(store.session(), target,
                                                             store.selection().selectedTracks());
    } catch (const std::exception& error) {
        // The reason is shown here and the drop counts as handled.
        studioStatus(store).setStatus(Base::FileIO::failureText(error));
        return true;
    }
    if (pair.kind != PodcastCore::StereoImportDestination::Kind::monoPair)
        return true;
    // Passing the clip makes this a move: the split replaces it with the pair instead of adding to
    // it.
    insertPoolStereo(store, *source, start, pair.left, pair.right, clip);
    return true;
}

} // namespace KorvelPodcast
