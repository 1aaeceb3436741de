// The child's walk: the real studio window offscreen on a seeded session, one step after another, the
// invariants after each step, and at the end undo all the way back and redo all the way forward.
//
// After every step: no Qt warning of a deleted object, every save succeeds or says why in German and the saved
// document reopens equal to the store's session, no control that follows canEdit() is enabled against it, the focus
// is in a visible widget of the active window, and no window lies over the studio's menu bar. After every click on a
// control that takes no keyboard the keys are where they were: not nowhere while the control they were in still
// shows, not in the timeline when they were elsewhere (but for the command focus chip and its entry in the tools'
// "»" menu, which hand them there). A typing step types into the assistant's order, clicks a header, side column or
// bar button, then sends Ctrl+A, Backspace and letters: the session stays as it was unless the timeline held the
// keys. A closeKeys step presses Escape, then the platform's close chords, in a window: it must close.

#include "StudioWalkerTests/Sessions.hpp"
#include "StudioWalkerTests/Walker.hpp"

#include "Base/JSONCoding.hpp"
#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Displays/ProductionDisplay.hpp"
#include "KorvelPodcast/Displays/Prompts.hpp"
#include "KorvelPodcast/Displays/RecentSessions.hpp"
#include "KorvelPodcast/Shell/HelpWindows.hpp"
#include "KorvelPodcast/Shell/StoreComposition.hpp"
#include "KorvelPodcast/Shell/StudioApplication.hpp"
#include "KorvelPodcast/Shell/StudioMenuBar.hpp"
#include "KorvelPodcast/Store/MainTask.hpp"
#include "KorvelPodcast/Store/StoreEnvironment.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcast/Widgets/SheetPresentation.hpp"
#include "KorvelPodcastTests/Support/AppRig.hpp"
#include "LayoutAuditTests/LayoutAudit.hpp"
#include "Platform/Settings/SettingsStore.hpp"
#include "PodcastCore/Session/SessionDocument.hpp"
#include "PodcastCore/Storage/DeferredRecovery.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCore/Storage/RecoveryQueue.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "Support/TestPaths.hpp"

#include <nlohmann/json.hpp>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QPushButton>
#include <QStatusBar>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <QTextEdit>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace Walker {

namespace {

using Clock = std::chrono::steady_clock;

// ---- the first broken invariant ends the child ----

// Faults found and still open that arise from a combination of steps rather than one step: a random walk
// that meets one ends there as known (a replay of a kept sequence is strict and fails on it).
struct KnownFault {
    const char* kind;
    const char* text;
    const char* reason;
};
const std::vector<KnownFault>& knownFaults() {
    // Every fault the walk found so far is mended but these open ones.
    static const std::vector<KnownFault> list = {};
    return list;
}
bool strict = false;

[[noreturn]] void fault(const std::string& kind, const std::string& detail) {
    if (!strict)
        for (const auto& known : knownFaults())
            if (kind == known.kind && detail.find(known.text) != std::string::npos) {
                std::fprintf(stderr, "WALK-KNOWN %s\t%s\n", kind.c_str(), known.reason);
                std::printf("WALK-KNOWN %s\n", known.reason);
                std::fflush(stderr);
                std::fflush(stdout);
                std::_Exit(0);
            }
    std::fprintf(stderr, "WALK-FAULT %s\t%s\n", kind.c_str(), detail.c_str());
    std::fflush(stderr);
    std::fflush(stdout);
    std::_Exit(3);
}

// Qt warnings that name deleted or destroyed objects, and QObject misuse, are faults; the rest is noise
// of the offscreen platform unless listed here.
std::string pendingWarning;
const std::vector<std::pair<const char*, const char*>>& allowedWarnings() {
    static const std::vector<std::pair<const char*, const char*>> list = {
        // The offscreen platform has no window manager that could raise or position a window.
        {"This plugin does not support", "offscreen platform limits"},
        {"QWidget::setTabOrder", "layout of tab chains, not an object's life"},
    };
    return list;
}

void messageHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    const std::string text = message.toStdString();
    std::fprintf(stderr, "qt: %s\n", text.c_str());
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    for (const auto& [allowed, reason] : allowedWarnings())
        if (text.find(allowed) != std::string::npos)
            return;
    const bool lifetime = text.find("deleted") != std::string::npos ||
                          text.find("destroyed") != std::string::npos ||
                          text.find("QObject::") != std::string::npos ||
                          text.find("dangling") != std::string::npos;
    if ((lifetime || type == QtFatalMsg || type == QtCriticalMsg) && pendingWarning.empty())
        pendingWarning = text;
}

// ---- the prompts: answers drawn from the step's random source ----

class WalkerPrompts final : public KorvelPodcast::Prompts {
  public:
    std::mt19937_64* random = nullptr;
    Sessions* sessions = nullptr;
    std::vector<std::string> values = valueTable();
    std::size_t saves = 0;

    std::size_t pick(std::size_t n) { return n == 0 ? 0 : std::size_t((*random)() % n); }

    KorvelPodcast::AlertAnswer alert(const KorvelPodcast::Alert& alert) override {
        std::fprintf(stderr, "walk: alert \"%s\"\n", alert.title.c_str());
        KorvelPodcast::AlertAnswer answer;
        answer.button = pick(alert.buttons.size());
        if (alert.field)
            answer.text = pick(3) == 0 ? alert.field->text : values[pick(values.size())];
        if (alert.choice)
            answer.choice = pick(alert.choice->items.size());
        return answer;
    }

    std::vector<std::string> open(const KorvelPodcast::OpenPanel& panel) override {
        std::fprintf(stderr, "walk: open panel \"%s\"\n", panel.message.c_str());
        if (pick(6) == 0)
            return {};
        auto wants = [&](const char* suffix) {
            if (panel.suffixes.empty())
                return true;
            for (const auto& s : panel.suffixes)
                if (s == suffix)
                    return true;
            return false;
        };
        if (panel.chooseFolders && !panel.chooseFiles)
            return {pick(2) == 0 ? sessions->scratchFolder() : sessions->neighbourFolder()};
        // The bundle picker: the test plug-in and Debian's zam-plugins, where the dialog would take the
        // folder as the choice (else it enters it, and the user gives up).
        if (panel.choosesFolder) {
            std::vector<std::string> bundles;
            for (const std::string& bundle : {TestSupport::testPluginsDir() + "/BrisoletteTestFx.vst3",
                                              std::string("/usr/lib/vst3/ZamGate.vst3"),
                                              std::string("/usr/lib/vst3/ZamComp.vst3")})
                if (std::filesystem::exists(bundle) && panel.choosesFolder(bundle))
                    bundles.push_back(bundle);
            if (bundles.empty())
                return {};
            return {bundles[pick(bundles.size())]};
        }
        std::vector<std::string> files;
        if (wants("wav"))
            for (const auto& wav : sessions->wavs)
                files.push_back(wav);
        // Word files the walk exported itself, for the edit-file import.
        if (wants("docx"))
            for (const auto& entry : std::filesystem::recursive_directory_iterator(sessions->scratchFolder()))
                if (entry.path().extension() == ".docx")
                    files.push_back(entry.path().string());

        for (const char* document : {"json", "brisolette", "bpodcast"})
            if (!panel.suffixes.empty() && wants(document)) {
                files.push_back(sessions->document);
                files.push_back(sessions->neighbourDocument);
            }
        if (files.empty())
            return {};
        if (panel.multiple && pick(2) == 0)
            return files;
        return {files[pick(files.size())]};
    }

    std::optional<std::string> save(const KorvelPodcast::SavePanel& panel) override {
        std::fprintf(stderr, "walk: save panel \"%s\"\n", panel.message.c_str());
        if (pick(8) == 0)
            return std::nullopt;
        std::string folder = sessions->scratchFolder() + "/Ablage-" + std::to_string(++saves);
        std::filesystem::create_directories(folder);
        std::string name = panel.proposedName.empty() ? "Folge" : panel.proposedName;
        // Qt's save dialog takes no empty name.
        if (pick(5) == 0)
            if (const auto& value = values[pick(values.size())]; !value.empty())
                name = value;
        // As Qt's save dialog does: the first suffix joins a name that has none.
        if (!panel.suffixes.empty() && QFileInfo(QString::fromStdString(name)).suffix().isEmpty())
            name += "." + panel.suffixes.front();
        std::fprintf(stderr, "walk: saving as \"%s\"\n", (folder + "/" + name).c_str());
        return folder + "/" + name;
    }
};

// ---- helpers over widgets ----

std::string plainText(const QString& text) {
    QString out = text;
    out.remove(QLatin1Char('&'));
    return out.trimmed().toStdString();
}

std::string windowName(QWidget* window) {
    if (!window->objectName().isEmpty())
        return window->objectName().toStdString();
    return window->metaObject()->className();
}

// Names made of an id differ from run to run; the text is the name then.
bool madeOfID(const QString& name) {
    return name.size() >= 36 && name.count(QLatin1Char('-')) >= 4;
}

std::string widgetName(QWidget* widget) {
    if (!widget->objectName().isEmpty() && !widget->objectName().startsWith(QLatin1String("qt_")) &&
        !madeOfID(widget->objectName()))
        return widget->objectName().toStdString();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        auto text = plainText(button->text());
        if (!text.empty())
            return text;
        if (!button->toolTip().isEmpty())
            return plainText(button->toolTip()).substr(0, 40);
    }
    return widget->metaObject()->className();
}

bool shown(QWidget* widget) {
    return widget != nullptr && widget->isVisible() && widget->isEnabled() && !widget->size().isEmpty();
}

std::vector<QWidget*> walkWindows() {
    std::vector<QWidget*> windows;
    if (QWidget* modal = QApplication::activeModalWidget()) {
        windows.push_back(modal);
        return windows;
    }
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && qobject_cast<QMenu*>(top) == nullptr && !top->inherits("QTipLabel"))
            windows.push_back(top);
    return windows;
}

std::string sessionDiff(const PodcastCore::Session& expected, const PodcastCore::Session& actual) {
    Base::JSON::Value a, b;
    expected.toJSON(a);
    actual.toJSON(b);
    auto patch = nlohmann::json::diff(a, b);
    std::string out;
    for (std::size_t i = 0; i < patch.size() && i < 4; ++i) {
        std::string op = patch[i].dump();
        out += (i ? " | " : "") + op.substr(0, 300);
    }
    return out.empty() ? "(equal as JSON, unequal as values)" : out;
}

// The context menus a user reaches by right-clicking, by the owner's class.
const std::vector<const char*>& contextOwners() {
    static const std::vector<const char*> list = {
        "KorvelPodcast::AudioLane",          "KorvelPodcast::TrackHeader",
        "KorvelPodcast::VideoLane",          "KorvelPodcast::VideoTrackHeader",
        "KorvelPodcast::TimeRuler",          "KorvelPodcast::MulticamProgramLane",
        "KorvelPodcast::TranscriptTextView", "KorvelPodcast::SessionMediaBrowser",
    };
    return list;
}

// Keys of the editor's dispatcher and the text fields (plain letters reach the timeline's shortcuts).
const std::vector<const char*>& editorKeys() {
    static const std::vector<const char*> list = {
        "Space", "Delete", "Backspace", "Left", "Right", "Up", "Down", "Return", "Escape", "Tab",
        "Home", "End", "S", "B", "M", "C", "X", "V", "T", "Z", "I", "O", "1", "2", "+", "-",
        "Ctrl+A", "Ctrl+C", "Ctrl+X", "Ctrl+V", "Ctrl+D", "Ctrl+Z", "Ctrl+Shift+Z", "Ctrl+S",
        "Ctrl+Shift+J", "Shift+Left", "Shift+Right", "Alt+Left", "Ctrl+K"};
    return list;
}

#ifdef BRISOLETTE_WALK_PLANTED
// Planted faults (BRISOLETTE_WALK_PLANT=widget or save) that measure how fast the walk finds its kind.
// A button that deletes its own panel from its click and then counts the release: the panel is gone
// while the button's handler still runs.
class PlantedButton final : public QPushButton {
  public:
    using QPushButton::QPushButton;
    int releases = 0;

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        QPushButton::mouseReleaseEvent(event);
        ++releases;
    }
};

void plant(KorvelPodcast::StudioStore& store, QMainWindow& window) {
    const char* which = std::getenv("BRISOLETTE_WALK_PLANT");
    const std::string kind = which != nullptr ? which : "";
    if (kind == "widget") {
        auto* panel = new QWidget;
        auto* row = new QHBoxLayout(panel);
        auto* button = new PlantedButton(QStringLiteral("Gepflanzt"), panel);
        button->setObjectName(QStringLiteral("planted"));
        row->addWidget(button);
        window.statusBar()->addPermanentWidget(panel);
        QObject::connect(button, &QPushButton::clicked, panel, [panel] { delete panel; });
    } else if (kind == "save") {
        // Every save loses the chapters of the document it wrote.
        QObject::connect(&store, &KorvelPodcast::StudioStore::dirtyChanged, &store, [&store] {
            if (store.dirty() || !store.projectURL())
                return;
            const std::string path = *store.projectURL();
            std::ifstream in(path);
            std::stringstream text;
            text << in.rdbuf();
            auto document = nlohmann::json::parse(text.str(), nullptr, false);
            if (document.is_discarded() || !document.is_object() || !document.contains("chapters"))
                return;
            document["chapters"] = nlohmann::json::array();
            std::ofstream(path) << document.dump(2);
        });
    }
}
#endif

// Orders a user types into the assistant: one-step and several-step, with and without questions.
const std::vector<const char*>& assistantOrders() {
    static const std::vector<const char*> list = {
        "Spur 1 in Moderator umbenennen", "Füllwörter entfernen", "Stille entfernen", "Audio exportieren",
        "Alles normalisieren", "Normalisiere Spur 2", "Kapitel Intro bei 0:01", "Neue Monospur",
        "Exportiere als MP3", "Spur 3 stummschalten", "Blende am Anfang 2 Sekunden", "Wiedergabe",
        "Titel Folge 13", "Spur 2 löschen", "Rückgängig"};
    return list;
}

// ---- the walk ----

class Walk {
  public:
    Walk(const std::string& input, const std::string& record, std::size_t randomSteps)
        : recordPath_(record), randomSteps_(randomSteps) {
        std::ifstream in(input);
        std::stringstream text;
        text << in.rdbuf();
        sequence_ = Sequence::parse(text.str());
        random_.seed(sequence_.seed);
        record_.open(record, std::ios::app);
        record_ << "seed " << sequence_.seed << "\nsession " << sequence_.session << "\n";
        record_.flush();
    }

    int run();

  private:
    void setUp();
    void tearDown();
    Action choose();
    void execute(Action& action);
    void settle(std::chrono::milliseconds busyDeadline = std::chrono::milliseconds(30000));
    void pump(std::chrono::milliseconds span);
    void poll();
    void answerMenu(QMenu* menu);
    void answerModal(QWidget* modal);
    void check(const Action& action, const PodcastCore::Session& before, bool couldEdit);
    void checkSave(const Action& action, bool couldEdit);
    void checkControls();
    void checkFocus();
    void checkWording();
    void checkHistory();
    void typeNumber(Action& action);
    void typeAfterClick(Action& action);
    void clickButton(QWidget* button);
    void closeByKeys(const Action& action);
    void checkPlacement();
    void saveAsAcrossHistory(Action& action);
    void crashHere();
    void resolved(const Action& action) {
        record_ << "R\t" << action.line() << "\n";
        record_.flush();
    }
    bool saveLike(const Action& action) const;
    QAction* menuItem(const std::string& path) const;
    void menuItems(QMenu* menu, const std::string& prefix, std::vector<std::pair<std::string, QAction*>>& out) const;
    QWidget* findWidget(const std::string& window, const std::string& name, std::size_t index,
                        const std::function<bool(QWidget*)>& kind) const;
    QWidget* findOwner(const std::string& className, std::size_t index) const;
    std::size_t pick(std::size_t n) { return n == 0 ? 0 : std::size_t(step_() % n); }

    std::string recordPath_;
    std::size_t randomSteps_;
    Sequence sequence_;
    std::ofstream record_;
    std::mt19937_64 random_; // chooses the steps
    std::mt19937_64 step_;   // the current step's answers

    std::unique_ptr<AppTest::TemporaryHome> home_;
    std::unique_ptr<Sessions> sessions_;
    std::shared_ptr<WalkerPrompts> prompts_ = std::make_shared<WalkerPrompts>();
    std::unique_ptr<QThreadPool> workers_;
    std::unique_ptr<KorvelPodcast::StudioStore> store_;
    std::unique_ptr<KorvelPodcast::StudioApplication> shell_;
    QTimer poller_;
    Clock::time_point topTick_ = Clock::now();
    std::map<QWidget*, int> modalAnswers_;
    std::optional<std::string> wantedEntry_;
    Action* current_ = nullptr;
    bool menuAnswered_ = false;
    // The object name of the menu entry the walk chose last.
    QString chosenEntry_;

    // Undo reference: the session where the history was empty last, and whether it may be compared.
    PodcastCore::Session first_;
    bool historyUsable_ = true;
    std::string lastDocument_;
    // Each window's texts are read again only when what it shows changed.
    std::map<const QWidget*, QString> wordingRead_;
    std::string lastStatus_;
    std::size_t steps_ = 0;
    // Coverage: the names of the steps and menu entries taken in this walk, and of the candidates offered
    // at the last choice (a name not among them belongs to a panel or sheet just shown).
    std::set<std::string> taken_;
    std::set<std::string> offered_;
};

// The studio's environment as the app composes it, on this HOME's settings, with the walk's answers.
KorvelPodcast::StoreEnvironment studioEnvironment(std::shared_ptr<WalkerPrompts> prompts) {
    KorvelPodcast::StoreEnvironment env;
    env.settings = std::make_shared<Platform::IniSettingsStore>(Platform::IniSettingsStore::defaultPath());
    env.recoveryQueue = std::make_shared<PodcastCore::SerialRecoveryQueue>("walker.recovery");
    env.prompts = std::move(prompts);
    env.devices = std::make_shared<KorvelPodcast::AudioDeviceList>();
    KorvelPodcast::composeStoreEnvironment(env);
    return env;
}

void Walk::setUp() {
    home_ = std::make_unique<AppTest::TemporaryHome>();
    sessions_ = std::make_unique<Sessions>(home_->home + "/Dokumente", home_->tmp());
    const std::string document = sessions_->make(sequence_.session);
    prompts_->random = &step_;
    prompts_->sessions = sessions_.get();

    workers_ = std::make_unique<QThreadPool>();
    workers_->setMaxThreadCount(2);
    KorvelPodcast::StoreEnvironment environment = studioEnvironment(prompts_);
    environment.workers = workers_.get();
    // The real scanner over the test plug-in and zam-plugins, when the walk asks for a scan.
    environment.pluginScanner = TestSupport::binDir() + "/Ferrowick";
    environment.pluginRoots = std::vector<std::string>{TestSupport::testPluginsDir(), "/usr/lib/vst3"};
    store_ = std::make_unique<KorvelPodcast::StudioStore>(std::move(environment));

    shell_ = std::make_unique<KorvelPodcast::StudioApplication>(*store_);
    startup(*store_).setFinished(true);
    store_->openProject(document, false);
    settle();
    startup(*store_).setSessionReady(true);
    shell_->updateWindows();
    auto& window = shell_->mainWindow();
    window.show();
    QApplication::setActiveWindow(&window);
    (void)QTest::qWaitForWindowExposed(&window);
    settle();
    if (!store_->projectURL())
        fault("setup", "the seeded session did not open: " + studioStatus(*store_).status());
    lastDocument_ = *store_->projectURL();
    first_ = store_->session();
    std::fprintf(stderr, "walk: opened %s: \"%s\"\n", sequence_.session.c_str(),
                 studioStatus(*store_).status().c_str());
    // What the kind seeded came through the open: a walk on a session that lost it would walk nothing new.
    const auto& opened = store_->session();
    const bool seeded = [&] {
        if (sequence_.session == "multicam")
            return opened.video.enabled && opened.video.multicam.enabled && opened.video.clips.size() == 3;
        if (sequence_.session == "insert")
            return opened.tracks[0].inserts[1].has_value();
        if (sequence_.session == "take")
            return opened.tracks[0].armed && opened.tracks[0].clips.back().name.ends_with(" · Aufnahme");
        return true;
    }();
    if (!seeded)
        fault("setup", "the seeded " + sequence_.session + " session opened without what it seeded");
    // Every third walk starts with the assistant shown, so that its orders come early.
    if (sequence_.seed % 3 == 0)
        if (QAction* assistant = menuItem("Optionen:Assistent ein-/ausblenden"))
            assistant->trigger();
    settle();

#ifdef BRISOLETTE_WALK_PLANTED
    plant(*store_, window);
    settle();
#endif
    QObject::connect(&poller_, &QTimer::timeout, [this] { poll(); });
    poller_.start(25);
}

// The display tick samples the diagnostics on the global pool; a sample still out when the process ends stays
// suspended for good, and the sanitizer reports its frame as a leak. Waits until none is out.
void landDiagnostics(KorvelPodcast::StudioStore& store, QThreadPool& workers) {
    for (auto end = Clock::now() + std::chrono::seconds(10); Clock::now() < end;) {
        workers.waitForDone();
        KorvelPodcast::longJobs().waitForDone();
        QThreadPool::globalInstance()->waitForDone();
        AppTest::drainMainQueue();
        if (!production(store).sampling)
            return;
    }
}

void Walk::tearDown() {
    // A plug-in scan the walk started ends first, as it would before a user quits.
    for (auto end = Clock::now() + std::chrono::seconds(60); store_->isScanningPlugins() && Clock::now() < end;)
        pump(std::chrono::milliseconds(50));
    poller_.stop();
    if (store_)
        store_->setDirty(false); // no question on the way out
    shell_.reset();
    landDiagnostics(*store_, *workers_);
    store_.reset();
    AppTest::drainMainQueue();
}

// Runs the queue for a while, noting each return to the walk's own level (see poll()).
void Walk::pump(std::chrono::milliseconds span) {
    auto end = Clock::now() + span;
    do {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        topTick_ = Clock::now();
    } while (Clock::now() < end);
}

void Walk::settle(std::chrono::milliseconds busyDeadline) {
    auto end = Clock::now() + busyDeadline;
    pump(std::chrono::milliseconds(30));
    while ((store_->isBusy() || store_->isSaving) && Clock::now() < end)
        pump(std::chrono::milliseconds(20));
    if (store_->isBusy() || store_->isSaving) {
        // A job the walk cannot end (a preview playing on, an export of a long session) is cancelled as a
        // user would: Escape; a job that does not end then is a hang.
        QTest::keyClick(&shell_->mainWindow(), Qt::Key_Escape);
        pump(std::chrono::milliseconds(2000));
    }
    AppTest::drainMainQueue(std::chrono::milliseconds(3000));
    topTick_ = Clock::now();
}

// Popups are answered whenever they show; a modal dialog only when it blocks: the walk's own level has
// not run for a while, so a nested event loop runs it. A modal that does not block (a sheet opened with
// open()) is left to the walk's choice of steps.
void Walk::poll() {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        answerMenu(menu);
        return;
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && Clock::now() - topTick_ > std::chrono::milliseconds(250))
        answerModal(modal);
}

void Walk::answerMenu(QMenu* menu) {
    std::vector<QAction*> entries;
    std::string owner = current_ != nullptr ? current_->name() + ":" : std::string("popup:");
    for (QAction* action : menu->actions())
        if (action->isVisible() && action->isEnabled() && !action->isSeparator() && action->menu() == nullptr &&
            (strict || !excluded(owner + plainText(action->text()))))
            entries.push_back(action);
    // Entries not yet taken in this walk first. One draw either way, and also when the entry is given, so
    // that the step's later answers come out as they did.
    std::vector<QAction*> fresh;
    for (QAction* entry : entries)
        if (!taken_.count(owner + plainText(entry->text())))
            fresh.push_back(entry);
    const auto& from = fresh.empty() ? entries : fresh;
    QAction* chosen = from.empty() ? nullptr : from[pick(from.size())];
    if (wantedEntry_) {
        chosen = nullptr;
        for (QAction* entry : entries)
            if (plainText(entry->text()) == *wantedEntry_)
                chosen = entry;
    }
    const bool context = current_ != nullptr && (current_->kind == "context" || current_->kind == "customContext");
    if (context && !menuAnswered_ && chosen != nullptr) {
        current_->fields.resize(current_->kind == "context" ? 4 : 3);
        current_->fields.push_back(plainText(chosen->text()));
        resolved(*current_);
    }
    if (chosen != nullptr && !menuAnswered_) {
        taken_.insert(owner + plainText(chosen->text()));
        // The owner's menu counts as taken once it has no entry left that this walk did not choose.
        if (context && fresh.size() > 1)
            taken_.erase(owner.substr(0, owner.size() - 1));
    }
    menuAnswered_ = true;
    if (chosen != nullptr)
        chosenEntry_ = chosen->objectName();
    wantedEntry_.reset();
    QPointer<QMenu> guard(menu);
    QPointer<QAction> entry(chosen);
    // Outside this timer's slot: the entry may open a dialog whose loop needs the poller again.
    QTimer::singleShot(0, [guard, entry] {
        if (!guard)
            return;
        if (!entry) {
            guard->close();
            return;
        }
        std::fprintf(stderr, "walk: menu entry \"%s\"\n", plainText(entry->text()).c_str());
        QTest::mouseClick(guard, Qt::LeftButton, {}, guard->actionGeometry(entry).center());
        if (guard && guard->isVisible())
            guard->close();
    });
}

void Walk::answerModal(QWidget* modal) {
    int& answers = modalAnswers_[modal];
    ++answers;
    QPointer<QWidget> guard(modal);
    if (answers > 4) {
        // A dialog that keeps refusing the walk's answers is cancelled.
        QTimer::singleShot(0, [guard] {
            if (auto* dialog = qobject_cast<QDialog*>(guard.data()))
                dialog->reject();
            else if (guard)
                guard->close();
        });
        return;
    }
    auto values = valueTable();
    for (auto* field : modal->findChildren<QLineEdit*>())
        if (shown(field) && !field->isReadOnly() && pick(2) == 0)
            field->setText(QString::fromStdString(values[pick(values.size())]));
    std::vector<QAbstractButton*> buttons;
    for (auto* button : modal->findChildren<QAbstractButton*>())
        if (shown(button))
            buttons.push_back(button);
    QPointer<QAbstractButton> button(buttons.empty() ? nullptr : buttons[pick(buttons.size())]);
    QTimer::singleShot(0, [guard, button] {
        if (button) {
            std::fprintf(stderr, "walk: dialog button \"%s\"\n", plainText(button->text()).c_str());
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        } else if (auto* dialog = qobject_cast<QDialog*>(guard.data())) {
            dialog->reject();
        }
    });
}

void Walk::menuItems(QMenu* menu, const std::string& prefix,
                     std::vector<std::pair<std::string, QAction*>>& out) const {
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || !action->isVisible())
            continue;
        std::string path = prefix + ":" + plainText(action->text());
        if (action->menu() != nullptr)
            menuItems(action->menu(), path, out);
        else
            out.push_back({path, action});
    }
}

QAction* Walk::menuItem(const std::string& path) const {
    std::vector<std::pair<std::string, QAction*>> items;
    for (QAction* top : shell_->mainWindow().studioMenuBar()->actions())
        if (top->menu() != nullptr)
            menuItems(top->menu(), plainText(top->text()), items);
    for (auto& [name, action] : items)
        if (name == path)
            return action;
    return nullptr;
}

QWidget* Walk::findWidget(const std::string& window, const std::string& name, std::size_t index,
                          const std::function<bool(QWidget*)>& kind) const {
    std::size_t seen = 0;
    for (QWidget* top : walkWindows()) {
        if (windowName(top) != window)
            continue;
        for (QWidget* child : top->findChildren<QWidget*>())
            if (shown(child) && kind(child) && widgetName(child) == name && seen++ == index)
                return child;
    }
    return nullptr;
}

QWidget* Walk::findOwner(const std::string& className, std::size_t index) const {
    std::size_t seen = 0;
    for (QWidget* top : walkWindows())
        for (QWidget* child : top->findChildren<QWidget*>())
            if (shown(child) && className == child->metaObject()->className() && seen++ == index)
                return child;
    return nullptr;
}

bool isButton(QWidget* w) {
    return qobject_cast<QAbstractButton*>(w) != nullptr;
}
bool isField(QWidget* w) {
    if (qobject_cast<QAbstractSpinBox*>(w) != nullptr)
        return true;
    auto* line = qobject_cast<QLineEdit*>(w);
    return line != nullptr && !line->isReadOnly() && qobject_cast<QAbstractSpinBox*>(w->parentWidget()) == nullptr;
}

// The panel a control belongs to: the class of its nearest ancestor that is one of the studio's own
// widgets (a track header, the transport, the side column), else the top-most ancestor below its window.
std::string panelOf(QWidget* widget, QWidget* top) {
    QWidget* outer = nullptr;
    for (QWidget* w = widget->parentWidget(); w != nullptr && w != top; w = w->parentWidget()) {
        const char* name = w->metaObject()->className();
        if (name[0] != 'Q')
            return name;
        outer = w;
    }
    return outer != nullptr ? outer->metaObject()->className() : std::string();
}

// The candidates of this moment, in groups, and in each group by panel: a group is chosen first so that a
// hundred buttons do not drown the menus, then a panel, so that the timeline's many track headers do not
// drown a panel of two buttons. In both, what this walk has not taken yet comes first, and the controls of
// a panel or sheet that the last step showed get a group of their own.
Action Walk::choose() {
    std::map<std::string, std::map<std::string, std::vector<Action>>> groups;
    auto add = [&](const std::string& group, Action action, const std::string& panel = {}) {
        if (!excluded(action.name()))
            groups[group][panel].push_back(std::move(action));
    };
    const bool modal = QApplication::activeModalWidget() != nullptr;
    if (!modal) {
        std::vector<std::pair<std::string, QAction*>> items;
        for (QAction* top : shell_->mainWindow().studioMenuBar()->actions())
            if (top->menu() != nullptr)
                menuItems(top->menu(), plainText(top->text()), items);
        for (auto& [path, action] : items) {
            if (!action->isEnabled())
                continue;
            // Undo, redo, save and save as come between the other steps often, as a user's do.
            if (path == "Bearbeiten:Rückgängig" || path == "Bearbeiten:Wiederholen")
                add("history", Action{"menu", 0, {path}});
            else if (path == "Datei:Projekt sichern" || path == "Datei:Projekt sichern unter …")
                add("save", Action{"menu", 0, {path}});
            add("menu", Action{"menu", 0, {path}});
            if (!action->shortcut().isEmpty())
                add("shortcut", Action{"key", 0, {action->shortcut().toString(QKeySequence::PortableText).toStdString()}});
        }
        add("reopen", Action{"reopen", 0, {}});
        // Late in a walk, so that a crash ends it after most of its steps were taken.
        if (steps_ >= 30)
            add("crash", Action{"crash", 0, {}});
        add("history", Action{"key", 0, {"Ctrl+Z"}});
        add("history", Action{"key", 0, {"Ctrl+Shift+Z"}});
        add("save", Action{"key", 0, {"Ctrl+S"}});
        for (QWidget* top : walkWindows())
            if (top != &shell_->mainWindow()) {
                add("close", Action{"closeWindow", 0, {windowName(top)}});
                add("close", Action{"closeKeys", 0, {windowName(top)}});
            }
    } else {
        // A sheet with many buttons must not hold the walk: leaving it is a step of its own.
        add("leave", Action{"leave", 0, {windowName(QApplication::activeModalWidget())}});
    }
    for (const char* key : editorKeys())
        add("key", Action{"key", 0, {key}});
    std::map<std::string, std::size_t> owners, buttons, fields;
    // Text typed into the assistant's order after a click on a button of the studio window.
    auto* order = shell_->mainWindow().findChild<QWidget*>(QStringLiteral("assistantOrder"));
    const bool orderShown = !modal && shown(order);
    QWidget* orderPanel = nullptr;
    for (QWidget* w = orderShown ? order->parentWidget() : nullptr; w != nullptr && orderPanel == nullptr;
         w = w->parentWidget())
        if (w->inherits("KorvelPodcast::AssistantPanel") || w->parentWidget() == &shell_->mainWindow())
            orderPanel = w;
    if (!modal && undoCounts(*store_).undoCount() > 0)
        if (QAction* saveAs = menuItem("Datei:Projekt sichern unter …"); saveAs != nullptr && saveAs->isEnabled())
            add("save", Action{"saveAsAcrossHistory", 0, {}});
    for (QWidget* top : walkWindows()) {
        for (QWidget* child : top->findChildren<QWidget*>()) {
            if (!shown(child))
                continue;
            const std::string className = child->metaObject()->className();
            for (const char* owner : contextOwners())
                if (className == owner) {
                    std::size_t index = owners[className]++;
                    add("context", Action{"context", 0, {className, std::to_string(index),
                                                         std::to_string(std::size_t(random_() % 1000)),
                                                         std::to_string(std::size_t(random_() % 1000))}});
                    if (className == "KorvelPodcast::AudioLane" || className == "KorvelPodcast::TimeRuler")
                        add("drag", Action{"drag", 0, {className, std::to_string(index),
                                                       std::to_string(std::size_t(random_() % 1000)),
                                                       std::to_string(std::size_t(random_() % 1000)),
                                                       std::to_string(int(random_() % 401) - 200),
                                                       std::to_string(int(random_() % 121) - 60)}});
                }
            if (child->contextMenuPolicy() == Qt::CustomContextMenu) {
                std::string key = windowName(top) + "\t" + widgetName(child);
                add("customContext",
                    Action{"customContext", 0, {windowName(top), widgetName(child), std::to_string(buttons[key + "c"]++)}},
                    panelOf(child, top));
            }
            const std::string key = windowName(top) + "\t" + widgetName(child);
            if (className == "KorvelPodcast::NumericField" && child->isEnabled())
                add("number", Action{"number", 0, {windowName(top), widgetName(child), std::to_string(fields[key + "n"]++)}},
                    panelOf(child, top));
            if (isButton(child) && orderShown && top == &shell_->mainWindow() &&
                (orderPanel == nullptr || !orderPanel->isAncestorOf(child)))
                add("typing", Action{"typing", 0, {windowName(top), widgetName(child), std::to_string(buttons[key + "t"]++)}},
                    panelOf(child, top));
            // Grouped by window, so that one crowded window does not drown the others.
            if (isButton(child))
                add("button " + windowName(top),
                    Action{"button", 0, {windowName(top), widgetName(child), std::to_string(buttons[key]++)}},
                    panelOf(child, top));
            else if (isField(child) && child->objectName() == QLatin1String("assistantOrder"))
                add("assistant", Action{"field", 0, {windowName(top), widgetName(child), std::to_string(fields[key]++)}});
            else if (isField(child))
                add("field " + windowName(top),
                    Action{"field", 0, {windowName(top), widgetName(child), std::to_string(fields[key]++)}},
                    panelOf(child, top));
        }
    }
    // The controls of what the last step showed: a panel's buttons, a sheet's fields, a new context owner.
    std::set<std::string> offered;
    std::vector<Action> shownNow;
    for (auto& [group, panels] : groups)
        for (auto& [panel, list] : panels)
            for (const auto& action : list) {
                const std::string name = action.name();
                const bool control = action.kind == "button" || action.kind == "field" ||
                                     action.kind == "context" || action.kind == "customContext";
                if (control && !offered_.empty() && !offered_.count(name) && !taken_.count(name))
                    shownNow.push_back(action);
                offered.insert(name);
            }
    offered_ = std::move(offered);
    if (!shownNow.empty())
        groups["shown"][""] = std::move(shownNow);

    // Weights: the window's own controls most, menus and keys next.
    static const std::map<std::string, int> weight = {{"menu", 6},   {"shortcut", 2}, {"key", 3},
                                                      {"context", 6}, {"drag", 3},    {"button", 4},
                                                      {"field", 2},  {"reopen", 1},  {"crash", 1}, {"leave", 3},
                                                      {"customContext", 2}, {"history", 3}, {"save", 2},
                                                      {"assistant", 3}, {"shown", 8},
                                                      {"number", 2}, {"typing", 2},
                                                      {"close", 2}};
    auto weightOf = [](const std::string& group) { return weight.at(group.substr(0, group.find(' '))); };
    auto open = [&](const std::vector<Action>& list) {
        return std::any_of(list.begin(), list.end(), [&](const Action& a) { return !taken_.count(a.name()); });
    };
    int total = 0;
    for (auto& [group, panels] : groups)
        total += weightOf(group);
    int roll = int(random_() % std::uint64_t(std::max(total, 1)));
    for (auto& [group, panels] : groups) {
        roll -= weightOf(group);
        if (roll >= 0)
            continue;
        // A panel with something not taken yet, then such a step in it; else any.
        std::vector<const std::vector<Action>*> lists;
        for (auto& [panel, list] : panels)
            if (open(list))
                lists.push_back(&list);
        if (lists.empty())
            for (auto& [panel, list] : panels)
                lists.push_back(&list);
        const auto& list = *lists[random_() % lists.size()];
        std::vector<const Action*> untaken;
        for (const auto& a : list)
            if (!taken_.count(a.name()))
                untaken.push_back(&a);
        Action action = untaken.empty() ? list[random_() % list.size()] : *untaken[random_() % untaken.size()];
        action.seed = random_();
        taken_.insert(action.name());
        return action;
    }
    return Action{"key", random_(), {"Escape"}};
}

void Walk::execute(Action& action) {
    step_.seed(action.seed);
    current_ = &action;
    menuAnswered_ = false;
    wantedEntry_.reset();
    auto& f = action.fields;
    auto index = [&](std::size_t i) { return i < f.size() ? std::size_t(std::stoul(f[i])) : 0; };
    auto window = [&]() -> QWindow* {
        QWidget* target = QApplication::activeModalWidget();
        if (target == nullptr)
            target = QApplication::activeWindow();
        if (target == nullptr)
            target = &shell_->mainWindow();
        return target->window()->windowHandle();
    };
    if (action.kind == "menu") {
        if (QAction* item = menuItem(f.at(0)); item != nullptr && item->isEnabled())
            item->trigger();
    } else if (action.kind == "key") {
        QKeySequence sequence = QKeySequence::fromString(QString::fromStdString(f.at(0)), QKeySequence::PortableText);
        if (!sequence.isEmpty())
            if (QWindow* target = window()) {
                auto combination = sequence[0];
                QTest::keyClick(target, combination.key(), combination.keyboardModifiers());
            }
    } else if (action.kind == "context" || action.kind == "drag") {
        QWidget* owner = findOwner(f.at(0), index(1));
        if (owner == nullptr)
            return;
        QRect area = owner->visibleRegion().boundingRect();
        if (area.isEmpty())
            return;
        QPoint at(area.left() + int(area.width() * index(2) / 1000), area.top() + int(area.height() * index(3) / 1000));
        if (action.kind == "context") {
            if (f.size() > 4)
                wantedEntry_ = f[4];
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, owner->mapToGlobal(at));
            QApplication::sendEvent(owner, &event);
        } else {
            const int dx = std::stoi(f.at(4)), dy = std::stoi(f.at(5));
            QPointer<QWidget> guard(owner);
            QTest::mousePress(owner, Qt::LeftButton, {}, at);
            for (int i = 1; i <= 4 && guard; ++i)
                QTest::mouseMove(owner, at + QPoint(dx * i / 4, dy * i / 4));
            if (guard)
                QTest::mouseRelease(owner, Qt::LeftButton, {}, at + QPoint(dx, dy));
        }
    } else if (action.kind == "customContext") {
        QWidget* owner = findWidget(f.at(0), f.at(1), index(2), [](QWidget*) { return true; });
        if (owner == nullptr)
            return;
        if (f.size() > 3)
            wantedEntry_ = f[3];
        QPoint at = owner->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, owner->mapToGlobal(at));
        QApplication::sendEvent(owner, &event);
    } else if (action.kind == "button") {
        QWidget* button = findWidget(f.at(0), f.at(1), index(2), isButton);
        if (button != nullptr)
            clickButton(button);
        else
            std::fprintf(stderr, "walk: no such button now\n");
    } else if (action.kind == "field") {
        QWidget* field = findWidget(f.at(0), f.at(1), index(2), isField);
        if (field == nullptr)
            return;
        auto values = valueTable();
        // The assistant's order field gets orders too, most of the time.
        const bool order = field->objectName() == QLatin1String("assistantOrder");
        if (order)
            for (const char* text : assistantOrders())
                values.push_back(text);
        // Drawn also in a replay, so that the step's later answers come out as they did.
        const std::size_t drawn = order && pick(4) != 0 ? valueTable().size() + pick(assistantOrders().size())
                                                        : pick(values.size());
        std::size_t value = f.size() > 3 ? index(3) % values.size() : drawn;
        if (f.size() <= 3) {
            f.push_back(std::to_string(value));
            resolved(action);
        }
        QPointer<QWidget> guard(field);
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        const std::string& text = values[value];
        if (text.size() > 40) {
            // Typed in one go: two thousand key events prove nothing more than the text itself.
            QLineEdit* line = qobject_cast<QLineEdit*>(field);
            if (line == nullptr)
                line = field->findChild<QLineEdit*>();
            if (line != nullptr)
                line->setText(QString::fromStdString(text));
        } else if (text.empty()) {
            QTest::keyClick(field, Qt::Key_Backspace);
        } else {
            // QTest knows key codes for ASCII only; other characters arrive as text, as an input method
            // would send them.
            for (QChar c : QString::fromStdString(text)) {
                if (!guard)
                    break;
                if (c.unicode() < 0x80)
                    QTest::keyClick(guard, char(c.unicode()));
                else
                    QTest::sendKeyEvent(QTest::Click, guard, Qt::Key_unknown, QString(c), Qt::NoModifier);
            }
        }
        if (guard)
            QTest::keyClick(guard, Qt::Key_Return);
        // An order's first Return shows its plan, the second runs it.
        if (order && guard && pick(3) != 0) {
            settle();
            if (guard)
                QTest::keyClick(guard, Qt::Key_Return);
        }
        if (guard && pick(2) == 0)
            QTest::keyClick(guard, Qt::Key_Tab);
    } else if (action.kind == "number") {
        typeNumber(action);
    } else if (action.kind == "typing") {
        typeAfterClick(action);
    } else if (action.kind == "saveAsAcrossHistory") {
        saveAsAcrossHistory(action);
    } else if (action.kind == "leave") {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || windowName(modal) != f.at(0))
            return;
        for (auto* button : modal->findChildren<QAbstractButton*>()) {
            const std::string text = plainText(button->text());
            if (shown(button) && (text == "Schließen" || text == "Abbrechen" || text == "Fertig")) {
                QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
                return;
            }
        }
        QTest::keyClick(modal, Qt::Key_Escape);
    } else if (action.kind == "closeKeys") {
        closeByKeys(action);
    } else if (action.kind == "closeWindow") {
        for (QWidget* top : walkWindows())
            if (top != &shell_->mainWindow() && windowName(top) == f.at(0)) {
                top->close();
                return;
            }
    } else if (action.kind == "crash") {
        crashHere();
    } else if (action.kind == "reopen") {
        if (QAction* close = menuItem("Datei:Projekt schließen"); close != nullptr && close->isEnabled())
            close->trigger();
        settle();
        if (!store_->projectURL() && store_->canEdit())
            store_->openProject(lastDocument_, false);
    }
}

namespace {

void typeText(QWidget* target, const std::string& text) {
    QPointer<QWidget> guard(target);
    for (QChar c : QString::fromStdString(text)) {
        if (!guard)
            return;
        if (c.unicode() < 0x80)
            QTest::keyClick(guard, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, guard, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

} // namespace

// The bad-value table typed into a numeric field. What the field refuses (by what the field is: a length
// is more than zero, positions, offsets and fades are not negative, no field takes a non-finite number)
// leaves the session as it was and says so in the status line, naming the field.
void Walk::typeNumber(Action& action) {
    auto& f = action.fields;
    static const std::vector<std::string> bad = {"-0", "\u22126", "1e309", "NaN", "-1"};
    static const std::set<std::string> positive = {"clipLength"};
    static const std::set<std::string> nonNegative = {"clipPosition", "clipOffset", "clipFadeIn", "clipFadeOut",
                                                      "chapterPosition", "rangeStart", "rangeEnd"};
    QWidget* box = findWidget(f.at(0), f.at(1), f.size() > 2 ? std::stoul(f[2]) : 0,
                              [](QWidget* w) { return w->inherits("KorvelPodcast::NumericField"); });
    const std::size_t drawn = pick(bad.size());
    const std::size_t value = f.size() > 3 ? std::stoul(f[3]) % bad.size() : drawn;
    if (f.size() <= 3) {
        f.push_back(std::to_string(value));
        resolved(action);
    }
    auto* edit = box != nullptr ? box->findChild<QLineEdit*>() : nullptr;
    if (!shown(edit) || edit->isReadOnly())
        return;
    const std::string& text = bad[value];
    const std::string name = box->objectName().toStdString();
    const bool sign = text.front() == '-' || text.rfind("\u2212", 0) == 0;
    const bool refused = text == "NaN" || text == "1e309" || (sign && (positive.count(name) || nonNegative.count(name)));
    // Taking the focus commits what the field left behind holds (a value an earlier step typed): that edit is
    // the earlier step's, so the refusal is judged from here.
    QPointer<QLineEdit> field(edit);
    edit->setFocus();
    settle();
    if (!shown(field))
        return;
    const PodcastCore::Session before = store_->session();
    studioStatus(*store_).setStatus("");
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    typeText(edit, text);
    if (edit)
        QTest::keyClick(edit, Qt::Key_Return);
    settle();
    if (!refused)
        return;
    if (!(store_->session() == before))
        fault("refusal", "\"" + text + "\" typed into " + name + " changed the session: " +
                             sessionDiff(before, store_->session()));
    const std::string label = "„" + edit->accessibleName().toStdString() + "“";
    if (studioStatus(*store_).status().find(label) == std::string::npos)
        fault("refusal-text", "\"" + text + "\" typed into " + name + " was refused without naming " + label +
                                  " (status \"" + studioStatus(*store_).status() + "\")");
}

std::string describe(QWidget* widget) {
    return widget == nullptr ? std::string("nothing")
                             : std::string(widget->metaObject()->className()) + " \"" +
                                   widget->objectName().toStdString() + "\"";
}

// A click on a control that takes no keyboard leaves the keys where they were: never nowhere while the
// control they were in still shows, and never in the timeline when they were elsewhere (the command focus
// chip hands them there on purpose).
void Walk::clickButton(QWidget* button) {
    const bool takesKeys = (button->focusPolicy() & Qt::ClickFocus) != 0;
    QPointer<QWidget> before = QApplication::focusWidget();
    QPointer<QWidget> window = QApplication::activeWindow();
    const bool inTimeline = before && KorvelPodcast::answersEditorKeys(before);
    const std::string name = widgetName(button);
    chosenEntry_.clear();
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    // The command focus chip, also as the entry of the tools' overflow menu, hands the keys to the timeline.
    const bool chip = button->objectName() == QLatin1String("commandFocus") ||
                      chosenEntry_ == QLatin1String("commandFocusEntry");
    // A job the click started (consolidation) makes the studio busy and disables its fields: a disabled field
    // gives up the keys, as Qt's rule is, so where they went says nothing about the click.
    const bool busied = store_->isBusy();
    settle();
    if (takesKeys || busied || !before || !window || QApplication::activeWindow() != window ||
        QApplication::activeModalWidget() != nullptr || QApplication::activePopupWidget() != nullptr)
        return;
    QWidget* now = QApplication::focusWidget();
    if (now == nullptr && shown(before))
        fault("keys", "a click on \"" + name + "\" left the keys nowhere (they were in " + describe(before) + ")");
    if (now != nullptr && !inTimeline && !chip && KorvelPodcast::answersEditorKeys(now))
        fault("keys", "a click on \"" + name + "\" handed the keys to the timeline (they were in " +
                          describe(before) + ")");
}

// An order begun in the assistant's field, a click on a button of the studio window (a header, the side
// column, a bar), then Ctrl+A, Backspace and letters that are tool, split and solo keys: unless the click
// left the keyboard in the timeline, the keys change nothing of the session.
void Walk::typeAfterClick(Action& action) {
    auto& f = action.fields;
    QPointer<QWidget> field(shell_->mainWindow().findChild<QWidget*>(QStringLiteral("assistantOrder")));
    if (!shown(field))
        return;
    QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
    typeText(field, "Spur");
    QWidget* button = findWidget(f.at(0), f.at(1), f.size() > 2 ? std::stoul(f[2]) : 0, isButton);
    if (button == nullptr || !field)
        return;
    clickButton(button);
    if (QApplication::activeModalWidget() != nullptr || QApplication::activePopupWidget() != nullptr ||
        QApplication::activeWindow() != &shell_->mainWindow() || !store_->canEdit())
        return;
    const PodcastCore::Session before = store_->session();
    QWidget* focus = QApplication::focusWidget();
    const bool timeline = focus != nullptr && KorvelPodcast::answersEditorKeys(focus);
    QWindow* window = shell_->mainWindow().windowHandle();
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_Backspace);
    for (char letter : {'b', 's', 't', 'x'})
        QTest::keyClick(window, letter);
    settle();
    if (!timeline && !(store_->session() == before))
        fault("typing", "Ctrl+A, Backspace and letters after a click on \"" + f.at(1) +
                            "\" changed the session (the keyboard was in " + describe(focus) + "): " +
                            sessionDiff(before, store_->session()));
}

// Every window but the studio's closes by Escape or Ctrl+W, as the user would press them in it.
void Walk::closeByKeys(const Action& action) {
    QWidget* target = nullptr;
    for (QWidget* top : walkWindows())
        if (top != &shell_->mainWindow() && windowName(top) == action.fields.at(0))
            target = top;
    if (target == nullptr || QApplication::activeModalWidget() != nullptr)
        return;
    QPointer<QWidget> window(target);
    // Escape, then the platform's close chords (Ctrl+W on Debian's desktops; offscreen Ctrl+F4, then Ctrl+W).
    std::vector<QKeyCombination> keys{QKeyCombination(Qt::Key_Escape)};
    for (const QKeySequence& chord : QKeySequence::keyBindings(QKeySequence::Close))
        keys.push_back(chord[0]);
    for (const QKeyCombination key : keys) {
        if (!window || !window->isVisible())
            break;
        window->activateWindow();
        QApplication::setActiveWindow(window);
        QTest::keyClick(window->windowHandle(), key.key(), key.keyboardModifiers());
        settle();
    }
    if (window && window->isVisible())
        fault("close", "\"" + action.fields.at(0) + "\" closes by neither Escape nor Ctrl+W");
    // As the window manager does once a window is gone; the offscreen platform leaves none active.
    if (QApplication::activeWindow() == nullptr)
        QApplication::setActiveWindow(&shell_->mainWindow());
}

// No window opens over the studio's menu bar.
void Walk::checkPlacement() {
    QMenuBar* bar = shell_->mainWindow().studioMenuBar();
    if (bar == nullptr || !bar->isVisible())
        return;
    const QRect menu(bar->mapToGlobal(QPoint(0, 0)), bar->size());
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top != &shell_->mainWindow() && top->isVisible() && !top->isModal() &&
            qobject_cast<QMenu*>(top) == nullptr && !top->inherits("QTipLabel") &&
            top->windowType() != Qt::Popup && top->windowType() != Qt::ToolTip &&
            top->frameGeometry().intersects(menu))
            fault("placement", "\"" + windowName(top) + "\" opens over the menu bar");
}

// A real crash (SIGKILL, nothing of the process runs on) once the working copy holds the last commit: the
// parent then starts a second child on the same HOME that takes the start's recovery offer and compares what it
// brings back with the session as it was here.
void Walk::crashHere() {
    if (store_->isBusy() || store_->isSaving || !store_->canEdit() || QApplication::activeModalWidget() != nullptr)
        return;
    store_->recoveryWriter()->flush();
    const std::string expected = home_->home + "/walker-expected.json";
    std::ofstream(expected, std::ios::binary) << PodcastCore::SessionDocument::encode(store_->session());
    std::printf("WALK-STEPS %zu\nWALK-CRASH\t%s\t%s\t%s\n", steps_ + 1, home_->home.c_str(), expected.c_str(),
                store_->projectURL().value_or("-").c_str());
    std::fflush(stdout);
    std::fflush(stderr);
    ::kill(::getpid(), SIGKILL);
}

// Undo a few steps, save as, redo them, save in place: the copy holds what redo brings back, so the save
// succeeds and the document opens as the session.
void Walk::saveAsAcrossHistory(Action&) {
    const std::size_t wanted = 1 + pick(3);
    std::size_t undone = 0;
    for (; undone < wanted && undoCounts(*store_).undoCount() > 0 && store_->canEdit(); ++undone) {
        store_->undo();
        settle();
    }
    QAction* saveAs = menuItem("Datei:Projekt sichern unter …");
    if (saveAs == nullptr || !saveAs->isEnabled())
        return;
    saveAs->trigger();
    settle();
    // As between steps: the history starts again where it is empty.
    if (undoCounts(*store_).undoCount() == 0)
        first_ = store_->session();
    for (std::size_t i = 0; i < undone && undoCounts(*store_).redoCount() > 0 && store_->canEdit(); ++i) {
        store_->redo();
        settle();
    }
    if (!store_->canEdit() || QApplication::activeModalWidget() != nullptr)
        return;
    const Action save{"key", 0, {"Ctrl+S"}};
    store_->saveProject(false);
    settle();
    checkSave(save, true);
}

bool Walk::saveLike(const Action& action) const {
    const auto& f = action.fields;
    if (f.empty())
        return false;
    if (action.kind == "menu")
        return f[0] == "Datei:Projekt sichern";
    if (action.kind == "key")
        return f[0] == "Ctrl+S";
    if (action.kind == "button")
        return f.size() > 1 && f[1] == "save";
    return false;
}

void Walk::checkSave(const Action& action, bool couldEdit) {
    if (!saveLike(action) || !couldEdit || !store_->projectURL())
        return;
    if (store_->dirty()) {
        const std::string reason = studioStatus(*store_).status();
        if (reason.empty())
            fault("save-reason", "a save failed without a reason (" + action.name() + ")");
        // Nothing the walk did stands in the way of a save in place: the retry must succeed.
        store_->saveProject(false);
        settle();
        if (store_->dirty())
            fault("save", "the save and its retry failed: \"" + reason + "\", then \"" +
                              studioStatus(*store_).status() + "\"");
    }
    PodcastCore::Session saved;
    try {
        saved = PodcastCore::ProjectFiles::load(*store_->projectURL());
    } catch (const std::exception& error) {
        fault("reopen", std::string("the saved document does not open: ") + error.what());
    }
    if (!(saved == store_->session()))
        fault("reopen", "the saved document differs from the session: " + sessionDiff(store_->session(), saved));
}

// The controls that follow canEdit(), by their objectNames in the studio window.
void Walk::checkControls() {
    if (QApplication::activeModalWidget() != nullptr || QApplication::activePopupWidget() != nullptr)
        return;
    const bool editable = store_->canEdit();
    for (const char* name : {"open", "save", "autoProduction", "modeSlip", "modeShuffle"}) {
        auto* control = shell_->mainWindow().findChild<QWidget*>(QString::fromLatin1(name));
        if (control == nullptr || !control->isVisible())
            continue;
        if (control->isEnabled() != editable)
            fault("can-edit", std::string("\"") + name + "\" is " + (control->isEnabled() ? "enabled" : "disabled") +
                                  " while canEdit() is " + (editable ? "true" : "false"));
    }
}

void Walk::checkFocus() {
    QWidget* active = QApplication::activeWindow();
    QWidget* focus = QApplication::focusWidget();
    if (active == nullptr || focus == nullptr || QApplication::activePopupWidget() != nullptr)
        return;
    if (!focus->isVisible())
        fault("focus", std::string("the focus is in a hidden ") + focus->metaObject()->className() + " \"" +
                           focus->objectName().toStdString() + "\"");
    if (focus->window() != active)
        fault("focus", std::string("the focus is in ") + focus->metaObject()->className() +
                           " of another window than the active one");
}

// Every window, sheet and menu the walk opens shows German texts: numbers with a decimal comma and a true minus
// whatever the locale, no English word, and the keys the key table gives the actions its hints name.
void Walk::checkWording() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        QString shown = window->windowTitle();
        for (const QWidget* w : window->findChildren<QWidget*>())
            if (w->isVisible())
                shown += QString::number(reinterpret_cast<quintptr>(w), 36);
        if (wordingRead_[window] == shown)
            continue;
        wordingRead_[window] = shown;
        // The walk's own typed values and the session's names are the user's words.
        QStringList typed;
        for (const std::string& value : valueTable())
            if (value.find_first_not_of(' ') != std::string::npos)
                typed << QString::fromStdString(value);
        for (const char* order : assistantOrders())
            typed << QString::fromUtf8(order);
        for (const auto& track : store_->session().tracks)
            if (!track.name.empty())
                typed << QString::fromStdString(track.name);
        // The key table as "Hilfe › Tastaturkürzel" shows it now: the walk may have changed the set.
        const LayoutAudit::KeyTable keys =
            LayoutAudit::keyTable(KorvelPodcast::shortcutRows(*store_, shell_->mainWindow().studioMenuBar()));
        const auto found = LayoutAudit::wordingOf(window, window->windowTitle().toStdString(), typed, &keys);
        if (!found.empty())
            fault(found.front().kind, found.front().path + ": " + found.front().detail);
    }
}

void Walk::check(const Action& action, const PodcastCore::Session&, bool couldEdit) {
    if (!pendingWarning.empty())
        fault("qt-warning", pendingWarning);
    checkSave(action, couldEdit);
    checkControls();
    checkFocus();
    checkWording();
    checkPlacement();
    if (store_->projectURL() && *store_->projectURL() != lastDocument_)
        lastDocument_ = *store_->projectURL();
    // The history starts again where it is empty (open, close, a new session).
    if (undoCounts(*store_).undoCount() == 0) {
        first_ = store_->session();
        historyUsable_ = true;
    }
    if (undoCounts(*store_).undoCount() >= std::int64_t(KorvelPodcast::UndoHistory::limit))
        historyUsable_ = false;
}

void Walk::checkHistory() {
    if (!historyUsable_ || !store_->canEdit() || QApplication::activeModalWidget() != nullptr)
        return;
    // The last session is the tip of the history: steps undone by the walk are redone first.
    for (int i = 0; i < 60 && undoCounts(*store_).redoCount() > 0; ++i) {
        store_->redo();
        settle();
    }
    if (!historyUsable_)
        return;
    const PodcastCore::Session last = store_->session();
    for (int i = 0; i < 60 && undoCounts(*store_).undoCount() > 0; ++i) {
        store_->undo();
        settle();
    }
    if (!(store_->session() == first_))
        fault("undo", "undo all the way does not give the first session: " + sessionDiff(first_, store_->session()));
    for (int i = 0; i < 60 && undoCounts(*store_).redoCount() > 0; ++i) {
        store_->redo();
        settle();
    }
    if (!(store_->session() == last))
        fault("redo", "redo all the way does not give the last session: " + sessionDiff(last, store_->session()));
}

int Walk::run() {
    setUp();
    const auto start = Clock::now();
    const std::size_t total = sequence_.actions.size() + randomSteps_;
    for (std::size_t i = 0; i < total; ++i) {
        Action action = i < sequence_.actions.size() ? sequence_.actions[i] : choose();
        record_ << "P\t" << action.line() << "\n";
        record_.flush();
        std::fprintf(stderr, "walk: step %zu %s\n", i, action.line().c_str());
        if (!strict && excluded(action.name()))
            continue;
        const PodcastCore::Session before = store_->session();
        const bool couldEdit = store_->canEdit();
        execute(action);
        settle();
        current_ = nullptr;
        if (studioStatus(*store_).status() != lastStatus_) {
            lastStatus_ = studioStatus(*store_).status();
            std::fprintf(stderr, "walk: status \"%s\"\n", lastStatus_.c_str());
        }
        check(action, before, couldEdit);
        ++steps_;
    }
    checkHistory();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("WALK-STEPS %zu\nWALK-SECONDS %.2f\n", steps_, seconds);
    std::fflush(stdout);
    tearDown();
    if (!pendingWarning.empty())
        fault("qt-warning", "at the end: " + pendingWarning);
    return 0;
}

} // namespace

// The start after the crash: HOME as the crashed child left it. The offer of earlier work must bring back the
// session as it was; without an offer the session's own document must hold it.
int recoverMain(int argc, char** argv) {
    if (argc < 5)
        return 2;
    const std::string home = argv[2], expectedFile = argv[3], document = argv[4];
    for (const auto& [name, value] :
         std::vector<std::pair<const char*, std::string>>{{"HOME", home},
                                                          {"XDG_DATA_HOME", home + "/.local/share"},
                                                          {"XDG_CONFIG_HOME", home + "/.config"},
                                                          {"XDG_CACHE_HOME", home + "/.cache"},
                                                          {"XDG_RUNTIME_DIR", home + "/run"},
                                                          {"TMPDIR", home + "/tmp"}})
        ::setenv(name, value.c_str(), 1);
    ::setenv("BRISOLETTE_AUDIO", "null", 1);
    qInstallMessageHandler(messageHandler);
    strict = true;
    const PodcastCore::Session expected = PodcastCore::SessionDocument::decode(TestSupport::readFile(expectedFile));
    auto prompts = std::make_shared<WalkerPrompts>();
    QThreadPool workers;
    KorvelPodcast::StoreEnvironment environment = studioEnvironment(prompts);
    environment.workers = &workers;
    KorvelPodcast::StudioStore store(std::move(environment));
    startup(store).setFinished(true);
    // The session's own folder: an offer of another session's older work (the original left by a Save As)
    // does not stand for this one.
    const auto rootOf = [](const std::string& path) -> std::optional<std::string> {
        try {
            return PodcastCore::SessionPaths::lexicallyNormal(PodcastCore::SessionPaths::root(path));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    const auto offer = store.recoveryURL();
    // With no session open at the crash (its project closed), an offer is the closed session's work, which
    // the close alert says it keeps ("Die lokale Wiederherstellung ist vorhanden."): nothing stands for it.
    const bool ownOffer = offer && document != "-" && rootOf(*offer) == rootOf(document);
    if (offer)
        std::fprintf(stderr, "walk: recovery offered: %s\n", offer->c_str());
    if (document != "-" && KorvelPodcast::RecentSessions::isTemporary(document)) {
        // The studio keeps no session of the temporary folder in its list, so none is offered; the session's
        // own working copy must still hold the work.
        PodcastCore::Session working;
        try {
            working = PodcastCore::ProjectFiles::loadWorking(PodcastCore::SessionPaths::root(document));
        } catch (const std::exception& error) {
            fault("recovery", std::string("the working copy of a session in the temporary folder does not open: ") +
                                  error.what());
        }
        if (!(working == expected))
            fault("recovery", "the working copy lacks the last work before the crash: " +
                                  sessionDiff(expected, working));
    } else if (ownOffer) {
        store.openProject(*offer, true);
        const auto end = Clock::now() + std::chrono::seconds(60);
        while ((store.isBusy() || store.isSaving) && Clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            workers.waitForDone(5);
        }
        QCoreApplication::processEvents();
        if (!(store.session() == expected))
            fault("recovery", "the recovered work (" + studioStatus(store).status() +
                                  ") differs from the session before the crash: " +
                                  sessionDiff(expected, store.session()));
    } else if (document != "-") {
        PodcastCore::Session saved;
        try {
            saved = PodcastCore::ProjectFiles::load(document);
        } catch (const std::exception& error) {
            fault("recovery", std::string("no recovery offered, and the document does not open: ") + error.what());
        }
        if (!(saved == expected))
            fault("recovery", "no recovery of this session offered after the crash, and its document lacks the "
                              "last work: " +
                                  sessionDiff(expected, saved));
    }
    landDiagnostics(store, workers);
    std::printf("WALK-RECOVERED\n");
    std::fflush(stdout);
    return 0;
}

int childMain(int argc, char** argv) {
    if (argc < 5)
        return 2;
    strict = argc > 5 && std::string(argv[5]) == "strict";
    ::setenv("BRISOLETTE_AUDIO", "null", 1);
    qInstallMessageHandler(messageHandler);
    Walk walk(argv[2], argv[3], std::stoul(argv[4]));
    return walk.run();
}

} // namespace Walker
