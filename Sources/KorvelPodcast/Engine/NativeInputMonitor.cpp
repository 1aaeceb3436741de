/*
 * Builds a software monitor path from track inputs to an output device and takes it down again.
 * The constructor turns tracks into routes, creates the monitor ring and gives the engine a source
 * that reads from it. Later changes go through update(), which finds a channel by its place in the
 * constructor's track list. The source holds a raw pointer to the ring, so the engine has to stop
 * before the ring is destroyed.
 */
#include "KorvelPodcast/Engine/NativeInputMonitor.hpp"

#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <cmath>
#include <limits>

namespace KorvelPodcast {

using PodcastCore::PodcastError;
using namespace Platform::Audio;

namespace {

constexpr std::uint32_t ringFrames = 32'768;

// Out-of-range session values become a route the monitor refuses.
std::uint32_t routeValue(std::int64_t value) {
    return value < 0 || value > std::numeric_limits<std::int32_t>::max()
               ? std::numeric_limits<std::uint32_t>::max()
               : static_cast<std::uint32_t>(value);
}

} // namespace

// Levels add up in dB before the one conversion: master -3, track -6 and subgroup +2 give
// gain(-7). Without a session only the track's own volume counts, and mutes are not looked at.
float monitorGain(const PodcastCore::Track& track, const PodcastCore::Session* project) {
    if (project == nullptr)
        return PodcastCore::gain(track.volumeDB);
    const PodcastCore::Subgroup* subgroup = nullptr;
    // A route that matches no subgroup leaves the pointer null, which adds 0 dB and no mute.
    for (const auto& candidate : project->subgroups)
        if (candidate.id == track.route)
            subgroup = &candidate;
    const bool audible = project->audibleBeforeSubgroup(track) && !project->masterMuted &&
                         (subgroup == nullptr || !subgroup->mute);
    if (!audible)
        return 0;
    return PodcastCore::gain(project->masterDB + track.volumeDB +
                             (subgroup != nullptr ? subgroup->volumeDB : 0));
}

NativeInputMonitor::NativeInputMonitor(const std::vector<PodcastCore::Track>& tracks,
                                       const PodcastCore::Session* project, std::uint32_t inputs, double rate,
                                       std::uint32_t device, bool enabled,
                                       std::unique_ptr<AudioEngine> engine)
    : engine_(std::move(engine)) {
    std::vector<ZBMonitorChannel> routes;
    routes.reserve(tracks.size());
    for (const auto& track : tracks)
        routes.push_back({routeValue(track.inputChannel), routeValue(track.channels),
                          monitorGain(track, project), static_cast<float>(track.pan)});
    // With more than 28 tracks handle_ stays null, and the check below turns that into the
    // exception.
    if (tracks.size() <= 28)
        handle_ = ZBInputMonitorCreate(routes.data(), static_cast<std::uint32_t>(routes.size()), inputs,
                                       ringFrames);
    if (handle_ == nullptr || !engine_)
        throw PodcastError("Mithörpuffer konnte nicht angelegt werden.");
    // Track i became route i above, so the same number addresses its channel in update().
    for (std::uint32_t i = 0; i < tracks.size(); ++i) {
        trackIndices_[tracks[i].id] = i;
        ZBInputMonitorSetChannelEnabled(handle_, i, tracks[i].inputMonitoring);
    }
    // The destructor does not run when a constructor throws, so the catch block has to stop the
    // engine and destroy the ring itself. ownsHandle_ becomes true only after everything has
    // succeeded.
    try {
        engine_->selectOutputDevice(device);
        const StreamFormat format = standardFormat(rate, 2);
        if (!format.valid())
            throw PodcastError("Mithörformat nicht verfügbar.");
        ZBInputMonitor* monitor = handle_;
        engine_->attachSource(format,
                              [monitor](bool&, const RenderTime&, std::uint32_t frames, float* const* buffers,
                                        std::uint32_t count) -> std::int32_t {
                                  if (count != 2 || buffers[0] == nullptr || buffers[1] == nullptr)
                                      return -50;
                                  ZBInputMonitorRead(monitor, buffers[0], buffers[1], frames);
                                  return 0;
                              });
        ZBInputMonitorSetEnabled(handle_, enabled);
        engine_->prepare();
        engine_->start();
    } catch (...) {
        engine_->stop();
        ZBInputMonitorDestroy(handle_);
        handle_ = nullptr;
        throw;
    }
    ownsHandle_ = true;
}

NativeInputMonitor::~NativeInputMonitor() {
    if (engine_)
        engine_->stop();
    if (ownsHandle_)
        ZBInputMonitorDestroy(handle_);
}

// Only the constructor adds ids, so a track that is new since then gives false once it wants
// monitoring; with monitoring off it does not matter.
bool NativeInputMonitor::canMonitor(const std::vector<PodcastCore::Track>& tracks) const {
    for (const auto& track : tracks)
        if (track.inputMonitoring && !trackIndices_.contains(track.id))
            return false;
    return true;
}

void NativeInputMonitor::update(const std::vector<PodcastCore::Track>& tracks,
                                const PodcastCore::Session* project) {
    for (const auto& track : tracks) {
        const auto found = trackIndices_.find(track.id);
        if (found == trackIndices_.end())
            continue;
        ZBInputMonitorSetChannelEnabled(handle_, found->second, track.inputMonitoring);
        // Without a session, gain and pan keep their earlier values. A route's input channel and
        // channel count are not changed here.
        if (project != nullptr)
            ZBInputMonitorSetChannelMix(handle_, found->second, monitorGain(track, project),
                                        static_cast<float>(track.pan));
    }
}

} // namespace KorvelPodcast
