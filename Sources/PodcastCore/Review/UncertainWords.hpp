#pragma once

// Which recognised words the review calls uncertain, and how they become review rows: one threshold per
// language and recognition model (measured on speech with a known script, see README.md "Uncertain words"),
// used by the autopilot's and the transcription runs' "Unsicher erkannt" rows and by the transcript panel's
// colouring alike; a track's uncertain words close in time share one row.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace PodcastCore {

struct Session;
struct TranscriptToken;

namespace UncertainWords {

inline constexpr const char* rowPrefix = "Unsicher erkannt: ";
// Uncertain words of one track with at most this many seconds between one's end and the next one's start
// share a row.
inline constexpr double rowGapSeconds = 30;
// Words a row names before it ends with " …".
inline constexpr std::size_t rowWords = 8;

// The model key of an engine's transcript: "whisper-tiny", "whisper-base" … from the engine text that names
// it ("whisper.cpp · base · On-Device"), "pocketsphinx", or empty when the text names none.
std::string model(const std::string& engine);

// A word is uncertain when its confidence lies below this: the table's entry for the locale's language and
// the model, else the language's row for any model, else the default 0.65.
double below(const std::string& locale, const std::string& model);

// The threshold for a token of the session: that of the transcript it came from (its asset's source transcript
// of its track, else the track's autopilot transcript), the default where none is found.
double below(const Session& session, const TranscriptToken& token);

struct Row {
    std::size_t first = 0; // index of the row's earliest uncertain word
    std::int64_t start = 0;
    std::int64_t end = 0;  // the latest end of its words
    std::string message;   // "Unsicher erkannt: w1 w2 …", the uncertain words by time
};

// The rows of one track's words (anything with start, end and text), given which are uncertain, at 48 kHz.
template <typename Word>
std::vector<Row> rows(const std::vector<Word>& words, const std::vector<bool>& uncertain) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < words.size() && i < uncertain.size(); ++i)
        if (uncertain[i])
            order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return words[a].start < words[b].start; });
    std::vector<Row> out;
    std::size_t named = 0;
    for (const std::size_t i : order) {
        const auto& w = words[i];
        if (out.empty() || static_cast<double>(w.start - out.back().end) > rowGapSeconds * 48000) {
            out.push_back({i, w.start, w.end, rowPrefix});
            named = 0;
        } else if (named == rowWords) {
            out.back().message += " …";
        }
        if (named < rowWords)
            out.back().message += (named > 0 ? " " : "") + w.text;
        ++named;
        out.back().end = std::max(out.back().end, w.end);
    }
    return out;
}

} // namespace UncertainWords

} // namespace PodcastCore
