/*
 * Speaks assistant text with a neural voice made by a separate helper process, and falls back to
 * the system voice where that fails before any sound. The router picks the speaker for each
 * request; the neural speaker registers a numbered line with the shared helper client, sends a
 * speak command and plays the samples that come back. The client writes JSON commands, one per
 * line, to the process and sorts its frames into events and audio. Line numbers tie it all
 * together: a callback whose number is no longer current is ignored, so late audio, timers and
 * playback reports cannot touch a newer line.
 */
#include "KorvelPodcast/Voice/AssistantNeuralVoice.hpp"

#include "PodcastCore/Storage/VoiceModelStore.hpp"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <syslog.h>

namespace KorvelPodcast {

using Model = NeuralVoiceSpec::Model;
using State = NarrelleHelper::ModelState;

namespace {

constexpr double helperRate = 24'000;

void logError(const std::string& text) {
    openlog("Brisolette Pro · Narrelle", LOG_PID, LOG_USER);
    syslog(LOG_ERR, "%s", text.c_str());
}

// The inverse of wireName; both must use the same strings. An unknown name gives no model, and
// events that need one are then ignored.
std::optional<Model> modelFromWire(const std::string& name) {
    if (name == "customvoice-1.7b")
        return Model::customVoice;
    if (name == "base-0.6b")
        return Model::clone;
    return std::nullopt;
}

} // namespace

// ---- the voice spec ----

std::string NeuralVoiceSpec::wireName(Model model) {
    return model == Model::customVoice ? "customvoice-1.7b" : "base-0.6b";
}

std::string NeuralVoiceSpec::repository(Model model) {
    return model == Model::customVoice ? "mlx-community/Qwen3-TTS-12Hz-1.7B-CustomVoice-8bit"
                                       : "mlx-community/Qwen3-TTS-12Hz-0.6B-Base-8bit";
}

std::string NeuralVoiceSpec::size(Model model) {
    return model == Model::customVoice ? "2,9 GB" : "1,9 GB";
}

std::string NeuralVoiceSpec::directory(Model model) {
    return PodcastCore::VoiceModelStore::modelFolder(PodcastCore::VoiceModelStore::hubCacheRoot(),
                                                     repository(model));
}

bool NeuralVoiceSpec::isDownloaded(Model model) {
    return PodcastCore::VoiceModelStore::isDownloaded(directory(model));
}

// ---- the helper client ----

NarrelleHelper& NarrelleHelper::shared() {
    // Lives until the application ends; its process is ended with it.
    static NarrelleHelper* helper = [] {
        auto* made = new NarrelleHelper();
        // The hook is set only if the application object exists at the first call to shared.
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, made, [made] { made->shutDown(); });
        return made;
    }();
    return *helper;
}

NarrelleHelper::NarrelleHelper() {
    // A dead helper's pipe must give an error, not end the app.
    std::signal(SIGPIPE, SIG_IGN);
}

NarrelleHelper::~NarrelleHelper() {
    shutDown();
}

// The environment variable wins over the program beside the application. If it names something
// that is not an executable file the result is empty, and the bundled program is not tried.
std::string NarrelleHelper::executable() {
    std::string path;
    if (const char* given = std::getenv("BRISOLETTE_NARRELLE"); given != nullptr && *given != '\0')
        path = given;
    else if (QCoreApplication::instance() != nullptr)
        path = (QCoreApplication::applicationDirPath() + QStringLiteral("/Narrelle")).toStdString();
    if (path.empty())
        return {};
    const QFileInfo info(QString::fromStdString(path));
    return info.isFile() && info.isExecutable() ? path : std::string();
}

State NarrelleHelper::state(Model model) const {
    auto found = states_.find(model);
    return found == states_.end() ? State{} : found->second;
}

void NarrelleHelper::setState(Model model, State value) {
    states_[model] = std::move(value);
    emit changed();
}

void NarrelleHelper::setFallbackNotice(std::optional<std::string> value) {
    fallbackNotice_ = std::move(value);
    emit changed();
}

bool NarrelleHelper::running() const {
    return process_ != nullptr && process_->state() != QProcess::NotRunning;
}

std::int64_t NarrelleHelper::pid() const {
    return process_ != nullptr ? process_->processId() : 0;
}

// Can block for up to three seconds while the process starts. False means there is no executable
// or the start failed, and no process is left behind.
bool NarrelleHelper::ensureStarted() {
    if (running())
        return true;
    kill();
    const std::string program = executable();
    if (program.empty())
        return false;
    // Drops any partial frame of the previous process, which would otherwise be joined to the
    // first bytes of the new one.
    reader_.reset();
    process_ = new QProcess(this);
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    process_->setStandardErrorFile(QProcess::nullDevice());
    // The handlers compare this pointer with process_, so a late signal from a process already
    // replaced does nothing.
    QProcess* started = process_;
    connect(process_, &QProcess::readyReadStandardOutput, this, [this, started] {
        if (started == process_)
            readOutput();
    });
    connect(process_, &QProcess::finished, this, [this, started] {
        if (started != process_)
            return;
        // Output written just before the exit is still delivered, so a final done event counts. A
        // handler called from here may shut down or replace the process, hence the second check.
        readOutput();
        if (started != process_)
            return;
        process_ = nullptr;
        started->deleteLater();
        restartAfterCrash(notAnswering);
    });
    process_->start(QString::fromStdString(program), {});
    if (!process_->waitForStarted(3000)) {
        kill();
        return false;
    }
    return true;
}

void NarrelleHelper::readOutput() {
    if (process_ == nullptr)
        return;
    const QByteArray bytes = process_->readAllStandardOutput();
    if (bytes.isEmpty())
        return;
    std::vector<NarrelleFrameReader::Frame> frames;
    try {
        frames = reader_.take(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    } catch (const std::exception& error) {
        // kill disconnects the process first, so the finished handler will not run and the open
        // lines have to be failed from here.
        logError(std::string("broken helper: ") + error.what());
        kill();
        restartAfterCrash(notAnswering);
        return;
    }
    // Handlers may stop the process or start another; the remaining frames of this batch then
    // belong to the old one and are dropped.
    QProcess* current = process_;
    for (auto& frame : frames) {
        if (current != process_)
            return; // a handler shut the helper down
        if (auto* event = std::get_if<NarrelleFrameReader::Event>(&frame))
            handleEvent(event->json);
        else {
            auto& audio = std::get<NarrelleFrameReader::Audio>(frame);
            handleAudio(audio.line, std::move(audio.samples));
        }
    }
}

void NarrelleHelper::handleAudio(std::int32_t line, std::vector<float> samples) {
    auto found = lines.find(line);
    if (found == lines.end() || !found->second.audio)
        return;
    // Called through a copy, because the handler may end its line, which erases the entry and with
    // it the stored function.
    auto audio = found->second.audio;
    audio(std::move(samples));
}

void NarrelleHelper::handleEvent(const std::string& json) {
    const nlohmann::json event = nlohmann::json::parse(json, nullptr, false);
    const std::string name = event.value("event", std::string());
    std::optional<Model> model;
    if (auto m = event.find("model"); m != event.end() && m->is_string())
        model = modelFromWire(m->get<std::string>());
    std::int64_t line = 0;
    if (auto l = event.find("line"); l != event.end() && l->is_number_integer())
        line = l->get<std::int64_t>();
    auto number = [&](const char* key) {
        auto v = event.find(key);
        return v != event.end() && v->is_number() ? v->get<double>() : 0.0;
    };
    const std::string message = event.contains("message") && event["message"].is_string()
                                    ? event["message"].get<std::string>()
                                    : std::string(notAnswering);
    if (name == "done" || name == "failed") {
        if (auto found = lines.find(line); line != 0 && found != lines.end()) {
            // The line is taken out of the map before its callback runs. The callback may speak
            // again or call stop, and stop then finds no entry and sends nothing for a line that
            // is already over.
            Line ended = std::move(found->second);
            lines.erase(found);
            if (ended.ended)
                ended.ended(name == "done" ? std::nullopt : std::optional<std::string>(message));
            return;
        }
        // With no line waiting, a failure that names a model marks the model itself as failed; a
        // done event then has no effect.
        if (name == "failed" && model)
            setState(*model, {State::Kind::failed, 0, message});
    } else if (name == "ready" && model) {
        setState(*model, {State::Kind::ready, number("seconds"), {}});
    } else if (name == "progress" && model) {
        // A missing or non-numeric fraction reads as 0, and values outside 0 to 1 are clamped.
        setState(*model, {State::Kind::downloading, std::clamp(number("fraction"), 0.0, 1.0), {}});
    } else if (name == "downloaded" && model) {
        // A finished download returns the model to its default state, not to ready; that takes a
        // ready event.
        setState(*model, {});
    }
}

// Does nothing if this very voice was the last one prepared and the process still runs. After the
// process has ended, the same voice is prepared again.
void NarrelleHelper::prepare(const NeuralVoiceSpec& voice) {
    if (prepared_ == voice && running())
        return;
    prepared_ = voice;
    // A model already loaded needs no second prepare for another voice, as each speak command
    // carries its own speaker and reference.
    if (state(voice.model).kind == State::Kind::ready && running())
        return;
    setState(voice.model, {State::Kind::loading, 0, {}});
    std::map<std::string, std::optional<Value>> command{{"cmd", std::string("prepare")},
                                                        {"model", NeuralVoiceSpec::wireName(voice.model)}};
    if (voice.speaker)
        command["speaker"] = *voice.speaker;
    if (voice.reference)
        command["reference"] = *voice.reference;
    send(command);
}

void NarrelleHelper::download(Model model) {
    setState(model, {State::Kind::downloading, 0, {}});
    send({{"cmd", std::string("download")}, {"model", NeuralVoiceSpec::wireName(model)}});
}

void NarrelleHelper::stop(std::int64_t line) {
    auto found = lines.find(line);
    if (found == lines.end())
        return;
    // Erased without calling its ended callback, so audio still on its way is dropped in
    // handleAudio. An unknown line returns before send, which would otherwise start a process only
    // to stop nothing.
    lines.erase(found);
    send({{"cmd", std::string("stop")}, {"line", line}});
}

// Starts the process if needed. Entries without a value are left out of the JSON object. If no
// process can be started, all open lines fail before this returns, so callers must expect their
// callback during the call.
void NarrelleHelper::send(const std::map<std::string, std::optional<Value>>& command) {
    if (!ensureStarted()) {
        failAll(unavailable);
        return;
    }
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : command) {
        if (!value)
            continue;
        std::visit([&, &key = key](const auto& v) { object[key] = v; }, *value);
    }
    std::string text;
    try {
        // dump throws on text that is not valid UTF-8, and the command is then dropped. A spoken
        // line still ends, through the timer that speak sets for the first audio.
        text = object.dump() + "\n";
    } catch (const std::exception&) {
        return;
    }
    // Qt writes when the pipe takes it; a helper that no longer reads lets the outbox grow to its limit.
    if (process_->bytesToWrite() + static_cast<qint64>(text.size()) > static_cast<qint64>(outboxLimit) ||
        process_->write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
        logError("send failed: " + process_->errorString().toStdString());
        kill();
        restartAfterCrash(notAnswering);
    }
}

void NarrelleHelper::failAll(const std::string& message) {
    std::map<std::int64_t, Line> failing;
    // Swapped out first, because a callback may add or stop lines; those changes go to the now
    // empty map and do not disturb the loop.
    failing.swap(lines);
    for (auto& [id, line] : failing)
        if (line.ended)
            line.ended(message);
}

// Starts no process itself; the next send does. A download under way becomes failed with the
// message, while other states return to the default, since a new process has no model loaded.
void NarrelleHelper::restartAfterCrash(const std::string& message) {
    for (auto& [model, state] : states_)
        state = state.kind == State::Kind::downloading ? State{State::Kind::failed, 0, message} : State{};
    emit changed();
    failAll(message);
}

void NarrelleHelper::kill() {
    if (process_ == nullptr)
        return;
    QProcess* ending = process_;
    // Cleared and disconnected before the waits below, during which finished can be emitted; the
    // handler would otherwise treat a wanted end as a crash.
    process_ = nullptr;
    ending->disconnect(this);
    ending->closeWriteChannel();
    if (ending->state() != QProcess::NotRunning) {
        // Asks politely for up to half a second, then forces the end and waits up to two seconds
        // more, so the caller can be blocked that long.
        ending->terminate();
        if (!ending->waitForFinished(500)) {
            ending->kill();
            ending->waitForFinished(2000);
        }
    }
    // Deleted later, because kill can be reached from a signal of this same process through
    // readOutput.
    ending->deleteLater();
}

void NarrelleHelper::shutDown() {
    // Forgotten even when no process runs, so that the next prepare sends its command again.
    prepared_.reset();
    if (process_ == nullptr)
        return;
    kill();
    for (auto& [model, state] : states_)
        if (state.kind != State::Kind::downloading)
            state = {};
    emit changed();
    failAll(ended);
}

// ---- the catalogue ----

std::optional<NeuralVoiceSpec> AssistantNeuralVoices::spec(const std::string& voiceID) {
    // Without an installed helper there is no spec, so listed offers no neural voice and the
    // router falls back.
    if (voiceID != "ki.narrelle" || NarrelleHelper::executable().empty())
        return std::nullopt;
    return NeuralVoiceSpec{"ki.narrelle", "Narrelle", Model::customVoice, std::nullopt, std::nullopt};
}

std::vector<AssistantSpeechVoice> AssistantNeuralVoices::listed() {
    if (auto voice = spec("ki.narrelle"))
        return {{voice->id, voice->name, "de-DE", 10}};
    return {};
}

// An enabled voice that is downloaded gets prepared. Another ID starting with "ki." leaves the
// helper alone, so a download under way is not cut off. A disabled assistant or a system voice
// shuts the process down.
void AssistantNeuralVoices::update(const std::string& voiceID, bool enabled) {
    if (enabled) {
        if (auto voice = spec(voiceID); voice && NeuralVoiceSpec::isDownloaded(voice->model)) {
            NarrelleHelper::shared().prepare(*voice);
            return;
        }
        if (voiceID.starts_with("ki."))
            return;
    }
    NarrelleHelper::shared().shutDown();
}

// ---- the neural speaker ----

NeuralAssistantSpeaker::NeuralAssistantSpeaker(SpeechEngineFactory engines)
    : playback_(std::move(engines)), silence_(std::make_unique<QTimer>()) {
    silence_->setSingleShot(true);
    silence_->setInterval(silenceTimeoutMs);
}

NeuralAssistantSpeaker::~NeuralAssistantSpeaker() {
    stop();
}

void NeuralAssistantSpeaker::speak(const AssistantSpeechRequest& request, const NeuralVoiceSpec& spec,
                                   AssistantSpeaking::Ended ended) {
    stop();
    NarrelleHelper& helper = NarrelleHelper::shared();
    // The counter belongs to the shared helper, so numbers stay distinct across several speakers.
    const std::int64_t line = ++helper.lineCounter;
    line_ = line;
    request_ = request;
    ended_ = std::move(ended);
    started_ = rendered_ = heardAudio_ = false;
    scheduled_ = 0;
    const bool ready = helper.state(spec.model).kind == NarrelleHelper::ModelState::Kind::ready;
    // The helper outlives this speaker and keeps the handlers, so each one checks that the context
    // still exists before it uses this.
    std::weak_ptr<QObject> alive = context_;
    // Registered before the command is sent, because send can fail at once and then reports
    // through this entry.
    helper.lines[line] = NarrelleHelper::Line{[this, alive, line](std::vector<float> samples) {
                                                  if (alive.lock())
                                                      receive(line, std::move(samples));
                                              },
                                              [this, alive, line](std::optional<std::string> failure) {
                                                  if (alive.lock())
                                                      lineEnded(line, std::move(failure));
                                              }};
    if (!ready)
        helper.setState(spec.model, {NarrelleHelper::ModelState::Kind::loading, 0, {}});
    std::map<std::string, std::optional<NarrelleHelper::Value>> command{
        {"cmd", std::string("speak")},
        {"line", line},
        {"text", request.text},
        {"model", NeuralVoiceSpec::wireName(spec.model)},
        {"temperature", 0.9}};
    if (spec.speaker)
        command["speaker"] = *spec.speaker;
    if (spec.reference)
        command["reference"] = *spec.reference;
    helper.send(command);
    // The failure has already been reported through end, and its callback may even have started
    // another line.
    if (line_ != line)
        return; // failed at once
    // A model still to be loaded gets the longer limit. The timer is not cancelled when audio
    // arrives; it then finds started_ set, or a different line, and does nothing.
    QTimer::singleShot(ready ? readyTimeoutMs : loadingTimeoutMs, context_.get(), [this, line] {
        if (line_ == line && !started_)
            end(line, AssistantSpeechEnd::failed("Die KI-Stimme hat nicht rechtzeitig geantwortet."));
    });
}

void NeuralAssistantSpeaker::armSilence(std::int64_t line) {
    // Removes the previous handler, which captured an earlier call's line, so that only one is
    // connected. start then restarts the full interval with each chunk received.
    silence_->disconnect();
    QObject::connect(silence_.get(), &QTimer::timeout, context_.get(), [this, line] {
        if (line_ == line && !rendered_)
            end(line, AssistantSpeechEnd::failed(NarrelleHelper::notAnswering));
    });
    silence_->start();
}

void NeuralAssistantSpeaker::receive(std::int64_t line, std::vector<float> samples) {
    if (line_ != line || !request_ || samples.empty())
        return;
    // The playback is opened by the first samples, not by speak, so a line that never gets audio
    // leaves the output alone. Its callbacks go through postToMain and are checked again there.
    if (!started_) {
        started_ = true;
        std::weak_ptr<QObject> alive = context_;
        playback_.start(
            request_->device, request_->firstChannel, request_->volume, helperRate, 1, request_->rate,
            [this, alive, line](std::string message) {
                postToMain(alive, [this, line, message] { end(line, AssistantSpeechEnd::failed(message)); });
            },
            [this, alive, line] {
                postToMain(alive, [this, line] { end(line, AssistantSpeechEnd::interrupted()); });
            });
    }
    // Unlike started_, this is not reset in end, so the router can still read it from inside the
    // ended callback.
    heardAudio_ = true;
    ++scheduled_;
    std::weak_ptr<QObject> alive = context_;
    playback_.schedule(std::move(samples),
                       [this, alive, line] { postToMain(alive, [this, line] { played(line); }); });
    armSilence(line);
}

void NeuralAssistantSpeaker::played(std::int64_t line) {
    if (line_ != line)
        return;
    scheduled_ = std::max<std::int64_t>(0, scheduled_ - 1);
    // An empty queue alone is no end, as the helper may render more slowly than it is played.
    // Three chunks plus the tail from lineEnded count 4, and only the fourth report after
    // rendering brings the finish.
    if (scheduled_ == 0 && rendered_)
        end(line, AssistantSpeechEnd::finished());
}

void NeuralAssistantSpeaker::lineEnded(std::int64_t line, std::optional<std::string> failure) {
    if (line_ != line)
        return;
    if (failure) {
        end(line, AssistantSpeechEnd::failed(*failure));
        return;
    }
    rendered_ = true;
    silence_->stop();
    if (!started_) {
        end(line, AssistantSpeechEnd::failed("Die KI-Stimme hat keinen Ton erzeugt."));
        return;
    }
    // The playback's tail (tempo and resampler) is played before the end.
    ++scheduled_;
    std::weak_ptr<QObject> alive = context_;
    playback_.finish([this, alive, line] { postToMain(alive, [this, line] { played(line); }); });
}

void NeuralAssistantSpeaker::end(std::int64_t line, AssistantSpeechEnd result) {
    if (line_ != line)
        return;
    // All state is cleared before the callback runs last, because the callback may call speak
    // again at once. With line_ reset, posted reports of this line are ignored and the line ends
    // only once.
    AssistantSpeaking::Ended callback = std::move(ended_);
    ended_ = nullptr;
    line_.reset();
    request_.reset();
    silence_->stop();
    // Has no effect when the helper has already closed the line with done or failed; after a
    // timeout or a playback fault it tells the helper to stop rendering.
    NarrelleHelper::shared().stop(line);
    if (started_)
        playback_.stop();
    started_ = false;
    scheduled_ = 0;
    if (callback)
        callback(std::move(result));
}

// Ends the line as end does, but drops the callback instead of calling it: a line that was stopped
// reports nothing.
void NeuralAssistantSpeaker::stop() {
    if (!line_)
        return;
    const std::int64_t old = *line_;
    line_.reset();
    ended_ = nullptr;
    request_.reset();
    silence_->stop();
    NarrelleHelper::shared().stop(old);
    if (started_)
        playback_.stop();
    started_ = false;
    scheduled_ = 0;
}

// ---- the router ----

NarrelleRouter::NarrelleRouter(SpeechEngineFactory engines)
    : engines_(engines), system_(std::move(engines)) {}

NarrelleRouter::~NarrelleRouter() = default;

void NarrelleRouter::speak(const AssistantSpeechRequest& request, Ended ended) {
    // Raised before the speakers are stopped, so a neural callback from the previous line already
    // fails the token test.
    ++line_;
    system_.stop();
    if (neural_)
        neural_->stop();
    const std::int64_t token = ++line_;
    if (!request.voiceID.starts_with("ki.")) {
        system_.speak(request, std::move(ended));
        return;
    }
    // The same request without a voice ID, for the system speaker to use wherever the neural voice
    // cannot speak.
    AssistantSpeechRequest fallback = request;
    fallback.voiceID.clear();
    NarrelleHelper& helper = NarrelleHelper::shared();
    const auto voice = AssistantNeuralVoices::spec(request.voiceID);
    if (!voice) {
        helper.setFallbackNotice(std::string(noHelper));
        system_.speak(fallback, std::move(ended));
        return;
    }
    if (!NeuralVoiceSpec::isDownloaded(voice->model)) {
        helper.setFallbackNotice(voice->name + ": Das Stimmmodell (" + NeuralVoiceSpec::size(voice->model) +
                                 ") ist noch nicht geladen. Die Systemstimme spricht.");
        system_.speak(fallback, std::move(ended));
        return;
    }
    if (!neural_)
        neural_ = std::make_unique<NeuralAssistantSpeaker>(engines_);
    std::weak_ptr<bool> alive = alive_;
    const std::string name = voice->name;
    neural_->speak(request, *voice, [this, alive, token, name, fallback, ended](AssistantSpeechEnd end) {
        // The router may be gone, or a newer speak or stop may have raised line_; the result is
        // then dropped without a report.
        if (!alive.lock() || line_ != token)
            return;
        NarrelleHelper& h = NarrelleHelper::shared();
        if (end.kind == AssistantSpeechEnd::Kind::finished) {
            h.setFallbackNotice(std::nullopt);
            ended(end);
        } else if (end.kind == AssistantSpeechEnd::Kind::failed && !neural_->heardAudio()) {
            h.setFallbackNotice(name + ": " + end.message + " Die Systemstimme hat übernommen.");
            system_.speak(fallback, ended);
        } else {
            ended(end);
        }
    });
}

void NarrelleRouter::stop() {
    // Invalidates the token, so a neural line cannot start the system voice after a stop.
    ++line_;
    system_.stop();
    if (neural_)
        neural_->stop();
}

} // namespace KorvelPodcast
