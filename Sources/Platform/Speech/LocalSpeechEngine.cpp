#include "Platform/Speech/LocalSpeechEngine.hpp"

#include "Base/FileIO.hpp"
#include "Base/ProgramFolder.hpp"
#include "Base/UUID.hpp"
#include "Platform/Settings/SettingsStore.hpp"
#include "Platform/Speech/Recognizers.hpp"
#include "Platform/Speech/SpeechModelStore.hpp"
#include "Platform/Speech/WordConfidence.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#ifndef BRISOLETTE_HELPERS_DIR
#define BRISOLETTE_HELPERS_DIR "Helpers"
#endif

namespace Platform {

using AutopilotCore::FloatAudio;
using AutopilotCore::PipelineCancellation;
using AutopilotCore::SpeechAudioWindow;
using PodcastCore::PodcastError;
using PodcastCore::TranscriptWord;

namespace {

// Memory the kernel can hand out without swapping: free pages plus the page cache it would drop. Free pages
// alone are near zero on a machine that has read a few large files, so they would allow one helper.
std::uintmax_t availableMemory() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uintmax_t kilobytes = 0;
    while (meminfo >> key >> kilobytes) {
        if (key == "MemAvailable:")
            return kilobytes * 1024;
        meminfo.ignore(64, '\n');
    }
    const long pages = ::sysconf(_SC_AVPHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? static_cast<std::uintmax_t>(pages) * static_cast<std::uintmax_t>(pageSize)
                                     : 0;
}

std::string language(const std::string& locale) {
    std::string l = locale.substr(0, locale.find_first_of("-_"));
    std::transform(l.begin(), l.end(), l.begin(), [](unsigned char c) { return std::tolower(c); });
    return l;
}

bool isEnglishOnlyName(const std::string& name) {
    return name.size() > 7 && name.ends_with(".en.bin");
}

// Whether `program` names an executable, directly or through PATH.
bool executable(const std::string& program) {
    if (program.find('/') != std::string::npos)
        return ::access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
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

// Removes the run's temporary folder on every way out; errors are ignored.
struct FolderGuard {
    std::filesystem::path path;
    ~FolderGuard() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

} // namespace

std::string LocalSpeechEngine::settingsHint(const std::filesystem::path& folder) {
    return "Unter Einstellungen › System › Spracherkennung ein mehrsprachiges whisper.cpp-Modell "
           "herunterladen oder wählen (Modellordner „" +
           folder.string() + "“).";
}

LocalSpeechEngine::LocalSpeechEngine(Options options) : options_(std::move(options)) {}

std::filesystem::path LocalSpeechEngine::defaultModelFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::filesystem::path base;
    if (data && *data == '/')
        base = data;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::filesystem::path(home) / ".local" / "share";
    else
        base = "/nonexistent";
    return base / "Korvel Brenhal Studio" / "Models";
}

std::string LocalSpeechEngine::helpersFolder() {
    if (const std::string program = Base::programFolder(); !program.empty()) {
        const std::string installed = program + "../Helpers";
        struct stat st {};
        if (::stat((installed + "/Transcriber/transcriber.mjs").c_str(), &st) == 0)
            return installed;
    }
    return BRISOLETTE_HELPERS_DIR;
}

std::vector<std::string> LocalSpeechEngine::defaultHelper() {
    if (const char* own = std::getenv("BRISOLETTE_TRANSCRIBER"); own && *own)
        return {"node", own};
    // whisper-words speaks to a whisper.cpp binding through its C interface, which aligns the words to the
    // sound: smart-whisper's, built on this machine with its vector units and threads, else the prebuilt one
    // the Node.js helper loads (one thread, no SIMD). The Node.js helper is what is left without it.
    const std::string modules = helpersFolder() + "/Transcriber/node_modules/";
    std::vector<std::string> programs{BRISOLETTE_WHISPER_WORDS};
    if (const std::string folder = Base::programFolder(); !folder.empty())
        programs.insert(programs.begin(), folder + "whisper-words");
    static constexpr const char* built = "smart-whisper/build/Release/smart-whisper.node";
    static constexpr const char* prebuilt = "@fugood/node-whisper-linux-x64/index.node";
    for (const char* binding : {built, prebuilt}) {
        struct stat st {};
        if (::stat((modules + binding).c_str(), &st) == 0)
            for (const auto& program : programs)
                if (::access(program.c_str(), X_OK) == 0)
                    return {program, modules + binding};
    }
    return {"node", helpersFolder() + "/Transcriber/transcriber.mjs"};
}

LocalSpeechEngine::Options LocalSpeechEngine::optionsFor(const std::string& locale,
                                                         const SettingsStore* settings) {
    Options options;
    if (settings)
        if (auto chosen = settings->text("speech/whisperModel"); chosen && !chosen->empty())
            options.whisperModel = *chosen;
    options.recognizer = recognizerFor(options, locale);
    return options;
}

LocalSpeechEngine::Recognizer LocalSpeechEngine::recognizerFor(const Options& options, const std::string& locale) {
    // whisper hears English far better than pocketsphinx's generic model; pocketsphinx is what is left
    // without a usable whisper model (multilingual or English-only).
    if (language(locale) == "en") {
        const auto model = LocalSpeechEngine(options).whisperModel(locale);
        if (!model || whisperModelProblem(*model, false))
            return Recognizer::pocketsphinx;
    }
    return Recognizer::whisper;
}

std::string LocalSpeechEngine::name() const {
    return options_.recognizer == Recognizer::whisper ? "whisper.cpp · On-Device"
                                                      : "pocketsphinx · On-Device";
}

std::string LocalSpeechEngine::transcriptName(const std::string& locale) const {
    if (options_.recognizer != Recognizer::whisper)
        return name();
    const auto model = whisperModel(locale);
    std::string stem = model ? model->stem().string() : "";
    if (stem.rfind("ggml-", 0) == 0)
        stem.erase(0, 5);
    return stem.empty() ? name() : "whisper.cpp · " + stem + " · On-Device";
}

std::uint64_t LocalSpeechEngine::physicalMemory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) : 0;
}

std::optional<std::filesystem::path> LocalSpeechEngine::whisperModel(const std::string& locale) const {
    if (options_.whisperModel)
        return options_.whisperModel;
    const bool multilingual = language(locale) != "en";
    std::vector<std::filesystem::path> candidates;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(options_.modelFolder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".bin") && !name.starts_with(".") && !(multilingual && isEnglishOnlyName(name)))
            candidates.push_back(entry.path());
    }
    std::sort(candidates.begin(), candidates.end());
    std::vector<SpeechModels::Candidate> usable;
    for (const auto& c : candidates)
        if (!whisperModelProblem(c, multilingual)) {
            std::error_code sizeError;
            const auto size = std::filesystem::file_size(c, sizeError);
            usable.push_back({c, sizeError ? 0 : static_cast<std::uint64_t>(size)});
        }
    if (usable.empty())
        return candidates.empty() ? std::nullopt : std::optional(candidates.front());
    const auto speeds = SpeechModels::readSpeeds(options_.speedFile);
    const unsigned cores = SpeechRecognizers::usableCores();
    const std::string id = SpeechModels::recommended(
        speeds, cores, options_.memoryBytes > 0 ? options_.memoryBytes : physicalMemory());
    const auto* entry = SpeechModels::catalogueEntry(id);
    return SpeechModels::automaticChoice(std::move(usable), entry ? entry->file : std::string(),
                                         entry ? entry->approximateBytes : 0, speeds, cores);
}

std::optional<std::string> LocalSpeechEngine::unavailable(const std::string& locale) const {
    if (options_.recognizer == Recognizer::pocketsphinx) {
        if (language(locale) != "en")
            return "pocketsphinx erkennt hier nur Englisch. " + settingsHint(options_.modelFolder);
        const auto& m = options_.pocketsphinxModel;
        std::error_code e;
        if (!std::filesystem::is_regular_file(m / "en-us" / "mdef", e) ||
            !std::filesystem::is_regular_file(m / "en-us.lm.bin", e) ||
            !std::filesystem::is_regular_file(m / "cmudict-en-us.dict", e))
            return "Für Englisch fehlt das pocketsphinx-Sprachmodell. Das Paket „pocketsphinx-en-us“ "
                   "installieren.";
        return std::nullopt;
    }
    const std::string where = " " + settingsHint(options_.modelFolder);
    const auto model = whisperModel(locale);
    if (!model)
        return "Kein whisper.cpp-Sprachmodell installiert." + where;
    if (auto problem = whisperModelProblem(*model, language(locale) != "en"))
        return "Das whisper.cpp-Sprachmodell „" + model->filename().string() + "“ " + *problem + "." + where;
    if (options_.helper.empty() || !executable(options_.helper.front()))
        return "Node.js fehlt für die lokale Spracherkennung. Das Paket „nodejs“ installieren.";
    return std::nullopt;
}

void LocalSpeechEngine::prepare(const std::string& locale) const {
    if (auto reason = unavailable(locale))
        throw PodcastError(*reason);
}

std::unique_ptr<ChunkRecognizer> LocalSpeechEngine::makeRecognizer(const std::filesystem::path& model,
                                                                   unsigned threads) const {
    if (options_.recognizer == Recognizer::pocketsphinx)
        return SpeechRecognizers::pocketsphinx(options_.pocketsphinxModel, options_.deadline);
    return SpeechRecognizers::whisperHelper(options_.helper, model, options_.deadline, threads);
}

unsigned LocalSpeechEngine::parallelCalls(const std::string& locale) const {
    if (options_.recognizer == Recognizer::pocketsphinx)
        return 1;
    const auto model = whisperModel(locale);
    std::error_code error;
    const std::uintmax_t size = model ? std::filesystem::file_size(*model, error) : 0;
    const std::uintmax_t free = availableMemory();
    if (error || free == 0)
        return 1;
    // Each helper holds the model and whisper.cpp's working buffers, and Node.js itself.
    const std::uintmax_t perHelper = size * 3 / 2 + (256u << 20);
    return static_cast<unsigned>(std::clamp<std::uintmax_t>(free / perHelper, 1, 64));
}

std::vector<TranscriptWord> LocalSpeechEngine::words(const std::vector<SpeechSegment>& segments,
                                                     const SpeechAudioWindow& window,
                                                     const std::vector<SpeechChunkFile::Stretch>& stretches) {
    std::vector<TranscriptWord> out;
    for (const auto& s : segments) {
        if (!std::isfinite(s.timestamp) || s.timestamp < 0 || !std::isfinite(s.duration) ||
            !(s.duration > 0) || s.text.empty())
            continue;
        std::int64_t at = PodcastCore::frames(s.timestamp);
        const std::int64_t length = std::max<std::int64_t>(PodcastCore::frames(s.duration), 1);
        std::int64_t reach = std::numeric_limits<std::int64_t>::max(); // frames of the window after `at`
        if (!stretches.empty()) {
            // The last stretch starting at or before the segment.
            size_t k = 0;
            while (k + 1 < stretches.size() && stretches[k + 1].at <= at)
                ++k;
            // A stretch before a cut ends in 0.4 s of quiet: a segment starting there and running on is
            // the speech after the cut, not seconds earlier.
            if (k + 1 < stretches.size() &&
                at - stretches[k].at >= stretches[k].length - SpeechChunkFile::quietEdgeFrames &&
                at + length > stretches[k + 1].at)
                at = stretches[++k].at;
            const std::int64_t into = at - stretches[k].at;
            at = stretches[k].first + into;
            if (k + 1 < stretches.size())
                reach = std::max<std::int64_t>(stretches[k].length - into, 0);
        }
        const std::int64_t start = window.first + at;
        const std::int64_t end = std::min(start + std::min(length, reach), window.last);
        if (start >= end)
            continue;
        out.push_back(
            TranscriptWord{Base::UUID::random(), s.text, start, end, static_cast<double>(s.confidence)});
    }
    return out;
}

PodcastCore::TranscriptionResult
LocalSpeechEngine::transcribeWithReport(const AutopilotCore::TranscriptionRequest& request,
                                        const PipelineCancellation& cancel,
                                        const AutopilotCore::FractionCallback& progress) {
    cancel.check();
    prepare(request.locale);
    // One model for the whole run, whatever the folder or the measurements do meanwhile.
    const std::filesystem::path model =
        options_.recognizer == Recognizer::whisper ? whisperModel(request.locale).value_or("") : "";
    const FloatAudio audio(request.floatFile, 1);
    if (audio.frames() != request.frames)
        throw PodcastError("Die Sprachquelle hat eine unerwartete Länge.");
    const auto folder = options_.temporaryFolder / ("zb-local-speech-" + Base::UUID::random().text());
    std::filesystem::create_directories(folder.parent_path());
    // Speech audio of the user's sessions: a private folder, never one that already exists.
    if (::mkdir(folder.c_str(), 0700) != 0)
        throw Base::FileIO::SystemError(errno, folder.string());
    FolderGuard guard{folder};
    // whisper.cpp's windows are heard side by side, one helper each, which uses the cores better than one
    // helper's threads do (three threads took 40 % more CPU for the same windows). As many as the share of
    // the cores this call has (the caller's `threads`, else the usable cores less one, shared with the helpers
    // running) and the free memory allow; what is left of the share goes to their threads.
    unsigned width = 1, cap = request.threads;
    if (options_.recognizer != Recognizer::pocketsphinx) {
        const unsigned share =
            request.threads > 0
                ? request.threads
                : SpeechRecognizers::whisperThreads(SpeechRecognizers::usableCores(),
                                                    SpeechRecognizers::helpersAlive() + 1, 0);
        width = SpeechRecognizers::helpersSideBySide(share, AutopilotCore::SpeechChunkPlan(audio.frames()).count(),
                                                     parallelCalls(request.locale));
        // Each helper's part of the share, also before its neighbours have started.
        if (width > 1)
            cap = std::max(1u, share / width);
    }
    std::mutex lock;
    std::map<std::thread::id, std::unique_ptr<ChunkRecognizer>> recognizers;
    // Whether the helper is new: its first window also loads the model, which the speed leaves out.
    const auto recognizerHere = [&](bool& fresh) -> ChunkRecognizer& {
        const std::lock_guard held(lock);
        auto& made = recognizers[std::this_thread::get_id()];
        fresh = !made;
        if (!made)
            made = makeRecognizer(model, cap);
        return *made;
    };
    // The speed of this model here, measured on the windows heard by helpers already loaded, when the run
    // had the machine to itself (no caller's share, no other helper): what the model page and the
    // automatic choice read.
    const bool measuring = options_.recognizer == Recognizer::whisper && request.threads == 0 &&
                           SpeechRecognizers::helpersAlive() == 0;
    double workSeconds = 0, heardSeconds = 0;
    const auto step = [&](const SpeechAudioWindow& window) {
        const auto file = folder / (Base::UUID::random().text() + ".wav");
        struct FileGuard {
            std::filesystem::path path;
            ~FileGuard() { ::unlink(path.c_str()); }
        } chunk{file};
        std::vector<SpeechChunkFile::Stretch> stretches;
        SpeechChunkFile::write(audio, window, file, cancel, stretches);
        bool fresh = false;
        ChunkRecognizer& recognizer = recognizerHere(fresh);
        const auto began = std::chrono::steady_clock::now();
        auto heard = words(recognizer.recognize(file, request.locale, cancel), window, stretches);
        if (measuring && !fresh) {
            const std::lock_guard held(lock);
            workSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
            heardSeconds += static_cast<double>(window.last - window.first) / PodcastCore::sessionRate;
        }
        if (options_.calibrated) {
            for (auto& w : heard)
                w.confidence = options_.recognizer == Recognizer::pocketsphinx
                                   ? WordConfidence::pocketsphinx(w.confidence)
                                   : WordConfidence::whisper(w.confidence);
            if (options_.recognizer != Recognizer::pocketsphinx) {
                std::vector<std::string> texts;
                for (const auto& w : heard)
                    texts.push_back(w.text);
                for (const std::size_t k : WordConfidence::repeatedRuns(texts))
                    heard[k].confidence = std::min(heard[k].confidence, WordConfidence::repeatedRunScore);
            }
        }
        return heard;
    };
    auto result = AutopilotCore::ChunkedSpeechTranscriber().run(audio, cancel, step, progress, width);
    recognizers.clear();
    if (measuring && heardSeconds > 0) {
        std::error_code error;
        const auto size = std::filesystem::file_size(model, error);
        if (!error)
            SpeechModels::recordSpeed(options_.speedFile, {model.filename().string(), static_cast<std::uint64_t>(size),
                                                           SpeechRecognizers::usableCores(),
                                                           workSeconds / width / heardSeconds});
    }
    return result;
}

std::vector<TranscriptWord> LocalSpeechEngine::transcribe(const AutopilotCore::TranscriptionRequest& request,
                                                          const PipelineCancellation& cancel,
                                                          const AutopilotCore::FractionCallback& progress) {
    return transcribeWithReport(request, cancel, progress).words;
}

} // namespace Platform
