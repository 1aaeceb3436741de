#pragma once

// Silence between speech removed from each microphone track in place: settings with their German range
// messages, the measurement the silence analyzer fills, the planner of removals per track, and the edit
// that splits the clips around them with short fades. Nothing moves in time.

#include "Base/UUID.hpp"
#include "PodcastCore/Assistant/AssistantTracks.hpp"
#include "PodcastCore/Cleanup/FillerPlan.hpp"
#include "PodcastCore/Editing/EditGroup.hpp"
#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace PodcastCore {

struct SilenceSettings {
    static constexpr double defaultThresholdDB = -45;
    static constexpr double defaultMinimumSilence = 0.5;
    static constexpr double defaultMinimumSound = 0.08;
    static constexpr double defaultPreRoll = 0.1;
    static constexpr double defaultPostRoll = 0.2;
    static constexpr double defaultFade = 0.01;
    static constexpr ClosedRange thresholdRange{-70, -20};
    static constexpr ClosedRange minimumSilenceRange{0.1, 10};
    static constexpr ClosedRange minimumSoundRange{0.02, 0.5};
    static constexpr ClosedRange preRollRange{0, 1};
    static constexpr ClosedRange postRollRange{0, 2};
    static constexpr ClosedRange fadeRange{0.001, 0.05};

    double thresholdDB = defaultThresholdDB;
    double minimumSilenceSeconds = defaultMinimumSilence;
    double minimumSoundSeconds = defaultMinimumSound;
    double preRollSeconds = defaultPreRoll;
    double postRollSeconds = defaultPostRoll;
    double fadeSeconds = defaultFade;
    AssistantTracks tracks;
    bool selectionOnly = false;
    bool wholeSession = false;
    std::optional<std::vector<Base::UUID>> trackIDs;
    std::optional<EditRange> range;

    // Every field but wholeSession, which is false.
    static SilenceSettings make(double thresholdDB, double minimumSilenceSeconds, double minimumSoundSeconds,
                                double preRollSeconds, double postRollSeconds, double fadeSeconds,
                                AssistantTracks tracks, bool selectionOnly,
                                std::optional<std::vector<Base::UUID>> trackIDs,
                                std::optional<EditRange> range);

    // The message of the first setting outside its range (NaN is outside), in a fixed order.
    std::optional<std::string> outOfRange() const;
    // Both need the same measurement: the same tracks in the same order and the same range.
    bool measuresLike(const SilenceSettings& other) const;
    // These settings with the other's six numbers.
    SilenceSettings withValues(const SilenceSettings& other) const;

    bool operator==(const SilenceSettings&) const = default;
};

// German number texts: "−12,3 dBFS" (U+2212), "0,05 s", "600 ms".
namespace SilenceText {
std::string decibels(double value);
std::string seconds(double value);
std::string milliseconds(double value);
} // namespace SilenceText

struct SilenceMeasurement {
    struct Track {
        Base::UUID id;
        std::string name;
        std::vector<float> levels;       // dBFS per block from origin; −200 where no clip covers it
        std::vector<EditRange> coverage; // merged, ascending
        std::vector<EditRange> words;
        bool operator==(const Track&) const = default;
    };
    using Locked = FillerMeasurement::Locked;

    std::int64_t origin = 0;
    std::int64_t end = 0;
    std::int64_t blockFrames = 480;
    EditRange range;
    std::vector<Track> tracks;
    std::vector<Locked> locked;

    bool operator==(const SilenceMeasurement&) const = default;
};

struct SilencePlan {
    struct Track {
        Base::UUID id;
        std::string name;
        std::vector<EditRange> removals;
        std::int64_t protectedWords = 0;
        std::int64_t audioFrames = 0;

        std::int64_t removedFrames() const;
        std::int64_t removedPercent() const; // rounded half away from zero; 0 without audio
        bool operator==(const Track&) const = default;
    };

    SilenceSettings settings;
    std::vector<Track> tracks;
    std::vector<SilenceMeasurement::Locked> locked;

    // Track → removals, for the tracks not excluded that have any.
    std::map<Base::UUID, std::vector<EditRange>> removals(const std::set<Base::UUID>& excluding) const;
    std::int64_t count(const std::set<Base::UUID>& excluding) const;
    std::int64_t removedFrames(const std::set<Base::UUID>& excluding) const;

    bool operator==(const SilencePlan&) const = default;
};

namespace SilenceDetection {

inline constexpr std::int64_t blockFrames = 480;
inline constexpr std::int64_t smallestRemoval = 480;

struct TrackRemovals {
    std::vector<EditRange> removals;
    std::int64_t protectedWords = 0;
    bool operator==(const TrackRemovals&) const = default;
};

TrackRemovals removals(const std::vector<float>& levels, std::int64_t origin, std::int64_t end,
                       std::int64_t blockFrames, const std::vector<EditRange>& coverage,
                       const std::vector<EditRange>& words, const EditRange& range,
                       const SilenceSettings& settings);
SilencePlan plan(const SilenceMeasurement& measurement, const SilenceSettings& settings);

} // namespace SilenceDetection

namespace SilenceStripping {

inline constexpr std::size_t maximumClips = 10000;

// Splits the clips of each listed track around its removals, with `fade` frames at every new edge, and
// validates the result; throws PodcastError and leaves the input as it was. Entries are taken in the
// session's track order, so one input always reports the same error.
Session apply(const std::map<Base::UUID, std::vector<EditRange>>& removals, std::int64_t fade,
              const Session& session);
// The pieces of one clip that the removals (sorted, not overlapping) leave, in time order.
std::vector<Clip> pieces(const Clip& clip, const std::vector<EditRange>& removing, std::int64_t fade);
// The stretches of [lower, upper] that the track's clips cover, merged and ascending.
std::vector<EditRange> coverage(const Track& track, std::int64_t lower, std::int64_t upper);
// The first locked edit group that holds the audio track.
std::optional<EditGroup> lockedGroup(const Base::UUID& trackID, const Session& session);
std::vector<Track> microphoneTracks(const Session& session);

} // namespace SilenceStripping

} // namespace PodcastCore
