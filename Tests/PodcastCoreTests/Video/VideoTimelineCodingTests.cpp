/*
 * Pins the default VideoTimeline, its JSON form and its equality. Most coding tests start from
 * everyFieldSet(), encode it, change one key or field, and compare the decoded value or expect a
 * DecodingError. minimalVideo() is the counterpart with nothing but the required keys and shows
 * what absent keys read as. Together they separate three groups: required keys, optional keys that
 * stay absent, and optional keys that are filled with a default and written back. The expected key
 * names and values are spelled out here, so a change to the stored format shows up as a failure.
 */
#include "PodcastCore/Video/VideoTimeline.hpp"

#include "PodcastCoreTests/Review/RecordCodingSupport.hpp"
#include "PodcastCoreTests/Video/VideoFixtures.hpp"

#include <cmath>
#include <limits>
#include <set>

using namespace PodcastCore;
using namespace VideoFixtures;
using nlohmann::json;
using RecordCoding::decoded;
using RecordCoding::encoded;

namespace {

// The smallest "video" object a document may hold.
json minimalVideo() {
    // Leaves out frameRateLocked, canvasFormat, tracks and multicam, the four top-level keys that
    // may be absent.
    return json::parse(
        R"({"enabled":false,"frameRate":"fps25","resolution":"fullHD","assets":[],"clips":[]})");
}

using TestSupport::keySet;

} // namespace

TEST(VideoTimelineDefault, IsThreeVisibleTracksAtFullHD25WithoutMedia) {
    // minimalVideo() must decode to this same value, so a changed default also changes how
    // documents without the optional keys are read.
    const VideoTimeline t;
    EXPECT_FALSE(t.enabled);
    EXPECT_EQ(t.frameRate, VideoFrameRate::fps25);
    EXPECT_FALSE(t.frameRateLocked.has_value());
    EXPECT_EQ(t.resolution, VideoResolution::fullHD);
    EXPECT_EQ(t.canvasFormat, VideoCanvasFormat::landscape);
    ASSERT_EQ(t.tracks.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const VideoTrack& track = t.tracks[i];
        EXPECT_EQ(track.id, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(track.name, "Video " + std::to_string(i + 1));
        EXPECT_TRUE(track.isVisible);
        // The three optionals are tested for presence: a default track carries no adjustment at
        // all, rather than one with neutral values.
        EXPECT_FALSE(track.transform || track.colorCorrection || track.whiteBalance);
    }
    EXPECT_TRUE(t.assets.empty());
    EXPECT_TRUE(t.clips.empty());
    EXPECT_EQ(t.multicam, MulticamProgram{});
    EXPECT_FALSE(t.multicam.enabled);
    EXPECT_TRUE(t.multicam.cameraTracks.empty() && t.multicam.cuts.empty());
    // The canvas is derived from the resolution and the canvas format; full HD in landscape gives
    // 1920 by 1080.
    EXPECT_EQ(t.canvasSize(), (VideoSize{1920, 1080}));
    EXPECT_EQ(validationMessage(t), "");
}

TEST(VideoTimelineDefault, RecordConstructorsFillTheRest) {
    EXPECT_EQ(VideoTrack::make(12).name, "Video 12");
    EXPECT_EQ(VideoTrack::make(2, std::string("Halbtotale"), false).name, "Halbtotale");
    EXPECT_FALSE(VideoTrack::make(2, std::string("x"), false).isVisible);
    const VideoClip c = VideoClip::make(uuid(1), uuid(2), "C", 10, 20, 30, 5);
    EXPECT_FALSE(c.audioDetached);
    // The end is start plus length, 10 + 30; the source offset of 20 plays no part.
    EXPECT_EQ(c.end(), 40);
    const VideoAsset a = VideoAsset::make(uuid(3), "a.mov", "A", 1, 2, 3, 4, 5.0, uuid(4));
    // The still flag stays absent rather than false, and isStillImage() reads absent as false.
    EXPECT_FALSE(a.stillImage.has_value());
    EXPECT_EQ(a.audioAssetID, uuid(4));
    EXPECT_FALSE(a.isStillImage());
}

TEST(VideoTimelineCoding, EveryFieldRoundTripsThroughText) {
    const VideoTimeline t = everyFieldSet();
    ASSERT_EQ(validationMessage(t), "");
    // Without this check, a fixture equal to the default would let a field lost in coding pass
    // unnoticed, since it would come back with the same value.
    ASSERT_NE(t, VideoTimeline{});
    const std::string text = Base::JSON::encodeText(t);
    EXPECT_EQ(Base::JSON::decodeText<VideoTimeline>(text), t);
    // A second pass must give the same text, so loading and saving an unchanged timeline does not
    // alter it.
    EXPECT_EQ(Base::JSON::encodeText(Base::JSON::decodeText<VideoTimeline>(text)), text);
}

TEST(VideoTimelineCoding, WritesTheSpecifiedKeysAndNoAbsentOptional) {
    const json full = encoded(everyFieldSet());
    // Comparing the whole key set catches both a missing key and an additional one.
    EXPECT_EQ(keySet(full), (std::set<std::string>{"enabled", "frameRate", "frameRateLocked", "resolution",
                                                   "canvasFormat", "tracks", "assets", "clips", "multicam"}));
    EXPECT_EQ(full["frameRate"], "fps2997");
    EXPECT_EQ(full["resolution"], "ultraHD");
    EXPECT_EQ(full["canvasFormat"], "vertical");
    EXPECT_EQ(keySet(full["tracks"][0]), (std::set<std::string>{"transform", "colorCorrection",
                                                                "whiteBalance", "id", "name", "isVisible"}));
    EXPECT_EQ(keySet(full["tracks"][1]), (std::set<std::string>{"whiteBalance", "id", "name", "isVisible"}));
    // An absent optional has no key at all, not even one with null; track 0 has the sampled white,
    // this one does not.
    EXPECT_FALSE(full["tracks"][1]["whiteBalance"].contains("sampledWhite"));
    EXPECT_EQ(keySet(full["assets"][0]),
              (std::set<std::string>{"stillImage", "audioAssetID", "id", "filename", "name", "duration",
                                     "byteCount", "width", "height", "sourceFPS"}));
    // A present false is written, because it differs from an absent flag.
    EXPECT_EQ(full["assets"][0]["stillImage"], false);
    EXPECT_EQ(full["assets"][0]["audioAssetID"], "AA000000-0000-0000-0000-00000000004D");
    // The value lies above 4,294,967,295, so a count cut to 32 bits would fail here.
    EXPECT_EQ(full["assets"][0]["byteCount"], 12'345'678'901);
    EXPECT_FALSE(full["assets"][1].contains("audioAssetID"));
    EXPECT_EQ(keySet(full["clips"][0]), (std::set<std::string>{"audioDetached", "id", "assetID", "name",
                                                               "start", "offset", "length", "trackID"}));

    // The default timeline writes every always-written key and leaves out the lock.
    const json plain = encoded(VideoTimeline{});
    // JSON objects compare without regard to key order, so this fixes keys and values but not
    // their sequence in the text.
    EXPECT_EQ(plain, json::parse(R"({
        "enabled": false, "frameRate": "fps25", "resolution": "fullHD", "canvasFormat": "landscape",
        "tracks": [{"id": 1, "name": "Video 1", "isVisible": true},
                   {"id": 2, "name": "Video 2", "isVisible": true},
                   {"id": 3, "name": "Video 3", "isVisible": true}],
        "assets": [], "clips": [],
        "multicam": {"enabled": false, "cameraTracks": [], "cuts": []}})"));
}

TEST(VideoTimelineCoding, AbsentOptionalKeysReadAsTheirDefaults) {
    const VideoTimeline t = decoded<VideoTimeline>(minimalVideo());
    EXPECT_EQ(t, VideoTimeline{});
    // Encoding again shows that the defaults filled in on reading are also written out.
    EXPECT_EQ(encoded(t), encoded(VideoTimeline{}));

    json locked = minimalVideo();
    // An explicit false must survive reading and writing and not collapse into absent.
    locked["frameRateLocked"] = false;
    EXPECT_EQ(decoded<VideoTimeline>(locked).frameRateLocked, false);
    EXPECT_EQ(encoded(decoded<VideoTimeline>(locked))["frameRateLocked"], false);

    // Clips of old documents: track 1, sound attached; both keys are written back.
    json old = minimalVideo();
    // This clip lacks trackID and audioDetached.
    old["clips"] = json::parse(R"([{"id":"C0000000-0000-0000-0000-000000000001",
        "assetID":"A0000000-0000-0000-0000-000000000001","name":"c","start":0,"offset":0,"length":10}])");
    const VideoTimeline withClip = decoded<VideoTimeline>(old);
    ASSERT_EQ(withClip.clips.size(), 1u);
    EXPECT_EQ(withClip.clips[0].trackID, 1);
    EXPECT_FALSE(withClip.clips[0].audioDetached);
    EXPECT_EQ(encoded(withClip)["clips"][0]["trackID"], 1);
    EXPECT_EQ(encoded(withClip)["clips"][0]["audioDetached"], false);
}

TEST(VideoTimelineCoding, NullOptionalIsAbsent) {
    const VideoTimeline full = everyFieldSet();
    const json j = encoded(full);
    // Each lambda puts the full record into the state expected when the named key carries no
    // value. Plain optionals are reset; canvasFormat, tracks and multicam go back to their
    // defaults.
    RecordCoding::expectOptional(j, full, "frameRateLocked",
                                 [](VideoTimeline& t) { t.frameRateLocked.reset(); });
    RecordCoding::expectOptional(j, full, "canvasFormat",
                                 [](VideoTimeline& t) { t.canvasFormat = VideoCanvasFormat::landscape; });
    RecordCoding::expectOptional(j, full, "tracks",
                                 [](VideoTimeline& t) { t.tracks = defaultVideoTracks(); });
    RecordCoding::expectOptional(j, full, "multicam", [](VideoTimeline& t) { t.multicam = {}; });

    const VideoTrack track = full.tracks[0];
    const json jt = encoded(track);
    RecordCoding::expectOptional(jt, track, "transform", [](VideoTrack& t) { t.transform.reset(); });
    RecordCoding::expectOptional(jt, track, "colorCorrection",
                                 [](VideoTrack& t) { t.colorCorrection.reset(); });
    RecordCoding::expectOptional(jt, track, "whiteBalance", [](VideoTrack& t) { t.whiteBalance.reset(); });

    const VideoAsset asset = full.assets[0];
    const json ja = encoded(asset);
    RecordCoding::expectOptional(ja, asset, "stillImage", [](VideoAsset& a) { a.stillImage.reset(); });
    RecordCoding::expectOptional(ja, asset, "audioAssetID", [](VideoAsset& a) { a.audioAssetID.reset(); });

    const VideoClip c = full.clips[0];
    const json jc = encoded(c);
    // The clip fields are not optional in memory, so they return to track 1 and attached sound
    // instead of being reset.
    RecordCoding::expectOptional(jc, c, "trackID", [](VideoClip& x) { x.trackID = 1; });
    RecordCoding::expectOptional(jc, c, "audioDetached", [](VideoClip& x) { x.audioDetached = false; });

    // Track 0 is used because its white balance includes a sampled white; that of track 1 has none
    // to remove.
    const VideoWhiteBalance wb = *full.tracks[0].whiteBalance;
    RecordCoding::expectOptional(encoded(wb), wb, "sampledWhite",
                                 [](VideoWhiteBalance& b) { b.sampledWhite.reset(); });
}

TEST(VideoTimelineCoding, RequiredKeysAreRefusedWhenMissingNullOrMistyped) {
    const VideoTimeline full = everyFieldSet();
    const json j = encoded(full);
    // The lists name just the required keys; the optional ones are covered by the test above.
    RecordCoding::expectRequired<VideoTimeline>(j, {"enabled", "frameRate", "resolution", "assets", "clips"});
    RecordCoding::expectRequired<VideoTrack>(j["tracks"][0], {"id", "name", "isVisible"});
    RecordCoding::expectRequired<VideoAsset>(
        j["assets"][0], {"id", "filename", "name", "duration", "byteCount", "width", "height", "sourceFPS"});
    RecordCoding::expectRequired<VideoClip>(j["clips"][0],
                                            {"id", "assetID", "name", "start", "offset", "length"});
    // Here the key list comes from the encoded object itself, so each key that is written is also
    // demanded on reading.
    RecordCoding::expectRequired<VideoTransform>(j["tracks"][0]["transform"],
                                                 RecordCoding::keysOf(j["tracks"][0]["transform"]));
    RecordCoding::expectRequired<VideoCorner>(j["tracks"][0]["transform"]["topLeft"], {"x", "y"});
    RecordCoding::expectRequired<VideoColorCorrection>(
        j["tracks"][0]["colorCorrection"], RecordCoding::keysOf(j["tracks"][0]["colorCorrection"]));
    RecordCoding::expectRequired<VideoWhiteBalance>(j["tracks"][0]["whiteBalance"],
                                                    {"enabled", "temperature", "tint"});
    RecordCoding::expectRequired<VideoWhitePoint>(j["tracks"][0]["whiteBalance"]["sampledWhite"],
                                                  {"red", "green", "blue"});
    // Lists taken from the output would shrink unnoticed if a key were no longer written, so the
    // counts are fixed separately.
    EXPECT_EQ(RecordCoding::keysOf(j["tracks"][0]["transform"]).size(), 13u);
    EXPECT_EQ(RecordCoding::keysOf(j["tracks"][0]["colorCorrection"]).size(), 6u);
}

TEST(VideoTimelineCoding, BadValuesFailTheWholeDocument) {
    const json good = encoded(everyFieldSet());
    // Each case spoils one value in an otherwise valid document, so a failure points to that value
    // alone.
    struct Case {
        const char* name;
        std::function<void(json&)> spoil;
    };
    // The numbers probe the edges of int64: 9223372036854775808 is one above the maximum, and
    // 1e300 is whole but far too large. "Landscape" differs from the valid name in case only, and
    // neither "true" nor 1 passes for a boolean.
    const Case cases[] = {
        {"unknown frame rate", [](json& j) { j["frameRate"] = "fps26"; }},
        {"unknown resolution", [](json& j) { j["resolution"] = "8k"; }},
        {"unknown canvas format", [](json& j) { j["canvasFormat"] = "Landscape"; }},
        {"fractional start", [](json& j) { j["clips"][0]["start"] = 1.5; }},
        {"start beyond int64", [](json& j) { j["clips"][0]["start"] = 9223372036854775808u; }},
        {"huge float length", [](json& j) { j["clips"][0]["length"] = 1e300; }},
        {"fractional track id", [](json& j) { j["tracks"][0]["id"] = 2.5; }},
        {"invalid uuid", [](json& j) { j["clips"][0]["assetID"] = "not-a-uuid"; }},
        {"string for boolean", [](json& j) { j["tracks"][0]["isVisible"] = "true"; }},
        {"number for boolean", [](json& j) { j["clips"][0]["audioDetached"] = 1; }},
        {"tracks not an array", [](json& j) { j["tracks"] = json::object(); }},
        {"track not an object", [](json& j) { j["tracks"][1] = 5; }},
        {"string for fps", [](json& j) { j["assets"][0]["sourceFPS"] = "25"; }},
        {"corner missing", [](json& j) { j["tracks"][0]["transform"].erase("bottomLeft"); }},
        {"white balance without tint", [](json& j) { j["tracks"][0]["whiteBalance"].erase("tint"); }},
        {"multicam mistyped", [](json& j) { j["multicam"] = "on"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy per case keeps the damage of one case out of the next.
        json bad = good;
        c.spoil(bad);
        EXPECT_THROW(decoded<VideoTimeline>(bad), Base::JSON::DecodingError);
    }
    // A root of the wrong type is refused with the same error as a bad field.
    EXPECT_THROW(decoded<VideoTimeline>(json::array()), Base::JSON::DecodingError);
    // The closing brace is missing, so the text itself does not parse; the test leaves the exact
    // exception type open.
    EXPECT_THROW(Base::JSON::decodeText<VideoTimeline>(R"({"enabled":false,"frameRate":"fps25")"),
                 std::exception);
}

TEST(VideoTimelineCoding, UnknownKeysAreIgnoredAndNamedCasesRead) {
    json j = encoded(everyFieldSet());
    // Unknown keys are added at the root, in a nested transform and in a clip, because each object
    // is read separately. They are dropped, so the result equals the plain fixture.
    j["future"] = 1;
    j["tracks"][0]["transform"]["skew"] = 3;
    j["clips"][0]["colour"] = "red";
    EXPECT_EQ(decoded<VideoTimeline>(j), everyFieldSet());

    // Decoding the wire name of each listed case must return that case; two cases sharing a name
    // would fail for at least one of them.
    for (VideoFrameRate rate : allVideoFrameRates) {
        json k = minimalVideo();
        k["frameRate"] = std::string(wireName(rate));
        EXPECT_EQ(decoded<VideoTimeline>(k).frameRate, rate);
    }
    for (VideoCanvasFormat format : allVideoCanvasFormats) {
        json k = minimalVideo();
        k["canvasFormat"] = std::string(wireName(format));
        EXPECT_EQ(decoded<VideoTimeline>(k).canvasFormat, format);
    }
    for (VideoResolution resolution : allVideoResolutions) {
        json k = minimalVideo();
        k["resolution"] = std::string(wireName(resolution));
        EXPECT_EQ(decoded<VideoTimeline>(k).resolution, resolution);
    }
}

TEST(VideoTimelineCoding, NonFiniteNumbersAreRefusedOnWriting) {
    VideoTimeline t = everyFieldSet();
    // JSON has no NaN, and nlohmann::json would write it as null. As sourceFPS is a required key,
    // such a text could not be read back, so writing has to fail.
    t.assets[0].sourceFPS = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(Base::JSON::encodeText(t), Base::JSON::EncodingError);
    // Starts again from the fixture; otherwise the NaN left in the asset would cause the error and
    // the infinity would go untested.
    t = everyFieldSet();
    t.tracks[0].transform->topLeft.x = std::numeric_limits<double>::infinity();
    EXPECT_THROW(Base::JSON::encodeText(t), Base::JSON::EncodingError);
}

TEST(VideoTimelineEquality, ComparesEveryFieldAndListOrder) {
    const VideoTimeline t = everyFieldSet();
    VideoTimeline swapped = t;
    // The same clips in another order make a different timeline, although both have the same
    // content.
    std::swap(swapped.clips[0], swapped.clips[1]);
    EXPECT_NE(swapped, t);

    VideoTimeline nan = t;
    nan.tracks[0].colorCorrection->exposure = std::numeric_limits<double>::quiet_NaN();
    // NaN is unequal to itself, and that carries through the nested optional to the whole
    // timeline. Code that detects changes by comparison would see one each time.
    EXPECT_NE(nan, nan);

    VideoTimeline lockedFalse = t;
    // Absent and false are different states of the lock, and equality keeps them apart.
    lockedFalse.frameRateLocked = false;
    VideoTimeline lockedAbsent = t;
    lockedAbsent.frameRateLocked.reset();
    EXPECT_NE(lockedFalse, lockedAbsent);

    VideoTimeline stillFalse = t;
    // The fixture holds an explicit false here. Removing it makes the timelines unequal although
    // isStillImage() gives the same answer for both, so equality follows the stored fields and not
    // their meaning.
    stillFalse.assets[0].stillImage.reset();
    EXPECT_NE(stillFalse, t);
    EXPECT_EQ(stillFalse.assets[0].isStillImage(), t.assets[0].isStillImage());
}
