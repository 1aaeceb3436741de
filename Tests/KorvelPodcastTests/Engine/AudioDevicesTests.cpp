// The app's device list: one snapshot per process, defaults resolved with German errors, buffer sizes read
// within bounds.

#include "KorvelPodcast/Engine/AudioDevices.hpp"
#include "Platform/Audio/AudioDevices.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <gtest/gtest.h>

using namespace KorvelPodcast;

TEST(AudioDevicesList, OneSnapshotResolvedAndBounded) {
    const auto first = AudioDevices::all();
    EXPECT_EQ(AudioDevices::all(), first); // read once, the same list every time
    // The check starts at the second entry, so an empty name in the first one is accepted.
    for (std::size_t i = 1; i < first.size(); ++i)
        EXPECT_FALSE(first[i].name.empty());

    EXPECT_EQ(AudioDevices::resolveInput(7), 7u); // a chosen device is taken as it is
    EXPECT_EQ(AudioDevices::resolveOutput(9), 9u);
    // Id 0 asks for the default device, and a negative `select` means this machine has none. The
    // error is expected only then, so a machine with a default input skips the block.
    if (Platform::Audio::AudioDevices::select(0, Platform::Audio::Scope::input) < 0) {
        try {
            AudioDevices::resolveInput(0);
            ADD_FAILURE() << "no default input";
        } catch (const PodcastCore::PodcastError& error) {
            EXPECT_STREQ(error.what(), "Kein Standard-Audioeingang verfügbar.");
        }
    }
    if (Platform::Audio::AudioDevices::select(0, Platform::Audio::Scope::output) < 0) {
        EXPECT_THROW(AudioDevices::resolveOutput(0), PodcastCore::PodcastError);
    }
    // An id far past any real device list reads as 0 channels and an empty uid instead of
    // throwing.
    EXPECT_EQ(AudioDevices::channelCount(4'000'000, AudioDevices::Scope::output), 0);
    EXPECT_EQ(AudioDevices::uid(4'000'000), "");

    // This id differs from the one above. No buffer size has been set for it yet, so the first
    // read has to be empty.
    const std::uint32_t device = 4'000'001;
    EXPECT_EQ(AudioDevices::bufferFrameSize(device), std::nullopt);
    // Sizes from 1 to 65'536 are read back as set. The values just outside, 0 and 65'537, are
    // stored too but read as no value.
    for (const auto& [frames, read] : std::vector<std::pair<std::uint32_t, std::optional<std::uint32_t>>>{
             {0, std::nullopt}, {65'537, std::nullopt}, {1, 1u}, {65'536, 65'536u}, {512, 512u}}) {
        Platform::Audio::AudioDevices::setPreferredBuffer(device, frames);
        EXPECT_EQ(AudioDevices::bufferFrameSize(device), read) << frames;
    }
    EXPECT_EQ(AudioDevices::selectionFailure(-50),
              "Audiointerface konnte nicht gewählt werden (Audiosystem -50).");
}
