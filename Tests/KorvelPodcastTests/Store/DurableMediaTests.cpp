// Media a session gains are on the disk before a document names them. A producer's road in a session folder
// (two microphones imported and re-timed by the autopilot's sync, a camera movie with its sound and a still
// imported, a re-timed clip consolidated, a stereo file split onto two mono tracks, Ctrl+S) runs in a child
// of this program under strace; python3 reads the order of its calls: every file the saved document names
// was fsynced, and its folder after the file got its name, before the rename that put the next saved
// document in place.

#include "KorvelPodcast/Autopilot/AutopilotDisplay.hpp"
#include "KorvelPodcast/Autopilot/StudioAutopilot.hpp"
#include "KorvelPodcast/Displays/MediaImportDisplay.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Editing/StudioClipProcessing.hpp"
#include "KorvelPodcast/Editing/StudioVideo.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcastTests/Lifecycle/SessionFixture.hpp"
#include "KorvelPodcastTests/Support/FileCallOrder.hpp"
#include "KorvelPodcastTests/Support/ScriptedPrompts.hpp"
#include "Support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

using namespace AppTest;
using namespace KorvelPodcast;
using PodcastCore::Session;

namespace {

constexpr const char* roadTest = "DurableMediaRoad.NewMediaOfEveryKindThenCtrlS";

bool run(const std::string& command) {
    return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

class DurableMediaRoad : public SessionTest {};

// The road itself, in the folder the variable names; run by the test below under strace.
TEST_F(DurableMediaRoad, NewMediaOfEveryKindThenCtrlS) {
    const auto given = fileCallFolder();
    if (!given)
        GTEST_SKIP() << "the road of DurableMedia.EveryNamedFileIsOnDiskBeforeTheDocument";
    const std::string folder = *given;
    const std::string d = TestSupport::shellWord(folder);
    // Two microphones of one voice, the second 0.3 s late, a stereo file, a camera movie and a still.
    ASSERT_TRUE(run("cd " + d +
                    " && espeak-ng -v en-us -w a.wav 'Hello and welcome to the show. Today we talk about "
                    "the weather in the mountains.' && sox a.wav -r 48000 -b 24 mic1.wav pad 0.5 0.5 && sox "
                    "mic1.wav mic2.wav pad 0.3 vol 0.8 && sox -n -r 48000 -c 2 -b 16 stereo.wav synth 1 sine "
                    "440 sine 660 && ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=25:duration=1 -f "
                    "lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -ac 2 -c:a aac -c:v libx264 "
                    "-preset ultrafast -pix_fmt yuv420p kamera.mov </dev/null && convert -size 64x32 "
                    "xc:'rgba(200,40,40,0.5)' logo.png"));
    Session seeded = Session::podcast();
    seeded.video.enabled = true;
    const std::string document = folderSession(seeded, folder + "/Folge");
    StudioStore& s = makeSessionStore();
    openAndWait(document);

    prompts->choose({folder + "/mic1.wav", folder + "/mic2.wav"});
    StudioAutopilot::importAutopilotFiles(s);
    ASSERT_TRUE(runUntil([&] { return !s.isBusy(); }, std::chrono::seconds(60))) << studioStatus(s).status();
    std::vector<Base::UUID> voices, free;
    for (const auto& track : s.session().tracks)
        (track.clips.empty() ? free : voices).push_back(track.id);
    ASSERT_EQ(voices.size(), 2u) << studioStatus(s).status();
    PodcastCore::ShowPreset preset;
    preset.locale = "en-US";
    preset.stages = {PodcastCore::AutopilotStageKind::sync};
    StudioAutopilot::runAutopilot(s, preset, voices, StudioAutopilot::defaultExportDirectory(s));
    ASSERT_TRUE(runUntil([&] { return !autopilotDisplay(s).isRunning(); }, std::chrono::seconds(120)));
    ASSERT_FALSE(autopilotDisplay(s).error()) << *autopilotDisplay(s).error();
    const auto named = [&](const std::string& end) {
        const auto& assets = s.session().assets;
        return std::any_of(assets.begin(), assets.end(),
                           [&](const auto& a) { return a.name.ends_with(end); });
    };
    ASSERT_TRUE(named(" · Sync"));

    // A camera movie with its sound (the movie, its sound and that sound's broadcast wave) and a still.
    Editing::importVideos(s, {folder + "/kamera.mov", folder + "/logo.png"}, std::nullopt, std::nullopt);
    ASSERT_TRUE(
        runUntil([&] { return !s.isBusy() && !mediaImport(s).running(); }, std::chrono::seconds(120)));
    ASSERT_EQ(s.session().video.assets.size(), 2u) << studioStatus(s).status();

    // The first microphone's re-timed clip rendered anew by a consolidation.
    for (const auto& track : s.session().tracks)
        if (track.id == voices[0])
            s.selection().setSelectedTimelineClips({track.clips.items().front().id});
    StudioClipProcessing::consolidateSelectedClips(s);
    ASSERT_TRUE(runUntil([&] { return !s.isBusy(); }, std::chrono::seconds(30)));
    ASSERT_EQ(studioStatus(s).status(), StudioClipProcessing::consolidated);

    // Last, so that no later step's sync of the media folder stands in for the split's own.
    s.selection().setSelectedTracks({free[0], free[1]});
    s.selection().setSelectedTrack(free[1]);
    Editing::importFiles(s, {folder + "/stereo.wav"});
    ASSERT_TRUE(runUntil([&] { return !s.isBusy(); }, std::chrono::seconds(60)));
    ASSERT_EQ(studioStatus(s).status(), "Stereo verlustfrei auf zwei Monospuren aufgeteilt · L / R.");
    ASSERT_TRUE(named(" · L") && named(" · R"));

    JobHandle job = s.saveProject(false);
    ASSERT_TRUE(finished(job));
    ASSERT_TRUE(job->result()) << job->error();
}

TEST(DurableMedia, EveryNamedFileIsOnDiskBeforeTheDocument) {
    ASSERT_TRUE(run("command -v strace")) << "strace is missing: scripts/setup installs it";
    TestSupport::TempFolder folder("durable-media");
    const std::string log = folder / "strace.log";
    const TestSupport::CommandRun road = runUnderStrace(roadTest, folder.path, log);
    ASSERT_EQ(road.exitCode, 0) << road.output;
    ASSERT_NE(road.output.find("[  PASSED  ] 1 test"), std::string::npos) << road.output;
    ASSERT_EQ(road.output.find("SKIPPED"), std::string::npos) << road.output;

    const TestSupport::CommandRun order = fileCallOrder(log, folder / "Folge");
    EXPECT_EQ(order.exitCode, 0) << order.output;
    // Two microphones and the stereo file with their originals, the re-timed microphone, the consolidated
    // clip and the split halves with their copies, the movie, its sound with its broadcast wave, the still.
    EXPECT_EQ(order.output.rfind("ok ", 0), 0u) << order.output;
    EXPECT_GE(std::atoi(order.output.c_str() + 3), 14) << order.output;
}
