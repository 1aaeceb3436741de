/*
 * Builds the environment for a test store: the parts the test controls go in first,
 * composeStoreEnvironment then works on the filled structure, and tune runs after it so a test can
 * still replace any field.
 */
#include "KorvelPodcastTests/Support/StoreFixture.hpp"

#include "KorvelPodcastTests/Support/ScriptedPrompts.hpp"

namespace AppTest {

StoreTest::StoreTest() : prompts(std::make_shared<ScriptedPrompts>()) {}

KorvelPodcast::StoreEnvironment StoreTest::environment() {
    KorvelPodcast::StoreEnvironment env;
    env.settings =
        std::make_shared<Platform::IniSettingsStore>(Platform::IniSettingsStore::defaultPath());
    recoveryQueue = std::make_shared<TestSupport::ManualRecoveryQueue>();
    // TearDown must drain earlier queues too, and recoveryQueue is overwritten here.
    queues.push_back(recoveryQueue);
    env.recoveryQueue = recoveryQueue;
    env.steadyNow = clock.function();
    env.prompts = prompts;
    env.devices = std::make_shared<KorvelPodcast::AudioDeviceList>(); // a machine without devices
    KorvelPodcast::composeStoreEnvironment(env);
    if (tune)
        tune(env);
    return env;
}

} // namespace AppTest
