#pragma once

// The analyses whose finished job carries a report: synchronisation, speaker activity (and the multicam edit
// built from the same input), transcript generation and loudness. The host runs them; here are their
// contracts, the report records the job carries and the loudness report's rounding rule.
//
// SpeakerInput is shared by the two speaker commands. LoudnessReport::make rounds to hundredths, leaves the silence
// floor absent and takes the gain from the rounded levels.

#include "CommandAPI/CommandRegistry.hpp"
#include "CommandAPI/JSONSchema.hpp"
#include "CommandAPI/JSONValue.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace CommandAPI::Commands {

struct Job;

struct LoudnessReport {
    std::optional<double> integratedLUFS;
    std::optional<double> truePeakDBTP;
    std::optional<double> samplePeakDBFS;
    std::optional<double> noiseFloorDBFS;
    bool valid = false;
    std::int64_t startFrames = 0;
    std::int64_t endFrames = 0;
    double analysedSeconds = 0;
    double targetLUFS = 0;
    double ceilingDBTP = 0;
    std::optional<double> gainToTargetDB;
    bool limitedByCeiling = false;

    struct Measurement {
        double integratedLUFS;
        double truePeakDBTP;
        double samplePeakDBFS;
        double noiseFloorDBFS;
    };
    // The report as the host fills it from raw levels: hundredths rounded half away from zero, a level at or
    // below -200 dB or not finite left out, the gain taken from the rounded levels.
    static LoudnessReport make(const Measurement& measured, std::int64_t startFrames, std::int64_t endFrames,
                               double targetLUFS, double ceilingDBTP);
    static const JSONSchema& schema();

    bool operator==(const LoudnessReport&) const = default;
    JSONValue toJSON() const;
    static LoudnessReport fromJSON(const JSONValue& value);
};

// Hundredths, halves away from zero.
double roundHundredths(double value);

struct AudioAnalyzeLoudness : CommandIdentity<AudioAnalyzeLoudness> {
    struct Input {
        std::optional<double> targetLUFS = std::nullopt;
        std::optional<double> ceilingDBTP = std::nullopt;
        std::optional<std::int64_t> startFrames = std::nullopt;
        std::optional<std::int64_t> endFrames = std::nullopt;

        bool operator==(const Input&) const = default;
        JSONValue toJSON() const;
        static Input fromJSON(const JSONValue& value);
    };
    using Output = Job;
    static const CommandDescriptor& descriptor();
};

// ---- audio.synchronize ----

struct SyncReport {
    struct Clip {
        Base::UUID clipID;
        std::string kind; // "audio" or "video"
        std::string name;
        std::optional<Base::UUID> trackID = std::nullopt;
        std::optional<std::int64_t> videoTrackID = std::nullopt;
        bool reference = false;
        std::int64_t currentStartFrames = 0;
        std::optional<std::int64_t> proposedStartFrames = std::nullopt;
        std::optional<double> offsetSeconds = std::nullopt; // present exactly with proposedStartFrames
        double confidence = 0;
        double driftPPM = 0;
        bool safe = false;
        bool requiresReview = false;
        std::optional<std::string> note = std::nullopt;

        bool operator==(const Clip&) const = default;
        JSONValue toJSON() const;
        static Clip fromJSON(const JSONValue& value);
    };

    std::string method; // "clap" or "sound"
    std::vector<Clip> clips;
    std::int64_t safeMatches = 0;
    std::int64_t reviewPoints = 0;
    bool alreadyInSync = false;

    static const JSONSchema& schema();

    bool operator==(const SyncReport&) const = default;
    JSONValue toJSON() const;
    static SyncReport fromJSON(const JSONValue& value);
};

struct AudioSynchronize : CommandIdentity<AudioSynchronize> {
    struct Input {
        std::optional<std::string> method = std::nullopt;
        std::optional<double> clapSeconds = std::nullopt;
        std::optional<std::vector<Base::UUID>> clipIDs = std::nullopt; // empty and absent differ
        std::optional<Base::UUID> referenceClipID = std::nullopt;

        bool operator==(const Input&) const = default;
        JSONValue toJSON() const;
        static Input fromJSON(const JSONValue& value);
    };
    using Output = Job;
    static const CommandDescriptor& descriptor();
    // "Nur diese Clips (aus clips_list); Standard: alle, höchstens {limit}."
    static std::string clipIDsText(std::int64_t limit);
};

// ---- video.analyze_speaker_activity and video.generate_multicam_edit ----

// The one input of both speaker commands.
struct SpeakerInput {
    struct Link {
        Base::UUID trackID;
        std::int64_t camera = 1;

        bool operator==(const Link&) const = default;
        JSONValue toJSON() const;
        static Link fromJSON(const JSONValue& value);
    };

    std::optional<std::vector<Link>> links = std::nullopt; // absent: the stored assignment
    std::optional<std::int64_t> wideCamera = std::nullopt;
    std::optional<bool> wideOnOverlap = std::nullopt;
    std::optional<double> wideOnSilenceSeconds = std::nullopt;
    std::optional<double> holdSeconds = std::nullopt;
    std::optional<double> thresholdDB = std::nullopt;
    std::optional<double> dominanceDB = std::nullopt;
    std::optional<double> attackSeconds = std::nullopt;

    static const JSONSchema& schema();

    bool operator==(const SpeakerInput&) const = default;
    JSONValue toJSON() const;
    static SpeakerInput fromJSON(const JSONValue& value);
};

struct SpeakerActivity {
    struct Speaker {
        Base::UUID trackID;
        std::string trackName;
        std::int64_t camera = 1;
        double activeSeconds = 0;
        double leadingSeconds = 0;
        double share = 0;

        bool operator==(const Speaker&) const = default;
        JSONValue toJSON() const;
        static Speaker fromJSON(const JSONValue& value);
    };

    double analysedSeconds = 0;
    std::vector<Speaker> speakers;
    double overlapSeconds = 0;
    double silenceSeconds = 0;
    std::optional<std::int64_t> wideCamera = std::nullopt;
    double thresholdDB = 0;
    double dominanceDB = 0;

    static const JSONSchema& schema();

    bool operator==(const SpeakerActivity&) const = default;
    JSONValue toJSON() const;
    static SpeakerActivity fromJSON(const JSONValue& value);
};

struct VideoAnalyzeSpeakerActivity : CommandIdentity<VideoAnalyzeSpeakerActivity> {
    using Input = SpeakerInput;
    using Output = Job;
    static const CommandDescriptor& descriptor();
};

struct VideoGenerateMulticamEdit : CommandIdentity<VideoGenerateMulticamEdit> {
    using Input = SpeakerInput;
    using Output = Job;
    static const CommandDescriptor& descriptor();
};

// ---- transcript.generate ----

// Counts only: the recognised words never leave the app through this report.
struct TranscriptReport {
    struct Track {
        Base::UUID trackID;
        std::string trackName;
        std::int64_t segments = 0;
        std::int64_t reviewMarkers = 0;
        std::int64_t issues = 0;

        bool operator==(const Track&) const = default;
        JSONValue toJSON() const;
        static Track fromJSON(const JSONValue& value);
    };

    std::string engine;
    std::string locale;
    std::vector<Track> tracks;
    std::int64_t segments = 0; // the sum over tracks

    static const JSONSchema& schema();

    bool operator==(const TranscriptReport&) const = default;
    JSONValue toJSON() const;
    static TranscriptReport fromJSON(const JSONValue& value);
};

struct TranscriptGenerate : CommandIdentity<TranscriptGenerate> {
    struct Input {
        std::optional<std::vector<Base::UUID>> trackIDs = std::nullopt;

        bool operator==(const Input&) const = default;
        JSONValue toJSON() const;
        static Input fromJSON(const JSONValue& value);
    };
    using Output = Job;
    static const CommandDescriptor& descriptor();
};

} // namespace CommandAPI::Commands
