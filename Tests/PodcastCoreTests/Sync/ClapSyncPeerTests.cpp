// The clap analysis against an independent numpy measurement of the same sync files: an FFT
// cross-correlation of the first 600 s, refined on the second around the clap, then 10 ms RMS envelopes in 40
// windows and a straight-line fit for the drift.

#include "ClapSyncFixtures.hpp"
#include "PodcastCore/Sync/ClapSync.hpp"
#include "Support/Python.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

using namespace PodcastCore;

namespace {

// Takes the host's sync file first and then the copies, and prints one line per copy: the clap
// offset in 48 kHz frames (the 8 kHz lag times 6) and the drift in ppm. Each 20 s window searches
// 250 ms either side of the lag the previous window settled on, so the search follows the drift.
// At 300 ppm, 1,200 s add up to 360 ms, more than one fixed search range would cover.
const char* const peerScript = R"PY(
import sys
import numpy as np
rate = 8000
def load(path):
    return np.fromfile(path, dtype=np.float32).astype(np.float64)
def lag_of(a, b):
    # How far b lags a, in samples, with a parabola through the peak.
    n = 1 << int(np.ceil(np.log2(len(a) + len(b))))
    c = np.fft.irfft(np.fft.rfft(b, n) * np.conj(np.fft.rfft(a, n)), n)
    i = int(np.argmax(c))
    y0, y1, y2 = c[i - 1], c[i], c[(i + 1) % n]
    d = 0.5 * (y0 - y2) / (y0 - 2 * y1 + y2) if y0 - 2 * y1 + y2 < 0 else 0.0
    return (i - n if i > n // 2 else i) + d
def envelope(x):
    n = len(x) // 80
    return np.log10(np.sqrt(np.mean(x[:n * 80].reshape(n, 80) ** 2, axis=1)) + 1e-6)
ref = load(sys.argv[1])
ref_env = envelope(ref)
for path in sys.argv[2:]:
    x = load(path)
    coarse = int(round(lag_of(ref[:600 * rate], x[:600 * rate])))
    # Refined on the clap alone (0.5 ... 1.5 s of the host, before the speech), searched 1 s either side.
    s = max(0, coarse + rate // 2 - rate)
    clap = s - rate // 2 + lag_of(ref[rate // 2:rate + rate // 2], x[s:s + 3 * rate])
    env = envelope(x)
    base = int(clap) // 80
    span = min(len(ref_env), len(env) - base) - 3000
    times, offsets = [], []
    for k in range(40):
        start = 1000 + k * (span - 2000) // 40
        w = ref_env[start:start + 2000] - ref_env[start:start + 2000].mean()
        scores = []
        for l in range(-25, 26):
            v = env[start + base + l:start + base + l + 2000]
            scores.append(float(np.dot(w, v - v.mean())))
        i = int(np.argmax(scores))
        shift = float(i - 25)
        if 0 < i < 50:
            a, b, c = scores[i - 1], scores[i], scores[i + 1]
            if a - 2 * b + c < 0:
                shift += 0.5 * (a - c) / (a - 2 * b + c)
        base += i - 25
        times.append(start / 100.0)
        offsets.append((base - (i - 25) + shift) / 100.0)
    slope = np.polyfit(times, offsets, 1)[0]
    print(clap * 6, slope * 1e6)
)PY";

// The fields stand in the order in which the script prints them.
struct Peer {
    double clapOffset; // 48 kHz frames at the host's clap
    double ppm;
};

std::vector<Peer> peer(const ClapSyncFixtures::Recordings& r) {
    // The host goes first because the script takes argv[1] as the reference. The copies keep their
    // order, so result i belongs to copies[i].
    std::vector<std::string> arguments{r.hostSync};
    arguments.insert(arguments.end(), r.copySyncs.begin(), r.copySyncs.end());
    const auto run = TestSupport::runPython(peerScript, arguments);
    const std::string& out = run.output;
    if (run.exitCode != 0)
        throw std::runtime_error("the numpy peer failed: " + out);
    std::vector<Peer> peers;
    std::istringstream lines(out);
    Peer p{};
    // Reading ends at the first text that is not a number, which leaves a shorter list; the caller
    // has to compare the count.
    while (lines >> p.clapOffset >> p.ppm)
        peers.push_back(p);
    return peers;
}

} // namespace

TEST(ClapSyncPeer, NumpyAgreesOnOffsetAndDrift) {
    const CancellationCheck never = [] {};
    const auto& r = ClapSyncFixtures::recordings();
    const auto peers = peer(r);
    // Must stop the test here, since the loop uses the peer's index for the copies and their sync
    // files.
    ASSERT_EQ(peers.size(), r.copySyncs.size());
    const auto host = ClapSyncSourceData::load(r.hostSync, never);
    for (std::size_t i = 0; i < peers.size(); ++i) {
        // The first copy has 1/speed = 1.0001, which gives 100 ppm and an offset of 0.8001 s, or
        // 38,404.8 frames, at the clap.
        const auto& copy = ClapSyncFixtures::copies[i];
        SCOPED_TRACE(copy.ppm());
        // The peer itself measures what was constructed.
        EXPECT_NEAR(peers[i].clapOffset, copy.offsetAt(48'000), 12);
        EXPECT_NEAR(peers[i].ppm, copy.ppm(), 5);

        const auto result = ClapSyncAnalysis::match(host, ClapSyncSourceData::load(r.copySyncs[i], never), 60,
                                                    std::nullopt, std::nullopt, std::nullopt, never);
        ASSERT_TRUE(result && result->drift);
        // Our offset holds at the result's reference position; the peer's line gives it there too.
        const double peerThere =
            peers[i].clapOffset + peers[i].ppm * 1e-6 * double(result->referenceFrame - 48'000);
        // The drift has to be carried along: at 300 ppm, a reference position 600 s after the clap
        // already differs by 8,640 frames. The tolerance of 12 frames is 0.25 ms, two samples of
        // the 8 kHz files.
        EXPECT_NEAR(double(result->match.offset), peerThere, 12) << "at " << result->referenceFrame;
        EXPECT_NEAR(result->drift->ppm, peers[i].ppm, 5);
    }
}
