/*
 * Places audio assets on tracks, lists the session's media in name order, and turns a dragged pool
 * entry into text and back. Placing settles the target track and checks the limits before it
 * changes the session. The listing counts uses from the tracks and video clips as they stand at
 * the call, and it shares one ordering helper with the single name comparison. Drag text is
 * written by hand but read through the JSON conversions, so a key renamed on one side must be
 * renamed on the other.
 */
#include "PodcastCore/Session/SessionMedia.hpp"

#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <nlohmann/json.hpp>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace PodcastCore {

// ---- placing an asset ----

std::pair<Base::UUID, Base::UUID> Session::insert(const AudioAsset& asset, std::int64_t at,
                                                  std::optional<Base::UUID> into) {
    const std::int64_t n = asset.channels;
    if (n != 1 && n != 2)
        throw PodcastError("Nur Mono- und Stereo-Audio wird unterstützt.");
    const auto& current = std::as_const(tracks);
    std::optional<std::size_t> chosen;
    // The requested track is only a preference: if its channel count differs or it carries camera
    // sound, the search below picks another. A requested track may already hold clips, and
    // overlaps are not checked here.
    if (into)
        for (std::size_t i = 0; i < current.size(); ++i)
            if (current[i].id == *into) {
                if (current[i].channels == n && !current[i].videoTrackID)
                    chosen = i;
                break;
            }
    // The fallback takes the first empty track of the right width. A track split off from a video
    // track is passed over even when empty, so it is used only on explicit request.
    if (!chosen)
        for (std::size_t i = 0; i < current.size(); ++i) {
            const Track& t = current[i];
            if (t.channels == n && t.clips.empty() && !t.videoTrackID && !t.detachedVideoTrackID) {
                chosen = i;
                break;
            }
        }
    const char* full = n == 1 ? "Alle 8 Monospuren sind belegt." : "Alle 4 Stereospuren sind belegt.";
    if (!chosen) {
        // A new track is needed from here on. Both limits are tested before anything is stored, so
        // a throw leaves assets and tracks unchanged.
        if (current.size() >= 28)
            throw PodcastError(full);
        if ((n == 1 && monoCount() >= 8) || (n == 2 && stereoCount() >= 4))
            throw PodcastError(full);
    }

    Clip clip;
    clip.id = Base::UUID::random();
    clip.assetID = asset.id;
    clip.name = asset.name;
    clip.start = at;
    clip.offset = 0;
    clip.length = asset.frames;

    // An asset already in the pool is not added again; placing it a second time only creates
    // another clip.
    if (!findAsset(asset.id))
        assets.push_back(asset);
    Base::UUID trackID;
    if (chosen) {
        // The index found above still holds, because the tracks have not been changed since the
        // search.
        Track& track = tracks[*chosen];
        track.clips.push_back(clip);
        trackID = track.id;
    } else {
        Track track = Track::make(Base::UUID::random(), asset.name, 0, n, n, 0, 0, false, false, false, 0);
        track.clips.push_back(clip);
        trackID = track.id;
        tracks.push_back(std::move(track));
    }
    return {trackID, clip.id};
}

// ---- pool order ----

namespace {
// ICU collators are not safe to share between threads; each listing makes its own.
class NameOrder {
  public:
    // If ICU cannot supply the German collator, collator_ stays null and both compare() and
    // appendKey() fall back to bytes.
    NameOrder() {
        UErrorCode status = U_ZERO_ERROR;
        collator_.reset(icu::Collator::createInstance(icu::Locale::getGermany(), status));
        if (U_FAILURE(status) || !collator_) {
            collator_.reset();
            return;
        }
        // Numeric collation puts "Take 2" before "Take 10"; tertiary strength lets case decide
        // between names that are otherwise equal.
        collator_->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        collator_->setStrength(icu::Collator::TERTIARY);
    }
    int compare(std::string_view a, std::string_view b) const {
        if (collator_) {
            UErrorCode status = U_ZERO_ERROR;
            auto result =
                collator_->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                       icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
            if (U_SUCCESS(status))
                return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
        }
        return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    }
    // Appends the name's sort key to `out`: comparing keys bytewise orders exactly as compare() does
    // (without a collator the key is the name itself, as compare() then compares bytes).
    void appendKey(std::string_view name, std::string& out) const {
        // The key starts at the buffer's current end, so many keys can share one string.
        const std::size_t start = out.size();
        if (collator_) {
            const icu::UnicodeString text =
                icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
            out.resize(start + 64);
            // Reads the buffer's address and size anew on each call, since the resize between two
            // calls may move the string.
            auto fill = [&] {
                return collator_->getSortKey(text, reinterpret_cast<std::uint8_t*>(out.data() + start),
                                             static_cast<int32_t>(out.size() - start));
            };
            std::int32_t length = fill();
            // getSortKey returns the full length needed even when the buffer is too small. A key
            // of 100 bytes does not fit the first 64, so the room grows to 100 and the key is
            // written again.
            if (length > static_cast<std::int32_t>(out.size() - start)) {
                out.resize(start + static_cast<std::size_t>(length));
                length = fill();
            }
            if (length > 0) { // the length counts the key's closing zero, which adds nothing to the order
                out.resize(start + static_cast<std::size_t>(length) - 1);
                return;
            }
            // No key was produced: the 64 reserved bytes are dropped before the plain name is
            // appended.
            out.resize(start);
        }
        out.append(name);
    }

  private:
    std::unique_ptr<icu::Collator> collator_;
};
} // namespace

int compareMediaNames(std::string_view a, std::string_view b) {
    // Builds a collator for this one comparison, which is costly inside a sort; mediaPool()
    // compares prepared keys instead.
    return NameOrder().compare(a, b);
}

std::string SessionMediaEntry::id() const {
    const std::string_view kind = Base::JSON::wireName(reference.kind);
    // The kind is part of the id, so an audio and a video entry with the same asset id stay
    // distinct.
    std::string out;
    out.reserve(kind.size() + 36);
    out.append(kind);
    out.append(reference.id.text());
    return out;
}

std::vector<SessionMediaEntry> Session::mediaPool() const {
    std::unordered_set<Base::UUID> cameraSound;
    for (const auto& asset : video.assets)
        if (asset.audioAssetID)
            cameraSound.insert(*asset.audioAssetID);
    // Clips on camera sound tracks are not counted, since they only accompany the picture.
    std::unordered_map<Base::UUID, std::int64_t> audioUses;
    for (const auto& track : tracks)
        if (!track.videoTrackID)
            for (const auto& clip : track.clips)
                ++audioUses[clip.assetID];
    std::unordered_map<Base::UUID, std::int64_t> videoUses;
    for (const auto& clip : video.clips)
        ++videoUses[clip.assetID];

    std::vector<SessionMediaEntry> entries;
    entries.reserve(assets.size() + video.assets.size());
    for (const auto& asset : assets) {
        auto used = audioUses.find(asset.id);
        // A video's own sound is listed only once it is placed on an ordinary track or marked as
        // detached; otherwise the video entry stands for both.
        if (cameraSound.count(asset.id) && used == audioUses.end() && asset.detachedFromVideo != true)
            continue;
        entries.push_back({{SessionMediaKind::audio, asset.id},
                           asset.name,
                           asset.frames,
                           used == audioUses.end() ? 0 : used->second});
    }
    for (const auto& asset : video.assets) {
        auto used = videoUses.find(asset.id);
        entries.push_back({{SessionMediaKind::video, asset.id},
                           asset.name,
                           asset.duration,
                           used == videoUses.end() ? 0 : used->second});
    }
    // Each name's collation key is made once, into one buffer; the sort then compares bytes.
    NameOrder order;
    std::string keys;
    std::vector<std::pair<std::size_t, std::size_t>> spans; // offset and length in `keys`
    spans.reserve(entries.size());
    for (const auto& entry : entries) {
        const std::size_t start = keys.size();
        order.appendKey(entry.name, keys);
        spans.emplace_back(start, keys.size() - start);
    }
    struct Keyed {
        std::string_view key;
        std::size_t index;
    };
    // Views are taken only now that the buffer is complete, because appending could have moved it
    // and left earlier views dangling.
    std::vector<Keyed> keyed;
    keyed.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        keyed.push_back({std::string_view(keys).substr(spans[i].first, spans[i].second), i});
    // The stable sort keeps the order of insertion for equal keys: audio before video, and pool
    // order within each kind.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    std::vector<SessionMediaEntry> sorted;
    sorted.reserve(entries.size());
    // Each index occurs once in keyed, so no entry is read after it has been moved away.
    for (const auto& k : keyed)
        sorted.push_back(std::move(entries[k.index]));
    return sorted;
}

std::optional<Base::UUID> Session::audioImportTarget(std::int64_t channels,
                                                     std::optional<Base::UUID> explicitTrack,
                                                     std::optional<Base::UUID> selected,
                                                     const std::set<Base::UUID>& selection) const {
    const auto& all = tracks.items();
    auto visible = [](const Track& t) { return !t.videoTrackID; };
    // An explicit track wins whatever its channel count; insert() makes its own check and ignores
    // a track of the wrong width. An unknown or camera sound track falls through to the selection.
    if (explicitTrack)
        for (const auto& t : all)
            if (visible(t) && t.id == *explicitTrack)
                return t.id;
    if (!selected)
        return std::nullopt;
    const Track* chosen = nullptr;
    for (const auto& t : all)
        if (visible(t) && t.id == *selected) {
            chosen = &t;
            break;
        }
    if (!chosen)
        return std::nullopt;
    if (chosen->channels == channels)
        return chosen->id;
    // Stereo material may also go to a pair of mono tracks: exactly two visible tracks are
    // selected, both mono, and the main selected track is one of them. Its id is returned. With
    // three mono tracks selected, the result is empty.
    if (channels == 2 && selection.count(*selected)) {
        std::int64_t count = 0;
        bool allMono = true;
        for (const auto& t : all)
            if (visible(t) && selection.count(t.id)) {
                ++count;
                allMono = allMono && t.channels == 1;
            }
        if (count == 2 && allMono)
            return chosen->id;
    }
    return std::nullopt;
}

// ---- drag payload ----

void SessionMediaReference::toJSON(Base::JSON::Value& out) const {
    Base::JSON::setObject(out);
    Base::JSON::put(out, "kind", kind);
    Base::JSON::put(out, "id", id);
}

SessionMediaReference SessionMediaReference::fromJSON(const Base::JSON::Value& in) {
    Base::JSON::requireObject(in);
    SessionMediaReference reference;
    reference.kind = Base::JSON::required<SessionMediaKind>(in, "kind");
    reference.id = Base::JSON::required<Base::UUID>(in, "id");
    return reference;
}

void SessionMediaDrag::toJSON(Base::JSON::Value& out) const {
    Base::JSON::setObject(out);
    Base::JSON::put(out, "project", project);
    Base::JSON::put(out, "reference", reference);
}

SessionMediaDrag SessionMediaDrag::fromJSON(const Base::JSON::Value& in) {
    Base::JSON::requireObject(in);
    SessionMediaDrag drag;
    drag.project = Base::JSON::required<std::string>(in, "project");
    drag.reference = Base::JSON::required<SessionMediaReference>(in, "reference");
    return drag;
}

std::string SessionMediaDrag::encoded() const {
    // Written by hand: the payload's key order is fixed, the library's objects sort their keys.
    nlohmann::json path = project;
    // Only the path needs escaping, as the kind comes from a fixed table and the id is UUID text.
    // The replace handler puts a substitute character for invalid UTF-8, where dump() would
    // otherwise throw.
    return "{\"project\":" + path.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
           ",\"reference\":{\"kind\":\"" + std::string(Base::JSON::wireName(reference.kind)) +
           "\",\"id\":\"" + reference.id.text() + "\"}}";
}

std::optional<SessionMediaDrag> SessionMediaDrag::decode(std::string_view payload) {
    // Parsing and key lookup both run inside the try, so text from elsewhere yields an empty
    // result instead of an exception.
    try {
        auto document = Base::JSON::parse(payload, 8);
        return fromJSON(document.root());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace PodcastCore
