#pragma once

// What a view that follows canEdit() connects to: everything canEdit() reads announces its change (busy,
// recording, the assistant's hold, the start-up scan), each a signal of its own. Main thread only.

#include <QObject>

#include <functional>

namespace KorvelPodcast {

class StudioStore;

// Runs `refresh` in `receiver`'s thread whenever something canEdit() reads was written, until `receiver` goes.
void followEditable(StudioStore& store, QObject* receiver, std::function<void()> refresh);

} // namespace KorvelPodcast
