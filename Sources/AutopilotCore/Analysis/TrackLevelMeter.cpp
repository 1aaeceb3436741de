#include "AutopilotCore/Analysis/TrackLevelMeter.hpp"

#include "Base/Tasks.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastDSP/CutAnalysis.h"
#include "PodcastDSP/SideBySide.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace AutopilotCore {

using PodcastCore::PodcastError;

namespace {

// The session check's rule for media names, applied here too because analyses may get unchecked sessions.
bool safeMediaName(const std::string& name) {
    constexpr std::string_view suffix = ".f32";
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    return std::all_of(name.begin(), name.end() - static_cast<std::ptrdiff_t>(suffix.size()), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-';
    });
}

// The engine's region RMS (largest channel, -200 for digital silence) with eight partial sums instead of
// one, so that the pass runs at memory speed; the values agree up to the order of the double additions.
// NaN when a sample is not finite: the engine then measures the piece and counts it.
// Built for AVX-512 and AVX2 too: the eight sums are a vector's lanes, each added in the same order, so every
// build gives the same value. Not under the thread sanitizer, whose runtime is not ready when an ifunc
// resolver runs at load time.
#if defined(__SANITIZE_THREAD__)
#define BRISOLETTE_RMS_CLONES
#else
#define BRISOLETTE_RMS_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#endif
BRISOLETTE_RMS_CLONES double regionRMSDB(const float* samples, std::uint64_t first, std::uint64_t end,
                                         std::uint32_t channels, const std::array<double, 2>& offset) {
    const float* p = samples + first * channels;
    // Eight sums from an index divisible by eight: the even ones hold the left channel, the odd the right.
    const double e = offset[0];
    const double o = channels == 1 ? offset[0] : offset[1];
    const std::size_t n = static_cast<std::size_t>(end - first) * channels;
    // Separate variables rather than an array, so that all eight sums stay in registers.
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0, s6 = 0, s7 = 0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const double x0 = p[i] - e, x1 = p[i + 1] - o, x2 = p[i + 2] - e, x3 = p[i + 3] - o;
        const double x4 = p[i + 4] - e, x5 = p[i + 5] - o, x6 = p[i + 6] - e, x7 = p[i + 7] - o;
        s0 += x0 * x0;
        s1 += x1 * x1;
        s2 += x2 * x2;
        s3 += x3 * x3;
        s4 += x4 * x4;
        s5 += x5 * x5;
        s6 += x6 * x6;
        s7 += x7 * x7;
    }
    // Interleaved stereo keeps left in the even, right in the odd sums.
    for (; i < n; ++i) {
        const double x = p[i] - (i % 2 == 0 ? e : o);
        (i % 2 == 0 ? s0 : s1) += x * x;
    }
    const double even = (s0 + s2) + (s4 + s6);
    const double odd = (s1 + s3) + (s5 + s7);
    if (!std::isfinite(even + odd))
        return std::numeric_limits<double>::quiet_NaN();
    const double count = static_cast<double>(end - first);
    const double rms = channels == 1 ? std::sqrt((even + odd) / count)
                                     : std::max(std::sqrt(even / count), std::sqrt(odd / count));
    return rms > 0 ? 20.0 * std::log10(rms) : -200.0;
}

// The means of channel `ch` over `n` (at most 8) consecutive pieces of `piece` frames from piece `first`, into
// `means` (NaN where a piece has no finite sample). Built for AVX-512 and AVX2 too; each lane adds its piece's
// samples in frame order, so every build gives the same sums.
typedef double EightDoubles __attribute__((vector_size(64)));
typedef std::int64_t EightCounts __attribute__((vector_size(64)));
BRISOLETTE_RMS_CLONES void eightMeans(const float* samples, std::size_t channels, std::size_t ch, std::uint64_t piece,
                                      std::uint64_t first, std::uint64_t n, double* means) {
    const float* at[8];
    for (std::uint64_t g = 0; g < 8; ++g)
        at[g] = samples + (static_cast<std::size_t>(first + std::min(g, n - 1)) * piece * channels + ch);
    EightDoubles sum = {};
    EightCounts finite = {};
    const EightDoubles zero = {};
    const EightCounts one = {1, 1, 1, 1, 1, 1, 1, 1}, none = {};
    for (std::uint64_t k = 0; k < piece; ++k) {
        const std::size_t offset = static_cast<std::size_t>(k) * channels;
        const EightDoubles x = {at[0][offset], at[1][offset], at[2][offset], at[3][offset],
                                at[4][offset], at[5][offset], at[6][offset], at[7][offset]};
        const auto ok = (x - x) == zero; // false for NaN and the infinities
        sum += ok ? x : zero;
        finite += ok ? one : none;
    }
    for (std::uint64_t g = 0; g < n; ++g)
        means[g] = finite[g] > 0 ? sum[g] / static_cast<double>(finite[g]) : std::numeric_limits<double>::quiet_NaN();
}

// A recording's DC offset per channel: the median of the means of its one-second pieces. Voice and room
// tone average to nothing over a second; an interface's offset stays, and leaves no trace at the edges of
// words the way a high-pass filter's settling would.
std::array<double, 2> recordingOffset(const FloatAudio& audio) {
    const std::int64_t frames = audio.frames();
    const auto channels = static_cast<std::size_t>(audio.channels());
    std::array<double, 2> offset{0, 0};
    if (frames <= 0)
        return offset;
    const std::int64_t piece = std::min<std::int64_t>(48000, frames);
    const auto pieces = static_cast<std::uint64_t>(frames / piece);
    for (std::size_t ch = 0; ch < channels && ch < 2; ++ch) {
        // Each piece's mean on its own (NaN: no finite sample), pieces side by side and eight at a time on
        // each thread, one piece a vector lane: a piece's sum is one chain of additions in frame order, which
        // alone would wait on each addition. A non-finite sample adds +0, which leaves a sum that started at
        // +0 as it is.
        std::vector<double> all(pieces);
        const float* samples = audio.samples();
        PodcastDSP::sideBySide(pieces, 64, [&](std::uint64_t from, std::uint64_t to) {
            for (std::uint64_t p = from; p < to; p += 8)
                eightMeans(samples, channels, ch, static_cast<std::uint64_t>(piece), p, std::min<std::uint64_t>(8, to - p),
                           all.data() + p);
        });
        std::vector<double> means;
        for (double mean : all)
            if (!std::isnan(mean))
                means.push_back(mean);
        if (means.empty())
            continue;
        const auto middle = means.begin() + static_cast<std::ptrdiff_t>(means.size() / 2);
        std::nth_element(means.begin(), middle, means.end());
        offset[ch] = *middle;
    }
    return offset;
}

} // namespace

TrackLevelMeter::Edge TrackLevelMeter::edge(const FloatAudio& audio, const std::array<double, 2>& offset,
                                            std::int64_t frame) {
    constexpr std::int64_t side = 144;
    const std::int64_t frames = audio.frames();
    const auto channels = static_cast<std::size_t>(audio.channels());
    const std::int64_t lo = std::clamp<std::int64_t>(frame - side, 0, frames);
    const std::int64_t hi = std::clamp<std::int64_t>(frame + side, 0, frames);
    Edge result;
    double loudest = 0;
    double peak = 0;
    for (std::size_t ch = 0; ch < channels; ++ch) {
        const double dc = offset[std::min<std::size_t>(ch, 1)];
        double sum = 0;
        for (std::int64_t k = lo; k < hi; ++k) {
            const float x = audio.samples()[static_cast<std::size_t>(k) * channels + ch];
            if (!std::isfinite(x)) {
                ++result.invalidSamples;
                continue;
            }
            const double y = x - dc;
            sum += y * y;
            if (k >= frame - 1 && k <= frame)
                peak = std::max(peak, std::fabs(y));
        }
        loudest = std::max(loudest, sum);
    }
    const double rms = std::sqrt(loudest / static_cast<double>(std::max<std::int64_t>(hi - lo, 1)));
    result.rmsDB = rms > 0 ? 20.0 * std::log10(rms) : -200.0;
    result.peakDB = peak > 0 ? 20.0 * std::log10(peak) : -200.0;
    return result;
}

const std::array<double, 2>& TrackLevelMeter::Sources::offset(const Base::UUID& assetID) {
    auto found = offsets_.find(assetID);
    if (found != offsets_.end())
        return found->second;
    return offsets_.emplace(assetID, recordingOffset(audio(assetID))).first->second;
}

const FloatAudio& TrackLevelMeter::Sources::audio(const Base::UUID& assetID) {
    auto found = mapped_.find(assetID);
    if (found != mapped_.end())
        return *found->second;
    const PodcastCore::AudioAsset* asset = session_.findAsset(assetID);
    if (asset == nullptr || !safeMediaName(asset->filename))
        throw PodcastError("Analysequelle fehlt.");
    // Analyses read their media from end to end: mapping all pages at once beats a fault per page.
    auto audio = std::make_unique<FloatAudio>(root_ / "Media" / asset->filename,
                                              static_cast<int>(asset->channels), true);
    if (audio->frames() != asset->frames)
        throw PodcastError("Analysequelle hat eine unerwartete Länge.");
    return *mapped_.emplace(assetID, std::move(audio)).first->second;
}

std::vector<std::vector<float>>
TrackLevelMeter::measure(const std::vector<PodcastCore::Track>& tracks, std::int64_t origin, std::int64_t end,
                         std::int64_t block, Sources& sources, const PipelineCancellation& cancel,
                         const std::string& failure, const std::function<void(double)>& progress,
                         bool withoutDC) {
    const std::int64_t blocks = std::max<std::int64_t>(end - origin + block - 1, 0) / block;
    std::int64_t total = 0;
    for (const auto& track : tracks)
        for (const auto& clip : track.clips)
            total += std::max<std::int64_t>(std::min(clip.end(), end) - std::max(clip.start, origin), 0);
    const double denominator = static_cast<double>(std::max<std::int64_t>(total, 1));
    if (tracks.empty())
        return {};

    auto fail = [&]() {
        if (cancel.isCancelled())
            throw Base::CancellationError();
        throw PodcastError(failure);
    };

    std::vector<std::vector<float>> rows(tracks.size(),
                                         std::vector<float>(static_cast<size_t>(blocks), -200.0F));
    std::int64_t measured = 0;
    double reported = 0;
    for (size_t i = 0; i < tracks.size(); ++i) {
        auto& row = rows[i];
        for (const auto& clip : tracks[i].clips) {
            const std::int64_t clipStart = clip.start;
            const std::int64_t clipEnd = clip.end();
            if (clipEnd <= origin || clipStart >= end)
                continue;
            const FloatAudio& audio = sources.audio(clip.assetID);
            const auto fileFrames =
                static_cast<uint64_t>(audio.data().size() / (4 * static_cast<size_t>(audio.channels())));
            const std::int64_t lo = std::max(clipStart, origin);
            const std::int64_t hi = std::min(end, clipEnd);
            const std::int64_t first = (lo - origin) / block;
            const std::int64_t last = (hi - origin - 1) / block;
            const std::array<double, 2> dc =
                withoutDC ? sources.offset(clip.assetID) : std::array<double, 2>{0, 0};
            // The clip's blocks side by side in runs; a run that meets a refusal stops and the clip fails
            // once all have ended. Progress is reported by the calling thread's run alone.
            const auto channels = static_cast<uint32_t>(audio.channels());
            const std::thread::id caller = std::this_thread::get_id();
            std::atomic<bool> failed{false};
            std::atomic<std::int64_t> done{measured};
            PodcastDSP::sideBySide(
                static_cast<std::uint64_t>(std::max<std::int64_t>(last - first + 1, 0)), 6000, [&](std::uint64_t from, std::uint64_t to) {
                    for (std::int64_t j = first + static_cast<std::int64_t>(from);
                         j < first + static_cast<std::int64_t>(to); ++j) {
                        const std::int64_t blockStart = origin + j * block;
                        const std::int64_t a = std::max(clipStart, blockStart);
                        const std::int64_t b = std::min(blockStart + block, hi);
                        if (a >= b)
                            continue;
                        const std::int64_t sourceFirst = clip.offset + (a - clipStart);
                        const auto sourceEnd = static_cast<uint64_t>(clip.offset + (b - clipStart));
                        // The engine's own refusals: a range past the file's end, a cancelled flag.
                        if (sourceFirst < 0 || sourceEnd > fileFrames ||
                            ZBCancellationIsCancelled(cancel.handle()) != 0 ||
                            failed.load(std::memory_order_relaxed)) {
                            failed = true;
                            return;
                        }
                        double rmsDB = regionRMSDB(audio.samples(), static_cast<uint64_t>(sourceFirst),
                                                   sourceEnd, channels, dc);
                        if (std::isnan(rmsDB)) {
                            ZBCutRegion region{};
                            if (ZBMeasureCutRegion(audio.samples(), fileFrames, channels,
                                                   static_cast<uint64_t>(sourceFirst), sourceEnd, &region,
                                                   cancel.handle()) == 0) {
                                failed = true;
                                return;
                            }
                            rmsDB = region.invalidSamples > 0 ? std::numeric_limits<double>::infinity()
                                                              : region.rmsDB;
                        }
                        const float level = std::isinf(rmsDB) ? 0.0F : static_cast<float>(rmsDB + clip.gainDB);
                        auto& slot = row[static_cast<size_t>(j)];
                        slot = std::max(slot, level);
                        const std::int64_t now = done.fetch_add(b - a, std::memory_order_relaxed) + (b - a);
                        if (std::this_thread::get_id() != caller)
                            continue;
                        const double fraction = static_cast<double>(now) / denominator;
                        if (fraction - reported >= 0.02) {
                            reported = fraction;
                            if (progress)
                                progress(fraction);
                        }
                    }
                });
            if (failed)
                fail();
            measured = done;
        }
    }
    return rows;
}

} // namespace AutopilotCore
