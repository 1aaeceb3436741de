#include "AutopilotCore/Analysis/PauseAnalyzer.hpp"

#include "AutopilotCore/Analysis/TrackLevelMeter.hpp"
#include "Base/Tasks.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/TimeBase.hpp"
#include "PodcastCore/Transcript/TranscriptEditing.hpp"

#include <algorithm>

namespace AutopilotCore {

using PodcastCore::EditRange;
using PodcastCore::PauseCandidate;
using PodcastCore::PodcastError;

PodcastCore::PauseAnalysisResult PauseAnalyzer::run(const PodcastCore::Session& session,
                                                    const PodcastCore::PauseSettings& settings,
                                                    const std::filesystem::path& root,
                                                    const PipelineCancellation& cancel,
                                                    const std::function<void(double)>& progress) {
    namespace Detection = PodcastCore::PauseDetection;
    cancel.check();
    const auto microphones = PodcastCore::PauseShortening::microphoneTracks(session);
    if (microphones.empty())
        throw PodcastError(
            "Keine hörbare Audiospur mit Clips. Pausen werden auf den Mikrofonspuren gesucht.");
    const std::int64_t duration = session.duration();
    if (duration > PodcastCore::frames(21600))
        throw PodcastError("Pausen kürzen unterstützt bis zu sechs Stunden pro Projekt.");

    const EditRange requested =
        settings.range ? *settings.range : EditRange::bounds(0, std::max<std::int64_t>(duration, 0));
    const std::int64_t margin = PodcastCore::frames(1);
    const std::int64_t block = Detection::blockFrames;
    const std::int64_t origin = std::max<std::int64_t>(requested.lower - margin, 0) / block * block;
    const std::int64_t end = std::min(requested.upper + margin, duration);

    double reported = 0;
    TrackLevelMeter::Sources sources(session, root);
    const auto levels =
        TrackLevelMeter::measure(microphones, origin, end, block, sources, cancel,
                                 "Pausenanalyse konnte das Audio nicht messen.", [&](double f) {
                                     reported = f * 0.9;
                                     if (progress)
                                         progress(reported);
                                 },
                                 true);
    cancel.check();

    const auto runs = Detection::quietRuns(levels, origin, end, block, settings.thresholdDB,
                                           PodcastCore::frames(settings.minimumSeconds), requested);
    std::vector<PodcastCore::TranscriptToken> words;
    for (const auto& track : microphones) {
        auto tokens = PodcastCore::TranscriptEdits::tokens(session, track.id);
        words.insert(words.end(), tokens.begin(), tokens.end());
    }
    const std::optional<PodcastCore::VideoFrameRate> video =
        session.video.clips.empty() ? std::nullopt : std::optional(session.video.frameRate);
    const std::int64_t target = PodcastCore::frames(settings.targetSeconds);
    const std::int64_t head = target / 2;
    const std::int64_t tail = target - head;

    // Every microphone is quiet at session frame f; a frame exactly at a clip's end counts for that clip.
    auto quiet = [&](std::int64_t f) {
        for (const auto& track : microphones)
            for (const auto& clip : track.clips) {
                if (!(clip.start <= f && f <= clip.start + clip.length))
                    continue;
                const FloatAudio& audio = sources.audio(clip.assetID);
                const std::int64_t p = clip.offset + (f - clip.start);
                if (p < 0 || p > audio.frames())
                    throw PodcastError("Schnittkante konnte nicht gemessen werden.");
                cancel.check();
                const auto result = TrackLevelMeter::edge(audio, sources.offset(clip.assetID), p);
                if (result.invalidSamples > 0 || result.rmsDB + clip.gainDB > settings.thresholdDB ||
                    result.peakDB + clip.gainDB > settings.thresholdDB + 6)
                    return false;
            }
        return true;
    };
    auto edge = [&](std::int64_t desired, std::int64_t lower,
                    std::int64_t upper) -> std::optional<std::int64_t> {
        for (const std::int64_t candidate : Detection::edgeCandidates(desired, lower, upper, video))
            if (quiet(candidate))
                return candidate;
        return std::nullopt;
    };

    PodcastCore::PauseAnalysisResult result;
    result.settings = settings;
    for (const auto& track : microphones)
        result.tracks.push_back(track.id);
    for (size_t i = 0; i < runs.size(); ++i) {
        cancel.check();
        const std::int64_t s = runs[i].lower;
        const std::int64_t e = runs[i].upper;
        const std::int64_t a = s + head;
        const std::int64_t b = e - tail;
        const std::int64_t left = std::max<std::int64_t>(std::min(a, b), 0);
        const std::int64_t right = std::max<std::int64_t>(std::max(a, b), 0);
        const std::int64_t middle = (left + right) / 2;
        const auto leftEdge =
            edge(left, left - Detection::edgeRadius, std::min(middle, left + Detection::edgeRadius));
        const auto rightEdge =
            edge(right, std::max(right - Detection::edgeRadius, middle), right + Detection::edgeRadius);

        PauseCandidate candidate;
        candidate.id = static_cast<std::int64_t>(i);
        candidate.pause = runs[i];
        if (!leftEdge || !rightEdge) {
            candidate.skip = PauseCandidate::Skip::noQuietEdge();
        } else if (*leftEdge >= *rightEdge) {
            candidate.skip = PauseCandidate::Skip::tooShort();
        } else {
            const auto word =
                std::find_if(words.begin(), words.end(), [&](const PodcastCore::TranscriptToken& token) {
                    return token.start < *rightEdge && token.end > *leftEdge;
                });
            if (word != words.end())
                candidate.skip = PauseCandidate::Skip::wordInCut(word->text);
            else
                candidate.cut = EditRange::bounds(std::max<std::int64_t>(*leftEdge, 0),
                                                  std::max<std::int64_t>(*rightEdge, 0));
        }
        result.candidates.push_back(std::move(candidate));
        const double q = 0.9 + 0.1 * static_cast<double>(i + 1) / static_cast<double>(runs.size());
        if (q - reported >= 0.02) {
            reported = q;
            if (progress)
                progress(q);
        }
    }

    std::optional<std::int64_t> earliest;
    for (const auto& candidate : result.candidates)
        if (candidate.cut && (!earliest || candidate.cut->lower < *earliest))
            earliest = candidate.cut->lower;
    if (earliest)
        if (auto group = PodcastCore::PauseShortening::lockedGroup(session, *earliest))
            result.lockedGroup = group->name;
    if (progress)
        progress(1.0);
    return result;
}

} // namespace AutopilotCore
