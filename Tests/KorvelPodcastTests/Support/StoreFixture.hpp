#pragma once

// A store in a temporary HOME with the real INI settings file, the real recovery writer on a queue
// whose clock the test moves, a steady clock the test moves and scripted prompts.
//
// It only declares ScriptedPrompts, so a change to the prompt types rebuilds few objects (display headers name the
// prompts by forward declaration too). Files are failed through the Base/FileIO hook or ENOTDIR, never by
// permissions: CI runs as root.

#include "KorvelPodcast/Shell/StoreComposition.hpp"
#include "KorvelPodcast/Store/StoreEnvironment.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcastTests/Support/AppRig.hpp"
#include "Platform/Settings/SettingsStore.hpp"
#include "PodcastCoreTests/Support/ManualRecoveryQueue.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace AppTest {

class ScriptedPrompts;

class StoreTest : public ::testing::Test {
  protected:
    StoreTest();

    TemporaryHome home;
    ManualClock clock;
    // The queue of the store made last. Each store gets its own: releasing a writer shuts its queue down.
    std::shared_ptr<TestSupport::ManualRecoveryQueue> recoveryQueue;
    std::vector<std::shared_ptr<TestSupport::ManualRecoveryQueue>> queues;
    // Defined in ScriptedPrompts.hpp, which the tests that answer prompts include.
    std::shared_ptr<ScriptedPrompts> prompts;
    std::unique_ptr<KorvelPodcast::StudioStore> store;

    // What a test sets in the environment of every store it makes from here on (the plug-in scanner, the
    // microphone gate …); environment() applies it last.
    std::function<void(KorvelPodcast::StoreEnvironment&)> tune;

    // Settings go to the INI file of this HOME.
    KorvelPodcast::StoreEnvironment environment();

    KorvelPodcast::StudioStore& makeStore() {
        store = std::make_unique<KorvelPodcast::StudioStore>(environment());
        return *store;
    }
    KorvelPodcast::StudioStore& makeStore(KorvelPodcast::StoreEnvironment env) {
        store = std::make_unique<KorvelPodcast::StudioStore>(std::move(env));
        return *store;
    }

    // Work still queued for the writer holds it; running that work lets the writer go with the store.
    void TearDown() override {
        store.reset();
        for (auto& queue : queues)
            queue->runReady();
        drainMainQueue();
    }
};

} // namespace AppTest
