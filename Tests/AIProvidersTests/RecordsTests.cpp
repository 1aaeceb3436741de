/*
 * Checks the plain records that the provider wires and the chat share: which members the wire
 * concept demands, how usage adds up, what equality takes into account and which order the enum
 * and event cases have. The concept is checked while compiling, so a mismatch there stops the
 * build before any test runs. The rest are independent value checks without shared state.
 */
#include "AIProviders/ProviderSupport.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <unordered_set>

using namespace AIProviders;
using CommandAPI::JSONObject;
using CommandAPI::JSONValue;

namespace {

// The least a wire has to offer, to prove the concept reads the right members.
struct EchoWire {
    static std::string displayName() { return "Echo"; }
    static std::string requestPrefix() { return "echo"; }
    static double timeout() { return 5; }
    // Takes the history by value, so appending changes a copy and the caller's list stays as it
    // was.
    static std::vector<JSONValue> appending(const std::string& message, std::vector<JSONValue> history) {
        history.push_back(JSONObject{{"role", "user"}, {"content", message}});
        return history;
    }
    static JSONValue body(const std::vector<JSONValue>& history, const ProviderChatConfiguration& c) {
        return JSONObject{{"model", c.model}, {"input", history}};
    }
    static HTTPRequest request(const std::string& body, const ProviderChatConfiguration&,
                               const std::string& key) {
        return {"POST", "https://echo.invalid/v1", {{"x-api-key", key}}, body, timeout()};
    }
    static ProviderReply reply(std::int64_t, const std::string&, const std::optional<std::string>&) {
        return {};
    }
    static std::vector<JSONValue> results(const std::vector<ProviderToolOutput>&) { return {}; }
};
// Has only the name, prefix and time-out. The concept has to reject it for the members it lacks:
// appending, body, request, reply and results.
struct NoResultsWire {
    static std::string displayName() { return "Halb"; }
    static std::string requestPrefix() { return "halb"; }
    static double timeout() { return 5; }
};

} // namespace

static_assert(ProviderWire<EchoWire>);
static_assert(!ProviderWire<NoResultsWire>);

TEST(ProviderRecords, UsageSumsEveryFieldAndSaturates) {
    // The total is input plus output, 100 + 20 = 120. The 40 and the 5 are not added to it.
    ProviderUsage a{100, 40, 5, 20, 1};
    EXPECT_EQ(a.totalTokens(), 120);
    ProviderUsage b{1, 2, 3, 4, 2};
    EXPECT_EQ(a + b, (ProviderUsage{101, 42, 8, 24, 3}));
    a += b;
    EXPECT_EQ(a, (ProviderUsage{101, 42, 8, 24, 3}));

    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    // Each field is capped by itself: max - 1 + 5 stops at max, while max - 10 + 5 still fits and
    // gives max - 5. The total then adds max and max - 5 and is capped once more. Plain signed
    // addition would overflow here, which is undefined behaviour.
    ProviderUsage huge{max - 1, max, max, max - 10, max};
    ProviderUsage sum = huge + ProviderUsage{5, 1, 1, 5, 1};
    EXPECT_EQ(sum, (ProviderUsage{max, max, max, max - 5, max}));
    EXPECT_EQ(sum.totalTokens(), max);
    // The lower end is capped as well: the smallest value minus one stays the smallest value.
    EXPECT_EQ(saturatingAdd(std::numeric_limits<std::int64_t>::min(), -1),
              std::numeric_limits<std::int64_t>::min());
}

TEST(ProviderRecords, EqualityCoversEveryField) {
    ProviderToolCall call{"call_1", "session_get_info", std::nullopt, std::nullopt};
    ProviderToolCall withProblem = call;
    withProblem.problem = CommandAPI::CommandError::invalid("$", "Kein JSON.");
    EXPECT_NE(call, withProblem);
    // An empty argument object is not the same as no arguments, so the two must not compare equal.
    ProviderToolCall emptyObject = call;
    emptyObject.arguments = JSONObject{};
    EXPECT_NE(call, emptyObject);

    ProviderToolOutput output{call, "{}", true};
    ProviderToolOutput failed = output;
    failed.ok = false;
    EXPECT_NE(output, failed);

    ProviderReply reply{{}, {"Hallo"}, {}, {call}, {}, std::nullopt, std::nullopt, false};
    ProviderReply declined = reply;
    declined.declined = true;
    EXPECT_NE(reply, declined);
    // Usage that is present but all zero differs from usage that was not reported.
    ProviderReply withUsage = reply;
    withUsage.usage = ProviderUsage{};
    EXPECT_NE(reply, withUsage);
}

TEST(ProviderRecords, EventsAndOutcomesKeepTheirCaseOrder) {
    std::vector<ProviderEvent> events = {ProviderEvent::text("a"), ProviderEvent::refusal("a"),
                                         ProviderEvent::tool("session_get_info", "erledigt", true),
                                         ProviderEvent::notice("a"), ProviderEvent::usage({1, 0, 0, 1, 1})};
    // The variant index must follow the order of the list above, so reordering the alternatives
    // breaks this even when every factory still works.
    for (std::size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ(events[i].value.index(), i);
    // Both hold the same string, so only the case tells them apart.
    EXPECT_NE(ProviderEvent::text("a"), ProviderEvent::refusal("a"));
    EXPECT_NE(ProviderEvent::tool("x", "l", true), ProviderEvent::tool("x", "l", false));

    EXPECT_EQ(static_cast<int>(ProviderOutcome::answered), 0);
    EXPECT_EQ(static_cast<int>(ProviderOutcome::roundLimit), 1);
    EXPECT_EQ(static_cast<int>(ProviderOutcome::tokenLimit), 2);
    // Needs the outcome to be hashable. Inserting the same value twice leaves one element.
    std::unordered_set<ProviderOutcome> seen = {ProviderOutcome::answered, ProviderOutcome::answered};
    EXPECT_EQ(seen.size(), 1u);

    EXPECT_EQ(ProviderChatConfiguration::messageLimit, 8000);
    ProviderChatConfiguration configuration;
    EXPECT_FALSE(configuration.tokenLimit);
}
