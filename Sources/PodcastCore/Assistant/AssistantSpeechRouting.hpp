#pragma once

// Where the assistant's voice goes: spoken on the chosen output, shown as text with a notice, or left
// silent. While a recording runs it speaks only on an output the user marked as headphones; the system's
// default output can never be so marked. Pure values and functions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace PodcastCore {

enum class AssistantSpeechKind { reply, status };

// One output device present on the system.
struct AssistantSpeechDevice {
    std::string uid;
    std::uint32_t id = 0;
    std::string name;
    std::int64_t channels = 0;
    std::vector<std::string> channelNames; // "" where the device gives none
    bool operator==(const AssistantSpeechDevice&) const = default;
};

// The output chosen for speech; an empty uid is the system's default output.
struct AssistantSpeechOutput {
    std::string uid;
    std::string name;
    std::int64_t firstChannel = 0; // zero-based; a negative value assigned later is read as 0

    AssistantSpeechOutput() = default;
    AssistantSpeechOutput(std::string uid, std::string name, std::int64_t firstChannel)
        : uid(std::move(uid)), name(std::move(name)), firstChannel(firstChannel < 0 ? 0 : firstChannel) {}
    bool operator==(const AssistantSpeechOutput&) const = default;

    bool isSystemDefault() const { return uid.empty(); }
    // None for the system default output.
    std::optional<std::string> headphoneKey() const;
    std::string shownName() const;
};

struct AssistantSpeechRoute {
    enum class Kind { speak, textOnly, silent };
    Kind kind = Kind::silent;
    std::uint32_t device = 0;      // speak: 0 with first channel 0 is the system default output
    std::int64_t firstChannel = 0; // speak: never negative
    std::string text;              // textOnly: the notice to show

    static AssistantSpeechRoute speak(std::uint32_t device, std::int64_t firstChannel) {
        return {Kind::speak, device, firstChannel, {}};
    }
    static AssistantSpeechRoute textOnly(std::string text) { return {Kind::textOnly, 0, 0, std::move(text)}; }
    static AssistantSpeechRoute silent() { return {}; }
    bool operator==(const AssistantSpeechRoute&) const = default;
};

namespace AssistantSpeechRouting {

struct Situation {
    bool speechEnabled = false;
    bool statusEnabled = false;
    AssistantSpeechKind kind = AssistantSpeechKind::reply;
    bool voiceTurn = false;
    bool longOrder = false;
    bool probe = false; // the voice test of the settings
    bool panelVisible = true;
    bool listening = false; // the user's turn
    bool recording = false;
    bool operator==(const Situation&) const = default;
};

namespace Notice {
inline constexpr std::string_view recording =
    "Während der Aufnahme spricht der Assistent nur auf einem Ausgang, der "
    "als Kopfhörer markiert ist. Die Antwort steht hier als Text.";
inline constexpr std::string_view recordingStarted =
    "Aufnahme startet: Sprachausgabe gestoppt. Der Ausgang ist nicht als Kopfhörer markiert.";
inline constexpr std::string_view changed = "Das Ausgabegerät hat sich geändert. Sprachausgabe gestoppt.";
std::string missing(std::string_view name);
std::string missingPair(std::int64_t firstChannel, std::string_view name);
std::string lost(std::string_view name);
std::string failed(std::string_view reason);
} // namespace Notice

using HeadphoneKeys = std::unordered_set<std::string>;

// Whether the situation asks for speech at all, before outputs are looked at.
bool wanted(const Situation& situation);
// devices: the first with the output's uid wins; not consulted for the system default output.
AssistantSpeechRoute route(const Situation& situation, const AssistantSpeechOutput& output,
                           const std::vector<AssistantSpeechDevice>& devices,
                           const HeadphoneKeys& headphones);
bool mayKeepSpeaking(const AssistantSpeechOutput& output, const HeadphoneKeys& headphones);
// "uid" for first channel 0, else "uid#n".
std::string headphoneKey(std::string_view uid, std::int64_t firstChannel);
// "Ausgang 1/2", or "Ausgang 3" when no second channel follows; one-based.
std::string pairTitle(std::int64_t firstChannel, std::int64_t channels);

} // namespace AssistantSpeechRouting

} // namespace PodcastCore
