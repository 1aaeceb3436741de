#pragma once

// The helper's one voice service: it owns the loaded model, the loads in progress, the voice-clone
// references and the line being spoken, and answers every command. Its state is guarded by one mutex;
// line tasks, model loads and downloads each run on a thread of their own and meet it only through that
// mutex, so `handle` always returns at once. Frames are never written while the mutex is held.

#include "Narrelle/Command.hpp"
#include "Narrelle/Frames.hpp"
#include "Narrelle/SpeechRuntime.hpp"

#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace Narrelle {

inline constexpr std::int64_t maximumReferenceBytes = 50'000'000;

struct LineRequest {
    bool warmUp = false;
    VoiceModel model = VoiceModel::customVoice;
    std::optional<std::string> reference;
    std::optional<std::string> speaker;
    std::string text;
    float temperature = defaultTemperature;
    std::int64_t line = 0;
};

class VoiceService {
  public:
    VoiceService(FrameWriter& out, SpeechRuntime& runtime, std::string storeRoot);
    // Cancels the current line and waits for every task (tests; the process never ends this way).
    ~VoiceService();
    VoiceService(const VoiceService&) = delete;
    VoiceService& operator=(const VoiceService&) = delete;

    void handle(const Command& command);
    // Waits until every line, load and download has ended.
    void waitUntilIdle();

    bool isLoaded(VoiceModel model);

  private:
    struct LineTask {
        std::stop_source stop;
        std::mutex mutex;
        std::condition_variable cv;
        bool ended = false;
        void finish();
        void waitEnded();
    };
    struct LoadOutcome {
        std::shared_ptr<LoadedModel> model; // none when the load failed
        std::string failure;
    };
    struct Reference {
        std::shared_ptr<const std::vector<float>> audio;
        std::string text;
    };
    void startLine(LineRequest request);
    void speakLine(std::shared_ptr<LineTask> task, std::shared_ptr<LineTask> previous, LineRequest request);
    std::shared_ptr<LoadedModel> loadModel(VoiceModel model);
    Reference reference(const std::string& folder);
    void startDownload(VoiceModel model);
    void spawn(std::function<void()> body);
    std::string folderOf(VoiceModel model) const;

    FrameWriter& out_;
    SpeechRuntime& runtime_;
    const std::string storeRoot_;

    std::mutex mutex_;
    std::map<VoiceModel, std::shared_ptr<LoadedModel>> models_;
    std::map<VoiceModel, std::shared_future<LoadOutcome>> loading_;
    std::map<std::string, Reference> references_;
    std::optional<std::pair<std::int64_t, std::shared_ptr<LineTask>>> current_;
    std::map<VoiceModel, int> downloads_; // requests joined to the running download of each model

    // Tasks run on detached threads; the count lets the destructor and tests wait for them.
    std::mutex workersMutex_;
    std::condition_variable workersDone_;
    int running_ = 0;
};

} // namespace Narrelle
