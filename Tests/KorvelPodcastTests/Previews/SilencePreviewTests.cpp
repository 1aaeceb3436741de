// The silence preview on the espeak-ng fixture, measured by the real analyzer: the lanes mark Host's three
// gaps and most of the noise bed, a new threshold re-plans without measuring and keeps the excluded
// tracks, an audition renders the chosen range before and after into a "korvel-silence-" folder, and the
// stripping keeps the timeline's length and every clip's place as one undo step. Then a latch-held
// measurement, the refusals, a project changed meanwhile, the texts, the audition range and the list.

#include "KorvelPodcastTests/Previews/PauseSilenceFixture.hpp"

#include "AutopilotCore/Analysis/SilenceAnalyzer.hpp"
#include "KorvelPodcast/Displays/MarkerDisplays.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Previews/SilencePreview.hpp"
#include "KorvelPodcast/Previews/SilencePreviewList.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/TimelineCompanions.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include <nlohmann/json.hpp>

#include <QCheckBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <clocale>

using namespace AppTest;
using namespace KorvelPodcast;
using PodcastCore::AssistantStep;
using PodcastCore::EditRange;
using PodcastCore::SilenceMeasurement;
using PodcastCore::SilencePlan;
using PodcastCore::SilenceSettings;

namespace {

// Ranges are half-open, so touching ranges share nothing. Disjoint ones give a negative
// difference, which is raised to 0: for 0–10 and 20–30 it is 10 − 20 = −10.
std::int64_t overlap(const EditRange& a, const EditRange& b) {
    return std::max<std::int64_t>(0, std::min(a.upper, b.upper) - std::max(a.lower, b.lower));
}
// Sums range by range, so a frame lying in two removals would count twice. The plans measured here
// are expected to have separate removals.
std::int64_t overlap(const std::vector<EditRange>& removals, const EditRange& span) {
    std::int64_t n = 0;
    for (const auto& r : removals)
        n += overlap(r, span);
    return n;
}

// Runs the session of recordings through the preview's own display object, whose measure hook the
// tests may replace. A test that installs a Latch there bypasses the counter below, so `measured`
// stays at 0 for it.
class SilencePreview : public PauseSilenceTest {
  protected:
    // Shared with the measure hook, which holds its own copy of the pointer, so a worker that is
    // still counting never writes to a destroyed fixture.
    std::shared_ptr<std::atomic<int>> measured = std::make_shared<std::atomic<int>>(0);
    SilencePreviewDisplay& d() { return assistant(*s).silence; }
    void SetUp() override {
        // The base set-up comes first: it creates the store that d() reaches through and loads the
        // two recordings into its session.
        PauseSilenceTest::SetUp();
        // The real analyzer, counted.
        d().measure = [n = measured](const PodcastCore::Session& session, const SilenceSettings& settings,
                                     const std::filesystem::path& root,
                                     const AutopilotCore::PipelineCancellation& cancel,
                                     const std::function<void(double)>& progress) {
            ++*n;
            return AutopilotCore::SilenceAnalyzer::measure(session, settings, root, cancel, progress);
        };
    }
    // Returns the ending as a prefixed text, such as "ok: …" or "failed: …", so success and
    // refusal are compared alike. Each call brings its own cancellation, separate from the one the
    // preview's measurement holds.
    std::string strip(const SilenceSettings& settings, std::function<void(double)> progress = {}) {
        return applied([this, settings, progress] {
            return stripSilence(*s, settings, std::make_shared<AutopilotCore::PipelineCancellation>(),
                                progress);
        });
    }
    // Progress is cleared on failure as well as on success, so callers check the error or the plan
    // afterwards. False means the measurement was still running after 60 seconds.
    bool ready() {
        return runUntil([&] { return !d().progress; }, std::chrono::seconds(60));
    }
    // The reference points into the current plan and dangles once new values or a finished
    // stripping replace it, so callers read it before the next change. An unplanned track throws,
    // which fails the test with a message instead of reading past the list.
    const SilencePlan::Track& planned(const Base::UUID& id) {
        for (const auto& t : d().plan->tracks)
            if (t.id == id)
                return t;
        throw std::runtime_error("track not planned");
    }
};

// A measurement held until released.
struct Latch : HeldWork {
    SilenceMeasurement result;
    // The returned hook owns the latch through `self`, so a worker still waiting keeps it alive
    // after the test lets go. It hands run() an empty progress function, which is fine while
    // `reports` stays empty; with a report in it, calling that function would throw.
    SilencePreviewDisplay::Measure measure(std::shared_ptr<Latch> self) {
        return [self](const PodcastCore::Session&, const SilenceSettings&, const std::filesystem::path&,
                      const AutopilotCore::PipelineCancellation& cancel, const std::function<void(double)>&) {
            self->run(cancel, {});
            return self->result;
        };
    }
};

// One track of a second of sound, a second of -80 dB and a second of sound, in blocks of 480 frames.
SilenceMeasurement twoWords(const Base::UUID& track, const std::string& name) {
    // 144,000 frames in blocks of 480 make 300 levels, 100 to a second at 48 kHz. Blocks 100 to
    // 199 are the quiet ones, that is frames 48,000 to 96,000.
    SilenceMeasurement m;
    m.origin = 0;
    m.end = 144'000;
    m.range = EditRange::bounds(0, 144'000);
    SilenceMeasurement::Track t;
    t.id = track;
    t.name = name;
    for (int i = 0; i < 300; ++i)
        t.levels.push_back(i >= 100 && i < 200 ? -80.f : -12.f);
    // Coverage spans the whole range, so the quiet second lies inside material the track really
    // has and is not a hole between clips.
    t.coverage = {EditRange::bounds(0, 144'000)};
    m.tracks = {t};
    return m;
}

} // namespace

TEST_F(SilencePreview, MarksReplansAuditionsAndStripsRealSpeech) {
    const auto& made = PauseSilenceSignals::made();
    order("Stille entfernen");
    // The order is only interpreted here, not executed: the pending step is what opens the
    // preview, and the session stays untouched until strip() below.
    ASSERT_TRUE(pendingSilenceStep(*s));
    EXPECT_EQ(silencePreviewNotice(*s), "Die Vorschau wird noch berechnet.");
    ASSERT_TRUE(ready());
    ASSERT_FALSE(d().error) << *d().error;
    ASSERT_TRUE(d().plan);
    EXPECT_EQ(*measured, 1);
    const auto& hostRemovals = planned(host).removals;
    // Four phrases enclose three gaps, so i + 1 stays in range. Of a 3-second gap at least 2
    // seconds must go; the remainder leaves room for the run-out after one phrase and the run-in
    // before the next.
    for (std::size_t i = 0; i < 3; ++i) // most of each gap goes
        EXPECT_GE(overlap(hostRemovals, EditRange::bounds(made.phrases[i].upper, made.phrases[i + 1].lower)),
                  2 * 48'000)
            << i;
    for (const auto& phrase : made.phrases) // no phrase loses a frame
        EXPECT_EQ(overlap(hostRemovals, phrase), 0);
    const auto& guestRemovals = planned(guest).removals;
    // The noise bed fills the guest's track, but the second voice and its margins have to stay, so
    // the bound is 60 % of the frames and not the whole length.
    EXPECT_GE(overlap(guestRemovals, EditRange::bounds(0, frames)), frames * 6 / 10);
    EXPECT_EQ(overlap(guestRemovals, made.voice), 0);

    // The lanes' marks while the panel shows; a track taken out loses them and stays out over a re-plan.
    EXPECT_EQ(silenceMarkers(*s).removals().size(), 2u);
    assistant(*s).setVisible(false);
    EXPECT_TRUE(silenceMarkers(*s).removals().empty());
    assistant(*s).setVisible(true);
    toggleSilenceTrack(*s, guest);
    // An id that no planned track has must be ignored; the check further down that `excluded`
    // holds just the guest would catch it being stored.
    toggleSilenceTrack(*s, Base::UUID::random());
    EXPECT_EQ(silenceMarkers(*s).removals().count(guest), 0u);
    // A copy, because setSilenceValues replaces the plan in place and the old one is compared with
    // the new one twice.
    const SilencePlan loose = *d().plan;
    SilenceSettings values = *d().settings;
    values.thresholdDB = -60; // the noise bed counts as sound now
    setSilenceValues(*s, values);
    // Re-planning finishes inside the call: no progress appears and the counter stays at 1, so the
    // stored measurement was used again.
    EXPECT_FALSE(d().progress);
    EXPECT_EQ(*measured, 1);
    EXPECT_EQ(d().settings->thresholdDB, -60);
    EXPECT_FALSE(*d().plan == loose);
    // The bed lies at −50 dBFS, under the default threshold of −45 but above −60. With the lower
    // threshold most of it is no longer silence, so fewer frames are removed.
    EXPECT_LT(planned(guest).removedFrames(), loose.tracks.at(1).removedFrames());
    EXPECT_EQ(d().excluded, std::set<Base::UUID>{guest});
    toggleSilenceTrack(*s, guest);
    values.thresholdDB = -45;
    setSilenceValues(*s, values);
    // Back at −45 the plan equals the first one exactly, so planning depends on the measurement
    // and the values and not on the values tried in between.
    EXPECT_EQ(*d().plan, loose);

    // The audition: the hint under half a second; the same frames before and after.
    s->selectionRange().setRange(EditRange::bounds(48'000, 48'000 + 14'400));
    auditionSilence(*s, false);
    EXPECT_EQ(studioStatus(*s).status(),
              "Zum Vorhören einen Bereich wählen oder den Cursor auf Audio setzen.");
    EXPECT_FALSE(d().preparing);
    // One second is added on either side of the 3-second gap, about 5 seconds in all. That is
    // under the 30-second limit, so the selection is rendered uncut and its length can be compared
    // with the files.
    const EditRange gap = EditRange::bounds(made.phrases[0].upper - 48'000, made.phrases[1].lower + 48'000);
    s->selectionRange().setRange(gap);
    auditionSilence(*s, false);
    EXPECT_TRUE(d().preparing);
    ASSERT_TRUE(runUntil([&] { return !d().preparing; }, std::chrono::seconds(30)));
    ASSERT_TRUE(d().rendered) << studioStatus(*s).status();
    EXPECT_EQ(studioStatus(*s).status(),
              "Vorher · " + PodcastCore::AssistantInterpreter::time(gap.lower / 48000.0) + "–" +
                  PodcastCore::AssistantInterpreter::time(gap.upper / 48000.0) +
                  " · ohne VST3, gleicher Pegel für den Vergleich.");
    EXPECT_TRUE(d().rendered->before.parent_path().filename().string().starts_with("korvel-silence-"));
    // Both versions must have the range's length: stripping silences material without closing the
    // gap, so before and after stay aligned for switching. Two frames of tolerance allow for
    // rounding.
    const auto waves = readWaves({d().rendered->before, d().rendered->after});
    ASSERT_EQ(waves.size(), 2u);
    for (const auto& w : waves) {
        EXPECT_EQ(w.rate, 48000);
        EXPECT_EQ(w.channels, 2);
        EXPECT_NEAR(w.frames, gap.length(), 2);
        // −1 dB is a factor of 10^(−1/20), about 0.8913 of full scale. The value read is the
        // sample peak.
        EXPECT_LE(w.peak, 0.8913); // the louder version at −1 dBTP at most
    }
    const auto kept = d().rendered->after;
    // One render produces both files, so switching to the other version with the same range and
    // plan prepares nothing and keeps the same path.
    auditionSilence(*s, true);
    EXPECT_FALSE(d().preparing);
    EXPECT_EQ(d().rendered->after, kept);
    toggleSilenceTrack(*s, guest); // other exclusions render again
    auditionSilence(*s, true);
    EXPECT_TRUE(d().preparing);
    ASSERT_TRUE(runUntil([&] { return !d().preparing; }, std::chrono::seconds(30)));
    // The guest goes back in, otherwise the stripping below would cover one track and the expected
    // "auf 2 Spuren" would fail.
    toggleSilenceTrack(*s, guest);

    // The stripping on the preview's plan: nothing measured again, nothing moves, one undo step.
    const PodcastCore::Session before = s->session();
    s->selection().setSelectedClip(before.tracks.at(0).clips.at(0).id);
    int reports = 0;
    // The preview's own settings are passed for an unchanged session, so the stripping takes over
    // its plan. That is why neither the progress callback nor the measurement counter moves.
    const std::string line = strip(*d().settings, [&](double) { ++reports; });
    EXPECT_TRUE(line.starts_with("ok: Stille entfernt · ")) << line;
    EXPECT_TRUE(line.find(" auf 2 Spuren · 0:") != std::string::npos) << line;
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(*measured, 1);
    // The first four characters are the "ok: " that applied() puts in front; the status line shows
    // the rest with a full stop.
    EXPECT_EQ(studioStatus(*s).status(), line.substr(4) + ".");
    // The selected clip has been replaced by its pieces, so the selection is dropped with it, and
    // the used plan, its marks and the audition's folders go as well.
    EXPECT_FALSE(s->selection().selectedClip());
    EXPECT_FALSE(d().plan);
    EXPECT_TRUE(silenceMarkers(*s).removals().empty());
    EXPECT_EQ(korvelFolders(), 0);
    const PodcastCore::Session& after = s->session();
    EXPECT_EQ(after.duration(), before.duration());
    for (std::size_t t = 0; t < 2; ++t) {
        const auto& was = before.tracks.at(t).clips.at(0);
        const auto& now = after.tracks.at(t).clips;
        std::int64_t played = 0;
        for (const auto& clip : now) { // every piece plays its source where the whole clip did
            // Start minus offset is the timeline place of the source's first frame. A piece
            // starting 200,000 frames into a clip also has an offset 200,000 larger, so the
            // difference stays the same unless a piece has slipped.
            EXPECT_EQ(clip.start - clip.offset, was.start - was.offset);
            played += clip.length;
        }
        EXPECT_LT(played, was.length) << t;
    }
    // Three cuts inside a single clip leave four pieces.
    EXPECT_GT(after.tracks.at(0).clips.size(), 3u); // Host's three gaps split its clip
    // Beside the clip lists the documents are the same.
    Base::JSON::Value was, now;
    before.toJSON(was);
    after.toJSON(now);
    // The clip lists are meant to differ, so they are erased from both documents. What is left
    // covers the other track settings and the rest of the session, which stripping may not touch.
    for (auto* document : {&was, &now})
        for (auto& track : (*document)["tracks"])
            track.erase("clips");
    EXPECT_EQ(was, now);
    s->undo();
    EXPECT_TRUE(s->session() == before);
}

TEST_F(SilencePreview, LockedTracksStayOrRefuseTheStripping) {
    lock({extra});
    // No preview is open here, so strip() measures for itself before it edits.
    const std::string line = strip(SilenceSettings{});
    EXPECT_TRUE(line.starts_with("ok: Stille entfernt · ")) << line;
    EXPECT_TRUE(line.ends_with(" · Spur „Gast 2“ bleibt: Schnittgruppe „Band“ gesperrt")) << line;
    s->undo();
    PodcastCore::Session session = s->session();
    // The group now holds each track that has clips. Nothing is left to strip, so the locked group
    // turns from a remark at the end of an "ok" line into a refusal.
    session.editGroups.at(0).audioTracks = {host, guest, extra, session.tracks.at(3).id};
    s->setSession(session);
    const auto before = s->session();
    EXPECT_EQ(strip(SilenceSettings{}),
              "notAllowed: Schnittgruppe „Band“ ist gesperrt. Ihre Spuren bleiben bei „Stille entfernen“ "
              "unverändert.");
    EXPECT_TRUE(s->session() == before);
}

TEST_F(SilencePreview, StrippingRefusesInOrderAndLeavesTheSessionAlone) {
    const SilenceSettings settings;
    SilencePlan words = PodcastCore::SilenceDetection::plan(twoWords(host, "Host"), settings);
    // The cases below derive from this plan by changing its removals, so it must start with
    // exactly one.
    ASSERT_EQ(words.count({}), 1);
    SilencePlan quiet = words;
    quiet.tracks.at(0).removals.clear();
    SilencePlan overlapping = words;
    overlapping.tracks.at(0).removals = {EditRange::bounds(10'000, 30'000),
                                         EditRange::bounds(20'000, 40'000)};
    SilencePlan many = words;
    many.tracks.at(0).removals.clear();
    // The removals are 20 frames long and start every 70, leaving 50-frame pieces between them.
    // The first begins at frame 0, so 10,001 removals leave 10,001 pieces, one over the limit, in
    // a clip that reaches past frame 700,020.
    for (std::int64_t i = 0; i < 10'001; ++i)
        many.tracks.at(0).removals.push_back(EditRange::bounds(i * 70, i * 70 + 20));
    struct Case {
        const char* name;
        SilencePlan plan;
        std::set<Base::UUID> excluded;
        std::string ending;
    };
    const std::vector<Case> cases = {
        {"every track excluded", words, {host}, "nothing: Keine Spur zum Bereinigen ausgewählt."},
        {"no silence", quiet, {}, "nothing: Keine Stille über 0,5 s gefunden."},
        {"overlapping removals", overlapping, {}, "failed: Stille-Bereiche überlappen sich."},
        {"too many clips",
         many,
         {},
         "failed: Auf „Host“ entstünden mehr als 10 000 Clips. Die Mindestlänge der Stille erhöhen."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PodcastCore::Session before = s->session();
        // Settings, analysed session and plan are set together so that the stripping takes this
        // for a current preview and uses the handmade plan instead of measuring.
        d().settings = settings;
        d().analysed = before;
        d().plan = c.plan;
        d().excluded = c.excluded;
        const auto undo = undoCounts(*s).undoCount();
        EXPECT_EQ(strip(settings), c.ending);
        EXPECT_TRUE(s->session() == before);
        EXPECT_EQ(undoCounts(*s).undoCount(), undo);
        // After a refusal the plan stays, so the user can change values or exclusions and try
        // again; a successful stripping drops it.
        EXPECT_TRUE(d().plan);
        EXPECT_FALSE(s->isBusy());
    }
    // Without a plan the next calls have to measure, which is where the following two refusals
    // arise.
    d().plan.reset();

    // Fresh measurements the analyzer refuses.
    PodcastCore::Session late = s->session();
    // Six hours are 21,600 seconds, so a clip starting at 21,601 puts the session's end over the
    // limit.
    late.tracks.mutableItems().at(0).clips.mutableItems().at(0).start = PodcastCore::frames(21'601);
    s->setSession(late);
    EXPECT_EQ(strip(settings), "failed: Stille entfernen unterstützt bis zu sechs Stunden pro Projekt.");
    PodcastCore::Session empty = s->session();
    for (auto& track : empty.tracks.mutableItems())
        track.clips = std::vector<PodcastCore::Clip>{};
    s->setSession(empty);
    EXPECT_EQ(strip(settings),
              "failed: Keine hörbare Mikrofonspur mit Clips. Stille wird auf den Mikrofonspuren entfernt.");
}

TEST_F(SilencePreview, AStoppedMeasurementsLateResultIsDroppedAndValuesChangedMeanwhileCount) {
    auto latch = std::make_shared<Latch>();
    latch->result = twoWords(host, "Host");
    d().measure = latch->measure(latch);
    order("Stille entfernen");
    ASSERT_TRUE(d().progress);
    // Kept before cancelling, because the display's state is cleared then and the next order
    // brings a cancellation of its own.
    const auto first = d().cancellation;
    cancelAssistant(*s);
    EXPECT_TRUE(first->isCancelled());
    EXPECT_FALSE(d().settings);
    order("Stille entfernen");
    // A count of 2 means both measurements have reached a worker, so the values below really
    // change while one is running.
    EXPECT_TRUE(runUntil([&] { return latch->started == 2; }));
    // Values changed while measuring are stored at once and planned with.
    SilenceSettings values = *d().settings;
    values.minimumSilenceSeconds = 3;
    setSilenceValues(*s, values);
    // The new minimum length does not start a third measurement; the running one is planned with
    // the values stored when it lands.
    EXPECT_EQ(latch->started, 2);
    EXPECT_EQ(d().settings->minimumSilenceSeconds, 3);
    latch->release();
    ASSERT_TRUE(ready());
    ASSERT_TRUE(d().plan);
    EXPECT_EQ(d().plan->settings.minimumSilenceSeconds, 3);
    EXPECT_EQ(d().count(), 0); // a second of silence is less than three
    EXPECT_EQ(silencePreviewNotice(*s), std::nullopt);

    // Changed during a fresh measurement, and during the edit.
    cancelAssistant(*s);
    // release() left the latch open. Unless it is closed again, the next measurement returns at
    // once, before the timer has changed the title.
    latch->open = false;
    // The timer fires while strip() keeps the event loop running. The title changes before the
    // release, so the measurement cannot finish on an unchanged session.
    QTimer::singleShot(50, [&] {
        Editing::setTitle(*s, "Während der Messung");
        latch->release();
    });
    EXPECT_EQ(strip(SilenceSettings{}), "failed: Das Projekt wurde während der Stille-Analyse geändert.");
    // The edit on a current preview's plan waits behind two busy workers.
    d().settings = SilenceSettings{};
    d().analysed = s->session();
    d().plan = PodcastCore::SilenceDetection::plan(twoWords(host, "Host"), SilenceSettings{});
    std::atomic<bool> hold{true};
    holdWorkers(workers.pool, hold);
    retitleWhileBusy(*s, hold);
    EXPECT_EQ(strip(SilenceSettings{}), "failed: Das Projekt wurde während „Stille entfernen“ geändert.");
    // The title set meanwhile survives: the refused edit does not write its older copy of the
    // session back.
    EXPECT_EQ(s->session().title, "Während des Schnitts");
    EXPECT_FALSE(s->isBusy());
}

TEST_F(SilencePreview, SummaryTextsAndTheAuditionRange) {
    SilencePlan plan;
    // Host loses 48,000 + 24,000 = 72,000 frames, 1.5 seconds or 30 % of 240,000. "Gast 1" loses
    // 24,000, half a second or 10 %. Together they make the 2 seconds in the result line.
    SilencePlan::Track a{
        host, "Host", {EditRange::bounds(0, 48'000), EditRange::bounds(96'000, 120'000)}, 0, 240'000};
    SilencePlan::Track b{guest, "Gast 1", {EditRange::bounds(0, 24'000)}, 1, 240'000};
    // Nothing removed out of a length of 0: the share has to read 0 % without a division by zero,
    // and the result line does not count this track.
    SilencePlan::Track c{extra, "Gast 2", {}, 0, 0};
    plan.tracks = {a, b, c};
    EXPECT_EQ(SilenceSummary::count(0), "0 Stellen");
    EXPECT_EQ(SilenceSummary::count(1), "1 Stelle");
    EXPECT_EQ(SilenceSummary::tracks(1), "1 Spur");
    EXPECT_EQ(SilenceSummary::result(plan, {}), "Stille entfernt · 3 Stellen auf 2 Spuren · 0:02");
    EXPECT_EQ(SilenceSummary::result(plan, {host}), "Stille entfernt · 1 Stelle auf 1 Spur · 0:00,5");
    plan.locked = {{extra, "Gast 3", "Band"}};
    EXPECT_EQ(SilenceSummary::result(plan, {guest}),
              "Stille entfernt · 2 Stellen auf 1 Spur · 0:01,5 · Spur „Gast 3“ bleibt: Schnittgruppe „Band“ "
              "gesperrt");
    // One locked track is named with its group; from two on the text gives just their number.
    plan.locked.push_back({extra, "Gast 4", "Band"});
    EXPECT_EQ(SilenceSummary::locked(plan), "2 Spuren bleiben: Schnittgruppe gesperrt");
    EXPECT_EQ(SilenceListText::track(a), "2 Stellen · 0:01,5 (30 %)");
    EXPECT_EQ(SilenceListText::track(b), "1 Stelle · 0:00,5 (10 %) · 1 leise Wort bleibt");
    b.protectedWords = 3;
    EXPECT_EQ(SilenceListText::track(b), "1 Stelle · 0:00,5 (10 %) · 3 leise Wörter bleiben");
    EXPECT_EQ(SilenceListText::track(c), "0 Stellen · 0:00 (0 %)");

    // The range: a selection up to 30 s, else 10 s from the playhead, moved back near the end.
    struct Case {
        std::int64_t duration;
        std::optional<EditRange> selection;
        std::int64_t playhead;
        EditRange range;
    };
    const std::int64_t second = 48'000;
    // In order: 45 seconds selected are cut to 30; an empty selection counts as none; a playhead
    // at 57 of 60 seconds moves the 10 seconds back to start at 50; a 4-second session is taken
    // whole; an empty one gives nothing.
    const std::vector<Case> cases = {
        {60 * second, EditRange::bounds(2 * second, 47 * second), 0,
         EditRange::bounds(2 * second, 32 * second)},
        {60 * second, EditRange::bounds(5 * second, 5 * second), 20 * second,
         EditRange::bounds(20 * second, 30 * second)},
        {60 * second, std::nullopt, 57 * second, EditRange::bounds(50 * second, 60 * second)},
        {4 * second, std::nullopt, 2 * second, EditRange::bounds(0, 4 * second)},
        {0, std::nullopt, 0, EditRange::bounds(0, 0)},
    };
    for (const auto& c : cases) {
        PodcastCore::Session session = s->session();
        auto& clips = session.tracks.mutableItems().at(0).clips.mutableItems();
        clips.at(0).length = c.duration;
        // The session's duration follows its longest clip, so the guest's clip is removed and
        // Host's alone sets it. The case of length 0 has to stay last: it clears the clips that
        // clips.at(0) needs in a later pass.
        if (c.duration == 0)
            for (auto& track : session.tracks.mutableItems())
                track.clips = std::vector<PodcastCore::Clip>{};
        else
            session.tracks.mutableItems().at(1).clips = std::vector<PodcastCore::Clip>{};
        s->setSession(session);
        s->selectionRange().setRange(c.selection);
        s->seek(c.playhead, false);
        if (c.duration == 0) { // too short to hear
            EXPECT_LT(silenceAuditionRange(*s).length(), 24'000);
            continue;
        }
        ASSERT_EQ(s->session().duration(), c.duration);
        EXPECT_EQ(silenceAuditionRange(*s), c.range) << c.duration << " " << c.playhead;
    }
}

TEST_F(SilencePreview, TheListsValuesReadTheSameInEveryLocaleAndAusfuehrenFollowsTheCount) {
    // The value snaps to the step's grid and is then held within its limits: 0.125 becomes 0.13,
    // −19 falls to the upper limit −20, and 0.0004 rounds to 0 and is raised to 0.001.
    EXPECT_DOUBLE_EQ(SilenceListText::stepped(0.125, 0, 1, 0.01), 0.13);
    EXPECT_DOUBLE_EQ(SilenceListText::stepped(-19, -70, -20, 1), -20);
    EXPECT_DOUBLE_EQ(SilenceListText::stepped(0.0004, 0.001, 0.05, 0.001), 0.001);

    auto latch = std::make_shared<Latch>();
    latch->result = twoWords(host, "Host");
    d().measure = latch->measure(latch);
    order("Stille entfernen");
    SilencePreviewList list(*s, d(), true);
    EXPECT_FALSE(list.executeButton()->isEnabled()); // still measuring
    EXPECT_FALSE(list.auditionRow()->isVisibleTo(&list));
    latch->release();
    ASSERT_TRUE(ready());
    // Of the quiet second, 0.2 seconds stay after the first word and 0.1 before the second, which
    // leaves 0.7 to remove.
    EXPECT_EQ(list.summaryLabel()->text().toStdString(), "1 Stelle · 0:00,7 Stille · nichts rückt zusammen");
    EXPECT_TRUE(list.executeButton()->isEnabled());
    std::vector<std::string> shown;
    const auto read = [&] {
        std::vector<std::string> out;
        for (int i = 0; i < SilencePreviewList::valueRows; ++i)
            out.push_back(list.valueTitle(i)->text().toStdString() + " " +
                          list.valueLabel(i)->text().toStdString());
        return out;
    };
    shown = read();
    EXPECT_EQ(shown,
              (std::vector<std::string>{"Schwelle −45 dBFS", "Stille ab 0,5 s", "Kleinste Äußerung 80 ms",
                                        "Vorlauf 100 ms", "Nachlauf 200 ms", "Fades 10 ms"}));
    // Under the German locale the same texts: no decimal point is the user's.
    const std::string was = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Makes the list write its texts again; otherwise the comparison would read labels made before
    // the locale changed.
    d().notify();
    EXPECT_EQ(read(), shown);
    // A stepper goes one step; at the top of its range it goes no further.
    list.stepButton(0, true)->click();
    EXPECT_EQ(d().settings->thresholdDB, -44);
    EXPECT_EQ(list.valueLabel(0)->text().toStdString(), "−44 dBFS");
    list.stepButton(3, true)->click();
    EXPECT_DOUBLE_EQ(d().settings->preRollSeconds, 0.11);
    std::setlocale(LC_ALL, was.c_str());
    QLocale::setDefault(QLocale::c());
    SilenceSettings top = *d().settings;
    top.thresholdDB = -20;
    setSilenceValues(*s, top);
    EXPECT_FALSE(list.stepButton(0, true)->isEnabled());
    list.stepButton(0, true)->click();
    EXPECT_EQ(d().settings->thresholdDB, -20);
    // This counter belongs to the real analyzer, which the latch replaced, so the latch's own
    // count of 1 is what shows that nothing was measured twice.
    EXPECT_EQ(*measured, 0); // every value re-planned the one measurement
    EXPECT_EQ(latch->started, 1);

    // Every track taken out: "Ausführen" only with a further step.
    auto boxes = list.trackRows()->findChildren<QCheckBox*>();
    ASSERT_EQ(boxes.size(), 1);
    boxes.front()->click();
    // The click's effect on the list arrives through the main queue, so the labels are read after
    // it has been emptied.
    drainMainQueue();
    EXPECT_EQ(d().excluded, std::set<Base::UUID>{host});
    EXPECT_EQ(list.summaryLabel()->text().toStdString(), "Keine Stille über 0,5 s gefunden.");
    EXPECT_FALSE(list.executeButton()->isEnabled());
    list.setAlone(false);
    EXPECT_TRUE(list.executeButton()->isEnabled());
    // While a plan runs the values are disabled and a track's box does nothing.
    assistant(*s).setRunning(std::string("Läuft"));
    list.refresh();
    EXPECT_FALSE(list.valuesGrid()->isEnabled());
    // Called directly, since the refusal must hold in the function itself and not just in a
    // disabled box.
    toggleSilenceTrack(*s, host);
    EXPECT_EQ(d().excluded, std::set<Base::UUID>{host});
    assistant(*s).setRunning(std::nullopt);
}

TEST_F(SilencePreview, TheMenuOrderOpensThePreviewAndARenderOfAReplacedPlanIsDropped) {
    // Nothing while the assistant is off, the studio cannot edit or a plan runs.
    assistant(*s).setEnabled(false);
    showStripSilence(*s);
    EXPECT_FALSE(assistant(*s).isVisible());
    assistant(*s).setEnabled(true);
    s->setIsBusy(true);
    showStripSilence(*s);
    EXPECT_FALSE(assistant(*s).isVisible());
    s->setIsBusy(false);
    assistant(*s).setRunning(std::string("Läuft"));
    showStripSilence(*s);
    EXPECT_FALSE(assistant(*s).isVisible());
    assistant(*s).setRunning(std::nullopt);
    showStripSilence(*s);
    EXPECT_TRUE(assistant(*s).isVisible());
    EXPECT_EQ(assistant(*s).input(), "Stille entfernen");
    EXPECT_TRUE(d().progress);
    ASSERT_TRUE(ready());
    ASSERT_TRUE(d().plan) << d().error.value_or("");

    // A render whose plan is re-planned before it lands plays nothing and leaves no folder.
    const auto& made = PauseSilenceSignals::made();
    // From the playhead: a selection would make the order ask again which part is meant.
    s->seek(made.phrases[0].upper - 48'000, false);
    // The playhead is one second before the end of the first phrase, so the 10 seconds rendered
    // from there contain the gap whose removal is about to change.
    auditionSilence(*s, true);
    ASSERT_TRUE(d().preparing);
    SilenceSettings values = *d().settings;
    // Half a second of run-out instead of 0.2 shortens the removals, so the running render belongs
    // to a plan that no longer applies.
    values.postRollSeconds = 0.5;
    setSilenceValues(*s, values);
    EXPECT_FALSE(d().progress); // re-planned, not measured
    EXPECT_TRUE(d().preparing);
    ASSERT_TRUE(runUntil([&] { return !d().preparing; }, std::chrono::seconds(30)));
    // Workers first, then the main queue: a finishing worker may still post its result there, and
    // both the discarded files and the status are checked afterwards.
    workers.pool.waitForDone();
    drainMainQueue();
    EXPECT_FALSE(d().rendered);
    EXPECT_FALSE(studioStatus(*s).status().starts_with("Nachher")) << studioStatus(*s).status();
    EXPECT_EQ(korvelFolders(), 0);
    cancelAssistant(*s);
    EXPECT_FALSE(d().settings);
    EXPECT_TRUE(silenceMarkers(*s).removals().empty());
}
