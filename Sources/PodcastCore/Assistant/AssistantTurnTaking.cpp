#include "PodcastCore/Assistant/AssistantTurnTaking.hpp"

#include "PodcastCore/Assistant/AssistantInterpreter.hpp"

#include <initializer_list>
#include <string_view>

namespace PodcastCore {

namespace {

AssistantInterruption::KeySet keys(std::initializer_list<std::string_view> entries) {
    AssistantInterruption::KeySet out;
    for (std::string_view entry : entries)
        out.insert(assistantKeyForm(entry));
    return out;
}

} // namespace

const AssistantInterruption::KeySet& AssistantInterruption::stopWords() {
    static const KeySet words = keys({"stopp", "stop", "halt", "ruhe", "still", "psst", "pst", "schweig",
                                      "genug", "quiet", "silence", "enough", "hush"});
    return words;
}

} // namespace PodcastCore
