/*
 * Turns a measurement into a JSON object and rebuilds it field by field. saved() and measurement()
 * mirror each other and share the key names, so a field added to one has to be added to the other.
 * Ranges travel as pairs of lower and upper bound through the two ranges() overloads, and what a
 * track may lack, its voice or a doubt's core, is written so that its absence can be read back.
 */
#pragma once

// A filler measurement as JSON and back, so that plans can be made again from what was measured once (a
// whisper measurement of the corpus takes minutes). No video and nothing locked: the corpora have neither.

#include "PodcastCore/Cleanup/FillerPlan.hpp"

#include <nlohmann/json.hpp>

namespace SavedMeasurement {

using nlohmann::json;

inline json ranges(const std::vector<PodcastCore::EditRange>& rs) {
    // Made an array from the start, so that an empty list is written as [] and not as null.
    json out = json::array();
    for (const auto& r : rs)
        out.push_back({r.lower, r.upper});
    return out;
}

// The bounds are read as 64-bit integers, so long positions lose nothing: [[0,480],[960,1440]]
// gives two ranges.
inline std::vector<PodcastCore::EditRange> ranges(const json& j) {
    std::vector<PodcastCore::EditRange> out;
    for (const auto& r : j)
        out.emplace_back(r[0].get<std::int64_t>(), r[1].get<std::int64_t>());
    return out;
}

inline json saved(const PodcastCore::FillerMeasurement& m) {
    json tracks = json::array();
    for (const auto& t : m.tracks) {
        json doubts = json::array();
        // A doubt without a core gets null in its place, which measurement() tests for before it
        // reads the bounds.
        for (const auto& d : t.doubts)
            doubts.push_back({{"span", {d.span.lower, d.span.upper}},
                              {"core", d.core ? json{d.core->lower, d.core->upper} : json()}});
        json track = {{"id", t.id.text()},       {"name", t.name},       {"levels", t.levels},
                      {"coverage", ranges(t.coverage)}, {"words", ranges(t.words)}, {"tails", ranges(t.tails)},
                      {"doubts", doubts}};
        // A track without a voice gets no "voice" key at all; the reader goes by the key's
        // presence, so an empty voice and a lacking one stay different.
        if (t.voice)
            track["voice"] = {{"f0", t.voice->f0}, {"aperiodicity", t.voice->aperiodicity}, {"flux", t.voice->flux}};
        tracks.push_back(track);
    }
    return {{"origin", m.origin},
            {"end", m.end},
            {"block_frames", m.blockFrames},
            {"range", {m.range.lower, m.range.upper}},
            {"words_kind", static_cast<int>(m.words.kind)},
            {"words_reason", m.words.reason},
            {"tracks", tracks}};
}

inline PodcastCore::FillerMeasurement measurement(const json& j) {
    PodcastCore::FillerMeasurement m;
    m.origin = j["origin"];
    m.end = j["end"];
    m.blockFrames = j["block_frames"];
    m.range = PodcastCore::EditRange(j["range"][0].get<std::int64_t>(), j["range"][1].get<std::int64_t>());
    // The kind is stored as its number, so reordering the enum's values would change what files
    // already saved mean.
    m.words.kind = static_cast<PodcastCore::FillerMeasurement::Words::Kind>(j["words_kind"].get<int>());
    m.words.reason = j["words_reason"];
    for (const auto& jt : j["tracks"]) {
        PodcastCore::FillerMeasurement::Track t;
        // The id has to come back unchanged, as a plan's candidates are matched to their tracks by
        // it.
        t.id = *Base::UUID::parse(jt["id"].get<std::string>());
        t.name = jt["name"];
        // A float widened to JSON's double and narrowed again is the same float, so finite levels
        // survive exactly.
        t.levels = jt["levels"].get<std::vector<float>>();
        t.coverage = ranges(jt["coverage"]);
        t.words = ranges(jt["words"]);
        t.tails = ranges(jt["tails"]);
        for (const auto& d : jt["doubts"]) {
            PodcastCore::FillerMeasurement::Track::Doubt doubt;
            doubt.span = PodcastCore::EditRange(d["span"][0].get<std::int64_t>(), d["span"][1].get<std::int64_t>());
            if (!d["core"].is_null())
                doubt.core = PodcastCore::EditRange(d["core"][0].get<std::int64_t>(), d["core"][1].get<std::int64_t>());
            t.doubts.push_back(doubt);
        }
        if (jt.contains("voice"))
            t.voice = PodcastCore::FillerMeasurement::Voice{jt["voice"]["f0"].get<std::vector<float>>(),
                                                            jt["voice"]["aperiodicity"].get<std::vector<float>>(),
                                                            jt["voice"]["flux"].get<std::vector<float>>()};
        m.tracks.push_back(std::move(t));
    }
    return m;
}

} // namespace SavedMeasurement
