// The speaker-follow preview on a real store with the assistant, measuring real voices taking turns: it
// follows the shown plan, computes again on every settings change but measures only when the session
// changed or a linked track was not measured, marks the cuts on the ruler while the panel shows, holds a
// plan back with its notices and shows a failure that a retry computes again; the apply takes a current
// preview or computes afresh, validates before it commits one undo step and refuses a session changed
// meanwhile; the list's texts and the list offscreen.

#include "KorvelPodcast/CommandHost/StudioContext.hpp"
#include "KorvelPodcastTests/Assistant/AssistantFixture.hpp"
#include "KorvelPodcastTests/Production/SpeakerFollowFixtures.hpp"

#include "AutopilotCore/Analysis/SpeakerAnalysis.hpp"
#include "Base/Tasks.hpp"
#include "KorvelPodcast/Displays/PreviewMarkers.hpp"
#include "KorvelPodcast/Displays/SpeakerFollowPreviewDisplay.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Previews/SpeakerFollowPreview.hpp"
#include "KorvelPodcast/Previews/SpeakerFollowPreviewList.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace AppTest;
using namespace KorvelPodcast;
using namespace SpeakerFollowUITest;
using PodcastCore::AssistantCameraRef;
using PodcastCore::AssistantError;
using PodcastCore::AssistantSpeakerFollowRequest;
using PodcastCore::AssistantStep;
using PodcastCore::AssistantTrackRef;
using PodcastCore::Session;
using PodcastCore::SpeakerCutReason;
using PodcastCore::SpeakerFollowOutcome;
using PodcastCore::SpeakerFollowSettings;

namespace {

constexpr auto measuring = std::chrono::milliseconds(120'000);
const std::string doneTail = " erstellt. Manuelle Totalen erhalten; Schnittliste und Undo verfügbar.";

// The real analysis, counted, optionally held before it starts until released.
struct Counted {
    std::atomic<int> calls{0};
    std::mutex lock;
    std::condition_variable wake;
    bool held = false;
    std::atomic<bool> waiting{false};
    std::set<::Base::UUID> lastTracks;
    void release() {
        std::lock_guard hold(lock);
        held = false;
        wake.notify_all();
    }
};

SpeakerFollowPreviewDisplay::Measure counted(std::shared_ptr<Counted> c) {
    return
        [c](const Session& session, const SpeakerFollowSettings& settings, const std::filesystem::path& root,
            const AutopilotCore::PipelineCancellation& cancel, const std::function<void(double)>& progress) {
            ++c->calls;
            {
                std::unique_lock hold(c->lock);
                c->lastTracks.clear();
                for (const auto& link : settings.links)
                    c->lastTracks.insert(link.audioTrack);
                c->waiting = c->held;
                while (c->held && !cancel.isCancelled())
                    c->wake.wait_for(hold, std::chrono::milliseconds(5));
                c->waiting = false;
            }
            return AutopilotCore::SpeakerAnalysis::levels(session, settings, root, cancel, progress);
        };
}

// What a job ended with: "ok: …", "failed: …", "cancelled" or "other: …".
AssistantJob<void> following(StudioStore& store, SpeakerFollowSettings settings,
                             std::shared_ptr<AutopilotCore::PipelineCancellation> token,
                             std::shared_ptr<std::optional<std::string>> out) {
    auto job = followSpeakers(store, settings, token, {});
    auto settled = co_await std::move(job);
    try {
        if (settled.error)
            std::rethrow_exception(settled.error);
        *out = "ok: " + *settled.value;
    } catch (const ::Base::CancellationError&) {
        *out = "cancelled";
    } catch (const AssistantError& e) {
        *out = (e.kind == AssistantError::Kind::failed ? "failed: " : "other: ") + e.message();
    } catch (const std::exception& e) {
        *out = std::string("other: ") + e.what();
    }
}

class SpeakerPreview : public AssistantTest {
  protected:
    std::unique_ptr<SpeakerSession> media;
    std::shared_ptr<Counted> analysis = std::make_shared<Counted>();

    void SetUp() override {
        AssistantTest::SetUp();
        media = std::make_unique<SpeakerSession>();
        s->setWorkRoot(media->root);
        s->setSession(media->session);
        d().measure = counted(analysis);
        assistant(*s).setVisible(true);
    }
    SpeakerFollowPreviewDisplay& d() { return assistant(*s).speakerFollow; }

    static AssistantSpeakerFollowRequest request(bool withGuest = true) {
        AssistantSpeakerFollowRequest r;
        r.links = {{AssistantTrackRef::name("Host"), AssistantCameraRef::number(1)}};
        if (withGuest)
            r.links.push_back({AssistantTrackRef::name("Gast"), AssistantCameraRef::number(2)});
        r.wide = AssistantCameraRef::number(3);
        r.silenceWide = PodcastCore::AssistantOption::on(3);
        return r;
    }
    // Shows the interpreter's plan of that order, as reading it does, and lets the previews follow.
    void show(const AssistantSpeakerFollowRequest& r) {
        assistant(*s).setOutcome(withRunDetails(
            *s,
            PodcastCore::AssistantInterpreter::plan({AssistantStep::speakerFollow(r)}, "Video folgt Audio",
                                                    assistantContext(*s), assistantCheck(*s))));
        ASSERT_TRUE(pendingSpeakerStep(*s).has_value());
        refreshAssistantPreviews(*s);
    }
    bool ready() {
        return runUntil([&] { return !d().progress && (d().result || d().error); }, measuring);
    }
    std::string apply(const SpeakerFollowSettings& settings,
                      std::shared_ptr<AutopilotCore::PipelineCancellation> token =
                          std::make_shared<AutopilotCore::PipelineCancellation>()) {
        auto out = std::make_shared<std::optional<std::string>>();
        AssistantAccess::Context grant;
        following(*s, settings, token, out).start(grant);
        EXPECT_TRUE(runUntil([&] { return out->has_value(); }, measuring));
        return out->value_or("");
    }
};

} // namespace

TEST_F(SpeakerPreview, RecomputesOnEverySettingsChangeButMeasuresOnlyWhenItMust) {
    std::vector<double> progress;
    QObject::connect(&d(), &SpeakerFollowPreviewDisplay::changed, [&] {
        if (d().progress)
            progress.push_back(*d().progress);
    });
    show(request());
    ASSERT_TRUE(d().progress.has_value());
    EXPECT_EQ(speakerPreviewNotice(*s), "Die Vorschau wird noch berechnet.");
    // Refreshing with the same settings keeps the running computation.
    const auto first = d().cancellation;
    refreshAssistantPreviews(*s);
    EXPECT_EQ(d().cancellation, first);
    ASSERT_TRUE(ready());
    ASSERT_TRUE(d().result.has_value()) << d().error.value_or("");
    EXPECT_EQ(analysis->calls, 1);
    EXPECT_GT(progress.size(), 1u);
    EXPECT_EQ(speakerPreviewNotice(*s), std::nullopt);

    // A mark per shot but the first, on the ruler while the panel shows.
    const auto& shots = d().result->shots;
    ASSERT_GT(shots.size(), 4u);
    const auto& marks = cameraCutMarkers(*s).marks();
    ASSERT_EQ(marks.size(), shots.size() - 1);
    for (std::size_t i = 0; i < marks.size(); ++i)
        EXPECT_EQ(marks[i], (CameraCutMark{shots[i + 1].frame, shots[i + 1].end, shots[i + 1].reason}));
    EXPECT_GT(d().result->count(SpeakerCutReason::silence), 0); // the four-second pause
    assistant(*s).setVisible(false);
    EXPECT_TRUE(cameraCutMarkers(*s).marks().empty());
    assistant(*s).setVisible(true);
    EXPECT_EQ(cameraCutMarkers(*s).marks().size(), shots.size() - 1);

    // A ready result stays for the same settings on the same session.
    for (int i = 0; i < 20; ++i)
        refreshAssistantPreviews(*s);
    EXPECT_FALSE(d().progress);
    EXPECT_EQ(analysis->calls, 1);

    // Only the threshold changes: computed again on the kept windows, no progress beyond 0.
    auto threshold = request();
    threshold.thresholdDB = -40;
    progress.clear();
    show(threshold);
    ASSERT_TRUE(d().progress.has_value());
    ASSERT_TRUE(ready());
    ASSERT_TRUE(d().result.has_value()) << d().error.value_or("");
    EXPECT_EQ(d().result->settings.thresholdDB, -40);
    EXPECT_EQ(progress, std::vector<double>{0});
    EXPECT_EQ(analysis->calls, 1);

    // One link of the two measured: the windows serve it, and the cache then names the host only, so
    // going back to two links measures again.
    show(request(false));
    ASSERT_TRUE(ready());
    ASSERT_TRUE(d().result.has_value()) << d().error.value_or("");
    EXPECT_EQ(analysis->calls, 1);
    show(request());
    ASSERT_TRUE(ready());
    EXPECT_EQ(analysis->calls, 2);

    // Any edit of the session makes the preview stale; the next refresh measures again, and so does a
    // refresh while it computes.
    Editing::setTitle(*s, "Anders");
    EXPECT_EQ(speakerPreviewNotice(*s),
              "Das Projekt hat sich seit der Vorschau geändert. Die Vorschau wird neu berechnet.");
    executeAssistant(*s); // held back with the notice, and the preview follows
    EXPECT_EQ(assistant(*s).notice(),
              "Das Projekt hat sich seit der Vorschau geändert. Die Vorschau wird neu berechnet.");
    ASSERT_TRUE(d().progress.has_value());
    Editing::setTitle(*s, "Noch anders");
    EXPECT_EQ(speakerPreviewNotice(*s), "Die Vorschau wird noch berechnet.");
    refreshAssistantPreviews(*s);
    ASSERT_TRUE(ready());
    EXPECT_EQ(analysis->calls, 4);
    EXPECT_EQ(speakerPreviewNotice(*s), std::nullopt);

    // "Abbrechen" drops the windows with the preview: the same plan measures again.
    cancelAssistant(*s);
    EXPECT_FALSE(d().settings);
    EXPECT_FALSE(d().levels);
    EXPECT_TRUE(cameraCutMarkers(*s).marks().empty());
    show(request());
    ASSERT_TRUE(ready());
    EXPECT_EQ(analysis->calls, 5);

    // A plan without a speaker-follow step stops the preview and drops the windows too.
    assistant(*s).setOutcome(withRunDetails(
        *s, PodcastCore::AssistantInterpreter::plan({rename(1, "Moderation")}, "Spur 1 umbenennen",
                                                    assistantContext(*s), assistantCheck(*s))));
    refreshAssistantPreviews(*s);
    EXPECT_FALSE(d().result);
    EXPECT_FALSE(d().levels);
}

TEST_F(SpeakerPreview, AFailureIsShownHoldsThePlanBackAndTheListRetriesIt) {
    // A microphone cache one sample short.
    const auto file = Paths::join(Paths::media(media->root), media->session.assets[0].filename);
    std::filesystem::resize_file(file, std::filesystem::file_size(file) - 4);
    std::unique_ptr<SpeakerFollowPreviewList> list(speakerFollowPreviewList(*s));
    show(request());
    ASSERT_TRUE(ready());
    ASSERT_TRUE(d().error.has_value());
    const std::string text = "Ungültige Audiodateigröße für Sprecheranalyse.";
    EXPECT_EQ(*d().error, text);
    EXPECT_EQ(speakerPreviewNotice(*s), text);
    executeAssistant(*s);
    EXPECT_EQ(assistant(*s).notice(), text);
    ASSERT_TRUE(ready()); // the notice's refresh computed again
    EXPECT_EQ(analysis->calls, 2);

    EXPECT_FALSE(list->executeButton()->isEnabled());
    ASSERT_FALSE(list->retryButton()->isHidden());
    QTest::mouseClick(list->retryButton(), Qt::LeftButton);
    EXPECT_TRUE(d().progress.has_value());
    EXPECT_TRUE(list->retryButton()->isHidden());
    ASSERT_TRUE(ready());
    EXPECT_EQ(analysis->calls, 3);
    EXPECT_EQ(d().error, text);
    EXPECT_TRUE(cameraCutMarkers(*s).marks().empty());
}

TEST_F(SpeakerPreview, ApplyTakesTheCurrentPreviewAsOneUndoStepAndKeepsTheSelection) {
    show(request());
    ASSERT_TRUE(ready());
    ASSERT_TRUE(d().result.has_value()) << d().error.value_or("");
    const SpeakerFollowOutcome previewed = *d().result;
    const SpeakerFollowSettings settings = *d().settings;
    const auto range = PodcastCore::EditRange::bounds(48'000, 96'000);
    s->setEditRange(range);
    s->selection().setSelectedTracks({media->host});
    const auto undo = undoCounts(*s).undoCount();
    const Session before = s->session();

    EXPECT_EQ(apply(settings), "ok: " + SpeakerFollowListText::cuts(previewed.cuts()) + doneTail);
    EXPECT_EQ(analysis->calls, 1);
    EXPECT_EQ(s->session().video.multicam, previewed.session.video.multicam);
    EXPECT_EQ(s->session().speakerFollow, settings);
    EXPECT_EQ(studioStatus(*s).status(), SpeakerFollowListText::cuts(previewed.cuts()) + doneTail);
    EXPECT_EQ(undoCounts(*s).undoCount(), undo + 1);
    EXPECT_EQ(s->editRange(), range);
    EXPECT_EQ(s->selection().selectedTracks(), std::set<::Base::UUID>{media->host});
    // The preview stopped with its windows.
    EXPECT_FALSE(d().settings);
    EXPECT_FALSE(d().levels);
    EXPECT_TRUE(cameraCutMarkers(*s).marks().empty());
    s->undo();
    EXPECT_EQ(s->session(), before);
}

TEST_F(SpeakerPreview, ApplyComputesAfreshRefusesAChangedProjectAndValidatesFirst) {
    SpeakerFollowSettings settings;
    settings.links = {{media->host, 1}, {media->gast, 2}};
    settings.manualCamera = 3;
    studioStatus(*s).setStatus("vorher");
    const auto undo = undoCounts(*s).undoCount();

    // Edited while the step's own analysis runs: nothing is written.
    analysis->held = true;
    auto out = std::make_shared<std::optional<std::string>>();
    AssistantAccess::Context grant;
    following(*s, settings, std::make_shared<AutopilotCore::PipelineCancellation>(), out).start(grant);
    ASSERT_TRUE(runUntil([&] { return analysis->waiting.load(); }));
    Editing::setTitle(*s, "Während der Analyse");
    const Session edited = s->session();
    analysis->release();
    ASSERT_TRUE(runUntil([&] { return out->has_value(); }, measuring));
    EXPECT_EQ(**out, "failed: Das Projekt wurde während der Sprecheranalyse geändert.");
    EXPECT_EQ(s->session(), edited);
    EXPECT_EQ(studioStatus(*s).status(), "vorher");
    EXPECT_FALSE(d().levels); // the apply writes no cache
    EXPECT_FALSE(d().settings);

    // Cancelled during its analysis.
    analysis->held = true;
    auto token = std::make_shared<AutopilotCore::PipelineCancellation>();
    auto cancelled = std::make_shared<std::optional<std::string>>();
    following(*s, settings, token, cancelled).start(grant);
    ASSERT_TRUE(runUntil([&] { return analysis->waiting.load(); }));
    token->cancel();
    ASSERT_TRUE(runUntil([&] { return cancelled->has_value(); }, measuring));
    EXPECT_EQ(**cancelled, "cancelled");
    analysis->release();

    // Without a preview it measures itself and commits.
    EXPECT_EQ(apply(settings).substr(0, 4), "ok: ");
    EXPECT_EQ(analysis->calls, 3);
    EXPECT_EQ(undoCounts(*s).undoCount(), undo + 2); // the title and the cuts

    // A current preview whose session would not pass the doorway: refused with the validation's text, the
    // session and the preview as they were.
    show(request());
    ASSERT_TRUE(ready());
    ASSERT_TRUE(d().result.has_value()) << d().error.value_or("");
    d().result->session.masterDB = 50;
    const Session current = s->session();
    EXPECT_EQ(apply(*d().settings), "failed: Ungültiges oder nicht unterstütztes Projekt.");
    EXPECT_EQ(s->session(), current);
    EXPECT_TRUE(d().result.has_value());

    // An outcome that writes the program the session has: no undo step, the text still, and with a single
    // shot no cut at all.
    SpeakerFollowOutcome same = *d().result;
    same.session = current;
    same.shots.resize(1);
    d().result = same;
    d().updateMarkers();
    EXPECT_TRUE(cameraCutMarkers(*s).marks().empty());
    const auto steps = undoCounts(*s).undoCount();
    EXPECT_EQ(apply(*d().settings), "ok: 0 Kameraschnitte" + doneTail);
    EXPECT_EQ(undoCounts(*s).undoCount(), steps);
}

TEST(SpeakerFollowListText, CountsSharesWideShotsInterjectionsAndLengths) {
    using Shot = SpeakerFollowOutcome::Shot;
    EXPECT_EQ(SpeakerFollowListText::cuts(0), "0 Kameraschnitte");
    EXPECT_EQ(SpeakerFollowListText::cuts(1), "1 Kameraschnitt");
    EXPECT_EQ(SpeakerFollowListText::cuts(14), "14 Kameraschnitte");
    const std::pair<double, const char*> percents[] = {
        {0.125, "13 %"}, {0.124, "12 %"}, {0.0, "0 %"}, {1.0, "100 %"}, {0.465, "47 %"}};
    for (const auto& [share, text] : percents)
        EXPECT_EQ(SpeakerFollowListText::percent(share), text) << share;
    EXPECT_EQ(SpeakerFollowListText::length(72'000), "1,5 s");
    EXPECT_EQ(SpeakerFollowListText::length(595'200), "12,4 s");

    Session session = Session::podcast();
    session.video.tracks = {PodcastCore::VideoTrack::make(2, "Nah")};
    EXPECT_EQ(SpeakerFollowListText::camera(2, session), "Nah");
    EXPECT_EQ(SpeakerFollowListText::camera(1, session), "Kamera 1");

    // Shots of 46, 38 and 16 hundredths of the program on cameras 1, 2 and the wide 3; 14 cuts.
    const auto outcome = [](std::optional<std::int64_t> wide, std::optional<double> interjections,
                            std::int64_t heard, std::int64_t replaced,
                            std::vector<SpeakerCutReason> wideReasons) {
        SpeakerFollowOutcome o;
        o.settings.links = {{::Base::UUID::random(), 1}, {::Base::UUID::random(), 4}};
        o.settings.manualCamera = wide;
        o.settings.interjectionSeconds = interjections;
        o.interjections = heard;
        o.replaced = replaced;
        std::int64_t at = 0;
        auto add = [&](std::int64_t camera, std::int64_t length, SpeakerCutReason reason) {
            o.shots.push_back(Shot{::Base::UUID::random(), at, at + length, camera, reason});
            at += length;
        };
        add(1, 4'600, SpeakerCutReason::start);
        add(4, 3'800, SpeakerCutReason::speaker);
        for (auto reason : wideReasons)
            add(3, 1'600 / static_cast<std::int64_t>(wideReasons.size()), reason);
        while (o.shots.size() < 15)
            add(1, 0, SpeakerCutReason::speaker);
        return o;
    };
    session.video.tracks = {PodcastCore::VideoTrack::make(4, "Kamera 2")};
    using R = SpeakerCutReason;
    const struct {
        SpeakerFollowOutcome o;
        std::vector<std::string> lines;
    } cases[] = {
        {outcome(3, 0.5, 5, 9, {R::silence, R::silence, R::silence, R::manual}),
         {"14 Kameraschnitte · ersetzt 9 bisherige", "Kamera 1 46 % · Kamera 2 38 % · Totale 16 %",
          "Totale 3\u00D7 bei Stille · 1\u00D7 manuell, bleibt", "5 Zwischenrufe ohne Kamerawechsel"}},
        {outcome(3, 0.5, 1, 1, {R::overlap}),
         {"14 Kameraschnitte · ersetzt 1 bisherige", "Kamera 1 46 % · Kamera 2 38 % · Totale 16 %",
          "Totale 1\u00D7 bei Doppelsprechen", "1 Zwischenruf ohne Kamerawechsel"}},
        // Without a wide camera no "Totale" share, even with wide shots; no wide line without them.
        {outcome(std::nullopt, 0.5, 0, 0, {R::speaker}),
         {"14 Kameraschnitte", "Kamera 1 46 % · Kamera 2 38 %", "0 Zwischenrufe ohne Kamerawechsel"}},
        {outcome(3, std::nullopt, 3, 0, {R::manual}),
         {"14 Kameraschnitte", "Kamera 1 46 % · Kamera 2 38 % · Totale 16 %",
          "Totale 1\u00D7 manuell, bleibt"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SpeakerFollowListText::summary(c.o, session), c.lines);

    SpeakerFollowOutcome single;
    single.shots = {Shot{::Base::UUID::random(), 0, 96'000, 1, R::start}};
    EXPECT_EQ(SpeakerFollowListText::summary(single, session).front(), "0 Kameraschnitte");
    EXPECT_EQ(SpeakerFollowListText::detail(single.shots[0]), "Anfang · 2,0 s");
}

TEST_F(SpeakerPreview, TheListShowsEachStateAndItsShotsMoveThePlayhead) {
    int retries = 0, executes = 0, cancels = 0;
    SpeakerFollowPreviewList list(*s, d(), {[&] { ++retries; }, [&] { ++executes; }, [&] { ++cancels; }});
    list.resize(320, 480);
    list.show();
    auto summary = [&] {
        std::vector<std::string> lines;
        for (QLabel* label : list.summaryLabels())
            if (!label->isHidden())
                lines.push_back(label->text().toStdString());
        return lines;
    };
    // Idle: only the buttons, "Ausführen" off.
    EXPECT_FALSE(list.executeButton()->isEnabled());
    EXPECT_TRUE(list.cancelButton()->isEnabled());
    EXPECT_TRUE(list.shotView()->isHidden());

    d().progress = 0.4;
    d().notify();
    EXPECT_FALSE(list.executeButton()->isEnabled());
    EXPECT_NE(list.findChild<QProgressBar*>(), nullptr);
    EXPECT_FALSE(list.findChild<QProgressBar*>()->isHidden());

    d().progress.reset();
    d().error = "Für die Totale bei Stille eine eigene Totale zuordnen.";
    d().notify();
    EXPECT_TRUE(list.findChild<QProgressBar*>()->isHidden());
    EXPECT_FALSE(list.executeButton()->isEnabled());
    QTest::mouseClick(list.retryButton(), Qt::LeftButton);
    EXPECT_EQ(retries, 1);

    show(request());
    ASSERT_TRUE(ready());
    ASSERT_TRUE(d().result.has_value()) << d().error.value_or("");
    const auto& shots = d().result->shots;
    const auto lines = summary();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], SpeakerFollowListText::cuts(d().result->cuts()));
    EXPECT_EQ(lines[1].substr(0, 9), "Kamera 1 "); // the fixture's camera names
    EXPECT_NE(lines[1].find(" · Kamera 2 "), std::string::npos);
    EXPECT_NE(lines[1].find(" · Totale "), std::string::npos);
    EXPECT_EQ(lines[2].substr(0, 7), "Totale ");
    ASSERT_EQ(list.shotModel()->rowCount(), static_cast<int>(shots.size()));
    EXPECT_EQ(list.shotModel()->index(0, SpeakerShotModel::detail).data().toString().toStdString(),
              "Anfang · " + SpeakerFollowListText::length(shots[0].end - shots[0].frame));
    EXPECT_EQ(list.shotModel()->index(1, SpeakerShotModel::camera).data().toString(),
              QString::fromStdString(SpeakerFollowListText::camera(shots[1].camera, s->session())));
    // The reason's dot: the opening shot's is gray.
    const QImage dot =
        list.shotModel()->index(0, SpeakerShotModel::dot).data(Qt::DecorationRole).value<QPixmap>().toImage();
    EXPECT_EQ(dot.pixelColor(3, 3).rgb(), QColor(Qt::gray).rgb());
    EXPECT_LT(dot.pixelColor(0, 0).alpha(), 32); // a circle, not a square
    EXPECT_EQ(list.shotModel()->index(1, SpeakerShotModel::time).data(Qt::ToolTipRole).toString(),
              "In der Timeline zeigen");

    // A start time moves the playhead there and keeps the range.
    const auto range = PodcastCore::EditRange::bounds(0, 24'000);
    s->setEditRange(range);
    list.shotView()->resizeColumnsToContents();
    const QRect cell = list.shotView()->visualRect(list.shotModel()->index(2, SpeakerShotModel::time));
    QTest::mouseClick(list.shotView()->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(s->cursor(), shots[2].frame);
    EXPECT_EQ(s->editRange(), range);

    ASSERT_TRUE(list.executeButton()->isEnabled());
    QTest::mouseClick(list.executeButton(), Qt::LeftButton);
    QTest::mouseClick(list.cancelButton(), Qt::LeftButton);
    EXPECT_EQ(executes, 1);
    EXPECT_EQ(cancels, 1);
}
