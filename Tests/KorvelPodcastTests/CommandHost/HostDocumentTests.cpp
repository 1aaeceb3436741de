// Whole sessions and files through the host, on real session folders: session.list, save and open after
// confirmation (with their refusals and the bounded, stoppable open wait), and export.start into
// "Bounced Files" with media made by sox and ffmpeg, read back by ffprobe and python3.

#include "KorvelPodcast/CommandHost/CommandAPIHost.hpp"
#include "KorvelPodcast/Displays/AudioExportDisplay.hpp"
#include "KorvelPodcast/Displays/RecentSessions.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcast/Video/VideoExportViews.hpp"
#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcastTests/CommandHost/HostFixture.hpp"
#include "KorvelPodcastTests/Lifecycle/SessionFixture.hpp"
#include "KorvelPodcastTests/Support/Sessions.hpp"
#include "Support/CommandOutput.hpp"
#include "Support/Python.hpp"
#include "Support/TestPaths.hpp"
#include "Support/VideoFixtures.hpp"

#include <filesystem>
#include <future>

using namespace AppTest;
using namespace CommandAPI;
using PodcastCore::Session;
namespace fs = std::filesystem;

namespace {

std::string probe(const std::string& file, const std::string& entries) {
    std::string out =
        TestSupport::commandOutput("ffprobe -v error -show_entries " + entries + " -of default=nw=1:nk=1 " +
                                   TestSupport::shellWord(file) + " 2>&1");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

} // namespace

class HostDocuments : public HostTestOf<SessionTest> {
  protected:
    void SetUp() override {
        makeSessionStore();
        attach(*store);
    }

    // A folder session of one second of sox sine on the first track; its document.
    std::string session(const std::string& title, const std::string& folder) {
        Session s = sessionWithClips();
        s.title = title;
        std::string document = folderSession(s, folder);
        for (const auto& asset : s.assets)
            EXPECT_EQ(TestSupport::run("sox -n -t raw -r 48000 -c 1 -e floating-point -b 32 " +
                                       TestSupport::shellWord(PodcastCore::SessionPaths::media(folder) + "/" +
                                                              asset.filename) +
                                       " synth 1 sine 440 vol 0.3"),
                      0);
        return document;
    }
    void edit() {
        Session s = store->session();
        s.masterDB = -3;
        ASSERT_TRUE(store->commit(s, {}));
        ASSERT_TRUE(store->dirty());
    }
    std::string sessionOpen(const Base::UUID& id) { return "{\"sessionID\":\"" + id.text() + "\"}"; }
    std::string bounced() { return store->workRoot() + "/Bounced Files"; }
    std::vector<std::string> bouncedFiles() {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& e : fs::directory_iterator(bounced(), ignored))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(HostDocuments, ListSaveAndOpenAfterConfirmation) {
    const std::string second = session("Zweite", documents + "/Zweite");
    const std::string first = session("Erste", documents + "/Erste");
    openAndWait(second);
    openAndWait(first);
    auto listed = Commands::SessionList::Output::fromJSON(*run("session.list").response.output);
    ASSERT_EQ(listed.sessions.size(), 2u);
    EXPECT_EQ(listed.sessions[0].documentName, "Erste.brx");
    EXPECT_TRUE(listed.sessions[0].open);
    EXPECT_FALSE(listed.sessions[1].open);
    EXPECT_TRUE(listed.sessions[1].available);
    const Base::UUID secondID = listed.sessions[1].sessionID;

    // Nothing to save: a finished job and no window.
    auto clean = run("session.save");
    EXPECT_EQ(clean.job().state, CommandJobState::succeeded);
    EXPECT_EQ(clean.job().message,
              "„Erste.brx“ hat keine ungesicherten Änderungen. Nichts zu sichern und nichts zu bestätigen.");
    EXPECT_EQ(approvals, 0);

    edit();
    auto unsaved = run("session.open", sessionOpen(secondID));
    EXPECT_EQ(unsaved.code(), "busy");
    EXPECT_NE(unsaved.text.find("unsaved_changes"), std::string::npos);
    // The open session itself is "already open", unsaved changes or not.
    auto same = run("session.open", sessionOpen(listed.sessions[0].sessionID));
    EXPECT_EQ(same.job().state, CommandJobState::succeeded);
    EXPECT_EQ(same.job().message, "„Erste“ ist bereits geöffnet. Nichts zu tun.");

    auto save = run("session.save");
    ASSERT_EQ(save.job().state, CommandJobState::awaitingConfirmation) << save.text;
    EXPECT_EQ(run("session.save").job().jobID, save.job().jobID);
    EXPECT_EQ(approvals, 1);
    auto saved = confirmWaiting();
    ASSERT_EQ(saved.state, CommandJobState::succeeded) << saved.message;
    EXPECT_EQ(saved.message, "Session gesichert: Erste.brx · geprüft.");
    EXPECT_EQ(studioStatus(*store).status(), "Externe KI: Session gesichert · Erste.brx.");
    EXPECT_FALSE(store->dirty());
    EXPECT_EQ(
        TestSupport::runPython("import json,sys; print(json.load(open(sys.argv[1]))['masterDB'])", {first})
            .output,
        "-3\n");

    const Base::UUID before = store->documentID();
    auto open = run("session.open", sessionOpen(secondID));
    ASSERT_EQ(open.job().state, CommandJobState::awaitingConfirmation) << open.text;
    EXPECT_EQ(run("session.open", sessionOpen(secondID)).job().jobID, open.job().jobID);
    ASSERT_EQ(waiting()->changes.size(), 1u);
    EXPECT_EQ(waiting()->changes[0].description, "„Zweite“ (Zweite.brx) öffnen · ersetzt „Erste“ im Fenster");
    auto opened = confirmWaiting();
    ASSERT_EQ(opened.state, CommandJobState::succeeded) << opened.message;
    EXPECT_EQ(store->session().title, "Zweite");
    EXPECT_NE(store->documentID(), before);
    ASSERT_TRUE(opened.execution);
    EXPECT_EQ(opened.execution->revision, store->sessionRevision());
    EXPECT_FALSE(opened.execution->undoAvailable);
}

TEST_F(HostDocuments, SessionRefusalsNameTheirReason) {
    // Never saved.
    startup(*store).setSessionReady(true);
    auto never = run("session.save");
    EXPECT_EQ(never.code(), "not_available");
    EXPECT_NE(never.text.find("no_document"), std::string::npos);

    const std::string gone = session("Weg", documents + "/Weg");
    openAndWait(gone);
    const std::string here = session("Hier", documents + "/Hier");
    openAndWait(here);
    fs::rename(documents + "/Weg", documents + "/Weg verschoben");
    auto listed = Commands::SessionList::Output::fromJSON(*run("session.list").response.output);
    ASSERT_EQ(listed.sessions.size(), 2u);
    EXPECT_FALSE(listed.sessions[1].available);
    auto missing = run("session.open", sessionOpen(listed.sessions[1].sessionID));
    EXPECT_EQ(missing.code(), "not_available");
    EXPECT_NE(missing.text.find("unavailable"), std::string::npos);
    auto unknown = run("session.open", sessionOpen(Base::UUID::random()));
    EXPECT_EQ(unknown.code(), "invalid_parameter");
    EXPECT_EQ(unknown.message(),
              "Ungültiger Parameter „sessionID“: Diese Session steht nicht in der Liste der App. "
              "session_list nennt die möglichen.");
    EXPECT_FALSE(waiting());
}

TEST_F(HostDocuments, AnOpenThatHangsEndsAtItsLimitOrWhenStopped) {
    const std::string other = session("Andere", documents + "/Andere");
    openAndWait(other);
    const std::string here = session("Hier", documents + "/Hier");
    openAndWait(here);
    const Base::UUID otherID = store->recentSessions().entries()[1].id;
    for (bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stopped" : "at the limit");
        host->openWaitLimitMs = stop ? 600'000 : 300;
        ASSERT_TRUE(run("session.open", sessionOpen(otherID)).response.ok);
        // The store stays busy while the only worker, which would load the session, is held.
        std::promise<void> gate;
        std::shared_future<void> held = gate.get_future().share();
        workers.pool.setMaxThreadCount(1);
        workers.pool.start([held] { held.wait(); });
        auto plan = waiting();
        auto job = host->work().job(plan->confirmation);
        host->confirm(plan->id);
        ASSERT_EQ(job->state, CommandJobState::executing);
        if (stop) {
            auto cancel = run("jobs.cancel", "{\"jobID\":\"" + job->id.text() + "\"}");
            EXPECT_TRUE(cancel.response.ok) << cancel.text;
        }
        ASSERT_TRUE(runUntil([&] { return isFinal(job->state); }, std::chrono::seconds(20)));
        EXPECT_EQ(job->state, CommandJobState::failed);
        EXPECT_EQ(job->message, "Die Session wurde nicht geöffnet.");
        EXPECT_FALSE(waiting());
        gate.set_value();
        ASSERT_TRUE(settle());
        workers.pool.setMaxThreadCount(2);
        // Whatever the store did afterwards, the next open starts from the session it holds.
        if (store->session().title == "Andere")
            openAndWait(here);
    }
}

TEST_F(HostDocuments, AudioExportWritesIntoBouncedFilesWithTheNextFreeNumber) {
    openAndWait(session("Folge", documents + "/Folge"));
    auto asked = run(
        "export.start",
        R"({"kind":"audio","audio":{"format":"wav","sampleRate":48000,"bitDepth":24,"channels":"stereo"}})");
    ASSERT_EQ(asked.job().state, CommandJobState::awaitingConfirmation) << asked.text;
    EXPECT_EQ(waiting()->summary.rfind("Audio exportieren: „Folge.wav“ · WAV", 0), 0u) << waiting()->summary;
    auto wav = confirmWaiting();
    ASSERT_EQ(wav.state, CommandJobState::succeeded) << wav.message;
    ASSERT_TRUE(wav.execution);
    EXPECT_EQ(wav.execution->files, std::optional(std::vector<std::string>{"Folge.wav"}));
    EXPECT_EQ(studioStatus(*store).status(), "Externe KI: " + wav.execution->summary + ".");
    // " · geprüft" only when the delivery check passed.
    const bool passed = wav.execution->summary.find("bestanden") != std::string::npos ||
                        wav.execution->summary.find("Hinweis") != std::string::npos;
    EXPECT_EQ(wav.message.find(" · geprüft") != std::string::npos, passed) << wav.message;
    EXPECT_EQ(probe(bounced() + "/Folge.wav", "stream=codec_name,sample_rate,channels"),
              "pcm_s24le\n48000\n2");

    // Folge.mp3 and Folge.2.mp3 taken: the next is Folge.3.mp3.
    TestSupport::writeFile(bounced() + "/Folge.mp3", "belegt");
    TestSupport::writeFile(bounced() + "/Folge.2.mp3", "belegt");
    audioExport(*store).setVerifyExport(false);
    ASSERT_TRUE(
        run("export.start", R"({"kind":"audio","audio":{"format":"mp3","bitrateKbps":192}})").response.ok);
    EXPECT_EQ(waiting()->notes[1],
              "Die Exportkontrolle ist im Exportdialog ausgeschaltet: keine Prüfung der fertigen Datei.");
    auto mp3 = confirmWaiting();
    ASSERT_EQ(mp3.state, CommandJobState::succeeded) << mp3.message;
    EXPECT_EQ(mp3.execution->summary, "Exportiert: Folge.3.mp3");
    EXPECT_EQ(mp3.message, "Exportiert: Folge.3.mp3.");
    EXPECT_EQ(probe(bounced() + "/Folge.3.mp3", "stream=codec_name"), "mp3");
    EXPECT_EQ(TestSupport::commandOutput("cat " + TestSupport::shellWord(bounced() + "/Folge.2.mp3")),
              "belegt");

    // Folge.wav and Folge.2.wav taken: the plan names Folge.3.wav; when another writer takes that name
    // before the run, the run writes the next one and leaves the other file alone.
    TestSupport::writeFile(bounced() + "/Folge.2.wav", "belegt");
    ASSERT_TRUE(run("export.start", R"({"kind":"audio","audio":{"format":"wav"}})").response.ok);
    EXPECT_EQ(waiting()->done, "Exportiert: Folge.3.wav");
    TestSupport::writeFile(bounced() + "/Folge.3.wav", "fremd");
    auto next = confirmWaiting();
    ASSERT_EQ(next.state, CommandJobState::succeeded) << next.message;
    EXPECT_EQ(next.execution->files, std::optional(std::vector<std::string>{"Folge.4.wav"}));
    EXPECT_EQ(TestSupport::commandOutput("cat " + TestSupport::shellWord(bounced() + "/Folge.3.wav")),
              "fremd");
    EXPECT_EQ(probe(bounced() + "/Folge.4.wav", "stream=codec_name"), "pcm_s24le");
}

TEST_F(HostDocuments, AStoppedExportWritesNoFile) {
    openAndWait(session("Folge", documents + "/Folge"));
    ASSERT_TRUE(run("export.start", R"({"kind":"audio","audio":{"format":"wav"}})").response.ok);
    auto plan = waiting();
    auto job = host->work().job(plan->confirmation);
    host->confirm(plan->id);
    ASSERT_EQ(job->state, CommandJobState::executing);
    EXPECT_TRUE(job->progress); // the follower's first pass
    host->stopExecution(plan->id);
    ASSERT_TRUE(runUntil([&] { return isFinal(job->state); }, std::chrono::seconds(60)));
    EXPECT_EQ(job->state, CommandJobState::cancelled);
    EXPECT_EQ(job->message, "Export abgebrochen; keine Datei geschrieben.");
    EXPECT_EQ(bouncedFiles(), std::vector<std::string>{});
}

TEST_F(HostDocuments, ExportRefusalsTouchNothing) {
    openAndWait(session("Folge", documents + "/Folge"));
    const Session before = store->session();
    const auto undo = undoCounts(*store).undoCount();
    struct Case {
        const char* what;
        std::string input;
        std::string code;
        std::string message;
    } cases[] = {
        {"a third kind", R"({"kind":"podcast"})", "invalid_parameter", "Erlaubt: audio, video."},
        {"video with an audio object", R"({"kind":"video","audio":{}})", "invalid_parameter",
         "Nur bei kind audio."},
        {"no video", R"({"kind":"video"})", "invalid_parameter",
         "Die Session hat kein Video zum Exportieren."},
        {"audio with a video object", R"({"kind":"audio","video":{}})", "invalid_parameter",
         "Nur bei kind video."},
        {"a bit rate for WAV", R"({"kind":"audio","audio":{"format":"wav","bitrateKbps":192}})",
         "invalid_parameter", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto a = run("export.start", c.input);
        EXPECT_EQ(a.code(), c.code) << a.text;
        EXPECT_NE(a.message().find(c.message), std::string::npos) << a.message();
    }
    audioExport(*store).setIsRunning(true);
    EXPECT_EQ(run("export.start", R"({"kind":"audio"})").message(),
              "Gerade läuft ein Audioexport. Danach erneut versuchen.");
    audioExport(*store).setIsRunning(false);
    // A session outside a session folder (the older package format) exports only by hand.
    const std::string root = store->workRoot();
    store->setWorkRoot(documents);
    auto package = run("export.start", R"({"kind":"audio"})");
    EXPECT_EQ(package.code(), "not_available");
    EXPECT_NE(package.text.find("no_session_folder"), std::string::npos);
    store->setWorkRoot(root);
    EXPECT_FALSE(waiting());
    EXPECT_EQ(store->session(), before);
    EXPECT_EQ(undoCounts(*store).undoCount(), undo);
    EXPECT_EQ(bouncedFiles(), std::vector<std::string>{});
}

TEST_F(HostDocuments, VideoExportWritesTheProgrammeAsH264) {
    const std::string movie = home.tmp() + "/kamera.mp4";
    ASSERT_TRUE(TestSupport::makeTestPicture(movie, 320, 180, "25", 1));
    const std::string folder = documents + "/Folge";
    TestSupport::commandOutput(std::string(BRISOLETTE_BIN_DIR) + "/media-probe seed " +
                               TestSupport::shellWord(folder) + " " + TestSupport::shellWord(movie) +
                               " 2>/dev/null");
    openAndWait(folder + "/Folge.brx");
    ASSERT_TRUE(store->hasVideo());
    KorvelPodcast::Editing::setTitle(*store, "Folge");
    auto refused = run("export.start", R"({"kind":"video","video":{"audioBitrateKbps":160}})");
    EXPECT_EQ(refused.message(),
              "Ungültiger Parameter „video.audioBitrateKbps“: Erlaubt: 128, 192, 256 oder 320 kbit/s.");
    auto asked = run(
        "export.start",
        R"({"kind":"video","video":{"codec":"h264","resolution":"hd720","bitrateMbps":12.5,"includeAudio":false}})");
    ASSERT_TRUE(asked.response.ok) << asked.text;
    EXPECT_EQ(waiting()->changes[0].description,
              "„Folge.mp4“ in „Bounced Files“ · H.264 / AVC · 1280×720 · 25 fps · 12,5 Mbit/s · ohne Ton");
    auto done = confirmWaiting(std::chrono::minutes(3));
    ASSERT_EQ(done.state, CommandJobState::succeeded) << done.message;
    EXPECT_EQ(done.message, "Exportiert: Folge.mp4.");
    EXPECT_EQ(probe(bounced() + "/Folge.mp4", "stream=codec_name,width,height"), "h264\n1280\n720");
}

TEST(HostExportNames, BaseNameAndProgress) {
    using KorvelPodcast::CommandAPIHost;
    struct Name {
        std::string title, base;
    } names[] = {{"  Folge: 12/3 \\ neu  ", "Folge- 12-3 - neu"},
                 {"   ", "Export"},
                 {".versteckt", "Export"},
                 {std::string("Null\0Zeile\nneu", 14), "Null-Zeile-neu"},
                 {std::string(300, 'x'), std::string(200, 'x')},
                 {std::string(199, 'x') + "ä", std::string(199, 'x')}};
    for (const auto& n : names)
        EXPECT_EQ(CommandAPIHost::exportBaseName(n.title), n.base) << n.title;

    KorvelPodcast::ExternalJob job("export.start", "change", "c", CommandJobState::executing, "",
                                   Base::Date{});
    std::vector<bool> written;
    for (double f : {0.004, 0.006, 0.009})
        written.push_back(CommandAPIHost::publishProgress(job, f));
    EXPECT_EQ(written, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(job.progress, std::optional(0.006));
    EXPECT_TRUE(CommandAPIHost::publishProgress(job, 1.7));
    EXPECT_EQ(job.progress, std::optional(1.0));
    EXPECT_TRUE(CommandAPIHost::publishProgress(job, std::nan("")));
    EXPECT_EQ(job.progress, std::optional(0.0));
}
