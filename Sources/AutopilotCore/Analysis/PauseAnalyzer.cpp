/*
 * Works in three passes over the session's microphone tracks. Block levels give the runs in which
 * all of them stay under the threshold, each run is narrowed to the gap between the words around
 * it, and a cut is placed inside that gap so that half the target length stays on either side. The
 * passes share one set of opened audio sources, so the fine measurements read the same files as
 * the block levels. A pause that cannot be cut still yields a candidate, which carries the reason
 * for skipping it.
 */
#include "AutopilotCore/Analysis/PauseAnalyzer.hpp"

#include "AutopilotCore/Analysis/TrackLevelMeter.hpp"
#include "Base/Tasks.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/TimeBase.hpp"
#include "PodcastCore/Transcript/TranscriptEditing.hpp"

#include <algorithm>
#include <cmath>

namespace AutopilotCore {

using PodcastCore::EditRange;
using PodcastCore::PauseCandidate;
using PodcastCore::PodcastError;

// Setup errors are thrown before any audio is opened. The lambdas below capture local state by
// reference and build on each other: speechEdges fills the clip list that level reads, and edge
// asks quiet about one frame at a time.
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
    // Rounded down to a whole block, so block borders fall on the same session frames whatever
    // range was requested. The end is limited by the session's length and need not be a block
    // border.
    const std::int64_t origin = std::max<std::int64_t>(requested.lower - margin, 0) / block * block;
    const std::int64_t end = std::min(requested.upper + margin, duration);

    // The last fraction handed to progress. Measuring takes the first 0.9 and the cut planning the
    // rest, so the value never runs backwards between the two.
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
    // Words of all microphones go into one list, because a cut removes time from the whole
    // session: a word on one track must block a cut even if the other tracks have none there.
    std::vector<PodcastCore::TranscriptToken> words;
    for (const auto& track : microphones) {
        auto tokens = PodcastCore::TranscriptEdits::tokens(session, track.id);
        words.insert(words.end(), tokens.begin(), tokens.end());
    }
    // Without video clips there is no picture frame rate for the edge candidates to take into
    // account.
    const std::optional<PodcastCore::VideoFrameRate> video =
        session.video.clips.empty() ? std::nullopt : std::optional(session.video.frameRate);
    const std::int64_t target = PodcastCore::frames(settings.targetSeconds);
    // The tail takes what the halving leaves over, so both parts add up to the target even when it
    // is odd: 14401 frames give 7200 and 7201.
    const std::int64_t head = target / 2;
    const std::int64_t tail = target - head;

    // Every microphone is quiet at session frame f; a frame exactly at a clip's end counts for that clip.
    auto quiet = [&](std::int64_t f) {
        for (const auto& track : microphones)
            for (const auto& clip : track.clips) {
                // Closed at both ends: where two clips touch, the frame between them is measured
                // in both, so a loud sample on either side of the join rules the edge out.
                if (!(clip.start <= f && f <= clip.start + clip.length))
                    continue;
                const FloatAudio& audio = sources.audio(clip.assetID);
                const std::int64_t p = clip.offset + (f - clip.start);
                // A position equal to the file's length is allowed, since a clip may end exactly
                // where its file does.
                if (p < 0 || p > audio.frames())
                    throw PodcastError("Schnittkante konnte nicht gemessen werden.");
                cancel.check();
                const auto result = TrackLevelMeter::edge(audio, sources.offset(clip.assetID), p);
                // The edge is measured on the raw file, so the clip's gain is added here. With a
                // threshold of -40 dB and a gain of +6 dB, the file itself may reach -46 dB RMS
                // and -40 dB peak. One invalid sample is enough to reject the frame.
                if (result.invalidSamples > 0 || result.rmsDB + clip.gainDB > settings.thresholdDB ||
                    result.peakDB + clip.gainDB > settings.thresholdDB + 6)
                    return false;
            }
        // Also reached when no clip covers the frame, so a gap between clips counts as quiet.
        return true;
    };
    // The loudest microphone's level (dBFS, about its DC offset, with the clip's gain) over the session
    // frames [f, f + window); frames outside every clip count as digital silence.
    const std::int64_t window = 96;
    // The clips near the pause being measured, so a long session's many clips are looked through once a
    // pause.
    std::vector<const PodcastCore::Clip*> near;
    // Looks at the clips in near and nothing else, so that list must have been filled for the
    // current run before the first call.
    auto level = [&](std::int64_t f) {
        double loudest = 0;
        for (const PodcastCore::Clip* held : near) {
            const PodcastCore::Clip& clip = *held;
            const std::int64_t from = std::max(f, clip.start);
            const std::int64_t to = std::min(f + window, clip.start + clip.length);
            if (from >= to)
                continue;
            const FloatAudio& audio = sources.audio(clip.assetID);
            const auto& dc = sources.offset(clip.assetID);
            const int channels = audio.channels();
            // Clamped to the file, so a clip that points past its audio contributes an empty
            // range, which reads as silence.
            const std::int64_t first = std::clamp<std::int64_t>(clip.offset + (from - clip.start), 0,
                                                                audio.frames());
            const std::int64_t last =
                std::clamp<std::int64_t>(clip.offset + (to - clip.start), first, audio.frames());
            const double gain = std::pow(10.0, clip.gainDB / 20);
            for (int c = 0; c < channels; ++c) {
                double sum = 0;
                for (std::int64_t i = first; i < last; ++i) {
                    // Channels past the second borrow the first channel's offset.
                    const double x = double(audio.samples()[i * channels + c]) - dc[c < 2 ? c : 0];
                    sum += std::isfinite(x) ? x * x : 0.0;
                }
                // Divided by the full window and not by the frames read, so a clip that covers 48
                // of the 96 frames reads 3 dB lower. Channels and overlapping clips are compared,
                // not summed.
                loudest = std::max(loudest, sum / double(window) * gain * gain);
            }
        }
        // The fixed value stands in for silence, whose logarithm would be minus infinity.
        return loudest > 0 ? 10 * std::log10(loudest) : -200.0;
    };
    // A word's tail under the threshold belongs to the word, not to the pause: the target is kept between
    // the words' edges, where the level (2 ms windows) rises out of the room tone of the pause's middle
    // until 30 ms of room tone follow.
    const std::int64_t settle = 1440;
    auto speechEdges = [&](const EditRange& run) {
        // Both scans below start one block outside the run, so clips within two blocks of it are
        // collected.
        near.clear();
        for (const auto& track : microphones)
            for (const auto& clip : track.clips)
                if (clip.start < run.upper + 2 * block && run.lower - 2 * block < clip.start + clip.length)
                    near.push_back(&clip);
        // The room tone is sampled from the middle half of the run, away from the fading word
        // before it and the onset after it.
        const std::int64_t quarter = run.length() / 4;
        std::vector<double> tone;
        // Limits the cost of long pauses. A run of 480000 frames has a middle half of 240000;
        // divided by 200 that is 1200, rounded down to 1152, which gives 209 windows instead of
        // 2500. Short runs use every window.
        const std::int64_t step = std::max<std::int64_t>(window, (run.length() / 2) / 200 / window * window);
        for (std::int64_t f = run.lower + quarter; f + window <= run.upper - quarter; f += step)
            tone.push_back(level(f));
        // Above the room tone's median by 4 dB and above nearly all of its windows, so a coloured room tone
        // whose windows scatter more does not read as a word's tail.
        double floor = -200, top = -200;
        if (!tone.empty()) {
            std::sort(tone.begin(), tone.end());
            floor = tone[tone.size() / 2];
            // For 209 windows this is index 204, so the four loudest do not raise the limit.
            top = tone[std::min(tone.size() - 1, tone.size() * 98 / 100)];
        }
        // With a median of -62 dB and a top of -59.5 dB the limit is -58 dB. The -80 dB term keeps
        // faint noise next to digital silence from reading as speech, and the cap keeps the limit
        // from rising above the user's threshold.
        const double loud = std::min(std::max({floor + 4, top + 1, -80.0}), settings.thresholdDB);
        const std::int64_t middle = run.lower + run.length() / 2;
        std::int64_t wordEnd = std::max<std::int64_t>(run.lower - block, 0);
        // Each loud window moves wordEnd behind itself and so restarts the count; fifteen quiet
        // windows in a row (1440 / 96) end the scan. Stopping at the middle keeps this scan and
        // the one below from crossing.
        for (std::int64_t f = wordEnd;
             f + window <= middle && f - wordEnd < settle; f += window) {
            cancel.check();
            if (level(f) > loud)
                wordEnd = f + window;
        }
        // The same scan mirrored: it walks back from one block behind the run towards the middle,
        // testing the window before f.
        std::int64_t wordStart = std::min(run.upper + block, end);
        for (std::int64_t f = wordStart; f - window >= middle && wordStart - f < settle;
             f -= window) {
            cancel.check();
            if (level(f - window) > loud)
                wordStart = f - window;
        }
        // Within the quiet run: where a word's onset lies inside the run's first loud block, the run's edge
        // is nearer than a level can tell.
        wordEnd = std::clamp(wordEnd, run.lower, run.upper);
        // Bounded below by wordEnd, so the range returned is never reversed.
        wordStart = std::clamp(wordStart, wordEnd, run.upper);
        return EditRange::bounds(wordEnd, wordStart);
    };
    // Takes the first candidate that is quiet, so the order of edgeCandidates decides which edge
    // is preferred. An empty result means that none was.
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
        const EditRange spoken = speechEdges(runs[i]);
        const std::int64_t s = spoken.lower;
        const std::int64_t e = spoken.upper;
        // For a gap from 96000 to 192000 and a target of 24000 frames, the cut runs from 108000 to
        // 180000, leaving 12000 frames on each side.
        const std::int64_t a = s + head;
        const std::int64_t b = e - tail;
        const std::int64_t left = std::max<std::int64_t>(std::min(a, b), 0);
        const std::int64_t right = std::max<std::int64_t>(std::max(a, b), 0);
        // The left search is limited to the middle from above and the right search from below, so
        // moving the edges to quiet frames cannot make them change places.
        const std::int64_t middle = (left + right) / 2;
        const auto leftEdge =
            edge(left, left - Detection::edgeRadius, std::min(middle, left + Detection::edgeRadius));
        const auto rightEdge =
            edge(right, std::max(right - Detection::edgeRadius, middle), right + Detection::edgeRadius);

        PauseCandidate candidate;
        // The index of the quiet run, so skipped pauses keep their place in the numbering.
        candidate.id = static_cast<std::int64_t>(i);
        candidate.pause = spoken;
        if (!leftEdge || !rightEdge) {
            candidate.skip = PauseCandidate::Skip::noQuietEdge();
        } else if (*leftEdge >= *rightEdge) {
            candidate.skip = PauseCandidate::Skip::tooShort();
        } else {
            const auto word =
                std::find_if(words.begin(), words.end(), [&](const PodcastCore::TranscriptToken& token) {
                    // Strict on both sides: a word that ends exactly at the left edge or starts
                    // exactly at the right edge does not block the cut.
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
        // Reports in steps of at least 0.02. With 100 runs each adds 0.001, so about every
        // twentieth is passed on.
        if (q - reported >= 0.02) {
            reported = q;
            if (progress)
                progress(q);
        }
    }

    // The lock check is made once, at the lowest start of a planned cut. If every pause was
    // skipped, no locked group is reported.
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
