#pragma once

// The one composition root of the store: fills what a StoreEnvironment leaves empty with the app's own
// services (command host, external access, start-up windows) and widget defaults (prompts, editing
// dialogs). The app's main, the test fixtures and the benchmarks' stores call it, so a
// new service is wired here and in StoreEnvironment, never in the store's header. Main thread only.
//
// Its attach attaches the features' displays in the order of the store's state, before the assistant's hooks.
// BRISOLETTE_AUDIO=null gives the store the null playback device, a device list of one null device (two inputs, two
// outputs, 48 kHz, settings that stay as they are) and null inputs for the recorder and the idle monitor, so the
// whole recording road runs on the Xvfb checks and headless machines (record_null.sh records, saves and recovers a
// take); BRISOLETTE_PLUGIN_PATH replaces the scan's VST3 folders (the checks give an empty one).

#include "KorvelPodcast/Store/StoreEnvironment.hpp"

namespace KorvelPodcast {

// Leaves every member that is already set as it is.
void composeStoreEnvironment(StoreEnvironment& environment);

} // namespace KorvelPodcast
