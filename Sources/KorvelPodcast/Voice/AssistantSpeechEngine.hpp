#pragma once

// The assistant's voice engine: the speaking interface both voices implement, the playback that plays
// their samples on an audio engine of its own (never the production's), on a chosen device, channel pair,
// volume and tempo, and the system voice (espeak-ng) with its voice list.
//
// Threads: the speakers live on the main thread. Each playback owns one worker thread, its queue: opening,
// resampling (libsoxr), tempo (libsonic) and the `played` reports happen there. The device's render block
// only copies from a lock-free ring and counts the frames it took. espeak-ng is process-global and not
// thread-safe, so one owner thread does all of its work.
//
// A playback's engine comes from StoreEnvironment::speechEngines (null devices under BRISOLETTE_AUDIO=null and in
// tests). The source spans channels 0 … f + n − 1 and is silent before f; libsonic stretches the tempo at the
// voice's rate, libsoxr resamples to the device rate, the volume is applied there, and the worker turns the ring's
// read position into the played reports. A lost or reformatted device tears down and reports changed; finish drains
// the tempo and resampler tails.
//
// SystemVoiceSpeaker runs espeak-ng synchronously on its owner thread; words per minute follow the rate within
// espeak-ng's range, tempo 1.0; a render aborted by a newer line returns 1 from the callback. AssistantSpeechVoices
// lists espeak-ng's German and English voices (quality 1, ICU region names and collation). With
// BRISOLETTE_SPEECH_CAPTURE=FILE.wav under the null audio, each utterance's first channel is appended to that WAV.

#include "Platform/Audio/AudioEngine.hpp"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KorvelPodcast {

struct AssistantSpeechRequest {
    std::string text;
    std::string voiceID; // "" the automatic German voice; "ki.…" a neural voice
    double rate = 1.0;
    double volume = 0.8;
    std::uint32_t device = 0; // 0: the system's default output
    std::int64_t firstChannel = 0;
    bool operator==(const AssistantSpeechRequest&) const = default;
};

struct AssistantSpeechEnd {
    enum class Kind { failed, finished, interrupted };
    Kind kind = Kind::finished;
    std::string message; // failed only

    static AssistantSpeechEnd failed(std::string message) { return {Kind::failed, std::move(message)}; }
    static AssistantSpeechEnd finished() { return {Kind::finished, {}}; }
    static AssistantSpeechEnd interrupted() { return {Kind::interrupted, {}}; }
    bool operator==(const AssistantSpeechEnd&) const = default;
};

// At most one utterance at a time; speak stops the running one, whose callback is then dropped, and so does
// stop. The callback runs at most once, on the main thread.
class AssistantSpeaking {
  public:
    using Ended = std::function<void(AssistantSpeechEnd)>;
    virtual ~AssistantSpeaking() = default;
    virtual void speak(const AssistantSpeechRequest& request, Ended ended) = 0;
    virtual void stop() = 0;
};

// Makes the engine of one speech playback for a device id (0: the default output); may throw PodcastError
// when the device cannot be chosen.
using SpeechEngineFactory =
    std::function<std::unique_ptr<Platform::Audio::AudioEngine>(std::uint32_t device)>;
// PortAudio's engines, or null devices under BRISOLETTE_AUDIO=null.
SpeechEngineFactory defaultSpeechEngines();
// Runs work on the main thread while its owner's token still lives there (a late report of a speaker that
// is gone is dropped).
void postToMain(std::weak_ptr<void> alive, std::function<void()> work);

class AssistantSpeechPlayback {
  public:
    using Failed = std::function<void(std::string)>;
    using Notify = std::function<void()>;

    explicit AssistantSpeechPlayback(SpeechEngineFactory engines);
    ~AssistantSpeechPlayback();
    AssistantSpeechPlayback(const AssistantSpeechPlayback&) = delete;
    AssistantSpeechPlayback& operator=(const AssistantSpeechPlayback&) = delete;

    // All calls only queue work on the worker and return at once, so they keep their order. failed and
    // changed run on the worker, played on the worker once the samples have been rendered.
    // sourceRate/sourceChannels: the samples that will be scheduled (interleaved float, 1 or 2 channels).
    void start(std::uint32_t device, std::int64_t firstChannel, double volume, double sourceRate,
               std::uint32_t sourceChannels, double rate, Failed failed, Notify changed);
    // Dropped, and played never called, while closed.
    void schedule(std::vector<float> samples, Notify played);
    // The end of the utterance: what the resampler and the tempo stage still hold is played, then played.
    void finish(Notify played);
    void stop();

    // Frames handed to the device since the last start (for tests and the benchmark).
    std::int64_t renderedFrames() const;

  private:
    struct Worker;
    std::shared_ptr<Worker> worker_;
};

// One system voice as the settings offer it.
struct AssistantSpeechVoice {
    std::string id;
    std::string name;
    std::string language;     // "de-DE"
    std::int64_t quality = 1; // 1 standard, 2 enhanced, 3 premium, 10 and more a local neural voice
    bool operator==(const AssistantSpeechVoice&) const = default;

    // The region part of the language in German ("Deutschland"), or the part itself.
    std::string region() const;
    std::string title() const;
};

namespace AssistantSpeechVoices {
// The German and English espeak-ng voices, read anew: German first, then by quality, language code and name.
std::vector<AssistantSpeechVoice> installed();
// The identifier espeak-ng speaks for a voice id among the voices last read: the id when it is installed,
// else the automatic German voice ("" when there is none).
std::string voice(const std::string& id);
// Sorts as installed() does.
void sort(std::vector<AssistantSpeechVoice>& voices);
} // namespace AssistantSpeechVoices

// The system voice: espeak-ng renders on its owner thread (words per minute = 175 × rate, 80…450, so the
// playback runs at tempo 1.0), the samples are played through the speaker's own playback in chunks.
class SystemVoiceSpeaker final : public AssistantSpeaking {
  public:
    explicit SystemVoiceSpeaker(SpeechEngineFactory engines);
    ~SystemVoiceSpeaker() override;
    void speak(const AssistantSpeechRequest& request, Ended ended) override;
    void stop() override;

    static constexpr std::size_t chunkFrames = 4096;
    static constexpr std::size_t startFrames = 2048;

  private:
    void receive(std::int64_t line, std::vector<float> samples, bool last);
    void played(std::int64_t line);
    void end(std::int64_t line, AssistantSpeechEnd result);
    void tearDown();
    void scheduleChunk(bool last);

    AssistantSpeechPlayback playback_;
    std::shared_ptr<QObject> context_ = std::make_shared<QObject>(); // guards late callbacks
    std::int64_t line_ = 0;
    std::optional<AssistantSpeechRequest> request_;
    Ended ended_;
    std::vector<float> chunk_;
    std::int64_t scheduled_ = 0;
    bool started_ = false;
    bool rendered_ = false;
};

} // namespace KorvelPodcast
