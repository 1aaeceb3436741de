/*
 * Gives each autopilot stage its fixed label through a switch without a default; a value outside
 * the five enumerators falls through to an empty view.
 */
#include "PodcastCore/Review/AutopilotStageKind.hpp"

namespace PodcastCore {

std::string_view title(AutopilotStageKind stage) {
    switch (stage) {
    case AutopilotStageKind::sync:
        return "Import / Sync";
    case AutopilotStageKind::transcription:
        return "Lokales Transkript";
    case AutopilotStageKind::leveling:
        return "Sprecher angleichen";
    case AutopilotStageKind::normalization:
        return "Lautheit / True Peak";
    case AutopilotStageKind::export_:
        return "Export";
    }
    return {};
}

} // namespace PodcastCore
