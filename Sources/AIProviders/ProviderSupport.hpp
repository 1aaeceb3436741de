#pragma once

// The shared ground of the cloud provider clients: the one error value, the HTTPS transport the chat loop
// sends through, the records of a conversation, the German texts, the key stores with the redaction of
// secrets, and the two provider kinds.

#include "Base/JSONCoding.hpp"
#include "CommandAPI/CommandTools.hpp"
#include "CommandAPI/CommandTypes.hpp"
#include "CommandAPI/JSONValue.hpp"

#include <array>
#include <concepts>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace AIProviders {

// Every failure of the provider client; the message is German and shown unchanged.
struct ProviderError : std::exception {
    enum class Kind {
        notConfigured,
        unauthorized,
        forbidden,
        rateLimited,
        quotaExceeded,
        badRequest,
        server,
        network,
        invalidResponse,
        incomplete,
        cancelled,
        busy,
        keychain
    };

    Kind kind = Kind::invalidResponse;
    std::string message;
    std::optional<std::int64_t> status;

    ProviderError(Kind kind, std::string message, std::optional<std::int64_t> status = std::nullopt)
        : kind(kind), message(std::move(message)), status(status) {}

    const char* what() const noexcept override { return message.c_str(); }
    const std::string& errorDescription() const { return message; }
    friend bool operator==(const ProviderError& a, const ProviderError& b) {
        return a.kind == b.kind && a.message == b.message && a.status == b.status;
    }
};

} // namespace AIProviders

template <> struct Base::JSON::EnumNames<AIProviders::ProviderError::Kind> {
    using E = AIProviders::ProviderError::Kind;
    static constexpr std::pair<E, std::string_view> table[] = {{E::notConfigured, "not_configured"},
                                                               {E::unauthorized, "unauthorized"},
                                                               {E::forbidden, "forbidden"},
                                                               {E::rateLimited, "rate_limited"},
                                                               {E::quotaExceeded, "quota_exceeded"},
                                                               {E::badRequest, "bad_request"},
                                                               {E::server, "server"},
                                                               {E::network, "network"},
                                                               {E::invalidResponse, "invalid_response"},
                                                               {E::incomplete, "incomplete"},
                                                               {E::cancelled, "cancelled"},
                                                               {E::busy, "busy"},
                                                               {E::keychain, "keychain"}};
};

namespace AIProviders {

// One HTTP exchange as the wires build and read it. Headers keep the order the wire gives them.
struct HTTPRequest {
    std::string method = "POST";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The idle time-out of this request in seconds; absent: the transport's own.
    std::optional<double> timeout;

    bool operator==(const HTTPRequest&) const = default;
};

struct HTTPResponse {
    std::int64_t status = 0;
    std::string body;

    bool operator==(const HTTPResponse&) const = default;
};

// A failure of the connection itself (no answer at all), which the chat loop maps onto a ProviderError.
// `detail` is the library's own wording, for logs only.
struct ProviderTransportError : std::exception {
    enum class Reason { cancelled, timedOut, other };

    Reason reason = Reason::other;
    std::string message;
    std::string detail;

    ProviderTransportError(Reason reason, std::string message, std::string detail = {})
        : reason(reason), message(std::move(message)), detail(std::move(detail)) {}
    const char* what() const noexcept override { return message.c_str(); }
};

// Sends one request and blocks until its answer. Any status completes; the wire decides what it means.
// Throws ProviderError (invalidResponse without an HTTP answer, badRequest for a malformed header) or
// ProviderTransportError. A stop request ends a running send as cancelled.
class ProviderHTTPTransport {
  public:
    virtual ~ProviderHTTPTransport() = default;
    virtual HTTPResponse send(const HTTPRequest& request, std::stop_token stop = {}) = 0;
};

// The HTTPS client over libcurl: one handle per request, so nothing outlives it (no cookies, no connection
// reuse, no netrc, no auth cache); redirects are answered, not followed; https only, peers always verified.
// libcurl is opened by the first send (Base/CurlShim.hpp), on its thread, not when a transport is made.
class CurlProviderTransport final : public ProviderHTTPTransport {
  public:
    // The most bytes of an answer the wires read; one more is stored so they can tell it was larger.
    static constexpr std::size_t maxResponseBytes = 16 * 1024 * 1024;

    // Idle time-out t, whole exchange at most 2t.
    explicit CurlProviderTransport(double timeout);
#ifdef BRISOLETTE_PROVIDER_TEST_ENDPOINT
    // Test builds only: every request goes to baseURL (scheme, host and port replace the request's own)
    // and the peer is verified against caFile instead of the system's certificates.
    struct TestEndpoint {
        std::string baseURL;
        std::string caFile;
    };
    CurlProviderTransport(double timeout, TestEndpoint endpoint);
#endif
    // Stops every send still running and waits for it to end.
    ~CurlProviderTransport() override;
    CurlProviderTransport(const CurlProviderTransport&) = delete;
    CurlProviderTransport& operator=(const CurlProviderTransport&) = delete;

    double requestTimeout() const {
        return timeout_;
    }
    double resourceTimeout() const {
        return 2 * timeout_;
    }

    HTTPResponse send(const HTTPRequest& request, std::stop_token stop = {}) override;

  private:
    double timeout_;
    std::string baseURL_;
    std::string caFile_;
    std::stop_source closing_;
    std::mutex lock_;
    std::condition_variable idle_;
    int running_ = 0;
};

// Token usage of one or more requests. Sums saturate at the integer range instead of wrapping.
struct ProviderUsage {
    std::int64_t inputTokens = 0; // cache reads and writes included
    std::int64_t cachedInputTokens = 0;
    std::int64_t cacheWriteTokens = 0;
    std::int64_t outputTokens = 0;
    std::int64_t requests = 0;

    std::int64_t totalTokens() const; // input + output; the cache fields are parts of the input
    ProviderUsage& operator+=(const ProviderUsage& other);
    friend ProviderUsage operator+(ProviderUsage a, const ProviderUsage& b) { return a += b; }
    bool operator==(const ProviderUsage&) const = default;
};

// a + b, held at the int64 limits.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b);

// How both wires read token counts: a finite whole number from 0 to below 2^53; absent for anything else.
std::optional<std::int64_t> integer(const std::optional<CommandAPI::JSONValue>& value);

// A tool call the model asked for. With `problem` set the chat answers with that error and runs nothing.
struct ProviderToolCall {
    std::string callID;
    std::string name;
    std::optional<CommandAPI::JSONValue> arguments;
    std::optional<CommandAPI::CommandError> problem;

    bool operator==(const ProviderToolCall&) const = default;
};

// The answer to one tool call: the JSON text of a CommandResponse, as cut by the chat.
struct ProviderToolOutput {
    ProviderToolCall call;
    std::string output;
    bool ok = false;

    bool operator==(const ProviderToolOutput&) const = default;
};

// One decoded provider reply; `items` are the provider's own output items, stored unchanged.
struct ProviderReply {
    std::vector<CommandAPI::JSONValue> items;
    std::vector<std::string> texts;
    std::vector<std::string> refusals;
    std::vector<ProviderToolCall> calls;
    std::vector<std::string> notices;
    std::optional<std::string> incompleteReason;
    std::optional<ProviderUsage> usage;
    bool declined = false;

    bool operator==(const ProviderReply&) const = default;
};

// One progress report of a running send.
struct ProviderEvent {
    struct Text {
        std::string text;
        bool operator==(const Text&) const = default;
    };
    struct Refusal {
        std::string text;
        bool operator==(const Refusal&) const = default;
    };
    struct Tool {
        std::string name;
        std::string line;
        bool ok = false;
        bool operator==(const Tool&) const = default;
    };
    struct Notice {
        std::string text;
        bool operator==(const Notice&) const = default;
    };
    struct Usage {
        ProviderUsage usage; // of that one request, not a running total
        bool operator==(const Usage&) const = default;
    };

    std::variant<Text, Refusal, Tool, Notice, Usage> value;

    static ProviderEvent text(std::string text) { return {Text{std::move(text)}}; }
    static ProviderEvent refusal(std::string text) { return {Refusal{std::move(text)}}; }
    static ProviderEvent tool(std::string name, std::string line, bool ok) {
        return {Tool{std::move(name), std::move(line), ok}};
    }
    static ProviderEvent notice(std::string text) { return {Notice{std::move(text)}}; }
    static ProviderEvent usage(ProviderUsage usage) { return {Usage{usage}}; }

    bool operator==(const ProviderEvent&) const = default;
};

// How a send ended without an error; the numbering is the declaration order.
enum class ProviderOutcome { answered, roundLimit, tokenLimit };

struct ProviderChatConfiguration {
    // The most user-perceived characters of one user message after trimming.
    static constexpr std::int64_t messageLimit = 8000;

    std::string model;
    std::string instructions;
    std::vector<CommandAPI::CommandTool> tools;
    std::int64_t maxRounds = 0;
    std::int64_t maxToolCalls = 0;
    std::int64_t resultLimitBytes = 0;
    std::int64_t requestLimitBytes = 0;
    std::int64_t maxOutputTokens = 0;
    std::optional<std::int64_t> tokenLimit; // input plus output tokens per user message; absent: none
    bool modelFallback = false;
};

// The wire format of one provider: a type whose members are all static, so a chat is parameterised by the
// wire type and holds no wire object. reply() throws ProviderError; it hides `secret` in what it reports.
template <class W>
concept ProviderWire = requires(const std::string& text, const std::vector<CommandAPI::JSONValue>& history,
                                const ProviderChatConfiguration& configuration, std::int64_t status,
                                const std::optional<std::string>& secret,
                                const std::vector<ProviderToolOutput>& outputs) {
    { W::displayName() } -> std::convertible_to<std::string>;
    { W::requestPrefix() } -> std::convertible_to<std::string>;
    { W::timeout() } -> std::convertible_to<double>;
    { W::appending(text, history) } -> std::same_as<std::vector<CommandAPI::JSONValue>>;
    { W::body(history, configuration) } -> std::same_as<CommandAPI::JSONValue>;
    { W::request(text, configuration, text) } -> std::same_as<HTTPRequest>;
    { W::reply(status, text, secret) } -> std::same_as<ProviderReply>;
    { W::results(outputs) } -> std::same_as<std::vector<CommandAPI::JSONValue>>;
};

// What the app talks to: one conversation with one provider. Its state is guarded by one lock that a send
// does not hold while it waits, so the other members answer while a send runs; a second send at the same
// time fails with `busy`.
class ProviderConversation {
  public:
    // Both are called on the sending thread during the send only, never kept.
    using Execute = std::function<CommandAPI::CommandResponse(const CommandAPI::CommandRequest&)>;
    using Events = std::function<void(const ProviderEvent&)>;

    virtual ~ProviderConversation() = default;

    virtual std::vector<CommandAPI::JSONValue> items() const = 0;
    virtual ProviderChatConfiguration configuration() const = 0;
    // Forgets the history and restarts the request numbering.
    virtual void reset() = 0;
    // A value above 0 becomes the limit; anything else removes it.
    virtual void setTokenLimit(std::optional<std::int64_t> limit) = 0;
    virtual void setModelFallback(bool enabled) = 0;
    // Blocks the calling (worker) thread until the turn ends; throws ProviderError. A stop request ends it
    // as cancelled.
    virtual ProviderOutcome send(const std::string& message, const std::string& apiKey,
                                 const Execute& execute, const Events& events, std::stop_token stop = {}) = 0;
};

// The system instructions of the in-app AI: 18 lines, no line feed after the last.
namespace ProviderInstructions {
extern const std::string_view text;
} // namespace ProviderInstructions

// The German wording of numbers, usage, tool results and job states.
namespace ProviderText {
std::string count(std::int64_t value); // "de_DE" grouping: 16000 gives "16.000"
std::string usage(const ProviderUsage& usage);
std::string line(const CommandAPI::CommandResponse& response);
std::string state(CommandAPI::CommandJobState state);
} // namespace ProviderText

// A store of one API key. read() and save() throw ProviderError (kind keychain).
class ProviderSecretStore {
  public:
    virtual ~ProviderSecretStore() = default;
    virtual std::optional<std::string> read() const = 0; // absent when none is stored
    virtual bool contains() const = 0;                   // never fails
    virtual void save(const std::string& key) = 0;       // replaces any earlier key
    virtual void remove() = 0;                           // removing a missing key succeeds
};

// A key in the user's keyring, found by service and account. Every call blocks on the Secret Service (and
// may bring up an unlock prompt): never call one on the GUI thread.
class KeychainSecretStore final : public ProviderSecretStore {
  public:
    std::string service;
    std::string account;
    std::string label;

    KeychainSecretStore(std::string service, std::string account, std::string label)
        : service(std::move(service)), account(std::move(account)), label(std::move(label)) {}

    static const KeychainSecretStore& openAI();
    static const KeychainSecretStore& anthropic();

    // Also refuses a stored key that is not one checkedKey() accepts as it stands, so a damaged or foreign
    // item never reaches a request header.
    std::optional<std::string> read() const override;
    bool contains() const override;
    void save(const std::string& key) override;
    void remove() override;

    friend bool operator==(const KeychainSecretStore& a, const KeychainSecretStore& b) {
        return a.service == b.service && a.account == b.account && a.label == b.label;
    }
};

// A key held in memory, shared safely between threads.
class MemorySecretStore final : public ProviderSecretStore {
  public:
    explicit MemorySecretStore(std::optional<std::string> secret = std::nullopt)
        : secret_(std::move(secret)) {}

    std::optional<std::string> read() const override;
    bool contains() const override;
    void save(const std::string& key) override;
    void remove() override;

  private:
    mutable std::mutex lock_;
    std::optional<std::string> secret_;
};

namespace ProviderRedaction {
// The trimmed key when it has 20 to 512 characters, all printable ASCII without the blank.
std::optional<std::string> checkedKey(std::string_view text);
// The text safe to show: the secret, key-shaped runs, bearer tokens and x-api-key values masked, then cut
// to 400 user-perceived characters.
std::string clean(std::string_view text, const std::optional<std::string>& secret = std::nullopt);
// The same masking without the cut, for the model's own texts.
std::string masked(std::string_view text, const std::optional<std::string>& secret = std::nullopt);
} // namespace ProviderRedaction

namespace ProviderModelName {
// The trimmed name when it has 1 to 100 characters of ASCII letters, digits, ".", "_", ":" and "-".
std::optional<std::string> checked(std::string_view text);
} // namespace ProviderModelName

// The two cloud providers of the in-app AI. The code (Base::JSON::wireName) is also the stored choice and
// the id; fromWireName compares it exactly.
enum class ProviderKind { openAI, anthropic };
inline constexpr std::array<ProviderKind, 2> allProviderKinds = {ProviderKind::openAI,
                                                                 ProviderKind::anthropic};

std::string_view title(ProviderKind kind);
std::string_view defaultModel(ProviderKind kind);
double timeout(ProviderKind kind); // seconds; the transport's idle time-out (the whole exchange: twice that)
const KeychainSecretStore& keychain(ProviderKind kind);

} // namespace AIProviders

template <> struct Base::JSON::EnumNames<AIProviders::ProviderKind> {
    using E = AIProviders::ProviderKind;
    static constexpr std::pair<E, std::string_view> table[] = {{E::openAI, "openai"},
                                                               {E::anthropic, "anthropic"}};
};
