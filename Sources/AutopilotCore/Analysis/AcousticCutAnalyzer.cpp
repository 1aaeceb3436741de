/*
 * Checks cut wishes against the audio and returns an assessment for each wish it can tie to a
 * clip. A wish passes through fixed steps: find its clip, derive from the kept words around it how
 * far each edge may move, let the DSP search those windows, then look at the other audible tracks
 * over the same span. A moved edge is suggested only if no step raised an objection; objections
 * become messages. Word lists and audio sources are set up once and shared by all wishes. Session
 * positions are timeline frames, DSP positions are frames of the media file.
 */
#include "AutopilotCore/Analysis/AcousticCutAnalyzer.hpp"

#include "AutopilotCore/Analysis/TrackLevelMeter.hpp"
#include "Base/Tasks.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Review/DeliveryReview.hpp"
#include "PodcastCore/Transcript/TranscriptEditing.hpp"
#include "PodcastDSP/CutAnalysis.h"

#include <algorithm>
#include <map>
#include <set>

namespace AutopilotCore {

using PodcastCore::Clip;
using PodcastCore::PodcastError;
using PodcastCore::TranscriptToken;

namespace {

// Furthest an edge may move outward; kept words and clip ends can shorten it.
constexpr std::int64_t reserve = 576; // frames(0.012)

// A zero result from a DSP call is read as a cancellation when one is pending, so that a stopped
// run is not reported to the user as a measuring error.
[[noreturn]] void fail(const PipelineCancellation& cancel, const char* message) {
    if (cancel.isCancelled())
        throw Base::CancellationError();
    throw PodcastError(message);
}

} // namespace

PodcastCore::AcousticReview AcousticCutAnalyzer::analyze(const PodcastCore::CustomerRevision& revision,
                                                         const PodcastCore::Session& project,
                                                         const std::filesystem::path& root,
                                                         const PipelineCancellation& cancel) {
    revision.validateBaseline(project);
    cancel.check();
    const auto proposals = revision.proposals();
    if (proposals.size() > 5000)
        throw PodcastError("Für die akustische Prüfung höchstens 5.000 Schnittwünsche pro Runde einlesen.");

    // Tokens are collected for every track, not only the one being cut, because the context check
    // further down also needs the words spoken on the others.
    std::map<Base::UUID, std::vector<TranscriptToken>> words;
    for (const auto& track : project.tracks.items())
        words[track.id] = PodcastCore::TranscriptEdits::tokens(project, track.id);
    TrackLevelMeter::Sources sources(project, root);

    std::vector<PodcastCore::AcousticCutAssessment> assessments;
    for (const auto& wish : proposals) {
        cancel.check();
        // Wishes that cannot be applied or tied to a clip get no assessment and are passed over. A
        // cut reaching outside its clip, by contrast, ends the whole analysis with an error.
        if (!wish.canApply() || wish.tokens.empty())
            continue;
        const TranscriptToken& first = wish.tokens.front();
        if (!first.clipID || !first.assetID)
            continue;
        const auto& tracks = project.tracks.items();
        const auto track = std::find_if(tracks.begin(), tracks.end(),
                                        [&](const PodcastCore::Track& t) { return t.id == wish.trackID; });
        if (track == tracks.end())
            continue;
        const Base::UUID clipID = *first.clipID;
        const auto clipIt = std::find_if(track->clips.begin(), track->clips.end(),
                                         [&](const Clip& c) { return c.id == clipID; });
        if (clipIt == track->clips.end())
            continue;
        const Clip& clip = *clipIt;
        const std::int64_t cutStart = wish.start;
        const std::int64_t cutEnd = wish.end;
        if (clip.assetID != *first.assetID || cutStart < clip.start || cutStart >= cutEnd ||
            cutEnd > clip.end())
            throw PodcastError("Ungültiger Schnittbereich.");
        const FloatAudio& audio = sources.audio(clip.assetID);

        // Ids of the words being cut, so that the loop below can tell them from the kept words of
        // the same clip.
        std::set<std::string> keys;
        for (const auto& token : wish.tokens)
            keys.insert(token.id());
        bool keptOverlap = false;
        // The clip edges stand in until a kept word is found on that side. The first such word
        // replaces the default, later ones only bring the limit closer to the cut.
        std::int64_t previousEnd = clip.start;
        std::int64_t nextStart = clip.end();
        bool anyPrevious = false, anyNext = false;
        for (const auto& word : words[track->id]) {
            if (word.clipID != clip.id || keys.count(word.id()) != 0)
                continue;
            // Ranges are half-open: a kept word ending exactly at cutStart does not overlap, it
            // limits the left window instead.
            if (word.start < cutEnd && word.end > cutStart)
                keptOverlap = true;
            if (word.end <= cutStart) {
                previousEnd = anyPrevious ? std::max(previousEnd, word.end) : word.end;
                anyPrevious = true;
            }
            if (word.start >= cutEnd) {
                nextStart = anyNext ? std::min(nextStart, word.start) : word.start;
                anyNext = true;
            }
        }
        // Edges may only move outward, and neither into a kept word nor past the clip. With
        // cutStart at 48000 and the previous word ending at 47700, the reserve alone would reach
        // back to 47424, but the window begins at 47700 and leaves 300 frames to search.
        const std::int64_t startWindow = std::max({cutStart - reserve, previousEnd, clip.start});
        const std::int64_t endWindow = std::min({cutEnd + reserve, nextStart, clip.end()});
        // Maps a timeline frame to a frame of the clip's media file. For a clip starting at 96000
        // with offset 4800, timeline frame 100800 is media frame 9600.
        auto source = [&](std::int64_t f) {
            return static_cast<std::uint64_t>(clip.offset + (f - clip.start));
        };

        const auto frames = static_cast<std::uint64_t>(audio.frames());
        const auto channels = static_cast<std::uint32_t>(audio.channels());
        ZBCutBoundary left{}, right{};
        ZBCutRegion region{};
        // The left search runs from startWindow to cutStart and the right one from cutEnd to
        // endWindow. The region between the original edges is measured separately, to find invalid
        // samples inside the cut.
        if (ZBFindQuietCutBoundary(audio.samples(), frames, channels, source(cutStart), source(startWindow),
                                   source(cutStart), &left, cancel.handle()) == 0 ||
            ZBFindQuietCutBoundary(audio.samples(), frames, channels, source(cutEnd), source(cutEnd),
                                   source(endWindow), &right, cancel.handle()) == 0 ||
            ZBMeasureCutRegion(audio.samples(), frames, channels, source(cutStart), source(cutEnd), &region,
                               cancel.handle()) == 0)
            fail(cancel, "Schnittgrenzen konnten nicht gemessen werden.");

        // Only the wish's own clip has been measured, so a second clip of this track under the cut
        // rules out a suggestion.
        const bool otherClip = std::any_of(track->clips.begin(), track->clips.end(), [&](const Clip& c) {
            return c.id != clip.id && c.start < cutEnd && c.end() > cutStart;
        });
        std::vector<std::string> context;
        for (const auto& other : tracks) {
            if (other.id == track->id || !project.audible(other))
                continue;
            const auto& otherWords = words[other.id];
            const bool speech =
                std::any_of(otherWords.begin(), otherWords.end(),
                            [&](const TranscriptToken& w) { return w.start < cutEnd && w.end > cutStart; });
            // Stays at 0 dB when the track is not routed to one of the subgroups.
            double subgroupDB = 0;
            for (const auto& subgroup : project.subgroups)
                if (subgroup.id == other.route)
                    subgroupDB = subgroup.volumeDB;
            bool sound = false;
            for (const auto& c : other.clips) {
                if (!(c.start < cutEnd && c.end() > cutStart))
                    continue;
                const FloatAudio& otherAudio = sources.audio(c.assetID);
                // Intersects the clip with the cut, so that the media positions passed below stay
                // within the part this clip plays.
                const std::int64_t a = std::max(c.start, cutStart);
                const std::int64_t b = std::min(c.end(), cutEnd);
                ZBCutRegion measured{};
                if (ZBMeasureCutRegion(otherAudio.samples(), static_cast<std::uint64_t>(otherAudio.frames()),
                                       static_cast<std::uint32_t>(otherAudio.channels()),
                                       static_cast<std::uint64_t>(c.offset + (a - c.start)),
                                       static_cast<std::uint64_t>(c.offset + (b - c.start)), &measured,
                                       cancel.handle()) == 0)
                    fail(cancel, "Mehrspurkontext konnte nicht gemessen werden.");
                // Gains add up in dB to estimate the level after clip, track and subgroup volume.
                // A measured -40 dB with a track volume of -3 dB gives -43 and counts as sound,
                // with -6 dB it gives -46 and does not. Invalid samples count as sound whatever
                // the level says.
                if (measured.rmsDB + c.gainDB + other.volumeDB + subgroupDB > -45 ||
                    measured.invalidSamples > 0)
                    sound = true;
            }
            // One message per track at most: transcribed speech takes precedence over mere sound.
            if (speech)
                context.push_back("Gleichzeitig transkribierte Sprache auf „" + other.name +
                                  "“. Andere Spuren bleiben erhalten.");
            else if (sound)
                context.push_back("Zeitgleiches Audiosignal auf „" + other.name +
                                  "“. Gesprächsanschluss vorhören.");
        }

        const bool bothQuiet = left.quiet != 0 && right.quiet != 0;
        const bool invalid = region.invalidSamples > 0 || left.invalidSamples > 0 || right.invalidSamples > 0;
        PodcastCore::AcousticCutAssessment assessment;
        assessment.id = wish.id;
        assessment.trackID = track->id;
        assessment.clipID = clip.id;
        assessment.assetID = clip.assetID;
        assessment.originalStart = cutStart;
        assessment.originalEnd = cutEnd;
        // Any single objection is enough to withhold the suggestion. The wish still gets its
        // assessment, with the original edges as suggested ones and the reasons as messages.
        assessment.canUseSuggestion =
            bothQuiet && !otherClip && context.empty() && !keptOverlap && !wish.warning && !invalid;
        assessment.suggestedStart = cutStart;
        assessment.suggestedEnd = cutEnd;
        if (assessment.canUseSuggestion) {
            // Inverse of source(): back from media to timeline frames. With the clip at 96000 and
            // offset 4800, a quiet frame at 9500 becomes 100700, which is 100 frames before an
            // original edge at 100800.
            assessment.suggestedStart = clip.start + static_cast<std::int64_t>(left.frame) - clip.offset;
            assessment.suggestedEnd = clip.start + static_cast<std::int64_t>(right.frame) - clip.offset;
        }
        assessment.leftRMSDBFS = left.rmsDB;
        assessment.rightRMSDBFS = right.rmsDB;
        auto& messages = assessment.messages;
        if (keptOverlap)
            messages.emplace_back(
                "Wortzeit überlappt ein beibehaltenes Wort. Vor einem Schnitt manuell prüfen.");
        if (wish.warning)
            messages.push_back(*wish.warning);
        if (!bothQuiet)
            messages.emplace_back("Keine ausreichend leise Grenze innerhalb der geschützten Quellreserven. "
                                  "Originalschnitt vorhören.");
        if (invalid)
            messages.emplace_back("Ungültige Samples im geprüften Quellbereich.");
        if (otherClip)
            messages.emplace_back("Ein weiterer Clip derselben Spur überlappt den Schnittbereich.");
        messages.insert(messages.end(), context.begin(), context.end());
        if (assessment.canUseSuggestion)
            messages.emplace_back(
                assessment.changesBoundary()
                    ? "Leisere Grenzen gefunden; Erweiterung ausschließlich in angrenzende "
                      "Wortlücken, maximal 12 ms pro Seite."
                    : "Beide ursprünglichen Schnittgrenzen liegen im geprüften leisen Bereich.");
        assessments.push_back(std::move(assessment));
    }
    // The reference is taken from the same project the measurements were made on, which ties the
    // assessments to that state of the session.
    return PodcastCore::AcousticReview::make(PodcastCore::AudioVerificationReference::capture(project),
                                             std::move(assessments));
}

} // namespace AutopilotCore
