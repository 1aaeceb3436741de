// Clip colours, the clip gain for a peak target (checked with sox on real files) and the display math.

#include "PodcastCore/Editing/ClipColors.hpp"
#include "PodcastCore/Editing/EditDisplayMath.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "Support/CommandOutput.hpp"
#include "Support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

using namespace PodcastCore;

namespace {

// Shared by the gain and display tables, which both have to deal with non-finite numbers.
const double inf = std::numeric_limits<double>::infinity();
const double notANumber = std::numeric_limits<double>::quiet_NaN();
// Compared word for word: this text stands for arguments that are refused outright, the next one
// for valid arguments whose gain comes out beyond 60 dB either way.
const std::string badInput = "Ungültiges Normalisierungsziel oder Audiosignal.";
const std::string tooFar = "Benötigter Clip-Gain liegt außerhalb von ±60 dB.";

// An empty string means no PodcastError was thrown, so a nullopt result for silence also reads as
// "". Other exception types pass through and fail the test.
std::string gainMessage(double peak, double target) {
    try {
        AudioClipProcessing::normalizedGain(peak, target);
        return "";
    } catch (const PodcastError& e) {
        return e.message();
    }
}

// The "Maximum amplitude" line of `sox FILE -n stat`.
double soxPeak(const std::string& file) {
    // sox writes the stat report to stderr, hence the redirection into the captured output.
    std::istringstream lines(TestSupport::commandOutput("sox '" + file + "' -n stat 2>&1"));
    // Stays -1 when no line matches, because sscanf leaves the variable alone until the literal
    // text before the number has matched. A failed sox run therefore can't pass for a real peak.
    double peak = -1;
    for (std::string line; std::getline(lines, line);)
        std::sscanf(line.c_str(), "Maximum amplitude: %lf", &peak);
    return peak;
}

} // namespace

TEST(ClipColors, Palette) {
    const auto& palette = AudioClipColor::palette();
    ASSERT_EQ(palette.size(), 9u);
    for (std::size_t i = 0; i < palette.size(); ++i)
        EXPECT_EQ(palette[i].id, static_cast<std::int64_t>(i));
    EXPECT_EQ(AudioClipColor::value(3), (AudioClipColor{3, "Grün", 0.25, 0.43, 0.28}));
    EXPECT_EQ(AudioClipColor::value(8).name, "Rot");
    // Numbers outside 0 to 8 fall back to the neutral entry instead of indexing past the palette.
    // INT64_MIN covers the far end of the range.
    for (std::int64_t other : {std::int64_t{9}, std::int64_t{-1}, std::int64_t{100}, INT64_MIN})
        EXPECT_EQ(AudioClipColor::value(other), (AudioClipColor{0, "Neutral", 0.24, 0.24, 0.25})) << other;

    // The session accepts exactly the palette's numbers on a clip.
    Session s;
    s.tracks =
        std::vector<Track>{Track::make(Base::UUID::random(), "Spur", 0, 1, 0, 0, 0, false, false, false, 0)};
    // The clip below spans all 1,000 frames of this asset, so the session is valid apart from the
    // colour under test.
    s.assets.push_back(AudioAsset::make(Base::UUID::random(), "a.f32", "a", 1'000, 1, {}));
    s.tracks.mutableItems()[0].clips.push_back(
        Clip::make(Base::UUID::random(), s.assets[0].id, "c", 0, 0, 1'000, 0, 0, 0));
    for (std::int64_t color : {std::int64_t{-1}, std::int64_t{0}, std::int64_t{8}, std::int64_t{9}}) {
        s.tracks.mutableItems()[0].clips[0].color = color;
        std::string message;
        try {
            s.validate();
        } catch (const PodcastError& e) {
            message = e.message();
        }
        // 0 and 8 are the ends of the palette, -1 and 9 their outer neighbours. Validation refuses
        // what the lookup above would quietly turn into neutral.
        EXPECT_EQ(message, color == 0 || color == 8 ? "" : "Ungültige Clipfarbe.") << color;
    }
}

TEST(ClipGain, Table) {
    EXPECT_EQ(AudioClipProcessing::normalizedGain(1.0, 0), 0.0);
    // The gain is the target minus the peak in dB: 20 * log10(0.5) is -6.0206, and -1 + 6.0206 =
    // 5.0206.
    EXPECT_NEAR(*AudioClipProcessing::normalizedGain(0.5, -1), 5.0206, 1e-4);
    EXPECT_NEAR(*AudioClipProcessing::normalizedGain(2.0, 0), -6.0206, 1e-4);
    // A peak of 0.001 is -60 dB and needs exactly the largest gain allowed. 0.0009 in the table
    // below needs about 60.9 dB and is refused.
    EXPECT_NEAR(*AudioClipProcessing::normalizedGain(0.001, 0), 60.0, 1e-9);
    // Peaks up to 1e-9 count as silence and give no gain rather than an error. At 2e-9 the signal
    // counts as audible again and fails for needing about 174 dB.
    for (double silent : {0.0, -0.0, 1e-9})
        EXPECT_EQ(AudioClipProcessing::normalizedGain(silent, 0), std::nullopt) << silent;
    EXPECT_TRUE(AudioClipProcessing::normalizedGain(0.5, -24));
    // Both ends of the target range are probed just outside, -24.001 and 0.5. Silence with a
    // target of 1 is still an error, so the target is checked before silence is. A peak of 10 is
    // fine: it needs -21 dB.
    struct Case {
        double peak, target;
        std::string message;
    } cases[] = {
        {2e-9, 0, tooFar},
        {0.0009, 0, tooFar},
        {0.5, -24.001, badInput},
        {0.5, 0.5, badInput},
        {0.5, inf, badInput},
        {0.5, notANumber, badInput},
        {-0.1, -1, badInput},
        {notANumber, -1, badInput},
        {inf, -1, badInput},
        {0.0, 1, badInput},
        {10, -1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gainMessage(c.peak, c.target), c.message) << c.peak << " " << c.target;
}

TEST(ClipGain, SoxReachesTheTargetWithTheGain) {
    TestSupport::TempFolder dir("clip-gain");
    const std::string in = dir / "in.wav";
    const std::string out = dir / "out.wav";
    // Floating-point samples keep rounding to integer steps out of the measured peak, which is
    // about 0.137 after the fades.
    ASSERT_EQ(std::system(("sox -n -r 48000 -c 1 -b 32 -e floating-point '" + in +
                           "' synth 2 sine 440 vol 0.137 fade 0.1 2 0.3")
                              .c_str()),
              0);
    const double peak = soxPeak(in);
    // Also stops here when the measurement failed and returned -1.
    ASSERT_GT(peak, 0.1);
    for (double target : {-1.0, -3.0, -12.5, -24.0}) {
        const auto gain = AudioClipProcessing::normalizedGain(peak, target);
        ASSERT_TRUE(gain);
        char volume[64];
        // The dB suffix makes sox read the number as decibels, not as a linear factor. Nine
        // decimals keep the rounding far below the 0.01 dB tolerance.
        std::snprintf(volume, sizeof volume, "%.9fdB", *gain);
        ASSERT_EQ(std::system(("sox '" + in + "' -e floating-point '" + out + "' vol " + volume).c_str()), 0);
        EXPECT_NEAR(20 * std::log10(soxPeak(out)), target, 0.01) << target;
    }
}

TEST(EditDisplayMath, FrameDelta) {
    using EditDisplayMath::frameDelta;
    // The result is limited to this many frames in both directions.
    const std::int64_t max = 124'416'000'000;
    // Frames are pixels / scale * 48,000, so -1 pixel at scale 3 gives -16,000. A zero, negative
    // or non-finite scale gives 0, as do non-finite pixels. 1e300 / 1e-300 overflows to infinity
    // from finite inputs and must still end at the limit, not at 0.
    struct Case {
        double pixels, scale;
        std::int64_t frames;
    } cases[] = {
        {100, 100, 48'000}, {-1, 3, -16'000},   {1, 96'000, 1},       {-1, 96'000, -1},
        {1, 0, 0},          {1, -5, 0},         {1, inf, 0},          {1, notANumber, 0},
        {inf, 1, 0},        {notANumber, 1, 0}, {1e300, 1e-300, max}, {-1e300, 1e-300, -max},
        {1e12, 1, max},     {0, 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frameDelta(c.pixels, c.scale), c.frames) << c.pixels << " / " << c.scale;
}

TEST(EditDisplayMath, WaveformSample) {
    using EditDisplayMath::waveformSample;
    EXPECT_NEAR(waveformSample(0.5F, 6.0206), 1.0F, 1e-4);
    // 20 dB multiplies by 10, and the resulting 5.0 is cut to full scale.
    EXPECT_EQ(waveformSample(0.5F, 20), 1.0F);
    EXPECT_EQ(waveformSample(-0.9F, 100), -1.0F);
    // -80 dB alone would give 0.0001; the expected 0.001 shows that the gain is held at -60 dB.
    EXPECT_FLOAT_EQ(waveformSample(1.0F, -80), 0.001F);
    EXPECT_FLOAT_EQ(waveformSample(1.0F, 60), 1.0F);
    // 60 dB is a factor of 1,000, and 0.0005 * 1,000 stays below full scale, so this shows the
    // factor itself and not the cut at 1.
    EXPECT_FLOAT_EQ(waveformSample(0.0005F, 60), 0.5F);
    EXPECT_EQ(waveformSample(std::numeric_limits<float>::quiet_NaN(), 0), 0.0F);
    EXPECT_EQ(waveformSample(std::numeric_limits<float>::infinity(), 0), 0.0F);
    // An infinite gain gives a flat line, unlike the large finite gain of 100 dB above, which is
    // limited.
    EXPECT_EQ(waveformSample(0.5F, inf), 0.0F);
    EXPECT_EQ(waveformSample(0.5F, -inf), 0.0F);
    EXPECT_EQ(waveformSample(0.5F, notANumber), 0.0F);
}
