#pragma once

#include "Base/JSONCoding.hpp"
#include "PodcastCore/Review/AutopilotStageKind.hpp"

#include <cstdint>
#include <set>
#include <string>

namespace PodcastCore {

// The settings with which the autopilot produces an episode. A default-made preset is the built-in
// stereo preset with a new id.
struct ShowPreset {
    Base::UUID id = Base::UUID::random();
    std::string name = "Podcast \xC2\xB7 Stereo";
    std::string locale = "de-DE";
    std::set<AutopilotStageKind> stages{allAutopilotStages.begin(), allAutopilotStages.end()};
    std::int64_t outputChannels = 2;
    double targetLUFS = -16.0;
    double ceilingDBTP = -1.0;
    double voiceLUFS = -23.0;
    double maxVoiceGainDB = 12.0;
    double maxSyncLagSeconds = 2.0;
    double minSyncConfidence = 0.65;
    double maxDriftPPM = 500.0;
    double lowWordConfidence = 0.65;
    bool exportTranscript = true;

    // The built-in mono preset, made anew (with a new id) on every call.
    static ShowPreset mono();

    // Throws PodcastError "Ungültiges Show-Preset." when a field is out of range; NaN always fails.
    void validate() const;

    // Field by field; name and locale under canonical equivalence, doubles numerically (NaN never equal).
    bool operator==(const ShowPreset& other) const;

    void toJSON(Base::JSON::Value& out) const;
    static ShowPreset fromJSON(const Base::JSON::Value& in);
};

} // namespace PodcastCore
