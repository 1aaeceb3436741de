/*
 * Pins the JSON form of the autopilot's records and how a new run is made from a preset. The
 * builders at the top fill records with distinctive values, and the tests encode them, check key
 * names and decode them back to an equal record. They then damage the JSON to show which faults
 * must throw a DecodingError. A run contains the other records, so a fault deep inside one of them
 * has to fail the whole run. Renaming a key or an enum's wire name breaks saved documents, and
 * these tests are where that shows.
 */
#include "PodcastCore/Review/AutopilotRecords.hpp"
#include "Support/FixedUUID.hpp"

#include "RecordCodingSupport.hpp"

using namespace PodcastCore;
using RecordCoding::decoded;
using RecordCoding::encoded;

namespace {

// Gives the same ID for the same n, so expected values can be written out: uuid(3) is
// AB000000-0000-0000-0000-000000000003. The cast keeps one byte, so n has to stay below 256 to be
// distinct.
Base::UUID uuid(int n) {
    return TestSupport::fixedID(static_cast<std::uint8_t>(n), 0xAB, 0);
}

// The second ID is shifted by 100 so that it differs from the clip's own: clip 2 uses uuid(2) and
// uuid(102). An encoder that mixed up the two would not pass the round trip.
Clip clip(int n, std::int64_t start) {
    Clip c =
        Clip::make(uuid(n), uuid(100 + n), "Clip " + std::to_string(n), start, 10, 48'000, 240, 480, -3.5);
    c.phaseInverted = true;
    c.color = 4;
    return c;
}

LoudnessMeasurement measurement(double lufs) {
    // The last value is 2^64 - 1, the largest unsigned 64-bit integer. It would not survive a
    // detour through a double or a signed integer.
    return LoudnessMeasurement{lufs, -1.25, -200, -61.5, true, 18'446'744'073'709'551'615ULL};
}

// Sets the three optional members as well, so the encoded form has all its keys.
ProductionReport fullReport() {
    ProductionReport r = ProductionReport::make(-16, -1);
    r.before = measurement(-21.5);
    r.after = measurement(-16.02);
    r.wordCount = 1234;
    r.removedFillers = 17;
    r.savedFrames = 96'000;
    r.peakReductionDB = 1.5;
    r.verified = true;
    r.stale = true;
    r.exportFile = "/home/sprecher/Folge 12.mp3";
    return r;
}

SyncEdit fullSyncEdit() {
    // 1234.625 and 0.875 are exact in binary, and the two clips make a swapped or lost list entry
    // visible.
    return SyncEdit{uuid(7), {clip(1, 0), clip(2, 50'000)}, 1234.625, 1.0002, 0.875, true, true};
}

// Puts at least one entry into each list, which the nested fault test relies on when it reaches
// into them by index.
AutopilotRun fullRun() {
    ShowPreset preset = ShowPreset::mono();
    // Set before make is called, because make copies the preset's stages into the run's enabled
    // set.
    preset.stages = {AutopilotStageKind::sync, AutopilotStageKind::leveling};
    AutopilotRun run =
        AutopilotRun::make(preset, {TrackBaseline{uuid(7), {clip(1, 0)}, {{0, -2}, {10, 3}}}}, {{0, 1.5}});
    // Replaces the current time with a fixed one. The quarter is exact in binary, so the encoded
    // number can be compared for equality.
    run.created = Base::Date{789'000'000.25};
    // Export is completed here without being among the preset's stages; encoding and decoding do
    // not tie the two sets together.
    run.completed = {AutopilotStageKind::sync, AutopilotStageKind::export_};
    run.syncEdits = {fullSyncEdit()};
    run.voiceEdits = {VoiceGainEdit{uuid(7), {{5, 2}, {6, -4}}}};
    run.masterResult = {{0, -0.5}, {48'000, -1}};
    run.report = fullReport();
    return run;
}

} // namespace

// The enumerator export_ has its underscore because export is a C++ keyword; the wire name is
// plain "export". The row order is also the order of allAutopilotStages.
TEST(AutopilotStageKind, NamesTitlesAndOrder) {
    struct Row {
        AutopilotStageKind stage;
        const char* wire;
        const char* title;
    } rows[] = {
        {AutopilotStageKind::sync, "sync", "Import / Sync"},
        {AutopilotStageKind::transcription, "transcription", "Lokales Transkript"},
        {AutopilotStageKind::leveling, "leveling", "Sprecher angleichen"},
        {AutopilotStageKind::normalization, "normalization", "Lautheit / True Peak"},
        {AutopilotStageKind::export_, "export", "Export"},
    };
    // Asserted before the loop, which indexes both lists by the same i.
    ASSERT_EQ(allAutopilotStages.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(allAutopilotStages[i], rows[i].stage);
        EXPECT_EQ(Base::JSON::wireName(rows[i].stage), rows[i].wire);
        EXPECT_EQ(title(rows[i].stage), rows[i].title);
        EXPECT_EQ(Base::JSON::fromWireName<AutopilotStageKind>(rows[i].wire), rows[i].stage);
    }
    // Wire names are case-sensitive. The lookup reports an unknown name as nullopt, and decoding
    // turns that into an error.
    EXPECT_EQ(Base::JSON::fromWireName<AutopilotStageKind>("Sync"), std::nullopt);
    EXPECT_THROW(decoded<AutopilotStageKind>("Sync"), Base::JSON::DecodingError);
}

TEST(LoudnessMeasurementCoding, RoundTripKeysAndRanges) {
    auto m = measurement(-23.125);
    auto json = encoded(m);
    // The keys come out in alphabetical order because nlohmann::json keeps objects sorted by
    // default, not because the encoder writes them so.
    EXPECT_EQ(RecordCoding::keysOf(json),
              (std::vector<std::string>{"integratedLUFS", "invalidSamples", "noiseFloorDBFS",
                                        "samplePeakDBFS", "truePeakDBTP", "valid"}));
    EXPECT_EQ(json["invalidSamples"], 18'446'744'073'709'551'615ULL);
    EXPECT_EQ(decoded<LoudnessMeasurement>(json), m);
    RecordCoding::expectRequired<LoudnessMeasurement>(json, RecordCoding::keysOf(json));
    // Neither value is an unsigned integer. They must be refused, not wrapped to a huge count or
    // cut to 1.
    for (nlohmann::json bad : {nlohmann::json(-1), nlohmann::json(1.5)}) {
        nlohmann::json copy = json;
        copy["invalidSamples"] = bad;
        EXPECT_THROW(decoded<LoudnessMeasurement>(copy), Base::JSON::DecodingError) << bad;
    }
}

TEST(ProductionReportCoding, NewReportLeavesOutAbsentValues) {
    auto report = ProductionReport::make(-16, -1);
    auto json = encoded(report);
    // The optional members before, after and exportFile have no key at all when unset; they are
    // not written as null.
    EXPECT_EQ(json, nlohmann::json::parse(R"({"targetLUFS":-16.0,"ceilingDBTP":-1.0,"wordCount":0,
        "removedFillers":0,"savedFrames":0,"peakReductionDB":0.0,"verified":false,"stale":false})"));
    EXPECT_EQ(decoded<ProductionReport>(json), report);
}

TEST(ProductionReportCoding, FullRoundTripRequiredAndOptionalKeys) {
    auto report = fullReport();
    auto json = encoded(report);
    // Eight required keys and three optional ones.
    EXPECT_EQ(json.size(), 11u);
    EXPECT_EQ(decoded<ProductionReport>(json), report);
    RecordCoding::expectRequired<ProductionReport>(json, {"targetLUFS", "ceilingDBTP", "wordCount",
                                                          "removedFillers", "savedFrames", "peakReductionDB",
                                                          "verified", "stale"});
    // The lambda clears the member that belongs to the named key, giving the report to expect when
    // that key is absent.
    RecordCoding::expectOptional(json, report, "before", [](ProductionReport& r) { r.before.reset(); });
    RecordCoding::expectOptional(json, report, "after", [](ProductionReport& r) { r.after.reset(); });
    RecordCoding::expectOptional(json, report, "exportFile",
                                 [](ProductionReport& r) { r.exportFile.reset(); });
    // A nested measurement with a missing key fails the whole report.
    nlohmann::json bad = json;
    bad["before"].erase("valid");
    EXPECT_THROW(decoded<ProductionReport>(bad), Base::JSON::DecodingError);
}

TEST(AutopilotEditsCoding, RoundTripsAndRequiredKeys) {
    auto sync = fullSyncEdit();
    auto syncJSON = encoded(sync);
    EXPECT_EQ(syncJSON["offsetSamples"], 1234.625);
    EXPECT_EQ(syncJSON["alignedClips"].size(), 2u);
    EXPECT_EQ(decoded<SyncEdit>(syncJSON), sync);
    RecordCoding::expectRequired<SyncEdit>(syncJSON, RecordCoding::keysOf(syncJSON));
    // Counts the keys so that a field added to the record is noticed here.
    EXPECT_EQ(syncJSON.size(), 7u);

    VoiceGainEdit voice{uuid(3), {{1, 2}}};
    auto voiceJSON = encoded(voice);
    // Spelled out in full to fix the nested form too: the ID in capitals and a point as an object
    // with frame and gainDB.
    EXPECT_EQ(voiceJSON, nlohmann::json::parse(R"({"trackID":"AB000000-0000-0000-0000-000000000003",
        "points":[{"frame":1,"gainDB":2.0}]})"));
    EXPECT_EQ(decoded<VoiceGainEdit>(voiceJSON), voice);
    RecordCoding::expectRequired<VoiceGainEdit>(voiceJSON, {"trackID", "points"});
    // An empty list is valid, unlike a missing key.
    voiceJSON["points"] = nlohmann::json::array();
    EXPECT_EQ(decoded<VoiceGainEdit>(voiceJSON), (VoiceGainEdit{uuid(3), {}}));

    TrackBaseline baseline{uuid(9), {clip(4, 12)}, {{0, 0}, {3, -1}}};
    auto baselineJSON = encoded(baseline);
    EXPECT_EQ(decoded<TrackBaseline>(baselineJSON), baseline);
    RecordCoding::expectRequired<TrackBaseline>(baselineJSON, {"trackID", "clips", "automation"});
    EXPECT_EQ(baselineJSON.size(), 3u);
}

// One differing flag makes two edits unequal, and id() is the track's ID, following trackID when
// that is changed.
TEST(AutopilotEdits, IdentityAndEquality) {
    auto edit = fullSyncEdit();
    auto other = edit;
    other.enabled = false;
    EXPECT_NE(edit, other);
    other.trackID = uuid(8);
    EXPECT_EQ(other.id(), uuid(8));
}

TEST(AutopilotRun, MakeTakesThePresetsStagesAndTargets) {
    ShowPreset preset;
    preset.stages = {AutopilotStageKind::transcription};
    std::vector<TrackBaseline> baseline{TrackBaseline{uuid(1), {clip(1, 0)}, {}}};
    // Read before the run is made; with the second reading below it brackets the creation time
    // without depending on the clock's exact value.
    auto before = Base::Date::now();
    auto run = AutopilotRun::make(preset, baseline, {{0, 2}});
    auto other = AutopilotRun::make(preset, baseline, {{0, 2}});
    // The same arguments still give a new ID, so two runs of one preset stay distinct.
    EXPECT_NE(run.id, other.id);
    EXPECT_GE(run.created, before);
    EXPECT_LE(run.created, Base::Date::now());
    EXPECT_EQ(run.preset, preset);
    EXPECT_EQ(run.enabled, preset.stages);
    EXPECT_TRUE(run.completed.empty());
    EXPECT_EQ(run.baseline, baseline);
    EXPECT_EQ(run.masterBefore, (std::vector<GainPoint>{{0, 2}}));
    EXPECT_TRUE(run.syncEdits.empty());
    EXPECT_TRUE(run.voiceEdits.empty());
    EXPECT_TRUE(run.masterResult.empty());
    // The report starts empty with the preset's targets, here the defaults of a new ShowPreset:
    // -16 and -1.
    EXPECT_EQ(run.report, ProductionReport::make(-16, -1));
}

TEST(AutopilotRunCoding, FullRoundTripAndRequiredKeys) {
    auto run = fullRun();
    auto json = encoded(run);
    EXPECT_EQ(RecordCoding::keysOf(json),
              (std::vector<std::string>{"baseline", "completed", "created", "enabled", "id", "masterBefore",
                                        "masterResult", "preset", "report", "syncEdits", "voiceEdits"}));
    // The date is stored as a bare number and keeps its fraction.
    EXPECT_EQ(json["created"], 789'000'000.25);
    EXPECT_EQ(decoded<AutopilotRun>(json), run);
    RecordCoding::expectRequired<AutopilotRun>(json, RecordCoding::keysOf(json));

    // Empty lists are written, not left out.
    auto fresh = AutopilotRun::make(ShowPreset{}, {}, {});
    auto freshJSON = encoded(fresh);
    EXPECT_EQ(freshJSON["syncEdits"], nlohmann::json::array());
    EXPECT_EQ(freshJSON["completed"], nlohmann::json::array());
    EXPECT_EQ(decoded<AutopilotRun>(freshJSON), fresh);
}

// Stages decode into a set: order and repeats in the JSON do not matter, so
// ["sync","leveling","sync"] equals ["leveling","sync"]. An unknown name is not skipped but fails
// the run.
TEST(AutopilotRunCoding, StageSetsIgnoreOrderAndRefuseUnknownNames) {
    auto json = encoded(fullRun());
    json["enabled"] = nlohmann::json::parse(R"(["leveling","sync"])");
    auto a = decoded<AutopilotRun>(json);
    json["enabled"] = nlohmann::json::parse(R"(["sync","leveling","sync"])");
    auto b = decoded<AutopilotRun>(json);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.enabled, (std::set{AutopilotStageKind::sync, AutopilotStageKind::leveling}));

    json["completed"] = nlohmann::json::parse(R"(["sync","mix"])");
    EXPECT_THROW(decoded<AutopilotRun>(json), Base::JSON::DecodingError);
    json["completed"] = nlohmann::json::parse(R"(["Export"])");
    EXPECT_THROW(decoded<AutopilotRun>(json), Base::JSON::DecodingError);
}

// Plants one fault at a time in a valid run, at different depths, and expects the whole record to
// be refused. A partly decoded run is not an accepted outcome.
TEST(AutopilotRunCoding, NestedFaultsFailTheWholeRecord) {
    auto json = encoded(fullRun());
    struct Case {
        const char* name;
        // A JSON pointer, with list positions as numbers: /masterResult/1/frame is the frame of
        // the second gain point.
        const char* pointer;
        nlohmann::json value;
    } cases[] = {
        {"gain point frame fractional", "/masterResult/1/frame", 1.5},
        {"baseline clip missing key", "/baseline/0/clips/0/start", nullptr},
        {"sync edit flag mistyped", "/syncEdits/0/accepted", "true"},
        {"voice edit track not a UUID", "/voiceEdits/0/trackID", "7"},
        {"report count mistyped", "/report/wordCount", 1.25},
        {"preset stage unknown", "/preset/stages/0", "mix"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts again from the intact JSON, so a row fails for its own fault only.
        nlohmann::json bad = json;
        // Indexing with a pointer creates a key that is not there, so the path must match the
        // encoded names exactly; a misspelt one would add a stray key and leave the real value
        // intact.
        bad[nlohmann::json::json_pointer(c.pointer)] = c.value;
        EXPECT_THROW(decoded<AutopilotRun>(bad), Base::JSON::DecodingError);
    }
}
