#pragma once

// The analyses that answer with a report rather than a plan: the loudness measurement and its report, which
// the job record carries. The host runs them; here are their contracts and the report's rounding rule.

#include "CommandAPI/CommandRegistry.hpp"
#include "CommandAPI/JSONSchema.hpp"
#include "CommandAPI/JSONValue.hpp"

#include <cstdint>
#include <optional>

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

struct AudioAnalyzeLoudness {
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

} // namespace CommandAPI::Commands
