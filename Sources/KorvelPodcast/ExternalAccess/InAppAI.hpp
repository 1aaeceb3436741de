#pragma once

// The in-app AI: the chosen cloud provider, its model and key, the token limit, the transcript and the
// running turn, one per store. It lives on the GUI thread; the turn and every keyring call run on worker
// threads of its own, and their results come back as posted calls that find the service gone when it is.
// The GUI thread never waits for a worker. Tool calls of the model are ordinary Command API requests under
// the external access level, logged and approved like the bridge's.
//
// InAppAIService (StudioStore::inAppAI(), a QObject with changed) keeps a bounded transcript and stores its settings
// under "inAppAI.provider", "inAppAI.tokenLimit", "openAI.enabled", "openAI.model", "anthropic.model",
// "anthropic.fallback". Two AIWorker threads run the keyring calls (contains, read, save, remove: keys read false
// until answered) and the turns (ProviderConversation::send with a stop_source); results come back posted through
// QCoreApplication, checking a QPointer to the service. A tool call waits on a future the GUI thread fills through
// CommandAPIHost::respond (logged with ExternalActivityLog::record under "Title · model"); the wait gives up once
// the service is gone, and workers are detached.
//
// One transport per provider (CurlProviderTransport); the composition may hand in others: tests a scripted one,
// BrisoletteProProviderTest (the window checks' build, linking AIProvidersTesting through the target property
// BRISOLETTE_PROVIDER_TEST_ENDPOINT) a local base URL and CA file from the environment.
//
// The chat window (AIChatWindow/AIChatView, InAppAIWindow.cpp) appends rows and drops them at the front, never
// rebuilding; the draft is emptied only when the service appends the user entry (userEntryAdded). Both take the
// service that owns them, and the access level through externalAccess(store), never the store's header.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "AIProviders/ProviderChat.hpp"
#include "AIProviders/ProviderSupport.hpp"
#include "Base/UUID.hpp"
#include "CommandAPI/CommandTypes.hpp"
#endif
#include "KorvelPodcast/Widgets/PlainTextField.hpp"

#include <QObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

class QKeyEvent;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace Platform {
class SettingsStore;
}

namespace KorvelPodcast {

class StudioStore;
class AIChatWindow;
class ExternalAccessService;

// A thread that runs posted jobs one after another. It is detached at the end, so nobody waits for a job
// that itself waits for the GUI thread; each job holds what it needs.
class AIWorker final {
  public:
    AIWorker();
    ~AIWorker();
    AIWorker(const AIWorker&) = delete;
    AIWorker& operator=(const AIWorker&) = delete;
    void post(std::function<void()> job);

  private:
    struct State;
    std::shared_ptr<State> state_;
};

class InAppAIService final : public QObject {
    Q_OBJECT

  public:
    using ProviderKind = AIProviders::ProviderKind;
    using Secrets = std::map<ProviderKind, std::shared_ptr<AIProviders::ProviderSecretStore>>;
    using Transports = std::map<ProviderKind, std::shared_ptr<AIProviders::ProviderHTTPTransport>>;

    struct Entry {
        enum class Kind { user, assistant, tool, notice, error };
        Base::UUID id;
        Kind kind = Kind::notice;
        std::string text;
        bool ok = true;
        bool operator==(const Entry&) const = default;
    };

    static constexpr std::size_t entryLimit = 400;
    static constexpr std::int64_t defaultTokenLimit = 200000;
    static constexpr const char* providerKey = "inAppAI.provider";
    static constexpr const char* tokenLimitKey = "inAppAI.tokenLimit";
    static constexpr const char* openAIEnabledKey = "openAI.enabled";
    static constexpr const char* openAIModelKey = "openAI.model";
    static constexpr const char* anthropicModelKey = "anthropic.model";
    static constexpr const char* fallbackKey = "anthropic.fallback";
    static constexpr const char* noProviderMessage =
        "Kein KI-Anbieter eingeschaltet. Auswahl unter Einstellungen › KI & Integrationen.";
    static constexpr const char* invalidKeyMessage =
        "Kein gültiger Schlüssel: eine Zeile, 20 bis 512 Zeichen, ohne Leerzeichen.";
    static constexpr const char* goneMessage = "Der KI-Anbieter ist beendet.";

    // Providers without a secret store or transport get the keyring's item and the HTTPS client.
    InAppAIService(StudioStore& store, Platform::SettingsStore& defaults, Secrets secrets = {},
                   Transports transports = {});
    explicit InAppAIService(StudioStore& store);
    ~InAppAIService() override;
    InAppAIService(const InAppAIService&) = delete;
    InAppAIService& operator=(const InAppAIService&) = delete;

    StudioStore& store() const { return store_; }
    static std::optional<ProviderKind> storedProvider(const Platform::SettingsStore& defaults);
    static std::string noKeyMessage(ProviderKind kind);

    // ---- settings ----
    std::optional<ProviderKind> provider() const { return provider_; }
    void setProvider(std::optional<ProviderKind> value);
    std::int64_t tokenLimit() const { return tokenLimit_; }
    void setTokenLimit(std::int64_t value);
    bool anthropicFallback() const { return anthropicFallback_; }
    void setAnthropicFallback(bool value);
    std::string model(ProviderKind kind) const;
    bool setModel(const std::string& name, ProviderKind kind);
    // False until the keyring has answered.
    bool hasKey(ProviderKind kind) const;
    std::optional<std::string> keyMessage(ProviderKind kind) const;
    // The outcome shows in keyMessage and hasKey once the keyring has answered.
    void saveKey(const std::string& text, ProviderKind kind);
    void deleteKey(ProviderKind kind);
    bool ready() const;
    std::string clientName() const;
    std::optional<std::int64_t> messageLimit() const;
    std::function<CommandAPI::CommandPolicy()> policy;

    // ---- the conversation ----
    const std::deque<Entry>& entries() const { return entries_; }
    bool running() const { return running_; }
    // A message waits for its key to be read (no user entry yet).
    bool sending() const { return sending_; }
    const AIProviders::ProviderUsage& usage() const { return usage_; }
    const std::optional<AIProviders::ProviderUsage>& lastUsage() const { return lastUsage_; }
    // Dropped while a turn runs or a message waits for its key; the user entry follows once the key is read.
    void send(const std::string& text);
    void stop();
    void reset();

    // One event of the running conversation, on this thread.
    void show(const AIProviders::ProviderEvent& event) { show(event, chatNumber_); }

    AIChatWindow& window();

  signals:
    void changed();
    // The user entry of a message was appended: the message was taken.
    void userEntryAdded();

  private:
    void append(Entry::Kind kind, const std::string& text, bool ok = true);
    void switchedOff(ProviderKind kind);
    void dropConversation();
    void refreshKey(ProviderKind kind);
    void startTurn(ProviderKind kind, const std::string& text, const std::string& key);
    void perform(const CommandAPI::CommandRequest& request, ProviderKind kind, const std::string& client,
                 std::function<void(CommandAPI::CommandResponse)> done);
    // Usage of a conversation already dropped counts no more.
    void show(const AIProviders::ProviderEvent& event, std::uint64_t origin);
    void finishTurn(std::uint64_t number, std::uint64_t origin);
    void publish() { emit changed(); }

    StudioStore& store_;
    Platform::SettingsStore& defaults_;
    Secrets secrets_;
    Transports transports_;
    std::optional<ProviderKind> provider_;
    std::map<ProviderKind, std::string> models_;
    std::map<ProviderKind, bool> keys_;
    std::map<ProviderKind, std::string> keyMessages_;
    std::int64_t tokenLimit_ = defaultTokenLimit;
    bool anthropicFallback_ = false;
    std::deque<Entry> entries_;
    bool running_ = false;
    bool sending_ = false;
    AIProviders::ProviderUsage usage_;
    std::optional<AIProviders::ProviderUsage> lastUsage_;
    AIProviders::ProviderUsage turnUsage_;
    std::shared_ptr<AIProviders::ProviderConversation> chat_;
    std::shared_ptr<std::stop_source> turn_;
    // The tool call in the host, stopped with the turn (a waiting jobs.status ends at its next check).
    std::weak_ptr<CommandAPI::CommandCancellation> call_;
    std::uint64_t turnNumber_ = 0;
    std::uint64_t chatNumber_ = 0; // raised for every conversation made
    std::map<ProviderKind, std::set<std::string>> clients_;
    std::unique_ptr<AIChatWindow> window_;
    // Workers hold this weakly: its end tells their posted results that the service is gone.
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    AIWorker keyWorker_;
    AIWorker chatWorker_;
};

// The message field: Return sends, Umschalt+Return breaks the line; it grows from one to five lines.
class AIChatInput final : public PlainTextField {
    Q_OBJECT

  public:
    explicit AIChatInput(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    void fit();

  signals:
    void submitted();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// The chat window's content: header, warning, usage, the transcript (rows appended, never rebuilt) and the
// input row. Every outside text is shown as plain text.
class AIChatView final : public QWidget {
    Q_OBJECT

  public:
    explicit AIChatView(InAppAIService& service, QWidget* parent = nullptr);

    QWidget* field() const;

    void refresh();
    void submit();

  private:
    void syncRows();
    QWidget* row(const InAppAIService::Entry& entry);

    QPointer<InAppAIService> service_;
    QPointer<ExternalAccessService> access_;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QLabel* warning_ = nullptr;
    QLabel* usage_ = nullptr;
    QLabel* last_ = nullptr;
    QLabel* limit_ = nullptr;
    QLabel* hint_ = nullptr;
    QLabel* footer_ = nullptr;
    QWidget* runningRow_ = nullptr;
    QLabel* runningText_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    std::deque<std::pair<Base::UUID, QWidget*>> shown_;
    AIChatInput* input_ = nullptr;
    QPushButton* send_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* reset_ = nullptr;
    bool waitingForEntry_ = false;
};

// Builds the window on present() and drops it when it closes; the transcript stays in the service.
class AIChatWindow final {
  public:
    static constexpr const char* title = "KI-Gespräch · Brisolette Pro";

    explicit AIChatWindow(InAppAIService& service) : service_(&service) {}
    ~AIChatWindow();
    void present();
    QWidget* window() const { return window_; }
    AIChatView* view() const;

  private:
    QPointer<InAppAIService> service_;
    QPointer<QWidget> window_;
};

} // namespace KorvelPodcast
