// Speaker-follow orders: the word test is in; the reading of links and values joins with its reader.

#include "PodcastCore/Assistant/AssistantInterpreterReading.hpp"

namespace PodcastCore::AssistantInterpreter {

bool isSpeakerFollow(const Clause& clause) {
    static const std::vector<std::vector<std::string_view>> pairs = {
        {"folgt", "audio"},    {"follows", "audio"},  {"kamera", "folgt"}, {"camera", "follows"},
        {"speaker", "follow"}, {"follow", "speaker"}, {"camera", "cuts"}};
    for (const auto& pair : pairs)
        if (clause.phrase(pair))
            return true;
    if (clause.has(Words::speakerFollow()) || clause.stem(Words::interjections()))
        return true;
    if (clause.has(Words::dominance()) && decibels(clause, {}, false))
        return true;
    const auto& t = clause.tokens;
    for (std::size_t i = 0; i < t.size(); ++i)
        if (t[i].kind == Token::Kind::word && Words::wide().contains(t[i].key) &&
            (i == 0 || !Words::trackWords().contains(t[i - 1].key)))
            return true;
    return false;
}

ClauseResult buildSpeakerFollow(const Clause&, const AssistantContext&) {
    return {};
}

std::optional<std::vector<AssistantStep>> combineSpeaker(const std::vector<AssistantStep>&,
                                                         const std::vector<AssistantStep>&) {
    return std::nullopt;
}

} // namespace PodcastCore::AssistantInterpreter
