/*
 * Runs the chat with the chosen AI provider inside the app and keeps its provider, model, key and
 * limit settings. The service's state is changed on the GUI thread; what can block goes to two
 * workers, one for the key store and one for the provider exchange, and results come back as
 * queued calls. A message passes from send() through the key read to startTurn(), whose job sends
 * commands to perform() and events to show() until finishTurn() ends the turn. Changing provider
 * or model drops the conversation, so conversation and turn numbers tell late results from current
 * ones.
 */
#include "KorvelPodcast/ExternalAccess/InAppAI.hpp"

#include "CommandAPI/CommandTools.hpp"
#include "KorvelPodcast/CommandHost/CommandAPIHost.hpp"
#include "KorvelPodcast/ExternalAccess/ExternalAccess.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "Platform/Settings/SettingsStore.hpp"

#include <QCoreApplication>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>

namespace KorvelPodcast {

using AIProviders::ProviderError;
using AIProviders::ProviderEvent;
using AIProviders::ProviderKind;
using CommandAPI::CommandErrorCode;
using CommandAPI::CommandRequest;
using CommandAPI::CommandResponse;

namespace {

std::string titleOf(ProviderKind kind) {
    return std::string(AIProviders::title(kind));
}

// An unknown spelling counts as not set: "1" gives true, "0" false, but "yes" gives nullopt, so
// the caller's default applies.
std::optional<bool> storedBool(const Platform::SettingsStore& defaults, std::string_view key) {
    auto text = defaults.text(key);
    if (!text)
        return std::nullopt;
    if (*text == "true" || *text == "1")
        return true;
    if (*text == "false" || *text == "0")
        return false;
    return std::nullopt;
}

const char* modelKey(ProviderKind kind) {
    return kind == ProviderKind::openAI ? InAppAIService::openAIModelKey : InAppAIService::anthropicModelKey;
}

// "off" is stored for no provider; storedProvider() maps it, like any word it does not know, to
// none.
std::string providerWord(std::optional<ProviderKind> kind) {
    return kind ? std::string(Base::JSON::wireName(*kind)) : std::string("off");
}

// Posts `work` to the GUI thread; it does not run when the application is gone.
template <class F> void onMainThread(F work) {
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

} // namespace

// ---- worker ----

struct AIWorker::State {
    // Guards `jobs` and `closing`, which the worker thread and the posting thread share.
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool closing = false;
};

AIWorker::AIWorker() : state_(std::make_shared<State>()) {
    // The thread holds its own reference to the state and never touches the AIWorker, so it may
    // outlive it.
    std::thread([state = state_] {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock guard(state->lock);
                state->wake.wait(guard, [&] { return state->closing || !state->jobs.empty(); });
                // Waking with an empty queue means closing. Jobs still queued at that moment run
                // first: with two left, both are done before the thread ends.
                if (state->jobs.empty())
                    return;
                job = std::move(state->jobs.front());
                state->jobs.pop_front();
            }
            // Runs outside the lock, so post() and the destructor never wait for a slow job.
            job();
        }
    }).detach();
}

AIWorker::~AIWorker() {
    // Signals the end without joining: a job stuck in the key store or on the network would
    // otherwise block the GUI thread here. Such a job may therefore still run after the service is
    // gone.
    std::lock_guard guard(state_->lock);
    state_->closing = true;
    state_->wake.notify_all();
}

void AIWorker::post(std::function<void()> job) {
    std::lock_guard guard(state_->lock);
    state_->jobs.push_back(std::move(job));
    state_->wake.notify_all();
}

// ---- start-up ----

InAppAIService::InAppAIService(StudioStore& store) : InAppAIService(store, store.settingsStore()) {}

InAppAIService::InAppAIService(StudioStore& store, Platform::SettingsStore& defaults, Secrets secrets,
                               Transports transports)
    : store_(store), defaults_(defaults), secrets_(std::move(secrets)), transports_(std::move(transports)) {
    // Stores and transports handed in by the caller stay; the gaps are filled with the keychain
    // and curl ones. This must come before refreshKey(), which takes the store from `secrets_`.
    for (ProviderKind kind : AIProviders::allProviderKinds) {
        if (!secrets_[kind])
            secrets_[kind] = std::make_shared<AIProviders::KeychainSecretStore>(AIProviders::keychain(kind));
        if (!transports_[kind])
            transports_[kind] =
                std::make_shared<AIProviders::CurlProviderTransport>(AIProviders::timeout(kind));
    }
    provider_ = storedProvider(defaults_);
    for (ProviderKind kind : AIProviders::allProviderKinds) {
        auto stored = defaults_.text(modelKey(kind));
        // A stored name goes through the same check as one typed by the user; if it fails, the
        // default model is used and the stored text stays as it is.
        auto checked = stored ? AIProviders::ProviderModelName::checked(*stored) : std::nullopt;
        models_[kind] = checked ? *checked : std::string(AIProviders::defaultModel(kind));
        // Counts as missing until the worker has looked, so ready() is false for the first
        // moments.
        keys_[kind] = false;
        refreshKey(kind);
    }
    tokenLimit_ = defaultTokenLimit;
    if (auto text = defaults_.text(tokenLimitKey)) {
        std::int64_t value = 0;
        auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
        // The whole text must be a number from 0 up: "5000" is taken, while "5000x", "-1" or a
        // value too large for 64 bits leaves the default. 0 is valid and means no limit, see
        // messageLimit().
        if (error == std::errc() && end == text->data() + text->size() && value >= 0)
            tokenLimit_ = value;
    }
    anthropicFallback_ = storedBool(defaults_, fallbackKey).value_or(false);
    // Asks for the permission at the time of the call. perform() evaluates it for each request it
    // passes on, so a changed permission applies from the next command, even within a running
    // turn.
    policy = [this] { return ExternalAccessService::policy(store_.externalAccess().permission()); };
    // Writes the word once when it is absent, so a choice that so far came from the OpenAI switch
    // alone is also found under the provider key.
    if (!defaults_.text(providerKey))
        defaults_.setText(providerKey, providerWord(provider_));
}

InAppAIService::~InAppAIService() {
    // A worker waiting for a command's answer polls this flag. The GUI thread may never deliver
    // that answer any more, so without the flag the worker could wait forever.
    alive_->store(false);
    if (turn_)
        turn_->request_stop();
}

// Combines two settings, and the OpenAI switch wins where they disagree. Switch on with
// "anthropic" stored gives OpenAI; switch off with "openai" gives none; switch off with
// "anthropic" keeps Anthropic. Without a readable switch the word alone decides.
std::optional<ProviderKind> InAppAIService::storedProvider(const Platform::SettingsStore& defaults) {
    std::optional<bool> enabled = storedBool(defaults, openAIEnabledKey);
    std::optional<ProviderKind> mapped;
    if (auto text = defaults.text(providerKey)) {
        if (*text == "openai")
            mapped = ProviderKind::openAI;
        else if (*text == "anthropic")
            mapped = ProviderKind::anthropic;
    }
    if (!enabled)
        return mapped;
    if (*enabled)
        return ProviderKind::openAI;
    return mapped == ProviderKind::openAI ? std::nullopt : mapped;
}

std::string InAppAIService::noKeyMessage(ProviderKind kind) {
    return "Kein API-Schlüssel für " + titleOf(kind) +
           " gespeichert. Eintragen unter Einstellungen › KI & Integrationen.";
}

// ---- settings ----

void InAppAIService::setProvider(std::optional<ProviderKind> value) {
    if (value == provider_)
        return;
    std::optional<ProviderKind> old = provider_;
    // Set before switchedOff(), so a command of the old provider that is still queued is refused
    // in perform().
    provider_ = value;
    defaults_.setText(providerKey, providerWord(value));
    // Kept in step with the provider word, because storedProvider() lets this switch win at the
    // next start.
    defaults_.setText(openAIEnabledKey, value == ProviderKind::openAI ? "true" : "false");
    if (old)
        switchedOff(*old);
    dropConversation();
    // The transcript stays visible although the new conversation knows nothing of it; the notice
    // marks the border. An empty transcript needs none.
    if (value && !entries_.empty())
        append(Entry::Kind::notice, "Neues Gespräch mit " + titleOf(*value) + " · " + model(*value) + ".");
    publish();
}

void InAppAIService::switchedOff(ProviderKind kind) {
    stop();
    // Passes all client names used for this provider, not just the current one: the name contains
    // the model, so plans proposed before a model change carry another name.
    store_.commandAPI().withdraw(clients_[kind], titleOf(kind) + " wurde in Brisolette Pro ausgeschaltet.");
    if (!entries_.empty())
        append(Entry::Kind::notice, titleOf(kind) + " ist ausgeschaltet.");
}

void InAppAIService::dropConversation() {
    // Releases just this reference. A job still running holds its own, so the conversation object
    // is not destroyed under the worker.
    chat_.reset();
    usage_ = {};
    lastUsage_.reset();
}

void InAppAIService::setTokenLimit(std::int64_t value) {
    if (value == tokenLimit_)
        return;
    tokenLimit_ = value;
    defaults_.setText(tokenLimitKey, std::to_string(value));
    publish();
}

void InAppAIService::setAnthropicFallback(bool value) {
    if (value == anthropicFallback_)
        return;
    anthropicFallback_ = value;
    defaults_.setText(fallbackKey, value ? "true" : "false");
    publish();
}

std::string InAppAIService::model(ProviderKind kind) const {
    auto found = models_.find(kind);
    return found != models_.end() ? found->second : std::string(AIProviders::defaultModel(kind));
}

bool InAppAIService::setModel(const std::string& name, ProviderKind kind) {
    auto checked = AIProviders::ProviderModelName::checked(name);
    if (!checked)
        return false;
    // Choosing the current model again succeeds without ending the conversation.
    if (*checked == model(kind))
        return true;
    const bool chosen = provider_ == kind;
    // A conversation gets its model when it is built, so a change for the chosen provider has to
    // end it. For the other provider the name is merely stored.
    if (chosen)
        stop();
    models_[kind] = *checked;
    defaults_.setText(modelKey(kind), *checked);
    if (chosen) {
        dropConversation();
        if (!entries_.empty())
            append(Entry::Kind::notice, "Modell " + *checked + ": neues Gespräch.");
    }
    publish();
    return true;
}

bool InAppAIService::hasKey(ProviderKind kind) const {
    auto found = keys_.find(kind);
    return found != keys_.end() && found->second;
}

std::optional<std::string> InAppAIService::keyMessage(ProviderKind kind) const {
    auto found = keyMessages_.find(kind);
    if (found == keyMessages_.end())
        return std::nullopt;
    return found->second;
}

void InAppAIService::refreshKey(ProviderKind kind) {
    // The pointer travels through the worker but is tested and used on the GUI thread alone, where
    // the service lives. The store is captured by value, so the job needs nothing from the
    // service.
    QPointer<InAppAIService> self(this);
    keyWorker_.post([self, kind, secrets = secrets_.at(kind)] {
        bool has = secrets->contains();
        onMainThread([self, kind, has] {
            if (!self)
                return;
            self->keys_[kind] = has;
            self->publish();
        });
    });
}

void InAppAIService::saveKey(const std::string& text, ProviderKind kind) {
    auto key = AIProviders::ProviderRedaction::checkedKey(text);
    if (!key) {
        keyMessages_[kind] = invalidKeyMessage;
        publish();
        return;
    }
    QPointer<InAppAIService> self(this);
    // Key jobs share one worker and run in the order posted: a message sent right after saving
    // reads the store after the save has finished.
    keyWorker_.post([self, kind, key = *key, secrets = secrets_.at(kind)] {
        std::string message = "Im Schlüsselbund gespeichert.";
        try {
            secrets->save(key);
        } catch (const ProviderError& error) {
            message = AIProviders::ProviderRedaction::clean(error.message, key);
        } catch (const std::exception& error) {
            message = AIProviders::ProviderRedaction::clean(error.what(), key);
        }
        // Asked again even after a failed save, since an earlier key may still be there. The
        // message then shows the error while hasKey() stays true.
        bool has = secrets->contains();
        onMainThread([self, kind, message, has] {
            if (!self)
                return;
            self->keyMessages_[kind] = message;
            self->keys_[kind] = has;
            self->publish();
        });
    });
}

void InAppAIService::deleteKey(ProviderKind kind) {
    // A running turn carries its own copy of the key, so removing the stored one would not end it.
    if (provider_ == kind)
        stop();
    QPointer<InAppAIService> self(this);
    keyWorker_.post([self, kind, secrets = secrets_.at(kind)] {
        std::string message = "Aus dem Schlüsselbund gelöscht.";
        try {
            secrets->remove();
        } catch (const ProviderError& error) {
            message = AIProviders::ProviderRedaction::clean(error.message);
        } catch (const std::exception& error) {
            message = AIProviders::ProviderRedaction::clean(error.what());
        }
        bool has = secrets->contains();
        onMainThread([self, kind, message, has] {
            if (!self)
                return;
            self->keyMessages_[kind] = message;
            self->keys_[kind] = has;
            self->publish();
        });
    });
}

bool InAppAIService::ready() const {
    // Uses the remembered answer and does not touch the key store; send() reads the real key and
    // can still find it missing.
    return provider_ && hasKey(*provider_);
}

std::string InAppAIService::clientName() const {
    return provider_ ? titleOf(*provider_) + " · " + model(*provider_) : std::string();
}

std::optional<std::int64_t> InAppAIService::messageLimit() const {
    // 0 means unlimited: 0 gives nullopt, 5000 gives 5000.
    if (tokenLimit_ < 1)
        return std::nullopt;
    return tokenLimit_;
}

// ---- the conversation ----

void InAppAIService::append(Entry::Kind kind, const std::string& text, bool ok) {
    // An error entry is never ok, whatever the caller passed.
    entries_.push_back(Entry{Base::UUID::random(), kind, text, kind == Entry::Kind::error ? false : ok});
    while (entries_.size() > entryLimit)
        entries_.pop_front();
}

void InAppAIService::send(const std::string& text) {
    std::string trimmed = QString::fromStdString(text).trimmed().toStdString();
    // `sending_` covers the key read and `running_` the turn after it; together they allow one
    // message at a time. The reply clears the first and startTurn() sets the second within one GUI
    // call, leaving no gap between them.
    if (running_ || sending_ || trimmed.empty())
        return;
    if (!provider_) {
        append(Entry::Kind::error, noProviderMessage);
        publish();
        return;
    }
    // The keyring may block or ask to be unlocked: read off the GUI thread.
    ProviderKind kind = *provider_;
    sending_ = true;
    publish();
    QPointer<InAppAIService> self(this);
    keyWorker_.post([self, kind, trimmed, secrets = secrets_.at(kind)] {
        std::optional<std::string> key, failure;
        try {
            key = secrets->read();
        } catch (const ProviderError& error) {
            failure = AIProviders::ProviderRedaction::clean(error.message);
        } catch (const std::exception& error) {
            failure = AIProviders::ProviderRedaction::clean(error.what());
        }
        onMainThread([self, kind, trimmed, key, failure] {
            if (!self)
                return;
            self->sending_ = false;
            if (self->provider_ != kind) {
                // Switched meanwhile: the message was never taken and stays in the field.
            } else if (failure) {
                self->append(Entry::Kind::error, *failure);
            } else if (!key || key->empty()) {
                self->append(Entry::Kind::error, noKeyMessage(kind));
            } else {
                // startTurn() publishes itself, hence the return before the shared publish below.
                self->startTurn(kind, trimmed, *key);
                return;
            }
            self->publish();
        });
    });
}

void InAppAIService::startTurn(ProviderKind kind, const std::string& text, const std::string& key) {
    append(Entry::Kind::user, text);
    running_ = true;
    turnUsage_ = {};
    // The conversation is kept from turn to turn so that the provider sees the earlier messages.
    // Its model, tools and limits are fixed here; what may change between turns is set in the job
    // instead.
    if (!chat_) {
        AIProviders::ProviderChatConfiguration configuration;
        configuration.model = model(kind);
        configuration.instructions = std::string(AIProviders::ProviderInstructions::text);
        configuration.tools = CommandAPI::CommandTool::all();
        configuration.maxRounds = 12;
        configuration.maxToolCalls = 24;
        configuration.resultLimitBytes = 65536;
        configuration.requestLimitBytes = 4194304;
        configuration.maxOutputTokens = 16000;
        chat_ = AIProviders::conversation(kind, std::move(configuration), transports_.at(kind));
        ++chatNumber_;
    }
    std::string client = clientName();
    // Remembered so that switchedOff() can later withdraw what was proposed under this name.
    clients_[kind].insert(client);
    auto stopSource = std::make_shared<std::stop_source>();
    turn_ = stopSource;
    const std::uint64_t number = ++turnNumber_;
    QPointer<InAppAIService> self(this);
    // The worker must not test `self`, which belongs to the GUI thread. It reads this atomic flag
    // instead, and a flag that has already been freed also counts as gone.
    std::weak_ptr<std::atomic<bool>> alive = alive_;
    chatWorker_.post([self, alive, chat = chat_, conversation = chatNumber_, kind, client, text, key,
                      stopSource, number, limit = messageLimit(),
                      fallback = kind == ProviderKind::anthropic && anthropicFallback_] {
        // Set anew for each turn with values taken on the GUI thread when the job was posted, so a
        // changed limit or fallback applies to the next message without a new conversation.
        chat->setTokenLimit(limit);
        chat->setModelFallback(fallback);
        auto gone = [&] {
            auto flag = alive.lock();
            return !flag || !flag->load();
        };
        AIProviders::ProviderConversation::Execute execute = [&](const CommandRequest& request) {
            // Shared between the waiting worker and the reply: if the wait below gives up, a late
            // answer still finds a live promise.
            auto promise = std::make_shared<std::promise<CommandResponse>>();
            std::future<CommandResponse> answer = promise->get_future();
            // Commands run on the GUI thread while the worker waits for the answer, so the GUI
            // thread must never wait for this worker.
            onMainThread([self, request, kind, client, promise] {
                if (!self) {
                    promise->set_value(ExternalAccessService::failureResponse(
                        request, CommandErrorCode::failed, goneMessage, std::nullopt));
                    return;
                }
                self->perform(request, kind, client, [promise](CommandResponse response) {
                    promise->set_value(std::move(response));
                });
            });
            // Waits in steps of 50 ms rather than without end, because a call queued to an
            // application that is closing may never run. stop() is not looked at here; it reaches
            // a running command through `call_`.
            while (answer.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
                if (gone())
                    return ExternalAccessService::failureResponse(request, CommandErrorCode::failed,
                                                                  goneMessage, std::nullopt);
            return answer.get();
        };
        AIProviders::ProviderConversation::Events events = [&](const ProviderEvent& event) {
            // Events carry the number of their conversation, so show() can tell usage that belongs
            // to a dropped one.
            onMainThread([self, event, origin = conversation] {
                if (self)
                    self->show(event, origin);
            });
        };
        std::optional<std::string> failure;
        bool cancelled = false;
        try {
            chat->send(text, key, execute, events, stopSource->get_token());
        } catch (const ProviderError& error) {
            failure = AIProviders::ProviderRedaction::clean(error.message, key);
            // A stop requested by the user arrives as an error too, but is shown as a notice.
            cancelled = error.kind == ProviderError::Kind::cancelled;
        } catch (const std::exception& error) {
            failure = AIProviders::ProviderRedaction::clean(error.what(), key);
        }
        // Posted to the same receiver after the events, so Qt delivers it after them: the last
        // text and usage are in place before finishTurn() reads the totals.
        onMainThread([self, failure, cancelled, number, origin = conversation] {
            if (!self)
                return;
            if (failure)
                self->append(cancelled ? Entry::Kind::notice : Entry::Kind::error, *failure);
            self->finishTurn(number, origin);
        });
    });
    emit userEntryAdded();
    publish();
}

void InAppAIService::perform(const CommandRequest& request, ProviderKind kind, const std::string& client,
                             std::function<void(CommandResponse)> done) {
    CommandAPIHost& host = store_.commandAPI();
    // The request was queued from the worker, and the provider may have been switched off or
    // changed since. It still gets an answer, because the worker is waiting for one.
    if (provider_ != kind) {
        done(ExternalAccessService::failureResponse(request, CommandErrorCode::permissionDenied,
                                                    titleOf(kind) + " ist in Brisolette Pro ausgeschaltet.",
                                                    host.context()));
        return;
    }
    host.setPolicy(policy());
    // The response may come after the store has gone. Recording is then skipped, but `done` is
    // called all the same.
    QPointer<StudioStore> store(&store_);
    auto cancellation = std::make_shared<CommandAPI::CommandCancellation>();
    // Held weakly: once the request's owners have let go of it, stop() finds nothing to cancel.
    call_ = cancellation;
    host.respond(request, cancellation, client,
                 [store, client, request, done = std::move(done)](CommandResponse response) {
                     if (store)
                         store->commandAPI().activity().record(client, request, response);
                     done(std::move(response));
                 });
}

void InAppAIService::show(const ProviderEvent& event, std::uint64_t origin) {
    std::visit(
        [this, origin](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, ProviderEvent::Text>) {
                append(Entry::Kind::assistant, value.text);
            } else if constexpr (std::is_same_v<T, ProviderEvent::Refusal>) {
                append(Entry::Kind::notice, (provider_ ? titleOf(*provider_) : std::string("Der Anbieter")) +
                                                " lehnt ab: " + value.text);
            } else if constexpr (std::is_same_v<T, ProviderEvent::Tool>) {
                append(Entry::Kind::tool, value.name + " → " + value.line, value.ok);
            } else if constexpr (std::is_same_v<T, ProviderEvent::Notice>) {
                append(Entry::Kind::notice, value.text);
            } else if (chat_ && origin == chatNumber_) {
                usage_ += value.usage;
                turnUsage_ += value.usage;
            }
        },
        event.value);
    publish();
}

void InAppAIService::finishTurn(std::uint64_t number, std::uint64_t origin) {
    // The end of an older turn must not clear `running_` for the latest one.
    if (number != turnNumber_)
        return;
    // A turn that counted no request, or whose conversation was dropped, leaves `lastUsage_` as it
    // is.
    if (turnUsage_.requests > 0 && chat_ && origin == chatNumber_)
        lastUsage_ = turnUsage_;
    running_ = false;
    turn_.reset();
    publish();
}

// Asks both places where a turn can be busy, the provider exchange and a command in the host. It
// does not wait and leaves `running_` set, so send() keeps refusing until finishTurn() has run.
void InAppAIService::stop() {
    if (turn_)
        turn_->request_stop();
    if (auto call = call_.lock())
        call->cancel();
}

void InAppAIService::reset() {
    stop();
    dropConversation();
    entries_.clear();
    publish();
}

AIChatWindow& InAppAIService::window() {
    // Built on first use and then reused; it refers to this service, which owns it.
    if (!window_)
        window_ = std::make_unique<AIChatWindow>(*this);
    return *window_;
}

} // namespace KorvelPodcast
