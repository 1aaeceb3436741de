// Debian's zam-plugins (installed by setup). Their processors ignore a process call without buses, so
// saved parameter values must reach them in a call that has buses.
#include "VSTTestSupport.hpp"


#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <numbers>
#include <vector>

namespace {

std::string bundle(const std::string& name) {
    return "/usr/lib/vst3/" + name + ".vst3";
}

// The audio processor classes of the bundles, as their factories list them.
std::string effectClass(const std::string& name) {
    static const std::map<std::string, std::string> classes = {
        {"ZaMaximX2", "2046504473616C6332584D5A00000000"},
        {"ZamCompX2", "2046504473616C633250435A00000000"},
        {"ZamEQ2", "2046504473616C633251455A00000000"},
        {"ZamDelay", "2046504473616C634C444D5A00000000"},
    };
    return classes.at(name);
}

struct Result {
    float peak = -1;
    std::vector<uint8_t> state; // the component state after the run
};

// Creates the effect as the studio loads an insert (state, then the values, then the reset), plays a 1 kHz
// sine at −0.08 dBFS for two seconds and returns the peak of the second one.
Result play(const std::string& name, const std::map<uint32_t, double>& values,
            const std::vector<uint8_t>& state = {}) {
    Result result;
    auto p = VSTTest::create(effectClass(name), 2, nullptr, bundle(name));
    EXPECT_TRUE(p) << name;
    if (!p)
        return result;
    if (!state.empty()) {
        EXPECT_EQ(ZBVSTRestoreState(p.get(), 0, state.data(), uint32_t(state.size())), 1) << name;
    }
    for (const auto& [id, v] : values)
        EXPECT_EQ(ZBVSTSetParameter(p.get(), id, v), 1) << name << " " << id;
    EXPECT_EQ(ZBVSTResetProcessing(p.get()), 1) << name;
    const float amplitude = std::pow(10.0f, -0.08f / 20);
    std::vector<float> left(256), right(256);
    float peak = 0;
    for (int64_t frame = 0; frame < 96000; frame += 256) {
        for (int i = 0; i < 256; ++i)
            left[i] = right[i] =
                amplitude * float(std::sin(2 * std::numbers::pi * 1000 * double(frame + i) / 48000));
        ZBVSTProcess(p.get(), frame, 256, left.data(), right.data(), 2);
        for (int i = 0; i < 256 && frame >= 48000; ++i)
            peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    }
    EXPECT_EQ(ZBVSTFailure(p.get()), 0) << name;
    result.peak = peak;
    EXPECT_EQ(ZBVSTCaptureState(p.get()), 1);
    result.state.resize(ZBVSTStateSize(p.get(), 0));
    EXPECT_EQ(ZBVSTCopyState(p.get(), 0, result.state.data(), uint32_t(result.state.size())), 1);
    return result;
}

} // namespace

// The zam plug-ins keep a reference to the host context each load gives them and never release it; the
// host frees it when the bundle closes, so under the address sanitizer this program exits without a leak.

TEST(VSTInstalledPlugins, ValuesSetBeforeTheResetShapeTheSoundWithAndWithoutState) {
    struct Case {
        std::string name;
        std::map<uint32_t, double> values;
        float peak;
    };
    const Case cases[] = {
        {"ZaMaximX2", {{5, 0.95}, {6, 0.6}}, 0.834f}, // ceiling and threshold: limited
        {"ZamCompX2", {{8, 0.5}}, 5.572f},              // makeup +15 dB, on other ids
    };
    for (const Case& c : cases) {
        if (!std::filesystem::exists(bundle(c.name)))
            GTEST_SKIP() << "zam-plugins missing: run scripts/setup";
        const Result untouched = play(c.name, {});
        EXPECT_NEAR(untouched.peak, 0.9908f, 1e-3f) << c.name; // defaults leave the sine alone
        const Result set = play(c.name, c.values);
        EXPECT_NEAR(set.peak, c.peak, 0.01f) << c.name;
        // The state it then saves carries the values; loaded alone, it sounds the same.
        EXPECT_NEAR(play(c.name, {}, set.state).peak, c.peak, 0.01f) << c.name;
    }
}
