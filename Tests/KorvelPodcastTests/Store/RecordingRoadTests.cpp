// The recording road on real parts: a folder session, the recorder on the null input, the playback on a
// null output, the real recovery writer and journals; checked with ffprobe, sox and python3.

#include "KorvelPodcast/Displays/ProductionDisplay.hpp"
#include "KorvelPodcast/Displays/TransportDisplays.hpp"
#include "KorvelPodcast/Engine/InputMonitoring.hpp"
#include "KorvelPodcast/Engine/NativeAudio.hpp"
#include "KorvelPodcast/Engine/NativeRecorder.hpp"
#include "KorvelPodcast/Store/RecordingPreview.hpp"
#include "KorvelPodcast/Store/StoreEnvironment.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcastTests/Lifecycle/SessionFixture.hpp"
#include "KorvelPodcastTests/Support/ScriptedPrompts.hpp"
#include "Platform/Audio/AudioEngine.hpp"
#include "PodcastCore/Editing/WorkflowPreferences.hpp"
#include "PodcastCore/Session/TimeBase.hpp"
#include "PodcastCore/Storage/RecordingArchive.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "PodcastCore/Storage/StorageSupport.hpp"
#include "RecordingEngineTests/MediaSupport.hpp"
#include "RecordingEngineTests/RecorderRig.hpp"

#include "Base/FileIO.hpp"
#include "Platform/Audio/NullAudioDevice.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace KorvelPodcast;
using namespace AppTest;
namespace Archive = PodcastCore::RecordingArchive;
namespace Paths = PodcastCore::SessionPaths;
using Platform::Audio::NullAudioDevice;
using PodcastCore::Session;

namespace {

// One second at 48 kHz, and exactly ten of the 4800-frame blocks that recordSines pumps.
constexpr std::size_t inputFrames = 48000;

// Input 0: 440 Hz at 0.5, input 1: 660 Hz at 0.3.
std::vector<std::vector<float>> sines() {
    std::vector<std::vector<float>> channels(2, std::vector<float>(inputFrames));
    for (std::size_t i = 0; i < inputFrames; ++i) {
        // The samples are computed the same way on each call, so a test can call this again to get
        // the reference for a decoded file.
        channels[0][i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / 48000));
        channels[1][i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 660 * static_cast<double>(i) / 48000));
    }
    return channels;
}

// The store's microphone gate, refusing while `refuse` is set.
struct SwitchedGate final : KorvelPodcast::MicrophonePermission {
    // The store holds the same object through a shared pointer, so a test can flip this after the
    // store was made.
    bool refuse = false;
    State state() const override { return refuse ? State::denied : State::authorized; }
};

// Holds the parts a store records and plays with, so that a test can move them by hand: pumping
// the input delivers frames, pumping the output plays them, and the clock's offset lets time pass.
// The tests' usual path is openArmed, recordSines, then a look at the session, the status and the
// journal on disk.
class RecordingRoad : public SessionTest {
  protected:
    std::shared_ptr<RecordingTestSupport::NullDevices> inputs =
        std::make_shared<RecordingTestSupport::NullDevices>();
    std::shared_ptr<RecordingTestSupport::TestClock> uptime =
        std::make_shared<RecordingTestSupport::TestClock>();
    // Not owned: it points into the engine handed to the player. It stays null until the store
    // asks for a playback engine, so null proves that no playback was started.
    NullAudioDevice* output = nullptr;
    std::string root;
    // When set, the recorder's main-thread hops wait here until the test drains them.
    bool holdRecorder = false;
    // Used when holdRecorder is set. Work posted here runs when the test pumps this queue, not
    // with the application's event loop.
    RecordingTestSupport::MainQueue held;
    std::shared_ptr<SwitchedGate> gate = std::make_shared<SwitchedGate>();
    // Copied into the environment by makeRecordingStore, like the choice holdRecorder makes, so
    // both must be set before the store exists.
    int stopTimeoutMs = 30'000;

    StudioStore& makeRecordingStore() {
        StoreEnvironment env = environment();
        latch = std::make_shared<LatchedRecoveryQueue>();
        env.recoveryQueue = latch;
        env.devices = devices;
        // The lambda owns a share of the clock, so the recorder can read it for as long as it
        // keeps the lambda, while the test moves the offset.
        env.recorder = RecorderEnvironment{inputs, {}, [clock = uptime] { return (*clock)(); }};
        if (holdRecorder)
            env.recorder.main = [this](std::function<void()> work) { held.post(std::move(work)); };
        env.playbackEngines = [this]() -> std::unique_ptr<Platform::Audio::AudioEngine> {
            auto made = std::make_unique<NullAudioDevice>(
                Platform::Audio::NullDeviceSettings{48000, 2, 0, 256, false});
            // More than the 72000 frames the playback test pumps through the output.
            made->reserveRecording(96000);
            // Taken before the return, because the unique_ptr gives the engine away there.
            output = made.get();
            return made;
        };
        env.workers = &workers.pool;
        env.microphone = gate;
        env.stopCompletionTimeoutMs = stopTimeoutMs;
        return makeStore(std::move(env));
    }

    // The standard session with clips on Host (0) and Gast 2 (2), Host and "Intro / Outro" (4) armed, in
    // a session folder the store opens; `beforeOpen` may add to the folder first.
    StudioStore& openArmed(bool arm = true, const std::function<void(const Session&)>& beforeOpen = {}) {
        StudioStore& s = makeRecordingStore();
        Session session = sessionWithClips();
        session.tracks[0].armed = arm;
        session.tracks[4].armed = arm;
        // Set before beforeOpen runs, since crashedJournal writes its takes below this folder.
        root = documents + "/Show";
        ::mkdir(documents.c_str(), 0700);
        const std::string document = folderSession(session, root);
        if (beforeOpen)
            beforeOpen(session);
        // Opening comes last: what beforeOpen put into the folder must be there when the store
        // looks for pending recordings.
        s.openProject(document, false);
        EXPECT_TRUE(settle());
        return s;
    }

    // Records the two sines and stops; true once the adoption has ended.
    bool recordSines(StudioStore& s) {
        s.toggleRecording();
        // The start runs in the background. The wait ends either when the recording runs or when
        // the store is idle again, and the second test tells a refused start from a good one.
        if (!runUntil([&] { return s.isRecording() || !s.isBusy(); }) || !s.isRecording())
            return false;
        // Set once the recording runs and before the first pump, so frame 0 of the takes is sample
        // 0 of the sines and the files can be compared without an offset.
        inputs->device().setScriptedInput(sines());
        // Ten blocks of 0.1 s. The short sleep lets the writing thread take frames away between
        // the blocks instead of getting the whole second at once.
        for (std::size_t done = 0; done < inputFrames; done += 4800) {
            inputs->device().pump(4800);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Runs what is queued for the main thread so far, before the stop is asked for.
        drainMainQueue();
        s.toggleRecording();
        return runUntil([&] { return !s.isBusy(); }, std::chrono::milliseconds(20000));
    }

    // Finds adopted clips by the ending of their names and returns them in track order. The
    // pointers lead into the session passed in, so they must not be used after that session has
    // changed.
    static std::vector<const PodcastCore::Clip*> recordedClips(const Session& session) {
        std::vector<const PodcastCore::Clip*> clips;
        for (const auto& track : session.tracks)
            for (const auto& clip : track.clips)
                if (clip.name.ends_with(" · Aufnahme"))
                    clips.push_back(&clip);
        return clips;
    }
};

} // namespace

TEST_F(RecordingRoad, ArmedTracksBecomeClipsAndSessionFilesInOneStep) {
    StudioStore& s = openArmed();
    // A copy, because the store's session changes with the adoption and the undo at the end is
    // compared with this state.
    const Session before = s.session();
    const auto undoBefore = undoCounts(s).undoCount();
    ASSERT_TRUE(recordSines(s));

    EXPECT_EQ(studioStatus(s).status(), "2 Spuraufnahmen übernommen · Projekt sichern.");
    EXPECT_TRUE(s.recordingIssues().empty());
    EXPECT_FALSE(s.isRecording());
    EXPECT_TRUE(s.dirty());
    // Two clips and their assets arrive as one undo step, so a single undo must take back both.
    EXPECT_EQ(undoCounts(s).undoCount(), undoBefore + 1);
    EXPECT_TRUE(s.recordingPreview().lanes().empty());
    // The timeline's stretch while recording is gone: the content sets its length again, 30 s at least.
    EXPECT_EQ(s.displayDuration(),
              std::max(PodcastCore::frames(30), s.session().duration() + PodcastCore::frames(15)));
    EXPECT_EQ(s.pendingRecordingCount(), 0);
    const std::vector<std::string> events = [&] {
        std::vector<std::string> kinds;
        for (const auto& e : production(s).events())
            kinds.push_back(e.code);
        return kinds;
    }();
    EXPECT_NE(std::find(events.begin(), events.end(), "capture.start"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "capture.stop"), events.end());

    const Session& after = s.session();
    const PodcastCore::Track& host = after.tracks[0];
    const PodcastCore::Track& intro = after.tracks[4];
    // Host had two clips before and "Intro / Outro" had none; each gains one, at the end of its
    // list.
    ASSERT_EQ(host.clips.size(), 3u);
    ASSERT_EQ(intro.clips.size(), 1u);
    const PodcastCore::Clip& mono = host.clips.back();
    const PodcastCore::Clip& stereo = intro.clips.back();
    EXPECT_EQ(mono.start, 0);
    EXPECT_EQ(stereo.start, 0);
    EXPECT_EQ(mono.name, "Host · Aufnahme");
    EXPECT_EQ(after.asset(stereo.assetID)->name, "Intro / Outro · Aufnahme");
    EXPECT_EQ(after.asset(stereo.assetID)->channels, 2);
    EXPECT_EQ(mono.length, static_cast<std::int64_t>(inputFrames));
    // The playhead moves on to the end of the takes, 0 + 48000.
    EXPECT_EQ(s.cursor(), static_cast<std::int64_t>(inputFrames));
    // With several adopted clips the last one, on the lowest armed track, ends up selected.
    EXPECT_EQ(s.selection().selectedClip(), stereo.id);

    // The journal is complete and every take has its broadcast wave, named as its original.
    const auto journals = Archive::scan(root, false);
    ASSERT_EQ(journals.manifests.size(), 1u);
    EXPECT_EQ(journals.manifests[0].phase, PodcastCore::RecordingPhase::completed);
    for (const PodcastCore::Clip* clip : {&mono, &stereo}) {
        const auto asset = after.asset(clip->assetID);
        ASSERT_TRUE(asset->originalFile.has_value());
        EXPECT_EQ(*asset->originalFile, clip->id.text() + ".wav");
        const std::string file = Paths::join(Paths::audioFiles(root), *asset->originalFile);
        // The time reference in a broadcast wave is the position of its first sample. These takes
        // start at frame 0, so it must be 0.
        const std::string probe =
            RecordingTestSupport::output("ffprobe -v error -show_entries "
                                         "stream=sample_rate,bits_per_sample:format_tags=time_reference -of "
                                         "default=nw=1 '" +
                                         file + "'");
        EXPECT_NE(probe.find("sample_rate=48000"), std::string::npos) << probe;
        EXPECT_NE(probe.find("bits_per_sample=24"), std::string::npos) << probe;
        EXPECT_NE(probe.find("time_reference=0"), std::string::npos) << probe;
        // sox decodes the file to the input's sine within a few 24-bit steps (the writer dithers)
        const std::string raw = file + ".f32";
        ASSERT_TRUE(
            RecordingTestSupport::run("sox '" + file + "' -t raw -e floating-point -b 32 -L '" + raw + "'"));
        const std::vector<float> decoded = RecordingTestSupport::readFloats(raw);
        std::remove(raw.c_str());
        const auto script = sines();
        const std::size_t channels = static_cast<std::size_t>(asset->channels);
        // The raw file is interleaved, so the stereo take gives 96000 values and frame i of
        // channel c is at i * channels + c.
        ASSERT_EQ(decoded.size(), inputFrames * channels);
        double worst = 0;
        for (std::size_t i = 0; i < inputFrames; ++i)
            for (std::size_t c = 0; c < channels; ++c)
                worst = std::max(worst, std::abs(double(decoded[i * channels + c]) - script[c][i]));
        // One 24-bit step is 1 / 8388608 of full scale, so at most about four steps of difference
        // pass, and a shifted or swapped channel does not.
        EXPECT_LT(worst, 4.0 / 8388608.0) << clip->name;
    }

    s.undo();
    // The whole session is compared, so an asset left behind by the undo would fail here as well
    // as a clip.
    EXPECT_EQ(s.session(), before);
}

TEST_F(RecordingRoad, UnarmedTracksPlayBesideTheRecording) {
    StudioStore& s = openArmed();
    s.toggleRecording();
    ASSERT_TRUE(runUntil([&] { return s.isRecording(); }));
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(studioStatus(s).status(), "Aufnahme läuft · vorhandene Spuren hörbar · Eingangsmonitor aus.");
    // 1.5 s at 48 kHz, enough to pass the end of Host's second clip.
    output->pump(72000);
    const auto& heard = output->recordedOutput();
    ASSERT_FALSE(heard.empty());
    float early = 0, late = 0;
    // Each sample raises the peak of its own part: indexes below 24000 count as early, those from
    // 24000 to 71999 as late. The left and right sides must use the same condition.
    for (std::size_t i = 0; i < heard[0].size() && i < 72000; ++i)
        (i < 24000 ? early : late) = std::max(i < 24000 ? early : late, std::abs(heard[0][i]));
    EXPECT_GT(early, 0.0f); // Gast 2's clip at 0 … 0.5 s
    EXPECT_EQ(late, 0.0f);  // Host's second clip at 1 … 1.5 s is armed and silent
    s.tick();
    EXPECT_EQ(masterMeter(s).source(), "REC IN MAX");
    s.toggleRecording();
    ASSERT_TRUE(runUntil([&] { return !s.isBusy(); }, std::chrono::milliseconds(20000)));
    EXPECT_EQ(s.displayDuration(),
              std::max(PodcastCore::frames(30), s.session().duration() + PodcastCore::frames(15)));
}

// Runs four refusals one after the other on one store, from the earliest check to the latest: no
// armed track, no microphone access, a missing input, a failing write. Each stage removes the
// cause before it, so the order matters. After each of them the request flag must be down again,
// or the next toggle would not be a start.
TEST_F(RecordingRoad, RefusedStartsChangeNoFlag) {
    StudioStore& s = openArmed(false);
    s.toggleRecording();
    // No wait here: this refusal happens inside the call and never makes the store busy.
    EXPECT_EQ(studioStatus(s).status(), "Zuerst R an einer Spur aktivieren und Eingang wählen.");
    EXPECT_FALSE(s.recordRequested());
    EXPECT_FALSE(s.isBusy());

    Session armed = s.session();
    armed.tracks[1].armed = true;
    ASSERT_TRUE(s.commit(armed, {}));
    // The gate monitoring asks refuses the recording too.
    gate->refuse = true;
    s.toggleRecording();
    ASSERT_TRUE(runUntil([&] { return !s.isBusy(); }));
    EXPECT_EQ(studioStatus(s).status(),
              "Mikrofonzugriff fehlt. In Einstellungen → Datenschutz → Mikrofon freigeben.");
    EXPECT_FALSE(s.recordRequested());
    EXPECT_EQ(output, nullptr); // no playback was started

    // A track on an input the interface lacks: the recorder's text, playback stopped again.
    gate->refuse = false;
    armed.tracks[1].inputChannel = 5;
    ASSERT_TRUE(s.commit(armed, {}));
    s.toggleRecording();
    ASSERT_TRUE(runUntil([&] { return !s.isBusy(); }));
    EXPECT_EQ(studioStatus(s).status(),
              "Ein gewählter Eingang existiert auf diesem Interface nicht. Eingänge an den Spuren prüfen.");
    EXPECT_FALSE(s.isRecording());
    EXPECT_FALSE(s.recordRequested());
    // The missing input is noticed by the recorder, which the store reaches after the microphone
    // check, so whatever playback was begun must be ended again.
    EXPECT_EQ(s.player().state(), nullptr);

    // A full disk: the outcome and the cause, not the hidden file that could not be written.
    armed.tracks[1].inputChannel = 0;
    ASSERT_TRUE(s.commit(armed, {}));
    // The hook gives each file operation an errno to fail with, and 0 lets it pass. Here all
    // writes fail, wherever they go.
    Base::FileIO::setFaultHook([](Base::FileIO::Operation operation, const std::string&) {
        return operation == Base::FileIO::Operation::write ? ENOSPC : 0;
    });
    s.toggleRecording();
    // The result is kept and the hook removed before the assertion. A failing ASSERT leaves the
    // test at once, and a hook still set would break the writes of the tests that follow.
    const bool ended = runUntil([&] { return !s.isBusy(); });
    Base::FileIO::setFaultHook({});
    ASSERT_TRUE(ended);
    EXPECT_EQ(studioStatus(s).status(),
              "Aufnahme nicht gestartet: Kein Speicherplatz mehr auf dem Datenträger.");
    EXPECT_FALSE(s.isRecording());
    EXPECT_FALSE(s.recordRequested());
}

// The watchdog for a dead input runs in tick and compares the recorder's clock with the last time
// new frames came. The test shows both sides of it: frames just delivered keep the recording
// alive, four seconds without any end it.
TEST_F(RecordingRoad, SilentInputStopsTheRecordingAndKeepsItsTakes) {
    StudioStore& s = openArmed();
    s.toggleRecording();
    ASSERT_TRUE(runUntil([&] { return s.isRecording(); }));
    inputs->device().setScriptedInput(sines());
    inputs->device().pump(9600);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // This tick sees the 9600 new frames. The next one sees the same count at a later time.
    s.tick();
    EXPECT_TRUE(s.isRecording());
    uptime->offset = 4; // more than 3 s without a new frame
    s.tick();
    // The stop happens within tick, while the adoption goes on in the background and keeps the
    // store busy.
    EXPECT_FALSE(s.isRecording());
    ASSERT_TRUE(runUntil([&] { return !s.isBusy(); }, std::chrono::milliseconds(20000)));
    const auto& events = production(s).events();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                            [](const auto& e) { return e.code == "capture.failed.5"; }));
    ASSERT_FALSE(s.recordingIssues().empty());
    // The issue has no take because it concerns the recording as a whole.
    EXPECT_FALSE(s.recordingIssues()[0].takeID.has_value());
    EXPECT_FALSE(s.recordingIssues()[0].message.empty());
    // Both takes hold the frames that came before the silence, and they are adopted as after a
    // normal stop.
    EXPECT_EQ(recordedClips(s.session()).size(), 2u);
    EXPECT_EQ(studioStatus(s).status(), "2 Spuraufnahmen übernommen · Projekt sichern. " +
                                            std::to_string(s.recordingIssues().size()) +
                                            (s.recordingIssues().size() == 1 ? " Hinweis" : " Hinweise") +
                                            "; Aufnahmeprobleme anzeigen.");
}

// A take file that stalls (a slow disk) lets the ring overflow; once the notice is gone the status line,
// the clips and the journal's take records still say where the takes were cut.
TEST_F(RecordingRoad, AnOverflowedTakeKeepsItsMarkAfterAdoption) {
    // The order of steps makes the overflow certain: hold the writing thread inside its first take
    // write, pump more than ring and memory can take, then let it go. Without the wait for the
    // stall, the thread could still be emptying the ring during the big pump.
    StudioStore& s = openArmed();
    // More than the ring and the file thread's memory hold together, so the ring overflows whenever the
    // drain runs: a slow machine or a sanitizer lets it move frames into memory during the input.
    const auto input =
        static_cast<std::uint32_t>(4 * 48000 + std::ceil(CaptureWriter::spillSeconds * 48000) + 48000);
    // The hook is stored as a std::function, which must be copyable. A promise is not, so both
    // promises are shared through pointers.
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    auto stalled = std::make_shared<std::promise<void>>();
    auto stalling = std::make_shared<std::atomic<bool>>(true);
    Base::FileIO::setFaultHook(
        [released, stalled, stalling](Base::FileIO::Operation op, const std::string& path) {
            // The exchange comes last in the condition, so writes to other files do not use up the
            // flag. It lets one write stall and no more: a second set_value on the same promise
            // would throw.
            if (op == Base::FileIO::Operation::write && path.ends_with(".f32") && stalling->exchange(false)) {
                stalled->set_value();
                released.wait();
            }
            return 0;
        });
    s.toggleRecording();
    ASSERT_TRUE(runUntil([&] { return s.isRecording(); }));
    // A small block that gives the writing thread something to write, and so brings it into the
    // hook.
    inputs->device().pump(1024);
    ASSERT_EQ(stalled->get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // 4 · 48000 = 192000 frames, what spillSeconds allows in memory, and one second more. That
    // last second finds no room.
    inputs->device().pump(input);
    // Released before the tick: the takes cannot be closed while their thread is still waiting in
    // the hook.
    release->set_value();
    s.tick();
    EXPECT_FALSE(s.isRecording());
    ASSERT_TRUE(runUntil([&] { return !s.isBusy(); }, std::chrono::milliseconds(20000)));
    Base::FileIO::setFaultHook(nullptr);

    const auto clips = recordedClips(s.session());
    ASSERT_EQ(clips.size(), 2u);
    // The exact frame depends on how much was moved into memory before the ring filled up, so it
    // is read from a clip, and the status and journal are checked against it. Both takes must end
    // at the same frame to stay in step.
    const std::int64_t cut = clips[0]->length;
    EXPECT_EQ(clips[1]->length, cut);
    // A full ring is kept in any case, so the cut cannot come before 192000.
    EXPECT_GE(cut, 4 * 48000);
    EXPECT_EQ(studioStatus(s).status(),
              "2 Spuraufnahmen übernommen · Projekt sichern. Pufferüberlauf: Aufnahme bei Frame " +
                  std::to_string(cut) + " abgeschnitten (Host, Intro / Outro). " +
                  std::to_string(s.recordingIssues().size()) +
                  (s.recordingIssues().size() == 1 ? " Hinweis" : " Hinweise") +
                  "; Aufnahmeprobleme anzeigen.");
    ASSERT_FALSE(s.recordingIssues().empty());
    EXPECT_TRUE(s.recordingIssues()[0].message.find("(Pufferüberlauf)") != std::string::npos);
    // The journal keeps the take records of the adopted clips, marked.
    const auto journals = Archive::manifests(root, false);
    ASSERT_EQ(journals.size(), 1u);
    for (const auto& take : journals[0].takes) {
        EXPECT_TRUE(take.imported);
        EXPECT_EQ(take.overflowFrame, cut) << take.name;
        // A clip has the ID of the take it was made from, which ties the journal to the session.
        EXPECT_TRUE(std::any_of(clips.begin(), clips.end(), [&](const auto* c) { return c->id == take.id; }));
    }
}

namespace {

// What a crash leaves: a journal still in its recording phase, Host's take ending in a torn frame.
PodcastCore::RecordingManifest crashedJournal(const std::string& root, const Session& session) {
    // Takes are created in the order of the tracks given, so takes[0] is Host, mono, and takes[1]
    // is "Intro / Outro", stereo. Both begin at frame 24000.
    PodcastCore::RecordingManifest manifest =
        Archive::create({session.tracks[0], session.tracks[4]}, 24000, 48000, root);
    for (const auto& take : manifest.takes) {
        std::vector<float> samples(static_cast<std::size_t>(4800 * take.channels), 0.25f);
        std::string bytes(reinterpret_cast<const char*>(samples.data()), samples.size() * 4);
        // A mono frame is one 4-byte float, so Host's file has 4800 · 4 + 3 = 19203 bytes: 4800
        // whole frames and a rest of 3 bytes.
        if (take.channels == 1)
            bytes += "xyz";
        TestSupport::writeFile(Archive::fileURL(root, manifest, take), bytes);
    }
    return manifest;
}

} // namespace

// Adds a journal left by a crash, and the recovery, to the recording fixture. The usual order is
// openAfterCrash, which has the journal written before the store opens the folder, then recover,
// once or more often.
class RecordingRecovery : public RecordingRoad {
  protected:
    // Filled by openAfterCrash while it opens the session; its IDs lead to the journal and its
    // takes on disk.
    PodcastCore::RecordingManifest manifest;

    // Opens the session folder after a crash left a journal in it.
    StudioStore& openAfterCrash() {
        return openArmed(true, [this](const Session& session) { manifest = crashedJournal(root, session); });
    }
    // True means that the recovery came to an end within the time limit, not that it worked. The
    // tests with failing files rely on this and read the outcome from the status and the pending
    // count.
    bool recover(StudioStore& s) {
        s.recoverRecordings();
        return runUntil([&] { return !s.isBusy(); }, std::chrono::milliseconds(20000));
    }
};

// After the first recovery the completed journal no longer counts as pending, so running the
// recovery again must add no second clip.
TEST_F(RecordingRecovery, CrashedTakesAreCountedAndAdoptedOnce) {
    StudioStore& s = openAfterCrash();
    EXPECT_TRUE(studioStatus(s).status().ends_with(" · 2 Spuraufnahmen wiederherstellbar."))
        << studioStatus(s).status();
    EXPECT_EQ(s.pendingRecordingCount(), 2);

    ASSERT_TRUE(recover(s));
    EXPECT_EQ(studioStatus(s).status(),
              "2 Spuraufnahmen übernommen · Projekt sichern. 1 Hinweis; Aufnahmeprobleme anzeigen.");
    ASSERT_EQ(s.recordingIssues().size(), 1u);
    EXPECT_EQ(s.recordingIssues()[0].message,
              "Host: 3 unvollständige Bytes am Dateiende; vollständige Samples wurden erhalten.");
    EXPECT_EQ(s.recordingIssues()[0].takeID, manifest.takes[0].id);
    EXPECT_EQ(s.pendingRecordingCount(), 0);
    EXPECT_EQ(recordedClips(s.session()).size(), 2u);
    // The start comes from the journal, not from the playhead, and the length counts the whole
    // frames without the torn one.
    EXPECT_EQ(s.session().tracks[0].clips.back().start, 24000);
    EXPECT_EQ(s.session().tracks[0].clips.back().length, 4800);
    // Read back from disk, since the manifest in the fixture is still the one from before the
    // recovery.
    EXPECT_EQ(Archive::load(root, manifest.id).phase, PodcastCore::RecordingPhase::completed);

    // The issues alert lists them; a second recovery finds nothing to add.
    prompts->answer(ButtonRole::accept);
    s.showRecordingIssues();
    ASSERT_EQ(prompts->shownAlerts.size(), 1u);
    EXPECT_EQ(prompts->shownAlerts[0].title, "Aufnahmeprobleme");
    EXPECT_EQ(prompts->shownAlerts[0].message, s.recordingIssues()[0].message);
    ASSERT_TRUE(recover(s));
    EXPECT_EQ(studioStatus(s).status(), "0 Spuraufnahmen übernommen · Projekt sichern.");
    EXPECT_EQ(recordedClips(s.session()).size(), 2u);
}

// Breaks the step that saves the working copy. The session in memory must then stay as it was,
// because clips that are shown but not saved would be lost at the next crash while their journal
// was already done.
TEST_F(RecordingRecovery, AFailedWorkingCopyLeavesTheSessionAndTheTakesPending) {
    StudioStore& s = openAfterCrash();
    const Session before = s.session();
    const std::string working = Paths::workingFile(root);
    Base::FileIO::setFaultHook([working](Base::FileIO::Operation operation, const std::string& path) {
        // Of all renames this fails the one for the working file, so the journal's own files can
        // still be written.
        return operation == Base::FileIO::Operation::rename && path == working ? ENOTDIR : 0;
    });
    const bool ended = recover(s);
    Base::FileIO::setFaultHook({});
    ASSERT_TRUE(ended);
    EXPECT_TRUE(studioStatus(s).status().starts_with("Aufnahme bleibt wiederherstellbar: "))
        << studioStatus(s).status();
    EXPECT_EQ(s.session(), before);
    EXPECT_EQ(s.pendingRecordingCount(), 2);
    ASSERT_FALSE(s.recordingIssues().empty());
    EXPECT_FALSE(s.recordingIssues().back().takeID.has_value());

    // With the hook gone the same store can try again, and nothing from the failed attempt is in
    // the way.
    ASSERT_TRUE(recover(s));
    EXPECT_EQ(recordedClips(s.session()).size(), 2u);
    EXPECT_EQ(s.pendingRecordingCount(), 0);
}

// Breaks the step after the one above: the working copy is saved with the clips, then the journal
// cannot be marked complete. Going back would remove clips that are already saved, so they stay
// and the journal remains pending.
TEST_F(RecordingRecovery, AFailedJournalCompletionKeepsTheClips) {
    StudioStore& s = openAfterCrash();
    const std::string journal = Archive::directory(root, manifest.id);
    Base::FileIO::setFaultHook([journal](Base::FileIO::Operation operation, const std::string& path) {
        // The prefix covers all files in the journal's folder, whatever temporary name a write
        // uses.
        return operation == Base::FileIO::Operation::rename && path.starts_with(journal) ? EIO : 0;
    });
    const bool ended = recover(s);
    Base::FileIO::setFaultHook({});
    ASSERT_TRUE(ended);
    EXPECT_TRUE(studioStatus(s).status().starts_with("Aufnahme bleibt wiederherstellbar: "))
        << studioStatus(s).status();
    // Two clips in the session and two pending takes at once are right here: they are the same
    // takes, and the next recovery recognises them.
    EXPECT_EQ(recordedClips(s.session()).size(), 2u);
    EXPECT_EQ(s.pendingRecordingCount(), 2);

    // Recovering again reuses the adopted assets: no second clip, the journal completes.
    ASSERT_TRUE(recover(s));
    EXPECT_EQ(recordedClips(s.session()).size(), 2u);
    EXPECT_EQ(s.pendingRecordingCount(), 0);
    EXPECT_EQ(Archive::load(root, manifest.id).phase, PodcastCore::RecordingPhase::completed);
}

TEST_F(RecordingRoad, AStopWithoutCompletionEndsAfterTheTimeOut) {
    // Both fields are set before openArmed, which makes the store and reads them there.
    holdRecorder = true;
    stopTimeoutMs = 300;
    StudioStore& s = openArmed();
    s.toggleRecording();
    ASSERT_TRUE(runUntil([&] { return s.isRecording(); }));
    inputs->device().setScriptedInput(sines());
    inputs->device().pump(4800);
    // The recorder's completion is posted to the held queue, which nobody drains yet, so the store
    // can leave the busy state just through its 300 ms limit.
    s.toggleRecording();
    EXPECT_TRUE(s.isBusy());
    EXPECT_EQ(studioStatus(s).status(), "Aufnahme wird abgeschlossen …");
    ASSERT_EQ(s.recordingPreview().lanes().size(), 2u);
    for (const auto& [track, lane] : s.recordingPreview().lanes())
        EXPECT_TRUE(lane->finalizing());
    s.toggleRecording(); // while finishing: nothing starts, nothing changes
    EXPECT_EQ(studioStatus(s).status(), "Aufnahme wird abgeschlossen …");
    EXPECT_FALSE(s.recordRequested());

    // Pumps the application's events but not the held queue, so this wait cannot let the
    // completion through.
    ASSERT_TRUE(runUntil([&] { return !s.isBusy(); }));
    EXPECT_TRUE(studioStatus(s).status().starts_with("Aufnahme bleibt wiederherstellbar: "))
        << studioStatus(s).status();
    EXPECT_EQ(s.pendingRecordingCount(), 2);
    EXPECT_TRUE(s.recordingPreview().lanes().empty());
    ASSERT_EQ(s.recordingIssues().size(), 1u);

    // The completion that comes late is dropped; the takes wait in their journal for a recovery.
    ASSERT_TRUE(held.runUntil([&] { return !s.recorder().finishing(); }));
    // Runs anything the late completion may have passed on to the store, so that the check for no
    // clips looks at the final state.
    drainMainQueue();
    EXPECT_TRUE(recordedClips(s.session()).empty());
    s.recoverRecordings();
    ASSERT_TRUE(runUntil([&] { return !s.isBusy(); }, std::chrono::milliseconds(20000)));
    EXPECT_EQ(recordedClips(s.session()).size(), 2u);
    EXPECT_EQ(s.pendingRecordingCount(), 0);
}

// Puts three journals into the folder, each with another defect, and recovers them in one go. One
// bad take must not keep the others from being adopted, and a take that is refused must keep its
// file and stay pending.
TEST_F(RecordingRecovery, BadTakesBecomeIssuesAndStayPending) {
    StudioStore& s = makeRecordingStore();
    Session session = sessionWithClips();
    root = documents + "/Show";
    ::mkdir(documents.c_str(), 0700);
    const std::string document = folderSession(session, root);
    auto rawTake = [&](const PodcastCore::RecordingManifest& m, const PodcastCore::RecordingTake& take,
                       std::int64_t frames) {
        std::vector<float> samples(static_cast<std::size_t>(frames * take.channels), 0.125f);
        TestSupport::writeFile(
            Archive::fileURL(root, m, take),
            std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 4));
    };
    // At 22,050 Hz: imported, but no session recording file at that rate.
    const auto slow = Archive::create({session.tracks[1]}, 0, 22050, root);
    // 0.1 s at that rate. The take becomes a clip and still gets an issue, because just the
    // additional file could not be made.
    rawTake(slow, slow.takes[0], 2205);
    // An empty take, and one whose track has become stereo since.
    PodcastCore::Track narrowed = session.tracks[4];
    // The journal notes one channel while the session's track has two, so take and track no longer
    // agree.
    narrowed.channels = 1;
    const auto later = Archive::create({session.tracks[3], narrowed}, 48000, 48000, root);
    // Zero frames still create the file, so this take is present but empty, not missing.
    rawTake(later, later.takes[0], 0);
    rawTake(later, later.takes[1], 4800);
    // A journal whose manifest is no JSON.
    const std::string broken = Archive::directory(root, TestSupport::fixedID(3, 0xEE));
    ::mkdir(broken.c_str(), 0700);
    TestSupport::writeFile(broken + "/" + Archive::manifestName, "{not json");

    s.openProject(document, false);
    ASSERT_TRUE(settle());
    ASSERT_FALSE(s.recordingIssues().empty()); // the unreadable journal
    // Kept because the recovery names the unreadable journal again, on top of its own three issues
    // about takes.
    const std::size_t scanIssues = s.recordingIssues().size();
    ASSERT_TRUE(recover(s));
    const auto& issues = s.recordingIssues();
    auto issueOf = [&](const Base::UUID& take) -> std::string {
        for (const auto& issue : issues)
            if (issue.takeID == take)
                return issue.message;
        // An empty text for a take without an issue makes the prefix checks below fail and print
        // nothing found.
        return {};
    };
    EXPECT_EQ(issueOf(slow.takes[0].id), "Aufnahme bleibt als Float32-Original erhalten; zusätzliche "
                                         "Aufnahmedatei: Die native Aufnahme-Samplerate ist für diese "
                                         "zusätzliche Aufnahmedatei nicht unterstützt.");
    EXPECT_TRUE(issueOf(later.takes[0].id).starts_with("Gast 3: ")) << issueOf(later.takes[0].id);
    EXPECT_TRUE(issueOf(later.takes[1].id).starts_with("Intro / Outro: ")) << issueOf(later.takes[1].id);
    EXPECT_GE(issues.size(), 3u + scanIssues);
    // The take at 22,050 Hz is the one adopted. The two of the later journal stay pending, and the
    // unreadable journal is not counted, as its takes are unknown.
    EXPECT_EQ(recordedClips(s.session()).size(), 1u);
    EXPECT_EQ(s.pendingRecordingCount(), 2);
    // nothing recorded is deleted
    for (const auto& take : later.takes)
        EXPECT_TRUE(PodcastCore::StorageSupport::exists(Archive::fileURL(root, later, take)));
    EXPECT_TRUE(PodcastCore::StorageSupport::exists(broken + "/" + Archive::manifestName));
}

// With all tracks that have clips armed, nothing is left to play, so the recording must run
// without a playback engine and still begin at the playhead. The loop repeats this with scrolling
// on and off, on a new store and folder each time.
TEST_F(RecordingRoad, WithNothingToHearTheTakesStartAtThePlayhead) {
    for (bool scrolls : {true, false}) {
        inputs->input.inputChannels = 3; // Gast 2 records from the third input
        StudioStore& s = openArmed(false);
        Session armed = s.session();
        armed.tracks[0].armed = true; // every track with clips is armed
        armed.tracks[2].armed = true;
        ASSERT_TRUE(s.commit(armed, {}));
        PodcastCore::WorkflowPreferences workflow = s.workflow();
        workflow.scrollMode =
            scrolls ? PodcastCore::TimelineScrollMode::page : PodcastCore::TimelineScrollMode::off;
        s.setWorkflow(workflow);
        s.setCursor(4800);
        const auto focus = s.selection().focusRevision();
        s.toggleRecording();
        ASSERT_TRUE(runUntil([&] { return s.isRecording(); })) << studioStatus(s).status();
        // The loop never resets this pointer, so in the second round it also proves that the first
        // asked for no engine.
        EXPECT_EQ(output, nullptr) << "nothing is played";
        EXPECT_EQ(s.recordPosition, 4800);
        // Page scrolling asks once for the playhead to be brought into view at the start; with
        // scrolling off the counter must not move.
        EXPECT_EQ(s.selection().focusRevision(), scrolls ? focus + 1 : focus);
        inputs->device().setScriptedInput(sines());
        inputs->device().pump(4800);
        s.toggleRecording();
        ASSERT_TRUE(runUntil([&] { return !s.isBusy(); }, std::chrono::milliseconds(20000)));
        const auto clips = recordedClips(s.session());
        ASSERT_EQ(clips.size(), 2u);
        EXPECT_EQ(clips[0]->start, 4800);
        // the armed tracks' own clips stay in the session
        EXPECT_EQ(s.session().tracks[0].clips.size(), 3u);
        // The order matters: background jobs end first, then their results are delivered, then the
        // store goes, and the folder is removed last. A job still running could otherwise reach a
        // store or a folder that is gone.
        workers.pool.waitForDone();
        drainMainQueue();
        store.reset();
        // New devices, so no scripted input or position from this round reaches the next store.
        inputs = std::make_shared<RecordingTestSupport::NullDevices>();
        std::filesystem::remove_all(root);
    }
}

// Uses a real process and SIGKILL, so no destructor or closing step of the recorder can tidy up
// the files. The parent makes its store after the child is dead and therefore meets the folder as
// a new start would.
TEST_F(RecordingRecovery, TakesOfAKilledRecorderAreAdoptedOnce) {
    Session session = sessionWithClips();
    session.tracks[0].armed = true;
    session.tracks[4].armed = true;
    root = documents + "/Show";
    ::mkdir(documents.c_str(), 0700);
    const std::string document = folderSession(session, root);

    // The child records Host and "Intro / Outro" into the folder, reports once frames are synchronised
    // and goes on until it is killed. It touches nothing of Qt.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    // Forked before this test makes its store, so the child does not take a copy of it along.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        ::alarm(60);
        // The child has its own recorder, devices, clock and queue. It never leaves the loop
        // below: the parent's signal ends it, or the alarm after 60 s if that signal does not
        // come.
        RecordingTestSupport::Rig rig;
        rig.clock->speed = 20; // a second of uptime every 50 ms: the writer syncs soon
        rig.start({session.tracks[0], session.tracks[4]}, root);
        rig.devices->device().setScriptedInput(sines());
        bool told = false;
        for (;;) {
            rig.devices->device().pump(480);
            // No event loop runs in the child, so the recorder's hops to the main thread are
            // carried out here.
            rig.main.drain();
            if (!told && rig.recorder.writer()->syncedFrames()[0] > 0) {
                // Set only when the byte was really written; otherwise the next round tries again.
                told = ::write(report[1], "s", 1) == 1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    ::close(report[1]);
    char byte = 0;
    // Blocks until the child reports. If the child dies first, the read returns 0 instead of
    // hanging, because the parent has closed its own copy of the writing end.
    const bool synced = ::read(report[0], &byte, 1) == 1;
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(report[0]);
    // Asserted after the child was killed and waited for, so a failure leaves no process behind.
    ASSERT_TRUE(synced) << "the child never synchronised its takes";
    ASSERT_TRUE(WIFSIGNALED(status));

    StudioStore& s = makeRecordingStore();
    s.openProject(document, false);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(studioStatus(s).status().ends_with(" · 2 Spuraufnahmen wiederherstellbar."))
        << studioStatus(s).status();
    ASSERT_TRUE(recover(s));
    // Just the beginning is compared: the kill can fall in the middle of a write, and then a note
    // about issues follows.
    EXPECT_TRUE(studioStatus(s).status().starts_with("2 Spuraufnahmen übernommen · Projekt sichern."))
        << studioStatus(s).status();
    ASSERT_EQ(recordedClips(s.session()).size(), 2u);
    // How much was recorded depends on the moment of the kill, but frames were synchronised before
    // the child reported, so the take cannot be empty.
    EXPECT_GT(recordedClips(s.session())[0]->length, 0);
    ASSERT_TRUE(recover(s));
    EXPECT_EQ(recordedClips(s.session()).size(), 2u);
    EXPECT_EQ(s.pendingRecordingCount(), 0);
}
