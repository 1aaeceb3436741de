#pragma once

// A batch of analyses ordered as one job: the command, the per-step report, and the check that admits or
// refuses a batch before anything runs.
//
// The gate runs CommandSequence::check for every edit.plan_sequence request; an empty list, which the schema admits,
// is refused there.

#include "CommandAPI/CommandRegistry.hpp"
#include "CommandAPI/JSONSchema.hpp"
#include "CommandAPI/JSONValue.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace CommandAPI::Commands {

struct Job;

struct SequenceStep {
    static constexpr std::array<std::string_view, 3> states = {"changes", "nothing_to_do", "report"};

    std::int64_t step = 1;
    std::string action;
    std::string title;
    std::string state;
    std::string summary;
    std::int64_t changeCount = 0;
    std::int64_t cutCount = 0;
    std::vector<std::string> notes;

    static const JSONSchema& schema();

    bool operator==(const SequenceStep&) const = default;
    JSONValue toJSON() const;
    static SequenceStep fromJSON(const JSONValue& value);
};

struct EditPlanSequence : CommandIdentity<EditPlanSequence> {
    struct Input {
        struct Step {
            std::string action;
            std::optional<JSONValue> input = std::nullopt;

            bool operator==(const Step&) const = default;
            JSONValue toJSON() const;
            static Step fromJSON(const JSONValue& value);
        };
        std::vector<Step> steps;

        bool operator==(const Input&) const = default;
        JSONValue toJSON() const;
        static Input fromJSON(const JSONValue& value);
    };
    using Output = Job;
    static const CommandDescriptor& descriptor();
};

} // namespace CommandAPI::Commands

namespace CommandAPI::CommandSequence {

// The commands a batch may hold, in the order every text names them.
extern const std::array<std::string_view, 8> steps;
extern const std::string_view rules;

struct Rule {
    std::string_view first;
    std::string_view then;
    std::string_view why;
};
// Tested in this order: the lowest-numbered broken row is the one reported.
extern const std::array<Rule, 18> before;

struct Checked {
    std::int64_t index = 0;
    CommandDescriptor descriptor;
    JSONValue input;

    const std::string& action() const { return descriptor.id; }
    std::string path() const { return "steps[" + std::to_string(index) + "].input"; }
    friend bool operator==(const Checked& a, const Checked& b) {
        return a.index == b.index && a.action() == b.action() && a.input == b.input;
    }
};

// The first refusal of a batch that already passed the gate, or its steps in request order.
CommandResult<std::vector<Checked>> check(const std::vector<Commands::EditPlanSequence::Input::Step>& batch,
                                          const CommandPolicy& policy);

namespace Internal {
CommandResult<std::vector<Checked>> check(const std::vector<Commands::EditPlanSequence::Input::Step>& batch,
                                          const CommandPolicy& policy,
                                          const CommandRegistry::Internal::Table& table);
}

} // namespace CommandAPI::CommandSequence
