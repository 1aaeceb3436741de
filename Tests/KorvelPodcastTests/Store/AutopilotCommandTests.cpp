// The autopilot's store commands: show preset files read back by python3, the mono import on real files,
// the progress rule, a real local run on an English dialogue (pocketsphinx, the studio's offline mixer,
// ffmpeg measuring the export) with its stage switches and review decisions, cancellation and a session
// that changed under a run, and the review audition's ranges.

#include "KorvelPodcast/Autopilot/AutopilotDisplay.hpp"
#include "KorvelPodcast/Autopilot/StudioAutopilot.hpp"
#include "KorvelPodcast/Displays/PluginEditors.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcastTests/Engine/PluginFixtures.hpp"
#include "KorvelPodcastTests/Support/ScriptedPrompts.hpp"
#include "KorvelPodcastTests/Support/Sessions.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "PodcastCore/Session/TimeBase.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "Support/CommandOutput.hpp"
#include "Support/Python.hpp"
#include "Support/TempFolder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace AppTest;
using namespace KorvelPodcast;
using PodcastCore::AutopilotStageKind;
using PodcastCore::ReviewDecision;
using PodcastCore::ReviewMarker;
using PodcastCore::Session;
using PodcastCore::ShowPreset;
using Kind = AutopilotStageKind;

namespace {

// The command is put inside single quotes, so it may use double quotes but must hold no single
// quote itself. The quotes also keep the outer sh from expanding $la and $(...), which are left to
// bash. Output is thrown away, and any exit status but 0 gives false.
bool shell(const std::string& command) {
    return std::system(("bash -c '" + command + "' >/dev/null 2>&1").c_str()) == 0;
}

// The error_code overload keeps a missing folder from throwing; it yields an empty list, so a
// comparison with an empty list passes for a missing folder as well as an empty one. The names are
// sorted because directory order is unspecified.
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Reads one number from the closing summary of ffmpeg's ebur128 filter. Searching from the last
// "Summary:" skips the running values printed before it. For key "I" the match " I:" is three
// characters long, hence key.size() + 2, and strtod skips the blanks that follow. A missing key
// gives NAN, which fails both EXPECT_NEAR and EXPECT_LE, so unreadable output cannot pass as a
// measurement.
double summaryValue(const std::string& text, const std::string& key) {
    const auto summary = text.rfind("Summary:");
    const auto at = summary == std::string::npos ? summary : text.find(" " + key + ":", summary);
    return at == std::string::npos ? NAN : std::strtod(text.c_str() + at + key.size() + 2, nullptr);
}

// Holds the transcription until released; a cancelled token ends it as the real engines do.
struct HeldSpeech final : AutopilotCore::TranscriptionEngine {
    std::atomic<bool> release{false};
    // Set after the first progress report and before the wait loop. A test that sees it true knows
    // that the run is inside the transcription and stays there until release or cancellation. Both
    // flags are atomic because the test's thread and the run's thread share them.
    std::atomic<bool> entered{false};
    std::string name() const override { return "Testerkenner"; }
    bool usesCloud() const override { return false; }
    std::vector<PodcastCore::TranscriptWord>
    transcribe(const AutopilotCore::TranscriptionRequest&, const AutopilotCore::PipelineCancellation& cancel,
               const AutopilotCore::FractionCallback& progress) override {
        progress(0.1);
        entered = true;
        while (!release) {
            cancel.check();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // A released engine hands back no words at all, so a test that uses it must not expect a
        // transcript.
        return {};
    }
};

} // namespace

class Autopilot : public StoreTest {
  protected:
    // One folder shared by all tests of the suite, because synthesising the speech is slow
    // compared with reading it. Tests treat the audio in it as read-only input; the projects
    // themselves live in the per-test folder below.
    static std::unique_ptr<TestSupport::TempFolder> files;
    static std::string file(const char* name) { return *files / name; }

    // An English dialogue: each voice loud on its own microphone with -20 dB of the other, the second
    // microphone 0.3 s late.
    static void SetUpTestSuite() {
        // The second voice is padded by the length of the first plus 1.0 s: 0.5 s of lead, the
        // first voice, then a gap of 0.5 s. Both voices are thus on one clock before mixing. A
        // volume factor of 0.1 is the -20 dB of crosstalk, and the 0.3 s pad is added after
        // mixing, so that it shifts the whole second microphone, crosstalk included. The subtitle
        // test repeats these times in its script, so the two must change together.
        files = std::make_unique<TestSupport::TempFolder>("autopilot-fixtures");
        const std::string d = files->path;
        ASSERT_TRUE(
            shell("cd \"" + d +
                  "\" && espeak-ng -v en-us -w a.wav \"Hello and welcome to the show. Today we talk "
                  "about the weather in the mountains and the long way home.\" && espeak-ng -v en-us+m3 "
                  "-w b.wav \"Thank you for having me. It was very cold and windy last week, and "
                  "the roads were closed.\" && la=$(soxi -D a.wav) && "
                  "sox a.wav -r 48000 -b 24 a48.wav pad 0.5 && "
                  "sox b.wav -r 48000 -b 24 b48.wav pad $(awk \"BEGIN {print $la + 1.0}\") 0.5 && "
                  "sox -m -v 1 a48.wav -v 0.1 b48.wav mic1.wav && "
                  "sox -m -v 0.1 a48.wav -v 1 b48.wav late.wav && sox late.wav mic2.wav pad 0.3"));
        // Two different tones make a file that is truly stereo, for the import's mono check.
        ASSERT_TRUE(
            shell("cd \"" + d + "\" && sox -n -r 48000 -c 2 -b 16 stereo.wav synth 1 sine 440 sine 660"));
        // It has an audio extension but plain text inside, so an import can refuse it only by
        // looking at the content.
        TestSupport::writeFile(*files / "text.wav", "Das ist kein Audio.\n");
    }
    static void TearDownTestSuite() { files.reset(); }

    // The project folder of the store made last. A second storeIn in the same test moves it on,
    // and path checks after that refer to the new project.
    std::string folder;
    int folders = 0;

    // Each call gets a numbered folder of its own, so files of an earlier store in the same test
    // cannot disturb the checks on Media. The folder is created with a plain podcast session, and
    // the session under test is then set in the store. Setting it adds no undo step: the tests
    // below count from 0 afterwards.
    StudioStore& storeIn(const Session& session) {
        StudioStore& s = makeStore();
        folder = home.tmp() + "/Folge " + std::to_string(++folders);
        PodcastCore::ProjectFiles::createFolderSession(Session::podcast(), folder);
        s.setWorkRoot(folder);
        s.setSession(session);
        return s;
    }

    // The two microphones imported through the command, as the sheet does.
    std::vector<Base::UUID> importDialogue(StudioStore& s) {
        prompts->choose({file("mic1.wav"), file("mic2.wav")});
        StudioAutopilot::importAutopilotFiles(s);
        EXPECT_TRUE(runUntil([&] { return !s.isBusy(); }, std::chrono::seconds(60)));
        std::vector<Base::UUID> ids;
        for (const auto& track : s.session().tracks)
            if (!track.clips.empty())
                ids.push_back(track.id);
        return ids;
    }

    // Waits for the display to leave the running state, whether the run succeeded, failed or was
    // cancelled; callers tell these apart by status and error. False means the time ran out.
    bool waitForRun(StudioStore& s, int seconds = 300) {
        return runUntil([&] { return !autopilotDisplay(s).isRunning(); }, std::chrono::seconds(seconds));
    }
};

std::unique_ptr<TestSupport::TempFolder> Autopilot::files;

TEST_F(Autopilot, PresetFilesRoundTripSortedAndRefuseWhatIsOutOfRange) {
    StudioStore& s = storeIn(Session::podcast());
    const std::string path = folder + "/Show-Preset.json";
    ShowPreset preset = ShowPreset::mono();
    preset.locale = "en-US";
    preset.stages = {Kind::export_, Kind::sync};
    prompts->choose({path});
    StudioAutopilot::saveShowPreset(s, preset);
    // Python's json keeps the keys in file order, so comparing the list with its sorted copy tests
    // the order in the file itself. The last check finds a key after a line break and two blanks,
    // which proves the indented layout.
    const std::string keys = TestSupport::runPython(R"PY(
import json, sys
t = open(sys.argv[1]).read()
k = list(json.loads(t))
print(len(k), k == sorted(k), '\n  "ceilingDBTP"' in t)
)PY",
                                                    {path})
                                 .output;
    EXPECT_EQ(keys, "14 True True\n");
    prompts->choose({path});
    EXPECT_EQ(StudioAutopilot::loadShowPreset(s), preset);

    const std::string valid = TestSupport::readFile(path);
    // Derives a candidate from the valid file with a single key changed, so a refusal can be put
    // down to that key. An empty value removes the key. Other values are parsed as JSON, which is
    // why a string needs its own quotes, as in the locale row.
    const auto edited = [&](const std::string& key, const std::string& value) {
        nlohmann::json document = nlohmann::json::parse(valid);
        if (value.empty())
            document.erase(key);
        else
            document[key] = nlohmann::json::parse(value);
        return document.dump(2);
    };
    struct Row {
        const char* name;
        std::string text;
        bool loads;
        std::string status; // empty: any text
    };
    const std::string invalid = "Ungültiges Show-Preset.";
    // The target rows pin the upper limit from both sides: -10 loads and -9.5 does not, while -30
    // is still accepted. The row with blanks is still well-formed JSON with valid values, so its
    // refusal comes from the size alone.
    const Row rows[] = {
        {"no exportTranscript", edited("exportTranscript", ""), false, ""},
        {"three output channels", edited("outputChannels", "3"), false, invalid},
        {"target -9.5 LUFS", edited("targetLUFS", "-9.5"), false, invalid},
        {"ceiling 0 dBTP", edited("ceilingDBTP", "0"), false, invalid},
        {"sync lag 0.01 s", edited("maxSyncLagSeconds", "0.01"), false, invalid},
        {"a 50-byte locale", edited("locale", "\"" + std::string(50, 'x') + "\""), false, invalid},
        {"target -30 LUFS", edited("targetLUFS", "-30"), true, ""},
        {"target -10 LUFS", edited("targetLUFS", "-10"), true, ""},
        {"garbage", "{\"id\": [1, 2", false, ""},
        {"2 MiB of blanks around a valid preset", valid + std::string(2 << 20, ' '), false, invalid},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string candidate = folder + "/candidate.json";
        TestSupport::writeFile(candidate, row.text);
        // A known text before each row shows whether the load wrote a status. Without the reset,
        // the message left by the row before could satisfy this one.
        studioStatus(s).setStatus("vorher");
        prompts->choose({candidate});
        const std::optional<ShowPreset> loaded = StudioAutopilot::loadShowPreset(s);
        EXPECT_EQ(loaded.has_value(), row.loads);
        if (row.loads) {
            EXPECT_EQ(studioStatus(s).status(), "vorher");
        } else if (!row.status.empty()) {
            EXPECT_EQ(studioStatus(s).status(), row.status);
        } else {
            EXPECT_NE(studioStatus(s).status(), "vorher");
        }
    }

    // An invalid preset is not written; a cancelled panel does nothing.
    preset.targetLUFS = -9.5;
    // A name not used before, so that its absence afterwards proves that nothing was written, not
    // even an empty file.
    const std::string refused = folder + "/refused.json";
    prompts->choose({refused});
    StudioAutopilot::saveShowPreset(s, preset);
    EXPECT_EQ(studioStatus(s).status(), invalid);
    EXPECT_FALSE(std::filesystem::exists(refused));
    prompts->choose({});
    EXPECT_EQ(StudioAutopilot::loadShowPreset(s), std::nullopt);
    // A FIFO is refused without blocking.
    const std::string fifo = folder + "/fifo.json";
    // Opening a FIFO for reading normally blocks until a writer appears. There is no writer here,
    // so a loader that opened it in the ordinary way would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    prompts->choose({fifo});
    EXPECT_EQ(StudioAutopilot::loadShowPreset(s), std::nullopt);
    EXPECT_EQ(studioStatus(s).status(), invalid);
}

TEST_F(Autopilot, ImportTakesMonoOnlyAndLeavesNothingOnFailure) {
    StudioStore& s = storeIn(Session::podcast());
    const Session before = s.session();
    struct Row {
        const char* name;
        std::vector<std::string> paths;
        std::string status;
    };
    // The unsuitable file comes last in both rows, so the good files ahead of it have to be undone
    // as well. An import that worked file by file and simply stopped would leave tracks or copies
    // behind. The second row has no fixed text, as the message for unreadable audio is not part of
    // this check.
    const Row refused[] = {
        {"mono, mono, stereo",
         {file("mic1.wav"), file("mic2.wav"), file("stereo.wav")},
         "Autopilot-Import erwartet Mono: stereo.wav"},
        {"not audio after a mono file", {file("mic1.wav"), file("text.wav")}, ""},
    };
    for (const Row& row : refused) {
        SCOPED_TRACE(row.name);
        prompts->choose(row.paths);
        StudioAutopilot::importAutopilotFiles(s);
        ASSERT_TRUE(runUntil([&] { return !s.isBusy(); }, std::chrono::seconds(60)));
        if (!row.status.empty()) {
            EXPECT_EQ(studioStatus(s).status(), row.status);
        }
        EXPECT_EQ(s.session(), before);
        // A refused import must not leave an empty undo step either; the user would otherwise undo
        // something that never happened.
        EXPECT_EQ(undoCounts(s).undoCount(), 0);
        EXPECT_EQ(entries(folder + "/Media"), std::vector<std::string>{});
        EXPECT_EQ(entries(folder + "/Audio Files"), std::vector<std::string>{});
    }

    const std::vector<Base::UUID> ids = importDialogue(s);
    EXPECT_EQ(studioStatus(s).status(), "2 Mono-Dateien importiert.");
    // Two files give one undo step, so a single undo takes back the whole import.
    EXPECT_EQ(undoCounts(s).undoCount(), 1);
    ASSERT_EQ(ids.size(), 2u);
    for (const auto& track : s.session().tracks)
        for (const auto& clip : track.clips) {
            EXPECT_EQ(track.channels, 1);
            EXPECT_EQ(clip.start, 0);
        }

    // Every mono track holds a clip: the ninth file gets the insertion's text, and its files go again.
    Session full = sessionWithClips();
    for (int i = 0; i < 4; ++i)
        full.tracks.push_back(
            PodcastCore::Track::make(Base::UUID::random(), "M", 0, 1, 1, 0, 0, false, false, false, 0));
    for (auto& track : full.tracks)
        if (track.channels == 1 && track.clips.empty())
            track.clips.push_back(
                PodcastCore::Clip::make(Base::UUID::random(), monoAsset().id, "c", 0, 0, 100, 0, 0, 0));
    ASSERT_EQ(full.monoCount(), 8);
    ASSERT_NO_THROW(full.validate());
    StudioStore& packed = storeIn(full);
    prompts->choose({file("mic1.wav")});
    StudioAutopilot::importAutopilotFiles(packed);
    ASSERT_TRUE(runUntil([&] { return !packed.isBusy(); }, std::chrono::seconds(60)));
    EXPECT_EQ(studioStatus(packed).status(), "Alle 8 Monospuren sind belegt.");
    // The file is a valid mono one, so the failure comes late, when no track is free. Session and
    // Media must still end up as they were.
    EXPECT_EQ(packed.session(), full);
    EXPECT_EQ(entries(folder + "/Media"), std::vector<std::string>{});
}

TEST(AutopilotProgress, CompletedStagesFollowTheReports) {
    using P = AutopilotCore::PipelineProgress;
    struct Row {
        const char* name;
        std::vector<P> reports;
        std::set<Kind> completed;
    };
    // Two rules meet here. A stage is complete once its fraction reaches 1, with values above 1
    // counted too, and also once a report for another stage follows it. In the second row sync
    // stops at 0.5, yet the first levelling report completes it. The last stage has no successor,
    // so at 0.9 it stays open.
    const Row rows[] = {
        {"sync 0.5, 1.0, transcription 0.2",
         {{Kind::sync, 0.5, ""}, {Kind::sync, 1.0, ""}, {Kind::transcription, 0.2, ""}},
         {Kind::sync}},
        {"sync 0.5 then leveling 0.1", {{Kind::sync, 0.5, ""}, {Kind::leveling, 0.1, ""}}, {Kind::sync}},
        {"one unfinished stage", {{Kind::sync, 0.9, ""}}, {}},
        {"export past 1", {{Kind::export_, 1.5, ""}}, {Kind::export_}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AutopilotDisplay display;
        int told = 0;
        // Connected without a receiver object, the lambda runs directly while the signal is
        // emitted. The count is therefore up to date after the loop without an event loop, and it
        // must show one signal for each report.
        QObject::connect(&display, &AutopilotDisplay::changed, [&] { ++told; });
        for (const P& report : row.reports)
            display.report(report);
        EXPECT_EQ(display.completed(), row.completed);
        EXPECT_EQ(display.progress(), row.reports.back());
        EXPECT_EQ(told, static_cast<int>(row.reports.size()));
    }
}

TEST_F(Autopilot, RealRunOnAnEnglishDialogueThenStagesAndDecisions) {
    StudioStore& s = storeIn(Session::podcast());
    const std::vector<Base::UUID> ids = importDialogue(s);
    ASSERT_EQ(ids.size(), 2u);
    const Session before = s.session();
    const std::int64_t undos = undoCounts(s).undoCount();
    ShowPreset preset;
    preset.locale = "en-US";
    const std::string exports = StudioAutopilot::defaultExportDirectory(s);
    EXPECT_EQ(exports, folder + "/Exports");
    // An open editor of an effect outside the session: the run closes it all the same.
    PluginTest::HostedPluginScope hosted{false};
    const auto effect = NativePlugin::create(PluginTest::vstInsert(TestEffects::gain, 1), 2);
    PluginEditors::show(effect);
    // QPointer turns null when the widget is destroyed. That separates two steps checked below:
    // the editor leaves the count at once, while the widget itself is deleted only after the main
    // queue has been drained.
    const QPointer<QWidget> editor = PluginEditors::window(effect->descriptor().id);
    ASSERT_TRUE(editor);
    StudioAutopilot::runAutopilot(s, preset, ids, exports);
    AutopilotDisplay& display = autopilotDisplay(s);
    // These checks come directly after the start, before the main queue is drained. Running state,
    // token, task and status must be set by the call itself, as the block on edits depends on them
    // from the first moment.
    EXPECT_TRUE(display.isRunning());
    EXPECT_TRUE(display.cancellation && display.task);
    EXPECT_EQ(studioStatus(s).status(), "Auto-Produktion läuft · lokal.");
    EXPECT_EQ(PluginEditors::count(), 0u);
    AppTest::drainMainQueue();
    EXPECT_FALSE(editor) << "the closed editor is deleted";
    // Meanwhile nothing edits, and a second start does nothing.
    Editing::addTrack(s, 1);
    EXPECT_EQ(s.session(), before);
    // An unchanged token shows that the second start did not replace the first run. A new one
    // would leave the running job without a way to be cancelled from the display.
    const auto token = display.cancellation;
    StudioAutopilot::runAutopilot(s, preset, ids, exports);
    EXPECT_EQ(display.cancellation, token);

    ASSERT_TRUE(waitForRun(s)) << studioStatus(s).status();
    EXPECT_FALSE(display.error()) << *display.error();
    EXPECT_TRUE(studioStatus(s).status().starts_with("Auto-Produktion abgeschlossen · "))
        << studioStatus(s).status();
    EXPECT_FALSE(s.isBusy());
    EXPECT_FALSE(display.cancellation || display.task);
    // However many stages changed the session, the run counts as one step in the history.
    EXPECT_EQ(undoCounts(s).undoCount(), undos + 1);
    const Session produced = s.session();
    ASSERT_TRUE(produced.autopilot);
    const auto& run = *produced.autopilot;
    EXPECT_EQ(display.completed(), run.completed);
    EXPECT_TRUE(run.completed.count(Kind::export_));
    // The microphones are 0.3 s apart; the earlier one is delayed, so that no recording loses its start.
    const auto editOf = [&](const Base::UUID& id) {
        return std::find_if(run.syncEdits.begin(), run.syncEdits.end(),
                            [&](const PodcastCore::SyncEdit& e) { return e.trackID == id; });
    };
    ASSERT_NE(editOf(ids[0]), run.syncEdits.end());
    ASSERT_NE(editOf(ids[1]), run.syncEdits.end());
    EXPECT_TRUE(editOf(ids[0])->accepted && editOf(ids[1])->accepted);
    // 0.3 s at 48 kHz are 14400 samples, and the tolerance of 48 samples is 1 ms. The difference
    // is taken as an absolute value, so the check does not depend on the sign convention of the
    // offsets.
    EXPECT_NEAR(std::abs(editOf(ids[1])->offsetSamples - editOf(ids[0])->offsetSamples), 14400, 48);
    // Finds the microphone that was really shifted; more than half a sample counts as a shift. The
    // review part needs it, since rejecting an alignment that moved nothing would show no change
    // in the clips.
    const Base::UUID moved = std::abs(editOf(ids[0])->offsetSamples) > 0.5 ? ids[0] : ids[1];
    // Kept as an index because the edit is looked up again later in another session object, where
    // an iterator into this run's list would not be valid.
    const std::size_t movedEdit = static_cast<std::size_t>(editOf(moved) - run.syncEdits.begin());
    EXPECT_EQ(produced.transcripts.size(), 2u);
    EXPECT_TRUE(display.showTranscript());
    ASSERT_TRUE(run.report.exportFile);
    // ffmpeg writes its measurements to stderr, hence the redirection. The path is quoted because
    // the project folder's name contains a blank. Measuring the exported file checks the result
    // apart from the figures in the run's own report.
    const std::string meter =
        TestSupport::commandOutput("ffmpeg -hide_banner -nostats -i '" + *run.report.exportFile +
                                   "' -af ebur128=peak=true -f null - 2>&1");
    EXPECT_NEAR(summaryValue(meter, "I"), -16, 1) << meter;
    EXPECT_LE(summaryValue(meter, "Peak"), -0.9) << meter;

    // One undo restores the session, one redo the run.
    s.undo();
    EXPECT_EQ(s.session(), before);
    s.redo();
    // Redo gives the run's result back with its report as the run left it: the audio is what it measured.
    EXPECT_EQ(s.session(), produced);
    // The run's result with its report marked as outdated, as an edit after the run leaves it. The
    // review part below starts from this state, to which the decision is then applied.
    Session stale = produced;
    stale.autopilot->report.stale = true;
    stale.autopilot->report.verified = false;

    // Levelling off takes normalisation with it and rebuilds the gain from the baselines.
    StudioAutopilot::toggleAutopilotStage(s, Kind::leveling, false);
    EXPECT_EQ(studioStatus(s).status(), "Autopilot-Schritt geändert. Lautheit vor Export erneut prüfen.");
    EXPECT_EQ(undoCounts(s).undoCount(), undos + 2);
    const auto& off = *s.session().autopilot;
    EXPECT_FALSE(off.enabled.count(Kind::leveling) || off.enabled.count(Kind::normalization));
    EXPECT_TRUE(off.report.stale);
    EXPECT_FALSE(off.report.verified);
    // Both automations return to what was stored before the run, the master's from masterBefore
    // and each track's from its baseline. The stage can be switched off at any later time only
    // because the run keeps these copies.
    EXPECT_EQ(s.session().masterAutomation, run.masterBefore);
    for (const auto& baseline : run.baseline)
        for (const auto& track : s.session().tracks)
            if (track.id == baseline.trackID) {
                EXPECT_EQ(track.gainAutomation, baseline.automation);
            }
    StudioAutopilot::toggleAutopilotStage(s, Kind::leveling, true);
    EXPECT_TRUE(s.session().autopilot->enabled.count(Kind::leveling));
    // Switching levelling on again does not bring normalisation back: the dependency works in one
    // direction, and normalisation has to be switched on by itself.
    EXPECT_FALSE(s.session().autopilot->enabled.count(Kind::normalization));
    // Off and on were two separate steps, so two undos are needed to reach the run's result, with
    // its report no longer marked stale.
    s.undo();
    s.undo();
    EXPECT_EQ(s.session(), produced);

    // Rejecting the alignment of the moved microphone puts that track alone back as it was.
    Session marked = stale;
    ReviewMarker marker = ReviewMarker::make(Kind::sync, moved, 0, 48000,
                                             PodcastCore::ReviewReason::uncertainSync, "Sync prüfen");
    marked.reviewMarkers.push_back(marker);
    // The marker is put in directly, so the test does not depend on the real run being unsure
    // about its alignment. The undo count is read after this, as the reference for the decision.
    s.setSession(marked);
    const std::int64_t beforeDecision = undoCounts(s).undoCount();
    StudioAutopilot::review(s, marker.id, ReviewDecision::rejected);
    EXPECT_EQ(undoCounts(s).undoCount(), beforeDecision + 1);
    const Session& rejected = s.session();
    EXPECT_EQ(rejected.reviewMarkers.back().decision, ReviewDecision::rejected);
    EXPECT_FALSE(rejected.autopilot->syncEdits[movedEdit].enabled);
    EXPECT_FALSE(rejected.autopilot->enabled.count(Kind::normalization));
    EXPECT_TRUE(rejected.autopilot->report.stale);
    for (const auto& track : rejected.tracks) {
        const auto& was = std::find_if(produced.tracks.begin(), produced.tracks.end(),
                                       [&](const auto& t) { return t.id == track.id; });
        if (track.id == moved) {
            const auto baseline = std::find_if(run.baseline.begin(), run.baseline.end(),
                                               [&](const auto& b) { return b.trackID == moved; });
            ASSERT_NE(baseline, run.baseline.end());
            EXPECT_EQ(track.clips.items(), baseline->clips);
            // The comparison with the produced clips proves that the run had changed them. Without
            // it the baseline check would also pass if the alignment had left the track as it was.
            EXPECT_NE(track.clips, was->clips);
        } else {
            EXPECT_EQ(track.clips, was->clips);
        }
    }
    // The same decision again changes nothing.
    StudioAutopilot::review(s, marker.id, ReviewDecision::rejected);
    // Repeating a decision must not add an undo step, or the single undo that follows would not
    // bring the marker back to pending.
    EXPECT_EQ(undoCounts(s).undoCount(), beforeDecision + 1);
    s.undo();
    EXPECT_EQ(s.session().reviewMarkers, marked.reviewMarkers);
    EXPECT_EQ(s.session().tracks, marked.tracks);
    EXPECT_EQ(s.session().autopilot->syncEdits, marked.autopilot->syncEdits);
}

TEST_F(Autopilot, CancelDuringTranscriptionLeavesTheSessionAndHistoryAlone) {
    StudioStore& s = storeIn(Session::podcast());
    const std::vector<Base::UUID> ids = importDialogue(s);
    const Session before = s.session();
    const std::int64_t undos = undoCounts(s).undoCount();
    auto speech = std::make_shared<HeldSpeech>();
    AutopilotDisplay& display = autopilotDisplay(s);
    // The display's factory replaces the real recogniser for whatever locale is asked for.
    // Capturing the shared pointer keeps the engine alive for both the test and the run.
    display.speech = [speech](const std::string&) { return speech; };
    // An error left from an earlier run; starting a new one has to clear it, which is checked
    // directly after the start.
    display.setError("alt");
    ShowPreset preset;
    preset.locale = "en-US";
    StudioAutopilot::runAutopilot(s, preset, ids, StudioAutopilot::defaultExportDirectory(s));
    EXPECT_FALSE(display.error());
    // Waits for the stage in the reports rather than for a fixed time. Sync has finished by then,
    // so the cancellation falls in the middle of a run that already has a result to discard.
    ASSERT_TRUE(runUntil([&] { return display.progress() && display.progress()->stage == Kind::transcription; },
                         std::chrono::seconds(120)));
    StudioAutopilot::cancelAutopilot(s);
    // The cancelled run may end before or after this line: either the task is gone already, or it
    // is still there and marked.
    EXPECT_TRUE(display.task == nullptr || display.task->cancelled);
    ASSERT_TRUE(waitForRun(s, 60));
    EXPECT_EQ(studioStatus(s).status(), "Auto-Produktion abgebrochen. Session unverändert.");
    EXPECT_FALSE(display.error());
    // The display keeps what the cancelled run had completed, although nothing of it reached the
    // session.
    EXPECT_TRUE(display.completed().count(Kind::sync));
    EXPECT_EQ(s.session(), before);
    EXPECT_EQ(undoCounts(s).undoCount(), undos);
    EXPECT_FALSE(s.isBusy());
    // Asking for the default export directory only names a path. The folder must not appear for a
    // run that ended before its export.
    EXPECT_FALSE(std::filesystem::exists(folder + "/Exports"));
}

TEST_F(Autopilot, AResultOverAChangedSessionIsDroppedAndAnUnknownLanguageIsNamed) {
    StudioStore& s = storeIn(Session::podcast());
    const std::vector<Base::UUID> ids = importDialogue(s);
    auto speech = std::make_shared<HeldSpeech>();
    AutopilotDisplay& display = autopilotDisplay(s);
    display.speech = [speech](const std::string&) { return speech; };
    ShowPreset preset;
    preset.stages = {Kind::sync, Kind::transcription};
    StudioAutopilot::runAutopilot(s, preset, ids, StudioAutopilot::defaultExportDirectory(s));
    // Only once the engine has been entered is it certain that the run works on the session as it
    // was at the start. A change made earlier could become part of the run's input and prove
    // nothing.
    ASSERT_TRUE(runUntil([&] { return speech->entered.load(); }, std::chrono::seconds(120)));
    // Only a part of the app that bypasses the busy flag could do this; the result must not cover it.
    Session changed = s.session();
    changed.title = "Geändert";
    s.setSession(changed);
    speech->release = true;
    ASSERT_TRUE(waitForRun(s, 120));
    EXPECT_EQ(studioStatus(s).status(),
              "Auto-Produktion fehlgeschlagen: Das Projekt wurde während der Auto-Produktion geändert.");
    EXPECT_EQ(display.error(), "Das Projekt wurde während der Auto-Produktion geändert.");
    EXPECT_EQ(s.session(), changed);
    // The sync stage had already written an aligned recording into Media. As many files as assets
    // means that it was removed together with the dropped result.
    EXPECT_EQ(entries(folder + "/Media").size(), changed.assets.size())
        << "the aligned voice went with the result";

    // A language outside the table never reaches a recogniser: the run names the missing model.
    display.speech = nullptr;
    preset.stages = {Kind::transcription};
    preset.locale = "fr-FR";
    StudioAutopilot::runAutopilot(s, preset, ids, StudioAutopilot::defaultExportDirectory(s));
    ASSERT_TRUE(waitForRun(s, 120));
    EXPECT_EQ(studioStatus(s).status(),
              "Auto-Produktion abgeschlossen · Lokales Transkript übersprungen · 2 Review-Marker prüfen.");
    // There are two markers, one for each track, both from this second run; the dropped one left
    // none behind. A missing language does not fail the run, it only skips the stage.
    for (const auto& marker : s.session().reviewMarkers)
        EXPECT_EQ(marker.message, std::string("Transkript fehlt: ") + StudioAutopilot::missingModel);
    EXPECT_FALSE(display.showTranscript());
}

TEST_F(Autopilot, GermanWithoutASpeechModelNamesTheSkippedStageAndTheWayToTheSettings) {
    StudioStore& s = storeIn(Session::podcast());
    const std::vector<Base::UUID> ids = importDialogue(s);
    ShowPreset preset;
    preset.locale = "de-DE";
    preset.stages = {Kind::sync, Kind::transcription, Kind::leveling};
    // The real on-device engine, in a HOME without any model.
    StudioAutopilot::runAutopilot(s, preset, ids, StudioAutopilot::defaultExportDirectory(s));
    ASSERT_TRUE(waitForRun(s, 120));
    EXPECT_EQ(studioStatus(s).status(),
              "Auto-Produktion abgeschlossen · Lokales Transkript übersprungen · 2 Review-Marker prüfen.");
    // The status counts two review markers, one for each microphone, while the notes combine them
    // into one entry for the stage.
    const auto notes = StudioAutopilot::stageNotes(s.session());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].stage, Kind::transcription);
    EXPECT_TRUE(notes[0].skipped);
    // Both tracks fail alike; the reason is given once.
    EXPECT_TRUE(
        notes[0].reason.starts_with("Kein whisper.cpp-Sprachmodell installiert. Unter Einstellungen › "
                                    "System › Spracherkennung ein mehrsprachiges"))
        << notes[0].reason;
    // The search starts at index 1, past the reason's own beginning, so a match would mean that
    // the text had been repeated for the second track.
    EXPECT_EQ(notes[0].reason.find("Kein whisper", 1), std::string::npos) << notes[0].reason;
    EXPECT_EQ(autopilotDisplay(s).completed(), (std::set<Kind>{Kind::sync, Kind::leveling}));
}

TEST(AutopilotStageNotes, NameTheStagesThatDidNotCompleteWithTheirMarkersReasons) {
    const auto a = Base::UUID::random(), b = Base::UUID::random(), other = Base::UUID::random();
    using PodcastCore::ReviewReason;
    // Start and end are equal, so this marker stands for a track without any transcript rather
    // than for a section of it. The prefix is part of the marker's message and is missing from the
    // expected notes: stageNotes strips it and keeps the reason.
    const auto failed = [](const Base::UUID& track, const std::string& why) {
        return ReviewMarker::make(Kind::transcription, track, 0, 0, ReviewReason::unavailableTranscription,
                                  "Transkript fehlt: " + why);
    };
    // Same review reason as a failed track, but with a real range: part of the track was not
    // recognised. On its own it makes the stage incomplete, not skipped.
    const auto gap = ReviewMarker::make(Kind::transcription, a, 48000, 96000,
                                        ReviewReason::unavailableTranscription, "Abschnitt nicht erkannt.");
    const auto unsure = ReviewMarker::make(Kind::transcription, a, 0, 100, ReviewReason::lowWordConfidence,
                                           "Unsicher erkannt: hallo");
    struct Case {
        const char* name;
        std::set<Kind> enabled, completed;
        std::vector<ReviewMarker> markers;
        std::vector<std::string> expected; // state: reason
    };
    // The stage counts as skipped when each track of the run has failed, and as incomplete when
    // one of two failed or only a section is missing. Reasons follow in marker order, each once,
    // separated by a blank. No note appears for a completed stage, a stage that was not enabled, a
    // marker on a track outside the run, or a stage whose markers give no fitting reason.
    const std::vector<Case> cases = {
        {"every track failed",
         {Kind::transcription, Kind::sync},
         {Kind::sync},
         {failed(a, "Kein Modell."), failed(b, "Kein Modell.")},
         {"Lokales Transkript übersprungen: Kein Modell."}},
        {"one of two failed",
         {Kind::transcription},
         {},
         {failed(a, "Kein Modell."), unsure},
         {"Lokales Transkript unvollständig: Kein Modell."}},
        {"two reasons, each once",
         {Kind::transcription},
         {},
         {failed(a, "Kein Modell."), failed(b, "Kaputt."), gap},
         {"Lokales Transkript übersprungen: Kein Modell. Kaputt. Abschnitt nicht erkannt."}},
        {"a window without words",
         {Kind::transcription},
         {},
         {gap},
         {"Lokales Transkript unvollständig: Abschnitt nicht erkannt."}},
        {"another track's marker", {Kind::transcription}, {}, {failed(other, "Kein Modell.")}, {}},
        {"completed", {Kind::transcription}, {Kind::transcription}, {failed(a, "Kein Modell.")}, {}},
        {"not asked for", {Kind::sync}, {Kind::sync}, {failed(a, "Kein Modell.")}, {}},
        {"no reason given", {Kind::transcription, Kind::export_}, {}, {unsure}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session session;
        // The two baselines make a and b the tracks that this run covers; that is what separates
        // them from the third id. Enabled and completed stages are then overwritten for each case.
        session.autopilot = PodcastCore::AutopilotRun::make(ShowPreset(), {{a, {}, {}}, {b, {}, {}}}, {});
        session.autopilot->enabled = c.enabled;
        session.autopilot->completed = c.completed;
        session.reviewMarkers.mutableItems() = c.markers;
        std::vector<std::string> shown;
        for (const auto& note : StudioAutopilot::stageNotes(session))
            shown.push_back(StudioAutopilot::stageState(note) + ": " + note.reason);
        EXPECT_EQ(shown, c.expected);
    }
    // A session without a run record yields no notes instead of failing on the empty optional.
    EXPECT_TRUE(StudioAutopilot::stageNotes(Session()).empty());
}

TEST_F(Autopilot, PreviewCoversTheSpotWithASecondEitherSide) {
    Session ten = Session::podcast();
    PodcastCore::AudioAsset asset = monoAsset();
    asset.frames = 480000;
    ten.assets.push_back(asset);
    ten.tracks[0].clips.push_back(
        PodcastCore::Clip::make(clipID(1), asset.id, "Zehn", 0, 0, 480000, 0, 0, 0));
    StudioStore& s = storeIn(ten);
    ASSERT_EQ(s.session().duration(), 480000);
    struct Row {
        double start, end;
        std::int64_t lower, upper;
    };
    // At 48 kHz the first spot starts at 0.5 s, and one second before that is cut off at 0. Its
    // range ends at 168000, which is 3.5 s, so a short spot gets more than a second after its end:
    // three seconds counted from its start. The second begins at 9.5 - 1 = 8.5 s, or 408000, and
    // ends at the session's 480000 frames, since nothing lies beyond them.
    for (const Row& row : {Row{0.5, 0.8, 0, 168000}, Row{9.5, 9.6, 408000, 480000}}) {
        SCOPED_TRACE(row.start);
        s.pause();
        const auto marker =
            ReviewMarker::make(Kind::normalization, std::nullopt, PodcastCore::frames(row.start),
                               PodcastCore::frames(row.end), PodcastCore::ReviewReason::analysis, "");
        StudioAutopilot::previewReview(s, marker);
        ASSERT_TRUE(s.editRange());
        EXPECT_EQ(s.editRange()->lower, row.lower);
        EXPECT_EQ(s.editRange()->upper, row.upper);
        EXPECT_EQ(s.cursor(), row.lower);
        EXPECT_EQ(s.selection().timelineFocus(), row.lower);
    }
    // Playback is stopped first, so the final check can only be tripped by the preview that should
    // be refused.
    s.pause();
    s.setCursor(1234);
    const std::int64_t focus = s.selection().focusRevision();
    ReviewMarker gone = ReviewMarker::make(Kind::sync, ten.tracks[0].id, 0, 100,
                                           PodcastCore::ReviewReason::uncertainSync, "Audio Sync · weg");
    // The session's clip has id 1, so this marker names a clip that is not there. The track still
    // exists; the missing clip alone must stop the preview, which then leaves cursor, focus and
    // playback untouched.
    gone.sourceClipID = clipID(9);
    StudioAutopilot::previewReview(s, gone);
    EXPECT_EQ(studioStatus(s).status(),
              "Diese Prüfstelle ist im aktuellen Clipbereich nicht mehr enthalten.");
    EXPECT_EQ(s.cursor(), 1234);
    EXPECT_EQ(s.selection().focusRevision(), focus);
    EXPECT_FALSE(s.isPlaying());
}

TEST_F(Autopilot, DecisionsWithoutAnAlignmentRecordOnlyTheDecision) {
    Session session = sessionWithClips();
    ReviewMarker noTrack =
        ReviewMarker::make(Kind::sync, std::nullopt, 0, 10, PodcastCore::ReviewReason::uncertainSync, "a");
    ReviewMarker words = ReviewMarker::make(Kind::transcription, session.tracks[0].id, 0, 10,
                                            PodcastCore::ReviewReason::lowWordConfidence, "b");
    session.reviewMarkers.push_back(noTrack);
    session.reviewMarkers.push_back(words);
    StudioStore& s = storeIn(session);
    struct Row {
        const char* name;
        Base::UUID id;
        ReviewDecision decision;
        std::int64_t undos;
    };
    // The undo numbers are running totals, so the order of the rows matters. An unknown id and a
    // decision that is already set add no step. The last row accepts a marker that the third row
    // rejected, and this counts as a change again.
    const Row rows[] = {
        {"an unknown marker", Base::UUID::random(), ReviewDecision::rejected, 0},
        {"the decision it has", words.id, ReviewDecision::pending, 0},
        {"a sync rejection without a track", noTrack.id, ReviewDecision::rejected, 1},
        {"accepting words", words.id, ReviewDecision::accepted, 2},
        {"accepting the rejected alignment", noTrack.id, ReviewDecision::accepted, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Session was = s.session();
        StudioAutopilot::review(s, row.id, row.decision);
        EXPECT_EQ(undoCounts(s).undoCount(), row.undos);
        // Comparing the whole session with a copy in which just this decision differs proves that
        // clips, automation and the other marker stay as they are. For the first two rows the copy
        // equals the old state.
        Session expected = was;
        for (auto& marker : expected.reviewMarkers)
            if (marker.id == row.id)
                marker.decision = row.decision;
        EXPECT_EQ(s.session(), expected);
    }
    // A stage switch without a run record is still one undo step with its text.
    StudioAutopilot::toggleAutopilotStage(s, Kind::sync, false);
    EXPECT_EQ(undoCounts(s).undoCount(), 4);
    EXPECT_EQ(studioStatus(s).status(), "Autopilot-Schritt geändert. Lautheit vor Export erneut prüfen.");
}

// Each microphone hears the other voice at -20 dB: pocketsphinx writes the words down from both, and only
// the speaker's own microphone keeps them. python3 reads the subtitles against the two voices' texts.
TEST_F(Autopilot, TheSubtitlesHoldEachSpokenWordOnceFromItsSpeaker) {
    StudioStore& s = storeIn(Session::podcast());
    const std::vector<Base::UUID> ids = importDialogue(s);
    ASSERT_EQ(ids.size(), 2u);
    ShowPreset preset;
    preset.locale = "en-US";
    StudioAutopilot::runAutopilot(s, preset, ids, StudioAutopilot::defaultExportDirectory(s));
    ASSERT_TRUE(waitForRun(s)) << studioStatus(s).status();
    ASSERT_TRUE(s.session().autopilot && s.session().autopilot->report.exportFile);
    std::string srt = *s.session().autopilot->report.exportFile;
    // Swaps the last four characters, the dot and a three-letter extension, so a longer export
    // extension would need another way. The subtitles are expected beside the audio under the same
    // base name.
    srt.replace(srt.size() - 4, 4, ".srt");
    std::vector<std::string> speakers;
    for (const auto& id : ids)
        for (const auto& track : s.session().tracks)
            if (track.id == id)
                speakers.push_back(track.name);
    // The turning point lies in the middle of the silent gap. With a first voice of 5 s, it speaks
    // from 0.8 to 5.8 s on the common time line, the second begins at 6.3 s, and the change is at
    // 6.05 s. A cue belongs to the first speaker if its midpoint lies before that. The script also
    // reports the same word on both speakers at overlapping times, which is crosstalk written down
    // twice.
    TestSupport::writeFile(*files / "once.py", R"PY(
import re, subprocess, sys
srt, folder, first, second = sys.argv[1:5]
# The first voice speaks from 0.5 s, the second 0.5 s after it ends; the earlier microphone is delayed by
# 0.3 s onto the later one's time line.
la = float(subprocess.run(["soxi", "-D", f"{folder}/a.wav"], capture_output=True, text=True).stdout)
change = 0.3 + 0.5 + la + 0.25
def t(x):
    h, m, s = x.replace(",", ".").split(":")
    return int(h) * 3600 + int(m) * 60 + float(s)
cues = []
for block in open(srt).read().strip().split("\n\n"):
    lines = block.split("\n")
    a, b = [t(x) for x in lines[1].split(" --> ")]
    speaker, word = lines[2].split(": ", 1)
    cues.append((a, b, speaker, word.lower()))
bad = []
for i, (a, b, who, word) in enumerate(cues):
    for (c, d, other, same) in cues[i + 1:]:
        if other != who and same == word and c < b and a < d:
            bad.append(f"{word} at {a:.2f}s on {who} and {other}")
    wanted = first if (a + b) / 2 < change else second
    if who != wanted:
        bad.append(f"{word} at {a:.2f}s on {who}")
print(len(cues), "cues")
print("\n".join(bad) if bad else "ok")
)PY");
    const std::string out =
        TestSupport::commandOutput("/usr/bin/python3 '" + files->path + "/once.py' '" + srt + "' '" +
                                   files->path + "' '" + speakers[0] + "' '" + speakers[1] + "' 2>&1");
    EXPECT_NE(out.find("\nok"), std::string::npos) << out;
    EXPECT_EQ(out.find("\n0 cues"), std::string::npos) << out;
    // A count of zero must not pass as a good result. The position matters: "10 cues" also
    // contains "0 cues", so the text is tested only at the very start of the output here and after
    // a line break above.
    EXPECT_EQ(out.rfind("0 cues", 0), std::string::npos) << out;
}
