// The voice output's two costs: the device list the whole app reads (against a PortAudio re-initialisation,
// which the list's snapshot avoids), and the time until a line's first sound leaves the system voice on a
// null device (against espeak-ng --stdout delivering its first 2048 frames).

#include "KorvelPodcast/Engine/AudioDevices.hpp"
#include "KorvelPodcast/Voice/AssistantSpeechEngine.hpp"
#include "Platform/Audio/AudioDevices.hpp"
#include "Platform/Audio/NullAudioDevice.hpp"

#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <portaudio.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

constexpr const char* line = "Der Assistent hat den Ablauf geplant. Ausführen?";

void DeviceList(benchmark::State& state) {
    KorvelPodcast::AudioDevices::all();
    for (auto _ : state)
        benchmark::DoNotOptimize(KorvelPodcast::AudioDevices::all());
}
BENCHMARK(DeviceList);

// The peer: what a fresh list would cost with PortAudio.
void PortAudioReinitialise(benchmark::State& state) {
    Platform::Audio::AudioDevices::initialise();
    for (auto _ : state) {
        Pa_Terminate();
        Pa_Initialize();
        benchmark::DoNotOptimize(Pa_GetDeviceCount());
    }
}
BENCHMARK(PortAudioReinitialise)->Unit(benchmark::kMillisecond)->Iterations(5);

void FirstSound(benchmark::State& state) {
    for (auto _ : state) {
        Platform::Audio::NullAudioDevice* live = nullptr;
        KorvelPodcast::SystemVoiceSpeaker speaker([&live](std::uint32_t) {
            auto made = std::make_unique<Platform::Audio::NullAudioDevice>(
                Platform::Audio::NullDeviceSettings{48'000, 2, 0, 256, true});
            live = made.get();
            return made;
        });
        const auto start = std::chrono::steady_clock::now();
        speaker.speak({line, "", 1.0, 0.8, 0, 0}, [](KorvelPodcast::AssistantSpeechEnd) {});
        while (live == nullptr || live->renderedFrames() == 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        speaker.stop();
    }
}
BENCHMARK(FirstSound)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The peer: espeak-ng's program until the first 2048 frames of its WAV stream have arrived.
void EspeakFirstFrames(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        FILE* pipe = ::popen((std::string("espeak-ng -v de --stdout '") + line + "'").c_str(), "r");
        char buffer[44 + 2 * 2048];
        std::size_t got = 0;
        while (got < sizeof buffer) {
            const std::size_t n = std::fread(buffer + got, 1, sizeof buffer - got, pipe);
            if (n == 0)
                break;
            got += n;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        ::pclose(pipe);
    }
}
BENCHMARK(EspeakFirstFrames)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
