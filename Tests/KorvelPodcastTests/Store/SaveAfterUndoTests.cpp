// Saving after an undo past a save, whose restored session no longer names the interchange copies that save
// wrote: after a glue, an autopilot run and a delivery-review decision, and on a session whose document an
// older build wrote without the names of copies that are there. Each time Ctrl+S, Ctrl+Z, Ctrl+S, quit,
// reopen and one more save succeed; python3 reads each saved document, ffprobe and ffmpeg the copies.

#include "AudioFileSupport/FolderSessionMedia.hpp"
#include "KorvelPodcast/Autopilot/AutopilotDisplay.hpp"
#include "KorvelPodcast/Autopilot/StudioAutopilot.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Editing/StudioClipProcessing.hpp"
#include "KorvelPodcast/Export/StudioDeliveryReview.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcastTests/Lifecycle/SessionFixture.hpp"
#include "KorvelPodcastTests/Support/ScriptedPrompts.hpp"
#include "PodcastCore/Storage/DeferredRecovery.hpp"
#include "Support/CommandOutput.hpp"
#include "Support/Python.hpp"
#include "Support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

using namespace AppTest;
using namespace KorvelPodcast;
using PodcastCore::Session;
namespace Files = PodcastCore::ProjectFiles;

namespace {

// Every asset of the document names a file in "Audio Files"; one named "<id>-48k.wav" is a copy that
// ffprobe reads as 48 kHz 32-bit float with the asset's channels and whose audio, as ffmpeg decodes it, is
// the asset's raw medium. Prints the faults, or "ok".
constexpr const char* copiesCheck = R"PY(
import json, os, subprocess, sys
document = sys.argv[1]
root = os.path.dirname(document)
faults = []
for asset in json.load(open(document))['assets']:
    name = asset.get('originalFile')
    if not name:
        faults.append(asset['name'] + ': kein originalFile')
        continue
    copy = os.path.join(root, 'Audio Files', name)
    if not os.path.isfile(copy):
        faults.append(name + ': fehlt')
        continue
    if name != asset['id'] + '-48k.wav':
        continue
    probe = subprocess.run(['ffprobe', '-v', 'error', '-show_entries', 'stream=codec_name,sample_rate,channels',
                            '-of', 'csv=p=0', copy], capture_output=True, text=True).stdout.strip()
    if probe != 'pcm_f32le,48000,' + str(asset['channels']):
        faults.append(name + ': ' + probe)
    audio = subprocess.run(['ffmpeg', '-v', 'error', '-i', copy, '-c:a', 'pcm_f32le', '-f', 'f32le', '-'],
                           capture_output=True).stdout
    if audio != open(os.path.join(root, 'Media', asset['filename']), 'rb').read():
        faults.append(name + ': anderes Audio')
print('\n'.join(faults) or 'ok')
)PY";

std::string copiesOf(const std::string& document) {
    std::string out =
        TestSupport::runPython(copiesCheck, {document}, TestSupport::PythonErrors::InOutput).output;
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// A small tmpfs where the test may mount one, detached when it ends.
struct Tmpfs {
    std::string path;
    bool mounted = false;
    explicit Tmpfs(std::string p) : path(std::move(p)) {
        ::mkdir(path.c_str(), 0700);
        mounted = ::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=4m") == 0;
    }
    ~Tmpfs() {
        if (mounted)
            ::umount2(path.c_str(), MNT_DETACH);
    }
};

// Every file below `root` with its size, for "nothing here changed".
std::map<std::string, std::uintmax_t> filesBelow(const std::string& root) {
    std::map<std::string, std::uintmax_t> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), root).string()] = entry.file_size();
    return files;
}

// Hidden staging or parking folders of a save left beside its target.
std::vector<std::string> leftoversIn(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code missing;
    for (const auto& entry : std::filesystem::directory_iterator(folder, missing))
        if (entry.is_directory() && entry.path().filename().string().starts_with(".zb-"))
            found.push_back(entry.path().filename().string());
    return found;
}

} // namespace

class SaveAfterUndo : public SessionTest {
  protected:
    std::string folder = documents + "/Folge";

    // Ctrl+S; the failure text when it fails.
    std::string save() {
        JobHandle job = store->saveProject(false);
        if (!finished(job))
            return "kein Ende";
        return job->result() ? "" : job->error();
    }

    // A chapter, Ctrl+S, Ctrl+Z (the chapter goes, the copies' names with it), Ctrl+S; then quit, reopen
    // and one more save. Each saved document names every asset's copy.
    void chapterSaveUndoSaveReopenSave(const std::string& document) {
        StudioStore& s = *store;
        clock.advance(2);
        Editing::addChapter(s, "Kapitel", 1000);
        ASSERT_EQ(s.session().chapters.size(), 1u);
        EXPECT_EQ(save(), "");
        EXPECT_EQ(copiesOf(document), "ok");
        clock.advance(2);
        s.undo();
        ASSERT_TRUE(s.session().chapters.empty());
        EXPECT_EQ(save(), "");
        EXPECT_EQ(copiesOf(document), "ok");
        EXPECT_EQ(Files::load(document), s.session());

        // Quit as the app does once the close checks passed: the recovery writer is flushed.
        store->recoveryWriter()->flush();
        store.reset();
        drainMainQueue();
        makeSessionStore();
        EXPECT_EQ(openAndWait(document), "Projekt geöffnet.") << "the working copy passes for unsaved work";
        EXPECT_EQ(Files::load(document), store->session());
        EXPECT_EQ(save(), "");
        EXPECT_EQ(copiesOf(document), "ok");
        EXPECT_EQ(Files::load(document), store->session());
    }
};

TEST_F(SaveAfterUndo, AfterAGlue) {
    const std::string document = folderSession(sessionWithClips(), folder);
    StudioStore& s = makeSessionStore();
    openAndWait(document);
    s.selection().setSelectedTimelineClips({clipID(1), clipID(2)});
    StudioClipProcessing::consolidateSelectedClips(s);
    ASSERT_TRUE(runUntil([&] { return !s.isBusy(); }, std::chrono::seconds(30)));
    ASSERT_EQ(studioStatus(s).status(), StudioClipProcessing::consolidated);
    ASSERT_EQ(s.session().assets.size(), 2u);
    chapterSaveUndoSaveReopenSave(document);
}

TEST_F(SaveAfterUndo, AfterAnAutopilotRun) {
    // Two microphones of one English voice, the second 0.3 s late: the sync writes a "· Sync" asset.
    TestSupport::TempFolder voices("save-after-undo");
    const std::string d = TestSupport::shellWord(voices.path);
    const std::string voice =
        "Hello and welcome to the show. Today we talk about the weather in the mountains.";
    ASSERT_EQ(
        std::system(("(cd " + d + " && espeak-ng -v en-us -w a.wav " + TestSupport::shellWord(voice) +
                     " && sox a.wav -r 48000 -b 24 mic1.wav pad 0.5 0.5 && sox mic1.wav mic2.wav pad 0.3 "
                     "vol 0.8) >/dev/null 2>&1")
                        .c_str()),
        0);
    const std::string document = folderSession(Session::podcast(), folder);
    StudioStore& s = makeSessionStore();
    openAndWait(document);
    prompts->choose({voices.path + "/mic1.wav", voices.path + "/mic2.wav"});
    StudioAutopilot::importAutopilotFiles(s);
    ASSERT_TRUE(runUntil([&] { return !s.isBusy(); }, std::chrono::seconds(60))) << studioStatus(s).status();
    std::vector<Base::UUID> tracks;
    for (const auto& track : s.session().tracks)
        if (!track.clips.empty())
            tracks.push_back(track.id);
    ASSERT_EQ(tracks.size(), 2u) << studioStatus(s).status();
    PodcastCore::ShowPreset preset;
    preset.locale = "en-US";
    preset.stages = {PodcastCore::AutopilotStageKind::sync};
    StudioAutopilot::runAutopilot(s, preset, tracks, StudioAutopilot::defaultExportDirectory(s));
    ASSERT_TRUE(runUntil([&] { return !autopilotDisplay(s).isRunning(); }, std::chrono::seconds(120)));
    ASSERT_FALSE(autopilotDisplay(s).error()) << *autopilotDisplay(s).error();
    const auto& assets = s.session().assets;
    ASSERT_TRUE(
        std::any_of(assets.begin(), assets.end(), [](const auto& a) { return a.name.ends_with(" · Sync"); }));
    chapterSaveUndoSaveReopenSave(document);
}

TEST_F(SaveAfterUndo, AfterADeliveryReviewDecision) {
    Session seeded = sessionWithClips();
    const auto finding =
        PodcastCore::DeliveryFinding::make(PodcastCore::DeliveryFindingKind::quietInterval,
                                           PodcastCore::DeliverySeverity::review, "Pause", 48000, 72000);
    const auto report =
        PodcastCore::DeliveryReport::make(documents + "/Folge.wav", std::string(64, 'a'), 1000, 48000, 1,
                                          96000, {}, 96000, 48000, 1, {}, {finding});
    seeded.deliveryReports = std::vector<PodcastCore::DeliveryReport>{report};
    const std::string document = folderSession(seeded, folder);
    StudioStore& s = makeSessionStore();
    openAndWait(document);
    const auto undos = undoCounts(s).undoCount();
    StudioDeliveryReview::setDeliveryDecision(s, report.id, finding.id, PodcastCore::DeliveryDecision::heard);
    ASSERT_EQ(undoCounts(s).undoCount(), undos + 1);
    chapterSaveUndoSaveReopenSave(document);
}

// The older build wrote the copy, then the document again without its name.
TEST_F(SaveAfterUndo, ASessionTheOldBuildLeftBroken) {
    const Session seeded = sessionWithClips();
    const std::string document = folderSession(seeded, folder);
    AudioFileSupport::FolderSessionMedia::save(seeded, folder, document);
    Files::saveInPlace(seeded, folder);
    ASSERT_NE(copiesOf(document), "ok");
    StudioStore& s = makeSessionStore();
    openAndWait(document);
    EXPECT_EQ(save(), "");
    EXPECT_EQ(copiesOf(document), "ok");
    EXPECT_EQ(Files::load(document), s.session());
    chapterSaveUndoSaveReopenSave(document);
}

// Two WAVs imported into an unsaved session, Ctrl+Z, then "Projekt sichern unter …" into a new folder: the
// copy's Media holds both files, so Ctrl+Shift+Z brings the clips back with their media, and Ctrl+S saves
// them; python3 reads the saved document and finds each medium at its recorded size.
TEST_F(SaveAfterUndo, SaveAsAfterAnUndoneImportTakesItsMediaAlong) {
    TestSupport::TempFolder wavs("save-as-after-undo");
    for (const char* name : {"Intro", "Interview"}) {
        const std::string wav = TestSupport::shellWord(wavs / (std::string(name) + ".wav"));
        ASSERT_EQ(std::system(("sox -n -r 44100 -c 1 -b 16 " + wav + " synth 1 sine 440 >/dev/null 2>&1").c_str()),
                  0);
    }
    const std::string document = folderSession(Session::podcast(), folder);
    StudioStore& s = makeSessionStore();
    openAndWait(document);
    Editing::importFiles(s, {wavs / "Intro.wav", wavs / "Interview.wav"}, std::nullopt, std::nullopt);
    ASSERT_TRUE(runUntil([&] { return !s.isBusy(); }, std::chrono::seconds(60)));
    ASSERT_EQ(s.session().assets.size(), 2u) << studioStatus(s).status();
    clock.advance(2);
    s.undo();
    ASSERT_TRUE(s.session().assets.empty());

    prompts->choose({documents + "/Kopie.brx"});
    JobHandle job = s.saveProject(true);
    ASSERT_TRUE(finished(job));
    ASSERT_TRUE(job->result()) << job->error();
    const std::string copy = documents + "/Kopie/Kopie.brx";
    ASSERT_EQ(s.projectURL(), std::optional(copy));
    s.redo();
    ASSERT_EQ(s.session().assets.size(), 2u);
    EXPECT_NO_THROW(Files::validateMedia(s.session(), documents + "/Kopie"));
    EXPECT_EQ(save(), "");
    EXPECT_EQ(copiesOf(copy), "ok");
    const auto media = TestSupport::runPython(R"PY(
import json, os, sys
root = os.path.dirname(sys.argv[1])
for a in json.load(open(sys.argv[1]))['assets']:
    size = os.path.getsize(os.path.join(root, 'Media', a['filename']))
    print(a['name'], size == a['frames'] * a['channels'] * 4)
)PY",
                                              {copy});
    EXPECT_EQ(media.output, "Intro True\nInterview True\n");
    EXPECT_EQ(Files::load(copy), s.session());
}

// A medium gone from the session folder: the save names its track and file as the user knows them and
// keeps the document as it was, the app can still be quit (after the unsaved-changes question), and
// opening the session again refuses it with the same names.
TEST_F(SaveAfterUndo, AMissingMediumIsNamedAndNeverKeepsTheAppFromQuitting) {
    const Session seeded = sessionWithClips();
    const std::string document = folderSession(seeded, folder);
    StudioStore& s = makeSessionStore();
    openAndWait(document);
    const std::string saved = TestSupport::readFile(document);
    const auto& asset = seeded.assets[0];
    ASSERT_EQ(::unlink((folder + "/Media/" + asset.filename).c_str()), 0);
    const std::string named = "Audiodatei fehlt oder ist beschädigt: " + asset.name + " (Spuren „" +
                              seeded.tracks[0].name + "“, „" + seeded.tracks[2].name + "“)";

    clock.advance(2);
    Editing::addChapter(s, "Kapitel", 1000);
    EXPECT_EQ(save(), "Speichern fehlgeschlagen: " + named);
    EXPECT_EQ(TestSupport::readFile(document), saved);
    EXPECT_TRUE(s.dirty());

    prompts->answer(ButtonRole::destructive);
    EXPECT_TRUE(s.shouldClose()) << studioStatus(s).status();
    ASSERT_FALSE(prompts->shownAlerts.empty());
    EXPECT_EQ(prompts->shownAlerts.back().title, "Projekt noch nicht gesichert");

    store.reset();
    drainMainQueue();
    makeSessionStore();
    EXPECT_EQ(openAndWait(document), "Öffnen fehlgeschlagen: " + named);
}

// Save As where it cannot or must not go, after an undone import whose medium the copy would carry: each
// refusal is German and names its cause, the session keeps its document, media and place, nothing is left
// beside the target, and Ctrl+S still saves in place.
TEST_F(SaveAfterUndo, SaveAsRefusalsLeaveTheSessionAsItWas) {
    TestSupport::TempFolder wavs("save-as-refusals");
    const std::string wav = wavs / "Intro.wav";
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 1 -b 16 " + TestSupport::shellWord(wav) +
                           " synth 1 sine 440 >/dev/null 2>&1")
                              .c_str()),
              0);
    const std::string document = folderSession(sessionWithClips(), folder);
    StudioStore& s = makeSessionStore();
    openAndWait(document);
    const std::size_t seeded = s.session().assets.size();
    Editing::importFiles(s, {wav}, std::nullopt, std::nullopt);
    ASSERT_TRUE(runUntil([&] { return !s.isBusy(); }, std::chrono::seconds(60)));
    ASSERT_EQ(s.session().assets.size(), seeded + 1) << studioStatus(s).status();
    clock.advance(2);
    s.undo();
    ASSERT_EQ(s.session().assets.size(), seeded);

    const std::string savedDocument = TestSupport::readFile(document);
    const auto media = filesBelow(folder + "/Media");
    const auto audioFiles = filesBelow(folder + "/Audio Files");

    // Full before the first folder is made, and full within the copy of the carried medium (192 kB).
    Tmpfs full(home.home + "/Voll"), nearlyFull(home.home + "/Fast voll");
    Tmpfs readOnly(home.home + "/Schreibschutz");
    for (auto [disk, room] : {std::pair{&full, 0}, std::pair{&nearlyFull, 96 << 10}}) {
        if (!disk->mounted)
            continue;
        const int fd = ::open((disk->path + "/Füllung").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(1 << 12, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        ASSERT_EQ(::ftruncate(fd, ::lseek(fd, 0, SEEK_END) - room), 0);
        ::close(fd);
    }
    // root writes through permission bits: only a read-only mount refuses it.
    if (readOnly.mounted) {
        ASSERT_EQ(::mount(nullptr, readOnly.path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    }

    struct Row {
        std::string what, chosen, refusal;
        bool needsMount = false;
    };
    const std::string parent = Base::FileIO::parentFolder(documents);
    const std::vector<Row> rows = {
        {"full disk", full.path + "/Kopie.brx", "Kein Speicherplatz mehr auf dem Datenträger", true},
        {"disk full during the copy", nearlyFull.path + "/Kopie.brx",
         "Kein Speicherplatz mehr auf dem Datenträger", true},
        {"read-only folder", readOnly.path + "/Kopie.brx", "Datenträger ist schreibgeschützt", true},
        {"own folder, other name", folder + "/Kopie.brx",
         "Für einen neuen Sessionnamen einen eigenen Sessionordner wählen."},
        {"inside the own folder", folder + "/Media/Kopie.brx",
         "Die Sessionkopie muss außerhalb des bisherigen Sessionordners liegen."},
        {"around the own folder", parent + "/Dokumente.brx",
         "Die Sessionkopie muss außerhalb des bisherigen Sessionordners liegen."},
        {"name with a slash", documents + "/Teil/Kopie.brx", "nicht gefunden"},
        {"255 characters", documents + "/" + std::string(251, 'x') + ".brx", "Ungültiger Sessiondateiname."},
        {"255 characters before .brx", documents + "/" + std::string(255, 'x') + ".brx",
         "Ungültiger Sessiondateiname."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.needsMount && !(full.mounted && nearlyFull.mounted && readOnly.mounted)) {
            RecordProperty(row.what, "skipped: mounting a tmpfs is not permitted here");
            continue;
        }
        prompts->choose({row.chosen});
        JobHandle job = s.saveProject(true);
        ASSERT_TRUE(finished(job));
        EXPECT_FALSE(job->result());
        EXPECT_TRUE(job->error().starts_with("Speichern fehlgeschlagen: ")) << job->error();
        EXPECT_NE(job->error().find(row.refusal), std::string::npos) << job->error();
        EXPECT_EQ(s.projectURL(), std::optional(document));
        EXPECT_TRUE(s.dirty());
        EXPECT_FALSE(s.isBusy());
        EXPECT_EQ(TestSupport::readFile(document), savedDocument);
        EXPECT_EQ(filesBelow(folder + "/Media"), media);
        EXPECT_EQ(filesBelow(folder + "/Audio Files"), audioFiles);
        const std::string target = Base::FileIO::parentFolder(row.chosen);
        const std::string made = target + "/" + std::filesystem::path(row.chosen).stem().string();
        EXPECT_TRUE(made == documents || !std::filesystem::exists(made)) << made;
        EXPECT_EQ(leftoversIn(target), std::vector<std::string>());
        EXPECT_EQ(leftoversIn(Base::FileIO::parentFolder(target)), std::vector<std::string>());
    }
    EXPECT_FALSE(std::filesystem::exists(documents + "/Teil"));
    EXPECT_FALSE(std::filesystem::exists(documents + "/" + std::string(251, 'x')));

    s.redo();
    ASSERT_EQ(s.session().assets.size(), seeded + 1);
    EXPECT_EQ(save(), "");
    EXPECT_EQ(s.projectURL(), std::optional(document));
    EXPECT_EQ(Files::load(document), s.session());
    EXPECT_EQ(copiesOf(document), "ok");

    // The own folder chosen under its own name is no copy: the session is saved where it is.
    clock.advance(2);
    Editing::addChapter(s, "Kapitel", 1000);
    prompts->choose({documents + "/Folge.brx"});
    JobHandle job = s.saveProject(true);
    ASSERT_TRUE(finished(job));
    EXPECT_TRUE(job->result()) << job->error();
    EXPECT_EQ(s.projectURL(), std::optional(document));
    EXPECT_EQ(Files::load(document), s.session());
    EXPECT_EQ(leftoversIn(documents), std::vector<std::string>());
}
