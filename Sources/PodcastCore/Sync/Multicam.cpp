/*
 * Stores a camera-switching program as JSON, checks it against a timeline's video tracks and
 * answers which camera is in force at a frame. Decoding checks only the shape of the data; the
 * rules between cuts and tracks are enforced by validateTrackIDs, which validate reaches after
 * reducing the tracks to their ids. The lookup in camera is a binary search, so it relies on the
 * strictly ascending cut order which that validation demands.
 */
#include "PodcastCore/Sync/Multicam.hpp"

#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Video/VideoTimeline.hpp"

#include <algorithm>
#include <set>

namespace PodcastCore {

using namespace Base::JSON;

namespace {
// MulticamEdits::enable tests the same limit with its own literal 3, so the two have to change
// together.
constexpr std::size_t maxCameraTracks = 3;
constexpr std::size_t maxCuts = 10'000;

const char* const invalidAssignment = "Ungültige Multicam-Zuordnung.";
const char* const invalidCutList = "Ungültige Multicam-Schnittliste.";
const char* const needsStartCamera = "Multicam benötigt eine Anfangskamera bei 0.";
} // namespace

void CameraCut::toJSON(Value& out) const {
    setObject(out);
    put(out, "automatic", automatic);
    put(out, "id", id);
    put(out, "frame", frame);
    put(out, "trackID", trackID);
}

CameraCut CameraCut::fromJSON(const Value& in) {
    requireObject(in);
    CameraCut cut;
    cut.automatic = optional<bool>(in, "automatic");
    cut.id = required<Base::UUID>(in, "id");
    cut.frame = required<std::int64_t>(in, "frame");
    cut.trackID = required<std::int64_t>(in, "trackID");
    return cut;
}

void MulticamProgram::toJSON(Value& out) const {
    setObject(out);
    put(out, "enabled", enabled);
    put(out, "cameraTracks", cameraTracks);
    put(out, "cuts", cuts);
}

MulticamProgram MulticamProgram::fromJSON(const Value& in) {
    requireObject(in);
    MulticamProgram program;
    program.enabled = required<bool>(in, "enabled");
    program.cameraTracks = required<std::vector<std::int64_t>>(in, "cameraTracks");
    program.cuts = required<std::vector<CameraCut>>(in, "cuts");
    return program;
}

// The size check comes first and so bounds the pairwise duplicate search after it to three
// comparisons.
void MulticamProgram::validateTrackIDs(const std::vector<std::int64_t>& videoTrackIDs) const {
    if (cameraTracks.size() > maxCameraTracks)
        throw PodcastError(invalidAssignment);
    for (std::size_t i = 0; i < cameraTracks.size(); ++i)
        for (std::size_t j = i + 1; j < cameraTracks.size(); ++j)
            if (cameraTracks[i] == cameraTracks[j])
                throw PodcastError(invalidAssignment);
    for (std::int64_t camera : cameraTracks)
        if (std::find(videoTrackIDs.begin(), videoTrackIDs.end(), camera) == videoTrackIDs.end())
            throw PodcastError(invalidAssignment);
    if (cuts.size() > maxCuts)
        throw PodcastError(invalidAssignment);
    // Sorted in a flat vector: a program of thousands of cuts is checked on every cut key press.
    std::vector<Base::UUID> ids;
    ids.reserve(cuts.size());
    for (const auto& cut : cuts)
        ids.push_back(cut.id);
    std::sort(ids.begin(), ids.end());
    if (std::adjacent_find(ids.begin(), ids.end()) != ids.end())
        throw PodcastError(invalidAssignment);

    // Starting at -1 lets the first cut sit at 0 while a negative frame fails. Frames must rise
    // strictly: 0, 50, 50 is refused at the third cut, since 50 <= 50.
    std::int64_t previous = -1;
    for (const auto& cut : cuts) {
        if (cut.frame <= previous || cut.frame > VideoTimeline::maximumTime || cameraTracks.empty() ||
            std::find(cameraTracks.begin(), cameraTracks.end(), cut.trackID) == cameraTracks.end())
            throw PodcastError(invalidCutList);
        previous = cut.frame;
    }

    // A disabled program may have no cuts or begin later than 0. An enabled one needs the cut at
    // 0, so that camera() has an answer for every frame from 0 on.
    if (enabled && (cameraTracks.empty() || cuts.empty() || cuts.front().frame != 0))
        throw PodcastError(needsStartCamera);
}

void MulticamProgram::validate(const std::vector<VideoTrack>& tracks) const {
    std::vector<std::int64_t> ids;
    ids.reserve(tracks.size());
    for (const auto& track : tracks)
        ids.push_back(track.id);
    validateTrackIDs(ids);
}

std::optional<std::int64_t> MulticamProgram::camera(std::int64_t at) const {
    // Upper bound: the first cut after the frame; the cut before it is in force.
    std::size_t low = 0;
    // With cuts at 0, 100 and 200 and `at` = 100, low ends at 2 and cuts[1] is returned, so a cut
    // counts from its own frame. With `at` = -1, low stays 0 and there is no camera.
    std::size_t high = cuts.size();
    while (low < high) {
        std::size_t mid = low + (high - low) / 2;
        if (cuts[mid].frame > at)
            high = mid;
        else
            low = mid + 1;
    }
    if (low == 0)
        return std::nullopt;
    return cuts[low - 1].trackID;
}

} // namespace PodcastCore
