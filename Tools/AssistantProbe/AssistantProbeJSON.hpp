#pragma once

// The probe's JSON form of the assistant's values: steps with their payloads, references, questions,
// outcomes and the context, read and written as assistant-probe prints them. Shared by the probe and the
// tests that replay its scripts.

#include "PodcastCore/Assistant/AssistantCommands.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace AssistantProbeJSON {

using json = nlohmann::ordered_json;
using namespace PodcastCore;

struct ProbeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

json readFile(const std::string& path);

extern const char* const commandCases[assistantCommandCount];
extern const char* const stepCases[24];

const json& field(const json& object, const char* name);
template <class T> std::optional<T> optionalField(const json& object, const char* name) {
    if (!object.is_object() || !object.contains(name) || object.at(name).is_null())
        return std::nullopt;
    return object.at(name).get<T>();
}

template <class T> void put(json& out, const char* name, const std::optional<T>& value) {
    if (value)
        out[name] = *value;
}

json encode(const AssistantTrackRef& ref);
AssistantTrackRef trackRef(const json& in);
json encode(const AssistantCameraRef& ref);
AssistantCameraRef cameraRef(const json& in);
json encode(const AssistantTracks& tracks);
AssistantTracks tracksFrom(const json& in);
json encode(const AssistantOption& option);
AssistantOption optionFrom(const json& in);
json encode(const std::optional<EditRange>& range);
std::optional<EditRange> rangeFrom(const json& object, const char* name);
json uuids(const std::optional<std::vector<Base::UUID>>& ids);
std::optional<std::vector<Base::UUID>> uuidsFrom(const json& object, const char* name);
json settingsJSON(const SpeakerFollowSettings& settings);
SpeakerFollowSettings settingsFrom(const json& in);
json encode(const AssistantExportRequest& r);
AssistantExportRequest exportFrom(const json& in);
json encode(const AssistantSpeakerFollowRequest& r);
AssistantSpeakerFollowRequest speakerFrom(const json& in);
json encode(const PauseSettings& s);
PauseSettings pausesFrom(const json& in);
json encode(const SilenceSettings& s);
SilenceSettings silenceFrom(const json& in);
json encode(const FillerSettings& s);
FillerSettings fillersFrom(const json& in);
json encode(const AssistantStep& step);
AssistantStep stepFrom(const json& in);
std::vector<AssistantStep> stepsFrom(const json& in);
json encode(const std::vector<AssistantStep>& steps);
json encode(const AssistantProposal& p);
json encode(const AssistantQuestion& q);
AssistantContext contextFrom(const json& in);
// One turn of the reader: its outcome with the fields of that case.
json encode(const AssistantOutcome& outcome);

} // namespace AssistantProbeJSON
