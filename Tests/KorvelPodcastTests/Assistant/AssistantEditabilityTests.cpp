// The studio window after assistant runs and menu actions that take their own owner away: the controls
// that follow canEdit() are enabled again once a run has ended, and a track header's menu removing its own
// track leaves the window working (the sanitizer build sees any use of the deleted header or menu).

#include "KorvelPodcastTests/Assistant/AssistantFixture.hpp"

#include "KorvelPodcast/Assistant/AssistantSteps.hpp"
#include "KorvelPodcast/Shell/ApplicationStartup.hpp"
#include "KorvelPodcast/Shell/StudioApplication.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Timeline/TrackHeader.hpp"
#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QTest>

#include <string>
#include <vector>

using namespace AppTest;
using namespace KorvelPodcast;
using PodcastCore::AssistantStep;

namespace {

// The window's controls that follow canEdit() alone, by object name.
const std::vector<const char*> editControls = {"open",     "save",        "autoProduction", "exportAudio",
                                               "modeSlip", "modeShuffle", "addTrack"};

std::vector<std::string> disabled(QWidget& window) {
    std::vector<std::string> out;
    for (const char* name : editControls) {
        auto* control = window.findChild<QWidget*>(QString::fromLatin1(name));
        if (control == nullptr)
            out.push_back(std::string(name) + " (missing)");
        else if (!control->isEnabled())
            out.push_back(name);
    }
    return out;
}

} // namespace

class StudioAfterRuns : public AssistantTest {
  protected:
    void SetUp() override {
        // Start-up done without a scan: the window shows the studio.
        tune = [](KorvelPodcast::StoreEnvironment& env) { env.pluginScanner = "/nonexistent"; };
        AssistantTest::SetUp();
        assistantSteps(*s).actions = nullptr; // the real actions
        openAndWait(folderSession(sessionWithClips(), documents + "/Folge"));
        startApplication(*s);
        finishApplicationStartup(*s);
        startup(*s).setSessionReady(true);
    }
    // The studio window as the app shows it.
    void show(StudioApplication& shell) {
        shell.updateWindows();
        shell.mainWindow().resize(1390, 960);
        shell.mainWindow().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell.mainWindow()));
        ASSERT_NE(shell.mainWindow().studioView(), nullptr);
        drainMainQueue();
    }
};

TEST_F(StudioAfterRuns, OneStepRunsLeaveTheEditControlsEnabled) {
    StudioApplication shell(*s);
    show(shell);
    ASSERT_TRUE(s->canEdit());
    ASSERT_EQ(disabled(shell.mainWindow()), std::vector<std::string>{});
    s->selection().setSelectedTracks({s->session().tracks.at(0).id}); // what normalising takes
    // Neither step holds the store: only the run's undo group refuses the user's edits meanwhile.
    for (const AssistantStep& step : {AssistantStep::exportAudio({}), AssistantStep::normalize(-1)}) {
        SCOPED_TRACE(step.spec().title);
        const AssistantResult result = run(plan({step}));
        ASSERT_TRUE(result.succeeded()) << (result.error ? result.error->message() : "");
        drainMainQueue();
        EXPECT_TRUE(s->canEdit());
        EXPECT_EQ(disabled(shell.mainWindow()), std::vector<std::string>{});
    }
}

TEST_F(StudioAfterRuns, RemovingATrackFromItsOwnHeaderMenuKeepsTheWindow) {
    StudioApplication shell(*s);
    show(shell);
    const auto before = s->session();
    const Base::UUID gone = before.tracks.at(0).id;
    QPointer<TrackHeader> header;
    for (auto* h : shell.mainWindow().findChildren<TrackHeader*>())
        if (h->isVisible() && (!header || h->y() < header->y()))
            header = h;
    ASSERT_TRUE(header);

    // The menu as a right click opens it, and its item chosen with the pointer, as a user does.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20), header->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(header, &event);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QAction* remove = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == QStringLiteral("Spur entfernen"))
            remove = action;
    ASSERT_NE(remove, nullptr);
    ASSERT_TRUE(remove->isEnabled());
    const QPoint at = menu->actionGeometry(remove).center();
    QTest::mouseMove(menu, at);
    QTest::mouseClick(menu, Qt::LeftButton, {}, at);
    drainMainQueue();
    // What the app's event loop does once the menu's handlers have returned.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_EQ(s->session().tracks.size(), before.tracks.size() - 1);
    for (const auto& t : s->session().tracks)
        EXPECT_NE(t.id, gone);
    EXPECT_FALSE(header); // gone once its menu had returned
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    // The window goes on: undo brings the track back with a header of its own.
    s->undo();
    drainMainQueue();
    EXPECT_EQ(s->session(), before);
    int shown = 0;
    for (auto* h : shell.mainWindow().findChildren<TrackHeader*>())
        shown += h->isVisible() ? 1 : 0;
    EXPECT_EQ(shown, static_cast<int>(before.visibleAudioTracks().size()));
}
