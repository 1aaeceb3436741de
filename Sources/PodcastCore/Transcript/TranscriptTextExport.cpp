/*
 * Turns the selected transcript into plain text in one pass: the selection supplies tokens and
 * speaker names, and each paragraph range becomes a heading taken from its first token, followed
 * by its words joined with single spaces.
 */
#include "PodcastCore/Transcript/TranscriptTextExport.hpp"

#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Transcript/TranscriptExportOrder.hpp"

#include <cstdio>

namespace PodcastCore::TranscriptTextExport {

namespace {

// Fractions are cut, not rounded: frame 72,047 gives 00:00:01.500. Negative frames count as 0, and
// hours may grow past two digits.
std::string timestamp(std::int64_t frame) {
    long long f = frame < 0 ? 0 : frame;
    char text[64];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", f / 172800000, (f / 2880000) % 60,
                  (f / 48000) % 60, (f / 48) % 1000);
    return text;
}

} // namespace

std::string document(const Session& project, const std::optional<Base::UUID>& trackID) {
    auto selection = TranscriptExportOrder::select(project, trackID);
    const auto& tokens = selection.tokens;
    if (tokens.empty())
        throw PodcastError("Für diese Auswahl ist kein Transkript vorhanden.");

    std::string text =
        project.title + "\n\nTranskript · " + selection.requestedTrackName.value_or("Alle Sprecher");
    // Ranges are half-open, and `begin` is read before the inner loop, so each must hold at least
    // one token.
    for (auto [begin, end] : TranscriptExportOrder::paragraphs(tokens)) {
        const TranscriptToken& first = tokens[begin];
        auto name = selection.names.find(first.trackID);
        text += "\n\n[" + timestamp(first.start) + "] " +
                (name != selection.names.end() ? name->second : std::string("Sprecher")) + "\n";
        for (std::size_t i = begin; i < end; ++i) {
            if (i > begin)
                text += ' ';
            text += tokens[i].text;
        }
    }
    text += '\n';
    return text;
}

} // namespace PodcastCore::TranscriptTextExport
