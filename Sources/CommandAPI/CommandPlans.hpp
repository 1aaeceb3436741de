/*
 * Holds the value types and constants that plans, jobs and the approval rule are built on. The
 * enums are plain values; isFinal splits plan and job states into open and final ones, and
 * ApprovalPolicy compares risks by their declaration order. Each enum has a name table at the end,
 * outside the CommandAPI namespace because it specialises a Base::JSON template, and those tables
 * supply the text used in JSON. Adding an enumerator therefore means touching the enum, its list
 * of all values, its name table and, for an open state, isFinal.
 */
#pragma once

// The small vocabulary every command shares: plan and job states, plan risk, the approval rule, the job
// handle of a response and the API's numeric limits.

#include "CommandAPI/JSONValue.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace CommandAPI {

// The first three states are open and the other six are final, as isFinal decides.
enum class PlanState {
    proposed,
    awaitingConfirmation,
    executing,
    committed,
    rejected,
    stale,
    expired,
    withdrawn,
    failed
};
// Follows PlanState closely but is a separate type with its own words: a job starts as running,
// and ends as succeeded or cancelled where a plan ends as committed or withdrawn.
enum class CommandJobState {
    running,
    awaitingConfirmation,
    executing,
    succeeded,
    rejected,
    stale,
    expired,
    cancelled,
    failed
};
// Ordered by declaration: low < medium < high.
enum class PlanRisk { low, medium, high };

bool isFinal(PlanState state);
bool isFinal(CommandJobState state);

// The size is written by hand. Too many entries fail to compile, but too few leave the rest zero,
// which reads as a repeated proposed, so size and list must change together.
inline constexpr std::array<PlanState, 9> allPlanStates = {
    PlanState::proposed,  PlanState::awaitingConfirmation,
    PlanState::executing, PlanState::committed,
    PlanState::rejected,  PlanState::stale,
    PlanState::expired,   PlanState::withdrawn,
    PlanState::failed};
// The same rule holds here: a missing entry would show up as an extra running.
inline constexpr std::array<CommandJobState, 9> allCommandJobStates = {
    CommandJobState::running,   CommandJobState::awaitingConfirmation,
    CommandJobState::executing, CommandJobState::succeeded,
    CommandJobState::rejected,  CommandJobState::stale,
    CommandJobState::expired,   CommandJobState::cancelled,
    CommandJobState::failed};
inline constexpr std::array<PlanRisk, 3> allPlanRisks = {PlanRisk::low, PlanRisk::medium, PlanRisk::high};

// Which plans may run without asking the user: per command id, the highest released risk.
struct ApprovalPolicy {
    // An empty map makes each plan ask. An entry of high releases no more than medium does, since
    // high risk asks before the map is read.
    std::map<std::string, PlanRisk> released;

    // One shared policy with nothing released, built on first use and returned by reference.
    static const ApprovalPolicy& alwaysAsk();
    // True means the user must be asked. The id has to match the key exactly, in the dotted form.
    bool requiresConfirmation(std::string_view action, PlanRisk risk) const;
    bool operator==(const ApprovalPolicy&) const = default;
};

// The job that a long-running or confirmable command started.
struct CommandJobReference {
    Base::UUID jobID;
    CommandJobState state = CommandJobState::running;
    // May be empty: fromJSON reads it as optional, while jobID and state are required.
    std::optional<Base::UUID> planID;

    bool operator==(const CommandJobReference&) const = default;
    JSONValue toJSON() const;
    static CommandJobReference fromJSON(const JSONValue& value);
};

// The API's limits, compiled into the schemas and the host. Ranges are closed intervals.
namespace CommandLimits {

struct Range {
    double lower;
    double upper;
    // Both ends belong to the range, so -70 and -20 are both inside pauseThresholdDB. NaN fails
    // both comparisons and is outside.
    constexpr bool contains(double v) const { return v >= lower && v <= upper; }
};

inline constexpr std::int64_t planLifetimeSeconds = 900;
inline constexpr std::int64_t statusWaitSeconds = 25;
inline constexpr std::int64_t listedJobs = 20;
inline constexpr std::int64_t planChangePageSize = 1000;
inline constexpr std::int64_t defaultPlanChangePageSize = 200;
inline constexpr std::int64_t syncClips = 16;
inline constexpr std::int64_t trackNameLength = 64;
inline constexpr std::int64_t clipPageSize = 1000;
inline constexpr std::int64_t defaultClipPageSize = 200;
inline constexpr std::int64_t normalizeClips = 1000;
inline constexpr std::int64_t sequenceSteps = 8;
inline constexpr std::int64_t transcriptTracks = 16;
inline constexpr std::int64_t recentSessions = 20;
inline constexpr std::int64_t transcriptHitsPage = 20;
inline constexpr std::int64_t transcriptExcerptWords = 12;
inline constexpr std::int64_t transcriptExcerptLength = 200;
inline constexpr std::int64_t transcriptQueryLength = 100;
inline constexpr std::int64_t transcriptReadSeconds = 120;
inline constexpr std::int64_t transcriptSegments = 400;
inline constexpr std::int64_t transcriptReadCharacters = 12000;

inline constexpr Range pauseMinimumSeconds{0.5, 30.0};
inline constexpr Range pauseTargetSeconds{0.2, 5.0};
inline constexpr Range pauseThresholdDB{-70.0, -20.0};
inline constexpr Range silenceThresholdDB{-70.0, -20.0};
inline constexpr Range silenceMinimumSeconds{0.1, 10.0};
inline constexpr Range silenceMinimumSoundSeconds{0.02, 0.5};
inline constexpr Range silencePreRollSeconds{0.0, 1.0};
inline constexpr Range silencePostRollSeconds{0.0, 2.0};
inline constexpr Range silenceFadeSeconds{0.001, 0.05};
inline constexpr Range normalizeDBFS{-24.0, 0.0};
inline constexpr Range exportPeakDBFS{-30.0, 0.0};
inline constexpr Range exportLoudnessLUFS{-36.0, -9.0};
inline constexpr Range exportTruePeakDBTP{-12.0, -0.1}; // the ceiling stops short of 0

} // namespace CommandLimits

} // namespace CommandAPI

// These strings are the wire format, so renaming an enumerator is harmless while changing its text
// breaks clients that compare it. Note the underscore in awaiting_confirmation.
template <> struct Base::JSON::EnumNames<CommandAPI::PlanState> {
    using E = CommandAPI::PlanState;
    static constexpr std::pair<E, std::string_view> table[] = {
        {E::proposed, "proposed"},   {E::awaitingConfirmation, "awaiting_confirmation"},
        {E::executing, "executing"}, {E::committed, "committed"},
        {E::rejected, "rejected"},   {E::stale, "stale"},
        {E::expired, "expired"},     {E::withdrawn, "withdrawn"},
        {E::failed, "failed"}};
};
// Shares seven words with the plan table's vocabulary or adds its own; the wire text alone does
// not tell a plan state from a job state.
template <> struct Base::JSON::EnumNames<CommandAPI::CommandJobState> {
    using E = CommandAPI::CommandJobState;
    static constexpr std::pair<E, std::string_view> table[] = {
        {E::running, "running"},     {E::awaitingConfirmation, "awaiting_confirmation"},
        {E::executing, "executing"}, {E::succeeded, "succeeded"},
        {E::rejected, "rejected"},   {E::stale, "stale"},
        {E::expired, "expired"},     {E::cancelled, "cancelled"},
        {E::failed, "failed"}};
};
template <> struct Base::JSON::EnumNames<CommandAPI::PlanRisk> {
    using E = CommandAPI::PlanRisk;
    static constexpr std::pair<E, std::string_view> table[] = {
        {E::low, "low"}, {E::medium, "medium"}, {E::high, "high"}};
};
