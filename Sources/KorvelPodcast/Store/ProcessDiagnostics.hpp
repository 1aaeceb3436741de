#pragma once

// One measurement of the studio's own process and audio setup for the diagnostics page: CPU time from
// getrusage, resident memory from /proc/self/statm, the free space of the working folder's file system
// from statvfs, and the chosen input and output as the device list and the hardware backend report them.
// Never fails: what cannot be measured stays empty. Blocking, so never on the GUI thread.

#ifndef Q_MOC_RUN
#include "PodcastCore/Mixer/Diagnostics.hpp"
#endif

#include <cstdint>
#include <memory>
#include <string>

namespace PodcastCore {
class AudioHardwareBackend;
}

namespace KorvelPodcast {

class AudioDeviceList;

namespace ProcessDiagnostics {

// Monotonic seconds since boot, suspended time included.
double systemUptime();
// User plus system CPU seconds of the whole process.
double cpuSeconds();
// Resident bytes; 0 when unknown.
std::uint64_t residentBytes();
// Bytes an unprivileged user may still write on the file system of `root`.
std::optional<std::int64_t> freeDiskBytes(const std::string& root);
// The machine as uname names it ("x86_64", "aarch64", …) and the system's name and release.
std::string architecture();
std::string operatingSystem();

// Device 0 is the list's default; a device the list does not hold, or whose snapshot fails, is none.
PodcastCore::DiagnosticSample sample(const std::string& root, std::uint32_t input, std::uint32_t output,
                                     const std::shared_ptr<AudioDeviceList>& devices,
                                     const std::shared_ptr<PodcastCore::AudioHardwareBackend>& backend);

} // namespace ProcessDiagnostics

} // namespace KorvelPodcast
