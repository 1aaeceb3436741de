/*
 * Takes the place of a speech engine so the voice service can run inside the test process without
 * real weights. Loading hands out a model that notes each request and returns a stream playing the
 * chunks. Models and streams refer back to the one runtime, so the script is read while it plays,
 * not copied at the start, and the runtime must outlive them. The harness puts a service over this
 * runtime, a recording writer and a temporary store. A test sets the script, sends commands, waits
 * for the service and then compares counters, requests and frames.
 */
#pragma once

// A speech runtime that plays a script: fixed chunks with delays, errors where the test wants them, and
// counters of what the service asked for.

#include "Narrelle/SpeechRuntime.hpp"
#include "Narrelle/VoiceService.hpp"
#include "NarrelleTestSupport.hpp"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace NarrelleTests {

class ScriptedRuntime final : public Narrelle::SpeechRuntime {
  public:
    // What every generation yields.
    std::vector<std::vector<float>> chunks;
    double chunkDelay = 0;                // seconds before each chunk
    std::optional<std::string> failAtEnd; // thrown after the last chunk
    double loadDelay = 0;
    std::optional<std::string> loadError;
    int rate = 24000;
    std::vector<float> referenceAudio = std::vector<float>(2400, 0.1f);

    // Atomic, so a test may read them while the service is still at work; the two lists need the
    // mutex instead.
    std::atomic<int> loads{0}, releases{0}, audioReads{0}, streamsReleased{0}, downloads{0};

    std::vector<Narrelle::GenerationRequest> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::vector<Narrelle::VoiceModel> loadedModels() {
        std::lock_guard lock(mutex_);
        return loadOrder_;
    }

    class Model final : public Narrelle::LoadedModel {
      public:
        Model(ScriptedRuntime& r) : r_(r) {}
        int outputRate() const override { return r_.rate; }
        std::unique_ptr<Narrelle::SpeechStream>
        generate(const Narrelle::GenerationRequest& request) override {
            {
                std::lock_guard lock(r_.mutex_);
                r_.requests_.push_back(request);
            }
            return std::make_unique<Stream>(r_);
        }

      private:
        ScriptedRuntime& r_;
    };

    class Stream final : public Narrelle::SpeechStream {
      public:
        Stream(ScriptedRuntime& r) : r_(r) {}
        ~Stream() override { ++r_.streamsReleased; }
        std::optional<std::vector<float>> next() override {
            if (r_.chunkDelay > 0)
                std::this_thread::sleep_for(std::chrono::duration<double>(r_.chunkDelay));
            if (index_ < r_.chunks.size())
                return r_.chunks[index_++];
            // While this is set, every call past the last chunk throws, so such a stream never
            // reports a normal end.
            if (r_.failAtEnd)
                throw Narrelle::HelperError(*r_.failAtEnd);
            return std::nullopt;
        }

      private:
        ScriptedRuntime& r_;
        std::size_t index_ = 0;
    };

    std::shared_ptr<Narrelle::LoadedModel> load(Narrelle::VoiceModel model, const std::string&) override {
        ++loads;
        {
            // Noted before the delay and the error, so failed loads are listed too. The lock ends
            // before the sleep, which keeps requests() and loadedModels() from blocking during a
            // slow load.
            std::lock_guard lock(mutex_);
            loadOrder_.push_back(model);
        }
        if (loadDelay > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(loadDelay));
        if (loadError)
            throw Narrelle::HelperError(*loadError);
        return std::make_shared<Model>(*this);
    }
    std::vector<float> readAudio(const std::string&, int) override {
        ++audioReads;
        return referenceAudio;
    }
    // Runs inside download, so it can report progress, hold the download open or throw; left
    // empty, the download succeeds at once without progress.
    std::function<void(const Narrelle::DownloadProgress&)> downloadBody;
    void download(const std::string&, const std::string&,
                  const Narrelle::DownloadProgress& progress) override {
        ++downloads;
        if (downloadBody)
            downloadBody(progress);
    }
    void releaseCaches() override { ++releases; }

  private:
    std::mutex mutex_;
    std::vector<Narrelle::GenerationRequest> requests_;
    std::vector<Narrelle::VoiceModel> loadOrder_;
};

// A square wave: its RMS is its amplitude.
inline std::vector<float> tone(std::size_t n, float level) {
    std::vector<float> s(n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = (i % 2 ? -level : level);
    return s;
}

// The voice service in-process over the scripted runtime, with both models in a store of its own.
struct ServiceHarness : testing::Test {
    // Members are destroyed in reverse order, so the store, writer and runtime declared before the
    // service outlive it.
    TestSupport::TempFolder root;
    RecordingWriter out;
    ScriptedRuntime runtime;
    std::unique_ptr<Narrelle::VoiceService> service;

    void SetUp() override {
        writeModel(root.path, Narrelle::repository(Narrelle::VoiceModel::customVoice));
        writeModel(root.path, Narrelle::repository(Narrelle::VoiceModel::clone));
        service = std::make_unique<Narrelle::VoiceService>(out, runtime, root.path);
    }
    void TearDown() override { service.reset(); }

    void handle(const nlohmann::json& fields) {
        service->handle(Narrelle::Command{std::make_shared<const nlohmann::json>(fields)});
    }
    void speak(std::int64_t line, const std::string& model = "customvoice-1.7b", nlohmann::json extra = {}) {
        nlohmann::json c = {{"cmd", "speak"}, {"model", model}, {"line", line}, {"text", "Hallo."}};
        // By default extra is null, which iterates as empty; a key given here replaces the default
        // of the same name.
        for (auto& [k, v] : extra.items())
            c[k] = v;
        handle(c);
    }
};

} // namespace NarrelleTests
