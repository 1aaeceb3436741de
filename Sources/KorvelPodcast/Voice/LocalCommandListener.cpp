/*
 * Turns microphone sound into command text while it is being spoken. start() checks permission,
 * recogniser and input on the GUI thread, then hands over to a worker thread, which loads a model
 * if needed, makes the recogniser and posts ready() back to open the microphone. From then on the
 * audio tap mixes its channels to mono into a ring buffer, and the worker drains it, resamples it
 * and feeds the recogniser. Results travel back through the Qt event queue, so callbacks run on
 * the GUI thread and stay silent after cancel(). stop() lets the worker finish what is buffered
 * and deliver a last text, while cancel() drops everything.
 */
#include "KorvelPodcast/Voice/LocalCommandListener.hpp"

#include "Base/SystemErrorText.hpp"
#include "Platform/Audio/AudioDevices.hpp"
#include "Platform/Audio/NullAudioDevice.hpp"
#include "Platform/Audio/PortAudioEngine.hpp"
#include "Platform/Settings/SettingsStore.hpp"
#include "Platform/Speech/LocalSpeechEngine.hpp"
#include "PodcastCore/Assistant/AssistantSpeechWording.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <QCoreApplication>
#include <QMetaObject>

#include <soxr.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace KorvelPodcast {

using Platform::Audio::AudioEngine;
using Platform::Audio::StreamFormat;
using PodcastCore::PodcastError;

// The environment is read when the factory is made, not when an input is opened, so later changes
// to the variable or the input file do not affect an existing factory.
CommandInputFactory defaultCommandInputs() {
    const char* audio = std::getenv("BRISOLETTE_AUDIO");
    if (audio != nullptr && std::strcmp(audio, "null") == 0)
        return [file = Platform::Audio::NullAudioDevice::inputFileFromEnvironment()](
                   std::uint32_t) -> std::unique_ptr<AudioEngine> {
            Platform::Audio::NullDeviceSettings settings;
            settings.inputChannels = 2;
            settings.ownThread = true;
            auto device = std::make_unique<Platform::Audio::NullAudioDevice>(settings);
            // No input file is a valid case and leaves the device without one; a file that is
            // named but cannot be played is an error that start() passes on as its message.
            if (file && !device->playInputFile(*file))
                throw PodcastError("„" + *file + "“ lässt sich nicht lesen.");
            return device;
        };
    return [](std::uint32_t device) -> std::unique_ptr<AudioEngine> {
        // Device 0 skips the lookup and goes straight to the engine; any other number must be
        // known to the device list, or start() fails with this text.
        if (device != 0 && !Platform::Audio::AudioDevices::info(device))
            throw PodcastError("Audiointerface nicht verfügbar.");
        auto engine = std::make_unique<Platform::Audio::PortAudioEngine>();
        engine->selectInputDevice(device);
        return engine;
    };
}

CommandRecognizerFactory defaultCommandRecognizers(const Platform::SettingsStore* settings) {
    // The setting is read here, on the GUI thread; the recogniser is made on the listener's own thread.
    std::optional<std::string> chosen = settings ? settings->text("speech/whisperModel") : std::nullopt;
    return
        [chosen](const std::string& locale, std::shared_ptr<const AutopilotCore::PipelineCancellation> cancel)
            -> std::unique_ptr<Platform::StreamingRecognizer> {
            // The options are worked out anew for each locale, but the chosen model stays as it
            // was when the factory was made. An empty setting counts as no choice.
            auto options = Platform::LocalSpeechEngine::optionsFor(locale);
            if (chosen && !chosen->empty())
                options.whisperModel = *chosen;
            const Platform::LocalSpeechEngine engine(options);
            if (options.recognizer == Platform::LocalSpeechEngine::Recognizer::pocketsphinx)
                // The wake name is no English word; without it the decoder hears "brisk" or "bristle".
                return Platform::StreamingRecognizers::pocketsphinx(options.pocketsphinxModel,
                                                                    {{"brisolette", "B R IY Z OW L EH T"}});
            Platform::StreamingRecognizers::WhisperOptions whisper;
            whisper.helper = options.helper;
            // When no model is found for the locale, an empty path is handed on here rather than
            // an error.
            whisper.model = engine.whisperModel(locale).value_or(std::filesystem::path());
            whisper.locale = locale;
            // The orders' own words: without them whisper hears a short German order as any sentence.
            if (locale.rfind("de", 0) == 0)
                whisper.prompt = PodcastCore::AssistantSpeechWording::orderHints();
            return Platform::StreamingRecognizers::whisper(std::move(whisper), std::move(cancel));
        };
}

// ---- the shared state of the tap, the recogniser thread and the GUI thread ----

struct LocalCommandListener::Shared {
    // The ring: written by the tap only, read by the recogniser thread only. Its samples are atomic (relaxed,
    // as cheap as plain floats) because a tap that overtakes the reader writes where it reads.
    std::unique_ptr<std::atomic<float>[]> ring;
    // Number of mono samples the ring holds, at least 1, fixed before the worker starts.
    std::uint64_t capacity = 0;
    // A running total of samples since the start, not an index: the position in the ring is the
    // total modulo the capacity. So written minus read is the backlog, even after the ring has
    // wrapped.
    std::atomic<std::uint64_t> written{0};
    // Running total like written, but a plain integer because no other thread touches it.
    std::uint64_t read = 0;
    double rate = 0;

    // Asks for an orderly end: the worker empties the ring, finishes the recogniser and delivers a
    // last text.
    std::atomic<bool> stopping{false};
    // Asks for an immediate end without a last text; it wins over stopping.
    std::atomic<bool> quit{false};
    std::atomic<bool> over{false}; // the recogniser thread ended without a microphone
    // Shared with the recogniser when it is made, so that cancel() can reach it from the GUI
    // thread.
    std::shared_ptr<AutopilotCore::PipelineCancellation> cancel =
        std::make_shared<AutopilotCore::PipelineCancellation>();
    std::mutex mutex;
    std::condition_variable wake;
    std::thread worker;

    // GUI thread only.
    bool cancelled = false;
    Update update;
    Progress progress;
    Started started;
    Stopped stopped;
    std::function<void()> behind;

    // Call after setting stopping or quit. Taking the mutex for a moment closes the gap between
    // the worker's check of the flags and its going to sleep; without it the notification could
    // fall into that gap and be missed.
    void nudge() {
        { std::lock_guard lock(mutex); }
        wake.notify_all();
    }
};

namespace {

using Shared = LocalCommandListener::Shared;

// Runs on the GUI thread later, unless the listener was cancelled or is gone by then.
void onGUI(const std::weak_ptr<Shared>& weak, std::function<void(Shared&)> call) {
    // Without an application object there is no event loop to post to, and the call is dropped.
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return;
    QMetaObject::invokeMethod(
        app,
        [weak, call = std::move(call)] {
            // Checked when the call runs, not when it is posted, so calls already queued at the
            // time of a cancel() do nothing either. The flag needs no lock because it is set and
            // read on the GUI thread.
            if (auto shared = weak.lock(); shared && !shared->cancelled)
                call(*shared);
        },
        Qt::QueuedConnection);
}

// Queued even when start() itself fails, so the caller never gets its answer before start() has
// returned. The exchange empties the callback first, so it is answered at most once.
void startedWith(const std::weak_ptr<Shared>& weak, std::optional<std::string> error) {
    onGUI(weak, [error = std::move(error)](Shared& shared) {
        if (auto started = std::exchange(shared.started, nullptr))
            started(error);
    });
}

// The recogniser thread gives up before the microphone ran; a stop asked meanwhile gets nothing.
void failedWith(const std::shared_ptr<Shared>& shared, std::string error) {
    // Set before posting: a stop() that comes later answers itself, while one that came earlier
    // left its callback in the shared state, where the queued call below finds it.
    shared->over = true;
    onGUI(shared, [error = std::move(error)](Shared& s) {
        if (auto started = std::exchange(s.started, nullptr))
            started(error);
        if (auto stopped = std::exchange(s.stopped, nullptr))
            stopped("");
    });
}

// Converts mono float samples from the microphone's rate to the recogniser's. It keeps filter
// state between runs, so one instance must see the whole recording in order. A soxr of null means
// the rate was refused.
struct Resampler {
    soxr_t soxr = nullptr;
    explicit Resampler(double from) {
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        soxr =
            soxr_create(from, Platform::StreamingRecognizers::sampleRate, 1, &error, &io, &quality, nullptr);
        if (error != nullptr)
            soxr = nullptr;
    }
    ~Resampler() {
        if (soxr)
            soxr_delete(soxr);
    }
    // in == nullptr flushes.
    void run(const float* in, std::size_t count, std::vector<float>& out) {
        out.clear();
        if (!soxr)
            return;
        std::size_t offered = 0;
        // Goes round until all input is taken and the last pass left room in the output. If a pass
        // fills all 4096 places, more may be waiting inside soxr, so another pass follows even
        // with no input left. A flush ends at the first pass that yields nothing.
        do {
            const std::size_t room = 4096;
            const std::size_t at = out.size();
            out.resize(at + room);
            std::size_t used = 0, made = 0;
            soxr_process(soxr, in ? in + offered : nullptr, in ? count - offered : 0, &used, out.data() + at,
                         room, &made);
            out.resize(at + made);
            offered += used;
            if (!in && made == 0)
                break;
            if (in && offered >= count && made < room)
                break;
        } while (true);
    }
};

// Body of the worker thread. It owns the recogniser and the resampler from creation to end, so
// neither needs a lock, and it holds the shared state alive while it runs.
void work(std::shared_ptr<Shared> shared, std::string locale, std::string language,
          LocalCommandListenerOptions options, std::function<void()> ready) {
    const std::weak_ptr<Shared> weak = shared;
    std::unique_ptr<Platform::StreamingRecognizer> recognizer;
    try {
        // The download runs right here and blocks this thread; the microphone is not open yet, so
        // no speech is lost meanwhile.
        if (options.needsDownload && options.needsDownload(locale)) {
            const std::string loading = "Sprachmodell für " + language + " wird geladen …";
            onGUI(weak, [loading](Shared& s) {
                if (s.progress)
                    s.progress(loading);
            });
            // Dated back so that the first progress report passes the 250 ms limit below at once.
            auto last = std::chrono::steady_clock::now() - std::chrono::seconds(1);
            try {
                options.download(locale, [&](double fraction) {
                    const auto now = std::chrono::steady_clock::now();
                    if (now - last < std::chrono::milliseconds(250))
                        return;
                    last = now;
                    // A fraction of 0.456 shows as 46 %; values outside 0 to 1 are clamped before
                    // rounding.
                    const auto percent = static_cast<long>(std::round(std::clamp(fraction, 0.0, 1.0) * 100));
                    const std::string text = loading + " " + std::to_string(percent) + " %";
                    onGUI(weak, [text](Shared& s) {
                        if (s.progress)
                            s.progress(text);
                    });
                });
            } catch (const std::exception& error) {
                failedWith(shared,
                           "Das Sprachmodell für " + language + " ließ sich nicht laden: " + Base::FileIO::failureText(error));
                return;
            }
        }
        recognizer = options.recognizers(locale, shared->cancel);
    } catch (const std::exception& error) {
        failedWith(shared, Base::FileIO::failureText(error));
        return;
    }
    Resampler resampler(shared->rate);
    if (!resampler.soxr) {
        failedWith(shared, "Das Format des Mikrofons passt nicht zur Spracherkennung.");
        return;
    }
    // Posted only now, with recogniser and resampler both in place, so that recording does not
    // begin before something can consume it.
    QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr)
        QMetaObject::invokeMethod(app, std::move(ready), Qt::QueuedConnection);

    const std::uint64_t capacity = shared->capacity;
    // A tenth of a second in samples: at 48000 Hz a backlog of 10000 is taken as 4800, 4800 and
    // 400.
    const std::uint64_t most = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(shared->rate / 10));
    std::vector<float> chunk, resampled;
    bool failed = false;
    auto lastBehind = std::chrono::steady_clock::now() - std::chrono::seconds(2);
    // After the recogniser has thrown once it gets no more sound, but the loop goes on draining,
    // so a later stop() still receives its answer.
    const auto feed = [&](const std::vector<float>& samples) {
        if (failed || samples.empty())
            return;
        try {
            if (recognizer->feed(samples.data(), samples.size())) {
                // The text is copied on this thread, so the GUI thread never touches the
                // recogniser.
                onGUI(weak, [text = recognizer->transcript()](Shared& s) {
                    if (s.update)
                        s.update(text);
                });
            }
        } catch (const std::exception&) {
            failed = true; // what was heard so far stands
        }
    };
    while (true) {
        // Must be read before the drain. stop() halts the microphone before it sets the flag, so
        // once it is seen here the ring gets no more samples and the drain below reaches the true
        // end. Read after the drain, it could cut off the last words.
        const bool stopping = shared->stopping.load(std::memory_order_acquire);
        // Drain what the tap wrote, at most 0.1 s at a time so that the transcript keeps up.
        while (!shared->quit.load()) {
            const std::uint64_t end = shared->written.load(std::memory_order_acquire);
            // The tap has lapped the reader, so the oldest samples are gone. With a capacity of
            // 96000, 100000 written and 0 read, reading resumes at 4000.
            if (end - shared->read > capacity) {
                shared->read = end - capacity;
                // At most one notice a second, however often the reader falls behind; the first
                // goes out at once because lastBehind starts two seconds back.
                if (std::chrono::steady_clock::now() - lastBehind > std::chrono::seconds(1)) {
                    lastBehind = std::chrono::steady_clock::now();
                    onGUI(weak, [](Shared& s) {
                        if (s.behind)
                            s.behind();
                    });
                }
            }
            if (end == shared->read)
                break;
            const std::uint64_t take = std::min(end - shared->read, most);
            chunk.resize(take);
            for (std::uint64_t i = 0; i < take; ++i)
                chunk[i] = shared->ring[(shared->read + i) % capacity].load(std::memory_order_relaxed);
            // The tap may have overwritten the start of what was copied meanwhile: start again.
            if (shared->written.load(std::memory_order_acquire) - shared->read > capacity)
                continue;
            // Advanced only after the copy has passed the check above; a failed check leaves it
            // alone, and the next round skips ahead.
            shared->read += take;
            resampler.run(chunk.data(), chunk.size(), resampled);
            feed(resampled);
        }
        // Leaves without a last text: whoever set quit has answered the caller or wants no answer.
        if (shared->quit.load())
            return;
        if (stopping) {
            // The resampler still holds the tail of the recording in its filter; without this
            // flush the end of the last word would be missing.
            resampler.run(nullptr, 0, resampled);
            feed(resampled);
            std::string text;
            try {
                // A recogniser that failed while being fed is not asked to finish; its transcript
                // so far is the result, as it is when finishing itself throws.
                text = failed ? recognizer->transcript() : recognizer->finish();
            } catch (const std::exception&) {
                text = recognizer->transcript();
            }
            onGUI(weak, [text](Shared& s) {
                if (auto stopped = std::exchange(s.stopped, nullptr))
                    stopped(text);
            });
            return;
        }
        // The tap does not signal new samples, so the worker looks again every 10 ms. Stopping and
        // quitting wake it early through nudge().
        std::unique_lock lock(shared->mutex);
        shared->wake.wait_for(lock, std::chrono::milliseconds(10),
                              [&] { return shared->quit.load() || shared->stopping.load(); });
    }
}

} // namespace

LocalCommandListener::LocalCommandListener(LocalCommandListenerOptions options)
    : options_(std::move(options)) {
    // Empty hooks get working defaults, so later code calls these three without checking. The
    // hooks unavailable and needsDownload may stay empty and are tested where they are used.
    if (!options_.inputs)
        options_.inputs = defaultCommandInputs();
    if (!options_.recognizers)
        options_.recognizers = defaultCommandRecognizers(nullptr);
    if (!options_.permitted)
        options_.permitted = [] { return true; };
}

// cancel() has to come first: it sets quit, without which the join would wait for a loop that does
// not end by itself. The join still waits for a recogniser call or download in progress.
LocalCommandListener::~LocalCommandListener() {
    cancel();
    if (shared_ && shared_->worker.joinable())
        shared_->worker.join();
}

void LocalCommandListener::onInterrupted(std::function<void(std::string)> handler) {
    interrupted_ = std::move(handler);
}

// May be called before or after start(): an early handler is parked and moves into the shared
// state when start() creates it.
void LocalCommandListener::onFellBehind(std::function<void()> handler) {
    if (shared_)
        shared_->behind = std::move(handler);
    else
        pendingBehind_ = std::move(handler);
}

// Failures are reported through the started callback, not thrown. Success is reported later, from
// ready(), once the microphone runs.
void LocalCommandListener::start(const std::string& locale, std::uint32_t device, Update update,
                                 Progress progress, Started started) {
    shared_ = std::make_shared<Shared>();
    shared_->update = std::move(update);
    shared_->progress = std::move(progress);
    shared_->started = std::move(started);
    shared_->behind = std::move(pendingBehind_);
    const std::weak_ptr<Shared> weak = shared_;
    const std::string language = speechLanguageName(locale);
    // Drops an input that was already chosen, so a failed start leaves no engine behind.
    const auto fail = [&](std::string message) {
        engine_.reset();
        startedWith(weak, std::move(message));
    };
    if (!options_.permitted())
        return fail("Kein Zugriff aufs Mikrofon. Einstellungen → Datenschutz & Sicherheit → Mikrofon → "
                    "Brisolette Pro erlauben.");
    if (options_.unavailable)
        if (auto reason = options_.unavailable(locale))
            return fail(recognizerMissingText(locale, *reason));
    try {
        engine_ = options_.inputs(device);
    } catch (const std::exception& error) {
        return fail("Das Mikrofon für Sprachbefehle lässt sich nicht wählen: " + Base::FileIO::failureText(error));
    }
    const StreamFormat format = engine_ ? engine_->inputFormat() : StreamFormat{};
    if (!format.valid())
        return fail("Kein Mikrofon-Eingang gefunden. Einstellungen → Audio-Engine → Eingang prüfen.");
    device_ = device;
    // Kept as the reference for configurationChanged(), since the ring and the resampler are laid
    // out for this rate.
    format_ = format;
    shared_->rate = format.sampleRate;
    // Rounded up, so 2 seconds at 44100 Hz give 88200 samples.
    shared_->capacity = std::max<std::uint64_t>(
        1, static_cast<std::uint64_t>(std::ceil(options_.ringSeconds * format.sampleRate)));
    shared_->ring = std::make_unique<std::atomic<float>[]>(shared_->capacity);
    // Expires with the listener. A queued ready() may run after the listener is gone, and the raw
    // this is not touched then.
    std::weak_ptr<bool> alive = alive_;
    auto ready = [this, alive] {
        if (!alive.expired())
            this->ready();
    };
    // Last step on purpose: the worker reads rate, capacity and ring without locks, which works
    // because they are set before the thread begins.
    shared_->worker = std::thread(work, shared_, locale, language, options_, std::move(ready));
}

// The recogniser is made: the microphone opens.
void LocalCommandListener::ready() {
    // The call was queued, so a stop or cancel may have come first; the microphone must then stay
    // closed.
    if (!shared_ || shared_->cancelled || shared_->stopping.load() || !engine_)
        return;
    Shared* shared = shared_.get();
    const std::uint64_t capacity = shared->capacity;
    // Runs on the audio side and captures the plain pointer, so it takes no lock and allocates
    // nothing. The pointer stays valid because haltEngine() removes the tap before the shared
    // state is let go.
    engine_->installTap(options_.tapFrames, [shared, capacity](const float* const* channels,
                                                               std::uint32_t count, std::uint32_t frames,
                                                               const auto&) {
        if (count == 0 || capacity == 0)
            return;
        std::uint64_t at = shared->written.load(std::memory_order_relaxed);
        // Averages the channels: 0.4 on the left and 0.2 on the right become 0.3, so adding
        // channels cannot push the level beyond the loudest one.
        const float scale = 1.0f / static_cast<float>(count);
        for (std::uint32_t i = 0; i < frames; ++i) {
            float sum = 0;
            for (std::uint32_t c = 0; c < count; ++c)
                sum += channels[c][i];
            shared->ring[(at + i) % capacity].store(sum * scale, std::memory_order_relaxed);
        }
        // Published once per block, after its samples. The release pairs with the worker's
        // acquire, so a total seen there covers samples already stored.
        shared->written.store(at + frames, std::memory_order_release);
    });
    try {
        engine_->prepare();
        engine_->start();
    } catch (const std::exception& error) {
        // The tap goes first, then the worker is told to quit, as there will be nothing to hear.
        // The callback is called directly because this already runs from the event queue.
        haltEngine();
        shared_->quit = true;
        shared_->cancel->cancel();
        shared_->nudge();
        if (auto started = std::exchange(shared_->started, nullptr))
            started("Das Mikrofon lässt sich nicht starten: " + Base::FileIO::failureText(error));
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    // The first function carries the notice over to the GUI thread; the second does the work
    // there, if the listener still exists.
    engine_->setConfigurationChangeHandler(
        [](std::function<void()> call) {
            if (QCoreApplication* app = QCoreApplication::instance())
                QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
        },
        [this, alive] {
            if (!alive.expired())
                configurationChanged();
        });
    if (auto started = std::exchange(shared_->started, nullptr))
        started(std::nullopt);
}

// The handler is dropped first, so that stopping the engine is not taken for a device change. It
// can be called repeatedly and leaves the engine object to the caller.
void LocalCommandListener::haltEngine() {
    if (!engine_)
        return;
    engine_->setConfigurationChangeHandler({}, {});
    engine_->stop();
    engine_->removeTap();
}

void LocalCommandListener::stop(Stopped stopped) {
    // No worker is left to deliver a text here: nothing was started, or it was cancelled, failed
    // or has given up. The answer is an empty text, queued so that it arrives after stop() has
    // returned, as in the normal case.
    if (!shared_ || shared_->cancelled || !shared_->worker.joinable() || shared_->quit.load() ||
        shared_->over.load()) {
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [stopped = std::move(stopped)] { stopped(""); }, Qt::QueuedConnection);
        return;
    }
    // The microphone must be silent before stopping is set, because the worker takes that flag to
    // mean that the ring is complete.
    haltEngine();
    engine_.reset();
    // A stop before the microphone ran withdraws the start: its callback is not called any more,
    // only the one for stopping.
    shared_->started = nullptr;
    shared_->stopped = std::move(stopped);
    shared_->stopping.store(true, std::memory_order_release);
    shared_->nudge();
}

// Can be called repeatedly and at any stage. Pending callbacks are dropped, including that of an
// earlier stop(). It does not wait for the worker; the destructor does.
void LocalCommandListener::cancel() {
    interrupted_ = nullptr;
    if (!shared_)
        return;
    shared_->cancelled = true;
    shared_->quit = true;
    shared_->cancel->cancel();
    shared_->nudge();
    haltEngine();
    engine_.reset();
}

void LocalCommandListener::configurationChanged() {
    if (!engine_)
        return;
    const StreamFormat now = engine_->inputFormat();
    // A device that went away reports no input format; the device list is not asked again here (that
    // would close the studio's open streams).
    const bool present = now.valid();
    // Notices that change nothing for this input are ignored. A new rate, say 44100 instead of
    // 48000 Hz, must end the recording, because the resampler would go on converting from the old
    // one.
    if (engine_->isRunning() && present && now == format_)
        return;
    // Taken out before cancel(), which clears it, and called last, when the microphone is already
    // closed.
    auto handler = std::exchange(interrupted_, nullptr);
    cancel();
    if (handler)
        handler(present ? "Das Befehlsmikro hat sich geändert."
                        : "Das Befehlsmikro ist nicht mehr verbunden.");
}

} // namespace KorvelPodcast
