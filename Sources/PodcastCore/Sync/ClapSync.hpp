#pragma once

// Clap sync: two recordings of one scene are aligned by their common clap, the offset is proven against the
// speech envelopes and the clock drift between them is measured. Signals are mono 8 kHz floats from the
// engine's sync file; everything that leaves here is in 48 kHz frames or seconds.
//
// ClapSyncSourceData::load is the only file read in the model: large POSIX reads, and a sample split between two
// reads waits for the next one. The onset matcher (TransientClapSync) lives here too.
//
// ClapSyncAnalysis::match may measure its offset at any loud event near the clap, so the app's sync run
// (NativeMediaSync) takes the loudest sample of the searched reference stretch as the clap, predicts its place in
// the target from the drift fit and fixes the offset to the session frame by correlating the two sources' 48 kHz
// caches; the drift report is counted from that clap. The clap stage settles its offset at the clap: the loudest
// reference sample of the searched window, or a sound at least twice as loud within the clap search's reach
// (maximumSearchSeconds or the marked range), so takes slated only at their end line up at that clap.
//
// Cancellation is a throwing std::function<void()> that nothing here catches. Every text goes through formatFixed
// (std::to_chars), so the app's locale never changes a decimal point.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace PodcastCore {

// N decimals in the studio's German form whatever the locale ("12,3", "−4", with sign "+100,0"): the sync's
// summaries and warnings are read by the user.
std::string formatFixed(double value, int precision, bool sign = false);

// Called at fixed points of long analyses; whatever it throws passes unchanged.
using CancellationCheck = std::function<void()>;

// A half-open range [lower, upper).
template <typename T> struct HalfOpenRange {
    T lower = 0;
    T upper = 0;
    bool operator==(const HalfOpenRange&) const = default;
};

struct ClapSyncMatch {
    std::int64_t offset = 0; // target clap minus reference clap, frames
    double confidence = 0;
    bool accepted = false;

    std::int64_t offsetForVisibleClips(std::int64_t referenceOffset, std::int64_t targetOffset) const {
        return offset - targetOffset + referenceOffset;
    }
    bool operator==(const ClapSyncMatch&) const = default;
};

struct ClapSyncCandidate {
    std::int64_t offset = 0;
    std::int64_t referenceFrame = 0;
    double confidence = 0;
    bool operator==(const ClapSyncCandidate&) const = default;
};

// One onset match of the transient matcher, in 8 kHz samples.
struct TransientMatch {
    std::int64_t offset = 0;
    double score = 0;
    bool reliable = false;
    std::int64_t referenceFrame = 0;
    bool operator==(const TransientMatch&) const = default;
};

namespace TransientClapSync {
std::vector<TransientMatch> rankedMatches(std::span<const float> reference, std::span<const float> target,
                                          std::optional<HalfOpenRange<std::int64_t>> referenceRange,
                                          int targetEvents, const CancellationCheck& checkCancellation);
std::optional<ClapSyncMatch> verdict(const std::vector<TransientMatch>& matches);
} // namespace TransientClapSync

// One waveform match of the detector, in 8 kHz samples.
struct WaveformMatch {
    double score = 0;
    std::int64_t offset = 0;
    std::int64_t referenceFrame = 0;
    bool operator==(const WaveformMatch&) const = default;
};

struct ClapSyncEvaluation {
    std::optional<ClapSyncMatch> match;
    std::vector<ClapSyncCandidate> candidates;
};

namespace ClapSyncDetector {
inline constexpr int candidateEvents = 40;

std::optional<ClapSyncMatch> match(std::span<const float> reference, std::span<const float> target,
                                   std::optional<HalfOpenRange<std::int64_t>> referenceRange,
                                   const CancellationCheck& checkCancellation);
ClapSyncEvaluation evaluate(std::span<const float> reference, std::span<const float> target,
                            std::optional<HalfOpenRange<std::int64_t>> referenceRange, int limit,
                            const CancellationCheck& checkCancellation);
std::vector<ClapSyncCandidate> candidates(std::span<const float> reference, std::span<const float> target,
                                          std::optional<HalfOpenRange<std::int64_t>> referenceRange,
                                          int limit, const CancellationCheck& checkCancellation);

// The steps the analysis reuses.
std::vector<WaveformMatch> waveformMatches(std::span<const float> reference, std::span<const float> target,
                                           std::optional<HalfOpenRange<std::int64_t>> referenceRange,
                                           int targetEvents, const CancellationCheck& checkCancellation);
std::optional<ClapSyncMatch> waveformVerdict(const std::vector<WaveformMatch>& matches);
std::optional<ClapSyncMatch> combine(std::optional<ClapSyncMatch> waveform,
                                     std::optional<ClapSyncMatch> onset);
std::vector<ClapSyncCandidate> candidateList(const std::vector<WaveformMatch>& waveforms,
                                             const std::vector<TransientMatch>& onsets, int limit);
} // namespace ClapSyncDetector

struct ClapSyncPause {
    double referenceSeconds = 0;
    float level = 0;
    bool operator==(const ClapSyncPause&) const = default;
};

// Speech level in dB every 10 ms.
struct ClapSyncEnvelope {
    static constexpr int hop = 80;
    static constexpr std::int64_t framesPerBin = 480;

    std::vector<float> values;

    ClapSyncEnvelope() = default;
    explicit ClapSyncEnvelope(std::vector<float> values) : values(std::move(values)) {}
    explicit ClapSyncEnvelope(std::span<const float> samples);

    std::size_t count() const { return values.size(); }
    std::vector<ClapSyncPause> pauses(int block, int window) const;
    bool operator==(const ClapSyncEnvelope&) const = default;

    struct Builder {
        std::vector<float> values;
        double power = 0;
        int filled = 0;

        void append(std::span<const float> samples);
        ClapSyncEnvelope finish() const;
    };
};

struct ClapSyncSourceData {
    static constexpr std::size_t headSamples = 4'800'000;

    std::vector<float> head;
    ClapSyncEnvelope envelope;
    std::int64_t sampleCount = 0;

    ClapSyncSourceData() = default;
    ClapSyncSourceData(std::vector<float> head, ClapSyncEnvelope envelope, std::int64_t sampleCount)
        : head(std::move(head)), envelope(std::move(envelope)), sampleCount(sampleCount) {}
    explicit ClapSyncSourceData(std::span<const float> samples);

    // Reads an engine sync file; file system errors pass as std::system_error.
    static ClapSyncSourceData load(const std::string& path, const CancellationCheck& checkCancellation);
};

struct ClapSyncVerification {
    enum class Verdict { confirmed, contradicted, inconclusive };

    Verdict verdict = Verdict::inconclusive;
    double correlation = 0;
    double runnerUp = 0;
    double deviationMilliseconds = 0;
    double spanSeconds = 0;
    bool operator==(const ClapSyncVerification&) const = default;
};

std::string toString(ClapSyncVerification::Verdict verdict);
std::optional<ClapSyncVerification::Verdict> verdictFromString(const std::string& raw);

struct ClapSyncDrift {
    struct Point {
        double referenceSeconds = 0;
        double deviationMilliseconds = 0;
        double correlation = 0;
        bool operator==(const Point&) const = default;
    };

    std::vector<Point> points;
    double ppm = 0;
    double clapSeconds = 0;
    double clapDeviationMilliseconds = 0;
    double residualMilliseconds = 0;
    double startSeconds = 0;
    double endSeconds = 0;

    double driftMilliseconds(double atReferenceSeconds) const {
        return (atReferenceSeconds - clapSeconds) * ppm * 0.001;
    }
    double accumulatedMilliseconds() const { return (endSeconds - clapSeconds) * ppm * 0.001; }
    std::string summary(bool pictureAgainstSound) const;
    bool operator==(const ClapSyncDrift&) const = default;
};

namespace ClapSyncVerifier {
inline constexpr double toleranceMilliseconds = 50.0;
inline constexpr double minimumCorrelation = 0.5;
inline constexpr double minimumMargin = 0.2;
inline constexpr int searchBins = 300;
inline constexpr int exclusionBins = 25;
inline constexpr int guardBins = 200;
inline constexpr int spanBins = 9000;
inline constexpr int minimumSpanBins = 2000;

ClapSyncVerification verify(const ClapSyncEnvelope& reference, const ClapSyncEnvelope& target,
                            std::int64_t offset, std::int64_t referenceFrame);
std::optional<ClapSyncDrift> drift(const ClapSyncEnvelope& reference, const ClapSyncEnvelope& target,
                                   std::int64_t offset, std::int64_t referenceFrame,
                                   HalfOpenRange<std::int64_t> referenceBins,
                                   const CancellationCheck& checkCancellation);
} // namespace ClapSyncVerifier

struct ClapSyncResult {
    ClapSyncMatch match;
    std::int64_t referenceFrame = 0;
    bool clapAccepted = false;
    std::optional<ClapSyncVerification> verification;
    double searchedSeconds = 0;
    double requestedSeconds = 0;
    std::optional<ClapSyncDrift> drift;

    bool expanded() const { return searchedSeconds > requestedSeconds + 0.5; }
    std::string summary() const;
    std::optional<std::string> contradiction() const;
    bool operator==(const ClapSyncResult&) const = default;
};

namespace ClapSyncAnalysis {
inline constexpr double maximumSearchSeconds = 600.0;

std::vector<double> searchWindows(double initialSeconds);
std::optional<ClapSyncResult> match(const ClapSyncSourceData& reference, const ClapSyncSourceData& target,
                                    double initialSeconds,
                                    std::optional<HalfOpenRange<std::int64_t>> referenceRange,
                                    std::optional<HalfOpenRange<std::int64_t>> referenceVisible,
                                    std::optional<HalfOpenRange<std::int64_t>> targetVisible,
                                    const CancellationCheck& checkCancellation);
} // namespace ClapSyncAnalysis

} // namespace PodcastCore
