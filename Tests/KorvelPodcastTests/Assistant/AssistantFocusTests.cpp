// The order field's keyboard across a run that takes time (a job on a worker, a modal prompt), in the real
// studio window with its keyboard bridge: the disabled field hands the focus on meanwhile, and the run's
// end gives it back, in view, so the next typed order goes into the field and never to the timeline's
// shortcuts.

#include "KorvelPodcastTests/Assistant/AssistantFixture.hpp"

#include "KorvelPodcast/Assistant/AssistantPanel.hpp"
#include "KorvelPodcast/Shell/StudioApplication.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

using namespace AppTest;
using namespace KorvelPodcast;
using PodcastCore::AssistantStep;

namespace {

class AssistantFocusTest : public AssistantTest {};

TEST_F(AssistantFocusTest, AfterARunThatTookTimeTypedKeysGoIntoTheShownOrderField) {
    startup(*s).setFinished(true);
    StudioApplication shell(*s);
    QWidget& window = shell.mainWindow();
    window.resize(1100, 720);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    assistant(*s).setVisible(true);
    drainMainQueue();
    auto* panel = window.findChild<AssistantPanel*>();
    ASSERT_NE(panel, nullptr);
    QLineEdit* field = panel->field();
    ASSERT_EQ(QApplication::focusWidget(), field) << "the shown panel takes the keyboard";
    QWindow* keys = window.windowHandle();

    // A step that asks in a modal prompt of its own, answered once the panel has disabled the field.
    bool disabledMeanwhile = false;
    auto prompting = [&](KorvelPodcast::StudioStore&, const AssistantStep&) {
        QDialog prompt(&window);
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, &prompt, [&] {
            disabledMeanwhile = !field->isEnabled();
            if (disabledMeanwhile)
                prompt.accept();
        });
        answer.start(5);
        QTimer::singleShot(5000, &prompt, &QDialog::reject);
        prompt.exec();
        return settledStep(KorvelPodcast::AssistantStepResult{}, nullptr);
    };
    struct Row {
        const char* name;
        std::function<void()> arrange;
        std::function<void()> finish;
    };
    const std::vector<Row> rows{
        {"a job on a worker that ends later",
         [&] { script[PodcastCore::AssistantCommandID::normalize] = Scripted::long_; },
         [&] {
             ASSERT_TRUE(runUntil([&] { return longJob->running.load(); }));
             drainMainQueue();
             ASSERT_FALSE(field->isEnabled());
             ASSERT_NE(QApplication::focusWidget(), field);
             longJob->release = true;
         }},
        {"a nested prompt", [&] { KorvelPodcast::assistantSteps(*s).actions = prompting; },
         [&] { EXPECT_TRUE(disabledMeanwhile); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        s->selection().setSelectedClip(clipID(1));
        field->setFocus();
        row.arrange();
        presentAssistantOutcome(*s, PodcastCore::AssistantOutcome::plan(plan({AssistantStep::normalize(-1)})),
                                false);
        drainMainQueue();
        // Return in the field runs the shown plan.
        QTest::keyClick(keys, Qt::Key_Return);
        row.finish();
        ASSERT_TRUE(runUntil([&] { return !assistant(*s).running(); }));
        drainMainQueue();
        // As the window manager does once a prompt is gone; the offscreen platform leaves none active.
        QApplication::setActiveWindow(&window);

        QWidget* focus = QApplication::focusWidget();
        EXPECT_EQ(focus, field);
        ASSERT_NE(focus, nullptr);
        EXPECT_TRUE(focus->isVisible() && focus->window() == QApplication::activeWindow());
        EXPECT_FALSE(field->visibleRegion().isEmpty()) << "the field is scrolled into view";

        // Letters that are tool, split and solo keys, Space, then Ctrl+A and Backspace.
        const PodcastCore::Session before = s->session();
        const auto undos = undoCounts(*s).undoCount();
        const auto tool = timelineState(*s).editTool();
        for (char letter : {'b', 's', 't'})
            QTest::keyClick(keys, letter);
        QTest::keyClick(keys, Qt::Key_Space);
        EXPECT_EQ(field->text().toStdString(), "bst ");
        QTest::keyClick(keys, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(keys, Qt::Key_Backspace);
        drainMainQueue();
        EXPECT_EQ(field->text().toStdString(), "");
        EXPECT_TRUE(s->session().tracks == before.tracks);
        EXPECT_EQ(undoCounts(*s).undoCount(), undos);
        EXPECT_FALSE(s->isPlaying());
        EXPECT_EQ(timelineState(*s).editTool(), tool);
    }
}

} // namespace
