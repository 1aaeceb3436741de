// The gain and delay effect as a real insert of the renderer: the offline export compensates its latency.
#include "AudioCore/AudioCore.h"
#include "Support/TempFolder.hpp"
#include "VSTTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace TestEffects;

namespace {

// The render must equal the source sample for sample: the effect runs at unity gain, so a missing
// or wrong latency compensation shows up as a shift in time.
TEST(VSTOfflineRender, DelayedEffectIsAlignedWithTheDryMix) {
    const int64_t frames = 20000;
    // Interleaved stereo, 2 × 20,000 = 40,000 floats. Left and right get different waves and
    // levels, so swapped channels would not go unnoticed.
    std::vector<float> source(std::size_t(frames) * 2);
    for (int64_t i = 0; i < frames; ++i) {
        source[std::size_t(2 * i)] = 0.5f * std::sin(0.01f * float(i));
        source[std::size_t(2 * i + 1)] = 0.25f * std::cos(0.003f * float(i));
    }
    ZBClip clip{};
    clip.samples = source.data();
    clip.sourceFrames = uint64_t(frames);
    clip.channels = 2;
    clip.durationFrames = frames;
    clip.gain = 1.0f;
    const ZBChannel strip{2, 1.0f, 0.0f, 0};
    ZBRenderer* renderer = ZBRendererCreateWithChannels(&clip, 1, &strip, 1, 1.0f);
    ASSERT_NE(renderer, nullptr);

    // Restored the way the studio loads an insert: state, parameters, then a reset.
    auto plugin = VSTTest::create(gain, 2);
    // The second value is a fraction of the 4,096 latency steps: 0.25 × 4,096 = 1,024.
    const double state[3] = {0.5, 0.25, 1.0}; // unity gain, 1,024 frames of delay
    ASSERT_EQ(ZBVSTRestoreState(plugin.get(), 0, reinterpret_cast<const uint8_t*>(state), sizeof state), 1);
    ASSERT_EQ(ZBVSTResetProcessing(plugin.get()), 1);
    ASSERT_EQ(ZBVSTPlannedLatency(plugin.get()), 1024u);

    ZBRendererSetInsert(renderer, 0, 0, plugin.get(), &ZBVSTProcess, 0);
    // The renderer is handed the latency as a number. Setting it comes before the prepare call,
    // which must succeed before the total is read.
    ASSERT_EQ(ZBRendererSetInsertLatency(renderer, 0, 0, ZBVSTPlannedLatency(plugin.get())), 1);
    ASSERT_EQ(ZBRendererPrepareLatency(renderer), 1);
    EXPECT_EQ(ZBRendererTotalLatency(renderer), 1024u);

    TestSupport::TempFolder folder("vst-render");
    const std::string path = folder / "mix.f32";
    ASSERT_EQ(ZBExportFloatCancellable(renderer, path.c_str(), 2, 0, nullptr, nullptr), 0);
    const std::string bytes = TestSupport::readFile(path);
    std::vector<float> out(bytes.size() / sizeof(float));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    // The file may be longer than the source; only the first 40,000 samples are compared.
    ASSERT_GE(out.size(), source.size());
    float worst = 0;
    for (std::size_t i = 0; i < source.size(); ++i)
        worst = std::max(worst, std::fabs(out[i] - source[i]));
    EXPECT_LT(worst, 1e-6f);
    EXPECT_EQ(ZBVSTFailure(plugin.get()), 0);
    // The renderer was given the plug-in as a raw pointer, so it goes first; the plug-in follows
    // at the end of the scope.
    ZBRendererDestroy(renderer);
}

} // namespace
