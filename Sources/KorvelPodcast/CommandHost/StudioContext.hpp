#pragma once

// The studio as an order is read against it, for the assistant and the command API alike.

namespace PodcastCore {
struct AssistantContext;
}

namespace KorvelPodcast {

class StudioStore;

// Taken anew on every call.
PodcastCore::AssistantContext assistantContext(const StudioStore& store);

} // namespace KorvelPodcast
