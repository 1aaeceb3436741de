/*
 * Edits the multicam program inside a video timeline and builds the one-camera preview session.
 * The throwing edits check their input first, then change a copy of the program or of its cut
 * list, and store it through a check, so a refused edit leaves the timeline as it was. Edits that
 * can leave neighbouring cuts with the same camera and mark pass the list through coalesce, which
 * expects it in frame order. The cut at frame 0 is treated apart throughout, because an enabled
 * program is invalid without it.
 */
#include "PodcastCore/Sync/MulticamEdits.hpp"

#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Video/VideoTimeline.hpp"

#include <algorithm>
#include <utility>

namespace PodcastCore {

namespace {

const char* const chooseCameras = "Eine bis drei belegte, sichtbare Kameraspuren auswählen.";
const char* const noPicture = "Diese Kamera hat hier kein sichtbares Bild.";
const char* const startCutStays = "Die Anfangskamera bleibt bei 0.";
const char* const beyondNeighbour = "Schnittposition überschreitet Nachbarschnitt oder Kamerabild.";
const char* const startCutKept = "Die Anfangskamera kann nicht gelöscht werden.";
const char* const notAssigned = "Quellkamera gehört nicht zur Multicam-Zuordnung.";

const VideoTrack* findTrack(const VideoTimeline& timeline, std::int64_t id) {
    for (const auto& track : timeline.tracks)
        if (track.id == id)
            return &track;
    return nullptr;
}

bool contains(const std::vector<std::int64_t>& ids, std::int64_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Clips are half-open: one with start 10 and end() 20 shows a picture at frame 10 and at 19, but
// not at 20.
bool hasPicture(const VideoTimeline& timeline, std::int64_t track, std::int64_t frame) {
    for (const auto& clip : timeline.clips)
        if (clip.trackID == track && clip.start <= frame && frame < clip.end())
            return true;
    return false;
}

// One clip that is not a still image is enough. A clip whose asset is not in the timeline's list
// counts as a movie too, so only known still images are passed over.
bool hasMovie(const VideoTimeline& timeline, std::int64_t track) {
    for (const auto& clip : timeline.clips) {
        if (clip.trackID != track)
            continue;
        const auto asset = std::find_if(timeline.assets.begin(), timeline.assets.end(),
                                        [&](const VideoAsset& a) { return a.id == clip.assetID; });
        if (asset == timeline.assets.end() || !asset->isStillImage())
            return true;
    }
    return false;
}

// A stable sort by frame; a list already in order is left as it is, which is the same result.
void sortByFrame(std::vector<CameraCut>& cuts) {
    const auto byFrame = [](const CameraCut& l, const CameraCut& r) { return l.frame < r.frame; };
    if (!std::is_sorted(cuts.begin(), cuts.end(), byFrame))
        std::stable_sort(cuts.begin(), cuts.end(), byFrame);
}

// Puts the new program into the timeline and keeps it only when the whole timeline validates.
void commit(VideoTimeline& timeline, MulticamProgram program) {
    // The swap leaves the old program in `program`, which is what the catch block swaps back
    // before the error goes on to the caller.
    std::swap(timeline.multicam, program);
    try {
        timeline.validate();
    } catch (...) {
        std::swap(timeline.multicam, program);
        throw;
    }
}

// A cut or a move changes nothing but the program, and the timeline it edits came validated: checking the
// program against the tracks is the whole timeline's check, without walking every clip per key press.
void commitProgram(VideoTimeline& timeline, MulticamProgram program) {
    // Validation has to come before the assignment: when it throws, the timeline has not been
    // touched.
    program.validate(timeline.tracks);
    timeline.multicam = std::move(program);
}

} // namespace

namespace MulticamEdits {

// Comparing with the direct predecessor in the old list is enough, since a dropped cut equals the
// last kept one in camera and mark. Cameras 1, 1, 1, 2 with equal marks become 1, 2, and the
// earliest cut of each run survives with its id and frame. A differing `automatic` value keeps a
// cut even when the camera repeats.
void coalesce(std::vector<CameraCut>& cuts) {
    if (cuts.empty())
        return;
    std::vector<CameraCut> kept;
    kept.reserve(cuts.size());
    kept.push_back(cuts.front());
    for (std::size_t i = 1; i < cuts.size(); ++i)
        if (cuts[i].trackID != cuts[i - 1].trackID || cuts[i].automatic != cuts[i - 1].automatic)
            kept.push_back(cuts[i]);
    cuts = std::move(kept);
}

void enable(const std::vector<std::int64_t>& cameras, VideoTimeline& in) {
    if (cameras.empty() || cameras.size() > 3)
        throw PodcastError(chooseCameras);
    for (std::size_t i = 0; i < cameras.size(); ++i)
        for (std::size_t j = i + 1; j < cameras.size(); ++j)
            if (cameras[i] == cameras[j])
                throw PodcastError(chooseCameras);
    // A track must exist, be visible and carry a movie; one unsuitable camera refuses the whole
    // selection before anything is changed.
    for (std::int64_t camera : cameras) {
        const VideoTrack* track = findTrack(in, camera);
        if (track == nullptr || !track->isVisible || !hasMovie(in, camera))
            throw PodcastError(chooseCameras);
    }

    MulticamProgram program = in.multicam;
    program.enabled = true;
    program.cameraTracks = cameras;
    // Cuts of deselected cameras go before the test for a start cut, because the old start cut may
    // be among them. With cameras {2} and cuts 1@0, 2@100, the first is erased and a new 2@0 is
    // inserted before 2@100.
    std::erase_if(program.cuts, [&](const CameraCut& c) { return !contains(cameras, c.trackID); });
    if (program.cuts.empty() || program.cuts.front().frame != 0)
        program.cuts.insert(program.cuts.begin(),
                            CameraCut{std::nullopt, Base::UUID::random(), 0, cameras.front()});
    commit(in, std::move(program));
}

void cut(std::int64_t to, std::int64_t at, VideoTimeline& in) {
    // Snapping comes first, so that the picture test and the search for an existing cut both use
    // the frame that will be stored.
    const std::int64_t frame = snap(in.frameRate, at);
    const VideoTrack* track = findTrack(in, to);
    if (!in.multicam.enabled || !contains(in.multicam.cameraTracks, to) || track == nullptr ||
        !track->isVisible || !hasPicture(in, to, frame))
        throw PodcastError(noPicture);

    MulticamProgram program = in.multicam;
    auto& cuts = program.cuts;
    const auto same =
        std::find_if(cuts.begin(), cuts.end(), [&](const CameraCut& c) { return c.frame == frame; });
    // A second cut on the same frame would break the strictly ascending order, so the existing one
    // is redirected. It keeps its id and loses its automatic mark, as it is now set by hand.
    if (same != cuts.end()) {
        same->trackID = to;
        same->automatic.reset();
    } else {
        const auto byFrame = [](const CameraCut& l, const CameraCut& r) { return l.frame < r.frame; };
        CameraCut added{std::nullopt, Base::UUID::random(), frame, to};
        // On a sorted list, inserting after the equal-or-earlier frames is what appending and a stable
        // sort would give.
        if (std::is_sorted(cuts.begin(), cuts.end(), byFrame))
            cuts.insert(std::upper_bound(cuts.begin(), cuts.end(), added, byFrame), added);
        else
            cuts.push_back(added);
    }
    // Needed for the branch that appended to an unsorted list; coalesce compares neighbours and so
    // has to run afterwards.
    sortByFrame(cuts);
    coalesce(cuts);
    commitProgram(in, std::move(program));
}

void move(const Base::UUID& cutID, std::int64_t to, VideoTimeline& in) {
    const auto& cuts = in.multicam.cuts;
    const auto found =
        std::find_if(cuts.begin(), cuts.end(), [&](const CameraCut& c) { return c.id == cutID; });
    // An unknown id and the first cut get the same error. Past this test i is at least 1, which
    // makes cuts[i - 1] valid below.
    if (found == cuts.end() || found == cuts.begin())
        throw PodcastError(startCutStays);
    const auto i = static_cast<std::size_t>(found - cuts.begin());
    const std::int64_t frame = snap(in.frameRate, to);
    const std::int64_t lower = cuts[i - 1].frame;
    // The last cut has no right neighbour and is limited by maximumTime instead. Both limits are
    // exclusive: between cuts at 100 and 200 a cut may land on 101 to 199, subject to snapping.
    const std::int64_t upper = i + 1 < cuts.size() ? cuts[i + 1].frame : VideoTimeline::maximumTime;
    if (frame <= lower || frame >= upper || !hasPicture(in, found->trackID, frame))
        throw PodcastError(beyondNeighbour);

    MulticamProgram program = in.multicam;
    program.cuts[i].frame = frame;
    // A moved cut counts as set by hand, so its automatic mark is cleared.
    program.cuts[i].automatic.reset();
    commitProgram(in, std::move(program));
}

void remove(const Base::UUID& cutID, VideoTimeline& in) {
    auto& cuts = in.multicam.cuts;
    const auto found =
        std::find_if(cuts.begin(), cuts.end(), [&](const CameraCut& c) { return c.id == cutID; });
    if (found == cuts.end() || found == cuts.begin())
        throw PodcastError(startCutKept);
    cuts.erase(found);
    // Taking out a cut can bring two equal neighbours together: cameras 1, 2, 1 without the middle
    // cut leave 1, 1, which shrinks to a single cut when the marks match.
    coalesce(cuts);
}

void remove(const std::set<Base::UUID>& cutIDs, VideoTimeline& in) {
    std::vector<CameraCut> cuts = in.multicam.cuts;
    // The start cut is recognised by its frame here, so a selection that includes it is accepted
    // and simply leaves it in place. Ids that match no cut are ignored.
    std::erase_if(cuts, [&](const CameraCut& c) { return c.frame != 0 && cutIDs.count(c.id) != 0; });
    coalesce(cuts);
    // Only the cut list is swapped in for the check, so the timeline is never copied whole.
    std::swap(in.multicam.cuts, cuts);
    // `cuts` holds the old list after the swap and serves as the backup for the catch block.
    try {
        in.validate();
    } catch (...) {
        std::swap(in.multicam.cuts, cuts);
        throw;
    }
}

// Deleting [50, 150) from cuts 1@0, 2@100, 3@200 drops 2@100, though camera 2 was on screen at
// 150. With ripple, 3 moves to 100 and a new cut 2@50 restores the camera, giving 1@0, 2@50,
// 3@100. Without ripple the new cut is 2@150 and 3 stays at 200.
void deleting(EditRange range, bool ripple, MulticamProgram& from) {
    if (!from.enabled)
        return;
    const std::int64_t lower = range.lower;
    const std::int64_t upper = range.upper;
    // Has to be read before any cut is erased or shifted, as it records the camera that was in
    // force where the remaining material resumes.
    const std::optional<std::int64_t> camera = from.camera(upper);
    auto& cuts = from.cuts;

    // The start cut is the one at 0 before anything moves; a cut rippled onto 0 is not it.
    const auto startID =
        !cuts.empty() && cuts.front().frame == 0 ? std::optional(cuts.front().id) : std::nullopt;
    std::erase_if(cuts,
                  [&](const CameraCut& c) { return c.frame != 0 && lower <= c.frame && c.frame < upper; });
    if (ripple)
        for (auto& c : cuts)
            if (c.frame >= upper)
                c.frame -= upper - lower;

    // The frame at which the material after the range now begins: the start of the range when the
    // gap closes, its end when the gap stays.
    const std::int64_t resume = ripple ? lower : upper;
    if (camera) {
        if (resume > 0) {
            // A cut that already stood at `upper`, or rippled onto `lower`, starts the same
            // camera, so adding another would only duplicate its frame.
            if (std::none_of(cuts.begin(), cuts.end(), [&](const CameraCut& c) { return c.frame == resume; }))
                cuts.push_back(CameraCut{std::nullopt, Base::UUID::random(), resume, *camera});
        } else if (startID) {
            // Material that resumes at 0 keeps the camera it had: the start cut takes it over, and a cut
            // that rippled onto 0 (which names the same camera) goes.
            std::erase_if(cuts, [&](const CameraCut& c) { return c.frame == 0 && c.id != *startID; });
            auto& start =
                *std::find_if(cuts.begin(), cuts.end(), [&](const CameraCut& c) { return c.id == *startID; });
            // When the start cut already names the right camera it is left alone, including its
            // automatic mark.
            if (start.trackID != *camera) {
                start.trackID = *camera;
                start.automatic.reset();
            }
        } else if (std::none_of(cuts.begin(), cuts.end(), [](const CameraCut& c) { return c.frame == 0; })) {
            cuts.push_back(CameraCut{std::nullopt, Base::UUID::random(), 0, *camera});
        }
    }
    // The added cut was appended at the end, so order has to be restored before coalesce compares
    // neighbours.
    sortByFrame(cuts);
    coalesce(cuts);
}

} // namespace MulticamEdits

namespace MulticamPreview {

Session session(const Session& session, std::int64_t camera) {
    // The camera must exist as a track and belong to the multicam assignment; either one alone is
    // not enough.
    if (findTrack(session.video, camera) == nullptr || !contains(session.video.multicam.cameraTracks, camera))
        throw PodcastError(notAssigned);
    Session copy = session;
    copy.editGroups.clear();
    // The default program is disabled and has no cuts, so the track visibility set below decides
    // what is shown.
    copy.video.multicam = MulticamProgram();
    copy.video.resolution = VideoResolution::hd720;
    for (auto& track : copy.video.tracks)
        track.isVisible = track.id == camera;
    // Validation runs on the finished copy; the session passed in is const and stays unchanged.
    copy.validate();
    return copy;
}

} // namespace MulticamPreview

} // namespace PodcastCore
