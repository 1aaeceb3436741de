#pragma once

// The one composition root of the store: fills what a StoreEnvironment leaves empty with the app's own
// services (command host, external access, start-up windows) and widget defaults (prompts, editing
// dialogs). The app's main, the test fixtures and the benchmarks' stores call it, so a
// new service is wired here and in StoreEnvironment, never in the store's header. Main thread only.

#include "KorvelPodcast/Store/StoreEnvironment.hpp"

namespace KorvelPodcast {

// Leaves every member that is already set as it is.
void composeStoreEnvironment(StoreEnvironment& environment);

} // namespace KorvelPodcast
