#pragma once

// A session's I/O preset against the connected devices: the check and the device choice it makes.

namespace PodcastCore {
struct SessionAudioConfiguration;
}

namespace KorvelPodcast {

class StudioStore;

// Throws PodcastError when a custom device of the configuration is not connected.
void validateSessionIO(const StudioStore& store, const PodcastCore::SessionAudioConfiguration& configuration);
// The configuration's devices become the store's input and output, and are stored.
void applySessionIO(StudioStore& store, const PodcastCore::SessionAudioConfiguration& configuration);

} // namespace KorvelPodcast
