/*
 * Checks the JSON form of gain points and the rules GainPoint::validate applies to a list of them.
 * validationMessage turns the outcome of validate into a string, so that accepted and refused
 * lists can share one table. The test framework and the JSON library come in through
 * RecordCodingSupport.hpp.
 */
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Review/GainPoint.hpp"

#include "RecordCodingSupport.hpp"

#include <cmath>
#include <limits>

using namespace PodcastCore;
using RecordCoding::decoded;
using RecordCoding::encoded;

namespace {

// An empty result means the list was accepted. Exceptions other than PodcastError pass through and
// fail the test.
std::string validationMessage(const std::vector<GainPoint>& points) {
    try {
        GainPoint::validate(points);
        return "";
    } catch (const PodcastError& e) {
        return e.message();
    }
}

// Compared word for word with the exception's message, so a new wording in validate has to be
// repeated here.
const std::string invalid = "Ungültige Gain-Automation.";
const std::string unordered = "Gain-Punkte müssen streng zeitlich sortiert sein.";

} // namespace

TEST(GainPointCoding, RoundTripsAndWritesBothKeys) {
    // The frame does not fit in 32 bits, so a narrowed frame type would fail.
    GainPoint point{123'456'789'012, -7.25};
    auto json = encoded(point);
    EXPECT_EQ(json, nlohmann::json::parse(R"({"frame":123456789012,"gainDB":-7.25})"));
    EXPECT_EQ(decoded<GainPoint>(json), point);
    RecordCoding::expectRequired<GainPoint>(json, {"frame", "gainDB"});
}

TEST(GainPointCoding, RefusesFractionalFrameAndNonFiniteGain) {
    EXPECT_THROW(decoded<GainPoint>(nlohmann::json::parse(R"({"frame":1.5,"gainDB":0})")),
                 Base::JSON::DecodingError);
    EXPECT_THROW(encoded(GainPoint{0, std::numeric_limits<double>::infinity()}), Base::JSON::EncodingError);
}

TEST(GainPointValidation, Table) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Both gain limits are allowed values: 36 passes, 36.001 does not. In the last row the frames
    // 5, 3, 7 are already out of order at the second point, yet the gain of 40 at the third
    // decides the message, so the range check covers the whole list before order counts.
    struct Case {
        const char* name;
        std::vector<GainPoint> points;
        std::string expected;
    } cases[] = {
        {"empty", {}, ""},
        {"single at zero", {{0, 0}}, ""},
        {"bounds inclusive", {{0, -120}, {1, 36}}, ""},
        {"above +36", {{0, 36.001}}, invalid},
        {"below -120", {{0, -120.001}}, invalid},
        {"NaN", {{0, nan}}, invalid},
        {"infinity", {{0, -inf}}, invalid},
        {"negative frame", {{-1, 0}}, invalid},
        {"equal frames", {{0, 0}, {0, 1}}, unordered},
        {"descending", {{10, 0}, {5, 0}}, unordered},
        {"range before order", {{5, 0}, {3, 0}, {7, 40}}, invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(validationMessage(c.points), c.expected);
    }
}

TEST(GainPointValidation, CountLimit) {
    std::vector<GainPoint> points(1'000'000);
    // Without rising frames, the equal default values would be refused for their order, and the
    // limit of exactly 1,000,000 points would go untested.
    for (std::size_t i = 0; i < points.size(); ++i)
        points[i].frame = static_cast<std::int64_t>(i);
    EXPECT_EQ(validationMessage(points), "");
    // The extra point is out of order as well; the count is refused before any point is looked at.
    points.push_back({0, 0});
    EXPECT_EQ(validationMessage(points), invalid);
}
