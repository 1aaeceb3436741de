#pragma once

// The settings window's pages and its audio state. Main thread only.

#include "Base/Date.hpp"
#include "Base/UUID.hpp"
#include "KorvelPodcast/Displays/StudioSettingsTab.hpp"
#include "KorvelPodcast/Widgets/DisplayObservers.hpp"
#include "PodcastCore/Mixer/AudioHardware.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace KorvelPodcast {

// The settings window's audio state, one per store for its life (it outlives the window): the chosen
// devices and requests (0 = system default or no change), the driver values last read, the busy flags and
// the texts. A readout's result is taken over only while `generation` still has its start value. Whoever
// changes it calls notify().
struct StudioSettingsDisplay : DisplayObservers {
    StudioSettingsTab tab = StudioSettingsTab::audio;
    std::uint32_t inputDevice = 0;
    std::uint32_t outputDevice = 0;
    double inputRate = 0;
    double outputRate = 0;
    std::int64_t inputBuffer = 0;
    std::int64_t outputBuffer = 0;
    std::optional<PodcastCore::AudioHardwareSnapshot> input;
    std::optional<PodcastCore::AudioHardwareSnapshot> output;
    bool loading = false;
    bool applying = false;
    std::optional<std::string> error;
    std::string message;
    std::optional<Base::Date> readAt;
    // Not observed.
    Base::UUID generation = Base::UUID::random();
};

} // namespace KorvelPodcast
