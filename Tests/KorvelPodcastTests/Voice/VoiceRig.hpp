#pragma once

// The voice tests' rig: null output devices of any channel count and rate whose recorded output outlives
// the playback that drops its engine at the end of each utterance, and a WAV writer for outside tools.

#include "KorvelPodcast/Voice/AssistantSpeechEngine.hpp"
#include "KorvelPodcastTests/Support/AppRig.hpp"
#include "KorvelPodcastTests/Support/KeptDevice.hpp"
#include "Platform/Audio/NullAudioDevice.hpp"

#include <sndfile.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace VoiceTest {

using AppTest::KeptDevice;
using Platform::Audio::NullAudioDevice;
using Platform::Audio::NullDeviceSettings;

// One null device, paced by its own thread, recording up to `seconds` of every channel.
struct KeptOutput {
    KeptOutput(std::uint32_t channels, double rate, double seconds = 20) {
        NullDeviceSettings settings{rate, channels, 0, 256, true};
        device = std::make_shared<NullAudioDevice>(settings);
        device->reserveRecording(static_cast<std::uint32_t>(rate * seconds));
    }
    KorvelPodcast::SpeechEngineFactory factory() {
        auto kept = device;
        return [kept](std::uint32_t) { return std::make_unique<KeptDevice>(kept); };
    }
    const std::vector<float>& channel(std::size_t c) const { return device->recordedOutput().at(c); }
    std::shared_ptr<NullAudioDevice> device;
};

inline double rms(const std::vector<float>& s) {
    double sum = 0;
    for (float v : s)
        sum += double(v) * v;
    return s.empty() ? 0 : std::sqrt(sum / double(s.size()));
}

inline float peak(const std::vector<float>& s) {
    float p = 0;
    for (float v : s)
        p = std::max(p, std::abs(v));
    return p;
}

// First and one past the last sample above the threshold.
inline std::pair<std::size_t, std::size_t> soundingSpan(const std::vector<float>& s,
                                                        float threshold = 0.02f) {
    std::size_t first = s.size(), last = 0;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (std::abs(s[i]) > threshold) {
            first = std::min(first, i);
            last = i + 1;
        }
    return first < last ? std::pair{first, last} : std::pair<std::size_t, std::size_t>{0, 0};
}

inline std::vector<float> tone(double frequency, double rate, double seconds, float amplitude = 0.5f) {
    std::vector<float> s(static_cast<std::size_t>(rate * seconds));
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = amplitude * static_cast<float>(std::sin(2 * M_PI * frequency * double(i) / rate));
    return s;
}

inline void writeWAV(const std::string& path, const std::vector<float>& samples, int rate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
}

} // namespace VoiceTest
