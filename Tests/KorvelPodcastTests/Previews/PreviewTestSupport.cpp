#include "KorvelPodcastTests/Previews/PreviewTestSupport.hpp"

#include "KorvelPodcast/Displays/WordImportDisplay.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "Platform/Audio/NullAudioDevice.hpp"

#include <cstdint>
#include <memory>

namespace AppTest {

void auditionOnNullDevice(KorvelPodcast::StudioStore& store) {
    store.wordImport().engines = []() -> std::unique_ptr<Platform::Audio::AudioEngine> {
        return std::make_unique<Platform::Audio::NullAudioDevice>();
    };
    store.wordImport().deviceAvailable = [](std::uint32_t) { return true; };
}

} // namespace AppTest
