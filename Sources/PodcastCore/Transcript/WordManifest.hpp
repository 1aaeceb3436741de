#pragma once

// The round-trip manifest carried inside a Word edit file: a snapshot of the exported tracks, their clips,
// the assets those clips play and every exported word.
//
// validate pairs the anchors with the snapshot's words track by track (looking them up by identifier only for any
// other layout); its identifier checks, as those of WordCutPlan::applying, use FlatHashSet.

#include "Base/JSONCoding.hpp"
#include "Base/UUID.hpp"
#include "PodcastCore/Transcript/TranscriptRecords.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace PodcastCore {

struct Session;

struct WordClipReference {
    Base::UUID id;
    Base::UUID assetID;
    std::int64_t start = 0;
    std::int64_t offset = 0;
    std::int64_t length = 0;

    bool operator==(const WordClipReference&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static WordClipReference fromJSON(const Base::JSON::Value& in);
};

struct WordTrackReference {
    Base::UUID id;
    std::int64_t channels = 0;
    std::vector<WordClipReference> clips;

    bool operator==(const WordTrackReference&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static WordTrackReference fromJSON(const Base::JSON::Value& in);
};

struct WordAssetReference {
    Base::UUID id;
    std::string filename;
    std::int64_t frames = 0;
    std::int64_t channels = 0;

    bool operator==(const WordAssetReference&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static WordAssetReference fromJSON(const Base::JSON::Value& in);
};

struct WordProjectReference {
    std::vector<WordTrackReference> tracks;
    std::vector<WordAssetReference> assets; // ascending by upper-case id text
    std::vector<TranscriptToken> tokens;    // per track, one track after the other

    // The snapshot of the given tracks of a valid session. Throws PodcastError: the session's own
    // validation message, "Word-Spurauswahl fehlt." or "Eine Word-Exportspur fehlt im Projekt.".
    static WordProjectReference capture(const Session& session, const std::vector<Base::UUID>& tracks);

    bool operator==(const WordProjectReference&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static WordProjectReference fromJSON(const Base::JSON::Value& in);
};

struct WordAnchor {
    Base::UUID id;
    TranscriptToken token;

    bool operator==(const WordAnchor&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static WordAnchor fromJSON(const Base::JSON::Value& in);
};

struct WordManifest {
    std::int64_t version = 1;
    Base::UUID exportID;
    WordProjectReference reference;
    std::vector<WordAnchor> anchors;

    // A new manifest for the exported words (in the writer's order), with a random export id and one
    // random anchor id per word. The words are checked first, then the snapshot is taken.
    static WordManifest make(const Session& project, const std::vector<Base::UUID>& trackIDs,
                             const std::vector<TranscriptToken>& tokens);
    // Passes only while the exported tracks, their clips, the media they play and their words are as
    // they were at export. Throws PodcastError with the first failure.
    void validate(const Session& project) const;

    bool operator==(const WordManifest&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static WordManifest fromJSON(const Base::JSON::Value& in);
};

} // namespace PodcastCore
