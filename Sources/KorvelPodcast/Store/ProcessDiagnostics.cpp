/*
 * Takes one reading of the process, the machine and the chosen audio devices and packs it into a
 * diagnostic sample. Each reader asks the system afresh and shares no state with the others, so
 * they can be called singly or in any order. A failed reading turns into a zero, an empty optional
 * or a fallback text instead of stopping the sample.
 */
#include "KorvelPodcast/Store/ProcessDiagnostics.hpp"

#include "Base/Date.hpp"
#include "KorvelPodcast/Store/EngineBridge.hpp"
#include "PodcastCore/Mixer/AudioHardware.hpp"

#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <fstream>
#include <limits>

namespace KorvelPodcast::ProcessDiagnostics {

namespace {

// Resolves the chosen id to a device and reads it from the backend. Exceptions from the list or
// the backend end here as an empty result, so a failing input does not cost the sample its output.
std::optional<PodcastCore::DiagnosticDevice>
device(std::uint32_t chosen, bool input, const std::shared_ptr<AudioDeviceList>& devices,
       const std::shared_ptr<PodcastCore::AudioHardwareBackend>& backend) {
    if (!devices || !backend)
        return std::nullopt;
    try {
        const std::uint32_t id =
            chosen != 0 ? chosen : (input ? devices->defaultInput() : devices->defaultOutput());
        if (id == 0)
            return std::nullopt;
        const auto listed = devices->all();
        // A chosen id can outlive its device, so it must still be in the list before the backend
        // is asked about it.
        if (std::none_of(listed.begin(), listed.end(), [&](const AudioDevice& d) { return d.id == id; }))
            return std::nullopt;
        return PodcastCore::DiagnosticDevice::make(backend->snapshot(id));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

double systemUptime() {
    timespec now{};
    // The fallback clock leaves out time spent suspended on Linux, so its value can be smaller.
    if (clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double cpuSeconds() {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return 0;
    // Whole seconds and microseconds are summed separately and then joined: 1.7 s user and 0.6 s
    // system give 1 + 1300000 / 1e6 = 2.3.
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::uint64_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0;
    std::uint64_t resident = 0;
    // The file counts in pages, total size first and resident second; the first is read only to
    // reach the second.
    if (!(statm >> size >> resident))
        return 0;
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? resident * static_cast<std::uint64_t>(page) : 0;
}

std::optional<std::int64_t> freeDiskBytes(const std::string& root) {
    struct statvfs volume {};
    if (root.empty() || statvfs(root.c_str(), &volume) != 0)
        return std::nullopt;
    // f_bavail counts blocks of f_frsize bytes. Multiplying in floating point avoids integer
    // wraparound, and the result is capped at the largest int64 before the cast, which would
    // otherwise be undefined for larger values.
    const long double bytes =
        static_cast<long double>(volume.f_bavail) * static_cast<long double>(volume.f_frsize);
    return static_cast<std::int64_t>(
        std::min<long double>(bytes, static_cast<long double>(std::numeric_limits<std::int64_t>::max())));
}

std::string architecture() {
    utsname name{};
    if (uname(&name) != 0)
        return "unknown";
    return name.machine;
}

std::string operatingSystem() {
    utsname name{};
    if (uname(&name) != 0)
        return "Linux";
    return std::string(name.sysname) + " " + name.release;
}

PodcastCore::DiagnosticSample sample(const std::string& root, std::uint32_t input, std::uint32_t output,
                                     const std::shared_ptr<AudioDeviceList>& devices,
                                     const std::shared_ptr<PodcastCore::AudioHardwareBackend>& backend) {
    const double cpu = cpuSeconds();
    const std::uint64_t memory = residentBytes();
    const std::optional<std::int64_t> disk = freeDiskBytes(root);
    auto in = device(input, true, devices, backend);
    auto out = device(output, false, devices, backend);
    return PodcastCore::DiagnosticSample::make(Base::Date::now(), cpu, systemUptime(), memory, disk,
                                               std::move(in), std::move(out));
}

} // namespace KorvelPodcast::ProcessDiagnostics
