/*
 * Checks and stores the settings by which cameras follow the speakers. Validation has two stages:
 * validate() tests the settings by themselves, and the overload taking a session runs it first and
 * then looks up the linked audio and camera tracks. Decoding checks only shape and keys, so ranges
 * and links remain unchecked until one of the validate methods is called. Each group of rules has
 * its own message, so the order of the checks decides which one the user sees when several are
 * broken.
 */
#include "PodcastCore/Sync/SpeakerFollow.hpp"

#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <cmath>
#include <set>

namespace PodcastCore {

using namespace Base::JSON;

namespace {

const char* const invalidOverlap = "Ungültige Einstellungen für die automatische Totale.";
const char* const overlapNeedsWide = "Für automatische Totale zwei Sprecher und eine eigene Totale zuordnen.";
const char* const invalidLinks = "Ungültige Sprecher-Kamera-Zuordnung oder Schwellwerte.";
const char* const invalidOptionalTimes = "Ungültige Werte für Totale bei Stille oder Zwischenrufe.";
const char* const silenceNeedsWide = "Für die Totale bei Stille eine eigene Totale zuordnen.";
const char* const needsTracks = "Sprecher mit Audio und sichtbare Kameras zuordnen.";

constexpr std::int64_t firstCamera = 1;
constexpr std::int64_t lastCamera = 16;

// NaN and the infinities are refused explicitly, without relying on how the range comparison
// treats them.
bool finiteWithin(double value, ClosedRange range) {
    return std::isfinite(value) && range.contains(value);
}
// Both ends count: 1 and 16 are accepted, 0 and 17 are not.
bool isCameraNumber(std::int64_t camera) {
    return camera >= firstCamera && camera <= lastCamera;
}

// The level map is stored as an object keyed by the track's UUID text.
void encodeThresholds(Value& out, const std::map<Base::UUID, double>& thresholds) {
    setObject(out);
    for (const auto& [track, level] : thresholds)
        put(out, track.text(), level);
}

// Keys are read as plain text first and parsed afterwards, so a bad key can be reported by its own
// text. An empty object gives an empty map.
std::map<Base::UUID, double> decodeThresholds(const Value& in) {
    std::map<std::string, double> raw = decode<std::map<std::string, double>>(in);
    std::map<Base::UUID, double> result;
    for (const auto& [key, level] : raw) {
        auto track = Base::UUID::parse(key);
        if (!track) {
            // rethrowWithKey takes only the key and works on the exception being handled, so the
            // error is thrown and caught on the spot to give it one.
            try {
                fail("keine UUID");
            } catch (...) {
                rethrowWithKey(key);
            }
        }
        // Keys that differ as text may still parse to the same id. emplace then inserts nothing
        // and reports false, and the input is refused instead of one level silently winning.
        if (!result.emplace(*track, level).second) {
            try {
                fail("doppelte Spur");
            } catch (...) {
                rethrowWithKey(key);
            }
        }
    }
    return result;
}

} // namespace

// ---- SpeakerCameraLink ----

void SpeakerCameraLink::toJSON(Value& out) const {
    setObject(out);
    put(out, "audioTrack", audioTrack);
    put(out, "cameraTrack", cameraTrack);
}

SpeakerCameraLink SpeakerCameraLink::fromJSON(const Value& in) {
    requireObject(in);
    SpeakerCameraLink link;
    link.audioTrack = required<Base::UUID>(in, "audioTrack");
    link.cameraTrack = required<std::int64_t>(in, "cameraTrack");
    return link;
}

// ---- SpeakerOverlapSettings ----

void SpeakerOverlapSettings::validate() const {
    // The levels and times are checked even when `enabled` is false, so a disabled block still has
    // to hold values in range.
    for (const auto& entry : thresholds)
        if (!finiteWithin(entry.second, {-72, -12}))
            throw PodcastError(invalidOverlap);
    if (!finiteWithin(attackSeconds, {0.1, 2}) || !finiteWithin(minimumSeconds, {0.5, 10}) ||
        !finiteWithin(releaseSeconds, {0.1, 3}))
        throw PodcastError(invalidOverlap);
}

void SpeakerOverlapSettings::toJSON(Value& out) const {
    setObject(out);
    put(out, "enabled", enabled);
    encodeThresholds(member(out, "thresholds"), thresholds);
    put(out, "attackSeconds", attackSeconds);
    put(out, "minimumSeconds", minimumSeconds);
    put(out, "releaseSeconds", releaseSeconds);
}

SpeakerOverlapSettings SpeakerOverlapSettings::fromJSON(const Value& in) {
    requireObject(in);
    SpeakerOverlapSettings s;
    s.enabled = required<bool>(in, "enabled");
    const Value* thresholds = find(in, "thresholds");
    // An absent member and an explicit null are treated alike, and the pointer must be ruled out
    // as null before it is dereferenced below.
    if (thresholds == nullptr || isNull(*thresholds)) {
        try {
            fail("fehlt");
        } catch (...) {
            rethrowWithKey("thresholds");
        }
    }
    // An error from a single level passes through rethrowWithKey twice, first with the UUID text
    // and then with "thresholds", so the message can name the whole path.
    try {
        s.thresholds = decodeThresholds(*thresholds);
    } catch (...) {
        rethrowWithKey("thresholds");
    }
    s.attackSeconds = required<double>(in, "attackSeconds");
    s.minimumSeconds = required<double>(in, "minimumSeconds");
    s.releaseSeconds = required<double>(in, "releaseSeconds");
    return s;
}

// ---- SpeakerFollowSettings ----

void SpeakerFollowSettings::validate() const {
    if (overlap) {
        overlap->validate();
        // Together with the limit of two links beside a manual camera further down, an enabled
        // overlap needs exactly two speakers and a wide camera of their own.
        if (overlap->enabled && (!manualCamera || links.size() < 2))
            throw PodcastError(overlapNeedsWide);
    }
    if (links.empty() || links.size() > 3)
        throw PodcastError(invalidLinks);
    std::set<Base::UUID> audio;
    std::set<std::int64_t> cameras;
    for (const auto& link : links) {
        // insert reports false for a repeated value, so two speakers cannot share a camera and no
        // audio track can be linked twice.
        if (!audio.insert(link.audioTrack).second || !cameras.insert(link.cameraTrack).second ||
            !isCameraNumber(link.cameraTrack))
            throw PodcastError(invalidLinks);
    }
    // The manual camera must differ from every linked one, which is why the set has to be filled
    // first. It also takes one of three places: three links without it or two with it.
    if (manualCamera &&
        (!isCameraNumber(*manualCamera) || cameras.count(*manualCamera) > 0 || links.size() > 2))
        throw PodcastError(invalidLinks);
    if (!finiteWithin(thresholdDB, thresholdRange) || !finiteWithin(dominanceDB, dominanceRange) ||
        !finiteWithin(holdSeconds, holdRange) || !finiteWithin(attackSeconds, attackRange))
        throw PodcastError(invalidLinks);
    // Both times are optional, and an absent one is not checked. Their ranges are tested before
    // the need for a wide camera, so a bad silence time gives the range message even when no
    // camera is set.
    if ((silenceWideSeconds && !finiteWithin(*silenceWideSeconds, silenceWideRange)) ||
        (interjectionSeconds && !finiteWithin(*interjectionSeconds, interjectionRange)))
        throw PodcastError(invalidOptionalTimes);
    if (silenceWideSeconds && !manualCamera)
        throw PodcastError(silenceNeedsWide);
}

void SpeakerFollowSettings::validate(const Session& session) const {
    // The settings' own rules come first, so the lookups below run over at most three links with
    // distinct tracks.
    validate();
    // A hidden track is treated like a missing one, for linked cameras and the manual camera
    // alike.
    auto visibleCamera = [&](std::int64_t id) {
        for (const auto& track : session.video.tracks)
            if (track.id == id && track.isVisible)
                return true;
        return false;
    };
    for (const auto& link : links) {
        // Camera sound tracks are not speakers' microphones.
        bool hasAudio = false;
        for (const auto& track : session.tracks) {
            // The track also needs at least one clip; an empty one counts as having no audio.
            if (!track.videoTrackID && track.id == link.audioTrack && !track.clips.empty()) {
                hasAudio = true;
                break;
            }
        }
        if (!hasAudio || !visibleCamera(link.cameraTrack))
            throw PodcastError(needsTracks);
    }
    // The manual camera has no audio track of its own, so visibility is all that is asked of it.
    if (manualCamera && !visibleCamera(*manualCamera))
        throw PodcastError(needsTracks);
}

void SpeakerFollowSettings::toJSON(Value& out) const {
    setObject(out);
    put(out, "overlap", overlap);
    put(out, "links", links);
    put(out, "manualCamera", manualCamera);
    put(out, "thresholdDB", thresholdDB);
    put(out, "dominanceDB", dominanceDB);
    put(out, "holdSeconds", holdSeconds);
    put(out, "attackSeconds", attackSeconds);
    put(out, "silenceWideSeconds", silenceWideSeconds);
    put(out, "interjectionSeconds", interjectionSeconds);
}

// Overlap, manual camera, silence time and interjection time may be missing and then stay unset,
// which validate() reads as not in use. The other members have to be present.
SpeakerFollowSettings SpeakerFollowSettings::fromJSON(const Value& in) {
    requireObject(in);
    SpeakerFollowSettings s;
    s.overlap = optional<SpeakerOverlapSettings>(in, "overlap");
    s.links = required<std::vector<SpeakerCameraLink>>(in, "links");
    s.manualCamera = optional<std::int64_t>(in, "manualCamera");
    s.thresholdDB = required<double>(in, "thresholdDB");
    s.dominanceDB = required<double>(in, "dominanceDB");
    s.holdSeconds = required<double>(in, "holdSeconds");
    s.attackSeconds = required<double>(in, "attackSeconds");
    s.silenceWideSeconds = optional<double>(in, "silenceWideSeconds");
    s.interjectionSeconds = optional<double>(in, "interjectionSeconds");
    return s;
}

} // namespace PodcastCore
