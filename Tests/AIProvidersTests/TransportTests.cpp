/*
 * Drives CurlProviderTransport against a real HTTPS server on the loopback address and checks what
 * goes over the wire and how each kind of failure is reported. The server is started once for the
 * suite, and its request log is emptied before each test, so a test sees only its own requests.
 * Failures of the connection arrive as ProviderTransportError, refused requests and unusable
 * answers as ProviderError, and one helper for each turns the exception into a value. The last
 * test needs no server and covers the error type itself.
 */
#include "AIProviders/ProviderSupport.hpp"
#include "Support/ReplayServer.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace AIProviders;
using AIProvidersTests::ReplayServer;
using Reason = ProviderTransportError::Reason;

namespace {

// Sent as the x-api-key header. It must not turn up in an error message or on stderr.
constexpr const char* canary = "sk-canary-7Qm2Zr9Lx4Vb8Nw1Kp";

class TransportTest : public ::testing::Test {
  protected:
    // Starting the server generates a certificate and launches a process, so all tests of the
    // suite share one instance. A failed start does not throw; it is kept in problem() and
    // reported by SetUp.
    static void SetUpTestSuite() { server = new ReplayServer(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        // FAIL in SetUp keeps the test body from running, so each test reports why the server is
        // missing instead of a confusing connection error.
        if (!server->problem().empty())
            FAIL() << server->problem();
        server->clearLog();
    }

    // Makes the transport connect to the local server and accept its certificate.
    static CurlProviderTransport::TestEndpoint endpoint() { return {server->baseURL(), server->caFile()}; }
    // The host in the URL cannot be resolved, as .invalid is a reserved name. The requests still
    // appear in the server's log, so the test endpoint takes the place of scheme, host and port
    // while the path is kept.
    static HTTPRequest request(const std::string& path, std::string body = "{}") {
        return {"POST",
                "https://api.example.invalid" + path,
                {{"Content-Type", "application/json"}, {"x-api-key", canary}},
                std::move(body),
                std::nullopt};
    }
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& r : server->requests())
            out.push_back(r["path"]);
        return out;
    }

    static ReplayServer* server;
};
ReplayServer* TransportTest::server = nullptr;

// Uses the steady clock, so an adjustment of the system time cannot distort the measured duration.
template <class F> double secondsOf(F&& f) {
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs f, which must throw a transport error, and gives it back.
template <class F> ProviderTransportError transportFailure(F&& f) {
    try {
        f();
    } catch (const ProviderTransportError& e) {
        // Checked here so that every transport failure in these tests is searched for the key, in
        // the message and in the detail.
        EXPECT_EQ(e.message.find(canary), std::string::npos);
        EXPECT_EQ(e.detail.find(canary), std::string::npos);
        return e;
    }
    ADD_FAILURE() << "no transport error";
    // Lets the caller go on after the recorded failure. Even where Reason::other is the expected
    // value, the test has already failed.
    return {Reason::other, ""};
}
// Unlike transportFailure it records nothing when f succeeds: the result is empty, and the caller
// has to assert that it is not.
template <class F> std::optional<ProviderError> providerFailure(F&& f) {
    try {
        f();
    } catch (const ProviderError& e) {
        EXPECT_EQ(e.message.find(canary), std::string::npos);
        return e;
    }
    return std::nullopt;
}

} // namespace

TEST_F(TransportTest, AnyStatusCompletesAndRedirectsAreAnsweredNotFollowed) {
    CurlProviderTransport transport(10, endpoint());
    struct Case {
        std::string path;
        std::int64_t status;
    };
    // A 500 or a 302 is a normal response for the transport; turning a status into an error is
    // left to the wire's reply parser.
    for (const Case& c : std::vector<Case>{{"/status/200", 200}, {"/status/500", 500}, {"/redirect", 302}}) {
        HTTPResponse response = transport.send(request(c.path));
        EXPECT_EQ(response.status, c.status) << c.path;
    }
    // One log entry for each send. A followed redirect would add a fourth path.
    EXPECT_EQ(paths(), (std::vector<std::string>{"/status/200", "/status/500", "/redirect"}));

    // The body goes out as given and comes back whole.
    HTTPResponse echo = transport.send(request("/echo", R"({"text":"Grüße"})"));
    EXPECT_EQ(echo.status, 200);
    EXPECT_EQ(echo.body, R"({"text":"Grüße"})");
}

TEST_F(TransportTest, KeepsNoCookieAndSendsHeadersInTheirOrder) {
    CurlProviderTransport transport(10, endpoint());
    transport.send(request("/cookie"));
    HTTPRequest second = request("/after");
    second.headers = {{"Content-Type", "application/json"},
                      {"Accept", "application/json"},
                      {"anthropic-version", "2023-06-01"},
                      {"x-api-key", canary},
                      {"anthropic-beta", "fallbacks"}};
    transport.send(second);

    // Only the second request is examined, since a cookie kept from the first answer could show up
    // there at the earliest.
    auto requests = server->requests();
    ASSERT_EQ(requests.size(), 2u);
    std::vector<std::string> names;
    for (const auto& header : requests[1]["headers"]) {
        std::string name = header[0];
        EXPECT_NE(name, "Cookie");
        // These two are left out because the client adds them itself. Any other extra header would
        // make the comparison below fail.
        if (name != "Host" && name != "Content-Length")
            names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Content-Type", "Accept", "anthropic-version", "x-api-key",
                                               "anthropic-beta"}));
}

TEST_F(TransportTest, TimeOutStopAndClosedPortAreTransportErrors) {
    // Captures stderr across all four blocks, so output from any of them is seen by the check at
    // the end.
    testing::internal::CaptureStderr();
    {
        // The time-out is one second and the answer takes three, so the request must give up
        // first.
        CurlProviderTransport transport(1, endpoint());
        auto error = transportFailure([&] { transport.send(request("/delay/3")); });
        EXPECT_EQ(error.reason, Reason::timedOut);
        EXPECT_EQ(error.message, "Der Server hat nicht rechtzeitig geantwortet.");
    }
    {
        // Bytes keep coming, so only the limit on the whole exchange (twice the idle time-out) ends it.
        CurlProviderTransport transport(1, endpoint());
        // Starts with a reason other than the expected one, so the check cannot pass on the
        // initial value.
        ProviderTransportError error{Reason::other, ""};
        double took =
            secondsOf([&] { error = transportFailure([&] { transport.send(request("/trickle/20")); }); });
        EXPECT_EQ(error.reason, Reason::timedOut);
        // The limit on the whole exchange is about two seconds here. Ten leaves room for a slow
        // machine and is still well below the roughly 20 seconds suggested by the path.
        EXPECT_LT(took, 10);
    }
    {
        // With a time-out of 60 seconds and an answer after 30, only the stop request can end this
        // within the ten seconds allowed.
        CurlProviderTransport transport(60, endpoint());
        std::stop_source stop;
        // Declared after the stop source, so the thread is joined before the source is destroyed.
        // The pause gives the request time to get under way.
        std::jthread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            stop.request_stop();
        });
        ProviderTransportError error{Reason::other, ""};
        double took = secondsOf([&] {
            error = transportFailure([&] { transport.send(request("/delay/30"), stop.get_token()); });
        });
        EXPECT_EQ(error.reason, Reason::cancelled);
        EXPECT_EQ(error.message, "Die Anfrage wurde abgebrochen.");
        EXPECT_LT(took, 10) << "the stop waited for the answer";
    }
    {
        // A port nobody listens on.
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays zero, so the system picks a free one at bind and getsockname reads it
        // back. Closing the socket then leaves a port number without a listener, and the
        // connection is refused at once.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(fd);
        CurlProviderTransport transport(
            60, {"https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)), server->caFile()});
        // Starts as cancelled because Reason::other is the expected result here.
        ProviderTransportError error{Reason::cancelled, ""};
        double took = secondsOf([&] { error = transportFailure([&] { transport.send(request("/x")); }); });
        EXPECT_EQ(error.reason, Reason::other);
        EXPECT_EQ(error.message, "Keine Verbindung zum Server möglich.");
        EXPECT_LT(took, 10);
    }
    std::string stderrText = testing::internal::GetCapturedStderr();
    EXPECT_EQ(stderrText.find(canary), std::string::npos);
    EXPECT_EQ(stderrText, "") << "the transport printed something";
}

TEST_F(TransportTest, DestroyingTheTransportEndsARunningSend) {
    auto transport = std::make_unique<CurlProviderTransport>(60, endpoint());
    // Written by the sender thread and read only after join, so it needs no lock.
    std::optional<Reason> reason;
    std::jthread sender([&] {
        try {
            transport->send(request("/delay/30"));
        } catch (const ProviderTransportError& e) {
            reason = e.reason;
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Destruction has to cancel the running request and not wait for the answer, which is due only
    // after 30 seconds.
    double took = secondsOf([&] { transport.reset(); });
    sender.join();
    EXPECT_EQ(reason, Reason::cancelled);
    EXPECT_LT(took, 10);
}

TEST_F(TransportTest, AnswersThatAreNoHTTPOrTooLarge) {
    CurlProviderTransport transport(10, endpoint());
    // An answer came but it is not HTTP, so this is a ProviderError about the response and not a
    // transport error.
    auto error = providerFailure([&] { transport.send(request("/garbage")); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, ProviderError(ProviderError::Kind::invalidResponse, "Keine HTTP-Antwort erhalten."));

    // A connection closed without any answer is the connection's failure.
    auto closed = transportFailure([&] { transport.send(request("/close")); });
    EXPECT_EQ(closed.reason, Reason::other);

    // At most one byte past the limit is kept, so the reader can still tell the answer was too large.
    constexpr std::size_t limit = CurlProviderTransport::maxResponseBytes;
    // A body of exactly the limit arrives whole, and limit + 1 does too. At limit + 5 MiB the rest
    // is cut, so the size is again limit + 1. None of the three throws, and the status stays 200.
    for (std::size_t size : {limit, limit + 1, limit + 5 * 1024 * 1024}) {
        HTTPResponse response = transport.send(request("/big/" + std::to_string(size)));
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body.size(), std::min(size, limit + 1)) << size;
    }
}

TEST_F(TransportTest, RefusesWhatItMustNotSend) {
    // Without the test CA the peer cannot be verified.
    {
        // The same server as in the other tests but with an empty CA path, so its self-signed
        // certificate has no trust anchor.
        CurlProviderTransport transport(10, {server->baseURL(), ""});
        auto error = transportFailure([&] { transport.send(request("/status/200")); });
        EXPECT_EQ(error.reason, Reason::other);
        EXPECT_EQ(error.message, "Das Zertifikat des Servers ist nicht vertrauenswürdig.");
    }
    CurlProviderTransport transport(10, endpoint());
    // Line breaks would end the header and start another one. The last string passes its length of
    // 10 explicitly, because a string built from the literal alone would stop at the zero byte and
    // lose "def".
    for (std::string bad :
         {std::string("sk-abc\r\nX-Injected: 1"), std::string("sk-abc\n"), std::string("sk-abc\0def", 10)}) {
        HTTPRequest r = request("/status/200");
        // Index 1 is the x-api-key header set by request().
        r.headers[1].second = bad;
        auto error = providerFailure([&] { transport.send(r); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, ProviderError::Kind::badRequest);
        // The message may say that a header is invalid but must not quote its value, as that value
        // is a key.
        EXPECT_EQ(error->message.find("sk-abc"), std::string::npos);
    }
    HTTPRequest badName = request("/status/200");
    // A colon or space in a header name is refused too, not only bad characters in a value.
    badName.headers.push_back({"X-Bad: yes", "1"});
    EXPECT_TRUE(providerFailure([&] { transport.send(badName); }));
    // Plain HTTP is refused before any connection is made.
    CurlProviderTransport release(10);
    HTTPRequest plain = request("/status/200");
    plain.url = "http://127.0.0.1:" + std::to_string(server->port()) + "/status/200";
    auto plainError = providerFailure([&] { release.send(plain); });
    ASSERT_TRUE(plainError);
    EXPECT_EQ(plainError->kind, ProviderError::Kind::badRequest);
    // SetUp emptied the log, so this covers every attempt above: the rejected certificate, the bad
    // headers and the plain HTTP request.
    EXPECT_TRUE(server->requests().empty());
}

TEST(ProviderErrors, StatusCodesAndKinds) {
    using Kind = ProviderError::Kind;
    // No status and status 0 are different states, and equality keeps them apart.
    ProviderError noStatus(Kind::server, "Serverfehler.");
    ProviderError zero(Kind::server, "Serverfehler.", 0);
    EXPECT_NE(noStatus, zero);
    EXPECT_EQ(zero, ProviderError(Kind::server, "Serverfehler.", 0));
    EXPECT_EQ(noStatus.errorDescription(), "Serverfehler.");
    EXPECT_STREQ(noStatus.what(), "Serverfehler.");

    // These strings are the fixed outward names of the kinds, so a renamed enumerator must not
    // change them.
    const std::vector<std::pair<Kind, std::string>> codes = {{Kind::notConfigured, "not_configured"},
                                                             {Kind::unauthorized, "unauthorized"},
                                                             {Kind::forbidden, "forbidden"},
                                                             {Kind::rateLimited, "rate_limited"},
                                                             {Kind::quotaExceeded, "quota_exceeded"},
                                                             {Kind::badRequest, "bad_request"},
                                                             {Kind::server, "server"},
                                                             {Kind::network, "network"},
                                                             {Kind::invalidResponse, "invalid_response"},
                                                             {Kind::incomplete, "incomplete"},
                                                             {Kind::cancelled, "cancelled"},
                                                             {Kind::busy, "busy"},
                                                             {Kind::keychain, "keychain"}};
    // Comparing the sizes makes a newly added kind fail here until it gets a row above.
    ASSERT_EQ(std::size(Base::JSON::EnumNames<Kind>::table), codes.size());
    for (const auto& [kind, code] : codes) {
        EXPECT_EQ(Base::JSON::wireName(kind), code);
        EXPECT_EQ(Base::JSON::fromWireName<Kind>(code), kind);
    }
    // Lookup is exact: a capital letter, a hyphen for the underscore, an empty string and a
    // trailing space all give no kind.
    for (std::string unknown : {"Server", "invalid-response", "", "keychain "})
        EXPECT_FALSE(Base::JSON::fromWireName<Kind>(unknown)) << unknown;
}
