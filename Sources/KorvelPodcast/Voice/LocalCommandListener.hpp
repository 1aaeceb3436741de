#pragma once

// The command microphone's listener on this computer: it opens the input on an audio engine of its own,
// its tap mixes the microphone to mono into a ring of about 30 s (the oldest audio goes when the
// recogniser falls behind), and one recogniser thread resamples to 16 kHz with libsoxr and feeds
// pocketsphinx (English) or whisper.cpp through the speech helper (every other language). Started,
// stopped and cancelled on the GUI thread, where all its callbacks arrive.
//
// The input is defaultCommandInputs: PortAudio's input, or a null device of two inputs whose input plays
// BRISOLETTE_NULL_INPUT under BRISOLETTE_AUDIO=null. When the ring is overrun the reader notices, skips ahead and
// reports it at most once a second; the store sets the monitor note.
//
// The recogniser is a Platform::StreamingRecognizer, made on the recogniser thread (a model that must load reports
// its progress, rounded and throttled), then the GUI thread installs the tap and starts the engine. pocketsphinx
// cuts utterances with its own voice detector, as pocketsphinx_continuous -infile does, partial hypotheses being the
// open text and the wake name in its dictionary. whisper.cpp reads the open stretch again after each second of new
// audio and closes it after a pause under an energy gate (above an absolute floor and well above the quietest level
// lately; bounded in length; a private 16 kHz WAV a reading), for German with the assistant's examples as the text
// said before.
//
// A configuration change of the engine cancels the listener and reports "Das Befehlsmikro ist nicht mehr verbunden."
// when the input has no format any more, else "Das Befehlsmikro hat sich geändert."; the device list is not asked
// again, since that would close the studio's streams. The permission is always granted; its refusal is a seam of the
// options, as are the recogniser factory, the model's download and the ring's length.

#ifndef Q_MOC_RUN
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "Platform/Audio/AudioEngine.hpp"
#include "Platform/Speech/StreamingRecognizer.hpp"
#endif
#include "KorvelPodcast/Voice/AssistantSpeechListeners.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Platform {
class SettingsStore;
}

namespace KorvelPodcast {

// Makes the engine of a listener's microphone; device 0 is the system default input. May throw.
using CommandInputFactory =
    std::function<std::unique_ptr<Platform::Audio::AudioEngine>(std::uint32_t device)>;
// PortAudio's input, or under BRISOLETTE_AUDIO=null a null device of two inputs at 48 kHz that plays
// BRISOLETTE_NULL_INPUT (a sound file) when set, else silence.
CommandInputFactory defaultCommandInputs();

using CommandRecognizerFactory = std::function<std::unique_ptr<Platform::StreamingRecognizer>(
    const std::string& locale, std::shared_ptr<const AutopilotCore::PipelineCancellation> cancel)>;
// pocketsphinx for English (the wake name added to its dictionary), whisper.cpp for every other language,
// with the model chosen in the settings (key "speech/whisperModel") or the first fitting one of the folder.
CommandRecognizerFactory defaultCommandRecognizers(const Platform::SettingsStore* settings);

struct LocalCommandListenerOptions {
    CommandInputFactory inputs;
    CommandRecognizerFactory recognizers;
    // Why no recogniser runs for the locale, or none (checked at the start, on the GUI thread).
    std::function<std::optional<std::string>(const std::string& locale)> unavailable;
    // This platform asks no permission; a refusal is reached in tests only.
    std::function<bool()> permitted;
    // No model is downloaded here; a test's model may need one, with its fractions 0…1.
    std::function<bool(const std::string& locale)> needsDownload;
    std::function<void(const std::string& locale, const std::function<void(double)>& fraction)> download;
    double ringSeconds = 30;
    std::uint32_t tapFrames = 4096;
};

class LocalCommandListener final : public AssistantSpeechListening {
  public:
    explicit LocalCommandListener(LocalCommandListenerOptions options);
    ~LocalCommandListener() override;
    LocalCommandListener(const LocalCommandListener&) = delete;
    LocalCommandListener& operator=(const LocalCommandListener&) = delete;

    void start(const std::string& locale, std::uint32_t device, Update update, Progress progress,
               Started started) override;
    void stop(Stopped stopped) override;
    void cancel() override;
    void onInterrupted(std::function<void(std::string message)> handler) override;
    void onFellBehind(std::function<void()> handler) override;

    struct Shared;

  private:
    void ready();
    void configurationChanged();
    void haltEngine();

    LocalCommandListenerOptions options_;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<Platform::Audio::AudioEngine> engine_;
    std::uint32_t device_ = 0;
    Platform::Audio::StreamFormat format_;
    std::function<void(std::string)> interrupted_;
    std::function<void()> pendingBehind_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace KorvelPodcast
