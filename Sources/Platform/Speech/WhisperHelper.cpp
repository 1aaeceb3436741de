#include "Platform/Speech/Recognizers.hpp"

#include "Base/SystemErrorText.hpp"
#include "Base/Tasks.hpp"
#include "Platform/Speech/HelperProcess.hpp"

#include "Base/JSONCoding.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sched.h>
#include <sys/wait.h>
#include <thread>
#include <utility>

namespace Platform::SpeechRecognizers {

using AutopilotCore::PipelineCancellation;
using AutopilotCore::SpeechPlatformError;
using PodcastCore::PodcastError;

namespace {

// 200,000 words of some 100 bytes each fit with room to spare.
constexpr size_t longestAnswer = 64u << 20;

std::string languageOf(const std::string& locale) {
    std::string l = locale.substr(0, locale.find_first_of("-_"));
    for (auto& c : l)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return l;
}

bool isSignOfWork(const std::string& line) {
    if (line.size() > 64)
        return false;
    const auto j = nlohmann::json::parse(line, nullptr, false);
    return j.is_object() && j.size() == 1 && j.contains("working");
}

// Helpers running now, in this process: they share the cores.
std::atomic<unsigned> helpersAlive_{0};

// The helper program: one child per run, spoken to over a socket pair (so that a dead helper gives an
// error on writing instead of SIGPIPE), its diagnostics discarded.
class WhisperHelper final : public ChunkRecognizer {
  public:
    WhisperHelper(std::vector<std::string> command, std::filesystem::path model, double deadline,
                  unsigned threads, std::string prompt, SpeechChunkFile::Band band, WhisperPass pass)
        : command_(std::move(command)), model_(std::move(model)), deadline_(deadline), threads_(threads),
          prompt_(std::move(prompt)), band_(band), pass_(pass) {}
    ~WhisperHelper() override { stop(false); }

    std::vector<SpeechSegment> recognize(const std::filesystem::path& file, const std::string& locale,
                                         const PipelineCancellation& cancel) override {
        cancel.check();
        if (!process_.running())
            start();
        nlohmann::json request = {
            {"path", file.string()}, {"language", languageOf(locale)}, {"model", model_.string()}};
        request["threads"] = whisperThreads(usableCores(), helpersAlive_.load(), threads_);
        if (!prompt_.empty())
            request["prompt"] = prompt_;
        if (band_ == SpeechChunkFile::Band::narrow)
            request["band"] = "narrow";
        if (pass_.encodeWindowOnly)
            request["encode"] = "window";
        if (pass_.tokensPerSecond > 0)
            request["tokensPerSecond"] = pass_.tokensPerSecond;
        send(request.dump() + "\n");
        const std::string line = answer(cancel);
        return parse(line);
    }

  private:
    void start() {
        forget();
        if (const int error = process_.start(command_, 1); error != 0)
            throw SpeechPlatformError("WhisperHelper", error,
                                      "Das Transkriptionsprogramm konnte nicht gestartet werden: " +
                                          Base::FileIO::errorText(error) + ".");
        counted_ = true;
        ++helpersAlive_;
    }

    void forget() {
        if (std::exchange(counted_, false))
            --helpersAlive_;
    }

    void stop(bool kill) {
        process_.stop(kill);
        forget();
    }

    // The helper's end as the platform error it is: its exit code or signal.
    [[noreturn]] void died() {
        const int status = process_.reap();
        forget();
        if (WIFSIGNALED(status))
            throw SpeechPlatformError("WhisperHelper", 128 + WTERMSIG(status),
                                      "Das Transkriptionsprogramm wurde unerwartet beendet (Signal " +
                                          std::to_string(WTERMSIG(status)) + ").");
        throw SpeechPlatformError("WhisperHelper", WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                                  "Das Transkriptionsprogramm wurde unerwartet beendet (Status " +
                                      std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ").");
    }

    void send(const std::string& text) {
        if (!process_.send(text))
            died();
    }

    // The answer line, watching the job's cancellation and the window's deadline. The deadline counts from
    // the helper's last sign of work ({"working": true} lines), since one window of a large model on a slow
    // core can take longer than it: a helper that says nothing for that long is taken as hung. However often
    // it says so, a window ends after twenty deadlines.
    std::string answer(const PipelineCancellation& cancel) {
        using Clock = std::chrono::steady_clock;
        const auto deadline =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(deadline_));
        const auto last = Clock::now() + 20 * deadline;
        auto until = std::min(last, Clock::now() + deadline);
        std::string line;
        for (;;) {
            switch (process_.readLine(
                line, until, [&] { return cancel.isCancelled(); }, longestAnswer)) {
            case HelperProcess::Ending::line:
                if (isSignOfWork(line)) {
                    until = std::min(last, Clock::now() + deadline);
                    continue;
                }
                return line;
            case HelperProcess::Ending::tooLong:
                stop(true);
                throw PodcastError("Das Transkriptionsprogramm lieferte eine zu lange Antwort.");
            case HelperProcess::Ending::cancelled:
                stop(true);
                cancel.check();
                throw Base::CancellationError();
            case HelperProcess::Ending::timedOut:
                // Its state is unknown: the next window starts a new one.
                stop(true);
                throw timeout();
            case HelperProcess::Ending::ended:
                break;
            }
            died();
        }
    }

    std::vector<SpeechSegment> parse(const std::string& line) {
        const auto unreadable = [this] {
            stop(true);
            return PodcastError("Das Transkriptionsprogramm lieferte eine unlesbare Antwort.");
        };
        Base::JSON::Document document;
        try {
            document = Base::JSON::parse(line, 8);
        } catch (const std::exception&) {
            throw unreadable();
        }
        const auto& root = document.root();
        if (!root.is_object())
            throw unreadable();
        if (const auto error = root.find("error"); error != root.end()) {
            if (!error->is_object() || !error->contains("code") || !(*error)["code"].is_number_integer() ||
                !error->contains("message") || !(*error)["message"].is_string())
                throw unreadable();
            throw SpeechPlatformError("whisper.cpp", (*error)["code"].get<int>(),
                                      (*error)["message"].get<std::string>());
        }
        const auto segments = root.find("segments");
        if (segments == root.end() || !segments->is_array())
            throw unreadable();
        std::vector<SpeechSegment> out;
        out.reserve(segments->size());
        for (const auto& s : *segments) {
            if (!s.is_object() || !s.contains("text") || !s["text"].is_string() || !s.contains("start") ||
                !s["start"].is_number() || !s.contains("end") || !s["end"].is_number())
                throw unreadable();
            const double start = s["start"].get<double>(), end = s["end"].get<double>();
            // The Node.js helper gives no score: such words count as certain.
            double confidence = 1;
            if (s.contains("confidence") && !s["confidence"].is_null()) {
                if (!s["confidence"].is_number())
                    throw unreadable();
                confidence = s["confidence"].get<double>();
            }
            std::string text = s["text"].get<std::string>();
            const auto first = text.find_first_not_of(" \t\n");
            const bool startsWord = first != 0;
            text = first == std::string::npos
                       ? ""
                       : text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
            // The helper asks for one token a segment: a token without a leading space goes on with the
            // word before it ("Fahr" "rad", "Podcast" "."). Scripts written without spaces (from U+0800
            // on: Thai, CJK) keep their tokens apart, or a whole sentence would become one word.
            if (!startsWord && !text.empty() && static_cast<unsigned char>(text[0]) < 0xE0 && !out.empty() &&
                !out.back().text.empty() && start >= out.back().timestamp) {
                auto& word = out.back();
                word.text += text;
                word.duration = std::max(word.duration, end - word.timestamp);
                word.confidence = std::min(word.confidence, static_cast<float>(confidence));
                continue;
            }
            out.push_back(
                SpeechSegment{std::move(text), start, end - start, static_cast<float>(confidence), false, true});
        }
        return out;
    }

    std::vector<std::string> command_;
    std::filesystem::path model_;
    double deadline_;
    unsigned threads_;
    std::string prompt_;
    SpeechChunkFile::Band band_;
    WhisperPass pass_;
    HelperProcess process_;
    bool counted_ = false;
};

} // namespace

unsigned helpersAlive() {
    return helpersAlive_.load();
}

unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

unsigned helpersSideBySide(unsigned share, std::int64_t windows, unsigned memoryAllows) {
    const auto most = static_cast<unsigned>(std::clamp<std::int64_t>(windows, 1, 4));
    return std::clamp(share, 1u, std::min(most, std::max(1u, memoryAllows)));
}

unsigned whisperThreads(unsigned usable, unsigned alive, unsigned cap) {
    // One core stays with the studio's window; the rest is split among the helpers running.
    const unsigned share = std::max(1u, (usable > 1 ? usable - 1 : 1) / std::max(1u, alive));
    return cap > 0 ? std::min(cap, share) : share;
}

std::unique_ptr<ChunkRecognizer> whisperHelper(std::vector<std::string> command, std::filesystem::path model,
                                               double deadline, unsigned threads, std::string prompt,
                                               SpeechChunkFile::Band band, WhisperPass pass) {
    return std::make_unique<WhisperHelper>(std::move(command), std::move(model), deadline, threads,
                                           std::move(prompt), band, pass);
}

} // namespace Platform::SpeechRecognizers
