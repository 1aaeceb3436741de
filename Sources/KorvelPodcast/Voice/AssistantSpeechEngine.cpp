/*
 * Turns text into sound on the chosen output, in stages that each have their own thread.
 * SystemVoiceSpeaker hands the text to the one espeak-ng thread; the samples come back to the main
 * thread through postToMain, are gathered into chunks and go to AssistantSpeechPlayback, whose
 * worker adapts tempo, sample rate and channels and fills a ring that the audio device's render
 * block empties. Notices of played audio travel the opposite way, and the last one ends the line.
 * Two counters keep old work out: line_ drops late events on the main thread, and the shared
 * generation aborts a render that was overtaken.
 */
#include "KorvelPodcast/Voice/AssistantSpeechEngine.hpp"

#include "Base/SystemErrorText.hpp"
#include "KorvelPodcast/Engine/AudioDevices.hpp"
#include "KorvelPodcast/Voice/EspeakShim.hpp"
#include "KorvelPodcast/Voice/SonicShim.hpp"
#include "Platform/Audio/AudioDevices.hpp"
#include "Platform/Audio/NullAudioDevice.hpp"
#include "Platform/Audio/PortAudioEngine.hpp"
#include "PodcastCore/Assistant/AssistantSpeechRouting.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <espeak-ng/speak_lib.h>
#include <sndfile.h>
#include <sonic.h>
#include <soxr.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace KorvelPodcast {

using Platform::Audio::AudioEngine;
using Platform::Audio::AudioEngineError;
using Platform::Audio::StreamFormat;
using PodcastCore::PodcastError;

// Goes through the app's event queue even when called on the main thread, so work posted from one
// thread runs in the order it was posted. alive is tested when the event runs, not when it is
// posted, because work may hold a raw this whose owner can go in between. With alive expired or no
// application object, the work is dropped and the caller is not told.
void postToMain(std::weak_ptr<void> alive, std::function<void()> work) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return;
    QMetaObject::invokeMethod(
        app,
        [alive = std::move(alive), work = std::move(work)] {
            if (alive.lock())
                work();
        },
        Qt::QueuedConnection);
}

namespace {

// The headless app's speech output for the window checks: a null device whose first channel is kept, and
// every utterance's samples are appended to the WAV file BRISOLETTE_SPEECH_CAPTURE names.
class CapturedSpeech final : public AudioEngine {
  public:
    // kept_ has its full size from the start, 48,000 × 60 = 2,880,000 frames or one minute, so
    // that the render block need not allocate.
    explicit CapturedSpeech(std::string path)
        : path_(std::move(path)), inner_(Platform::Audio::NullDeviceSettings{48'000, 2, 0, 256, true}),
          kept_(48'000 * 60) {}
    // The device is stopped first, so that the render block no longer writes kept_ while it is
    // copied. The samples of all captures of this process gather in one static list, and each
    // destructor writes that whole list again: after the second utterance the file holds both, in
    // the order in which their engines were destroyed.
    ~CapturedSpeech() override {
        stopDevice();
        static std::mutex mutex;
        static std::vector<float> all;
        std::lock_guard lock(mutex);
        all.insert(all.end(), kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(count_.load()));
        SF_INFO info{};
        info.samplerate = 48'000;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        if (SNDFILE* file = sf_open(path_.c_str(), SFM_WRITE, &info)) {
            sf_writef_float(file, all.data(), static_cast<sf_count_t>(all.size()));
            sf_close(file);
        }
    }
    StreamFormat inputFormat() const override { return {}; }
    StreamFormat outputFormat() const override { return inner_.outputFormat(); }

  protected:
    void startDevice() override {
        inner_.attachSource(sourceFormat(),
                            [this](bool&, const Platform::Audio::RenderTime& time, std::uint32_t frames,
                                   float* const* buffers, std::uint32_t count) noexcept -> std::int32_t {
                                renderOutput(buffers, count, frames, time);
                                // Relaxed is enough, as the render block alone writes count_ and
                                // the destructor reads it after the stop. Once kept_ is full, take
                                // is 0: the rest is still rendered but not recorded.
                                const std::size_t at = count_.load(std::memory_order_relaxed);
                                const std::size_t take = std::min<std::size_t>(frames, kept_.size() - at);
                                if (count > 0)
                                    std::copy(buffers[0], buffers[0] + take,
                                              kept_.begin() + static_cast<std::ptrdiff_t>(at));
                                count_.store(at + take, std::memory_order_relaxed);
                                return 0;
                            });
        inner_.prepare();
        inner_.start();
    }
    void stopDevice() override {
        inner_.stop();
        inner_.detachSource();
    }

  private:
    std::string path_;
    Platform::Audio::NullAudioDevice inner_;
    std::vector<float> kept_;
    std::atomic<std::size_t> count_{0};
};

} // namespace

// The environment is read once, when the factory is made, not for each engine. Capture needs both
// variables, the null audio setting and a path that is not empty; a path alone still gives the
// real device.
SpeechEngineFactory defaultSpeechEngines() {
    const char* audio = std::getenv("BRISOLETTE_AUDIO");
    const char* capture = std::getenv("BRISOLETTE_SPEECH_CAPTURE");
    if (audio != nullptr && std::strcmp(audio, "null") == 0 && capture != nullptr && *capture != '\0')
        return [path = std::string(capture)](std::uint32_t) -> std::unique_ptr<AudioEngine> {
            return std::make_unique<CapturedSpeech>(path);
        };
    if (audio != nullptr && std::strcmp(audio, "null") == 0)
        return [](std::uint32_t) -> std::unique_ptr<AudioEngine> {
            Platform::Audio::NullDeviceSettings settings;
            settings.inputChannels = 0;
            settings.ownThread = true;
            return std::make_unique<Platform::Audio::NullAudioDevice>(settings);
        };
    return [](std::uint32_t device) -> std::unique_ptr<AudioEngine> {
        // Number 0 skips the lookup and goes straight to selectOutputDevice. Another number must
        // still be known, or the factory throws; Worker::open puts its own words before that
        // message and passes it on.
        if (device != 0 && !Platform::Audio::AudioDevices::info(device))
            throw PodcastError("Audiointerface nicht verfügbar.");
        auto engine = std::make_unique<Platform::Audio::PortAudioEngine>();
        engine->selectOutputDevice(device);
        return engine;
    };
}

// ---- playback ----

namespace {

// One producer (the worker), one consumer (the render block); frames of n interleaved channels.
struct SpeechRing {
    SpeechRing(std::size_t capacityFrames, std::uint32_t channels)
        : capacity(capacityFrames), channels(channels), data(capacityFrames * channels) {}
    const std::size_t capacity;
    const std::uint32_t channels;
    std::vector<float> data;
    // Running totals of frames, which are not wrapped: only the index into data is taken modulo
    // capacity. With capacity 65,536, written 70,000 and read 60,000, there are 10,000 frames
    // waiting and the next one is stored at 4,464. Equal totals mean empty, so a full ring needs
    // no spare slot.
    std::atomic<std::int64_t> written{0};
    std::atomic<std::int64_t> read{0};
};

// The render block shares ownership of this, and through it of the ring, so the worker can let go
// of its own pointer while the engine still holds the block.
struct RenderTarget {
    std::shared_ptr<SpeechRing> ring;
    std::uint32_t first = 0;
};

// Runs in the device's render block, so it takes no lock and allocates nothing. All buffers are
// silenced first; whatever the ring cannot supply, and the channels outside the chosen ones,
// therefore stay at zero instead of holding old data.
std::int32_t renderSpeech(const RenderTarget& target, std::uint32_t frames, float* const* buffers,
                          std::uint32_t bufferCount) {
    SpeechRing& ring = *target.ring;
    for (std::uint32_t b = 0; b < bufferCount; ++b)
        std::fill(buffers[b], buffers[b] + frames, 0.0f);
    // Too few buffers for the chosen channels give silence, and read stays put, so no speech is
    // lost. With first 2 and a two-channel ring, at least four buffers are needed.
    if (bufferCount < target.first + ring.channels)
        return 0;
    const std::int64_t r = ring.read.load(std::memory_order_relaxed);
    // The acquire pairs with the release in feed(): the samples counted by written are visible
    // before they are read here. The release on read below hands the emptied slots back in the
    // same way.
    const std::int64_t w = ring.written.load(std::memory_order_acquire);
    const auto take = static_cast<std::uint32_t>(std::min<std::int64_t>(w - r, frames));
    for (std::uint32_t i = 0; i < take; ++i) {
        const std::size_t at = static_cast<std::size_t>((r + i) % static_cast<std::int64_t>(ring.capacity));
        for (std::uint32_t c = 0; c < ring.channels; ++c)
            buffers[target.first + c][i] = ring.data[at * ring.channels + c];
    }
    ring.read.store(r + take, std::memory_order_release);
    return 0;
}

// 65,536 frames, about 1.4 seconds at 48 kHz. Longer speech waits in the worker's pending list
// until there is room.
constexpr std::size_t ringFrames = 1 << 16;

} // namespace

// Owns the engine, the ring and the converters. All of them are touched on its own thread only, so
// they need no lock; the mutex guards just jobs and quit. Other threads reach the worker through
// post(), and read lastRendered, which is atomic.
struct AssistantSpeechPlayback::Worker {
    explicit Worker(SpeechEngineFactory factory) : engines(std::move(factory)) {
        // Started in the constructor's body, when the members declared after thread, such as the
        // mutex and the job list, already exist for run() to use.
        thread = std::thread([this] { run(); });
    }
    ~Worker() {
        {
            std::lock_guard lock(mutex);
            quit = true;
        }
        wake.notify_all();
        // After the join no job can run, which is why jobs may capture the worker as a raw
        // pointer. Jobs still in the queue at that moment are dropped without running, and so are
        // their callbacks.
        thread.join();
    }

    void post(std::function<void()> job) {
        {
            std::lock_guard lock(mutex);
            jobs.push_back(std::move(job));
        }
        wake.notify_all();
    }

    void run() {
        for (;;) {
            std::deque<std::function<void()>> taken;
            {
                std::unique_lock lock(mutex);
                auto ready = [&] { return quit || !jobs.empty(); };
                // The render block does not wake the worker. While audio or markers are
                // outstanding it therefore looks again every 4 ms, to refill the ring and to
                // notice played frames; otherwise it sleeps until a job or quit arrives.
                if (busy())
                    wake.wait_for(lock, std::chrono::milliseconds(4), ready);
                else
                    wake.wait(lock, ready);
                if (quit)
                    break;
                // The whole queue is taken in one go and run without the lock, so jobs keep their
                // order and other threads can post while one is running.
                taken.swap(jobs);
            }
            for (auto& job : taken)
                job();
            feed();
        }
        // Done here rather than in the destructor, so that the engine is stopped and released on
        // the thread that opened it.
        tearDown();
    }

    bool busy() const { return engine != nullptr && (!pending.empty() || !markers.empty()); }

    // ---- everything below runs on the worker ----

    void open(std::uint32_t toDevice, std::int64_t firstChannel, double volumeValue, double sourceRate,
              std::uint32_t sourceChannelCount, double rate, const Notify& changedHandler) {
        // The engine stays in this local until it has started. If anything below throws, it is
        // destroyed here, engine stays null, and the caller's tearDown() clears the converters and
        // the ring that were already made.
        std::unique_ptr<AudioEngine> made;
        try {
            made = engines(toDevice);
        } catch (const std::exception& error) {
            throw PodcastError(std::string("Das Ausgabegerät lässt sich nicht wählen: ") + Base::FileIO::failureText(error));
        }
        if (!made)
            throw PodcastError("Das Ausgabegerät lässt sich nicht wählen: Audiointerface nicht verfügbar.");
        const StreamFormat hardware = made->outputFormat();
        // Written as a negation so that a rate that is not a number fails as well.
        if (!(hardware.sampleRate > 0) || hardware.channels == 0)
            throw PodcastError("Das Ausgabegerät meldet keinen Ausgang.");
        const auto channels = static_cast<std::int64_t>(hardware.channels);
        const std::int64_t first = std::max<std::int64_t>(0, firstChannel);
        if (first >= channels)
            throw PodcastError(PodcastCore::AssistantSpeechRouting::pairTitle(first, first + 2) +
                               " gibt es an diesem Gerät nicht.");
        // Speech takes two channels where two are left, else one. On a device with four channels,
        // first 2 gives the pair, first 3 gives a single channel, and first 4 has already been
        // refused above.
        n = channels - first >= 2 ? 2u : 1u;
        if (sourceChannelCount < 1 || sourceChannelCount > 2 || !(sourceRate > 0))
            throw PodcastError("Das Format der Stimme passt nicht.");
        sourceChannels = sourceChannelCount;
        volume = std::clamp(volumeValue, 0.0, 1.0);
        // clamp lets a value that is not a number through, since all its comparisons are false;
        // this makes it silence instead of passing it into every sample.
        if (std::isnan(volumeValue))
            volume = 0;

        // The device is fed from its first channel up to the speech's last; the channels before f stay
        // silent.
        auto target = std::make_shared<RenderTarget>();
        target->ring = std::make_shared<SpeechRing>(ringFrames, n);
        target->first = static_cast<std::uint32_t>(first);
        made->attachSource(Platform::Audio::standardFormat(hardware.sampleRate, target->first + n),
                           [target](bool&, const Platform::Audio::RenderTime&, std::uint32_t frames,
                                    float* const* buffers, std::uint32_t count) noexcept -> std::int32_t {
                               return renderSpeech(*target, frames, buffers, count);
                           });

        // Tempo before the resampler, at the voice's own rate; |rate − 1| ≤ 0.001 plays plain.
        if (std::isfinite(rate) && std::abs(rate - 1.0) > 0.001) {
            sonic = sonicCreateStream(static_cast<int>(std::lround(sourceRate)),
                                      static_cast<int>(sourceChannels));
            // A null stream has two possible causes, so the library is asked first: if it did not
            // load, the user is told that rather than that the format does not fit.
            if (sonic == nullptr && SonicLibrary::failedToLoad())
                throw PodcastError(std::string(SonicLibrary::unavailableText) + ".");
            if (sonic == nullptr)
                throw PodcastError("Das Format der Stimme passt nicht.");
            sonicSetSpeed(sonic, static_cast<float>(std::clamp(rate, 0.5, 2.0)));
        }
        // Rates within half a hertz count as equal and skip the resampler. For 22,050 to 48,000 Hz
        // the ratio is about 2.177.
        if (std::abs(sourceRate - hardware.sampleRate) > 0.5) {
            soxr_error_t error = nullptr;
            const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
            const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
            resampler =
                soxr_create(sourceRate, hardware.sampleRate, sourceChannels, &error, &io, &quality, nullptr);
            if (error != nullptr || resampler == nullptr)
                throw PodcastError("Das Format der Stimme passt nicht.");
            resampleRatio = hardware.sampleRate / sourceRate;
        }

        device = toDevice;
        hardwareRate = hardware.sampleRate;
        hardwareChannels = hardware.channels;
        // Both values identify this opening for the handler below. A later engine may get the same
        // address, so the pointer alone would not tell an old notice from a new one.
        const std::int64_t opened = session;
        AudioEngine* identity = made.get();
        // Set before the engine starts, so that a change during the start is reported too. The
        // work goes through post() and so waits behind the current job; when it runs, engine is
        // already assigned or the session has moved on.
        made->setConfigurationChangeHandler([this](std::function<void()> work) { post(std::move(work)); },
                                            [this, opened, identity, changedHandler] {
                                                configurationChanged(opened, identity, changedHandler);
                                            });
        ring = target->ring;
        made->prepare();
        try {
            made->start();
        } catch (const std::exception& error) {
            throw PodcastError(std::string("Das Ausgabegerät lässt sich nicht starten: ") + Base::FileIO::failureText(error));
        }
        engine = std::move(made);
    }

    // Works from any state, also when nothing is open or when open() failed halfway. Markers are
    // cleared without being called, so audio that was cut off is not reported as played. Raising
    // session makes configuration notices that are still queued count as old.
    void tearDown() {
        ++session;
        if (engine) {
            // Handler first, then stop, so that stopping cannot raise a notice about a change of
            // our own making.
            engine->setConfigurationChangeHandler({}, {});
            engine->stop();
            engine.reset();
        }
        ring.reset();
        pending.clear();
        pendingAt = 0;
        markers.clear();
        if (sonic != nullptr) {
            sonicDestroyStream(sonic);
            sonic = nullptr;
        }
        if (resampler != nullptr) {
            soxr_delete(resampler);
            resampler = nullptr;
        }
    }

    // A notice alone does not end the speech: if the engine still runs with the rate and channel
    // count it was opened with, playback goes on. Otherwise the ring and resampler no longer match
    // the device, so everything is closed and the handler told. A notice from an earlier session
    // is ignored.
    void configurationChanged(std::int64_t opened, AudioEngine* identity, const Notify& changedHandler) {
        if (opened != session || identity != engine.get())
            return;
        const StreamFormat now = engine->outputFormat();
        if (!engine->isRunning() || now.channels == 0 || now.sampleRate != hardwareRate ||
            now.channels != hardwareChannels) {
            tearDown();
            if (changedHandler)
                changedHandler();
        }
    }

    // Interleaved source frames through tempo and resampler into n device channels at the volume.
    void process(const std::vector<float>& samples, bool last) {
        std::vector<float> stage(samples);
        if (sonic != nullptr) {
            const int frames = static_cast<int>(stage.size() / sourceChannels);
            if (frames > 0)
                sonicWriteFloatToStream(sonic, stage.data(), frames);
            if (last)
                sonicFlushStream(sonic);
            const int available = sonicSamplesAvailable(sonic);
            stage.assign(static_cast<std::size_t>(available) * sourceChannels, 0.0f);
            const int got = available > 0 ? sonicReadFloatFromStream(sonic, stage.data(), available) : 0;
            stage.resize(static_cast<std::size_t>(std::max(0, got)) * sourceChannels);
        }
        if (resampler != nullptr) {
            const std::size_t inFrames = stage.size() / sourceChannels;
            std::vector<float> out;
            // Room for the expected output plus 1,024 frames, as the resampler may also release
            // audio held back earlier. For 1,024 frames at 22,050 to 48,000 Hz that is 2,230 +
            // 1,024 = 3,254.
            std::size_t capacity = static_cast<std::size_t>(std::ceil(inFrames * resampleRatio)) + 1024;
            out.resize(capacity * sourceChannels);
            std::size_t used = 0;
            std::size_t produced = 0;
            soxr_process(resampler, stage.data(), inFrames, &used, out.data(), capacity, &produced);
            if (last) {
                // The resampler's tail: drained until it gives nothing more.
                for (;;) {
                    out.resize((produced + 4096) * sourceChannels);
                    std::size_t more = 0;
                    // No input tells soxr that the stream has ended. The buffer grows by 4,096
                    // frames each round, and the first round that yields nothing is the end.
                    soxr_process(resampler, nullptr, 0, nullptr, out.data() + produced * sourceChannels, 4096,
                                 &more);
                    produced += more;
                    if (more == 0)
                        break;
                }
            }
            out.resize(produced * sourceChannels);
            stage.swap(out);
        }
        const std::size_t frames = stage.size() / sourceChannels;
        const float gain = static_cast<float>(volume);
        for (std::size_t i = 0; i < frames; ++i)
            for (std::uint32_t c = 0; c < n; ++c)
                pending.push_back(stage[i * sourceChannels + std::min(c, sourceChannels - 1)] * gain);
    }

    // Moves what fits into the ring and reports the buffers the device has taken.
    void feed() {
        if (!engine || !ring)
            return;
        const std::int64_t w = ring->written.load(std::memory_order_relaxed);
        const std::int64_t r = ring->read.load(std::memory_order_acquire);
        const auto room = static_cast<std::size_t>(static_cast<std::int64_t>(ring->capacity) - (w - r));
        const std::size_t waiting = (pending.size() - pendingAt) / n;
        const std::size_t move = std::min(room, waiting);
        for (std::size_t i = 0; i < move; ++i) {
            const std::size_t at = static_cast<std::size_t>((w + static_cast<std::int64_t>(i)) %
                                                            static_cast<std::int64_t>(ring->capacity));
            for (std::uint32_t c = 0; c < n; ++c)
                ring->data[at * n + c] = pending[pendingAt + i * n + c];
        }
        pendingAt += move * n;
        if (pendingAt == pending.size()) {
            pending.clear();
            pendingAt = 0;
        } else if (pendingAt > (1u << 20)) {
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(pendingAt));
            pendingAt = 0;
        }
        // Published after the copy, with release, so that the render block cannot see the new
        // total before the samples it counts.
        ring->written.store(w + static_cast<std::int64_t>(move), std::memory_order_release);
        const std::int64_t played = ring->read.load(std::memory_order_acquire);
        lastRendered.store(played);
        // Markers are added in order of position, so it is enough to look at the front. Each is
        // removed before it is called. The callbacks run on this thread; a caller that lives
        // elsewhere must hop over itself.
        while (!markers.empty() && markers.front().first <= played) {
            Notify done = std::move(markers.front().second);
            markers.pop_front();
            if (done)
                done();
        }
    }

    // The total that read will reach once everything queued so far is taken. With written 1,000
    // and 300 samples left in pending for two channels, it is 1,150.
    std::int64_t queuedEnd() const {
        const std::int64_t w = ring ? ring->written.load() : 0;
        return w + static_cast<std::int64_t>((pending.size() - pendingAt) / std::max(1u, n));
    }

    SpeechEngineFactory engines;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool quit = false;

    std::unique_ptr<AudioEngine> engine;
    std::shared_ptr<SpeechRing> ring;
    std::int64_t session = 0;
    std::uint32_t device = 0;
    double hardwareRate = 0;
    std::uint32_t hardwareChannels = 0;
    // Device channels used for the speech, 1 or 2; it equals the ring's channels, as both are set
    // in the same open().
    std::uint32_t n = 2;
    std::uint32_t sourceChannels = 1;
    double volume = 1;
    double resampleRatio = 1;
    sonicStream sonic = nullptr;
    soxr_t resampler = nullptr;
    std::vector<float> pending;
    std::size_t pendingAt = 0;
    // Frame position and the notice due once the device has read that far.
    std::deque<std::pair<std::int64_t, Notify>> markers;
    std::atomic<std::int64_t> lastRendered{0};
};

// An empty factory means the default one, chosen from the environment at this moment.
AssistantSpeechPlayback::AssistantSpeechPlayback(SpeechEngineFactory engines)
    : worker_(std::make_shared<Worker>(engines ? std::move(engines) : defaultSpeechEngines())) {}

AssistantSpeechPlayback::~AssistantSpeechPlayback() = default;

// Returns at once; success is not reported, only a failure. Whatever was playing is closed first,
// and its markers are lost. failed and changed are called on the worker, not on the caller's
// thread. Blocks scheduled right after this call wait behind it in the queue, so the engine is
// open or has failed by then.
void AssistantSpeechPlayback::start(std::uint32_t device, std::int64_t firstChannel, double volume,
                                    double sourceRate, std::uint32_t sourceChannels, double rate,
                                    Failed failed, Notify changed) {
    Worker* w = worker_.get();
    w->post([w, device, firstChannel, volume, sourceRate, sourceChannels, rate, failed = std::move(failed),
             changed = std::move(changed)] {
        w->tearDown();
        try {
            w->open(device, firstChannel, volume, sourceRate, sourceChannels, rate, changed);
        } catch (const std::exception& error) {
            w->tearDown();
            if (failed)
                failed(Base::FileIO::failureText(error));
        }
    });
}

// The marker goes in after the block has been converted, so it stands at the end of what that
// block produced. Audio still held back in a converter comes after it. Without an open engine the
// block is dropped and played is not called.
void AssistantSpeechPlayback::schedule(std::vector<float> samples, Notify played) {
    Worker* w = worker_.get();
    w->post([w, samples = std::move(samples), played = std::move(played)]() mutable {
        if (!w->engine)
            return;
        w->process(samples, false);
        w->markers.emplace_back(w->queuedEnd(), std::move(played));
    });
}

// Sends no samples but brings out the converters' tail, so this marker lies behind the last
// audible frame. The engine stays open until stop() or the next start().
void AssistantSpeechPlayback::finish(Notify played) {
    Worker* w = worker_.get();
    w->post([w, played = std::move(played)]() mutable {
        if (!w->engine)
            return;
        w->process({}, true);
        w->markers.emplace_back(w->queuedEnd(), std::move(played));
    });
}

void AssistantSpeechPlayback::stop() {
    Worker* w = worker_.get();
    w->post([w] { w->tearDown(); });
}

// The total at the worker's last feed(), so it can lag a few milliseconds behind the device.
std::int64_t AssistantSpeechPlayback::renderedFrames() const {
    return worker_->lastRendered.load();
}

// ---- voices ----

namespace {

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// espeak-ng's calls all happen on this thread, one job after another.
class EspeakOwner {
  public:
    static EspeakOwner& shared() {
        // Never destroyed: its thread may be rendering when the statics go.
        static auto* owner = new EspeakOwner();
        return *owner;
    }

    // Blocks the caller until the job has run, behind any render in progress, and hands its result
    // or exception back. It must not be called on the owner thread, which would then wait for
    // itself. The task is shared because std::function needs something that can be copied.
    template <class F> auto run(F f) -> decltype(f()) {
        auto task = std::make_shared<std::packaged_task<decltype(f())()>>(std::move(f));
        auto result = task->get_future();
        post([task] { (*task)(); });
        return result.get();
    }

    void post(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
    }

    int rate() const { return sampleRate_; }
    // Raised by every new utterance and stop: a render whose generation is older aborts.
    std::atomic<std::int64_t> generation{0};

  private:
    EspeakOwner() {
        thread_ = std::thread([this] {
            sampleRate_ = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 100, nullptr, 0);
            espeak_SetSynthCallback(&EspeakOwner::callback);
            // Nothing before this may call shared(): its static is still being built by the thread
            // that waits for this signal, and both would hang. The wait also means that rate()
            // already sees the value espeak-ng gave.
            ready_.set_value();
            for (;;) {
                std::function<void()> job;
                {
                    std::unique_lock lock(mutex_);
                    wake_.wait(lock, [&] { return !jobs_.empty(); });
                    job = std::move(jobs_.front());
                    jobs_.pop_front();
                }
                job();
            }
        });
        thread_.detach();
        ready_.get_future().wait();
    }

    static int callback(short* wav, int count, espeak_EVENT* events);

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::promise<void> ready_;
    int sampleRate_ = 22'050;

  public:
    // The running render's receiver; touched on the owner thread only.
    struct Render {
        std::int64_t generation = 0;
        std::function<void(std::vector<float>)> deliver;
    };
    Render* current = nullptr;
};

// Called by espeak-ng during espeak_Synth, on the owner thread. Returning 1 aborts the synthesis,
// so an overtaken render ends at its next block. The samples are copied because the buffer belongs
// to espeak-ng; −32,768 becomes −1.0 and 16,384 becomes 0.5.
int EspeakOwner::callback(short* wav, int count, espeak_EVENT*) {
    EspeakOwner& owner = shared();
    Render* render = owner.current;
    if (render == nullptr || render->generation != owner.generation.load())
        return 1;
    if (wav != nullptr && count > 0) {
        std::vector<float> samples(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            samples[static_cast<std::size_t>(i)] = static_cast<float>(wav[i]) / 32768.0f;
        render->deliver(std::move(samples));
    }
    return 0;
}

// "de-DE" from espeak-ng's "de" or "en-gb" (the region upper-cased).
std::string languageTag(const std::string& code) {
    std::string tag = code;
    const auto dash = tag.find('-');
    if (dash != std::string::npos)
        for (std::size_t i = dash + 1; i < tag.size(); ++i)
            tag[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(tag[i])));
    return tag;
}

std::vector<AssistantSpeechVoice> listInstalled() {
    return EspeakOwner::shared().run([] {
        std::vector<AssistantSpeechVoice> voices;
        const espeak_VOICE** list = espeak_ListVoices(nullptr);
        for (std::size_t i = 0; list != nullptr && list[i] != nullptr; ++i) {
            const espeak_VOICE& v = *list[i];
            if (v.languages == nullptr || v.identifier == nullptr || v.name == nullptr)
                continue;
            const std::string language = v.languages + 1; // the first pair: priority byte, then the code
            if (!language.starts_with("de") && !language.starts_with("en"))
                continue;
            if (std::string_view(v.identifier).starts_with("mb/"))
                continue; // MBROLA voices need their own data
            voices.push_back({v.identifier, v.name, languageTag(language), 1});
        }
        return voices;
    });
}

} // namespace

// The German name of the country in the language tag: "de-AT" gives "Österreich". A tag without a
// dash is itself read as a country, so "de" gives "Deutschland". If ICU has no name, the code is
// shown as it is.
std::string AssistantSpeechVoice::region() const {
    const auto dash = language.rfind('-');
    const std::string part = dash == std::string::npos ? language : language.substr(dash + 1);
    if (part.empty())
        return part;
    icu::UnicodeString shown;
    icu::Locale("", part.c_str()).getDisplayCountry(icu::Locale("de", "DE"), shown);
    const std::string named = utf8(shown);
    return named.empty() || named == part ? part : named;
}

std::string AssistantSpeechVoice::title() const {
    if (quality >= 10)
        return name + " · KI-Stimme, lokal";
    const char* label = quality == 2 ? "Erweitert" : quality >= 3 ? "Premium" : "Standard";
    return name + " · " + region() + " · " + label;
}

// German voices first, then higher quality, then the language tag, then the name in German
// collation, which places umlauts beside their base letters. Without a collator names compare byte
// by byte. voice() takes the first match, so this order also decides the fallback voice.
void AssistantSpeechVoices::sort(std::vector<AssistantSpeechVoice>& voices) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale("de", "DE"), status));
    if (U_FAILURE(status))
        collator.reset();
    std::stable_sort(voices.begin(), voices.end(),
                     [&](const AssistantSpeechVoice& a, const AssistantSpeechVoice& b) {
                         const bool aDe = a.language.starts_with("de");
                         const bool bDe = b.language.starts_with("de");
                         if (aDe != bDe)
                             return aDe;
                         if (a.quality != b.quality)
                             return a.quality > b.quality;
                         if (a.language != b.language)
                             return a.language < b.language;
                         if (collator) {
                             UErrorCode e = U_ZERO_ERROR;
                             return collator->compareUTF8(a.name, b.name, e) == UCOL_LESS;
                         }
                         return a.name < b.name;
                     });
}

namespace {

// The last list read; speaking looks voices up here, the settings read the list anew each time they show.
std::mutex voicesMutex;
std::optional<std::vector<AssistantSpeechVoice>> knownVoices;

} // namespace

// Waits for the espeak-ng thread and leaves the sorted list for voice() to find.
std::vector<AssistantSpeechVoice> AssistantSpeechVoices::installed() {
    auto list = listInstalled();
    sort(list);
    std::lock_guard lock(voicesMutex);
    knownVoices = list;
    return list;
}

std::string AssistantSpeechVoices::voice(const std::string& id) {
    std::vector<AssistantSpeechVoice> voices;
    {
        std::lock_guard lock(voicesMutex);
        if (knownVoices)
            voices = *knownVoices;
    }
    if (voices.empty())
        voices = installed();
    if (!id.empty())
        for (const auto& v : voices)
            if (v.id == id)
                return id;
    // An unknown or empty id falls back to plain "de", then to any German variant. English is not
    // used as a substitute; without a German voice the result is empty and speak() leaves the
    // voice setting alone.
    for (const auto& v : voices)
        if (v.language == "de")
            return v.id;
    for (const auto& v : voices)
        if (v.language.starts_with("de"))
            return v.id;
    return {};
}

// ---- the system voice ----

namespace {

// Control characters other than line breaks and tabs become spaces: espeak-ng reads some as commands.
std::string speakable(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\n' && c != '\t') || u == 0x7f)
            c = ' ';
    }
    return out;
}

} // namespace

SystemVoiceSpeaker::SystemVoiceSpeaker(SpeechEngineFactory engines) : playback_(std::move(engines)) {}

SystemVoiceSpeaker::~SystemVoiceSpeaker() {
    stop();
}

// Replaces the current utterance without calling its ended. Must run on the main thread, as all
// the line state does. stop() has already made the old render out of date, so the voice lookup,
// which may wait for the espeak-ng thread, is not held up until that render's end.
void SystemVoiceSpeaker::speak(const AssistantSpeechRequest& request, Ended ended) {
    stop();
    const std::int64_t line = ++line_;
    request_ = request;
    ended_ = std::move(ended);

    EspeakOwner& owner = EspeakOwner::shared();
    const std::int64_t generation = ++owner.generation;
    const std::string voiceName = AssistantSpeechVoices::voice(request.voiceID);
    const double rate = std::isfinite(request.rate) ? request.rate : 1.0;
    // 175 words a minute at rate 1, held to 80…450: rate 2 gives 350, rate 0.25 would give 44 and
    // becomes 80.
    const int wordsPerMinute = static_cast<int>(std::clamp(std::lround(175.0 * rate), 80L, 450L));
    const std::string text = speakable(request.text);
    std::weak_ptr<QObject> alive = context_;
    owner.post([this, alive, line, generation, voiceName, wordsPerMinute, text] {
        EspeakOwner& o = EspeakOwner::shared();
        // Several requests can queue up behind a long render; those overtaken meanwhile stop here
        // without touching espeak-ng.
        if (generation != o.generation.load())
            return;
        // An aborted render leaves its rest inside espeak-ng, which the next one would continue.
        espeak_Cancel();
        if (!voiceName.empty())
            espeak_SetVoiceByName(voiceName.c_str());
        espeak_SetParameter(espeakRATE, wordsPerMinute, 0);
        // Lives on the stack, which holds because espeak_Synth returns only after its last
        // callback in synchronous mode; current is cleared right after. The lambda runs on the
        // owner thread and only passes this along: the object itself is used on the main thread,
        // once alive has been checked.
        EspeakOwner::Render render{generation, [this, alive, line](std::vector<float> samples) {
                                       postToMain(alive,
                                                  [this, line, samples = std::move(samples)]() mutable {
                                                      receive(line, std::move(samples), false);
                                                  });
                                   }};
        o.current = &render;
        espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
        o.current = nullptr;
        if (EspeakLibrary::failedToLoad()) {
            // Nothing was spoken, so the line failed rather than finished.
            postToMain(alive, [this, line] {
                end(line, AssistantSpeechEnd::failed(std::string(EspeakLibrary::unavailableText) + "."));
            });
            return;
        }
        // Posted after all the samples, so it arrives after them. An aborted render gets here too,
        // but stop() and end() have raised line_ by then and receive() ignores it.
        postToMain(alive, [this, line] { receive(line, {}, true); });
    });

    // If five seconds bring neither samples nor the end of the render, the line fails instead of
    // hanging. A slow utterance that has begun is left alone.
    QTimer::singleShot(5000, context_.get(), [this, line] {
        if (line == line_ && !started_ && !rendered_)
            end(line, AssistantSpeechEnd::failed("Die Stimme hat keinen Ton erzeugt."));
    });
}

void SystemVoiceSpeaker::receive(std::int64_t line, std::vector<float> samples, bool last) {
    if (line != line_ || !request_)
        return;
    if (last) {
        if (rendered_)
            return;
        rendered_ = true;
        // A render without a single sample, as for a text of nothing but spaces, counts as
        // finished; no device was opened for it.
        if (!started_) {
            end(line, AssistantSpeechEnd::finished());
            return;
        }
        if (!chunk_.empty())
            scheduleChunk(false);
        scheduleChunk(true);
        return;
    }
    if (samples.empty())
        return;
    // The device is opened only when the first samples arrive. The tempo passed on is 1.0 because
    // espeak-ng already speaks at the wanted speed; passing the rate again would apply it twice.
    if (!started_) {
        started_ = true;
        std::weak_ptr<QObject> alive = context_;
        playback_.start(
            request_->device, request_->firstChannel, request_->volume, EspeakOwner::shared().rate(), 1, 1.0,
            [this, alive, line](std::string message) {
                postToMain(alive, [this, line, message] { end(line, AssistantSpeechEnd::failed(message)); });
            },
            [this, alive, line] {
                postToMain(alive, [this, line] { end(line, AssistantSpeechEnd::interrupted()); });
            });
    }
    // Fills chunk_ up to exactly chunkFrames and sends it, as often as the samples allow. What is
    // left goes out as soon as it reaches startFrames rather than waiting for a full chunk, so
    // that sound starts early; less than that waits for more samples or the end.
    std::size_t at = 0;
    while (at < samples.size()) {
        const std::size_t room = chunkFrames - chunk_.size();
        const std::size_t take = std::min(room, samples.size() - at);
        chunk_.insert(chunk_.end(), samples.begin() + static_cast<std::ptrdiff_t>(at),
                      samples.begin() + static_cast<std::ptrdiff_t>(at + take));
        at += take;
        if (chunk_.size() == chunkFrames)
            scheduleChunk(false);
    }
    if (chunk_.size() >= startFrames)
        scheduleChunk(false);
}

void SystemVoiceSpeaker::scheduleChunk(bool last) {
    const std::int64_t line = line_;
    std::weak_ptr<QObject> alive = context_;
    auto played = [this, alive, line] { postToMain(alive, [this, line] { this->played(line); }); };
    // Counts the finishing call as well, so the count cannot reach zero before the tail has
    // played. exchange leaves chunk_ empty for the next samples.
    ++scheduled_;
    if (last)
        playback_.finish(played);
    else
        playback_.schedule(std::exchange(chunk_, {}), played);
}

void SystemVoiceSpeaker::played(std::int64_t line) {
    if (line != line_)
        return;
    scheduled_ = std::max<std::int64_t>(0, scheduled_ - 1);
    // Both conditions are needed: if the device plays faster than espeak-ng renders, the count
    // falls to zero in the middle of the speech, and only rendered_ tells that pause from the end.
    if (scheduled_ == 0 && rendered_)
        end(line, AssistantSpeechEnd::finished());
}

// The single way a line ends on its own, with whichever result comes first: raising line_ turns
// every later notice for it into a no-op. The callback is taken out first and called last, so that
// it may call speak() at once without tearDown() wiping out the new utterance.
void SystemVoiceSpeaker::end(std::int64_t line, AssistantSpeechEnd result) {
    if (line != line_)
        return;
    Ended callback = std::move(ended_);
    ended_ = nullptr;
    request_.reset();
    ++line_;
    ++EspeakOwner::shared().generation;
    tearDown();
    if (callback)
        callback(std::move(result));
}

// Ends the line silently: ended is dropped, not called. Raising the generation also aborts the
// render that is still running.
void SystemVoiceSpeaker::stop() {
    ++line_;
    ended_ = nullptr;
    request_.reset();
    ++EspeakOwner::shared().generation;
    tearDown();
}

// Only posts the stop to the playback worker, so the sound may last a moment longer. A start that
// follows waits behind it in the same queue and cannot be cut off by it.
void SystemVoiceSpeaker::tearDown() {
    if (started_)
        playback_.stop();
    chunk_.clear();
    scheduled_ = 0;
    started_ = false;
    rendered_ = false;
}

} // namespace KorvelPodcast
