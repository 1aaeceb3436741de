#pragma once

// The round-trip manifest carried inside a Word edit file: a snapshot of the exported tracks, their clips,
// the assets those clips play and every exported word.

#include "Base/JSONCoding.hpp"
#include "Base/UUID.hpp"
#include "PodcastCore/Transcript/TranscriptRecords.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace PodcastCore {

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

    bool operator==(const WordManifest&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static WordManifest fromJSON(const Base::JSON::Value& in);
};

} // namespace PodcastCore
