/*
 * Checks a ShowPreset's default values, its equality, the ranges that validate() accepts and its
 * JSON form. The range cases go through validationMessage, which turns an exception from
 * validate() into text, so that a refused preset can be compared with the expected message in
 * invalid. The coding cases use encoded and decoded and show that reading checks types and stage
 * names but leaves ranges alone: an out-of-range preset decodes and is refused later by
 * validate().
 */
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Review/ShowPreset.hpp"

#include "RecordCodingSupport.hpp"

#include <cmath>
#include <limits>

using namespace PodcastCore;
using RecordCoding::decoded;
using RecordCoding::encoded;

namespace {

// Only PodcastError is caught and reduced to its message. An exception of another type leaves this
// function and fails the calling test.
std::string validationMessage(const ShowPreset& preset) {
    try {
        preset.validate();
        return "";
    } catch (const PodcastError& e) {
        return e.message();
    }
}

// The count is in pieces, not bytes: the two-byte ü repeated 250 times gives 500 bytes. A count of
// zero or less gives an empty string.
std::string repeated(const char* piece, int count) {
    std::string s;
    for (int i = 0; i < count; ++i)
        s += piece;
    return s;
}

// The same message is expected whichever field is out of range, so these tests show that a preset
// is refused, not which field caused it.
const std::string invalid = "Ungültiges Show-Preset.";
// The stage names as they are stored in JSON, used to put a readable list back after a bad one.
const std::string allStages = R"(["sync","transcription","leveling","normalization","export"])";

} // namespace

TEST(ShowPreset, DefaultsAndBuiltInPresets) {
    ShowPreset a;
    ShowPreset b;
    // Each new preset gets its own id and the id takes part in equality, so two default presets
    // differ until one takes over the other's id.
    EXPECT_NE(a.id, b.id);
    EXPECT_NE(a, b);
    b.id = a.id;
    EXPECT_EQ(a, b);

    EXPECT_EQ(a.name, "Podcast · Stereo");
    EXPECT_EQ(a.locale, "de-DE");
    // Built from allAutopilotStages, so a stage added there has to be in the default preset too.
    EXPECT_EQ(a.stages, (std::set<AutopilotStageKind>(allAutopilotStages.begin(), allAutopilotStages.end())));
    EXPECT_EQ(a.outputChannels, 2);
    EXPECT_EQ(a.targetLUFS, -16.0);
    EXPECT_EQ(a.ceilingDBTP, -1.0);
    EXPECT_EQ(a.voiceLUFS, -23.0);
    EXPECT_EQ(a.maxVoiceGainDB, 12.0);
    EXPECT_EQ(a.maxSyncLagSeconds, 2.0);
    EXPECT_EQ(a.minSyncConfidence, 0.65);
    EXPECT_EQ(a.maxDriftPPM, 500.0);
    EXPECT_EQ(a.lowWordConfidence, 0.65);
    EXPECT_TRUE(a.exportTranscript);
    EXPECT_EQ(validationMessage(a), "");

    ShowPreset mono = ShowPreset::mono();
    EXPECT_NE(mono.id, ShowPreset::mono().id);
    EXPECT_EQ(mono.name, "Podcast · Mono");
    EXPECT_EQ(mono.outputChannels, 1);
    EXPECT_EQ(mono.targetLUFS, -19.0);
    // mono() makes a new id on each call, so id and name are copied before the whole values are
    // compared. The comparison then shows that, apart from these two, only the channel count and
    // the target loudness differ from the defaults.
    ShowPreset expected;
    expected.id = mono.id;
    expected.name = mono.name;
    expected.outputChannels = 1;
    expected.targetLUFS = -19.0;
    EXPECT_EQ(mono, expected);
    EXPECT_EQ(validationMessage(mono), "");
}

TEST(ShowPreset, EqualityUsesCanonicalEquivalenceAndNumericDoubles) {
    ShowPreset a;
    ShowPreset b = a;
    // The bytes differ (C3 A9 against 65 CC 81) but the text is canonically equivalent. Comparing
    // the std::string members with their own == would make these presets unequal.
    a.name = "Caf\xC3\xA9";  // precomposed é
    b.name = "Cafe\xCC\x81"; // e + combining acute
    EXPECT_EQ(a, b);
    b.name = "Cafe";
    EXPECT_NE(a, b);

    ShowPreset zero = a;
    zero.maxVoiceGainDB = 0.0;
    // 0.0 and -0.0 have different bit patterns but are equal as numbers, so a comparison of raw
    // bytes would fail here.
    ShowPreset negativeZero = zero;
    negativeZero.maxVoiceGainDB = -0.0;
    EXPECT_EQ(zero, negativeZero);

    ShowPreset nan = a;
    nan.targetLUFS = std::numeric_limits<double>::quiet_NaN();
    // NaN is not equal to itself, so neither is a preset that holds one. The operator is called
    // directly because the expected result is false.
    EXPECT_FALSE(nan == nan);
    // Both x < low and x > high are false for NaN, so a check made only of those two comparisons
    // would let it pass.
    EXPECT_EQ(validationMessage(nan), invalid);
}

TEST(ShowPresetValidation, BoundsAreInclusive) {
    using Change = void (*)(ShowPreset&);
    // Each row changes one field of a default preset, which is valid by itself, so a refusal comes
    // from that field. Values on a limit and just beyond it are paired: a target of -30 passes and
    // -30.001 does not. The name limit counts characters, since 250 ü pass although they take 500
    // bytes.
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        Change change;
        bool valid;
    } cases[] = {
        {"250 ü (500 bytes)", [](ShowPreset& p) { p.name = repeated("\xC3\xBC", 250); }, true},
        {"251 ü (502 bytes)", [](ShowPreset& p) { p.name = repeated("\xC3\xBC", 251); }, false},
        {"empty name", [](ShowPreset& p) { p.name = ""; }, true},
        {"locale of 40 bytes", [](ShowPreset& p) { p.locale = std::string(40, 'x'); }, true},
        {"locale of 41 bytes", [](ShowPreset& p) { p.locale = std::string(41, 'x'); }, false},
        {"empty locale", [](ShowPreset& p) { p.locale = ""; }, true},
        {"no channels", [](ShowPreset& p) { p.outputChannels = 0; }, false},
        {"three channels", [](ShowPreset& p) { p.outputChannels = 3; }, false},
        {"mono", [](ShowPreset& p) { p.outputChannels = 1; }, true},
        {"target -30", [](ShowPreset& p) { p.targetLUFS = -30; }, true},
        {"target -10", [](ShowPreset& p) { p.targetLUFS = -10; }, true},
        {"target -30.001", [](ShowPreset& p) { p.targetLUFS = -30.001; }, false},
        {"target -9.999", [](ShowPreset& p) { p.targetLUFS = -9.999; }, false},
        {"ceiling -0.5", [](ShowPreset& p) { p.ceilingDBTP = -0.5; }, true},
        {"ceiling -0.49", [](ShowPreset& p) { p.ceilingDBTP = -0.49; }, false},
        {"ceiling -6", [](ShowPreset& p) { p.ceilingDBTP = -6; }, true},
        {"ceiling -6.01", [](ShowPreset& p) { p.ceilingDBTP = -6.01; }, false},
        {"voice -35", [](ShowPreset& p) { p.voiceLUFS = -35; }, true},
        {"voice -14.9", [](ShowPreset& p) { p.voiceLUFS = -14.9; }, false},
        {"voice gain 0", [](ShowPreset& p) { p.maxVoiceGainDB = 0; }, true},
        {"voice gain -0", [](ShowPreset& p) { p.maxVoiceGainDB = -0.0; }, true},
        {"voice gain 18", [](ShowPreset& p) { p.maxVoiceGainDB = 18; }, true},
        {"voice gain -0.01", [](ShowPreset& p) { p.maxVoiceGainDB = -0.01; }, false},
        {"sync lag 0.05", [](ShowPreset& p) { p.maxSyncLagSeconds = 0.05; }, true},
        {"sync lag 0.049", [](ShowPreset& p) { p.maxSyncLagSeconds = 0.049; }, false},
        {"sync lag 5.01", [](ShowPreset& p) { p.maxSyncLagSeconds = 5.01; }, false},
        {"confidence 0.99", [](ShowPreset& p) { p.minSyncConfidence = 0.99; }, true},
        {"confidence 1.0", [](ShowPreset& p) { p.minSyncConfidence = 1.0; }, false},
        {"confidence 0.29", [](ShowPreset& p) { p.minSyncConfidence = 0.29; }, false},
        {"drift 5000", [](ShowPreset& p) { p.maxDriftPPM = 5000; }, true},
        {"drift -1", [](ShowPreset& p) { p.maxDriftPPM = -1; }, false},
        {"low word 1.0", [](ShowPreset& p) { p.lowWordConfidence = 1.0; }, true},
        {"low word 0", [](ShowPreset& p) { p.lowWordConfidence = 0; }, true},
        {"low word 1.01", [](ShowPreset& p) { p.lowWordConfidence = 1.01; }, false},
        {"drift infinite", [](ShowPreset& p) { p.maxDriftPPM = std::numeric_limits<double>::infinity(); },
         false},
        {"low word NaN",
         [](ShowPreset& p) { p.lowWordConfidence = std::numeric_limits<double>::quiet_NaN(); }, false},
        {"no stages", [](ShowPreset& p) { p.stages.clear(); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh preset for each row keeps one row's change out of the next.
        ShowPreset preset;
        c.change(preset);
        EXPECT_EQ(validationMessage(preset), c.valid ? "" : invalid);
    }
}

TEST(ShowPresetCoding, RoundTripAndRequiredKeys) {
    ShowPreset preset;
    preset.name = "Morgenrunde · Gäste";
    preset.locale = "de-AT";
    // stages is a set, so the order given here has no effect on the comparison after reading.
    preset.stages = {AutopilotStageKind::export_, AutopilotStageKind::sync};
    preset.outputChannels = 1;
    preset.targetLUFS = -18.5;
    preset.ceilingDBTP = -2;
    preset.voiceLUFS = -24;
    preset.maxVoiceGainDB = 9;
    preset.maxSyncLagSeconds = 1.25;
    preset.minSyncConfidence = 0.7;
    preset.maxDriftPPM = 120;
    preset.lowWordConfidence = 0.4;
    preset.exportTranscript = false;
    auto json = encoded(preset);
    // The id and the thirteen fields set above. A newly stored field has to raise this number.
    EXPECT_EQ(json.size(), 14u);
    EXPECT_EQ(json["id"], preset.id.text());
    EXPECT_EQ(decoded<ShowPreset>(json), preset);
    // The key list comes from the written JSON itself, so the check for required keys covers each
    // key that was written.
    RecordCoding::expectRequired<ShowPreset>(json, RecordCoding::keysOf(json));
}

TEST(ShowPresetCoding, StageListsAndUncheckedRanges) {
    auto json = encoded(ShowPreset{});
    // Repeated names are accepted and fall together in the set: three entries give two stages.
    json["stages"] = nlohmann::json::parse(R"(["sync","sync","export"])");
    EXPECT_EQ(decoded<ShowPreset>(json).stages,
              (std::set{AutopilotStageKind::sync, AutopilotStageKind::export_}));
    json["stages"] = nlohmann::json::parse(R"(["mix"])");
    EXPECT_THROW(decoded<ShowPreset>(json), Base::JSON::DecodingError);
    // The unreadable list has to be replaced first, or the next decode would throw because of
    // "mix" and never show how the range is treated.
    json["stages"] = nlohmann::json::parse(allStages);
    // -40 lies below the lowest valid target of -30, yet it is read unchanged.
    json["targetLUFS"] = -40;
    ShowPreset loud = decoded<ShowPreset>(json);
    EXPECT_EQ(loud.targetLUFS, -40);
    EXPECT_EQ(validationMessage(loud), invalid);
    // A fraction is refused for the integer channel count, not rounded. The target is still -40,
    // which was just shown not to throw.
    json["outputChannels"] = 1.5;
    EXPECT_THROW(decoded<ShowPreset>(json), Base::JSON::DecodingError);
}
