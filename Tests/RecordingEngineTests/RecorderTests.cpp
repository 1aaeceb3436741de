#include "KorvelPodcast/Engine/MediaFiles.hpp"
#include "MediaSupport.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "RecorderRig.hpp"

#include "Base/FileIO.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <future>
#include <limits>
#include <thread>

using namespace RecordingTestSupport;
using namespace KorvelPodcast;
using PodcastCore::RecordingPhase;
using PodcastCore::Track;
namespace Archive = PodcastCore::RecordingArchive;

namespace {

template <class F> std::string messageOf(F f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

std::string session(const TestSupport::TempFolder& tmp) {
    std::string root = tmp / "Show";
    ::mkdir(root.c_str(), 0700);
    PodcastCore::SessionPaths::prepareFolder(root, "Show.brx");
    return root;
}

// sox sines, one per device input, as channel-major script.
std::vector<std::vector<float>> soxSines(const TestSupport::TempFolder& tmp, int inputs, double seconds) {
    std::string command = "sox -n -r 48000 -c " + std::to_string(inputs) +
                          " -e floating-point -b 32 -t raw " + (tmp / "script.f32") + " synth " +
                          std::to_string(seconds);
    for (int k = 0; k < inputs; ++k)
        command += " sine " + std::to_string(200 + 110 * k);
    if (!run(command))
        return {};
    std::vector<float> interleaved = readFloats(tmp / "script.f32");
    std::vector<std::vector<float>> script(static_cast<std::size_t>(inputs));
    for (std::size_t i = 0; i < interleaved.size(); ++i)
        script[i % static_cast<std::size_t>(inputs)].push_back(interleaved[i]);
    return script;
}

TEST(Recorder, RecordsTheScriptedInputBitForBitAndImportsIt) {
    TestSupport::TempFolder tmp;
    const std::string root = session(tmp);
    Rig rig;
    rig.devices->input.inputChannels = 3;
    const auto script = soxSines(tmp, 3, 2.5);
    ASSERT_EQ(script.size(), 3u);
    const std::vector<Track> tracks{armedTrack(1, "Moderation", 1, 2), armedTrack(2, "Gast", 2, 0)};
    rig.start(tracks, root, {}, 4800);
    rig.devices->device().setScriptedInput(script);
    for (std::size_t done = 0; done < script[0].size(); done += 4800) {
        rig.devices->device().pump(
            static_cast<std::uint32_t>(std::min<std::size_t>(4800, script[0].size() - done)));
        EXPECT_FALSE(rig.recorder.failed());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const std::map<std::string, ChannelLevel> levels = rig.recorder.writer()->levels();
    EXPECT_GT(levels.at(tracks[1].id.text()).right, 0.9f); // sox's sine reaches full scale
    EXPECT_EQ(rig.recorder.writer()->levels().at(tracks[1].id.text()).right, 0.0f); // read resets
    Rig::Result result = rig.stop();
    EXPECT_FALSE(result.failure.has_value()) << *result.failure;
    ASSERT_EQ(result.takes.size(), 2u);

    // numpy reads each take file as little-endian float32 and compares with the script's inputs
    const std::string check = tmp / "check.py";
    TestSupport::writeFile(check, "import numpy, sys\n"
                                  "script = numpy.fromfile(sys.argv[1], '<f4').reshape(-1, 3)\n"
                                  "mono = numpy.fromfile(sys.argv[2], '<f4')\n"
                                  "stereo = numpy.fromfile(sys.argv[3], '<f4').reshape(-1, 2)\n"
                                  "assert mono.tobytes() == script[:, 2].tobytes()\n"
                                  "assert stereo.tobytes() == script[:, 0:2].tobytes()\n");
    EXPECT_TRUE(run("/usr/bin/python3 " + check + " " + (tmp / "script.f32") + " '" + result.takes[0].url +
                    "' '" + result.takes[1].url + "'"));
    EXPECT_EQ(result.takes[0].sourceFrames, static_cast<std::int64_t>(script[0].size()));
    EXPECT_EQ(result.takes[1].take.channels, 2);
    EXPECT_EQ(result.takes[0].start, 4800);
    // sox reads the take as the raw format it is
    EXPECT_NE(output("sox -t raw -e floating-point -b 32 -L -c 2 -r 48000 '" + result.takes[1].url +
                     "' -n stats 2>&1")
                  .find("Length s       2.500"),
              std::string::npos);
    const auto manifest = Archive::load(root, result.takes[0].manifestID);
    EXPECT_EQ(manifest.phase, RecordingPhase::pendingImport);
    EXPECT_FALSE(manifest.failure.has_value());

    for (const auto& take : result.takes) {
        PodcastCore::AudioAsset asset = MediaFiles::importCaptured(take, root);
        EXPECT_EQ(asset.frames, take.sourceFrames); // already 48 kHz
        EXPECT_EQ(asset.id, take.take.id);
        const auto& lane = rig.preview->lanes.at(take.trackID());
        EXPECT_EQ(lane.frames(), static_cast<std::uint64_t>(take.sourceFrames));
    }
    EXPECT_EQ(rig.preview->start, 4800);
    EXPECT_EQ(rig.preview->ignored, 0);
}

TEST(Recorder, StartRefusalsLeaveTheRecorderIdle) {
    TestSupport::TempFolder tmp;
    const std::string root = session(tmp);
    const std::string noInputs =
        "Ein gewählter Eingang existiert auf diesem Interface nicht. Eingänge an den Spuren prüfen.";
    const std::string noFormat = "Audioeingang bietet kein unterstütztes Float32-Format.";
    std::vector<Track> thirteen;
    for (int i = 0; i < 13; ++i)
        thirteen.push_back(armedTrack(i + 1, "S", 1, 0));
    struct Case {
        std::string name;
        std::vector<Track> tracks;
        double rate;
        std::string message;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases{
        {"none", {}, 48000, "Mono- oder Stereospuren für die Aufnahme scharf schalten."},
        {"thirteen", thirteen, 48000, "Mono- oder Stereospuren für die Aufnahme scharf schalten."},
        {"three channels",
         {armedTrack(1, "S", 3, 0)},
         48000,
         "Mono- oder Stereospuren für die Aufnahme scharf schalten."},
        {"stereo on input 1 of 2", {armedTrack(1, "S", 2, 1)}, 48000, noInputs},
        {"negative input", {armedTrack(1, "S", 2, -1)}, 48000, noInputs},
        {"beyond the device", {armedTrack(1, "S", 1, 2)}, 48000, noInputs},
        {"rate 0", {armedTrack(1, "S", 1, 0)}, 0, noFormat},
        {"rate NaN", {armedTrack(1, "S", 1, 0)}, nan, noFormat},
        {"rate 384001", {armedTrack(1, "S", 1, 0)}, 384001, noFormat},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.devices->input.sampleRate = c.rate;
        EXPECT_EQ(messageOf([&] { rig.start(c.tracks, root); }), c.message) << c.name;
        EXPECT_EQ(rig.recorder.writer(), nullptr) << c.name;
        EXPECT_FALSE(rig.recorder.finishing()) << c.name;
    }
    EXPECT_TRUE(Archive::scan(root, false).manifests.empty()); // refused before any journal

    Rig rig;
    EXPECT_EQ(messageOf([&] {
                  rig.recorder.start({armedTrack(1, "S", 1, 0)}, root, 99, 0, {}, nullptr, 0, {}, 1024);
              }),
              "Audiogerät nicht gefunden.");
    rig.start({armedTrack(1, "S", 2, 0)}, root); // stereo on input 0 of 2 is fine
    EXPECT_EQ(messageOf([&] { rig.start({armedTrack(2, "T", 1, 0)}, root); }),
              "Vorherige Aufnahme zuerst abschließen.");
    EXPECT_EQ(messageOf([&] { rig.recorder.resetIdleGraph(); }), "Aufnahme zuerst vollständig abschließen.");
    EXPECT_EQ(messageOf([&] {
                  rig.recorder.setMonitoring({[] {
                      auto t = armedTrack(1, "S", 2, 0);
                      t.inputMonitoring = true;
                      return t;
                  }()});
              }),
              "Mithör-Eingang auf diesem Interface nicht verfügbar.");
    rig.stop();
}

// Every failure text of the writer's table from a fault injected into a running recording; the frames
// recorded before the fault are handed back.
TEST(Recorder, InjectedFaultsEndInTheirTexts) {
    const std::string kept = " Vorhandene Teilaufnahme bleibt erhalten.";
    struct Case {
        const char* name;
        std::function<void(Rig&)> fault;
        std::string text;
        bool engineKept;
    };
    const std::vector<Case> cases{
        {"unplug", [](Rig& r) { r.devices->device().unplug(); },
         "Aufnahme abgebrochen: Audio-Engine wurde angehalten oder das Eingangsformat geändert." + kept,
         false},
        {"format change",
         [](Rig& r) {
             r.devices->device().changeFormat(44100, 0);
             r.main.drain(); // the configuration observer
         },
         "Aufnahme abgebrochen: Audio-Engine wurde angehalten oder das Eingangsformat geändert." + kept,
         false},
        {"wrong buffer count",
         [](Rig& r) {
             r.devices->device().setInputBufferCountOverride(1);
             r.devices->device().pump(1024);
         },
         "Aufnahme abgebrochen: Audioeingang liefert ein anderes oder ungültiges Kanalformat." + kept, false},
        {"stalled writer",
         [](Rig& r) {
             auto release = std::make_shared<std::promise<void>>();
             auto stalled = std::make_shared<std::promise<void>>();
             r.recorder.writer()->perform([release, stalled] {
                 stalled->set_value();
                 release->get_future().wait();
             });
             stalled->get_future().wait();
             r.devices->device().pump(48000 * 5); // more than the ring's four seconds
             release->set_value();
         },
         "Aufnahme abgebrochen: Schreib-Worker hat den Aufnahmepuffer nicht rechtzeitig geleert "
         "(Pufferüberlauf)." +
             kept,
         false},
        {"no input for three seconds", [](Rig& r) { r.clock->offset = 3.1; },
         "Aufnahme abgebrochen: Audioeingang liefert seit drei Sekunden keine Audiodaten." + kept, false},
        {"code 7", [](Rig& r) { ZBCaptureAbort(r.recorder.writer()->storage().handle(), 7); },
         "Aufnahme abgebrochen: Fehler im Audioeingang (Code 7)." + kept, false},
    };
    for (const Case& c : cases) {
        TestSupport::TempFolder tmp;
        const std::string root = session(tmp);
        Rig rig;
        rig.start({armedTrack(1, "Gast", 2, 0)}, root);
        rig.devices->device().setScriptedInput(
            {std::vector<float>(96000, 0.25f), std::vector<float>(96000, -0.25f)});
        rig.devices->device().pump(9600);
        EXPECT_FALSE(rig.recorder.failed()) << c.name;
        auto* engine = rig.recorder.engine();
        c.fault(rig);
        EXPECT_TRUE(rig.recorder.failed()) << c.name;
        Rig::Result result = rig.stop();
        EXPECT_EQ(result.failure.value_or(""), c.text) << c.name;
        ASSERT_EQ(result.takes.size(), 1u) << c.name;
        EXPECT_GE(result.takes[0].sourceFrames, 9600) << c.name;
        EXPECT_EQ(Archive::load(root, result.takes[0].manifestID).phase, RecordingPhase::pendingImport)
            << c.name;
        EXPECT_EQ(rig.recorder.engine() == engine, c.engineKept) << c.name;
        // Only an overflow marks where it cut the take.
        EXPECT_EQ(result.takes[0].take.overflowFrame.has_value(), std::string(c.name) == "stalled writer")
            << c.name;
    }
}

// The take files are synchronised on a thread of their own; a sync that fails there still ends the
// recording with the writer's text, and the frames written stay.
TEST(Recorder, AFailingSyncEndsTheRecordingWithItsText) {
    TestSupport::TempFolder tmp;
    const std::string root = session(tmp);
    Base::FileIO::setFaultHook([](Base::FileIO::Operation op, const std::string& path) {
        return op == Base::FileIO::Operation::sync && path.ends_with(".f32") ? EIO : 0;
    });
    Rig rig;
    rig.start({armedTrack(1, "Gast", 2, 0)}, root);
    rig.devices->device().pump(9600);
    // A drain that began before the input and looked at the clock after it would ask for the sync with
    // nothing written yet: the drains running now end first.
    std::promise<void> drained;
    rig.recorder.writer()->perform([&drained] { drained.set_value(); });
    drained.get_future().wait();
    rig.clock->offset = 1.5; // a sync is due
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ZBCaptureFailed(rig.recorder.writer()->storage().handle()) &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(rig.recorder.failed());
    Rig::Result result = rig.stop();
    Base::FileIO::setFaultHook(nullptr);
    EXPECT_EQ(result.failure.value_or(""),
              "Aufnahmedaten konnten nicht auf den Datenträger geschrieben werden. "
              "Aufnahmedatei konnte nicht vollständig abgeschlossen werden.");
    ASSERT_EQ(result.takes.size(), 1u);
    EXPECT_GT(result.takes[0].sourceFrames, 0);
    EXPECT_LE(result.takes[0].sourceFrames, 9600);
    EXPECT_FALSE(result.takes[0].take.overflowFrame.has_value());
}

// Input that comes faster than a stalled take file (a slow disk, through the file layer's hook) and the file
// thread's memory can take lets the ring overflow: the part recorded so far is kept exactly, and the journal
// entry, the handed-back take and the recovery of the journal all say at which frame the take was cut.
TEST(Recorder, AStalledTakeFileOverflowsTheRingAndTheTakeKeepsItsMark) {
    TestSupport::TempFolder tmp;
    const std::string root = session(tmp);
    // More than the ring and the file thread's memory hold together, so the ring overflows whenever the
    // drain runs: a slow machine or a sanitizer lets it move frames into memory during the input.
    const std::int64_t held =
        4 * 48000 + static_cast<std::int64_t>(std::ceil(CaptureWriter::spillSeconds * 48000));
    const std::int64_t input = held + 48000;
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    auto stalled = std::make_shared<std::promise<void>>();
    std::atomic<bool> stalling{true};
    Base::FileIO::setFaultHook([&, stalled](Base::FileIO::Operation op, const std::string& path) {
        if (op == Base::FileIO::Operation::write && path.ends_with(".f32") && stalling.exchange(false)) {
            stalled->set_value();
            released.wait();
        }
        return 0;
    });
    Rig rig;
    rig.start({armedTrack(1, "Gast", 2, 0)}, root);
    std::vector<float> ramp(static_cast<std::size_t>(1024 + input));
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i) / 1e6f;
    rig.devices->device().setScriptedInput({ramp, ramp});
    rig.devices->device().pump(1024);
    ASSERT_EQ(stalled->get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    rig.devices->device().pump(static_cast<std::uint32_t>(input));
    release->set_value();
    EXPECT_TRUE(rig.recorder.failed());
    Rig::Result result = rig.stop();
    Base::FileIO::setFaultHook(nullptr);

    EXPECT_EQ(result.failure.value_or(""),
              "Aufnahme abgebrochen: Schreib-Worker hat den Aufnahmepuffer nicht "
              "rechtzeitig geleert (Pufferüberlauf). Vorhandene Teilaufnahme "
              "bleibt erhalten.");
    ASSERT_EQ(result.takes.size(), 1u);
    const auto& take = result.takes[0];
    ASSERT_TRUE(take.take.overflowFrame.has_value());
    const std::int64_t cut = *take.take.overflowFrame;
    EXPECT_EQ(cut, take.sourceFrames);
    EXPECT_GE(cut, 4 * 48000);
    EXPECT_LT(cut, 1024 + input);
    // Every kept frame is the input's, in order: nothing lost before the cut.
    const std::vector<float> kept = readFloats(take.url);
    ASSERT_EQ(kept.size(), static_cast<std::size_t>(2 * cut));
    for (std::int64_t i = 0; i < cut; i += 997)
        ASSERT_EQ(kept[static_cast<std::size_t>(2 * i)], ramp[static_cast<std::size_t>(i)]) << i;

    const PodcastCore::RecordingManifest journal = Archive::load(root, take.manifestID);
    ASSERT_EQ(journal.takes.size(), 1u);
    EXPECT_EQ(journal.takes[0].overflowFrame, cut);
    EXPECT_EQ(journal.failure, result.failure);
    const PodcastCore::RecordingSources pending = Archive::pendingSources(root);
    ASSERT_EQ(pending.takes.size(), 1u);
    EXPECT_EQ(pending.takes[0].take.overflowFrame, cut);
    EXPECT_EQ(pending.takes[0].sourceFrames, cut);

    // A recording without a fault carries no mark.
    rig.start({armedTrack(1, "Gast", 2, 0)}, root);
    rig.devices->device().pump(4800);
    Rig::Result plain = rig.stop();
    ASSERT_EQ(plain.takes.size(), 1u);
    EXPECT_FALSE(plain.takes[0].take.overflowFrame.has_value());
    EXPECT_FALSE(Archive::load(root, plain.takes[0].manifestID).takes[0].overflowFrame.has_value());
}

// A take file that stalls for a while (a disk busy flushing) no longer holds up the drain: the frames wait in
// memory in front of the file, the ring takes what comes next, and the take is kept whole.
TEST(Recorder, AStalledTakeFileWaitsInMemoryAndTheRingKeepsItsHeadroom) {
    TestSupport::TempFolder tmp;
    const std::string root = session(tmp);
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    auto stalled = std::make_shared<std::promise<void>>();
    std::atomic<bool> stalling{true};
    Base::FileIO::setFaultHook([&, stalled](Base::FileIO::Operation op, const std::string& path) {
        if (op == Base::FileIO::Operation::write && path.ends_with(".f32") && stalling.exchange(false)) {
            stalled->set_value();
            released.wait();
        }
        return 0;
    });
    Rig rig;
    rig.start({armedTrack(1, "Gast", 2, 0)}, root);
    std::vector<float> ramp(48000 * 7);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i) / 1e6f;
    rig.devices->device().setScriptedInput({ramp, ramp});
    rig.devices->device().pump(1024);
    ASSERT_EQ(stalled->get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto writer = rig.recorder.writer();
    // Two pushes of three seconds each, six in all against a ring of four, with time for a drain between.
    rig.devices->device().pump(48000 * 3);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A drain pass records the spill it finds, so this is seen once the whole push has left the ring.
    while (writer->largestSpill() < 48000 * 3 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(writer->largestSpill(), 48000u * 3);
    rig.devices->device().pump(48000 * 3);
    EXPECT_FALSE(rig.recorder.failed());
    release->set_value();
    Rig::Result result = rig.stop();
    Base::FileIO::setFaultHook(nullptr);

    EXPECT_FALSE(result.failure.has_value()) << result.failure.value_or("");
    ASSERT_EQ(result.takes.size(), 1u);
    const auto& take = result.takes[0];
    EXPECT_FALSE(take.take.overflowFrame.has_value());
    EXPECT_EQ(take.sourceFrames, 1024 + 48000 * 6);
    const std::vector<float> kept = readFloats(take.url);
    ASSERT_EQ(kept.size(), static_cast<std::size_t>(2 * take.sourceFrames));
    for (std::int64_t i = 0; i < take.sourceFrames; i += 997)
        ASSERT_EQ(kept[static_cast<std::size_t>(2 * i + 1)], ramp[static_cast<std::size_t>(i)]) << i;
}

TEST(Recorder, IdleGraphAndConfigurationChangesAfterStop) {
    TestSupport::TempFolder tmp;
    const std::string root = session(tmp);
    Rig rig;
    Rig::Result idle = rig.stop(); // nothing records: at once, no takes, no text
    EXPECT_TRUE(idle.takes.empty());
    EXPECT_FALSE(idle.failure.has_value());

    rig.start({armedTrack(1, "Gast", 1, 0)}, root);
    auto* first = rig.recorder.engine();
    rig.devices->device().pump(2048);
    rig.stop();
    EXPECT_EQ(rig.recorder.engine(), first); // kept paused as the idle graph
    EXPECT_FALSE(first->isRunning());
    rig.devices->device().changeFormat(44100, 0); // after stop: no run to abort
    rig.main.drain();

    rig.devices->input.sampleRate = 44100;
    rig.recorder.resetIdleGraph();
    EXPECT_EQ(rig.recorder.engine(), nullptr);
    rig.start({armedTrack(1, "Gast", 1, 0)}, root);
    EXPECT_NE(rig.recorder.engine(), nullptr);
    EXPECT_EQ(rig.devices->made.size(), 2u); // a new engine after the reset
    EXPECT_EQ(rig.recorder.sampleRate(), 44100);
    rig.devices->device().pump(44100);
    EXPECT_FALSE(rig.recorder.failed());
    Rig::Result result = rig.stop();
    EXPECT_FALSE(result.failure.has_value());
    ASSERT_EQ(result.takes.size(), 1u);
    EXPECT_EQ(result.takes[0].sampleRate, 44100);
    EXPECT_NEAR(MediaFiles::importCaptured(result.takes[0], root).frames, 48000, 2);
}

// An input engine that delivers a preroll of 4,800 frames as it starts, as a device running ahead would.
class PrerollEngine final : public Platform::Audio::AudioEngine {
  public:
    Platform::Audio::StreamFormat inputFormat() const override { return {48000, 1}; }
    Platform::Audio::StreamFormat outputFormat() const override { return {}; }

  protected:
    void startDevice() override {
        std::vector<float> zeros(4800, 0.0f);
        const float* channels[1] = {zeros.data()};
        deliverInput(channels, 1, 4800, {});
    }
    void stopDevice() override {}
};

TEST(Recorder, StartDuringPlaybackIsAlignedWithTheClock) {
    struct Case {
        std::int64_t clock, expected;
    };
    for (const Case& c : {Case{96000, 91200}, Case{1000, 0}}) {
        TestSupport::TempFolder tmp;
        const std::string root = session(tmp);
        Rig rig;
        rig.devices->customEngine = [] { return std::make_unique<PrerollEngine>(); };
        rig.start(
            {armedTrack(1, "Gast", 1, 0)}, root, [&] { return c.clock; }, 50);
        EXPECT_EQ(rig.recorder.timelineStart(), c.expected);
        EXPECT_EQ(rig.preview->start, c.expected);
        Rig::Result result = rig.stop();
        ASSERT_EQ(result.takes.size(), 1u);
        EXPECT_EQ(result.takes[0].start, c.expected);
        EXPECT_EQ(result.takes[0].sourceFrames, 4800);
    }
}

} // namespace

namespace {

// With a project, the tracks that fit the device are monitored while recording; a track the monitor does
// not serve cannot be switched on.
TEST(Recorder, MonitorsTheProjectsTracksThatFitTheDevice) {
    TestSupport::TempFolder tmp;
    const std::string root = session(tmp);
    Rig rig;
    PodcastCore::Session project;
    Track heard = armedTrack(1, "Gast", 2, 0);
    heard.inputMonitoring = true;
    Track beyond = armedTrack(2, "Fern", 1, 5); // beyond the two inputs: not monitored
    project.tracks = {heard, beyond};
    rig.recorder.start({heard}, root, 0, 0, rig.preview, &project, 0, {}, 1024);
    rig.recorder.setMonitoring({heard});
    beyond.inputMonitoring = true;
    EXPECT_EQ(messageOf([&] {
                  rig.recorder.setMonitoring({heard, beyond});
              }),
              "Mithör-Eingang auf diesem Interface nicht verfügbar.");
    rig.devices->device().pump(4096);
    EXPECT_FALSE(rig.recorder.failed());
    Rig::Result result = rig.stop();
    EXPECT_FALSE(result.failure.has_value());
    ASSERT_EQ(result.takes.size(), 1u);
    EXPECT_EQ(result.takes[0].sourceFrames, 4096);
    EXPECT_EQ(messageOf([&] { rig.recorder.setMonitoring({heard}); }), // the monitor went with the stop
              "Mithör-Eingang auf diesem Interface nicht verfügbar.");
}

} // namespace
