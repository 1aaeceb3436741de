/*
 * Downloads texts into memory and files onto disk over HTTPS with libcurl, and checks a file
 * before it takes its final name. fetchText and fetchFile each set up a CurlHandle with configure
 * and run it with perform, which turns the outcome into typed exceptions. fetchFile writes to a
 * hidden temporary file beside the target, syncs and hashes it, compares it with what the server
 * and the caller state, and then renames it. The libcurl callbacks reach their caller's state
 * through a transfer struct, which must outlive the transfer. initialise has to run before any
 * other libcurl call here.
 */
#include "Base/HubClient.hpp"

#include "Base/CryptoShim.hpp"
#include "Base/CurlErrorText.hpp"
#include "Base/CurlShim.hpp"
#include "Base/FileIO.hpp"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace Base::Hub {

namespace {

std::string quoted(const std::string& s) {
    return "\xE2\x80\x9E" + s + "\xE2\x80\x9C";
}

// An empty variable counts as unset, so an empty HF_TOKEN still lets the token file be read.
std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}

// Opens libcurl at the first transfer; a missing one is named, not taken for a network fault.
void initialise() {
    if (const char* cause = Curl::failure())
        throw HubError(std::string(cause) + ".");
}

// Owns the header list as well as the handle: libcurl keeps only a pointer to the list, so it may
// be freed only after the handle is gone.
struct CurlHandle {
    CURL* handle = curl_easy_init();
    curl_slist* headers = nullptr;
    ~CurlHandle() {
        curl_easy_cleanup(handle);
        curl_slist_free_all(headers);
    }
};

void configure(CurlHandle& curl, const Settings& settings, const std::string& url) {
    if (curl.handle == nullptr)
        throw HubError("Die Netzwerkbibliothek konnte nicht gestartet werden.");
    curl_easy_setopt(curl.handle, CURLOPT_URL, url.c_str());
    // Only HTTPS is allowed, for the first address and for every redirect, so the transfer cannot
    // drop to an unencrypted one.
    curl_easy_setopt(curl.handle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl.handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl.handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.handle, CURLOPT_MAXREDIRS, 10L);
    // An answer of 400 or above ends the transfer without its body, so an error page does not
    // reach the write callbacks.
    curl_easy_setopt(curl.handle, CURLOPT_FAILONERROR, 1L);
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    curl_easy_setopt(curl.handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.handle, CURLOPT_CONNECTTIMEOUT, 30L);
    // Less than one byte a second for 60 seconds ends the transfer as timed out. There is no limit
    // on the total time, so a large file on a slow line may take as long as it needs.
    curl_easy_setopt(curl.handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl.handle, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl.handle, CURLOPT_USERAGENT, "Brisolette/1");
    if (settings.caBundle)
        curl_easy_setopt(curl.handle, CURLOPT_CAINFO, settings.caBundle->c_str());
    // curl drops a custom Authorization header on a redirect to another host.
    if (settings.token) {
        curl.headers = curl_slist_append(curl.headers, ("Authorization: Bearer " + *settings.token).c_str());
        curl_easy_setopt(curl.handle, CURLOPT_HTTPHEADER, curl.headers);
    }
}

// Runs the transfer and returns only for a finished one with status 200 or 206. The failure is
// taken by reference because a callback fills it in while curl_easy_perform runs; a copy made at
// the call would still be empty.
void perform(CurlHandle& curl, const std::string& url, const std::exception_ptr& failure) {
    const CURLcode code = curl_easy_perform(curl.handle);
    // Comes before the curl code: a callback that failed makes libcurl report a mere write error,
    // while the parked exception names the real cause.
    if (failure)
        std::rethrow_exception(failure);
    long status = 0;
    curl_easy_getinfo(curl.handle, CURLINFO_RESPONSE_CODE, &status);
    // Looked at only when the transfer itself ended in order or by its status; after a broken
    // connection the curl code tells more.
    if ((code == CURLE_HTTP_RETURNED_ERROR || code == CURLE_OK) && (status == 401 || status == 403 || status == 404))
        throw NotServed("Der Server antwortete mit Status " + std::to_string(status) + " auf " + quoted(url) +
                        ".");
    // libcurl also calls a 204 a success, but it brings no file, so other statuses are refused
    // here.
    if (code == CURLE_HTTP_RETURNED_ERROR || (code == CURLE_OK && status != 200 && status != 206))
        throw HubError("Der Server antwortete mit Status " + std::to_string(status) + " auf " + quoted(url) +
                       ".");
    // fileProgress stops the transfer this way when the caller's cancel flag is set.
    if (code == CURLE_ABORTED_BY_CALLBACK)
        throw Cancelled("Der Download wurde abgebrochen.");
    if (code == CURLE_OK)
        return;
    // libcurl's own (English) text stays out, its code is the detail.
    const std::string text =
        curlErrorText(code, url) + " (" + quoted(url) + ", curl " + std::to_string(static_cast<int>(code)) + ").";
    // Sorts the rest by type, so a caller can tell a server that was not reached from a connection
    // that broke or stalled on the way.
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
        throw Unreachable(text);
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_OPERATION_TIMEDOUT:
        throw Interrupted(text);
    default:
        throw HubError(text);
    }
}

// Rounds up, so 1 byte reads "1 MB" and 1,000,001 bytes read "2 MB".
std::string megabytes(std::uint64_t bytes) {
    return std::to_string((bytes + 999'999) / 1'000'000) + " MB";
}

// With 10,000,000 bytes needed, 18,388,608 must be free. A folder whose free space cannot be read
// counts as 0 bytes free and is refused too.
void requireSpace(const std::string& folder, std::uint64_t needed) {
    // Room to spare, so the disk is not filled to the last block.
    const std::uint64_t margin = 8u << 20;
    const std::uint64_t free = freeBytes(folder);
    if (free < needed + margin)
        throw HubError("Zu wenig freier Speicher in " + quoted(folder) + ": " + megabytes(needed) +
                       " nötig, " + megabytes(free) + " frei.");
}

struct MemoryTransfer {
    std::string text;
    std::size_t limit = 0;
    bool tooLarge = false;
};

// Returning fewer bytes than were offered makes libcurl abort, so a text never grows beyond the
// limit; perform then throws.
std::size_t intoMemory(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<MemoryTransfer*>(user);
    const std::size_t n = size * count;
    if (t->text.size() + n > t->limit) {
        t->tooLarge = true;
        return 0;
    }
    t->text.append(data, n);
    return n;
}

struct FileTransfer {
    CURL* handle = nullptr;
    const FileRequest* request = nullptr;
    FileIO::FileDescriptor* file = nullptr;
    std::uint64_t offset = 0; // bytes already in the file before this transfer
    bool started = false;
    std::exception_ptr failure;
    // The first answer's (the resolve's, before any redirect to the file store) linked digest and size.
    std::optional<std::string> linkedEtag, linkedSize;
};

// One header line of any answer of the transfer; redirects included.
std::size_t header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<FileTransfer*>(user);
    const std::size_t n = size * count;
    const std::string line(data, n);
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos)
        return n;
    std::string name = line.substr(0, colon);
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    const auto first = value.find_first_not_of(" \t");
    const auto last = value.find_last_not_of(" \t\r\n");
    value = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
    // Only the first value is kept, so a file store behind a redirect cannot replace what the
    // first answer stated.
    if (name == "x-linked-etag" && !t->linkedEtag)
        t->linkedEtag = value;
    else if (name == "x-linked-size" && !t->linkedSize)
        t->linkedSize = value;
    return n;
}

// The hub's etag of an LFS file is its SHA-256, quoted and perhaps marked weak; anything else is none.
std::optional<std::string> linkedSHA256(const std::string& etag) {
    std::string v = etag;
    if (v.starts_with("W/"))
        v.erase(0, 2);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
        v = v.substr(1, v.size() - 2);
    for (char& c : v)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (v.size() != 64 || v.find_first_not_of("0123456789abcdef") != std::string::npos)
        return std::nullopt;
    return v;
}

// Appends one block of the body to the temporary file. An exception must not pass through
// libcurl's C code, so it is parked in the transfer, and the 0 returned makes libcurl stop.
std::size_t intoFile(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<FileTransfer*>(user);
    const std::size_t n = size * count;
    try {
        // These checks need the final answer's headers, which are complete once the first block of
        // the body arrives; they run before anything is written.
        if (!t->started) {
            t->started = true;
            const char* type = nullptr;
            curl_easy_getinfo(t->handle, CURLINFO_CONTENT_TYPE, &type);
            // A leading '<' counts as a web page only at the start of the file; in a resumed
            // transfer the block comes from the middle, where that byte may be data.
            const bool page = (type != nullptr && std::strstr(type, "text/html") != nullptr) ||
                              (t->offset == 0 && n > 0 && data[0] == '<');
            if (t->request->refuseWebPages && page)
                throw HubError("Der Server schickte eine Webseite statt der Datei " +
                               quoted(FileIO::lastComponent(t->request->target)) + ".");
            curl_off_t length = -1;
            curl_easy_getinfo(t->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            // With a size hint the space was already checked before the transfer; without one, the
            // length the server states is the first size known.
            if (length > 0 && !t->request->sizeHint)
                requireSpace(FileIO::parentFolder(t->request->target), static_cast<std::uint64_t>(length));
        }
        t->file->writeAll(data, n);
    } catch (...) {
        t->failure = std::current_exception();
        return 0;
    }
    return n;
}

// libcurl counts only this transfer, so the bytes from before are added: with 300 in the file, 50
// of 700 is reported as 350 of 1000. An unknown total is reported as 0. A result other than 0
// aborts the transfer.
int fileProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto* t = static_cast<FileTransfer*>(user);
    if (t->request->cancel && t->request->cancel->load())
        return 1;
    if (t->request->progress)
        t->request->progress(t->offset + static_cast<std::uint64_t>(now),
                             total > 0 ? t->offset + static_cast<std::uint64_t>(total) : 0);
    return 0;
}

struct Digests {
    std::string sha1, sha256;
};

std::string hex(const unsigned char* bytes, unsigned size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < size; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Makes both digests in one pass through the file, a block of 1 MiB at a time. A symbolic link in
// place of the file is refused.
Digests digestsOf(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        FileIO::throwErrno(errno, "Datei konnte nicht geöffnet werden:", path);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> one(EVP_MD_CTX_new(), EVP_MD_CTX_free),
        two(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // A digest that cannot be made is no empty one to compare with.
    if (!one || !two || EVP_DigestInit_ex(one.get(), EVP_sha1(), nullptr) != 1 ||
        EVP_DigestInit_ex(two.get(), EVP_sha256(), nullptr) != 1) {
        ::close(fd);
        throw HubError("Die Prüfsumme der Datei kann nicht berechnet werden.");
    }
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const std::int64_t n = FileIO::readAll(fd, buffer.data(), buffer.size());
        if (n < 0) {
            // Saved first, because close may change errno.
            const int error = errno;
            ::close(fd);
            FileIO::throwErrno(error, "Datei konnte nicht gelesen werden:", path);
        }
        if (n == 0)
            break;
        EVP_DigestUpdate(one.get(), buffer.data(), static_cast<std::size_t>(n));
        EVP_DigestUpdate(two.get(), buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    Digests d;
    EVP_DigestFinal_ex(one.get(), out, &size);
    d.sha1 = hex(out, size);
    EVP_DigestFinal_ex(two.get(), out, &size);
    d.sha256 = hex(out, size);
    return d;
}

// Trailing white space goes, a carriage return included, since the line ends up in a request
// header. A missing file and a blank first line both give nothing.
std::optional<std::string> firstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line))
        return std::nullopt;
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
        line.pop_back();
    return line.empty() ? std::nullopt : std::optional(line);
}

} // namespace

Settings Settings::fromEnvironment() {
    Settings s;
    if (auto endpoint = environment("HF_ENDPOINT")) {
        s.endpoint = *endpoint;
        // All slashes at the end are dropped, not just one.
        while (!s.endpoint.empty() && s.endpoint.back() == '/')
            s.endpoint.pop_back();
    }
    s.caBundle = environment("CURL_CA_BUNDLE");
    s.token = environment("HF_TOKEN");
    // The variable wins over a file. When HF_HOME is set, only its token file is tried, even if
    // that file is missing; the one under HOME is read only without HF_HOME.
    if (!s.token) {
        if (auto home = environment("HF_HOME"))
            s.token = firstLine(*home + "/token");
        else if (auto user = environment("HOME"))
            s.token = firstLine(*user + "/.cache/huggingface/token");
    }
    return s;
}

// Accepts names like "a/b.bin" that stay below the folder they are joined to. "/a", "../a", "a//b"
// and "a/" are refused, the last two for an empty part, and so is any backslash or null character.
bool isSafeRelativeName(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos ||
        name.find('\\') != std::string::npos)
        return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = name.find('/', start);
        const std::string part =
            name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (slash == std::string::npos)
            return true;
        start = slash + 1;
    }
}

// Escapes each part by itself so that the slashes between them stay: "a b/c#d" becomes
// "a%20b/c%23d".
std::string urlPath(const std::string& name) {
    initialise();
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = name.find('/', start);
        const std::string part =
            name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        std::unique_ptr<char, decltype(&curl_free)> escaped(
            curl_easy_escape(nullptr, part.c_str(), static_cast<int>(part.size())), curl_free);
        if (!escaped)
            throw HubError("Der Dateiname " + quoted(name) + " lässt sich nicht übertragen.");
        out += escaped.get();
        if (slash == std::string::npos)
            return out;
        out += '/';
        start = slash + 1;
    }
}

// The whole text is held in memory, so the limit bounds what a server can make the program store.
std::string fetchText(const Settings& settings, const std::string& url, std::size_t limit) {
    initialise();
    CurlHandle curl;
    configure(curl, settings, url);
    MemoryTransfer t;
    t.limit = limit;
    curl_easy_setopt(curl.handle, CURLOPT_WRITEFUNCTION, intoMemory);
    curl_easy_setopt(curl.handle, CURLOPT_WRITEDATA, &t);
    perform(curl, url, nullptr);
    return t.text;
}

// The name depends on the target alone, so a later run finds the part an earlier one left:
// "/m/x.bin" gives "/m/.x.bin.partial". It lies in the target's folder, so the final rename stays
// on one file system.
std::string partialPath(const std::string& target) {
    return FileIO::parentFolder(target) + "/." + FileIO::lastComponent(target) + ".partial";
}

std::uint64_t freeBytes(const std::string& folder) {
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) != 0)
        return 0;
    // Counts the blocks open to ordinary users, without those reserved for root.
    return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
}

FileResult fetchFile(const Settings& settings, const FileRequest& request) {
    initialise();
    // Every file is hashed once it is complete: without libcrypto nothing is downloaded.
    if (const char* cause = Crypto::failure())
        throw HubError(std::string(cause) + ".");
    const std::string folder = FileIO::parentFolder(request.target);
    FileResult result;

    // The temporary file: removed unless placed, except a resumable one after a transfer failure.
    struct Partial {
        std::string path;
        FileIO::FileDescriptor fd;
        bool keep = false;
        // Runs on every way out, exceptions included. The file may still be open at this point, as
        // fd is closed only after this body; unlink allows that.
        ~Partial() {
            struct stat st {};
            // An empty part is no start worth keeping.
            if (!keep || (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0))
                FileIO::removeIgnoringErrors(path);
        }
    } part;
    std::uint64_t have = 0;
    if (request.sizeHint) {
        struct stat st {};
        const bool started = request.resumable && ::lstat(partialPath(request.target).c_str(), &st) == 0 &&
                             S_ISREG(st.st_mode);
        const auto already = started ? static_cast<std::uint64_t>(st.st_size) : 0;
        // Only the missing rest is needed: a hint of 1000 with 400 already there asks for 600. A
        // part larger than the hint asks for 0, as the unsigned difference would wrap around.
        requireSpace(folder, *request.sizeHint > already ? *request.sizeHint - already : 0);
    }
    if (request.resumable) {
        part.path = partialPath(request.target);
        // O_APPEND makes each write go to the end of the file, so new bytes follow the old ones
        // without a seek.
        const int fd =
            ::open(part.path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            FileIO::throwErrno(errno, "Datei konnte nicht angelegt werden:", part.path);
        part.fd = FileIO::FileDescriptor(fd, part.path);
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
            throw HubError("Die Teildatei " + quoted(part.path) + " ist keine reguläre Datei.");
        have = static_cast<std::uint64_t>(st.st_size);
        // From here on a failed transfer leaves the part for the next run; the steps below that
        // find its content wrong clear this again.
        part.keep = true;
    } else {
        // Process id and counter keep parallel downloads of the same target apart, between threads
        // as well as processes.
        static std::atomic<int> counter{0};
        part.path = folder + "/." + FileIO::lastComponent(request.target) + ".part-" +
                    std::to_string(::getpid()) + "-" + std::to_string(counter++);
        part.fd = FileIO::createExclusive(part.path);
    }

    std::optional<std::string> linkedEtag, linkedSize;
    // Runs once, or twice when a resume is refused. Handle and transfer state are made anew each
    // round, so nothing of the first answer carries over.
    for (int attempt = 0;; ++attempt) {
        CurlHandle curl;
        configure(curl, settings, request.url);
        FileTransfer t;
        t.handle = curl.handle;
        t.request = &request;
        t.file = &part.fd;
        t.offset = have;
        curl_easy_setopt(curl.handle, CURLOPT_WRITEFUNCTION, intoFile);
        curl_easy_setopt(curl.handle, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(curl.handle, CURLOPT_XFERINFOFUNCTION, fileProgress);
        curl_easy_setopt(curl.handle, CURLOPT_XFERINFODATA, &t);
        curl_easy_setopt(curl.handle, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl.handle, CURLOPT_HEADERFUNCTION, header);
        curl_easy_setopt(curl.handle, CURLOPT_HEADERDATA, &t);
        // Asks only for the bytes after those already in the file.
        if (have > 0)
            curl_easy_setopt(curl.handle, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(have));
        try {
            perform(curl, request.url, t.failure);
        } catch (const Cancelled&) {
            // Caught ahead of HubError so that a cancelled resume is not started over; a resumable
            // part stays.
            throw;
        } catch (const HubError&) {
            // The exception carries no status, so it is read from the handle, which is still alive
            // here.
            long status = 0;
            curl_easy_getinfo(curl.handle, CURLINFO_RESPONSE_CODE, &status);
            // A server without ranges, or a partial file the server no longer matches: start over once.
            if (have > 0 && attempt == 0 && !t.started && (status == 416 || status == 200)) {
                // Shortening is enough to start over: with O_APPEND the next write lands at the
                // new end, byte 0.
                if (::ftruncate(part.fd.get(), 0) != 0)
                    FileIO::throwErrno(errno, "Datei konnte nicht gekürzt werden:", part.path);
                have = 0;
                continue;
            }
            // An answer that is not the file is no start of one either.
            if (t.started && t.offset == 0 && t.failure)
                part.keep = false;
            throw;
        } catch (...) {
            // What arrives here is no HubError, for instance a failed write on a full disk;
            // removing the part gives its space back.
            part.keep = false;
            throw;
        }
        result.resumed = have > 0;
        linkedEtag = t.linkedEtag;
        linkedSize = t.linkedSize;
        break;
    }
    // The data must be on the disk before the rename, or a crash could leave the final name on an
    // incomplete file. The explicit close also reports an error that the destructor would ignore.
    part.fd.sync();
    part.fd.close();

    const std::string name = quoted(FileIO::lastComponent(request.target));
    struct stat placed {};
    if (::stat(part.path.c_str(), &placed) == 0)
        result.bytes = static_cast<std::uint64_t>(placed.st_size);
    // Read back from the file rather than summed up during the transfer, so bytes left by an
    // earlier run are covered too.
    const Digests digests = digestsOf(part.path);
    // The hub's own digest first, then the one the caller knows; either mismatch removes the file.
    if (request.checkLinkedDigest && linkedSize) {
        // Compared as text, so a size written with leading zeros does not match either.
        if (linkedSize->empty() || linkedSize->find_first_not_of("0123456789") != std::string::npos ||
            *linkedSize != std::to_string(result.bytes)) {
            part.keep = false;
            throw HubError("Die Datei " + name + " hat nicht die Größe, die der Server nennt (erwartet " +
                           *linkedSize + ", erhalten " + std::to_string(result.bytes) +
                           " Bytes). Die Datei wurde entfernt.");
        }
    }
    if (request.checkLinkedDigest && linkedEtag) {
        // A server that sends no linked digest passes this step, but one that sends something
        // other than a SHA-256 is refused.
        const auto expected = linkedSHA256(*linkedEtag);
        if (!expected) {
            part.keep = false;
            throw HubError("Der Server nennt für " + name + " keine gültige SHA-256-Prüfsumme (" +
                           *linkedEtag + "). Die Datei wurde entfernt.");
        }
        if (*expected != digests.sha256) {
            part.keep = false;
            throw HubError("Die SHA-256-Prüfsumme von " + name +
                           " stimmt nicht mit der des Servers überein "
                           "(erwartet " +
                           *expected + ", erhalten " + digests.sha256 + "). Die Datei wurde entfernt.");
        }
        result.linkedSHA256 = expected;
    }
    if (request.digest) {
        const std::string& actual =
            request.digest->algorithm == FileRequest::Algorithm::sha1 ? digests.sha1 : digests.sha256;
        // The comparison is exact and the digests made here are in lower case, so the caller must
        // give lower-case hex digits.
        if (actual != request.digest->hex) {
            part.keep = false;
            throw HubError("Die Prüfsumme von " + name + " stimmt nicht (erwartet " + request.digest->hex +
                           ", erhalten " + actual + "). Die Datei wurde entfernt.");
        }
    }
    // Sees the complete file under its temporary name. A text it returns is the message of the
    // error, and whatever stood at the target stays untouched.
    if (request.check)
        if (auto problem = request.check(part.path)) {
            part.keep = false;
            throw HubError(*problem);
        }
    result.sha256 = digests.sha256;
    // Replaces an existing target in one step, so a reader finds either the old file or the
    // complete new one.
    FileIO::renameReplacing(part.path, request.target);
    part.keep = true; // it is the target now
    // Makes the rename itself last through a crash. If this throws, the new file is already at the
    // target.
    FileIO::syncFolder(folder);
    return result;
}

} // namespace Base::Hub
