#include "KorvelPodcast/Engine/RenderState.hpp"

#include "AutopilotCore/DSPBridge/NativePoints.hpp"
#include "PodcastCore/Mixer/LiveEditCompatibility.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <limits>
#include <set>

namespace KorvelPodcast {

using PodcastCore::PluginInsert;
using PodcastCore::PodcastError;
using PodcastCore::Session;

namespace {

constexpr std::int64_t maxUInt32 = std::numeric_limits<std::uint32_t>::max();

bool fitsUInt32(std::int64_t value) {
    return value >= 0 && value <= maxUInt32;
}

// The engine's unsigned 32-bit fields must never see a wrapped value; the session check should already
// have refused these, so reaching one means the session holds data the mixer cannot take.
void checkEngineFields(const Session& session) {
    bool ok = fitsUInt32(static_cast<std::int64_t>(session.tracks.size()));
    for (const auto& track : session.tracks) {
        ok = ok && fitsUInt32(track.channels) && fitsUInt32(track.route) &&
             (!track.hardwareOutput || fitsUInt32(*track.hardwareOutput)) &&
             fitsUInt32(static_cast<std::int64_t>(track.clips.size()));
    }
    for (const auto& asset : session.assets)
        ok = ok && fitsUInt32(asset.channels) && asset.frames >= 0;
    if (!ok)
        throw PodcastError("Audiomischung enthält ungültige Daten.");
}

std::set<Base::UUID> usedAssets(const Session& session) {
    std::set<Base::UUID> used;
    for (const auto& track : session.tracks)
        for (const auto& clip : track.clips)
            used.insert(clip.assetID);
    return used;
}

// Maps every used asset of the session not yet among `sources`, in the session's asset order.
std::vector<std::shared_ptr<const MappedAsset>>
withMappedAssets(const Session& session, const std::filesystem::path& root,
                 std::vector<std::shared_ptr<const MappedAsset>> sources) {
    const std::set<Base::UUID> used = usedAssets(session);
    std::set<Base::UUID> mapped;
    for (const auto& source : sources)
        mapped.insert(source->asset().id);
    for (const auto& asset : session.assets)
        if (used.count(asset.id) != 0 && mapped.insert(asset.id).second)
            sources.push_back(std::make_shared<const MappedAsset>(asset, root));
    return sources;
}

// Each used asset's source as a clip record without its placement: its mapped samples, or its reader.
using SourceRecords = std::map<Base::UUID, ZBClip>;

SourceRecords mappedRecords(const std::vector<std::shared_ptr<const MappedAsset>>& sources) {
    SourceRecords records;
    for (const auto& source : sources)
        records[source->asset().id] =
            ZBClip{source->samples(), static_cast<std::uint64_t>(source->asset().frames),
                   static_cast<std::uint32_t>(source->asset().channels)};
    return records;
}

SourceRecords readRecords(const std::vector<std::unique_ptr<AssetFile>>& files) {
    SourceRecords records;
    for (const auto& file : files) {
        ZBClip record{nullptr, static_cast<std::uint64_t>(file->asset().frames),
                      static_cast<std::uint32_t>(file->asset().channels)};
        record.read = &AssetFile::read;
        record.readContext = file.get();
        records[file->asset().id] = record;
    }
    return records;
}

std::vector<ZBClip> clipRecords(const Session& session, const SourceRecords& sources) {
    std::vector<ZBClip> clips;
    for (std::size_t i = 0; i < session.tracks.size(); ++i)
        for (const auto& clip : session.tracks[i].clips) {
            const auto found = sources.find(clip.assetID);
            if (found == sources.end())
                throw PodcastError("Audioquelle fehlt.");
            float gain = PodcastCore::gain(clip.gainDB);
            if (clip.phaseInverted.value_or(false))
                gain = -gain;
            ZBClip record = found->second;
            record.startFrame = clip.start;
            record.offsetFrame = clip.offset;
            record.durationFrames = clip.length;
            record.fadeInFrames = clip.fadeIn;
            record.fadeOutFrames = clip.fadeOut;
            record.gain = gain;
            record.trackIndex = static_cast<std::uint32_t>(i);
            clips.push_back(record);
        }
    return clips;
}

bool trackHeard(const Session& session, const PodcastCore::Track& track) {
    return session.audibleBeforeSubgroup(track);
}

void setGainCurve(ZBRenderer* renderer, std::uint32_t strip, const std::vector<PodcastCore::GainPoint>& curve,
                  const char* failure) {
    const std::vector<ZBGainPoint> points = AutopilotCore::nativePoints(curve);
    if (ZBRendererSetGainAutomation(renderer, strip, points.data(),
                                    static_cast<std::int64_t>(points.size())) == 0)
        throw PodcastError(failure);
}

struct RendererOwner {
    ZBRenderer* renderer = nullptr;
    ~RendererOwner() { ZBRendererDestroy(renderer); }
    ZBRenderer* release() { return std::exchange(renderer, nullptr); }
};

} // namespace

RenderState::RenderState(const Session& session, const std::filesystem::path& root, PluginBank& bank,
                         Media media) {
    session.validate();
    checkEngineFields(session);
    bank.prepare(session);

    std::vector<std::shared_ptr<const MappedAsset>> sources;
    if (media == Media::read) {
        const std::set<Base::UUID> used = usedAssets(session);
        for (const auto& asset : session.assets)
            if (used.count(asset.id) != 0)
                files_.push_back(std::make_unique<AssetFile>(asset, root));
    } else {
        sources = withMappedAssets(session, root, {});
    }
    const std::vector<ZBClip> clips =
        clipRecords(session, media == Media::read ? readRecords(files_) : mappedRecords(sources));

    std::vector<ZBChannel> strips;
    for (const auto& track : session.tracks)
        strips.push_back(ZBChannel{static_cast<std::uint32_t>(track.channels),
                                   trackHeard(session, track) ? PodcastCore::gain(track.volumeDB) : 0.0F,
                                   static_cast<float>(track.pan), static_cast<std::uint32_t>(track.route)});
    if (strips.empty())
        strips.push_back(ZBChannel{2, 1.0F, 0.0F, 0});

    RendererOwner owner{ZBRendererCreateWithChannels(clips.data(), static_cast<std::int64_t>(clips.size()),
                                                     strips.data(), static_cast<std::int64_t>(strips.size()),
                                                     PodcastCore::gain(session.masterDB))};
    if (owner.renderer == nullptr)
        throw PodcastError("Audiomischung enthält ungültige Daten.");

    NativePluginList plugins = bank.install(owner.renderer, session);
    const std::int64_t tail = bank.tailFrames(session);
    ZBRendererSetTailFrames(owner.renderer, tail);

    for (std::size_t i = 0; i < session.tracks.size(); ++i)
        setGainCurve(owner.renderer, trackInsertStrip(i), session.tracks[i].gainAutomation,
                     "Gain-Kurve ungültig.");
    setGainCurve(owner.renderer, 16, session.masterAutomation.items(), "Master-Kurve ungültig.");

    if (ZBRendererPrepareLatency(owner.renderer) == 0)
        throw PodcastError("Latenzausgleich kann nicht eingerichtet werden: gesamte Effektkette über 10 "
                           "Sekunden oder Speicher nicht verfügbar.");

    handle_ = owner.release();
    sources_ = std::move(sources);
    plugins_ = std::move(plugins);
    renderedSession_ = session;
    tailFrames_ = tail;
    for (std::size_t i = 0; i < session.tracks.size(); ++i)
        meterChannels_.emplace_back(session.tracks[i].id.text(), trackInsertStrip(i));
    for (std::int64_t n = 1; n <= 4; ++n)
        meterChannels_.emplace_back("subgroup" + std::to_string(n), static_cast<std::uint32_t>(11 + n));
    meterChannels_.emplace_back("master", 16);
    updateMix(session);
}

RenderState::~RenderState() {
    ZBRendererDestroy(handle_);
}

std::optional<std::string> RenderState::unreadMedia() const {
    for (const auto& file : files_)
        if (file->failed())
            return file->asset().name;
    return std::nullopt;
}

void RenderState::updateMix(const Session& session) {
    ZBRendererSetMaster(handle_, session.masterMuted ? 0.0F : PodcastCore::gain(session.masterDB));
    for (const auto& group : session.subgroups)
        if (group.id >= 1 && group.id <= 4)
            ZBRendererSetSubgroup(handle_, static_cast<std::uint32_t>(group.id - 1),
                                  group.mute ? 0.0F : PodcastCore::gain(group.volumeDB),
                                  static_cast<float>(group.pan));
    const std::size_t tracks = std::min<std::size_t>(session.tracks.size(), 28);
    for (std::size_t i = 0; i < tracks; ++i) {
        const auto& track = session.tracks[i];
        // A route that does not fit is sent as an invalid one (the renderer refuses it), never wrapped.
        const auto route = static_cast<std::uint32_t>(fitsUInt32(track.route) ? track.route : maxUInt32);
        ZBRendererSetChannel(handle_, static_cast<std::uint32_t>(i),
                             trackHeard(session, track) ? PodcastCore::gain(track.volumeDB) : 0.0F,
                             static_cast<float>(track.pan), route);
        const std::int64_t output = track.hardwareOutput.value_or(0);
        ZBRendererSetDirectOut(handle_, static_cast<std::uint32_t>(i),
                               static_cast<std::uint32_t>(fitsUInt32(output) ? output : 0));
    }
    forEachStripSlot(session, [&](std::uint32_t strip, std::uint32_t slot, const PluginInsert* insert) {
        ZBRendererSetInsertBypass(handle_, strip, slot, !insert || insert->bypassed ? 1 : 0);
    });
}

void RenderState::queueInserts(const Session& session, PluginBank& bank) {
    session.validate();
    checkEngineFields(session);
    if (session.tracks.size() != renderedSession_.tracks.size() ||
        session.subgroups.size() != renderedSession_.subgroups.size())
        throw PodcastError("Spurstruktur wurde während des Plug-in-Ladens geändert.");

    Session candidate = renderedSession_;
    candidate.masterInserts = session.masterInserts;
    for (std::size_t i = 0; i < candidate.tracks.size(); ++i)
        candidate.tracks.at(i).inserts = session.tracks[i].inserts;
    for (std::size_t k = 0; k < candidate.subgroups.size(); ++k)
        candidate.subgroups[k].inserts = session.subgroups[k].inserts;
    bool sameClips = true;
    for (std::size_t i = 0; i < candidate.tracks.size(); ++i)
        sameClips = sameClips && std::as_const(candidate).tracks[i].clips == session.tracks[i].clips;
    if (!PodcastCore::LiveEditCompatibility::supports(candidate, session) || !sameClips)
        throw PodcastError("Plug-in-Wechsel benötigt eine unveränderte Audioanordnung.");

    LiveInsertGraph graph = bank.liveInsertGraph(session);
    const std::int64_t tail = bank.tailFrames(session);
    const std::uint64_t revision = ZBRendererQueueInsertGraph(
        handle_, graph.inserts.data(), static_cast<std::int64_t>(graph.inserts.size()), tail);
    if (revision == 0)
        throw PodcastError(
            "Neue Effektkette konnte nicht vorbereitet werden; bisherige Wiedergabe bleibt aktiv.");

    retiredPlugins_.emplace_back(revision, std::move(plugins_));
    plugins_ = std::move(graph.instances);
    tailFrames_ = tail;
    renderedSession_ = session;
    updateMix(session);
    collectRetiredPlugins();
}

void RenderState::replaceArrangement(const Session& session, const std::filesystem::path& root,
                                     std::int64_t limit, bool checked) {
    if (!files_.empty())
        throw PodcastError("Clip-Änderung konnte nicht an die Audiowiedergabe übergeben werden.");
    if (!checked)
        session.validate();
    checkEngineFields(session);
    if (!checked && !PodcastCore::LiveEditCompatibility::supports(renderedSession_, session))
        throw PodcastError("Audio-Routing oder Effektkette benötigt einen neuen Wiedergabestart.");
    std::vector<std::shared_ptr<const MappedAsset>> sources = withMappedAssets(session, root, sources_);
    const std::vector<ZBClip> clips = clipRecords(session, mappedRecords(sources));
    if (ZBRendererQueueClips(handle_, clips.data(), static_cast<std::int64_t>(clips.size()), limit) == 0)
        throw PodcastError("Clip-Änderung konnte nicht an die Audiowiedergabe übergeben werden.");
    sources_ = std::move(sources);
    renderedSession_ = session;
    updateMix(session);
}

void RenderState::collectRetiredPlugins() {
    ZBRendererCollectClipPlans(handle_);
    ZBRendererCollectInsertGraphs(handle_);
    const std::uint64_t applied = ZBRendererAppliedInsertRevision(handle_);
    std::erase_if(retiredPlugins_, [&](const auto& entry) { return entry.first <= applied; });
}

std::map<std::string, ChannelLevel> RenderState::levels() const {
    std::map<std::string, ChannelLevel> result;
    for (const auto& [name, strip] : meterChannels_)
        result[name] = ChannelLevel{
            ZBRendererReadMeter(handle_, strip, 0), ZBRendererReadMeter(handle_, strip, 1),
            ZBRendererMeterOverload(handle_, strip, 0) != 0, ZBRendererMeterOverload(handle_, strip, 1) != 0};
    return result;
}

} // namespace KorvelPodcast
