/*
 * Tests how a multicam program is stored, validated and asked for the camera at a frame. Programs
 * are built from literal values and go through JSON or validation, and refusals are compared by
 * their exact message, so a case also fixes which rule reports the error. camera() is tested
 * without validating first.
 */
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Sync/Multicam.hpp"
#include "PodcastCore/Video/VideoTimeline.hpp"
#include "Support/FixedUUID.hpp"

#include "../Review/RecordCodingSupport.hpp"

using namespace PodcastCore;
using RecordCoding::decoded;
using RecordCoding::encoded;

namespace {

// The number ends up in the last digits, so uuid(3) is stored as
// 00000000-0000-0000-0000-000000000003. The cast keeps 16 bits, so n must stay within 0 to 65'535
// to give distinct ids.
Base::UUID uuid(int n) {
    return TestSupport::numberedID(static_cast<std::uint16_t>(n));
}

// The flag is CameraCut's first member but the last parameter here, so calls can leave it out; it
// is then nullopt, which is not the same as false.
CameraCut cut(int n, std::int64_t frame, std::int64_t track, std::optional<bool> automatic = std::nullopt) {
    return CameraCut{automatic, uuid(n), frame, track};
}

std::string validationMessage(const MulticamProgram& program, const std::vector<std::int64_t>& tracks) {
    try {
        program.validateTrackIDs(tracks);
        return "";
    } catch (const PodcastError& e) {
        return e.message();
    }
}

// Besides the camera list, this message covers duplicate cut ids and too many cuts.
const std::string assignment = "Ungültige Multicam-Zuordnung.";
const std::string cutList = "Ungültige Multicam-Schnittliste.";
const std::string startCamera = "Multicam benötigt eine Anfangskamera bei 0.";

} // namespace

TEST(MulticamCoding, RoundTripAndWrittenKeys) {
    MulticamProgram program{true, {3, 1}, {cut(1, 0, 3, true), cut(2, 48'000, 1, false), cut(3, 96'000, 3)}};
    auto json = encoded(program);
    EXPECT_EQ(RecordCoding::keysOf(json), (std::vector<std::string>{"cameraTracks", "cuts", "enabled"}));
    EXPECT_EQ(json["cameraTracks"], nlohmann::json::parse("[3,1]"));
    EXPECT_EQ(json["cuts"][0]["automatic"], true);
    EXPECT_EQ(json["cuts"][1]["automatic"], false);
    // An unset flag leaves its key out instead of writing null. contains() is needed because
    // operator[] on a non-const json would insert the key.
    EXPECT_FALSE(json["cuts"][2].contains("automatic"));
    EXPECT_EQ(json["cuts"][2]["id"], "00000000-0000-0000-0000-000000000003");
    EXPECT_EQ(json["cuts"][2]["frame"], 96'000);
    EXPECT_EQ(json["cuts"][2]["trackID"], 3);
    EXPECT_EQ(decoded<MulticamProgram>(json), program);

    RecordCoding::expectRequired<MulticamProgram>(json, {"enabled", "cameraTracks", "cuts"});
    RecordCoding::expectRequired<CameraCut>(json["cuts"][0], {"id", "frame", "trackID"});
    RecordCoding::expectOptional(json["cuts"][0], program.cuts[0], "automatic",
                                 [](CameraCut& c) { c.automatic.reset(); });
}

TEST(MulticamCoding, EmptyProgramAndFractionalFrame) {
    EXPECT_EQ(encoded(MulticamProgram{}),
              nlohmann::json::parse(R"({"enabled":false,"cameraTracks":[],"cuts":[]})"));
    auto json = encoded(MulticamProgram{false, {1}, {cut(1, 0, 1)}});
    // A fraction must be refused, since truncating 0.5 would silently move the cut.
    json["cuts"][0]["frame"] = 0.5;
    EXPECT_THROW(decoded<MulticamProgram>(json), Base::JSON::DecodingError);
}

TEST(MulticamValidation, Table) {
    // The highest frame a cut may have; the bound is inclusive.
    const std::int64_t maximum = 124'416'000'000;
    // tracks holds the ids that exist. Extra ones are accepted, as 5 is in the last case, but a
    // listed camera missing from them is refused. Only an enabled program needs a cut at 0.
    struct Case {
        const char* name;
        MulticamProgram program;
        std::vector<std::int64_t> tracks;
        std::string expected;
    } cases[] = {
        {"empty program, no tracks", {}, {}, ""},
        {"empty program enabled", {true, {}, {}}, {1, 2}, startCamera},
        {"four cameras", {false, {1, 2, 3, 4}, {}}, {1, 2, 3, 4}, assignment},
        {"camera twice", {false, {1, 1}, {cut(1, 0, 1)}}, {1}, assignment},
        {"camera without track", {false, {2}, {}}, {1}, assignment},
        {"camera with no tracks at all", {false, {1}, {}}, {}, assignment},
        {"duplicate cut id", {false, {1}, {cut(1, 0, 1), cut(1, 10, 1)}}, {1}, assignment},
        {"same frame twice", {false, {1, 2}, {cut(1, 0, 1), cut(2, 0, 2)}}, {1, 2}, cutList},
        {"descending", {false, {1, 2}, {cut(1, 10, 1), cut(2, 5, 2)}}, {1, 2}, cutList},
        {"negative frame", {false, {1}, {cut(1, -1, 1)}}, {1}, cutList},
        {"at maximum", {false, {1}, {cut(1, maximum, 1)}}, {1}, ""},
        {"beyond maximum", {false, {1}, {cut(1, maximum + 1, 1)}}, {1}, cutList},
        {"cut on a track that is no camera", {false, {1}, {cut(1, 0, 2)}}, {1, 2}, cutList},
        {"cuts but no cameras", {false, {}, {cut(1, 0, 1)}}, {1}, cutList},
        {"disabled without start cut", {false, {1}, {cut(1, 10, 1)}}, {1}, ""},
        {"enabled without start cut", {true, {1}, {cut(1, 10, 1)}}, {1}, startCamera},
        {"enabled without cuts", {true, {1}, {}}, {1}, startCamera},
        {"enabled with start cut", {true, {1, 2}, {cut(1, 0, 1), cut(2, 48'000, 2)}}, {1, 2, 5}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(validationMessage(c.program, c.tracks), c.expected);
    }
}

TEST(MulticamValidation, CutCountLimit) {
    MulticamProgram program{false, {1}, {}};
    // Ids and frames both rise with i, so the count is the only rule the extra cut can break:
    // 10'000 cuts pass, 10'001 do not.
    for (int i = 0; i < 10'000; ++i)
        program.cuts.push_back(cut(i, i, 1));
    EXPECT_EQ(validationMessage(program, {1}), "");
    program.cuts.push_back(cut(10'000, 10'000, 1));
    EXPECT_EQ(validationMessage(program, {1}), assignment);
}

TEST(MulticamProgram, CameraAt) {
    MulticamProgram program{true, {1, 2}, {cut(1, 0, 1), cut(2, 48'000, 2)}};
    // A cut holds from its own frame until the next, so 47'999 still gives camera 1 and 48'000
    // gives 2. Before the first cut there is no camera.
    EXPECT_EQ(program.camera(-1), std::nullopt);
    EXPECT_EQ(program.camera(0), 1);
    EXPECT_EQ(program.camera(47'999), 1);
    EXPECT_EQ(program.camera(48'000), 2);
    EXPECT_EQ(program.camera(1'000'000'000), 2);
    EXPECT_EQ(MulticamProgram{}.camera(0), std::nullopt);

    MulticamProgram many{false, {1, 2, 3}, {}};
    for (int i = 0; i < 7; ++i)
        many.cuts.push_back(cut(i, i * 100, 1 + i % 3));
    // Looks at both ends of each 100-frame stretch: i = 4 puts camera 2 on 400 to 499. The program
    // is disabled, yet camera() still answers.
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(many.camera(i * 100), 1 + i % 3);
        EXPECT_EQ(many.camera(i * 100 + 99), 1 + i % 3);
    }
}

TEST(MulticamValidation, UsesTheIdsOfTheGivenVideoTracks) {
    std::vector<VideoTrack> tracks{VideoTrack::make(2), VideoTrack::make(5, "Totale", false)};
    MulticamProgram program{true, {5, 2}, {cut(1, 0, 5), cut(2, 10, 2)}};
    EXPECT_NO_THROW(program.validate(tracks));
    program.cameraTracks.push_back(3);
    // Camera 3 has no track, and both ways of validating must refuse it with the same message.
    EXPECT_EQ(validationMessage(program, {2, 5}), assignment);
    try {
        program.validate(tracks);
        ADD_FAILURE();
    } catch (const PodcastError& e) {
        EXPECT_EQ(e.message(), assignment);
    }
}
