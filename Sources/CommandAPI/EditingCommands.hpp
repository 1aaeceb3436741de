/*
 * Declares four commands that each pair an Input of optional fields with Job as Output and a
 * descriptor() holding the schema. Because the fields are optional, a parameter that was not sent
 * can be told from any sent value, and no default is filled in by the struct. fromJSON and toJSON
 * carry an input between its JSON form and the struct.
 */
#pragma once

// The analyses whose result is a plan of edits: peak normalising, fillers, pauses and silence. The host
// searches and builds the plan; here are what the commands accept.

#include "CommandAPI/CommandRegistry.hpp"
#include "CommandAPI/JSONValue.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace CommandAPI::Commands {

// A forward declaration is enough for the Output aliases, which may name an incomplete type. Code
// that creates or copies an Output needs the full definition; EditingCommands.cpp includes
// PlanCommands.hpp.
struct Job;

struct AudioNormalize : CommandIdentity<AudioNormalize> {
    struct Input {
        std::optional<double> peakDBFS = std::nullopt;
        std::optional<std::vector<Base::UUID>> clipIDs = std::nullopt; // empty and absent differ
        std::optional<std::vector<Base::UUID>> trackIDs = std::nullopt;

        bool operator==(const Input&) const = default;
        JSONValue toJSON() const;
        static Input fromJSON(const JSONValue& value);
    };
    using Output = Job;
    static const CommandDescriptor& descriptor();
};

struct AudioDetectFillers : CommandIdentity<AudioDetectFillers> {
    struct Input {
        std::optional<std::vector<Base::UUID>> trackIDs = std::nullopt;
        std::optional<std::string> sensitivity = std::nullopt;
        std::optional<bool> closeGaps = std::nullopt;
        std::optional<std::int64_t> startFrames = std::nullopt;
        std::optional<std::int64_t> endFrames = std::nullopt;

        // Compares sensitivity byte by byte, unlike the record equality in Commands.hpp. The words
        // the schema lists are plain ASCII, so no second encoding of them needs to be matched.
        bool operator==(const Input&) const = default;
        JSONValue toJSON() const;
        static Input fromJSON(const JSONValue& value);
    };
    using Output = Job;
    static const CommandDescriptor& descriptor();
};

struct AudioDetectPauses : CommandIdentity<AudioDetectPauses> {
    struct Input {
        std::optional<double> minimumSeconds = std::nullopt;
        std::optional<double> targetSeconds = std::nullopt;
        std::optional<double> thresholdDB = std::nullopt;
        std::optional<std::int64_t> startFrames = std::nullopt;
        std::optional<std::int64_t> endFrames = std::nullopt;

        bool operator==(const Input&) const = default;
        JSONValue toJSON() const;
        static Input fromJSON(const JSONValue& value);
    };
    using Output = Job;
    static const CommandDescriptor& descriptor();
};

struct AudioDetectSilence : CommandIdentity<AudioDetectSilence> {
    struct Input {
        // fromJSON fills these members by position from a braced list, so inserting or moving one
        // here requires the same change there.
        std::optional<double> thresholdDB = std::nullopt;
        std::optional<double> minimumSilenceSeconds = std::nullopt;
        std::optional<double> minimumSoundSeconds = std::nullopt;
        std::optional<double> preRollSeconds = std::nullopt;
        std::optional<double> postRollSeconds = std::nullopt;
        std::optional<double> fadeSeconds = std::nullopt;
        std::optional<std::vector<Base::UUID>> trackIDs = std::nullopt;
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
