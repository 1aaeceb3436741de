/*
 * Tests the speaker-follow settings as plain values, without a session: their defaults, their JSON
 * form, and the ranges and combinations that validate() accepts. Tests start from twoSpeakers(),
 * which leaves the optional fields unset, or everyField(), which sets them, and then change single
 * values. Refusals are compared by exact message, so the validation table also fixes which group
 * of rules reports an error.
 */
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Sync/SpeakerFollow.hpp"
#include "Support/FixedUUID.hpp"

#include "../Review/RecordCodingSupport.hpp"

#include <limits>

using namespace PodcastCore;
using RecordCoding::decoded;
using RecordCoding::encoded;

namespace {

// 0x5F becomes the first byte and n the last, so uuid(1) is 5F000000-0000-0000-0000-000000000001,
// the text that the JSON tests spell out.
Base::UUID uuid(int n) {
    return TestSupport::fixedID(static_cast<std::uint8_t>(n), 0x5F, 0);
}

// Speaker 1 is linked to camera 1 and speaker 2 to camera 2, with no wide camera. The remaining
// fields keep their defaults, and the result passes validate().
SpeakerFollowSettings twoSpeakers() {
    SpeakerFollowSettings s;
    s.links = {{uuid(1), 1}, {uuid(2), 2}};
    return s;
}

// Every value differs from its default, so a field lost in coding cannot come back right by
// chance. The set is also valid: camera 3 is the wide camera that the enabled overlap and
// silenceWideSeconds need, and no speaker uses it.
SpeakerFollowSettings everyField() {
    SpeakerFollowSettings s = twoSpeakers();
    // The order is enabled, thresholds, attackSeconds, minimumSeconds, releaseSeconds. The last
    // three are plain numbers, so swapped values would still compile.
    s.overlap = SpeakerOverlapSettings{true, {{uuid(1), -30.5}, {uuid(2), -40}}, 0.5, 3, 1};
    s.manualCamera = 3;
    s.thresholdDB = -40;
    s.dominanceDB = 4.5;
    s.holdSeconds = 2;
    s.attackSeconds = 0.5;
    s.silenceWideSeconds = 4;
    s.interjectionSeconds = 0.75;
    return s;
}

std::string validationMessage(const SpeakerFollowSettings& settings) {
    try {
        settings.validate();
        return "";
    } catch (const PodcastError& e) {
        return e.message();
    }
}

// Each text stands for a group of rules: this one for the overlap ranges, the next for what an
// enabled overlap requires, and badLinks for the links, the cameras and the main levels and times.
const std::string badOverlap = "Ungültige Einstellungen für die automatische Totale.";
const std::string overlapNeedsWide = "Für automatische Totale zwei Sprecher und eine eigene Totale zuordnen.";
const std::string badLinks = "Ungültige Sprecher-Kamera-Zuordnung oder Schwellwerte.";
const std::string badOptionalTimes = "Ungültige Werte für Totale bei Stille oder Zwischenrufe.";
const std::string silenceNeedsWide = "Für die Totale bei Stille eine eigene Totale zuordnen.";

} // namespace

// The defaults alone do not validate, as links is empty. The two static default times belong to
// fields that themselves start unset.
TEST(SpeakerFollowSettings, Defaults) {
    SpeakerFollowSettings s;
    EXPECT_FALSE(s.overlap);
    EXPECT_TRUE(s.links.empty());
    EXPECT_FALSE(s.manualCamera);
    EXPECT_EQ(s.thresholdDB, -38);
    EXPECT_EQ(s.dominanceDB, 6);
    EXPECT_EQ(s.holdSeconds, 1.5);
    EXPECT_EQ(s.attackSeconds, 0.25);
    EXPECT_FALSE(s.silenceWideSeconds);
    EXPECT_FALSE(s.interjectionSeconds);
    SpeakerOverlapSettings o;
    EXPECT_FALSE(o.enabled);
    EXPECT_TRUE(o.thresholds.empty());
    EXPECT_EQ(o.attackSeconds, 0.25);
    EXPECT_EQ(o.minimumSeconds, 2.0);
    EXPECT_EQ(o.releaseSeconds, 0.5);
    EXPECT_EQ(SpeakerFollowSettings::defaultSilenceWideSeconds, 3);
    EXPECT_EQ(SpeakerFollowSettings::defaultInterjectionSeconds, 1);
    EXPECT_EQ(SpeakerFollowSettings::interjectionRange.lower, 0.3);
    EXPECT_EQ(SpeakerFollowSettings::thresholdRange.upper, -12);
}

TEST(SpeakerFollowCoding, RoundTripAndWrittenKeys) {
    auto settings = everyField();
    auto json = encoded(settings);
    // Nine keys are the five that are written in any case plus the four optional fields; the
    // sparse settings below leave just those five.
    EXPECT_EQ(json.size(), 9u);
    EXPECT_EQ(json["links"][0], nlohmann::json::parse(R"({"audioTrack":"5F000000-0000-0000-0000-000000000001",
        "cameraTrack":1})"));
    EXPECT_EQ(json["overlap"]["thresholds"].size(), 2u);
    // Thresholds are stored as an object keyed by the text of the track's id, not as a list of
    // pairs.
    EXPECT_EQ(json["overlap"]["thresholds"]["5F000000-0000-0000-0000-000000000001"], -30.5);
    EXPECT_EQ(decoded<SpeakerFollowSettings>(json), settings);

    auto sparse = encoded(twoSpeakers());
    EXPECT_EQ(
        RecordCoding::keysOf(sparse),
        (std::vector<std::string>{"attackSeconds", "dominanceDB", "holdSeconds", "links", "thresholdDB"}));
    EXPECT_EQ(decoded<SpeakerFollowSettings>(sparse), twoSpeakers());
}

TEST(SpeakerFollowCoding, RequiredAndOptionalKeys) {
    auto settings = everyField();
    auto json = encoded(settings);
    RecordCoding::expectRequired<SpeakerFollowSettings>(
        json, {"links", "thresholdDB", "dominanceDB", "holdSeconds", "attackSeconds"});
    RecordCoding::expectOptional(json, settings, "overlap",
                                 [](SpeakerFollowSettings& s) { s.overlap.reset(); });
    RecordCoding::expectOptional(json, settings, "manualCamera",
                                 [](SpeakerFollowSettings& s) { s.manualCamera.reset(); });
    RecordCoding::expectOptional(json, settings, "silenceWideSeconds",
                                 [](SpeakerFollowSettings& s) { s.silenceWideSeconds.reset(); });
    RecordCoding::expectOptional(json, settings, "interjectionSeconds",
                                 [](SpeakerFollowSettings& s) { s.interjectionSeconds.reset(); });
    // The overlap block as a whole may be missing, but once it is there, each of its keys is
    // required.
    RecordCoding::expectRequired<SpeakerOverlapSettings>(json["overlap"],
                                                         RecordCoding::keysOf(json["overlap"]));
    RecordCoding::expectRequired<SpeakerCameraLink>(json["links"][0], {"audioTrack", "cameraTrack"});
}

TEST(SpeakerFollowCoding, ThresholdMapRefusesBadEntries) {
    auto json = encoded(everyField());
    // One bad key, one bad value and one wrong container. The empty array shows that only an
    // object is accepted, even when there are no entries.
    for (nlohmann::json bad : {nlohmann::json::parse(R"({"nicht-uuid":-30})"),
                               nlohmann::json::parse(R"({"5F000000-0000-0000-0000-000000000001":"laut"})"),
                               nlohmann::json::parse(R"([])")}) {
        SCOPED_TRACE(bad.dump());
        nlohmann::json copy = json;
        copy["overlap"]["thresholds"] = bad;
        EXPECT_THROW(decoded<SpeakerFollowSettings>(copy), Base::JSON::DecodingError);
    }
    // Either case of the identifier reads; the same track twice is refused.
    nlohmann::json lower = json;
    lower["overlap"]["thresholds"] = nlohmann::json::parse(R"({"5f000000-0000-0000-0000-000000000001":-30})");
    EXPECT_EQ(decoded<SpeakerFollowSettings>(lower).overlap->thresholds.at(uuid(1)), -30);
    // The two spellings are distinct JSON keys but name the same id. With -30 and -31 in conflict,
    // decoding throws instead of letting one win.
    lower["overlap"]["thresholds"]["5F000000-0000-0000-0000-000000000001"] = -31;
    EXPECT_THROW(decoded<SpeakerFollowSettings>(lower), Base::JSON::DecodingError);
}

TEST(SpeakerFollowValidation, Table) {
    using Change = void (*)(SpeakerFollowSettings&);
    // NaN compares false with both bounds, so a check written as "below lower or above upper"
    // would let it pass. This case holds validate() to refusing it.
    const auto nan = [](SpeakerFollowSettings& s) {
        s.dominanceDB = std::numeric_limits<double>::quiet_NaN();
    };
    // change edits a twoSpeakers() value in place. Pairs of cases mark where a range ends: camera
    // 16 passes and 17 does not, a threshold of -12 passes and -11.9 does not.
    struct Case {
        const char* name;
        Change change;
        std::string expected;
    } cases[] = {
        {"defaults have no links", [](SpeakerFollowSettings& s) { s = SpeakerFollowSettings{}; }, badLinks},
        {"two speakers", [](SpeakerFollowSettings&) {}, ""},
        {"every field", [](SpeakerFollowSettings& s) { s = everyField(); }, ""},
        {"three links",
         [](SpeakerFollowSettings& s) {
             s.links.push_back({uuid(3), 3});
         },
         ""},
        {"three links and a wide camera",
         [](SpeakerFollowSettings& s) {
             s.links.push_back({uuid(3), 3});
             // Speakers and the wide camera share one limit of three cameras: three links pass
             // alone, but 3 + 1 do not.
             s.manualCamera = 4;
         },
         badLinks},
        {"four links",
         [](SpeakerFollowSettings& s) {
             s.links.push_back({uuid(3), 3});
             s.links.push_back({uuid(4), 4});
         },
         badLinks},
        {"audio track twice", [](SpeakerFollowSettings& s) { s.links[1].audioTrack = uuid(1); }, badLinks},
        {"camera twice", [](SpeakerFollowSettings& s) { s.links[1].cameraTrack = 1; }, badLinks},
        {"camera 0", [](SpeakerFollowSettings& s) { s.links[0].cameraTrack = 0; }, badLinks},
        {"camera 16", [](SpeakerFollowSettings& s) { s.links[0].cameraTrack = 16; }, ""},
        {"camera 17", [](SpeakerFollowSettings& s) { s.links[0].cameraTrack = 17; }, badLinks},
        {"wide camera is a speaker's", [](SpeakerFollowSettings& s) { s.manualCamera = 2; }, badLinks},
        {"wide camera 17", [](SpeakerFollowSettings& s) { s.manualCamera = 17; }, badLinks},
        {"threshold -72", [](SpeakerFollowSettings& s) { s.thresholdDB = -72; }, ""},
        {"threshold -12", [](SpeakerFollowSettings& s) { s.thresholdDB = -12; }, ""},
        {"threshold -11.9", [](SpeakerFollowSettings& s) { s.thresholdDB = -11.9; }, badLinks},
        {"dominance 0 and hold 10",
         [](SpeakerFollowSettings& s) {
             s.dominanceDB = 0;
             s.holdSeconds = 10;
         },
         ""},
        {"dominance 18 and hold 0.5",
         [](SpeakerFollowSettings& s) {
             s.dominanceDB = 18;
             s.holdSeconds = 0.5;
         },
         ""},
        {"dominance NaN", nan, badLinks},
        {"hold infinite",
         [](SpeakerFollowSettings& s) { s.holdSeconds = std::numeric_limits<double>::infinity(); }, badLinks},
        {"attack 0.1", [](SpeakerFollowSettings& s) { s.attackSeconds = 0.1; }, ""},
        {"attack 2.01", [](SpeakerFollowSettings& s) { s.attackSeconds = 2.01; }, badLinks},
        {"interjection 0.29", [](SpeakerFollowSettings& s) { s.interjectionSeconds = 0.29; },
         badOptionalTimes},
        {"interjection 5", [](SpeakerFollowSettings& s) { s.interjectionSeconds = 5; }, ""},
        {"silence wide 31 with wide camera",
         [](SpeakerFollowSettings& s) {
             s.manualCamera = 3;
             // With the wide camera set, 31 can only fail on its range and not on the rule that
             // silence needs a wide camera.
             s.silenceWideSeconds = 31;
         },
         badOptionalTimes},
        {"silence wide without wide camera", [](SpeakerFollowSettings& s) { s.silenceWideSeconds = 3; },
         silenceNeedsWide},
        {"silence wide with wide camera",
         [](SpeakerFollowSettings& s) {
             s.manualCamera = 3;
             s.silenceWideSeconds = 3;
         },
         ""},
        {"overlap disabled is still range checked",
         [](SpeakerFollowSettings& s) {
             // -11.9 lies just above the upper bound of -12. The ranges apply to a disabled
             // overlap too, so a bad value is caught before it is switched on.
             s.overlap = SpeakerOverlapSettings{false, {{uuid(1), -11.9}}, 0.25, 2, 0.5};
         },
         badOverlap},
        {"overlap release 3.01",
         [](SpeakerFollowSettings& s) {
             s.overlap = SpeakerOverlapSettings{false, {}, 0.25, 2, 3.01};
         },
         badOverlap},
        {"overlap minimum NaN",
         [](SpeakerFollowSettings& s) {
             s.overlap =
                 SpeakerOverlapSettings{false, {}, 0.25, std::numeric_limits<double>::quiet_NaN(), 0.5};
         },
         badOverlap},
        {"overlap disabled without wide camera",
         [](SpeakerFollowSettings& s) { s.overlap = SpeakerOverlapSettings{}; }, ""},
        {"overlap enabled without wide camera",
         [](SpeakerFollowSettings& s) {
             s.overlap = SpeakerOverlapSettings{};
             // The default overlap has valid ranges, so what is refused here is the lack of a wide
             // camera. Left disabled, the same block passes.
             s.overlap->enabled = true;
         },
         overlapNeedsWide},
        {"overlap enabled with one speaker",
         [](SpeakerFollowSettings& s) {
             s.overlap = SpeakerOverlapSettings{};
             s.overlap->enabled = true;
             s.manualCamera = 3;
             // The wide camera is present, so the single speaker left is what breaks the rule; an
             // enabled overlap needs two.
             s.links.pop_back();
         },
         overlapNeedsWide},
        {"overlap rule before link rules",
         [](SpeakerFollowSettings& s) {
             s.overlap = SpeakerOverlapSettings{};
             s.overlap->enabled = true;
             // Empty links break the link rules as well. The overlap message wins, which fixes the
             // order of the checks in validate().
             s.links.clear();
         },
         overlapNeedsWide},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so that no change carries over into the next.
        SpeakerFollowSettings settings = twoSpeakers();
        c.change(settings);
        EXPECT_EQ(validationMessage(settings), c.expected);
    }
}
