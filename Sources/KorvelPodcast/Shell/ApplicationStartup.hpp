#pragma once

// The app's start-up: the one plug-in scan, then the queued document or the new-session window.

#include <string>

namespace KorvelPodcast {

class StudioStore;

// Starts the start-up plug-in scan once; nothing once start-up has finished.
void startApplication(StudioStore& store);

// Ends start-up: opens the queued document, else offers the new-session window.
void finishApplicationStartup(StudioStore& store);

// Opens the document now, or queues it (the latest wins) until start-up has finished.
void openProjectWhenReady(StudioStore& store, const std::string& url);

} // namespace KorvelPodcast
