// The pause preview on the espeak-ng fixture, measured by the real analyzer: the ruler's bars follow the
// panel and the exclusions, a changed threshold analyses afresh and drops the exclusions, an audition
// renders the cut with 2 s on each side into a "korvel-pause-" folder, and the shortening cuts the chosen
// pauses as one undo step. Then a latch-held analysis (progress as reported, a stopped one's late result
// dropped, the notices), the refusals, a project changed meanwhile, PauseText and the list.

#include "KorvelPodcastTests/Previews/PauseSilenceFixture.hpp"

#include "KorvelPodcast/Displays/PreviewMarkers.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Previews/PausePreview.hpp"
#include "KorvelPodcast/Previews/PausePreviewList.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/TimelineCompanions.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"

#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

using namespace AppTest;
using namespace KorvelPodcast;
using PodcastCore::AssistantStep;
using PodcastCore::EditRange;
using PodcastCore::PauseAnalysisResult;
using PodcastCore::PauseCandidate;
using PodcastCore::PauseSettings;

namespace {

class PausePreview : public PauseSilenceTest {
  protected:
    PausePreviewDisplay& d() { return assistant(*s).pauses; }
    // Shows a plan of one pause step with these settings, as a changed order would.
    void show(const PauseSettings& settings) {
        assistant(*s).setOutcome(
            PodcastCore::AssistantOutcome{plan({AssistantStep{AssistantStep::ShortenPauses{settings}}})});
        refreshAssistantPreviews(*s);
    }
    std::string shorten(const PauseSettings& settings) {
        return applied([this, settings] {
            return shortenPauses(*s, settings, std::make_shared<AutopilotCore::PipelineCancellation>(), {});
        });
    }
    bool ready() {
        return runUntil([&] { return !d().progress; }, std::chrono::seconds(60));
    }
};

// An analysis held until released; it reports the given fractions first.
struct Latch : HeldWork {
    PauseAnalysisResult result;
    PausePreviewDisplay::Analyze analyze(std::shared_ptr<Latch> self) {
        return [self](const PodcastCore::Session&, const PauseSettings& settings,
                      const std::filesystem::path&, const AutopilotCore::PipelineCancellation& cancel,
                      const std::function<void(double)>& progress) {
            self->run(cancel, progress);
            PauseAnalysisResult r = self->result;
            r.settings = settings;
            return r;
        };
    }
};

PauseCandidate candidate(std::int64_t id, std::int64_t at, std::optional<std::int64_t> cut) {
    PauseCandidate c;
    c.id = id;
    c.pause = EditRange::bounds(at, at + 120'000);
    if (cut)
        c.cut = EditRange::bounds(at + 12'000, at + 12'000 + *cut);
    else
        c.skip = PauseCandidate::Skip::noQuietEdge();
    return c;
}

} // namespace

TEST_F(PausePreview, FindsMarksAuditionsAndShortensTheGapsOfRealSpeech) {
    const auto& made = PauseSilenceSignals::made();
    order("Pausen über 1,5 s auf 0,5 s kürzen");
    ASSERT_TRUE(pendingPauseStep(*s));
    EXPECT_EQ(pausePreviewNotice(*s), "Die Vorschau wird noch berechnet.");
    ASSERT_TRUE(ready());
    ASSERT_FALSE(d().error) << *d().error;
    ASSERT_TRUE(d().result);
    const auto candidates = d().result->candidates;
    ASSERT_EQ(candidates.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) { // each pause is a gap between two phrases
        SCOPED_TRACE(i);
        ASSERT_TRUE(candidates[i].cut);
        EXPECT_GE(candidates[i].pause.lower, made.phrases[i].upper - 4800);
        EXPECT_LE(candidates[i].pause.upper, made.phrases[i + 1].lower + 4800);
    }
    EXPECT_EQ(pausePreviewNotice(*s), std::nullopt);

    // The ruler's bars: one per pause while the panel shows; an excluded pause keeps its bar without a cut.
    EXPECT_EQ(pauseMarkers(*s).bars().size(), 3u);
    assistant(*s).setVisible(false);
    EXPECT_TRUE(pauseMarkers(*s).bars().empty());
    assistant(*s).setVisible(true);
    togglePause(*s, candidates[0].id);
    togglePause(*s, 99);
    ASSERT_EQ(pauseMarkers(*s).bars().size(), 3u);
    EXPECT_FALSE(pauseMarkers(*s).bars()[0].cut);
    EXPECT_EQ(pauseMarkers(*s).bars()[1].cut, candidates[1].cut);
    EXPECT_EQ(d().cutCount(), 2);

    // The audition: 2 s before the cut and 2 s after it, both at one gain that never raises.
    const PauseCandidate& middle = candidates[1];
    auditionPause(*s, middle, false);
    EXPECT_EQ(d().preparing, middle.id);
    auditionPause(*s, candidates[2], true); // another while preparing: nothing
    ASSERT_TRUE(runUntil([&] { return !d().preparing; }, std::chrono::seconds(30)));
    ASSERT_TRUE(d().rendered) << studioStatus(*s).status();
    EXPECT_TRUE(studioStatus(*s).status().starts_with("Vorher · Pause bei 0:0")) << studioStatus(*s).status();
    EXPECT_TRUE(studioStatus(*s).status().ends_with(" · ohne VST3, gleicher Pegel für den Vergleich."))
        << studioStatus(*s).status();
    EXPECT_TRUE(d().rendered->before.parent_path().filename().string().starts_with("korvel-pause-"));
    const auto waves = readWaves({d().rendered->before, d().rendered->after});
    ASSERT_EQ(waves.size(), 2u);
    const long cut = static_cast<long>(middle.cut->length());
    EXPECT_NEAR(waves[0].frames, 192'000 + cut, 2);
    EXPECT_NEAR(waves[1].frames, 192'000, 2);
    for (const auto& w : waves) {
        EXPECT_EQ(w.rate, 48000);
        EXPECT_EQ(w.channels, 2);
        EXPECT_LE(w.peak, 0.8913); // the louder version at −1 dBTP at most
    }
    const auto kept = d().rendered->after;
    auditionPause(*s, middle, true); // "Nachher" replays the kept file
    EXPECT_FALSE(d().preparing);
    EXPECT_EQ(d().rendered->after, kept);
    EXPECT_TRUE(studioStatus(*s).status().starts_with("Nachher · Pause bei ")) << studioStatus(*s).status();

    // Another threshold analyses afresh: the exclusions and the audition go.
    PauseSettings other = *d().settings;
    other.thresholdDB = -40;
    show(other);
    EXPECT_TRUE(d().progress);
    EXPECT_TRUE(d().excluded.empty());
    EXPECT_EQ(korvelFolders(), 0);
    ASSERT_TRUE(ready());
    ASSERT_EQ(d().result->candidates.size(), 3u);

    // The shortening on the preview's result, one pause taken out: one undo step.
    const PodcastCore::Session before = s->session();
    togglePause(*s, d().result->candidates[0].id);
    s->setEditRange(EditRange::bounds(0, 48'000));
    s->setCursor(frames - 100);
    const std::string two = shorten(other);
    EXPECT_TRUE(two.starts_with("ok: 2 Pausen gekürzt · 0:0")) << two;
    EXPECT_TRUE(two.ends_with(" kürzer")) << two;
    EXPECT_EQ(studioStatus(*s).status(), two.substr(4) + ".");
    const double savedTwo = PodcastCore::seconds(before.duration() - s->session().duration());
    EXPECT_NEAR(savedTwo, 5.0, 0.2);
    EXPECT_FALSE(s->editRange());
    EXPECT_LE(s->cursor(), s->session().duration());
    EXPECT_FALSE(d().result);
    EXPECT_TRUE(pauseMarkers(*s).bars().empty());
    EXPECT_EQ(korvelFolders(), 0);
    s->undo();
    EXPECT_TRUE(s->session() == before);

    // Fresh with the defaults: every pause, about 7.5 s; one pause reads in the singular.
    const std::string three = shorten(PauseSettings{});
    EXPECT_TRUE(three.starts_with("ok: 3 Pausen gekürzt · ")) << three;
    EXPECT_NEAR(PodcastCore::seconds(before.duration() - s->session().duration()), 7.5, 0.3);
    s->undo();
    EXPECT_TRUE(s->session() == before);
    PauseSettings one;
    one.range = EditRange::bounds(made.phrases[0].lower, made.phrases[1].upper);
    one.selectionOnly = true;
    EXPECT_TRUE(shorten(one).starts_with("ok: 1 Pause gekürzt · 0:02,5 kürzer")) << studioStatus(*s).status();
    s->undo();
}

TEST_F(PausePreview, ACancelledOrFailedAuditionRenderLeavesNoFolder) {
    order("Pausen über 1,5 s auf 0,5 s kürzen");
    ASSERT_TRUE(ready());
    ASSERT_TRUE(d().result && !d().result->candidates.empty());
    // "Abbrechen" while the render runs.
    auditionPause(*s, d().result->candidates[0], false);
    ASSERT_TRUE(d().preparing);
    cancelAssistant(*s);
    EXPECT_FALSE(d().preparing);
    workers.pool.waitForDone();
    drainMainQueue();
    EXPECT_EQ(korvelFolders(), 0);
    EXPECT_FALSE(studioStatus(*s).status().starts_with("Vorher")) << studioStatus(*s).status();
    order("Pausen über 1,5 s auf 0,5 s kürzen");
    ASSERT_TRUE(ready());
    ASSERT_TRUE(d().result && !d().result->candidates.empty());
    // The recording goes from under the preview: the render fails and takes its folder with it.
    std::filesystem::remove(std::filesystem::path(s->workRoot()) / "Media" / "host.f32");
    auditionPause(*s, d().result->candidates[0], false);
    ASSERT_TRUE(runUntil([&] { return !d().preparing; }, std::chrono::seconds(30)));
    EXPECT_FALSE(d().rendered);
    EXPECT_FALSE(studioStatus(*s).status().starts_with("Vorher")) << studioStatus(*s).status();
    EXPECT_EQ(korvelFolders(), 0);
}

TEST_F(PausePreview, TakesProgressAsReportedDropsAStoppedAnalysisAndHoldsThePlanBack) {
    auto latch = std::make_shared<Latch>();
    latch->reports = {0.2, 0.1, 0.5};
    latch->result.candidates = {candidate(0, 96'000, 96'000)};
    d().analyze = latch->analyze(latch);
    std::vector<double> shown;
    QObject::connect(&d(), &PausePreviewDisplay::changed, [&] {
        if (d().progress && (shown.empty() || shown.back() != *d().progress))
            shown.push_back(*d().progress);
    });
    order("Pausen über 1,5 s auf 0,5 s kürzen");
    EXPECT_TRUE(runUntil([&] { return !shown.empty() && shown.back() == 0.5; }));
    EXPECT_EQ(shown, (std::vector<double>{0, 0.2, 0.1, 0.5}));
    for (int i = 0; i < 50; ++i)
        refreshAssistantPreviews(*s);
    EXPECT_EQ(latch->started, 1);

    // Stopped and started again: the first one's result never lands.
    const auto first = d().cancellation;
    cancelAssistant(*s);
    EXPECT_FALSE(d().progress);
    EXPECT_FALSE(d().settings);
    EXPECT_TRUE(first->isCancelled());
    latch->reports = {};
    order("Pausen über 1,5 s auf 0,5 s kürzen");
    EXPECT_TRUE(runUntil([&] { return latch->started == 2; }));
    latch->release();
    ASSERT_TRUE(ready());
    ASSERT_TRUE(d().result);
    EXPECT_EQ(pausePreviewNotice(*s), std::nullopt);

    // An edit makes the preview stale: executing shows the notice and analyses again.
    Editing::setTitle(*s, "Anders");
    EXPECT_EQ(pausePreviewNotice(*s),
              "Das Projekt hat sich seit der Vorschau geändert. Die Vorschau wird neu berechnet.");
    executeAssistant(*s);
    EXPECT_EQ(assistant(*s).notice(),
              "Das Projekt hat sich seit der Vorschau geändert. Die Vorschau wird neu berechnet.");
    EXPECT_TRUE(runUntil([&] { return latch->started == 3; }));
    cancelAssistant(*s);

    // A failure shows; the next refresh analyses again.
    d().analyze = [](auto&&...) -> PauseAnalysisResult {
        throw PodcastCore::PodcastError("Pausenanalyse konnte das Audio nicht messen.");
    };
    order("Pausen über 1,5 s auf 0,5 s kürzen");
    ASSERT_TRUE(runUntil([&] { return d().error.has_value(); }));
    EXPECT_EQ(pausePreviewNotice(*s), "Pausenanalyse konnte das Audio nicht messen.");
}

TEST_F(PausePreview, ShorteningRefusesInOrderAndLeavesTheSessionAlone) {
    const PauseSettings settings;
    PauseCandidate a = candidate(0, 96'000, 96'000), b = candidate(1, 400'000, 96'000);
    b.cut = EditRange::bounds(150'000, 250'000); // overlaps a's cut
    struct Case {
        const char* name;
        std::vector<PauseCandidate> candidates;
        std::optional<std::string> lockedGroup;
        std::set<std::int64_t> excluded;
        std::string ending;
    };
    const std::vector<Case> cases = {
        {"locked, all excluded",
         {a},
         "Band",
         {0},
         "notAllowed: Schnittgruppe „Band“ ist gesperrt. Pausen kürzen verschiebt alle Spuren."},
        {"none found", {}, std::nullopt, {}, "nothing: Keine Pause über 1,5 s gefunden."},
        {"all excluded or skipped",
         {a, candidate(2, 600'000, std::nullopt)},
         std::nullopt,
         {0},
         "nothing: Keine Pause zum Kürzen ausgewählt."},
        {"corrupted cuts", {a, b}, std::nullopt, {}, "failed: Pausenschnitte überlappen sich."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PodcastCore::Session before = s->session();
        PauseAnalysisResult result;
        result.settings = settings;
        result.candidates = c.candidates;
        result.lockedGroup = c.lockedGroup;
        d().settings = settings;
        d().analysed = before;
        d().result = result;
        d().excluded = c.excluded;
        const auto undo = undoCounts(*s).undoCount();
        EXPECT_EQ(shorten(settings), c.ending);
        EXPECT_TRUE(s->session() == before);
        EXPECT_EQ(undoCounts(*s).undoCount(), undo);
        EXPECT_TRUE(d().result); // a refusal leaves the preview as it was
        EXPECT_FALSE(s->isBusy());
    }
    // The real analyzer names the locked group the cuts would move, and refuses what it cannot measure.
    d().result.reset();
    const PodcastCore::Session plain = s->session();
    lock({extra});
    EXPECT_EQ(shorten(settings),
              "notAllowed: Schnittgruppe „Band“ ist gesperrt. Pausen kürzen verschiebt alle Spuren.");
    PodcastCore::Session late = plain;
    late.tracks.mutableItems().at(0).clips.mutableItems().at(0).start = PodcastCore::frames(21'601);
    s->setSession(late);
    EXPECT_EQ(shorten(settings), "failed: Pausen kürzen unterstützt bis zu sechs Stunden pro Projekt.");
    PodcastCore::Session empty = plain;
    for (auto& track : empty.tracks.mutableItems())
        track.clips = std::vector<PodcastCore::Clip>{};
    s->setSession(empty);
    EXPECT_EQ(shorten(settings),
              "failed: Keine hörbare Audiospur mit Clips. Pausen werden auf den Mikrofonspuren gesucht.");
}

TEST_F(PausePreview, ShorteningGivesUpWhenTheProjectChangesMeanwhile) {
    auto latch = std::make_shared<Latch>();
    latch->result.candidates = {candidate(0, 96'000, 96'000)};
    d().analyze = latch->analyze(latch);
    QTimer::singleShot(50, [&] {
        Editing::setTitle(*s, "Während der Analyse");
        latch->release();
    });
    EXPECT_EQ(shorten(PauseSettings{}), "failed: Das Projekt wurde während der Pausenanalyse geändert.");

    // During the cut on a current preview's result, which waits behind two busy workers.
    d().settings = PauseSettings{};
    d().analysed = s->session();
    d().result = latch->result;
    std::atomic<bool> hold{true};
    holdWorkers(workers.pool, hold);
    retitleWhileBusy(*s, hold);
    const auto undo = undoCounts(*s).undoCount();
    EXPECT_EQ(shorten(PauseSettings{}), "failed: Das Projekt wurde während der Pausenkürzung geändert.");
    EXPECT_EQ(s->session().title, "Während des Schnitts");
    EXPECT_EQ(undoCounts(*s).undoCount(), undo);
    EXPECT_FALSE(s->isBusy());
}

TEST_F(PausePreview, TextsAndTheList) {
    for (const auto& [value, text] : std::vector<std::pair<double, std::string>>{
             {1.5, "1,5 s"}, {2, "2 s"}, {0.25, "0,25 s"}, {10, "10 s"}})
        EXPECT_EQ(PauseText::seconds(value), text) << value;

    auto latch = std::make_shared<Latch>();
    PauseCandidate skipped = candidate(3, 700'000, std::nullopt);
    skipped.pause = EditRange::bounds(700'000, 784'000); // 1.75 s
    latch->result.candidates = {candidate(0, 96'000, 96'000), candidate(1, 300'000, 96'000),
                                candidate(2, 500'000, 96'000), skipped, candidate(4, 900'000, std::nullopt)};
    d().analyze = latch->analyze(latch);
    order("Pausen über 1,5 s auf 0,5 s kürzen");
    PausePreviewList list(*s, d(), true);
    EXPECT_FALSE(list.executeButton()->isEnabled()); // still searching
    EXPECT_FALSE(list.summaryLabel()->isVisibleTo(&list));
    latch->release();
    ASSERT_TRUE(ready());
    EXPECT_EQ(list.summaryLabel()->text().toStdString(), "3 Pausen · spart 0:06 · 2 bleiben");
    EXPECT_TRUE(list.executeButton()->isEnabled());
    auto* model = list.candidateModel();
    ASSERT_EQ(model->rowCount(), 5);
    const auto cell = [&](int row, int column, int role = Qt::DisplayRole) {
        return model->data(model->index(row, column), role);
    };
    EXPECT_EQ(cell(0, PauseCandidateModel::text).toString().toStdString(), "2,5 s → 0,5 s");
    EXPECT_EQ(cell(3, PauseCandidateModel::text).toString().toStdString(),
              "1,8 s · Keine leise Schnittkante");
    EXPECT_FALSE(cell(3, PauseCandidateModel::tick, Qt::CheckStateRole).isValid()); // no check box
    EXPECT_FALSE(cell(3, PauseCandidateModel::before).isValid());                   // nor play buttons
    model->setData(model->index(1, PauseCandidateModel::tick), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_EQ(list.summaryLabel()->text().toStdString(), "2 Pausen · spart 0:04 · 2 bleiben");
    EXPECT_EQ(cell(1, PauseCandidateModel::tick, Qt::CheckStateRole), QVariant(Qt::Unchecked));
    EXPECT_TRUE(cell(1, PauseCandidateModel::before).isValid()); // an excluded pause keeps its buttons

    // While a plan runs a tick changes nothing.
    assistant(*s).setRunning(std::string("Läuft"));
    togglePause(*s, 0);
    EXPECT_EQ(d().excluded, std::set<std::int64_t>{1});
    assistant(*s).setRunning(std::nullopt);
    // Every cut taken out: "Ausführen" only with a further step.
    for (std::int64_t id : {0, 2})
        togglePause(*s, id);
    EXPECT_EQ(list.summaryLabel()->text().toStdString(), "0 Pausen · spart 0:00 · 2 bleiben");
    EXPECT_FALSE(list.executeButton()->isEnabled());
    list.setAlone(false);
    EXPECT_TRUE(list.executeButton()->isEnabled());
    // A locked group keeps it off and says why, in orange.
    PauseAnalysisResult locked = *d().result;
    locked.lockedGroup = "Band";
    d().result = locked;
    d().notify();
    EXPECT_FALSE(list.executeButton()->isEnabled());
    EXPECT_EQ(list.lockedLabel()->text().toStdString(),
              "Schnittgruppe „Band“ ist gesperrt. Pausen kürzen verschiebt alle Spuren.");
    // None found: the minimum from the result's settings, no list.
    PauseAnalysisResult none;
    none.settings.minimumSeconds = 2;
    d().result = none;
    d().notify();
    EXPECT_EQ(list.summaryLabel()->text().toStdString(), "Keine Pause über 2 s gefunden.");
    EXPECT_FALSE(list.candidateView()->isVisibleTo(&list));
}
