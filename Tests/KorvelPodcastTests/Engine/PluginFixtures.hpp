// Inserts of the in-tree test bundle, the real load-test gate over the built Ferrowick, and an Audio Unit
// stand-in over the AUHost test unit.
#pragma once

#include "AUHostTests/TestUnit.hpp"
#include "KorvelPodcast/Engine/NativePlugin.hpp"
#include "KorvelPodcast/Engine/PluginLoadValidation.hpp"
#include "Support/FixedUUID.hpp"
#include "Support/TestPaths.hpp"
#include "TestPlugins/TestEffectIDs.hpp"

#include <memory>
#include <string>

namespace PluginTest {

inline std::string testBundle() {
    return std::string(BRISOLETTE_TEST_PLUGINS) + "/BrisoletteTestFx.vst3";
}

inline PodcastCore::PluginInsert vstInsert(TestEffects::Behaviour b, std::uint8_t n,
                                           std::string name = "Testgain") {
    PodcastCore::PluginInsert i;
    i.format = PodcastCore::PluginFormat::vst3;
    i.id = TestSupport::fixedID(n, 0x1E);
    i.bundlePath = testBundle();
    i.classID = TestEffects::classID(b);
    i.name = std::move(name);
    i.vendor = "Brisolette Tests";
    return i;
}

inline PodcastCore::PluginInsert auInsert(std::uint8_t n, std::string name = "AU-Hall") {
    PodcastCore::PluginInsert i;
    i.format = PodcastCore::PluginFormat::audioUnit;
    i.audioUnit = PodcastCore::AudioUnitIdentity{PodcastCore::audioUnitEffectType, 0x68616C6C, 0x54657374};
    i.id = TestSupport::fixedID(n, 0xA7);
    i.classID = i.audioUnit->key();
    i.name = std::move(name);
    i.vendor = "Test";
    return i;
}

// One unit with a parameter tree: address 7 "Mix" 0 … 100 writable, 8 "Modus" indexed 0 … 3, 9 read-only.
struct TestAudioUnit : KorvelPodcast::AudioUnitObject {
    AUTest::TestUnit testUnit;
    std::vector<KorvelPodcast::AudioUnitParameterInfo> tree;
    TestAudioUnit() {
        using KorvelPodcast::audioUnitParameterWritable;
        tree = {{7, "Mix", "%", 0, audioUnitParameterWritable, 50, 0, 100},
                {8, "Modus", "", 1, audioUnitParameterWritable, 1, 0, 3},
                {9, "Pegel", "dB", 0, 0, -6, -60, 0}};
    }
    AUHost::Unit* unit() override { return &testUnit; }
    bool hasParameterTree() const override { return true; }
    std::vector<KorvelPodcast::AudioUnitParameterInfo> allParameters() const override { return tree; }
    std::optional<KorvelPodcast::AudioUnitParameterInfo>
    parameterWithAddress(std::uint64_t a) const override {
        for (const auto& p : tree)
            if (p.address == a)
                return p;
        return std::nullopt;
    }
    void setValue(std::uint64_t a, float v) override {
        for (auto& p : tree)
            if (p.address == a)
                p.value = v;
    }
};

// Puts the real gate (the built Ferrowick) and a factory of test units in place for one test.
struct HostedPluginScope {
    KorvelPodcast::PluginLoadValidation gate;
    std::vector<std::shared_ptr<TestAudioUnit>> units;
    double tailSeconds = 0;
    // Without the probe every configuration passes, so the in-process checks are reached.
    explicit HostedPluginScope(bool probe = true)
        : gate(
              std::string(BRISOLETTE_BIN_DIR) + "/Ferrowick",
              probe ? KorvelPodcast::PluginLoadValidation::Probe{}
                    : [](const PodcastCore::PluginInsert&, std::int64_t, const std::string&, double) {}) {
        KorvelPodcast::NativePlugin::setLoadValidation(&gate);
        KorvelPodcast::NativePlugin::setAudioUnitInstantiator([this](const PodcastCore::AudioUnitIdentity&) {
            auto unit = std::make_shared<TestAudioUnit>();
            unit->testUnit.tailSeconds = tailSeconds;
            units.push_back(unit);
            return unit;
        });
    }
    ~HostedPluginScope() {
        KorvelPodcast::NativePlugin::setLoadValidation(nullptr);
        KorvelPodcast::NativePlugin::setAudioUnitInstantiator({});
    }
};

} // namespace PluginTest
