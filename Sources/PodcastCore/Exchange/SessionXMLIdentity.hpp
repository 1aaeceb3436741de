#pragma once

// The edit state of a session as the exchange XML's fingerprint sees it: everything an outside editor's
// edit list depends on (ids, positions, media, names, words), without what changes while listening and
// mixing (faders, mute and solo, plug-ins, colours, track height, recording and review state). Pure values;
// any thread.

#include "Base/JSONCoding.hpp"
#include "PodcastCore/Editing/EditGroup.hpp"
#include "PodcastCore/Review/GainPoint.hpp"
#include "PodcastCore/Review/TrackTranscript.hpp"
#include "PodcastCore/Session/AudioTimeline.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Transcript/TranscriptRecords.hpp"
#include "PodcastCore/Video/VideoTimeline.hpp"

#include <string>
#include <vector>

namespace PodcastCore {

struct SessionXMLIdentity {
    std::string algorithm = "edit-state-v2";
    std::string title;
    double timebase = 0;
    std::vector<AudioAsset> assets; // by id; no original file, no waveform
    std::vector<Track> tracks;      // stored order; mixer and input state at defaults, clips by id
    VideoTimeline video;            // assets and clips by id, no frame-rate lock
    std::vector<Chapter> chapters;  // by id
    std::vector<EditGroup> groups;  // by id, members sorted
    std::vector<GainPoint> masterAutomation;
    bool detachedAudioLinking = true;               // absent counts as true
    std::vector<TrackTranscript> transcripts;       // by track id
    std::vector<AssetTranscript> sourceTranscripts; // by "ASSET#SOURCETRACK" or "ASSET#source"

    // Never fails; checks nothing.
    explicit SessionXMLIdentity(const Session& session);

    // The twelve keys under their field names; the writer sorts them. Throws Base::JSON::EncodingError
    // for a number that is not finite.
    void toJSON(Base::JSON::Value& out) const;

    // The edited session with the current session's runtime state (mixer, inputs, colours, waveforms,
    // review and delivery records) carried over; never fails. Split halves, whose ids are new, take the
    // colour of the clip whose source range covers theirs.
    static Session preservingRuntime(const Session& from, const Session& in);

    bool operator==(const SessionXMLIdentity&) const = default;
};

// One fingerprint comparison of an import, for the import log.
struct SessionXMLDiagnostic {
    std::string algorithm;
    std::string expected;
    std::string received;
    std::string reason;
    bool matched = false;

    // "XML fingerprint algorithm=… expected=… received=… matched=… reason=…" on one line. Algorithm and
    // received value come from the document: in the line their control characters become "?" and each is
    // cut after 128 characters with "…", so that a document can neither forge nor flood log lines.
    std::string logLine() const;

    bool operator==(const SessionXMLDiagnostic&) const = default;
};

} // namespace PodcastCore
