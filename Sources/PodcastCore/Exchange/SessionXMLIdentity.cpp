/*
 * Reduces a session to a canonical form, so that sessions with the same edit state compare and
 * serialise alike whatever their mixer settings. The constructor copies the session, blanks fields
 * that do not count and sorts the lists whose order means nothing; toJSON writes the result out
 * for hashing. preservingRuntime works the other way: it carries the blanked fields, and
 * session-wide ones the identity leaves out, from the current session into an edited one. A track
 * or clip field newly blanked in normalized therefore has to be carried over there too, or
 * applying an edit would take its value from the edited session.
 */
#include "PodcastCore/Exchange/SessionXMLIdentity.hpp"

#include "Base/Unicode.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace PodcastCore {

namespace {

// UUIDs compare by their bytes, which orders them as their upper-case text does.
template <class T, class Key> void sortBy(std::vector<T>& items, Key key) {
    // Stable, so items with equal keys keep their stored order and the outcome does not depend on
    // the sort's implementation.
    std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
}

// The fixed word keeps a transcript of the whole asset apart from one of a single source track, as
// no UUID's text equals it.
std::string sourceKey(const AssetTranscript& t) {
    return t.assetID.text() + "#" + (t.sourceTrackID ? t.sourceTrackID->text() : std::string("source"));
}

// Which constants are used matters less than that every track gets the same ones; they should stay
// fixed, since the tracks go into the hashed JSON.
Track normalized(const Track& stored) {
    Track t = stored;
    t.volumeDB = 0;
    t.pan = 0;
    t.mute = false;
    t.solo = false;
    t.inputMonitoring = false;
    t.armed = false;
    t.inputChannel = 0;
    t.displayHeight = 222.0;
    t.color = 0;
    t.route = 0;
    t.inserts = emptyInsertSlots();
    std::vector<Clip> clips = stored.clips.items();
    for (auto& clip : clips)
        clip.color.reset();
    // Tracks that hold the same clips in a different stored order come out equal.
    sortBy(clips, [](const Clip& c) { return c.id; });
    t.clips = std::move(clips);
    return t;
}

// Cut after `limit` code points, control characters replaced; for texts a document supplies.
std::string loggable(const std::string& text, std::size_t limit = 128) {
    std::string out;
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        std::size_t n = Base::Unicode::decodeUTF8(text, i, c);
        // Tested only once a further code point is at hand: with the default limit, 128 code
        // points pass whole and without a mark, while 129 give the first 128 and "…".
        if (count == limit) {
            out += "…";
            break;
        }
        // An undecodable byte becomes one "?" and the scan moves on by a single byte, so the loop
        // always advances and picks up again at the next valid sequence.
        if (n == 0) {
            out += '?';
            ++i;
        } else {
            // Besides the ASCII controls this covers U+0080 to U+009F and the Unicode line and
            // paragraph separators, which some viewers show as line breaks.
            if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029)
                out += '?';
            else
                out.append(text, i, n);
            i += n;
        }
        ++count;
    }
    return out;
}

} // namespace

SessionXMLIdentity::SessionXMLIdentity(const Session& session)
    : title(session.title), timebase(session.sampleRate), video(session.video),
      masterAutomation(session.masterAutomation.items()),
      detachedAudioLinking(session.detachedAudioLinking.value_or(true)) {
    assets = session.assets.items();
    for (auto& asset : assets) {
        asset.originalFile.reset();
        asset.waveform.clear();
    }
    sortBy(assets, [](const AudioAsset& a) { return a.id; });

    // Not sorted, unlike the other lists with ids: swapping two tracks is an edit and changes the
    // fingerprint.
    tracks.reserve(session.tracks.size());
    for (const auto& track : session.tracks)
        tracks.push_back(normalized(track));

    video.frameRateLocked.reset();
    sortBy(video.assets, [](const VideoAsset& a) { return a.id; });
    std::vector<VideoClip> videoClips = session.video.clips.items();
    sortBy(videoClips, [](const VideoClip& c) { return c.id; });
    video.clips = std::move(videoClips);

    chapters = session.chapters;
    sortBy(chapters, [](const Chapter& c) { return c.id; });

    groups = session.editGroups;
    // A group listing its members as B, A equals one listing A, B.
    for (auto& group : groups) {
        std::stable_sort(group.audioTracks.begin(), group.audioTracks.end());
        std::stable_sort(group.videoTracks.begin(), group.videoTracks.end());
    }
    sortBy(groups, [](const EditGroup& g) { return g.id; });

    transcripts = session.transcripts.items();
    sortBy(transcripts, [](const TrackTranscript& t) { return t.trackID; });

    sourceTranscripts = session.sourceTranscripts.items();
    // Each text key is built once and paired with its transcript's index, rather than rebuilt in
    // every comparison of the sort.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(sourceTranscripts.size());
    for (std::size_t i = 0; i < sourceTranscripts.size(); ++i)
        keys.emplace_back(sourceKey(sourceTranscripts[i]), i);
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<AssetTranscript> sorted;
    sorted.reserve(keys.size());
    // Every index occurs exactly once in the keys, so no transcript is moved from twice.
    for (const auto& key : keys)
        sorted.push_back(std::move(sourceTranscripts[key.second]));
    sourceTranscripts = std::move(sorted);
}

// Names and values both enter the hash. Adding, dropping or renaming a key changes every session's
// fingerprint, so documents exported earlier would no longer match; such a change needs a new
// algorithm name.
void SessionXMLIdentity::toJSON(Base::JSON::Value& out) const {
    using namespace Base::JSON;
    setObject(out);
    put(out, "algorithm", algorithm);
    put(out, "title", title);
    put(out, "timebase", timebase);
    put(out, "assets", assets);
    put(out, "tracks", tracks);
    put(out, "video", video);
    put(out, "chapters", chapters);
    put(out, "groups", groups);
    put(out, "masterAutomation", masterAutomation);
    put(out, "detachedAudioLinking", detachedAudioLinking);
    put(out, "transcripts", transcripts);
    put(out, "sourceTranscripts", sourceTranscripts);
}

Session SessionXMLIdentity::preservingRuntime(const Session& from, const Session& in) {
    Session result = in;
    result.audioConfiguration = from.audioConfiguration;
    result.speakerFollow = from.speakerFollow;
    result.masterDB = from.masterDB;
    result.masterMuted = from.masterMuted;
    result.masterInserts = from.masterInserts;
    result.subgroups = from.subgroups;
    result.reviewMarkers = from.reviewMarkers;
    result.customerRevisions = from.customerRevisions;
    result.deliveryReports = from.deliveryReports;
    result.autopilot = from.autopilot;
    // This one also counts in the identity, where absent and true are equal; copying keeps the
    // form the current session stores.
    result.detachedAudioLinking = from.detachedAudioLinking;
    result.video.frameRateLocked = from.video.frameRateLocked;

    // The maps here and below point into `from`, which must not change while they are in use.
    std::unordered_map<Base::UUID, const AudioAsset*> assets;
    for (const auto& asset : from.assets)
        assets.emplace(asset.id, &asset); // the first of equal ids counts
    if (!result.assets.empty()) {
        for (auto& asset : result.assets) {
            auto it = assets.find(asset.id);
            // An asset the current session lacks keeps what the edited session holds.
            if (it == assets.end())
                continue;
            asset.originalFile = it->second->originalFile;
            asset.waveform = it->second->waveform;
        }
    }

    std::unordered_map<Base::UUID, const Track*> tracks;
    for (const auto& track : from.tracks)
        tracks.emplace(track.id, &track);
    if (!result.tracks.empty()) {
        for (auto& track : result.tracks) {
            auto it = tracks.find(track.id);
            if (it == tracks.end())
                continue;
            const Track& current = *it->second;
            track.volumeDB = current.volumeDB;
            track.pan = current.pan;
            track.mute = current.mute;
            track.solo = current.solo;
            track.armed = current.armed;
            track.inputMonitoring = current.inputMonitoring;
            track.inputChannel = current.inputChannel;
            track.displayHeight = current.displayHeight;
            track.color = current.color;
            track.route = current.route;
            track.inserts = current.inserts;
            if (track.clips.empty())
                continue;
            // Built per track, so a clip that came from another track is not found by its id here
            // and goes through the range search.
            std::unordered_map<Base::UUID, const Clip*> byID;
            for (const auto& clip : current.clips)
                byID.emplace(clip.id, &clip);
            for (auto& clip : track.clips) {
                const Clip* source = nullptr;
                if (auto found = byID.find(clip.id); found != byID.end()) {
                    source = found->second;
                } else {
                    // The first covering clip in stored order wins. With a current clip at offset
                    // 0 and length 1000, a new half at offset 400 and length 600 is covered, as 0
                    // <= 400 and 1000 >= 1000; with length 601 it is not.
                    for (const auto& candidate : current.clips) {
                        // Overflow-safe form of offset + length >= offset' + length'.
                        if (candidate.assetID == clip.assetID && candidate.offset <= clip.offset &&
                            static_cast<__int128>(candidate.offset) + candidate.length >=
                                static_cast<__int128>(clip.offset) + clip.length) {
                            source = &candidate;
                            break;
                        }
                    }
                }
                // An absent colour is copied as well and clears the clip's own; without a source
                // the clip keeps the colour it has.
                if (source != nullptr)
                    clip.color = source->color;
            }
        }
    }
    return result;
}

// Expected value and reason are written unchanged, so whoever fills them in must supply short text
// on one line.
std::string SessionXMLDiagnostic::logLine() const {
    return "XML fingerprint algorithm=" + loggable(algorithm) + " expected=" + expected +
           " received=" + loggable(received) + " matched=" + (matched ? "true" : "false") +
           " reason=" + reason;
}

} // namespace PodcastCore
