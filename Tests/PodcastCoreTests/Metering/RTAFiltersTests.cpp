// Analyser filter designs: their shape, and their responses against scipy's Butterworth sections.
#include "PodcastCore/Metering/RTAFilters.hpp"
#include "PodcastCore/Metering/RealTimeAnalyzer.hpp"
#include "PodcastCoreTests/Metering/MeteringTestSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

using namespace PodcastCore;

namespace {

// Checks the analyser's band-pass and high-pass designs in two ways: by hand-derived properties of
// single filters, and by comparing the magnitude response of the whole bank with figures a python
// run writes to a JSON file. Both tests build cascades of three second-order sections at 48 kHz
// and evaluate them through RTAFilters::response, whose linear result is turned into decibels
// here. The bank is built in the order of the reference, lowest band first and the high-pass last,
// because the two are matched by index.
double dB(double linear) {
    return 20 * std::log10(linear);
}

std::vector<std::vector<Biquad>> allBands() {
    std::vector<std::vector<Biquad>> bands;
    // The factors are 10^−0.05 and 10^0.05, so each band reaches a twentieth of a decade to either
    // side of its centre and its upper edge is the next one's lower edge.
    for (const double c : RealTimeAnalyzer::centers()) {
        bands.push_back(RTAFilters::bandPass(c * 0.8912509381337456, c * 1.1220184543019633, 48000));
    }
    bands.push_back(RTAFilters::highPass(RealTimeAnalyzer::highBandEdge, 48000));
    return bands;
}

} // namespace

TEST(RTAFilters, BandPassAndHighPassShapes) {
    const double lower = 1000 * std::pow(10.0, -0.05), upper = 1000 * std::pow(10.0, 0.05);
    const auto band = RTAFilters::bandPass(lower, upper, 48000);
    ASSERT_EQ(band.size(), 3u);
    // With b1 = 0 and b2 = −b0 each section has one zero at 0 Hz and one at 24 kHz, which makes
    // the cascade a band-pass.
    for (const Biquad& s : band) {
        EXPECT_EQ(s.b1, 0.0);
        EXPECT_EQ(s.b2, -s.b0);
        EXPECT_EQ(s.b0, band[0].b0) << "the gain is spread evenly";
    }
    // The bilinear transform bends the frequency axis, so the peak is not at the plain geometric
    // mean of the edges. Both edges are warped with tan, their geometric mean is taken there, and
    // atan brings it back: 1000.04 Hz instead of 1000.
    const double f0 = 2 *
                      std::atan(std::sqrt(2 * 48000 * std::tan(M_PI * lower / 48000) * 2 * 48000 *
                                          std::tan(M_PI * upper / 48000)) /
                                (2 * 48000)) *
                      48000 / (2 * M_PI);
    EXPECT_NEAR(f0, 1000.04, 0.01);
    EXPECT_NEAR(RTAFilters::response(band, f0, 48000), 1.0, 1e-12);
    // −3.0103 dB is half the power, 10·log10(0.5), which a Butterworth design has exactly at its
    // edges.
    EXPECT_NEAR(dB(RTAFilters::response(band, lower, 48000)), -3.0103, 1e-3);
    EXPECT_NEAR(dB(RTAFilters::response(band, upper, 48000)), -3.0103, 1e-3);
    EXPECT_NEAR(dB(RTAFilters::response(band, 500, 48000)), -48.8, 0.1);
    EXPECT_NEAR(dB(RTAFilters::response(band, 2000, 48000)), -48.8, 0.1);

    const double c20k = RealTimeAnalyzer::centers()[30];
    const auto top = RTAFilters::bandPass(c20k * 0.8912509381337456, c20k * 1.1220184543019633, 48000);
    // Near 24 kHz the warping is strong: the peak of the 20 kHz band moves up to 20783.5 Hz, and
    // its centre of 19952.6 Hz sits 0.004 dB below it.
    EXPECT_NEAR(dB(RTAFilters::response(top, 20783.5, 48000)), 0.0, 1e-4) << "reference frequency";
    EXPECT_NEAR(dB(RTAFilters::response(top, 19952.6, 48000)), -0.004, 0.002);

    const auto high = RTAFilters::highPass(22387.2, 48000);
    ASSERT_EQ(high.size(), 3u);
    // The numerator b0·(1 − 2z⁻¹ + z⁻²) is a double zero at 0 Hz, so the cascade blocks DC and has
    // its full gain at 24 kHz.
    for (const Biquad& s : high) {
        EXPECT_EQ(s.b1, -2 * s.b0);
        EXPECT_EQ(s.b2, s.b0);
    }
    EXPECT_NEAR(RTAFilters::response(high, 24000, 48000), 1.0, 1e-12);
    EXPECT_NEAR(dB(RTAFilters::response(high, 22387.2, 48000)), -3.0103, 1e-3);
    // Sixth order after warping: tan(π·22387.2/48000) / tan(π·20000/48000) is about 2.53, and
    // 120·log10(2.53) gives 48.4 dB.
    EXPECT_NEAR(dB(RTAFilters::response(high, 20000, 48000)), -48.4, 0.1);

    // A cascade without sections is the empty product, so it passes every tested frequency, both
    // ends of the range included, with gain 1.
    for (const double f : {0.0, 440.0, 24000.0}) {
        EXPECT_EQ(RTAFilters::response({}, f, 48000), 1.0);
    }
}

TEST(RTAFilters, ResponsesEqualScipyButterworthSections) {
    TestSupport::TempFolder dir("rta-filters");
    const std::string out = dir / "filters.json";
    ASSERT_TRUE(MeteringTest::run(TestSupport::python3Program() + " " +
                                  TestSupport::shellWord(MeteringTest::referenceScript()) + " filters " +
                                  TestSupport::shellWord(out)));
    const auto reference = nlohmann::json::parse(TestSupport::readFile(out));
    const auto bands = allBands();
    ASSERT_EQ(reference.size(), bands.size());
    for (size_t b = 0; b < bands.size(); ++b) {
        SCOPED_TRACE(testing::Message() << "band " << b);
        ASSERT_EQ(bands[b].size(), 3u);
        double radius = 0;
        for (const Biquad& s : bands[b]) {
            // The product of a section's poles is a2, so a2 < 1 keeps a conjugate pair inside the
            // unit circle and the filter stable.
            EXPECT_LT(s.a2, 1.0);
            radius = std::max(radius, std::sqrt(s.a2)); // complex pole pairs: |z|² = a2
            EXPECT_LT(s.a1 * s.a1, 4 * s.a2) << "a complex pole pair";
        }
        EXPECT_NEAR(radius, reference[b]["poleRadius"].get<double>(), 1e-9);
        const auto& f = reference[b]["frequencies"];
        const auto& m = reference[b]["magnitudes"];
        int compared = 0;
        for (size_t i = 0; i < f.size(); ++i) {
            const double expected = dB(m[i].get<double>());
            // Skips the deep stop band, where 0.001 dB would be a tiny absolute difference; a
            // magnitude of 0, which becomes minus infinity here, is skipped too.
            if (expected <= -80) {
                continue;
            }
            ++compared;
            EXPECT_NEAR(dB(RTAFilters::response(bands[b], f[i].get<double>(), 48000)), expected, 0.001)
                << f[i].get<double>() << " Hz";
        }
        // Guards against a pass in which nearly every point was skipped.
        EXPECT_GT(compared, 40);
    }
}
