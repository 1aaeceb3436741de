#pragma once

// The autopilot's transcript of one whole track (Session.transcripts). Word times are in the track's own
// time, before any synchronisation moved it.

#include "Base/JSONCoding.hpp"
#include "Base/UUID.hpp"
#include "PodcastCore/Transcript/TranscriptRecords.hpp"

#include <string>
#include <vector>

namespace PodcastCore {

struct TrackTranscript {
    Base::UUID trackID;
    std::string speaker;
    std::string engine;
    bool usesCloud = false;
    std::string locale;
    std::vector<TranscriptWord> words; // in the order the engine delivered them

    // The memberwise initialiser in its documented argument order (usesCloud last).
    static TrackTranscript make(Base::UUID trackID, std::string speaker, std::string engine,
                                std::string locale, std::vector<TranscriptWord> words, bool usesCloud);

    const Base::UUID& id() const { return trackID; }

    bool operator==(const TrackTranscript&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static TrackTranscript fromJSON(const Base::JSON::Value& in);
};

} // namespace PodcastCore
