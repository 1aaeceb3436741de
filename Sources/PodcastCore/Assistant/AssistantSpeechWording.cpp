#include "PodcastCore/Assistant/AssistantSpeechWording.hpp"

namespace PodcastCore::AssistantSpeechWording {

std::string listed(const std::vector<std::string>& items, std::string_view joiner) {
    if (items.empty())
        return {};
    if (items.size() == 1)
        return items.front();
    std::string out;
    for (std::size_t i = 0; i + 1 < items.size(); ++i) {
        if (i > 0)
            out += ", ";
        out += items[i];
    }
    out += ' ';
    out += joiner;
    out += ' ';
    out += items.back();
    return out;
}

} // namespace PodcastCore::AssistantSpeechWording
