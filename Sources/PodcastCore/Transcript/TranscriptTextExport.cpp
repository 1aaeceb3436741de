#include "PodcastCore/Transcript/TranscriptTextExport.hpp"

#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Transcript/TranscriptEditing.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace PodcastCore::TranscriptTextExport {

namespace {

constexpr std::int64_t paragraphGap = 72000; // 1.5 s
constexpr std::size_t paragraphWords = 100;

std::string timestamp(std::int64_t frame) {
    long long f = frame < 0 ? 0 : frame;
    char text[64];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", f / 172800000, (f / 2880000) % 60,
                  (f / 48000) % 60, (f / 48) % 1000);
    return text;
}

} // namespace

std::string document(const Session& project, const std::optional<Base::UUID>& trackID) {
    std::map<Base::UUID, std::string> names;
    std::map<Base::UUID, std::size_t> order;
    std::vector<const Track*> selected;
    for (const auto& track : project.tracks) {
        if (trackID && track.id != *trackID)
            continue;
        selected.push_back(&track);
        names.emplace(track.id, track.name);
        order.emplace(track.id, order.size());
    }

    std::vector<TranscriptToken> tokens;
    for (const Track* track : selected) {
        auto words = TranscriptEdits::tokens(project, track->id);
        tokens.insert(tokens.end(), std::make_move_iterator(words.begin()),
                      std::make_move_iterator(words.end()));
    }
    // By start; at equal starts one track's words by id, different tracks by their place in the selection.
    std::vector<std::size_t> position(tokens.size());
    for (std::size_t i = 0; i < tokens.size(); ++i)
        position[i] = order.at(tokens[i].trackID);
    std::vector<std::size_t> sorted(tokens.size());
    for (std::size_t i = 0; i < sorted.size(); ++i)
        sorted[i] = i;
    std::vector<std::string> ids(tokens.size());
    for (std::size_t i = 0; i < tokens.size(); ++i)
        ids[i] = tokens[i].id();
    std::stable_sort(sorted.begin(), sorted.end(), [&](std::size_t a, std::size_t b) {
        if (tokens[a].start != tokens[b].start)
            return tokens[a].start < tokens[b].start;
        if (position[a] != position[b])
            return position[a] < position[b];
        return ids[a] < ids[b];
    });
    if (tokens.empty())
        throw PodcastError("Für diese Auswahl ist kein Transkript vorhanden.");

    std::string selectionLine = "Transkript · ";
    auto requested = trackID ? names.find(*trackID) : names.end();
    selectionLine += requested != names.end() ? requested->second : std::string("Alle Sprecher");
    std::vector<std::string> blocks{project.title, selectionLine};

    std::vector<const TranscriptToken*> paragraph;
    auto flush = [&] {
        if (paragraph.empty())
            return;
        const TranscriptToken& first = *paragraph.front();
        auto name = names.find(first.trackID);
        std::string block = "[" + timestamp(first.start) + "] " +
                            (name != names.end() ? name->second : std::string("Sprecher")) + "\n";
        for (std::size_t i = 0; i < paragraph.size(); ++i) {
            if (i > 0)
                block += ' ';
            block += paragraph[i]->text;
        }
        blocks.push_back(std::move(block));
        paragraph.clear();
    };
    for (std::size_t index : sorted) {
        const TranscriptToken& token = tokens[index];
        if (!paragraph.empty()) {
            const TranscriptToken& last = *paragraph.back();
            std::int64_t gap = 0;
            bool overflow = __builtin_sub_overflow(token.start, last.end, &gap);
            if (token.trackID != last.trackID || token.clipID != last.clipID || overflow ||
                gap > paragraphGap || paragraph.size() >= paragraphWords)
                flush();
        }
        paragraph.push_back(&token);
    }
    flush();

    std::string text;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (i > 0)
            text += "\n\n";
        text += blocks[i];
    }
    text += '\n';
    return text;
}

} // namespace PodcastCore::TranscriptTextExport
