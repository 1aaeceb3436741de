/*
 * Hears the words of a recording, with their times, by cutting it into buffers that one or more
 * reader threads pass to a speech recogniser. The calling thread is the feed: it cuts, upsamples
 * and queues, while each reader takes a buffer, writes it as a WAV file into a private folder and
 * keeps the words whose middle lies in the part the buffer owns. Both sides meet in one `Shared`,
 * whose condition variable wakes feed and readers alike. `words` asks `unavailable` first, because
 * the readers use the model without looking again, and joins every reader before it returns or
 * throws.
 */
#include "Platform/Speech/LocalFillerWordRecognizer.hpp"
#include "Platform/Speech/Recognizers.hpp"

#include "AutopilotCore/DSPBridge/FloatAudio.hpp"
#include "Base/FileIO.hpp"
#include "Base/UUID.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace Platform {

using AutopilotCore::FillerRecognizedWord;
using AutopilotCore::PipelineCancellation;
using PodcastCore::PodcastError;

namespace {

const char* const noSpeech =
    "Ohne Wortschutz: Die Spracherkennung ist auf diesem Computer nicht verfügbar. Es "
    "zählt nur der Klang.";
const char* const noLocale =
    "Ohne Wortschutz: Für diese Sprache gibt es keine lokale Spracherkennung. Es zählt nur der Klang.";
const char* const noModel =
    "Ohne Wortschutz: Für diese Sprache gibt es kein Sprachmodell. Es zählt nur der Klang. Ein Modell unter "
    "Einstellungen › System › Spracherkennung herunterladen.";
const char* const noBuffer = "Puffer für die Spracherkennung fehlt.";

// A name with a slash is tested as it stands, any other is looked for along PATH; empty PATH
// entries are skipped. With "/usr/bin:/bin" (13 characters) the entries end at 8 and 13, then `at`
// is 14 and the loop ends.
bool executable(const std::string& program) {
    if (program.find('/') != std::string::npos)
        return ::access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    const std::string rest = path ? path : "";
    size_t at = 0;
    while (at <= rest.size()) {
        const size_t end = std::min(rest.find(':', at), rest.size());
        const std::string dir = rest.substr(at, end - at);
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
        at = end + 1;
    }
    return false;
}

// Uses its own list of white space, independent of the C locale. Text of white space only comes
// back empty, which `words` drops.
std::string trimmed(const std::string& text) {
    const auto space = [](unsigned char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    size_t a = 0, b = text.size();
    while (a < b && space(static_cast<unsigned char>(text[a])))
        ++a;
    while (b > a && space(static_cast<unsigned char>(text[b - 1])))
        --b;
    return text.substr(a, b - a);
}

// One buffer of the feed: [first, last) is the part it owns, `from` the sample its context starts at.
struct Buffer {
    std::int64_t first = 0;
    std::int64_t last = 0;
    // At most `contextSamples` before `first`, and 0 at the recording's start. The recogniser's
    // times count from here, not from `first`.
    std::int64_t from = 0;
    std::vector<float> samples; // 48 kHz
    // A silent buffer is queued without samples; its reader skips the recogniser but still reports
    // progress.
    bool silent = false;
};

// What the feed and the readers share; `heard` is the largest end of a heard word, in seconds.
struct Shared {
    // Guards every other member except `report`. Where both are needed, `report` is taken first.
    std::mutex lock;
    // Held while the caller's progress runs: it hears one reader at a time, rising.
    std::mutex report;
    // Feed and readers wait on the same variable for different things, so it is signalled with
    // notify_all; notify_one could wake the wrong side.
    std::condition_variable wake;
    std::deque<Buffer> queue;
    double heard = 0;
    // The feed will queue nothing more; readers still empty the queue before they end.
    bool finished = false;
    // Readers end at their next wait and leave the queue as it is.
    bool stop = false;
    // Set by the last reader to end or by the first failure, so the feed stops waiting for readers
    // that will take nothing more.
    bool done = false;
    unsigned running = 0;
    std::exception_ptr error;
    // Each buffer's words by its first sample: readers side by side finish out of order.
    std::map<std::int64_t, std::vector<FillerRecognizedWord>> heardWords;
};

// Uses the remove_all that reports through an error code, so a failed removal throws nothing out
// of the destructor.
struct FolderGuard {
    std::filesystem::path path;
    ~FolderGuard() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

} // namespace

LocalFillerWordRecognizer::LocalFillerWordRecognizer() : LocalFillerWordRecognizer(Options{}) {}
LocalFillerWordRecognizer::LocalFillerWordRecognizer(Options options) : options_(std::move(options)) {}

LocalSpeechEngine::Options LocalFillerWordRecognizer::engineOptions(const std::string& locale) const {
    LocalSpeechEngine::Options o;
    o.whisperModel = options_.whisperModel;
    o.modelFolder = options_.modelFolder;
    o.helper = options_.helper;
    o.pocketsphinxModel = options_.pocketsphinxModel;
    o.deadline = options_.deadline;
    o.temporaryFolder = options_.temporaryFolder;
    // whisper places words where they were said in every language its model speaks.
    o.recognizer = LocalSpeechEngine::recognizerFor(o, locale);
    return o;
}

// Returns the text to show the user, or nothing when the locale can be heard. A recogniser
// supplied in the options skips the helper checks, but the whisper model is still required.
std::optional<std::string> LocalFillerWordRecognizer::unavailable(const std::string& locale) {
    // Only these two have a recogniser here; the name never reaches a path.
    if (locale != "de-DE" && locale != "en-US")
        return std::string(noLocale);
    const LocalSpeechEngine::Options o = engineOptions(locale);
    if (o.recognizer == LocalSpeechEngine::Recognizer::pocketsphinx) {
        // With an error code a missing or unreadable folder counts as no model instead of
        // throwing.
        std::error_code e;
        const auto& m = o.pocketsphinxModel;
        if (!std::filesystem::is_regular_file(m / "en-us" / "mdef", e) ||
            !std::filesystem::is_regular_file(m / "en-us.lm.bin", e) ||
            !std::filesystem::is_regular_file(m / "cmudict-en-us.dict", e))
            return std::string(noModel);
        return std::nullopt;
    }
    if (!options_.recognizer) {
        if (o.helper.empty() || !executable(o.helper.front()))
            return std::string(noSpeech);
        // The helper's script and, beside our own helper, its whisper.cpp binding.
        if (o.helper.size() > 1) {
            std::error_code e;
            const std::filesystem::path script = o.helper[1];
            if (!std::filesystem::is_regular_file(script, e))
                return std::string(noSpeech);
            if (script.filename() == "transcriber.mjs" &&
                !std::filesystem::is_directory(script.parent_path() / "node_modules" / "@fugood", e))
                return std::string(noSpeech);
        }
    }
    const LocalSpeechEngine engine(o);
    const auto model = engine.whisperModel(locale);
    // English may be heard by an English-only model; every other language needs a multilingual one.
    if (!model || whisperModelProblem(*model, locale != "en-US"))
        return std::string(noModel);
    return std::nullopt;
}

// Whisper tends to follow the style of its prompt, so a text full of fillers makes it more likely
// to write them down than to leave them out. Only the start of the locale counts.
std::string LocalFillerWordRecognizer::fillerPrompt(const std::string& locale) {
    if (locale.rfind("de", 0) == 0)
        return "Ähm, also, äh, ich meine, ähm, na ja, äh, genau.";
    if (locale.rfind("en", 0) == 0)
        return "Um, so, uh, I mean, um, well, uh, yeah.";
    return {};
}

SpeechRecognizers::WhisperPass LocalFillerWordRecognizer::whisperPass(const std::string& locale) {
    // English keeps whisper's 30 s: encoded at their own length its windows lost fillers in every English
    // measurement (5 of 68 with whisper-tiny), German's none.
    return {locale.rfind("en", 0) != 0, tokensPerSecond};
}

// Triples the rate by straight lines between neighbours: 0, 0.3 becomes 0, 0.1, 0.2, 0.3, 0.3,
// 0.3, the last sample being held. Values are limited to ±1 and non-finite ones become 0. A count
// of zero or less gives an empty result without reading `samples`.
std::vector<float> LocalFillerWordRecognizer::upsampled(const float* samples, std::int64_t count) {
    std::vector<float> out(static_cast<size_t>(std::max<std::int64_t>(count, 0)) * 3);
    const auto at = [&](std::int64_t i) {
        const float x = samples[std::min(i, count - 1)];
        return std::isfinite(x) ? std::clamp(x, -1.0f, 1.0f) : 0.0f;
    };
    for (std::int64_t i = 0; i < count; ++i) {
        const float a = at(i), b = at(i + 1);
        out[static_cast<size_t>(3 * i)] = a;
        out[static_cast<size_t>(3 * i + 1)] = a + (b - a) / 3.0f;
        out[static_cast<size_t>(3 * i + 2)] = a + 2.0f * (b - a) / 3.0f;
    }
    return out;
}

// `samples` may be less than the file holds, never more. Unavailability is reported by its own
// exception type, even for an empty recording, since it is checked before the zero length.
std::vector<FillerRecognizedWord>
LocalFillerWordRecognizer::words(const std::filesystem::path& file, std::int64_t samples,
                                 const std::string& locale, const PipelineCancellation& cancel,
                                 const std::function<void(double)>& progress) {
    cancel.check();
    if (samples < 0)
        throw PodcastError(noBuffer);
    if (auto reason = unavailable(locale))
        throw AutopilotCore::FillerRecognizerUnavailable(*reason);
    if (samples == 0)
        return {};
    const AutopilotCore::FloatAudio audio(file, 1);
    if (audio.frames() < samples)
        throw PodcastError(noBuffer);
    const double duration = static_cast<double>(samples) / rate;

    const auto folder = options_.temporaryFolder / ("zb-local-speech-" + Base::UUID::random().text());
    // Speech audio of the user's sessions: a private folder, never one that already exists.
    if (::mkdir(folder.c_str(), 0700) != 0)
        throw Base::FileIO::SystemError(errno, folder.string());
    // Every way out joins the readers first, so nobody is still writing here when the folder is
    // removed.
    FolderGuard guard{folder};

    auto shared = std::make_shared<Shared>();
    const auto make = options_.recognizer;
    const LocalSpeechEngine::Options engine = engineOptions(locale);
    // whisper's buffers are heard side by side, one helper each, as the transcription hears its windows: one
    // helper's threads leave most cores idle on whisper.cpp's 30-second encoder.
    unsigned width = 1, cap = 0;
    if (!make && engine.recognizer == LocalSpeechEngine::Recognizer::whisper) {
        // The + 1 counts the helper about to start among those already alive.
        const unsigned share = SpeechRecognizers::whisperThreads(SpeechRecognizers::usableCores(),
                                                                 SpeechRecognizers::helpersAlive() + 1, 0);
        // The buffer count is rounded up: 25 samples in buffers of 10 would be 34 / 10 = 3.
        width = SpeechRecognizers::helpersSideBySide(share, (samples + bufferSamples - 1) / bufferSamples,
                                                     LocalSpeechEngine(engine).parallelCalls(locale));
        if (width > 1)
            cap = std::max(1u, share / width);
    }
    // Set before a thread starts; counting up inside the threads would let an early finisher reach
    // 0 and set `done` while others are still to come.
    shared->running = width;
    // Captures locals of `words` by reference, so the threads must not outlive the call.
    const auto read = [&, shared] {
        std::unique_ptr<ChunkRecognizer> recognizer;
        try {
            for (;;) {
                Buffer buffer;
                {
                    std::unique_lock hold(shared->lock);
                    shared->wake.wait(
                        hold, [&] { return shared->stop || !shared->queue.empty() || shared->finished; });
                    // `stop` wins over waiting buffers. An empty queue here means the feed has
                    // finished, as the wait lets nothing else through.
                    if (shared->stop || shared->queue.empty())
                        break;
                    buffer = std::move(shared->queue.front());
                    shared->queue.pop_front();
                }
                // The feed may be waiting for room in the queue.
                shared->wake.notify_all();
                if (!buffer.silent) {
                    // Made at the first buffer with sound and kept for the later ones, so a silent
                    // recording starts no recogniser.
                    if (!recognizer)
                        recognizer =
                            make ? make(locale)
                            : engine.recognizer == LocalSpeechEngine::Recognizer::pocketsphinx
                                ? SpeechRecognizers::pocketsphinx(engine.pocketsphinxModel, engine.deadline)
                                : SpeechRecognizers::whisperHelper(
                                      engine.helper, *LocalSpeechEngine(engine).whisperModel(locale),
                                      engine.deadline, cap, fillerPrompt(locale),
                                      SpeechChunkFile::Band::narrow, whisperPass(locale));
                    float peak = 0;
                    for (float x : buffer.samples)
                        peak = std::max(peak, std::fabs(x));
                    // Brings the peak to 0.8, at most tenfold: a peak of 0.2 gives 4, one of 0.05
                    // would need 16 and gets 10. A peak near zero is handled apart to avoid the
                    // division.
                    const double gain = peak <= 1e-12f ? 10.0 : std::min(0.8 / peak, 10.0);
                    const AutopilotCore::FloatAudio chunk(buffer.samples, 1);
                    const auto wav = folder / (Base::UUID::random().text() + ".wav");
                    // Set up before the write, so a partly written file goes too, and the folder
                    // holds at most one file per reader.
                    struct FileGuard {
                        std::filesystem::path path;
                        ~FileGuard() { ::unlink(path.c_str()); }
                    } remove{wav};
                    SpeechChunkFile::write(chunk, {0, chunk.frames(), gain}, wav, cancel);
                    const double offset = static_cast<double>(buffer.from) / rate;
                    std::vector<FillerRecognizedWord> mine;
                    double end = 0;
                    for (const auto& segment : recognizer->recognize(wav, locale, cancel)) {
                        const std::string text = trimmed(segment.text);
                        const double start = offset + segment.timestamp;
                        const double finish = start + segment.duration;
                        if (text.empty() || !std::isfinite(start) || !std::isfinite(finish) || !(finish > start))
                            continue;
                        // Neighbouring buffers overlap by their context, so a word near a border
                        // can be heard twice. Its middle decides: exactly on the border it belongs
                        // to the later buffer, just before it to the earlier one.
                        const double middle = (start + finish) / 2 * rate;
                        if (middle < static_cast<double>(buffer.first) ||
                            middle >= static_cast<double>(buffer.last))
                            continue;
                        // Heard in a filler's sound, the word may as well be the filler.
                        mine.push_back({start, finish, text, segment.fillerSound ? 0.0F : segment.confidence,
                                        segment.endEstimated});
                        end = std::max(end, finish);
                    }
                    std::lock_guard hold(shared->lock);
                    // A reader with an earlier buffer may finish later, so the value must not fall
                    // back.
                    shared->heard = std::max(shared->heard, end);
                    shared->heardWords[buffer.first] = std::move(mine);
                }
                if (progress) {
                    // Held from reading `heard` until the callback returns, so reports cannot
                    // overtake each other. `lock` is released before the callback, which leaves
                    // feed and readers free to go on.
                    std::lock_guard told(shared->report);
                    double value = 0;
                    {
                        std::lock_guard hold(shared->lock);
                        value = shared->heard;
                    }
                    // A word may end past the recording, hence the limit of 1. Recordings under a
                    // second are measured against one second: a word ending at 0.4 s reports 0.4.
                    progress(std::min(1.0, value / std::max(duration, 1.0)));
                }
            }
        } catch (...) {
            // An exception leaving a thread would end the process, so the first one is kept and
            // rethrown by the calling thread.
            std::lock_guard hold(shared->lock);
            if (!shared->error)
                shared->error = std::current_exception();
            // The others stop too: the call fails as a whole.
            shared->stop = true;
        }
        {
            std::lock_guard hold(shared->lock);
            if (--shared->running == 0 || shared->error)
                shared->done = true;
        }
        shared->wake.notify_all();
    };
    std::vector<std::thread> readers;
    // With false the readers finish the queue, with true they drop it. The flags change under the
    // lock, so a reader about to sleep cannot miss them.
    const auto endReader = [&](bool stop) {
        {
            std::lock_guard hold(shared->lock);
            if (stop)
                shared->stop = true;
            shared->finished = true;
        }
        shared->wake.notify_all();
        for (auto& reader : readers)
            reader.join();
    };

    try {
        // Inside the try, so that if a later thread fails to start, those already running are
        // joined; destroying a joinable std::thread ends the process.
        for (unsigned k = 0; k < width; ++k)
            readers.emplace_back(read);
        const float* data = audio.samples();
        for (std::int64_t p = 0; p < samples;) {
            cancel.check();
            {
                std::unique_lock hold(shared->lock);
                // Limits the wait for the lead: silence and stretches without words never raise
                // `heard`, so without a limit the feed could wait here forever.
                int waits = 0;
                // Far ahead of the words heard so far, or the queue full: wait in short steps.
                while (!shared->done &&
                       waits<waitsPerBuffer&& static_cast<double>(p) / rate - shared->heard> leadSeconds) {
                    // Cancelling does not signal `wake`, so the timed wait is what lets the check
                    // below notice it. The lock is given up for the check.
                    shared->wake.wait_for(hold, std::chrono::milliseconds(waitMilliseconds));
                    ++waits;
                    hold.unlock();
                    cancel.check();
                    hold.lock();
                }
                // Keeps the upsampled audio in memory bounded when the readers are slower than the
                // feed.
                while (!shared->done && shared->queue.size() >= queuedBuffers) {
                    shared->wake.wait_for(hold, std::chrono::milliseconds(waitMilliseconds));
                    hold.unlock();
                    cancel.check();
                    hold.lock();
                }
                // Before the feed has finished, readers end only through a failure; the error is
                // rethrown after the join.
                if (shared->done)
                    break;
            }
            const std::int64_t n = std::min(samples - p, bufferSamples);
            Buffer buffer;
            buffer.first = p;
            buffer.last = p + n;
            // With buffers of 100, a context of 10 and 250 samples, the second buffer owns 100 to
            // 200 and hears 90 to 210; the third owns 200 to 250 and hears 190 to 250.
            buffer.from = std::max<std::int64_t>(p - contextSamples, 0);
            const std::int64_t to = std::min(p + n + contextSamples, samples);
            // Only the owned part is tested, since words centred in the context are dropped
            // anyway.
            buffer.silent =
                std::none_of(data + p, data + p + n, [](float x) { return std::fabs(x) > 1e-6f; });
            if (!buffer.silent)
                buffer.samples = upsampled(data + buffer.from, to - buffer.from);
            {
                std::lock_guard hold(shared->lock);
                shared->queue.push_back(std::move(buffer));
            }
            shared->wake.notify_all();
            p += n;
        }
    } catch (...) {
        endReader(true);
        throw;
    }
    endReader(false);
    // All readers are joined, so `shared` is read without its lock from here on.
    if (shared->error)
        std::rethrow_exception(shared->error);
    cancel.check();
    std::vector<FillerRecognizedWord> heardWords;
    // The map is ordered by first sample, so the buffers' words follow the recording whichever
    // reader finished first.
    for (auto& [first, found] : shared->heardWords)
        heardWords.insert(heardWords.end(), found.begin(), found.end());
    return heardWords;
}

} // namespace Platform
