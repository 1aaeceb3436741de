// A whole process timed from outside by command_listener_benchmark.sh: the command listener with
// pocketsphinx hears a sound file from a null input (handed over at once, not in real time) and prints
// the final transcript, as `pocketsphinx_continuous -infile` does for the same words.
// Usage: command-listener-probe FILE.wav

#include "KorvelPodcast/Voice/LocalCommandListener.hpp"
#include "Platform/Audio/NullAudioDevice.hpp"

#include <QCoreApplication>

#include <sndfile.h>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "Aufruf: command-listener-probe DATEI.wav\n");
        return 2;
    }
    SF_INFO info{};
    if (SNDFILE* file = sf_open(argv[1], SFM_READ, &info))
        sf_close(file);
    else
        return 1;
    Platform::Audio::NullAudioDevice* device = nullptr;
    KorvelPodcast::LocalCommandListenerOptions options;
    options.inputs = [&](std::uint32_t) {
        auto made = std::make_unique<Platform::Audio::NullAudioDevice>(
            Platform::Audio::NullDeviceSettings{double(info.samplerate), 2, 2, 4096, false});
        made->playInputFile(argv[1]);
        device = made.get();
        return made;
    };
    options.recognizers = KorvelPodcast::defaultCommandRecognizers(nullptr);
    // The whole file fits: nothing is dropped while it is handed over faster than real time.
    options.ringSeconds = double(info.frames) / info.samplerate + 2;
    KorvelPodcast::LocalCommandListener listener(options);
    int status = 0;
    listener.start(
        "en_US", 0, [](const std::string&) {}, [](std::optional<std::string>) {},
        [&](std::optional<std::string> error) {
            if (error) {
                std::fprintf(stderr, "%s\n", error->c_str());
                status = 1;
                app.quit();
                return;
            }
            device->pump(static_cast<std::uint32_t>(info.frames + info.samplerate)); // and a second of quiet
            listener.stop([&](std::string text) {
                std::printf("%s\n", text.c_str());
                app.quit();
            });
        });
    app.exec();
    return status;
}
