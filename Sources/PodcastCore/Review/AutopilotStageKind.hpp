#pragma once

#include "Base/JSONCoding.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace PodcastCore {

// The five autopilot stages in the fixed order in which they run and are listed.
enum class AutopilotStageKind { sync, transcription, leveling, normalization, export_ };

inline constexpr std::array<AutopilotStageKind, 5> allAutopilotStages{
    AutopilotStageKind::sync, AutopilotStageKind::transcription, AutopilotStageKind::leveling,
    AutopilotStageKind::normalization, AutopilotStageKind::export_};

// The German label of the stage in the studio.
std::string_view title(AutopilotStageKind stage);

} // namespace PodcastCore

template <> struct Base::JSON::EnumNames<PodcastCore::AutopilotStageKind> {
    static constexpr std::pair<PodcastCore::AutopilotStageKind, std::string_view> table[] = {
        {PodcastCore::AutopilotStageKind::sync, "sync"},
        {PodcastCore::AutopilotStageKind::transcription, "transcription"},
        {PodcastCore::AutopilotStageKind::leveling, "leveling"},
        {PodcastCore::AutopilotStageKind::normalization, "normalization"},
        {PodcastCore::AutopilotStageKind::export_, "export"},
    };
};
