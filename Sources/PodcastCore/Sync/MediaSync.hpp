#pragma once

// Audio sync of an episode's recordings: the clips that take part, the pairwise comparison results, and the
// plan that places every source against the references along the best links.
//
// MediaSyncApply.cpp applies a plan to a session copy and validates it.

#include "Base/JSONCoding.hpp"
#include "Base/UUID.hpp"
#include "PodcastCore/Sync/ClapSync.hpp"
#include "PodcastCore/Sync/ClapSyncResync.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace PodcastCore {

struct Session;

enum class MediaSyncKind { audio, video };

struct MediaSyncSource {
    Base::UUID id;
    Base::UUID assetID;
    MediaSyncKind kind = MediaSyncKind::audio;
    std::string name;
    std::int64_t start = 0;
    std::int64_t offset = 0;
    std::int64_t length = 0;
    std::int64_t channels = 1;
    std::optional<Base::UUID> trackID;
    std::optional<std::int64_t> videoTrackID;

    // Audio clips of the visible tracks first, then the video clips that are not stills, by track and start.
    static std::vector<MediaSyncSource> sources(const Session& session);

    bool operator==(const MediaSyncSource&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static MediaSyncSource fromJSON(const Base::JSON::Value& in);
};

struct MediaSyncLink {
    Base::UUID reference;
    Base::UUID target;
    double offsetSamples = 0; // the target lines up at the reference's start minus this
    double confidence = 0;
    double driftPPM = 0;
    double residualSamples = 0;
    double overlapSeconds = 0;
    bool matched = false;
    bool accepted = false;
    bool operator==(const MediaSyncLink&) const = default;
};

struct MediaSyncProposal {
    MediaSyncSource source;
    std::optional<std::int64_t> position;
    double confidence = 0;
    double driftPPM = 0;
    std::string referenceName;
    std::string warning;
    bool requiresReview = false;

    const Base::UUID& id() const { return source.id; }
    bool canApply() const { return position.has_value(); }
    bool recommended() const { return position.has_value() && !requiresReview; }
    bool operator==(const MediaSyncProposal&) const = default;
};

struct MediaSyncPlan {
    std::vector<MediaSyncSource> sources;
    std::set<Base::UUID> anchors;
    std::vector<MediaSyncProposal> proposals;
    std::map<Base::UUID, std::string> diagnostics;
    std::map<Base::UUID, ClapSyncResult> clapReports;
    std::vector<ClapSyncPause> referencePauses;

    // Moves the selected sources (proposal ids) to their positions in a copy of the session, which it returns
    // validated; on any error the caller's session is untouched.
    Session applying(const std::set<Base::UUID>& selected, const Session& session, bool resyncDrift) const;
    // The drift resync of a camera source; `origin` is the shift `applying` adds to every position.
    std::optional<MediaSyncResync> resyncPlan(const Base::UUID& id, const Session& session,
                                              std::int64_t origin) const;

    bool operator==(const MediaSyncPlan&) const = default;
};

namespace MediaSyncPlanner {
// Throws only for the references and the source list; every other problem is reported in the plan.
MediaSyncPlan plan(const std::vector<MediaSyncSource>& sources, const std::set<Base::UUID>& anchors,
                   const std::vector<MediaSyncLink>& links,
                   const std::map<Base::UUID, std::string>& diagnostics);
} // namespace MediaSyncPlanner

} // namespace PodcastCore

template <> struct Base::JSON::EnumNames<PodcastCore::MediaSyncKind> {
    using E = PodcastCore::MediaSyncKind;
    static constexpr std::pair<E, std::string_view> table[] = {{E::audio, "audio"}, {E::video, "video"}};
};
