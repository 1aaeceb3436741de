#include "KorvelPodcast/Engine/PluginCatalog.hpp"

#include "Base/ChildProcess.hpp"
#include "Base/FileIO.hpp"
#include "Base/UUID.hpp"
#include "PodcastCore/Mixer/PluginScanResult.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace KorvelPodcast {

using Base::JSON::Value;
using PodcastCore::PodcastError;

std::string PluginDescriptor::id() const {
    return std::string(Base::JSON::wireName(format)) + "#" + bundlePath + "#" + classID;
}

void PluginDescriptor::toJSON(Value& out) const {
    using Base::JSON::put;
    Base::JSON::setObject(out);
    put(out, "format", format);
    if (audioUnit)
        put(out, "audioUnit", *audioUnit);
    put(out, "bundlePath", bundlePath);
    put(out, "classID", classID);
    put(out, "name", name);
    put(out, "vendor", vendor);
    put(out, "tags", tags);
}

PluginDescriptor PluginDescriptor::fromJSON(const Value& in) {
    using Base::JSON::required;
    Base::JSON::requireObject(in);
    PluginDescriptor d;
    d.format = required<PodcastCore::PluginFormat>(in, "format");
    d.audioUnit = Base::JSON::optional<PodcastCore::AudioUnitIdentity>(in, "audioUnit");
    d.bundlePath = required<std::string>(in, "bundlePath");
    d.classID = required<std::string>(in, "classID");
    d.name = required<std::string>(in, "name");
    d.vendor = required<std::string>(in, "vendor");
    d.tags = required<std::vector<std::string>>(in, "tags");
    return d;
}

namespace PluginCatalog {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool isHidden(const fs::path& p) {
    const std::string name = p.filename().string();
    return !name.empty() && name.front() == '.';
}

bool hasBundleExtension(const fs::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".vst3";
}

std::string lastComponent(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p.substr(p.rfind('/') + 1);
}

struct Child {
    pid_t pid;
    int status = 0;
    bool reaped = false;

    // Looks without reaping, so the group id stays reserved while its leftovers are killed.
    bool exited() {
        siginfo_t info{};
        int r;
        do {
            r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        } while (r < 0 && errno == EINTR);
        return r != 0 || info.si_pid != 0;
    }
    void reap() {
        ::kill(-pid, SIGKILL); // whatever the bundle started in the group
        while (!reaped) {
            const pid_t r = ::waitpid(pid, &status, 0);
            if (r == pid || (r < 0 && errno != EINTR))
                reaped = true;
        }
    }
    ~Child() {
        if (!reaped)
            reap();
    }
};

struct OutputFile {
    std::string path;
    int fd = -1;
    ~OutputFile() {
        if (fd >= 0)
            ::close(fd);
        ::unlink(path.c_str());
    }
};

std::string temporaryFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = tmp && *tmp ? tmp : "/tmp";
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// The last maxScanOutput bytes of the file.
std::string readTail(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw Base::FileIO::SystemError(errno, "Plug-in-Scan");
    const off_t size = st.st_size;
    const off_t start = size > off_t(maxScanOutput) ? size - off_t(maxScanOutput) : 0;
    std::string text(static_cast<std::size_t>(size - start), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pread(fd, text.data() + done, text.size() - done, start + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Base::FileIO::SystemError(errno, "Plug-in-Scan");
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    text.resize(done);
    return text;
}

} // namespace

std::vector<std::string> defaultRoots() {
    std::vector<std::string> roots;
    if (const char* home = std::getenv("HOME"); home && *home)
        roots.push_back(std::string(home) + "/.vst3");
    roots.push_back("/usr/lib/vst3");
    roots.push_back("/usr/local/lib/vst3");
    return roots;
}

std::vector<PluginDescriptor> audioUnits() {
    return {};
}

std::vector<std::string> bundlePaths() {
    return bundlePaths(defaultRoots());
}

std::vector<std::string> bundlePaths(const std::vector<std::string>& roots) {
    std::vector<std::string> found;
    for (const auto& root : roots) {
        std::error_code error;
        fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
        if (error)
            continue;
        for (auto end = fs::recursive_directory_iterator(); it != end; it.increment(error)) {
            if (error)
                break;
            const fs::path& path = it->path();
            if (isHidden(path)) {
                it.disable_recursion_pending();
                continue;
            }
            if (hasBundleExtension(path)) {
                found.push_back(path.string());
                it.disable_recursion_pending();
            }
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<PluginDescriptor> scan(const std::string& bundle, const std::string& scanner, double timeout) {
    OutputFile output;
    output.path = temporaryFolder() + "/zb-vst-scan-" + Base::UUID::random().text();
    output.fd = ::open(output.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (output.fd < 0) {
        output.path.clear();
        throw PodcastError("Plug-in-Scan kann nicht gestartet werden.");
    }

    // In its own process group: a time-out ends whatever the scanner started too.
    Child child{Base::FileIO::spawnIsolated(scanner, {bundle}, output.fd,
                                            "Plug-in-Scanner kann nicht gestartet werden")};
    const auto started = Clock::now();
    const auto deadline =
        started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
    while (!child.exited() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    if (!child.exited()) {
        ::kill(-child.pid, SIGTERM);
        const auto grace = Clock::now() + std::chrono::milliseconds(250);
        while (!child.exited() && Clock::now() < grace)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        child.reap();
        throw PodcastError("Scan-Zeitlimit: " + lastComponent(bundle));
    }
    child.reap();
    if (!WIFEXITED(child.status) || WEXITSTATUS(child.status) != 0)
        throw PodcastError("Plug-in kann nicht gelesen werden: " + lastComponent(bundle));

    std::vector<PluginDescriptor> result;
    for (auto& s : PodcastCore::PluginScanResult::read(readTail(output.fd)))
        result.push_back({PodcastCore::PluginFormat::vst3, std::nullopt, bundle, std::move(s.classID),
                          std::move(s.name), std::move(s.vendor),
                          PodcastCore::PluginScanResult::tags(s.subcategories.value_or(""))});
    return result;
}

} // namespace PluginCatalog

} // namespace KorvelPodcast

std::size_t std::hash<KorvelPodcast::PluginDescriptor>::operator()(
    const KorvelPodcast::PluginDescriptor& d) const noexcept {
    std::size_t h = 0;
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    std::hash<std::string> text;
    mix(text(std::string(Base::JSON::wireName(d.format))));
    mix(d.audioUnit.has_value());
    if (d.audioUnit) {
        mix(d.audioUnit->type);
        mix(d.audioUnit->subtype);
        mix(d.audioUnit->manufacturer);
    }
    for (const auto* s : {&d.bundlePath, &d.classID, &d.name, &d.vendor})
        mix(text(*s));
    mix(d.tags.size());
    for (const auto& t : d.tags)
        mix(text(t));
    return h;
}
