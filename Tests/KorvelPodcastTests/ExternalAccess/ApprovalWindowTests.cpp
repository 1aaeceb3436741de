// The approval panel on the offscreen platform over a real store and command host: plans from real
// requests and plans put before the user directly, the panel's texts, its keys and its clicks.

#include "Base/Date.hpp"
#include "KorvelPodcast/ExternalAccess/ExternalAccess.hpp"
#include "KorvelPodcast/ExternalAccess/ExternalApprovalUI.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcastTests/ExternalAccess/AccessFixture.hpp"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTest>

namespace AppTest {
namespace {

using CommandAPI::PlanRisk;
using CommandAPI::PlanState;
using CommandAPI::Commands::PlanChange;
using CommandAPI::Commands::PlanTrack;
using CommandAPI::Commands::SequenceStep;
using KorvelPodcast::ApprovalGuard;
using KorvelPodcast::ExternalApprovalView;
using KorvelPodcast::ExternalApprovalWindow;
using KorvelPodcast::ExternalPlan;

std::shared_ptr<ExternalPlan> makePlan(std::size_t changes, std::vector<std::string> trackNames,
                                       PlanRisk risk = PlanRisk::low, std::string client = "Testclient",
                                       std::string summary = "Spur umbenennen") {
    std::vector<PlanChange> list;
    for (std::size_t i = 0; i < changes; ++i) {
        PlanChange c;
        c.kind = "rename";
        c.description = "Änderung " + std::to_string(i + 1);
        list.push_back(c);
    }
    std::vector<PlanTrack> tracks;
    for (auto& n : trackNames)
        tracks.push_back(PlanTrack{"audio", std::nullopt, std::nullopt, n});
    return std::make_shared<ExternalPlan>(
        "tracks.rename", "Spur umbenennen", summary, "Spur umbenannt", risk, Base::UUID::random(), 0,
        PodcastCore::Session{}, PodcastCore::Session{}, ExternalPlan::Rename{}, std::move(list),
        std::move(tracks), std::vector<std::string>{}, Base::Date{800000000}, std::move(client));
}

SequenceStep step(std::int64_t number, std::string state, std::int64_t changes, std::int64_t cuts) {
    SequenceStep s;
    s.step = number;
    s.title = "Schritt";
    s.state = std::move(state);
    s.changeCount = changes;
    s.cutCount = cuts;
    return s;
}

QWidget* panelByTitle() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == QString::fromUtf8("Externe KI · Bestätigung"))
            return w;
    return nullptr;
}

template <class T> T* child(QWidget* root, const char* name) {
    return root ? root->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

QString labelText(QWidget* root, const char* name) {
    auto* label = child<QLabel>(root, name);
    return label ? label->text() : QStringLiteral("(kein Feld)");
}

// The panel's time is the test's: `later(ms)` moves it on and lets the panel look again.
class ApprovalTest : public AccessTest {
  protected:
    ExternalApprovalWindow* window = nullptr;
    std::int64_t now = 0;

    void SetUp() override {
        AccessTest::SetUp();
        window = &store->externalAccess().approvalWindow();
        window->setClock([this] { return now; });
        QPointer<KorvelPodcast::StudioStore> weak(store.get());
        host->presentApproval = [weak] {
            if (weak)
                weak->externalAccess().approvalWindow().present();
        };
    }

    void later(std::int64_t ms) {
        now += ms;
        if (window->view())
            window->view()->tick();
    }
    QPushButton* confirmButton() { return child<QPushButton>(window->window(), "confirmButton"); }
    // The user puts the panel in front and waits until "Ausführen" is on.
    void armed(QWidget* panel) {
        panel->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
        later(ApprovalGuard::delayMs);
        ASSERT_TRUE(confirmButton()->isEnabled());
    }
};

TEST(ApprovalTexts, FactsCountsExpiryAndOutcomeWords) {
    struct FactsRow {
        std::size_t changes;
        std::vector<std::string> tracks;
        PlanRisk risk;
        std::string expected;
    };
    const FactsRow facts[] = {
        {12,
         {"Moderation", "Gast"},
         PlanRisk::low,
         "12 Änderungen · 2 Spuren (Moderation, Gast) · Risiko gering"},
        {1, {"A"}, PlanRisk::medium, "1 Änderung · 1 Spur (A) · Risiko mittel"},
        {0, {}, PlanRisk::high, "0 Änderungen · 0 Spuren · Risiko hoch"},
        {3, {"A", "B", "C", "D"}, PlanRisk::low, "3 Änderungen · 4 Spuren (A, B, C, D) · Risiko gering"},
        {3,
         {"A", "B", "C", "D", "E"},
         PlanRisk::low,
         "3 Änderungen · 5 Spuren (A, B, C, D, …) · Risiko gering"},
    };
    for (const auto& r : facts)
        EXPECT_EQ(ExternalApprovalView::facts(*makePlan(r.changes, r.tracks, r.risk)), r.expected);

    struct CountsRow {
        SequenceStep step;
        std::string expected;
    };
    const CountsRow counts[] = {
        {step(3, "changes", 1, 2), "1 Änderung · 2 Schnitte"},
        {step(1, "changes", 4, 1), "4 Änderungen · 1 Schnitt"},
        {step(2, "changes", 0, 0), "0 Änderungen"},
    };
    for (const auto& r : counts)
        EXPECT_EQ(ExternalApprovalView::counts(r.step), r.expected);

    struct ExpiryRow {
        double left;
        ExternalApprovalView::Expiry expected;
    };
    const ExpiryRow expiry[] = {
        {899.9, {"Gilt noch 14:59 min.", false}},
        {60, {"Gilt noch 1:00 min.", false}},
        {59.99, {"Gilt noch 0:59 min.", true}},
        {1, {"Gilt noch 0:01 min.", true}},
        {0.5, {"Abgelaufen.", true}},
        {0, {"Abgelaufen.", true}},
        {-30, {"Abgelaufen.", true}},
    };
    for (const auto& r : expiry)
        EXPECT_EQ(ExternalApprovalView::expiry(Base::Date{1000 + r.left}, Base::Date{1000}), r.expected)
            << r.left;

    const std::pair<PlanState, std::string> outcomes[] = {
        {PlanState::committed, "Ausgeführt und geprüft"},
        {PlanState::rejected, "Vom User abgelehnt"},
        {PlanState::stale, "Veraltet"},
        {PlanState::expired, "Abgelaufen"},
        {PlanState::withdrawn, "Zurückgezogen"},
        {PlanState::failed, "Gescheitert"},
    };
    for (const auto& [state, heading] : outcomes) {
        auto plan = makePlan(1, {"A"});
        plan->state = state;
        EXPECT_EQ(ExternalApprovalView::outcomeHeading(*plan), heading);
    }

    auto plan = makePlan(1, {"A"});
    EXPECT_EQ(ExternalApprovalView::undoNote(*plan, "Strg+Z"),
              "Ein normaler Rückgängig-Schritt: Strg+Z nimmt ihn zurück. "
              "Die App prüft das Ergebnis danach gegen den Plan.");
    plan->steps = {step(1, "changes", 1, 0)};
    EXPECT_TRUE(ExternalApprovalView::undoNote(*plan, "Strg+Z").starts_with(
        "Alle Schritte zusammen sind ein Rückgängig-Schritt: Strg+Z nimmt sie zurück."));
    // Saving, opening and exporting are no undo steps, whatever their steps.
    const std::pair<KorvelPodcast::ExternalPlan::Work, std::string> runs[] = {
        {KorvelPodcast::ExternalPlan::Open{}, "Kein Rückgängig-Schritt: Öffnen ersetzt"},
        {KorvelPodcast::ExternalPlan::ExportAudio{}, "Schreibt eine neue Datei nach „Bounced Files“"},
        {KorvelPodcast::ExternalPlan::ExportVideo{}, "Schreibt eine neue Datei nach „Bounced Files“"},
        {KorvelPodcast::ExternalPlan::Save{}, "Sichert wie Ablage › Sichern."},
    };
    for (const auto& [work, start] : runs) {
        plan->work = work;
        EXPECT_TRUE(ExternalApprovalView::undoNote(*plan, "Strg+Z").starts_with(start)) << start;
    }
    EXPECT_EQ(ExternalApprovalView::moreLine(500), "");
    EXPECT_EQ(ExternalApprovalView::moreLine(501), "… und 1 weitere");
}

TEST_F(ApprovalTest, ARealRenameIsConfirmedInThePanel) {
    ASSERT_FALSE(panelByTitle());
    ASSERT_TRUE(rename(monoTrack, "Gast").response.ok);
    QWidget* panel = panelByTitle();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->size(), QSize(560, 520));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_NE(QApplication::activeWindow(), panel) << "presenting never takes the keyboard";
    EXPECT_EQ(labelText(panel, "planClient"), "Testclient · Spur umbenennen");
    EXPECT_EQ(labelText(panel, "planFacts"), "1 Änderung · 1 Spur (Moderator) · Risiko gering");
    EXPECT_EQ(labelText(panel, "expiryLine"), "Gilt noch 15:00 min.");
    EXPECT_FALSE(child<QLabel>(panel, "blockedLine")->isVisibleTo(panel));

    // Closing decides nothing; presenting again shows the same plan in a new panel.
    panel->close();
    ASSERT_TRUE(runUntil([&] { return window->window() == nullptr; }));
    EXPECT_EQ(waiting()->state, PlanState::awaitingConfirmation);
    window->present();
    panel = panelByTitle();
    ASSERT_TRUE(panel);
    EXPECT_EQ(labelText(panel, "planSummary"), QString::fromStdString(waiting()->summary));

    // Busy: "Ausführen" waits, "Abbrechen" stays.
    later(ApprovalGuard::delayMs);
    ASSERT_TRUE(child<QPushButton>(panel, "confirmButton")->isEnabled());
    store->setIsBusy(true);
    window->view()->tick();
    EXPECT_EQ(labelText(panel, "blockedLine"), "Gerade läuft ein anderer Vorgang. Die Anfrage wartet.");
    EXPECT_FALSE(child<QPushButton>(panel, "confirmButton")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(panel, "rejectButton")->isEnabled());
    store->setIsBusy(false);
    window->view()->tick();
    EXPECT_FALSE(child<QPushButton>(panel, "confirmButton")->isEnabled())
        << "coming on again is a change: a second more";
    later(ApprovalGuard::delayMs);

    QTest::mouseClick(child<QPushButton>(panel, "confirmButton"), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return store->session().tracks[0].name == "Gast"; }));
    ASSERT_TRUE(runUntil([&] { return labelText(panel, "outcomeHeading") == "Ausgeführt und geprüft"; }));
    EXPECT_EQ(window->view()->page(), ExternalApprovalView::Page::decided);
    QTest::mouseClick(child<QPushButton>(panel, "closeDecided"), Qt::LeftButton);
    EXPECT_TRUE(runUntil([&] { return window->window() == nullptr; }));
}

TEST_F(ApprovalTest, RejectionShowsTheOutcomeAndLateClicksAreIgnored) {
    ASSERT_TRUE(rename(monoTrack, "Gast").response.ok);
    QWidget* panel = panelByTitle();
    ASSERT_TRUE(panel);
    auto plan = waiting();
    QTest::mouseClick(child<QPushButton>(panel, "rejectButton"), Qt::LeftButton);
    EXPECT_EQ(plan->state, PlanState::rejected);
    EXPECT_EQ(labelText(panel, "outcomeHeading"), "Vom User abgelehnt");
    EXPECT_EQ(labelText(panel, "outcomeSummary"), QString::fromStdString(plan->summary));
    EXPECT_EQ(labelText(panel, "jobMessage"),
              "Der User hat die Änderung in Brisolette Pro abgelehnt. Nichts wurde geändert.");

    // A confirmation still on its way when the plan was withdrawn changes nothing.
    ASSERT_TRUE(rename(monoTrack, "Gast").response.ok);
    auto second = waiting();
    later(ApprovalGuard::delayMs);
    child<QPushButton>(panel, "confirmButton")->click();
    host->withdrawAll("Weg.");
    drainMainQueue();
    EXPECT_EQ(second->state, PlanState::withdrawn);
    EXPECT_EQ(store->session().tracks[0].name, "Moderator");
    child<QPushButton>(panel, "rejectButton")->click(); // on the button of a plan that is gone
    EXPECT_EQ(second->state, PlanState::withdrawn);
    EXPECT_EQ(labelText(panel, "outcomeHeading"), "Zurückgezogen");
}

TEST_F(ApprovalTest, ReturnInTheMainWindowLeavesThePlanWaiting) {
    QWidget main;
    main.setWindowTitle(QStringLiteral("Studio"));
    main.resize(400, 300);
    main.show();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    ASSERT_TRUE(rename(monoTrack, "Gast").response.ok);
    QWidget* panel = panelByTitle();
    ASSERT_TRUE(panel);
    EXPECT_EQ(QApplication::activeWindow(), &main);
    QTest::keyClick(&main, Qt::Key_Return);
    QTest::keyClick(&main, Qt::Key_Enter);
    drainMainQueue();
    EXPECT_EQ(waiting()->state, PlanState::awaitingConfirmation);
    EXPECT_EQ(store->session().tracks[0].name, "Moderator");

    // In front, the panel still gives Return to no button until the user moves to one: Tab, Tab, Return.
    armed(panel);
    EXPECT_EQ(QApplication::focusWidget(), window->view()) << "the focus starts on no button";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    drainMainQueue();
    EXPECT_EQ(waiting()->state, PlanState::awaitingConfirmation);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), child<QPushButton>(panel, "rejectButton"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), confirmButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(runUntil([&] { return store->session().tracks[0].name == "Gast"; }));
}

// A plan that takes the place of another's outcome waits a second before Return or a click confirms it:
// the Return meant for "Schließen" lands on "Ausführen" at the same place otherwise.
TEST_F(ApprovalTest, APlanAfterAnOutcomeWaitsToBeSeen) {
    ASSERT_TRUE(rename(monoTrack, "Gast").response.ok);
    QWidget* panel = panelByTitle();
    ASSERT_TRUE(panel);
    armed(panel);
    confirmButton()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return window->view()->page() == ExternalApprovalView::Page::decided; }));

    ASSERT_TRUE(rename(monoTrack, "Gehackt").response.ok);
    auto plan = waiting();
    auto* confirm = child<QPushButton>(panel, "confirmButton");
    EXPECT_FALSE(confirm->isEnabled());
    EXPECT_FALSE(confirm->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::mouseClick(confirm, Qt::LeftButton);
    drainMainQueue();
    EXPECT_EQ(plan->state, PlanState::awaitingConfirmation);
    EXPECT_EQ(store->session().tracks[0].name, "Gast");

    // The Return and the click were presses during the wait: a second from the last of them.
    later(ApprovalGuard::delayMs - 1);
    EXPECT_FALSE(confirm->isEnabled());
    later(1);
    EXPECT_TRUE(confirm->isEnabled());
    QTest::mouseClick(confirm, Qt::LeftButton);
    EXPECT_TRUE(runUntil([&] { return store->session().tracks[0].name == "Gehackt"; }));
}

// The guard alone: a script of what happens (s = shown or changed, i = a press, release or repeat, h =
// hidden) and the times at which it must be armed and not.
TEST(ApprovalGuardRule, ArmsOnlyAfterASecondInViewWithoutInput) {
    struct Step {
        char what;
        std::int64_t at;
    };
    struct Case {
        const char* name;
        std::vector<Step> script;
        std::vector<std::int64_t> notArmed, armed;
    };
    const Case cases[] = {
        {"untouched", {{'s', 0}}, {0, 999}, {1000, 5000}},
        {"a click during the wait", {{'s', 0}, {'i', 330}}, {1000, 1329}, {1330}},
        {"a double click", {{'s', 0}, {'i', 500}, {'i', 520}, {'i', 600}, {'i', 620}}, {1619}, {1620}},
        {"presses after arming keep it", {{'s', 0}, {'i', 1200}, {'i', 1300}}, {}, {1200, 1300, 2000}},
        {"a new plan over an armed one", {{'s', 0}, {'s', 1500}}, {1500, 2499}, {2500}},
        {"input while hidden counts for nothing", {{'s', 0}, {'h', 1200}, {'i', 1300}, {'s', 1400}},
         {1200, 1300, 2399},
         {2400}},
        {"hidden before arming", {{'s', 0}, {'h', 500}}, {500, 1000, 9000}, {}},
        {"a press before the panel came", {{'i', -100}, {'s', 0}}, {999}, {1000}},
    };
    for (const Case& c : cases) {
        ApprovalGuard guard;
        EXPECT_FALSE(guard.armed(0)) << c.name;
        EXPECT_FALSE(guard.armsAt()) << c.name;
        for (const Step& s : c.script) {
            if (s.what == 's')
                guard.shown(s.at);
            else if (s.what == 'h')
                guard.hidden();
            else
                guard.input(s.at);
        }
        for (auto t : c.notArmed)
            EXPECT_FALSE(guard.armed(t)) << c.name << " at " << t;
        for (auto t : c.armed)
            EXPECT_TRUE(guard.armed(t)) << c.name << " at " << t;
    }
}

// Every road to "Ausführen" meets the same guard: a new panel, one built again after "Schließen", a plan
// that replaces another in the open panel, and a panel that comes while the user clicks in the studio.
TEST_F(ApprovalTest, EveryPanelWaitsASecondWithoutPresses) {
    QWidget studio;
    studio.setWindowTitle(QStringLiteral("Studio"));
    studio.resize(1000, 700);
    studio.show();
    studio.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&studio));

    auto triesFail = [&](QWidget* panel, const char* road, bool fresh) {
        auto plan = waiting();
        ASSERT_TRUE(plan) << road;
        QPushButton* confirm = confirmButton();
        EXPECT_FALSE(confirm->isEnabled()) << road;
        EXPECT_NE(QApplication::focusWidget(), confirm) << road;
        if (fresh) {
            EXPECT_NE(QApplication::activeWindow(), panel) << road << ": presenting never takes the keyboard";
        }
        // Clicks on "Ausführen", then a press of it by an accessibility client or a script.
        QTest::mouseClick(confirm, Qt::LeftButton);
        confirm->click();
        later(ApprovalGuard::delayMs / 2);
        // The user clicks in the studio half a second in: the wait starts again from there.
        QTest::mouseClick(&studio, Qt::LeftButton, {}, QPoint(500, 350));
        later(ApprovalGuard::delayMs - 1);
        EXPECT_FALSE(confirm->isEnabled()) << road;
        confirm->click();
        drainMainQueue();
        EXPECT_EQ(plan->state, PlanState::awaitingConfirmation) << road;
        EXPECT_EQ(store->session().tracks[0].name, "Moderator") << road;
        later(1);
        EXPECT_TRUE(confirm->isEnabled()) << road << ": a second after the last press";
    };

    // A new panel, never shown before.
    ASSERT_TRUE(rename(monoTrack, "Neu").response.ok);
    QWidget* panel = panelByTitle();
    ASSERT_TRUE(panel);
    triesFail(panel, "a new panel", true);
    // Replaced in the open panel: another plan in its place waits again.
    host->reject(waiting()->id);
    later(ApprovalGuard::delayMs);
    ASSERT_TRUE(rename(monoTrack, "Ersetzt").response.ok);
    triesFail(panel, "a replaced plan", false);

    // After "Schließen" on an outcome, the next plan comes in a new panel 0.2 s later.
    host->reject(waiting()->id);
    later(ApprovalGuard::delayMs);
    QTest::mouseClick(child<QPushButton>(panel, "closeDecided"), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return window->window() == nullptr; }));
    EXPECT_FALSE(window->guard().armsAt()) << "no panel, no arming";
    later(200);
    ASSERT_TRUE(rename(monoTrack, "Nach Schliessen").response.ok);
    panel = panelByTitle();
    ASSERT_TRUE(panel);
    triesFail(panel, "a panel after Schließen", true);

    // The road still leads through: a deliberate click once armed runs the plan without further wait.
    QTest::mouseClick(confirmButton(), Qt::LeftButton);
    EXPECT_TRUE(runUntil([&] { return store->session().tracks[0].name == "Nach Schliessen"; }));
}

TEST_F(ApprovalTest, TheOutcomeClosesByEscapeCtrlWAndReturnAndTheWaitingPlanOnlyByCtrlW) {
    const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {
        {Qt::Key_Escape, Qt::NoModifier}, {Qt::Key_W, Qt::ControlModifier}, {Qt::Key_Return, Qt::NoModifier}};
    for (const auto& [key, mods] : keys) {
        ASSERT_TRUE(rename(monoTrack, "Gast").response.ok);
        QWidget* panel = panelByTitle();
        ASSERT_TRUE(panel);
        host->reject(waiting()->id);
        panel->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
        ASSERT_EQ(labelText(panel, "outcomeHeading"), "Vom User abgelehnt");
        QTest::keyClick(QApplication::focusWidget(), key, mods);
        EXPECT_TRUE(runUntil([&] { return window->window() == nullptr; })) << QKeySequence(key | mods).toString().toStdString();
    }
    // Ctrl+W closes a waiting plan's panel and decides nothing; Escape is "Abbrechen".
    ASSERT_TRUE(rename(monoTrack, "Gast").response.ok);
    QWidget* panel = panelByTitle();
    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return window->window() == nullptr; }));
    EXPECT_EQ(waiting()->state, PlanState::awaitingConfirmation);
    window->present();
    panel = panelByTitle();
    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    // Return on a focused "Abbrechen" presses "Abbrechen".
    child<QPushButton>(panel, "rejectButton")->setFocus();
    auto plan = waiting();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(plan->state, PlanState::rejected);
}

TEST(ApprovalPlacement, TheConfirmButtonClearsTheLastClickAndThePanelTheMenuBars) {
    const QRect area(0, 0, 1920, 1200);
    const QRect panel(680, 340, 560, 520);
    const QRect confirm(460, 472, 82, 30); // in the panel
    const QPoint onConfirm = panel.topLeft() + confirm.center();
    struct Case {
        const char* name;
        QRect panel;
        QList<QPoint> avoid;
        QList<QRect> bars;
    };
    const Case cases[] = {
        {"nothing in the way", panel, {QPoint(10, 10)}, {}},
        {"the last click on Ausführen", panel, {onConfirm}, {}},
        {"the click and the pointer", panel, {onConfirm, onConfirm + QPoint(0, 40)}, {}},
        {"over a menu bar", QRect(680, 0, 560, 520), {}, {QRect(0, 0, 1390, 28)}},
        {"a click at the bottom of the screen", QRect(680, 680, 560, 520),
         {QPoint(680, 680) + confirm.center()},
         {QRect(0, 0, 1390, 28)}},
    };
    for (const Case& c : cases) {
        QPoint at = ExternalApprovalWindow::placement(c.panel, confirm, c.avoid, area, c.bars);
        QRect placed(at, c.panel.size());
        EXPECT_TRUE(area.contains(placed)) << c.name;
        for (const QRect& bar : c.bars)
            EXPECT_FALSE(placed.intersects(bar)) << c.name;
        const QRect button = confirm.translated(at);
        for (QPoint p : c.avoid)
            EXPECT_FALSE(button.adjusted(-ExternalApprovalWindow::clearance, -ExternalApprovalWindow::clearance,
                                         ExternalApprovalWindow::clearance, ExternalApprovalWindow::clearance)
                             .contains(p))
                << c.name;
        if (c.avoid.size() == 1 && c.bars.empty() &&
            !confirm.translated(c.panel.topLeft()).contains(c.avoid[0])) {
            EXPECT_EQ(at, c.panel.topLeft()) << c.name << ": left where it was";
        }
        // The least move: never further than the button's height and the clearance twice over.
        EXPECT_LE((at - c.panel.topLeft()).manhattanLength(), 2 * (confirm.height() + 2 * ExternalApprovalWindow::clearance + 30))
            << c.name;
    }
}

// A click on "Schließen" of one outcome, and the next plan's new panel comes centred again: its "Ausführen"
// is not where that click landed.
TEST_F(ApprovalTest, ANewPanelKeepsAusfuehrenOffTheLastClick) {
    ASSERT_TRUE(rename(monoTrack, "Gast").response.ok);
    QWidget* panel = panelByTitle();
    ASSERT_TRUE(panel);
    const QPoint centredConfirm = confirmButton()->mapToGlobal(confirmButton()->rect().center());
    host->reject(waiting()->id);
    QPushButton* close = child<QPushButton>(panel, "closeDecided");
    // "Schließen" shares the place of "Ausführen"; the user clicks it right there.
    QTest::mouseClick(close, Qt::LeftButton, {}, close->mapFromGlobal(centredConfirm));
    ASSERT_TRUE(runUntil([&] { return window->window() == nullptr; }));
    ASSERT_TRUE(rename(monoTrack, "Gehackt").response.ok);
    panel = panelByTitle();
    ASSERT_TRUE(panel);
    const QRect confirm(confirmButton()->mapToGlobal(QPoint(0, 0)), confirmButton()->size());
    EXPECT_FALSE(confirm.adjusted(-20, -20, 20, 20).contains(centredConfirm));
    EXPECT_TRUE(panel->screen()->availableGeometry().contains(panel->geometry()));
}

TEST_F(ApprovalTest, ThePanelDoesNotOpenOverTheMenuBar) {
    QMainWindow studio;
    studio.menuBar()->addMenu(QStringLiteral("Ablage"));
    studio.resize(900, 500);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The studio placed so that its menu bar runs where the centred panel's top would be.
    studio.move(area.center().x() - 450, area.center().y() - ExternalApprovalWindow::height / 2 - 10);
    studio.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&studio));
    ASSERT_TRUE(rename(monoTrack, "Gast").response.ok);
    QWidget* panel = panelByTitle();
    ASSERT_TRUE(panel);
    const QRect bar(studio.menuBar()->mapToGlobal(QPoint(0, 0)), studio.menuBar()->size());
    EXPECT_FALSE(panel->geometry().intersects(bar)) << "panel " << panel->geometry().y() << " bar " << bar.y();
}

TEST_F(ApprovalTest, ManyChangesStepsAndTimeButtons) {
    auto session = hostSession();
    session.tracks[0].clips[0] =
        PodcastCore::Clip::make(TestSupport::fixedID(1, 0xC1), {}, "Intro", 0, 0, 4800000, 0, 0, 0);
    store->setSession(session);
    auto plan = makePlan(501, {"Moderation", "Gast"});
    plan->changes[0].startFrames = 2880000;
    plan->changes[0].step = 2;
    plan->steps = {step(1, "report", 0, 0), step(2, "changes", 501, 3), step(3, "nothing_to_do", 0, 0)};
    host->ask(plan);
    QWidget* panel = panelByTitle();
    ASSERT_TRUE(panel);
    auto& model = window->view()->changeModel();
    EXPECT_EQ(model.rowCount(), 500);
    EXPECT_EQ(labelText(panel, "moreChanges"), "… und 1 weitere");
    EXPECT_TRUE(child<QLabel>(panel, "moreChanges")->isVisibleTo(panel));
    EXPECT_EQ(model.index(0, 0).data().toString(), "1:00");
    EXPECT_EQ(model.index(0, 0).data(Qt::ToolTipRole).toString(), "In der Timeline zeigen");
    EXPECT_EQ(model.index(0, 1).data().toString(), "2.");
    EXPECT_FALSE(model.index(1, 0).data().isValid()) << "no time button without a start";
    QStringList texts;
    for (QLabel* l : child<QWidget>(panel, "planSteps")->findChildren<QLabel*>())
        texts << l->text();
    EXPECT_TRUE(texts.contains("Misst nur · läuft nicht mit")) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains("501 Änderungen · 3 Schnitte"));
    EXPECT_TRUE(texts.contains("Nichts zu ändern · läuft nicht mit"));

    QTableView* list = window->view()->changeList();
    const auto focus = store->selection().focusRevision();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(model.index(0, 0)).center());
    EXPECT_EQ(store->cursor(), 2880000);
    EXPECT_EQ(store->selection().timelineFocus(), 2880000);
    EXPECT_EQ(store->selection().focusRevision(), focus + 1);

    // Exactly 500 changes: no extra line.
    host->reject(plan->id);
    host->ask(makePlan(500, {"A"}));
    EXPECT_EQ(model.rowCount(), 500);
    EXPECT_FALSE(child<QLabel>(panel, "moreChanges")->isVisibleTo(panel));
}

TEST_F(ApprovalTest, ClientTextShowsLiterally) {
    const std::string hostile = "<b>x</b><img src=\"file:///etc/passwd\">";
    auto plan = makePlan(1, {hostile}, PlanRisk::low, hostile, hostile);
    plan->changes[0].description = hostile;
    plan->notes = {hostile};
    store->externalAccess().setEnabled(true);
    KorvelPodcast::ExternalAccessIndicator indicator(store->externalAccess(), nullptr);
    host->ask(plan);
    QWidget* panel = panelByTitle();
    ASSERT_TRUE(panel);
    const QString literal = QString::fromStdString(hostile);
    EXPECT_EQ(labelText(panel, "planClient"), literal + " · Spur umbenennen");
    EXPECT_EQ(labelText(panel, "planSummary"), literal);
    int literalLabels = 0;
    for (QLabel* l : panel->findChildren<QLabel*>()) {
        EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->text().toStdString();
        literalLabels += l->text() == literal ? 1 : 0;
    }
    EXPECT_EQ(literalLabels, 2) << "the summary and the note";
    const QString tip = window->view()->changeModel().index(0, 2).data(Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.contains("&lt;b&gt;x&lt;/b&gt;&lt;img")) << tip.toStdString();
    EXPECT_FALSE(tip.contains("<img"));
    EXPECT_TRUE(indicator.toolTip().contains("&lt;img")) << indicator.toolTip().toStdString();
    EXPECT_FALSE(indicator.toolTip().contains("<img"));
    store->externalAccess().setEnabled(false);
}

TEST_F(ApprovalTest, TheIndicatorFollowsAccessAndWork) {
    int opened = 0;
    auto& a = store->externalAccess();
    KorvelPodcast::ExternalAccessIndicator indicator(a, [&] { ++opened; });
    using Tone = KorvelPodcast::ExternalAccessIndicator::Tone;
    // The dot is drawn again only when its tone changes: its middle shows the tone's colour.
    auto dotColor = [&] {
        for (QLabel* l : indicator.findChildren<QLabel*>())
            if (!l->pixmap().isNull())
                return l->pixmap().toImage().pixelColor(6, 6);
        return QColor();
    };
    EXPECT_TRUE(indicator.isHidden()) << "nothing while access is off";
    a.setEnabled(true);
    EXPECT_FALSE(indicator.isHidden());
    EXPECT_EQ(indicator.labelText(), "Externe KI bereit · nur lesen");
    EXPECT_EQ(indicator.tone(), Tone::secondary);
    EXPECT_EQ(dotColor(), KorvelPodcast::ExternalAccessIndicator::color(Tone::secondary));
    indicator.click();
    EXPECT_EQ(opened, 1);

    a.setPermission(KorvelPodcast::ExternalAccessService::Permission::edit);
    ASSERT_TRUE(rename(monoTrack, "Gast").response.ok);
    EXPECT_EQ(indicator.labelText(), "Externe KI bereit · darf ändern · Bestätigung offen");
    EXPECT_EQ(indicator.tone(), Tone::yellow);
    EXPECT_EQ(dotColor(), KorvelPodcast::ExternalAccessIndicator::color(Tone::yellow));
    EXPECT_TRUE(indicator.toolTipText().startsWith(
        "Wartet auf Bestätigung: " + QString::fromStdString(waiting()->summary) + "\n"));
    panelByTitle()->close();
    ASSERT_TRUE(runUntil([&] { return window->window() == nullptr; }));
    indicator.click();
    EXPECT_TRUE(panelByTitle()) << "a click presents the waiting plan";
    EXPECT_EQ(opened, 1);

    a.setEnabled(false);
    EXPECT_TRUE(indicator.isHidden());
}

TEST(ApprovalWindow, PresentWithoutAStoreDoesNothing) {
    ExternalApprovalWindow window(nullptr);
    window.present();
    EXPECT_FALSE(window.window());
    EXPECT_FALSE(panelByTitle());
}

} // namespace
} // namespace AppTest
