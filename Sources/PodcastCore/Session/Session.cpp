/*
 * Builds the standard podcast layout, counts ordinary tracks, and turns a session into JSON and
 * back. Reading has two phases: fromJSON first fills a default session from the keys, then raises
 * older documents in place, with repairChannels for version 1 and repairDetachedLinks for the
 * other versions up to 12. Both repairs look things up across assets, tracks and clips, so they
 * have to run after the last field is read. The keys in toJSON and fromJSON form one format and
 * have to change together.
 */
#include "PodcastCore/Session/Session.hpp"

#include "Base/Unicode.hpp"

#include <array>
#include <map>
#include <string_view>
#include <tuple>
#include <utility>

namespace PodcastCore {

using namespace Base::JSON;

// A default-constructed Session gets these four groups through its member initializer, so
// podcast() can name them by position and fromJSON keeps them when the document has no "subgroups"
// key.
std::vector<Subgroup> defaultSubgroups() {
    std::vector<Subgroup> groups;
    groups.reserve(4);
    for (std::int64_t id = 1; id <= 4; ++id)
        groups.push_back(Subgroup::make(id, "Subgruppe " + std::to_string(id), 0, 0, false, false));
    return groups;
}

// Starts from a default session and replaces its tracks and subgroup names; everything else keeps
// its default. The track ids are random, so two calls return sessions that do not compare equal.
Session Session::podcast() {
    struct Row {
        const char* name;
        std::int64_t channels;
        std::int64_t route;
        std::int64_t inputChannel;
    };
    // The columns follow Row: name, channel count, route, input channel. The mono rows take input
    // channels 0 to 3, a different one each, while the stereo rows carry 0.
    static constexpr Row rows[] = {
        {"Host", 1, 1, 0},          {"Gast 1", 1, 1, 1}, {"Gast 2", 1, 1, 2},     {"Gast 3", 1, 4, 3},
        {"Intro / Outro", 2, 2, 0}, {"Musik", 2, 3, 0},  {"Einspieler", 2, 3, 0}, {"FX", 2, 4, 0},
    };
    Session session;
    std::vector<Track> tracks;
    tracks.reserve(std::size(rows));
    for (const Row& row : rows)
        tracks.push_back(Track::make(Base::UUID::random(), row.name, 0, row.channels, row.route, 0, 0, false,
                                     false, false, row.inputChannel));
    session.tracks = std::move(tracks);
    static constexpr const char* subgroupNames[] = {"Sprache", "Intro/Outro", "Musik", "FX"};
    // The loop runs over the subgroups but indexes the names, so both must have four entries. A
    // fifth default subgroup would read past the end of subgroupNames.
    for (std::size_t i = 0; i < session.subgroups.size(); ++i)
        session.subgroups[i].name = subgroupNames[i];
    return session;
}

namespace {
// Both public counts go through here so that they leave out the same tracks. A track with either
// video link is skipped whatever its channel count, and one with a count other than 1 or 2 appears
// in neither total.
std::int64_t countTracks(const Session& session, std::int64_t channels) {
    std::int64_t count = 0;
    for (const Track& track : session.tracks)
        if (track.channels == channels && !track.videoTrackID && !track.detachedVideoTrackID)
            ++count;
    return count;
}
} // namespace

std::int64_t Session::monoCount() const {
    return countTracks(*this, 1);
}
std::int64_t Session::stereoCount() const {
    return countTracks(*this, 2);
}

// The fallback is built for the caller and not stored, so asking for it leaves audioConfiguration
// absent and does not alter what toJSON writes.
SessionAudioConfiguration Session::recordingConfiguration() const {
    return audioConfiguration.value_or(SessionAudioConfiguration{});
}

// A member added here also needs a read in fromJSON, or its value is lost on the next load.
void Session::toJSON(Value& out) const {
    setObject(out);
    put(out, "audioConfiguration", audioConfiguration);
    put(out, "speakerFollow", speakerFollow);
    put(out, "detachedAudioLinking", detachedAudioLinking);
    put(out, "version", version);
    put(out, "title", title);
    put(out, "sampleRate", sampleRate);
    put(out, "masterDB", masterDB);
    put(out, "masterMuted", masterMuted);
    put(out, "masterInserts", masterInserts);
    put(out, "assets", assets);
    put(out, "tracks", tracks);
    put(out, "chapters", chapters);
    put(out, "subgroups", subgroups);
    put(out, "masterAutomation", masterAutomation);
    put(out, "transcripts", transcripts);
    put(out, "sourceTranscripts", sourceTranscripts);
    put(out, "reviewMarkers", reviewMarkers);
    put(out, "customerRevisions", customerRevisions);
    put(out, "deliveryReports", deliveryReports);
    put(out, "video", video);
    put(out, "editGroups", editGroups);
    put(out, "autopilot", autopilot);
}

namespace {

// Version 1 stored no channel count on some tracks: stereo when a clip plays a stereo asset, else
// stereo for clipless tracks whose name suggests music or jingles, else mono.
void repairChannels(Session& session) {
    std::map<Base::UUID, std::int64_t> assetChannels; // the first asset of an id wins
    for (const AudioAsset& asset : session.assets)
        assetChannels.emplace(asset.id, asset.channels);
    static constexpr std::array<std::string_view, 5> stereoWords{"intro", "musik", "music", "einspieler",
                                                                 "atmos"};
    // A channel count of 0 marks a track without a stored one. When no track has it, the function
    // returns before changing anything.
    bool anyMissing = false;
    for (const Track& track : session.tracks)
        anyMissing = anyMissing || track.channels == 0;
    if (!anyMissing)
        return;
    for (Track& track : session.tracks) {
        if (track.channels != 0)
            continue;
        bool stereo = false;
        // One clip with a two-channel asset settles the question. A clip whose asset is not in the
        // list decides nothing, and the search goes on.
        for (const Clip& clip : track.clips) {
            auto it = assetChannels.find(clip.assetID);
            if (it != assetChannels.end() && it->second == 2) {
                stereo = true;
                break;
            }
        }
        // The name counts only when there are no clips to judge by: an empty track called "Musik
        // 2" gets 2 channels, while the same name with a clip of a mono asset gets 1.
        if (!stereo && track.clips.empty()) {
            std::string name = Base::Unicode::lowercased(track.name);
            for (std::string_view word : stereoWords)
                stereo = stereo || name.find(word) != std::string::npos;
        }
        track.channels = stereo ? 2 : 1;
    }
}

// Before version 13 detached camera sound carried no link to its picture: link each unlinked clip of a
// detached-sound track to the one detached video clip on that video track with the same source range
// and camera sound asset. Indexed, so that a large hostile document cannot make this quadratic.
void repairDetachedLinks(Session& session) {
    bool anyDetachedTrack = false;
    for (const Track& track : session.tracks)
        anyDetachedTrack = anyDetachedTrack || track.detachedVideoTrackID.has_value();
    if (!anyDetachedTrack)
        return;

    std::map<Base::UUID, std::optional<Base::UUID>> audioOfVideoAsset; // the first asset of an id wins
    for (const VideoAsset& asset : session.video.assets)
        audioOfVideoAsset.emplace(asset.id, asset.audioAssetID);

    using Key =
        std::tuple<std::int64_t, std::int64_t, std::int64_t, Base::UUID>; // track, offset, length, audio
    // `first` has a meaning once `count` is above 0. The count is kept so that a unique match can
    // be told from an ambiguous one.
    struct Candidates {
        std::size_t count = 0;
        Base::UUID first;
    };
    // Two detached video clips on track 2 with offset 100, length 500 and the same camera sound
    // share one entry with count 2. A sound clip matching that key stays unlinked, because nothing
    // tells which picture it belongs to.
    std::map<Key, Candidates> candidates;
    for (const VideoClip& clip : session.video.clips) {
        if (!clip.audioDetached)
            continue;
        // A clip whose movie is unknown or has no sound asset cannot be the source of a detached
        // sound clip, so it must not add to a count.
        auto asset = audioOfVideoAsset.find(clip.assetID);
        if (asset == audioOfVideoAsset.end() || !asset->second)
            continue;
        Candidates& c = candidates[Key{clip.trackID, clip.offset, clip.length, *asset->second}];
        if (c.count++ == 0)
            c.first = clip.id;
    }
    if (candidates.empty())
        return;

    for (Track& track : session.tracks) {
        if (!track.detachedVideoTrackID)
            continue;
        for (Clip& clip : track.clips) {
            // A link already stored wins over the search and is left as it is.
            if (clip.linkedVideoClipID)
                continue;
            // The key is built from the sound side in the same field order as above: the track's
            // video track number, the clip's source range, and its own asset, which must be the
            // movie's sound asset.
            auto it =
                candidates.find(Key{*track.detachedVideoTrackID, clip.offset, clip.length, clip.assetID});
            if (it != candidates.end() && it->second.count == 1)
                clip.linkedVideoClipID = it->second.first;
        }
    }
}

} // namespace

Session Session::fromJSON(const Value& in) {
    requireObject(in);
    // Optional keys that are absent leave the default of this session standing, for example the
    // four default subgroups or empty insert slots. Keys read with `required` have no such
    // fallback.
    Session s;
    s.audioConfiguration = optional<SessionAudioConfiguration>(in, "audioConfiguration");
    s.speakerFollow = optional<SpeakerFollowSettings>(in, "speakerFollow");
    s.detachedAudioLinking = optional<bool>(in, "detachedAudioLinking");
    s.version = required<std::int64_t>(in, "version");
    s.title = required<std::string>(in, "title");
    s.sampleRate = required<double>(in, "sampleRate");
    s.masterDB = required<double>(in, "masterDB");
    s.masterMuted = optionalOr<bool>(in, "masterMuted", false);
    if (auto inserts = optional<InsertSlots>(in, "masterInserts"))
        s.masterInserts = std::move(*inserts);
    s.assets = required<std::vector<AudioAsset>>(in, "assets");
    s.tracks = required<std::vector<Track>>(in, "tracks");
    s.chapters = required<std::vector<Chapter>>(in, "chapters");
    if (auto subgroups = optional<std::vector<Subgroup>>(in, "subgroups"))
        s.subgroups = std::move(*subgroups);
    if (auto v = optional<std::vector<GainPoint>>(in, "masterAutomation"))
        s.masterAutomation = std::move(*v);
    if (auto v = optional<std::vector<TrackTranscript>>(in, "transcripts"))
        s.transcripts = std::move(*v);
    if (auto v = optional<std::vector<AssetTranscript>>(in, "sourceTranscripts"))
        s.sourceTranscripts = std::move(*v);
    if (auto v = optional<std::vector<ReviewMarker>>(in, "reviewMarkers"))
        s.reviewMarkers = std::move(*v);
    if (auto v = optional<std::vector<CustomerRevision>>(in, "customerRevisions"))
        s.customerRevisions = std::move(*v);
    if (auto v = optional<std::vector<DeliveryReport>>(in, "deliveryReports"))
        s.deliveryReports = std::move(*v);
    if (auto v = optional<VideoTimeline>(in, "video"))
        s.video = std::move(*v);
    if (auto v = optional<std::vector<EditGroup>>(in, "editGroups"))
        s.editGroups = std::move(*v);
    s.autopilot = optional<AutopilotRun>(in, "autopilot");

    // Version 1 takes the channel repair alone and goes straight to currentVersion.
    if (s.version == 1) {
        repairChannels(s);
        s.version = currentVersion;
    } else {
        if (s.version <= 12)
            repairDetachedLinks(s);
        // The number is raised after the repair has looked at it. Versions 2 to 17 become 18; a
        // number outside 1 to 17, such as 19 or 0, is kept as read.
        if (s.version >= 2 && s.version <= 17)
            s.version = currentVersion;
    }
    return s;
}

} // namespace PodcastCore
