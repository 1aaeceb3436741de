#include "Narrelle/HubClient.hpp"

#include "Base/FileIO.hpp"
#include "PodcastCore/Storage/VoiceModelStore.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <ftw.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

namespace Narrelle {

namespace Store = PodcastCore::VoiceModelStore;

namespace {

constexpr std::size_t maximumListBytes = 16 << 20;

std::string quoted(const std::string& s) {
    return "\xE2\x80\x9E" + s + "\xE2\x80\x9C";
}

bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void makeFolders(const std::string& path) {
    std::size_t pos = 1;
    for (;;) {
        pos = path.find('/', pos);
        const std::string part = pos == std::string::npos ? path : path.substr(0, pos);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            Base::FileIO::throwErrno(errno, "Ordner konnte nicht angelegt werden:", part);
        if (pos == std::string::npos)
            return;
        ++pos;
    }
}

std::string realPath(const std::string& path) {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) == nullptr)
        Base::FileIO::throwErrno(errno, "Pfad konnte nicht aufgelöst werden:", path);
    return buffer;
}

struct CurlHandle {
    CURL* handle = curl_easy_init();
    char error[CURL_ERROR_SIZE] = {};
    ~CurlHandle() { curl_easy_cleanup(handle); }
};

struct Transfer {
    std::string* memory = nullptr;
    Base::FileIO::FileDescriptor* file = nullptr;
    std::exception_ptr failure;
    std::function<void(double, double)> onProgress;
};

std::size_t received(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    try {
        if (t->memory) {
            if (t->memory->size() + n > maximumListBytes)
                return 0;
            t->memory->append(data, n);
        } else {
            t->file->writeAll(data, n);
        }
    } catch (...) {
        t->failure = std::current_exception();
        return 0;
    }
    return n;
}

int transferred(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (t->onProgress)
        t->onProgress(static_cast<double>(now), static_cast<double>(total));
    return 0;
}

// What went wrong, in German; libcurl's own text follows it as the detail.
std::string transportText(CURLcode code) {
    switch (code) {
    case CURLE_COULDNT_CONNECT:
        return "Keine Verbindung zum Server";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "Der Server ist nicht erreichbar";
    case CURLE_OPERATION_TIMEDOUT:
        return "Zeitüberschreitung der Verbindung";
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
        return "Die Übertragung brach vorzeitig ab";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
        return "Die sichere Verbindung ließ sich nicht herstellen";
    case CURLE_UNSUPPORTED_PROTOCOL:
        return "Nur HTTPS-Adressen werden geladen";
    case CURLE_TOO_MANY_REDIRECTS:
        return "Zu viele Weiterleitungen";
    case CURLE_WRITE_ERROR:
        return "Die Antwort des Servers ist zu groß";
    default:
        return "Netzwerkfehler";
    }
}

// One GET; the body goes to `transfer`. Fails on any transport error and any status but 200.
void get(const HubSettings& settings, const std::string& url, Transfer& transfer) {
    CurlHandle curl;
    if (curl.handle == nullptr)
        throw HelperError("Die Netzwerkbibliothek konnte nicht gestartet werden.");
    curl_easy_setopt(curl.handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.handle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl.handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl.handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.handle, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl.handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.handle, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(curl.handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl.handle, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl.handle, CURLOPT_USERAGENT, "Narrelle/1");
    curl_easy_setopt(curl.handle, CURLOPT_ERRORBUFFER, curl.error);
    if (settings.caBundle)
        curl_easy_setopt(curl.handle, CURLOPT_CAINFO, settings.caBundle->c_str());
    curl_easy_setopt(curl.handle, CURLOPT_WRITEFUNCTION, received);
    curl_easy_setopt(curl.handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl.handle, CURLOPT_XFERINFOFUNCTION, transferred);
    curl_easy_setopt(curl.handle, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl.handle, CURLOPT_NOPROGRESS, 0L);
    const CURLcode code = curl_easy_perform(curl.handle);
    if (transfer.failure)
        std::rethrow_exception(transfer.failure);
    if (code != CURLE_OK)
        throw HelperError(transportText(code) + " (" + quoted(url) + "; " +
                          (curl.error[0] ? std::string(curl.error) : std::string(curl_easy_strerror(code))) +
                          ").");
    long status = 0;
    curl_easy_getinfo(curl.handle, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200)
        throw HelperError("Der Server antwortete mit Status " + std::to_string(status) + " auf " +
                          quoted(url) + ".");
}

// A file written under a temporary name beside its target, removed unless it was renamed into place.
struct PartFile {
    std::string path;
    Base::FileIO::FileDescriptor fd;
    bool placed = false;
    explicit PartFile(const std::string& target) {
        static std::atomic<int> counter{0};
        const std::string folder = Base::FileIO::parentFolder(target);
        path = folder + "/." + Base::FileIO::lastComponent(target) + ".part-" + std::to_string(::getpid()) +
               "-" + std::to_string(counter++);
        fd = Base::FileIO::createExclusive(path);
    }
    void place(const std::string& target) {
        fd.sync();
        fd.close();
        Base::FileIO::renameReplacing(path, target);
        placed = true;
    }
    ~PartFile() {
        if (!placed)
            Base::FileIO::removeIgnoringErrors(path);
    }
};

// Each part of a listed name percent-encoded, the "/" between them kept.
std::string urlPath(const std::string& name) {
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = name.find('/', start);
        const std::string part =
            name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        std::unique_ptr<char, decltype(&curl_free)> escaped(
            curl_easy_escape(nullptr, part.c_str(), static_cast<int>(part.size())), curl_free);
        if (!escaped)
            throw HelperError("Der Dateiname " + quoted(name) + " lässt sich nicht übertragen.");
        out += escaped.get();
        if (slash == std::string::npos)
            return out;
        out += '/';
        start = slash + 1;
    }
}

// Temporary files that a helper ended in mid-download left behind; they are never part of a model.
void removeStaleParts(const std::string& folder) {
    ::nftw(
        folder.c_str(),
        [](const char* path, const struct stat*, int type, struct FTW* at) {
            const char* name = path + at->base;
            if (type == FTW_F && name[0] == '.' && std::strstr(name, ".part-") != nullptr)
                ::unlink(path);
            return 0;
        },
        16, FTW_PHYS);
}

} // namespace

HubSettings HubSettings::fromEnvironment() {
    HubSettings s;
    if (auto endpoint = Store::processEnvironment("HF_ENDPOINT")) {
        s.endpoint = *endpoint;
        while (!s.endpoint.empty() && s.endpoint.back() == '/')
            s.endpoint.pop_back();
    }
    s.caBundle = Store::processEnvironment("CURL_CA_BUNDLE");
    return s;
}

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

std::vector<std::string> selectedFiles(const nlohmann::json& info,
                                       const std::vector<std::string>& extensions) {
    if (!info.is_object() || !info.contains("siblings") || !info["siblings"].is_array())
        throw HelperError("Die Dateiliste des Modells ist unlesbar.");
    std::vector<std::string> files;
    for (const auto& sibling : info["siblings"]) {
        if (!sibling.is_object() || !sibling.contains("rfilename") || !sibling["rfilename"].is_string())
            continue;
        const std::string name = sibling["rfilename"].get<std::string>();
        bool wanted = false;
        for (const auto& ext : extensions)
            wanted = wanted || endsWith(name, "." + ext);
        if (!wanted)
            continue;
        if (!isSafeRelativeName(name))
            throw HelperError("Die Dateiliste nennt einen unzulässigen Dateinamen " + quoted(name) + ".");
        files.push_back(name);
    }
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    if (files.empty())
        throw HelperError("Das Modell hat keine Dateien zum Laden.");
    return files;
}

void downloadRepository(const HubSettings& settings, const std::string& repository, const std::string& folder,
                        const DownloadProgress& progress) {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised)
        throw HelperError("Die Netzwerkbibliothek konnte nicht gestartet werden.");

    std::string listing;
    Transfer list;
    list.memory = &listing;
    get(settings, settings.endpoint + "/api/models/" + repository + "/revision/main", list);
    const auto info = nlohmann::json::parse(listing, nullptr, false);
    const auto files = selectedFiles(info, {"json", "safetensors"});

    makeFolders(folder);
    const std::string root = realPath(folder);
    const std::string marker = folder + "/" + std::string(Store::completionMarkerName);
    // The model counts as not downloaded until every file is in place again.
    if (::unlink(marker.c_str()) != 0 && errno != ENOENT)
        Base::FileIO::throwErrno(errno, "Datei konnte nicht entfernt werden:", marker);
    removeStaleParts(folder);

    double reported = 0;
    progress(0);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string target = folder + "/" + files[i];
        const std::string parent = Base::FileIO::parentFolder(target);
        makeFolders(parent);
        const std::string resolved = realPath(parent);
        if (resolved != root && resolved.rfind(root + "/", 0) != 0)
            throw HelperError("Die Datei " + quoted(files[i]) + " läge außerhalb des Modellordners.");
        PartFile part(target);
        Transfer t;
        t.file = &part.fd;
        t.onProgress = [&](double now, double total) {
            const double within = total > 0 ? std::min(now / total, 1.0) : 0;
            const double fraction = (static_cast<double>(i) + within) / static_cast<double>(files.size());
            if (fraction >= reported + 0.01) {
                reported = fraction;
                progress(fraction);
            }
        };
        get(settings, settings.endpoint + "/" + repository + "/resolve/main/" + urlPath(files[i]), t);
        part.place(target);
    }
    PartFile done(marker);
    done.place(marker);
    Base::FileIO::syncFolder(folder);
    progress(1);
}

} // namespace Narrelle
