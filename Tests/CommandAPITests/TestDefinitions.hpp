/*
 * Supplies the command tests with a small registry table and with printers that turn values into
 * text when an assertion fails. Rows come from make(), which fills the same placeholder
 * description and output schema into each, or from the descriptor() of a command type. table()
 * joins these rows with the planned ones of the registry, while pausesInput() stands apart as a
 * schema that exercises many kinds of limits. Everything is inline, because several test sources
 * may include the header.
 */
#pragma once

// Test-only command definitions with the registry rows' metadata (id, version, permission, title, session),
// so that the gate and the tools can be checked before the real definitions exist.

#include "CommandAPI/CommandRegistry.hpp"
#include "CommandAPI/CommandTools.hpp"
#include "CommandAPI/EditingCommands.hpp"
#include "CommandAPI/PlanCommands.hpp"
#include "CommandAPI/SequenceCommands.hpp"

#include <ostream>
#include <string>
#include <vector>

// Readable failures: errors, requests and values print as their JSON text.
namespace CommandAPI {
// GoogleTest finds these overloads through argument-dependent lookup, so they have to live in the
// namespace of the types they print.
inline void PrintTo(const CommandError& e, std::ostream* os) {
    *os << JSONCoding::data(JSONCoding::valueOf(e));
}
inline void PrintTo(const JSONValue& v, std::ostream* os) {
    // Encoding throws for numbers JSON cannot express. Catching that here lets a failing assertion
    // still print instead of ending in a second error.
    try {
        *os << JSONCoding::data(v);
    } catch (const JSONCodingError&) {
        *os << "(not finite)";
    }
}
inline void PrintTo(const CommandIssue& i, std::ostream* os) {
    *os << i.path << ": " << i.message;
}
} // namespace CommandAPI

namespace TestCommands {

using namespace CommandAPI;
using P = JSONSchema::Property;

// The strings and the schema are taken by value and moved on, so callers can pass temporaries
// without copies.
inline CommandDescriptor make(std::string id, std::int64_t version, std::string title,
                              CommandPermission permission, bool longRunning, bool requiresSession,
                              JSONSchema input) {
    return CommandDescriptor{std::move(id),   version,          std::move(title),
                             "Testbefehl.",   permission,       longRunning,
                             requiresSession, std::move(input), JSONSchema::anyObject("Ergebnis.")};
}

// An object schema with no properties and no required names, for commands that take no arguments.
inline JSONSchema noInput() {
    return JSONSchema::object({}, {});
}

struct TracksRename : CommandIdentity<TracksRename> {
    struct Input {
        // Both members are optional although descriptor() lists them as required, so the struct
        // can also hold an input that the schema refuses.
        std::optional<Base::UUID> trackID;
        std::optional<std::string> name;
        JSONValue toJSON() const {
            JSONObject o;
            JSONFields::put(o, "trackID", trackID);
            JSONFields::put(o, "name", name);
            return o;
        }
        // Throws through requireObject when the value is no object, before any field is read.
        static Input fromJSON(const JSONValue& v) {
            const JSONObject& o = JSONCoding::requireObject(v);
            return {JSONFields::optional<Base::UUID>(o, "trackID"),
                    JSONFields::optional<std::string>(o, "name")};
        }
    };
    using Output = Commands::NoInput;
    static const CommandDescriptor& descriptor() {
        // Built on the first call and kept for the whole run, so the returned reference stays
        // valid and repeated calls yield the same object.
        static const CommandDescriptor d =
            make("tracks.rename", 2, "Spur umbenennen", CommandPermission::write, false, true,
                 JSONSchema::object({P{"trackID", JSONSchema::uuid("Spur.")},
                                     P{"name", JSONSchema::string({.minLength = 1, .maxLength = 64})}},
                                    {"trackID", "name"}));
        return d;
    }
};

// The empty list at the end leaves all top-level properties optional, whereas an entry of ranges
// must carry startFrames: {"endFrames": 5} lacks it, {"startFrames": 0} is enough. For label, "a"
// is too short and "abcde" too long; thresholdDB and mode also accept null.
inline JSONSchema pausesInput() {
    return JSONSchema::object(
        {P{"trackIDs", JSONSchema::array(JSONSchema::uuid(), 16, "Spuren.")},
         P{"minimumSeconds", JSONSchema::number({.minimum = 0.5, .maximum = 30.0})},
         P{"thresholdDB", JSONSchema::number({.minimum = -70.0, .maximum = -20.0}).orNull()},
         P{"mode", JSONSchema::string({.allowed = std::vector<std::string>{"kürzen", "markieren"}}).orNull()},
         P{"label", JSONSchema::string({.minLength = 2, .maxLength = 4})}, P{"dryRun", JSONSchema::boolean()},
         P{"options", JSONSchema::anyObject()},
         P{"ranges",
           JSONSchema::array(JSONSchema::object({P{"startFrames", JSONSchema::integer({.minimum = 0})},
                                                 P{"endFrames", JSONSchema::integer({.minimum = 1})}},
                                                {"startFrames"}),
                             3)}},
        {});
}

// The rows the tests use, in registry order; the real definitions that exist take their own rows.
inline CommandRegistry::Internal::Table table() {
    CommandRegistry::Internal::Table t;
    // The first three rows are defined in this header; the other nine come from the included
    // command headers, so a change to their metadata reaches the tests directly.
    t.available = {
        make("session.get_info", 1, "Sessioninfo", CommandPermission::read, false, true, noInput()),
        TracksRename::descriptor(),
        make("edit.undo", 2, "API-Änderung rückgängig", CommandPermission::write, false, true, noInput()),
        Commands::EditPreview::descriptor(),
        Commands::EditCommit::descriptor(),
        Commands::JobsStatus::descriptor(),
        Commands::JobsCancel::descriptor(),
        Commands::EditPlanSequence::descriptor(),
        Commands::AudioDetectPauses::descriptor(),
        Commands::AudioDetectSilence::descriptor(),
        Commands::AudioNormalize::descriptor(),
        Commands::AudioAnalyzeLoudness::descriptor(),
    };
    t.planned = CommandRegistry::planned();
    return t;
}

} // namespace TestCommands
