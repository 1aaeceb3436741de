#include "Base/JSONCoding.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

using namespace Base;
using namespace Base::JSON;

namespace {
enum class Colour { red, deepBlue };
}
template <> struct Base::JSON::EnumNames<Colour> {
    static constexpr std::pair<Colour, std::string_view> table[] = {{Colour::red, "red"},
                                                                    {Colour::deepBlue, "deepBlue"}};
};

namespace {
struct Sample {
    std::int64_t frame = 0;
    std::optional<std::string> label;
    std::vector<UUID> ids;
    Colour colour = Colour::red;
    bool operator==(const Sample&) const = default;

    void toJSON(Value& out) const {
        setObject(out);
        put(out, "frame", frame);
        put(out, "label", label);
        put(out, "ids", ids);
        put(out, "colour", colour);
    }
    static Sample fromJSON(const Value& in) {
        Sample s;
        s.frame = required<std::int64_t>(in, "frame");
        s.label = optional<std::string>(in, "label");
        s.ids = optionalOr<std::vector<UUID>>(in, "ids", {});
        s.colour = optionalOr(in, "colour", Colour::red);
        return s;
    }
};
} // namespace

TEST(JSONCoding, RoundTripLeavesAbsentOptionalsOutAndWritesUpperCaseUUIDs) {
    Sample s{42, std::nullopt, {*UUID::parse("6f1e0a3c-1b2d-4e5f-8a9b-0c1d2e3f4a5b")}, Colour::deepBlue};
    std::string text = encodeText(s, false);
    EXPECT_EQ(text, R"({"colour":"deepBlue","frame":42,"ids":["6F1E0A3C-1B2D-4E5F-8A9B-0C1D2E3F4A5B"]})");
    EXPECT_EQ(decodeText<Sample>(text), s);
}

TEST(JSONCoding, RefusesBadDocuments) {
    struct Case {
        const char* name;
        const char* text;
    } cases[] = {
        {"not json", "{frame: 1}"},
        {"truncated", R"({"frame": 1)"},
        {"missing required", R"({"label": "x"})"},
        {"null required", R"({"frame": null})"},
        {"mistyped required", R"({"frame": "1"})"},
        {"fractional integer", R"({"frame": 1.5})"},
        {"integer out of range", R"({"frame": 9223372036854775808})"},
        {"mistyped optional", R"({"frame": 1, "label": 3})"},
        {"invalid uuid", R"({"frame": 1, "ids": ["nope"]})"},
        {"unknown enum", R"({"frame": 1, "colour": "green"})"},
        {"invalid utf8", "{\"frame\": 1, \"label\": \"\xC3\x28\"}"},
        {"lone surrogate", R"({"frame": 1, "label": "\ud800"})"},
        {"not an object", "[1]"},
    };
    for (const auto& c : cases)
        EXPECT_THROW(decodeText<Sample>(c.text), DecodingError) << c.name;
}

TEST(JSONCoding, NullOptionalIsAbsentAndIntegralFloatIsAccepted) {
    Sample s = decodeText<Sample>(R"({"frame": 2.0, "label": null, "ids": null, "extra": [1]})");
    EXPECT_EQ(s.frame, 2);
    EXPECT_FALSE(s.label);
    EXPECT_TRUE(s.ids.empty());
}

TEST(JSONCoding, ErrorNamesThePath) {
    try {
        decodeText<std::vector<Sample>>(R"([{"frame": 1}, {"frame": 1, "ids": ["x"]}])");
        FAIL();
    } catch (const DecodingError& e) {
        EXPECT_EQ(e.path, "[1].ids[0]");
    }
}

TEST(JSONCoding, NestingCapAndNonFiniteNumbers) {
    std::string deep(300, '[');
    deep += std::string(300, ']');
    EXPECT_THROW(parse(deep), DecodingError);
    EXPECT_NO_THROW(parse(deep, 400));
    EXPECT_THROW(encodeText(std::vector<double>{1.0, NAN}), EncodingError);
    EXPECT_THROW(encodeText(std::vector<double>{INFINITY}), EncodingError);
}

TEST(JSONCoding, IntegerRangesOfNarrowTypes) {
    EXPECT_EQ(decodeText<std::int32_t>("-2147483648"), INT32_MIN);
    EXPECT_THROW(decodeText<std::int32_t>("2147483648"), DecodingError);
    EXPECT_THROW(decodeText<std::uint32_t>("-1"), DecodingError);
    EXPECT_EQ(decodeText<std::uint64_t>("18446744073709551615"), UINT64_MAX);
    EXPECT_EQ(decodeText<std::int64_t>("-9223372036854775808"), INT64_MIN);
}

TEST(JSONCoding, FloatsAreWrittenShortAndReadBackExactly) {
    std::vector<float> values{0.1f, 1.0f / 3.0f, -0.0f, 3.4028235e38f, 1e-45f};
    std::string text = encodeText(values, false);
    EXPECT_EQ(text.substr(0, 5), "[0.1,");
    EXPECT_EQ(decodeText<std::vector<float>>(text), values);
    EXPECT_THROW(encodeText(std::vector<float>{NAN}), EncodingError);
}

TEST(JSONCoding, NumbersBeyondTheirTypeAreDecodingErrors) {
    EXPECT_THROW(decodeText<double>("1e999"), DecodingError);
    EXPECT_THROW(decodeText<float>("1e39"), DecodingError);
    EXPECT_EQ(decodeText<float>("3.4028234663852886e38"), 3.4028235e38f);
}
