#pragma once

// The app's end of the bridge channel: the IPC server, the switch and permission level kept in the
// settings, the request handler that runs every request on the GUI thread through the command host, the
// status texts and the status bar's indicator. One per store, main thread only. Server threads reach the
// service only by posting to the GUI thread, and never keep it alive.
//
// ExternalAccessService (StudioStore::externalAccess()) owns the CommandIPCServer of CommandIPC::defaultDirectory(),
// the switch and level under "externalAccess.*" (Bools written "true"/"false"), and the peer requirement (the
// SHA-256 of Wendmoor beside the app's executable, else same user only). It hands the client its answer before it
// records the call in the activity log and the status line (from the outcome only). The server's handler and event
// closures post through QCoreApplication, holding the service through a weak_ptr; a request whose service is gone is
// answered "Brisolette Pro beendet gerade den externen Zugriff.", and events carry the generation of their server so
// that late ones are dropped.
//
// ExternalAccessIndicator draws its dot again only when its tone changes, so a call does not repaint the status bar.
// activateExternalAccessAfterFirstPaint(window, store, then) is the shell's hook: on a zero timer after the main
// window's first paint it installs the approval presenter, activates the service and runs then (the shell adds the
// indicator). Only then is the service made, with the bridge's hash and its settings write, so neither holds up the
// first frame.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "CommandAPI/CommandRegistry.hpp"
#include "CommandAPI/CommandTypes.hpp"
#include "CommandIPC/IPCServer.hpp"
#endif

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QPushButton>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QLabel;

namespace Platform {
class SettingsStore;
}

namespace KorvelPodcast {

class StudioStore;
class ExternalApprovalWindow;

class ExternalAccessService final : public QObject {
    Q_OBJECT

  public:
    enum class Permission { read, analyze, edit };
    static constexpr Permission allPermissions[] = {Permission::read, Permission::analyze, Permission::edit};
    static std::string_view wireName(Permission permission);
    static std::optional<Permission> fromWireName(std::string_view text);
    static CommandAPI::CommandPolicy policy(Permission permission);
    // The sentence the status texts use for a level.
    static std::string sentence(Permission permission);

    struct Phase {
        enum class Kind { off, listening, failed };
        Kind kind = Kind::off;
        std::string reason; // failed
        bool operator==(const Phase&) const = default;
    };

    static constexpr const char* enabledKey = "externalAccess.enabled";
    static constexpr const char* permissionKey = "externalAccess.permission";
    static constexpr const char* allowWritesKey = "externalAccess.allowWrites";
    static constexpr const char* transcriptTextKey = "externalAccess.transcriptText";

    static constexpr const char* switchedOffReason =
        "Der externe Zugriff wurde in Brisolette Pro ausgeschaltet.";
    static constexpr const char* offMessage = "Der externe Zugriff ist in Brisolette Pro ausgeschaltet.";
    static constexpr const char* goneMessage = "Brisolette Pro beendet gerade den externen Zugriff.";

    // Without a requirement the service uses helperRequirement(); a bridge that cannot be hashed (no
    // libcrypto) leaves the server unstartable with that cause. Reads the settings; writes only a missing
    // permission key; starts nothing.
    ExternalAccessService(StudioStore& store, Platform::SettingsStore& defaults, std::string directory,
                          std::optional<CommandIPC::IPCPeerRequirement> peerRequirement = std::nullopt);
    ~ExternalAccessService() override;
    ExternalAccessService(const ExternalAccessService&) = delete;
    ExternalAccessService& operator=(const ExternalAccessService&) = delete;

    StudioStore& store() const { return store_; }

    // Applies the stored state to the host, then starts or stops the server.
    void activate();

    bool enabled() const { return enabled_; }
    void setEnabled(bool value);
    Permission permission() const { return permission_; }
    void setPermission(Permission value);
    bool transcriptText() const { return transcriptText_; }
    void setTranscriptText(bool value);

    const Phase& phase() const { return phase_; }
    const std::vector<CommandIPC::IPCPeer>& clients() const { return clients_; }
    const std::optional<std::string>& lastCall() const { return lastCall_; }
    const std::optional<std::string>& lastRejection() const { return lastRejection_; }
    const std::string& directory() const { return directory_; }
    const CommandIPC::IPCPeerRequirement& peerRequirement() const { return peerRequirement_; }
    std::int64_t generation() const { return generation_; }
    const std::shared_ptr<CommandIPC::CommandIPCServer>& server() const { return server_; }

    std::string detail() const;
    std::string statusLine() const;

    void startServer();
    void stopServer();

    ExternalApprovalWindow& approvalWindow();

    // The bridge beside the app's executable, when it is an executable file.
    static std::optional<std::string> helperURL();
    // Throws the German cause when the bridge is there but SHA-256 is not available.
    static CommandIPC::IPCPeerRequirement helperRequirement();
    static Permission storedPermission(const Platform::SettingsStore& defaults);
    // The MCP client entry for the bridge at that path; empty when it cannot be encoded.
    static std::string claudeConfiguration(const std::string& helper);

    // One request from a verified peer; answered through `reply` on the GUI thread.
    void handle(const CommandAPI::CommandRequest& request, const CommandIPC::IPCPeer& peer,
                std::function<void(CommandAPI::CommandResponse)> reply);
    void record(const CommandIPC::IPCServerEvent& event, std::int64_t generation);

    static CommandAPI::CommandResponse failureResponse(const CommandAPI::CommandRequest& request,
                                                       CommandAPI::CommandErrorCode code,
                                                       const std::string& message,
                                                       std::optional<CommandAPI::CommandContext> context);

    // The clock and locale of `lastCall`; tests fix them.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    QLocale locale;

  signals:
    // Any of the published fields changed.
    void changed();

  private:
    void publish();

    StudioStore& store_;
    Platform::SettingsStore& defaults_;
    const std::string directory_;
    CommandIPC::IPCPeerRequirement peerRequirement_;
    std::optional<std::string> uncheckable_; // why the bridge cannot be checked
    bool enabled_ = false;
    Permission permission_ = Permission::read;
    bool transcriptText_ = false;
    Phase phase_;
    std::vector<CommandIPC::IPCPeer> clients_;
    std::optional<std::string> lastCall_;
    std::optional<std::string> lastRejection_;
    std::shared_ptr<CommandIPC::CommandIPCServer> server_;
    std::unique_ptr<ExternalApprovalWindow> approvalWindow_;
    std::int64_t generation_ = 0;
    // Server threads hold this weakly; its end tells their posted work that the service is gone.
    std::shared_ptr<QPointer<ExternalAccessService>> alive_;
};

// The status bar's view of external access: nothing while access is off, else a dot in the status colour
// and the status line; a click presents the waiting plan, or runs `open`.
class ExternalAccessIndicator final : public QPushButton {
    Q_OBJECT

  public:
    enum class Tone { secondary, yellow, red, green, orange };

    ExternalAccessIndicator(ExternalAccessService& access, std::function<void()> open,
                            QWidget* parent = nullptr);

    Tone tone() const { return tone_; }
    QString labelText() const;
    QString toolTipText() const; // before escaping
    static QColor color(Tone tone);

    void refresh();
    // Whoever embeds the indicator may show it; it stays hidden while access is off.
    void setVisible(bool visible) override;

  private:
    QPointer<ExternalAccessService> access_;
    std::function<void()> open_;
    QLabel* dot_ = nullptr;
    QLabel* label_ = nullptr;
    Tone tone_ = Tone::secondary;
};

// The shell's hook: once `window` has painted its first frame, the host's approval presenter raises the
// service's panel, the service is activated and `then` runs (the shell adds the indicator). The service is
// made there, not before: it hashes the bundled bridge and writes the settings, which must not hold up the
// window's first frame.
void activateExternalAccessAfterFirstPaint(QWidget& window, StudioStore& store, std::function<void()> then);

// The store's service, made on first use: for the views that hold the store only to hand it on.
ExternalAccessService& externalAccess(StudioStore& store);

// Rich text that shows `text` literally, line breaks kept: for tooltips, which Qt may read as HTML.
QString literalToolTip(const QString& text);

} // namespace KorvelPodcast
