#pragma once

#include "Base/JSONCoding.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace PodcastCore {

struct Session;

// A speaker's microphone track and the video track that films them.
struct SpeakerCameraLink {
    Base::UUID audioTrack;
    std::int64_t cameraTrack = 0;

    const Base::UUID& id() const { return audioTrack; }

    bool operator==(const SpeakerCameraLink&) const = default;

    void toJSON(Base::JSON::Value& out) const;
    static SpeakerCameraLink fromJSON(const Base::JSON::Value& in);
};

// The wide shot ("Totale") while two people talk at once.
struct SpeakerOverlapSettings {
    bool enabled = false;
    // Per-speaker talking level in dB; a speaker without an entry uses the main threshold.
    std::map<Base::UUID, double> thresholds;
    double attackSeconds = 0.25;
    double minimumSeconds = 2.0;
    double releaseSeconds = 0.5;

    bool operator==(const SpeakerOverlapSettings&) const = default;

    // Range check of the values; does not look at `enabled`.
    void validate() const;

    void toJSON(Base::JSON::Value& out) const;
    static SpeakerOverlapSettings fromJSON(const Base::JSON::Value& in);
};

struct ClosedRange {
    double lower;
    double upper;
    bool contains(double value) const { return value >= lower && value <= upper; }
};

// Automatic camera switching by speaker.
struct SpeakerFollowSettings {
    std::optional<SpeakerOverlapSettings> overlap;
    // In priority order; the first link's camera opens when nobody speaks yet.
    std::vector<SpeakerCameraLink> links;
    std::optional<std::int64_t> manualCamera;
    double thresholdDB = -38;
    double dominanceDB = 6;
    double holdSeconds = 1.5;
    double attackSeconds = 0.25;
    std::optional<double> silenceWideSeconds;
    std::optional<double> interjectionSeconds;

    static constexpr ClosedRange thresholdRange{-72, -12};
    static constexpr ClosedRange dominanceRange{0, 18};
    static constexpr ClosedRange holdRange{0.5, 10};
    static constexpr ClosedRange attackRange{0.1, 2};
    static constexpr ClosedRange silenceWideRange{1, 30};
    static constexpr ClosedRange interjectionRange{0.3, 5};
    static constexpr double defaultSilenceWideSeconds = 3;
    static constexpr double defaultInterjectionSeconds = 1;

    bool operator==(const SpeakerFollowSettings&) const = default;

    // The value by itself; throws PodcastError at the first failing rule.
    void validate() const;
    // validate(), then the links and the wide camera against the session's tracks.
    void validate(const Session& session) const;

    void toJSON(Base::JSON::Value& out) const;
    static SpeakerFollowSettings fromJSON(const Base::JSON::Value& in);
};

} // namespace PodcastCore
