// Idle input monitoring on the real store with null devices: the input device plays a scripted tone
// through the monitoring tap and the output device records what the monitor mix plays. Engines made are
// counted as stream opens. Also the microphone gate, the teardown order and the "I" button.

#include "KorvelPodcast/Engine/InputMonitoring.hpp"
#include "KorvelPodcast/Engine/NativeRecorder.hpp"
#include "KorvelPodcast/Store/AssistantAccess.hpp"
#include "KorvelPodcast/Store/InputMonitoringCommands.hpp"
#include "KorvelPodcast/Store/StudioDevices.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TrackUpdate.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcast/Timeline/InputMonitorButton.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "Platform/Audio/AudioDevices.hpp"
#include "Platform/Audio/AudioEngine.hpp"
#include "Platform/Audio/NullAudioDevice.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/TimeBase.hpp"
#include "Support/FixedUUID.hpp"

#include <QApplication>
#include <QTest>

#include <cmath>
#include <thread>

using namespace AppTest;
using KorvelPodcast::IdleInputMonitoring;
using KorvelPodcast::InputMonitorButton;
using KorvelPodcast::MicrophonePermission;
using KorvelPodcast::StudioStore;
using Platform::Audio::AudioEngine;
using Platform::Audio::NullAudioDevice;
using Platform::Audio::NullDeviceSettings;
using PodcastCore::Session;
using PodcastCore::Track;

namespace {

constexpr const char* missingInput =
    "Eingangsmonitor: Ein zum Mithören gewählter Eingang existiert auf diesem Interface nicht.";

// Null devices driven by pump(): a 2-input device and a recording stereo output per monitor.
class MonitorDevices final : public KorvelPodcast::RecorderDevices {
  public:
    std::uint32_t inputs = 2;
    std::vector<NullAudioDevice*> inputEngines;
    std::vector<NullAudioDevice*> outputEngines;
    std::vector<std::uint32_t> outputDevices;
    std::function<std::unique_ptr<AudioEngine>()> customInput;
    std::function<std::unique_ptr<AudioEngine>()> customOutput;

    std::uint32_t resolveInput(std::uint32_t device) override { return device == 0 ? 1 : device; }
    std::unique_ptr<AudioEngine> makeInputEngine(std::uint32_t) override {
        if (customInput)
            return customInput();
        auto engine = std::make_unique<NullAudioDevice>(NullDeviceSettings{48'000, 0, inputs, 128, false});
        inputEngines.push_back(engine.get());
        return engine;
    }
    std::unique_ptr<AudioEngine> makeOutputEngine(std::uint32_t device) override {
        outputDevices.push_back(device);
        if (customOutput)
            return customOutput();
        auto engine = std::make_unique<NullAudioDevice>(NullDeviceSettings{48'000, 2, 0, 128, false});
        outputEngines.push_back(engine.get());
        return engine;
    }
    std::optional<std::uint32_t> bufferFrameSize(std::uint32_t) override { return 128; }
};

// A gate whose answer the test gives.
class ScriptedPermission final : public MicrophonePermission {
  public:
    State current = State::notDetermined;
    std::function<void(bool)> pending;
    int requests = 0;
    State state() const override { return current; }
    void request(std::function<void(bool)> answer) override {
        ++requests;
        pending = std::move(answer);
    }
};

Track track(std::uint8_t n, std::int64_t channels, std::int64_t input, double volumeDB = 0) {
    return Track::make(TestSupport::fixedID(n, 0x71), "Spur " + std::to_string(n), 0, channels, 0, volumeDB,
                       0, false, false, false, input);
}

std::vector<float> tone(float amplitude, double hz, std::size_t frames) {
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i)
        samples[i] =
            amplitude * static_cast<float>(std::sin(2 * M_PI * hz * static_cast<double>(i) / 48'000));
    return samples;
}

class Monitoring : public StoreTest {
  protected:
    std::shared_ptr<MonitorDevices> devices = std::make_shared<MonitorDevices>();

    StudioStore& open(std::vector<Track> tracks) {
        StudioStore& s = makeStore();
        s.inputMonitor().devices = devices;
        Session session = Session::podcast();
        session.tracks = std::move(tracks);
        s.setSession(std::move(session));
        return s;
    }
    const Track& at(std::size_t index) { return store->session().tracks[index]; }

    // Plays `inputs` (one vector per device input) through the running monitor; returns the left and
    // right output.
    std::pair<std::vector<float>, std::vector<float>> play(const std::vector<std::vector<float>>& inputs) {
        NullAudioDevice& input = *devices->inputEngines.back();
        NullAudioDevice& output = *devices->outputEngines.back();
        const auto frames = static_cast<std::uint32_t>(inputs.front().size());
        input.setScriptedInput(inputs);
        input.pump(frames);
        output.reserveRecording(frames);
        output.pump(frames);
        return {output.recordedOutput()[0], output.recordedOutput()[1]};
    }
    // The peak of left ÷ the peak of the tone: the route's left gain.
    static double gainOf(const std::vector<float>& played, const std::vector<float>& tone) {
        float a = 0, b = 0;
        for (std::size_t i = 0; i < tone.size(); ++i) {
            a = std::max(a, std::fabs(played[i]));
            b = std::max(b, std::fabs(tone[i]));
        }
        return a / b;
    }
};

} // namespace

TEST_F(Monitoring, IMakesTheInputAudibleAtTheRouteGainAndMixChangesKeepTheStream) {
    StudioStore& s = open({track(1, 1, 0, -6), track(2, 1, 1), track(3, 2, 0)});
    const auto a = tone(0.5f, 1'000, 512);
    const auto b = tone(0.25f, 440, 512);
    EXPECT_FALSE(s.inputMonitor().running()); // nothing monitored: nothing opened

    toggleInputMonitoring(s, at(0).id);
    EXPECT_TRUE(at(0).inputMonitoring);
    EXPECT_EQ(studioStatus(s).status(), "Spur 1 · Eingang mithören");
    EXPECT_EQ(undoCounts(s).undoCount(), 1);
    EXPECT_EQ(s.inputMonitor().opens(), 1u);
    ASSERT_TRUE(s.inputMonitor().engine && s.inputMonitor().engine->isRunning());
    // -6 dB, centred mono: each side at cos(π/4); the unmonitored track 2 on input 2 is not heard.
    const double expected = PodcastCore::gain(-6) * std::sqrt(0.5);
    auto [left, right] = play({a, b});
    EXPECT_NEAR(gainOf(left, a), expected, 1e-3);
    EXPECT_NEAR(gainOf(right, a), expected, 1e-3);
    for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_NEAR(left[i], a[i] * expected, 1e-4) << i;

    // A fader move, a pan and a second monitored track on the same device reopen nothing.
    updateTrack(s, at(0).id, "volume", [](Track& t) { t.volumeDB = -12; });
    updateTrack(s, at(0).id, "pan", [](Track& t) { t.pan = -1; });
    EXPECT_EQ(s.inputMonitor().opens(), 1u);
    std::tie(left, right) = play({a, b});
    EXPECT_NEAR(gainOf(left, a), PodcastCore::gain(-12), 1e-3);
    EXPECT_NEAR(gainOf(right, a), 0, 1e-6);
    toggleInputMonitoring(s, at(1).id);
    EXPECT_TRUE(at(1).inputMonitoring);
    EXPECT_EQ(s.inputMonitor().opens(), 1u);
    std::tie(left, right) = play({std::vector<float>(512, 0.0f), b});
    EXPECT_NEAR(gainOf(right, b), std::sqrt(0.5), 1e-3); // track 2 joined the mix

    // 10,000 unchanged refreshes: still the one stream.
    for (int i = 0; i < 10'000; ++i)
        s.refreshInputMonitoring();
    EXPECT_EQ(s.inputMonitor().opens(), 1u);

    // Another input channel or output device rebuilds both engines for the new choice.
    updateTrack(s, at(1).id, "input", [](Track& t) { t.inputChannel = 0; });
    EXPECT_EQ(s.inputMonitor().opens(), 2u);
    s.audioDevices().setOutputDevice(5);
    EXPECT_EQ(s.inputMonitor().opens(), 3u);
    EXPECT_EQ(devices->outputDevices.back(), 5u);
    EXPECT_TRUE(s.inputMonitor().engine->isRunning());

    // The last monitored track off: everything stops, without a message.
    toggleInputMonitoring(s, at(0).id);
    toggleInputMonitoring(s, at(1).id);
    EXPECT_EQ(studioStatus(s).status(), "Spur 2 · Eingangsmonitor aus");
    EXPECT_FALSE(s.inputMonitor().running());
    EXPECT_FALSE(s.inputMonitor().configuration);
}

TEST_F(Monitoring, ALostInputIsOpenedAgainAndHeard) {
    StudioStore& s = open({track(1, 1, 0, 0)});
    toggleInputMonitoring(s, at(0).id);
    ASSERT_EQ(s.inputMonitor().opens(), 1u);
    devices->inputEngines.back()->unplug(); // the device stops its stream and tells the owner
    AppTest::drainMainQueue();
    EXPECT_EQ(s.inputMonitor().opens(), 2u);
    ASSERT_TRUE(s.inputMonitor().engine && s.inputMonitor().engine->isRunning());
    const auto a = tone(0.5f, 1'000, 512);
    auto [left, right] = play({a});
    EXPECT_NEAR(gainOf(left, a), std::sqrt(0.5), 1e-3);
}

TEST_F(Monitoring, AStereoTrackOnTheLastInputFailsWhileTheOthersStayAudible) {
    StudioStore& s = open({track(1, 1, 0), track(2, 2, 1), track(3, 1, -1)});
    toggleInputMonitoring(s, at(0).id);
    ASSERT_TRUE(s.inputMonitor().running());
    const auto undo = undoCounts(s).undoCount();

    toggleInputMonitoring(s, at(1).id);
    EXPECT_EQ(studioStatus(s).status(), missingInput);
    EXPECT_FALSE(at(1).inputMonitoring);
    EXPECT_EQ(undoCounts(s).undoCount(), undo);
    EXPECT_EQ(s.inputMonitor().opens(), 1u); // the kept engines go on
    const auto a = tone(0.5f, 1'000, 256);
    auto [left, right] = play({a, std::vector<float>(256, 0.0f)});
    EXPECT_NEAR(gainOf(left, a), std::sqrt(0.5), 1e-3);

    // A track without an input (monitoring off) is in the routes but not in the monitor; monitored it fails.
    ASSERT_TRUE(s.inputMonitor().configuration);
    EXPECT_EQ(s.inputMonitor().configuration->routes.size(), 3u);
    EXPECT_EQ(s.inputMonitor().configuration->routes[2].input, -1);
    toggleInputMonitoring(s, at(2).id);
    EXPECT_EQ(studioStatus(s).status(), missingInput);
    EXPECT_FALSE(at(2).inputMonitoring);

    // A stored session with the impossible flag on: the refresh stops and reports, nothing runs.
    Session stored = s.session();
    stored.tracks[1].inputMonitoring = true;
    s.setSession(stored);
    s.refreshInputMonitoring();
    EXPECT_EQ(studioStatus(s).status(), missingInput);
    EXPECT_FALSE(s.inputMonitor().running());
}

TEST_F(Monitoring, CameraSoundBusyAndTheAssistantsHoldRefuseTheToggle) {
    Track camera = track(2, 1, 0);
    camera.videoTrackID = 1;
    StudioStore& s = open({track(1, 1, 0), camera});
    toggleInputMonitoring(s, at(1).id); // camera sound is never monitored
    EXPECT_FALSE(at(1).inputMonitoring);
    s.setIsBusy(true);
    toggleInputMonitoring(s, at(0).id);
    EXPECT_FALSE(at(0).inputMonitoring);
    s.setIsBusy(false);

    // While the assistant holds the store only its own steps may toggle.
    s.setHeldByAssistant(true);
    toggleInputMonitoring(s, at(0).id);
    EXPECT_FALSE(at(0).inputMonitoring);
    EXPECT_EQ(undoCounts(s).undoCount(), 0);
    {
        KorvelPodcast::AssistantAccess::Context run;
        KorvelPodcast::AssistantAccess::Scope scope(run);
        toggleInputMonitoring(s, at(0).id);
    }
    EXPECT_TRUE(at(0).inputMonitoring);
    s.setHeldByAssistant(false);

    // During a recording the toggle goes to the recorder, whose missing monitor refuses it; the refresh
    // reports the recorder's text without the prefix.
    s.setIsRecording(true);
    clock.advance(2);
    toggleInputMonitoring(s, at(0).id); // switching off is always possible
    EXPECT_EQ(studioStatus(s).status(), "Spur 1 · Eingangsmonitor aus");
    toggleInputMonitoring(s, at(0).id);
    EXPECT_EQ(studioStatus(s).status(),
              "Eingangsmonitor: Mithör-Eingang auf diesem Interface nicht verfügbar.");
    EXPECT_FALSE(at(0).inputMonitoring);
    Session stored = s.session();
    stored.tracks[0].inputMonitoring = true;
    s.setSession(stored);
    s.refreshInputMonitoring();
    EXPECT_EQ(studioStatus(s).status(), "Mithör-Eingang auf diesem Interface nicht verfügbar.");
    s.setIsRecording(false);

    // Two toggles within a second are one undo step.
    clock.advance(2);
    const auto undo = undoCounts(s).undoCount();
    toggleInputMonitoring(s, at(0).id);
    clock.advance(0.5);
    toggleInputMonitoring(s, at(0).id);
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
}

TEST_F(Monitoring, ThePermissionAnswerActsOnlyForTheSessionItWasAskedIn) {
    auto gate = std::make_shared<ScriptedPermission>();
    tune = [gate](KorvelPodcast::StoreEnvironment& env) { env.microphone = gate; };
    StudioStore& s = open({track(1, 1, 0)});

    // Another session's folder when the answer comes: the grant changes nothing.
    toggleInputMonitoring(s, at(0).id);
    EXPECT_TRUE(s.isBusy());
    ASSERT_TRUE(gate->pending);
    const std::string root = s.workRoot();
    s.setWorkRoot(root + "-anders");
    gate->pending(true);
    drainMainQueue();
    EXPECT_FALSE(s.isBusy());
    EXPECT_FALSE(at(0).inputMonitoring);
    EXPECT_EQ(undoCounts(s).undoCount(), 0);
    s.setWorkRoot(root);

    // Refused: the hint, nothing heard. Granted from the system's thread: on, and monitoring runs.
    toggleInputMonitoring(s, at(0).id);
    gate->pending(false);
    drainMainQueue();
    EXPECT_EQ(studioStatus(s).status(), "Mikrofonzugriff zum Mithören in den Systemeinstellungen freigeben.");
    EXPECT_FALSE(at(0).inputMonitoring);
    toggleInputMonitoring(s, at(0).id);
    gate->current = MicrophonePermission::State::authorized;
    std::thread([answer = gate->pending] { answer(true); }).join();
    ASSERT_TRUE(runUntil([&] { return !s.isBusy(); }));
    EXPECT_TRUE(at(0).inputMonitoring);
    EXPECT_TRUE(s.inputMonitor().running());

    // Denied later: switching off never asks; a refresh stops monitoring without a message.
    gate->current = MicrophonePermission::State::denied;
    const std::string status = studioStatus(s).status();
    s.refreshInputMonitoring();
    EXPECT_FALSE(s.inputMonitor().running());
    EXPECT_EQ(studioStatus(s).status(), status);
    toggleInputMonitoring(s, at(0).id);
    EXPECT_FALSE(at(0).inputMonitoring);
    EXPECT_EQ(gate->requests, 3);
}

namespace {

// An engine that writes what happens to it into a shared log.
class ProbeEngine final : public AudioEngine {
  public:
    ProbeEngine(std::string name, std::shared_ptr<std::vector<std::string>> log, std::uint32_t inputs,
                bool failStart = false)
        : name_(std::move(name)), log_(std::move(log)), inputs_(inputs), failStart_(failStart) {}
    ~ProbeEngine() override {
        stop();
        log_->push_back(name_ + " gone");
    }
    Platform::Audio::StreamFormat inputFormat() const override { return {48'000, inputs_}; }
    Platform::Audio::StreamFormat outputFormat() const override { return {48'000, 2}; }

  protected:
    void startDevice() override {
        if (failStart_)
            throw Platform::Audio::AudioEngineError("Gerät belegt.");
        log_->push_back(name_ + " started");
    }
    void stopDevice() override {
        // The last callback still runs into the monitor while the stream stops.
        if (hasTap()) {
            std::vector<float> silence(64, 0.0f);
            std::vector<const float*> channels(inputs_, silence.data());
            deliverInput(channels.data(), inputs_, 64, {});
        }
        log_->push_back(name_ + " stopped");
    }

  private:
    std::string name_;
    std::shared_ptr<std::vector<std::string>> log_;
    std::uint32_t inputs_;
    bool failStart_;
};

} // namespace

TEST_F(Monitoring, TheInputStreamStopsBeforeTheMonitorGoesOnEveryPath) {
    auto log = std::make_shared<std::vector<std::string>>();
    bool failInput = false;
    devices->customInput = [&] { return std::make_unique<ProbeEngine>("input", log, 2, failInput); };
    devices->customOutput = [&] { return std::make_unique<ProbeEngine>("output", log, 0); };
    const std::vector<std::string> order = {"input stopped", "input gone", "output stopped", "output gone"};
    Session session = Session::podcast();
    session.tracks = {track(1, 1, 0)};
    session.tracks[0].inputMonitoring = true;

    auto run = [&](IdleInputMonitoring& monitoring) {
        monitoring.devices = devices;
        monitoring.refresh(session, 0, 0);
        EXPECT_EQ(*log, (std::vector<std::string>{"output started", "input started"}));
        log->clear();
    };
    {
        IdleInputMonitoring monitoring;
        run(monitoring);
        monitoring.stop();
        EXPECT_EQ(*log, order) << "stop";
        log->clear();
        run(monitoring);
        session.tracks[0].channels = 2; // another configuration: rebuilt
        monitoring.refresh(session, 0, 0);
        EXPECT_EQ(std::vector<std::string>(log->begin(), log->begin() + 4), order) << "rebuild";
        session.tracks[0].channels = 1;
        log->clear();
    }
    EXPECT_EQ(*log, order) << "destruction";
    log->clear();

    // A start that fails leaves the object idle with both engines gone, the input first.
    failInput = true;
    IdleInputMonitoring monitoring;
    monitoring.devices = devices;
    try {
        monitoring.refresh(session, 0, 0);
        ADD_FAILURE() << "the start failed";
    } catch (const Platform::Audio::AudioEngineError& error) {
        EXPECT_STREQ(error.what(), "Gerät belegt.");
    }
    EXPECT_EQ(*log,
              (std::vector<std::string>{"output started", "input gone", "output stopped", "output gone"}));
    EXPECT_FALSE(monitoring.running());
    EXPECT_FALSE(monitoring.monitor);
    EXPECT_FALSE(monitoring.configuration);
}

TEST_F(Monitoring, UnusableInputFormatsAndMissingInputsAreReported) {
    StudioStore& s = open({track(1, 1, 0)});
    struct Case {
        const char* name;
        std::uint32_t inputs;
        std::string status;
    };
    for (const Case& c : {Case{"no input channels", 0,
                               "Eingangsmonitor: Audioeingang bietet kein unterstütztes Mithörformat."},
                          Case{"one channel", 1, "Spur 1 · Eingang mithören"}}) {
        devices->inputs = c.inputs;
        toggleInputMonitoring(s, at(0).id);
        EXPECT_EQ(studioStatus(s).status(), c.status) << c.name;
        EXPECT_EQ(s.inputMonitor().running(), c.inputs > 0) << c.name;
    }
}

TEST_F(Monitoring, TheButtonTogglesAndIsDisabledForCameraSoundAndWhileBusy) {
    Track camera = track(2, 1, 0);
    camera.videoTrackID = 1;
    StudioStore& s = open({track(1, 1, 0), camera});
    InputMonitorButton button(s, at(0));
    InputMonitorButton cameraButton(s, at(1));
    button.show();
    EXPECT_EQ(button.size(), QSize(19, 19));
    EXPECT_TRUE(button.isEnabled());
    EXPECT_FALSE(cameraButton.isEnabled());
    EXPECT_EQ(button.accessibleName(), "Eingangsmonitor Spur 1");
    EXPECT_EQ(button.accessibleDescription(), "Aus");
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_TRUE(at(0).inputMonitoring);
    button.setTrack(at(0));
    EXPECT_EQ(button.accessibleDescription(), "Ein");
    // Green with a black letter when on.
    QImage image(button.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    button.render(&image);
    const QColor corner = image.pixelColor(3, 9);
    EXPECT_GT(corner.green(), 150);
    EXPECT_LT(corner.red(), 100);
    s.setIsBusy(true);
    EXPECT_FALSE(button.isEnabled());
    s.setIsBusy(false);
    EXPECT_TRUE(button.isEnabled());
    s.setHeldByAssistant(true);
    EXPECT_FALSE(button.isEnabled());
    s.setHeldByAssistant(false);
    EXPECT_TRUE(button.isEnabled());
    // Monitoring may be switched while recording, when editing may not.
    s.setIsRecording(true);
    EXPECT_FALSE(s.canEdit());
    EXPECT_TRUE(button.isEnabled());
    s.setIsRecording(false);
}

TEST_F(Monitoring, PortAudioAndTheHeadlessNullDevices) {
    // PortAudio on this machine: a device id it does not know, and the default input when there is none.
    Session session = Session::podcast();
    session.tracks = {track(1, 1, 0)};
    session.tracks[0].inputMonitoring = true;
    IdleInputMonitoring real;
    real.devices = KorvelPodcast::portAudioMonitorDevices();
    try {
        real.refresh(session, 40'000, 0);
        ADD_FAILURE() << "an unknown device";
    } catch (const PodcastCore::PodcastError& error) {
        EXPECT_STREQ(error.what(), "Audiointerface nicht verfügbar.");
    }
    EXPECT_FALSE(real.running());
    if (Platform::Audio::AudioDevices::select(0, Platform::Audio::Scope::input) < 0) {
        try {
            real.refresh(session, 0, 0);
            ADD_FAILURE() << "no default input";
        } catch (const PodcastCore::PodcastError& error) {
            EXPECT_STREQ(error.what(), "Kein Standard-Audioeingang verfügbar.");
        }
    }

    // The headless app's devices render on their own threads until stopped.
    IdleInputMonitoring headless;
    headless.devices = KorvelPodcast::nullMonitorDevices();
    headless.refresh(session, 0, 0);
    ASSERT_TRUE(headless.running());
    auto& output = dynamic_cast<NullAudioDevice&>(headless.monitor->engine());
    ASSERT_TRUE(runUntil([&] { return output.renderedFrames() > 4'800; }));
    headless.stop();
    EXPECT_FALSE(headless.running());
    EXPECT_FALSE(headless.monitor);
}
