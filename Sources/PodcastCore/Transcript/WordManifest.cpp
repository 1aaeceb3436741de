/*
 * Reads and writes the manifest of a Word export as nested JSON: a reference of tracks, clips,
 * assets and tokens, and beside it the list of anchors. Each type handles just its own keys and
 * leaves nested records to their own pair of methods. The key texts stand once in the writer and
 * once in the reader of a type, so both must change together, and a changed key no longer matches
 * manifests already stored.
 */
#include "PodcastCore/Transcript/WordManifest.hpp"

namespace PodcastCore {

using namespace Base::JSON;

// These three numbers tie session time to source time: a session frame f inside the clip is source
// frame offset + f - start. With start 480 and offset 100, frame 500 is source frame 120.
// WordCutPlan::applying relies on this for its markers.
void WordClipReference::toJSON(Value& out) const {
    setObject(out);
    put(out, "id", id);
    put(out, "assetID", assetID);
    put(out, "start", start);
    put(out, "offset", offset);
    put(out, "length", length);
}

WordClipReference WordClipReference::fromJSON(const Value& in) {
    requireObject(in);
    WordClipReference r;
    r.id = required<Base::UUID>(in, "id");
    r.assetID = required<Base::UUID>(in, "assetID");
    r.start = required<std::int64_t>(in, "start");
    r.offset = required<std::int64_t>(in, "offset");
    r.length = required<std::int64_t>(in, "length");
    return r;
}

void WordTrackReference::toJSON(Value& out) const {
    setObject(out);
    put(out, "id", id);
    // Separate from the channel count of an asset, which is stored with the asset.
    put(out, "channels", channels);
    put(out, "clips", clips);
}

WordTrackReference WordTrackReference::fromJSON(const Value& in) {
    requireObject(in);
    WordTrackReference r;
    r.id = required<Base::UUID>(in, "id");
    r.channels = required<std::int64_t>(in, "channels");
    r.clips = required<std::vector<WordClipReference>>(in, "clips");
    return r;
}

void WordAssetReference::toJSON(Value& out) const {
    setObject(out);
    put(out, "id", id);
    put(out, "filename", filename);
    put(out, "frames", frames);
    put(out, "channels", channels);
}

WordAssetReference WordAssetReference::fromJSON(const Value& in) {
    requireObject(in);
    WordAssetReference r;
    r.id = required<Base::UUID>(in, "id");
    r.filename = required<std::string>(in, "filename");
    r.frames = required<std::int64_t>(in, "frames");
    r.channels = required<std::int64_t>(in, "channels");
    return r;
}

void WordProjectReference::toJSON(Value& out) const {
    setObject(out);
    put(out, "tracks", tracks);
    put(out, "assets", assets);
    // Whole token records, not just ids, so the exported words can be read without the session.
    put(out, "tokens", tokens);
}

WordProjectReference WordProjectReference::fromJSON(const Value& in) {
    requireObject(in);
    WordProjectReference r;
    r.tracks = required<std::vector<WordTrackReference>>(in, "tracks");
    r.assets = required<std::vector<WordAssetReference>>(in, "assets");
    r.tokens = required<std::vector<TranscriptToken>>(in, "tokens");
    return r;
}

void WordAnchor::toJSON(Value& out) const {
    setObject(out);
    put(out, "id", id);
    // The anchor carries its own full copy of the token beside its id, so no search in the
    // reference is needed to get from one to the other.
    put(out, "token", token);
}

WordAnchor WordAnchor::fromJSON(const Value& in) {
    requireObject(in);
    WordAnchor a;
    a.id = required<Base::UUID>(in, "id");
    a.token = required<TranscriptToken>(in, "token");
    return a;
}

void WordManifest::toJSON(Value& out) const {
    setObject(out);
    put(out, "version", version);
    put(out, "exportID", exportID);
    put(out, "reference", reference);
    put(out, "anchors", anchors);
}

WordManifest WordManifest::fromJSON(const Value& in) {
    requireObject(in);
    WordManifest m;
    // Taken over as a plain number. Whether a manifest fits a session is left to validate, which
    // WordCutPlan::applying calls before it uses the manifest.
    m.version = required<std::int64_t>(in, "version");
    m.exportID = required<Base::UUID>(in, "exportID");
    m.reference = required<WordProjectReference>(in, "reference");
    m.anchors = required<std::vector<WordAnchor>>(in, "anchors");
    return m;
}

} // namespace PodcastCore
