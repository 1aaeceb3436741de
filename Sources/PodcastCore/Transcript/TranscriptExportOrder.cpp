/*
 * Turns a session into the word list the exports print. select gathers the words track by track
 * and sorts them into one list; paragraphs then splits such a list into index ranges. Those ranges
 * fit only the token order they were computed from, so the list must not be reordered in between.
 */
#include "PodcastCore/Transcript/TranscriptExportOrder.hpp"

#include "PodcastCore/Transcript/TranscriptEditing.hpp"

#include <algorithm>
#include <numeric>

namespace PodcastCore::TranscriptExportOrder {

namespace {
constexpr std::int64_t paragraphGap = 72000; // 1.5 s
constexpr std::size_t paragraphWords = 100;
} // namespace

Selection select(const Session& project, const std::optional<Base::UUID>& trackID) {
    Selection s;
    std::map<Base::UUID, std::size_t> order;
    for (const auto& track : std::as_const(project.tracks)) {
        // Filled before the filter, so an unknown trackID still yields the names while trackIDs,
        // tokens and requestedTrackName stay empty.
        s.names.emplace(track.id, track.name);
        if (trackID && track.id != *trackID)
            continue;
        // A repeated track id keeps its first position and is listed once; otherwise its words
        // would be collected twice below.
        if (order.emplace(track.id, order.size()).second)
            s.trackIDs.push_back(track.id);
    }
    if (trackID) {
        auto found = s.names.find(*trackID);
        if (found != s.names.end())
            s.requestedTrackName = found->second;
    }

    std::vector<TranscriptToken> tokens;
    for (const auto& id : s.trackIDs) {
        auto words = TranscriptEdits::tokens(project, id);
        tokens.insert(tokens.end(), std::make_move_iterator(words.begin()),
                      std::make_move_iterator(words.end()));
    }
    // The sort keys are computed once per token because id() builds a new string on each call.
    // Indices are sorted rather than tokens, so both key arrays stay aligned, and tokens are moved
    // out only after the last comparison.
    std::vector<std::size_t> position(tokens.size());
    std::vector<std::string> ids(tokens.size());
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        position[i] = order.at(tokens[i].trackID);
        ids[i] = tokens[i].id();
    }
    std::vector<std::size_t> sorted(tokens.size());
    std::iota(sorted.begin(), sorted.end(), std::size_t{0});
    std::stable_sort(sorted.begin(), sorted.end(), [&](std::size_t a, std::size_t b) {
        if (tokens[a].start != tokens[b].start)
            return tokens[a].start < tokens[b].start;
        if (position[a] != position[b])
            return position[a] < position[b];
        return ids[a] < ids[b];
    });
    s.tokens.reserve(tokens.size());
    for (std::size_t index : sorted)
        s.tokens.push_back(std::move(tokens[index]));
    return s;
}

std::vector<std::pair<std::size_t, std::size_t>> paragraphs(const std::vector<TranscriptToken>& tokens) {
    std::vector<std::pair<std::size_t, std::size_t>> result;
    std::size_t begin = 0;
    // The extra pass at i == size reads no token and closes the last paragraph; an empty list
    // never enters the loop.
    for (std::size_t i = 1; i <= tokens.size(); ++i) {
        if (i < tokens.size()) {
            const TranscriptToken& token = tokens[i];
            const TranscriptToken& last = tokens[i - 1];
            std::int64_t gap = 0;
            bool overflow = __builtin_sub_overflow(token.start, last.end, &gap);
            // With begin 0, word 99 still joins and word 100 starts anew. A gap of 72000 joins,
            // 72001 splits; overlapping words have a negative gap and join.
            if (token.trackID == last.trackID && token.clipID == last.clipID && !overflow &&
                gap <= paragraphGap && i - begin < paragraphWords)
                continue;
        }
        if (i > begin)
            result.emplace_back(begin, i);
        begin = i;
    }
    return result;
}

} // namespace PodcastCore::TranscriptExportOrder
