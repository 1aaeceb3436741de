/*
 * Checks the whole clap analysis on shared fixture recordings, and its texts and search windows on
 * hand-made values. Loading turns a sync file into head samples and a level envelope; the match
 * step pairs claps in the head, then uses the envelopes to verify the offset against speech and to
 * measure clock drift. The recordings are loaded once and shared by the tests, which copy them
 * before changing samples. Expected offsets come from the fixture's construction, where a copy's
 * offset depends on the position because its clock drifts.
 */
#include "ClapSyncFixtures.hpp"
#include "PodcastCore/Sync/ClapSync.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace PodcastCore;

namespace {

const CancellationCheck never = [] {};

struct Loaded {
    ClapSyncSourceData host;
    std::vector<ClapSyncSourceData> copies;
};

// Loads the recordings on the first call and hands out the same const data afterwards, which
// spares the later tests the reading and the envelope work. A test that alters samples must take
// its own copy.
const Loaded& loaded() {
    static const Loaded data = [] {
        const auto& r = ClapSyncFixtures::recordings();
        Loaded l;
        l.host = ClapSyncSourceData::load(r.hostSync, never);
        // Keeps the order of copySyncs, since tests pair copies[i] here with
        // ClapSyncFixtures::copies[i].
        for (const auto& path : r.copySyncs)
            l.copies.push_back(ClapSyncSourceData::load(path, never));
        return l;
    }();
    return data;
}

// Accepts 12 frames of error, 0.25 ms or two samples at 8 kHz. With drift the true offset changes
// along the recording, so it is compared at frame 48,000 and at the position the match itself
// reports; either may fit.
bool nearConstruction(const ClapSyncFixtures::Copy& copy, const ClapSyncResult& result) {
    const double offset = double(result.match.offset);
    return std::abs(offset - copy.offsetAt(48'000)) <= 12 ||
           std::abs(offset - copy.offsetAt(result.referenceFrame)) <= 12;
}

TEST(ClapSyncTexts, DriftSummary) {
    const auto drift = [](double ppm, double clap, double end, std::size_t points, double residual) {
        ClapSyncDrift d;
        d.ppm = ppm;
        d.clapSeconds = clap;
        d.endSeconds = end;
        // The points are default values, because the summary needs their number and not their
        // content.
        d.points.resize(points);
        d.residualMilliseconds = residual;
        return d;
    };
    struct Case {
        ClapSyncDrift drift;
        bool picture;
        const char* text;
    };
    // The end drift is ppm times the span: 12 ppm over 3610 - 10 = 3600 s is 43.2 ms, printed as
    // +43. The direction note appears at 24 and 43 ms but not at 6 or 7, and its wording depends
    // on `picture`. Halves round to even: a spread of 2.5 prints as 2, 1.5 as 2 and 0.5 as 0, and
    // 150 s become 2 minutes. A drift of -0.3 ms prints as 0 without a sign.
    const Case cases[] = {
        {drift(12, 10, 3610, 3, 2.4), false,
         "Uhrendrift +12,0 ppm · bis 60 min nach dem Clap +43 ms (Quelle hinkt der Referenz nach) · 3 "
         "Messpunkte, "
         "Streuung 2 ms"},
        {drift(2, 10, 3610, 12, 2.5), false,
         "Uhrendrift +2,0 ppm · bis 60 min nach dem Clap +7 ms · 12 Messpunkte, Streuung 2 ms"},
        {drift(-0.1, 0, 3000, 4, 0.5), true,
         "Uhrendrift −0,1 ppm · bis 50 min nach dem Clap 0 ms · 4 Messpunkte, Streuung 0 ms"},
        {drift(-40, 0, 150, 5, 1.5), true,
         "Uhrendrift −40,0 ppm · bis 2 min nach dem Clap −6 ms · 5 Messpunkte, Streuung 2 ms"},
        {drift(-40, 0, 600, 5, 3), true,
         "Uhrendrift −40,0 ppm · bis 10 min nach dem Clap −24 ms (Bild läuft dem Ton voraus) · 5 Messpunkte, "
         "Streuung 3 ms"},
        {drift(40, 0, 600, 5, 3), true,
         "Uhrendrift +40,0 ppm · bis 10 min nach dem Clap +24 ms (Ton läuft dem Bild voraus) · 5 Messpunkte, "
         "Streuung 3 ms"},
        {drift(-40, 0, 600, 5, 3), false,
         "Uhrendrift −40,0 ppm · bis 10 min nach dem Clap −24 ms (Quelle läuft der Referenz voraus) · 5 "
         "Messpunkte, "
         "Streuung 3 ms"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.drift.summary(c.picture), c.text);
    // Measured from the clap, not from the start: 12 ppm * (1010 - 10) s = 12 ms.
    EXPECT_DOUBLE_EQ(drift(12, 10, 3610, 0, 0).driftMilliseconds(1010), 12.0);
}

TEST(ClapSyncTexts, ResultSummaryAndContradiction) {
    using V = ClapSyncVerification::Verdict;
    // Requests 60 s throughout, so only the searched seconds decide whether the window counts as
    // widened.
    const auto result = [](double confidence, double searched, std::optional<ClapSyncVerification> v) {
        ClapSyncResult r;
        r.match = {100, confidence, true};
        r.searchedSeconds = searched;
        r.requestedSeconds = 60;
        r.verification = v;
        return r;
    };
    struct Case {
        ClapSyncResult result;
        const char* summary;
    };
    // 0.125 is 12.5 % and prints as 12, a half rounded to even. Searching 60.5 s instead of 60
    // does not yet count as widened, while 240 s does. The second-best correlation appears for
    // confirmed and inconclusive verdicts, not for a contradicted one.
    const Case cases[] = {
        {result(0.125, 60.5, std::nullopt), "Clap 12 % · kein Sprachvergleich möglich"},
        {result(0.9, 240, ClapSyncVerification{V::confirmed, 0.91234, 0.3, 2, 90}),
         "Clap 90 % · Suchfenster automatisch auf 240 s erweitert · durch Sprachverlauf bestätigt (r 0,91, "
         "nächster "
         "Treffer 0,30, 90 s verglichen)"},
        {result(1, 60, ClapSyncVerification{V::contradicted, 0.8, 0.1, -1500.4, 90}),
         "Clap 100 % · Sprachverlauf widerspricht (r 0,80)"},
        {result(0.5, 60, ClapSyncVerification{V::inconclusive, 0.4, 0.35, 0, 20}),
         "Clap 50 % · Sprachverlauf nicht eindeutig (r 0,40, nächster Treffer 0,35)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.result.summary(), c.summary);
    EXPECT_FALSE(cases[0].result.expanded() || cases[0].result.contradiction());
    EXPECT_TRUE(cases[1].result.expanded());
    // The deviation of -1500.4 ms is rounded to whole milliseconds in the text.
    EXPECT_EQ(cases[2].result.contradiction(),
              "Clap und Sprachverlauf widersprechen sich: Der Sprachverlauf liegt −1500 ms neben dem Clap. "
              "Wahrscheinlich wurde ein anderer Knall gepaart. Host-Bereich enger markieren und erneut "
              "analysieren.");
    EXPECT_EQ(verdictFromString("contradicted"), V::contradicted);
    // Parsing is case-sensitive, and an unknown word gives nothing instead of a default verdict.
    EXPECT_EQ(verdictFromString("Confirmed"), std::nullopt);
    EXPECT_EQ(toString(V::inconclusive), "inconclusive");
}

// The first window is the request held between 2 and 600 s, with 60 s in place of a value that is
// not finite. The next is double the last, but at least 30 s more: 2 goes to 32 and 10 to 40, then
// doubling takes over. The last step is cut to 600, so 480 is followed by 600 and a request of 600
// or more gives one window.
TEST(ClapSyncAnalysis, SearchWindowsGrowToTenMinutes) {
    using W = std::vector<double>;
    EXPECT_EQ(ClapSyncAnalysis::searchWindows(60), (W{60, 120, 240, 480, 600}));
    EXPECT_EQ(ClapSyncAnalysis::searchWindows(INFINITY), (W{60, 120, 240, 480, 600}));
    EXPECT_EQ(ClapSyncAnalysis::searchWindows(NAN), (W{60, 120, 240, 480, 600}));
    EXPECT_EQ(ClapSyncAnalysis::searchWindows(10), (W{10, 40, 80, 160, 320, 600}));
    EXPECT_EQ(ClapSyncAnalysis::searchWindows(1), (W{2, 32, 64, 128, 256, 512, 600}));
    EXPECT_EQ(ClapSyncAnalysis::searchWindows(600), (W{600}));
    EXPECT_EQ(ClapSyncAnalysis::searchWindows(5000), (W{600}));
}

TEST(ClapSyncVerifier, TooLittleSpeechIsInconclusiveAndTooShortASpanHasNoDrift) {
    // Random levels resemble themselves at zero lag only, so comparing the envelope with itself
    // gives a clear peak.
    std::mt19937 random(4);
    std::uniform_real_distribution<float> level(-60.0f, -10.0f);
    std::vector<float> values(11'999);
    for (auto& v : values)
        v = level(random);
    const ClapSyncEnvelope envelope(values);
    // An envelope has 100 bins per second, so 2,199 bins are just under 22 s.
    const ClapSyncEnvelope short2199(std::vector<float>(values.begin(), values.begin() + 2'199));
    // After a clap at 0 s plus the 2 s guard, 1,999 bins remain.
    EXPECT_EQ(ClapSyncVerifier::verify(short2199, short2199, 0, 0), ClapSyncVerification{});
    EXPECT_EQ(ClapSyncVerifier::verify(envelope, envelope, 0, 0).verdict,
              ClapSyncVerification::Verdict::confirmed);
    // About 120 s of envelope is enough to confirm an offset, yet not to measure drift.
    EXPECT_FALSE(ClapSyncVerifier::drift(envelope, envelope, 0, 0, {0, 20'000}, never));
}

// Adds no state; it groups the tests that need the recordings under one name, which a test filter
// can select.
class ClapSyncRecordings : public ::testing::Test {};

TEST_F(ClapSyncRecordings, MatchFindsTheConstructedOffsetAndDrift) {
    const auto& data = loaded();
    // The head holds 600 s * 8000 = 4,800,000 samples at most, while the envelope covers the whole
    // recording, here over 120,000 bins or 20 minutes.
    EXPECT_EQ(data.host.head.size(), 4'800'000u);
    EXPECT_GT(data.host.envelope.count(), 120'000u);
    for (std::size_t i = 0; i < data.copies.size(); ++i) {
        const auto& copy = ClapSyncFixtures::copies[i];
        SCOPED_TRACE(copy.ppm());
        const auto result = ClapSyncAnalysis::match(data.host, data.copies[i], 60, std::nullopt, std::nullopt,
                                                    std::nullopt, never);
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->match.accepted);
        EXPECT_TRUE(result->clapAccepted);
        ASSERT_TRUE(result->verification);
        EXPECT_EQ(result->verification->verdict, ClapSyncVerification::Verdict::confirmed);
        // The clap and speech transients near it merge into one match: its offset is the copy's offset at the
        // clap or at the transient whose reference position the result carries.

        EXPECT_LT(result->referenceFrame, 60 * 48'000);
        EXPECT_TRUE(nearConstruction(copy, *result))
            << result->match.offset << " at " << result->referenceFrame;
        ASSERT_TRUE(result->drift);
        // The drift comes from comparing speech at several points, so it is checked with a
        // tolerance of 5 ppm and not exactly.
        EXPECT_NEAR(result->drift->ppm, copy.ppm(), 5.0);
        EXPECT_GE(result->drift->points.size(), 4u);
        EXPECT_LT(result->drift->residualMilliseconds, 10.0);
        EXPECT_EQ(result->searchedSeconds, 60.0);
        EXPECT_EQ(result->summary().rfind("Clap ", 0), 0u);
        EXPECT_NE(result->summary().find(" · durch Sprachverlauf bestätigt (r "), std::string::npos);
        EXPECT_NE(result->drift->summary(false).find("(Quelle hinkt der Referenz nach)"), std::string::npos);
    }
}

TEST_F(ClapSyncRecordings, AWrongOffsetIsContradictedByTheSpeech) {
    const auto& data = loaded();
    const auto truth = ClapSyncFixtures::copies[0].offsetFrames();
    // 72,000 frames are 1.5 s. The deviation points from the claimed offset to the one the speech
    // supports, so an offset that is too large gives -1,500 ms.
    const auto v =
        ClapSyncVerifier::verify(data.host.envelope, data.copies[0].envelope, truth + 72'000, 48'000);
    EXPECT_EQ(v.verdict, ClapSyncVerification::Verdict::contradicted);
    EXPECT_NEAR(v.deviationMilliseconds, -1'500.0, 10.0);
    const auto right = ClapSyncVerifier::verify(data.host.envelope, data.copies[0].envelope, truth, 48'000);
    EXPECT_EQ(right.verdict, ClapSyncVerification::Verdict::confirmed);
    EXPECT_NEAR(right.deviationMilliseconds, 0.0, 10.0);
    EXPECT_NEAR(right.spanSeconds, 90.0, 0.01);
}

TEST_F(ClapSyncRecordings, AKnockPairedInTheMarkedRangeIsNeverAcceptedAtTheWrongOffset) {
    const auto& data = loaded();
    const auto truth = ClapSyncFixtures::copies[0].offsetFrames();
    // The same loud knock at host 20 s and, 1.5 s off the true offset, in the copy.
    auto host = data.host;
    auto copy = data.copies[0];
    std::mt19937 random(99);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const std::int64_t hostKnock = 20 * 8000;
    // Dividing by 6 turns frames into samples; 12,000 samples are 1.5 s, so the knocks pair up
    // 72,000 frames beyond the true offset.
    const std::int64_t copyKnock = hostKnock + truth / 6 + 12'000;
    for (int i = 0; i < 40; ++i) {
        // Both recordings receive the same values, so the knock correlates almost perfectly
        // although its offset is wrong. The clap step alone cannot tell; the envelopes are left as
        // they were and still carry the true offset.
        const float v = noise(random) * std::exp(-float(i) / 12.0f);
        host.head[static_cast<std::size_t>(hostKnock + i)] = v;
        copy.head[static_cast<std::size_t>(copyKnock + i)] = v;
    }
    // The marked range covers host seconds 19 to 21 in 8 kHz samples, which keeps the true clap
    // near the start out of the reference side.
    const auto result = ClapSyncAnalysis::match(
        host, copy, 60, HalfOpenRange<std::int64_t>{19 * 8000, 21 * 8000}, std::nullopt, std::nullopt, never);
    ASSERT_TRUE(result);
    // Speech confirms offsets within its 50 ms tolerance; the knock pair is 1.5 s off.
    if (std::abs(double(result->match.offset) -
                 ClapSyncFixtures::copies[0].offsetAt(result->referenceFrame)) <= 2'400) {
        EXPECT_TRUE(result->match.accepted);
    } else {
        EXPECT_FALSE(result->match.accepted);
        ASSERT_TRUE(result->contradiction());
        EXPECT_NE(result->contradiction()->find("-1500 ms"), std::string::npos) << *result->contradiction();
    }
}

TEST_F(ClapSyncRecordings, TheWindowWidensUntilBothClapsAreInside) {
    const auto& data = loaded();
    // The third copy's clap is at 13.3 s: not in a 2 s window, found in the next one (32 s).
    const auto result = ClapSyncAnalysis::match(data.host, data.copies[2], 1, std::nullopt, std::nullopt,
                                                std::nullopt, never);
    ASSERT_TRUE(result);
    // The request of 1 s is raised to the minimum of 2 s, and the result reports the raised value.
    EXPECT_EQ(result->requestedSeconds, 2.0);
    EXPECT_EQ(result->searchedSeconds, 32.0);
    EXPECT_TRUE(result->expanded());
    EXPECT_NE(result->summary().find(" · Suchfenster automatisch auf 32 s erweitert · "), std::string::npos);
    EXPECT_TRUE(nearConstruction(ClapSyncFixtures::copies[2], *result));
}

TEST_F(ClapSyncRecordings, ShortRecordingsEndTheSearchAfterTheFirstWindow) {
    const auto& data = loaded();
    // Goes through the constructor for samples in memory, so the envelope is built from the cut
    // samples and does not reach beyond the head.
    const auto cut = [](const ClapSyncSourceData& source, std::size_t samples) {
        return ClapSyncSourceData(std::span<const float>(source.head.data(), samples));
    };
    const auto host = cut(data.host, 20 * 8000);
    const auto copy = cut(data.copies[0], 20 * 8000);
    int windows = 0;
    const auto result =
        ClapSyncAnalysis::match(host, copy, 60, std::nullopt, std::nullopt, std::nullopt, [&] { ++windows; });
    ASSERT_TRUE(result);
    // 20 s of audio already fit into the 60 s window, so wider windows would show nothing new and
    // the search ends there.
    EXPECT_EQ(result->searchedSeconds, 60.0);
    EXPECT_FALSE(result->drift);
    // 3 s of speech after the guard: no verdict from the speech, the clap stands.
    ASSERT_TRUE(result->verification);
    EXPECT_EQ(result->verification->verdict, ClapSyncVerification::Verdict::inconclusive);
    EXPECT_TRUE(result->match.accepted);
    EXPECT_TRUE(nearConstruction(ClapSyncFixtures::copies[0], *result));

    const ClapSyncSourceData silent{std::span<const float>(std::vector<float>(100'000, 0.0f))};
    const auto tiny = cut(data.host, 3'999);
    // No match comes back when one side is silent or shorter than the minimum, even though the
    // other side is usable.
    EXPECT_FALSE(ClapSyncAnalysis::match(silent, host, 60, std::nullopt, std::nullopt, std::nullopt, never));
    EXPECT_FALSE(ClapSyncAnalysis::match(host, tiny, 60, std::nullopt, std::nullopt, std::nullopt, never));
}

TEST_F(ClapSyncRecordings, CancellationAtAnyPollPassesUnchanged) {
    const auto& data = loaded();
    int total = 0;
    ClapSyncAnalysis::match(data.host, data.copies[0], 60, std::nullopt, std::nullopt, std::nullopt,
                            [&] { ++total; });
    ASSERT_GT(total, 10);
    struct Stop {
        int poll;
    };
    // Covers the first two polls, one in the middle and the very last. The check for more than ten
    // polls keeps the four indices distinct.
    for (const int at : {0, 1, total / 2, total - 1}) {
        int polls = 0;
        try {
            ClapSyncAnalysis::match(data.host, data.copies[0], 60, std::nullopt, std::nullopt, std::nullopt,
                                    [&] {
                                        if (polls++ == at)
                                            throw Stop{at};
                                    });
            ADD_FAILURE() << at;
        } catch (const Stop& stop) {
            EXPECT_EQ(stop.poll, at);
        }
    }
}

TEST_F(ClapSyncRecordings, VisibleRangesLimitTheDriftMeasurement) {
    const auto& data = loaded();
    const auto truth = ClapSyncFixtures::copies[0].offsetFrames();
    // 300 s * 48,000 frames: visible ranges count in 48 kHz frames, unlike the marked host range,
    // which counts in 8 kHz samples.
    const HalfOpenRange<std::int64_t> first5min{0, 300 * 48'000};
    const auto limited =
        ClapSyncAnalysis::match(data.host, data.copies[0], 60, std::nullopt, first5min, std::nullopt, never);
    ASSERT_TRUE(limited && limited->drift);
    EXPECT_LE(limited->drift->endSeconds, 300.0);
    // The target's visible part starts after the reference's visible end: nothing in common.
    const HalfOpenRange<std::int64_t> late{truth + 400 * 48'000, truth + 900 * 48'000};
    const auto none =
        ClapSyncAnalysis::match(data.host, data.copies[0], 60, std::nullopt, first5min, late, never);
    ASSERT_TRUE(none);
    // The visible ranges limit the drift measurement and not the clap search, so the match stands
    // without a drift.
    EXPECT_TRUE(none->match.accepted);
    EXPECT_FALSE(none->drift);
}

} // namespace
