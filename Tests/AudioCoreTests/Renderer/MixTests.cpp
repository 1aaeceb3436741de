// Clip plans, their validation and hand-over, and the mix laws of the renderer.
#include "AudioCore/AudioCore.h"
#include "AudioCore/RendererState.hpp"
#include "AudioCoreTests/Renderer/RendererSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <sys/mman.h>
#include <unistd.h>

using namespace RendererTest;

namespace {

// Both sources last 4096 frames. As the samples are 1, an output value is directly the product of
// the gains on its path. They have static storage and so outlive the renderers that play them.
const std::vector<float> kOnes(4096, 1.0f);
const std::vector<float> kStereoOnes(8192, 1.0f);

// One way to break a clip that is otherwise valid; the name goes into the failure trace.
struct BadClip {
    const char* name;
    std::function<void(ZBClip&)> spoil;
};

// The entries start from a clip at frame 0 that spans its whole 4096-frame source. An offset of 1
// therefore makes it end at 4097, one past the source, and a start of the largest int64 less 10
// overflows when the duration is added. In the last entry, 2^62 frames of 4-byte floats come to
// 2^64 bytes, more than a 64-bit size can hold.
const std::vector<BadClip> kBadClips = {
    {"zero duration", [](ZBClip& c) { c.durationFrames = 0; }},
    {"null samples", [](ZBClip& c) { c.samples = nullptr; }},
    {"three channels", [](ZBClip& c) { c.channels = 3; }},
    {"route 5", [](ZBClip& c) { c.route = 5; }},
    {"pan 1.5", [](ZBClip& c) { c.pan = 1.5f; }},
    {"pan NaN", [](ZBClip& c) { c.pan = std::nanf(""); }},
    {"gain infinite", [](ZBClip& c) { c.gain = INFINITY; }},
    {"negative start", [](ZBClip& c) { c.startFrame = -1; }},
    {"negative offset", [](ZBClip& c) { c.offsetFrame = -1; }},
    {"offset past source", [](ZBClip& c) { c.offsetFrame = int64_t(c.sourceFrames) + 1; }},
    {"duration past source", [](ZBClip& c) { c.offsetFrame = 1; }},
    {"end overflows", [](ZBClip& c) { c.startFrame = std::numeric_limits<int64_t>::max() - 10; }},
    {"fades one frame too long",
     [](ZBClip& c) {
         // 2000 + (4096 - 1999) = 4097, one more than the duration, although either fade would fit
         // alone.
         c.fadeInFrames = 2000;
         c.fadeOutFrames = c.durationFrames - 1999;
     }},
    {"negative fade", [](ZBClip& c) { c.fadeOutFrames = -1; }},
    {"fade-in past duration", [](ZBClip& c) { c.fadeInFrames = c.durationFrames + 1; }},
    {"source too long", [](ZBClip& c) { c.sourceFrames = uint64_t(1) << 62; }},
};

// Gives a renderer whose strips are mono with a master gain of 1. The caller destroys it and keeps
// the samples alive until then.
ZBRenderer* monoRenderer(const std::vector<ZBClip>& clips, uint32_t strips = 1) {
    std::vector<ZBChannel> channels(strips, strip(1));
    return ZBRendererCreateWithChannels(clips.data(), int64_t(clips.size()), channels.data(), strips, 1.0f);
}

// Output from pull is interleaved, left before right, so frame 10 sits at indices 20 and 21.
float leftAt(const std::vector<float>& interleaved, size_t frame) {
    return interleaved[2 * frame];
}
float rightAt(const std::vector<float>& interleaved, size_t frame) {
    return interleaved[2 * frame + 1];
}

} // namespace

TEST(ClipPlan, OneBadClipRejectsTheWholeArray) {
    const ZBChannel mono = strip(1);
    ZBRenderer* running = monoRenderer({clip(kOnes, 1, 0)});
    ASSERT_NE(running, nullptr);
    for (const BadClip& bad : kBadClips) {
        SCOPED_TRACE(bad.name);
        // Built anew for each case so that faults do not add up. The spoiled clip comes second, so
        // a check of the first clip alone would not pass.
        std::vector<ZBClip> clips = {clip(kOnes, 1, 0), clip(kOnes, 1, 100)};
        bad.spoil(clips[1]);
        EXPECT_EQ(ZBRendererCreate(clips.data(), 2, 1.0f), nullptr);
        EXPECT_EQ(ZBRendererCreateWithChannels(clips.data(), 2, &mono, 1, 1.0f), nullptr);
        // The limit of 1000 is valid, which leaves the clip as the reason for the refusal.
        EXPECT_EQ(ZBRendererQueueClips(running, clips.data(), 2, 1000), 0);
    }
    // The running plan is untouched by every refusal.
    EXPECT_EQ(ZBRendererEnd(running), 4096);
    EXPECT_EQ(running->pendingPlan.load(), nullptr);

    std::vector<ZBClip> edge = {clip(kOnes, 1, 0)};
    edge[0].fadeInFrames = 2000;
    // 2000 + 2096 = 4096: fades that meet exactly are accepted, the counterpart of the entry that
    // is one frame too long.
    edge[0].fadeOutFrames = edge[0].durationFrames - 2000;
    EXPECT_EQ(ZBRendererQueueClips(running, edge.data(), 1, 1000), 1);
    edge[0].trackIndex = 1;
    EXPECT_EQ(ZBRendererQueueClips(running, edge.data(), 1, 1000), 0) << "track index beyond the strips";
    std::vector<ZBClip> stereo = {clip(kStereoOnes, 2, 0)};
    EXPECT_EQ(ZBRendererQueueClips(running, stereo.data(), 1, 1000), 0) << "stereo clip on a mono strip";
    EXPECT_EQ(ZBRendererQueueClips(running, nullptr, 1, 1000), 0);
    EXPECT_EQ(ZBRendererQueueClips(running, nullptr, 0, -1), 0) << "negative limit";
    // The largest plan is 100000 clips; one more is refused, and the same array with a count of
    // 100000 is taken.
    std::vector<ZBClip> tooMany(100001, clip(kOnes, 1, 0));
    EXPECT_EQ(ZBRendererQueueClips(running, tooMany.data(), 100001, 0), 0);
    EXPECT_EQ(ZBRendererQueueClips(running, tooMany.data(), 100000, 0), 1);
    ZBRendererDestroy(running);

    ZBRenderer* plain = ZBRendererCreate(nullptr, 0, 1.0f);
    EXPECT_EQ(ZBRendererQueueClips(plain, nullptr, 0, 0), 0) << "a renderer without strips takes no plans";
    ZBRendererDestroy(plain);
}

TEST(ClipPlan, StripAndMasterRulesAtCreation) {
    const std::vector<ZBClip> none;
    // Reports whether a renderer could be created from these strips without clips. Destroying the
    // null result of a refusal is allowed.
    auto make = [&](std::vector<ZBChannel> channels, float master = 1.0f) {
        ZBRenderer* r =
            ZBRendererCreateWithChannels(nullptr, 0, channels.data(), int64_t(channels.size()), master);
        const bool ok = r != nullptr;
        ZBRendererDestroy(r);
        return ok;
    };
    // Covers the edges that are still valid: gain 0, pan -1 and route 4. Route 5 is refused below.
    EXPECT_TRUE(make({strip(1), strip(2, 0.0f, -1.0f, 4)}));
    // 28 strips are the most a renderer accepts.
    EXPECT_TRUE(make(std::vector<ZBChannel>(28, strip(2))));
    EXPECT_FALSE(make(std::vector<ZBChannel>(29, strip(2))));
    EXPECT_FALSE(make({}));
    EXPECT_FALSE(make({strip(3)}));
    EXPECT_FALSE(make({strip(1, -0.5f)}));
    EXPECT_FALSE(make({strip(1, 1.0f, std::nanf(""))}));
    EXPECT_FALSE(make({strip(1, 1.0f, 0.0f, 5)}));
    EXPECT_FALSE(make({strip(1)}, std::nanf("")));
    EXPECT_FALSE(make({strip(1)}, -1.0f));
    // Negative zero compares equal to 0, so a check for gains below 0 lets it through while -1 is
    // refused.
    EXPECT_TRUE(make({strip(1)}, -0.0f));
    EXPECT_EQ(ZBRendererCreateWithChannels(nullptr, 0, nullptr, 1, 1.0f), nullptr);
    // The same stereo-on-mono rule that holds for queued plans also holds at creation.
    std::vector<ZBClip> mismatch = {clip(kStereoOnes, 2, 0)};
    const ZBChannel mono = strip(1);
    EXPECT_EQ(ZBRendererCreateWithChannels(mismatch.data(), 1, &mono, 1, 1.0f), nullptr);
}

TEST(ClipPlan, HandOverFreesUnseenPlansAndCollectsRetiredOnes) {
    // The two plans differ in sample value, so the output shows which one is playing.
    std::vector<float> quarter(1024, 0.25f), half(1024, 0.5f);
    ZBRenderer* r = monoRenderer({clip(kOnes, 1, 0)});
    ASSERT_NE(r, nullptr);
    ZBRendererSetChannel(r, 0, 1.0f, -1.0f, 0); // all to the left

    std::vector<ZBClip> a = {clip(quarter, 1, 0)}, b = {clip(half, 1, 0)};
    // Neither plan is applied yet. The second replaces the first as pending, leaving the initial
    // plan and b in the list, while the end already follows b with its 1024 frames.
    ASSERT_EQ(ZBRendererQueueClips(r, a.data(), 1, 5000), 1);
    ASSERT_EQ(ZBRendererQueueClips(r, b.data(), 1, 6000), 1);
    EXPECT_EQ(r->retiredPlans.size(), 2u) << "the first queued plan was never seen and is freed at once";
    EXPECT_EQ(ZBRendererEnd(r), 1024);

    ZBRendererCollectClipPlans(r);
    EXPECT_EQ(r->retiredPlans.size(), 2u) << "current and pending plans stay";

    // Starting playback applies the pending plan together with its limit. The generation is 2
    // because b was the second plan queued, even though a never played.
    ZBPlaybackStart(r, 0);
    EXPECT_EQ(r->appliedGeneration.load(), 2u);
    EXPECT_EQ(r->limitFrame.load(), 6000);
    const auto out = pull(r, 256);
    EXPECT_FLOAT_EQ(leftAt(out, 10), 0.5f);
    // Now that b is current, the initial plan is no longer needed and collection frees it; b
    // remains.
    ZBRendererCollectClipPlans(r);
    EXPECT_EQ(r->retiredPlans.size(), 1u);
    ZBRendererDestroy(r);
}

TEST(RendererMix, PanLawsOfMonoAndStereoStrips) {
    struct Case {
        uint32_t channels;
        float pan;
        float left;
        float right;
    };
    // Mono strips pan at equal power, so the centre gives cos(45°) = 0.7071 on both sides. Stereo
    // strips balance instead: the centre leaves both at 1, and pan 0.5 lowers the left to cos(0.5
    // * 90°) = 0.7071 while the right stays at 1.
    const Case cases[] = {
        {1, 0.0f, 0.70710677f, 0.70710677f},
        {1, -1.0f, 1.0f, 0.0f},
        {1, 1.0f, 0.0f, 1.0f},
        {2, 0.0f, 1.0f, 1.0f},
        {2, 0.5f, 0.70710677f, 1.0f},
        {2, -1.0f, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, pan " << c.pan);
        const auto& source = c.channels == 1 ? kOnes : kStereoOnes;
        std::vector<ZBClip> clips = {clip(source, c.channels, 0)};
        const ZBChannel ch = strip(c.channels, 1.0f, c.pan);
        ZBRenderer* r = ZBRendererCreateWithChannels(clips.data(), 1, &ch, 1, 1.0f);
        ASSERT_NE(r, nullptr);
        ZBPlaybackStart(r, 0);
        const auto out = pull(r, 512);
        EXPECT_NEAR(leftAt(out, 300), c.left, 1e-6);
        EXPECT_NEAR(rightAt(out, 300), c.right, 1e-6);
        // A stereo strip is metered after its balance, so pan 0.5 reads 0.7071 on the left.
        EXPECT_NEAR(ZBRendererReadMeter(r, 0, 0), c.channels == 1 ? 1.0f : c.left, 1e-6)
            << "mono strips meter their unpanned signal";
        ZBRendererDestroy(r);
    }
}

TEST(RendererMix, FadesGainAndPolarity) {
    std::vector<float> source(100, 1.0f);
    std::vector<ZBClip> clips = {clip(source, 1, 0)};
    clips[0].fadeInFrames = 10;
    clips[0].fadeOutFrames = 10;
    // Panned hard left, a mono strip reaches the left output at gain 1, so the values below are
    // the clip's own envelope.
    ZBChannel ch = strip(1, 1.0f, -1.0f);
    ZBRenderer* r = ZBRendererCreateWithChannels(clips.data(), 1, &ch, 1, 1.0f);
    ASSERT_NE(r, nullptr);
    ZBPlaybackStart(r, 0);
    auto out = pull(r, 256);
    // The fade-in gain is frame / 10: 0 at frame 0, 0.5 at 5 and full at 10.
    EXPECT_EQ(leftAt(out, 0), 0.0f);
    EXPECT_FLOAT_EQ(leftAt(out, 5), 0.5f);
    EXPECT_EQ(leftAt(out, 10), 1.0f);
    // The fade-out gain is (99 - frame) / 10: still 1 at frame 89, 0.9 at 90, and 0 on the clip's
    // last frame, 99.
    EXPECT_EQ(leftAt(out, 89), 1.0f);
    EXPECT_FLOAT_EQ(leftAt(out, 90), 0.9f);
    EXPECT_EQ(leftAt(out, 99), 0.0f);
    EXPECT_EQ(leftAt(out, 100), 0.0f);

    // A negative clip gain is valid and inverts the polarity. The changed clip has to be queued as
    // a new plan and takes effect with the next start; frame 50 lies outside both fades.
    clips[0].gain = -1.0f;
    ASSERT_EQ(ZBRendererQueueClips(r, clips.data(), 1, 1000), 1);
    ZBPlaybackStart(r, 0);
    out = pull(r, 256);
    EXPECT_EQ(leftAt(out, 50), -1.0f);
    ZBRendererDestroy(r);
}

TEST(RendererMix, ZeroGainClipIsNeverReadAndNonFiniteSamplesAreSilence) {
    const long page = ::sysconf(_SC_PAGESIZE);
    // The page may not be read, so a single access to the muted clip's samples would crash the
    // test.
    void* guard = ::mmap(nullptr, size_t(page), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(guard, MAP_FAILED);
    // The bad values stand between good ones, which shows that they are replaced by 0 one at a
    // time and leave their neighbours intact.
    std::vector<float> poisoned = {1.0f, NAN, INFINITY, -INFINITY, 0.5f};
    ZBClip unreadable{};
    unreadable.samples = static_cast<const float*>(guard);
    // As many floats as fit in the page, so the clip passes validation and its 100 frames lie
    // inside the page.
    unreadable.sourceFrames = uint64_t(page) / sizeof(float);
    unreadable.channels = 1;
    unreadable.durationFrames = 100;
    unreadable.gain = 0.0f;
    std::vector<ZBClip> clips = {unreadable, clip(poisoned, 1, 0)};
    ZBChannel ch = strip(1, 1.0f, -1.0f);
    ZBRenderer* r = ZBRendererCreateWithChannels(clips.data(), 2, &ch, 1, 1.0f);
    ASSERT_NE(r, nullptr);
    ZBPlaybackStart(r, 0);
    const auto out = pull(r, 256);
    EXPECT_EQ(leftAt(out, 0), 1.0f);
    EXPECT_EQ(leftAt(out, 1), 0.0f);
    EXPECT_EQ(leftAt(out, 2), 0.0f);
    EXPECT_EQ(leftAt(out, 3), 0.0f);
    EXPECT_EQ(leftAt(out, 4), 0.5f);
    // The renderer goes first, since its plan still refers to the page that is unmapped next.
    ZBRendererDestroy(r);
    ::munmap(guard, size_t(page));
}

TEST(RendererMix, GainAutomationIsValidatedAndSteppedPerSubBlock) {
    std::vector<ZBClip> clips = {clip(kOnes, 1, 0)};
    ZBChannel ch = strip(1, 1.0f, -1.0f);
    ZBRenderer* r = ZBRendererCreateWithChannels(clips.data(), 1, &ch, 1, 1.0f);
    ASSERT_NE(r, nullptr);
    // A line from 0 at frame 0 to 1 at frame 1024, so the gain at frame f is f / 1024.
    const ZBGainPoint ramp[] = {{0, 0.0f}, {1024, 1.0f}};
    ASSERT_EQ(ZBRendererSetGainAutomation(r, 0, ramp, 2), 1);

    // Frames must rise strictly and may not be negative; gains must be finite and lie between 0
    // and a top that is below 64.5.
    const std::vector<std::vector<ZBGainPoint>> bad = {{{10, 1.0f}, {10, 2.0f}},
                                                       {{20, 1.0f}, {10, 2.0f}},
                                                       {{-1, 1.0f}},
                                                       {{0, 64.5f}},
                                                       {{0, -0.1f}},
                                                       {{0, NAN}}};
    for (const auto& curve : bad) {
        EXPECT_EQ(ZBRendererSetGainAutomation(r, 0, curve.data(), int64_t(curve.size())), 0);
    }
    // The points are valid in themselves, so the refusal comes from their number, 1000001.
    std::vector<ZBGainPoint> huge(1000001);
    for (size_t i = 0; i < huge.size(); ++i) {
        huge[i] = {int64_t(i), 1.0f};
    }
    EXPECT_EQ(ZBRendererSetGainAutomation(r, 0, huge.data(), 1000001), 0);
    EXPECT_EQ(ZBRendererSetGainAutomation(r, 33, ramp, 2), 0);
    EXPECT_EQ(ZBRendererSetGainAutomation(r, 0, nullptr, 2), 0);

    // The output still follows the ramp, which shows that the refused curves did not replace it.
    ZBPlaybackStart(r, 0);
    auto out = pull(r, 2048);
    EXPECT_EQ(leftAt(out, 10), 0.0f);
    // Sub-blocks are 256 frames long: frame 300 takes the gain of frame 256, 256 / 1024 = 0.25,
    // and frame 700 that of frame 512, 0.5.
    EXPECT_FLOAT_EQ(leftAt(out, 300), 0.25f) << "the curve is read at the sub-block's first frame";
    EXPECT_FLOAT_EQ(leftAt(out, 700), 0.5f);
    // Past the last point the curve holds its final value.
    EXPECT_EQ(leftAt(out, 1500), 1.0f);

    const ZBGainPoint one[] = {{5000, 0.5f}};
    ASSERT_EQ(ZBRendererSetGainAutomation(r, 16, one, 1), 1);
    // A null curve with a count of 0 removes the automation of strip 0, so the 0.5 below comes
    // from the master curve on strip 16 alone.
    ASSERT_EQ(ZBRendererSetGainAutomation(r, 0, nullptr, 0), 1);
    ZBPlaybackStart(r, 0);
    out = pull(r, 512);
    EXPECT_EQ(leftAt(out, 10), 0.5f) << "one point applies everywhere";
    ZBRendererDestroy(r);
}

// The AVX2 build of the mix and the baseline one over the same session: mono and stereo clips with fades, odd
// offsets and non-finite samples, two tracks summed on the master, a subgroup, track and master automation,
// calls of lengths that leave vector remainders; every float the same (a fused multiply-add would show).
TEST(RendererMix, WideBuildMixesTheBaselineFloats) {
    if (!AudioCore::useWideMix(true)) {
        GTEST_SKIP() << "no AVX2 here";
    }
    // The fixed seed gives both mixes the same material on every run.
    std::mt19937 random(71);
    std::normal_distribution<float> noise(0, 0.3f);
    std::vector<float> voice(200003), bed(2 * 150001);
    for (float& v : voice) {
        v = noise(random);
    }
    for (float& v : bed) {
        v = noise(random);
    }
    // One bad sample in the mono source and one in the right channel of frame 5000 of the stereo
    // source.
    voice[777] = NAN;
    bed[2 * 5000 + 1] = INFINITY;
    std::vector<ZBClip> clips = {clip(voice, 1, 13, 0), clip(bed, 2, 1001, 1), clip(voice, 1, 90001, 2)};
    clips[0].fadeInFrames = 4801;
    clips[0].fadeOutFrames = 9599;
    clips[0].gain = 0.7f;
    clips[1].gain = 1.3f;
    clips[1].fadeOutFrames = 333;
    // The offset shifts the reads by 3 samples and the odd duration leaves a remainder at the end;
    // 3 + 100001 still lies within the 200003 frames.
    clips[2].offsetFrame = 3;
    clips[2].durationFrames = 100001;
    const ZBChannel channels[] = {strip(1, 0.8f, -0.37f, 0), strip(2, 0.5f, 0.21f, 2),
                                  strip(1, 1.1f, 0.6f, 0)};
    std::vector<ZBGainPoint> master, track;
    // The master curve has a point every 480 frames, and those fall at changing places within the
    // 256-frame sub-blocks.
    for (int64_t f = 0; f < 260000; f += 480) {
        master.push_back(ZBGainPoint{f, 0.5f + 0.5f * float((f / 480) % 7) / 7});
    }
    for (int64_t f = 0; f < 260000; f += 4800) {
        track.push_back(ZBGainPoint{f, (f / 4800) % 2 ? 0.25f : 1.5f});
    }
    const uint32_t lengths[] = {1, 7, 255, 256, 1000, 4096, 333, 8191};
    // Renders the whole session with the chosen build. The switch is set outside the renderer, so
    // it has to come before the render calls.
    auto mix = [&](bool wide) {
        EXPECT_TRUE(AudioCore::useWideMix(wide));
        ZBRenderer* r = ZBRendererCreateWithChannels(clips.data(), int64_t(clips.size()), channels, 3, 0.9f);
        ZBRendererSetSubgroup(r, 1, 0.6f, -0.1f);
        EXPECT_EQ(ZBRendererSetGainAutomation(r, 2, track.data(), int64_t(track.size())), 1);
        EXPECT_EQ(ZBRendererSetGainAutomation(r, 16, master.data(), int64_t(master.size())), 1);
        // No playback start happens here, so pending state has to be applied by hand before
        // rendering.
        AudioCore::applyPending(*r);
        std::vector<float> out, left(8191), right(8191);
        // The position advances by the length of the call just made before k moves on. The largest
        // length, 8191, is also the size of the two buffers.
        for (int64_t position = 0, k = 0; position < 200000; position += lengths[k % 8], ++k) {
            const uint32_t n = lengths[k % 8];
            EXPECT_EQ(AudioCore::render(r, position, n, left.data(), right.data(), true, false),
                      AudioCore::RenderResult::rendered);
            // Each call adds its left block and then its right block. Both runs use the same
            // lengths, so equal indices mean equal frames and sides.
            out.insert(out.end(), left.begin(), left.begin() + n);
            out.insert(out.end(), right.begin(), right.begin() + n);
        }
        ZBRendererDestroy(r);
        return out;
    };
    // The baseline runs first and the wide build second, so the wide mix is left selected where it
    // is available.
    const auto narrow = mix(false), wide = mix(true);
    ASSERT_EQ(narrow.size(), wide.size());
    // Compares bits rather than values, so even a difference between 0 and -0 fails.
    EXPECT_EQ(std::memcmp(narrow.data(), wide.data(), narrow.size() * sizeof(float)), 0);
    // Two silent mixes would also be equal; less than a tenth of the samples may be 0.
    size_t silent = 0;
    for (float x : narrow) {
        silent += x == 0.0f;
    }
    EXPECT_LT(silent, narrow.size() / 10) << "the mix is not mostly silence";
}

TEST(RendererMix, SubgroupsMasterAndTail) {
    std::vector<ZBClip> clips = {clip(kStereoOnes, 2, 0), clip(kOnes, 1, 0, 1)};
    // Strip 0 feeds subgroup 2, and strip 1 has gain 0 so that its clip adds nothing.
    const ZBChannel channels[] = {strip(2, 1.0f, 0.0f, 2), strip(1, 0.0f)};
    ZBRenderer* r = ZBRendererCreateWithChannels(clips.data(), 2, channels, 2, 1.0f);
    ASSERT_NE(r, nullptr);
    // Subgroups are indexed from 0 here but routed from 1: index 1 is route 2.
    ZBRendererSetSubgroup(r, 1, 0.5f, 1.0f);
    ZBRendererSetSubgroup(r, 1, -1.0f, 0.0f); // ignored
    ZBRendererSetSubgroup(r, 4, 1.0f, 0.0f);  // ignored
    ZBRendererSetMaster(r, 2.0f);
    ZBRendererSetMaster(r, NAN); // ignored
    ZBPlaybackStart(r, 0);
    const auto out = pull(r, 512);
    EXPECT_NEAR(leftAt(out, 100), 0.0f, 1e-7) << "subgroup 2 panned hard right";
    // The right side is 1 * 0.5 * 2 = 1: source, subgroup gain, master gain. The subgroup peak of
    // 0.5 is taken before the master.
    EXPECT_FLOAT_EQ(rightAt(out, 100), 1.0f);
    EXPECT_FLOAT_EQ(ZBPlaybackSubgroupPeak(r, 1), 0.5f);
    EXPECT_EQ(ZBPlaybackSubgroupPeak(r, 0), 0.0f);
    EXPECT_FLOAT_EQ(ZBRendererReadMeter(r, 13, 1), 0.5f) << "subgroup 2 is insert strip 13";

    EXPECT_EQ(ZBRendererEnd(r), 4096);
    // A tail of 480001 frames is refused and leaves the end as it was; 1000 moves it to 4096 +
    // 1000.
    ZBRendererSetTailFrames(r, 480001);
    EXPECT_EQ(ZBRendererEnd(r), 4096);
    ZBRendererSetTailFrames(r, 1000);
    EXPECT_EQ(ZBRendererEnd(r), 5096);
    ZBRendererDestroy(r);
}

TEST(RendererMix, DirectOutsReachOnlyExistingChannelPairs) {
    std::vector<ZBClip> clips = {clip(kOnes, 1, 0), clip(kOnes, 1, 0, 12)};
    std::vector<ZBChannel> channels(13, strip(1, 1.0f, -1.0f));
    ZBRenderer* r = ZBRendererCreateWithChannels(clips.data(), 2, channels.data(), 13, 1.0f);
    ASSERT_NE(r, nullptr);
    // Silences strip 12 so that strip 0 is the one source of sound in the outputs.
    ZBRendererSetChannel(r, 12, 0.0f, 0.0f, 0);
    const uint32_t frames = 256;
    auto run = [&](uint32_t count) {
        // The buffers start at 7, so a channel that was not written would be noticed. Each run
        // restarts at frame 0 to make the runs comparable.
        std::vector<std::vector<float>> buffers(count, std::vector<float>(frames, 7.0f));
        std::vector<float*> table;
        for (auto& b : buffers) {
            table.push_back(b.data());
        }
        ZBPlaybackStart(r, 0);
        ZBPlaybackRenderBoundedOutputs(r, frames, table.data(), count);
        return buffers;
    };
    // The number is the first channel of a pair, here 62 and 63; the strip goes on feeding the
    // main pair as well.
    ZBRendererSetDirectOut(r, 0, 62);
    auto out = run(64);
    EXPECT_EQ(out[0][10], 1.0f);
    EXPECT_EQ(out[62][10], 1.0f) << "the panned pair of the mono strip";
    EXPECT_EQ(out[63][10], 0.0f);
    EXPECT_EQ(out[5][10], 0.0f) << "other channels are cleared";
    // With 63 channels the second half of the pair is missing, so nothing is sent to channel 62
    // either.
    out = run(63);
    EXPECT_EQ(out[62][10], 0.0f);
    // 0 and 1 belong to the main pair, and 63 would need a channel 64; all three are stored as 0,
    // which means no direct out.
    for (uint32_t none : {0u, 1u, 63u}) {
        ZBRendererSetDirectOut(r, 0, none);
        EXPECT_EQ(r->directOuts[0].load(), 0u);
    }
    // With direct outs off, the channels past the main pair must be silent, also those above 63.
    out = run(80);
    for (uint32_t c = 2; c < 80; ++c) {
        EXPECT_EQ(out[c][10], 0.0f);
    }
    ZBRendererDestroy(r);
}

TEST(RendererMix, RendererWithoutStripsMixesByClipPanAndRoute) {
    std::vector<ZBClip> clips = {clip(kOnes, 1, 0), clip(kStereoOnes, 2, 0)};
    clips[0].pan = -1.0f;
    clips[1].pan = 0.5f;
    // Route 3 leads to the subgroup with index 2, whose gain is set to 2 below.
    clips[1].route = 3;
    ZBRenderer* r = ZBRendererCreate(clips.data(), 2, 0.5f);
    ASSERT_NE(r, nullptr);
    ZBRendererSetSubgroup(r, 2, 2.0f, 0.0f);
    ZBRendererEnableSpectrum(r, 1);
    ZBPlaybackStart(r, 0);
    const auto out = pull(r, 512);
    // Left is (1 + 2 * 0.7071) * 0.5 = 1.2071. Right gets nothing from the first clip, so it is 2
    // * 1 * 0.5 = 1.
    EXPECT_NEAR(leftAt(out, 100), (1.0f + 2.0f * 0.70710677f) * 0.5f, 1e-6);
    EXPECT_NEAR(rightAt(out, 100), 1.0f, 1e-6);
    EXPECT_FLOAT_EQ(ZBPlaybackSubgroupPeak(r, 2), 2.0f);
    EXPECT_GT(ZBRendererReadMeter(r, 16, 0), 0.0f) << "the playback driver meters the master";
    EXPECT_GT(ZBRendererReadMasterRMS(r, 1), 0.0f);
    uint64_t cursor = 0;
    std::vector<float> l(512), rr(512);
    EXPECT_EQ(ZBRendererReadSpectrum(r, &cursor, l.data(), rr.data(), 512), 512u);
    ZBRendererDestroy(r);
}

TEST(RendererMix, NullHandlesAreHarmless) {
    float l[4] = {1, 1, 1, 1}, rr[4] = {1, 1, 1, 1};
    // Without a renderer the buffers are still cleared, so the device does not play what they held
    // before.
    ZBPlaybackRenderBounded(nullptr, 4, l, rr);
    EXPECT_EQ(l[0], 0.0f);
    EXPECT_EQ(rr[3], 0.0f);
    ZBRendererDestroy(nullptr);
    ZBRendererCollectClipPlans(nullptr);
    ZBRendererSetChannel(nullptr, 0, 1, 0, 0);
    EXPECT_EQ(ZBRendererEnd(nullptr), 0);
    EXPECT_EQ(ZBRendererQueueClips(nullptr, nullptr, 0, 0), 0);
    EXPECT_EQ(ZBRendererReadMeter(nullptr, 0, 0), 0.0f);
    EXPECT_EQ(ZBRendererQueueInsertGraph(nullptr, nullptr, 0, 0), 0u);
    EXPECT_EQ(ZBPlaybackPosition(nullptr), 0);
    uint64_t clock[2];
    EXPECT_EQ(ZBPlaybackCopyClock(nullptr, clock), 0);
    EXPECT_EQ(ZBExportFloatWithProgress(nullptr, "/tmp/x", 2, 10, nullptr, nullptr, nullptr), 4);
}

TEST(RendererMix, ClipsFarOutOnTheTimelinePlay) {
    // At 2^62 a double can no longer tell neighbouring frames apart, so positions have to stay in
    // 64-bit integers for the checks below to hold.
    const int64_t far = int64_t(1) << 62;
    std::vector<ZBClip> clips = {clip(kOnes, 1, far)};
    // 96 + 4000 = 4096, so the clip ends exactly with its source.
    clips[0].offsetFrame = 96;
    clips[0].durationFrames = 4000;
    clips[0].fadeOutFrames = 100;
    ZBChannel ch = strip(1, 1.0f, -1.0f);
    ZBRenderer* r = ZBRendererCreateWithChannels(clips.data(), 1, &ch, 1, 1.0f);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(ZBRendererEnd(r), far + 4000);
    // Starts 10 frames early: clip frame 0 lands on output frame 10 and clip frame 3999 on 4009.
    ZBPlaybackStart(r, far - 10);
    const auto out = pull(r, 4096);
    EXPECT_EQ(leftAt(out, 9), 0.0f);
    EXPECT_EQ(leftAt(out, 10), 1.0f);
    EXPECT_EQ(leftAt(out, 4009), 0.0f) << "the last frame of the fade-out";
    ZBRendererDestroy(r);
}
