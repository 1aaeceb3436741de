#pragma once

// Speaker following: measured speech levels become camera cuts on the speaker's camera, with wide shots
// ("Totale") in silences and double talk and short interjections ignored; then the cuts become the
// session's multicam program, keeping the wide shots the producer placed by hand.
//
// The planner reads each level window's map once into a flat table (one row per window, one column per link, in
// frame order; an already ordered list is not sorted) and runs its passes over that table; speakers are link
// indices.

#include "Base/UUID.hpp"
#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Sync/Multicam.hpp"
#include "PodcastCore/Sync/SpeakerFollow.hpp"
#include "PodcastCore/Video/VideoFormats.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace PodcastCore {

// The level of every linked speaker's microphone in one stretch of the timeline.
struct SpeakerLevelWindow {
    std::int64_t frame = 0;
    // dB with -160 as the silence floor; a missing speaker counts -160, a non-finite level is left out.
    std::map<Base::UUID, double> levelsDB;

    SpeakerLevelWindow() = default;
    SpeakerLevelWindow(std::int64_t frame, std::map<Base::UUID, double> levelsDB)
        : frame(frame), levelsDB(std::move(levelsDB)) {}

    bool operator==(const SpeakerLevelWindow&) const = default;
};

struct SpeakerFollowPlan {
    std::vector<CameraCut> cuts; // ascending, the opening cut at 0; fresh ids, `automatic` absent
    std::vector<EditRange> silenceShots;
    std::vector<EditRange> interjections;

    bool operator==(const SpeakerFollowPlan&) const = default;
};

enum class SpeakerCutReason { start, speaker, silence, overlap, manual };

std::string_view wireName(SpeakerCutReason reason);
std::optional<SpeakerCutReason> speakerCutReasonFromWireName(std::string_view name);
std::string title(SpeakerCutReason reason);

struct SpeakerFollowOutcome {
    struct Shot {
        Base::UUID id; // the cut that starts the shot
        std::int64_t frame = 0;
        std::int64_t end = 0;
        std::int64_t camera = 0;
        SpeakerCutReason reason = SpeakerCutReason::start;

        bool operator==(const Shot&) const = default;
    };

    SpeakerFollowSettings settings;
    Session session;
    std::vector<Shot> shots;
    std::int64_t interjections = 0;
    std::int64_t replaced = 0;
    // Frames of the planned cuts that were dropped because their camera shows nothing there.
    std::vector<std::int64_t> uncovered;

    // The shots after the start shot.
    std::int64_t cuts() const;
    std::int64_t count(SpeakerCutReason reason) const;
    // The camera's part of the total shot length; 0 when the total is not positive.
    double share(std::int64_t camera) const;

    bool operator==(const SpeakerFollowOutcome&) const = default;
};

namespace SpeakerFollowing {

inline constexpr std::int64_t windowFrames = 4800;
inline constexpr double turnGapSeconds = 0.5;

// Plans the cuts; validates nothing (callers check the settings against the session first).
SpeakerFollowPlan plan(const std::vector<SpeakerLevelWindow>& windows, const SpeakerFollowSettings& settings,
                       VideoFrameRate rate);
std::vector<CameraCut> cuts(const std::vector<SpeakerLevelWindow>& windows,
                            const SpeakerFollowSettings& settings, VideoFrameRate rate);

// The speaker who clearly leads one window, if any.
std::optional<Base::UUID> winner(const SpeakerLevelWindow& window, const SpeakerFollowSettings& settings);

// Reworks finished speaker cuts (windows sorted by frame, one winner per window) with wide shots where
// two or more speakers talk at once.
std::vector<CameraCut> overlapCuts(const std::vector<SpeakerLevelWindow>& windows,
                                   const std::vector<std::optional<Base::UUID>>& winners,
                                   const std::vector<CameraCut>& base, const SpeakerFollowSettings& settings,
                                   const SpeakerOverlapSettings& overlap, VideoFrameRate rate);

// The planned cuts (marked automatic) over the existing ones, except where the producer put the wide
// camera by hand: those shots stay, and the planned camera returns where they end.
std::vector<CameraCut> preservingManualWideShots(const std::vector<CameraCut>& planned,
                                                 const std::vector<CameraCut>& existing,
                                                 std::optional<std::int64_t> wide, std::int64_t end);

// Switches multicam on for the linked cameras (and the wide camera), stores the cuts that have picture,
// coalesced, and the settings, and validates the session. `existing` defaults to the session's cuts, `end`
// to its duration; `uncovered`, when given, receives the frames of the cuts dropped for want of picture.
// Throws PodcastError; the input is never changed.
Session apply(const std::vector<CameraCut>& cuts, const SpeakerFollowSettings& settings, const Session& to,
              const std::optional<std::vector<CameraCut>>& existing = std::nullopt,
              std::optional<std::int64_t> end = std::nullopt, std::vector<std::int64_t>* uncovered = nullptr);

// "2 Sprecherwechsel ohne Kamerabild: 0:10,0 · 0:24,6" for the frames `apply` dropped; empty without any.
std::string uncoveredText(const std::vector<std::int64_t>& frames);

// Checks, plans and applies, and describes every shot of the new program with its reason.
SpeakerFollowOutcome outcome(const std::vector<SpeakerLevelWindow>& windows,
                             const SpeakerFollowSettings& settings, const Session& session);

} // namespace SpeakerFollowing

} // namespace PodcastCore
