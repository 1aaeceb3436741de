/*
 * Declares the data that passes between a caller and a command, and the names its enums take in
 * JSON. A CommandRequest goes in and a CommandResponse comes out, carrying either an output or a
 * CommandError, plus the context from which CommandRequest::make can build the next request.
 * Inside the program CommandResult carries the same choice as one value and throws the stored
 * error when a missing value is asked for. The enum name tables must be specialized before the
 * code that uses them, so the CommandAPI namespace closes and reopens around them.
 */
#pragma once

// The wire contract of every call: request, response, error with its codes and issues, the session
// context, the permission levels and the per-request cancel flag.

#include "CommandAPI/CommandPlans.hpp"
#include "CommandAPI/JSONValue.hpp"

#include <array>
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace CommandAPI {

enum class CommandPermission { read, analyze, write };
// The length is written out, so a new permission needs a larger count and an entry here as well as
// a row in the name table below.
inline constexpr std::array<CommandPermission, 3> allCommandPermissions = {
    CommandPermission::read, CommandPermission::analyze, CommandPermission::write};

// A new code also needs a row in the EnumNames table; allCommandErrorCodes takes its size and
// contents from there and would not contain a code that has no row.
enum class CommandErrorCode {
    noSessionOpen,
    staleRevision,
    projectMismatch,
    invalidParameter,
    permissionDenied,
    notAvailable,
    unsupportedVersion,
    busy,
    nothingToUndo,
    cancelled,
    failed,
    expired,
    rejected
};

} // namespace CommandAPI

// A specialization must stand in a namespace that encloses the template, which is why this is
// written outside CommandAPI.
template <> struct Base::JSON::EnumNames<CommandAPI::CommandPermission> {
    using E = CommandAPI::CommandPermission;
    static constexpr std::pair<E, std::string_view> table[] = {
        {E::read, "read"}, {E::analyze, "analyze"}, {E::write, "write"}};
};
// These strings are what other programs compare against, so the enumerator can be renamed freely
// but a changed string breaks them.
template <> struct Base::JSON::EnumNames<CommandAPI::CommandErrorCode> {
    using E = CommandAPI::CommandErrorCode;
    static constexpr std::pair<E, std::string_view> table[] = {{E::noSessionOpen, "no_session_open"},
                                                               {E::staleRevision, "stale_revision"},
                                                               {E::projectMismatch, "project_mismatch"},
                                                               {E::invalidParameter, "invalid_parameter"},
                                                               {E::permissionDenied, "permission_denied"},
                                                               {E::notAvailable, "not_available"},
                                                               {E::unsupportedVersion, "unsupported_version"},
                                                               {E::busy, "busy"},
                                                               {E::nothingToUndo, "nothing_to_undo"},
                                                               {E::cancelled, "cancelled"},
                                                               {E::failed, "failed"},
                                                               {E::expired, "expired"},
                                                               {E::rejected, "rejected"}};
};

namespace CommandAPI {

// Computed at compile time from the name table, in table order: row 0 gives noSessionOpen, row 1
// staleRevision, and so on through the 13 rows. The name table must be complete at this point.
inline constexpr auto allCommandErrorCodes = [] {
    // The braces give each slot a value before the loop overwrites it; constant evaluation before
    // C++20 rejects an uninitialized array.
    std::array<CommandErrorCode, std::size(Base::JSON::EnumNames<CommandErrorCode>::table)> all{};
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = Base::JSON::EnumNames<CommandErrorCode>::table[i].first;
    return all;
}();

// One finding of an input check. Paths: member names joined with ".", positions as "[i]", "$" for the root.
struct CommandIssue {
    std::string path;
    std::string message;

    bool operator==(const CommandIssue&) const = default;
    JSONValue toJSON() const;
    static CommandIssue fromJSON(const JSONValue& value);
};

// A refusal or failure; thrown or returned. Its description is the German message.
struct CommandError : std::exception {
    // A default-constructed error already counts as a failure, with code failed and an empty
    // message.
    CommandErrorCode code = CommandErrorCode::failed;
    std::string message;
    std::optional<std::vector<CommandIssue>> issues;
    std::optional<std::map<std::string, std::string>> details;

    CommandError() = default;
    CommandError(CommandErrorCode code, std::string message,
                 std::optional<std::vector<CommandIssue>> issues = std::nullopt,
                 std::optional<std::map<std::string, std::string>> details = std::nullopt);

    // invalid_parameter "Ungültiger Parameter „{path}“: {text}" with exactly that one issue.
    static CommandError invalid(std::string path, std::string text);

    // The pointer leads into message, so it is good only while this error exists and its message
    // is unchanged.
    const char* what() const noexcept override { return message.c_str(); }
    // Written by hand because std::exception has no operator==, so a defaulted comparison would be
    // deleted. A new member must be added here too, or two errors that differ in it would compare
    // equal. The defaulted comparison of CommandResponse relies on this one.
    friend bool operator==(const CommandError& a, const CommandError& b) {
        return a.code == b.code && a.message == b.message && a.issues == b.issues && a.details == b.details;
    }
    JSONValue toJSON() const;
    static CommandError fromJSON(const JSONValue& value);
};

// Either a value or the CommandError that took its place.
template <class T> class CommandResult {
  public:
    // Both constructors are implicit so that a function can return a plain T or a CommandError. T
    // cannot be CommandError itself, since the two constructors would then be the same.
    CommandResult(T value) : storage_(std::in_place_index<0>, std::move(value)) {}
    CommandResult(CommandError error) : storage_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return storage_.index() == 0; }
    explicit operator bool() const { return ok(); }
    // On a failed result this throws a copy of the stored CommandError, so a caller may skip the
    // ok() test and let the error travel up.
    const T& value() const& {
        if (!ok())
            throw std::get<1>(storage_);
        return std::get<0>(storage_);
    }
    // Chosen for temporaries and moved results, so the value can be moved out without a copy. The
    // reference points into the result itself: with const auto& v = f().value(), v dangles after
    // that statement, whereas auto v = f().value() is fine.
    T&& value() && {
        if (!ok())
            throw std::get<1>(storage_);
        return std::get<0>(std::move(storage_));
    }
    // Goes through value(), so using -> on a failed result throws its CommandError instead of
    // yielding a null pointer.
    const T* operator->() const { return &value(); }
    // Ask for it only after ok() returned false; on a successful result std::get throws
    // std::bad_variant_access.
    const CommandError& error() const { return std::get<1>(storage_); }

  private:
    std::variant<T, CommandError> storage_;
};

// Names one state of one project. Both members are mandatory in JSON, and CommandRequest::make
// copies them into projectID and expectedRevision.
struct CommandContext {
    Base::UUID projectID;
    std::int64_t revision = 0;

    bool operator==(const CommandContext&) const = default;
    JSONValue toJSON() const;
    static CommandContext fromJSON(const JSONValue& value);
};

// Member order is part of the contract with make and fromJSON, which fill this aggregate by
// position; version and expectedRevision have the same type, so swapping them would still compile.
struct CommandRequest {
    std::string action;
    std::optional<std::int64_t> version;
    std::optional<JSONValue> input;
    std::optional<Base::UUID> projectID;
    std::optional<std::int64_t> expectedRevision;
    std::optional<std::string> requestID;

    // A request speaking of context: its project and revision, no version.
    static CommandRequest make(std::string action, std::optional<JSONValue> input,
                               const CommandContext& context,
                               std::optional<std::string> requestID = std::nullopt);

    bool operator==(const CommandRequest&) const = default;
    JSONValue toJSON() const;
    static CommandRequest fromJSON(const JSONValue& value);
};

// Build it with success or failure rather than by hand: each sets ok to match the members it
// fills, and readers should go by ok.
struct CommandResponse {
    struct Undo {
        bool available = false;
        bool operator==(const Undo&) const = default;
        JSONValue toJSON() const;
        static Undo fromJSON(const JSONValue& value);
    };

    // False until success sets it, so a response that was never completed does not pass for a good
    // one.
    bool ok = false;
    std::string action;
    std::optional<std::int64_t> version;
    std::optional<std::string> requestID;
    std::optional<JSONValue> output;
    std::optional<CommandError> error;
    std::optional<CommandContext> context;
    std::optional<Undo> undo;
    std::optional<CommandJobReference> job;

    static CommandResponse success(const CommandRequest& request, std::int64_t version, JSONValue output,
                                   std::optional<CommandContext> context = std::nullopt,
                                   std::optional<Undo> undo = std::nullopt,
                                   std::optional<CommandJobReference> job = std::nullopt);
    static CommandResponse failure(const CommandRequest& request, std::optional<std::int64_t> version,
                                   CommandError error, std::optional<CommandContext> context = std::nullopt);

    bool operator==(const CommandResponse&) const = default;
    JSONValue toJSON() const;
    static CommandResponse fromJSON(const JSONValue& value);
};

// The cancel flag of one request, shared by whoever cancels and whoever runs the request.
class CommandCancellation {
  public:
    void cancel();
    bool isCancelled() const;
    // Throws CommandError(cancelled, "Abgebrochen.") when this flag or the running task is cancelled.
    void check() const;

  private:
    // Mutable so that the const isCancelled can lock it. The mutex also makes the class impossible
    // to copy, so the parties have to share one object by reference or pointer.
    mutable std::mutex lock_;
    bool cancelled_ = false;
};

namespace Commands {

// The input of the commands that take none: it writes {} and reads anything (the schema decides).
struct NoInput {
    bool operator==(const NoInput&) const = default;
    JSONValue toJSON() const { return JSONObject{}; }
    // Does not call requireObject, unlike the other fromJSON functions here, so even a value that
    // is not an object is read without an error.
    static NoInput fromJSON(const JSONValue&) { return {}; }
};

} // namespace Commands

} // namespace CommandAPI
