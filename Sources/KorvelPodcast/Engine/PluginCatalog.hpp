// The effects a user can put into an insert slot: Audio Units (none on this platform) and the VST3 bundles
// of the standard folders, each bundle read by the scanner Ferrowick in a child process.
#pragma once

// Bundles are found below ~/.vst3, /usr/lib/vst3 and /usr/local/lib/vst3; Ferrowick runs per bundle through
// Base::FileIO::spawnIsolated with one owner-only output file in $TMPDIR, read from its tail, the group killed after
// the time-out. The store's scan (Store/PluginScan.cpp) runs one bundle at a time on the global pool (awaiters as
// named locals: GCC 12 destroys temporaries inside a co_await twice); failures go to syslog with the bundle's name.

#include "Base/JSONCoding.hpp"
#include "PodcastCore/Mixer/PluginInsert.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace KorvelPodcast {

struct PluginDescriptor {
    PodcastCore::PluginFormat format = PodcastCore::PluginFormat::vst3;
    std::optional<PodcastCore::AudioUnitIdentity> audioUnit;
    std::string bundlePath;
    std::string classID;
    std::string name;
    std::string vendor;
    std::vector<std::string> tags;

    bool operator==(const PluginDescriptor&) const = default;

    // "vst3#<bundle>#<class>" or "audioUnit##<key>".
    std::string id() const;

    void toJSON(Base::JSON::Value& out) const;
    static PluginDescriptor fromJSON(const Base::JSON::Value& in);
};

namespace PluginCatalog {

// Search roots in order: ~/.vst3, /usr/lib/vst3, /usr/local/lib/vst3 (HOME from the environment).
std::vector<std::string> defaultRoots();

// The registered Audio Unit effects: none here.
std::vector<PluginDescriptor> audioUnits();
// Every *.vst3 (any case) below the roots, no descent into a bundle, hidden entries skipped, sorted by path.
std::vector<std::string> bundlePaths();
std::vector<std::string> bundlePaths(const std::vector<std::string>& roots);

inline constexpr double scanTimeout = 15;
inline constexpr std::size_t maxScanOutput = 16u << 20;

// The classes of one bundle as the scanner reports them. Throws PodcastError with the scan texts, or the
// JSON decoder's error for a result line that does not decode.
std::vector<PluginDescriptor> scan(const std::string& bundle, const std::string& scanner,
                                   double timeout = scanTimeout);

} // namespace PluginCatalog

} // namespace KorvelPodcast

template <> struct std::hash<KorvelPodcast::PluginDescriptor> {
    std::size_t operator()(const KorvelPodcast::PluginDescriptor& d) const noexcept;
};
