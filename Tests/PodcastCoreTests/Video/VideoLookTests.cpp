/*
 * Checks the picture settings of a video track: geometry, colour correction and white balance.
 * Each setting answers two separate questions, whether it changes nothing (isIdentity) and whether
 * its values are allowed (validate). The last test joins the identity answers, since
 * needsImageProcessing depends on them. NaN and infinity run through the cases because comparisons
 * with NaN are false, so a carelessly written range check would let it pass. Validation results
 * are compared as full messages, which also fixes which rule is reported when several are broken.
 */
#include "PodcastCore/Video/VideoLook.hpp"
#include "PodcastCore/Video/VideoTimeline.hpp"
#include "PodcastCore/Video/WhiteBalance.hpp"

#include "PodcastCoreTests/Video/VideoFixtures.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace PodcastCore;
using VideoFixtures::messageOf;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// The comparisons are exact, so a change of wording in the library has to be repeated here.
const std::string badTransform = "Ungültige Videotransformation.";
const std::string badCorners = "Verzerrung benötigt vier geordnete, nicht gekreuzte Ecken.";
const std::string badColor = "Ungültige Video-Farbkorrektur.";
const std::string badWhitePoint = "Ungültiger Pipetten-Weißpunkt.";
const std::string badWhiteBalance = "Ungültiger Video-Weißabgleich.";
// Raised when a white point is made from a picked sample; badWhitePoint belongs to the check of a
// stored one.
const std::string badSample = "Für die Pipette eine helle neutrale Fläche wählen.";

// One table row: change is applied to a fresh default transform, and expected is the message of
// validate(), empty when the values are allowed.
struct TransformCase {
    const char* name;
    std::function<void(VideoTransform&)> change;
    std::string expected;
};

} // namespace

TEST(VideoTransform, DefaultIsIdentityUndistortedAndValid) {
    const VideoTransform t;
    EXPECT_TRUE(t.isIdentity());
    EXPECT_FALSE(t.isDistorted());
    EXPECT_EQ(messageOf([&] { t.validate(); }), "");
    EXPECT_EQ(t.topRight, (VideoCorner{1, 0}));
    EXPECT_EQ(t.bottomLeft, (VideoCorner{0, 1}));

    VideoTransform moved;
    moved.bottomRight = {0.9, 1};
    // Only the corners count as distortion; the scaled transform below is no identity, yet not
    // distorted.
    EXPECT_TRUE(moved.isDistorted());
    EXPECT_FALSE(moved.isIdentity());
    VideoTransform scaled;
    scaled.scaleX = 2;
    EXPECT_FALSE(scaled.isDistorted());
    EXPECT_FALSE(scaled.isIdentity());
    VideoTransform nanCorner;
    nanCorner.topLeft.y = nan;
    // NaN equals nothing, not even the default corner, so it counts as a distortion and is not
    // skipped as neutral.
    EXPECT_TRUE(nanCorner.isDistorted());
    VideoTransform nanScalar;
    nanScalar.rotation = nan;
    EXPECT_FALSE(nanScalar.isIdentity());
}

TEST(VideoTransform, ValidationTable) {
    // Limits are tested on both sides. Scales run from 0.05 to 8, positions from -2 to 2, single
    // crops from 0 to 0.95 and corner coordinates from -1 to 2. Opposite crops must also leave
    // some picture: a sum of 0.98 passes and 0.99 does not.
    const TransformCase cases[] = {
        {"lowest scale", [](VideoTransform& t) { t.scaleX = t.scaleY = 0.05; }, ""},
        {"highest scale", [](VideoTransform& t) { t.scaleX = t.scaleY = 8; }, ""},
        {"scale just below", [](VideoTransform& t) { t.scaleX = 0.0499; }, badTransform},
        {"scaleY above", [](VideoTransform& t) { t.scaleY = 8.0001; }, badTransform},
        {"positions at limits", [](VideoTransform& t) { t.positionX = -2, t.positionY = 2; }, ""},
        {"position beyond", [](VideoTransform& t) { t.positionY = -2.0001; }, badTransform},
        {"rotation at limits", [](VideoTransform& t) { t.rotation = -180; }, ""},
        {"rotation beyond", [](VideoTransform& t) { t.rotation = 180.5; }, badTransform},
        {"crops at 0.95",
         [](VideoTransform& t) { t.cropLeft = 0.95, t.cropRight = 0, t.cropTop = 0, t.cropBottom = 0.95; },
         ""},
        {"crop beyond", [](VideoTransform& t) { t.cropTop = 0.951; }, badTransform},
        {"negative crop", [](VideoTransform& t) { t.cropBottom = -0.01; }, badTransform},
        {"crop sum 0.99", [](VideoTransform& t) { t.cropLeft = 0.5, t.cropRight = 0.49; }, badTransform},
        {"crop sum 0.98", [](VideoTransform& t) { t.cropLeft = 0.5, t.cropRight = 0.48; }, ""},
        {"vertical crop sum 0.99", [](VideoTransform& t) { t.cropTop = 0.49, t.cropBottom = 0.5; },
         badTransform},
        {"NaN scalar", [](VideoTransform& t) { t.positionX = nan; }, badTransform},
        {"infinite scalar", [](VideoTransform& t) { t.cropRight = -inf; }, badTransform},
        {"corners at limits",
         [](VideoTransform& t) {
             t.topLeft = {-1, -1}, t.topRight = {2, -1}, t.bottomRight = {2, 2}, t.bottomLeft = {-1, 2};
         },
         ""},
        {"corner beyond",
         [](VideoTransform& t) {
             // The default corners stay in place, so only the 2.001 breaks a rule.
             t.bottomRight = {2.001, 1};
         },
         badTransform},
        {"NaN corner", [](VideoTransform& t) { t.topRight.y = nan; }, badTransform},
        {"mirrored corners",
         [](VideoTransform& t) {
             // Going round these corners turns the other way than the default, but every turn has
             // the same direction, so the shape is a valid mirror image.
             t.topLeft = {1, 0}, t.topRight = {0, 0}, t.bottomRight = {0, 1}, t.bottomLeft = {1, 1};
         },
         ""},
        {"crossed corners", [](VideoTransform& t) { std::swap(t.bottomRight, t.bottomLeft); }, badCorners},
        {"corner on the diagonal",
         [](VideoTransform& t) {
             // Top left (0,0), this corner and bottom right (1,1) lie on one line. The turn here
             // is zero, which is refused just like a change of direction.
             t.topRight = {0.5, 0.5};
         },
         badCorners},
        {"concave corner",
         [](VideoTransform& t) {
             // Pulled inside the line from top right to bottom left, this corner turns against the
             // others: the cross product of its edges (-0.6, 0.4) and (-0.4, 0.6) is -0.2, while
             // the neighbouring turns are positive.
             t.bottomRight = {0.4, 0.4};
         },
         badCorners},
        {"range wins over crossing",
         [](VideoTransform& t) { std::swap(t.bottomRight, t.bottomLeft), t.scaleX = 9; }, badTransform},
        {"scalar wins over corner range",
         [](VideoTransform& t) {
             t.topLeft = {5, 5}, t.rotation = inf;
         },
         badTransform},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VideoTransform t;
        c.change(t);
        EXPECT_EQ(messageOf([&] { t.validate(); }), c.expected);
    }
}

TEST(VideoColorCorrection, IdentityAndRanges) {
    const VideoColorCorrection neutral;
    EXPECT_TRUE(neutral.isIdentity());
    EXPECT_EQ(messageOf([&] { neutral.validate(); }), "");
    // The first two rows hold the lowest and the highest allowed value of every field. The other
    // rows start from the neutral values 0, 0, 1, 1, 0, 1 with one field out of range, so each
    // refusal has a single cause.
    const std::pair<VideoColorCorrection, std::string> cases[] = {
        {{-4, -0.5, 0.25, 0, 0, 0}, ""},     {{4, 0.5, 2, 2, 1, 1}, ""},
        {{0, 0, 0.2499, 1, 0, 1}, badColor}, {{-4.01, 0, 1, 1, 0, 1}, badColor},
        {{0, 0.51, 1, 1, 0, 1}, badColor},   {{0, 0, 1, 2.01, 0, 1}, badColor},
        {{0, 0, 1, 1, -0.01, 1}, badColor},  {{0, 0, 1, 1, 0, 1.01}, badColor},
        {{nan, 0, 1, 1, 0, 1}, badColor},    {{0, 0, 1, 1, 0, inf}, badColor},
    };
    for (const auto& [c, expected] : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.exposure) + " " + ::testing::PrintToString(c.contrast));
        // The init-capture gives the lambda a real variable, because before C++20 a structured
        // binding cannot be captured directly.
        EXPECT_EQ(messageOf([&, &c = c] { c.validate(); }), expected);
    }
    VideoColorCorrection changed;
    changed.highlights = 0.99;
    EXPECT_FALSE(changed.isIdentity());
}

TEST(VideoWhitePoint, FromPipetteSample) {
    // The sample is divided by its largest channel: 0.5, 0.25, 0.1 over 0.5 gives 1, 0.5, 0.2, so
    // only the colour remains and not the brightness.
    EXPECT_EQ(VideoWhitePoint::fromSample(0.5, 0.25, 0.1), (VideoWhitePoint{1, 0.5, 0.2}));
    // A channel of 0 would give a ratio of 0; it is raised to 0.01, the lowest value a stored
    // white point may have.
    EXPECT_EQ(VideoWhitePoint::fromSample(0.8, 0.8, 0), (VideoWhitePoint{1, 1, 0.01}));
    EXPECT_EQ(VideoWhitePoint::fromSample(1, 1, 1), (VideoWhitePoint{1, 1, 1}));
    // 0.04 in the largest channel is just bright enough; 0.039 is refused below.
    EXPECT_EQ(VideoWhitePoint::fromSample(0.04, 0.02, 0.04), (VideoWhitePoint{1, 0.5, 1}));
    // Every channel must be finite and lie within 0 to 1, even when another one is bright enough,
    // as in the row with -0.001.
    const double refused[][3] = {{0.039, 0.02, 0.01}, {1.01, 0.5, 0.5}, {0.5, 0.5, 1.01}, {-0.001, 0.9, 0.9},
                                 {nan, 0.5, 0.5},     {0.5, inf, 0.5},  {0, 0, 0}};
    for (const auto& s : refused) {
        SCOPED_TRACE(::testing::PrintToString(s[0]) + "," + ::testing::PrintToString(s[1]) + "," +
                     ::testing::PrintToString(s[2]));
        EXPECT_EQ(messageOf([&] { VideoWhitePoint::fromSample(s[0], s[1], s[2]); }), badSample);
    }
    // Whatever the sample, an accepted one passes the stored check.
    EXPECT_EQ(messageOf([] { VideoWhitePoint::fromSample(0.9, 0.0001, 0.3).validate(); }), "");
}

TEST(VideoWhiteBalance, IdentityNeedsNeutralValuesOnlyWhenEnabled) {
    // Deviations below 0.001 count as neutral. The third line shows that exactly 0.001 no longer
    // does.
    EXPECT_TRUE((VideoWhiteBalance{std::nullopt, true, 6500.0009, -0.0009}.isIdentity()));
    EXPECT_FALSE((VideoWhiteBalance{std::nullopt, true, 6500.002, 0}.isIdentity()));
    EXPECT_FALSE((VideoWhiteBalance{std::nullopt, true, 6500, 0.001}.isIdentity()));
    // A white point that is present already rules out identity, without regard to its values.
    EXPECT_FALSE((VideoWhiteBalance{VideoWhitePoint{}, true, 6500, 0}.isIdentity()));
    EXPECT_FALSE((VideoWhiteBalance{std::nullopt, true, nan, 0}.isIdentity()));
    // Switched off, the balance has no effect, so neither odd values nor NaN matter.
    EXPECT_TRUE((VideoWhiteBalance{VideoWhitePoint{}, false, 3000, 50}.isIdentity()));
    EXPECT_TRUE((VideoWhiteBalance{std::nullopt, false, nan, nan}.isIdentity()));
}

TEST(VideoWhiteBalance, ValidationChecksTheWhitePointFirst) {
    // Being switched off does not excuse a bad value: the row with 1999 is refused although
    // disabled. The row with 99999 breaks two rules and must report the white point.
    const std::pair<VideoWhiteBalance, std::string> cases[] = {
        {{std::nullopt, true, 2000, -100}, ""},
        {{std::nullopt, true, 12000, 100}, ""},
        {{std::nullopt, false, 1999, 0}, badWhiteBalance},
        {{std::nullopt, true, 12000.5, 0}, badWhiteBalance},
        {{std::nullopt, true, 6500, 100.01}, badWhiteBalance},
        {{std::nullopt, true, inf, 0}, badWhiteBalance},
        {{std::nullopt, true, 6500, nan}, badWhiteBalance},
        {{VideoWhitePoint{0.01, 1, 0.5}, true, 6500, 0}, ""},
        {{VideoWhitePoint{1, 0.005, 1}, true, 99999, 0}, badWhitePoint},
        {{VideoWhitePoint{1, 1, 1.0001}, true, 6500, 0}, badWhitePoint},
        {{VideoWhitePoint{nan, 1, 1}, true, 6500, 0}, badWhitePoint},
    };
    for (const auto& [wb, expected] : cases) {
        SCOPED_TRACE(::testing::PrintToString(wb.temperature));
        EXPECT_EQ(messageOf([&, &wb = wb] { wb.validate(); }), expected);
    }
}

TEST(VideoTrackLooks, NeedsImageProcessingOnlyForNonIdentityLooks) {
    VideoTrack track = VideoTrack::make(1);
    EXPECT_FALSE(track.needsImageProcessing());
    // Looks that are present but neutral must cost nothing, just like absent ones.
    track.transform = VideoTransform{};
    track.colorCorrection = VideoColorCorrection{};
    track.whiteBalance = VideoWhiteBalance{std::nullopt, true, 6500, 0};
    EXPECT_FALSE(track.needsImageProcessing());

    VideoTrack warm = VideoTrack::make(1);
    warm.whiteBalance = VideoWhiteBalance{std::nullopt, false, 3000, 0};
    EXPECT_FALSE(warm.needsImageProcessing());
    // The same temperature of 3000 counts only once the balance is enabled.
    warm.whiteBalance->enabled = true;
    EXPECT_TRUE(warm.needsImageProcessing());

    // Copies of the neutral track already hold all three looks, so the optionals can be
    // dereferenced, and each copy differs in one value only.
    VideoTrack moved = track;
    moved.transform->positionX = 0.1;
    EXPECT_TRUE(moved.needsImageProcessing());
    VideoTrack nanLook = track;
    nanLook.transform->scaleY = nan;
    // NaN is not treated as neutral, so a broken look cannot quietly take the path without
    // processing.
    EXPECT_TRUE(nanLook.needsImageProcessing());
    VideoTrack graded = track;
    graded.colorCorrection->saturation = 0;
    EXPECT_TRUE(graded.needsImageProcessing());
}
