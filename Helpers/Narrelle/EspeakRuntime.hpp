#pragma once

// The speech runtime of this platform. The neural voices cannot run here, so every model speaks with
// espeak-ng's German voice, resampled from 22 050 to 24 000 Hz, in 0.32 s chunks. espeak-ng is
// process-wide and not thread-safe: all synthesis runs on one worker thread, one line after the other.
// Loading still checks the model's files, and the clone model still reads its reference.

#include "Narrelle/HubClient.hpp"
#include "Narrelle/SpeechRuntime.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace Narrelle {

// The espeak-ng voice a custom-voice speaker speaks with; the default German voice for unknown names.
std::string espeakVoiceFor(const std::optional<std::string>& speaker);

// Checks that config.json holds a JSON object and model.safetensors a valid header; throws HelperError.
void checkModelFiles(const std::string& folder);

class EspeakRuntime final : public SpeechRuntime {
  public:
    explicit EspeakRuntime(HubSettings hub);
    ~EspeakRuntime() override;

    std::shared_ptr<LoadedModel> load(VoiceModel model, const std::string& folder) override;
    std::vector<float> readAudio(const std::string& path, int rate) override;
    void download(const std::string& repository, const std::string& folder,
                  const DownloadProgress& progress) override;
    void releaseCaches() override {}

    // Queues a job for the synthesis thread.
    void post(std::function<void()> job);

  private:
    HubSettings hub_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    bool closing_ = false;
    std::thread worker_;
};

} // namespace Narrelle
