#pragma once

// The neural voices: the client of the voice helper Narrelle (a child process beside the app, or the one
// BRISOLETTE_NARRELLE names), the speaker that plays the samples it sends, and the router the app speaks
// through, which hands "ki." voices to the helper and falls back to the system voice while nothing was
// heard. Main thread only.
//
// Everything the helper writes is untrusted: a frame over 8 MiB, an audio payload that is not a line id
// plus whole floats, or an event that is not a UTF-8 JSON object marks the helper as broken, and it is
// killed. Writes never block: they go through a bounded outbox, and a helper that stops reading is broken
// too. SIGPIPE is ignored for the process, so a dead helper's pipe gives an error, never the app's end.
//
// NarrelleHelper is one per process: a QProcess of BRISOLETTE_NARRELLE or the Narrelle beside the app, started on
// first use, stderr to /dev/null. A broken helper is killed (terminate, a short wait, kill, reap) and every waiting
// line fails with "Die KI-Stimme antwortet nicht." NeuralAssistantSpeaker times out before the first audio (longer
// while the model loads) and after a stretch of silence after it. NarrelleRouter sends every neural failure before
// sound to the system voice, with the fallback notice. AssistantNeuralVoices is the catalogue: "ki.narrelle", the
// custom-voice model with the helper's default speaker, listed above the system voices while the helper program
// exists; the model store is PodcastCore/Storage/VoiceModelStore, shared with the helper.

#include "KorvelPodcast/Voice/AssistantSpeechEngine.hpp"
#include "KorvelPodcast/Voice/NarrelleFrameReader.hpp"

#include <QObject>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class QProcess;
class QTimer;

namespace KorvelPodcast {

struct NeuralVoiceSpec {
    enum class Model { customVoice, clone };

    std::string id;
    std::string name;
    Model model = Model::customVoice;
    std::optional<std::string> speaker;
    std::optional<std::string> reference; // folder of a clone reference
    bool operator==(const NeuralVoiceSpec&) const = default;

    static std::string wireName(Model model);
    static std::string repository(Model model);
    static std::string size(Model model); // "2,9 GB"
    // The model's folder in the hub cache, and whether its download is complete.
    static std::string directory(Model model);
    static bool isDownloaded(Model model);
};

class NarrelleHelper final : public QObject {
    Q_OBJECT

  public:
    struct ModelState {
        enum class Kind { idle, downloading, ready, failed, loading };
        Kind kind = Kind::idle;
        double value = 0; // downloading: progress; ready: seconds
        std::string message;
        bool operator==(const ModelState&) const = default;
    };
    struct Line {
        std::function<void(std::vector<float>)> audio;
        // Empty on success, else the German message.
        std::function<void(std::optional<std::string>)> ended;
    };

    static constexpr std::size_t outboxLimit = 1u << 20;
    static constexpr const char* unavailable = "Die KI-Stimme ist auf diesem Computer nicht verfügbar.";
    static constexpr const char* notAnswering = "Die KI-Stimme antwortet nicht.";
    static constexpr const char* ended = "Die KI-Stimme wurde beendet.";

    static NarrelleHelper& shared();
    // The helper program: BRISOLETTE_NARRELLE, else "Narrelle" beside the app; empty when it does not exist.
    static std::string executable();

    ModelState state(NeuralVoiceSpec::Model model) const;
    const std::map<NeuralVoiceSpec::Model, ModelState>& states() const { return states_; }
    const std::optional<std::string>& fallbackNotice() const { return fallbackNotice_; }
    void setFallbackNotice(std::optional<std::string> value);
    void setState(NeuralVoiceSpec::Model model, ModelState state);

    void prepare(const NeuralVoiceSpec& voice);
    void download(NeuralVoiceSpec::Model model);
    void stop(std::int64_t line);
    // Terminates, waits a moment, kills and reaps the helper.
    void shutDown();

    // For the neural speaker.
    std::int64_t lineCounter = 0;
    std::map<std::int64_t, Line> lines;
    // Keys with no value are left out.
    using Value = std::variant<std::string, std::int64_t, double>;
    void send(const std::map<std::string, std::optional<Value>>& command);

    bool running() const;
    std::int64_t pid() const;

  signals:
    void changed();

  private:
    NarrelleHelper();
    ~NarrelleHelper() override;
    bool ensureStarted();
    void readOutput();
    void handleEvent(const std::string& json);
    void handleAudio(std::int32_t line, std::vector<float> samples);
    void failAll(const std::string& message);
    void restartAfterCrash(const std::string& message);
    void kill();

    std::map<NeuralVoiceSpec::Model, ModelState> states_;
    std::optional<std::string> fallbackNotice_;
    QProcess* process_ = nullptr;
    std::optional<NeuralVoiceSpec> prepared_;
    NarrelleFrameReader reader_;
};

namespace AssistantNeuralVoices {
// The neural voices here: "ki.narrelle" (the custom-voice model with the helper's default speaker), and
// only while the helper program exists.
std::optional<NeuralVoiceSpec> spec(const std::string& voiceID);
// As voice list entries (quality 10).
std::vector<AssistantSpeechVoice> listed();
void update(const std::string& voiceID, bool enabled);
} // namespace AssistantNeuralVoices

class NeuralAssistantSpeaker {
  public:
    static constexpr int readyTimeoutMs = 4000;
    static constexpr int loadingTimeoutMs = 20'000;
    // Nothing new from the helper this long after its first samples: it hangs.
    static constexpr int silenceTimeoutMs = 4000;

    explicit NeuralAssistantSpeaker(SpeechEngineFactory engines);
    ~NeuralAssistantSpeaker();
    void speak(const AssistantSpeechRequest& request, const NeuralVoiceSpec& spec,
               AssistantSpeaking::Ended ended);
    void stop();
    bool heardAudio() const { return heardAudio_; }

  private:
    void receive(std::int64_t line, std::vector<float> samples);
    void lineEnded(std::int64_t line, std::optional<std::string> failure);
    void played(std::int64_t line);
    void end(std::int64_t line, AssistantSpeechEnd result);
    void armSilence(std::int64_t line);

    AssistantSpeechPlayback playback_;
    std::shared_ptr<QObject> context_ = std::make_shared<QObject>();
    std::unique_ptr<QTimer> silence_;
    std::optional<std::int64_t> line_;
    std::optional<AssistantSpeechRequest> request_;
    AssistantSpeaking::Ended ended_;
    bool started_ = false;
    bool rendered_ = false;
    std::int64_t scheduled_ = 0;
    bool heardAudio_ = false;
};

class NarrelleRouter final : public AssistantSpeaking {
  public:
    explicit NarrelleRouter(SpeechEngineFactory engines = {});
    ~NarrelleRouter() override;
    void speak(const AssistantSpeechRequest& request, Ended ended) override;
    void stop() override;

    static constexpr const char* noHelper =
        "KI-Stimmen brauchen den Sprachhelfer Narrelle neben der App. Die Systemstimme spricht.";

  private:
    SpeechEngineFactory engines_;
    SystemVoiceSpeaker system_;
    std::unique_ptr<NeuralAssistantSpeaker> neural_;
    std::int64_t line_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace KorvelPodcast
