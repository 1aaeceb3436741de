#include "AutopilotCore/Analysis/TrackLevelMeter.hpp"

#include "Base/Tasks.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastDSP/CutAnalysis.h"

#include <algorithm>
#include <cmath>
#include <limits>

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
double regionRMSDB(const float* samples, std::uint64_t first, std::uint64_t end, std::uint32_t channels) {
    const float* p = samples + first * channels;
    const std::size_t n = static_cast<std::size_t>(end - first) * channels;
    // Separate variables rather than an array, so that all eight sums stay in registers.
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0, s6 = 0, s7 = 0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const double x0 = p[i], x1 = p[i + 1], x2 = p[i + 2], x3 = p[i + 3];
        const double x4 = p[i + 4], x5 = p[i + 5], x6 = p[i + 6], x7 = p[i + 7];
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
        const double x = p[i];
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

// A one-pole 20 Hz high-pass: a recording's DC offset goes, speech stays. It starts settled on its
// first input, so it is run from some 100 ms before the first sample wanted; a sample that is not
// finite passes and leaves the state alone.
class DCBlocker final {
  public:
    static constexpr std::int64_t settling = 4800;
    float operator()(float x) {
        if (!std::isfinite(x))
            return x;
        if (!started_) {
            previous_ = x;
            started_ = true;
        }
        output_ = x - previous_ + pole * output_;
        previous_ = x;
        return static_cast<float>(output_);
    }

  private:
    static constexpr double pole = 0.99738; // exp(-2π · 20 / 48000)
    double previous_ = 0;
    double output_ = 0;
    bool started_ = false;
};

} // namespace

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
            const auto channels = static_cast<std::size_t>(audio.channels());
            std::vector<DCBlocker> blockers(withoutDC ? channels : 0);
            if (withoutDC) {
                const std::int64_t from = clip.offset + (lo - clipStart);
                const std::int64_t settle = std::max<std::int64_t>(from - DCBlocker::settling, 0);
                if (from >= 0 && static_cast<std::uint64_t>(from) <= fileFrames)
                    for (std::int64_t k = settle; k < from; ++k)
                        for (std::size_t ch = 0; ch < channels; ++ch)
                            blockers[ch](audio.samples()[static_cast<std::size_t>(k) * channels + ch]);
            }
            for (std::int64_t j = first; j <= last; ++j) {
                const std::int64_t blockStart = origin + j * block;
                const std::int64_t a = std::max(clipStart, blockStart);
                const std::int64_t b = std::min(blockStart + block, hi);
                if (a >= b)
                    continue;
                const std::int64_t sourceFirst = clip.offset + (a - clipStart);
                if (sourceFirst < 0)
                    fail();
                const auto sourceEnd = static_cast<uint64_t>(clip.offset + (b - clipStart));
                // The engine's own refusals: a range past the file's end, a cancelled flag.
                if (sourceEnd > fileFrames || ZBCancellationIsCancelled(cancel.handle()) != 0)
                    fail();
                double rmsDB = regionRMSDB(audio.samples(), static_cast<uint64_t>(sourceFirst), sourceEnd,
                                           static_cast<uint32_t>(audio.channels()));
                if (withoutDC) {
                    double loudest = 0;
                    for (std::size_t ch = 0; ch < channels; ++ch) {
                        double sum = 0;
                        for (auto k = static_cast<std::uint64_t>(sourceFirst); k < sourceEnd; ++k) {
                            const double y = blockers[ch](audio.samples()[k * channels + ch]);
                            sum += y * y;
                        }
                        loudest = std::max(loudest, sum);
                    }
                    const double rms = std::sqrt(loudest / static_cast<double>(b - a));
                    if (!std::isnan(rmsDB))
                        rmsDB = rms > 0 ? 20.0 * std::log10(rms) : -200.0;
                }
                if (std::isnan(rmsDB)) {
                    ZBCutRegion region{};
                    if (ZBMeasureCutRegion(
                            audio.samples(), fileFrames, static_cast<uint32_t>(audio.channels()),
                            static_cast<uint64_t>(sourceFirst), sourceEnd, &region, cancel.handle()) == 0)
                        fail();
                    rmsDB =
                        region.invalidSamples > 0 ? std::numeric_limits<double>::infinity() : region.rmsDB;
                }
                const float level = std::isinf(rmsDB) ? 0.0F : static_cast<float>(rmsDB + clip.gainDB);
                auto& slot = row[static_cast<size_t>(j)];
                slot = std::max(slot, level);
                measured += b - a;
                const double fraction = static_cast<double>(measured) / denominator;
                if (fraction - reported >= 0.02) {
                    reported = fraction;
                    if (progress)
                        progress(fraction);
                }
            }
        }
    }
    return rows;
}

} // namespace AutopilotCore
