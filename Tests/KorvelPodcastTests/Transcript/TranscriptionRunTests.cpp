// Transcription runs through the store: the refusals, a scripted engine's words installed with their
// markers as one undo step, progress, the three result texts, a session changed or a run cancelled
// while the engine works, the install rules on a crafted session, a missing model, and the real
// engines (pocketsphinx on espeak-ng English, the whisper helper on a generated model).

#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "AutopilotCore/Pipeline/Pipeline.hpp"
#include "Base/Tasks.hpp"
#include "KorvelPodcast/Displays/StudioSettingsDisplay.hpp"
#include "KorvelPodcast/Settings/SpeechModelSettings.hpp"
#include "KorvelPodcast/Settings/StudioSettingsWindow.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcast/Transcript/StudioTranscription.hpp"
#include "KorvelPodcast/Transcript/TranscriptionDisplay.hpp"
#include "KorvelPodcastTests/Export/ExportFixture.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "Platform/Settings/SettingsStore.hpp"
#include "Platform/Speech/LocalSpeechEngine.hpp"
#include "PodcastCore/Review/UncertainWords.hpp"
#include "PodcastCore/Transcript/TranscriptEditing.hpp"
#include "Support/TinyWhisperModel.hpp"

#include "PodcastCore/Storage/ProjectFiles.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTreeWidget>

#include <set>
#include <sstream>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

using namespace KorvelPodcast;
using namespace ExportTest;
using PodcastCore::AssetTranscript;
using PodcastCore::ReviewMarker;
using PodcastCore::ReviewReason;
using PodcastCore::Session;
using PodcastCore::TranscriptWord;
namespace Run = KorvelPodcast::StudioTranscription;

namespace {

// A request goes through transcribeTracks, which hands the work to an engine off the test's
// thread, while the test spins the main queue until the transcription display stops running.
// Status, error, markers, undo count and session are then compared. Most runs use a scripted
// engine shared between the fixture and the display, and its atomics let a test hold a run half
// way, look at the store and let it go. The install rules are also tested directly on sessions,
// without a run. The last tests use the real engines and are skipped where their files are not
// installed.
TranscriptWord word(const char* text, std::int64_t start, std::int64_t end, double confidence) {
    return TranscriptWord{Base::UUID::random(), text, start, end, confidence};
}

// Answers every request with its words and issues; with a latch the call number `latchAt` (from 0)
// reports half its work and waits until the test releases it or the token is cancelled.
class ScriptedEngine final : public AutopilotCore::TranscriptionEngine {
  public:
    // Neither list has a lock, although the run reads them on another thread. Tests fill them
    // before a run starts or after waitEnd() has returned.
    std::vector<TranscriptWord> words;
    std::vector<PodcastCore::TranscriptionIssue> issues;
    // Call numbers start at 0, so -1 matches none and the engine answers without stopping.
    int latchAt = -1;
    // Counts on across runs. A test that wants to latch at call 0 a second time has to set it back
    // first.
    std::atomic<int> calls{0};
    std::atomic<std::int64_t> lastFrames{0};
    // Stays true once set, so it must be cleared before waitLatch() can be used for another run.
    std::atomic<bool> reached{false};
    std::atomic<bool> released{false};

    std::string name() const override { return "Skript · Test"; }
    bool usesCloud() const override { return false; }
    // Passes through the reporting version, so the call count and the latch work for both entry
    // points.
    std::vector<TranscriptWord> transcribe(const AutopilotCore::TranscriptionRequest& request,
                                           const AutopilotCore::PipelineCancellation& cancel,
                                           const AutopilotCore::FractionCallback& progress) override {
        return transcribeWithReport(request, cancel, progress).words;
    }
    PodcastCore::TranscriptionResult
    transcribeWithReport(const AutopilotCore::TranscriptionRequest& request,
                         const AutopilotCore::PipelineCancellation& cancel,
                         const AutopilotCore::FractionCallback& progress) override {
        // The old value is this call's number: 0 for the first track of the first run.
        const int call = calls++;
        lastFrames = request.frames;
        // Reported before the latch, so a held run shows a defined half-way state.
        progress(0.5);
        if (call == latchAt) {
            reached = true;
            // The cancel is watched as well as the release; otherwise a cancelled run would hang
            // here until the test timed out.
            while (!released && !cancel.isCancelled())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // The loop above also ends on a cancel, so the token is checked before a result is built.
        cancel.check();
        PodcastCore::TranscriptionResult result;
        for (auto w : words) {
            // The same script answers several tracks, and without new IDs their transcripts would
            // share word IDs.
            w.id = Base::UUID::random();
            result.words.push_back(w);
        }
        result.issues = issues;
        return result;
    }
};

class TranscriptionRun : public AppTest::StoreTest {
  protected:
    std::unique_ptr<SessionFolder> folder;
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();

    // Opens the store on a session folder with real media and puts the scripted engine in place of
    // the local one. Tests of the real engines call makeStore() directly for that reason.
    StudioStore& open() {
        StudioStore& s = makeStore();
        folder = std::make_unique<SessionFolder>(home.tmp() + "/Folge");
        s.setWorkRoot(folder->root);
        s.setSession(folder->session);
        transcription(s).engine = engine;
        transcription(s).setSuppressBleed(false);
        return s;
    }
    // Like guest(), usable only after open(), since the folder does not exist before.
    Base::UUID host() const { return folder->session.tracks[0].id; }
    Base::UUID guest() const { return folder->session.tracks[1].id; }
    // Keeps the main queue running while it waits, and gives false when the limit passes. The
    // tests with real engines raise the limit to three minutes.
    bool waitEnd(StudioStore& s, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        return AppTest::runUntil([&] { return !transcription(s).isRunning(); }, limit);
    }
    bool waitLatch() {
        return AppTest::runUntil([&] { return engine->reached.load(); });
    }
};

TEST_F(TranscriptionRun, RefusesSilently) {
    StudioStore& s = open();
    Session withSound = s.session();
    withSound.tracks[3].videoTrackID = 1; // a video track's sound track: never listed
    // The sound track gets a clip, so its refusal comes from the link to the video and not from
    // being empty. The copy needs its own ID to stay distinct from the host's clip.
    PodcastCore::Clip copy = folder->session.tracks[0].clips[0];
    copy.id = Base::UUID::random();
    withSound.tracks[3].clips.push_back(copy);
    s.setSession(withSound);
    studioStatus(s).setStatus("vorher");
    // In the third list one unknown ID turns down the whole request, though the host beside it
    // could be transcribed.
    const std::vector<std::vector<Base::UUID>> refused = {{},
                                                          {Base::UUID::random()},
                                                          {host(), Base::UUID::random()},
                                                          {s.session().tracks[2].id} /* no clips */,
                                                          {s.session().tracks[3].id}};
    for (const auto& ids : refused) {
        Run::transcribeTracks(s, ids);
        // Checked without waiting: a refusal is decided before transcribeTracks returns.
        EXPECT_FALSE(transcription(s).isRunning());
        EXPECT_FALSE(s.isBusy());
        EXPECT_EQ(studioStatus(s).status(), "vorher");
    }
    // A repeated id runs for that one track; a second request meanwhile is refused.
    s.setSession(folder->session);
    // Holding the first call keeps the run open long enough to look at the busy state and to send
    // a second request.
    engine->latchAt = 0;
    Run::transcribeTracks(s, {host(), host()});
    EXPECT_TRUE(transcription(s).isRunning());
    EXPECT_TRUE(s.isBusy());
    EXPECT_FALSE(s.canEdit());
    EXPECT_EQ(transcription(s).message(), Run::preparing);
    EXPECT_EQ(transcription(s).trackID(), host());
    ASSERT_TRUE(waitLatch());
    // Kept here because the display lets go of its task when the run ends, and finished() is asked
    // after that.
    const auto task = transcription(s).task;
    Run::transcribeTracks(s, {guest()});
    EXPECT_EQ(transcription(s).task, task);
    engine->released = true;
    ASSERT_TRUE(waitEnd(s));
    // The host was named twice and the second request was refused, so one call is all the engine
    // may see.
    EXPECT_EQ(engine->calls, 1);
    EXPECT_TRUE(task->finished());
}

TEST_F(TranscriptionRun, InstallsWordsAndMarkersAsOneUndoStep) {
    StudioStore& s = open();
    // The values sit on the edge of the limit: 0.65 gets no marker, 0.649 does. The third entry is
    // sure at 0.9 but holds two words under one time mark, which earns a marker of another kind.
    engine->words = {word("sicher", 1000, 5000, 0.65), word("knapp", 6000, 9000, 0.649),
                     word("zwei Worte", 10000, 20000, 0.9)};
    // The previous run's transcript of the host stays until the new one is installed.
    Session before = s.session();
    before.sourceTranscripts.push_back(AssetTranscript::make(
        before.tracks[0].clips[0].assetID, "alt", "de-DE", {word("alt", 0, 100, 0.9)}, false, {}, host()));
    s.setSession(before);
    // Read after the old transcript was set, so the difference counts the run alone.
    const std::int64_t undo = undoCounts(s).undoCount();
    QSignalSpy revision(&s, &StudioStore::transcriptRevisionChanged);
    Run::transcribeTracks(s, {host()});
    ASSERT_TRUE(waitEnd(s));
    EXPECT_EQ(studioStatus(s).status(), "Vollständige Quelldateien lokal transkribiert · 3 Textsegmente.");
    EXPECT_FALSE(s.isBusy());
    // Token and task are dropped at the end of a run, so nothing is left to cancel.
    EXPECT_EQ(transcription(s).cancellation, nullptr);
    EXPECT_EQ(transcription(s).task, nullptr);
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
    EXPECT_GT(revision.count(), 0);
    // Still one transcript: the new one took the place of "alt" and did not join it.
    ASSERT_EQ(s.session().sourceTranscripts.size(), 1U);
    EXPECT_EQ(s.session().sourceTranscripts[0].engine, "Skript · Test");
    EXPECT_EQ(s.session().sourceTranscripts[0].sourceTrackID, host());
    const auto& markers = s.session().reviewMarkers;
    ASSERT_EQ(markers.size(), 2U);
    EXPECT_EQ(markers[0].reason, ReviewReason::lowWordConfidence);
    EXPECT_EQ(markers[0].message, "Unsicher erkannt: knapp");
    EXPECT_EQ(markers[1].reason, ReviewReason::analysis);
    EXPECT_EQ(markers[1].message, "Gemeinsame Zeitmarke; Einzelwortgrenzen prüfen: zwei Worte");
    EXPECT_EQ(markers[1].trackID, host());
    EXPECT_EQ(markers[1].sourceClipID, folder->session.tracks[0].clips[0].id);
    s.undo();
    // One undo removes the new words and both markers and brings back the old transcript.
    EXPECT_EQ(s.session(), before);
}

// A range hears only what the tracks play inside it (in session time: the guest's clip starts at 1 s)
// and keeps the words outside it; a track that plays nothing there is left out.
TEST_F(TranscriptionRun, ARangeReplacesOnlyTheWordsInsideIt) {
    StudioStore& s = open();
    engine->words = {word("neu", 1000, 5000, 0.9)};
    Session before = s.session();
    const Base::UUID a = before.tracks[0].clips[0].assetID;
    // Only "mitte", 28,800 to 33,600, lies inside the range 24,000 to 38,400 used below; the other
    // two lie clear of it on either side.
    const TranscriptWord front = word("vorne", 4800, 9600, 0.9), middle = word("mitte", 28800, 33600, 0.9),
                         back = word("hinten", 120000, 124800, 0.9);
    before.sourceTranscripts.push_back(
        AssetTranscript::make(a, "alt", "de-DE", {front, middle, back}, false, {}, host()));
    s.setSession(before);
    const std::int64_t undo = undoCounts(s).undoCount();
    // The guest is chosen too, but its clip starts at 48,000, after the range ends, so the engine
    // is called for the host alone.
    Run::transcribeTracks(s, {host(), guest()}, PodcastCore::EditRange::bounds(24000, 38400));
    ASSERT_TRUE(waitEnd(s));
    EXPECT_EQ(engine->calls, 1);
    // The engine gets just the stretch asked for: 38,400 - 24,000 = 14,400 frames.
    EXPECT_EQ(engine->lastFrames, 14400);
    // The count is that of the whole transcript after the merge: two words kept and one new.
    EXPECT_EQ(studioStatus(s).status(), "Bereich lokal transkribiert · 3 Textsegmente.");
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
    ASSERT_EQ(s.session().sourceTranscripts.size(), 1U); // nothing for the guest
    const auto& kept = s.session().sourceTranscripts[0].words;
    ASSERT_EQ(kept.size(), 3U);
    EXPECT_EQ(kept[0], front);
    EXPECT_EQ(kept[1].text, "neu");
    // The engine counts from the beginning of what it was given, so its 1,000 becomes 25,000 in
    // the source.
    EXPECT_EQ(kept[1].start, 24000 + 1000);
    EXPECT_EQ(kept[2], back);

    // The guest's clip starts at 1 s: 1.5 s to 2 s of the session is 0.5 s to 1 s of its source.
    engine->words = {word("gast", 0, 2400, 0.9)};
    // Session time is turned into source time through the clip: 72,000 - 48,000 = 24,000, which is
    // where the word the engine placed at 0 must end up.
    Run::transcribeTracks(s, {guest()}, PodcastCore::EditRange::bounds(72000, 96000));
    ASSERT_TRUE(waitEnd(s));
    ASSERT_EQ(s.session().sourceTranscripts.size(), 2U);
    EXPECT_EQ(s.session().sourceTranscripts[1].words.at(0).start, 24000);
    EXPECT_EQ(s.session().sourceTranscripts[0].words, kept);

    // Nothing of the chosen tracks inside the range: refused as the other refusals are.
    Run::transcribeTracks(s, {guest()}, PodcastCore::EditRange::bounds(0, 24000));
    EXPECT_FALSE(transcription(s).isRunning());
    // Two calls from the two runs before; the refused request added none.
    EXPECT_EQ(engine->calls, 2);
}

TEST_F(TranscriptionRun, ProgressAndTheThreeResultTexts) {
    StudioStore& s = open();
    engine->words = {word("eins", 1000, 5000, 0.9)};
    // Call 1 is the second of two tracks. With the first one done and half of the second, the
    // fraction is (1 + 0.5) / 2 = 0.75.
    engine->latchAt = 1;
    // The guest is named first, yet the message at the second call is the guest's, so the host ran
    // before it.
    Run::transcribeTracks(s, {guest(), host()}); // listed in the session's order
    ASSERT_TRUE(waitLatch());
    ASSERT_TRUE(AppTest::runUntil([&] { return transcription(s).fraction() == 0.75; }));
    EXPECT_TRUE(transcription(s).message().starts_with("Gast/Studio · Transkript · Zweite · "))
        << transcription(s).message();
    EXPECT_EQ(transcription(s).trackID(), std::nullopt); // two tracks leave it as it was
    engine->released = true;
    ASSERT_TRUE(waitEnd(s));
    // One scripted word for each of the two tracks.
    EXPECT_EQ(studioStatus(s).status(), "Vollständige Quelldateien lokal transkribiert · 2 Textsegmente.");
    EXPECT_EQ(s.session().sourceTranscripts.size(), 2U);

    engine->latchAt = -1;
    // The word is sure at 0.9, so the single review spot in the status comes from this issue.
    engine->issues = {{48000, 96000, "unklar"}};
    // An error left from earlier must be gone after a run that succeeds.
    transcription(s).setError("alt");
    Run::transcribeTracks(s, {host()});
    ASSERT_TRUE(waitEnd(s));
    EXPECT_EQ(studioStatus(s).status(), "Transkript gespeichert · 1 Textsegment · 1 Prüfstelle.");
    EXPECT_EQ(transcription(s).error(), std::nullopt);
    EXPECT_EQ(s.session().sourceTranscripts.size(), 2U); // the host's replaced, the guest's kept

    // An engine that hears nothing is a result and not a failure: the host's transcript is still
    // replaced, by one without words.
    engine->words.clear();
    engine->issues.clear();
    Run::transcribeTracks(s, {host()});
    ASSERT_TRUE(waitEnd(s));
    EXPECT_EQ(studioStatus(s).status(), "Analyse beendet · kein Sprachsignal erkannt.");
    ASSERT_EQ(s.session().sourceTranscripts.size(), 2U);
    // A replaced transcript goes to the end of the list, so after these runs the guest's is at 0
    // and the host's at 1.
    EXPECT_TRUE(s.session().sourceTranscripts[1].words.empty());
    EXPECT_EQ(transcription(s).fraction(), 1.0);
}

TEST_F(TranscriptionRun, AChangedSessionOrACancelInstallsNothing) {
    StudioStore& s = open();
    // At 0.3 the word would also bring a marker if it were installed.
    engine->words = {word("eins", 1000, 5000, 0.3)};
    engine->latchAt = 0;
    Run::transcribeTracks(s, {host()});
    ASSERT_TRUE(waitLatch());
    Session edited = s.session();
    edited.title = "Umbenannt";
    // canEdit() is false while a run is on, so whenEditable is switched off to let the commit
    // through.
    ASSERT_TRUE(s.commit(edited, {.affectsAudio = false, .whenEditable = false}));
    // Read after the rename, which may count as a step itself, so only an install could change it
    // now.
    const std::int64_t undo = undoCounts(s).undoCount();
    engine->released = true;
    ASSERT_TRUE(waitEnd(s));
    // A new title has nothing to do with the sound, but the result is still discarded, because the
    // session is no longer the one the run started from.
    EXPECT_EQ(transcription(s).error(), Run::changedMeanwhile);
    EXPECT_EQ(studioStatus(s).status(), std::string(Run::failedPrefix) + Run::changedMeanwhile);
    EXPECT_TRUE(s.session().sourceTranscripts.empty());
    EXPECT_EQ(undoCounts(s).undoCount(), undo);
    EXPECT_FALSE(s.isBusy());

    // Cancelled as the panel does it: token and task. The error of the last run stays.
    engine->reached = false;
    // With the latch flags and the call count set back, the next run stops at call 0 as the first
    // one did.
    engine->released = false;
    engine->calls = 0;
    Run::transcribeTracks(s, {host()});
    EXPECT_EQ(transcription(s).error(), std::nullopt);
    ASSERT_TRUE(waitLatch());
    // Set once the run is under way, because the start clears the error, as checked above.
    transcription(s).setError("vorher");
    // The engine is not released this time, so the cancelled token is what ends its wait.
    transcription(s).cancellation->cancel();
    transcription(s).task->cancel();
    ASSERT_TRUE(waitEnd(s));
    EXPECT_EQ(studioStatus(s).status(), Run::cancelled);
    EXPECT_EQ(transcription(s).error(), "vorher");
    EXPECT_TRUE(s.session().sourceTranscripts.empty());
    EXPECT_FALSE(s.isBusy());
    EXPECT_TRUE(s.canEdit());
}

TEST_F(TranscriptionRun, InstallRules) {
    StudioStore& s = open();
    Session base = s.session();
    // Both assets matter below: a transcript is replaced when its track and its asset were both
    // chosen.
    const Base::UUID a = base.tracks[0].clips[0].assetID; // the host's
    const Base::UUID b = base.tracks[1].clips[0].assetID; // the guest's
    const Base::UUID gone = Base::UUID::random();
    auto transcript = [](Base::UUID asset, std::optional<Base::UUID> track, const char* engineName) {
        return AssetTranscript::make(asset, engineName, "de-DE", {word("wort", 0, 100, 0.9)}, false, {},
                                     track);
    };
    // With host and asset a chosen, "host-alt" alone matches on both. "gast" has another track,
    // "ganz" has no track, and "host-fremd" is the host's but belongs to asset b.
    base.sourceTranscripts = std::vector<AssetTranscript>{
        transcript(a, host(), "host-alt"),
        transcript(b, guest(), "gast"),
        transcript(a, std::nullopt, "ganz"),
        transcript(b, host(), "host-fremd"),
    };
    auto marker = [](PodcastCore::AutopilotStageKind stage, std::optional<Base::UUID> track,
                     const char* text) {
        ReviewMarker m = ReviewMarker::make(stage, track, 0, 10, ReviewReason::analysis, text);
        // The markers are already decided, which shows that a decision does not protect one from
        // being replaced.
        m.decision = PodcastCore::ReviewDecision::accepted;
        return m;
    };
    using Stage = PodcastCore::AutopilotStageKind;
    // Only "weg" has the transcription stage and the chosen track together. The other three miss
    // one of the two and stay, in their old order.
    base.reviewMarkers = std::vector<ReviewMarker>{
        marker(Stage::transcription, host(), "weg"), marker(Stage::transcription, guest(), "gast"),
        marker(Stage::sync, host(), "sync"), marker(Stage::transcription, std::nullopt, "mix")};
    base.validate();
    // A transcript whose source track was deleted goes too (the session is not valid with it, so it is
    // added after validation, as an older document could hold it).
    base.sourceTranscripts.push_back(transcript(b, gone, "verwaist"));

    // Gives one marker for the word at 0.2, none for the word at 0.8, and one for the issue.
    AssetTranscript fresh =
        AssetTranscript::make(a, "neu", "de-DE", {word("leise", 100, 200, 0.2), word("klar", 300, 400, 0.8)},
                              false, {{1000, 2000, "Rauschen"}}, host());
    const Session next = Run::installingSourceTranscripts({fresh}, {host()}, {a}, base);
    std::vector<std::string> engines;
    for (const auto& t : next.sourceTranscripts)
        engines.push_back(t.engine);
    // What is kept stays in order and the new transcript goes to the end; "host-alt" and
    // "verwaist" are gone.
    EXPECT_EQ(engines, (std::vector<std::string>{"gast", "ganz", "host-fremd", "neu"}));
    std::vector<std::string> messages;
    for (const auto& m : next.reviewMarkers)
        messages.push_back(m.message);
    // Guards the iterator arithmetic below, which reaches four entries in.
    ASSERT_GE(messages.size(), 5U);
    EXPECT_EQ((std::vector<std::string>(messages.begin(), messages.begin() + 4)),
              (std::vector<std::string>{"gast", "sync", "mix", "Unsicher erkannt: leise"}));
    // The issue's marker, for the chosen track only.
    ASSERT_EQ(messages.size(), 5U);
    EXPECT_EQ(next.reviewMarkers[4].trackID, host());
    EXPECT_EQ(next.reviewMarkers[4].reason, ReviewReason::unavailableTranscription);

    // Chosen-track order decides the order of the new markers, whatever the set's order.
    AssetTranscript guestWords =
        AssetTranscript::make(b, "neu", "de-DE", {word("gast leise", 100, 200, 0.1)}, false, {}, guest());
    // The transcripts come host first and the chosen tracks guest first, so the order found below
    // can only stem from the tracks.
    const Session both =
        Run::installingSourceTranscripts({fresh, guestWords}, {guest(), host()}, {a, b}, base);
    std::vector<std::string> order;
    for (const auto& m : both.reviewMarkers)
        if (m.message.starts_with("Unsicher") || m.message.starts_with("Gemeinsame"))
            order.push_back(m.message);
    EXPECT_EQ(order, (std::vector<std::string>{"Gemeinsame Zeitmarke; Einzelwortgrenzen prüfen: gast leise",
                                               "Unsicher erkannt: leise"}));
}

// A run's rows: the uncertain words of its track by that transcript's threshold (English whisper-tiny marks
// fewer than the default), those close together in one row that points at its first word.
TEST_F(TranscriptionRun, UncertainWordsCloseTogetherAreOneRowByTheModelsThreshold) {
    StudioStore& s = open();
    const Session base = s.session();
    const Base::UUID a = base.tracks[0].clips[0].assetID;
    const double english = PodcastCore::UncertainWords::below("en-US", "whisper-tiny");
    // Makes sure there is room between the two thresholds; the value chosen for "four" depends on
    // it.
    ASSERT_LT(english, 0.6);
    // "four" lies half way between the English limit and 0.65, so it is unsure under one and fine
    // under the other. With a limit of 0.5, for example, it would be 0.575. "two" is sure and sits
    // between unsure words without splitting their row.
    const std::vector<TranscriptWord> words = {word("one", 0, 100, 0.2), word("two", 200, 300, 0.95),
                                               word("three", 400, 500, 0.3),
                                               word("four", 600, 700, (english + 0.65) / 2)};
    // The words and locale are the same in both passes, so the engine's name alone decides which
    // threshold applies.
    for (const std::string engine : {"whisper.cpp · tiny · On-Device", "neu"}) {
        SCOPED_TRACE(engine);
        const AssetTranscript fresh = AssetTranscript::make(a, engine, "en-US", words, false, {}, host());
        const Session next = Run::installingSourceTranscripts({fresh}, {host()}, {a}, base);
        std::vector<std::string> messages;
        for (const auto& m : next.reviewMarkers)
            if (m.reason == ReviewReason::lowWordConfidence)
                messages.push_back(m.message);
        EXPECT_EQ(messages, std::vector<std::string>{engine == "neu" ? "Unsicher erkannt: one three four"
                                                                     : "Unsicher erkannt: one three"});
        const auto& row = next.reviewMarkers.front();
        // The row spans from its first to its last unsure word: 0 to 500 when it ends with
        // "three", 0 to 700 when "four" joins.
        EXPECT_EQ(row.end - row.start, engine == "neu" ? 700 : 500);
        ASSERT_TRUE(row.sourceWordID.has_value());
        EXPECT_EQ(*row.sourceWordID, words[0].id);
    }
}

TEST_F(TranscriptionRun, WithoutAModelTheEnginesReasonIsTheError) {
    StudioStore& s = open();
    // Without the scripted engine the run has to set up the local one from the store's settings.
    transcription(s).engine.reset();
    transcription(s).setLocale("de-DE");
    // The expected text is asked of an engine built from the same settings, so the test does not
    // repeat the wording.
    const auto reason =
        Platform::LocalSpeechEngine(Platform::LocalSpeechEngine::optionsFor("de-DE", &s.settingsStore()))
            .unavailable("de-DE");
    // The test rests on there being no usable German model in the store's settings; it stops here
    // if there is one.
    ASSERT_TRUE(reason.has_value());
    Run::transcribeTracks(s, {host()});
    ASSERT_TRUE(waitEnd(s));
    EXPECT_EQ(transcription(s).error(), reason);
    EXPECT_EQ(studioStatus(s).status(), std::string(Run::failedPrefix) + *reason);
    EXPECT_FALSE(s.isBusy());
    EXPECT_TRUE(s.session().sourceTranscripts.empty());

    // The reason leads to the speech settings: the System page with the model list in it.
    KorvelPodcast::SpeechModelSettings::show(s);
    ASSERT_NE(s.settingsWindow().view(), nullptr);
    EXPECT_EQ(studioSettings(s).tab(), StudioSettingsTab::system);
    auto* list = s.settingsWindow().view()->findChild<QTreeWidget*>("speechModelList");
    ASSERT_NE(list, nullptr);
    // isVisibleTo asks whether the list would be visible once the window is shown, so it holds
    // without the window being on screen.
    EXPECT_TRUE(list->isVisibleTo(s.settingsWindow().window()));
    // The folder is read on a worker.
    EXPECT_TRUE(AppTest::runUntil(
        [&] { return list->topLevelItem(0)->text(0).toStdString() == "Noch kein Modell installiert"; },
        std::chrono::seconds(10)))
        << list->topLevelItem(0)->text(0).toStdString();
}

// English speech from espeak-ng as the host's whole clip.
Session speechSession(const std::string& root, const std::string& speech) {
    Session s = Session::podcast();
    // Comes before the copy, which needs the Media folder to be in place.
    PodcastCore::ProjectFiles::createFolderSession(s, root);
    auto a = asset("Sprache", speech);
    s.assets.push_back(a);
    s.tracks[0].name = "Host";
    s.tracks[0].clips.push_back(
        PodcastCore::Clip::make(Base::UUID::random(), a.id, "A", 0, 0, a.frames, 0, 0, 0));
    // The file must carry the asset's own filename, since that is the name the session refers to.
    std::filesystem::copy_file(speech, root + "/Media/" + a.filename);
    s.validate();
    return s;
}

TEST_F(TranscriptionRun, PocketsphinxFindsMostWordsOfEnglishSpeech) {
    // Without the language model the engine cannot run, so the test is skipped and not failed.
    if (!exists("/usr/share/pocketsphinx/model/en-us/en-us.lm.bin"))
        GTEST_SKIP() << "pocketsphinx-en-us fehlt";
    // A store of its own, without open(), so that the real engine is used.
    StudioStore& s = makeStore();
    const std::string root = home.tmp() + "/Englisch";
    const std::string wav = home.tmp() + "/en.wav", raw = home.tmp() + "/en.f32";
    const char* sentences[] = {"the weather is very nice today", "we are going to the mountains tomorrow",
                               "please call me in the morning"};
    std::string parts, sentence;
    for (int i = 0; i < 3; ++i) {
        const std::string part = home.tmp() + "/s" + std::to_string(i);
        run("espeak-ng -v en-us -w " + shellQuoted(part + ".wav") + " '" + sentences[i] + "' 2>/dev/null");
        // Two seconds of silence after each sentence keep the three apart once they are joined.
        run("sox " + shellQuoted(part + ".wav") + " " + shellQuoted(part + "p.wav") + " pad 0 2 2>/dev/null");
        parts += " " + shellQuoted(part + "p.wav");
        sentence += std::string(sentences[i]) + " ";
    }
    // Joins the parts into headerless 48 kHz mono 32-bit float samples, with half a second of
    // silence in front.
    run("sox" + parts + " -r 48000 -c 1 -e floating-point -b 32 -t raw " + shellQuoted(raw) +
        " pad 0.5 0 2>/dev/null");
    s.setWorkRoot(root);
    s.setSession(speechSession(root, raw));
    transcription(s).setLocale("en-US");
    Run::transcribeTracks(s, {s.session().tracks[0].id});
    ASSERT_TRUE(waitEnd(s, std::chrono::minutes(3)));
    ASSERT_EQ(s.session().sourceTranscripts.size(), 1U) << studioStatus(s).status();
    const auto& transcript = s.session().sourceTranscripts[0];
    EXPECT_EQ(transcript.locale, "en-US");
    EXPECT_EQ(transcript.engine, "pocketsphinx · On-Device");
    // A set, so neither the order nor repeats of the heard words matter, but the spelling must
    // match exactly.
    std::set<std::string> heard;
    std::string said;
    for (const auto& w : transcript.words) {
        said += w.text + " ";
        EXPECT_GE(w.confidence, 0.0);
        EXPECT_LE(w.confidence, 1.0);
        heard.insert(w.text);
    }
    std::istringstream expected(sentence);
    // Counts every spoken word, repeats included: the three sentences have 6 + 7 + 6 = 19, so at
    // least 10 must be heard to pass. "the" occurs three times and counts three times.
    int found = 0, total = 0;
    for (std::string w; expected >> w; ++total)
        found += heard.count(w) ? 1 : 0;
    // espeak-ng through the generic English model: most of the words come back.
    EXPECT_GT(found * 2, total) << said;
    // The engine's temporary files must be gone once the run has ended.
    EXPECT_TRUE(entries(home.tmp(), "zb-local-speech-").empty());
}

TEST_F(TranscriptionRun, WhisperHelperEndsGermanSpeechWithAStatus) {
    // The helper's binding (whisper-words) or script (the Node.js helper), which scripts/setup installs.
    const auto helper = std::filesystem::path(Platform::LocalSpeechEngine::defaultHelper().back());
    if (!std::filesystem::exists(helper))
        GTEST_SKIP() << "Helpers/Transcriber/node_modules fehlt";
    StudioStore& s = makeStore();
    // The model goes into the store's data folder before the run, which has to find it there by
    // itself.
    const std::string models = home.dataHome() + "/Korvel Brenhal Studio/Models";
    std::filesystem::create_directories(models);
    TestSupport::TinyWhisperModel().write(models + "/ggml-tiny-test.bin");
    const std::string root = home.tmp() + "/Deutsch";
    s.setWorkRoot(root);
    s.setSession(speechSession(root, Media::shared().speech));
    // No locale is set here, so the run uses the display's own.
    Run::transcribeTracks(s, {s.session().tracks[0].id});
    ASSERT_TRUE(transcription(s).isRunning());
    ASSERT_TRUE(waitEnd(s, std::chrono::minutes(3)));
    const std::string& status = studioStatus(s).status();
    // A generated model gives no foreseeable words, so any of the four regular endings counts, a
    // reported failure among them. What matters is that the run ends and says how.
    EXPECT_TRUE(status.starts_with("Transkription fehlgeschlagen: ") ||
                status.starts_with("Analyse beendet") || status.starts_with("Vollständige Quelldateien") ||
                status.starts_with("Transkript gespeichert"))
        << status;
    EXPECT_FALSE(s.isBusy());
    EXPECT_TRUE(entries(home.tmp(), "zb-local-speech-").empty());
    // The work folder beside the session must be empty too, whichever way the run ended.
    EXPECT_TRUE(entries(root + "/TranscriptionWork").empty());
}

} // namespace
