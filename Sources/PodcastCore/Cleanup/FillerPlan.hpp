#pragma once

// Hesitation sounds between words: what was asked for (settings), what the analyzer measured on the
// microphone tracks (per 10 ms block), and the plan of candidates the detection makes from both. All plain
// values that live for one preview, assistant step or command job; nothing here is stored. How the detection
// tells a filler from a word is in FillerWords.hpp, which only the detection's callers read.

#include "Base/UUID.hpp"
#include "PodcastCore/Assistant/AssistantTracks.hpp"
#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/Sync/SpeakerFollow.hpp" // ClosedRange
#include "PodcastCore/Video/VideoFormats.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace PodcastCore {

struct FillerSettings {
    enum class Sensitivity { strict, normal, loose };

    static constexpr double defaultCrossfade = 0.02;
    static constexpr double defaultFade = 0.01;
    static constexpr ClosedRange crossfadeRange{0, 0.05};
    static constexpr ClosedRange fadeRange{0.001, 0.05};

    Sensitivity sensitivity = Sensitivity::normal;
    bool closeGaps = true;
    double crossfadeSeconds = defaultCrossfade;
    double fadeSeconds = defaultFade;
    AssistantTracks tracks;
    bool selectionOnly = false;
    bool wholeSession = false;
    std::optional<bool> review;
    std::optional<std::vector<Base::UUID>> trackIDs;
    std::optional<EditRange> range;

    // The eight named values; wholeSession false, no review. Ranges are not checked.
    static FillerSettings make(Sensitivity sensitivity, bool closeGaps, double crossfadeSeconds,
                               double fadeSeconds, AssistantTracks tracks, bool selectionOnly,
                               std::optional<std::vector<Base::UUID>> trackIDs,
                               std::optional<EditRange> range);

    // The crossfade's message first, then the fade's; nothing when both lie in their ranges.
    std::optional<std::string> outOfRange() const;
    // "60 ms": seconds × 1000 rounded half away from zero.
    static std::string milliseconds(double seconds);
    // A measurement taken for one settings value serves the other: same tracks in the same order and the
    // same range.
    bool measuresLike(const FillerSettings& other) const;

    bool operator==(const FillerSettings&) const = default;
};

std::array<FillerSettings::Sensitivity, 3> allSensitivities();
std::string wireName(FillerSettings::Sensitivity sensitivity);
std::optional<FillerSettings::Sensitivity> sensitivityFromWireName(const std::string& name); // case-sensitive
std::string title(FillerSettings::Sensitivity sensitivity); // "streng", "normal", "locker"

struct FillerMeasurement {
    struct Voice {
        std::vector<float> f0;           // Hz, 0 where no pitch was found
        std::vector<float> aperiodicity; // 0 = periodic
        std::vector<float> flux;         // spectral change in dB
        bool operator==(const Voice&) const = default;
    };
    struct Track {
        Base::UUID id;
        std::string name;
        std::vector<float> levels; // dB per block; −199 or less is no signal
        std::optional<Voice> voice;
        std::vector<EditRange> coverage; // clip coverage inside the window, by start
        std::vector<EditRange> words;    // protected word cores
        // The estimated ends of words in `words` (each ending where its word's core ends), from the frame
        // the word surely still lasts to: a steady sound that begins in one ends the word there.
        std::vector<EditRange> tails;
        // The filler words the recognizer heard (every other word it heard protects, in `words`). Over a
        // steady sound it lies mostly in, one lets that sound change once (the vowel and hum of "um");
        // a `core`, where one is given, protects as a word does.
        struct Doubt {
            EditRange span;
            std::optional<EditRange> core;
            bool operator==(const Doubt&) const = default;
        };
        std::vector<Doubt> doubts;
        bool operator==(const Track&) const = default;
    };
    struct Locked {
        Base::UUID track;
        std::string name;
        std::string group;
        bool operator==(const Locked&) const = default;
    };
    struct Group {
        std::string name;
        std::int64_t end = 0; // largest end of the group's content, 0 without content
        bool operator==(const Group&) const = default;
    };
    // Where the protected word cores came from; `none` carries the reason shown to the user.
    struct Words {
        enum class Kind { none, recognized, transcript };
        Kind kind = Kind::recognized;
        std::string reason;
        static Words none(std::string reason) { return {Kind::none, std::move(reason)}; }
        static Words recognized() { return {Kind::recognized, {}}; }
        static Words transcript() { return {Kind::transcript, {}}; }
        bool operator==(const Words&) const = default;
    };

    std::int64_t origin = 0;
    std::int64_t end = 0;
    std::int64_t blockFrames = 480;
    EditRange range;
    std::vector<Track> tracks;
    std::vector<Locked> locked;
    std::vector<Group> lockedGroups;
    Words words;
    std::optional<VideoFrameRate> video;

    bool operator==(const FillerMeasurement&) const = default;
};

struct FillerCandidate {
    std::int64_t id = 0;
    Base::UUID track;
    EditRange sound;
    EditRange cut;
    bool inPlace = true;
    double pitch = 0;
    // Why the sound may belong to a word (German, for the list); empty for a sure candidate. An unsure
    // candidate is cut only once the user ticks it (FillerPlan::accepted).
    std::string unsure;

    bool operator==(const FillerCandidate&) const = default;
};

struct FillerPlan {
    FillerSettings settings;
    std::vector<FillerCandidate> candidates; // by sound.lower; id = position
    std::vector<FillerMeasurement::Locked> locked;
    std::optional<std::string> lockedGroup;
    FillerMeasurement::Words words;
    std::set<std::int64_t> accepted; // unsure candidates the user ticked

    // Whether the removal would cut the candidate: not excluded, and sure or accepted.
    bool cuts(const FillerCandidate& candidate, const std::set<std::int64_t>& excluding) const;

    std::vector<FillerCandidate> chosen(const std::set<std::int64_t>& excluding) const;
    std::int64_t count(const std::set<std::int64_t>& excluding) const;
    std::vector<EditRange> ripple(const std::set<std::int64_t>& excluding) const;
    std::map<Base::UUID, std::vector<EditRange>> inPlace(const std::set<std::int64_t>& excluding) const;
    std::int64_t soundFrames(const std::set<std::int64_t>& excluding) const;
    std::int64_t savedFrames(const std::set<std::int64_t>& excluding) const;

    bool operator==(const FillerPlan&) const = default;
};

} // namespace PodcastCore
