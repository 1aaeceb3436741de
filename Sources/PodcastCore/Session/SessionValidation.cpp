/*
 * Checks a whole session against its rules and throws a PodcastError with a German message at the
 * first one broken. Session::validate() runs the checks in a fixed order, from settings and video
 * through tracks, assets and clips to transcripts, reviews and chapters. Later checks lean on
 * earlier ones: clip checks need unique asset ids and sensible asset lengths. Nothing is repaired
 * or changed, so a session that fails is left as it was.
 */
#include "PodcastCore/Session/Session.hpp"

#include "PodcastCore/Editing/TrackLayout.hpp"
#include "PodcastCore/Editing/ClipColors.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Review/ReviewValidation.hpp"
#include "PodcastCore/Session/TimeBase.hpp"
#include "PodcastCore/Transcript/FlatHashSet.hpp"

#include <cmath>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace PodcastCore {

namespace {

// The test for finite values comes first, so NaN and infinities are refused whatever the limits.
bool finiteWithin(double value, double low, double high) {
    return std::isfinite(value) && value >= low && value <= high;
}

// Only a current link to a video track counts; a track that carries just detachedVideoTrackID is
// treated as ordinary audio.
bool isCameraSound(const Track& track) {
    return track.videoTrackID.has_value();
}

// Whole-string match of ^[A-Za-z0-9_-]+\.f32$ (no line break accepted before the end).
bool isRawAudioFileName(const std::string& name) {
    constexpr std::string_view suffix = ".f32";
    // A name no longer than the suffix is refused, so ".f32" alone does not pass.
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    for (std::size_t i = 0; i + suffix.size() < name.size(); ++i) {
        char c = name[i];
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '-';
        if (!ok)
            return false;
    }
    return true;
}

// Separators are tested on the bytes, so that a combining mark after a "/" cannot hide it.
bool isValidOriginalFileName(const std::string& name) {
    // The limit is in bytes, not characters. "." and ".." are refused because they name folders.
    if (name.empty() || name.size() > 240 || name == "." || name == "..")
        return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == ':' || c == '\0')
            return false;
    return true;
}

void validateProject(const Session& s) {
    if (s.version != Session::currentVersion || s.sampleRate != sessionRate ||
        !finiteWithin(s.masterDB, -60, 6) || s.assets.size() > 10000 || s.chapters.size() > 10000)
        throw PodcastError("Ungültiges oder nicht unterstütztes Projekt.");
}

void validateTrackCounts(const Session& s) {
    if (s.monoCount() > 8 || s.stereoCount() > 4)
        throw PodcastError("Maximal 8 Mono- und 4 Stereospuren sind erlaubt.");
    // The two counts above say nothing about other widths, so a track with, say, 6 channels is
    // caught here. Later checks can rely on 1 or 2.
    for (const auto& track : s.tracks)
        if (track.channels != 1 && track.channels != 2)
            throw PodcastError("Maximal 8 Mono- und 4 Stereospuren sind erlaubt.");
}

void validateCameraSoundTracks(const Session& s) {
    const char* message = "Ungültige Kamera-Tonspur.";
    if (s.tracks.size() > 28)
        throw PodcastError(message);
    std::set<std::int64_t> videoTracks;
    for (const auto& track : s.tracks) {
        if (!isCameraSound(track))
            continue;
        // A video track may have at most one camera sound track; a second one with the same link
        // fails to insert.
        if (!videoTracks.insert(*track.videoTrackID).second)
            throw PodcastError(message);
        bool known = false;
        for (const auto& v : s.video.tracks)
            known = known || v.id == *track.videoTrackID;
        if (!known)
            throw PodcastError(message);
    }
    // Camera sound is always stereo and cannot be armed for recording.
    for (const auto& track : s.tracks)
        if (isCameraSound(track) && (track.channels != 2 || track.armed))
            throw PodcastError(message);
}

void validateOriginalSound(const Session& s) {
    for (const auto& videoAsset : s.video.assets) {
        if (!videoAsset.audioAssetID)
            continue;
        auto audio = s.asset(*videoAsset.audioAssetID);
        // The sound must cover the picture exactly, frame for frame, so that one offset and length
        // fit both when their clips are compared.
        if (!audio || audio->channels != 2 || audio->frames != videoAsset.duration)
            throw PodcastError("Originalton fehlt oder passt nicht zur Videodauer.");
    }
}

void validateCameraSoundClips(const Session& s) {
    const char* message = "Bild und Originalton müssen gemeinsam geschnitten oder verschoben werden.";
    for (const auto& track : s.tracks) {
        if (!isCameraSound(track))
            continue;
        std::vector<std::pair<VideoClip, Base::UUID>> linked; // clip and the audio asset of its picture
        for (const auto& clip : s.video.clipsOn(*track.videoTrackID)) {
            // A picture clip whose sound was detached has no partner on the camera track and must
            // not be expected there.
            if (clip.audioDetached)
                continue;
            auto asset = s.video.asset(clip.assetID);
            if (asset && asset->audioAssetID)
                linked.emplace_back(clip, *asset->audioAssetID);
        }
        std::unordered_map<Base::UUID, const Clip*> byID(track.clips.size());
        for (const auto& clip : track.clips)
            byID[clip.id] = &clip; // a later clip with the same id replaces an earlier one
        // Comparing both sizes catches missing, surplus and duplicate sound clips. Three picture
        // clips against three sound clips, two of which share an id, leave only two entries in
        // byID and are refused.
        if (linked.size() != track.clips.size() || byID.size() != linked.size())
            throw PodcastError(message);
        for (const auto& [video, audioAsset] : linked) {
            auto it = byID.find(video.id);
            if (it == byID.end())
                throw PodcastError(message);
            const Clip& a = *it->second;
            // Picture and sound clips are partners by id and must agree in asset, start, offset
            // and length. An edit that moves or trims one has to do the same to the other.
            if (a.assetID != audioAsset || a.start != video.start || a.offset != video.offset ||
                a.length != video.length)
                throw PodcastError(message);
        }
    }
}

void validateSubgroups(const Session& s) {
    std::set<std::int64_t> ids;
    for (const auto& g : s.subgroups)
        ids.insert(g.id);
    // The size test is needed beside the set, which hides duplicates: ids 1, 2, 3, 4, 4 form the
    // right set but make five groups.
    bool ok = s.subgroups.size() == 4 && ids == std::set<std::int64_t>{1, 2, 3, 4};
    for (const auto& g : s.subgroups)
        ok = ok && finiteWithin(g.volumeDB, -60, 6) && finiteWithin(g.pan, -1, 1);
    if (!ok)
        throw PodcastError("Das Projekt benötigt genau vier gültige Subgruppen.");
}

void validateUniqueIDs(const Session& s) {
    std::size_t clipCount = 0;
    for (const auto& t : s.tracks)
        clipCount += t.clips.size();
    // Assets, tracks and clips each have their own set, so ids need to be unique only within their
    // kind. Clip ids, however, must be unique across all tracks, not just within one.
    FlatHashSet<Base::UUID> assets(s.assets.size()), tracks(s.tracks.size()), clips(clipCount);
    bool ok = true;
    for (const auto& a : s.assets)
        ok = ok && assets.insert(a.id);
    for (const auto& t : s.tracks) {
        ok = ok && tracks.insert(t.id);
        for (const auto& c : t.clips)
            ok = ok && clips.insert(c.id);
    }
    if (!ok)
        throw PodcastError("Doppelte Projekt-IDs.");
}

void validateAssets(const Session& s) {
    for (const auto& asset : s.assets) {
        if (asset.originalFile && !isValidOriginalFileName(*asset.originalFile))
            throw PodcastError("Ungültige Original-Audiodatei.");
        // At least one frame is required, which also lets the clip check assume a non-empty
        // source.
        bool ok = isRawAudioFileName(asset.filename) && asset.frames >= 1 &&
                  asset.frames <= maximumSpanFrames && (asset.channels == 1 || asset.channels == 2) &&
                  asset.waveform.size() <= 8192;
        for (float v : asset.waveform)
            ok = ok && std::isfinite(v);
        if (!ok)
            throw PodcastError("Ungültige Audiodatei im Projekt.");
    }
}

bool validClip(const Clip& c, const AudioAsset& asset) {
    // Written so that no stored value can overflow: every difference below has both operands in range.
    if (c.start < 0 || c.start > maximumSpanFrames)
        return false;
    if (c.offset < 0 || c.offset >= asset.frames)
        return false;
    // The offset is already known to lie inside the asset, so the difference is at least 1. With
    // 1000 frames and offset 900, a length of up to 100 is accepted.
    if (c.length <= 0 || c.length > asset.frames - c.offset)
        return false;
    // The fade-in is compared with the length first, so the subtraction cannot go negative. The
    // two fades may meet but not overlap: length 100 with a fade-in of 60 allows a fade-out of up
    // to 40.
    if (c.fadeIn < 0 || c.fadeOut < 0 || c.fadeIn > c.length || c.fadeOut > c.length - c.fadeIn)
        return false;
    return finiteWithin(c.gainDB, -60, 60);
}

void validateTracks(const Session& s) {
    for (const auto& track : s.tracks) {
        // A track split off from a video track must be stereo and cannot be linked to a video
        // track at the same time.
        if (track.detachedVideoTrackID &&
            (*track.detachedVideoTrackID < 1 || *track.detachedVideoTrackID > 16 || track.videoTrackID ||
             track.channels != 2))
            throw PodcastError("Ungültige getrennte Video-Audiospur.");
        // inputChannel + channels <= 256, in a form that cannot overflow.
        bool ok = finiteWithin(track.displayHeight, 64, 640) && track.route >= 0 && track.route <= 4 &&
                  finiteWithin(track.volumeDB, -60, 6) && finiteWithin(track.pan, -1, 1) &&
                  track.inputChannel >= 0 && track.channels <= 256 &&
                  track.inputChannel <= 256 - track.channels && TrackOutputs::isValid(track.hardwareOutput) &&
                  track.clips.size() <= 10000;
        // The input test covers the last channel used: a stereo track may start at input channel
        // 254 at most, a mono track at 255.
        if (!ok)
            throw PodcastError("Ungültige Spur oder Routing-Ziel.");
        for (const auto& clip : track.clips) {
            if (clip.color && !AudioClipColor::isPaletteID(*clip.color))
                throw PodcastError("Ungültige Clipfarbe.");
            // Looked up in place: a copy would clone the asset's waveform once per clip.
            const AudioAsset* asset = s.findAsset(clip.assetID);
            // A clip whose asset is not in the pool is refused the same way as one with bad
            // ranges, so the asset can be used freely below.
            if (asset == nullptr || !validClip(clip, *asset))
                throw PodcastError("Ungültiger Clip.");
            if (asset->channels != track.channels)
                throw PodcastError("Mono-/Stereoformat passt nicht zur Spur: " + track.name);
        }
    }
}

} // namespace

void Session::validate() const {
    if (audioConfiguration)
        audioConfiguration->validate();
    video.validate();
    if (speakerFollow)
        speakerFollow->validate();
    // The order also decides which message appears when several rules are broken, since the first
    // failure ends the run.
    EditGroupEdits::validate(*this);
    validateProject(*this);
    validateTrackCounts(*this);
    validateCameraSoundTracks(*this);
    validateOriginalSound(*this);
    validateCameraSoundClips(*this);
    validateSubgroups(*this);
    // Runs before the track check, because findAsset() returns the first match and would hide a
    // second asset with the same id.
    validateUniqueIDs(*this);
    validateAssets(*this);
    validateTracks(*this);
    validateSessionInserts(*this);
    validateAutopilot();
    validateSourceTranscripts();
    validateCustomerReviews();
    validateDeliveryReports();
    for (const auto& chapter : chapters)
        if (chapter.position < 0 || chapter.position > maximumSpanFrames)
            throw PodcastError("Ungültige Kapitelposition.");
}

void Session::validateSourceTranscripts() const {
    const char* tooMany = "Zu viele oder doppelte Quelltranskripte.";
    // The limit grows with the pool, so a session without assets may hold no source transcripts.
    if (sourceTranscripts.size() > 29 * assets.size())
        throw PodcastError(tooMany);
    std::unordered_set<std::string> ids;
    for (const auto& t : sourceTranscripts)
        if (!ids.insert(t.id()).second)
            throw PodcastError(tooMany);
    if (sourceTranscripts.empty())
        return;
    // The limit applies to all transcripts together and is tested before any single word is
    // examined: two transcripts of 120000 words each are refused.
    std::size_t words = 0;
    for (const auto& t : sourceTranscripts) {
        words += t.words.size();
        if (words > 200000)
            throw PodcastError(tooMany);
    }
    for (const auto& t : sourceTranscripts) {
        // The transcript must belong to an asset of the session, whose length bounds the issue and
        // word times below.
        auto asset = this->asset(t.assetID);
        if (!asset || t.engine.size() > 200 || t.locale.size() > 40)
            throw PodcastError("Ungültiges Quelltranskript.");
        // A fresh set for each transcript, so word ids may recur in different transcripts.
        FlatHashSet<Base::UUID> wordIDs(t.words.size());
        for (const auto& w : t.words)
            if (!wordIDs.insert(w.id))
                throw PodcastError("Ungültiges Quelltranskript.");
        if (t.issues.size() > 10000)
            throw PodcastError("Zu viele Transkript-Prüfstellen.");
        // Issue ranges are half-open and not empty: the end may equal the asset's frame count.
        // Unlike words, issues need not be in order.
        for (const auto& issue : t.issues)
            if (!(issue.start >= 0 && issue.start < issue.end && issue.end <= asset->frames &&
                  !issue.message.empty() && issue.message.size() <= 2000))
                throw PodcastError("Ungültige Transkript-Prüfstelle.");
        std::int64_t previous = 0;
        for (const auto& w : t.words) {
            bool ok = w.start >= previous && w.start >= 0 && w.start < w.end && w.end <= asset->frames &&
                      std::isfinite(w.confidence) && w.confidence >= 0 && w.confidence <= 1 &&
                      !w.text.empty() && w.text.size() <= 1000;
            if (!ok)
                throw PodcastError("Ungültige Wort-Zeitstempel im Quelltranskript.");
            // Remembers the start, not the end, so words may overlap or start together but never
            // go backwards. After words at 0 to 100 and 50 to 120, a word starting at 40 is
            // refused.
            previous = w.start;
        }
    }
}

} // namespace PodcastCore

namespace PodcastCore {
void Session::validateAutopilot() const {
    // The namespace must be written out: inside the class the bare name finds this member, which
    // takes no argument, and hides the free function. The two methods below do the same.
    PodcastCore::validateAutopilot(*this);
}
void Session::validateCustomerReviews() const {
    PodcastCore::validateCustomerReviews(*this);
}
void Session::validateDeliveryReports() const {
    PodcastCore::validateDeliveryReports(*this);
}
} // namespace PodcastCore
