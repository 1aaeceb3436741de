// The analysis jobs through the host on a real store: the runner with a scripted work (rising percents,
// the one-analysis slot, a change meanwhile, a late finding after jobs.cancel, the failure mapping of the
// background runner), then pauses, peak normalising and loudness on a session of sox bursts in -60 dBFS
// noise (Fixtures/make-analysis-session.py), each plan committed, confirmed and undone, the loudness
// against ffmpeg's ebur128 on the same mix rendered by the offline mixer, and the refusals; transcripts
// of espeak-ng English by the real pocketsphinx, and batches (a taught engine where words must be known).

#include "KorvelPodcast/CommandHost/CommandAPIJobs.hpp"

#include "Base/Tasks.hpp"
#include "CommandAPI/CommandPlans.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "KorvelPodcast/Displays/AudioExportDisplay.hpp"
#include "KorvelPodcast/Export/StudioOfflineMixer.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TrackUpdate.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcast/Transcript/TranscriptionDisplay.hpp"
#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcastTests/CommandHost/HostFixture.hpp"
#include "KorvelPodcastTests/Lifecycle/SessionFixture.hpp"
#include "KorvelPodcastTests/Support/Sessions.hpp"
#include "Platform/Speech/LocalSpeechEngine.hpp"
#include "PodcastCore/Assistant/AssistantCommands.hpp"
#include "PodcastCore/Editing/EditGroup.hpp"
#include "Support/CommandOutput.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
// GCC 12 with the sanitizers misreads libstdc++'s regex automaton as used uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <sstream>
#include <thread>

using namespace AppTest;
using namespace CommandAPI;
using namespace KorvelPodcast;
using PodcastCore::EditRange;
using PodcastCore::Session;
namespace fs = std::filesystem;

namespace {

// Runs the script that makes the recordings and reads back the layout it wrote, so the tests
// compare their results with known places instead of fixed numbers.
struct AnalysisRecordings {
    TestSupport::TempFolder folder{"analysis-session"};
    fs::path dir{folder.path};
    // Ranges in frames of the recordings. The filler tests put their clip at frame 0 with no
    // offset, so these are timeline frames there as well.
    std::vector<EditRange> bursts, fillers;
    std::vector<std::pair<EditRange, std::string>> words;

    // Throws when the script fails, since no test of the suite could work without the recordings.
    AnalysisRecordings() {
        const std::string command = std::string("/usr/bin/python3 ") + BRISOLETTE_TEST_DIR +
                                    "/CommandHost/Fixtures/make-analysis-session.py " + dir.string();
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("cannot make the analysis recordings");
        std::ifstream in(dir / "layout.tsv");
        std::string line;
        // A line holds a kind, two frames and, for words, a text. For example "filler 4800 9600"
        // becomes the range from 4800 to 9600.
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string kind, text;
            std::int64_t a = 0, b = 0;
            // Lines without a text leave the last field empty; the failed read does no harm
            // because the two frames were read before it.
            fields >> kind >> a >> b >> text;
            if (kind == "burst")
                bursts.push_back(EditRange::bounds(a, b));
            else if (kind == "filler")
                fillers.push_back(EditRange::bounds(a, b));
            else
                words.emplace_back(EditRange::bounds(a, b), text);
        }
    }
    static const AnalysisRecordings& made() {
        // Made on first use and kept for the rest of the process, so the script runs once. If the
        // constructor throws, the next call tries again.
        static AnalysisRecordings recordings;
        return recordings;
    }
};

// Counts the entries of the system's temp folder with the prefix of the loudness job's scratch
// folders. Zero after a job shows that it cleaned up, whether it succeeded, failed or was
// cancelled.
int loudnessFolders() {
    int n = 0;
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
        n += e.path().filename().string().starts_with("korvel-loudness-");
    return n;
}

// Integrated loudness in LUFS and true peak in dBFS. A value stays 0 when its line is not found in
// ffmpeg's output.
struct Ebur128 {
    double integrated = 0;
    double truePeak = 0;
};

// ffmpeg's own meter on a headerless stereo float file.
Ebur128 ffmpegLoudness(const fs::path& file, std::optional<std::pair<double, double>> seconds = {}) {
    // ffmpeg takes a start and a length, not an end: the pair 1 and 3 becomes -ss 1 and -t 2. Both
    // stand before -i, so they apply to reading the input.
    std::string trim = seconds ? " -ss " + std::to_string(seconds->first) + " -t " +
                                     std::to_string(seconds->second - seconds->first)
                               : "";
    // The file has no header, so sample format, rate and channel count must be given and must
    // match the render. ffmpeg writes its report to the error stream, hence the redirection.
    const std::string out =
        TestSupport::commandOutput("ffmpeg -hide_banner -nostats -f f32le -ar 48000 -ac 2" + trim + " -i '" +
                                   file.string() + "' -af ebur128=peak=true -f null - 2>&1");
    std::smatch m;
    Ebur128 r;
    // The meter also prints running values while it reads, so the search starts at the last
    // "Summary:". Without a summary, substr throws and the test fails instead of comparing zeros.
    const auto summary = out.substr(out.rfind("Summary:"));
    if (std::regex_search(summary, m, std::regex(R"(I:\s+(-?[0-9.]+) LUFS)")))
        r.integrated = std::stod(m[1]);
    if (std::regex_search(summary, m, std::regex(R"(Peak:\s+(-?[0-9.]+) dBFS)")))
        r.truePeak = std::stod(m[1]);
    return r;
}

// A coroutine keeps its parameters, never a lambda's captures: they are gone after the first suspension.
MainTask awaitDetached(std::function<int()> work, std::shared_ptr<AutopilotCore::PipelineCancellation> token,
                       QThreadPool* pool, bool* done, bool* cancelled, std::optional<CommandError>* got) {
    // Turns the end of the awaited work into flags the test can poll. done is set last, so the
    // other two are final once it is true. The pointers must stay valid until then, and any other
    // exception would leave done unset.
    try {
        // The label given here is the prefix that the test below expects before the message of an
        // unknown error.
        auto running = detached("Pausen kürzen", token, *pool, work);
        co_await std::move(running);
    } catch (const Base::CancellationError&) {
        *cancelled = true;
    } catch (const CommandError& error) {
        *got = error;
    }
    *done = true;
}

} // namespace

// Gives each test a real store with three clips: a host and a guest side by side, and a silent
// clip behind them. The ids are kept so that requests can name tracks and clips.
class HostAnalyses : public HostTestOf<SessionTest> {
  public:
    // Makes the recordings before the first test, so a failing script shows up here and not in the
    // middle of a test.
    static void SetUpTestSuite() { AnalysisRecordings::made(); }

  protected:
    Base::UUID hostTrack, studioTrack, archiveTrack;
    // Chosen by the fixture and not by the session, so the tests can put them into JSON requests
    // and find the clips again.
    Base::UUID hostClip = Base::UUID::random(), guestClip = Base::UUID::random(),
               silentClip = Base::UUID::random();
    // Length of the host recording in frames, and also the place where the silent clip starts.
    std::int64_t frames = 0;

    void SetUp() override {
        makeSessionStore();
        const auto& made = AnalysisRecordings::made();
        const fs::path media = fs::path(store->workRoot()) / "Media";
        fs::create_directories(media);
        // Each test gets copies in its own work root, because some tests rename or add files in
        // the media folder.
        for (const char* name : {"host.f32", "guest.f32", "silent.f32", "tones.f32", "speech.f32"})
            fs::copy_file(made.dir / name, media / name, fs::copy_options::overwrite_existing);
        // Four bytes are one mono float sample, so 192000 bytes would be 48000 frames. The guest
        // asset below is given the same length and needs a recording of that size.
        frames = static_cast<std::int64_t>(fs::file_size(media / "host.f32") / 4);
        // The session is edited as a copy and handed back in one piece further down, so the store
        // never sees it half built.
        Session session = store->session();
        session.assets = std::vector<PodcastCore::AudioAsset>{};
        const Base::UUID hostAsset = Base::UUID::random(), guestAsset = Base::UUID::random(),
                         silentAsset = Base::UUID::random();
        auto& assets = session.assets.mutableItems();
        assets.push_back(PodcastCore::AudioAsset::make(hostAsset, "host.f32", "Host", frames, 1, {}));
        assets.push_back(PodcastCore::AudioAsset::make(guestAsset, "guest.f32", "Gast", frames, 1, {}));
        assets.push_back(PodcastCore::AudioAsset::make(silentAsset, "silent.f32", "Still", 96000, 1, {}));
        // Clears every track, so that the clips added below are the only audio and the counts in
        // the tests hold.
        for (std::size_t i = 0; i < session.tracks.size(); ++i)
            session.tracks.mutableItems().at(i).clips = std::vector<PodcastCore::Clip>{};
        auto& tracks = session.tracks.mutableItems();
        tracks.at(0).name = "Moderator";
        tracks.at(0).clips.mutableItems().push_back(
            PodcastCore::Clip::make(hostClip, hostAsset, "Host", 0, 0, frames, 0, 0, 0));
        tracks.at(1).name = "Studio";
        auto guest = PodcastCore::Clip::make(guestClip, guestAsset, "Gast", 0, 0, frames, 0, 0, 0);
        // A gain that is not zero, so normalising has to show the old value as well as the new
        // one.
        guest.gainDB = -3.2;
        tracks.at(1).clips.mutableItems().push_back(guest);
        tracks.at(2).name = "Archiv";
        // Starts where the two voices end, so it moves forward by every cut made before it, and
        // the range behind frames holds nothing but silence.
        tracks.at(2).clips.mutableItems().push_back(
            PodcastCore::Clip::make(silentClip, silentAsset, "Still", frames, 0, 96000, 0, 0, 0));
        hostTrack = tracks.at(0).id;
        studioTrack = tracks.at(1).id;
        archiveTrack = tracks.at(2).id;
        store->setSession(session);
        // The session is in place and marked ready before the host is attached to the store.
        startup(*store).setSessionReady(true);
        attach(*store);
    }
};

// ---- the runner ----

TEST_F(HostAnalyses, RunnerPublishesRisingPercentsAndEndsByItsRules) {
    // The hooks the host hands to a work. The test keeps them and plays the work itself, so it
    // decides when progress, findings and failures arrive.
    std::shared_ptr<AutopilotCore::PipelineCancellation> token;
    CommandAPIHost::Progress report;
    CommandAPIHost::FindingEnd finish;
    // Starts a job whose work merely stores its hooks and returns. The job then keeps running
    // until the test calls finish.
    auto start = [&] {
        return host->startAnalysis("audio.detect_pauses", client, "Läuft …", store->session(),
                                   [&](auto t, auto p, auto e) {
                                       token = t;
                                       report = p;
                                       finish = e;
                                   });
    };
    const Commands::Job first = start();
    // The returned job is a snapshot taken before the work began.
    EXPECT_EQ(first.state, CommandJobState::running);
    EXPECT_EQ(first.progress, 0.0);
    EXPECT_FALSE(first.plan);
    EXPECT_EQ(first.createdAt, first.updatedAt);
    // The host calls the work from the event loop and not inside startAnalysis; a filled finish
    // shows that it has been called.
    ASSERT_TRUE(runUntil([&] { return bool(finish); }));
    // Unlike the snapshot above, this is the live record, so its fields change as the hooks are
    // called.
    auto job = host->work().job(first.jobID);

    // Only a higher whole percent is taken; the fraction is kept as reported.
    std::vector<std::optional<double>> seen;
    QObject::connect(&host->work(), &ExternalWork::revisionChanged, [&] { seen.push_back(job->progress); });
    // 0.2 is taken as 20 percent. 0.1 is lower and 0.204 is still 20, so both are dropped; 0.21 is
    // 21 and taken. Not-a-number and negative values change nothing.
    for (double v : {0.2, 0.1, 0.204, 0.21, std::nan(""), -1.0})
        report(v);
    // Reports take effect through the main queue, so it has to be drained before the result is
    // read.
    drainMainQueue();
    EXPECT_EQ(seen, (std::vector<std::optional<double>>{0.2, 0.21}));
    // Values above 1 are clamped, not dropped.
    report(1.7);
    drainMainQueue();
    EXPECT_EQ(job->progress, 1.0);
    const std::int64_t version = job->version;
    EXPECT_EQ(version, 0); // progress moves neither version nor time

    // One analysis at a time, named with its id.
    const Session before = store->session();
    // A refused request must not leave a job behind, so the count is compared after it.
    const std::size_t jobs = host->work().jobs().size();
    Answer second = run("audio.detect_pauses");
    EXPECT_EQ(second.code(), "busy");
    EXPECT_EQ(second.message(), "Es läuft schon eine Analyse (audio.detect_pauses). jobs_status zeigt ihren "
                                "Stand, jobs_cancel bricht sie ab.");
    // The id is also given as a separate detail, so a client can ask for or cancel that job
    // without reading the sentence.
    EXPECT_EQ(second.response.error->details->at("jobID"), first.jobID.text());
    EXPECT_EQ(host->work().jobs().size(), jobs);
    EXPECT_EQ(store->session(), before);

    // An unrelated edit meanwhile: the finding is dropped.
    Session edited = store->session();
    edited.masterDB = -2;
    // Any commit counts as a change, even one that has nothing to do with pauses.
    ASSERT_TRUE(store->commit(edited, {}));
    // This plan is made from the already edited session, so the finding is dropped for the edit
    // since the job started and not for anything in the plan.
    auto plan = host->pausePlan({}, store->session(), host->analysisBase(client));
    finish(CommandAPIHost::Finding{"gefunden", plan}, nullptr);
    EXPECT_EQ(job->state, CommandJobState::stale);
    EXPECT_EQ(job->message, "Das Projekt wurde während der Analyse geändert. Bitte erneut analysieren.");
    EXPECT_EQ(job->error->code, CommandErrorCode::staleRevision);
    // The plan of a dropped finding is not kept, so nobody can commit it by its id.
    EXPECT_FALSE(host->work().plan(plan->id));
    EXPECT_FALSE(job->progress);
    // The newest activity entry comes first.
    EXPECT_EQ(host->activity().entries().front().result,
              "veraltet · Das Projekt wurde während der Analyse geändert. Bitte erneut analysieren.");

    // jobs.cancel answers at once; the slot stays taken until the work returns, whose finding is dropped.
    finish = {};
    start();
    ASSERT_TRUE(runUntil([&] { return bool(finish); }));
    // The newest job is at the end of the list, the opposite order of the activity entries.
    auto cancelledJob = host->work().jobs().back();
    Answer cancel = run("jobs.cancel", "{\"jobID\":\"" + cancelledJob->id.text() + "\"}");
    EXPECT_EQ(cancel.job().state, CommandJobState::cancelled);
    // The token tells the work to stop; the job itself is already cancelled by then.
    EXPECT_TRUE(token->isCancelled());
    // The work has not returned yet, and a second analysis beside it is not allowed, so the slot
    // is still taken.
    EXPECT_EQ(run("audio.detect_pauses").code(), "busy");
    finish(CommandAPIHost::Finding{"spät gefunden",
                                   host->pausePlan({}, store->session(), host->analysisBase(client))},
           nullptr);
    EXPECT_EQ(cancelledJob->state, CommandJobState::cancelled);
    // The late finding neither revives the job nor leaves a plan on it.
    EXPECT_FALSE(cancelledJob->planID);
    const auto& entry = host->activity().entries().front();
    EXPECT_EQ(entry.result, "abgebrochen · Abgebrochen; nichts wurde geändert.");
    EXPECT_FALSE(entry.ok);

    // The ends of a failed work.
    struct Case {
        // What the work ends with, followed by the state, message and code the job must show.
        std::exception_ptr failure;
        CommandJobState state;
        std::string message;
        CommandErrorCode code;
    };
    // A stale revision and a cancellation have their own states, other errors end as failed. A
    // plain exception keeps its text and gets the code failed.
    const std::vector<Case> cases{
        {std::make_exception_ptr(CommandError(CommandErrorCode::staleRevision, "Veraltet.")),
         CommandJobState::stale, "Veraltet.", CommandErrorCode::staleRevision},
        {std::make_exception_ptr(CommandError(CommandErrorCode::failed, "Pausen kürzen: kaputt")),
         CommandJobState::failed, "Pausen kürzen: kaputt", CommandErrorCode::failed},
        {std::make_exception_ptr(std::runtime_error("Datei fehlt.")), CommandJobState::failed, "Datei fehlt.",
         CommandErrorCode::failed},
        {std::make_exception_ptr(Base::CancellationError()), CommandJobState::cancelled,
         "Abgebrochen; nichts wurde geändert.", CommandErrorCode::cancelled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        finish = {};
        // Starting works again each time because the finish of the round before released the slot.
        start();
        ASSERT_TRUE(runUntil([&] { return bool(finish); }));
        auto failing = host->work().jobs().back();
        // No finding and a failure: the counterpart of the calls above, which pass a finding and a
        // null failure.
        finish(std::nullopt, c.failure);
        EXPECT_EQ(failing->state, c.state);
        EXPECT_EQ(failing->message, c.message);
        EXPECT_EQ(failing->error->code, c.code);
    }
    // Rounded to the nearest whole percent: 37.4 becomes 37 and 37.5 becomes 38.
    EXPECT_EQ(CommandAPIHost::percent(0.374), "37 %");
    EXPECT_EQ(CommandAPIHost::percent(0.375), "38 %");
}

TEST_F(HostAnalyses, DetachedMapsEveryFailureToCancellationOrCommandError) {
    // Carries issues and details besides its text, so the comparison below notices if either is
    // lost on the way back from the worker thread.
    CommandError refusal(CommandErrorCode::invalidParameter, "Nein.",
                         std::vector<CommandIssue>{{"trackIDs", "x"}},
                         std::map<std::string, std::string>{{"reason", "r"}});
    // cancelFirst sets the token before the work starts. An empty error means that the
    // cancellation error is expected.
    struct Case {
        std::string name;
        std::function<int()> work;
        bool cancelFirst;
        std::optional<CommandError> error; // none: the cancellation error
    };
    // The third and fourth case throw the same error; the token alone decides whether it counts as
    // a cancellation or as a failure prefixed with the label.
    const std::vector<Case> cases{
        {"command error", [&]() -> int { throw refusal; }, false, refusal},
        {"cancellation", []() -> int { throw Base::CancellationError(); }, false, std::nullopt},
        {"other error, token set", []() -> int { throw std::runtime_error("Lesefehler."); }, true,
         std::nullopt},
        {"other error", []() -> int { throw std::runtime_error("Lesefehler."); }, false,
         CommandError(CommandErrorCode::failed, "Pausen kürzen: Lesefehler.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto token = std::make_shared<AutopilotCore::PipelineCancellation>();
        if (c.cancelFirst)
            token->cancel();
        bool done = false, cancelled = false;
        std::optional<CommandError> got;
        // The locals are passed by address, so this round may not end before done is set; the wait
        // on the next line sees to that.
        awaitDetached(c.work, token, &workers.pool, &done, &cancelled, &got);
        ASSERT_TRUE(runUntil([&] { return done; }));
        // Exactly one of the two ends is expected: a cancellation where no error is given,
        // otherwise the error.
        EXPECT_EQ(cancelled, !c.error);
        EXPECT_EQ(got, c.error);
    }
}

// ---- the analyses ----

TEST_F(HostAnalyses, PausesShortenOnEveryTrackAsOneUndoStep) {
    // The whole session is kept, so that planning can be shown to change nothing and undo to
    // restore everything.
    const Session before = store->session();
    // No input: the defaults apply to all microphone tracks. A later refusal shows the default
    // minimum length, 1.5 s.
    Answer started = run("audio.detect_pauses");
    EXPECT_EQ(started.job().message, "Pausen werden auf allen Mikrofonspuren gesucht …");
    const Commands::Job analysed = ended(started);
    ASSERT_EQ(analysed.state, CommandJobState::succeeded) << analysed.message;
    auto plan = host->work().plan(analysed.plan->planID);
    ASSERT_TRUE(plan);
    // Two pauses of 2.0 s shortened to 0.5 s remove 1.5 s each, which makes the 0:03 in the
    // message.
    ASSERT_EQ(plan->changes.size(), 2u);
    for (const auto& change : plan->changes)
        EXPECT_EQ(change.description, "Pause 2,0 s → 0,5 s");
    EXPECT_TRUE(analysed.message.starts_with("Plan bereit: 2 Pausen kürzen · 0:03")) << analysed.message;
    EXPECT_TRUE(analysed.message.ends_with(". edit_commit bittet den User um Bestätigung."));
    EXPECT_EQ(plan->notes.size(), 1u);
    EXPECT_FALSE(plan->rebuild);
    EXPECT_EQ(store->session(), before); // nothing changes before the confirmation

    const Commands::Job executed = commitAndConfirm(analysed);
    ASSERT_EQ(executed.state, CommandJobState::succeeded) << executed.message;
    EXPECT_TRUE(executed.execution->verified);
    // Taken from the plan and not from the rounded texts, since the checks below compare exact
    // frames.
    const std::int64_t cut0 = *plan->changes[0].endFrames - *plan->changes[0].startFrames;
    const std::int64_t cut1 = *plan->changes[1].endFrames - *plan->changes[1].startFrames;
    // The session gets shorter by both cuts, so they have to act on every track and not just on
    // the one with the pause.
    EXPECT_EQ(store->session().duration(), before.duration() - cut0 - cut1);
    // The silent clip after the cuts moved forward by both.
    const auto& archive = store->session().tracks.at(2).clips.at(0);
    EXPECT_EQ(archive.start, frames - cut0 - cut1);
    // A single undo has to take back both cuts.
    store->undo();
    EXPECT_EQ(store->session(), before);
}

TEST_F(HostAnalyses, NormalizeNamesEachGainAndKeepsTheSilentClip) {
    const Session before = store->session();
    // Names all three clips, so the silent one is asked for and its exclusion is the analysis' own
    // doing.
    const std::string all = "{\"clipIDs\":[\"" + hostClip.text() + "\",\"" + guestClip.text() + "\",\"" +
                            silentClip.text() + "\"]}";
    Answer started = run("audio.normalize", all);
    EXPECT_EQ(started.job().message, "Spitzenpegel von 3 Clips werden gemessen …");
    const Commands::Job analysed = ended(started);
    ASSERT_EQ(analysed.state, CommandJobState::succeeded) << analysed.message;
    // Two of the three clips asked for, because the silent clip has no peak to raise.
    EXPECT_EQ(analysed.message,
              "Plan bereit: 2 Audioclips auf −1,0 dBFS Peak normalisieren. edit_commit bittet "
              "den User um Bestätigung.");
    auto plan = host->work().plan(analysed.plan->planID);
    ASSERT_EQ(plan->changes.size(), 2u);
    // The new gain replaces the old one and is not added to it. With a target of −1.0 dBFS, +1.5
    // dB means the recording itself peaks at −2.5 dBFS.
    EXPECT_EQ(plan->changes[1].description, "„Studio“ · Gast: Clip-Gain −3,2 dB → +1,5 dB");
    EXPECT_EQ(plan->changes[1].clipID, guestClip);
    ASSERT_EQ(plan->notes.size(), 2u);
    EXPECT_EQ(plan->notes[1], "1 stiller Clip bleibt unverändert.");
    // The track that holds nothing but the silent clip is not listed as affected.
    ASSERT_EQ(plan->tracks.size(), 2u);
    EXPECT_EQ(plan->tracks[0].name, "Moderator");

    const Commands::Job executed = commitAndConfirm(analysed);
    ASSERT_EQ(executed.state, CommandJobState::succeeded) << executed.message;
    EXPECT_TRUE(executed.execution->verified);
    // The tolerance allows for a gain calculated from measured samples; the text in the plan is
    // rounded to one decimal.
    EXPECT_NEAR(store->session().tracks.at(1).clips.at(0).gainDB, 1.5, 1e-3);
    store->undo();
    EXPECT_EQ(store->session(), before);

    // When all chosen clips are silent the job succeeds without a plan, so there is nothing to
    // commit.
    const Commands::Job silent =
        ended(run("audio.normalize", "{\"clipIDs\":[\"" + silentClip.text() + "\"]}"));
    EXPECT_EQ(silent.state, CommandJobState::succeeded);
    EXPECT_EQ(silent.message, "Die gewählten Clips sind still. Nichts zu ändern.");
    EXPECT_FALSE(silent.plan);
}

TEST_F(HostAnalyses, LoudnessAgreesWithFfmpegOnTheSameMix) {
    // Target and ceiling come from the export settings. Fixing them here makes the report and its
    // sentence predictable.
    AudioFileSupport::AudioExportSettings loud = audioExport(*store).settings();
    loud.loudnessLUFS = -16;
    loud.truePeakDBTP = -1;
    audioExport(*store).setSettings(loud);
    Answer started = run("audio.analyze_loudness");
    EXPECT_EQ(started.job().message, "Die Mischung wird offline gerendert und gemessen …");
    const Commands::Job measured = ended(started);
    ASSERT_EQ(measured.state, CommandJobState::succeeded) << measured.message;
    ASSERT_TRUE(measured.loudness);
    const auto& report = *measured.loudness;
    EXPECT_TRUE(report.valid);
    EXPECT_EQ(report.startFrames, 0);
    // Without a range the whole session is measured, including the silent clip at its end.
    EXPECT_EQ(report.endFrames, store->session().duration());
    EXPECT_EQ(report.targetLUFS, -16);
    // Measuring changes nothing, so there is no plan to confirm.
    EXPECT_FALSE(measured.plan);
    EXPECT_EQ(loudnessFolders(), 0);

    TestSupport::TempFolder scratch("loudness-peer");
    const fs::path mix = fs::path(scratch.path) / "mix.f32";
    AutopilotCore::PipelineCancellation never;
    // The same mixer, session and length as the job, written in stereo as ffmpegLoudness expects,
    // so a difference can only come from the meters.
    StudioOfflineMixer().render(store->session(), store->workRoot(), mix, 2, store->session().duration(),
                                never, {});
    const Ebur128 peer = ffmpegLoudness(mix);
    // Both values are optional and are dereferenced below, so they must be present first.
    ASSERT_TRUE(report.integratedLUFS && report.truePeakDBTP);
    // ffmpeg prints one decimal, which alone can account for a difference of 0.05; the limits
    // leave little beyond that, a bit more for the peak.
    EXPECT_NEAR(*report.integratedLUFS, peer.integrated, 0.1);
    EXPECT_NEAR(*report.truePeakDBTP, peer.truePeak, 0.2);
    // "Lautheit gemessen: −21,3 LUFS · True Peak −3,9 dBTP · der Export mit Ziel −16,0 LUFS würde …"
    EXPECT_TRUE(std::regex_match(measured.message,
                                 std::regex("Lautheit gemessen: \xE2\x88\x92[0-9]+,[0-9] LUFS · True Peak "
                                            "\xE2\x88\x92[0-9]+,[0-9] dBTP · der Export mit Ziel \xE2\x88\x92"
                                            "16,0 LUFS würde [+\xE2\x88\x92]+[0-9]+,[0-9] dB anwenden.*\\.")))
        << measured.message;

    // Over the silent clip alone there is no valid loudness; the job still succeeds.
    const std::int64_t end = store->session().duration();
    // Starts 4800 frames, a tenth of a second, inside the silent clip, so no sound of the voices
    // falls into the range.
    const Commands::Job quiet =
        ended(run("audio.analyze_loudness", "{\"startFrames\":" + std::to_string(frames + 4800) +
                                                ",\"endFrames\":" + std::to_string(end) + "}"));
    EXPECT_EQ(quiet.state, CommandJobState::succeeded);
    EXPECT_EQ(quiet.message, "Zu wenig gültiges Audio für eine Lautheitsmessung nach EBU R128.");
    // Without a loudness there can be no gain to the target either; both stay empty instead of
    // showing a number.
    EXPECT_FALSE(quiet.loudness->integratedLUFS);
    EXPECT_FALSE(quiet.loudness->gainToTargetDB);

    // A medium gone: the render fails, named by the label, and no folder stays.
    const fs::path guestMedia = fs::path(store->workRoot()) / "Media" / "guest.f32";
    // Renamed and not deleted, so the recording can be put back for the last part of the test.
    fs::rename(guestMedia, guestMedia.string() + ".weg");
    const Commands::Job broken = ended(run("audio.analyze_loudness"));
    // Put back before the checks, right after the job has ended, so that the next render finds its
    // media.
    fs::rename(guestMedia.string() + ".weg", guestMedia);
    EXPECT_EQ(broken.state, CommandJobState::failed);
    // The label stands before the cause, as for every unknown error of a detached work.
    EXPECT_TRUE(broken.message.starts_with("Lautheit: ")) << broken.message;
    EXPECT_EQ(broken.error->code, CommandErrorCode::failed);
    EXPECT_EQ(loudnessFolders(), 0);

    // Stopped during the render: cancelled, and no folder stays.
    Answer stopped = run("audio.analyze_loudness");
    // Sent without waiting for the job, so the cancellation can arrive at any point of its start
    // or render.
    run("jobs.cancel", "{\"jobID\":\"" + stopped.job().jobID.text() + "\"}");
    // ended waits for the job, so the folder count below is taken after it.
    EXPECT_EQ(ended(stopped).state, CommandJobState::cancelled);
    EXPECT_EQ(loudnessFolders(), 0);
}

TEST(HostLoudnessText, SentenceSignsAndCeiling) {
    // Reaching −16 from −18.43 would take +2.43 dB, but the peak of −3.2 leaves 2.2 dB up to the
    // ceiling of −1. The smaller value wins, and the sentence names the limit.
    Commands::LoudnessReport r = Commands::LoudnessReport::make({-18.43, -3.2, -4, -60}, 0, 48000, -16, -1);
    EXPECT_EQ(MixLoudness::sentence(r),
              "Lautheit gemessen: −18,4 LUFS · True Peak −3,2 dBTP · der Export mit "
              "Ziel −16,0 LUFS würde +2,2 dB anwenden, begrenzt durch die "
              "True-Peak-Obergrenze −1,0 dBTP.");
    // A peak that is not a number counts as unmeasured: the sentence ends after the loudness and
    // promises no gain.
    r = Commands::LoudnessReport::make({-16, std::nan(""), -4, -60}, 0, 48000, -16, -1);
    EXPECT_EQ(MixLoudness::sentence(r), "Lautheit gemessen: −16,0 LUFS.");
    // This formatter keeps the sign of a value that rounds to zero, unlike AutopilotText::fixed,
    // which drops it.
    EXPECT_EQ(decimalText(-0.04), "−0,0");
    // The second argument asks for a plus sign, and zero gets one too.
    EXPECT_EQ(decimalText(0, true), "+0,0");
}

// ---- refusals ----

TEST_F(HostAnalyses, RefusalsComeBeforeAnyJobAndTouchNothing) {
    // One frame behind the end of the session, the smallest value that lies outside.
    const std::string past = std::to_string(store->session().duration() + 1);
    // path is the parameter the issue must name. An empty message means the text is not compared.
    struct Case {
        std::string action;
        std::string input;
        std::string code;
        std::string message;
        std::string path;
    };
    // A range with one end missing is reported on the missing end, not on the one given. The
    // target of 1.5 s is refused because it has to be shorter than the minimum, not just equal to
    // it.
    const std::vector<Case> cases{
        {"audio.detect_pauses", "{\"endFrames\":48000}", "invalid_parameter",
         "Ungültiger Parameter „startFrames“: startFrames und endFrames nur zusammen angeben.",
         "startFrames"},
        {"audio.detect_pauses", "{\"startFrames\":0,\"endFrames\":" + past + "}", "invalid_parameter",
         "Ungültiger Parameter „endFrames“: Der Bereich muss in der Session liegen, endFrames nach "
         "startFrames.",
         "endFrames"},
        {"audio.detect_pauses", "{\"targetSeconds\":1.5}", "invalid_parameter",
         "Ungültiger Parameter „targetSeconds“: Die Zielpause (1,5 s) muss kürzer sein als die Mindestlänge "
         "(1,5 s).",
         "targetSeconds"},
        {"audio.normalize", "{\"clipIDs\":[\"" + cameraTrack.text() + "\"]}", "invalid_parameter",
         "Ungültiger Parameter „clipIDs“: Den Audioclip " + cameraTrack.text() + " gibt es nicht.",
         "clipIDs"},
        {"audio.normalize", "{\"trackIDs\":[\"" + store->session().tracks.at(3).id.text() + "\"]}",
         "invalid_parameter", "Ungültiger Parameter „trackIDs“: Die gewählten Spuren haben keine Audioclips.",
         "trackIDs"},
        {"audio.normalize", "{\"peakDBFS\":0.1}", "invalid_parameter", "", "peakDBFS"},
        {"audio.analyze_loudness", "{\"startFrames\":0}", "invalid_parameter",
         "Ungültiger Parameter „endFrames“: startFrames und endFrames nur zusammen angeben.", "endFrames"},
    };
    const Session before = store->session();
    // Compared at the end: a refusal answers at once and leaves no job, unlike a failure that
    // shows up while analysing.
    const std::size_t jobs = host->work().jobs().size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action + " " + c.input);
        Answer a = run(c.action, c.input);
        EXPECT_EQ(a.code(), c.code) << a.text;
        if (!c.message.empty()) {
            EXPECT_EQ(a.message(), c.message);
        }
        // The issue list is optional and is read on the next line, so the round stops here if it
        // is absent.
        ASSERT_TRUE(a.response.error && a.response.error->issues) << a.text;
        EXPECT_EQ(a.response.error->issues->front().path, c.path);
    }
    // Nothing chosen in the app; no clip at all to measure.
    Answer unchosen = run("audio.normalize");
    EXPECT_EQ(unchosen.message(),
              "In der App sind keine Audioclips oder Audiospuren ausgewählt. clipIDs oder trackIDs angeben.");
    EXPECT_EQ(unchosen.response.error->issues->front(), (CommandIssue{"clipIDs", "Keine Clips gewählt."}));
    EXPECT_EQ(host->work().jobs().size(), jobs);
    EXPECT_EQ(store->session(), before);

    // The tracks stay and only their clips go, so it is the lack of audio that is refused, not the
    // lack of tracks.
    Session empty = before;
    for (auto& track : empty.tracks.mutableItems())
        track.clips = std::vector<PodcastCore::Clip>{};
    store->setSession(empty);
    Answer silent = run("audio.analyze_loudness");
    EXPECT_EQ(silent.message(), "Die Session hat keine Audioclips zum Messen.");
    // "$" stands for the input as a whole, since no single parameter is the reason.
    EXPECT_EQ(silent.response.error->issues->front(), (CommandIssue{"$", "Kein Audio."}));
    EXPECT_EQ(host->work().jobs().size(), jobs);
}

TEST_F(HostAnalyses, ALockedGroupStopsThePausesWithItsReason) {
    // Shortening pauses shifts every track, so one locked group is enough to stop it.
    Session locked = store->session();
    PodcastCore::EditGroup group;
    group.id = Base::UUID::random();
    group.name = "Band";
    // Both microphone tracks belong to the group, so the cuts would have to move locked material.
    group.audioTracks = {hostTrack, studioTrack};
    group.enabled = true;
    group.locked = true;
    locked.editGroups.push_back(group);
    store->setSession(locked);
    // The lock is noticed by the analysis and not by the check of the request: a job exists and
    // ends as failed.
    const Commands::Job failed = ended(run("audio.detect_pauses"));
    EXPECT_EQ(failed.state, CommandJobState::failed);
    EXPECT_EQ(failed.message, "Schnittgruppe „Band“ ist gesperrt. Pausen kürzen verschiebt alle Spuren.");
    // Compared with the locked session, as that is the state the job started from.
    EXPECT_EQ(store->session(), locked);
}

TEST_F(HostAnalyses, SilenceIsStrippedInPlacePerTrack) {
    // Unlike shortening pauses, this takes silence out per track and leaves the gaps, so the
    // length of the session has to stay the same.
    const Session before = store->session();
    Answer started = run("audio.detect_silence",
                         "{\"trackIDs\":[\"" + hostTrack.text() + "\",\"" + studioTrack.text() + "\"]}");
    EXPECT_EQ(started.job().message, "Pegel der Mikrofonspuren werden gemessen …");
    const Commands::Job analysed = ended(started);
    ASSERT_EQ(analysed.state, CommandJobState::succeeded) << analysed.message;
    auto plan = host->work().plan(analysed.plan->planID);
    ASSERT_TRUE(plan);
    // Collected first, so that a mismatch prints every description at once.
    std::vector<std::string> descriptions;
    for (const auto& change : plan->changes)
        descriptions.push_back(change.description);
    // Host's two pauses less 0.2 s after and 0.1 s before each burst; Gast is quiet after its one burst.
    EXPECT_EQ(std::count(descriptions.begin(), descriptions.end(), "Stille 1,7 s auf „Moderator“"), 2)
        << ::testing::PrintToString(descriptions);
    EXPECT_EQ(plan->tracks.size(), 2u);
    // Two places on the host track and one on the guest's add up to three on two tracks.
    EXPECT_TRUE(analysed.message.starts_with("Plan bereit: 3 Stellen auf 2 Spuren entfernen · "))
        << analysed.message;
    EXPECT_EQ(plan->notes.front(), "Je Spur an Ort und Stelle, mit Fades von 10 ms; nichts rückt zusammen. "
                                   "Originale bleiben unverändert.");

    const Commands::Job executed = commitAndConfirm(analysed);
    ASSERT_EQ(executed.state, CommandJobState::succeeded) << executed.message;
    EXPECT_TRUE(executed.execution->verified);
    EXPECT_EQ(store->session().duration(), before.duration()); // nothing moves
    // Two gaps split the one host clip into three, one for each burst.
    EXPECT_EQ(store->session().tracks.at(0).clips.size(), 3u);
    store->undo();
    EXPECT_EQ(store->session(), before);

    struct Case {
        std::string input;
        std::string message;
        std::string path;
    };
    // A repeated track, and an id that exists but does not belong to an audio track. Both are
    // refused before anything is measured.
    const std::vector<Case> refusals{
        {"{\"trackIDs\":[\"" + hostTrack.text() + "\",\"" + hostTrack.text() + "\"]}",
         "Ungültiger Parameter „trackIDs“: Jede Spur nur einmal angeben.", "trackIDs"},
        {"{\"trackIDs\":[\"" + cameraTrack.text() + "\"]}",
         "Ungültiger Parameter „trackIDs“: Die Audiospur " + cameraTrack.text() + " gibt es nicht.",
         "trackIDs"},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.input);
        Answer a = run("audio.detect_silence", c.input);
        EXPECT_EQ(a.message(), c.message);
        ASSERT_TRUE(a.response.error && a.response.error->issues);
        EXPECT_EQ(a.response.error->issues->front().path, c.path);
    }
}

TEST_F(HostAnalyses, FillersBetweenTranscribedWordsAreCutAsOneUndoStep) {
    // The frames of fillers and words come from the layout, so the test knows where cuts are
    // wanted and where they are forbidden.
    const auto& made = AnalysisRecordings::made();
    // Only the speaker plays: its words are in the session's transcript.
    Session session = store->session();
    const Base::UUID asset = Base::UUID::random();
    // Seven seconds at 48000 frames a second. The clip below uses the same length, so it covers
    // the whole asset.
    session.assets.mutableItems().push_back(
        PodcastCore::AudioAsset::make(asset, "speech.f32", "Sprache", 7 * 48000, 1, {}));
    // All other audio goes, so that the one speech clip decides the length of the session and the
    // sum of the cuts can be checked against it.
    for (auto& track : session.tracks.mutableItems())
        track.clips = std::vector<PodcastCore::Clip>{};
    session.tracks.mutableItems().at(0).name = "Sprecher";
    // Starts at frame 0 without an offset, so a frame of the recording is the same frame on the
    // timeline and the layout can be compared with the plan directly.
    session.tracks.mutableItems().at(0).clips.mutableItems().push_back(
        PodcastCore::Clip::make(Base::UUID::random(), asset, "Sprache", 0, 0, 7 * 48000, 0, 0, 0));
    // These words are the protection: the search may cut sounds between them but must not touch
    // them.
    std::vector<PodcastCore::TranscriptWord> words;
    for (const auto& [range, text] : made.words)
        words.push_back({Base::UUID::random(), text, range.lower, range.upper, 0.9});
    // With a transcript in the session no speech recognition is needed, which the note of the plan
    // confirms further down.
    session.sourceTranscripts.mutableItems().push_back(
        PodcastCore::AssetTranscript::make(asset, "Testengine", "de-DE", words, false, {}, std::nullopt));
    store->setSession(session);
    const Session before = store->session();

    Answer started = run("audio.detect_fillers", "{\"trackIDs\":[\"" + hostTrack.text() + "\"]}");
    EXPECT_EQ(started.job().message, "Füllwörter werden lokal gesucht …");
    const Commands::Job analysed = ended(started);
    ASSERT_EQ(analysed.state, CommandJobState::succeeded) << analysed.message;
    ASSERT_TRUE(analysed.plan) << analysed.message;
    auto plan = host->work().plan(analysed.plan->planID);
    // One cut for each filler in the layout, in the same order, which the loop below relies on.
    ASSERT_EQ(plan->changes.size(), made.fillers.size());
    for (std::size_t i = 0; i < made.fillers.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& change = plan->changes[i];
        EXPECT_EQ(change.kind, "cut");
        EXPECT_TRUE(change.description.starts_with("Füllwort 0,")) << change.description;
        EXPECT_TRUE(change.description.ends_with(" s auf „Sprecher“")) << change.description;
        // Each cut lies on its sound and off every word.
        EXPECT_LT(*change.startFrames, made.fillers[i].upper);
        EXPECT_GT(*change.endFrames, made.fillers[i].lower);
        // A cut has to end at or before a word's first frame, or start at or after its end.
        // Touching a word's edge is allowed.
        for (const auto& [word, text] : made.words)
            EXPECT_TRUE(*change.endFrames <= word.lower || *change.startFrames >= word.upper) << text;
    }
    EXPECT_EQ(plan->notes.front(), "Wortschutz: Transkript der Session. Ohne lokale Spracherkennung.");
    EXPECT_TRUE(analysed.message.starts_with("Plan bereit: 2 Füllwörter auf 1 Spur entfernen · 0:0"))
        << analysed.message;
    // Summed from the plan, because the exact length of each cut is the analysis' choice.
    std::int64_t cut = 0;
    for (const auto& change : plan->changes)
        cut += *change.endFrames - *change.startFrames;

    const Commands::Job executed = commitAndConfirm(analysed);
    ASSERT_EQ(executed.state, CommandJobState::succeeded) << executed.message;
    EXPECT_TRUE(executed.execution->verified);
    EXPECT_EQ(store->session().duration(), before.duration() - cut); // every gap closed
    store->undo();
    EXPECT_EQ(store->session(), before);

    // A locked group elsewhere: closing the gaps would move it, staying in place would not.
    Session locked = before;
    auto& studio = locked.tracks.mutableItems().at(1);
    // Gives the locked group a clip of its own on the studio track, so closing the gaps would have
    // something to move.
    studio.clips.mutableItems().push_back(
        PodcastCore::Clip::make(Base::UUID::random(), locked.assets.at(2).id, "Still", 0, 0, 96000, 0, 0, 0));
    PodcastCore::EditGroup group;
    group.id = Base::UUID::random();
    group.name = "Band";
    // The speaker's track is not in the group, so cutting it is allowed in itself; the shift of
    // the other tracks is what the lock forbids.
    group.audioTracks = {studioTrack, archiveTrack};
    group.enabled = true;
    group.locked = true;
    locked.editGroups.push_back(group);
    store->setSession(locked);
    // Left without its closing brace, so the two requests below can end it with or without
    // closeGaps.
    const std::string speaker = "{\"trackIDs\":[\"" + hostTrack.text() + "\"]";
    // Refused by the analysis itself, so the reason comes with a failed job and names the way out.
    const Commands::Job refused = ended(run("audio.detect_fillers", speaker + "}"));
    EXPECT_EQ(refused.state, CommandJobState::failed);
    EXPECT_EQ(refused.error->code, CommandErrorCode::invalidParameter);
    EXPECT_EQ(refused.message,
              "Schnittgruppe „Band“ ist gesperrt. Zusammenrücken verschiebt alle Spuren; mit "
              "closeGaps false bleiben sie stehen.");
    const Commands::Job inPlace = ended(run("audio.detect_fillers", speaker + ",\"closeGaps\":false}"));
    ASSERT_EQ(inPlace.state, CommandJobState::succeeded) << inPlace.message;
    auto kept = host->work().plan(inPlace.plan->planID);
    // The kind tells a commit what to do: a cut closes up, a gap leaves everything behind it in
    // place.
    for (const auto& change : kept->changes)
        EXPECT_EQ(change.kind, "gap");
    EXPECT_EQ(kept->notes.back(), "An Ort und Stelle: Die Lücken bleiben, mit kurzen Fades.");
    EXPECT_EQ(store->session(), locked);
}

// The request schema and the assistant's step check must refuse the same values, or a refusal of the
// check would reach the client with an issue the schema never names.
TEST(HostAnalysisLimits, SchemaRangesAreTheStepChecksRanges) {
    namespace CL = CommandAPI::CommandLimits;
    namespace AL = PodcastCore::AssistantLimits;
    using S = PodcastCore::SilenceSettings;
    // Each row holds a name, the range of the schema and the two ends of the range that the step
    // check uses.
    const std::vector<std::tuple<std::string, CL::Range, double, double>> pairs{
        {"pause minimum", CL::pauseMinimumSeconds, AL::pauseMinimumSeconds.lower,
         AL::pauseMinimumSeconds.upper},
        {"pause target", CL::pauseTargetSeconds, AL::pauseTargetSeconds.lower, AL::pauseTargetSeconds.upper},
        {"pause threshold", CL::pauseThresholdDB, AL::pauseThresholdDB.lower, AL::pauseThresholdDB.upper},
        {"silence threshold", CL::silenceThresholdDB, S::thresholdRange.lower, S::thresholdRange.upper},
        {"silence minimum", CL::silenceMinimumSeconds, S::minimumSilenceRange.lower,
         S::minimumSilenceRange.upper},
        {"sound minimum", CL::silenceMinimumSoundSeconds, S::minimumSoundRange.lower,
         S::minimumSoundRange.upper},
        {"pre-roll", CL::silencePreRollSeconds, S::preRollRange.lower, S::preRollRange.upper},
        {"post-roll", CL::silencePostRollSeconds, S::postRollRange.lower, S::postRollRange.upper},
        {"fade", CL::silenceFadeSeconds, S::fadeRange.lower, S::fadeRange.upper},
    };
    // Both ends are compared exactly, so widening one side alone fails here with the name of the
    // limit.
    for (const auto& [name, schema, lower, upper] : pairs) {
        SCOPED_TRACE(name);
        EXPECT_EQ(schema.lower, lower);
        EXPECT_EQ(schema.upper, upper);
    }
}

// ---- batch sequences ----

namespace {

// A recognizer that cannot work, and may edit the project while it is asked.
class RefusingRecognizer final : public AutopilotCore::FillerWordRecognizing {
  public:
    // Runs while the host asks whether recognition is available, which lets a test change the
    // project in the middle of a check.
    std::function<void()> meanwhile;
    std::optional<std::string> unavailable(const std::string&) override {
        if (meanwhile)
            meanwhile();
        // The text ends with a full stop of its own; the refusal has to take it over without a
        // second one.
        return "Kein Sprachmodell für de-DE.";
    }
    std::vector<AutopilotCore::FillerRecognizedWord> words(const std::filesystem::path&, std::int64_t,
                                                           const std::string&,
                                                           const AutopilotCore::PipelineCancellation&,
                                                           const std::function<void(double)>&) override {
        // Availability is refused first, so asking for words would be a mistake of the caller and
        // fails loudly.
        throw std::runtime_error("not used");
    }
};

// Follows the reason of the failed step and begins with a space, so the test puts the full stop of
// the reason in front of it.
constexpr const char* takenBack =
    " Der ganze Sammelauftrag wurde zurückgenommen; das Projekt ist wie vorher.";

} // namespace

TEST_F(HostAnalyses, ABatchRunsEachStepOnTheLastOnesResultAndCommitsAsOneUndoStep) {
    // Kept to show that planning works on a copy and that one undo takes back all steps.
    const Session before = store->session();
    // Two steps that change the session and one that measures it, so the plan has to tell them
    // apart.
    const std::string batch =
        "{\"steps\":[{\"action\":\"audio.normalize\",\"input\":{\"clipIDs\":[\"" + hostClip.text() + "\",\"" +
        guestClip.text() +
        "\"]}},{\"action\":\"audio.detect_pauses\"},{\"action\":\"audio.analyze_loudness\"}]}";
    Answer started = run("edit.plan_sequence", batch);
    EXPECT_EQ(started.job().message, "Sammelauftrag mit 3 Schritten wird lokal vorbereitet …");
    const Commands::Job analysed = ended(started);
    ASSERT_EQ(analysed.state, CommandJobState::succeeded) << analysed.message;
    ASSERT_TRUE(analysed.sequence);
    std::vector<std::string> states;
    for (const auto& step : *analysed.sequence)
        states.push_back(step.state);
    // A measuring step counts as a report, not as a change, which is why the message below speaks
    // of two steps and not three.
    EXPECT_EQ(states, (std::vector<std::string>{"changes", "changes", "report"}));
    EXPECT_EQ((*analysed.sequence)[1].cutCount, 2);
    EXPECT_EQ(analysed.message,
              "Plan bereit: 2 Schritte als ein Rückgängig-Schritt: Normalisieren → Pausen kürzen "
              "· 2 Schnitte. edit_commit bittet den User um Bestätigung.");
    // The loudness is that of the mix after both steps: louder than before, and shorter.
    ASSERT_TRUE(analysed.loudness);
    auto plan = host->work().plan(analysed.plan->planID);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->title, "Sammelauftrag");
    // The second note explains that the measuring step is not repeated on commit.
    ASSERT_EQ(plan->notes.size(), 2u);
    EXPECT_TRUE(plan->notes[1].ends_with(") misst nur das Ergebnis der Schritte davor; er läuft nicht mit."))
        << plan->notes[1];
    // Two gains from the first step and two cuts from the second, listed in the order of the
    // steps.
    ASSERT_EQ(plan->changes.size(), 4u);
    // Steps are counted from one, while the list of changes starts at zero.
    EXPECT_EQ(plan->changes[0].step, 1);
    EXPECT_EQ(plan->changes[3].step, 2);
    EXPECT_TRUE(plan->done.starts_with("Sammelauftrag: ")) << plan->done;
    EXPECT_EQ(store->session(), before);

    const auto undoBefore = undoCounts(*store).undoCount();
    const Commands::Job executed = commitAndConfirm(analysed);
    ASSERT_EQ(executed.state, CommandJobState::succeeded) << executed.message;
    EXPECT_TRUE(executed.execution->verified);
    // Two steps, but one entry on the undo stack.
    EXPECT_EQ(undoCounts(*store).undoCount(), undoBefore + 1);
    // The same gain as when normalising alone: the batch commits what the single analysis would
    // have planned.
    EXPECT_NEAR(store->session().tracks.at(1).clips.at(0).gainDB, 1.5, 1e-3);
    EXPECT_LT(store->session().duration(), before.duration());
    store->undo();
    EXPECT_EQ(store->session(), before);
}

// The first step works as planned and the second does not, so the test sees whether a step already
// applied is taken back too.
TEST_F(HostAnalyses, ABatchStepThatDiffersFromItsPlanTakesTheWholeBatchBack) {
    const Session before = store->session();
    const std::string batch = "{\"steps\":[{\"action\":\"audio.normalize\",\"input\":{\"clipIDs\":[\"" +
                              guestClip.text() + "\"]}},{\"action\":\"audio.detect_pauses\"}]}";
    const Commands::Job analysed = ended(run("edit.plan_sequence", batch));
    ASSERT_TRUE(analysed.plan) << analysed.message;
    auto plan = host->work().plan(analysed.plan->planID);
    // Changes the expectation in the stored plan itself. On commit the second step then gives a
    // result that no longer matches, as if the outcome had changed since planning.
    std::get<ExternalPlan::Sequence>(plan->work).steps.at(1).expected.title = "Anders";
    const auto undoBefore = undoCounts(*store).undoCount();
    const Commands::Job executed = commitAndConfirm(analysed);
    EXPECT_EQ(executed.state, CommandJobState::failed);
    EXPECT_TRUE(executed.message.starts_with("Schritt 2 („Pausen kürzen“) wich vom Plan ab"))
        << executed.message;
    EXPECT_TRUE(executed.message.ends_with(std::string(".") + takenBack)) << executed.message;
    EXPECT_EQ(store->session(), before);
    // The count did not move, so the first step has left no entry that the user could undo by
    // mistake.
    EXPECT_EQ(undoCounts(*store).undoCount(), undoBefore);
}

TEST_F(HostAnalyses, BatchRefusalsNameTheirStepAndStartNothing) {
    const Session before = store->session();
    const std::size_t jobs = host->work().jobs().size();
    // The first step is valid and the second gives a range without its start, so the refusal has
    // to point past the first.
    const std::string badRange =
        "{\"steps\":[{\"action\":\"audio.normalize\",\"input\":{\"clipIDs\":[\"" + guestClip.text() +
        "\"]}},{\"action\":\"audio.detect_pauses\",\"input\":{\"endFrames\":48000}}]}";
    Answer step2 = run("edit.plan_sequence", badRange);
    EXPECT_EQ(step2.code(), "invalid_parameter");
    EXPECT_EQ(step2.message(),
              "Schritt 2 („Pausen finden“): Ungültiger Parameter „startFrames“: startFrames und "
              "endFrames nur zusammen angeben.");
    ASSERT_TRUE(step2.response.error && step2.response.error->issues);
    // The path counts from zero like the JSON array, so steps[1] is the step that the message and
    // the details call 2.
    EXPECT_EQ(step2.response.error->issues->front().path, "steps[1].input.startFrames");
    ASSERT_TRUE(step2.response.error->details);
    EXPECT_EQ(step2.response.error->details->at("step"), "2");
    EXPECT_EQ(step2.response.error->details->at("action"), "audio.detect_pauses");

    // A commit inside a batch would bypass the confirmation of the batch's own plan, so it is
    // refused as not being a step.
    Answer commitStep = run("edit.plan_sequence", "{\"steps\":[{\"action\":\"edit.commit\"}]}");
    ASSERT_TRUE(commitStep.response.error) << commitStep.text;
    EXPECT_EQ(commitStep.response.error->details->at("reason"), "not_a_step");

    // No recognizer and no transcript: the filler step has no word protection.
    const std::string fillers =
        "{\"steps\":[{\"action\":\"audio.detect_fillers\",\"input\":{\"trackIDs\":[\"" + hostTrack.text() +
        "\"]}}]}";
    // Both sources of word protection are absent: no recognizer is connected and the session has
    // no transcript.
    assistant(*store).fillers.recognizer = nullptr;
    Answer unprotected = run("edit.plan_sequence", fillers);
    EXPECT_EQ(unprotected.code(), "invalid_parameter");
    // The sentence names the step, the cause, the track concerned and the step that would help.
    EXPECT_EQ(
        unprotected.message(),
        "Schritt 1 („Füllwörter finden“) braucht Wortschutz, damit Wörter nicht angeschnitten werden. Ohne "
        "Wortschutz: Keine Spracherkennung für Füllwörter angeschlossen. Für „Moderator“ gibt es kein "
        "Transkript. Einen Schritt transcript.generate vor audio.detect_fillers einfügen.");
    ASSERT_TRUE(unprotected.response.error && unprotected.response.error->issues);
    EXPECT_EQ(unprotected.response.error->issues->front(),
              (CommandIssue{"steps[0].action", "Braucht ein Transkript davor."}));
    // The same information for a program: which step lacks something, and the action that has to
    // come before it.
    EXPECT_EQ(*unprotected.response.error->details,
              (std::map<std::string, std::string>{
                  {"reason", "missing_dependency"}, {"step", "1"}, {"requires", "transcript.generate"}}));
    // Up to here each batch was refused while being checked, so no job was started for the steps
    // that would have been valid.
    EXPECT_EQ(host->work().jobs().size(), jobs);
    EXPECT_EQ(store->session(), before);

    // A recognizer that cannot work gives its own reason; an edit while it is asked makes the plan stale.
    auto recognizer = std::make_shared<RefusingRecognizer>();
    // The recognizer is now connected but unable to work, so its own reason replaces the sentence
    // about none being connected.
    assistant(*store).fillers.recognizer = recognizer;
    Answer ownReason = run("edit.plan_sequence", fillers);
    EXPECT_NE(ownReason.message().find(" Kein Sprachmodell für de-DE. Für „Moderator“"), std::string::npos)
        << ownReason.message();
    // Renames a track while the recognizer is being asked, which gives the store a new revision in
    // the middle of the check.
    recognizer->meanwhile = [&] {
        updateTrack(*store, hostTrack, "name", [](PodcastCore::Track& t) { t.name = "Neu"; });
    };
    std::string noWords = "{\"steps\":[{\"action\":\"audio.detect_fillers\",\"input\":{\"trackIDs\":[]}}]}";
    Answer changed = run("edit.plan_sequence", noWords);
    // The change is reported instead of the missing word protection, since the answer would
    // describe a project that no longer exists.
    EXPECT_EQ(changed.code(), "stale_revision") << changed.text;
    EXPECT_EQ(changed.message(), "Das Projekt hat sich während der Prüfung geändert. Bitte erneut planen.");
    // The new revision is given along, so the client knows which state to plan on.
    EXPECT_EQ(changed.response.error->details->at("revision"), std::to_string(store->sessionRevision()));
    EXPECT_EQ(host->work().jobs().size(), jobs);
}

// ---- transcript generation ----

namespace {

// English speech from espeak-ng as headerless mono float in the media folder; its frames, 0 on failure.
std::int64_t englishSpeech(const fs::path& media) {
    // The wave file is an intermediate step; the raw file is what an asset of the session can
    // refer to.
    const fs::path wav = media / "english.wav", raw = media / "english.f32";
    // sox brings the speech to 48000 frames a second, mono, 32-bit float, and adds half a second
    // of silence before it and one second after it.
    const std::string command =
        "espeak-ng -v en-us -w '" + wav.string() +
        "' 'the weather is very nice today. please call me in the morning' 2>/dev/null && sox '" +
        wav.string() + "' -r 48000 -c 1 -e floating-point -b 32 -t raw '" + raw.string() +
        "' pad 0.5 1 2>/dev/null";
    // The two commands are joined, so a failure or absence of either program ends here with 0.
    if (std::system(command.c_str()) != 0)
        return 0;
    fs::remove(wav);
    // Four bytes a frame, and the added silence is part of the length.
    return static_cast<std::int64_t>(fs::file_size(raw) / 4);
}

// Hears the words it was taught after reporting half its work; while `latched` it waits there until
// released or cancelled.
class TaughtSpeech final : public AutopilotCore::TranscriptionEngine {
  public:
    // Returned for whatever is asked, without looking at the request, so a test knows the exact
    // transcript in advance.
    std::vector<PodcastCore::TranscriptWord> words;
    // Both flags are atomic because the test sets and reads them while the engine runs on a worker
    // thread.
    std::atomic<bool> latched{false};
    std::atomic<bool> waiting{false};

    std::string name() const override { return "Gelernt · Test"; }
    bool usesCloud() const override { return false; }
    std::vector<PodcastCore::TranscriptWord>
    transcribe(const AutopilotCore::TranscriptionRequest& request,
               const AutopilotCore::PipelineCancellation& cancel,
               const AutopilotCore::FractionCallback& progress) override {
        // Both entry points go through the same code, so the latch works whichever one is called.
        return transcribeWithReport(request, cancel, progress).words;
    }
    PodcastCore::TranscriptionResult
    transcribeWithReport(const AutopilotCore::TranscriptionRequest&,
                         const AutopilotCore::PipelineCancellation& cancel,
                         const AutopilotCore::FractionCallback& progress) override {
        // Reported before the latch, so a test that sees the engine waiting can expect the
        // progress at exactly half.
        progress(0.5);
        // Polls both the latch and the token, so a cancellation ends the wait even if the test
        // never releases the latch.
        while (latched && !cancel.isCancelled()) {
            waiting = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        waiting = false;
        // Ends a cancelled call here; without it the words would be returned as if the run had
        // finished.
        cancel.check();
        return {words, {}};
    }
};

bool noWorkLeft(const fs::path& root) {
    // Either no work folder was made or it was emptied again. The existence is asked first because
    // is_empty throws for a path that does not exist.
    return !fs::exists(root / "TranscriptionWork") || fs::is_empty(root / "TranscriptionWork");
}

} // namespace

// Goes through the real recognizer, so the checks avoid its exact words and compare the parts of
// the report with each other and with the session.
TEST_F(HostAnalyses, EnglishSpeechIsTranscribedOnTheDeviceAndInstalledAsOneUndoStep) {
    if (!fs::exists("/usr/share/pocketsphinx/model/en-us/en-us.lm.bin"))
        GTEST_SKIP() << "pocketsphinx-en-us fehlt";
    const fs::path root = store->workRoot();
    const std::int64_t length = englishSpeech(root / "Media");
    // Catches the 0 of a failed synthesis as well as a recording of a second or less.
    ASSERT_GT(length, 48000);
    Session session = store->session();
    const Base::UUID asset = Base::UUID::random();
    session.assets.mutableItems().push_back(
        PodcastCore::AudioAsset::make(asset, "english.f32", "Englisch", length, 1, {}));
    // Replaces the host's clip under its old id, so the request can go on naming the host track.
    session.tracks.mutableItems().at(0).clips = std::vector<PodcastCore::Clip>{
        PodcastCore::Clip::make(hostClip, asset, "Englisch", 0, 0, length, 0, 0, 0)};
    store->setSession(session);
    // The recognizer's model is English, so the language has to be set to match before the job
    // starts.
    transcription(*store).setLocale("en-US");
    // The other microphones' noise bursts are not this speaker's bleed; the words stay whole.
    transcription(*store).setSuppressBleed(false);
    const Session before = store->session();
    const std::string input = "{\"trackIDs\":[\"" + hostTrack.text() + "\"]}";

    Answer started = run("transcript.generate", input);
    EXPECT_EQ(started.job().message, "Transkript für 1 Spur wird lokal erstellt …");
    const Commands::Job analysed = ended(started);
    ASSERT_EQ(analysed.state, CommandJobState::succeeded) << analysed.message;
    ASSERT_TRUE(analysed.transcript && analysed.plan) << analysed.message;
    const auto& report = *analysed.transcript;
    EXPECT_EQ(report.engine, "pocketsphinx · On-Device");
    EXPECT_EQ(report.locale, "en-US");
    ASSERT_EQ(report.tracks.size(), 1u);
    EXPECT_EQ(report.tracks[0].trackName, "Moderator");
    // More than none is all that can be asked here, because the number of recognised words depends
    // on the installed model.
    EXPECT_GT(report.segments, 0);
    EXPECT_EQ(report.tracks[0].segments, report.segments);
    auto plan = host->work().plan(analysed.plan->planID);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->title, "Transkript übernehmen");
    EXPECT_EQ(plan->risk, PlanRisk::low); // nothing transcribed before
    // Compared up to "Textsegment" without an ending, which fits one segment as well as several.
    EXPECT_TRUE(plan->summary.starts_with("Transkript für 1 Spur übernehmen · " +
                                          std::to_string(report.segments) + " Textsegment"))
        << plan->summary;
    ASSERT_EQ(plan->changes.size(), 1u);
    EXPECT_EQ(plan->changes[0].kind, "transcript");
    EXPECT_TRUE(plan->changes[0].description.starts_with("„Moderator“: ")) << plan->changes[0].description;
    EXPECT_EQ(plan->notes.front(), "Lokal erkannt mit pocketsphinx · On-Device (en-US). Der Text bleibt in "
                                   "Brisolette Pro; er steht danach im Transkript-Editor.");
    // The transcript exists in the report and the plan so far, not in the session.
    EXPECT_EQ(store->session(), before);

    const auto undoBefore = undoCounts(*store).undoCount();
    const Commands::Job executed = commitAndConfirm(analysed);
    ASSERT_EQ(executed.state, CommandJobState::succeeded) << executed.message;
    EXPECT_TRUE(executed.execution->verified);
    EXPECT_EQ(undoCounts(*store).undoCount(), undoBefore + 1);
    // The fixture's session had no transcript, so this one came from the commit.
    ASSERT_EQ(store->session().sourceTranscripts.size(), 1u);
    EXPECT_EQ(store->session().sourceTranscripts[0].engine, "pocketsphinx · On-Device");
    // Each installed word is one segment of the report, so nothing was lost between analysis and
    // commit.
    EXPECT_EQ(static_cast<std::int64_t>(store->session().sourceTranscripts[0].words.size()), report.segments);
    // The intermediate files of the recognition are gone after the job.
    EXPECT_TRUE(noWorkLeft(root));

    // The same speech heard again changes nothing, though every run names its words anew.
    const Commands::Job again = ended(run("transcript.generate", input));
    ASSERT_EQ(again.state, CommandJobState::succeeded) << again.message;
    // The comparison has to be made by content, as the ids of the words differ from run to run.
    EXPECT_EQ(again.message, "Das Transkript ist unverändert. Nichts zu ändern.");
    EXPECT_FALSE(again.plan);
    ASSERT_TRUE(again.transcript);
    EXPECT_EQ(again.transcript->segments, report.segments);

    // One undo is enough: the second run had nothing to commit and added no step.
    store->undo();
    EXPECT_EQ(store->session(), before);
}

TEST_F(HostAnalyses, TranscriptRefusalsComeBeforeAnyJobAndTouchNothing) {
    // A random id that belongs to no track of the session.
    const Base::UUID unknown = Base::UUID::random();
    // The fourth track exists but has no clips, which is refused for a different reason than an
    // unknown id.
    const Base::UUID empty = store->session().tracks.at(3).id;
    // Builds the request from ids: a comma goes before each id but the first, so an empty list
    // stays valid JSON.
    auto list = [](const std::vector<Base::UUID>& ids) {
        std::string out;
        for (const auto& id : ids)
            out += (out.empty() ? "\"" : ",\"") + id.text() + "\"";
        return "{\"trackIDs\":[" + out + "]}";
    };
    // The issue holds the bare reason, while the message may put the name of the parameter in
    // front of it.
    struct Case {
        std::string input;
        std::string message;
        std::string issue;
    };
    const std::string missing = "Die Audiospur " + unknown.text() + " gibt es nicht.";
    const std::vector<Case> cases{
        {"{\"trackIDs\":[]}", "Keine Audiospur mit Clips zum Transkribieren.", "Keine Spur mit Clips."},
        // Every id is looked up before the repeat is noticed.
        {list({hostTrack, hostTrack, unknown}), "Ungültiger Parameter „trackIDs“: " + missing, missing},
        {list({hostTrack, hostTrack}), "Ungültiger Parameter „trackIDs“: Jede Spur nur einmal angeben.",
         "Jede Spur nur einmal angeben."},
        {list({empty}), "Zum Transkribieren braucht jede gewählte Spur Audioclips.",
         "Zum Transkribieren braucht jede gewählte Spur Audioclips."},
    };
    const Session before = store->session();
    const std::size_t jobs = host->work().jobs().size();
    // With a working engine connected, the refusals below can only come from the tracks and not
    // from a lack of speech recognition.
    transcription(*store).engine = std::make_shared<TaughtSpeech>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        Answer a = run("transcript.generate", c.input);
        EXPECT_EQ(a.code(), "invalid_parameter") << a.text;
        EXPECT_EQ(a.message(), c.message);
        ASSERT_TRUE(a.response.error && a.response.error->issues) << a.text;
        EXPECT_EQ(a.response.error->issues->front(), (CommandIssue{"trackIDs", c.issue}));
    }

    // The app's own run is under way.
    transcription(*store).setIsRunning(true);
    Answer busy = run("transcript.generate");
    EXPECT_EQ(busy.code(), "busy");
    EXPECT_EQ(busy.message(), "In Brisolette Pro läuft gerade eine Transkription. Danach erneut versuchen.");
    // Cleared again, or the requests below would be answered with busy and never reach the
    // question of the language.
    transcription(*store).setIsRunning(false);

    // German on the device needs the user's whisper.cpp model; alone and as a batch step.
    transcription(*store).engine.reset();
    transcription(*store).setLocale("de-DE");
    // The expected text is asked from the same engine with the same settings, so the test holds no
    // copy of a sentence that may change.
    const auto reason =
        Platform::LocalSpeechEngine(Platform::LocalSpeechEngine::optionsFor("de-DE", &store->settingsStore()))
            .unavailable("de-DE");
    ASSERT_TRUE(reason);
    // The client reads the app's name of the models folder, not its path.
    const std::string folder =
        "Modellordner „" + Platform::LocalSpeechEngine::defaultModelFolder().string() + "“";
    // The position is used for the replacement below, so the folder has to be found first.
    ASSERT_NE(reason->find(folder), std::string::npos) << *reason;
    // Swaps the folder with its path for the general name and leaves the rest of the sentence as
    // it is.
    const std::string told =
        std::string(*reason).replace(reason->find(folder), folder.size(), "Modellordner der App");
    Answer german = run("transcript.generate");
    EXPECT_EQ(german.code(), "not_available") << german.text;
    EXPECT_EQ(german.message(), told);
    ASSERT_TRUE(german.response.error->details);
    EXPECT_EQ(*german.response.error->details,
              (std::map<std::string, std::string>{{"reason", "speech_unavailable"}}));
    // Inside a batch the same sentence gets the step in front, and the details gain the step's
    // number and action.
    Answer step = run("edit.plan_sequence", "{\"steps\":[{\"action\":\"transcript.generate\"}]}");
    EXPECT_EQ(step.message(), "Schritt 1 („Transkript erstellen“): " + told);
    EXPECT_EQ(*step.response.error->details,
              (std::map<std::string, std::string>{
                  {"reason", "speech_unavailable"}, {"step", "1"}, {"action", "transcript.generate"}}));

    // Neither the tracks, the running transcription nor the missing model led to a job.
    EXPECT_EQ(host->work().jobs().size(), jobs);
    EXPECT_EQ(store->session(), before);
}

TEST_F(HostAnalyses, ABatchTranscribesBeforeItsFillerStepOnTheWorkingCopy) {
    const auto& made = AnalysisRecordings::made();
    // Only the speaker speaks; the studio track's silence gives the sync step a second clip.
    Session session = store->session();
    // The id of the speech clip is kept because two steps of the batch name the clip, not its
    // track.
    const Base::UUID asset = Base::UUID::random(), speech = Base::UUID::random();
    session.assets.mutableItems().push_back(
        PodcastCore::AudioAsset::make(asset, "speech.f32", "Sprache", 7 * 48000, 1, {}));
    for (auto& track : session.tracks.mutableItems())
        track.clips = std::vector<PodcastCore::Clip>{};
    session.tracks.mutableItems().at(0).name = "Sprecher";
    session.tracks.mutableItems().at(0).clips.mutableItems().push_back(
        PodcastCore::Clip::make(speech, asset, "Sprache", 0, 0, 7 * 48000, 0, 0, 0));
    // The asset at index 2 is the fixture's silence; reusing the guest's id lets the batch below
    // name this clip.
    session.tracks.mutableItems().at(1).clips.mutableItems().push_back(
        PodcastCore::Clip::make(guestClip, session.assets.at(2).id, "Raum", 0, 0, 96000, 0, 0, 0));
    store->setSession(session);
    const Session before = store->session();
    auto engine = std::make_shared<TaughtSpeech>();
    // The engine hears exactly the words of the layout, so the protected places are known although
    // the session has no transcript yet.
    for (const auto& [range, text] : made.words)
        engine->words.push_back({Base::UUID::random(), text, range.lower, range.upper, 0.9});
    transcription(*store).engine = engine;
    // Keeps the taught words whole; the check on the number of segments depends on it.
    transcription(*store).setSuppressBleed(false);
    // Without a recognizer the transcript made by the earlier step is the only thing that can
    // protect words.
    assistant(*store).fillers.recognizer = nullptr;
    const std::string speaker = "{\"trackIDs\":[\"" + hostTrack.text() + "\"]}";
    const std::string studio = "{\"trackIDs\":[\"" + studioTrack.text() + "\"]}";

    // A transcript of another track leaves the speaker without word protection.
    Answer uncovered =
        run("edit.plan_sequence", "{\"steps\":[{\"action\":\"transcript.generate\",\"input\":" + studio +
                                      "},{\"action\":\"audio.detect_fillers\"}]}");
    EXPECT_EQ(uncovered.code(), "invalid_parameter") << uncovered.text;
    EXPECT_NE(uncovered.message().find("Für „Sprecher“"), std::string::npos) << uncovered.message();
    // The studio track will have a transcript by then, so naming it as unprotected would be wrong.
    EXPECT_EQ(uncovered.message().find("„Studio“"), std::string::npos) << uncovered.message();
    EXPECT_EQ(uncovered.response.error->details->at("reason"), "missing_dependency");

    // The order matters: the filler step comes last because it needs the transcript made by the
    // step before it.
    const std::string batch =
        "{\"steps\":[{\"action\":\"audio.synchronize\",\"input\":{\"clipIDs\":[\"" + speech.text() + "\",\"" +
        guestClip.text() + "\"]}},{\"action\":\"audio.normalize\",\"input\":{\"clipIDs\":[\"" +
        speech.text() + "\"]}},{\"action\":\"transcript.generate\",\"input\":" + speaker +
        "},{\"action\":\"audio.detect_fillers\",\"input\":" + speaker + "}]}";
    // Set before the start, so the engine is sure to stop in the middle of the third step.
    engine->latched = true;
    Answer started = run("edit.plan_sequence", batch);
    ASSERT_FALSE(started.response.error) << started.text;
    auto job = host->work().job(started.job().jobID);
    // Half of the third of four steps is five eighths of the batch.
    ASSERT_TRUE(runUntil([&] { return engine->waiting && job->progress == 0.625; }, std::chrono::seconds(60)))
        << job->message << " " << job->progress.value_or(-1);
    // The message follows the running step, counted from one as in the refusals.
    EXPECT_EQ(job->message, "Schritt 3 von 4: Transkript erstellen …");
    // Lets the transcript step finish and the filler step begin.
    engine->latched = false;
    const Commands::Job analysed = ended(started);
    ASSERT_EQ(analysed.state, CommandJobState::succeeded) << analysed.message;
    ASSERT_TRUE(analysed.plan && analysed.sequence && analysed.transcript) << analysed.message;
    ASSERT_EQ(analysed.sequence->size(), 4u);
    // Index 2 is the third step. The first, the synchronisation against pure silence, is not
    // checked for a state of its own.
    EXPECT_EQ((*analysed.sequence)[2].state, "changes");
    EXPECT_EQ((*analysed.sequence)[3].state, "changes") << (*analysed.sequence)[3].summary;
    EXPECT_EQ((*analysed.sequence)[3].cutCount, static_cast<std::int64_t>(made.fillers.size()));
    EXPECT_NE(
        analysed.message.find("Normalisieren → Transkript übernehmen → Füllwörter entfernen · 2 Schnitte"),
        std::string::npos)
        << analysed.message;
    // One segment for each taught word.
    EXPECT_EQ(analysed.transcript->segments, static_cast<std::int64_t>(made.words.size()));
    // The filler step protected the words the transcript step had just installed.
    auto plan = host->work().plan(analysed.plan->planID);
    // The plan lists the changes of all steps together, so those of the filler step are picked out
    // by their number.
    std::vector<Commands::PlanChange> cuts;
    for (const auto& change : plan->changes)
        if (change.step == 4)
            cuts.push_back(change);
    ASSERT_EQ(cuts.size(), made.fillers.size());
    for (const auto& cut : cuts)
        for (const auto& [word, text] : made.words)
            EXPECT_TRUE(*cut.endFrames <= word.lower || *cut.startFrames >= word.upper) << text;
    // The transcript counts as one of the session although the session itself does not have it
    // yet: the step saw the working copy.
    EXPECT_EQ((*analysed.sequence)[3].notes.front(),
              "Wortschutz: Transkript der Session. Ohne lokale Spracherkennung.");
    // The working copy was changed four times over, the real session not at all.
    EXPECT_EQ(store->session(), before);

    const auto undoBefore = undoCounts(*store).undoCount();
    const Commands::Job executed = commitAndConfirm(analysed);
    ASSERT_EQ(executed.state, CommandJobState::succeeded) << executed.message;
    EXPECT_TRUE(executed.execution->verified);
    // Four steps, one of them a new transcript, and still one entry to undo.
    EXPECT_EQ(undoCounts(*store).undoCount(), undoBefore + 1);
    ASSERT_EQ(store->session().sourceTranscripts.size(), 1u);
    // The name of the test engine shows that the installed transcript is the one made during
    // planning.
    EXPECT_EQ(store->session().sourceTranscripts[0].engine, "Gelernt · Test");
    EXPECT_LT(store->session().duration(), before.duration());
    store->undo();
    EXPECT_EQ(store->session(), before);
}

TEST_F(HostAnalyses, ACancelledTranscriptStopsInsideItsFirstTrackAndKeepsTheEarlierOne) {
    Session session = store->session();
    // Refers into the local copy of the session and is read before that copy is handed to the
    // store.
    const auto& hostClipRecord = session.tracks.at(0).clips.at(0);
    // An earlier transcript for the host's recording, so the test can see whether a cancelled run
    // touches what is already there.
    session.sourceTranscripts.mutableItems().push_back(PodcastCore::AssetTranscript::make(
        hostClipRecord.assetID, "Früher", "de-DE", {{Base::UUID::random(), "früher", 0, 4800, 0.9}}, false,
        {}, hostTrack));
    store->setSession(session);
    const Session before = store->session();
    auto engine = std::make_shared<TaughtSpeech>();
    // Holds the engine inside the first track, so the cancellation arrives while work is really
    // under way.
    engine->latched = true;
    transcription(*store).engine = engine;
    transcription(*store).setSuppressBleed(false);

    Answer started = run("transcript.generate",
                         "{\"trackIDs\":[\"" + hostTrack.text() + "\",\"" + studioTrack.text() + "\"]}");
    EXPECT_EQ(started.job().message, "Transkript für 2 Spuren wird lokal erstellt …");
    // The live record is needed here, because the wait below watches its progress change.
    auto job = jobOf(started);
    ASSERT_TRUE(job);
    // Half of the first of two tracks is a quarter of the job.
    ASSERT_TRUE(runUntil([&] { return engine->waiting && job->progress == 0.25; }))
        << job->progress.value_or(-1);
    // The latch stays closed; the engine gets out of its wait through the cancellation token
    // alone.
    Answer cancel = run("jobs.cancel", "{\"jobID\":\"" + job->id.text() + "\"}");
    EXPECT_EQ(cancel.job().state, CommandJobState::cancelled);
    const Commands::Job stopped = ended(started);
    EXPECT_EQ(stopped.state, CommandJobState::cancelled);
    EXPECT_FALSE(stopped.plan);
    // Comparing the whole session covers the earlier transcript as well as clips and tracks.
    EXPECT_EQ(store->session(), before);
    // A cancelled run has to clear its intermediate files just like a finished one.
    EXPECT_TRUE(noWorkLeft(store->workRoot()));
    // The slot is free again once the work has returned.
    engine->latched = false;
    // Asks for the studio track, which the cancelled job never reached, and succeeds where a taken
    // slot would answer with busy.
    const Commands::Job next =
        ended(run("transcript.generate", "{\"trackIDs\":[\"" + studioTrack.text() + "\"]}"));
    EXPECT_EQ(next.state, CommandJobState::succeeded) << next.message;
}
