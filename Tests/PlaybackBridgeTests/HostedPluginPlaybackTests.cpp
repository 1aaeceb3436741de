// The bridge with the real bank: VST3 effects of the test bundle, load-tested by the built Ferrowick,
// preloaded, played on the null device and exported through the same instances.
#include "KorvelPodcast/Engine/NativePlugin.hpp"
#include "KorvelPodcast/Engine/PluginLoadValidation.hpp"
#include "Support/BridgeFixture.hpp"
#include "Support/TestPaths.hpp"
#include "TestPlugins/TestEffectIDs.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

using namespace BridgeTest;
using KorvelPodcast::NativePlugin;
using KorvelPodcast::PluginBank;
using PodcastCore::InsertChannel;

namespace {

// The mixed session with its delay inserts replaced by the test bundle's gain-and-delay effect.
Session hostedSession(const std::string& root) {
    Session s = mixSession(root);
    for (const InsertChannel& channel : s.insertChannels()) {
        auto channelSlots = s.inserts(channel);
        for (auto& slot : channelSlots)
            if (slot) {
                slot->bundlePath = std::string(BRISOLETTE_TEST_PLUGINS) + "/BrisoletteTestFx.vst3";
                slot->classID = TestEffects::classID(TestEffects::gain);
                slot->parameters = {{"1", 300.0 / 4096}};
            }
        s.setInserts(channelSlots, channel);
    }
    return s;
}

std::vector<std::vector<float>> exportWith(const Session& session, const std::string& root,
                                           PluginBank& bank) {
    KorvelPodcast::RenderState state(session, root, bank);
    TestSupport::TempFolder out("bridge-export");
    const std::string path = out / "mix.f32";
    if (ZBExportFloatWithProgress(state.handle(), path.c_str(), 2, 0, nullptr, nullptr, nullptr) !=
        ZBRenderExportDone)
        throw std::runtime_error("export failed");
    const std::vector<float> interleaved = readFloats(path);
    std::vector<std::vector<float>> sides(2);
    for (std::size_t i = 0; i + 1 < interleaved.size(); i += 2) {
        sides[0].push_back(interleaved[i]);
        sides[1].push_back(interleaved[i + 1]);
    }
    return sides;
}

} // namespace

TEST(HostedPluginPlayback, PreloadedEffectsPlayAsTheyExportAndTheirStateIsCaptured) {
    KorvelPodcast::PluginLoadValidation gate(std::string(BRISOLETTE_BIN_DIR) + "/Ferrowick");
    NativePlugin::setLoadValidation(&gate);
    TestSupport::TempFolder root("bridge");
    const Session session = hostedSession(root.path);
    PluginBank bank;
    EXPECT_TRUE(bank.needsPreload(session));
    bank.preload(session);
    EXPECT_FALSE(bank.needsPreload(session));
    EXPECT_EQ(bank.instances.size(), 3u); // the bypassed "Hall" gets none

    const auto exported = exportWith(session, root.path, bank);
    Player player(Platform::Audio::NullDeviceSettings{48'000, 2, 0, 256, false}, 400'000);
    player.audio.play(session, root.path, 0, 0, std::nullopt, bank);
    const auto played = pumpPlayed(player, static_cast<std::int64_t>(exported[0].size()), 256);
    EXPECT_EQ(firstDifference(played[0], exported[0], 0, SIZE_MAX), -1);
    EXPECT_EQ(firstDifference(played[1], exported[1], 0, SIZE_MAX), -1);

    // A burst of parameter edits while playing is one change for the store, then written back.
    auto& first = bank.instances.begin()->second;
    for (int i = 0; i < 50; ++i)
        first->setParameter(0, 0.5 + i / 200.0);
    player.device->pump(256);
    EXPECT_TRUE(bank.consumeChanges());
    EXPECT_FALSE(bank.consumeChanges());
    const Session captured = bank.capture(session);
    bool written = false;
    for (const InsertChannel& channel : captured.insertChannels())
        for (const auto& slot : captured.inserts(channel))
            written |= slot && slot->id == first->descriptor().id && slot->parameters.at("0") > 0.74;
    EXPECT_TRUE(written);
    player.audio.stop();
    NativePlugin::setLoadValidation(nullptr);
}

TEST(HostedPluginPlayback, AnEffectThatFailsIsNamedAtStartOrWhilePlayingAndPlaysNoNaN) {
    // The load test would refuse this effect; without it the failure shows only once it has run.
    KorvelPodcast::PluginLoadValidation gate(
        std::string(BRISOLETTE_BIN_DIR) + "/Ferrowick",
        [](const PodcastCore::PluginInsert&, std::int64_t, const std::string&, double) {});
    NativePlugin::setLoadValidation(&gate);
    const std::string named =
        "Rauschen: Plug-in liefert ungültige Audiodaten. Effekt überbrücken oder neu laden.";
    TestSupport::TempFolder root("bridge");
    Session session = hostedSession(root.path);
    auto& bad = *session.tracks.at(0).inserts[0];
    bad.classID = TestEffects::classID(TestEffects::nanOutput);
    bad.name = "Rauschen";
    bad.parameters.clear();
    {
        // With latency in the chains the start pre-rolls the effects: play refuses and stays idle.
        PluginBank bank;
        bank.preload(session);
        Player player(Platform::Audio::NullDeviceSettings{48'000, 2, 0, 256, false}, 4'096);
        EXPECT_EQ(errorText([&] { player.audio.play(session, root.path, 0, 0, std::nullopt, bank); }), named);
        EXPECT_FALSE(player.audio.state());
    }
    // Without latency nothing runs before the first block: the failure comes while playing.
    for (const InsertChannel& channel : session.insertChannels()) {
        auto channelSlots = session.inserts(channel);
        for (auto& slot : channelSlots)
            if (slot)
                slot->parameters.clear();
        session.setInserts(channelSlots, channel);
    }
    PluginBank bank;
    bank.preload(session);
    Player player(Platform::Audio::NullDeviceSettings{48'000, 2, 0, 256, false}, 100'000);
    player.audio.play(session, root.path, 0, 0, std::nullopt, bank);
    EXPECT_FALSE(bank.error(session)) << "nothing has run yet";
    const auto played = pumpPlayed(player, 48'000, 256);
    EXPECT_EQ(bank.error(session), named);
    for (const auto& side : played)
        for (float sample : side)
            ASSERT_TRUE(std::isfinite(sample));
    // Bypassed by the producer while playing: no longer named, and the mix goes on.
    session.tracks.at(0).inserts[0]->bypassed = true;
    player.audio.state()->updateMix(session);
    EXPECT_FALSE(bank.error(session));
    const std::int64_t at = ZBPlaybackPosition(player.audio.state()->handle());
    player.device->pump(2'560);
    EXPECT_EQ(ZBPlaybackPosition(player.audio.state()->handle()), at + 2'560);
    player.audio.stop();
    NativePlugin::setLoadValidation(nullptr);
}

namespace {

// A −0.08 dBFS 1 kHz sine for two seconds on a stereo track through one zam-plugins insert (Debian's, as
// the app loads it), exported offline; the peak of the second second.
float zamPeak(const std::string& root, const std::string& plugin, const std::string& classID, bool bypassed,
              const std::map<std::string, double>& parameters, const Base::Bytes& state,
              Base::Bytes* captured = nullptr) {
    const auto sine = soxAsset(root, 7, 2, "sine 1000 vol " + std::to_string(std::pow(10.0, -0.08 / 20)), 2);
    Session s;
    s.assets = {sine};
    auto stereo = track(1, 2, 0, 0, 0);
    stereo.clips = {clip(1, sine, 0, 0, 96'000)};
    PodcastCore::PluginInsert insert;
    insert.id = TestSupport::fixedID(9, 0xE1);
    insert.bundlePath = "/usr/lib/vst3/" + plugin + ".vst3";
    insert.classID = classID;
    insert.name = plugin;
    insert.vendor = "Damien Zammit";
    insert.bypassed = bypassed;
    insert.parameters = parameters;
    insert.componentState = state;
    stereo.inserts[0] = insert;
    s.tracks = {stereo};
    PluginBank bank;
    bank.preload(s);
    const auto sides = exportWith(s, root, bank);
    if (captured != nullptr) {
        const Session saved = bank.capture(s);
        const PodcastCore::InsertSlots slots = saved.inserts(saved.insertChannels()[0]);
        if (slots[0])
            *captured = slots[0]->componentState;
    }
    float peak = 0;
    for (const auto& side : sides)
        for (std::size_t i = 48'000; i < std::min<std::size_t>(side.size(), 96'000); ++i)
            peak = std::max(peak, std::fabs(side[i]));
    return peak;
}

} // namespace

// Saved values without a state (a session written by hand, or by a host that keeps no state) reach the
// plug-in before the first exported sample, although these processors ignore a call without buses; the
// state saved afterwards sounds the same on its own.
#if defined(__SANITIZE_ADDRESS__)
// The zam plug-ins keep a reference to the host context each load gives them and never release it, so the
// leak checker would count that one host object per load against us; only the loads of zamPeak are excused.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:zamPeak\n";
}
#endif

TEST(HostedPluginPlayback, SavedParametersReachInstalledZamPluginsInTheExport) {
    if (!std::filesystem::exists("/usr/lib/vst3/ZaMaximX2.vst3"))
        GTEST_SKIP() << "zam-plugins are not installed";
    KorvelPodcast::PluginLoadValidation gate(std::string(BRISOLETTE_BIN_DIR) + "/Ferrowick");
    NativePlugin::setLoadValidation(&gate);
    struct Case {
        const char* plugin;
        const char* classID;
        std::map<std::string, double> parameters;
    };
    const Case cases[] = {
        {"ZaMaximX2", "2046504473616C6332584D5A00000000", {{"5", 0.95}, {"6", 0.6}}},
        {"ZamCompX2", "2046504473616C633250435A00000000", {{"8", 0.5}}},
    };
    for (const Case& c : cases) {
        TestSupport::TempFolder root("bridge-zam");
        const float dry = zamPeak(root.path, c.plugin, c.classID, true, c.parameters, {});
        Base::Bytes state;
        const float set = zamPeak(root.path, c.plugin, c.classID, false, c.parameters, {}, &state);
        EXPECT_NEAR(dry, 0.9908f, 1e-3f) << c.plugin;
        EXPECT_GT(std::fabs(set - dry), 0.05f) << c.plugin << ": the values were not heard";
        ASSERT_FALSE(state.empty()) << c.plugin;
        const float restored = zamPeak(root.path, c.plugin, c.classID, false, {}, state);
        EXPECT_NEAR(restored, set, 1e-3f) << c.plugin;
    }
    NativePlugin::setLoadValidation(nullptr);
}
