// Start-up: the scan through a stand-in scanner, the start-up states with their windows and loading
// view, documents handed over before and after start-up, and the failure paths.

#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Displays/SessionCreationDisplay.hpp"
#include "KorvelPodcast/Lifecycle/StartupWindows.hpp"
#include "KorvelPodcast/Shell/ApplicationLoadingView.hpp"
#include "KorvelPodcast/Shell/ApplicationStartup.hpp"
#include "KorvelPodcast/Shell/FontWarmUp.hpp"
#include "KorvelPodcast/Shell/StudioApplication.hpp"
#include "KorvelPodcast/Shell/StudioStyle.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcastTests/Shell/ShellFixture.hpp"
#include "KorvelPodcastTests/Support/ScriptedPrompts.hpp"
#include "Support/TestPaths.hpp"

#include <QFontDatabase>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QThreadPool>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTest>
#include <QToolButton>

#include <cstdlib>
#include <functional>
#include <malloc.h>
#include <memory>

using namespace AppTest;
using KorvelPodcast::ApplicationLoadingView;
using KorvelPodcast::StudioApplication;

namespace {

const std::string scannerMissing = "Plug-in-Scanner fehlt. App mit dem aktuellen Buildskript erstellen.";

struct StateCase {
    const char* name;
    // Brings the store into the state; the scanner is held until released.
    std::function<void(ShellTest&, KorvelPodcast::StudioStore&)> reach;
    bool didBegin, isRunning, finished, error, sessionReady;
    bool loadingShown, creationShown, mainShown;
};

} // namespace

TEST_F(ShellTest, StartupStatesShowTheirWindowAndLoadingView) {
    const std::vector<StateCase> cases = {
        {"Idle", [](ShellTest&, KorvelPodcast::StudioStore&) {}, false, false, false, false, false, true, false,
         false},
        {"Scanning", [](ShellTest&, KorvelPodcast::StudioStore& s) { startApplication(s); }, true, true,
         false, false, false, true, false, false},
        {"Failed",
         [](ShellTest& t, KorvelPodcast::StudioStore& s) {
             std::filesystem::remove(t.scanner());
             startApplication(s);
         },
         false, false, false, true, false, true, false, false},
        {"Finished",
         [](ShellTest& t, KorvelPodcast::StudioStore& s) {
             std::filesystem::remove(t.scanner());
             startApplication(s);
             finishApplicationStartup(s);
         },
         false, false, true, true, false, false, true, false},
        {"Ready",
         [](ShellTest& t, KorvelPodcast::StudioStore& s) {
             openProjectWhenReady(s, t.sessionDocument("Ready", "Bereit"));
             t.releaseScanner();
             ASSERT_TRUE(runUntil([&] { return startup(s).sessionReady(); }));
         },
         true, false, true, false, true, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(release());
        auto& s = makeScanningStore();
        StudioApplication shell(s);
        c.reach(*this, s);
        drainMainQueue(std::chrono::milliseconds(20)); // the offer of the new-session window is queued
        shell.updateWindows();
        const auto& d = startup(s);
        EXPECT_EQ(d.didBegin, c.didBegin); // after a successful scan it stays set
        EXPECT_EQ(d.isRunning(), c.isRunning);
        EXPECT_EQ(d.finished(), c.finished);
        EXPECT_EQ(d.error().has_value(), c.error);
        EXPECT_EQ(d.sessionReady(), c.sessionReady);
        EXPECT_EQ(shell.loadingWindow() != nullptr && shell.loadingWindow()->isVisible(), c.loadingShown);
        EXPECT_EQ(shell.mainWindow().isVisible(), c.mainShown);
        QWidget* creation = s.startupWindows().creationWindow();
        EXPECT_EQ(creation != nullptr && creation->isVisible(), c.creationShown);
        if (c.loadingShown) {
            auto* view = shell.loadingWindow()->findChild<ApplicationLoadingView*>();
            ASSERT_NE(view, nullptr);
            auto* error = view->findChild<QLabel*>("loadingError");
            EXPECT_EQ(error->isVisibleTo(view), c.error);
            EXPECT_EQ(view->findChild<QPushButton*>("retryScan")->isVisibleTo(view), c.error);
            if (c.error) {
                EXPECT_EQ(error->text().toStdString(), scannerMissing);
            }
        }
        if (c.sessionReady) {
            EXPECT_NE(shell.mainWindow().studioView(), nullptr);
        }
        releaseScanner();
        runUntil([&] { return !s.isScanningPlugins(); });
    }
}

TEST_F(ShellTest, ScanProgressReachesTheLoadingView) {
    auto& s = makeScanningStore();
    ApplicationLoadingView view(s);
    startApplication(s);
    ASSERT_TRUE(runUntil([&] { return startup(s).progress() > 0; }));
    EXPECT_EQ(view.findChild<QLabel*>("loadingMessage")->text().toStdString(),
              "Plug-ins prüfen 1/1 · Held.vst3");
    EXPECT_EQ(view.findChild<QProgressBar*>("loadingProgress")->value(), 50);
    releaseScanner();
    ASSERT_TRUE(runUntil([&] { return startup(s).finished(); }));
    EXPECT_EQ(view.findChild<QProgressBar*>("loadingProgress")->value(), 1000);
    EXPECT_FALSE(startup(s).isRunning());
}

// A step of the scan does not wait for the display: QProgressBar would repaint its window inside the step on
// a large change; the bar shows the step on the next turn instead.
TEST_F(ShellTest, AScanStepPaintsTheLoadingBarOnTheNextTurn) {
    struct PaintCount : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            paints += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } counted;
    auto& s = makeStore();
    ApplicationLoadingView view(s);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto* bar = view.findChild<QProgressBar*>("loadingProgress");
    bar->installEventFilter(&counted);
    for (double step : {0.05, 0.5, 1.0}) {
        SCOPED_TRACE(step);
        drainMainQueue(std::chrono::milliseconds(20));
        counted.paints = 0;
        startup(s).setProgress(step);
        EXPECT_EQ(bar->value(), static_cast<int>(step * 1000));
        EXPECT_EQ(counted.paints, 0);
        EXPECT_TRUE(runUntil([&] { return counted.paints > 0; }));
    }
}

TEST_F(ShellTest, TwoDocumentsDuringTheScanOpenOnlyTheLast) {
    auto& s = makeScanningStore();
    std::string first = sessionDocument("Erste", "Erste Folge");
    std::string second = sessionDocument("Zweite", "Zweite Folge");
    startApplication(s);
    openProjectWhenReady(s, first);
    openProjectWhenReady(s, second);
    EXPECT_FALSE(startup(s).finished());
    releaseScanner();
    ASSERT_TRUE(runUntil([&] { return startup(s).sessionReady(); }));
    EXPECT_EQ(s.session().title, "Zweite Folge");
    EXPECT_TRUE(sessionCreation(s).didPresent);
    drainMainQueue();
    EXPECT_FALSE(sessionCreation(s).isPresented()); // the new-session window is never offered

    // After start-up a document opens at once, without a second scan.
    std::string third = sessionDocument("Dritte", "Dritte Folge");
    openProjectWhenReady(s, third);
    EXPECT_FALSE(s.isScanningPlugins());
    ASSERT_TRUE(runUntil([&] { return s.session().title == "Dritte Folge" && !s.isBusy(); }));
}

TEST_F(ShellTest, FailedScanRetriesOrStartsWithoutAndNeverScansAgain) {
    auto& s = makeStoreWithScanner(); // the scanner is not there yet
    ApplicationLoadingView view(s);
    startApplication(s);
    ASSERT_EQ(startup(s).error(), scannerMissing);
    EXPECT_FALSE(startup(s).didBegin);

    // "Erneut prüfen" with the scanner in place scans from the start.
    writeScanner("exit 1");
    view.findChild<QPushButton*>("retryScan")->click();
    EXPECT_TRUE(startup(s).isRunning());
    EXPECT_FALSE(startup(s).error().has_value());
    releaseScanner();
    ASSERT_TRUE(runUntil([&] { return startup(s).finished(); }));

    // A later call, as from a window's appearance, starts nothing.
    startApplication(s);
    EXPECT_FALSE(s.isScanningPlugins());
    EXPECT_FALSE(startup(s).isRunning());
}

TEST_F(ShellTest, StartingWithoutTheScanOffersANewSessionAndStaysScanFree) {
    auto& s = makeStoreWithScanner(); // the scanner is not there
    ApplicationLoadingView view(s);
    startApplication(s);
    view.findChild<QPushButton*>("skipScan")->click();
    EXPECT_TRUE(startup(s).finished());
    ASSERT_TRUE(runUntil([&] { return sessionCreation(s).isPresented(); }));
    EXPECT_EQ(startup(s).error(), scannerMissing); // kept, the window is gone anyway
    startApplication(s);
    EXPECT_FALSE(startup(s).isRunning());
    EXPECT_TRUE(s.canEdit());
}

TEST_F(ShellTest, BrokenScannersEndStartupTheirOwnWay) {
    struct Case {
        const char* name;
        std::string body;
        bool executable;
        bool finishes;
    };
    for (const Case& c :
         {Case{"not executable", "exit 0", false, false}, Case{"crashes", "kill -SEGV $$", true, true}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(release());
        writeScanner(c.body, c.executable);
        auto& s = makeStoreWithScanner();
        releaseScanner();
        startApplication(s);
        if (c.finishes) {
            // A crashing scanner makes its bundle unreadable; start-up goes on.
            ASSERT_TRUE(runUntil([&] { return startup(s).finished(); }));
            EXPECT_NE(s.pluginScanStatus()->find("1 Bundle nicht lesbar"), std::string::npos);
        } else {
            EXPECT_FALSE(startup(s).finished());
            EXPECT_EQ(startup(s).error(), scannerMissing);
        }
    }
}

TEST_F(ShellTest, ARefusedQueuedDocumentStillLeavesTheNewSessionWindow) {
    auto& s = makeScanningStore();
    s.setDirty(true);
    prompts->answer(KorvelPodcast::ButtonRole::reject); // "Aktuelle Session ersetzen?" answered no
    openProjectWhenReady(s, sessionDocument("Abgelehnt", "Abgelehnt"));
    releaseScanner();
    ASSERT_TRUE(runUntil([&] { return startup(s).finished(); }));
    EXPECT_FALSE(startup(s).sessionReady());
    EXPECT_TRUE(sessionCreation(s).isPresented());
    EXPECT_EQ(sessionCreation(s).error(), studioStatus(s).status());
}

// The loading picture is drawn from the bundled JPEG as Qt's own reader decodes it, black below its fade,
// and its decoded pixels (some 2 MB) go with the view instead of staying for the whole session.
TEST_F(ShellTest, TheLoadingPictureIsDrawnFromItsFileAndGoesWithTheView) {
    QImage source = QImageReader(QString::fromStdString(TestSupport::sourceDir() + "/Resources/LoadingScreen.jpg"))
                        .read()
                        .convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(source.isNull());
    auto& s = makeStore();
    QLabel warm(QStringLiteral("Plug-ins prüfen"));
    warm.grab(); // fonts and the painter's first caches are not the picture
    auto heap = [] {
        struct mallinfo2 info = mallinfo2();
        return static_cast<long long>(info.uordblks + info.hblkhd);
    };
    const long long before = heap();
    {
        auto view = std::make_unique<ApplicationLoadingView>(s);
        // The first paint does not wait for the picture; the shown view gets it unasked once it is made.
        view->show();
        const QPoint centre(400, 300);
        ASSERT_TRUE(runUntil([&] {
            const QImage onScreen = view->screen()->grabWindow(view->winId()).toImage();
            if (onScreen.size() != source.size())
                return false;
            const QColor want = source.pixelColor(centre), got = onScreen.pixelColor(centre);
            return std::abs(got.red() - want.red()) <= 2 && std::abs(got.green() - want.green()) <= 2 &&
                   std::abs(got.blue() - want.blue()) <= 2;
        })) << "the shown loading view never drew its picture";
        for (int paint = 0; paint < 2; ++paint) {
            QImage shown = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
            ASSERT_EQ(shown.size(), source.size()); // 800 × 600 both: drawn unscaled
            for (QPoint at : {QPoint(100, 60), QPoint(400, 300), QPoint(700, 100)}) {
                QColor want = source.pixelColor(at), got = shown.pixelColor(at);
                EXPECT_NEAR(got.red(), want.red(), 2) << at.x() << "," << at.y();
                EXPECT_NEAR(got.green(), want.green(), 2);
                EXPECT_NEAR(got.blue(), want.blue(), 2);
            }
            EXPECT_EQ(shown.pixelColor(10, 590), QColor(Qt::black));
        }
    }
    // The view does not wait for its worker when it goes; the worker ends on the pool.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_LT(heap() - before, 1024 * 1024);
}

// The application style reads its extension arrows only when one is drawn; what it draws then is Fusion's
// own arrow, in either direction, and a menu bar too narrow for its menus shows it.
TEST_F(ShellTest, TheStyleDrawsFusionsExtensionArrowsWhenTheyAreNeeded) {
    KorvelPodcast::StudioStyle style;
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    for (auto which :
         {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton})
        for (auto direction : {Qt::LeftToRight, Qt::RightToLeft}) {
            QStyleOption option;
            option.direction = direction;
            const QIcon deferred = style.standardIcon(which, &option);
            const QIcon reference = fusion->standardIcon(which, &option);
            EXPECT_FALSE(deferred.isNull());
            EXPECT_EQ(deferred.availableSizes(), reference.availableSizes()) << which << " " << direction;
            for (int side : {8, 16, 32})
                EXPECT_EQ(deferred.pixmap(side).toImage(), reference.pixmap(side).toImage())
                    << which << " " << direction << " " << side;
        }

    QMenuBar bar;
    bar.setStyle(&style);
    for (const char* title : {"Datei", "Bearbeiten", "Ansicht", "Podcast", "Video", "Plug-ins"})
        bar.addMenu(QString::fromLatin1(title))->addAction(QStringLiteral("Eintrag"));
    bar.resize(120, bar.sizeHint().height());
    bar.show();
    QApplication::processEvents();
    auto* extension = bar.findChild<QToolButton*>(QStringLiteral("qt_menubar_ext_button"));
    ASSERT_NE(extension, nullptr);
    EXPECT_TRUE(extension->isVisible());
    const QIcon reference = fusion->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
    EXPECT_EQ(extension->icon().pixmap(extension->iconSize()).toImage(),
              reference.pixmap(extension->iconSize()).toImage());
    bar.hide();
    bar.setStyle(nullptr);
}

// A start that ends before the application (a second instance hands its document over) must not wait for a
// font list that never comes; a normal start lists the fonts and ends the thread once, before the application.
TEST(FontWarmUp, EndsWithAndWithoutTheFontList) {
    { const KorvelPodcast::FontWarmUp early; }
    KorvelPodcast::FontWarmUp warmUp;
    { const KorvelPodcast::FontWarmUp::ListFonts list(warmUp); }
    EXPECT_FALSE(QFontDatabase::families().isEmpty());
}
