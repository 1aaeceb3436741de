#pragma once

// The shared ground of the cloud provider clients: the one error value, the HTTPS transport the chat loop
// sends through, the records of a conversation, the German texts, the key stores with the redaction of
// secrets, and the two provider kinds.

#include "Base/JSONCoding.hpp"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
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

} // namespace AIProviders
