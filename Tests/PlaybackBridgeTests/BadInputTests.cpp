// Sessions, devices and buffers the bridge refuses, and what stays of the player afterwards.
#include "Support/BridgeFixture.hpp"

#include <chrono>
#include <functional>
#include <thread>

using namespace BridgeTest;
using KorvelPodcast::NativeAudio;
using KorvelPodcast::PluginBank;
using Platform::Audio::NullDeviceSettings;

TEST(BadInput, RefusedSessionsNeverReachTheDevice) {
    struct Case {
        const char* what;
        std::function<void(Session&, const std::string& root)> edit;
        const char* message; // empty: any refusal of the session check
        bool emptyBank = false;
    };
    const Case cases[] = {
        {"clip of an unknown asset",
         [](Session& s, const std::string&) {
             PodcastCore::AudioAsset ghost = s.assets[0];
             ghost.id = TestSupport::fixedID(77, 0xA0);
             s.tracks.at(0).clips.at(0).assetID = ghost.id;
         },
         "Ungültiger Clip."}, // the session check comes before the mapping's "Audioquelle fehlt."
        {"medium one byte short",
         [](Session& s, const std::string& root) {
             std::filesystem::resize_file(root + "/Media/" + s.assets[1].filename,
                                          static_cast<std::uintmax_t>(s.assets[1].frames * 8 - 1));
         },
         "Audiodaten beschädigt: Quelle 2"},
        {"track curve out of order",
         [](Session& s, const std::string&) {
             s.tracks.at(0).gainAutomation = {{1'000, 0}, {500, -3}};
         },
         "Gain-Punkte müssen streng zeitlich sortiert sein."}, // before the renderer's "Gain-Kurve ungültig."
        {"master curve above +36 dB",
         [](Session& s, const std::string&) {
             s.masterAutomation = {{0, 0}, {1'000, 40}};
         },
         "Ungültige Gain-Automation."},
        {"chain latency over ten seconds",
         [](Session& s, const std::string&) {
             s.tracks.at(0).inserts[0] = delayInsert(8, "Delay 300000");
             s.masterInserts[0] = delayInsert(9, "Delay 300000");
         },
         "Latenzausgleich kann nicht eingerichtet werden: gesamte Effektkette über 10 Sekunden oder Speicher "
         "nicht verfügbar."},
        {"hardware output beyond 32 bits",
         [](Session& s, const std::string&) { s.tracks.at(0).hardwareOutput = (std::int64_t{1} << 32) + 2; },
         ""},
        {"route beyond 32 bits",
         [](Session& s, const std::string&) { s.tracks.at(0).route = (std::int64_t{1} << 32) + 1; }, ""},
        // The real bank creates the effect while preparing; this bundle does not exist.
        {"active insert whose effect cannot be created", [](Session&, const std::string&) {}, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestSupport::TempFolder root("bridge");
        Session session = editSession(root.path);
        c.edit(session, root.path);
        DelayBank delays;
        PluginBank empty;
        PluginBank& bank = c.emptyBank ? static_cast<PluginBank&>(empty) : delays;
        Player player;
        const std::string message =
            errorText([&] { player.audio.play(session, root.path, 0, 0, std::nullopt, bank); });
        if (*c.message != 0)
            EXPECT_EQ(message, c.message);
        else
            EXPECT_NE(message, "(kein Fehler)");
        EXPECT_FALSE(player.audio.state());
        EXPECT_FALSE(player.audio.engine());
        EXPECT_EQ(player.device, nullptr) << "no engine was made";
    }
}

TEST(BadInput, DeviceFailuresLeaveThePlayerIdle) {
    TestSupport::TempFolder root("bridge");
    const Session session = editSession(root.path);
    DelayBank bank;

    NativeAudio none([] { return std::unique_ptr<Platform::Audio::AudioEngine>(); });
    EXPECT_EQ(errorText([&] { none.play(session, root.path, 0, 0, std::nullopt, bank); }),
              "Audiosystem nicht verfügbar.");
    EXPECT_FALSE(none.state());

    NativeAudio unplugged([] {
        auto device = std::make_unique<Platform::Audio::NullAudioDevice>();
        device->unplug();
        return device;
    });
    EXPECT_EQ(errorText([&] { unplugged.play(session, root.path, 0, 0, std::nullopt, bank); }),
              "Audiogerät nicht verfügbar.");
    EXPECT_FALSE(unplugged.state());
    EXPECT_FALSE(unplugged.engine());

    bank.failure = "Halb: Plug-in liefert ungültige Audiodaten. Effekt überbrücken oder neu laden.";
    Player failing;
    EXPECT_EQ(errorText([&] { failing.audio.play(session, root.path, 0, 0, std::nullopt, bank); }),
              *bank.failure);
    EXPECT_FALSE(failing.audio.state());

    // Without a playback the live edits are refused and the readers give nothing.
    EXPECT_EQ(errorText([&] { failing.audio.queueInserts(session, bank); }), "Keine aktive Wiedergabe.");
    EXPECT_EQ(errorText([&] { failing.audio.replaceArrangement(session, root.path); }),
              "Keine aktive Audiowiedergabe.");
    EXPECT_EQ(failing.audio.position(), 0);
    EXPECT_FALSE(failing.audio.correlationProduct());
    EXPECT_FALSE(failing.audio.spectrumSamples(true, 64));
}

TEST(BadInput, DeviceLostWhilePlayingIsReportedOnce) {
    TestSupport::TempFolder root("bridge");
    const Session session = editSession(root.path);
    DelayBank bank;
    std::vector<std::function<void()>> posted;
    Platform::Audio::NullAudioDevice* device = nullptr;
    NativeAudio audio(
        [&] {
            auto made = std::make_unique<Platform::Audio::NullAudioDevice>();
            device = made.get();
            return made;
        },
        [&](std::function<void()> work) { posted.push_back(std::move(work)); });
    audio.play(session, root.path, 0, 0, std::nullopt, bank);
    device->pump(512);
    device->unplug();
    EXPECT_FALSE(audio.configurationChanged()) << "noted on the main thread, not the device's";
    ASSERT_EQ(posted.size(), 1u);
    posted[0]();
    EXPECT_TRUE(audio.configurationChanged());
    EXPECT_TRUE(audio.state()) << "the store decides what happens next";
    audio.stop();
    EXPECT_FALSE(audio.configurationChanged());
    posted[0](); // a late notice after stop changes nothing
    EXPECT_FALSE(audio.configurationChanged());
}

// A device that stops calling back without a word (a killed audio server) is reported once its clock has
// stood still for three seconds; stopping it then and playing again on a new device both work.
TEST(BadInput, ADeviceThatFallsSilentCountsAsChanged) {
    TestSupport::TempFolder root("bridge");
    const Session session = editSession(root.path);
    DelayBank bank;
    std::vector<Platform::Audio::NullAudioDevice*> made;
    NativeAudio audio(
        [&] {
            NullDeviceSettings settings;
            settings.ownThread = true;
            auto device = std::make_unique<Platform::Audio::NullAudioDevice>(settings);
            made.push_back(device.get());
            return device;
        },
        [](std::function<void()> work) { work(); });
    const auto until = [](const std::function<bool()>& condition, double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!condition() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return condition();
    };
    audio.play(session, root.path, 0, 0, std::nullopt, bank);
    ASSERT_TRUE(until([&] { return made.back()->renderedFrames() > 4800; }, 10));
    EXPECT_FALSE(audio.configurationChanged());
    made.back()->setStalled(true);
    const auto stalled = std::chrono::steady_clock::now();
    ASSERT_TRUE(until([&] { return audio.configurationChanged(); }, 20));
    EXPECT_GE(std::chrono::steady_clock::now() - stalled, std::chrono::milliseconds(2900));
    audio.stop();
    EXPECT_FALSE(audio.configurationChanged());

    audio.play(session, root.path, 0, 0, std::nullopt, bank);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_TRUE(until([&] { return made.back()->renderedFrames() > 4800; }, 10));
    EXPECT_FALSE(audio.configurationChanged());
    audio.stop();
}

TEST(BadInput, UnexpectedBufferLayoutsRenderNothing) {
    TestSupport::TempFolder root("bridge");
    const Session session = editSession(root.path);
    for (const std::uint32_t buffers : {1u, 3u}) {
        SCOPED_TRACE(buffers);
        DelayBank bank;
        Player player(NullDeviceSettings{48'000, 4, 0, 256, false}, 4'096);
        player.audio.play(session, root.path, 0, 0, std::nullopt, bank);
        player.device->setBufferCountOverride(buffers);
        player.device->pump(256);
        EXPECT_EQ(ZBPlaybackPosition(player.audio.state()->handle()), 0) << "nothing rendered";
        for (const auto& channel : player.device->recordedOutput())
            for (float sample : channel)
                ASSERT_EQ(sample, 0.0f) << "every buffer zeroed, no stale samples";
    }
    // The blocks themselves, without an engine in between.
    float a[8] = {}, b[8] = {};
    float* withNull[2] = {a, nullptr};
    float* two[2] = {a, b};
    bool silence = false;
    auto stereo = KorvelPodcast::makePlaybackSource(nullptr);
    EXPECT_EQ(stereo(silence, {}, 8, withNull, 2), -50);
    EXPECT_EQ(stereo(silence, {}, 8, nullptr, 2), -50);
    EXPECT_EQ(stereo(silence, {}, 8, two, 2), 0);
    auto multi = KorvelPodcast::makeMultichannelPlaybackSource(nullptr, 4);
    EXPECT_EQ(multi(silence, {}, 8, two, 2), -50);
    EXPECT_FALSE(silence);
}
