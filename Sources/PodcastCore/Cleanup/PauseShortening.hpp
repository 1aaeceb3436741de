#pragma once

// Long pauses in which every microphone track is quiet, shortened to a target length by cutting out their
// middle and closing the gap on every audio and video track ("ripple"). Detection primitives, the analysis
// result the pause analyzer fills, and the one ripple edit that applies the accepted cuts.

#include "Base/UUID.hpp"
#include "PodcastCore/Editing/EditGroup.hpp"
#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Video/VideoFormats.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace PodcastCore {

struct PauseSettings {
    static constexpr double defaultMinimum = 1.5;
    static constexpr double defaultTarget = 0.5;
    static constexpr double defaultThresholdDB = -45;

    double minimumSeconds = defaultMinimum;
    double targetSeconds = defaultTarget;
    double thresholdDB = defaultThresholdDB;
    bool selectionOnly = false;
    bool wholeSession = false;
    std::optional<EditRange> range;

    // wholeSession is always false.
    static PauseSettings make(double minimumSeconds, double targetSeconds, double thresholdDB,
                              bool selectionOnly, std::optional<EditRange> range);

    bool operator==(const PauseSettings&) const = default;
};

struct PauseCandidate {
    struct Skip {
        enum class Kind { word, noQuietEdge, tooShort };
        Kind kind = Kind::noQuietEdge;
        std::string word; // the word's text for `word`
        static Skip wordInCut(std::string text) { return {Kind::word, std::move(text)}; }
        static Skip noQuietEdge() { return {Kind::noQuietEdge, {}}; }
        static Skip tooShort() { return {Kind::tooShort, {}}; }
        bool operator==(const Skip&) const = default;
    };

    std::int64_t id = 0;
    EditRange pause;
    std::optional<EditRange> cut; // none exactly when skipped
    std::optional<Skip> skip;

    // The pause length that stays after the cut.
    std::int64_t remaining() const;
    // "Keine leise Schnittkante", "Kürzer als ein Videobild", "Wort „äh“ im Schnittbereich"; none unskipped.
    std::optional<std::string> reason() const;

    bool operator==(const PauseCandidate&) const = default;
};

struct PauseAnalysisResult {
    PauseSettings settings;
    std::vector<Base::UUID> tracks;
    std::vector<PauseCandidate> candidates;
    std::optional<std::string> lockedGroup;

    // The cuts of the candidates that are neither excluded nor skipped, in candidate order.
    std::vector<EditRange> cuts(const std::set<std::int64_t>& excluding) const;
    std::int64_t savedFrames(const std::set<std::int64_t>& excluding) const;

    bool operator==(const PauseAnalysisResult&) const = default;
};

namespace PauseDetection {

inline constexpr std::int64_t blockFrames = 480;
inline constexpr std::int64_t edgeRadius = 2400;

// Stretches where every track is at or below the threshold, with speech before and after, at least
// `minimum` frames long and inside `within`; ascending. Empty when the tracks' block counts differ.
std::vector<EditRange> quietRuns(const std::vector<std::vector<float>>& levels, std::int64_t origin,
                                 std::int64_t end, std::int64_t blockFrames, double thresholdDB,
                                 std::int64_t minimum, const EditRange& within);
// Keeps target / 2 quiet frames after the speech before the pause and the rest before the speech after it.
EditRange plannedCut(const EditRange& pause, std::int64_t target);
// Where a cut edge may go, nearest to `desired` first (the smaller of two equally near): every 48 frames,
// or the video frame boundaries when the session has video.
std::vector<std::int64_t> edgeCandidates(std::int64_t desired, std::int64_t lower, std::int64_t upper,
                                         std::optional<VideoFrameRate> video);

} // namespace PauseDetection

namespace PauseShortening {

// The visible audio tracks that are heard and hold clips; detached camera sound is left out.
std::vector<Track> microphoneTracks(const Session& session);
// The first locked group with content ending after `after`, which a ripple there would move.
std::optional<EditGroup> lockedGroup(const Session& session, std::int64_t after);
// Removes every cut from all audio and video tracks together and closes the gaps; throws PodcastError
// ("Pausenschnitte überlappen sich.", "Pausenschnitt liegt hinter dem Sessionende.", or the edit's own).
Session apply(const std::vector<EditRange>& cuts, const Session& session);

} // namespace PauseShortening

} // namespace PodcastCore
