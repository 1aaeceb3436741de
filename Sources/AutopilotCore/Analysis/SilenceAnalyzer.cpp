/*
 * Gathers per microphone track what is needed to decide where it is silent, without deciding it
 * here. The tracks are narrowed to the chosen ones and then split: those in a locked group are
 * only listed in the result, the others have their levels measured in a single pass. Levels, clip
 * coverage and words share the same origin and end, which are stored in the result so that a block
 * index can be turned back into a session frame.
 */
#include "AutopilotCore/Analysis/SilenceAnalyzer.hpp"

#include "AutopilotCore/Analysis/TrackLevelMeter.hpp"
#include "PodcastCore/Cleanup/PauseShortening.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/TimeBase.hpp"
#include "PodcastCore/Transcript/TranscriptEditing.hpp"

#include <algorithm>

namespace AutopilotCore {

using PodcastCore::EditRange;
using PodcastCore::PodcastError;

// Converted to frames once, on the first call, and reused afterwards.
std::int64_t SilenceAnalyzer::margin() {
    static const std::int64_t value = PodcastCore::frames(12);
    return value;
}

PodcastCore::SilenceMeasurement SilenceAnalyzer::measure(const PodcastCore::Session& session,
                                                         const PodcastCore::SilenceSettings& settings,
                                                         const std::filesystem::path& root,
                                                         const PipelineCancellation& cancel,
                                                         const std::function<void(double)>& progress) {
    cancel.check();
    std::vector<PodcastCore::Track> candidates = PodcastCore::PauseShortening::microphoneTracks(session);
    // Without a list every microphone track stays. Ids that match none are ignored, while an empty
    // list removes all tracks and leads to the error below.
    if (settings.trackIDs)
        std::erase_if(candidates, [&](const PodcastCore::Track& track) {
            return std::find(settings.trackIDs->begin(), settings.trackIDs->end(), track.id) ==
                   settings.trackIDs->end();
        });
    if (candidates.empty())
        throw PodcastError(
            "Keine hörbare Mikrofonspur mit Clips. Stille wird auf den Mikrofonspuren entfernt.");
    const std::int64_t duration = session.duration();
    if (duration > PodcastCore::frames(21600))
        throw PodcastError("Stille entfernen unterstützt bis zu sechs Stunden pro Projekt.");

    PodcastCore::SilenceMeasurement result;
    std::vector<PodcastCore::Track> measured;
    // A locked track is no error: it is recorded with its group's name so the user can be told why
    // it was left out.
    for (const auto& track : candidates) {
        if (auto group = PodcastCore::SilenceStripping::lockedGroup(track.id, session))
            result.locked.push_back({track.id, track.name, group->name});
        else
            measured.push_back(track);
    }
    const EditRange requested =
        settings.range ? *settings.range : EditRange::bounds(0, std::max<std::int64_t>(duration, 0));
    // Rounded down to a multiple of the 480-frame block. A range starting at 1000000 less the
    // margin of 576000 gives 424000, which becomes 423840, or block 883.
    const std::int64_t origin = std::max<std::int64_t>(requested.lower - margin(), 0) / 480 * 480;
    const std::int64_t end = std::min(requested.upper + margin(), duration);
    result.origin = origin;
    result.end = end;
    result.blockFrames = 480;
    result.range = requested;

    std::vector<std::vector<float>> levels;
    {
        TrackLevelMeter::Sources sources(session, root);
        levels = TrackLevelMeter::measure(measured, origin, end, 480, sources, cancel,
                                          "Stille-Analyse konnte das Audio nicht messen.", progress, true);
    }
    cancel.check();

    // A range that starts more than the margin behind the session's end puts origin after end, so
    // the two are put in order for the coverage.
    const std::int64_t lower = std::max<std::int64_t>(std::min(origin, end), 0);
    const std::int64_t upper = std::max(origin, end);
    for (size_t i = 0; i < measured.size(); ++i) {
        PodcastCore::SilenceMeasurement::Track track;
        track.id = measured[i].id;
        track.name = measured[i].name;
        // Levels come back in the order of the tracks passed in, so measured must not be reordered
        // in between.
        track.levels = levels[i];
        track.coverage = PodcastCore::SilenceStripping::coverage(measured[i], lower, upper);
        for (const auto& token : PodcastCore::TranscriptEdits::tokens(session, measured[i].id))
            if (token.end > origin && token.start < end)
                track.words.push_back(EditRange(token.start, token.end));
        result.tracks.push_back(std::move(track));
    }
    if (progress)
        progress(1.0);
    return result;
}

} // namespace AutopilotCore
