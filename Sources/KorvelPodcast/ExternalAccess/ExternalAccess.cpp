/*
 * Connects outside programs to the app's command host: stored settings become a command policy, a
 * local IPC server takes requests, and the state is reported as German texts and a status bar dot.
 * Server threads only post; on the GUI thread a request is checked against the switch once more,
 * run by the host, answered, and then noted in the log and the last-call line. Changes of state
 * are announced through one signal, from which the indicator rebuilds itself. Start-up waits for
 * the main window's first paint, then installs the approval presenter before the stored state is
 * applied and a server may listen.
 */
#include "KorvelPodcast/ExternalAccess/ExternalAccess.hpp"

#include "CommandAPI/JSONValue.hpp"
#include "KorvelPodcast/CommandHost/CommandAPIHost.hpp"
#include "KorvelPodcast/ExternalAccess/ExternalApprovalUI.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "Platform/Settings/SettingsStore.hpp"
#include "PodcastCore/Mixer/Diagnostics.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

namespace KorvelPodcast {

using CommandAPI::CommandErrorCode;
using CommandAPI::CommandPermission;
using CommandIPC::IPCPeerRequirement;
using CommandIPC::IPCServerEvent;

namespace {

// A stored Bool: the texts QSettings writes for one, and the numbers a hand-edited file may hold.
std::optional<bool> storedBool(const Platform::SettingsStore& defaults, std::string_view key) {
    auto text = defaults.text(key);
    if (!text)
        return std::nullopt;
    // Case and surrounding blanks do not matter, so " TRUE " reads as true. Any other text, such
    // as "yes", counts as not stored, and the caller's own default applies.
    QString value = QString::fromStdString(*text).trimmed().toLower();
    if (value == QLatin1String("true") || value == QLatin1String("1"))
        return true;
    if (value == QLatin1String("false") || value == QLatin1String("0"))
        return false;
    return std::nullopt;
}

// Writes exactly the two texts that storedBool() reads back, so a saved switch survives a restart.
void writeBool(Platform::SettingsStore& defaults, std::string_view key, bool value) {
    defaults.setText(key, value ? "true" : "false");
}

// The locale's time with seconds and without a zone: its long form less the zone fields.
QString mediumTime(const QLocale& locale, const QTime& time) {
    // Removing the letter t drops the zone field, and trimming removes the blank it leaves:
    // "HH:mm:ss t" becomes "HH:mm:ss".
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t'));
    format = format.trimmed();
    // An empty format would not give the intended clock time, so a fixed 24-hour form stands in.
    if (format.isEmpty())
        format = QStringLiteral("HH:mm:ss");
    return locale.toString(time, format);
}

} // namespace

// ---- levels ----

std::string_view ExternalAccessService::wireName(Permission permission) {
    // These words are what the settings hold. Changing one makes levels already saved under the
    // old word unreadable to fromWireName(), and storedPermission() then has only the write flag
    // to go by.
    switch (permission) {
    case Permission::read:
        return "read";
    case Permission::analyze:
        return "analyze";
    case Permission::edit:
        return "edit";
    }
    return "read";
}

std::optional<ExternalAccessService::Permission> ExternalAccessService::fromWireName(std::string_view text) {
    // Compares with wireName() itself, so the two directions cannot drift apart. The match is
    // exact: "edit" is found, "Edit" gives nullopt.
    for (Permission p : allPermissions)
        if (wireName(p) == text)
            return p;
    return std::nullopt;
}

// Levels build on each other: read grants {read}, analyze grants {read, analyze}, edit grants
// {read, analyze, write}. A level added to the enum gets analyze here unless it is excluded,
// because the first test asks only for "not read".
CommandAPI::CommandPolicy ExternalAccessService::policy(Permission permission) {
    CommandAPI::CommandPolicy p;
    p.granted = {CommandPermission::read};
    if (permission != Permission::read)
        p.granted.insert(CommandPermission::analyze);
    if (permission == Permission::edit)
        p.granted.insert(CommandPermission::write);
    return p;
}

std::string ExternalAccessService::sentence(Permission permission) {
    switch (permission) {
    case Permission::read:
        return "Darf nur lesen.";
    case Permission::analyze:
        return "Darf lesen und Analysen starten; Änderungen nicht.";
    case Permission::edit:
        return "Darf lesen, analysieren und Änderungen vorschlagen; jede Änderung läuft erst nach "
               "„Ausführen“ "
               "als Rückgängig-Schritt.";
    }
    return {};
}

ExternalAccessService::Permission
ExternalAccessService::storedPermission(const Platform::SettingsStore& defaults) {
    // Two keys describe one level: the level's word and a flag that says whether writing is
    // allowed. They may disagree, for example after a hand edit, and the steps below settle which
    // one counts.
    std::optional<bool> allow = storedBool(defaults, allowWritesKey);
    std::optional<Permission> level;
    if (auto text = defaults.text(permissionKey))
        level = fromWireName(*text);
    // Without a usable flag the word decides alone; without a usable word either, the result is
    // read.
    if (!allow)
        return level.value_or(Permission::read);
    // Both agree when "the word is edit" equals the flag. Word analyze with flag false returns
    // analyze; word edit with flag false does not match and ends as read.
    if (level && (*level == Permission::edit) == *allow)
        return *level;
    // Here the flag is true but the word is missing, unknown or a lower level. The flag wins, so
    // word read with flag true gives edit.
    if (*allow)
        return Permission::edit;
    // A false flag only takes write away.
    return level && *level != Permission::edit ? *level : Permission::read;
}

// ---- construction ----

ExternalAccessService::ExternalAccessService(StudioStore& store, Platform::SettingsStore& defaults,
                                             std::string directory,
                                             std::optional<IPCPeerRequirement> peerRequirement)
    : store_(store), defaults_(defaults), directory_(std::move(directory)),
      peerRequirement_(peerRequirement ? std::move(*peerRequirement) : IPCPeerRequirement::sameUser()),
      alive_(std::make_shared<QPointer<ExternalAccessService>>(this)) {
    // A requirement passed in is taken as it is. Only without one is the bridge examined, which
    // replaces the same-user value set in the initializer list.
    if (!peerRequirement) {
        try {
            peerRequirement_ = helperRequirement();
        } catch (const std::exception& error) {
            // A bridge that cannot be checked is no reason to check less: no server starts.
            peerRequirement_ = IPCPeerRequirement::codeHashes({});
            // The cause is kept rather than thrown, so the service can still be built and its
            // settings changed. startServer() reports it as the failure reason.
            uncheckable_ = error.what();
        }
    }
    // The switch and the transcript release are both off unless the settings clearly say
    // otherwise.
    enabled_ = storedBool(defaults_, enabledKey).value_or(false);
    permission_ = storedPermission(defaults_);
    transcriptText_ = storedBool(defaults_, transcriptTextKey).value_or(false);
    // Comes after storedPermission(), so the word written is the level already worked out from the
    // flag. A word that is present but unknown is left as it stands.
    if (!defaults_.text(permissionKey))
        defaults_.setText(permissionKey, wireName(permission_));
}

ExternalAccessService::~ExternalAccessService() {
    // Must go first: from here on, work already posted by server threads finds no service through
    // its weak pointer and answers with goneMessage instead of entering a half-destroyed object.
    alive_.reset();
    if (server_)
        server_->stop();
    server_.reset();
}

ExternalApprovalWindow& ExternalAccessService::approvalWindow() {
    // Made on first use and then kept, so later calls present the same window.
    if (!approvalWindow_)
        approvalWindow_ = std::make_unique<ExternalApprovalWindow>(&store_);
    return *approvalWindow_;
}

void ExternalAccessService::publish() {
    emit changed();
}

// ---- switching ----

void ExternalAccessService::activate() {
    CommandAPIHost& host = store_.commandAPI();
    // The level and the transcript release reach the host before a server starts, so no request
    // can run under the host's earlier values. Calling this again with a server running updates
    // both and leaves the server alone.
    host.setPolicy(policy(permission_));
    host.sharesTranscriptText = transcriptText_;
    if (enabled_)
        startServer();
    else
        stopServer();
}

void ExternalAccessService::setEnabled(bool value) {
    // A failed start leaves enabled_ true, so passing true again returns here. Another attempt
    // needs the switch turned off and on, or a call of activate().
    if (value == enabled_)
        return;
    enabled_ = value;
    writeBool(defaults_, enabledKey, value);
    if (value) {
        startServer();
    } else {
        stopServer();
        // Runs after enabled_ is false and the server is gone. Requests still queued on the GUI
        // thread are refused by handle(), so none of them can follow the withdrawal.
        store_.commandAPI().withdrawAll(switchedOffReason);
    }
    publish();
}

void ExternalAccessService::setPermission(Permission value) {
    if (value == permission_)
        return;
    permission_ = value;
    defaults_.setText(permissionKey, wireName(value));
    // Both keys are written together so that storedPermission() finds them in agreement: analyze
    // is stored as "analyze" and "false", edit as "edit" and "true".
    writeBool(defaults_, allowWritesKey, value == Permission::edit);
    // The running server is not restarted. Connected clients stay, and the host has the new policy
    // at once.
    store_.commandAPI().setPolicy(policy(value));
    publish();
}

void ExternalAccessService::setTranscriptText(bool value) {
    if (value == transcriptText_)
        return;
    transcriptText_ = value;
    writeBool(defaults_, transcriptTextKey, value);
    store_.commandAPI().sharesTranscriptText = value;
    publish();
}

// ---- server ----

void ExternalAccessService::startServer() {
    // Keeps a second call from replacing a live server and cutting off its clients.
    if (server_)
        return;
    if (uncheckable_) {
        phase_ = {Phase::Kind::failed, *uncheckable_};
        publish();
        return;
    }
    // Each start attempt has its own number, which its event closure carries along. stopServer()
    // raises the number again, so record() can tell events of an ended server from current ones.
    const std::int64_t g = ++generation_;
    auto configuration = CommandIPC::CommandIPCServer::Configuration::make(
        directory_, peerRequirement_,
        {"Brisolette Pro", std::string(PodcastCore::StudioRelease::displayVersion)});
    std::weak_ptr<QPointer<ExternalAccessService>> weak = alive_;
    // Both closures run on server threads: they only post to the GUI thread, where the service is looked
    // up again. A request whose service is gone meanwhile is answered there, so no thread waits forever.
    auto handler = [weak](const CommandAPI::CommandRequest& request, const CommandIPC::IPCPeer& peer,
                          CommandIPC::CommandIPCServer::Reply reply) {
        // The reply goes into a shared box because it is passed on inside a std::function, whose
        // content must be copyable. All copies of the closure then lead to the same reply.
        auto box = std::make_shared<CommandIPC::CommandIPCServer::Reply>(std::move(reply));
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, request, peer, box] {
                // Two things are checked: the lock fails once the destructor has released alive_,
                // and the QPointer inside is null once the object itself is gone. The locked
                // pointer must stay in scope while the service is used.
                auto alive = weak.lock();
                ExternalAccessService* service = alive ? alive->data() : nullptr;
                if (!service) {
                    (*box)(failureResponse(request, CommandErrorCode::failed, goneMessage, std::nullopt));
                    return;
                }
                service->handle(request, peer,
                                [box](CommandAPI::CommandResponse response) { (*box)(std::move(response)); });
            },
            Qt::QueuedConnection);
    };
    auto events = [weak, g](const IPCServerEvent& event) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, g, event] {
                auto alive = weak.lock();
                if (ExternalAccessService* service = alive ? alive->data() : nullptr)
                    service->record(event, g);
            },
            Qt::QueuedConnection);
    };
    auto server = CommandIPC::CommandIPCServer::create(std::move(configuration), handler, events);
    try {
        // Throws on failure, and server_ is set only afterwards. A failed attempt therefore leaves
        // server_ empty, and a later call is not turned away by the check at the top.
        server->start();
    } catch (const CommandIPC::CommandIPCError& error) {
        phase_ = {Phase::Kind::failed, error.message};
        publish();
        return;
    } catch (const std::exception& error) {
        phase_ = {Phase::Kind::failed, error.what()};
        publish();
        return;
    }
    // start() may already have accepted a client, but its requests are queued to this same thread
    // and run only after this function returns. By then the policy, server_ and phase_ are all
    // set.
    store_.commandAPI().setPolicy(policy(permission_));
    server_ = std::move(server);
    phase_ = {Phase::Kind::listening, {}};
    // A refusal noted under an earlier server says nothing about this one. The last call is kept
    // across restarts.
    lastRejection_.reset();
    publish();
}

void ExternalAccessService::stopServer() {
    // Raised before the stop, so events already queued become stale. With a server of generation
    // 1, the number is now 2, and a late "connected" from 1 cannot refill the list cleared below.
    ++generation_;
    if (server_)
        server_->stop(); // closes the connections and removes socket and token without waiting
    server_.reset();
    clients_.clear();
    phase_ = {};
    publish();
}

// ---- requests and events ----

CommandAPI::CommandResponse
ExternalAccessService::failureResponse(const CommandAPI::CommandRequest& request, CommandErrorCode code,
                                       const std::string& message,
                                       std::optional<CommandAPI::CommandContext> context) {
    // The second argument stays empty for these failures, and the request is handed over so that
    // the answer can be matched to it.
    return CommandAPI::CommandResponse::failure(request, std::nullopt,
                                                CommandAPI::CommandError(code, message), std::move(context));
}

void ExternalAccessService::handle(const CommandAPI::CommandRequest& request, const CommandIPC::IPCPeer& peer,
                                   std::function<void(CommandAPI::CommandResponse)> reply) {
    CommandAPIHost& host = store_.commandAPI();
    // Asked again here because a request may have been posted while the server ran and arrive
    // after the switch was turned off.
    if (!enabled_ || !server_) {
        reply(failureResponse(request, CommandErrorCode::permissionDenied, offMessage, host.context()));
        return;
    }
    // Prefers the name the peer carries in its client field and falls back to name(). The same
    // text goes to the host and into the activity log.
    std::string client = peer.client ? *peer.client : peer.name();
    // The answer may come much later, so the closure holds neither object directly. Store and
    // service are guarded separately: the log entry needs only the store and is still written when
    // the service has gone.
    QPointer<StudioStore> store(&store_);
    std::weak_ptr<QPointer<ExternalAccessService>> weak = alive_;
    // Nothing cancels the request: it runs to its end even when its connection closes meanwhile.
    host.respond(request, std::make_shared<CommandAPI::CommandCancellation>(), client,
                 [store, weak, request, client, reply](CommandAPI::CommandResponse response) {
                     // The client has its answer before the log and the status line are kept, which
                     // read only the outcome, never the output.
                     CommandAPI::CommandResponse outcome;
                     // Copied before the response is moved into reply(), since a moved-from
                     // response must not be read for the log. The output is left out, so a large
                     // result is not duplicated.
                     outcome.ok = response.ok;
                     outcome.error = response.error;
                     outcome.job = response.job;
                     reply(std::move(response));
                     if (store)
                         store->commandAPI().activity().record(client, request, outcome);
                     auto alive = weak.lock();
                     if (ExternalAccessService* service = alive ? alive->data() : nullptr) {
                         // A success reads "action · time", a failure "action · error code ·
                         // time". A failure that brings no error object shows "Fehler" in place of
                         // the code.
                         std::string line = request.action;
                         if (!outcome.ok)
                             line += " · " + (outcome.error
                                                  ? std::string(Base::JSON::wireName(outcome.error->code))
                                                  : std::string("Fehler"));
                         line += " · " + mediumTime(service->locale, service->clock().time()).toStdString();
                         service->lastCall_ = line;
                         service->publish();
                     }
                 });
}

void ExternalAccessService::record(const IPCServerEvent& event, std::int64_t generation) {
    // Drops late events of a server that was stopped or replaced, which would otherwise list
    // clients that are no longer connected.
    if (generation != generation_)
        return;
    auto number = event.peer.connection;
    switch (event.kind) {
    case IPCServerEvent::Kind::connected:
        // Removing the number first keeps one entry per connection, even if the same connection is
        // reported twice.
        std::erase_if(clients_, [&](const auto& p) { return p.connection == number; });
        clients_.push_back(event.peer);
        break;
    case IPCServerEvent::Kind::disconnected:
        std::erase_if(clients_, [&](const auto& p) { return p.connection == number; });
        break;
    case IPCServerEvent::Kind::rejected:
        lastRejection_ = event.message;
        break;
    }
    publish();
}

// ---- texts ----

std::string ExternalAccessService::statusLine() const {
    switch (phase_.kind) {
    case Phase::Kind::off:
        return "Externe KI aus";
    case Phase::Kind::failed:
        return "Externe KI: Fehler";
    case Phase::Kind::listening:
        break;
    }
    // Only a listening server gets this far. The first half depends on whether a client is
    // connected, the second on the level: one client at level edit gives "Externe KI verbunden ·
    // darf ändern".
    std::string line = clients_.empty() ? "Externe KI bereit · " : "Externe KI verbunden · ";
    switch (permission_) {
    case Permission::edit:
        return line + "darf ändern";
    case Permission::analyze:
        return line + "darf analysieren";
    case Permission::read:
        return line + "nur lesen";
    }
    return line;
}

std::string ExternalAccessService::detail() const {
    std::vector<std::string> lines;
    switch (phase_.kind) {
    case Phase::Kind::off:
        lines.push_back("Kein externer Zugriff.");
        break;
    case Phase::Kind::failed:
        lines.push_back("Externer Zugriff nicht verfügbar: " + phase_.reason);
        break;
    case Phase::Kind::listening: {
        if (clients_.empty()) {
            lines.push_back("Wartet auf den Helfer Wendmoor.");
        } else {
            std::string connected = "Verbunden: ";
            // Clients follow the order in which they connected, each with its process number: "A
            // (PID 10), B (PID 11)".
            for (std::size_t i = 0; i < clients_.size(); ++i) {
                if (i > 0)
                    connected += ", ";
                connected += clients_[i].name() + " (PID " + std::to_string(clients_[i].pid) + ")";
            }
            lines.push_back(connected);
        }
        lines.push_back(sentence(permission_));
        lines.push_back("Geprüft: Benutzer, Token dieses App-Starts, " + peerRequirement_.title() + ".");
        break;
    }
    }
    // The last call and the last refusal are added in every phase, so they can still be read after
    // access was switched off or a start failed.
    if (lastCall_)
        lines.push_back("Letzter Aufruf: " + *lastCall_);
    if (lastRejection_)
        lines.push_back("Zuletzt abgewiesen: " + *lastRejection_);
    std::string text;
    // Line breaks go between lines, not after the last one. literalToolTip() relies on these
    // breaks to lay out the tooltip.
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += (i > 0 ? "\n" : "") + lines[i];
    return text;
}

// ---- the bridge ----

std::optional<std::string> ExternalAccessService::helperURL() {
    // Qt can name the executable's folder only once the application object exists.
    if (QCoreApplication::instance() == nullptr)
        return std::nullopt;
    std::string path = QCoreApplication::applicationDirPath().toStdString() + "/Wendmoor";
    struct stat info {};
    // All three must hold: the path exists, is a regular file and may be executed by this user.
    // stat() follows symbolic links, so a link to such a file counts too. The result is a plain
    // path, not a URL.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || ::access(path.c_str(), X_OK) != 0)
        return std::nullopt;
    return path;
}

IPCPeerRequirement ExternalAccessService::helperRequirement() {
    // The first rule that applies wins: the app's own signing team, then the hashes of the bridge
    // file, then the same user. An exception from hashing is not caught here; the constructor
    // turns it into uncheckable_.
    if (auto team = CommandIPC::CodeSigning::ownTeamIdentifier())
        return IPCPeerRequirement::teamIdentifier(*team);
    if (auto helper = helperURL()) {
        auto hashes = CommandIPC::CodeSigning::codeHashes(*helper);
        if (!hashes.empty())
            return IPCPeerRequirement::codeHashes(std::move(hashes));
    }
    return IPCPeerRequirement::sameUser();
}

std::string ExternalAccessService::claudeConfiguration(const std::string& helper) {
    try {
        // Invalid sequences in the path are repaired first; the layout is the bridge's own, with the " : "
        // of the client configuration files.
        QByteArray repaired =
            QString::fromUtf8(helper.data(), static_cast<qsizetype>(helper.size())).toUtf8();
        // Only the path passes through the JSON encoder, which adds the quotes and escapes
        // characters such as a backslash. Everything around it is fixed text, so changes to the
        // layout must keep the braces balanced by hand.
        std::string command = CommandAPI::JSONCoding::data(CommandAPI::JSONValue(repaired.toStdString()));
        return "{\n  \"mcpServers\" : {\n    \"brisolette-pro\" : {\n      \"command\" : " + command +
               "\n    }\n  }\n}";
    } catch (const std::exception&) {
        return {};
    }
}

// ---- the shell's hook ----

namespace {

// A one-shot helper: it waits for one paint event of the window, does its work from the event loop
// and deletes itself. As a child of the window it also disappears with it, and then nothing is
// activated.
class FirstPaint final : public QObject {
  public:
    FirstPaint(QWidget& window, StudioStore& store, std::function<void()> then)
        : QObject(&window), store_(&store), then_(std::move(then)) {
        window.installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            // Removed at the first paint, since further paints before the timer fires would each
            // start another activation.
            watched->removeEventFilter(this);
            // After the frame has gone to the screen, not inside its paint.
            QTimer::singleShot(0, this, [this] {
                // The store may have been destroyed between the paint and this call. The whole
                // start-up is then skipped, but the helper is still deleted below.
                if (QPointer<StudioStore> store = store_) {
                    // Set before activate(), so the host has a presenter by the time a first
                    // request can bring up a plan to approve. The closure holds the store through
                    // a QPointer and does nothing once the store is gone.
                    store->commandAPI().presentApproval = [store] {
                        if (store)
                            store->externalAccess().approvalWindow().present();
                    };
                    store->externalAccess().activate();
                    if (then_)
                        then_();
                }
                deleteLater();
            });
        }
        // The event is only observed; returning true would swallow the window's first paint.
        return false;
    }

  private:
    QPointer<StudioStore> store_;
    std::function<void()> then_;
};

} // namespace

void activateExternalAccessAfterFirstPaint(QWidget& window, StudioStore& store, std::function<void()> then) {
    // The window owns the new object as its parent, so nothing needs to be kept or deleted here.
    // If the window is never painted, the callback is never run.
    new FirstPaint(window, store, std::move(then));
}

// ---- indicator ----

ExternalAccessService& externalAccess(StudioStore& store) {
    return store.externalAccess();
}

QString literalToolTip(const QString& text) {
    // Escaping comes before the line breaks are replaced; the other way round, the inserted break
    // tags would be escaped as well and appear as text. The outer wrapper makes Qt treat the
    // result as rich text every time.
    QString escaped = text.toHtmlEscaped();
    escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return QStringLiteral("<qt>") + escaped + QStringLiteral("</qt>");
}

QColor ExternalAccessIndicator::color(Tone tone) {
    switch (tone) {
    case Tone::yellow:
        return QColor(255, 214, 10);
    case Tone::red:
        return QColor(255, 69, 58);
    case Tone::green:
        return QColor(48, 209, 88);
    case Tone::orange:
        return QColor(255, 159, 10);
    // Leaves the switch for the grey below, which also serves any value outside the enum.
    case Tone::secondary:
        break;
    }
    return QColor(152, 152, 157);
}

ExternalAccessIndicator::ExternalAccessIndicator(ExternalAccessService& access, std::function<void()> open,
                                                 QWidget* parent)
    : QPushButton(parent), access_(&access), open_(std::move(open)) {
    setObjectName(QStringLiteral("externalAccessIndicator"));
    setFlat(true);
    // A click on the status bar does not take the keyboard focus away from the editor or field in
    // use.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0 4px; background: transparent; }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(4);
    dot_ = new QLabel(this);
    dot_->setFixedSize(6, 6);
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("externalAccessText"));
    // The status line is shown as written, never interpreted as markup.
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(false);
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    row->addWidget(label_, 0, Qt::AlignVCenter);
    connect(&access, &ExternalAccessService::changed, this, &ExternalAccessIndicator::refresh);
    // The dot depends on two sources, the service and the host's waiting work, so both have to
    // trigger a refresh.
    ExternalWork& work = access.store().commandAPI().work();
    connect(&work, &ExternalWork::awaitingChanged, this, &ExternalAccessIndicator::refresh);
    connect(&work, &ExternalWork::revisionChanged, this, &ExternalAccessIndicator::refresh);
    connect(this, &QPushButton::clicked, this, [this] {
        if (!access_)
            return;
        // A plan waiting for approval takes precedence over the normal click action, so one click
        // leads straight to it.
        if (access_->store().commandAPI().work().awaiting())
            access_->approvalWindow().present();
        else if (open_)
            open_();
    });
    // Comes last because refresh() uses both labels and the layout.
    refresh();
}

void ExternalAccessIndicator::setVisible(bool visible) {
    // show() ends up here too, so a container that shows all its children cannot reveal the
    // indicator while access is off.
    QPushButton::setVisible(visible && access_ && access_->enabled());
}

QString ExternalAccessIndicator::labelText() const {
    return label_->text();
}

QString ExternalAccessIndicator::toolTipText() const {
    if (!access_)
        return {};
    QString detail = QString::fromStdString(access_->detail());
    // The waiting plan's summary goes on the first line, above the usual details.
    if (const auto& plan = access_->store().commandAPI().work().awaiting())
        return QStringLiteral("Wartet auf Bestätigung: ") + QString::fromStdString(plan->summary) +
               QLatin1Char('\n') + detail;
    return detail;
}

void ExternalAccessIndicator::refresh() {
    if (!access_ || !access_->enabled()) {
        setVisible(false);
        return;
    }
    const auto& awaiting = access_->store().commandAPI().work().awaiting();
    // The tone of the dot now on screen, kept for the comparison further down.
    const Tone drawn = tone_;
    using Kind = ExternalAccessService::Phase::Kind;
    const auto& phase = access_->phase();
    // The order is the priority: a waiting plan outranks a failure, and a failure outranks
    // connected clients. Listening without clients stays grey; with one client the dot is green at
    // level read and orange at analyze or edit.
    if (awaiting)
        tone_ = Tone::yellow;
    else if (phase.kind == Kind::failed)
        tone_ = Tone::red;
    else if (phase.kind == Kind::listening && !access_->clients().empty())
        tone_ = access_->permission() == ExternalAccessService::Permission::read ? Tone::green : Tone::orange;
    else
        tone_ = Tone::secondary;

    QString text = QString::fromStdString(access_->statusLine());
    if (awaiting)
        text += QStringLiteral(" · Bestätigung offen");
    label_->setText(text);
    // Every answered call refreshes: a new pixmap would repaint the status bar each time.
    if (tone_ != drawn || dot_->pixmap().isNull()) {
        // 12 pixels at ratio 2 make 6 by 6 logical units, the fixed size of the label, so the dot
        // stays sharp on high-density screens. The ellipse below is given in logical units.
        QPixmap dot(12, 12);
        dot.setDevicePixelRatio(2.0);
        dot.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the pixmap is handed to the label; a pixmap
            // should not be copied while it is being painted on.
            QPainter painter(&dot);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(color(tone_));
            painter.drawEllipse(QRectF(0, 0, 6, 6));
        }
        dot_->setPixmap(dot);
    }
    setToolTip(literalToolTip(toolTipText()));
    setVisible(true);
    // A push button works out its size from its own text and icon, which are empty here. Without
    // the layout's size as minimum, the status line could be cut off when it grows.
    setMinimumSize(layout()->sizeHint());
}

} // namespace KorvelPodcast
