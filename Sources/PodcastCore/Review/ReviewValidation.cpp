/*
 * Checks the review data of a session and throws at the first rule that is broken, leaving the
 * session unchanged. Three independent entry points cover gain automation with transcripts,
 * markers and the autopilot run, then the customer rounds, then the delivery reports. The order of
 * the checks decides which message a session with several faults gets. Clips and source ranges are
 * tested against an asset index that validateAutopilot builds once and hands on.
 */
#include "PodcastCore/Review/ReviewValidation.hpp"

#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

namespace PodcastCore {

namespace {

// The first asset with each id counts.
std::unordered_map<Base::UUID, const AudioAsset*> assetIndex(const Session& session) {
    // emplace leaves an existing entry alone, which keeps the first asset. The pointers lead into
    // session.assets and hold only while that vector is unchanged.
    std::unordered_map<Base::UUID, const AudioAsset*> index;
    index.reserve(session.assets.size());
    for (const auto& asset : session.assets)
        index.emplace(asset.id, &asset);
    return index;
}

const AudioAsset* findAsset(const std::unordered_map<Base::UUID, const AudioAsset*>& index,
                            const Base::UUID& id) {
    auto it = index.find(id);
    return it == index.end() ? nullptr : it->second;
}

// offset + length <= frames without overflowing.
bool fitsInside(std::int64_t offset, std::int64_t length, std::int64_t frames) {
    // With offset at the 64-bit maximum and length 1 a plain sum would be undefined behaviour; the
    // builtin reports the overflow and the result is false. 100 + 50 fits into 150 frames but not
    // into 149.
    std::int64_t end = 0;
    return !__builtin_add_overflow(offset, length, &end) && end <= frames;
}

// The null test comes first, so an unknown asset id gives false before asset->frames is read.
bool clipSourceValid(const Clip& clip, const AudioAsset* asset) {
    return asset != nullptr && clip.offset >= 0 && clip.length > 0 &&
           fitsInside(clip.offset, clip.length, asset->frames);
}

// Being a function, it evaluates its condition on each call, so callers can insert into a set
// inside it and test for duplicates in one step.
void check(bool condition, const char* message) {
    if (!condition)
        throw PodcastError(message);
}

// Shared by transcripts and markers, so the message does not tell which of the two failed.
constexpr const char* transcriptOrMarker = "Ungültiges Transkript oder Review-Marker.";
constexpr const char* sourceAnchor = "Ungültiger Quellanker einer Transkript-Prüfstelle.";
constexpr const char* autopilotState = "Ungültiger Autopilot-Zustand.";
constexpr const char* syncSource = "Autopilot-Syncquelle fehlt.";
constexpr const char* originalSource = "Autopilot-Originalquelle fehlt.";

void validateTranscripts(const Session& session) {
    const auto& transcripts = session.transcripts;
    check(transcripts.size() <= 12, transcriptOrMarker);
    // A second transcript for the same track fails here; whether the track exists is tested
    // afterwards.
    std::unordered_set<Base::UUID> seen;
    for (const auto& t : transcripts)
        check(seen.insert(t.trackID).second, transcriptOrMarker);
    std::unordered_set<Base::UUID> trackIDs;
    for (const auto& track : session.tracks)
        trackIDs.insert(track.id);
    for (const auto& t : transcripts) {
        check(trackIDs.count(t.trackID) == 1, transcriptOrMarker);
        check(t.words.size() <= 200'000, transcriptOrMarker);
        for (const auto& w : t.words) {
            // A word needs a positive length: start 5 with end 5 fails.
            check(w.start >= 0 && w.start < w.end, transcriptOrMarker);
            check(std::isfinite(w.confidence) && w.confidence >= 0 && w.confidence <= 1, transcriptOrMarker);
            // size() counts bytes, so an umlaut in UTF-8 uses two of the 1000.
            check(w.text.size() <= 1000, transcriptOrMarker);
        }
    }
}

void validateMarkers(const Session& session,
                     const std::unordered_map<Base::UUID, const AudioAsset*>& assets) {
    const auto& markers = session.reviewMarkers;
    check(markers.size() <= 100'000, transcriptOrMarker);
    // This loop finishes before the first anchor is looked at, so a bad range in the last marker
    // is reported ahead of a bad anchor in the first.
    for (const auto& m : markers)
        check(m.start >= 0 && m.end >= m.start && m.message.size() <= 4000, transcriptOrMarker);
    for (const auto& m : markers) {
        if (!m.sourceRange)
            continue;
        const auto& range = *m.sourceRange;
        const AudioAsset* asset = findAsset(assets, range.assetID);
        check(asset != nullptr && range.start >= 0 && range.start < range.end && range.end <= asset->frames,
              sourceAnchor);
    }
}

void validateRun(const AutopilotRun& run, const std::unordered_map<Base::UUID, const AudioAsset*>& assets) {
    run.preset.validate();
    GainPoint::validate(run.masterBefore);
    GainPoint::validate(run.masterResult);

    check(run.baseline.size() <= 12, autopilotState);
    std::unordered_set<Base::UUID> baselineTracks;
    for (const auto& b : run.baseline)
        check(baselineTracks.insert(b.trackID).second, autopilotState);
    check(run.syncEdits.size() <= 12 && run.voiceEdits.size() <= 12, autopilotState);
    // The offset only has to be finite and may be negative. The ratio may lie at most 0.005 from 1
    // on either side.
    for (const auto& edit : run.syncEdits) {
        check(std::isfinite(edit.offsetSamples), autopilotState);
        check(std::isfinite(edit.rateRatio) && edit.rateRatio >= 0.995 && edit.rateRatio <= 1.005,
              autopilotState);
        check(std::isfinite(edit.confidence) && edit.confidence >= 0 && edit.confidence <= 1, autopilotState);
    }
    for (const auto& edit : run.voiceEdits)
        GainPoint::validate(edit.points);

    // An aligned clip needs a mono asset and a start of at least 0. The null test has to stay in
    // front of the channel count, which reads the asset.
    for (const auto& edit : run.syncEdits) {
        for (const auto& clip : edit.alignedClips) {
            const AudioAsset* asset = findAsset(assets, clip.assetID);
            check(asset != nullptr && asset->channels == 1 && clip.start >= 0 && clipSourceValid(clip, asset),
                  syncSource);
        }
    }
    // For baseline clips the source span alone is tested, with neither channel count nor start.
    for (const auto& b : run.baseline) {
        GainPoint::validate(b.automation);
        for (const auto& clip : b.clips)
            check(clipSourceValid(clip, findAsset(assets, clip.assetID)), originalSource);
    }
}

// ---- customer reviews ----

constexpr const char* tooManyRounds =
    "Zu viele gespeicherte Kundenkorrekturen. Alte Runden vor neuen Importen entfernen.";
constexpr const char* invalidRound = "Ungültige Korrekturrunde.";
constexpr const char* invalidWordData = "Ungültige Word-Schnittdaten.";
constexpr const char* invalidComment = "Ungültiger Kundenkommentar.";
constexpr const char* invalidAcoustic = "Ungültige akustische Schnittprüfung.";

void validateRound(const CustomerRevision& round) {
    check(!round.documents.empty() && round.documents.size() <= 8 && round.tasks.size() <= 20'000,
          invalidRound);
    // Gathered over all documents first, because a selected id may name a proposal from any
    // document of the round.
    std::unordered_set<Base::UUID> proposalIDs;
    for (const auto& d : round.documents)
        for (const auto& p : d.plan.proposals)
            proposalIDs.insert(p.id);
    for (const auto& id : round.selected)
        check(proposalIDs.count(id) == 1, invalidRound);
    std::unordered_set<Base::UUID> taskIDs;
    for (const auto& t : round.tasks)
        check(taskIDs.insert(t.id).second, invalidRound);

    for (const auto& d : round.documents) {
        // Only manifest version 1 is accepted, so supporting another one means changing this test.
        check(d.filename.size() <= 2000 && d.plan.manifest.version == 1, invalidWordData);
        for (const auto& p : d.plan.proposals)
            check(p.start >= 0 && p.start < p.end && p.text.size() <= 1'000'000, invalidWordData);
    }

    for (const auto& t : round.tasks)
        check(t.message.size() <= 128'000 && t.start >= 0 && t.end >= t.start, invalidComment);

    if (!round.acousticReview)
        return;
    const AcousticReview& review = *round.acousticReview;
    check(review.audioReference.size() <= 8'388'608 && review.assessments.size() <= 5000, invalidAcoustic);
    // Keeps for each assessment whether its suggestion may be used; emplace fails on a repeated
    // id. An entry in useSuggestions must then name a known assessment that allows it.
    std::unordered_map<Base::UUID, bool> usable;
    for (const auto& a : review.assessments)
        check(usable.emplace(a.id, a.canUseSuggestion).second, invalidAcoustic);
    for (const auto& id : review.useSuggestions) {
        auto it = usable.find(id);
        check(it != usable.end() && it->second, invalidAcoustic);
    }
    for (const auto& a : review.assessments) {
        check(a.originalStart >= 0 && a.originalStart < a.originalEnd, invalidAcoustic);
        // A suggested range may be empty while the original may not: 10 to 10 passes only as a
        // suggestion.
        check(a.suggestedStart >= 0 && a.suggestedEnd >= a.suggestedStart, invalidAcoustic);
        check(std::isfinite(a.leftRMSDBFS) && std::isfinite(a.rightRMSDBFS), invalidAcoustic);
        check(a.messages.size() <= 30, invalidAcoustic);
        for (const auto& message : a.messages)
            check(message.size() <= 4000, invalidAcoustic);
    }
}

// ---- delivery reports ----

constexpr const char* tooManyReports =
    "Zu viele oder doppelte Exportberichte. Alte Berichte vor weiteren Prüfungen entfernen.";
constexpr const char* invalidReport = "Ungültiger Export-Prüfbericht.";

// Upper-case digits fail, so one digest has just one accepted spelling.
bool isLowerHexDigest(const std::string& text) {
    if (text.size() != 64)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

void validateReport(const DeliveryReport& r) {
    check(r.sampleRate >= 8000 && r.sampleRate <= 192'000, invalidReport);
    check(r.channels == 1 || r.channels == 2, invalidReport);
    check(r.decodedFrames >= 1 && r.expectedFrames >= 1 && r.fileBytes >= 1, invalidReport);
    check(r.filePath.size() <= 16'000, invalidReport);
    check(isLowerHexDigest(r.fileSHA256), invalidReport);
    // Only the size is limited here; whether the reference fits the session is left to
    // DeliveryReport::matches.
    check(r.audioReference.size() <= 8'388'608, invalidReport);
    check(r.findings.size() <= 10'020, invalidReport);
    std::unordered_set<Base::UUID> ids;
    for (const auto& f : r.findings)
        check(ids.insert(f.id).second, invalidReport);
    // Minus infinity, the decibel level of pure silence, fails as well, so a report has to carry a
    // finite value for it.
    const auto& m = r.measurement;
    check(std::isfinite(m.integratedLUFS) && std::isfinite(m.truePeakDBTP) &&
              std::isfinite(m.samplePeakDBFS) && std::isfinite(m.noiseFloorDBFS),
          invalidReport);
    // end may equal decodedFrames but not exceed it: with 48000 frames, 47000 to 48000 passes and
    // 47000 to 48001 fails.
    for (const auto& f : r.findings)
        check(f.start >= 0 && f.end >= f.start && f.end <= r.decodedFrames && f.message.size() <= 32'000,
              invalidReport);
}

} // namespace

void validateAutopilot(const Session& session) {
    GainPoint::validate(session.masterAutomation);
    for (const auto& track : session.tracks)
        GainPoint::validate(track.gainAutomation);
    validateTranscripts(session);
    // Built after the transcripts, which need no assets, and shared by the marker and run checks.
    auto assets = assetIndex(session);
    validateMarkers(session, assets);
    if (session.autopilot)
        validateRun(*session.autopilot, assets);
}

void validateCustomerReviews(const Session& session) {
    const auto& rounds = session.customerRevisions;
    check(rounds.size() <= 100, tooManyRounds);
    std::unordered_set<Base::UUID> ids;
    for (const auto& r : rounds)
        check(ids.insert(r.id).second, tooManyRounds);
    // The limit applies to the sum over all documents of all rounds: 100 rounds with 3000 anchors
    // each just pass, one anchor more fails.
    std::size_t anchors = 0;
    for (const auto& r : rounds)
        for (const auto& d : r.documents)
            anchors += d.plan.manifest.anchors.size();
    check(anchors <= 300'000, tooManyRounds);
    for (const auto& r : rounds)
        validateRound(r);
}

void validateDeliveryReports(const Session& session) {
    const auto& reports = session.deliveryReports;
    // Count and duplicate ids are tested before any report's content, so their message wins when a
    // report is invalid too.
    check(reports.size() <= 50, tooManyReports);
    std::unordered_set<Base::UUID> ids;
    for (const auto& r : reports)
        check(ids.insert(r.id).second, tooManyReports);
    for (const auto& r : reports)
        validateReport(r);
}

} // namespace PodcastCore
