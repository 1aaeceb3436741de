// The audit's child: the real studio on the offscreen platform, one screen size and pixel ratio per process,
// driven through the states that show the most text. Each view's findings go to stdout as lines
// "F view kind path detail" (tab-separated), each view as "V view widgets findings", and the ten busiest
// views' screenshots into the artefacts folder.

#include "LayoutAuditTests/StudioAudit.hpp"

#include "LayoutAuditTests/LayoutAudit.hpp"
#include "LayoutAuditTests/LayoutSession.hpp"

#include "CommandAPI/JSONValue.hpp"
#include "KorvelPodcast/Assistant/AssistantPanel.hpp"
#include "KorvelPodcast/Autopilot/AutopilotDisplay.hpp"
#include "KorvelPodcast/Autopilot/StudioAutopilot.hpp"
#include "KorvelPodcast/CommandHost/CommandAPIHost.hpp"
#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "KorvelPodcast/Displays/MediaImportDisplay.hpp"
#include "KorvelPodcast/Editing/StudioVideo.hpp"
#include "KorvelPodcast/Editing/VideoPictureTools.hpp"
#include "KorvelPodcast/ExternalAccess/ExternalAccess.hpp"
#include "KorvelPodcast/ExternalAccess/ExternalApprovalUI.hpp"
#include "KorvelPodcast/ExternalAccess/InAppAI.hpp"
#include "KorvelPodcast/Shell/HelpWindows.hpp"
#include "KorvelPodcast/Shell/StoreComposition.hpp"
#include "KorvelPodcast/Shell/StudioApplication.hpp"
#include "KorvelPodcast/Shell/StudioMenuBar.hpp"
#include "KorvelPodcast/Shell/StudioView.hpp"
#include "KorvelPodcast/Store/StoreEnvironment.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Transcript/WordImportDisplay.hpp"
#include "KorvelPodcast/Video/VideoPreviewWindow.hpp"
#include "KorvelPodcast/Window/WhiteBalanceControl.hpp"
#include "KorvelPodcastTests/Support/AppRig.hpp"
#include "Platform/Settings/SettingsStore.hpp"
#include "Platform/Speech/LocalAssistantModel.hpp"
#include "PodcastCore/Review/CustomerRevision.hpp"
#include "PodcastCore/Storage/RecoveryQueue.hpp"
#include "PodcastCore/Transcript/WordCutPlan.hpp"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFontInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cctype>
#include <set>
#include <vector>

namespace LayoutAudit {

namespace {

using Clock = std::chrono::steady_clock;

// Findings are printed as tab-separated lines, so a tab or line break inside a view name or widget
// path would split one record into several. Each is swapped for one space: "Gast\tmit" becomes
// "Gast mit".
std::string oneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\t', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// Qt writes a mnemonic as "&" and a literal ampersand as "&&". The pairs are parked as a control
// character while single ampersands are dropped, then put back as one "&", so "&KI &&
// Integrationen" becomes "KI & Integrationen", the form the menu paths use. Removing the single
// ones first would lose the literal ampersand too.
QString menuText(const QAction* action) {
    QString text = action->text();
    text.replace(QLatin1String("&&"), QString(QChar(0x1)));
    text.remove(QLatin1Char('&'));
    text.replace(QChar(0x1), QLatin1Char('&'));
    return text;
}

// The quoted name is the first entry of badTrackNames(), which writeLayoutSession() gives to the
// first track, so the two have to be changed together. left(300) caps the length in UTF-16 units
// and does not pad a shorter text.
QString longOrder() {
    return QString::fromUtf8("Spur „Moderation Studio links mit Kondensatormikrofon und Poppschutz 1“ stumm "
                             "schalten, danach die Pausen auf höchstens eine Sekunde kürzen, die Füllwörter "
                             "entfernen, Stille unter minus fünfzig Dezibel entfernen und zum Schluss die ganze "
                             "Folge auf minus sechzehn LUFS normalisieren, bitte sorgfältig")
        .left(300);
}

// Everything runs on the GUI thread, and waiting means pumping its event loop rather than
// sleeping. Timers, modal loops and worker results therefore go on during each wait, and code
// after a settle() has to expect that windows have opened, closed or been deleted.
class StudioRun {
  public:
    explicit StudioRun(std::string artifacts) : artifacts_(std::move(artifacts)) {}

    // The T line times the walk through the views, without start-up or the writing of screenshots.
    // The return value is 0 however many findings there were; they reach the parent through stdout
    // alone.
    int run() {
        setUp();
        const auto start = Clock::now();
        walkViews();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        keepScreenshots();
        std::printf("T\t%.2f\n", seconds);
        std::fflush(stdout);
        tearDown();
        return 0;
    }

  private:
    // The picture is taken while the view is on screen, so it outlives a sheet that is closed
    // right afterwards. The widget count decides later which pictures are written.
    struct View {
        std::string name;
        std::size_t widgets = 0;
        QImage shot;
    };

    // The home folder comes first because the session is written below it, and the store is built
    // before the shell, which holds a reference to it. The window is shown last, with the project
    // loaded, so the first view already has tracks, clips and chapters to lay out.
    void setUp() {
        home_ = std::make_unique<AppTest::TemporaryHome>();
        const std::string document = writeLayoutSession(home_->home + "/Dokumente");
        KorvelPodcast::StoreEnvironment env;
        env.settings = std::make_shared<Platform::IniSettingsStore>(Platform::IniSettingsStore::defaultPath());
        env.recoveryQueue = std::make_shared<PodcastCore::SerialRecoveryQueue>("layout.recovery");
        env.devices = std::make_shared<KorvelPodcast::AudioDeviceList>();
        KorvelPodcast::composeStoreEnvironment(env);
        workers_ = std::make_unique<QThreadPool>();
        workers_->setMaxThreadCount(2);
        env.workers = workers_.get();
        store_ = std::make_unique<KorvelPodcast::StudioStore>(std::move(env));
        shell_ = std::make_unique<KorvelPodcast::StudioApplication>(*store_);
        // The startup state is set by hand: finished before the project is opened, and session
        // ready after settle() has waited for the loading to end.
        startup(*store_).setFinished(true);
        store_->openProject(document, false);
        settle();
        startup(*store_).setSessionReady(true);
        shell_->updateWindows();
        auto& window = shell_->mainWindow();
        // The window fills the screen's available area, so the screen size chosen for this process
        // is also the size at which the layouts are tested.
        window.resize(window.screen()->availableGeometry().size());
        window.show();
        QApplication::setActiveWindow(&window);
        (void)QTest::qWaitForWindowExposed(&window);
        settle();
        // QFontInfo tells which font is really in use, which can differ from the one asked for.
        // Text widths depend on it, so it helps to compare this line when two machines give
        // different findings.
        const QFontInfo font(QApplication::font());
        std::printf("I\tfont\t%s %d px\n", font.family().toUtf8().constData(), font.pixelSize());
        std::printf("I\tscreen\t%d×%d @%.1f\n", window.screen()->geometry().width(),
                    window.screen()->geometry().height(), window.devicePixelRatioF());
        // A project that did not open does not stop the run. The line then carries the store's
        // status text in place of "yes", which explains why the later views have little in them.
        std::printf("I\topened\t%s\n", store_->projectURL() ? "yes" : studioStatus(*store_).status().c_str());
        std::fflush(stdout);
    }

    // The order matters: the shell goes first because it refers to the store, then the workers
    // finish while the store still exists, and the main queue is drained so that results they
    // handed over find it alive. The second drain takes what the store's own end may have queued.
    void tearDown() {
        store_->setDirty(false);
        shell_.reset();
        workers_->waitForDone();
        AppTest::drainMainQueue();
        store_.reset();
        AppTest::drainMainQueue();
    }

    // Runs at least one round, even for a span of zero. processEvents() returns at once when
    // nothing is pending, so the loop spins until the time is up, and since the clock is read
    // between rounds, a slow handler can make the wait longer than asked.
    void pump(std::chrono::milliseconds span) {
        const auto end = Clock::now() + span;
        do {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        } while (Clock::now() < end);
    }

    // The first 60 ms let work that was just asked for begin, as isBusy() could still be false at
    // the time of the call. The last 60 ms let its results reach the widgets. An idle store thus
    // costs about 120 ms. When the deadline passes, the method returns without a message and the
    // caller goes on with the state as it is.
    void settle(std::chrono::milliseconds deadline = std::chrono::milliseconds(15000)) {
        const auto end = Clock::now() + deadline;
        pump(std::chrono::milliseconds(60));
        while ((store_->isBusy() || assistant(*store_).running()) && Clock::now() < end)
            pump(std::chrono::milliseconds(20));
        pump(std::chrono::milliseconds(60));
    }

    // An entry whose window was deleted has become null and matches no living widget. A null
    // argument would match such an entry, so callers check for null before they ask.
    bool seen(const QWidget* w) const {
        return std::any_of(seen_.begin(), seen_.end(), [w](const QPointer<QWidget>& s) { return s == w; });
    }

    // Looked up on each call, so no pointer is kept to a column that has been rebuilt. The object
    // name has to stay in step with the main window: look() takes a null here as no limit to a
    // part of the window.
    QWidget* sideColumn() { return shell_->mainWindow().findChild<QWidget*>(QStringLiteral("inspectorSlot")); }

    // Every view passes through here: it is audited, its findings are printed, its picture is
    // taken and it is added to views_. "within" narrows the audit, while the picture and the
    // widget count still cover the whole window, so the studio's states can be ranked against each
    // other.
    void look(const std::string& name, QWidget* window, const QWidget* within = nullptr) {
        Options options;
        options.view = name;
        if (window == &shell_->mainWindow())
            options.noSideways = {sideColumn(), window->findChild<QWidget*>(QStringLiteral("editToolsSlot"))};
        options.within = within;
        // The key table as "Hilfe › Tastaturkürzel" shows it.
        const KeyTable keys = keyTable(KorvelPodcast::shortcutRows(*store_, shell_->mainWindow().studioMenuBar()));
        // Options holds just a pointer, so the table has to live until audit() has returned.
        options.keys = &keys;
        const auto found = audit(window, options);
        for (const auto& f : found)
            std::printf("F\t%s\t%s\t%s\t%s\n", oneLine(f.view).c_str(), f.kind.c_str(), oneLine(f.path).c_str(),
                        f.detail.c_str());
        // BRISOLETTE_LAYOUT_DUMP=VIEW prints the view's visible widgets with their place in the window.
        if (const char* dump = std::getenv("BRISOLETTE_LAYOUT_DUMP"); dump != nullptr && name == dump)
            for (QWidget* w : window->findChildren<QWidget*>())
                if (w->isVisible()) {
                    // Mapped to the window's own coordinates, so nested widgets can be compared
                    // directly: a button at 10,5 in a panel at 100,50 is printed at 110,55.
                    const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
                    std::printf("D\t%s#%s\t%d,%d %dx%d\tmin %d\tparent %s\n", w->metaObject()->className(),
                                w->objectName().toUtf8().constData(), r.x(), r.y(), r.width(), r.height(),
                                std::max(w->minimumSizeHint().width(), w->minimumWidth()),
                                w->parentWidget() ? w->parentWidget()->metaObject()->className() : "");
                }
        View view{name, 0, window->grab().toImage()};
        // isVisible() also counts widgets that are scrolled out of sight or covered, as long as
        // they and their parents are shown.
        for (QWidget* w : window->findChildren<QWidget*>())
            view.widgets += w->isVisible() ? 1 : 0;
        // Printed for a view without findings too, so that a clean view can be told from one that
        // was not reached. The flush after it keeps the finished views' lines if the process dies
        // in a later one.
        std::printf("V\t%s\t%zu\t%zu\n", oneLine(name).c_str(), view.widgets, found.size());
        std::fflush(stdout);
        views_.push_back(std::move(view));
    }

    // The whole window once; in its other states only the side column changes.
    void lookStudio(const std::string& name, bool whole = false) {
        // Pending work has to end first, or the column would be measured halfway through a change.
        // The wheel test's findings are printed after the view's V line and are not part of its
        // count.
        settle();
        look(name, &shell_->mainWindow(), whole ? nullptr : sideColumn());
        // Scrolling the column over its fields moves none of them.
        for (const auto& f : LayoutAudit::wheelOverFields(sideColumn(), name))
            std::printf("F\t%s\t%s\t%s\t%s\n", oneLine(f.view).c_str(), f.kind.c_str(), oneLine(f.path).c_str(),
                        f.detail.c_str());
    }

    // Falls back from the window title to the object name and then to the class name, so the
    // result is not empty: an unnamed sheet without a title is reported as "QDialog". The text
    // becomes part of the view's name and of its picture's file name.
    static std::string title(QWidget* w) {
        QString t = w->windowTitle();
        if (t.isEmpty())
            t = w->objectName();
        if (t.isEmpty())
            t = QString::fromLatin1(w->metaObject()->className());
        return t.toStdString();
    }

    // The windows shown besides the studio that were not looked at yet.
    std::vector<QWidget*> freshWindows() {
        // Menus and tooltips are top-level widgets in Qt as well and would otherwise be taken for
        // windows. QTipLabel is a private Qt class, hence the test by class name.
        std::vector<QWidget*> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != &shell_->mainWindow() && qobject_cast<QMenu*>(w) == nullptr &&
                !w->inherits("QTipLabel") && !seen(w))
                out.push_back(w);
        return out;
    }

    // Marked as seen before it is closed, so a window that is merely hidden and lives on is not
    // taken up a second time. File dialogs are closed without an audit.
    void lookAndClose(const std::string& base, QWidget* w) {
        seen_.push_back(w);
        if (qobject_cast<QFileDialog*>(w) == nullptr)
            look(base + " · " + title(w), w);
        // reject() ends a dialog's exec() with the cancelled result, so closing a sheet does not
        // apply what it shows. Other windows have no such result and are simply closed.
        if (auto* dialog = qobject_cast<QDialog*>(w))
            dialog->reject();
        else
            w->close();
    }

    // A modal window blocks the call that opened it: looked at and closed from inside its own loop.
    void trigger(const std::string& base, const std::function<void()>& open) {
        // The timer's events are handled by the event loop that the modal window runs, so the
        // catcher works while open() is still blocked below. Without it, open() would not return
        // for a sheet opened with exec().
        QTimer catcher;
        Clock::time_point shown{};
        QObject::connect(&catcher, &QTimer::timeout, [&] {
            // The clock starts when a modal window is first noticed and is reset when there is
            // none or the present one is marked as seen. Putting a window into seen_ therefore
            // holds the catcher off, and taking it out again gives it a full new wait.
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || seen(modal)) {
                shown = {};
                return;
            }
            if (shown == Clock::time_point{})
                shown = Clock::now();
            // Leaves the sheet 400 ms to fill and lay itself out. With a tick every 50 ms, a sheet
            // noticed at 100 ms is looked at from about 500 ms on.
            if (Clock::now() - shown < std::chrono::milliseconds(400))
                return;
            shown = {};
            // Windows standing beside the modal one are audited in this state but stay open and
            // unmarked. The sweep after open() takes them up again and closes them.
            for (QWidget* w : freshWindows())
                if (w != modal)
                    look(base + " · " + title(w), w);
            lookAndClose(base, modal);
        });
        catcher.start(50);
        open();
        settle();
        // A sheet may also open without blocking, so that open() returns at once. The 120 ms or
        // more of settle() and these 450 ms together outlast the 400 ms the catcher waits, so such
        // a sheet is still found before the timer stops.
        pump(std::chrono::milliseconds(450));
        catcher.stop();
        for (QWidget* w : freshWindows())
            lookAndClose(base, w);
        settle();
    }

    // Walks the path one level at a time: "Datei:Session umbenennen …" finds "Datei" in the menu
    // bar and then the rest in that menu. The match is exact, including the single "…" character,
    // and a colon cannot be part of an item's text. Null means that some level had no such item.
    QAction* menuItem(const QString& path) {
        const QStringList parts = path.split(QLatin1Char(':'));
        QList<QAction*> actions = shell_->mainWindow().studioMenuBar()->actions();
        QAction* found = nullptr;
        for (const QString& part : parts) {
            found = nullptr;
            for (QAction* a : actions)
                if (menuText(a) == part) {
                    found = a;
                    break;
                }
            if (found == nullptr)
                return nullptr;
            if (found->menu() != nullptr) {
                // Emitted by hand because a menu may fill itself or enable its items when it is
                // about to open, and here it is read without being shown.
                QMetaObject::invokeMethod(found->menu(), "aboutToShow");
                actions = found->menu()->actions();
            }
        }
        return found;
    }

    // A missing or disabled item is noted as information and not as a finding, and the walk goes
    // on. The item's own text, without its mnemonic, names the views that it opens.
    void menu(const QString& path) {
        QAction* action = menuItem(path);
        if (action == nullptr || !action->isEnabled()) {
            std::printf("I\tmissing\t%s\n", path.toUtf8().constData());
            return;
        }
        trigger(menuText(action).toStdString(), [action] { action->trigger(); });
    }

    KorvelPodcast::AssistantPanel* assistantPanel() {
        return shell_->mainWindow().findChild<KorvelPodcast::AssistantPanel*>();
    }

    // With fresh set to false nothing is dismissed first, so an empty order after another one
    // shows what the panel already holds. That is how the two history views are reached.
    void order(const std::string& view, const QString& text, bool fresh = true) {
        auto* panel = assistantPanel();
        if (panel == nullptr) {
            std::printf("I\tmissing\tassistant panel\n");
            return;
        }
        if (fresh) { // drops what is shown
            QTest::keyClick(panel->field(), Qt::Key_Escape);
            QTest::keyClick(panel->field(), Qt::Key_Escape);
        }
        // The text goes into the field and into the assistant's state, so neither has to pass it
        // to the other before Return is pressed. Return is sent through trigger() because an order
        // may open a sheet.
        panel->field()->setFocus();
        panel->field()->setText(text);
        assistant(*store_).setInput(text.toStdString());
        trigger(view, [&] { QTest::keyClick(panel->field(), Qt::Key_Return); });
        lookStudio(view);
    }

    // The steps share one store, so each puts back or clears what it changed before the next
    // begins: the transcript, the edit range, the assistant, the autopilot's error. The video
    // comes last because importing it alters the session that the earlier views show.
    void walkViews() {
        lookStudio("Studio", true);
        const auto& tracks = store_->session().tracks;
        if (!tracks.empty() && !tracks[0].clips.empty())
            store_->selectTimelineClip(tracks[0].clips[0].id, false);
        lookStudio("Studio · Inspektor mit Clip");
        recoveryOffer();
        autopilotDisplay(*store_).setShowTranscript(true);
        lookStudio("Studio · Transkript");
        autopilotDisplay(*store_).setShowTranscript(false);
        benchmarkPanelSwitch();

        // The menu item toggles, so its effect depends on the state before. The check after it
        // makes sure that the panel is shown whichever way the toggle went.
        menu(QStringLiteral("Optionen:Assistent ein-/ausblenden"));
        if (!assistant(*store_).isVisible())
            assistant(*store_).setVisible(true);
        lookStudio("Assistent");
        order("Assistent · Plan", QStringLiteral("Spur 2 in Moderation umbenennen"));
        order("Assistent · Verlauf", QString(), false);
        {
            // The failure with the hint that names the models folder under HOME, whether or not this machine
            // has the llama.cpp binding: any regular file stands in for it, and no reading starts.
            Platform::LocalAssistantModel::Options options;
            options.binding = options.helper.back();
            assistant(*store_).voice.model = Platform::LocalAssistantModel::make(options);
        }
        order("Assistent · Fehler", QStringLiteral("Bitte mach das irgendwie schöner und besser"));
        order("Assistent · Stille", QStringLiteral("Stille entfernen"));
        order("Assistent · Pausen", QStringLiteral("Pausen kürzen"));
        order("Assistent · Füllwörter", QStringLiteral("Füllwörter entfernen"));
        // One second of the timeline, from 1 s to 2 s at 48 kHz. The order below is the one
        // already given under "Assistent · Stille", now with a range set. The range is cleared
        // afterwards so that the next orders apply without it.
        store_->setEditRange(PodcastCore::EditRange::bounds(48000, 96000));
        order("Assistent · Frage", QStringLiteral("Stille entfernen"));
        store_->setEditRange(std::nullopt);
        // The tracks' bad names as the options of a question, and an order of 300 characters with a
        // 64-character name in the history's rows.
        // Nothing selected: the question lists every track.
        store_->selection().setSelectedClip(std::nullopt);
        store_->selection().setSelectedTrack(std::nullopt);
        store_->selection().setSelectedTracks({});
        order("Assistent · Spurfrage", QStringLiteral("Spur stumm schalten"));
        order("Assistent · Langer Auftrag", longOrder());
        order("Assistent · Langer Verlauf", QString(), false);
        // The clip again, for the menu items that act on it.
        if (const auto& now = store_->session().tracks; !now.empty() && !now[0].clips.empty())
            store_->selectTimelineClip(now[0].clips[0].id, false);
        menu(QStringLiteral("Optionen:Assistent ein-/ausblenden"));
        chatApproval();

        // After a run (the session holds its report): every stage ticked off, the thresholds open and an
        // error of a later try.
        auto& autopilot = autopilotDisplay(*store_);
        // Relies on presentAutopilot() returning with the sheet open. The stages, the error and
        // the opened thresholds are then in place well before the catcher's 400 ms are over, so
        // the sheet is measured in its fullest state.
        trigger("Auto-Produktion", [&] {
            KorvelPodcast::StudioAutopilot::presentAutopilot(*store_);
            autopilot.change([&] {
                const auto& stages = PodcastCore::allAutopilotStages;
                autopilot.setCompleted({stages.begin(), stages.end()});
                autopilot.setError("Die Mischung konnte nicht geschrieben werden: Kein Speicherplatz mehr "
                                   "auf dem Datenträger.");
            });
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == QLatin1String("autopilotSheet"))
                    for (auto* disclosure : w->findChildren<QToolButton*>())
                        if (disclosure->text() == QLatin1String("Schwellenwerte"))
                            disclosure->setChecked(true);
        });
        // Taken back so that the made-up error and the ticked stages do not show up in the views
        // that follow.
        autopilot.setCompleted({});
        autopilot.setError(std::nullopt);
        trigger("Kundenkorrekturen fortgesetzt", [&] { resumeReview(); });
        for (const char* path : {
                 "Datei:Sicherungsstände …",
                 "Datei:Session umbenennen …",
                 "Datei:Audio exportieren …",
                 "Datei:Kundenfreigaben und Aufgaben …",
                 "Datei:Exportkontrolle …",
                 "Bearbeiten:Einstellungen …",
                 "Podcast:Neue Audiospur …",
                 "Podcast:Stille entfernen …",
                 "Podcast:Füllwörter entfernen …",
                 "Podcast:KI-Gespräch …",
                 "Plug-ins:Audio normalisieren …",
                 "Setup:Audio-Engine …",
                 "Setup:Workflow …",
                 "Setup:Schnittgruppen …",
                 "Setup:System …",
                 "Setup:KI & Integrationen …",
                 "Setup:Shortcuts …",
                 "Schnitt:Fades …",
                 "Schnitt:Clips zusammenkleben / konsolidieren …",
                 "Schnitt:Kurzbefehle anzeigen",
                 "Video:Audio Sync …",
                 "Hilfe:Tastaturkürzel",
                 "Hilfe:Über Brisolette Pro",
             })
            menu(QString::fromUtf8(path));
        hostileSessionNames();
        withVideo();
    }

    // The session's name where a sheet shows it, once for each of the bad names; the real title after.
    void hostileSessionNames() {
        // A copy, because each commit below replaces the session that this title would be read
        // from.
        const std::string kept = store_->session().title;
        // Edits a copy and commits it, so the name goes through the store's own checks as a user's
        // would. The result tells whether the store took it, and a refused name is reported and
        // skipped.
        auto retitle = [this](const std::string& title) {
            PodcastCore::Session next = store_->session();
            next.title = title;
            KorvelPodcast::StudioStore::CommitOptions options;
            options.affectsAudio = false;
            return store_->commit(std::move(next), options);
        };
        for (std::size_t i = 0; i < badSessionNames().size(); ++i) {
            if (!retitle(badSessionNames()[i])) {
                std::printf("I\tmissing\tsession name %zu (%s)\n", i + 1,
                            studioStatus(*store_).status().c_str());
                continue;
            }
            settle();
            const std::string name = "Sessionname " + std::to_string(i + 1);
            for (const char* path : {"Datei:Session umbenennen …", "Datei:Audio exportieren …"}) {
                QAction* action = menuItem(QString::fromUtf8(path));
                // Calls trigger() directly instead of menu(), so the view is named after the
                // number of the session name. With the item's text as its name, the views of the
                // four session names could not be told apart.
                if (action != nullptr && action->isEnabled())
                    trigger(name, [action] { action->trigger(); });
            }
        }
        retitle(kept);
        settle();
    }

    // A camera movie made here (ffmpeg's test picture): its track's white balance and the preview window.
    void withVideo() {
        const std::string movie = home_->home + "/Kamera 1 – Studio links.mov";
        // Three seconds at 25 frames per second, so 75 small frames that encode quickly. Input
        // comes from /dev/null because ffmpeg otherwise reads the terminal for key commands.
        const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x180:rate=25:duration=3 "
                                    "-c:v libx264 -preset ultrafast -pix_fmt yuv420p '" + movie + "' </dev/null";
        if (std::system(command.c_str()) != 0) {
            std::printf("I\tmissing\tffmpeg testsrc2\n");
            return;
        }
        // The import goes on in the background after this call returns. The wait asks for three
        // things, an idle store, a finished import and a clip in the session, as the clip can
        // arrive later than the other two. It gives up after 60 s.
        KorvelPodcast::Editing::importVideos(*store_, {movie}, std::nullopt, std::nullopt);
        const auto end = Clock::now() + std::chrono::seconds(60);
        while (
            (store_->isBusy() || mediaImport(*store_).running() || store_->session().video.clips.empty()) &&
            Clock::now() < end)
            pump(std::chrono::milliseconds(20));
        if (store_->session().video.clips.empty()) {
            std::printf("I\tmissing\tvideo clip (%s)\n", studioStatus(*store_).status().c_str());
            return;
        }
        // A warm correction with a tint just below zero: the popover's widest values.
        PodcastCore::VideoWhiteBalance warm;
        // Neither value is a whole number, which tests the rounding. Shown without decimals,
        // 11999.6 becomes the five-digit 12000, and -0.3 is the case in which a minus sign can be
        // left standing before a zero.
        warm.enabled = true;
        warm.temperature = 11999.6;
        warm.tint = -0.3;
        KorvelPodcast::Editing::setWhiteBalance(*store_, store_->session().video.tracks.at(0).id, warm);
        lookStudio("Studio · Video", true);

        // Not a Q_OBJECT of its own: findChild would take any tool button.
        KorvelPodcast::WhiteBalanceControl* balance = nullptr;
        for (auto* b : shell_->mainWindow().findChildren<QToolButton*>())
            if (auto* c = dynamic_cast<KorvelPodcast::WhiteBalanceControl*>(b); c != nullptr && c->isVisible()) {
                balance = c; // the first video track's
                break;
            }
        if (balance == nullptr) {
            std::printf("I\tmissing\twhite balance button\n");
        } else {
            balance->openPopover();
            settle();
            // look() checks the layout inside the popover and offScreen() its place on the screen.
            // It was not opened through trigger(), so no sweep follows and it is closed here.
            if (QWidget* popover = balance->popover()) {
                look("Weißabgleich", popover);
                offScreen("Weißabgleich", popover);
                popover->close();
            }
            settle();
        }

        // The preview window opened while a modal sheet is up keeps off that sheet's buttons.
        trigger("Videovorschau über einem Blatt", [&] {
            // Set up before the sheet is opened, so that it fires inside the sheet's event loop if
            // that blocks. At 150 ms the sheet is up, and the catcher's 400 ms have not yet
            // passed.
            QTimer::singleShot(150, [this] {
                QPointer<QWidget> modal = QApplication::activeModalWidget();
                if (modal == nullptr) {
                    std::printf("I\tmissing\tsheet for the preview window\n");
                    return;
                }
                // Held from the catcher while settling: on a slow machine it would close the sheet (which
                // deletes it) before it is measured. Given back after, it is looked at and closed as usual.
                seen_.push_back(modal);
                store_->videoPreviewWindow().present();
                settle();
                // If the sheet was deleted during the wait, "modal" is null by now and this
                // removes the null entries, its own among them. Otherwise it removes just the
                // sheet, and the catcher begins a new 400 ms wait for it.
                std::erase(seen_, modal);
                QWidget* preview = store_->videoPreviewWindow().window();
                if (modal == nullptr) {
                    std::printf("I\tmissing\tsheet for the preview window (closed)\n");
                    return;
                }
                if (preview == nullptr || !preview->isVisible())
                    return; // it waits for the sheet to go
                const QRect sheet = modal->frameGeometry();
                std::printf("I\tpreview beside a sheet\t%d,%d %d×%d beside %d,%d %d×%d\n", preview->x(), preview->y(),
                            preview->width(), preview->height(), sheet.x(), sheet.y(), sheet.width(), sheet.height());
                // Both rectangles are in screen coordinates, since the preview and the sheet are
                // separate windows. Each visible button that the preview touches gives a finding
                // of its own.
                const QRect over(preview->pos(), preview->size());
                for (auto* b : modal->findChildren<QPushButton*>())
                    if (b->isVisible() && over.intersects(QRect(b->mapToGlobal(QPoint(0, 0)), b->size())))
                        std::printf("F\tVideovorschau über einem Blatt\tcovers\t%s '%s'\tpreview at %d,%d %d×%d\n",
                                    title(modal).c_str(), b->text().toUtf8().constData(), over.x(), over.y(),
                                    over.width(), over.height());
                offScreen("Videovorschau", preview);
            });
            KorvelPodcast::StudioAutopilot::presentAutopilot(*store_);
        });
        // Shown beside the sheet and closed with it, or opened once the sheet had gone.
        for (int i = 0; i < 100 && !store_->videoPreviewWindow().isOpen() && !seenPreview(); ++i)
            pump(std::chrono::milliseconds(20));
        // The preview may already have been looked at and closed by the sweep in trigger(), in
        // which case just its entry in views_ shows that it came. It counts as missing if it is
        // neither open nor recorded there after up to 100 × 20 ms, or about 2 s.
        if (!store_->videoPreviewWindow().isOpen() && !seenPreview())
            std::printf("I\tmissing\tpreview window\n");
        store_->videoPreviewWindow().close();
        settle();
    }

    // Works through the view's name, into which lookAndClose() puts the window's title. It finds
    // nothing if the preview's window title no longer contains this constant.
    bool seenPreview() const {
        return std::any_of(views_.begin(), views_.end(), [](const View& v) {
            return v.name.find(KorvelPodcast::VideoPreviewWindow::title) != std::string::npos;
        });
    }

    // A window placed partly off its screen.
    void offScreen(const std::string& view, QWidget* w) {
        // The available area leaves out panels and docks. A window 300 wide placed at x 1000 on a
        // 1280 wide screen would end at 1300 and is reported, while one that ends exactly at the
        // edge is not.
        const QRect area = w->screen()->availableGeometry();
        const QRect placed(w->pos(), w->size());
        if (!area.contains(placed))
            std::printf("F\t%s\toutside\t%s\tat %d,%d %d×%d on %d×%d\n", view.c_str(), title(w).c_str(), placed.x(),
                        placed.y(), placed.width(), placed.height(), area.width(), area.height());
    }

    // Work of an earlier run and two takes to recover: offered at the top of the inspector, in view unscrolled.
    void recoveryOffer() {
        // The offer is set directly in the store; no earlier session is written at this path, and
        // neither button is pressed. Both values are cleared at the end so that the offer does not
        // take up room in the later views.
        store_->setRecoveryURL(home_->home + "/Folge 127");
        store_->setPendingRecordingCount(2);
        const std::string view = "Studio · Wiederherstellung";
        lookStudio(view);
        for (const char* name : {"restoreSession", "recoverRecordings"}) {
            auto* b = shell_->mainWindow().findChild<QPushButton*>(QString::fromLatin1(name));
            QWidget* viewport = nullptr; // the inspector's scrolled view
            // Climbs from the button to the nearest scroll area whose viewport contains it. If the
            // button was not found, the loop does not run and the check below reports it as
            // missing.
            for (QWidget* up = b; up != nullptr && viewport == nullptr; up = up->parentWidget())
                if (auto* area = qobject_cast<QScrollArea*>(up); area != nullptr && area->viewport()->isAncestorOf(b))
                    viewport = area->viewport();
            if (b == nullptr || viewport == nullptr || !b->isVisible()) {
                std::printf("I\tmissing\t%s\n", name);
                continue;
            }
            // Measured against the viewport, so the scroll position counts: in a viewport 600
            // high, a button 30 high at y 580 ends at 610 and is reported, though Qt still calls
            // it visible.
            const QRect at(b->mapTo(viewport, QPoint(0, 0)), b->size());
            if (!viewport->rect().contains(at))
                std::printf("F\t%s\tscrolled\t%s '%s'\tat %d,%d in %d×%d\n", view.c_str(), name,
                            b->text().toUtf8().constData(), at.x(), at.y(), viewport->width(), viewport->height());
        }
        store_->setRecoveryURL(std::nullopt);
        store_->setPendingRecordingCount(0);
        settle();
    }

    // A change the AI chat asks for: the approval panel beside the chat, and gone once the change has run.
    void chatApproval() {
        auto& chat = store_->inAppAI().window();
        chat.present();
        settle();
        auto& host = store_->commandAPI();
        // Set just when the host has no way yet to show the approval, so one that is already in
        // place stays in use.
        if (!host.presentApproval)
            host.presentApproval = [this] { store_->externalAccess().approvalWindow().present(); };
        // The policy is widened to reading and writing for this one request. Both ways out of the
        // method put the kept one back, and a new early return has to do the same.
        const CommandAPI::CommandPolicy kept = host.policy();
        CommandAPI::CommandPolicy all;
        all.granted = {CommandAPI::CommandPermission::read, CommandAPI::CommandPermission::write};
        host.setPolicy(all);
        CommandAPI::CommandRequest request;
        request.action = "tracks.rename";
        request.input = CommandAPI::JSONCoding::value(
            "{\"trackID\":\"" + store_->session().tracks.at(2).id.text() + "\",\"name\":\"Gast aus Haifa\"}");
        // Ties the request to the project and revision as they are at this moment, after settle()
        // has let earlier changes finish.
        if (auto context = host.context()) {
            request.projectID = context->projectID;
            request.expectedRevision = context->revision;
        }
        bool answered = false;
        host.respond(std::move(request), nullptr, "Anthropic · claude-layout",
                     [&](CommandAPI::CommandResponse) { answered = true; });
        // Waits up to 200 × 20 ms = 4 s for the reply to the request. The change itself is waited
        // for separately, after the confirmation, through work().awaiting().
        for (int i = 0; i < 200 && !answered; ++i)
            pump(std::chrono::milliseconds(20));
        settle();
        QWidget* panel = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->objectName() == QLatin1String("externalApprovalPanel"))
                panel = w;
        const std::string view = "KI-Gespräch · Bestätigung";
        if (panel == nullptr || chat.window() == nullptr) {
            std::printf("I\tmissing\t%s\n", view.c_str());
            host.setPolicy(kept);
            return;
        }
        look(view + " · Chat", chat.window());
        look(view, panel);
        // Two windows that merely touch have an empty intersection: a chat covering x 0 to 399 and
        // a panel starting at 400 do not overlap.
        const QRect both = panel->geometry().intersected(chat.window()->geometry());
        if (!both.isEmpty())
            std::printf("F\t%s\tcovers\tapproval panel over the chat\t%d×%d\n", view.c_str(), both.width(),
                        both.height());
        if (auto* confirm = panel->findChild<QPushButton*>(QStringLiteral("confirmButton"))) {
            // "Ausführen" comes on a second after the panel came, as for a user.
            for (int i = 0; i < 150 && !confirm->isEnabled(); ++i)
                pump(std::chrono::milliseconds(20));
            // click() does nothing on a disabled button. If it was not enabled within the 3 s
            // above, the change does not run, and the panel is then reported as still standing.
            confirm->click();
        }
        // The panel may be deleted when it goes, which turns this pointer null. Gone and hidden
        // both count as closed.
        QPointer<QWidget> shown(panel);
        for (int i = 0; i < 250 && host.work().awaiting(); ++i)
            pump(std::chrono::milliseconds(20));
        settle();
        if (shown && shown->isVisible())
            std::printf("F\t%s\tstays\tapproval panel after the change ran\t%s\n", view.c_str(),
                        studioStatus(*store_).status().c_str());
        if (shown)
            shown->close();
        chat.window()->close();
        host.setPolicy(kept);
        settle();
    }

    // A stored round of customer corrections taken up again: one cut wish ticked and a task to hear.
    void resumeReview() {
        // Called from inside trigger(), which looks at the sheet and closes it. The cut spans 2 s
        // to 3 s and the task 4 s to 5 s of the first track, and listing the cut's id in
        // "selected" is what ticks it.
        const auto& track = store_->session().tracks.at(0);
        PodcastCore::WordCutPlan plan;
        PodcastCore::WordCutProposal cut;
        cut.id = Base::UUID::random();
        cut.trackID = track.id;
        cut.start = 48000 * 2;
        cut.end = 48000 * 3;
        cut.text = "äh also im Grunde genommen";
        plan.proposals.push_back(cut);
        PodcastCore::CustomerRevision round;
        round.id = Base::UUID::random();
        round.created = Base::Date::now();
        round.documents.push_back(PodcastCore::CustomerWordDocument::make("Folge 128 Korrekturen Anna.docx", plan));
        round.selected = {cut.id};
        round.tasks.push_back(PodcastCore::CustomerReviewTask::make(
            "Folge 128 Korrekturen Anna.docx", "Anna Beispiel",
            "Hier bitte den Versprecher herausnehmen und die Pause danach etwas kürzen, sie wirkt zu lang.",
            track.id, 48000 * 4, 48000 * 5, {}));
        // Taken up from the history, as "Zur Prüfung öffnen" does: the open sheet switches its content.
        auto& review = wordImport(*store_);
        review.change([&] {
            review.setShowHistory(true);
            review.setIsPresented(true);
        });
        // Lets the sheet come up with the history first, so that the change below has to switch an
        // open sheet. The 200 ms stay under the catcher's 400 ms, so it is the switched content
        // that gets looked at.
        pump(std::chrono::milliseconds(200));
        review.change([&] {
            review.setRevision(round);
            review.setPlan(plan);
            review.setSelected(round.selected);
            review.setFilename("Folge 128 Korrekturen Anna.docx");
            review.setShowHistory(false);
        });
    }

    // A benchmark, not a check: the side column's switch between inspector and transcript, from the
    // display's change through the layout requests to the repainted column (the target is one frame).
    void benchmarkPanelSwitch() {
        settle();
        std::vector<double> ms;
        for (int i = 0; i < 21; ++i) {
            // The first switch goes to the transcript and the next back, 21 in all. An odd count
            // makes the median a real measurement, the eleventh of the sorted times.
            const auto start = Clock::now();
            autopilotDisplay(*store_).setShowTranscript(i % 2 == 0);
            // Delivering a layout request can post another one to the parent, so one round may not
            // reach the column. repaint() then paints at once instead of queueing, which puts the
            // painting inside the measured time.
            for (int round = 0; round < 3; ++round)
                QCoreApplication::sendPostedEvents();
            sideColumn()->repaint();
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            // Outside the measurement: it clears away follow-up work so that this does not count
            // towards the next switch.
            pump(std::chrono::milliseconds(20));
        }
        std::sort(ms.begin(), ms.end());
        std::printf("I\tpanel switch\tmedian %.2f ms, slowest %.2f ms of %zu\n", ms[ms.size() / 2], ms.back(),
                    ms.size());
        // The last round, with i at 20, leaves the transcript shown, so the inspector is brought
        // back here.
        autopilotDisplay(*store_).setShowTranscript(false);
        settle();
    }

    // The ten views with the most visible controls; BRISOLETTE_LAYOUT_SHOTS=all keeps every view.
    void keepScreenshots() {
        if (artifacts_.empty())
            return;
        const char* all = std::getenv("BRISOLETTE_LAYOUT_SHOTS");
        const std::size_t kept = all != nullptr && std::string(all) == "all" ? views_.size() : 10;
        std::filesystem::create_directories(artifacts_);
        std::vector<const View*> order;
        for (const auto& v : views_)
            order.push_back(&v);
        // Sorts pointers, which spares moving the images and needs views_ to stay unchanged
        // meanwhile. The sort is stable, so views with equal counts keep the order in which they
        // were visited.
        std::stable_sort(order.begin(), order.end(),
                         [](const View* a, const View* b) { return a->widgets > b->widgets; });
        std::set<std::string> names;
        for (const View* v : order) {
            // Counts the names written rather than the views passed, so a repeated name does not
            // use up one of the ten places. As the busiest come first, the fullest picture of a
            // name is the one that is kept.
            if (names.size() == kept)
                break;
            if (!names.insert(v->name).second)
                continue;
            QString file = QString::fromStdString(v->name);
            file.replace(QString::fromUtf8(" · "), QStringLiteral("-"));
            // Each run of characters other than letters, digits, underscores and hyphens becomes
            // one hyphen, so "Studio · Inspektor mit Clip" is saved as
            // "Studio-Inspektor-mit-Clip.png". The Unicode option keeps umlauts and other scripts
            // as letters.
            file.replace(QRegularExpression(QStringLiteral("[^\\w-]+"), QRegularExpression::UseUnicodePropertiesOption), QStringLiteral("-"));
            v->shot.save(QString::fromStdString(artifacts_ + "/") + file + QStringLiteral(".png"));
        }
    }

    std::string artifacts_;
    std::unique_ptr<AppTest::TemporaryHome> home_;
    // Members are destroyed in reverse order, so the pool declared here outlives the store that
    // was given a plain pointer to it, and the store outlives the shell.
    std::unique_ptr<QThreadPool> workers_;
    std::unique_ptr<KorvelPodcast::StudioStore> store_;
    std::unique_ptr<KorvelPodcast::StudioApplication> shell_;
    // Closed windows may be deleted and their address reused.
    std::vector<QPointer<QWidget>> seen_;
    // Filled by look() in the order of the walk. It is read for the screenshots and by
    // seenPreview().
    std::vector<View> views_;
};

} // namespace

// Needs a QApplication that already exists, as none is created here. The audio variable is set
// before the run starts, so it is in place when setUp() builds the store and its devices.
int studioChild(const std::string& artifacts) {
    ::setenv("BRISOLETTE_AUDIO", "null", 1);
    StudioRun run(artifacts);
    return run.run();
}

} // namespace LayoutAudit
