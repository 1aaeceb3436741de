/*
 * Builds a track transcript from its parts and converts it to and from JSON under matching keys.
 * No content is checked on the way, neither word times nor empty texts.
 */
#include "PodcastCore/Review/TrackTranscript.hpp"

namespace PodcastCore {

using namespace Base::JSON;

// Speaker, engine and locale are neighbouring strings, so swapped arguments still compile.
// Assigning by field name keeps the result right although usesCloud comes last here but before
// locale in the struct.
TrackTranscript TrackTranscript::make(Base::UUID trackID, std::string speaker, std::string engine,
                                      std::string locale, std::vector<TranscriptWord> words, bool usesCloud) {
    TrackTranscript t;
    t.trackID = trackID;
    t.speaker = std::move(speaker);
    t.engine = std::move(engine);
    t.usesCloud = usesCloud;
    t.locale = std::move(locale);
    t.words = std::move(words);
    return t;
}

void TrackTranscript::toJSON(Value& out) const {
    setObject(out);
    put(out, "trackID", trackID);
    put(out, "speaker", speaker);
    put(out, "engine", engine);
    put(out, "usesCloud", usesCloud);
    put(out, "locale", locale);
    put(out, "words", words);
}

TrackTranscript TrackTranscript::fromJSON(const Value& in) {
    requireObject(in);
    TrackTranscript t;
    // The track's id is the transcript's only identity, as id() returns it; no separate id is
    // stored.
    t.trackID = required<Base::UUID>(in, "trackID");
    t.speaker = required<std::string>(in, "speaker");
    t.engine = required<std::string>(in, "engine");
    t.usesCloud = required<bool>(in, "usesCloud");
    t.locale = required<std::string>(in, "locale");
    t.words = required<std::vector<TranscriptWord>>(in, "words");
    return t;
}

} // namespace PodcastCore
