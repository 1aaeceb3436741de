/*
 * Pins the contract of the analysis commands from JSON input to job report. Tables of inputs go
 * through the command gate, where the first issue's path and German text are compared. Typed
 * inputs and report records are encoded and decoded directly, which shows what the decoder refuses
 * without the gate's help. Descriptor tests tie titles, permissions and limits to the registry and
 * the shared constants, and report schemas are compared with the copies embedded in the job. The
 * tests share no mutable state; their common data comes from fixtures and small helpers.
 */
#include "CommandAPI/AnalysisCommands.hpp"
#include "CommandAPI/EditingCommands.hpp"
#include "CommandAPI/PlanCommands.hpp"

#include "PlanFixtures.hpp"
#include "TestDefinitions.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace CommandAPI;
using namespace CommandAPI::Commands;

namespace {

// The entries are valid UUIDs, so a refused list is refused for its length alone: 1000 clips pass
// and 1001 do not, 16 tracks pass and 17 do not.
JSONArray idList(std::size_t n) {
    JSONArray out;
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(TestSupport::numberedID(static_cast<std::uint32_t>(i)).text());
    return out;
}

// Each input at its bounds and just outside, through the real registry's gate.
TEST(AnalysisCommandInputs, BoundariesAtTheGate) {
    // A policy with the analyze level and nothing else, so an admitted row also shows that this
    // level is enough for the command.
    const CommandPolicy analyze{{CommandPermission::analyze}, {}};
    // Just the first issue is compared. Each refused row therefore breaks one rule, which keeps
    // the result independent of the order in which the gate checks fields.
    struct Case {
        const char* action;
        JSONValue input;
        std::optional<CommandIssue> first; // absent: admitted
    };
    // The limit is appended as the gate prints it, with an ASCII hyphen and a full stop: a target
    // of -8.9 yields "Höchstens -9.". The rows thus pin the number format as well as the bound.
    const std::string up = "Höchstens ", down = "Mindestens ";
    // Bounds are inclusive: -36 and -9 pass as target, -36.5 and -8.9 do not. The frame fields
    // differ in their minimum, so startFrames 0 passes while endFrames 0 is refused. One end of a
    // range may come without the other, and an empty clip list is admitted too. Rules that relate
    // two fields are not the gate's, hence a target pause of 2 s with a minimum of 1 s passes.
    const Case cases[] = {
        {"audio.analyze_loudness", JSONObject{}, {}},
        {"audio.analyze_loudness", JSONObject{{"targetLUFS", -36}, {"ceilingDBTP", -0.1}}, {}},
        {"audio.analyze_loudness", JSONObject{{"targetLUFS", -9}, {"ceilingDBTP", -12}}, {}},
        {"audio.analyze_loudness", JSONObject{{"targetLUFS", -8.9}}, CommandIssue{"targetLUFS", up + "-9."}},
        {"audio.analyze_loudness", JSONObject{{"targetLUFS", -36.5}},
         CommandIssue{"targetLUFS", down + "-36."}},
        {"audio.analyze_loudness", JSONObject{{"ceilingDBTP", 0}}, CommandIssue{"ceilingDBTP", up + "-0.1."}},
        {"audio.analyze_loudness", JSONObject{{"startFrames", 0}}, {}},
        {"audio.analyze_loudness", JSONObject{{"endFrames", 0}}, CommandIssue{"endFrames", down + "1."}},
        {"audio.analyze_loudness", JSONObject{{"startFrames", -1}}, CommandIssue{"startFrames", down + "0."}},
        {"audio.analyze_loudness", JSONObject{{"startFrames", 0.5}},
         CommandIssue{"startFrames", "Ganze Zahl erwartet."}},
        {"audio.analyze_loudness", JSONObject{{"gain", 1}}, CommandIssue{"gain", "Unbekanntes Feld."}},
        {"audio.normalize",
         JSONObject{{"peakDBFS", 0}, {"clipIDs", idList(1000)}, {"trackIDs", idList(16)}},
         {}},
        {"audio.normalize", JSONObject{{"peakDBFS", -24}, {"clipIDs", JSONArray{}}}, {}},
        {"audio.normalize", JSONObject{{"peakDBFS", 0.5}}, CommandIssue{"peakDBFS", up + "0."}},
        {"audio.normalize", JSONObject{{"peakDBFS", -24.5}}, CommandIssue{"peakDBFS", down + "-24."}},
        {"audio.normalize", JSONObject{{"clipIDs", idList(1001)}},
         CommandIssue{"clipIDs", up + "1000 Einträge."}},
        {"audio.normalize", JSONObject{{"trackIDs", idList(17)}},
         CommandIssue{"trackIDs", up + "16 Einträge."}},
        {"audio.normalize", JSONObject{{"clipIDs", JSONArray{"x"}}},
         CommandIssue{"clipIDs[0]", "Keine gültige UUID."}},
        {"audio.detect_pauses",
         JSONObject{{"minimumSeconds", 0.5}, {"targetSeconds", 5}, {"thresholdDB", -70}},
         {}},
        {"audio.detect_pauses",
         JSONObject{{"minimumSeconds", 30}, {"targetSeconds", 0.2}, {"thresholdDB", -20}},
         {}},
        {"audio.detect_pauses",
         JSONObject{{"minimumSeconds", 1}, {"targetSeconds", 2}},
         {}}, // the host's rule
        {"audio.detect_pauses", JSONObject{{"minimumSeconds", 0.4}},
         CommandIssue{"minimumSeconds", down + "0.5."}},
        {"audio.detect_pauses", JSONObject{{"minimumSeconds", 31}},
         CommandIssue{"minimumSeconds", up + "30."}},
        {"audio.detect_pauses", JSONObject{{"targetSeconds", 5.5}}, CommandIssue{"targetSeconds", up + "5."}},
        {"audio.detect_pauses", JSONObject{{"thresholdDB", -71}}, CommandIssue{"thresholdDB", down + "-70."}},
        {"audio.detect_pauses", JSONObject{{"thresholdDB", -19}}, CommandIssue{"thresholdDB", up + "-20."}},
        {"audio.detect_pauses", JSONObject{{"trackIDs", JSONArray{}}},
         CommandIssue{"trackIDs", "Unbekanntes Feld."}},
        {"audio.detect_silence",
         JSONObject{{"thresholdDB", -70},
                    {"minimumSilenceSeconds", 0.1},
                    {"minimumSoundSeconds", 0.5},
                    {"preRollSeconds", 0},
                    {"postRollSeconds", 2},
                    {"fadeSeconds", 0.001},
                    {"trackIDs", idList(16)},
                    {"startFrames", 0},
                    {"endFrames", 1}},
         {}},
        {"audio.detect_silence", JSONObject{{"thresholdDB", -19}}, CommandIssue{"thresholdDB", up + "-20."}},
        {"audio.detect_silence", JSONObject{{"minimumSilenceSeconds", 10.5}},
         CommandIssue{"minimumSilenceSeconds", up + "10."}},
        {"audio.detect_silence", JSONObject{{"minimumSoundSeconds", 0.6}},
         CommandIssue{"minimumSoundSeconds", up + "0.5."}},
        {"audio.detect_silence", JSONObject{{"preRollSeconds", -0.1}},
         CommandIssue{"preRollSeconds", down + "0."}},
        {"audio.detect_silence", JSONObject{{"postRollSeconds", 2.5}},
         CommandIssue{"postRollSeconds", up + "2."}},
        {"audio.detect_silence", JSONObject{{"fadeSeconds", 0}},
         CommandIssue{"fadeSeconds", down + "0.001."}},
        {"audio.detect_silence", JSONObject{{"trackIDs", idList(17)}},
         CommandIssue{"trackIDs", up + "16 Einträge."}},
        {"audio.detect_silence", JSONObject{{"endFrames", 10.5}},
         CommandIssue{"endFrames", "Ganze Zahl erwartet."}},
    };
    for (const auto& c : cases) {
        auto result = CommandGate::prepare({c.action, std::nullopt, c.input}, analyze);
        // Cut to 120 characters because a list of 1000 UUIDs would put about 39000 into the
        // failure message. A shorter text is kept whole.
        std::string what = std::string(c.action) + " " + JSONCoding::data(c.input).substr(0, 120);
        if (!c.first) {
            EXPECT_TRUE(result.ok()) << what << " " << (result.ok() ? "" : result.error().message);
            continue;
        }
        // These two are assertions because the lines after them read the error and dereference its
        // optional issues. A failure ends the test, so later rows are not checked.
        ASSERT_FALSE(result.ok()) << what;
        ASSERT_TRUE(result.error().issues) << what;
        EXPECT_EQ(result.error().issues->front(), *c.first) << what;
    }
    // Analyses need the analyze level; a read-only client is refused before the schema.
    EXPECT_EQ(CommandGate::prepare({"audio.normalize", std::nullopt, JSONObject{{"peakDBFS", 9}}},
                                   CommandPolicy::readOnly())
                  .error()
                  .code,
              CommandErrorCode::permissionDenied);
}

// Keeps three states of an input apart: a field that is absent, a list that is present but empty,
// and a fully filled record.
TEST(AnalysisCommandInputs, DecodeAbsentEmptyAndFull) {
    const CommandPolicy analyze{{CommandPermission::analyze}, {}};
    // T appears only in the return type and cannot be deduced from the arguments, so callers name
    // it through operator()<T>. Going through the gate first means the decoded value is one a
    // client could really send.
    auto decoded = [&]<class T>(const char* action, JSONValue input) {
        auto prepared = CommandGate::prepare({action, std::nullopt, std::move(input)}, analyze);
        EXPECT_TRUE(prepared.ok()) << action;
        return prepared->template decode<T>();
    };
    // An empty object gives the default-constructed input. Standard values named in the
    // descriptions, such as -45 dBFS, are not filled in at this stage.
    EXPECT_EQ(decoded.operator()<AudioNormalize::Input>("audio.normalize", JSONObject{}),
              AudioNormalize::Input{});
    auto empty =
        decoded.operator()<AudioNormalize::Input>("audio.normalize", JSONObject{{"clipIDs", JSONArray{}}});
    // An optional equals a plain vector only when it holds one, so this already rules out an
    // absent field. The next line states the difference against the default input as a whole.
    EXPECT_EQ(empty.clipIDs, std::vector<Base::UUID>{});
    EXPECT_NE(empty, AudioNormalize::Input{});
    auto start = decoded.operator()<AudioAnalyzeLoudness::Input>("audio.analyze_loudness",
                                                                 JSONObject{{"startFrames", 48000}});
    // The third position is startFrames; the other three stay absent. The extra parentheses keep
    // the commas inside the braces from being read as separate macro arguments.
    EXPECT_EQ(start, (AudioAnalyzeLoudness::Input{std::nullopt, std::nullopt, 48000, std::nullopt}));
    auto silence = decoded.operator()<AudioDetectSilence::Input>("audio.detect_silence",
                                                                 JSONObject{{"trackIDs", JSONArray{}}});
    EXPECT_NE(silence, AudioDetectSilence::Input{});

    // Filled by position, so inserting or moving a member in the struct shifts these values. All
    // nine members are set, and startFrames is 0 on purpose of the count below.
    AudioDetectSilence::Input all{-45, 0.5,  0.08, 0.1, 0.2, 0.01, std::vector{TestSupport::fixedID(1)},
                                  0,   96000};
    JSONValue text = JSONCoding::valueOf(all);
    // Nine keys, although startFrames is 0: whether a key is written depends on the member being
    // present, not on its value.
    EXPECT_EQ(text.objectValue()->size(), 9u);
    EXPECT_EQ(JSONCoding::decode<AudioDetectSilence::Input>(text), all);
    AudioDetectPauses::Input pauses{1.5, 0.5, -45, 0, 48000};
    EXPECT_EQ(JSONCoding::decode<AudioDetectPauses::Input>(JSONCoding::valueOf(pauses)), pauses);
    // Absent members are left out of the text rather than written as null.
    EXPECT_EQ(JSONCoding::data(JSONCoding::valueOf(AudioDetectPauses::Input{})), "{}");
    // No gate stands before this call, so the decoder itself has to refuse a number where an ID's
    // text belongs.
    EXPECT_THROW(JSONCoding::decode<AudioNormalize::Input>(JSONObject{{"clipIDs", JSONArray{1}}}),
                 JSONCodingError);
}

TEST(AnalysisDescriptors, RowsTextsAndLimits) {
    struct Row {
        const CommandDescriptor& d;
        const char* id;
        const char* title;
    };
    const Row rows[] = {
        {AudioDetectPauses::descriptor(), "audio.detect_pauses", "Pausen finden"},
        {AudioDetectSilence::descriptor(), "audio.detect_silence", "Stille finden"},
        {AudioNormalize::descriptor(), "audio.normalize", "Normalisieren vorbereiten"},
        {AudioAnalyzeLoudness::descriptor(), "audio.analyze_loudness", "Lautheit messen"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.d.id, r.id);
        EXPECT_EQ(r.d.title, r.title);
        EXPECT_EQ(r.d.permission, CommandPermission::analyze);
        EXPECT_TRUE(r.d.longRunning && r.d.requiresSession) << r.id;
        EXPECT_EQ(r.d.outputSchema, Commands::job()) << r.id;
        // No field is required, which is what lets an empty object through the gate.
        EXPECT_TRUE(r.d.inputSchema.required.empty()) << r.id;
        // Looking the command up by its ID must give an equal descriptor, so a command that has a
        // descriptor but is not registered under that ID fails here.
        EXPECT_EQ(CommandRegistry::descriptor(r.id), r.d);
    }
    // A property that does not exist gives "(none)" and one without a description gives an empty
    // text, so a failure tells the two apart.
    auto description = [](const CommandDescriptor& d, const char* name) {
        for (const auto& p : d.inputSchema.properties)
            if (p.name == name)
                return p.schema.description.value_or("");
        return std::string("(none)");
    };
    // The description uses the typographic minus U+2212, unlike the gate's messages, which print a
    // plain hyphen. Pauses say "Still" and silence says "Stille", so the two texts are not
    // interchangeable.
    EXPECT_EQ(description(AudioDetectPauses::descriptor(), "thresholdDB"),
              "Still heißt unter diesem Pegel in dBFS. Standard \u221245.");
    EXPECT_EQ(description(AudioDetectSilence::descriptor(), "thresholdDB"),
              "Stille heißt unter diesem Pegel in dBFS. Standard \u221245.");
    EXPECT_EQ(description(AudioNormalize::descriptor(), "peakDBFS"),
              "Peak-Ziel je Clip in dBFS. Standard \u22121.");
    // An unknown name gives NaN bounds. NaN equals nothing, itself included, so the comparison
    // below then fails instead of passing by accident. A property that is found must have both a
    // minimum and a maximum, since both are dereferenced.
    auto bounds = [](const CommandDescriptor& d, const char* name) {
        for (const auto& p : d.inputSchema.properties)
            if (p.name == name)
                return CommandLimits::Range{*p.schema.minimum, *p.schema.maximum};
        return CommandLimits::Range{NAN, NAN};
    };
    // Compared exactly, without a tolerance: the schema has to carry the very values of the limit
    // constants.
    auto same = [](CommandLimits::Range a, CommandLimits::Range b) {
        return a.lower == b.lower && a.upper == b.upper;
    };
    EXPECT_TRUE(
        same(bounds(AudioAnalyzeLoudness::descriptor(), "targetLUFS"), CommandLimits::exportLoudnessLUFS));
    EXPECT_TRUE(
        same(bounds(AudioAnalyzeLoudness::descriptor(), "ceilingDBTP"), CommandLimits::exportTruePeakDBTP));
    EXPECT_TRUE(
        same(bounds(AudioDetectSilence::descriptor(), "fadeSeconds"), CommandLimits::silenceFadeSeconds));
}

TEST(LoudnessReportRules, RoundingAbsenceAndGain) {
    struct Case {
        const char* what;
        // The first value is the integrated loudness and the second the true peak. The rows give
        // no expected value for the other two.
        LoudnessReport::Measurement measured;
        double target, ceiling;
        // A measurement is reported only if it is finite and high enough after rounding. An
        // integrated -199.996 becomes -200.00 and is dropped just like -200 itself, and a true
        // peak of -250 is dropped too. The gain needs both values, so it is absent as soon as one
        // of them is.
        std::optional<double> integrated, truePeak, gain;
        // True only when the ceiling leaves strictly less room than the target asks for. With 4.0
        // dB on both sides the target is reached and nothing is limited.
        bool limited;
    };
    const double inf = INFINITY;
    // The gain is the smaller of target minus loudness and ceiling minus true peak. In the first
    // row that is -16 + 23 = 7 against -1 + 3 = 2, so 2 dB, limited. It is taken from the rounded
    // values: -20.104 and -5.096 become -20.1 and -5.1, which gives 4.0 on both sides, whereas the
    // raw values would give 4.004 against 3.996 and report a limit. A negative gain is possible: a
    // peak of -0.01 under a ceiling of -1 gives -0.99.
    const Case cases[] = {
        {"ceiling stops first", {-23.0, -3.0, -3.2, -60}, -16, -1, -23.0, -3.0, 2.0, true},
        {"tie reaches the target", {-20.0, -5.0, -5.2, -60}, -16, -1, -20.0, -5.0, 4.0, false},
        {"tie after rounding", {-20.104, -5.096, -5.2, -60}, -16.1, -1.1, -20.1, -5.1, 4.0, false},
        {"target first", {-30.0, -20.0, -20.0, -60}, -16, -1, -30.0, -20.0, 14.0, false},
        {"round away from zero", {-23.456, -3.004, -3, -60}, -16, -1, -23.46, -3.0, 2.0, true},
        {"round down", {-23.444, -0.005, -3, -60}, -23, -1, -23.44, -0.01, -0.99, true},
        {"true peak too low", {-23.0, -250.0, -3, -60}, -16, -1, -23.0, std::nullopt, std::nullopt, false},
        {"at -200", {-200.0, -3.0, -3, -60}, -16, -1, std::nullopt, -3.0, std::nullopt, false},
        {"rounds to -200", {-199.996, -3.0, -3, -60}, -16, -1, std::nullopt, -3.0, std::nullopt, false},
        {"not finite", {NAN, -inf, inf, NAN}, -16, -1, std::nullopt, std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        // 96000 frames at 48000 per second are the 2.0 analysed seconds expected below.
        auto r = LoudnessReport::make(c.measured, 0, 96000, c.target, c.ceiling);
        // Compared without a tolerance, so rounding has to produce the same double as the literal.
        EXPECT_EQ(r.integratedLUFS, c.integrated) << c.what;
        EXPECT_EQ(r.truePeakDBTP, c.truePeak) << c.what;
        EXPECT_EQ(r.gainToTargetDB, c.gain) << c.what;
        EXPECT_EQ(r.limitedByCeiling, c.limited) << c.what;
        // Validity follows the integrated loudness alone. The row with a true peak of -250 is
        // valid although it has neither a peak nor a gain.
        EXPECT_EQ(r.valid, c.integrated.has_value()) << c.what;
        EXPECT_EQ(r.analysedSeconds, 2.0);
        EXPECT_EQ(r.targetLUFS, c.target);
        // Every report the rule makes is finite, so the writer never refuses it.
        EXPECT_EQ(
            JSONCoding::decode<LoudnessReport>(JSONCoding::value(JSONCoding::data(JSONCoding::valueOf(r)))),
            r)
            << c.what;
        // The absent values must also suit the schema, which therefore cannot list them as
        // required.
        EXPECT_TRUE(LoudnessReport::schema().validate(JSONCoding::valueOf(r)).empty()) << c.what;
    }
    // Nothing measured over no frames: the report still exists, with zero seconds, and the missing
    // values leave no key behind.
    auto absent = LoudnessReport::make({NAN, NAN, NAN, NAN}, 0, 0, -16, -1);
    std::vector<std::string> keys;
    // Held in a variable because the loop walks through a pointer into the value. A temporary
    // would be destroyed before the first pass.
    const JSONValue absentText = JSONCoding::valueOf(absent);
    for (const auto& [k, v] : *absentText.objectValue())
        keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"analysedSeconds", "ceilingDBTP", "endFrames",
                                              "limitedByCeiling", "startFrames", "targetLUFS", "valid"}));
    // Halves go away from zero on both sides: -0.5 hundredths become -1, and 12.5 become 13.
    EXPECT_EQ(roundHundredths(-0.005), -0.01);
    EXPECT_EQ(roundHundredths(0.125), 0.13);

    JSONValue text = JSONCoding::valueOf(absent);
    // Unlike the loudness values, this member is required, so a record without it must not decode
    // with an assumed false.
    text.objectValue()->erase("limitedByCeiling");
    EXPECT_THROW(JSONCoding::decode<LoudnessReport>(text), JSONCodingError);
}

TEST(LoudnessReportRules, JobCarriesTheReport) {
    for (const auto& p : Commands::job().properties)
        if (p.name == "loudness") {
            EXPECT_EQ(p.schema, LoudnessReport::schema());
            // The schema lists its required members in declaration order, with "valid" first,
            // while the written record above has its keys sorted by name.
            EXPECT_EQ(p.schema.required,
                      (std::vector<std::string>{"valid", "startFrames", "endFrames", "analysedSeconds",
                                                "targetLUFS", "ceilingDBTP", "limitedByCeiling"}));
        }
    Job job = PlanFixtures::fullJob();
    ASSERT_TRUE(job.loudness);
    EXPECT_EQ(job.loudness->integratedLUFS, -23.46);
    JSONValue bad = JSONCoding::valueOf(job);
    // Of the required members this object has the first three, so the next one in schema order,
    // analysedSeconds, is the first to be reported. Its path starts with the job's member that
    // holds the report.
    bad.objectValue()->set("loudness", JSONObject{{"valid", true}, {"startFrames", 0}, {"endFrames", 0}});
    EXPECT_EQ(Commands::job().validate(bad).front().path, "loudness.analysedSeconds");
}

} // namespace

namespace {

// The report analyses and the fillers, each bound and the value just outside, through the real gate.
TEST(ReportCommandInputs, BoundariesAtTheGate) {
    const CommandPolicy analyze{{CommandPermission::analyze}, {}};
    struct Case {
        const char* action;
        JSONValue input;
        std::optional<CommandIssue> first; // absent: admitted
    };
    const std::string up = "Höchstens ", down = "Mindestens ";
    // A complete, valid link. The rows that refuse a link build their own with one part missing,
    // out of range or unknown.
    JSONObject link{{"trackID", TestSupport::fixedID(3).text()}, {"camera", 1}};
    // Gives n copies of the same link. Three of them are admitted below, so the gate checks the
    // number of links and not whether a track or camera occurs twice.
    auto links = [&](std::size_t n) { return JSONArray(n, link); };
    // Both commands take the same input, so the rows below run once for each of them.
    const char* speaker[] = {"video.analyze_speaker_activity", "video.generate_multicam_edit"};
    // Choices are compared with their case, so "Clap" is refused although "clap" is allowed.
    // clapSeconds is admitted together with the method "sound" as well: the gate does not relate
    // the two. An issue inside a list names the element by its index from zero, as in trackIDs[0].
    std::vector<Case> cases = {
        {"audio.synchronize", JSONObject{}, {}},
        {"audio.synchronize",
         JSONObject{{"method", "clap"},
                    {"clapSeconds", 2},
                    {"clipIDs", idList(16)},
                    {"referenceClipID", "d0efefef-efef-efef-efef-efefefefef01"}},
         {}},
        {"audio.synchronize", JSONObject{{"method", "sound"}, {"clapSeconds", 600}}, {}},
        {"audio.synchronize", JSONObject{{"clipIDs", JSONArray{}}}, {}},
        {"audio.synchronize", JSONObject{{"clapSeconds", 1.99}}, CommandIssue{"clapSeconds", down + "2."}},
        {"audio.synchronize", JSONObject{{"clapSeconds", 600.5}}, CommandIssue{"clapSeconds", up + "600."}},
        {"audio.synchronize", JSONObject{{"clipIDs", idList(17)}},
         CommandIssue{"clipIDs", up + "16 Einträge."}},
        {"audio.synchronize", JSONObject{{"method", "Clap"}},
         CommandIssue{"method", "Erlaubt: clap, sound."}},
        {"audio.synchronize", JSONObject{{"referenceClipID", "x"}},
         CommandIssue{"referenceClipID", "Keine gültige UUID."}},
        {"audio.synchronize", JSONObject{{"clips", JSONArray{}}}, CommandIssue{"clips", "Unbekanntes Feld."}},
        {"audio.detect_fillers",
         JSONObject{{"trackIDs", idList(16)},
                    {"sensitivity", "loose"},
                    {"closeGaps", false},
                    {"startFrames", 0},
                    {"endFrames", 1}},
         {}},
        {"audio.detect_fillers", JSONObject{{"startFrames", 48000}}, {}}, // the pair is the host's rule
        {"audio.detect_fillers", JSONObject{{"endFrames", 0}}, CommandIssue{"endFrames", down + "1."}},
        {"audio.detect_fillers", JSONObject{{"startFrames", -1}}, CommandIssue{"startFrames", down + "0."}},
        {"audio.detect_fillers", JSONObject{{"startFrames", 1.5}},
         CommandIssue{"startFrames", "Ganze Zahl erwartet."}},
        {"audio.detect_fillers", JSONObject{{"trackIDs", idList(17)}},
         CommandIssue{"trackIDs", up + "16 Einträge."}},
        {"audio.detect_fillers", JSONObject{{"sensitivity", "high"}},
         CommandIssue{"sensitivity", "Erlaubt: strict, normal, loose."}},
        {"audio.detect_fillers", JSONObject{{"words", JSONArray{}}},
         CommandIssue{"words", "Unbekanntes Feld."}},
        {"transcript.generate", JSONObject{{"trackIDs", idList(16)}}, {}},
        {"transcript.generate", JSONObject{{"trackIDs", JSONArray{}}}, {}},
        {"transcript.generate", JSONObject{{"trackIDs", idList(17)}},
         CommandIssue{"trackIDs", up + "16 Einträge."}},
        {"transcript.generate", JSONObject{{"trackIDs", JSONArray{"nope"}}},
         CommandIssue{"trackIDs[0]", "Keine gültige UUID."}},
        {"transcript.generate", JSONObject{{"locale", "de"}}, CommandIssue{"locale", "Unbekanntes Feld."}},
    };
    for (const char* action : speaker) {
        // The first two filled rows together put the numeric fields at their bounds, for example
        // holdSeconds 0.5 and 10 or dominanceDB 18 and 0. Issues inside a link carry the full
        // path, as in links[0].camera, where camera numbers run from 1 to 16.
        std::vector<Case> more = {
            {action, JSONObject{}, {}},
            {action,
             JSONObject{{"links", links(3)},
                        {"wideCamera", 16},
                        {"wideOnOverlap", true},
                        {"wideOnSilenceSeconds", 30},
                        {"holdSeconds", 0.5},
                        {"thresholdDB", -72},
                        {"dominanceDB", 18},
                        {"attackSeconds", 0.1}},
             {}},
            {action,
             JSONObject{{"links", JSONArray{}},
                        {"wideCamera", 1},
                        {"wideOnSilenceSeconds", 1},
                        {"holdSeconds", 10},
                        {"thresholdDB", -12},
                        {"dominanceDB", 0},
                        {"attackSeconds", 2}},
             {}},
            {action, JSONObject{{"wideOnOverlap", true}}, {}}, // needs wideCamera: the host's rule
            {action, JSONObject{{"links", links(4)}}, CommandIssue{"links", up + "3 Einträge."}},
            {action,
             JSONObject{{"links", JSONArray{JSONObject{{"trackID", TestSupport::fixedID(3).text()}}}}},
             CommandIssue{"links[0].camera", "Pflichtfeld fehlt."}},
            {action,
             JSONObject{{"links",
                         JSONArray{JSONObject{{"trackID", TestSupport::fixedID(3).text()}, {"camera", 0}}}}},
             CommandIssue{"links[0].camera", down + "1."}},
            {action,
             JSONObject{{"links",
                         JSONArray{JSONObject{{"trackID", TestSupport::fixedID(3).text()}, {"camera", 17}}}}},
             CommandIssue{"links[0].camera", up + "16."}},
            {action,
             JSONObject{
                 {"links", JSONArray{JSONObject{
                               {"trackID", TestSupport::fixedID(3).text()}, {"camera", 1}, {"name", "A"}}}}},
             CommandIssue{"links[0].name", "Unbekanntes Feld."}},
            {action, JSONObject{{"wideCamera", 2.5}}, CommandIssue{"wideCamera", "Ganze Zahl erwartet."}},
            {action, JSONObject{{"thresholdDB", -72.5}}, CommandIssue{"thresholdDB", down + "-72."}},
            {action, JSONObject{{"thresholdDB", -11}}, CommandIssue{"thresholdDB", up + "-12."}},
            {action, JSONObject{{"holdSeconds", 0.4}}, CommandIssue{"holdSeconds", down + "0.5."}},
            {action, JSONObject{{"attackSeconds", 2.01}}, CommandIssue{"attackSeconds", up + "2."}},
            {action, JSONObject{{"wideOnSilenceSeconds", 0.5}},
             CommandIssue{"wideOnSilenceSeconds", down + "1."}},
            {action, JSONObject{{"dominanceDB", 18.5}}, CommandIssue{"dominanceDB", up + "18."}},
        };
        // The rows are copied, and their action pointers refer to string literals, so they stay
        // valid after this pass's vector is gone. The check loop below has to come after both
        // passes.
        cases.insert(cases.end(), more.begin(), more.end());
    }
    for (const auto& c : cases) {
        auto result = CommandGate::prepare({c.action, std::nullopt, c.input}, analyze);
        std::string what = std::string(c.action) + " " + JSONCoding::data(c.input).substr(0, 120);
        if (!c.first) {
            EXPECT_TRUE(result.ok()) << what << " " << (result.ok() ? "" : result.error().message);
            continue;
        }
        ASSERT_FALSE(result.ok()) << what;
        ASSERT_TRUE(result.error().issues) << what;
        EXPECT_EQ(result.error().issues->front(), *c.first) << what;
    }
}

// Decodes without the gate, so what is refused here is refused by the decoder's own type and
// presence checks.
TEST(ReportCommandInputs, DecodeAbsentEmptyAndFull) {
    EXPECT_EQ(JSONCoding::decode<AudioSynchronize::Input>(JSONObject{}), AudioSynchronize::Input{});
    EXPECT_EQ(JSONCoding::decode<SpeakerInput>(JSONObject{}), SpeakerInput{});
    EXPECT_EQ(JSONCoding::decode<TranscriptGenerate::Input>(JSONObject{}), TranscriptGenerate::Input{});
    EXPECT_EQ(JSONCoding::decode<AudioDetectFillers::Input>(JSONObject{}), AudioDetectFillers::Input{});

    // An empty list is an answer of its own, unequal to the absent default.
    auto sync = JSONCoding::decode<AudioSynchronize::Input>(JSONObject{{"clipIDs", JSONArray{}}});
    // The field must hold an empty list, not merely be missing. The later comparisons with a
    // default input depend on the same distinction.
    EXPECT_EQ(sync.clipIDs, std::vector<Base::UUID>{});
    EXPECT_NE(sync, AudioSynchronize::Input{});
    EXPECT_NE(JSONCoding::decode<SpeakerInput>(JSONObject{{"links", JSONArray{}}}), SpeakerInput{});
    EXPECT_NE(JSONCoding::decode<TranscriptGenerate::Input>(JSONObject{{"trackIDs", JSONArray{}}}),
              TranscriptGenerate::Input{});

    AudioDetectFillers::Input fillers{std::vector{TestSupport::fixedID(1)}, "strict", false, 0, 48000};
    JSONValue text = JSONCoding::valueOf(fillers);
    // A false that was set is written out. Dropping it would turn an explicit choice into an
    // absent field on the way back.
    EXPECT_EQ(text["closeGaps"], JSONValue(false));
    EXPECT_EQ(JSONCoding::decode<AudioDetectFillers::Input>(text), fillers);
    // The same holds for a zero: the set startFrames is written and the members left absent give
    // no key.
    EXPECT_EQ(JSONCoding::data(JSONCoding::valueOf(AudioDetectFillers::Input{.startFrames = 0})),
              R"({"startFrames":0})");
    // Filled by position with all eight members, which the key count below relies on. The first is
    // a list with a single link of track and camera.
    SpeakerInput speaker{
        std::vector{SpeakerInput::Link{TestSupport::fixedID(3), 2}}, 3, true, 4.0, 1.5, -40, 6, 0.3};
    EXPECT_EQ(JSONCoding::valueOf(speaker).objectValue()->size(), 8u);
    EXPECT_EQ(JSONCoding::decode<SpeakerInput>(JSONCoding::valueOf(speaker)), speaker);
    // The link has no trackID. Required members are checked inside nested records too, not just at
    // the top.
    EXPECT_THROW(
        JSONCoding::decode<SpeakerInput>(JSONObject{{"links", JSONArray{JSONObject{{"camera", 1}}}}}),
        JSONCodingError);
    // A number given as text is refused, not converted.
    EXPECT_THROW(JSONCoding::decode<AudioSynchronize::Input>(JSONObject{{"clapSeconds", "2"}}),
                 JSONCodingError);
}

// Goes through the written text and back, not just through the JSON value, so number formatting,
// escaping and parsing are part of what must preserve the record.
template <class T> T roundTrip(const T& record) {
    return JSONCoding::decode<T>(JSONCoding::value(JSONCoding::data(JSONCoding::valueOf(record))));
}

// The value must be an object, since the pointer is dereferenced unchecked. A temporary may be
// passed here: it lives until the call returns, and the names are copied.
std::vector<std::string> keys(const JSONValue& v) {
    std::vector<std::string> out;
    for (const auto& [k, e] : *v.objectValue())
        out.push_back(k);
    return out;
}

TEST(ReportRecords, KeysRoundTripsAndFailures) {
    SyncReport sync = PlanFixtures::syncReport();
    EXPECT_EQ(roundTrip(sync), sync);
    // The reference keeps its start: no proposed start and no offset are written.
    EXPECT_EQ(keys(JSONCoding::valueOf(sync.clips[0])),
              (std::vector<std::string>{"clipID", "confidence", "currentStartFrames", "driftPPM", "kind",
                                        "name", "reference", "requiresReview", "safe", "trackID"}));
    // Empty and zero members that are not optional are still written: the list as [], the counts
    // as 0 and the flag as false.
    EXPECT_EQ(JSONCoding::data(JSONCoding::valueOf(SyncReport{"sound", {}, 0, 0, false})),
              R"({"alreadyInSync":false,"clips":[],"method":"sound","reviewPoints":0,"safeMatches":0})");
    SpeakerActivity activity = PlanFixtures::speakerActivity();
    EXPECT_EQ(roundTrip(activity), activity);
    // Clearing the optional camera has to remove its key, and the shortened record must still
    // decode to an equal one.
    activity.wideCamera.reset();
    EXPECT_FALSE(JSONCoding::valueOf(activity).objectValue()->contains("wideCamera"));
    EXPECT_EQ(roundTrip(activity), activity);
    // A transcript without a single track is a valid record, and its empty list and zero count
    // keep their keys.
    TranscriptReport none{"whisper.cpp · On-Device", "de_DE", {}, 0};
    EXPECT_EQ(keys(JSONCoding::valueOf(none)),
              (std::vector<std::string>{"engine", "locale", "segments", "tracks"}));
    EXPECT_EQ(roundTrip(none), none);
    EXPECT_EQ(roundTrip(PlanFixtures::transcriptReport()), PlanFixtures::transcriptReport());

    // The decoding is wrapped in a function so that it runs inside the EXPECT_THROW below. Run
    // while the table is being built, the exception would end the test instead.
    struct Broken {
        const char* what;
        std::function<void()> decode;
    };
    // Works on its own copy of the value, so the reports stay intact for the other rows. It
    // removes the key from the first element of the named list, which must therefore exist and not
    // be empty.
    auto without = [](JSONValue v, const char* list, const char* key) {
        (*(*v.objectValue()->find(list)->arrayValue())[0].objectValue()).erase(key);
        return v;
    };
    const Broken broken[] = {
        {"clip without driftPPM",
         [&] { JSONCoding::decode<SyncReport>(without(JSONCoding::valueOf(sync), "clips", "driftPPM")); }},
        {"speaker without share",
         [&] {
             JSONCoding::decode<SpeakerActivity>(
                 without(JSONCoding::valueOf(PlanFixtures::speakerActivity()), "speakers", "share"));
         }},
        {"track without issues",
         [&] {
             JSONCoding::decode<TranscriptReport>(
                 without(JSONCoding::valueOf(PlanFixtures::transcriptReport()), "tracks", "issues"));
         }},
        {"fractional frame",
         [&] {
             // Uses the second clip, as the first is the reference and carries no proposed start.
             // A position of 1.5 frames must be refused, not rounded.
             JSONValue v = JSONCoding::valueOf(sync);
             (*(*v.objectValue()->find("clips")->arrayValue())[1].objectValue())
                 .set("proposedStartFrames", 1.5);
             JSONCoding::decode<SyncReport>(v);
         }},
    };
    for (const auto& b : broken)
        EXPECT_THROW(b.decode(), JSONCodingError) << b.what;
    // An optional member may be missing or null alike.
    JSONValue noted = JSONCoding::valueOf(sync);
    (*(*noted.objectValue()->find("clips")->arrayValue())[1].objectValue()).set("note", nullptr);
    // Null and a missing key both decode to an absent note, although the writer uses just the
    // missing key.
    EXPECT_EQ(JSONCoding::decode<SyncReport>(noted).clips[1].note, std::nullopt);
}

TEST(ReportRecords, TheJobEmbedsEachReportSchemaUnchanged) {
    // Throws on an unknown name, so a member dropped from a schema fails the test under its own
    // name instead of being compared with an empty schema.
    auto property = [](const JSONSchema& s, const std::string& name) {
        for (const auto& p : s.properties)
            if (p.name == name)
                return p.schema;
        throw std::runtime_error(name);
    };
    // Each embedded schema must equal the one its record type publishes, so changing a report's
    // schema changes the job's along with it.
    EXPECT_EQ(property(Commands::job(), "synchronization"), SyncReport::schema());
    EXPECT_EQ(property(Commands::job(), "speakerActivity"), SpeakerActivity::schema());
    EXPECT_EQ(property(Commands::job(), "transcript"), TranscriptReport::schema());
    EXPECT_EQ(property(Commands::job(), "loudness"), LoudnessReport::schema());
    EXPECT_EQ(property(SyncReport::schema(), "clips").maxItems, CommandLimits::syncClips);
    EXPECT_EQ(property(TranscriptReport::schema(), "tracks").maxItems, CommandLimits::transcriptTracks);
    // The comparison below covers the order as well as the names. A new member of the job has to
    // be entered at the position where its schema lists it.
    std::vector<std::string> names;
    for (const auto& p : Commands::job().properties)
        names.push_back(p.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"jobID", "action", "kind", "state", "message", "progress",
                                        "createdAt", "updatedAt", "plan", "execution", "synchronization",
                                        "speakerActivity", "transcript", "sequence", "loudness", "error"}));
    // A job's report is checked at its own paths.
    JSONValue job = JSONCoding::valueOf(PlanFixtures::fullJob());
    JSONValue sync = JSONCoding::valueOf(PlanFixtures::syncReport());
    // Seventeen copies of a valid clip, one above the limit, so the length is the only thing
    // wrong. The new array is complete before set replaces the list it was copied from.
    sync.objectValue()->set("clips", JSONArray(17, (*sync["clips"]->arrayValue())[0]));
    job.objectValue()->set("synchronization", sync);
    // The path runs from the job down to the list, so a client can find the fault without knowing
    // which schema raised it.
    EXPECT_EQ(Commands::job().validate(job).front(),
              (CommandIssue{"synchronization.clips", "Höchstens 16 Einträge."}));
}

TEST(ReportDescriptors, RowsTextsAndSharedInput) {
    struct Row {
        const CommandDescriptor& d;
        const char* id;
        const char* title;
    };
    const Row rows[] = {
        {AudioSynchronize::descriptor(), "audio.synchronize", "Synchronisation analysieren"},
        {AudioDetectFillers::descriptor(), "audio.detect_fillers", "Füllwörter finden"},
        {VideoAnalyzeSpeakerActivity::descriptor(), "video.analyze_speaker_activity",
         "Sprecheraktivität analysieren"},
        {VideoGenerateMulticamEdit::descriptor(), "video.generate_multicam_edit",
         "Multicam-Schnitt vorbereiten"},
        {TranscriptGenerate::descriptor(), "transcript.generate", "Transkript erstellen"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.d.id, r.id);
        EXPECT_EQ(r.d.title, r.title);
        // The version is pinned with the texts, so raising it for one of these commands has to be
        // done here too.
        EXPECT_EQ(r.d.version, 1);
        EXPECT_EQ(r.d.permission, CommandPermission::analyze);
        EXPECT_TRUE(r.d.longRunning && r.d.requiresSession) << r.id;
        EXPECT_EQ(r.d.outputSchema, Commands::job()) << r.id;
        EXPECT_EQ(CommandRegistry::descriptor(r.id), r.d);
    }
    // Both video commands publish exactly the shared input schema. A field for just one of them
    // would break one of these two comparisons and the table that tests both with the same rows.
    EXPECT_EQ(VideoAnalyzeSpeakerActivity::descriptor().inputSchema, SpeakerInput::schema());
    EXPECT_EQ(VideoGenerateMulticamEdit::descriptor().inputSchema, SpeakerInput::schema());
    EXPECT_EQ(AudioSynchronize::id(), "audio.synchronize");
    // The composed text follows its limit.
    EXPECT_EQ(AudioSynchronize::clipIDsText(16),
              "Nur diese Clips (aus clips_list); Standard: alle, höchstens 16.");
    EXPECT_EQ(AudioSynchronize::clipIDsText(5),
              "Nur diese Clips (aus clips_list); Standard: alle, höchstens 5.");
    // Taken by position: clipIDs has to stay the third property of the input. Its text and its
    // maximum are both checked against the same constant, so the number a client reads is the
    // number the gate enforces.
    const JSONSchema& clipIDs = AudioSynchronize::descriptor().inputSchema.properties.at(2).schema;
    EXPECT_EQ(*clipIDs.description, AudioSynchronize::clipIDsText(CommandLimits::syncClips));
    EXPECT_EQ(clipIDs.maxItems, CommandLimits::syncClips);
    // This platform's words: no other desktop system is named.
    for (const auto& r : rows)
        EXPECT_EQ(JSONCoding::data(r.d.json()).find("Mac"), std::string::npos) << r.id;
    // Also by position: this is the description of the report's first property.
    EXPECT_EQ(*TranscriptReport::schema().properties.at(0).schema.description,
              "Spracherkennung auf diesem Computer.");
}

} // namespace
