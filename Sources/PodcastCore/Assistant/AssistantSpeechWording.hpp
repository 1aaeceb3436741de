#pragma once

// The spoken form of the assistant's texts. So far: lists in running text.

#include <string>
#include <string_view>
#include <vector>

namespace PodcastCore::AssistantSpeechWording {

// "" for no items, the item for one, else "A, B oder C" with the joiner before the last item.
std::string listed(const std::vector<std::string>& items, std::string_view joiner);

} // namespace PodcastCore::AssistantSpeechWording
