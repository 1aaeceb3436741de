#pragma once

// The one client of the model hub over HTTPS (libcurl, the system's certificates and proxy variables), for
// the voice helper's repositories and the studio's speech models. Every failure is a HubError with a German
// text; a file is written under a temporary name beside its target and renamed into place when whole.
//
// HTTPS only; names are kept inside the model folder. Used by the voice helper (Helpers/Narrelle).

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace Base::Hub {

struct HubError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// The hub does not serve that file to this user (401, 403, 404): another source of the same model may.
struct NotServed : HubError {
    using HubError::HubError;
};

// No connection to the server (its name unknown, the connection refused): a wrong address or no network.
struct Unreachable : HubError {
    using HubError::HubError;
};
// The transfer broke off or stalled; a resumable partial file stays for the next try.
struct Interrupted : HubError {
    using HubError::HubError;
};

// The user stopped the transfer; a resumable partial file stays for the next try.
struct Cancelled : HubError {
    using HubError::HubError;
};

struct Settings {
    std::string endpoint = "https://huggingface.co";
    std::optional<std::string> caBundle; // an extra CA file
    std::optional<std::string> token;    // sent as a bearer token
    // HF_ENDPOINT, CURL_CA_BUNDLE, and the token of HF_TOKEN or HF_HOME/token (~/.cache/huggingface/token).
    static Settings fromEnvironment();
};

// A relative name that stays inside its folder: no "..", "." or empty part, not absolute, no NUL or "\".
bool isSafeRelativeName(const std::string& name);
// Each part of a relative name percent-encoded, the "/" between them kept.
std::string urlPath(const std::string& name);

// A GET of a small answer (a file list) into memory; any status but 200 fails.
std::string fetchText(const Settings& settings, const std::string& url, std::size_t limit);

struct FileRequest {
    std::string url;
    std::string target; // the final path; its folder exists
    enum class Algorithm { sha1, sha256 };
    struct Digest {
        Algorithm algorithm = Algorithm::sha256;
        std::string hex; // lower case
    };
    std::optional<Digest> digest; // checked after the transfer; a mismatch removes the file
    // The hub names an LFS file's SHA-256 and size on its resolve answer ("X-Linked-Etag",
    // "X-Linked-Size"), as its own client verifies; when it does, the file must match both.
    bool checkLinkedDigest = false;
    std::optional<std::uint64_t> sizeHint; // for the free-space check before the start
    bool resumable = false;                // keep ".<name>.partial" after a failure and continue it
    bool refuseWebPages = false;           // an HTML answer is not the file
    const std::atomic<bool>* cancel = nullptr;
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;
    // Asked about the whole temporary file before it is placed: a German reason refuses and removes it.
    std::function<std::optional<std::string>(const std::string& path)> check;
};

struct FileResult {
    std::uint64_t bytes = 0;
    std::string sha256; // lower case hex of the placed file
    // The SHA-256 the hub announced and the file matched; none when it named none or was not asked.
    std::optional<std::string> linkedSHA256;
    bool resumed = false;
};

FileResult fetchFile(const Settings& settings, const FileRequest& request);

// The temporary name fetchFile continues from for a resumable request.
std::string partialPath(const std::string& target);
// Bytes free for this user in the folder's file system (0 when it cannot be asked).
std::uint64_t freeBytes(const std::string& folder);

} // namespace Base::Hub
