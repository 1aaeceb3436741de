/*
 * Checks that timeline validation returns an empty string for a valid timeline and one exact
 * German message for an invalid one. A fixture sitting at the permitted limits is built once; each
 * table row copies it, changes it through a callback and compares the returned text with the
 * expected one. Because the fixture has little slack, a change of one unit is often enough to
 * cross a limit. The table's last rows break several rules at once to pin the order of checks:
 * looks, multicam, tracks and counts, assets, clips. A second test uses a tiny timeline to cover
 * how clips are ordered before comparison.
 */
#include "PodcastCore/Video/VideoTimeline.hpp"

#include "PodcastCoreTests/Video/VideoFixtures.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace PodcastCore;
using namespace VideoFixtures;

namespace {

constexpr std::int64_t maxTime = VideoTimeline::maximumTime;
// With the int64 extremes a plain start + length can overflow: int64Max + 1000 does not fit. Rows
// using them still expect the ordinary track, asset or clip message.
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// 16 tracks of 625 clips make 10,000, the largest accepted number of clips. at() uses the same
// figure to compute indices.
constexpr std::int64_t clipsPerTrack = 625;

// One text covers track count, track ids and names, asset and clip counts and duplicate ids, so a
// row expecting it proves the rejection but not which of these rules caused it.
const std::string ids = "Ungültige Video-IDs oder zu viele Videomedien.";
// Shared in the same way by the clip rules: unknown asset or track, bad start, offset or length,
// overlap, and running past the source or the timeline.
const std::string overlap = "Videoclip überlappt auf seiner Spur oder überschreitet die Quellreserven.";
const std::string assignment = "Ungültige Multicam-Zuordnung.";
const std::string cutList = "Ungültige Multicam-Schnittliste.";
const std::string startCamera = "Multicam benötigt eine Anfangskamera bei 0.";

std::string repeated(const std::string& piece, int count) {
    std::string s;
    for (int i = 0; i < count; ++i)
        s += piece;
    return s;
}

// Builds the complete text expected for a rejected asset. The frame rate arrives already formatted
// because the validator writes it with a decimal comma, at least one decimal and no exponent
// ("25,0", "0,00001") and shows a dash for NaN and infinity, none of which std::to_string would
// produce.
std::string assetMessage(const std::string& name, const std::string& file, std::int64_t duration,
                         std::int64_t width, std::int64_t height, const std::string& fps,
                         std::int64_t bytes) {
    return "Ungültiges Videomedium: " + name + " (Datei: " + file + ", Dauer: " + std::to_string(duration) +
           " Samples, Größe: " + std::to_string(width) + "×" + std::to_string(height) + ", Bildrate: " + fps +
           " fps [erlaubt: 1–240], Bytes: " + std::to_string(bytes) + ")";
}

// A valid timeline at every limit: 16 tracks, 256 assets (every 16th a still), 10,000 clips touching each
// other on every track, looks at their bounds, a 500-byte track name, multicam with three cameras. The last
// clip of track 16 ends exactly at maximumTime.
VideoTimeline maximal() {
    // A default timeline already has tracks, so they are cleared first; otherwise adding ids 1 to
    // 16 would exceed the limit of 16 and duplicate ids.
    VideoTimeline t;
    t.tracks.clear();
    for (std::int64_t id = 1; id <= 16; ++id)
        t.tracks.push_back(VideoTrack::make(id));
    // A name made of blanks is accepted; only an empty or an overlong name is rejected.
    t.tracks[4].name = "   ";
    // In UTF-8 "ä" takes two bytes, so 250 of them make 500 bytes. The limit counts bytes, not
    // characters: the row that appends "a" reaches 501 bytes with only 251 characters and is
    // rejected.
    t.tracks[15].name = repeated("ä", 250);
    VideoTransform transform;
    transform.scaleX = 8;
    transform.scaleY = 0.05;
    transform.rotation = 180;
    // The two crops add up to 0.98, which leaves 2% of the width.
    transform.cropLeft = 0.5;
    transform.cropRight = 0.48;
    // Only two opposite corners move outwards; the other two keep their defaults and the four
    // still form an uncrossed shape. A row later crosses them by swapping the two right-hand
    // corners.
    transform.topLeft = {-1, -1};
    transform.bottomRight = {2, 2};
    t.tracks[0].transform = transform;
    t.tracks[0].colorCorrection = VideoColorCorrection{4, -0.5, 2, 0, 1, 0};
    // Track 1 takes the darkest accepted sampled red (0.01), the highest temperature and the
    // lowest tint. Track 2 takes the opposite ends while switched off, since the limits apply to a
    // disabled white balance too.
    t.tracks[0].whiteBalance = VideoWhiteBalance{VideoWhitePoint{0.01, 1, 1}, true, 12000, -100};
    t.tracks[1].whiteBalance = VideoWhiteBalance{std::nullopt, false, 2000, 100};

    for (std::uint32_t i = 0; i < 256; ++i)
        t.assets.push_back(i % 16 == 15 ? still(i) : movie(i));
    // Index 255 was just filled with a still (255 % 16 == 15). It is replaced by a movie as long
    // as the whole timeline, which the very last clip needs as its source.
    t.assets[255] = movie(255, maxTime);
    // The stem may mix upper and lower case, digits, hyphen and underscore, whereas the extension
    // has to be lower case: "clip.MOV" is rejected below.
    t.assets[1].filename = "A1B2-c_d.m4v";
    t.assets[2].filename = "x.mp4";
    // Both ends of the range are themselves allowed; 0.5 and 240.5 are the rejected counterparts
    // in the table.
    t.assets[3].sourceFPS = 1;
    t.assets[4].sourceFPS = 240;
    t.assets[5].byteCount = 10'000'000'000'000;
    t.assets[6].width = 16'384;
    t.assets[6].height = 1;

    // Runs on across all tracks, so every clip gets its own id. Because n % 255 never yields 255,
    // the long movie stays free for the last clip. Each clip reads 47,000 + 1,000 = 48,000 samples
    // into its source, exactly to the end, so raising the offset by one already breaks the rule.
    std::uint32_t n = 0;
    for (std::int64_t track = 1; track <= 16; ++track)
        for (std::int64_t k = 0; k < clipsPerTrack; ++k, ++n)
            t.clips.push_back(clip(n, t.assets[n % 255], track, k * 1000, 1000, 47'000));
    // After the loops n is 10,000, so n - 1 keeps the id of the clip being replaced. The clip ends
    // at maximumTime both in its source and on the timeline.
    t.clips.back() = clip(n - 1, t.assets[255], 16, maxTime - 1000, 1000, maxTime - 1000);

    t.multicam.enabled = true;
    t.multicam.cameraTracks = {1, 2, 3};
    // The first cut has to lie at 0 and frames must rise strictly, as a second cut at 48,000 is
    // rejected. The optional first field appears here empty, true and false.
    t.multicam.cuts = {CameraCut{std::nullopt, uuid(1, 0xE0), 0, 1},
                       CameraCut{true, uuid(2, 0xE0), 48'000, 2}, CameraCut{false, uuid(3, 0xE0), 96'000, 3}};
    return t;
}

// Index of clip k on a track (1-based) in the fixture's list.
std::size_t at(std::int64_t track, std::int64_t k) {
    // track counts from 1 and k from 0: at(3, 7) is 2 * 625 + 7 = 1257, and at(16, 624) is 9999,
    // the last clip. This holds only while the clips keep the order in which maximal() stored
    // them.
    return static_cast<std::size_t>((track - 1) * clipsPerTrack + k);
}

// One table entry: change edits a private copy of the valid timeline, and expected is the whole
// message, with an empty string meaning that the timeline must remain valid.
struct Row {
    const char* name;
    std::function<void(VideoTimeline&)> change;
    std::string expected;
};

} // namespace

TEST(VideoTimelineValidation, MaximalTimelineMutatedOneFieldPerRow) {
    const VideoTimeline base = maximal();
    // These are fatal assertions because every row relies on the base being valid and exactly
    // full; otherwise a row could report an error that its own change did not cause.
    ASSERT_EQ(base.tracks.size(), 16u);
    ASSERT_EQ(base.assets.size(), 256u);
    ASSERT_EQ(base.clips.size(), 10'000u);
    ASSERT_EQ(validationMessage(base), "");

    const std::string asset0 = "Kamera 0";
    const Row rows[] = {
        // 1. looks
        {"white balance too warm", [](VideoTimeline& t) { t.tracks[0].whiteBalance->temperature = 12000.01; },
         "Ungültiger Video-Weißabgleich."},
        {"disabled white balance still checked", [](VideoTimeline& t) { t.tracks[1].whiteBalance->tint = 100.5; },
         "Ungültiger Video-Weißabgleich."},
        {"sampled white too dark", [](VideoTimeline& t) { t.tracks[0].whiteBalance->sampledWhite->red = 0.0099; },
         "Ungültiger Pipetten-Weißpunkt."},
        {"transform scale", [](VideoTimeline& t) { t.tracks[0].transform->scaleX = 8.01; },
         "Ungültige Videotransformation."},
        {"transform crossed",
         [](VideoTimeline& t) { std::swap(t.tracks[0].transform->topRight, t.tracks[0].transform->bottomRight); },
         "Verzerrung benötigt vier geordnete, nicht gekreuzte Ecken."},
        {"colour correction", [](VideoTimeline& t) { t.tracks[0].colorCorrection->contrast = 2.01; },
         "Ungültige Video-Farbkorrektur."},
        {"look on the last track", [](VideoTimeline& t) { t.tracks[15].colorCorrection = VideoColorCorrection{nan}; },
         "Ungültige Video-Farbkorrektur."},
        // 2. multicam
        {"four camera tracks", [](VideoTimeline& t) { t.multicam.cameraTracks.push_back(4); }, assignment},
        {"camera track missing", [](VideoTimeline& t) { t.multicam.cameraTracks[2] = 17; }, assignment},
        {"cuts out of order", [](VideoTimeline& t) { t.multicam.cuts[2].frame = 48'000; }, cutList},
        {"no start camera", [](VideoTimeline& t) { t.multicam.cuts.erase(t.multicam.cuts.begin()); }, startCamera},
        // 3. tracks
        {"no tracks",
         [](VideoTimeline& t) {
             t.tracks.clear();
             // Multicam is checked before the tracks, so its camera assignment has to go as well;
             // otherwise the assignment message would hide the one about the tracks.
             t.multicam = {};
         },
         ids},
        {"17 tracks", [](VideoTimeline& t) { t.tracks.push_back(VideoTrack::make(17)); }, ids},
        {"two tracks 3", [](VideoTimeline& t) { t.tracks[4].id = 3; }, ids},
        {"track id 0", [](VideoTimeline& t) { t.tracks[4].id = 0; }, ids},
        {"track id 17", [](VideoTimeline& t) { t.tracks[4].id = 17; }, ids},
        {"track id int64 min", [](VideoTimeline& t) { t.tracks[4].id = int64Min; }, ids},
        {"empty track name", [](VideoTimeline& t) { t.tracks[7].name.clear(); }, ids},
        {"track name of 501 bytes", [](VideoTimeline& t) { t.tracks[15].name += "a"; }, ids},
        // 4. counts and identities
        {"257 assets", [](VideoTimeline& t) { t.assets.push_back(movie(999)); }, ids},
        {"10,001 clips", [](VideoTimeline& t) { t.clips.push_back(clip(99'999, t.assets[0], 1, maxTime - 10, 5)); },
         ids},
        {"two assets with one id", [](VideoTimeline& t) { t.assets[200].id = t.assets[100].id; }, ids},
        {"two clips with one id", [](VideoTimeline& t) { t.clips[9'999].id = t.clips[0].id; }, ids},
        // 5. assets
        {"upper-case extension", [](VideoTimeline& t) { t.assets[0].filename = "clip.MOV"; },
         assetMessage(asset0, "clip.MOV", 48'000, 1920, 1080, "25,0", 1'000'000)},
        {"blank in file name", [](VideoTimeline& t) { t.assets[0].filename = "a b.mov"; },
         assetMessage(asset0, "a b.mov", 48'000, 1920, 1080, "25,0", 1'000'000)},
        {"double extension", [](VideoTimeline& t) { t.assets[0].filename = "x.mov.png"; },
         assetMessage(asset0, "x.mov.png", 48'000, 1920, 1080, "25,0", 1'000'000)},
        {"trailing line break", [](VideoTimeline& t) { t.assets[0].filename = "cam.mov\n"; },
         assetMessage(asset0, "cam.mov\n", 48'000, 1920, 1080, "25,0", 1'000'000)},
        {"path in file name", [](VideoTimeline& t) { t.assets[0].filename = "../cam.mov"; },
         assetMessage(asset0, "../cam.mov", 48'000, 1920, 1080, "25,0", 1'000'000)},
        {"no stem", [](VideoTimeline& t) { t.assets[0].filename = ".mov"; },
         assetMessage(asset0, ".mov", 48'000, 1920, 1080, "25,0", 1'000'000)},
        {"NUL in file name", [](VideoTimeline& t) { t.assets[0].filename = std::string("a\0b.mov", 7); },
         assetMessage(asset0, "a\uFFFDb.mov", 48'000, 1920, 1080, "25,0", 1'000'000)},
        {"movie named as a still", [](VideoTimeline& t) { t.assets[0].filename = "logo.png"; },
         assetMessage(asset0, "logo.png", 48'000, 1920, 1080, "25,0", 1'000'000)},
        {"still named as a movie", [](VideoTimeline& t) { t.assets[15].filename = "logo.mov"; },
         assetMessage("Grafik 15", "logo.mov", 48'000, 512, 512, "25,0", 5'000)},
        {"png without the still flag", [](VideoTimeline& t) { t.assets[15].stillImage = false; },
         assetMessage("Grafik 15", "logo-15.png", 48'000, 512, 512, "25,0", 5'000)},
        {"very long file name", [](VideoTimeline& t) { t.assets[0].filename = std::string(100'000, 'a') + ".mo"; },
         assetMessage(asset0, std::string(100'000, 'a') + ".mo", 48'000, 1920, 1080, "25,0", 1'000'000)},
        {"duration 0", [](VideoTimeline& t) { t.assets[0].duration = 0; },
         assetMessage(asset0, "cam_0.mov", 0, 1920, 1080, "25,0", 1'000'000)},
        {"duration beyond", [](VideoTimeline& t) { t.assets[255].duration = maxTime + 1; },
         assetMessage("Kamera 255", "cam_255.mov", maxTime + 1, 1920, 1080, "25,0", 1'000'000)},
        {"duration int64 max", [](VideoTimeline& t) { t.assets[0].duration = int64Max; },
         assetMessage(asset0, "cam_0.mov", int64Max, 1920, 1080, "25,0", 1'000'000)},
        {"no bytes", [](VideoTimeline& t) { t.assets[0].byteCount = 0; },
         assetMessage(asset0, "cam_0.mov", 48'000, 1920, 1080, "25,0", 0)},
        {"too many bytes", [](VideoTimeline& t) { t.assets[0].byteCount = 10'000'000'000'001; },
         assetMessage(asset0, "cam_0.mov", 48'000, 1920, 1080, "25,0", 10'000'000'000'001)},
        {"width 16385", [](VideoTimeline& t) { t.assets[0].width = 16'385; },
         assetMessage(asset0, "cam_0.mov", 48'000, 16'385, 1080, "25,0", 1'000'000)},
        {"height 0", [](VideoTimeline& t) { t.assets[0].height = 0; },
         assetMessage(asset0, "cam_0.mov", 48'000, 1920, 0, "25,0", 1'000'000)},
        {"negative width", [](VideoTimeline& t) { t.assets[0].width = -1; },
         assetMessage(asset0, "cam_0.mov", 48'000, -1, 1080, "25,0", 1'000'000)},
        {"half a frame per second", [](VideoTimeline& t) { t.assets[0].sourceFPS = 0.5; },
         "Ungültiges Videomedium: Kamera 0 (Datei: cam_0.mov, Dauer: 48000 Samples, Größe: 1920×1080, "
         "Bildrate: 0,5 fps [erlaubt: 1–240], Bytes: 1000000)"},
        {"240.5 fps", [](VideoTimeline& t) { t.assets[0].sourceFPS = 240.5; },
         assetMessage(asset0, "cam_0.mov", 48'000, 1920, 1080, "240,5", 1'000'000)},
        {"NaN fps", [](VideoTimeline& t) { t.assets[0].sourceFPS = nan; },
         assetMessage(asset0, "cam_0.mov", 48'000, 1920, 1080, "\u2013", 1'000'000)},
        {"infinite fps", [](VideoTimeline& t) { t.assets[0].sourceFPS = -std::numeric_limits<double>::infinity(); },
         assetMessage(asset0, "cam_0.mov", 48'000, 1920, 1080, "\u2013", 1'000'000)},
        {"tiny fps", [](VideoTimeline& t) { t.assets[0].sourceFPS = 0.00001; },
         assetMessage(asset0, "cam_0.mov", 48'000, 1920, 1080, "0,00001", 1'000'000)},
        {"huge fps", [](VideoTimeline& t) { t.assets[0].sourceFPS = 1e16; },
         assetMessage(asset0, "cam_0.mov", 48'000, 1920, 1080, "10000000000000000,0", 1'000'000)},
        {"29.97 fps shown in full", [](VideoTimeline& t) { t.assets[0].sourceFPS = 300000.0 / 1001.0; },
         assetMessage(asset0, "cam_0.mov", 48'000, 1920, 1080, "299,7002997002997", 1'000'000)},
        // 6. clips
        {"clip of a missing asset", [](VideoTimeline& t) { t.clips[at(3, 7)].assetID = uuid(4242, 0xA0); }, overlap},
        {"clip on a missing track", [](VideoTimeline& t) { t.clips[at(3, 7)].trackID = 17; }, overlap},
        {"clip overlaps its neighbour", [](VideoTimeline& t) { t.clips[at(1, 1)].start = 999; }, overlap},
        {"clip before 0", [](VideoTimeline& t) { t.clips[at(2, 0)].start = -1; }, overlap},
        {"clip starts beyond the end", [](VideoTimeline& t) { t.clips[at(16, 624)].start = maxTime + 1; }, overlap},
        {"negative offset", [](VideoTimeline& t) { t.clips[at(4, 3)].offset = -1; }, overlap},
        {"offset at the duration", [](VideoTimeline& t) { t.clips[at(4, 3)].offset = 48'000; }, overlap},
        {"length 0", [](VideoTimeline& t) { t.clips[at(4, 3)].length = 0; }, overlap},
        {"one sample beyond the source", [](VideoTimeline& t) { t.clips[at(4, 3)].offset = 47'001; }, overlap},
        {"ends one sample beyond its source", [](VideoTimeline& t) { t.clips[at(16, 624)].length = 1001; }, overlap},
        {"ends exactly at maximumTime", [](VideoTimeline& t) { t.clips[at(16, 624)].offset = 0; }, ""},
        {"ends one sample after maximumTime",
         [](VideoTimeline& t) {
             // Offset 0 leaves plenty of source, so the only rule broken is the timeline's end:
             // maxTime - 1000 + 1001 = maxTime + 1.
             t.clips[at(16, 624)].offset = 0;
             t.clips[at(16, 624)].length = 1001;
         },
         overlap},
        {"start int64 max", [](VideoTimeline& t) { t.clips[at(5, 624)].start = int64Max; }, overlap},
        {"start int64 min", [](VideoTimeline& t) { t.clips[at(5, 0)].start = int64Min; }, overlap},
        {"length int64 max", [](VideoTimeline& t) { t.clips[at(5, 624)].length = int64Max; }, overlap},
        {"length int64 min", [](VideoTimeline& t) { t.clips[at(5, 624)].length = int64Min; }, overlap},
        {"offset int64 min", [](VideoTimeline& t) { t.clips[at(5, 624)].offset = int64Min; }, overlap},
        {"clip list order does not matter",
         [](VideoTimeline& t) { std::reverse(t.clips.begin(), t.clips.end()); }, ""},
        // Two violations: the earlier check wins.
        {"look before multicam",
         [](VideoTimeline& t) {
             t.tracks[0].colorCorrection->shadows = -1;
             t.multicam.cameraTracks.push_back(4);
         },
         "Ungültige Video-Farbkorrektur."},
        {"white balance before transform on one track",
         [](VideoTimeline& t) {
             // The transform is spoiled first and the white balance second, yet the white balance
             // is reported: the validator's order decides, not the order of the edits.
             t.tracks[0].transform->scaleX = 0;
             t.tracks[0].whiteBalance->temperature = 0;
         },
         "Ungültiger Video-Weißabgleich."},
        {"multicam before tracks",
         [](VideoTimeline& t) {
             // Without tracks the cameras point nowhere, and without cuts there is no start
             // camera. The assignment message wins, so the assignment is checked ahead of the cuts
             // as well as ahead of the track list.
             t.tracks.clear();
             t.multicam.cuts.clear();
         },
         assignment},
        {"tracks before assets",
         [](VideoTimeline& t) {
             t.tracks[3].name.clear();
             t.assets[0].duration = 0;
         },
         ids},
        {"counts before assets",
         [](VideoTimeline& t) {
             t.clips[1].id = t.clips[0].id;
             t.assets[0].width = 0;
         },
         ids},
        {"asset before clip",
         [](VideoTimeline& t) {
             // Clip 1 now starts inside clip 0, which covers 0 to 999, but the oversized asset is
             // reported because all assets are checked before the clips.
             t.clips[at(1, 1)].start = 1;
             t.assets[200].height = 20'000;
         },
         assetMessage("Kamera 200", "cam_200.mov", 48'000, 1920, 20'000, "25,0", 1'000'000)},
        {"first invalid asset in list order",
         [](VideoTimeline& t) {
             // Asset 9 is spoiled before asset 3, and the message still names asset 3, the lower
             // index.
             t.assets[9].byteCount = -5;
             t.assets[3].sourceFPS = 0;
         },
         assetMessage("Kamera 3", "cam_3.mov", 48'000, 1920, 1080, "0,0", 1'000'000)},
    };
    for (const auto& row : rows) {
        // The rows share one assertion, so the trace is what names the failing row in the output.
        SCOPED_TRACE(row.name);
        // A fresh copy per row keeps changes from adding up.
        VideoTimeline t = base;
        row.change(t);
        // Taken after the change, so the comparison below sees only what validation itself might
        // alter, such as sorting the caller's clips in place.
        const VideoTimeline before = t;
        EXPECT_EQ(validationMessage(t), row.expected);
        EXPECT_EQ(t.clips, before.clips); // the check changes nothing (clip order included)
    }
}

// Clips are compared by start time within their own track, whatever their position in the list.
// The first three are stored as 1000, 0, 2000 and merely touch once sorted.
TEST(VideoTimelineValidation, ClipsAreCheckedInStartOrderPerTrack) {
    VideoTimeline t;
    t.assets = {movie(1)};
    // Equal starts: the clip stored first is accepted first, so the later one overlaps it.
    t.clips = {clip(1, t.assets[0], 1, 1000, 1000), clip(2, t.assets[0], 1, 0, 1000),
               clip(3, t.assets[0], 1, 2000, 1)};
    EXPECT_EQ(validationMessage(t), "");
    t.clips.push_back(clip(4, t.assets[0], 1, 2000, 1));
    EXPECT_EQ(validationMessage(t), overlap);
    // The same start on another track is no conflict, so moving the duplicate to track 2 makes the
    // timeline valid again.
    t.clips.back().trackID = 2;
    EXPECT_EQ(validationMessage(t), "");
    // An empty timeline (default) passes, one with no tracks does not.
    EXPECT_EQ(validationMessage(VideoTimeline{}), "");
}
