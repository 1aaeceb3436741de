/*
 * Builds the mono variant of the default settings and checks, compares, writes and reads presets
 * as JSON. Decoding does no range check, so a preset from fromJSON may hold values out of range
 * until validate() is called on it. The comparison and both JSON methods name the fields by hand;
 * a new field has to be added to all three, and to validate() if it has limits.
 */
#include "PodcastCore/Review/ShowPreset.hpp"

#include "Base/Unicode.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <cmath>

namespace PodcastCore {

using namespace Base::JSON;

namespace {
// Inclusive bounds; false for NaN and infinities.
bool within(double value, double low, double high) {
    return std::isfinite(value) && value >= low && value <= high;
}

// Lets a name typed with a single "ü" equal one stored as "u" plus a combining diaeresis. The
// plain comparison comes first, so identical bytes skip the normalisation.
bool canonicallyEqual(const std::string& a, const std::string& b) {
    return a == b || Base::Unicode::nfc(a) == Base::Unicode::nfc(b);
}
} // namespace

ShowPreset ShowPreset::mono() {
    // Starts from the stereo defaults, so what isn't set below, such as the -1.0 ceiling and the
    // full set of stages, follows any change made in the header.
    ShowPreset preset;
    preset.name = "Podcast \xC2\xB7 Mono";
    preset.outputChannels = 1;
    preset.targetLUFS = -19.0;
    return preset;
}

void ShowPreset::validate() const {
    // The text limits count bytes, not characters: "Podcast · Mono" has 14 characters but 15
    // bytes. Empty texts pass, and so do the bounds themselves, so a targetLUFS of -30 is accepted
    // and -30.1 is not. The id, the stages and exportTranscript are not checked.
    bool ok = name.size() <= 500 && locale.size() <= 40 && (outputChannels == 1 || outputChannels == 2) &&
              within(targetLUFS, -30, -10) && within(ceilingDBTP, -6, -0.5) && within(voiceLUFS, -35, -15) &&
              within(maxVoiceGainDB, 0, 18) && within(maxSyncLagSeconds, 0.05, 5) &&
              within(minSyncConfidence, 0.3, 0.99) && within(maxDriftPPM, 0, 5000) &&
              within(lowWordConfidence, 0, 1);
    if (!ok)
        throw PodcastError("Ungültiges Show-Preset.");
}

// The id takes part, so the results of two mono() calls differ although their settings agree.
bool ShowPreset::operator==(const ShowPreset& other) const {
    return id == other.id && canonicallyEqual(name, other.name) && canonicallyEqual(locale, other.locale) &&
           stages == other.stages && outputChannels == other.outputChannels &&
           targetLUFS == other.targetLUFS && ceilingDBTP == other.ceilingDBTP &&
           voiceLUFS == other.voiceLUFS && maxVoiceGainDB == other.maxVoiceGainDB &&
           maxSyncLagSeconds == other.maxSyncLagSeconds && minSyncConfidence == other.minSyncConfidence &&
           maxDriftPPM == other.maxDriftPPM && lowWordConfidence == other.lowWordConfidence &&
           exportTranscript == other.exportTranscript;
}

void ShowPreset::toJSON(Value& out) const {
    setObject(out);
    put(out, "id", id);
    put(out, "name", name);
    put(out, "locale", locale);
    put(out, "stages", stages);
    put(out, "outputChannels", outputChannels);
    put(out, "targetLUFS", targetLUFS);
    put(out, "ceilingDBTP", ceilingDBTP);
    put(out, "voiceLUFS", voiceLUFS);
    put(out, "maxVoiceGainDB", maxVoiceGainDB);
    put(out, "maxSyncLagSeconds", maxSyncLagSeconds);
    put(out, "minSyncConfidence", minSyncConfidence);
    put(out, "maxDriftPPM", maxDriftPPM);
    put(out, "lowWordConfidence", lowWordConfidence);
    put(out, "exportTranscript", exportTranscript);
}

ShowPreset ShowPreset::fromJSON(const Value& in) {
    requireObject(in);
    ShowPreset preset;
    // Replaces the random id that default construction drew, so a preset keeps its identity when
    // it is stored and read back.
    preset.id = required<Base::UUID>(in, "id");
    preset.name = required<std::string>(in, "name");
    preset.locale = required<std::string>(in, "locale");
    preset.stages = required<std::set<AutopilotStageKind>>(in, "stages");
    preset.outputChannels = required<std::int64_t>(in, "outputChannels");
    preset.targetLUFS = required<double>(in, "targetLUFS");
    preset.ceilingDBTP = required<double>(in, "ceilingDBTP");
    preset.voiceLUFS = required<double>(in, "voiceLUFS");
    preset.maxVoiceGainDB = required<double>(in, "maxVoiceGainDB");
    preset.maxSyncLagSeconds = required<double>(in, "maxSyncLagSeconds");
    preset.minSyncConfidence = required<double>(in, "minSyncConfidence");
    preset.maxDriftPPM = required<double>(in, "maxDriftPPM");
    preset.lowWordConfidence = required<double>(in, "lowWordConfidence");
    preset.exportTranscript = required<bool>(in, "exportTranscript");
    return preset;
}

} // namespace PodcastCore
