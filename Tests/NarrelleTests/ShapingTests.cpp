// The numbers of a spoken line: its estimated length and budget, the level, the clip and the tail trim.

#include "Narrelle/Shaping.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

using namespace Narrelle;

namespace {

std::vector<float> tone(std::size_t n, float rms) {
    std::vector<float> s(n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = (i % 2 ? -rms : rms); // a square wave: its RMS is its amplitude
    return s;
}

} // namespace

TEST(Shaping, EstimateAndTokenBudget) {
    struct Case {
        std::string text;
        double estimate;
        int budget;
    };
    const std::vector<Case> cases = {
        {"", 0.45, 23},
        {"Hallo.", 0.85, 33},
        {"Guten Tag, Anna! J.", 19.0 / 15 + 2 * 0.45 + 0.2, 71},
        {"Guten Tag, Annette.", 19.0 / 15 + 0.45 + 0.2, 60},
        {std::string(2999, 'a') + ".", 3000.0 / 15 + 0.45, 4096},
        {"e\u0301\u2026", 2.0 / 15 + 0.45, 27},          // a combined letter is one character
        {"a\u2013b;c:d", 7.0 / 15 + 0.45 + 3 * 0.2, 50}, // dash, semicolon and colon are pauses
        {"Ja? Nein!", 9.0 / 15 + 2 * 0.45, 50},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(estimatedSeconds(c.text), c.estimate, 1e-9) << c.text.substr(0, 30);
        EXPECT_EQ(tokenBudget(estimatedSeconds(c.text)), c.budget) << c.text.substr(0, 30);
    }
}

TEST(Shaping, GainIsDecidedOnceFromEightLoudBlocksWithinLimits) {
    struct Case {
        float rms;
        float gain;
    };
    for (const auto& c : std::vector<Case>{{0.03f, 3.0f}, {0.3f, 0.5f}, {0.06f, 2.0f}, {0.0011f, 3.0f}}) {
        LevelNormaliser level;
        EXPECT_FLOAT_EQ(level.factorFor(tone(8 * 480, c.rms)), c.rms > 0.01f ? c.gain : 1.0f) << c.rms;
    }
    LevelNormaliser level;
    // Seven whole blocks and a partial one: not measured yet, factor 1.
    EXPECT_EQ(level.factorFor(tone(8 * 480 - 1, 0.06f)), 1.0f);
    EXPECT_TRUE(level.measuring());
    // Quiet blocks do not count.
    EXPECT_EQ(level.factorFor(tone(4800, 0.005f)), 1.0f);
    EXPECT_FLOAT_EQ(level.factorFor(tone(480, 0.06f)), 2.0f);
    EXPECT_FALSE(level.measuring());
    // Decided once: later chunks take the same factor, however loud.
    EXPECT_FLOAT_EQ(level.factorFor(tone(4800, 0.5f)), 2.0f);
}

TEST(Shaping, SoftClipBendsOnlyAboveTheKnee) {
    EXPECT_EQ(softClipped(0.85f, 1), 0.85f);
    EXPECT_EQ(softClipped(0.45f, 2), 0.9f);
    EXPECT_NEAR(softClipped(1.0f, 2), 0.99f, 1e-6);
    EXPECT_LE(softClipped(1.0f, 2), 0.99f);
    EXPECT_NEAR(softClipped(-1.0f, 2), -0.99f, 1e-6);
    EXPECT_NEAR(softClipped(0.95f, 1), 0.9f + 0.09f * std::tanh(0.05f / 0.09f), 1e-6);
    EXPECT_EQ(softClipped(std::nanf(""), 1), 0.0f);
    EXPECT_EQ(softClipped(INFINITY, 1), 0.0f);
}

TEST(Shaping, SilenceBeforeTheEstimateNeverTrims) {
    TailTrim trim("Hallo.");        // 0.85 s
    auto speech = tone(4800, 0.1f); // 0.2 s
    EXPECT_FALSE(trim.feed(speech));
    for (int i = 0; i < 20; ++i) { // long silence from 0.2 s: it began before 0.85 s
        auto quiet = tone(4800, 0);
        EXPECT_FALSE(trim.feed(quiet));
        EXPECT_EQ(quiet.size(), 4800u);
    }
    EXPECT_FALSE(trim.trimmed);
}

TEST(Shaping, SilenceAfterTheEstimateEndsTheLineWithAFade) {
    TailTrim trim("Hallo.");         // 0.85 s = 20 400 samples
    auto speech = tone(24000, 0.1f); // speech to 1.0 s
    EXPECT_FALSE(trim.feed(speech));
    auto quiet = tone(7680, 0.001f); // from 24 000
    EXPECT_FALSE(trim.feed(quiet));  // 0.32 s of quiet: not yet
    auto more = tone(7680, 0.001f);
    ASSERT_TRUE(trim.feed(more));
    EXPECT_TRUE(trim.trimmed);
    // The run began at 24 000; 2880 samples after it are kept, which lay in the first quiet chunk, so this
    // chunk is cut to nothing.
    EXPECT_TRUE(more.empty());

    TailTrim cut("Hallo.");
    auto s2 = tone(24000, 0.1f);
    cut.feed(s2);
    auto tail = tone(12000, 0.001f);
    tail[0] = 0.9f; // loud first block: the quiet run begins at 24 480
    for (int i = 1; i < 480; ++i)
        tail[static_cast<std::size_t>(i)] = 0.1f;
    ASSERT_TRUE(cut.feed(tail));
    ASSERT_EQ(tail.size(), 480u + 2880u);
    EXPECT_EQ(cut.emitted, 24000 + 480 + 2880);
    const std::size_t keep = tail.size();
    EXPECT_FLOAT_EQ(std::fabs(tail[keep - 720]), 0.001f); // the first faded sample keeps its value
    EXPECT_FLOAT_EQ(std::fabs(tail[keep - 1]), 0.001f * (1.0f / 720)); // the last is scaled by 1/720
    EXPECT_FLOAT_EQ(std::fabs(tail[keep - 360]), 0.001f * 0.5f);
    EXPECT_FLOAT_EQ(std::fabs(tail[keep - 721]), 0.001f);
}

TEST(Shaping, AChunkPastTheKeptTailIsDroppedWhole) {
    TailTrim trim("");               // 0.45 s
    auto speech = tone(12000, 0.1f); // to 0.5 s
    trim.feed(speech);
    auto quiet = tone(7680, 0); // quiet from 12 000, 0.32 s
    EXPECT_FALSE(trim.feed(quiet));
    auto next = tone(7680, 0);
    ASSERT_TRUE(trim.feed(next));
    EXPECT_TRUE(next.empty());
    EXPECT_EQ(trim.emitted, 12000 + 7680);
}
