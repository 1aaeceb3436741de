/*
 * Sends one HTTPS request with libcurl and blocks the calling thread until there is an answer, a
 * failure or a stop. The send method checks the address and the headers, sets up one easy handle
 * and drives it in a loop. The callbacks record bytes, activity and the cause of an abort in a
 * Transfer on the sender's stack. After the loop these flags and the curl result decide between an
 * answer and an exception. The destructor stops running sends and waits for them, so a transfer
 * never outlives the object whose lock it uses.
 */
#include "AIProviders/ProviderSupport.hpp"
#include "Base/CurlShim.hpp"

#include <curl/curl.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>

namespace AIProviders {

namespace {

using Clock = std::chrono::steady_clock;

// Shared by two cases: curl refusing a reply that is not HTTP, and a transfer that ends without a
// status code.
constexpr const char* noHTTPAnswer = "Keine HTTP-Antwort erhalten.";

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct URLDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;
using URL = std::unique_ptr<CURLU, URLDeleter>;

// What the callbacks of one transfer share with the loop that drives it.
struct Transfer {
    std::string body;
    // Set when writeBody cut the answer off; it turns curl's write error into a usable result in
    // send.
    bool capped = false;
    // This flag and idleTimedOut tell apart the two reasons progress has for aborting, since curl
    // reports the same code for both.
    bool cancelled = false;
    bool idleTimedOut = false;
    std::stop_token stop;
    std::stop_token closing;
    Clock::duration idle{};
    // Starts at construction, so the idle time-out also covers the time before the first byte.
    Clock::time_point lastActivity = Clock::now();
    // The byte counts seen by the last progress call; a difference in either direction counts as
    // activity.
    curl_off_t lastDown = 0;
    curl_off_t lastUp = 0;
};

// Collects the answer up to the limit. Returning fewer bytes than were offered makes curl end the
// transfer with CURLE_WRITE_ERROR, which send accepts when capped is set.
std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::size_t n = size * count;
    t.lastActivity = Clock::now();
    // One byte past the limit is kept so the wire can tell the answer was too large.
    std::size_t room = CurlProviderTransport::maxResponseBytes + 1 - t.body.size();
    // The body never grows beyond the limit plus one, so room cannot wrap below zero. With 10
    // bytes left to the limit and 20 arriving, room is 11: 11 bytes are kept and the transfer
    // ends.
    if (n > room) {
        t.body.append(data, room);
        t.capped = true;
        return 0;
    }
    t.body.append(data, n);
    return n;
}

// Headers are not stored, but they count as activity. The full size must be returned, or curl
// would abort the transfer.
std::size_t readHeader(char*, std::size_t size, std::size_t count, void* user) {
    static_cast<Transfer*>(user)->lastActivity = Clock::now();
    return size * count;
}

// Stops the transfer on a stop request and when no byte moved for the idle time-out.
int progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto& t = *static_cast<Transfer*>(user);
    auto now = Clock::now();
    if (down != t.lastDown || up != t.lastUp) {
        t.lastDown = down;
        t.lastUp = up;
        t.lastActivity = now;
    }
    // Checked before the idle time, so a stop is reported as cancelled even if the time-out has
    // passed as well. A non-zero return ends the transfer with CURLE_ABORTED_BY_CALLBACK.
    if (t.stop.stop_requested() || t.closing.stop_requested()) {
        t.cancelled = true;
        return 1;
    }
    if (now - t.lastActivity > t.idle) {
        t.idleTimedOut = true;
        return 1;
    }
    return 0;
}

// Accepts the characters HTTP allows in a header name, independent of the locale.
bool isTokenChar(unsigned char c) {
    if (c >= '0' && c <= '9')
        return true;
    // Setting bit 0x20 folds upper to lower case: 'A' (0x41) becomes 'a' (0x61). Bytes from 0x80
    // up stay above 'z' and are refused.
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Header values must not break the request's framing: a stored key with a line break would add headers.
void checkHeader(const std::string& name, const std::string& value) {
    // An empty name fails as well. The name is checked before the value because the second message
    // quotes it.
    bool nameOK = !name.empty();
    for (unsigned char c : name)
        nameOK = nameOK && isTokenChar(c);
    if (!nameOK)
        throw ProviderError(ProviderError::Kind::badRequest,
                            "Die Anfrage enthält einen ungültigen Header-Namen und wurde nicht gesendet.");
    // The explicit length 3 keeps the null character in the search set; without it the view would
    // end after the line feed.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        throw ProviderError(ProviderError::Kind::badRequest,
                            "Der Header „" + name +
                                "“ enthält einen Zeilenumbruch oder ein Nullzeichen; die "
                                "Anfrage wurde nicht gesendet.");
}

// Copies one part out of a parsed URL and frees curl's own string. A part that is absent, such as
// a port not written in the address, gives an empty string.
std::string urlPart(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr)
        return {};
    std::string out(text);
    curl_free(text);
    return out;
}

// Parses the requested address and, when a base is set, swaps in the base's scheme, host and port
// while path and query stay. Throws badRequest when either address does not parse.
std::string effectiveURL(const std::string& requested, const std::string& baseURL) {
    URL url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, requested.c_str(), 0) != CURLUE_OK)
        throw ProviderError(ProviderError::Kind::badRequest, "Die Adresse der Anfrage ist ungültig.");
    if (!baseURL.empty()) {
        URL base(curl_url());
        if (!base || curl_url_set(base.get(), CURLUPART_URL, baseURL.c_str(), 0) != CURLUE_OK)
            throw ProviderError(ProviderError::Kind::badRequest, "Die Adresse der Anfrage ist ungültig.");
        curl_url_set(url.get(), CURLUPART_SCHEME, urlPart(base.get(), CURLUPART_SCHEME).c_str(), 0);
        curl_url_set(url.get(), CURLUPART_HOST, urlPart(base.get(), CURLUPART_HOST).c_str(), 0);
        std::string port = urlPart(base.get(), CURLUPART_PORT);
        // A null pointer removes the port. If the request names port 8443 and the base names none,
        // 8443 must not survive on the new host.
        curl_url_set(url.get(), CURLUPART_PORT, port.empty() ? nullptr : port.c_str(), 0);
    }
    // Read after the swap, so a base with another scheme is refused too.
    std::string scheme = urlPart(url.get(), CURLUPART_SCHEME);
    if (scheme != "https")
        throw ProviderError(ProviderError::Kind::badRequest,
                            "Die Anfrage wurde nicht gesendet: Nur HTTPS-Verbindungen sind erlaubt.");
    return urlPart(url.get(), CURLUPART_URL);
}

// Turns a curl error into the exception for the caller; every branch throws. The errorBuffer must
// be a terminated string and may be empty, in which case the detail holds just curl's general
// text. Aborts by progress and capped answers are sorted out in send before this is reached.
[[noreturn]] void fail(CURLcode code, const char* errorBuffer) {
    using R = ProviderTransportError::Reason;
    std::string detail =
        std::string(curl_easy_strerror(code)) + (*errorBuffer ? std::string(": ") + errorBuffer : "");
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        throw ProviderTransportError(R::timedOut, "Der Server hat nicht rechtzeitig geantwortet.", detail);
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL: // an answer without a status line (HTTP/0.9 is refused)
        throw ProviderError(ProviderError::Kind::invalidResponse, noHTTPAnswer);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        throw ProviderTransportError(
            R::other, "Der Server wurde nicht gefunden. Besteht eine Internetverbindung?", detail);
    case CURLE_COULDNT_CONNECT:
        throw ProviderTransportError(R::other, "Keine Verbindung zum Server möglich.", detail);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
        throw ProviderTransportError(R::other, "Das Zertifikat des Servers ist nicht vertrauenswürdig.",
                                     detail);
    case CURLE_SSL_CONNECT_ERROR:
        throw ProviderTransportError(R::other, "Die sichere Verbindung zum Server ist gescheitert.", detail);
    case CURLE_GOT_NOTHING:
        throw ProviderTransportError(R::other, "Der Server hat die Verbindung ohne Antwort geschlossen.",
                                     detail);
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
        throw ProviderTransportError(R::other, "Die Verbindung zum Server ist abgebrochen.", detail);
    // Also reached when the multi handle itself fails, because send reports that with this code.
    case CURLE_OUT_OF_MEMORY:
        throw ProviderTransportError(R::other, "Für die Anfrage ist nicht genug Speicher frei.", detail);
    default:
        throw ProviderTransportError(
            R::other, "Die Anfrage ist gescheitert (Fehler " + std::to_string(static_cast<int>(code)) + ").",
            detail);
    }
}

// Converts seconds for curl's time-out options, rounding up: 1.5 gives 1500 and 0.0004 gives 1.
// The result is never 0, which curl would take as no limit or as its own default.
long milliseconds(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0)
        return 1;
    double ms = std::ceil(seconds * 1000);
    // The cap of 1e9 fits a 32-bit long, so the cast cannot overflow.
    return ms > 1e9 ? 1000000000L : static_cast<long>(ms);
}

} // namespace

CurlProviderTransport::CurlProviderTransport(double timeout) : timeout_(timeout) {}

#ifdef BRISOLETTE_PROVIDER_TEST_ENDPOINT
// With this endpoint, requests go to the scheme, host and port of baseURL, and caFile replaces the
// default certificate authorities.
CurlProviderTransport::CurlProviderTransport(double timeout, TestEndpoint endpoint)
    : timeout_(timeout), baseURL_(std::move(endpoint.baseURL)), caFile_(std::move(endpoint.caFile)) {}
#endif

// Asks running sends to stop, then waits until the last one has left. No new send may start once
// destruction has begun.
CurlProviderTransport::~CurlProviderTransport() {
    closing_.request_stop();
    std::unique_lock guard(lock_);
    idle_.wait(guard, [&] { return running_ == 0; });
}

HTTPResponse CurlProviderTransport::send(const HTTPRequest& request, std::stop_token stop) {
    {
        std::lock_guard guard(lock_);
        ++running_;
    }
    // Counts the send out on every path, exceptions included. Being declared first, it is
    // destroyed last, when the stop callbacks and curl handles of this send are gone.
    struct Leave {
        CurlProviderTransport& t;
        ~Leave() {
            // Notifying under the lock keeps the condition variable alive: the destructor cannot
            // return from its wait until the lock is released.
            std::lock_guard guard(t.lock_);
            if (--t.running_ == 0)
                t.idle_.notify_all();
        }
    } leave{*this};

    // libcurl is opened by the first request, on the sender's thread, not when the service is made.
    if (const char* cause = Base::Curl::failure())
        throw ProviderTransportError(ProviderTransportError::Reason::other, std::string(cause) + ".");
    std::string url = effectiveURL(request.url, baseURL_);
    HeaderList headers;
    auto append = [&](const std::string& line) {
        // On failure curl returns null and leaves the old list intact, which headers still owns
        // and frees during the throw.
        curl_slist* next = curl_slist_append(headers.get(), line.c_str());
        if (next == nullptr)
            throw ProviderTransportError(ProviderTransportError::Reason::other,
                                         "Für die Anfrage ist nicht genug Speicher frei.");
        (void)headers.release();
        // The old pointer had to be released first: curl usually returns the same head, and reset
        // would otherwise free the list it is about to hold.
        headers.reset(next);
    };
    for (const auto& [name, value] : request.headers) {
        checkHeader(name, value);
        // Curl reads "Name:" without a value as an order to drop that header; "Name;" sends it
        // with an empty value.
        append(value.empty() ? name + ";" : name + ": " + value);
    }
    append("Expect:"); // no 100-continue round trip for large bodies

    Easy easy(curl_easy_init());
    Multi multi(curl_multi_init());
    if (!easy || !multi)
        throw ProviderTransportError(ProviderTransportError::Reason::other,
                                     "Für die Anfrage ist nicht genug Speicher frei.");
    Transfer transfer;
    transfer.stop = stop;
    transfer.closing = closing_.get_token();
    // The same time limits both silence on the line and connecting; the whole transfer has its own
    // limit in resourceTimeout().
    transfer.idle = std::chrono::duration_cast<Clock::duration>(
        std::chrono::milliseconds(milliseconds(request.timeout.value_or(timeout_))));
    // Zeroed so that fail finds an empty string when curl writes no detail.
    char errorBuffer[CURL_ERROR_SIZE] = {0};

    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // A redirect is returned to the caller as an ordinary status and body; the request headers are
    // not sent on to another address.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps a netrc file of the user from supplying login data for the request.
    curl_easy_setopt(h, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile_.empty()) {
        curl_easy_setopt(h, CURLOPT_CAINFO, caFile_.c_str());
        // Clears the default directory so that it does not add authorities beside those in
        // caFile_.
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);
    // Sends can run on several threads, where signal-based time-outs in curl would disturb the
    // process.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(request.timeout.value_or(timeout_)));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, milliseconds(resourceTimeout()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, readHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    // Curl leaves progress reports off by default. Without this line progress would not run, and
    // neither a stop nor the idle time-out would take effect.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    if (request.method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
        // Replaces just the method word. A PUT with a body is set up like a POST below and goes
        // out as PUT.
        if (request.method != "POST")
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        if (request.method == "POST" || !request.body.empty()) {
            // The explicit size lets a body contain null characters. Curl does not copy the data,
            // so request.body must stay unchanged until the transfer ends.
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
        }
    }

    // Driven through a multi handle so a stop wakes the wait at once and the progress check runs often.
    curl_multi_add_handle(multi.get(), h);
    // If a stop was requested already, the callback runs right here. Both callbacks are declared
    // after multi and so are destroyed before it; no wakeup can reach a freed handle.
    std::stop_callback wakeOnStop(stop, [&] { curl_multi_wakeup(multi.get()); });
    std::stop_callback wakeOnClose(transfer.closing, [&] { curl_multi_wakeup(multi.get()); });
    CURLcode result = CURLE_OK;
    for (;;) {
        int active = 0;
        if (curl_multi_perform(multi.get(), &active) != CURLM_OK) {
            result = CURLE_OUT_OF_MEMORY;
            break;
        }
        int queued = 0;
        bool finished = false;
        // Reads the queue until it is empty; with one handle added, the finished message carries
        // the result of this transfer.
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
            if (message->msg == CURLMSG_DONE) {
                result = message->data.result;
                finished = true;
            }
        }
        if (finished || active == 0)
            break;
        // Returns on network activity, on a wakeup or after 100 ms, so the stop and idle checks
        // come round even when the server is silent.
        curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr);
    }
    // Detached before either handle is cleaned up; the easy handle can still be asked for the
    // status below.
    curl_multi_remove_handle(multi.get(), h);

    // The flag counts only together with the abort code: a stop that arrives after the transfer
    // has completed does not discard the answer.
    if (result == CURLE_ABORTED_BY_CALLBACK && transfer.cancelled)
        throw ProviderTransportError(ProviderTransportError::Reason::cancelled,
                                     "Die Anfrage wurde abgebrochen.");
    if (result == CURLE_ABORTED_BY_CALLBACK && transfer.idleTimedOut)
        throw ProviderTransportError(ProviderTransportError::Reason::timedOut,
                                     "Der Server hat nicht rechtzeitig geantwortet.");
    // A capped answer passes as a success, with its status and one byte more than the limit.
    if (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && transfer.capped))
        fail(result, errorBuffer);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status == 0)
        throw ProviderError(ProviderError::Kind::invalidResponse, noHTTPAnswer);
    return {status, std::move(transfer.body)};
}

} // namespace AIProviders
