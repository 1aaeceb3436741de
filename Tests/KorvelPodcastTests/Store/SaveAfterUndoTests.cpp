// Saving after an undo past a save, whose restored session no longer names the interchange copies that save
// wrote: after a glue, an autopilot run and a delivery-review decision, and on a session whose document an
// older build wrote without the names of copies that are there. Each time Ctrl+S, Ctrl+Z, Ctrl+S, quit,
// reopen and one more save succeed; python3 reads each saved document, ffprobe and ffmpeg the copies.

#include "AudioFileSupport/FolderSessionMedia.hpp"
#include "KorvelPodcast/Displays/AutopilotDisplay.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Editing/StudioClipProcessing.hpp"
#include "KorvelPodcast/Export/StudioDeliveryReview.hpp"
#include "KorvelPodcast/Store/StudioAutopilot.hpp"
#include "KorvelPodcastTests/Lifecycle/SessionFixture.hpp"
#include "KorvelPodcastTests/Support/ScriptedPrompts.hpp"
#include "PodcastCore/Storage/DeferredRecovery.hpp"
#include "Support/CommandOutput.hpp"
#include "Support/Python.hpp"
#include "Support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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
    s.setSelectedTimelineClips({clipID(1), clipID(2)});
    StudioClipProcessing::consolidateSelectedClips(s);
    ASSERT_TRUE(runUntil([&] { return !s.isBusy(); }, std::chrono::seconds(30)));
    ASSERT_EQ(s.status(), StudioClipProcessing::consolidated);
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
    ASSERT_TRUE(runUntil([&] { return !s.isBusy(); }, std::chrono::seconds(60))) << s.status();
    std::vector<Base::UUID> tracks;
    for (const auto& track : s.session().tracks)
        if (!track.clips.empty())
            tracks.push_back(track.id);
    ASSERT_EQ(tracks.size(), 2u) << s.status();
    PodcastCore::ShowPreset preset;
    preset.locale = "en-US";
    preset.stages = {PodcastCore::AutopilotStageKind::sync};
    StudioAutopilot::runAutopilot(s, preset, tracks, StudioAutopilot::defaultExportDirectory(s));
    ASSERT_TRUE(runUntil([&] { return !s.autopilotDisplay().isRunning; }, std::chrono::seconds(120)));
    ASSERT_FALSE(s.autopilotDisplay().error) << *s.autopilotDisplay().error;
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
    const auto undos = s.undoCount();
    StudioDeliveryReview::setDeliveryDecision(s, report.id, finding.id, PodcastCore::DeliveryDecision::heard);
    ASSERT_EQ(s.undoCount(), undos + 1);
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
