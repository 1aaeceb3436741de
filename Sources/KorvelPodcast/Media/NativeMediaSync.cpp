#include "KorvelPodcast/Media/NativeMediaSync.hpp"

#include "AutopilotCore/DSPBridge/FloatAudio.hpp"
#include "Base/Tasks.hpp"
#include "Base/UUID.hpp"
#include "KorvelPodcast/Media/NativePCMReadWindow.hpp"
#include "Platform/Media/MovieAsset.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "PodcastCore/Storage/WorkFiles.hpp"
#include "PodcastCore/Sync/ClapSync.hpp"
#include "PodcastDSP/MediaSync.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace KorvelPodcast::NativeMediaSync {

using AutopilotCore::PipelineCancellation;
using Platform::Media::MediaTime;
using Platform::Media::MediaTimeRange;
using PodcastCore::MediaSyncKind;
using PodcastCore::MediaSyncLink;
using PodcastCore::MediaSyncPlan;
using PodcastCore::MediaSyncSource;
using PodcastCore::PodcastError;
namespace Paths = PodcastCore::SessionPaths;

namespace {

constexpr std::int64_t clapFrames = 33'600'000;       // 700 s
constexpr std::int64_t longestFrames = 1'036'800'000; // 6 h
constexpr std::int64_t shortestFrames = 96'000;       // 2 s
constexpr std::int64_t silenceSamples = 8192;

const char* const sourceCountText = "Zwei bis 16 Clips und eine Audio- oder Kamera-Referenz wählen.";
const char* const uniqueText = "Für Audio Sync eine Referenz und höchstens 64 eindeutige Clips wählen.";
const char* const lengthText = "Audio Sync benötigt 2 Sekunden bis 6 Stunden analysierbaren Ton.";
const char* const rangeText = "Ungültiger Clipbereich für Audio Sync.";
const char* const noSoundText =
    "Kein Kamera-O-Ton vorhanden. Manuell synchronisieren oder eine Datei mit Ton verwenden.";
const char* const outsideText = "Im gewählten Bildbereich liegt kein Kamera-O-Ton.";
const char* const noClapText =
    "Kein eindeutiger gemeinsamer Clap in den ersten 600 s. Im Host eine Clap-Region "
    "markieren oder den Tonvergleich verwenden.";
const char* const ambiguousClapText =
    "Clap-Treffer ist mehrdeutig oder klanglich unsicher. Vor Übernahme prüfen; "
    "bei mehreren Claps den Host-Bereich enger markieren.";

// Removes the run's folder on every way out; a failure of the removal is ignored.
std::string mediaPath(const std::string& root, const std::string& filename) {
    return MediaNames::isPlain(filename) ? Paths::join(Paths::media(root), filename) : std::string();
}

// The float cache of a session asset, opened with the asset's own channels.
void prepareFromCache(const std::string& cache, int channels, std::int64_t first, std::int64_t count,
                      const std::string& to, const PipelineCancellation& cancel, const char* incomplete,
                      const char* failed) {
    AutopilotCore::FloatAudio audio(cache, channels);
    if (audio.frames() < first || audio.frames() - first < count)
        throw PodcastError(incomplete);
    const float* samples = audio.samples() + first * channels;
    if (ZBPrepareMediaSyncPCM(samples, static_cast<std::uint64_t>(count),
                              static_cast<std::uint32_t>(channels), to.c_str(), cancel.handle()) == 0) {
        cancel.check();
        throw PodcastError(failed);
    }
}

void prepare(const MediaSyncSource& source, const PodcastCore::Session& project, const std::string& root,
             bool clapMode, const std::string& to, const PipelineCancellation& cancel) {
    // Offsets and lengths come from callers (the Command API among them): checked before any arithmetic.
    if (source.offset < 0 || source.length < 0 ||
        source.offset > std::numeric_limits<std::int64_t>::max() - source.length)
        throw PodcastError(rangeText);
    const bool camera = source.kind == MediaSyncKind::video;
    const auto video = camera ? project.video.asset(source.assetID) : std::nullopt;
    const auto microphone = camera ? std::nullopt : project.asset(source.assetID);
    const std::int64_t media = video ? video->duration : (microphone ? microphone->frames : source.length);
    std::int64_t first = source.offset;
    std::int64_t count = source.length;
    if (clapMode) {
        first = 0;
        count = std::min(std::max(clapFrames, source.offset + source.length), media);
    }
    if (count > longestFrames || count < shortestFrames)
        throw PodcastError(lengthText);
    if (camera) {
        const auto sound = video && video->audioAssetID ? project.asset(*video->audioAssetID) : std::nullopt;
        const std::string cache = sound ? mediaPath(root, sound->filename) : std::string();
        if (sound && !cache.empty()) {
            prepareFromCache(cache, static_cast<int>(sound->channels), first, count, to, cancel,
                             "Kamera-Originalton ist unvollständig.",
                             "Kamera-Originalton konnte nicht für Audio Sync vorbereitet werden.");
            return;
        }
        MediaSyncSource range = source;
        range.offset = first;
        range.length = count;
        cameraPCM(range, project, root, to, cancel, count);
        return;
    }
    const std::string cache = microphone ? mediaPath(root, microphone->filename) : std::string();
    if (!microphone || cache.empty())
        throw PodcastError("Mikrofonquelle fehlt.");
    // The cache is laid out by the asset's channels; a source that says otherwise would be read wrongly.
    if (source.channels != microphone->channels)
        throw PodcastError("Kanalzahl der Mikrofonquelle passt nicht zu ihrem Cache.");
    prepareFromCache(cache, static_cast<int>(microphone->channels), first, count, to, cancel,
                     "Mikrofoncache ist unvollständig.",
                     "Mikrofonton konnte nicht für die Analyse vorbereitet werden.");
}

std::string describe(const std::exception& error) {
    return error.what();
}

MediaSyncLink link(const Base::UUID& reference, const Base::UUID& target, const ZBMediaSyncMatch& m) {
    return MediaSyncLink{reference,        target,         m.offsetFrames,
                         m.confidence,     m.driftPPM,     m.residualFrames,
                         m.overlapSeconds, m.matched != 0, m.driftNegligible != 0};
}

MediaSyncPlan compare(const std::vector<MediaSyncSource>& sources, const MediaSyncSource& reference,
                      bool groupMicrophones, const std::map<Base::UUID, std::string>& files,
                      const std::map<Base::UUID, std::string>& diagnostics,
                      const PipelineCancellation& cancel, const Progress& progress) {
    std::set<Base::UUID> anchors{reference.id};
    if (groupMicrophones && reference.kind == MediaSyncKind::audio)
        for (const auto& source : sources)
            if (source.kind == MediaSyncKind::audio)
                anchors.insert(source.id);
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t i = 0; i < sources.size(); ++i)
        for (std::size_t j = i + 1; j < sources.size(); ++j)
            if (!(anchors.contains(sources[i].id) && anchors.contains(sources[j].id)))
                pairs.emplace_back(i, j);
    std::vector<MediaSyncLink> links;
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        const MediaSyncSource& first = sources[pairs[k].first];
        const MediaSyncSource& second = sources[pairs[k].second];
        cancel.check();
        progress(0.35 + 0.6 * static_cast<double>(k) /
                            static_cast<double>(std::max<std::size_t>(pairs.size(), 1)),
                 "Audio vergleichen: " + first.name + " \xE2\x86\x94 " + second.name);
        const auto a = files.find(first.id);
        const auto b = files.find(second.id);
        if (a == files.end() || b == files.end())
            continue;
        ZBMediaSyncMatch match{};
        if (ZBMatchMediaSyncFiles(a->second.c_str(), b->second.c_str(), &match, cancel.handle()) == 0) {
            cancel.check();
            throw PodcastError(
                "Sync-Vergleich fehlgeschlagen. Temporäre Analysedateien und freien Speicher prüfen.");
        }
        links.push_back(link(first.id, second.id, match));
    }
    cancel.check();
    return PodcastCore::MediaSyncPlanner::plan(sources, anchors, links, diagnostics);
}

std::int64_t syncSample(std::int64_t bound, const MediaSyncSource& reference) {
    const std::int64_t x = bound - reference.start + reference.offset;
    return x < -5 ? 0 : std::max<std::int64_t>(x / 6, 0);
}

// A source's 48 kHz float cache in the session (a microphone's, or the camera sound's), if it has one.
std::optional<std::pair<std::string, int>>
cacheOf(const MediaSyncSource& source, const PodcastCore::Session& project, const std::string& root) {
    std::optional<PodcastCore::AudioAsset> sound;
    if (source.kind == MediaSyncKind::video) {
        const auto video = project.video.asset(source.assetID);
        if (video && video->audioAssetID)
            sound = project.asset(*video->audioAssetID);
    } else {
        sound = project.asset(source.assetID);
    }
    const std::string path = sound ? mediaPath(root, sound->filename) : std::string();
    if (path.empty() || (sound->channels != 1 && sound->channels != 2))
        return std::nullopt;
    return std::pair{path, static_cast<int>(sound->channels)};
}

// The mean of a cache's channels at one frame.
struct Mono {
    const AutopilotCore::FloatAudio& audio;
    std::int64_t frames() const { return audio.frames(); }
    float operator()(std::int64_t frame) const {
        const int channels = audio.channels();
        const float* at = audio.samples() + frame * channels;
        return channels == 2 ? 0.5f * (at[0] + at[1]) : at[0];
    }
    std::vector<float> window(std::int64_t first, std::int64_t count) const {
        std::vector<float> out(static_cast<std::size_t>(count));
        for (std::int64_t i = 0; i < count; ++i)
            out[static_cast<std::size_t>(i)] = (*this)(first + i);
        return out;
    }
};

// The reference's clap: the strongest onset in [first, end), or one at least twice as strong in [end, limit).
// A clap reaches its full level within a millisecond out of what came before, while a word, however loud,
// builds up over several: the strength of two 1 ms blocks is their level, times how far they rise above the
// 20 ms before them (at most 1,000-fold), times the share they already hold of the next 40 ms' loudest pair.
// The frame returned is the loudest sample of the pair; -1 when nothing sounds.
std::int64_t clapOnset(const Mono& a, std::int64_t first, std::int64_t end, std::int64_t limit) {
    constexpr std::int64_t block = 48, history = 20, ahead = 40;
    const std::int64_t blocks = a.frames() / block;
    const std::int64_t firstBlock = (first + block - 1) / block;
    const std::int64_t lastBlock = std::min(limit / block, blocks - 2);
    if (firstBlock > lastBlock)
        return -1;
    const std::int64_t from = std::max<std::int64_t>(firstBlock - history, 0);
    const std::int64_t to = std::min(lastBlock + ahead + 2, blocks);
    std::vector<double> energy(static_cast<std::size_t>(to - from));
    for (std::int64_t k = from; k < to; ++k) {
        double sum = 0;
        for (std::int64_t i = k * block; i < (k + 1) * block; ++i) {
            const double v = a(i);
            sum += v * v;
        }
        energy[static_cast<std::size_t>(k - from)] = sum / block;
    }
    const auto e = [&](std::int64_t k) {
        return k < from || k >= to ? 0.0 : energy[static_cast<std::size_t>(k - from)];
    };
    double before = 0; // the sum of the `history` blocks before k
    for (std::int64_t k = firstBlock - history; k < firstBlock; ++k)
        before += e(k);
    double best = 0, bestLater = 0;
    std::int64_t found = -1, foundLater = -1;
    for (std::int64_t k = firstBlock; k <= lastBlock; ++k) {
        const double pair = 0.5 * (e(k) + e(k + 1));
        if (pair > 1e-8) {
            double loudest = pair;
            for (std::int64_t j = k + 1; j <= k + ahead; ++j)
                loudest = std::max(loudest, 0.5 * (e(j) + e(j + 1)));
            const double rise = std::min(pair / (before / history + 1e-12), 1000.0);
            const double strength = std::sqrt(pair) * rise * (pair / loudest);
            const bool later = k * block >= end;
            if (later ? strength > bestLater : strength > best) {
                (later ? bestLater : best) = strength;
                (later ? foundLater : found) = k;
            }
        }
        before += e(k) - e(k - history);
    }
    if (foundLater >= 0 && bestLater >= 2 * best)
        found = foundLater;
    if (found < 0)
        return -1;
    std::int64_t peak = found * block;
    for (std::int64_t i = found * block; i < (found + 2) * block; ++i)
        if (std::abs(a(i)) > std::abs(a(peak)))
            peak = i;
    return peak;
}

struct Lag {
    double frames = 0;      // the target's position minus the reference's, refined between lags
    double correlation = 0; // normalised, at the best lag
    double runnerUp = 0;    // the best correlation more than half a millisecond away
};

// The lag at which `count` reference frames from `first` correlate best with the target, searched over
// centre ± reach (narrowed to the target's extent); nothing when no lag fits.
std::optional<Lag> lagAt(const Mono& a, const Mono& b, std::int64_t first, std::int64_t count,
                         std::int64_t centre, std::int64_t reach) {
    const std::int64_t low = std::max(-reach, -(first + centre));
    const std::int64_t high = std::min(reach, b.frames() - (first + count + centre));
    if (first < 0 || first + count > a.frames() || low > high)
        return std::nullopt;
    const std::vector<float> x = a.window(first, count);
    const std::vector<float> y = b.window(first + centre + low, count + high - low);
    double xx = 0;
    for (const float v : x)
        xx += double(v) * v;
    double yy = 0;
    for (std::int64_t i = 0; i < count; ++i)
        yy += double(y[static_cast<std::size_t>(i)]) * y[static_cast<std::size_t>(i)];
    std::vector<double> c(static_cast<std::size_t>(high - low + 1));
    for (std::int64_t l = 0; l <= high - low; ++l) {
        if (l > 0) {
            const double gone = y[static_cast<std::size_t>(l - 1)];
            const double come = y[static_cast<std::size_t>(l + count - 1)];
            yy += come * come - gone * gone;
        }
        double xy = 0;
        const float* w = y.data() + l;
        for (std::int64_t i = 0; i < count; ++i)
            xy += double(x[static_cast<std::size_t>(i)]) * w[i];
        c[static_cast<std::size_t>(l)] = xx > 0 && yy > 1e-12 ? xy / std::sqrt(xx * yy) : 0;
    }
    std::size_t best = 0;
    for (std::size_t l = 1; l < c.size(); ++l)
        if (c[l] > c[best])
            best = l;
    Lag out;
    out.correlation = c[best];
    out.frames = double(centre + low + static_cast<std::int64_t>(best));
    if (best > 0 && best + 1 < c.size()) {
        const double curve = c[best - 1] - 2 * c[best] + c[best + 1];
        if (curve < 0)
            out.frames += std::clamp((c[best - 1] - c[best + 1]) * 0.5 / curve, -0.5, 0.5);
    }
    for (std::size_t l = 0; l < c.size(); ++l)
        if (l + 24 < best || l > best + 24)
            out.runnerUp = std::max(out.runnerUp, c[l]);
    return out;
}

// The drift measured on the 48 kHz sound itself: the lag of half-second windows of speech spread over the
// common span, each searched where the line through the points found so far (the clap's first) expects it,
// and a weighted line through them. The envelope's drift is good to a few milliseconds; this one is good to
// a sample where the two recordings are the same sound. Nothing when fewer than three points over at least
// 20 s agree.
std::optional<PodcastCore::ClapSyncDrift> measuredDrift(const Mono& a, const Mono& b, std::int64_t clap,
                                                        const Lag& atClap, double expectedPPM,
                                                        std::int64_t spanFirst, std::int64_t spanEnd) {
    constexpr std::int64_t width = 24'000, spacing = 15 * 48'000, look = 48'000;
    struct Point {
        double at;
        Lag lag;
    };
    std::vector<Point> points{{double(clap), atClap}};
    std::vector<std::int64_t> nominal;
    const std::int64_t room = spanEnd - spanFirst - width;
    if (room <= 0)
        return std::nullopt;
    const std::int64_t n = std::min<std::int64_t>(room / spacing + 2, 60);
    for (std::int64_t v = 0; v < n; ++v)
        nominal.push_back(spanFirst + room * v / (n - 1));
    std::stable_sort(nominal.begin(), nominal.end(), [clap](std::int64_t l, std::int64_t r) {
        return std::llabs(l + width / 2 - clap) < std::llabs(r + width / 2 - clap);
    });
    double slope = expectedPPM * 1e-6, intercept = atClap.frames;
    const auto fit = [&](const std::vector<Point>& kept) {
        double sw = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (const auto& p : kept) {
            const double w = p.lag.correlation * p.lag.correlation, x = p.at - double(clap);
            sw += w;
            sx += w * x;
            sy += w * p.lag.frames;
            sxx += w * x * x;
            sxy += w * x * p.lag.frames;
        }
        const double d = sw * sxx - sx * sx;
        if (kept.size() < 2 || !(d > 1e-9))
            return false;
        slope = (sw * sxy - sx * sy) / d;
        intercept = (sy - sx * slope) / sw;
        return true;
    };
    for (const std::int64_t start : nominal) {
        // Windows next to the clap would measure the clap again.
        if (std::llabs(start + width / 2 - clap) < look)
            continue;
        // The loudest half second within a second either side, so that a pause is not what is compared.
        const std::int64_t lo = std::max(spanFirst, start - look);
        const std::int64_t hi = std::min(spanEnd - width, start + look);
        std::int64_t chosen = -1;
        double loudest = 0, sum = 0;
        for (std::int64_t i = lo; i < lo + width; ++i)
            sum += double(a(i)) * a(i);
        for (std::int64_t s = lo;; s += 480) {
            if (sum > loudest) {
                loudest = sum;
                chosen = s;
            }
            if (s + 480 > hi)
                break;
            for (std::int64_t i = s; i < s + 480; ++i)
                sum += double(a(i + width)) * a(i + width) - double(a(i)) * a(i);
        }
        if (chosen < 0 || loudest / width < 1e-7)
            continue;
        std::int64_t nearest = clap;
        for (const auto& p : points)
            if (std::abs(p.at - double(chosen)) < std::abs(double(nearest) - double(chosen)))
                nearest = std::llround(p.at);
        const double at = double(chosen + width / 2);
        // 300 ppm from the nearest point, at most 50 ms: farther than that the line is too unsure to follow.
        const auto reach = std::min<std::int64_t>(
            96 + static_cast<std::int64_t>(std::abs(at - double(nearest)) * 3e-4), 2'400);
        const std::int64_t expected = std::llround(intercept + slope * (at - double(clap)));
        const auto lag = lagAt(a, b, chosen, width, expected, reach);
        if (!lag || lag->correlation < 0.6 || lag->correlation - std::max(lag->runnerUp, 0.0) < 0.1)
            continue;
        points.push_back({at, *lag});
        fit(points);
    }
    if (!fit(points) || points.size() < 3)
        return std::nullopt;
    // A point far off the line (an echo or another sound paired) is dropped once: farther than two samples
    // and three robust deviations.
    std::vector<double> residuals;
    for (const auto& p : points)
        residuals.push_back(std::abs(p.lag.frames - intercept - slope * (p.at - double(clap))));
    std::vector<double> sorted = residuals;
    std::sort(sorted.begin(), sorted.end());
    const double threshold = std::max(2.0, sorted[sorted.size() / 2] * 1.4826 * 3);
    std::vector<Point> kept;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (residuals[i] <= threshold)
            kept.push_back(points[i]);
    if (kept.size() < points.size() && !(kept.size() >= 3 && fit(kept)))
        return std::nullopt;
    double first = kept.front().at, last = first;
    for (const auto& p : kept) {
        first = std::min(first, p.at);
        last = std::max(last, p.at);
    }
    if (last - first < 20 * 48'000.0)
        return std::nullopt;
    PodcastCore::ClapSyncDrift drift;
    const double offset = std::round(atClap.frames);
    std::sort(kept.begin(), kept.end(), [](const Point& l, const Point& r) { return l.at < r.at; });
    double squares = 0;
    for (const auto& p : kept) {
        const double residual = p.lag.frames - intercept - slope * (p.at - double(clap));
        squares += residual * residual;
        drift.points.push_back({p.at / 48'000.0, (p.lag.frames - offset) / 48.0, p.lag.correlation});
    }
    drift.ppm = slope * 1e6;
    drift.clapSeconds = double(clap) / 48'000.0;
    drift.clapDeviationMilliseconds = (intercept - offset) / 48.0;
    drift.residualMilliseconds = std::sqrt(squares / double(kept.size())) / 48.0;
    drift.startSeconds = double(spanFirst) / 48'000.0;
    drift.endSeconds = double(spanEnd) / 48'000.0;
    return drift;
}

// The clap analysis sees 8 kHz sync sound, six session frames a sample, and measures its offset at
// whichever loud event matched best, which may be a word a minute after the clap. The sheet states the
// offset at the clap, so it is settled there: the clap is the strongest onset of the reference's searched
// stretch (not its loudest sample, which is often a word), the drift fit says where to expect it in the
// target, and the lag at which the two 48 kHz clap shapes correlate best gives the offset to the session
// frame. Without a clear peak the result stays. The speech often confirms a pairing long before a take
// slated only at its end reaches its clap, so an onset at least twice as strong further on, up to
// `searchLimit`, is the clap instead. From the settled clap the drift is measured again on the 48 kHz
// sound over the span both sources show (`referenceVisible`, `targetVisible`: source frames).
void settleAtClap(PodcastCore::ClapSyncResult& result, const std::pair<std::string, int>& reference,
                  const std::pair<std::string, int>& target, std::int64_t searchFirst, std::int64_t searchEnd,
                  std::int64_t searchLimit, PodcastCore::HalfOpenRange<std::int64_t> referenceVisible,
                  PodcastCore::HalfOpenRange<std::int64_t> targetVisible) {
    constexpr std::int64_t before = 480, after = 1'920, reach = 480;
    try {
        const AutopilotCore::FloatAudio referenceAudio(reference.first, reference.second);
        const AutopilotCore::FloatAudio targetAudio(target.first, target.second);
        const Mono a{referenceAudio}, b{targetAudio};
        searchFirst = std::max<std::int64_t>(searchFirst, 0);
        searchLimit = std::min(searchLimit, a.frames() - after);
        searchEnd = std::min(searchEnd, searchLimit);
        const std::int64_t clap = clapOnset(a, searchFirst, searchEnd, searchLimit);
        if (clap < 0)
            return;
        double expected = double(result.match.offset);
        if (result.drift)
            expected += (result.drift->clapDeviationMilliseconds +
                         (double(clap) / 48'000.0 - result.drift->clapSeconds) * result.drift->ppm * 0.001) *
                        48.0;
        const auto centre = static_cast<std::int64_t>(std::llround(expected));
        // A clap on the first samples is compared from the first sample on.
        const std::int64_t first = std::max<std::int64_t>(clap - before, 0);
        const auto lag = lagAt(a, b, first, clap + after - first, centre, reach);
        if (!lag || lag->correlation < 0.6)
            return;
        const auto offset = static_cast<std::int64_t>(std::llround(lag->frames));
        const std::int64_t spanFirst = std::max({referenceVisible.lower, targetVisible.lower - offset,
                                                 std::int64_t{0}, -offset});
        const std::int64_t spanEnd = std::min({referenceVisible.upper, targetVisible.upper - offset,
                                               a.frames(), b.frames() - offset});
        auto measured =
            measuredDrift(a, b, clap, *lag, result.drift ? result.drift->ppm : 0.0, spanFirst, spanEnd);
        if (measured) {
            result.drift = std::move(measured);
        } else if (result.drift) {
            // The drift stays as measured, now counted from the clap and its offset.
            const double moved = double(offset - result.match.offset) / 48.0;
            for (auto& point : result.drift->points)
                point.deviationMilliseconds -= moved;
            result.drift->clapDeviationMilliseconds =
                expected / 48.0 - double(result.match.offset) / 48.0 - moved;
            result.drift->clapSeconds = double(clap) / 48'000.0;
        }
        result.match.offset = offset;
        result.referenceFrame = clap;
    } catch (const std::exception&) {
        // An unreadable cache leaves the analysis's own offset.
    }
}

MediaSyncPlan clap(const std::vector<MediaSyncSource>& sources, const MediaSyncSource& reference,
                   const PodcastCore::Session& project, const std::string& root, double window,
                   std::optional<PodcastCore::EditRange> referenceRange,
                   const std::map<Base::UUID, std::string>& files,
                   std::map<Base::UUID, std::string> diagnostics, const PipelineCancellation& cancel,
                   const Progress& progress) {
    const auto check = [&cancel] { cancel.check(); };
    const auto referenceFile = files.find(reference.id);
    if (referenceFile == files.end())
        throw PodcastError("Referenz kann nicht analysiert werden: " + reference.name);
    const auto referenceData = PodcastCore::ClapSyncSourceData::load(referenceFile->second, check);
    std::optional<PodcastCore::HalfOpenRange<std::int64_t>> range;
    if (referenceRange)
        range = PodcastCore::HalfOpenRange<std::int64_t>{syncSample(referenceRange->lower, reference),
                                                         syncSample(referenceRange->upper, reference)};
    const auto visible = [](const MediaSyncSource& s) {
        return PodcastCore::HalfOpenRange<std::int64_t>{s.offset, s.offset + s.length};
    };
    std::map<Base::UUID, PodcastCore::ClapSyncResult> reports;
    std::vector<MediaSyncLink> links;
    const double n = static_cast<double>(sources.size());
    std::size_t i = 0;
    for (const auto& target : sources) {
        if (target.id == reference.id)
            continue;
        const std::size_t index = i++;
        cancel.check();
        progress(0.35 + 0.6 * static_cast<double>(index) / (n - 1),
                 "Clap finden und mit dem Sprachverlauf prüfen: " + target.name);
        const auto file = files.find(target.id);
        if (file == files.end())
            continue;
        std::optional<PodcastCore::ClapSyncResult> result;
        try {
            const auto data = PodcastCore::ClapSyncSourceData::load(file->second, check);
            result = PodcastCore::ClapSyncAnalysis::match(referenceData, data, window, range,
                                                          visible(reference), visible(target), check);
        } catch (const Base::CancellationError&) {
            throw;
        } catch (const std::exception& error) {
            // One unreadable target is that target's problem, not the run's.
            diagnostics[target.id] = describe(error);
            continue;
        }
        if (!result) {
            diagnostics[target.id] = noClapText;
            continue;
        }
        if (const auto referenceCache = cacheOf(reference, project, root))
            if (const auto targetCache = cacheOf(target, project, root)) {
                std::int64_t first = 0, end = static_cast<std::int64_t>(result->searchedSeconds * 48'000.0);
                // As far as the clap search may look: its ten minutes, or the marked range.
                std::int64_t limit = std::int64_t{600} * 48'000;
                if (range) {
                    first = std::max(first, range->lower * 6);
                    end = std::min(end, range->upper * 6);
                    limit = range->upper * 6;
                }
                settleAtClap(*result, *referenceCache, *targetCache, first, end, limit, visible(reference),
                             visible(target));
            }
        const auto& r = *result;
        links.push_back(MediaSyncLink{
            reference.id, target.id,
            static_cast<double>(r.match.offsetForVisibleClips(reference.offset, target.offset)),
            r.match.confidence, r.drift ? r.drift->ppm : 0.0, 0.0,
            r.drift ? r.drift->endSeconds - r.drift->startSeconds : 0.0, true, r.match.accepted});
        reports[target.id] = r;
    }
    MediaSyncPlan plan = PodcastCore::MediaSyncPlanner::plan(sources, {reference.id}, links, diagnostics);
    plan.referencePauses = referenceData.envelope.pauses(1000, 40);
    for (auto& proposal : plan.proposals) {
        if (!proposal.requiresReview || !proposal.position)
            continue;
        const auto report = reports.find(proposal.source.id);
        const auto contradiction = report == reports.end() ? std::nullopt : report->second.contradiction();
        proposal.warning = contradiction ? *contradiction : ambiguousClapText;
    }
    plan.clapReports = std::move(reports);
    return plan;
}

} // namespace

MediaSyncPlan analyze(const PodcastCore::Session& project, const std::string& root,
                      const std::vector<MediaSyncSource>& sources, const Base::UUID& reference,
                      bool groupMicrophones, std::optional<double> clapWindow,
                      std::optional<PodcastCore::EditRange> referenceRange,
                      const PipelineCancellation& cancel, const Progress& reporter) {
    const Progress progress = reporter ? reporter : Progress([](double, const std::string&) {});
    const auto found =
        std::find_if(sources.begin(), sources.end(), [&](auto& s) { return s.id == reference; });
    if (sources.size() < 2 || sources.size() > 16 || found == sources.end())
        throw PodcastError(sourceCountText);
    // Two sources with one id would share one sync file; refused before anything is prepared.
    std::set<Base::UUID> ids;
    for (const auto& source : sources)
        if (!ids.insert(source.id).second)
            throw PodcastError(uniqueText);
    const MediaSyncSource& referenceSource = *found;

    // Locked while the run lives: another studio with this session open sweeps it only after a kill.
    const auto guard = [&] {
        try {
            return PodcastCore::WorkFiles::Held::folder(root, folderPrefix);
        } catch (const std::system_error& error) {
            Base::FileIO::throwErrno(error.code().value(), "Sync-Ordner konnte nicht angelegt werden:", root);
        }
    }();
    const std::string& folder = guard.path();

    std::map<Base::UUID, std::string> files;
    std::map<Base::UUID, std::string> diagnostics;
    const bool clapMode = clapWindow.has_value();
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const MediaSyncSource& source = sources[i];
        cancel.check();
        progress(0.35 * static_cast<double>(i) / static_cast<double>(sources.size()),
                 "Sync-Ton vorbereiten: " + source.name);
        const std::string file = Paths::join(folder, source.id.text() + ".f32");
        try {
            prepare(source, project, root, clapMode, file, cancel);
            files[source.id] = file;
        } catch (const Base::CancellationError&) {
            throw;
        } catch (const std::exception& error) {
            diagnostics[source.id] = describe(error);
        }
    }
    if (!files.contains(reference)) {
        const auto diagnostic = diagnostics.find(reference);
        throw PodcastError("Referenz kann nicht analysiert werden: " +
                           (diagnostic == diagnostics.end() ? referenceSource.name : diagnostic->second));
    }
    MediaSyncPlan plan =
        clapMode ? clap(sources, referenceSource, project, root, *clapWindow, referenceRange, files,
                        diagnostics, cancel, progress)
                 : compare(sources, referenceSource, groupMicrophones, files, diagnostics, cancel, progress);
    progress(1.0, clapMode ? "Clap-Abgleich abgeschlossen \xC2\xB7 Vorschläge prüfen."
                           : "Sync-Analyse abgeschlossen. Vorschläge vor der Übernahme prüfen.");
    return plan;
}

void writeSyncSound(Platform::Media::SoundBufferSource& source, const MediaTime& origin,
                    std::int64_t expected, Base::FileIO::FileDescriptor& file,
                    const PipelineCancellation& cancel) {
    const CameraMovie::StopReading stop{source};
    const std::vector<float> silence(silenceSamples, 0.0f);
    std::int64_t written = 0;
    const auto pad = [&](std::int64_t target) {
        target = std::clamp<std::int64_t>(target, 0, expected);
        while (written < target) {
            cancel.check();
            const std::int64_t n = std::min(target - written, silenceSamples);
            file.writeAll(silence.data(), static_cast<std::size_t>(n) * 4);
            written += n;
        }
    };
    std::vector<float> kept;
    while (auto buffer = source.next()) {
        cancel.check();
        if (!buffer->valid)
            throw PodcastError("Kamera-O-Ton enthält einen ungültigen Samplepuffer.");
        if (buffer->frames == 0)
            continue;
        if (!buffer->hasData)
            throw PodcastError("Kamera-O-Ton enthält keinen PCM-Puffer.");
        if (!(std::abs(buffer->sampleRate - 8000.0) < 0.01) || buffer->channels != 1 ||
            buffer->bitsPerChannel != 32 || !buffer->isFloat || !buffer->outputTimestamp.numeric())
            throw PodcastError("Kamera-O-Ton liefert kein zeitgestempeltes 8-kHz-Mono-Float32-PCM.");
        if (buffer->bytes() % 4 != 0)
            throw PodcastError("Ungültiges PCM-Format im Kamera-O-Ton.");
        const auto window = NativePCMReadWindow::read(*buffer, 8000, origin, written, expected, 4);
        if (window.count <= 0)
            continue;
        pad(window.outputStart);
        kept.resize(static_cast<std::size_t>(window.count));
        const int status = buffer->copyBytes(static_cast<std::size_t>(window.sourceOffset) * 4,
                                             kept.size() * 4, reinterpret_cast<std::byte*>(kept.data()));
        if (status != 0)
            throw PodcastError("Kamera-PCM konnte nicht gelesen werden (" + std::to_string(status) + ").");
        // The clap loader and the engine refuse non-finite samples; one damaged camera must not end a run.
        for (float& sample : kept)
            if (!std::isfinite(sample))
                sample = 0.0f;
        file.writeAll(kept.data(), kept.size() * 4);
        written += window.count;
    }
    if (source.status() != Platform::Media::ReaderStatus::completed) {
        cancel.check();
        if (const auto error = source.error())
            throw *error;
        throw PodcastError("Dekodierung des Kamera-O-Tons wurde unterbrochen.");
    }
    pad(expected);
    file.sync();
}

void cameraPCM(const MediaSyncSource& source, const PodcastCore::Session& project, const std::string& root,
               const std::string& to, const PipelineCancellation& cancel,
               std::optional<std::int64_t> maximumFrames) {
    const auto video = project.video.asset(source.assetID);
    if (!video)
        throw PodcastError("Videoquelle fehlt.");
    Platform::Media::MovieAsset movie = CameraMovie::open(root, video->filename, cancel);
    if (!movie.videoTrack() || !movie.audioTrack())
        throw PodcastError(noSoundText);
    const std::int64_t limit =
        maximumFrames && *maximumFrames < source.length ? *maximumFrames : source.length;
    if (source.offset < 0 || limit <= 0)
        throw PodcastError(outsideText);
    const std::int64_t expected = limit / 6 + (limit % 6 != 0 ? 1 : 0);
    const MediaTime origin = movie.videoTrack()->timeRange.start + MediaTime::frames(source.offset, 48000);
    const auto range =
        MediaTimeRange{origin, MediaTime::frames(limit, 48000)}.intersection(movie.audioTrack()->timeRange);
    if (!range)
        throw PodcastError(outsideText);
    if (!movie.audioTrack()->decodable)
        throw PodcastError("Kamera-Audiocodec lässt sich nicht lokal dekodieren.");
    Platform::Media::MovieSoundReader reader(movie, 8000, 1, *range);
    if (!reader.start()) {
        if (const auto error = reader.error())
            throw *error;
        throw PodcastError("Kamera-O-Ton konnte nicht geöffnet werden.");
    }
    Base::FileIO::FileDescriptor file;
    try {
        file = Base::FileIO::createExclusive(to);
    } catch (const std::system_error&) {
        throw PodcastError("Sync-Cache konnte nicht angelegt werden.");
    }
    writeSyncSound(reader, origin, expected, file, cancel);
    file.close();
}

void removeLeftovers(const std::string& root) {
    // The table's sweep: only dead jobs' entries, the media folder's import files among them.
    PodcastCore::WorkFiles::sweep(root);
    PodcastCore::WorkFiles::sweep(Paths::media(root));
}

} // namespace KorvelPodcast::NativeMediaSync
