#pragma once

// One ZB renderer built from one session: the session's media mapped (or, for an offline mix, read by the
// export's threads), its tracks, clips, subgroups, inserts and gain curves turned into engine records, and
// later edits handed to the running renderer without a rebuild (clips as a new clip plan, insert chains as
// a new insert graph, levels as single stores). Playback owns one while it plays; an offline mix builds
// one and exports it.
//
// Main thread only; the render thread touches nothing but handle(). Mapped media and plug-in instances are
// kept until the renderer can no longer reach them.
//
// The mapped media list only grows, so a queued clip plan keeps its memory. Edits reach the running renderer through
// replaceArrangement (a clip plan), queueInserts (old instances kept until ZBRendererAppliedInsertRevision passes
// them) and updateMix (single stores).

#include "AudioCore/AudioCore.h"
#include "KorvelPodcast/Engine/ChannelLevel.hpp"
#include "KorvelPodcast/Engine/MappedAsset.hpp"
#include "KorvelPodcast/Engine/PluginBank.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace KorvelPodcast {

class RenderState final {
  public:
    // How the renderer reaches the media: mapped whole (playback), or read a stretch at a time by the
    // export's threads (an offline mix, whose memory then stays the same for any length of session).
    enum class Media { mapped, read };
    // Builds the renderer. Throws PodcastError ("Audioquelle fehlt.", "Gain-Kurve ungültig.", ...) or
    // the error of the session check, the bank or the media mapping; nothing stays built on failure.
    RenderState(const PodcastCore::Session& session, const std::filesystem::path& root, PluginBank& bank,
                Media media = Media::mapped);
    ~RenderState();

    RenderState(const RenderState&) = delete;
    RenderState& operator=(const RenderState&) = delete;

    ZBRenderer* handle() const { return handle_; }
    const PodcastCore::Session& renderedSession() const { return renderedSession_; }
    std::int64_t tailFrames() const { return tailFrames_; }
    // (name, insert strip): each track by its id text, "subgroup1" ... "subgroup4", then "master".
    const std::vector<std::pair<std::string, std::uint32_t>>& meterChannels() const { return meterChannels_; }
    std::size_t sourceCount() const { return sources_.size(); }
    std::size_t retiredPluginSets() const { return retiredPlugins_.size(); }

    // Levels, pans, mutes, solos, routes, direct outs and bypass flags of the session; never rebuilds.
    void updateMix(const PodcastCore::Session& session);
    // Hands the session's insert chains over as a new insert graph. Throws PodcastError; on failure the
    // running playback and this state stay as they were.
    void queueInserts(const PodcastCore::Session& session, PluginBank& bank);
    // The name of a read media file whose read failed, if one did.
    std::optional<std::string> unreadMedia() const;
    // Hands the session's clips over as a new clip plan with the given limit (mapped media only). Throws
    // PodcastError; on failure the running playback and this state stay as they were (media mapped for it
    // are dropped).
    // `checked`: the caller has just validated the session and found it live-compatible with
    // renderedSession(), so neither runs a second time.
    void replaceArrangement(const PodcastCore::Session& session, const std::filesystem::path& root,
                            std::int64_t limit, bool checked = false);
    // Frees plans, graphs and plug-in instances the render thread has let go.
    void collectRetiredPlugins();
    // One reading per meter; each read resets that meter.
    std::map<std::string, ChannelLevel> levels() const;

  private:
    ZBRenderer* handle_ = nullptr;
    // Only grows, so every clip plan ever queued keeps valid sample memory.
    std::vector<std::shared_ptr<const MappedAsset>> sources_;
    std::vector<std::unique_ptr<AssetFile>> files_; // Media::read
    PodcastCore::Session renderedSession_;
    std::int64_t tailFrames_ = 0;
    NativePluginList plugins_;
    std::vector<std::pair<std::uint64_t, NativePluginList>> retiredPlugins_;
    std::vector<std::pair<std::string, std::uint32_t>> meterChannels_;
};

// The insert strip of track position p: p below 12, else p + 5.
constexpr std::uint32_t trackInsertStrip(std::size_t position) {
    return static_cast<std::uint32_t>(position < 12 ? position : position + 5);
}

} // namespace KorvelPodcast
