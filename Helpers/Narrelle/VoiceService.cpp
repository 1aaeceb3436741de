#include "Narrelle/VoiceService.hpp"

#include "Base/Tasks.hpp"
#include "Narrelle/RegularFile.hpp"
#include "Narrelle/Shaping.hpp"
#include "PodcastCore/Storage/VoiceModelStore.hpp"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <nlohmann/json.hpp>

namespace Narrelle {

namespace Store = PodcastCore::VoiceModelStore;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

void VoiceService::LineTask::finish() {
    std::lock_guard lock(mutex);
    ended = true;
    cv.notify_all();
}

void VoiceService::LineTask::waitEnded() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [this] { return ended; });
}

VoiceService::VoiceService(FrameWriter& out, SpeechRuntime& runtime, std::string storeRoot)
    : out_(out), runtime_(runtime), storeRoot_(std::move(storeRoot)) {}

VoiceService::~VoiceService() {
    {
        std::lock_guard lock(mutex_);
        if (current_)
            current_->second->stop.request_stop();
    }
    waitUntilIdle();
}

void VoiceService::waitUntilIdle() {
    std::unique_lock lock(workersMutex_);
    workersDone_.wait(lock, [this] { return running_ == 0; });
}

void VoiceService::spawn(std::function<void()> body) {
    {
        std::lock_guard lock(workersMutex_);
        ++running_;
    }
    std::thread([this, body = std::move(body)]() mutable {
        body();
        body = nullptr; // drop what the task holds while the service surely still exists
        std::lock_guard lock(workersMutex_);
        --running_;
        workersDone_.notify_all();
    }).detach();
}

std::string VoiceService::folderOf(VoiceModel model) const {
    return Store::modelFolder(storeRoot_, repository(model));
}

bool VoiceService::isLoaded(VoiceModel model) {
    std::lock_guard lock(mutex_);
    return models_.count(model) > 0;
}

void VoiceService::handle(const Command& command) {
    const std::string name = command.cmd();
    if (name == "prepare") {
        if (auto model = command.model())
            startLine({true, *model, command.reference(), command.speaker().value_or("Ryan"), "Hallo.",
                       defaultTemperature, 0});
    } else if (name == "speak") {
        auto model = command.model();
        if (!model) {
            sendEvent(out_,
                      {{"event", "failed"}, {"line", command.line()}, {"message", "Unbekanntes Modell."}});
            return;
        }
        startLine({false, *model, command.reference(), command.speaker(), command.text(),
                   command.temperature(), command.line()});
    } else if (name == "stop") {
        const auto line = command.line();
        std::lock_guard lock(mutex_);
        if (current_ && (line == 0 || line == current_->first))
            current_->second->stop.request_stop();
    } else if (name == "download") {
        if (auto model = command.model())
            startDownload(*model);
    } else if (name == "unload") {
        std::lock_guard lock(mutex_);
        if (current_)
            current_->second->stop.request_stop();
        models_.clear();
        references_.clear();
        runtime_.releaseCaches();
    } else {
        sendEvent(out_, {{"event", "error"},
                         {"message", "Unbekannter Befehl \xE2\x80\x9E" + name + "\xE2\x80\x9C."}});
    }
}

void VoiceService::startLine(LineRequest request) {
    auto task = std::make_shared<LineTask>();
    std::shared_ptr<LineTask> previous;
    {
        std::lock_guard lock(mutex_);
        if (current_) {
            previous = current_->second;
            previous->stop.request_stop();
        }
        current_.emplace(request.line, task);
    }
    spawn([this, task, previous, request = std::move(request)]() mutable {
        speakLine(std::move(task), std::move(previous), std::move(request));
    });
}

std::shared_ptr<LoadedModel> VoiceService::loadModel(VoiceModel model) {
    std::shared_future<LoadOutcome> pending;
    {
        std::lock_guard lock(mutex_);
        if (auto it = models_.find(model); it != models_.end())
            return it->second;
        if (auto it = loading_.find(model); it != loading_.end()) {
            pending = it->second;
        } else {
            const std::string folder = folderOf(model);
            if (!Store::isDownloaded(folder))
                throw HelperError("Das Stimmmodell ist noch nicht geladen.");
            if (!models_.empty()) {
                models_.clear();
                runtime_.releaseCaches();
            }
            auto promise = std::make_shared<std::promise<LoadOutcome>>();
            pending = promise->get_future().share();
            loading_[model] = pending;
            spawn([this, model, folder, promise] {
                std::shared_ptr<LoadedModel> loaded;
                std::string failure;
                try {
                    loaded = runtime_.load(model, folder);
                } catch (const std::exception& error) {
                    failure = error.what();
                    if (failure.empty())
                        failure = "Das Stimmmodell lässt sich nicht laden.";
                }
                {
                    std::lock_guard lock(mutex_);
                    loading_.erase(model);
                    if (loaded && loaded->outputRate() == sampleRate) {
                        // A load that ends while another model is resident is not kept: one model at a time.
                        bool other = false;
                        for (const auto& [m, _] : models_)
                            other = other || m != model;
                        if (other)
                            runtime_.releaseCaches();
                        else
                            models_[model] = loaded;
                    }
                }
                promise->set_value({loaded, failure});
            });
        }
    }
    // Each waiter raises its own error: an exception object shared between threads is not worth the trouble.
    const LoadOutcome& outcome = pending.get();
    if (!outcome.model)
        throw HelperError(outcome.failure);
    auto loaded = outcome.model;
    if (loaded->outputRate() != sampleRate)
        throw HelperError("Unerwartete Abtastrate " + std::to_string(loaded->outputRate()) + " Hz.");
    return loaded;
}

VoiceService::Reference VoiceService::reference(const std::string& folder) {
    {
        std::lock_guard lock(mutex_);
        if (auto it = references_.find(folder); it != references_.end())
            return it->second;
    }
    const std::string jsonPath = folder + "/referenz.json";
    auto transcriptFile = RegularFile::open(jsonPath, maximumReferenceBytes);
    const auto transcript = nlohmann::json::parse(transcriptFile.read(transcriptFile.size), nullptr, false);
    if (transcript.is_discarded())
        throw HelperError("\xE2\x80\x9E" + jsonPath + "\xE2\x80\x9C enthält kein gültiges JSON.");
    auto text = transcript.is_object() ? transcript.find("text") : transcript.end();
    if (!transcript.is_object() || text == transcript.end() || !text->is_string() ||
        text->get_ref<const std::string&>().empty())
        throw HelperError("Der Referenz fehlt die Abschrift.");
    const std::string wavPath = folder + "/referenz.wav";
    RegularFile::open(wavPath,
                      maximumReferenceBytes); // refuses a FIFO or an oversized file before the reader
    Reference pair{std::make_shared<const std::vector<float>>(runtime_.readAudio(wavPath, sampleRate)),
                   text->get<std::string>()};
    std::lock_guard lock(mutex_);
    references_[folder] = pair;
    return pair;
}

void VoiceService::speakLine(std::shared_ptr<LineTask> task, std::shared_ptr<LineTask> previous,
                             LineRequest r) {
    const std::stop_token token = task->stop.get_token();
    if (previous) {
        previous->waitEnded();
        previous.reset();
        // The pause between lines; a stop ends it early and is noticed at the first chunk.
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock lock(m);
        cv.wait_for(lock, token, std::chrono::milliseconds(120), [] { return false; });
    }
    const auto start = Clock::now();
    const std::string model = std::string(wireName(r.model));
    bool releaseCaches = true;
    try {
        if (r.warmUp && r.model == VoiceModel::clone && !r.reference) {
            loadModel(r.model);
            // A warm-up stopped meanwhile ends silently, as every cancelled warm-up does.
            if (token.stop_requested())
                throw Base::CancellationError();
            sendEvent(out_, {{"event", "ready"}, {"model", model}, {"seconds", secondsSince(start)}});
            releaseCaches = false;
        } else {
            auto loaded = loadModel(r.model);
            const double loadSeconds = secondsSince(start);
            GenerationRequest g;
            g.text = r.text;
            if (r.model == VoiceModel::clone) {
                if (!r.reference)
                    throw HelperError("Für diese Stimme fehlt die Referenz.");
                auto ref = reference(*r.reference);
                g.referenceAudio = ref.audio;
                g.referenceText = ref.text;
            } else {
                g.speaker = r.speaker.value_or("Ryan");
            }
            TailTrim trim(r.text);
            g.parameters.maxTokens = tokenBudget(trim.estimate);
            g.parameters.temperature = r.temperature;
            LevelNormaliser level;
            std::optional<double> firstAudio;
            std::int64_t totalSamples = 0;
            bool cancelled = false;
            {
                auto stream = loaded->generate(g);
                while (auto chunk = stream->next()) {
                    if (token.stop_requested()) {
                        cancelled = true;
                        break;
                    }
                    for (float& s : *chunk)
                        if (!std::isfinite(s))
                            s = 0;
                    shapeChunk(*chunk, level.factorFor(*chunk));
                    const bool ended = trim.feed(*chunk);
                    if (!firstAudio)
                        firstAudio = secondsSince(start);
                    totalSamples += static_cast<std::int64_t>(chunk->size());
                    if (!r.warmUp && !chunk->empty())
                        out_.writeFrame(audioKind, audioPayload(r.line, chunk->data(), chunk->size()));
                    if (ended)
                        break;
                }
            } // releasing the stream ends the generation
            if (cancelled || token.stop_requested())
                throw Base::CancellationError();
            const double seconds = secondsSince(start);
            if (r.warmUp)
                sendEvent(
                    out_,
                    {{"event", "ready"}, {"model", model}, {"load", loadSeconds}, {"seconds", seconds}});
            else
                sendEvent(out_, {{"event", "done"},
                                 {"line", r.line},
                                 {"audio", static_cast<double>(totalSamples) / sampleRate},
                                 {"generation", seconds},
                                 {"firstAudio", firstAudio.value_or(seconds)},
                                 {"gain", level.measuring() ? 1.0 : static_cast<double>(level.gain())},
                                 {"trimmed", trim.trimmed}});
        }
    } catch (const std::exception& error) {
        releaseCaches = true;
        const bool cancellation =
            token.stop_requested() || dynamic_cast<const Base::CancellationError*>(&error) != nullptr;
        if (cancellation) {
            if (!r.warmUp)
                sendEvent(out_, {{"event", "done"}, {"line", r.line}, {"stopped", true}});
        } else {
            sendEvent(out_,
                      {{"event", "failed"}, {"line", r.line}, {"model", model}, {"message", error.what()}});
        }
    }
    if (releaseCaches)
        runtime_.releaseCaches();
    task->finish();
}

void VoiceService::startDownload(VoiceModel model) {
    {
        // A second download of the same model joins the running one instead of writing the same folder.
        std::lock_guard lock(mutex_);
        if (auto it = downloads_.find(model); it != downloads_.end()) {
            ++it->second;
            return;
        }
        downloads_[model] = 1;
    }
    spawn([this, model] {
        const std::string wire(wireName(model));
        std::optional<std::string> failure;
        try {
            runtime_.download(std::string(repository(model)), folderOf(model), [this, wire](double fraction) {
                if (!std::isfinite(fraction))
                    fraction = 0;
                fraction = std::clamp(fraction, 0.0, 1.0);
                sendEvent(out_, {{"event", "progress"}, {"model", wire}, {"fraction", fraction}});
            });
        } catch (const std::exception& error) {
            failure = error.what();
        }
        int requests = 0;
        {
            std::lock_guard lock(mutex_);
            requests = downloads_[model];
            downloads_.erase(model);
        }
        for (int i = 0; i < requests; ++i) {
            if (failure)
                sendEvent(out_, {{"event", "failed"},
                                 {"line", 0},
                                 {"model", wire},
                                 {"message", "Download fehlgeschlagen: " + *failure}});
            else
                sendEvent(out_, {{"event", "downloaded"}, {"model", wire}});
        }
    });
}

} // namespace Narrelle
