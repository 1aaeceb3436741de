/*
 * Replaces two hooks of the store's word import, the engine factory and the device check, so each
 * audition gets a fresh null device and any device number counts as available.
 */
#include "KorvelPodcastTests/Previews/PreviewTestSupport.hpp"

#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Transcript/WordImportDisplay.hpp"
#include "Platform/Audio/NullAudioDevice.hpp"

#include <cstdint>
#include <memory>

namespace AppTest {

void auditionOnNullDevice(KorvelPodcast::StudioStore& store) {
    wordImport(store).engines = []() -> std::unique_ptr<Platform::Audio::AudioEngine> {
        return std::make_unique<Platform::Audio::NullAudioDevice>();
    };
    wordImport(store).deviceAvailable = [](std::uint32_t) { return true; };
}

} // namespace AppTest
