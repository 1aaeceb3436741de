/*
 * Pins the defaults, limits, repair, derived values and stored form of the video export settings.
 * validate() reports the first broken rule as a message, while reconcile() changes only the fields
 * it can put right, so a second validate() shows what is left. canvasSize(), bounds() and the
 * streaming preset are checked on settings built for each case. The JSON tests then hold that
 * reading and writing keep values as they are, without applying those limits.
 */
#include "PodcastCore/Video/VideoExportSettings.hpp"

#include "PodcastCoreTests/Review/RecordCodingSupport.hpp"
#include "PodcastCoreTests/Video/VideoFixtures.hpp"

#include <limits>

using namespace PodcastCore;
using nlohmann::json;
using RecordCoding::decoded;
using RecordCoding::encoded;
using VideoFixtures::messageOf;

namespace {

const std::string badSize = "Videomaße müssen gerade und zwischen 2 und 16384 Pixeln liegen.";
const std::string proResNeedsMov = "Ungültige Videoexport-Einstellungen. ProRes benötigt MOV.";
const std::string badTarget =
    "Ungültige Videoexport-Einstellungen. Normalisierungsziel außerhalb des Bereichs "
    "(Peak −30 … 0 dBFS, Lautheit −36 … −9 LUFS, True Peak −12 … −0,1 dBTP).";
const std::string badVideoBitrate =
    "Ungültige Videoexport-Einstellungen. Videobitrate muss zwischen 2 und 150 Mbit/s liegen.";
const std::string badAudioBitrate =
    "Ungültige Videoexport-Einstellungen. Audiobitrate muss 128, 192, 256 oder 320 kbit/s sein.";

// Each value differs from the default, so a field forgotten in coding or comparison shows up in
// the round trip. The set is also valid as a whole: ProRes goes with MOV.
VideoExportSettings everyFieldSet() {
    VideoExportSettings s;
    s.pixelSizeOverride = VideoPixelSize{1000, 1000};
    s.canvasFormat = VideoCanvasFormat::square;
    s.codec = VideoExportCodec::proRes422;
    s.container = VideoExportContainer::mov;
    s.resolution = VideoResolution::ultraHD;
    s.frameRate = VideoFrameRate::fps5994;
    s.bitrateMbps = 42.5;
    s.audioBitrate = 192;
    s.selectionOnly = true;
    s.includeAudio = false;
    s.optimizeForNetwork = false;
    s.normalization = VideoSoundNormalization::loudness;
    s.peakDBFS = -3;
    s.loudnessLUFS = -23;
    s.truePeakDBTP = -2;
    return s;
}

} // namespace

TEST(VideoExportSettings, DefaultsPassAndStayUnderReconcile) {
    VideoExportSettings s;
    EXPECT_FALSE(s.pixelSizeOverride || s.canvasFormat);
    EXPECT_EQ(s.codec, VideoExportCodec::h264);
    EXPECT_EQ(s.container, VideoExportContainer::mp4);
    EXPECT_EQ(s.resolution, VideoResolution::fullHD);
    EXPECT_EQ(s.frameRate, VideoFrameRate::fps25);
    EXPECT_EQ(s.bitrateMbps, 16);
    EXPECT_EQ(s.audioBitrate, 320);
    EXPECT_FALSE(s.selectionOnly);
    EXPECT_TRUE(s.includeAudio && s.optimizeForNetwork);
    EXPECT_EQ(messageOf([&] { s.validate(); }), "");
    EXPECT_EQ(s.canvasSize(), (VideoSize{1920, 1080}));
    // Repair must not touch settings that are already valid, or opening and saving would change
    // them.
    s.reconcile();
    EXPECT_EQ(s, VideoExportSettings{});
    EXPECT_EQ(title(VideoExportCodec::proRes422), "Apple ProRes 422");
    EXPECT_EQ(title(VideoExportContainer::mov), "QuickTime MOV");
    EXPECT_EQ(allVideoExportCodecs.front(), VideoExportCodec::h264);
}

TEST(VideoExportSettings, ValidationAndRepair) {
    // afterReconcile is the message that remains after repair. Empty means reconcile() fixed the
    // fault; the same text again means the fault is left for the user.
    struct Row {
        const char* name;
        std::function<void(VideoExportSettings&)> change;
        std::string expected;
        std::string afterReconcile;
    };
    // The rows also fix the order of the checks: size first, then ProRes, then the bit rates. With
    // an odd size and ProRes in MP4 the size is reported, and as reconcile() does not touch sizes,
    // it is reported again. Limits are inclusive, so 2 and 150 pass. NaN compares false with
    // everything, so a check written as "below 2 or above 150" would let it through.
    const Row rows[] = {
        {"ProRes in MP4", [](auto& s) { s.codec = VideoExportCodec::proRes422; }, proResNeedsMov, ""},
        {"bit rate 2", [](auto& s) { s.bitrateMbps = 2; }, "", ""},
        {"bit rate 150", [](auto& s) { s.bitrateMbps = 150; }, "", ""},
        {"bit rate 1.99", [](auto& s) { s.bitrateMbps = 1.99; }, badVideoBitrate, ""},
        {"bit rate 150.01", [](auto& s) { s.bitrateMbps = 150.01; }, badVideoBitrate, ""},
        {"bit rate NaN", [](auto& s) { s.bitrateMbps = std::numeric_limits<double>::quiet_NaN(); },
         badVideoBitrate, ""},
        {"bit rate inf", [](auto& s) { s.bitrateMbps = std::numeric_limits<double>::infinity(); },
         badVideoBitrate, ""},
        {"audio 160", [](auto& s) { s.audioBitrate = 160; }, badAudioBitrate, ""},
        {"audio int64 min", [](auto& s) { s.audioBitrate = std::numeric_limits<std::int64_t>::min(); },
         badAudioBitrate, ""},
        {"odd override",
         [](auto& s) {
             s.pixelSizeOverride = VideoPixelSize{1921, 1080};
         },
         badSize, badSize},
        {"largest override",
         [](auto& s) {
             s.pixelSizeOverride = VideoPixelSize{16384, 2};
         },
         "", ""},
        {"override too wide",
         [](auto& s) {
             s.pixelSizeOverride = VideoPixelSize{16386, 2};
         },
         badSize, badSize},
        {"override zero",
         [](auto& s) {
             s.pixelSizeOverride = VideoPixelSize{0, 0};
         },
         badSize, badSize},
        {"negative override",
         [](auto& s) {
             s.pixelSizeOverride = VideoPixelSize{-2, 2};
         },
         badSize, badSize},
        {"override before ProRes",
         [](auto& s) {
             s.pixelSizeOverride = VideoPixelSize{3, 2};
             s.codec = VideoExportCodec::proRes422;
         },
         badSize, badSize},
        {"ProRes before bit rate",
         [](auto& s) {
             s.codec = VideoExportCodec::proRes422;
             s.bitrateMbps = 0;
         },
         proResNeedsMov, ""},
        {"loudness above -9 LUFS", [](auto& s) { s.loudnessLUFS = -8; }, badTarget, badTarget},
        {"true peak at 0 dBTP", [](auto& s) { s.truePeakDBTP = 0; }, badTarget, badTarget},
        {"peak not a number", [](auto& s) { s.peakDBFS = NAN; }, badTarget, badTarget},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        VideoExportSettings s;
        row.change(s);
        // Has to run before reconcile(), which changes the settings in place.
        EXPECT_EQ(messageOf([&] { s.validate(); }), row.expected);
        s.reconcile();
        EXPECT_EQ(messageOf([&] { s.validate(); }), row.afterReconcile);
    }
    VideoExportSettings repaired;
    repaired.codec = VideoExportCodec::proRes422;
    repaired.bitrateMbps = std::numeric_limits<double>::quiet_NaN();
    repaired.audioBitrate = 160;
    // An unusable value goes back to the default and not to the nearest allowed one: 160 becomes
    // 320 although 128 and 192 are closer, and NaN has no nearest value at all. For ProRes the
    // container gives way and the codec stays.
    repaired.reconcile();
    EXPECT_EQ(repaired.container, VideoExportContainer::mov);
    EXPECT_EQ(repaired.bitrateMbps, 16);
    EXPECT_EQ(repaired.audioBitrate, 320);
}

TEST(VideoExportSettings, CanvasSizeAndStreamingPreset) {
    VideoExportSettings s;
    s.canvasFormat = VideoCanvasFormat::vertical;
    s.resolution = VideoResolution::hd720;
    // The vertical format swaps the sides: 720p is 1280 × 720 lying down and 720 × 1280 upright.
    EXPECT_EQ(s.canvasSize(), (VideoSize{720, 1280}));
    // An override wins over both the format and the resolution, which stay set.
    s.pixelSizeOverride = VideoPixelSize{1000, 1000};
    EXPECT_EQ(s.canvasSize(), (VideoSize{1000, 1000}));

    struct Row {
        VideoResolution resolution;
        VideoFrameRate rate;
        double mbps;
    };
    // The bit rate has two steps per resolution. 30 fps still belongs to the lower one, 50 fps to
    // the higher one, and 720p gets the same values as full HD.
    const Row rows[] = {{VideoResolution::ultraHD, VideoFrameRate::fps5994, 60},
                        {VideoResolution::ultraHD, VideoFrameRate::fps30, 45},
                        {VideoResolution::fullHD, VideoFrameRate::fps2997, 12},
                        {VideoResolution::fullHD, VideoFrameRate::fps50, 20},
                        {VideoResolution::hd720, VideoFrameRate::fps60, 20},
                        {VideoResolution::hd720, VideoFrameRate::fps24, 12}};
    for (const auto& r : rows) {
        // Starting from values that differ from the preset makes sure it really writes them: audio
        // is off and at 192 here, and network optimisation is off too.
        VideoExportSettings p = everyFieldSet();
        p.codec = VideoExportCodec::hevc;
        p.container = VideoExportContainer::mov;
        p.youtube(r.resolution, r.rate);
        EXPECT_EQ(p.bitrateMbps, r.mbps) << wireName(r.resolution) << " " << wireName(r.rate);
        EXPECT_EQ(p.codec, VideoExportCodec::h264);
        EXPECT_EQ(p.container, VideoExportContainer::mp4);
        EXPECT_EQ(p.resolution, r.resolution);
        EXPECT_EQ(p.frameRate, r.rate);
        EXPECT_EQ(p.audioBitrate, 320);
        EXPECT_TRUE(p.includeAudio && p.optimizeForNetwork);
        // Left as they were.
        EXPECT_TRUE(p.selectionOnly);
        EXPECT_EQ(p.pixelSizeOverride, everyFieldSet().pixelSizeOverride);
        EXPECT_EQ(p.canvasFormat, VideoCanvasFormat::square);
    }
}

// With selectionOnly off the selection is ignored and the range is 0 up to the duration. With it
// on, the selection has to exist, hold at least one sample and end no later than the session:
// 96,000 passes at a duration of 96,000, 96,001 does not.
TEST(VideoExportSettings, BoundsAreTheWholeSessionOrAValidSelection) {
    const std::string noRange = "Zuerst einen gültigen Video-Zeitbereich auswählen.";
    struct Row {
        const char* name;
        bool selectionOnly;
        std::int64_t duration;
        std::optional<EditRange> selection;
        std::optional<EditRange> expected; // none: refused
    } rows[] = {
        {"whole session", false, 96000, EditRange(10, 20), EditRange(0, 96000)},
        {"empty session", false, 0, std::nullopt, std::nullopt},
        {"selection", true, 96000, EditRange(48000, 72000), EditRange(48000, 72000)},
        {"no selection", true, 96000, std::nullopt, std::nullopt},
        {"empty selection", true, 96000, EditRange(4800, 4800), std::nullopt},
        {"selection past the end", true, 96000, EditRange(48000, 96001), std::nullopt},
        {"selection up to the end", true, 96000, EditRange(0, 96000), EditRange(0, 96000)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VideoExportSettings s;
        s.selectionOnly = row.selectionOnly;
        if (row.expected) {
            EXPECT_EQ(s.bounds(row.duration, row.selection), *row.expected);
        } else {
            // bounds() throws here, so its result is discarded; only the message counts.
            EXPECT_EQ(messageOf([&] { (void)s.bounds(row.duration, row.selection); }), noRange);
        }
    }
    // Validation comes first.
    VideoExportSettings prores;
    // The container is still MP4. The whole session of 96,000 samples would be a valid range, so
    // the message can only come from validation.
    prores.codec = VideoExportCodec::proRes422;
    EXPECT_EQ(messageOf([&] { (void)prores.bounds(96000, std::nullopt); }), proResNeedsMov);
}

TEST(VideoExportSettingsCoding, RoundTripKeysAndStrictness) {
    const VideoExportSettings full = everyFieldSet();
    const json j = encoded(full);
    // The key names and the spelling of the enum values are written out because stored settings
    // depend on them. A renamed key could pass a plain round trip but would fail here.
    EXPECT_EQ(j, json::parse(R"({"pixelSizeOverride":{"width":1000,"height":1000},"canvasFormat":"square",
        "codec":"proRes422","container":"mov","resolution":"ultraHD","frameRate":"fps5994","bitrateMbps":42.5,
        "audioBitrate":192,"selectionOnly":true,"includeAudio":false,"optimizeForNetwork":false,
        "normalization":"loudness","peakDBFS":-3.0,"loudnessLUFS":-23.0,"truePeakDBTP":-2.0})"));
    EXPECT_EQ(decoded<VideoExportSettings>(j), full);
    // Settings stored before the mix could be levelled keep it as mixed, at the audio export's targets.
    json older = j;
    for (const char* key : {"normalization", "peakDBFS", "loudnessLUFS", "truePeakDBTP"})
        older.erase(key);
    // Missing level keys take the defaults, so the other fields still come from the older record
    // and the mix is not levelled.
    const VideoExportSettings old = decoded<VideoExportSettings>(older);
    EXPECT_EQ(old.normalization, VideoSoundNormalization::off);
    EXPECT_EQ(old.peakDBFS, -1);
    EXPECT_EQ(old.loudnessLUFS, -16);
    EXPECT_EQ(old.truePeakDBTP, -1);
    // Empty optionals are left out of the JSON instead of being written as null.
    const json plain = encoded(VideoExportSettings{});
    EXPECT_FALSE(plain.contains("pixelSizeOverride") || plain.contains("canvasFormat"));
    EXPECT_EQ(decoded<VideoExportSettings>(plain), VideoExportSettings{});

    // The four level keys are not listed, as settings without them must still decode.
    RecordCoding::expectRequired<VideoExportSettings>(j, {"codec", "container", "resolution", "frameRate",
                                                          "bitrateMbps", "audioBitrate", "selectionOnly",
                                                          "includeAudio", "optimizeForNetwork"});
    RecordCoding::expectRequired<VideoPixelSize>(j["pixelSizeOverride"], {"width", "height"});
    RecordCoding::expectOptional(j, full, "pixelSizeOverride",
                                 [](VideoExportSettings& s) { s.pixelSizeOverride.reset(); });
    RecordCoding::expectOptional(j, full, "canvasFormat",
                                 [](VideoExportSettings& s) { s.canvasFormat.reset(); });

    // An unknown codec is an error and does not fall back to h264, which would silently change the
    // export.
    json av1 = j;
    av1["codec"] = "av1";
    EXPECT_THROW(decoded<VideoExportSettings>(av1), Base::JSON::DecodingError);
    // 192.5 must not be cut to 192, since the result would look like a valid audio bit rate.
    json fractional = j;
    fractional["audioBitrate"] = 192.5;
    EXPECT_THROW(decoded<VideoExportSettings>(fractional), Base::JSON::DecodingError);
    // Decoding applies no checks: a stored out-of-range value reads as it is.
    json wild = j;
    // 9,000 is far above the limit of 150. It survives decoding, so whoever uses stored settings
    // has to call validate() or reconcile() afterwards.
    wild["bitrateMbps"] = 9000;
    EXPECT_EQ(decoded<VideoExportSettings>(wild).bitrateMbps, 9000);
}
