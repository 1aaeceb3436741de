// The filler preview on a real store with the assistant: it follows the shown plan, takes progress only
// forward and only from its own measurement, drops a stopped measurement's late result, holds a plan
// back with its notices, re-plans without measuring on a value change; the removal's refusals, the
// summary texts, the grouped commit and the list's texts and "Ausführen".

#include "KorvelPodcastTests/Assistant/AssistantFixture.hpp"
#include "KorvelPodcastTests/Previews/PreviewTestSupport.hpp"

#include "KorvelPodcast/Displays/MarkerDisplays.hpp"
#include "KorvelPodcast/Displays/StudioSettingsDisplay.hpp"
#include "KorvelPodcast/Previews/FillerPreview.hpp"
#include "KorvelPodcast/Previews/FillerPreviewList.hpp"
#include "KorvelPodcast/Production/GroupedCommit.hpp"
#include "KorvelPodcast/Settings/StudioSettingsWindow.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"

#include <QLabel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <atomic>

using namespace AppTest;
using namespace KorvelPodcast;
using PodcastCore::AssistantStep;
using PodcastCore::FillerCandidate;
using PodcastCore::FillerMeasurement;
using PodcastCore::FillerPlan;
using PodcastCore::FillerSettings;

namespace {

// A measurement held until released; it reports the given fractions first.
using Latch = HeldWork;

// The returned function shares ownership of the latch, so it stays alive while a worker still runs
// inside it. The measurement it gives covers 48,000 frames, one second at 48 kHz, and has no
// candidates, so a plan made from it finds nothing to remove. The reason text is what the tests
// later look for in the plan and the list.
FillerPreviewDisplay::Measure held(std::shared_ptr<Latch> latch) {
    return [latch](const PodcastCore::Session&, const FillerSettings&, const std::filesystem::path&,
                   const std::string&, AutopilotCore::FillerWordRecognizing*,
                   const AutopilotCore::PipelineCancellation& cancel,
                   const std::function<void(double)>& progress) {
        latch->run(cancel, progress);
        FillerMeasurement m;
        m.origin = 0;
        m.end = 48'000;
        m.range = PodcastCore::EditRange::bounds(0, 48'000);
        m.words = FillerMeasurement::Words::none("Ohne Wortschutz: Test.");
        return m;
    };
}

// Runs removeFillers as a step does and names its ending.
std::string removal(StudioStore& s, const FillerSettings& settings) {
    // The removal gets a cancellation of its own, which nothing here triggers, so a "failed"
    // ending comes from the removal itself and not from a stop. The ending reads "ok: …",
    // "nothing: …", "notAllowed: …" or "failed: …".
    return applied([&s, settings] {
        return removeFillers(s, settings, std::make_shared<AutopilotCore::PipelineCancellation>(), {});
    });
}

class FillerPreview : public AssistantTest {
  protected:
    // A reference into the store's own assistant, so a test can swap the measurement or write a
    // plan straight into the state the removal reads.
    FillerPreviewDisplay& d() { return assistant(*s).fillers; }
    // Interpreting the order starts the measurement before this returns. A test that wants its own
    // measurement must set it on the display first.
    void order() {
        assistant(*s).setVisible(true);
        interpretAssistant(*s, "Füllwörter entfernen");
    }
};

} // namespace

TEST_F(FillerPreview, FollowsThePlanTakesProgressForwardAndDropsAStoppedMeasurement) {
    auto latch = std::make_shared<Latch>();
    // The step back from 0.2 to 0.1 is the point of these values: 0.1 must not show, so the
    // recorded list is 0, 0.2, 0.5. The leading 0 is the progress set at the start, before the
    // first report.
    latch->reports = {0.2, 0.1, 0.5};
    d().measure = held(latch);
    std::vector<double> shown;
    QObject::connect(&d(), &FillerPreviewDisplay::changed, [&] {
        // The signal also fires when something other than the progress changes, so a value equal
        // to the last one is not recorded again.
        if (d().progress && (shown.empty() || shown.back() != *d().progress))
            shown.push_back(*d().progress);
    });
    order();
    ASSERT_TRUE(pendingFillerStep(*s).has_value());
    // No event loop has run since the order, so the progress must have been set by the order
    // itself and not by a worker's report.
    ASSERT_TRUE(d().progress.has_value());
    EXPECT_EQ(fillerPreviewNotice(*s), "Die Vorschau wird noch berechnet.");
    EXPECT_TRUE(runUntil([&] { return !shown.empty() && shown.back() == 0.5; }));
    EXPECT_EQ(shown, (std::vector<double>{0, 0.2, 0.5}));

    // A hundred refreshes with the same step start nothing more.
    for (int i = 0; i < 100; ++i)
        refreshAssistantPreviews(*s);
    // A refresh during a running measurement must leave it alone; otherwise each one would start
    // the work over and raise this count.
    EXPECT_EQ(latch->started, 1);

    // Stopped and started again: the first one's result never lands.
    const auto first = d().cancellation;
    cancelAssistant(*s);
    EXPECT_FALSE(d().progress);
    // The token was copied before the stop because the second order needs one that is not
    // cancelled. The copy still shows that the first run was told to end.
    EXPECT_TRUE(first->isCancelled());
    // Both runs share the one latch. Without reports the second run adds no progress values of its
    // own.
    latch->reports = {};
    order();
    // Releasing only after the second run has started makes sure that the stopped run and the new
    // one overlap, which is when a late result could land in the wrong preview.
    EXPECT_TRUE(runUntil([&] { return latch->started == 2; }));
    latch->release();
    // Both conditions are needed: a plan alone does not show that the measurement has ended, and
    // an ended progress could also mean a stop or a failure.
    EXPECT_TRUE(runUntil([&] { return d().plan.has_value() && !d().progress; }));
    EXPECT_FALSE(d().error);
    EXPECT_EQ(fillerPreviewNotice(*s), std::nullopt);
    EXPECT_EQ(d().plan->words.reason, "Ohne Wortschutz: Test.");
    // The finished preview announces its count once.
    const auto& turns = assistant(*s).dialogue().turns;
    ASSERT_FALSE(turns.empty());
    EXPECT_EQ(turns.back().text, "Ich habe keine Füllwörter erkannt.");
    EXPECT_EQ(std::count_if(turns.begin(), turns.end(),
                            [](const auto& t) { return t.text == "Ich habe keine Füllwörter erkannt."; }),
              1);

    // A value change re-plans from the kept measurement.
    FillerSettings values = *d().settings;
    values.sensitivity = FillerSettings::Sensitivity::loose;
    setFillerValues(*s, values);
    // There is no wait between setting the values and these checks, so the new plan must be there
    // when the call returns. The count stays at 2 because the kept measurement is used.
    EXPECT_EQ(latch->started, 2);
    EXPECT_EQ(d().plan->settings.sensitivity, FillerSettings::Sensitivity::loose);

    // An edit makes the preview stale; the next refresh measures again.
    PodcastCore::Session edited = s->session();
    // The title has no bearing on the audio, yet changing it is enough: the preview counts as
    // current only for the very session it was measured on.
    edited.title = "Anders";
    s->setSession(edited);
    EXPECT_EQ(fillerPreviewNotice(*s),
              "Das Projekt hat sich seit der Vorschau geändert. Die Vorschau wird neu berechnet.");
    // Executing shows the notice instead of running.
    executeAssistant(*s);
    EXPECT_EQ(assistant(*s).notice(),
              "Das Projekt hat sich seit der Vorschau geändert. Die Vorschau wird neu berechnet.");
    EXPECT_TRUE(d().progress.has_value());
    // Executing a stale preview starts the third measurement instead of cutting.
    EXPECT_TRUE(runUntil([&] { return latch->started == 3; }));
    cancelAssistant(*s);
    EXPECT_TRUE(fillerMarkers(*s).spots().empty());
}

TEST_F(FillerPreview, AFailedMeasurementIsShownAndRetriedAndAToggleOfAnUnknownIdDoesNothing) {
    int calls = 0;
    // The lambda only throws, so its return type has to be written out to fit the measurement's
    // signature.
    d().measure = [&calls](auto&&...) -> FillerMeasurement {
        ++calls;
        throw PodcastCore::PodcastError("Die Füllwort-Analyse konnte das Audio nicht messen.");
    };
    order();
    EXPECT_TRUE(runUntil([&] { return d().error.has_value(); }));
    EXPECT_EQ(fillerPreviewNotice(*s), "Die Füllwort-Analyse konnte das Audio nicht messen.");
    // Settings and session are the same as before, but after a failure a refresh does measure
    // again, unlike one during a running measurement.
    refreshFillerPreview(*s);
    // The count is checked along with the error, since the first failure's error alone could
    // satisfy the wait before the second run has happened.
    EXPECT_TRUE(runUntil([&] { return calls == 2 && d().error.has_value(); }));
    // No plan exists after the failure, so no candidate has this id. The exclusions must not pick
    // up an id that could later hide a real candidate.
    toggleFiller(*s, 99);
    EXPECT_TRUE(d().excluded.empty());
}

TEST_F(FillerPreview, RemovalRefusesNothingToDoAndLeavesTheSessionAlone) {
    auto latch = std::make_shared<Latch>();
    // The latch is opened beforehand because nothing could release it while the removal is waited
    // for.
    latch->release();
    d().measure = held(latch);
    const auto before = s->session();
    // No order was given, so there is no preview to reuse and the removal measures for itself. The
    // empty measurement ends it before any edit.
    EXPECT_EQ(removal(*s, FillerSettings{}), "nothing: Keine Füllwörter gefunden.");
    EXPECT_TRUE(s->session() == before);
    EXPECT_FALSE(s->isBusy());
}

TEST_F(FillerPreview, SummaryTexts) {
    const Base::UUID host = s->session().tracks.at(0).id, guest = s->session().tracks.at(1).id;
    FillerPlan plan;
    // The first range is the filler itself, 19,200 frames or 0.4 s; the second is what closing the
    // gap takes out, 24,000 frames or 0.5 s. Their different lengths show which one each text adds
    // up.
    const auto candidate = [](std::int64_t id, Base::UUID track, std::int64_t at, bool inPlace) {
        return FillerCandidate{id,
                               track,
                               PodcastCore::EditRange::bounds(at, at + 19'200),
                               PodcastCore::EditRange::bounds(at, at + 24'000),
                               inPlace,
                               120};
    };
    // Two candidates on the host's track close their gap; the one on the guest's track is cut in
    // place and so saves no time.
    plan.candidates = {candidate(0, host, 48'000, false), candidate(1, host, 96'000, false),
                       candidate(2, guest, 144'000, true)};
    struct Case {
        std::set<std::int64_t> excluded;
        std::int64_t saved;
        std::vector<PodcastCore::FillerMeasurement::Locked> locked;
        std::string line;
    };
    // The saved frames are handed in, not worked out from the plan: 24,000 read as 0:00,5, and 0
    // becomes "nichts rückt zusammen". One locked track is named with its group; from two on only
    // their number is given.
    const std::vector<Case> cases = {
        {{1, 2}, 24'000, {}, "Füllwörter entfernt · 1 Füllwort auf 1 Spur · 0:00,5 kürzer"},
        {{2}, 48'000, {}, "Füllwörter entfernt · 2 Füllwörter auf 1 Spur · 0:01 kürzer"},
        {{0, 1},
         0,
         {{guest, "Gast", "Band"}},
         "Füllwörter entfernt · 1 Füllwort auf 1 Spur · nichts rückt zusammen · Spur „Gast“ bleibt: "
         "Schnittgruppe „Band“ gesperrt"},
        {{},
         48'000,
         {{guest, "Gast", "Band"}, {host, "Host", "Band"}},
         "Füllwörter entfernt · 3 Füllwörter auf 2 Spuren · 0:01 kürzer · 2 Spuren bleiben: Schnittgruppe "
         "gesperrt"},
    };
    for (const auto& c : cases) {
        plan.locked = c.locked;
        EXPECT_EQ(FillerSummary::result(plan, c.excluded, c.saved), c.line);
    }
    plan.locked.clear();
    plan.settings.closeGaps = true;
    // Here the text does the sums itself: three fillers of 19,200 frames make 57,600, or 1.2 s,
    // while only the two that close their gap count as saved, 2 × 24,000 frames or 1 s.
    EXPECT_EQ(FillerListText::summary(plan, {}), "3 Füllwörter · 0:01,2 · spart 0:01");
    EXPECT_EQ(FillerListText::summary(plan, {0, 1, 2}), "0 Füllwörter · 0:00 · spart 0:00");
    EXPECT_EQ(FillerListText::candidate(plan, plan.candidates[2], s->session()),
              s->session().tracks.at(1).name + " · 0,4 s · nur auf der Spur, anderes Mikro aktiv");
    // With closing gaps switched off nothing is saved, whatever the candidates say. Leaving out id
    // 1 keeps 2 × 0.4 s, hence 0:00,8.
    plan.settings.closeGaps = false;
    EXPECT_EQ(FillerListText::summary(plan, {1}), "2 Füllwörter · 0:00,8 · nichts rückt zusammen („Zusammenrücken“ ist aus)");
    FillerCandidate gone = plan.candidates[0];
    // A track id the session does not have must fall back to the plain word "Spur" instead of
    // failing the lookup.
    gone.track = Base::UUID::random();
    EXPECT_EQ(FillerListText::candidate(plan, gone, s->session()), "Spur · 0,4 s");
    EXPECT_EQ(FillerListText::summary(FillerPlan{}, {}), "Keine Füllwörter gefunden.");
}

TEST_F(FillerPreview, GroupedCommitIsOneUndoStepAndAnEqualSessionNone) {
    const auto before = s->session();
    // An equal session is turned down with false, so a step that changed nothing leaves no empty
    // entry to undo.
    EXPECT_FALSE(commitGrouped(*s, before, "Nichts."));
    PodcastCore::Session next = before;
    next.title = "Neu";
    EXPECT_TRUE(commitGrouped(*s, next, "Füllwörter entfernt."));
    EXPECT_EQ(studioStatus(*s).status(), "Füllwörter entfernt.");
    // A single undo has to bring back the whole earlier session, which shows that the commit was
    // one step.
    s->undo();
    EXPECT_TRUE(s->session() == before);
}

TEST_F(FillerPreview, ListShowsTheResultAndEnablesAusfuehren) {
    auto latch = std::make_shared<Latch>();
    latch->release();
    d().measure = held(latch);
    order();
    // The last argument says that this step is the plan's only one, the same switch that setAlone
    // changes below.
    FillerPreviewList list(*s, d(), true);
    EXPECT_FALSE(list.executeButton()->isEnabled()); // still measuring
    EXPECT_TRUE(runUntil([&] { return d().plan.has_value() && !d().progress; }));
    EXPECT_FALSE(list.executeButton()->isEnabled()); // alone and nothing to remove
    list.setAlone(false);
    // With further steps in the plan, executing still has something to do although no filler was
    // found.
    EXPECT_TRUE(list.executeButton()->isEnabled());
    EXPECT_EQ(list.candidateModel()->rowCount(), 0);

    // 5,000 candidates in the model-based view.
    FillerPlan many = *d().plan;
    // Ids equal the index, and each range of 4,800 frames starts 9,600 after the last, so none
    // overlap and row 7 is id 7.
    for (std::int64_t i = 0; i < 5000; ++i)
        many.candidates.push_back(FillerCandidate{
            i, s->session().tracks.at(0).id, PodcastCore::EditRange::bounds(i * 9600, i * 9600 + 4800),
            PodcastCore::EditRange::bounds(i * 9600, i * 9600 + 4800), true, 0});
    d().plan = many;
    // Writing the plan directly tells nobody, so the list rebuilds its rows only after this call.
    d().notify();
    EXPECT_EQ(list.candidateModel()->rowCount(), 5000);
    toggleFiller(*s, 7);
    EXPECT_EQ(d().count(), 4999);
    EXPECT_EQ(list.candidateModel()->data(list.candidateModel()->index(7, FillerCandidateModel::tick),
                                          Qt::CheckStateRole),
              QVariant(Qt::Unchecked));
}

TEST_F(FillerPreview, OhneWortschutzLeadsToTheSpeechSettings) {
    auto latch = std::make_shared<Latch>();
    latch->release();
    d().measure = held(latch);
    order();
    FillerPreviewList list(*s, d(), true);
    ASSERT_TRUE(runUntil([&] { return d().plan.has_value() && !d().progress; }));
    auto* line = list.findChild<QLabel*>("fillerProtection");
    ASSERT_NE(line, nullptr);
    // The label's text is markup with a link in it; as plain text the tags would show and nothing
    // could be clicked.
    EXPECT_EQ(line->textFormat(), Qt::RichText);
    EXPECT_EQ(line->text().toStdString(),
              "Ohne Wortschutz: Test. <a href=\"speech\">Spracherkennung einstellen …</a>");
    // Emitting the signal stands in for a click, with the same target as the link's href.
    emit line->linkActivated(QStringLiteral("speech"));
    // The window's view is used through its pointer below, so a missing one has to end the test
    // here.
    ASSERT_NE(s->settingsWindow().view(), nullptr);
    EXPECT_EQ(studioSettings(*s).tab(), StudioSettingsTab::system);
    EXPECT_NE(s->settingsWindow().view()->findChild<QWidget*>("speechModels"), nullptr);
}

// Unsure candidates come after the sure ones, unticked, with their reason; ticking one makes the removal
// cut it, unticking takes it back out.
TEST_F(FillerPreview, UnsureCandidatesAreListedApartAndCutOnlyOnceTicked) {
    auto latch = std::make_shared<Latch>();
    latch->release();
    d().measure = held(latch);
    order();
    FillerPreviewList list(*s, d(), false);
    EXPECT_TRUE(runUntil([&] { return d().plan.has_value() && !d().progress; }));
    const Base::UUID host = s->session().tracks.at(0).id;
    FillerPlan plan = *d().plan;
    // An empty reason makes a candidate sure; any other text makes it unsure and is shown in its
    // row.
    const auto at = [&](std::int64_t id, std::int64_t frame, std::string unsure) {
        FillerCandidate c{id,
                          host,
                          PodcastCore::EditRange::bounds(frame, frame + 19'200),
                          PodcastCore::EditRange::bounds(frame, frame + 19'200),
                          true,
                          120};
        c.unsure = std::move(unsure);
        return c;
    };
    // The unsure candidate comes first in time and has the lowest id, so its place in the last row
    // can only come from the sorting. Rows 0, 1, 2 hold ids 1, 2, 0.
    plan.candidates = {at(0, 48'000, "Ohne Pause vor dem Laut"), at(1, 96'000, ""), at(2, 144'000, "")};
    d().plan = plan;
    d().notify();
    auto* model = list.candidateModel();
    ASSERT_EQ(model->rowCount(), 3);
    const auto tick = [&](int row) {
        return model->data(model->index(row, FillerCandidateModel::tick), Qt::CheckStateRole);
    };
    const auto text = [&](int row) {
        return model->data(model->index(row, FillerCandidateModel::text), Qt::DisplayRole)
            .toString()
            .toStdString();
    };
    EXPECT_EQ(model->candidateAt(0).id, 1);
    EXPECT_EQ(model->candidateAt(1).id, 2);
    EXPECT_EQ(model->candidateAt(2).id, 0);
    EXPECT_EQ(tick(0), QVariant(Qt::Checked));
    EXPECT_EQ(tick(2), QVariant(Qt::Unchecked));
    EXPECT_EQ(text(2), "Unsicher: " + s->session().tracks.at(0).name + " · 0,4 s · Ohne Pause vor dem Laut");
    EXPECT_EQ(d().count(), 2);
    // Where the column cuts a long track name, the tooltip holds the whole row.
    const auto tip = [&](int row) {
        return model->data(model->index(row, FillerCandidateModel::text), Qt::ToolTipRole)
            .toString()
            .toStdString();
    };
    EXPECT_EQ(tip(0), text(0));
    EXPECT_EQ(tip(2), text(2) + "\nNur angekreuzt geschnitten: Der Laut könnte zu einem Wort gehören.");

    // In the side column every cell stays inside the list, the long unsure text wrapping to more lines.
    list.resize(260, 700);
    list.show();
    // Column widths and row heights are read below, so the pending layout events must have run
    // first.
    QCoreApplication::processEvents();
    auto* view = list.findChild<QTableView*>();
    ASSERT_NE(view, nullptr);
    // The columns together must fit the visible width, or the list would have to scroll sideways.
    EXPECT_LE(view->horizontalHeader()->length(), view->viewport()->width());
    const QFontMetrics metrics(view->font());
    // Each row is as tall as its text wrapped in the text column (less the cell's margins).
    const int wrapWidth = view->columnWidth(FillerCandidateModel::text) - 8;
    // The 10,000 high rectangle only leaves room for wrapping; the measured height is that of the
    // wrapped lines. Rows may be taller, as the style adds its own padding.
    for (int row = 0; row < model->rowCount(); ++row)
        EXPECT_GE(view->rowHeight(row),
                  metrics.boundingRect(QRect(0, 0, wrapWidth, 10'000), Qt::TextWordWrap,
                                       QString::fromStdString(text(row)))
                      .height())
            << text(row);
    EXPECT_GT(view->columnWidth(FillerCandidateModel::time),
              metrics.horizontalAdvance(model->data(model->index(0, FillerCandidateModel::time), Qt::DisplayRole).toString()));

    // Row 2 is id 0 here, so the tick has to be carried from the row to the candidate's id.
    EXPECT_TRUE(model->setData(model->index(2, FillerCandidateModel::tick), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(tick(2), QVariant(Qt::Checked));
    EXPECT_EQ(d().count(), 3);
    // The plan's cuts are checked as well as the count, because the list could show a tick that
    // never reaches the cutting.
    EXPECT_EQ(d().plan->inPlace(d().excluded).at(host).size(), 3u);
    // Toggling by id changes the same candidate that was just ticked by row, so both ways share
    // one state.
    toggleFiller(*s, 0);
    EXPECT_EQ(tick(2), QVariant(Qt::Unchecked));
    EXPECT_EQ(d().count(), 2);
}

TEST_F(FillerPreview, RemovalOnThePreviewsPlanRefusesInOrderAndCutsAsOneStep) {
    const Base::UUID host = s->session().tracks.at(0).id;
    const FillerCandidate inPlace{
        0,    host, PodcastCore::EditRange::bounds(4800, 9600), PodcastCore::EditRange::bounds(4800, 9600),
        true, 120};
    // The same filler, but closing its gap, which would move the other tracks too; this is what a
    // locked group forbids.
    FillerCandidate ripple = inPlace;
    ripple.inPlace = false;
    const FillerSettings settings;
    struct Case {
        const char* name;
        std::vector<FillerCandidate> candidates;
        std::vector<FillerMeasurement::Locked> locked;
        std::optional<std::string> lockedGroup;
        std::set<std::int64_t> excluded;
        std::string ending;
    };
    // The order of the refusals shows in the first case: it has no candidates either, yet the
    // locked group is named instead of "Keine Füllwörter gefunden."
    const std::vector<Case> cases = {
        {"all locked",
         {},
         {{host, "Host", "Band"}},
         std::nullopt,
         {},
         "notAllowed: Schnittgruppe „Band“ ist gesperrt. Ihre Spuren bleiben bei „Füllwörter entfernen“ "
         "unverändert."},
        {"moving a locked group",
         {ripple},
         {},
         "Band",
         {},
         "notAllowed: Schnittgruppe „Band“ ist gesperrt. Zusammenrücken verschiebt alle Spuren; „ohne "
         "Zusammenrücken“ lässt sie stehen."},
        {"none found", {}, {}, std::nullopt, {}, "nothing: Keine Füllwörter gefunden."},
        {"all excluded",
         {inPlace},
         {},
         std::nullopt,
         {0},
         "nothing: Kein Füllwort zum Entfernen ausgewählt."},
        {"in place",
         {inPlace},
         {},
         std::nullopt,
         {},
         "ok: Füllwörter entfernt · 1 Füllwort auf 1 Spur · nichts rückt zusammen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PodcastCore::Session before = s->session();
        FillerPlan plan;
        plan.settings = settings;
        plan.candidates = c.candidates;
        plan.locked = c.locked;
        plan.lockedGroup = c.lockedGroup;
        // The removal takes over the preview's plan only if settings and analysed session match
        // its own. Both are set to the current values in each round, so the cases depend on the
        // plan written here and not on a measurement.
        d().settings = settings;
        d().analysed = before;
        d().plan = plan;
        d().excluded = c.excluded;
        const auto undoBefore = undoCounts(*s).undoCount();
        EXPECT_EQ(removal(*s, settings), c.ending);
        if (c.ending.starts_with("ok")) {
            EXPECT_FALSE(s->session() == before);
            EXPECT_FALSE(d().plan); // the preview stopped
            // Takes the cut back so that the next case starts from the same session; the
            // comparison below holds for both branches.
            s->undo();
        } else {
            EXPECT_EQ(undoCounts(*s).undoCount(), undoBefore);
            EXPECT_TRUE(d().plan); // a refusal leaves the preview as it was
        }
        EXPECT_TRUE(s->session() == before);
        EXPECT_FALSE(s->isBusy());
    }
}

TEST_F(FillerPreview, RemovalGivesUpWhenTheProjectChangesMeanwhile) {
    // During a fresh measurement, held by its latch.
    auto latch = std::make_shared<Latch>();
    d().measure = held(latch);
    auto result = std::make_shared<std::optional<std::string>>();
    // The timer fires while the removal waits for its measurement. The edit has to come before the
    // release, so that the result arrives for a project that has already changed.
    QTimer::singleShot(50, [&] {
        PodcastCore::Session edited = s->session();
        edited.title = "Während der Messung";
        s->setSession(edited);
        latch->release();
    });
    EXPECT_EQ(removal(*s, FillerSettings{}),
              "failed: Das Projekt wurde während der Füllwort-Analyse geändert.");

    // During the edit, which waits behind two busy workers.
    const Base::UUID host = s->session().tracks.at(0).id;
    FillerPlan plan;
    plan.candidates = {FillerCandidate{0, host, PodcastCore::EditRange::bounds(4800, 9600),
                                       PodcastCore::EditRange::bounds(4800, 9600), true, 120}};
    d().settings = FillerSettings{};
    // Taken after the first half's edit, so the preview is current again and the removal goes
    // straight to the cut without measuring.
    d().analysed = s->session();
    d().plan = plan;
    std::atomic<bool> hold{true};
    // The workers must be occupied and the title change arranged before the removal starts, since
    // the call below waits for its end. The cut then stays queued until the title has changed.
    holdWorkers(workers.pool, hold);
    retitleWhileBusy(*s, hold);
    const auto before = undoCounts(*s).undoCount();
    EXPECT_EQ(removal(*s, FillerSettings{}),
              "failed: Das Projekt wurde während „Füllwörter entfernen“ geändert.");
    // The change made meanwhile must survive: the finished cut was based on the older session, and
    // committing it would overwrite the new title.
    EXPECT_EQ(s->session().title, "Während des Schnitts");
    EXPECT_EQ(undoCounts(*s).undoCount(), before);
}
