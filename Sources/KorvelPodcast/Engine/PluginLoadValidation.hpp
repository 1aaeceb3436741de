// The gate before a VST3 insert is created in-process: each configuration (insert, channel count, dates and
// sizes of the bundle's files) is load-tested once per run in the scanner process.
#pragma once

// Passed configurations are remembered for the run.

#include "PodcastCore/Mixer/PluginInsert.hpp"

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>

namespace KorvelPodcast {

class PluginLoadValidation {
  public:
    using Probe = std::function<void(const PodcastCore::PluginInsert&, std::int64_t channels,
                                     const std::string& scanner, double timeout)>;

    static constexpr std::size_t maxKeys = 64;
    static constexpr std::size_t maxKeyBytes = 33554432;
    static constexpr double timeout = 20;

    // The one instance the hosted plug-ins share.
    static PluginLoadValidation& shared();
    // "Ferrowick" beside the running executable.
    static std::string defaultScanner();

    explicit PluginLoadValidation(std::string scanner = defaultScanner(), Probe probe = {},
                                  double probeTimeout = timeout);

    // Returns when the configuration passed a load test in this run; throws the probe's error otherwise.
    // May run on several threads at once; the lock is never held while a probe runs.
    void ensure(const PodcastCore::PluginInsert& insert, std::int64_t channels);

    static std::string key(const PodcastCore::PluginInsert& insert, std::int64_t channels);

    std::size_t passedCount() const;
    std::size_t cacheBytes() const;

  private:
    std::string scanner;
    Probe probe;
    double probeTimeout;
    mutable std::mutex lock;
    std::set<std::string> passed;
    std::size_t bytes = 0;
};

} // namespace KorvelPodcast
