/*
 * Renders sessions to float files on disk. The public methods prepare or vet a session and then
 * meet in renderPCM, which opens the media, describes clips and tracks to the engine, builds the
 * renderers and runs the export. render and renderMeasured keep media files open between calls in
 * cache_ and hold cacheLock_ for the whole render; voices, consolidations and ranges pass no cache
 * and open their own files. Cancellation is checked before the media is opened, polled during the
 * export and checked again once it has ended.
 */
#include "AutopilotCore/Mixer/PortableMixer.hpp"

#include "AudioCore/AudioCore.h"
#include "AutopilotCore/DSPBridge/NativePoints.hpp"
#include "Base/Tasks.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/TimeBase.hpp"
#include "PodcastDSP/Loudness.h"
#include "PodcastDSP/SideBySide.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <variant>
#include <vector>

namespace AutopilotCore {

using PodcastCore::PodcastError;

namespace {

// As a linear gain this is 10^(3.0103/20), about 1.4142, the square root of 2.
constexpr double voiceMasterDB = 3.0102999566398125; // 10 log10 2
constexpr std::int64_t auditionLimit = 1440000;      // 30 s
const char* const auditionMessage =
    "Schnittvorhören erwartet maximal 30 Sekunden ohne aktive VST3-/AU-Inserts.";

// Runs as the export's callback with the PipelineCancellation as context. It reads the flag alone;
// a stop request made to the task is picked up by renderPCM's own isCancelled() after the export.
int32_t pollToken(void* context) {
    return ZBCancellationIsCancelled(static_cast<const PipelineCancellation*>(context)->handle()) != 0 ? 1
                                                                                                       : 0;
}

// Ties the renderer's life to a scope, so an exception thrown while it is being configured still
// destroys it.
struct RendererHandle {
    ZBRenderer* renderer;
    ~RendererHandle() { ZBRendererDestroy(renderer); }
};

// Works on its own copy and resets the track's fader, pan, routing, mute, solo, automation and
// inserts. The clips stay as they are, so their gain, fades and phase inversion still shape the
// result.
PodcastCore::Track soloedForRender(PodcastCore::Track track) {
    track.videoTrackID.reset();
    track.route = 0;
    track.volumeDB = 0;
    track.pan = 0;
    track.mute = false;
    track.solo = false;
    track.gainAutomation.clear();
    track.inserts = PodcastCore::emptyInsertSlots();
    return track;
}

// Device, inode, size and both change times: a file replaced or rewritten since it was mapped differs.
std::string fileIdentity(const std::filesystem::path& path) {
    struct stat info {};
    // An empty identity means the path cannot be examined or is no regular file; renderPCM then
    // neither reuses nor keeps a cache entry for it.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" +
           std::to_string(info.st_size) + ":" + std::to_string(info.st_mtim.tv_sec) + "." +
           std::to_string(info.st_mtim.tv_nsec) + ":" + std::to_string(info.st_ctim.tv_sec) + "." +
           std::to_string(info.st_ctim.tv_nsec);
}

} // namespace

// An empty slot or a bypassed insert does not count, so a project whose inserts are all bypassed
// can still be rendered here.
bool PortableMixer::hasActiveInsert(const PodcastCore::Session& project) {
    for (const auto& channel : project.insertChannels())
        for (const auto& slot : project.inserts(channel))
            if (slot && !slot->bypassed)
                return true;
    return false;
}

void PortableMixer::renderVoice(const PodcastCore::Track& track, const PodcastCore::Session& project,
                                const std::filesystem::path& root, const std::filesystem::path& to,
                                const PipelineCancellation& cancel) {
    // The temporary session takes over the assets and this one track but no subgroups, automation
    // or fader settings of the project, so the voice sounds the same however the mix is set. The
    // output is mono.
    PodcastCore::Session voice;
    voice.assets = project.assets;
    voice.tracks = std::vector<PodcastCore::Track>{soloedForRender(track)};
    voice.masterDB = voiceMasterDB;
    renderPCM(voice, root, to, 1, cancel, std::nullopt, nullptr);
}

void PortableMixer::consolidate(const PodcastCore::ClipConsolidationPlan& plan,
                                const PodcastCore::Session& project, const std::filesystem::path& root,
                                const std::filesystem::path& to, const PipelineCancellation& cancel) {
    const PodcastCore::Track* source = nullptr;
    // The lane's track is a variant: a lane that holds something other than a track id leaves
    // source null and ends in the same error as an id that is not in the project.
    if (const auto* id = std::get_if<Base::UUID>(&plan.lane.track))
        for (const auto& track : project.tracks)
            if (track.id == *id)
                source = &track;
    if (source == nullptr)
        throw PodcastError("Audiospur für Konsolidierung fehlt.");

    PodcastCore::Track track = soloedForRender(*source);
    // The glued session is given no video tracks, so the track's and the clips' references to
    // video are dropped from the copies.
    track.detachedVideoTrackID.reset();
    std::vector<PodcastCore::Clip> kept;
    for (const auto& clip : source->clips)
        if (plan.ids.count(clip.id) != 0) {
            kept.push_back(clip);
            kept.back().linkedVideoClipID.reset();
        }
    // The engine renders a range of at most 30 s; a longer lane is moved to 0 and rendered whole, padded
    // to the range's length. The planner's range holds all its clips, so none starts before it.
    const std::int64_t length = plan.range.upper - plan.range.lower;
    // Example: a range from 480,000 to 2,400,000 is 1,920,000 frames long, above the limit of
    // 1,440,000. A clip starting at 720,000 moves to 240,000, and the file is padded to at least
    // 1,920,000 frames, so silence at the end of the range is kept.
    const bool whole =
        length > auditionLimit && std::all_of(kept.begin(), kept.end(), [&](const PodcastCore::Clip& c) {
            return c.start >= plan.range.lower && c.start + c.length <= plan.range.upper;
        });
    if (whole)
        for (auto& clip : kept)
            clip.start -= plan.range.lower;
    track.clips = std::move(kept);

    PodcastCore::Session glued;
    glued.assets = project.assets;
    glued.tracks = std::vector<PodcastCore::Track>{std::move(track)};
    // A mono track through the centre pan law and the mono mixdown needs the same lift as a voice.
    glued.masterDB = source->channels == 1 ? voiceMasterDB : 0;
    if (whole)
        renderPCM(glued, root, to, static_cast<int>(source->channels), cancel, std::nullopt, nullptr, length);
    else
        renderPCM(glued, root, to, static_cast<int>(source->channels), cancel, plan.range, nullptr);
}

// A length of exactly 1,440,000 frames is still accepted. The output is stereo, and the files are
// opened for this call alone.
void PortableMixer::renderRange(const PodcastCore::Session& project, const std::filesystem::path& root,
                                const std::filesystem::path& to, const PodcastCore::EditRange& range,
                                const PipelineCancellation& cancel) {
    // A reversed range is refused here too rather than failing later as a write error.
    if (range.upper <= range.lower || range.upper - range.lower > auditionLimit || hasActiveInsert(project))
        throw PodcastError(auditionMessage);
    renderPCM(project, root, to, 2, cancel, range, nullptr);
}

void PortableMixer::render(const PodcastCore::Session& project, const std::filesystem::path& root,
                           const std::filesystem::path& to, int channels,
                           const PipelineCancellation& cancel) {
    if (hasActiveInsert(project))
        throw PodcastError("VST3-/AU-Projekte benötigen den nativen Plug-in-Mischer.");
    // Held until the export has finished, because renderPCM reads and replaces cache_. A second
    // render, a renderMeasured or a releaseMedia on the same mixer waits for it.
    const std::lock_guard<std::mutex> lock(cacheLock_);
    renderPCM(project, root, to, channels, cancel, std::nullopt, &cache_);
}

// Gives up the cache's share of the open files, after any cached render in progress has ended. The
// next render opens its media anew.
void PortableMixer::releaseMedia() {
    const std::lock_guard<std::mutex> lock(cacheLock_);
    cache_.clear();
}

// Renders as render does and measures the samples while they are written. An empty result says
// only that no measurement was gained this way; the mix itself has been written, since a failed
// render throws.
std::optional<PodcastCore::LoudnessMeasurement>
PortableMixer::renderMeasured(const PodcastCore::Session& project, const std::filesystem::path& root,
                              const std::filesystem::path& to, int channels,
                              const PipelineCancellation& cancel) {
    if (hasActiveInsert(project))
        throw PodcastError("VST3-/AU-Projekte benötigen den nativen Plug-in-Mischer.");
    // Counts the frames it was shown next to feeding the engine's meter, so that the total can
    // later be compared with the size of the file.
    struct Meter {
        ZBLoudnessMeter* meter;
        std::int64_t frames = 0;
        ~Meter() { ZBLoudnessDestroy(meter); }
        static int32_t push(void* self, const float* samples, int64_t frames) {
            auto* m = static_cast<Meter*>(self);
            m->frames += frames;
            return ZBLoudnessPush(m->meter, samples, static_cast<uint32_t>(frames));
        }
    } meter{ZBLoudnessCreateAtRate(static_cast<uint32_t>(channels), 48000)};
    {
        const std::lock_guard<std::mutex> lock(cacheLock_);
        // Without a meter the render still runs, just with no observer, and the method returns
        // nothing at the end.
        renderPCM(project, root, to, channels, cancel, std::nullopt, &cache_, 0,
                  meter.meter ? &meter : nullptr, meter.meter ? &Meter::push : nullptr);
    }
    // A mix rendered in one pass (latency, a single core) was not seen piece by piece: measured after.
    std::error_code error;
    const auto size = std::filesystem::file_size(to, error);
    ZBLoudnessResult r{};
    // The figures hold only if the meter saw the whole file. One second of stereo is 48,000
    // frames, so the file must have 48,000 x 4 x 2 = 384,000 bytes; any other size discards the
    // measurement.
    if (meter.meter == nullptr || error || meter.frames == 0 ||
        size != static_cast<std::uintmax_t>(meter.frames) * 4 * static_cast<std::uintmax_t>(channels) ||
        ZBLoudnessFinish(meter.meter, &r) == 0)
        return std::nullopt;
    return PodcastCore::LoudnessMeasurement{r.integratedLUFS, r.truePeakDBTP, r.samplePeakDBFS,
                                            r.noiseFloorDBFS, r.valid == 1,   r.invalidSamples};
}

// A range selects the engine's range export with one renderer; without one the whole timeline is
// rendered and minimumFrames, observer and written take effect. A null cache means that every file
// is opened fresh. Callers passing cache_ must hold cacheLock_.
void PortableMixer::renderPCM(const PodcastCore::Session& project, const std::filesystem::path& root,
                              const std::filesystem::path& to, int channels,
                              const PipelineCancellation& cancel, std::optional<PodcastCore::EditRange> range,
                              MediaCache* cache, std::int64_t minimumFrames, void* observer,
                              int32_t (*written)(void*, const float*, int64_t)) {
    project.validate();
    cancel.check();

    // Only assets that some clip refers to are opened, so a missing file that no clip uses does
    // not stop the render.
    std::set<Base::UUID> used;
    for (const auto& track : project.tracks)
        for (const auto& clip : track.clips)
            used.insert(clip.assetID);
    // The renderer reads each file a stretch at a time through its reader: none is mapped or held whole.
    std::map<Base::UUID, std::shared_ptr<const FloatFile>> mappings;
    // Collects the files of this render and replaces the cache after the loop. Files the project
    // no longer uses are dropped that way, and if opening one throws, the old cache stays as it
    // was.
    MediaCache kept;
    for (const auto& asset : project.assets) {
        if (used.count(asset.id) == 0 || mappings.count(asset.id) != 0)
            continue;
        const auto path = root / "Media" / asset.filename;
        const int channelCount = static_cast<int>(asset.channels);
        std::shared_ptr<const FloatFile> audio;
        std::string identity;
        if (cache) {
            // Taken before the file is opened: if the file is replaced in between, the entry
            // carries the old identity, fails the comparison at the next render and is opened
            // again.
            identity = fileIdentity(path);
            auto found = cache->find(path);
            // The channel count must match too, because an open FloatFile derives its frame count
            // from the count it was opened with.
            if (!identity.empty() && found != cache->end() && found->second.identity == identity &&
                found->second.audio->channels() == channelCount)
                audio = found->second.audio;
        }
        if (!audio)
            audio = std::make_shared<const FloatFile>(path, channelCount);
        if (cache && !identity.empty())
            kept[path] = OpenMedia{audio, identity};
        mappings.emplace(asset.id, std::move(audio));
    }
    if (cache)
        *cache = std::move(kept);

    std::vector<ZBClip> clips;
    std::vector<ZBChannel> strips;
    for (size_t t = 0; t < project.tracks.size(); ++t) {
        const auto& track = project.tracks[t];
        for (const auto& clip : track.clips) {
            auto found = mappings.find(clip.assetID);
            if (found == mappings.end())
                throw PodcastError("Audioquelle fehlt.");
            const FloatFile& audio = *found->second;
            // Phase inversion is folded into the sign of the linear gain: a clip at 0 dB goes in
            // as 1, or as -1 when inverted.
            float gain = PodcastCore::gain(clip.gainDB);
            if (clip.phaseInverted.value_or(false))
                gain = -gain;
            // The sample pointer is null because the samples come through FloatFile::read. The
            // clip holds a bare pointer to the file; mappings owns it and, being declared before
            // owners, outlives the renderers.
            clips.push_back(ZBClip{nullptr, static_cast<uint64_t>(audio.frames()),
                                   static_cast<uint32_t>(audio.channels()), clip.start, clip.offset,
                                   clip.length, clip.fadeIn, clip.fadeOut, gain, 0.0F, 0,
                                   static_cast<uint32_t>(t), &FloatFile::read,
                                   const_cast<FloatFile*>(&audio)});
        }
        // An inaudible track keeps its strip with gain 0 instead of being left out, so that index
        // t means the same track in the clips, the strips and the automation.
        strips.push_back(
            ZBChannel{static_cast<uint32_t>(track.channels),
                      project.audibleBeforeSubgroup(track) ? PodcastCore::gain(track.volumeDB) : 0.0F,
                      static_cast<float>(track.pan), static_cast<uint32_t>(track.route)});
    }
    const float masterGain = project.masterMuted ? 0.0F : PodcastCore::gain(project.masterDB);

    // Builds one fully configured renderer. Each call repeats the same setup from the same clips
    // and strips, so renderers working side by side behave alike.
    const auto make = [&]() {
        ZBRenderer* renderer =
            ZBRendererCreateWithChannels(clips.data(), static_cast<int64_t>(clips.size()), strips.data(),
                                         static_cast<int64_t>(strips.size()), masterGain);
        if (renderer == nullptr)
            throw PodcastError("Mischer kann nicht erstellt werden.");
        std::unique_ptr<RendererHandle> owner(new RendererHandle{renderer});
        // Subgroup ids start at 1, the engine's index at 0: group 1 is set as index 0.
        for (const auto& group : project.subgroups)
            ZBRendererSetSubgroup(renderer, static_cast<uint32_t>(group.id - 1),
                                  group.mute ? 0.0F : PodcastCore::gain(group.volumeDB),
                                  static_cast<float>(group.pan));
        for (size_t t = 0; t < project.tracks.size(); ++t) {
            std::vector<ZBGainPoint> points = nativePoints(project.tracks[t].gainAutomation);
            // Automation numbers are not plain track indices: tracks 0 to 11 keep theirs, and from
            // 12 on 5 is added, so index 11 stays 11 and 12 becomes 17. This keeps tracks clear of
            // 16, which is the master curve below.
            const auto strip = static_cast<uint32_t>(t <= 11 ? t : t + 5);
            if (ZBRendererSetGainAutomation(renderer, strip, points.data(),
                                            static_cast<int64_t>(points.size())) == 0)
                throw PodcastError("Gain-Kurve ungültig.");
        }
        std::vector<ZBGainPoint> master = nativePoints(project.masterAutomation);
        if (ZBRendererSetGainAutomation(renderer, 16, master.data(), static_cast<int64_t>(master.size())) ==
            0)
            throw PodcastError("Master-Kurve ungültig.");
        return owner;
    };
    // A whole mix is rendered by one renderer per core, each taking its own blocks; the blocks follow the
    // timeline's grid, so the file is the one a single renderer writes.
    std::vector<std::unique_ptr<RendererHandle>> owners;
    owners.push_back(make());
    // One renderer always exists, and the loop adds the rest: 4 usable cores give 4 renderers, 12
    // give 8. A range is exported by a single one.
    if (!range)
        for (unsigned w = 1; w < std::min(PodcastDSP::usableCores(), 8u); ++w)
            owners.push_back(make());
    // The engine wants bare pointers; owners must stay alive until the export returns.
    std::vector<ZBRenderer*> renderers;
    for (const auto& owner : owners)
        renderers.push_back(owner->renderer);
    ZBRenderer* renderer = renderers.front();

    void* context = const_cast<PipelineCancellation*>(&cancel);
    const std::string path = to.string();
    const int32_t result =
        range ? ZBExportFloatRangeCancellable(renderer, path.c_str(), static_cast<uint32_t>(channels),
                                              range->lower, range->upper, context, pollToken)
              : ZBExportFloatSideBySideObserved(renderers.data(), static_cast<uint32_t>(renderers.size()),
                                                path.c_str(), static_cast<uint32_t>(channels), minimumFrames,
                                                context, pollToken, observer, written);
    // A render stopped by the token is a cancellation, not a write failure.
    if (result != ZBRenderExportDone) {
        // Must come before the general error, otherwise a cancelled job would be reported as a
        // failed write.
        cancel.check();
        throw PodcastError("Analyse-Mix konnte nicht geschrieben werden.");
    }
    // A cancellation can arrive too late for the export to stop, or reach only the task. The
    // finished file is then removed and the call still ends as cancelled; a failed removal is
    // ignored so that it cannot hide that.
    if (cancel.isCancelled()) {
        std::error_code ignored;
        std::filesystem::remove(to, ignored);
        throw Base::CancellationError();
    }
}

} // namespace AutopilotCore
