// The video export run on sessions seeded by media-probe from ffmpeg movies and a PNG: pictures of clips,
// gaps and graphics, picture and sound in step, the codec table through the whole run, the encoder's black
// pictures and reports, cancellation, the destination guard, refused sizes, safe names and a full disk.

#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "Base/JSONCoding.hpp"
#include "Base/Tasks.hpp"
#include "KorvelPodcast/Export/StudioOfflineMixer.hpp"
#include "KorvelPodcast/Video/NativeVideo.hpp"
#include "KorvelPodcast/Video/NativeVideoEncoding.hpp"
#include "KorvelPodcast/Video/NativeVideoExport.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "Support/CommandOutput.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"
#include "Support/VideoFixtures.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace KorvelPodcast;
using namespace PodcastCore;

namespace {

constexpr std::int64_t second = 48000;

std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool workFolderLeft(const std::string& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind(NativeVideoExport::workFolderPrefix, 0) == 0)
            return true;
    return false;
}

void mix(const Session& project, const std::string& root, const std::string& to, std::int64_t minimum,
         const AutopilotCore::PipelineCancellation& cancel, const NativeVideoExport::Progress& progress) {
    StudioOfflineMixer().render(project, root, to, 2, minimum, cancel, progress);
}

// A folder session seeded with movies and graphics, one clip each at 0 on a track of its own.
struct Seeded {
    TestSupport::TempFolder folder{"video-export"};
    std::string root = folder.path + "/Folge";
    std::string media = folder.path + "/media";
    Session session;

    Seeded() { ::mkdir(media.c_str(), 0700); }
    std::string file(const std::string& name) const { return media + "/" + name; }
    void seed(const std::vector<std::string>& names) {
        std::string command = std::string(BRISOLETTE_BIN_DIR) + "/media-probe seed '" + root + "'";
        for (const auto& name : names)
            command += " '" + file(name) + "'";
        const auto out = nlohmann::json::parse(TestSupport::commandOutput(command + " 2>/dev/null"));
        ASSERT_EQ(out["imported"].size(), names.size()) << out.dump();
        session = ProjectFiles::load(root);
    }
    std::string bounces() const { return root + "/Bounced Files"; }
    void run(const std::string& destination, const VideoExportSettings& settings,
             std::optional<EditRange> selection = std::nullopt,
             const NativeVideoExport::Progress& progress = {}) {
        AutopilotCore::PipelineCancellation cancel;
        NativeVideoExport::run(session, root, destination, settings, selection, cancel, progress, mix);
    }
};

VideoExportSettings small(VideoExportCodec codec = VideoExportCodec::h264, bool audio = true) {
    VideoExportSettings s;
    s.pixelSizeOverride = VideoPixelSize{320, 180};
    s.codec = codec;
    s.includeAudio = audio;
    s.reconcile();
    return s;
}

// The average colour of the picture at `seconds`.
std::array<int, 3> colourAt(const std::string& movie, double seconds) {
    char at[32];
    std::snprintf(at, sizeof at, "%.3f", seconds);
    const std::vector<std::uint8_t> pixels = TestSupport::commandBytes(
        "ffmpeg -v error -ss " + std::string(at) + " -i " + TestSupport::shellWord(movie) +
            " -frames:v 1 -vf scale=4:4 -f rawvideo -pix_fmt rgb24 -",
        48);
    std::array<int, 3> sum{};
    if (pixels.empty())
        return {-1, -1, -1};
    for (std::size_t i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c)
            sum[c] += pixels[3 * i + std::size_t(c)];
    return {sum[0] / 16, sum[1] / 16, sum[2] / 16};
}

nlohmann::json streams(const std::string& movie) {
    return nlohmann::json::parse(TestSupport::commandOutput(
        "ffprobe -v error -of json -show_streams -show_format -count_frames '" + movie + "'"))["streams"];
}

TEST(VideoExportRun, ClipsGapsAndGraphicsBecomeTheirPictures) {
    Seeded s;
    ASSERT_TRUE(TestSupport::makeColorPicture(s.file("red.mp4"), "red", 320, 180, 1));
    ASSERT_TRUE(
        TestSupport::run("ffmpeg -v error -y -f lavfi -i color=c=0x00ff00:size=320x180 -frames:v 1 '" +
                         s.file("logo.png") + "'") == 0);
    s.seed({"red.mp4", "logo.png"});
    // Red 0 … 1 s, nothing 1 … 2 s, the graphic alone 2 … 3 s.
    for (auto& clip : s.session.video.clips)
        if (clip.trackID == 2) {
            clip.start = 2 * second;
            clip.length = 1 * second;
        }
    s.session.synchronizeVideoAudio();
    const std::string out = s.bounces() + "/bild.mp4";
    s.run(out, small(VideoExportCodec::h264, false));
    const auto red = colourAt(out, 0.5), gap = colourAt(out, 1.5), logo = colourAt(out, 2.5);
    EXPECT_GT(red[0], 200);
    EXPECT_LT(red[1], 40);
    EXPECT_LT(gap[0] + gap[1] + gap[2], 30) << "the gap is black";
    EXPECT_GT(logo[1], 200) << "the graphic over the gap";
    EXPECT_LT(logo[0], 40);
    const auto list = streams(out);
    ASSERT_EQ(list.size(), 1u) << "no sound without the mix";
    EXPECT_NEAR(std::stod(list[0]["nb_read_frames"].get<std::string>()), 75, 1);
    EXPECT_FALSE(workFolderLeft(s.bounces()));

    // The encoder draws one plain black picture for the gap and one for the graphic's stretch.
    NativeVideoPlan plan = NativeVideo::build(s.session, s.root, VideoSize{320, 180});
    AutopilotCore::PipelineCancellation cancel;
    std::vector<std::pair<double, std::string>> reports;
    VideoExportSettings settings = small(VideoExportCodec::h264, false);
    settings.canvasFormat = VideoCanvasFormat::landscape;
    NativeVideoEncoding encoder(plan, s.folder.path + "/direct.mp4", settings, EditRange(0, 3 * second),
                                cancel,
                                [&](double f, const std::string& text) { reports.emplace_back(f, text); });
    double now = 100;
    encoder.uptime = [&] { return now += 0.1; }; // every other frame may report, the first always
    encoder.run();
    EXPECT_EQ(encoder.overlayStretches(), 1u);
    EXPECT_EQ(encoder.blackPicturesMade(), 2u);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front().second, "Bild und DAW-Mix kodieren · 0 %");
    EXPECT_NEAR(double(reports.size()), 75 / 2.0, 1.5);
    for (const auto& [f, text] : reports) {
        EXPECT_GE(f, 0.35);
        EXPECT_LE(f, 0.95);
        const std::string prefix = "Bild und DAW-Mix kodieren · ";
        ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
        const int percent = std::stoi(text.substr(prefix.size()));
        const double exact = (f - 0.35) / 0.6 * 100;
        EXPECT_LE(percent, exact + 1e-6) << "truncated";
        EXPECT_GT(percent, exact - 1 - 1e-6);
    }
}

// Brightest picture and loudest sample of a movie, in seconds.
std::pair<double, double> flashAndClick(const std::string& movie, double rate) {
    const std::string picture = TestSupport::commandOutput("ffmpeg -v error -i '" + movie +
                                                           "' -vf scale=2:2 -f rawvideo -pix_fmt gray -");
    std::size_t brightest = 0;
    int best = -1;
    for (std::size_t i = 0; i + 4 <= picture.size(); i += 4) {
        int sum = 0;
        for (int k = 0; k < 4; ++k)
            sum += static_cast<unsigned char>(picture[i + std::size_t(k)]);
        if (sum > best) {
            best = sum;
            brightest = i / 4;
        }
    }
    const std::string sound =
        TestSupport::commandOutput("ffmpeg -v error -i '" + movie + "' -ac 1 -ar 48000 -f f32le -");
    std::size_t loudest = 0;
    float peak = -1;
    for (std::size_t i = 0; i + 4 <= sound.size(); i += 4) {
        float v;
        std::memcpy(&v, sound.data() + i, 4);
        if (std::abs(v) > peak) {
            peak = std::abs(v);
            loudest = i / 4;
        }
    }
    return {double(brightest) / rate, double(loudest) / 48000};
}

struct FlashSession : Seeded {
    FlashSession() {
        // Grey for 3 s, one white picture and a click at 2.000 s.
        EXPECT_EQ(
            TestSupport::run("ffmpeg -v error -y -f lavfi -i color=c=gray:size=320x180:rate=25:duration=3 "
                             "-f lavfi -i \"aevalsrc='if(between(t\\,2\\,2.001)\\,0.9\\,0)':s=48000:d=3\" "
                             "-vf \"drawbox=c=white:t=fill:enable='eq(n\\,50)'\" -ac 2 -c:v libx264 "
                             "-preset ultrafast -pix_fmt yuv420p -c:a pcm_s16le '" +
                             file("flash.mov") + "'"),
            0);
        seed({"flash.mov"});
    }
};

TEST(VideoExportRun, PictureAndSoundStayInStepAndEachCodecReadsBack) {
    FlashSession s;
    struct Row {
        const char* name;
        VideoExportCodec codec;
        VideoExportContainer container;
        const char* video;
        const char* tag;
        const char* audio;
    } rows[] = {
        {"flash.mp4", VideoExportCodec::h264, VideoExportContainer::mp4, "h264", "avc1", "aac"},
        {"flash-hevc.mp4", VideoExportCodec::hevc, VideoExportContainer::mp4, "hevc", "hvc1", "aac"},
        {"flash.mov", VideoExportCodec::proRes422, VideoExportContainer::mov, "prores", "apcn", "pcm_s24le"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VideoExportSettings settings = small(row.codec);
        settings.container = row.container;
        const std::string out = s.bounces() + "/" + row.name;
        s.run(out, settings);
        const auto list = streams(out);
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0]["codec_name"], row.video);
        EXPECT_EQ(list[0]["codec_tag_string"], row.tag);
        EXPECT_EQ(list[0]["width"], 320);
        EXPECT_EQ(list[0]["r_frame_rate"], "25/1");
        EXPECT_NEAR(std::stod(list[0]["nb_read_frames"].get<std::string>()), 75, 1);
        EXPECT_EQ(list[1]["codec_name"], row.audio);
        EXPECT_EQ(list[1]["channels"], 2);
        EXPECT_EQ(list[1]["sample_rate"], "48000");
        const auto [flash, click] = flashAndClick(out, 25);
        EXPECT_NEAR(flash, 2.0, 0.001);
        EXPECT_NEAR(click, 2.0, 0.04) << "within one frame of the picture";
        EXPECT_EQ(TestSupport::commandOutput("ffmpeg -v error -i '" + out + "' -f null - 2>&1"), "");
    }

    // A selection from 1 s: the movie is as long as the selection and starts at its first frame.
    VideoExportSettings selection = small();
    selection.selectionOnly = true;
    const std::string part = s.bounces() + "/teil.mp4";
    s.run(part, selection, EditRange(1 * second, 3 * second));
    const auto [flash, click] = flashAndClick(part, 25);
    EXPECT_NEAR(flash, 1.0, 0.001);
    EXPECT_NEAR(click, 1.0, 0.04);
    const auto list = streams(part);
    EXPECT_NEAR(std::stod(list[0]["nb_read_frames"].get<std::string>()), 50, 1);
}

// Integrated loudness and true peak of a movie's sound by ffmpeg's own meter.
std::pair<double, double> loudnessAndTruePeak(const std::string& movie) {
    const std::string log = TestSupport::commandOutput("ffmpeg -nostats -hide_banner -i '" + movie +
                                                       "' -af ebur128=peak=true -f null - 2>&1");
    const auto summary = log.rfind("Summary:");
    if (summary == std::string::npos)
        return {NAN, NAN};
    const auto integrated = log.find("I:", summary);
    const auto peak = log.find("Peak:", log.find("True peak:", summary));
    return {std::stod(log.substr(integrated + 2)), std::stod(log.substr(peak + 5))};
}

// Two cameras whose sound stays in the mix at 0 dB beside two microphones at 0 dB: pink noise near full
// scale in each, so that the sum lies far above it.
struct LoudSession : Seeded {
    LoudSession() {
        for (const char* name : {"k1.mov", "k2.mov"})
            EXPECT_EQ(TestSupport::run(
                          "ffmpeg -v error -y -f lavfi -i color=c=gray:size=320x180:rate=25:duration=4 "
                          "-f lavfi -i anoisesrc=color=pink:amplitude=0.7:d=4:r=48000 -ac 2 "
                          "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a pcm_f32le '" +
                          file(name) + "'"),
                      0);
        seed({"k1.mov", "k2.mov"});
        // The template's empty microphone tracks make room for two stereo ones.
        std::vector<Track> kept;
        for (const auto& track : session.tracks)
            if (track.videoTrackID)
                kept.push_back(track);
        session.tracks = kept;
        for (int mic = 0; mic < 2; ++mic) {
            const Base::UUID id = Base::UUID::random();
            const std::string name = id.text() + ".f32";
            std::vector<float> samples(std::size_t(4 * second) * 2);
            for (std::size_t i = 0; i < samples.size() / 2; ++i)
                samples[2 * i] = samples[2 * i + 1] =
                    0.9f * float(std::sin(2 * M_PI * (mic ? 330.0 : 220.0) * double(i) / second));
            std::ofstream(SessionPaths::media(root) + "/" + name, std::ios::binary)
                .write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 4));
            session.assets.push_back(AudioAsset::make(id, name, "Mikro", 4 * second, 2, {}));
            session.tracks.push_back(
                Track::make(Base::UUID::random(), "Mikro", 0, 2, 0, 0, 0, false, false, false, 0,
                            {Clip::make(Base::UUID::random(), id, "Mikro", 0, 0, 4 * second, 0, 0, 0)}));
        }
        session.validate();
    }
};

// ffmpeg's RGB picture of a movie at `seconds`.
std::vector<std::uint8_t> pictureAt(const std::string& movie, double seconds, std::size_t bytes) {
    return TestSupport::commandBytes("ffmpeg -v error -ss " + std::to_string(seconds) + " -i " +
                                         TestSupport::shellWord(movie) +
                                         " -frames:v 1 -pix_fmt rgb24 -f rawvideo -",
                                     bytes);
}

TEST(VideoExportRun, FullAndTenBitChromaCamerasExportAsFFmpegsOwnEncodeOfThem) {
    for (const char* pixels : {"yuv444p", "yuv444p10le", "yuv422p10le"}) {
        SCOPED_TRACE(pixels);
        Seeded s;
        ASSERT_EQ(TestSupport::run("ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=25:duration=2 "
                                   "-vf scale=out_color_matrix=bt709:out_range=tv -colorspace bt709 "
                                   "-color_range tv -pix_fmt " +
                                   std::string(pixels) + " -c:v libx264 -preset ultrafast -qp 0 '" +
                                   s.file("camera.mp4") + "'"),
                  0);
        s.seed({"camera.mp4"});
        VideoExportSettings settings = small(VideoExportCodec::h264, false);
        settings.pixelSizeOverride = VideoPixelSize{640, 360};
        settings.reconcile();
        const std::string ours = s.bounces() + "/kamera.mp4", theirs = s.folder.path + "/ffmpeg.mp4";
        s.run(ours, settings);
        // The same encoder and settings straight from the camera's own pictures.
        ASSERT_EQ(TestSupport::run("ffmpeg -v error -y -i '" + s.file("camera.mp4") +
                                   "' -vf scale=out_color_matrix=bt709:out_range=tv,format=yuv420p "
                                   "-c:v libx264 -preset veryfast -b:v 16M -g 50 -colorspace bt709 "
                                   "-color_range tv '" +
                                   theirs + "'"),
                  0);
        const std::size_t bytes = 640 * 360 * 3;
        const auto a = pictureAt(ours, 1.0, bytes), b = pictureAt(theirs, 1.0, bytes);
        const auto source = pictureAt(s.file("camera.mp4"), 1.0, bytes);
        ASSERT_FALSE(a.empty() || b.empty() || source.empty());
        const auto psnrOf = [&](const std::vector<std::uint8_t>& x, const std::vector<std::uint8_t>& y) {
            double squared = 0;
            for (std::size_t i = 0; i < bytes; ++i)
                squared += (double(x[i]) - y[i]) * (double(x[i]) - y[i]);
            return 10 * std::log10(255.0 * 255.0 * double(bytes) / std::max(squared, 1.0));
        };
        // Both encodes bring the camera's chroma down to 4:2:0 in their own way (ffmpeg from YUV, we from
        // RGB), so they agree closely but not exactly; ours keeps at least as much of the camera's picture.
        const double together = psnrOf(a, b), oursToCamera = psnrOf(a, source),
                     theirsToCamera = psnrOf(b, source);
        EXPECT_GE(together, 38.0);
        EXPECT_GE(oursToCamera, theirsToCamera - 1.0)
            << "ffmpeg's own encode keeps " << theirsToCamera << " dB";
        RecordProperty(std::string("psnr-") + pixels, std::to_string(together) + " " +
                                                          std::to_string(oursToCamera) + " " +
                                                          std::to_string(theirsToCamera));
    }
}

TEST(VideoExportRun, ALoudMixIsLevelledAsChosenOrRefusedNamingTheSheetsSwitch) {
    LoudSession s;
    std::size_t cameraTracks = 0;
    for (const auto& track : s.session.tracks)
        if (track.videoTrackID) {
            ++cameraTracks;
            EXPECT_FALSE(track.mute);
            EXPECT_EQ(track.volumeDB, 0);
        }
    ASSERT_EQ(cameraTracks, 2u);

    const std::string refused = s.bounces() + "/laut.mp4";
    try {
        s.run(refused, small());
        ADD_FAILURE() << "a mix above full scale kept as it is";
    } catch (const PodcastError& error) {
        // The German refusal alone, naming the sheet's switch; no error domain or code behind it. The
        // cameras' sound is pink noise, so only the peak's digits may differ.
        const std::string text = error.what();
        const std::string head =
            "Video \xC2\xB7 DAW-Mix für Video kodieren: Der DAW-Mix übersteuert (Spitze +";
        const std::string tail =
            " dBFS). Unter „Normalisierung“ Sample-Peak oder EBU R128 / LUFS wählen oder "
            "den Master absenken.";
        const bool shaped = text.size() == head.size() + 3 + tail.size() && text.starts_with(head) &&
                            text.ends_with(tail) && std::isdigit(text[head.size()]) &&
                            text[head.size() + 1] == ',' && std::isdigit(text[head.size() + 2]);
        EXPECT_TRUE(shaped) << text;
    }
    EXPECT_FALSE(std::filesystem::exists(refused));

    // The audio export's rule: the gain to the target, unless the true-peak ceiling allows less.
    struct Row {
        double lufs, ceiling;
        bool ceilingGoverns;
    } rows[] = {{-16, -1, false}, {-23, -2, false}, {-9, -12, true}};
    for (const Row& row : rows) {
        VideoExportSettings settings = small();
        settings.normalization = VideoSoundNormalization::loudness;
        settings.loudnessLUFS = row.lufs;
        settings.truePeakDBTP = row.ceiling;
        const std::string out = s.bounces() + "/r128.mp4";
        AutopilotCore::PipelineCancellation cancel;
        const std::string note =
            NativeVideoExport::run(s.session, s.root, out, settings, std::nullopt, cancel, {}, mix);
        const auto [loudness, truePeak] = loudnessAndTruePeak(out);
        // The ceiling holds in the delivered sound, the AAC encoder's overshoot included.
        EXPECT_LE(truePeak, row.ceiling);
        if (row.ceilingGoverns) {
            EXPECT_LT(loudness, row.lufs - 1);
            EXPECT_NEAR(truePeak, row.ceiling - 0.2, 0.3);
            EXPECT_TRUE(note.starts_with("LUFS-Ziel nicht erreicht: ")) << note;
        } else {
            EXPECT_NEAR(loudness, row.lufs, 0.5);
            EXPECT_EQ(note, "");
        }
        RecordProperty("r128 " + std::to_string(int(row.lufs)),
                       std::to_string(loudness) + " LUFS " + std::to_string(truePeak) + " dBTP");
    }
}

TEST(VideoExportRun, ACancelFromTheProgressHandlerKeepsTheEarlierFile) {
    FlashSession s;
    const std::string out = s.bounces() + "/Folge.mp4";
    s.run(out, small());
    const std::string before = bytesOf(out);
    ASSERT_FALSE(before.empty());
    AutopilotCore::PipelineCancellation cancel;
    std::vector<double> seen;
    try {
        NativeVideoExport::run(
            s.session, s.root, out, small(VideoExportCodec::hevc), std::nullopt, cancel,
            [&](double f, const std::string&) {
                seen.push_back(f);
                // The encoding stage's own first report: a short movie may finish encoding before the
                // next report comes.
                if (f >= 0.35)
                    cancel.cancel();
            },
            mix);
        ADD_FAILURE() << "not cancelled";
    } catch (const Base::CancellationError&) {
    }
    ASSERT_FALSE(seen.empty());
    EXPECT_LT(seen.back(), 0.97) << "ended during the encoding";
    EXPECT_EQ(bytesOf(out), before);
    EXPECT_FALSE(workFolderLeft(s.bounces()));
}

TEST(VideoExportRun, RefusesDestinationsInsideASessionAndSizesTheEncoderCannotTake) {
    FlashSession s;
    const std::string guard = "Video · Export vorbereiten: Video bitte in Bounced Files oder außerhalb der "
                              "Session exportieren.";
    const std::string package = s.folder.path + "/X.ZBPOD";
    ::mkdir(package.c_str(), 0700);
    for (const std::string& destination :
         {s.root + "/Media/film.mp4", package + "/film.mp4", s.root + "/film.mp4"}) {
        SCOPED_TRACE(destination);
        try {
            s.run(destination, small());
            ADD_FAILURE() << "exported";
        } catch (const PodcastError& error) {
            EXPECT_EQ(std::string(error.what()), guard);
        }
        EXPECT_FALSE(std::filesystem::exists(destination));
        EXPECT_FALSE(workFolderLeft(std::filesystem::path(destination).parent_path()));
    }
    // Outside any session is fine.
    s.run(s.folder.path + "/film.mp4", small(VideoExportCodec::h264, false));
    EXPECT_TRUE(std::filesystem::exists(s.folder.path + "/film.mp4"));

    VideoExportSettings tiny = small(VideoExportCodec::hevc, false);
    tiny.pixelSizeOverride = VideoPixelSize{8, 8};
    try {
        s.run(s.bounces() + "/klein.mp4", tiny);
        ADD_FAILURE() << "x265 took 8 × 8";
    } catch (const PodcastError& error) {
        EXPECT_NE(
            std::string(error.what())
                .find("Videocodec, Datenrate oder Auflösung wird auf diesem Computer nicht unterstützt."),
            std::string::npos)
            << error.what();
    }
    EXPECT_FALSE(workFolderLeft(s.bounces()));

    VideoExportSettings wide = small();
    wide.pixelSizeOverride = VideoPixelSize{1921, 1080};
    try {
        s.run(s.bounces() + "/breit.mp4", wide);
        ADD_FAILURE() << "odd width taken";
    } catch (const PodcastError& error) {
        EXPECT_NE(
            std::string(error.what()).find("Videomaße müssen gerade und zwischen 2 und 16384 Pixeln liegen."),
            std::string::npos);
    }
}

TEST(VideoExportRun, AFullDiskFailsWithoutTouchingTheDestination) {
    FlashSession s;
    const std::string out = s.bounces() + "/voll.mp4";
    {
        std::ofstream old(out, std::ios::binary);
        old << "die alte Datei";
    }
    const std::string settings = s.folder.path + "/settings.json";
    {
        VideoExportSettings picture = small(VideoExportCodec::proRes422, false);
        std::ofstream file(settings);
        file << Base::JSON::encodeText(picture, false);
    }
    // A child with a file size limit of 4 KiB that ignores SIGXFSZ, so writes fail with EFBIG.
    const auto reply = nlohmann::json::parse(TestSupport::commandOutput(
        "bash -c \"trap '' XFSZ; ulimit -f 4; exec " + std::string(BRISOLETTE_BIN_DIR) +
        "/media-probe export '" + s.root + "' '" + out + "' '" + settings + "'\" 2>/dev/null"));
    ASSERT_TRUE(reply.contains("error")) << reply.dump();
    EXPECT_NE(reply["error"].get<std::string>().find("Videodatei kann nicht geschrieben werden."),
              std::string::npos)
        << reply.dump();
    EXPECT_EQ(bytesOf(out), "die alte Datei");
    EXPECT_FALSE(workFolderLeft(s.bounces()));
}

TEST(VideoExportRun, TitlesBecomeSafeFileNames) {
    const std::string long300(300, 'a');
    const std::string umlauts = std::string(199, 'a') + "ä"; // 201 bytes: the "ä" would be cut in half
    struct Row {
        std::string title, expected;
    } rows[] = {
        {"Folge 12", "Folge 12.mp4"},
        {"a/b", "a-b.mp4"},
        {"", "Video.mp4"},
        {"..", "Video.mp4"},
        {"  Tab\tund\nZeile ", "Tab-und-Zeile.mp4"},
        {long300, std::string(200, 'a') + ".mp4"},
        {umlauts, std::string(199, 'a') + ".mp4"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(NativeVideoExport::proposedName(row.title, "mp4"), row.expected) << row.title;
}

} // namespace

// A clap far above the talk on a third microphone: its peak, not the loudness, sets the gain. The rule's
// loudness comes from ffmpeg's meter on the same mix kept as 24-bit PCM beside ProRes, levelled to a
// sample peak, since the gain moves loudness and true peak alike.
TEST(VideoExportRun, APeakThatHoldsTheLoudnessBackKeepsTheCeilingAfterAACAndIsNamed) {
    LoudSession s;
    const Base::UUID id = Base::UUID::random();
    const std::string name = id.text() + ".f32";
    std::vector<float> samples(std::size_t(4 * second) * 2);
    // A clipped knock: a 1 kHz square dying away within 20 ms, 26 dB above full scale. The AAC encoder's
    // band limit rings on its edges, lifting the true peak by about two decibels.
    for (std::size_t i = 0; i < 2400; ++i)
        samples[2 * (second + i)] = samples[2 * (second + i) + 1] =
            float((i / 24 % 2 ? -20.0 : 20.0) * std::exp(-double(i) / 480.0));
    std::ofstream(SessionPaths::media(s.root) + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 4));
    s.session.assets.push_back(AudioAsset::make(id, name, "Klappe", 4 * second, 2, {}));
    s.session.tracks.push_back(
        Track::make(Base::UUID::random(), "Klappe", 0, 2, 0, 0, 0, false, false, false, 0,
                    {Clip::make(Base::UUID::random(), id, "Klappe", 0, 0, 4 * second, 0, 0, 0)}));
    s.session.validate();

    VideoExportSettings pcm = small(VideoExportCodec::proRes422);
    pcm.normalization = VideoSoundNormalization::peak;
    pcm.peakDBFS = -20;
    const std::string reference = s.bounces() + "/pcm.mov";
    s.run(reference, pcm);
    const auto [pcmLoudness, pcmPeak] = loudnessAndTruePeak(reference);
    const double expected = pcmLoudness + std::min(-16 - pcmLoudness, -1 - pcmPeak);
    ASSERT_LT(expected, -17) << "the peak does not decide";

    VideoExportSettings settings = small();
    settings.normalization = VideoSoundNormalization::loudness;
    settings.loudnessLUFS = -16;
    settings.truePeakDBTP = -1;
    const std::string out = s.bounces() + "/laut.mp4";
    AutopilotCore::PipelineCancellation cancel;
    const std::string note =
        NativeVideoExport::run(s.session, s.root, out, settings, std::nullopt, cancel, {}, mix);
    const auto [loudness, truePeak] = loudnessAndTruePeak(out);
    EXPECT_LE(truePeak, -1.0);
    EXPECT_NEAR(loudness, expected, 0.5);
    RecordProperty("clap mix", std::to_string(loudness) + " LUFS " + std::to_string(truePeak) +
                                   " dBTP, rule " + std::to_string(expected) + " LUFS");
    // The reached level, the target, the peak with its place and the ceiling that held the gain back.
    EXPECT_TRUE(note.starts_with("LUFS-Ziel nicht erreicht: \xE2\x88\x92")) << note;
    EXPECT_NE(note.find(" statt \xE2\x88\x92"
                        "16,0 LUFS. LUFS-Gain wird am True Peak begrenzt: Die Spitze des Mixes ("),
              std::string::npos)
        << note;
    EXPECT_NE(note.find(" dBTP bei 00:01.000) ließ bis zur Obergrenze \xE2\x88\x92"
                        "1,0 dBTP nur "),
              std::string::npos)
        << note;
}
