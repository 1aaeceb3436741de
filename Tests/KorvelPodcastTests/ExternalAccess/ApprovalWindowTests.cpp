// The approval panel on the offscreen platform over a real store and command host: plans from real
// requests and plans put before the user directly, the panel's texts, its keys and its clicks.

#include "Base/Date.hpp"
#include "KorvelPodcast/ExternalAccess/ExternalAccess.hpp"
#include "KorvelPodcast/ExternalAccess/ExternalApprovalUI.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcastTests/ExternalAccess/AccessFixture.hpp"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace AppTest {
namespace {

using CommandAPI::PlanRisk;
using CommandAPI::PlanState;
using CommandAPI::Commands::PlanChange;
using CommandAPI::Commands::PlanTrack;
using CommandAPI::Commands::SequenceStep;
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

class ApprovalTest : public AccessTest {
  protected:
    ExternalApprovalWindow* window = nullptr;

    void SetUp() override {
        AccessTest::SetUp();
        window = &store->externalAccess().approvalWindow();
        QPointer<KorvelPodcast::StudioStore> weak(store.get());
        host->presentApproval = [weak] {
            if (weak)
                weak->externalAccess().approvalWindow().present();
        };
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
    EXPECT_EQ(ExternalApprovalView::undoNote(*plan),
              "Ein normaler Rückgängig-Schritt: Strg+Z nimmt ihn zurück. "
              "Die App prüft das Ergebnis danach gegen den Plan.");
    plan->steps = {step(1, "changes", 1, 0)};
    EXPECT_TRUE(ExternalApprovalView::undoNote(*plan).starts_with(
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
        EXPECT_TRUE(ExternalApprovalView::undoNote(*plan).starts_with(start)) << start;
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
    store->setIsBusy(true);
    window->view()->tick();
    EXPECT_EQ(labelText(panel, "blockedLine"), "Gerade läuft ein anderer Vorgang. Die Anfrage wartet.");
    EXPECT_FALSE(child<QPushButton>(panel, "confirmButton")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(panel, "rejectButton")->isEnabled());
    store->setIsBusy(false);
    window->view()->tick();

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

    // Once the user has put the panel in front, Return confirms.
    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    QTest::keyClick(panel, Qt::Key_Return);
    EXPECT_TRUE(runUntil([&] { return store->session().tracks[0].name == "Gast"; }));
}

// A plan that takes the place of another's outcome waits a second before Return or a click confirms it:
// the Return meant for "Schließen" lands on "Ausführen" at the same place otherwise.
TEST_F(ApprovalTest, APlanAfterAnOutcomeWaitsToBeSeen) {
    ASSERT_TRUE(rename(monoTrack, "Gast").response.ok);
    QWidget* panel = panelByTitle();
    ASSERT_TRUE(panel);
    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    QTest::keyClick(panel, Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return window->view()->page() == ExternalApprovalView::Page::decided; }));

    ASSERT_TRUE(rename(monoTrack, "Gehackt").response.ok);
    auto plan = waiting();
    auto* confirm = child<QPushButton>(panel, "confirmButton");
    EXPECT_FALSE(confirm->isEnabled());
    EXPECT_FALSE(confirm->hasFocus());
    QTest::keyClick(panel, Qt::Key_Return);
    QTest::mouseClick(confirm, Qt::LeftButton);
    drainMainQueue();
    EXPECT_EQ(plan->state, PlanState::awaitingConfirmation);
    EXPECT_EQ(store->session().tracks[0].name, "Gast");

    QTest::qWait(ExternalApprovalView::armDelayMs + 100);
    EXPECT_TRUE(confirm->isEnabled());
    QTest::keyClick(panel, Qt::Key_Return);
    EXPECT_TRUE(runUntil([&] { return store->session().tracks[0].name == "Gehackt"; }));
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
