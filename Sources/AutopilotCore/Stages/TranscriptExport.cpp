/*
 * Builds the text and subtitle exports from one list that merges the words of the session's tracks
 * by start time. Both exports take that list from orderedWords and write one line or one cue per
 * entry, so they agree on the order. Nothing is kept between calls.
 */
#include "AutopilotCore/Stages/TranscriptExport.hpp"

#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/Session/TimeBase.hpp"
#include "PodcastCore/Transcript/TranscriptEditing.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace AutopilotCore::TranscriptExport {

using namespace PodcastCore;

namespace {

struct Entry {
    // Borrowed from the session's track, so an entry must not outlive the session it was read
    // from.
    const std::string* speaker;
    std::string text;
    EditRange range;
};

std::vector<Entry> orderedWords(const Session& session) {
    std::vector<Entry> entries;
    for (const auto& track : session.tracks)
        for (auto& token : TranscriptEdits::tokens(session, track.id))
            entries.push_back(Entry{&track.name, std::move(token.text), EditRange(token.start, token.end)});
    // Only the start orders: equal starts keep track order, then token order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.range.lower < b.range.lower; });
    return entries;
}

} // namespace

std::string srtTime(std::int64_t frames) {
    // Rounded in doubles as written (halves away from zero), so that 24 frames give 1 ms.
    long long ms = std::llround(static_cast<double>(frames) / 48000.0 * 1000.0);
    // A word that starts before zero is shown at zero, as a cue time has no sign.
    if (ms < 0)
        ms = 0;
    char out[64];
    // Hours have no modulo: 175,752,000 frames are 3,661,500 ms and give "01:01:01,500".
    std::snprintf(out, sizeof out, "%02lld:%02lld:%02lld,%03lld", ms / 3600000, (ms / 60000) % 60,
                  (ms / 1000) % 60, ms % 1000);
    return out;
}

std::string text(const Session& session) {
    const auto entries = orderedWords(session);
    if (entries.empty())
        return "\n";
    std::string out;
    for (const auto& e : entries)
        out += "[" + clock(e.range.lower) + "] " + *e.speaker + ": " + e.text + "\n";
    return out;
}

std::string srt(const Session& session) {
    const auto entries = orderedWords(session);
    std::string out;
    // Cues are numbered from 1. Words spoken at once by two speakers stay separate cues whose
    // times overlap.
    for (size_t k = 0; k < entries.size(); ++k) {
        const auto& e = entries[k];
        if (k > 0)
            out += "\n";
        out += std::to_string(k + 1) + "\n" + srtTime(e.range.lower) + " --> " + srtTime(e.range.upper) +
               "\n" + *e.speaker + ": " + e.text + "\n";
    }
    return out;
}

} // namespace AutopilotCore::TranscriptExport
