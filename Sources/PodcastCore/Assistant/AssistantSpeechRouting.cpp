/*
 * Picks the route for a piece of assistant speech and builds the German notices shown in its
 * place. route goes from the situation to the chosen device, then to its channels, and last to a
 * running recording, and the first test that fails settles the answer. Headphone marks are
 * compared as string keys built from uid and first channel, so a set of marks must hold keys in
 * the form headphoneKey gives. No state is kept between calls.
 */
#include "PodcastCore/Assistant/AssistantSpeechRouting.hpp"

#include <climits>

namespace PodcastCore {

namespace {
// A negative first channel assigned after construction is read as 0, so speak never carries one.
std::int64_t channelOf(const AssistantSpeechOutput& output) {
    return output.firstChannel < 0 ? 0 : output.firstChannel;
}
} // namespace

std::optional<std::string> AssistantSpeechOutput::headphoneKey() const {
    if (isSystemDefault())
        return std::nullopt;
    return AssistantSpeechRouting::headphoneKey(uid, channelOf(*this));
}

std::string AssistantSpeechOutput::shownName() const {
    if (isSystemDefault())
        return "Standard-Ausgang des Systems";
    return name.empty() ? "Das gewählte Ausgabegerät" : name;
}

namespace AssistantSpeechRouting {

namespace Notice {
std::string missing(std::string_view name) {
    return "„" + std::string(name) + "“ ist nicht verbunden. Der Assistent zeigt nur Text.";
}
std::string missingPair(std::int64_t firstChannel, std::string_view name) {
    // The first channel is zero-based, the title one-based: 2 gives a count of 4 and so "Ausgang
    // 3/4".
    const std::int64_t first = firstChannel < 0 ? 0 : firstChannel;
    // first + 2 as the channel count, so the title always names a pair; saturated against overflow
    const std::int64_t channels = first > INT64_MAX - 2 ? INT64_MAX : first + 2;
    return pairTitle(first, channels) + " gibt es an „" + std::string(name) +
           "“ nicht. Der Assistent zeigt nur Text.";
}
std::string lost(std::string_view name) {
    return "„" + std::string(name) +
           "“ ist nicht mehr verbunden. Sprachausgabe gestoppt, der Assistent zeigt nur Text.";
}
std::string failed(std::string_view reason) {
    return "Sprachausgabe: " + std::string(reason);
}
} // namespace Notice

bool wanted(const Situation& s) {
    // A probe or a voice turn is enough for either kind; outside them a status needs both its
    // setting and a long order, and a reply stays unspoken.
    return s.speechEnabled && (s.probe || s.voiceTurn ||
                               (s.kind == AssistantSpeechKind::status && s.statusEnabled && s.longOrder));
}

AssistantSpeechRoute route(const Situation& s, const AssistantSpeechOutput& output,
                           const std::vector<AssistantSpeechDevice>& devices,
                           const HeadphoneKeys& headphones) {
    // The user's turn outranks everything, a probe included.
    if (!s.speechEnabled || s.listening || !wanted(s))
        return AssistantSpeechRoute::silent();
    // A hidden panel silences replies, but not status messages or a probe.
    if (s.kind == AssistantSpeechKind::reply && !s.probe && !s.panelVisible)
        return AssistantSpeechRoute::silent();
    if (output.isSystemDefault()) {
        if (s.recording)
            return AssistantSpeechRoute::textOnly(std::string(Notice::recording));
        return AssistantSpeechRoute::speak(0, 0);
    }
    const AssistantSpeechDevice* device = nullptr;
    for (const auto& candidate : devices)
        if (candidate.uid == output.uid) {
            device = &candidate;
            break;
        }
    if (device == nullptr)
        return AssistantSpeechRoute::textOnly(Notice::missing(output.shownName()));
    const std::int64_t first = channelOf(output);
    // With 2 channels, first channel 1 still passes and 2 is refused.
    if (device->channels <= 0 || first >= device->channels)
        return AssistantSpeechRoute::textOnly(Notice::missingPair(first, device->name));
    // Checked last, so a missing device or channel is reported as such even while recording.
    if (!s.recording || mayKeepSpeaking(output, headphones))
        return AssistantSpeechRoute::speak(device->id, first);
    return AssistantSpeechRoute::textOnly(std::string(Notice::recording));
}

bool mayKeepSpeaking(const AssistantSpeechOutput& output, const HeadphoneKeys& headphones) {
    const auto key = output.headphoneKey();
    // The system default has no key and fails here whatever the set holds.
    return key && headphones.contains(*key);
}

std::string headphoneKey(std::string_view uid, std::int64_t firstChannel) {
    if (firstChannel <= 0)
        return std::string(uid);
    return std::string(uid) + "#" + std::to_string(firstChannel);
}

std::string pairTitle(std::int64_t firstChannel, std::int64_t channels) {
    // Unsigned, so the one-based numbers of the largest first channel do not overflow.
    const std::uint64_t first = firstChannel < 0 ? 0 : static_cast<std::uint64_t>(firstChannel);
    std::string out = "Ausgang " + std::to_string(first + 1);
    // The count is tested for being positive before the cast, because a negative one would turn
    // into a huge unsigned number. First channel 2 of 3 gives "Ausgang 3", of 4 "Ausgang 3/4".
    if (channels > 0 && first + 1 < static_cast<std::uint64_t>(channels))
        out += "/" + std::to_string(first + 2);
    return out;
}

} // namespace AssistantSpeechRouting

} // namespace PodcastCore
