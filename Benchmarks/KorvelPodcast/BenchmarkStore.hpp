#pragma once

// A studio store for benchmarks: memory settings, a temporary data folder and a recovery queue run by hand.

#include "KorvelPodcast/Store/StudioStore.hpp"
#include "PodcastCoreTests/Support/ManualRecoveryQueue.hpp"
#include "Support/TempFolder.hpp"

#include <cstdlib>
#include <memory>

namespace BenchmarkStore {

// Ids that stay the same from run to run: a family byte and a number.
inline Base::UUID numbered(std::uint8_t family, std::uint32_t n) {
    Base::UUID id;
    id.bytes.fill(0x11);
    id.bytes[0] = family;
    for (int i = 0; i < 4; ++i)
        id.bytes[12 + i] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
    return id;
}

struct StoreRig {
    TestSupport::TempFolder home;
    std::shared_ptr<TestSupport::ManualRecoveryQueue> queue =
        std::make_shared<TestSupport::ManualRecoveryQueue>();
    std::unique_ptr<KorvelPodcast::StudioStore> store;

    StoreRig(const char* folder, const PodcastCore::Session& session) : home(folder) {
        ::setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        KorvelPodcast::StoreEnvironment env;
        env.settings = std::make_shared<Platform::MemorySettingsStore>();
        env.recoveryQueue = queue;
        env.devices = std::make_shared<KorvelPodcast::AudioDeviceList>();
        store = std::make_unique<KorvelPodcast::StudioStore>(env);
        store->setSession(session);
    }
    ~StoreRig() {
        store.reset();
        queue->runReady(); // queued work holds the writer
    }
};

} // namespace BenchmarkStore
