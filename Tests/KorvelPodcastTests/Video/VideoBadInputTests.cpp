// Movies a camera, a phone or a wrong tool may deliver, made by ffmpeg at test time, through the app's own
// import and video export (media-probe). Each either imports and exports a playable H.264/AAC movie whose
// picture and sound ffmpeg finds again, or is refused with a German text and leaves the session untouched.

#include "Support/CommandOutput.hpp"
#include "Support/MovieFixtures.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

// The system's python3, which has numpy.
std::string python() {
    return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

nlohmann::json probe(const std::string& arguments) {
    return nlohmann::json::parse(TestSupport::commandOutput(std::string(BRISOLETTE_BIN_DIR) +
                                                            "/media-probe " + arguments + " 2>/dev/null"),
                                 nullptr, false);
}

// The PSNR of the export's picture at 0.5 s against ffmpeg's own decode of the source, both averaged down to
// 80 x 45 so that the encoder's and the scalers' fine noise count less than a wrong colour or place.
double psnrAtHalfASecond(const std::string& exported, const std::string& source, const std::string& folder) {
    for (const auto& [movie, raw] :
         {std::pair{exported, folder + "/e.rgb"}, std::pair{source, folder + "/s.rgb"}})
        TestSupport::run("ffmpeg -v error -y -ss 0.5 -i '" + movie +
                         "' -frames:v 1 -vf scale=80:45:flags=area -f rawvideo -pix_fmt rgb24 '" + raw + "'");
    const std::string out = TestSupport::commandOutput(
        python() +
        " -c \"import numpy as np,sys; a,b=(np.fromfile(f,dtype=np.uint8).astype(float) for f in "
        "sys.argv[1:]); print(10*np.log10(255**2/np.mean((a-b)**2)) if a.size==b.size==10800 else -1)\" '" +
        folder + "/e.rgb' '" + folder + "/s.rgb'");
    return std::atof(out.c_str());
}

// The strongest frequency of the export's sound, by numpy.
double loudestHz(const std::string& exported, const std::string& folder) {
    const std::string raw = folder + "/sound.f32";
    TestSupport::run("ffmpeg -v error -y -i '" + exported + "' -ac 1 -ar 48000 -f f32le '" + raw + "'");
    const std::string python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    const std::string out = TestSupport::commandOutput(
        python +
        " -c \"import numpy as np,sys; x=np.fromfile(sys.argv[1],dtype=np.float32); "
        "s=np.abs(np.fft.rfft(x)); print(np.argmax(s[1:])*48000/len(x) if np.sqrt(np.mean(x*x))>0.01 "
        "else 0)\" '" +
        raw + "'");
    return std::atof(out.c_str());
}

} // namespace

TEST(VideoBadInput, EachMovieImportsAndExportsOrIsRefusedInGermanWithNothingChanged) {
    const std::string picture = "-f lavfi -i testsrc=size=320x180:rate=25:duration=2 ";
    const std::string tone = "-f lavfi -i sine=f=440:d=2:r=48000 ";
    const std::string h264 = "-c:v libx264 -preset ultrafast ";
    struct Case {
        const char* name;
        std::string ffmpeg;  // inputs and output options
        const char* refusal; // the German text, or nothing when the movie is taken
    };
    const Case cases[] = {
        {"4:4:4", picture + tone + h264 + "-pix_fmt yuv444p -c:a aac", nullptr},
        {"10 bit", picture + tone + h264 + "-pix_fmt yuv420p10le -c:a aac", nullptr},
        {"ProRes 4444 with alpha",
         picture + tone + "-c:v prores_ks -profile:v 4 -pix_fmt yuva444p10le -c:a pcm_s16le", nullptr},
        {"variable frame rate",
         picture + tone + "-vf \"setpts='if(lt(N,25),N/25,N/12)/TB'\" -fps_mode passthrough " + h264 +
             "-pix_fmt yuv420p -c:a aac",
         nullptr},
        {"5.1 sound",
         picture + tone +
             "-filter_complex \"[1:a]pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0[a]\" -map 0:v -map [a] " +
             h264 + "-pix_fmt yuv420p -c:a aac",
         nullptr},
        {"8 kHz mono sound",
         picture + "-f lavfi -i sine=f=440:d=2:r=8000 " + h264 + "-pix_fmt yuv420p -c:a aac -ac 1", nullptr},
        {"full range flagged on a limited stream",
         picture + tone + "-vf scale=out_range=tv " + h264 + "-pix_fmt yuv420p -color_range pc -c:a aac",
         nullptr},
        {"601 primaries with a 709 matrix",
         picture + tone + h264 +
             "-pix_fmt yuv420p -colorspace bt709 -color_primaries bt470bg -color_trc smpte170m -c:a aac",
         nullptr},
        {"zero length", picture + h264 + "-pix_fmt yuv420p -frames:v 0",
         "Video \xC2\xB7 Import-Metadaten lesen: Dieses Video kann FFmpeg nicht wiedergeben."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TempFolder folder("video-bad-input");
        const std::string movie = folder / (std::string(c.name[0] == 'P' ? "m.mov" : "m.mp4"));
        ASSERT_EQ(TestSupport::run("ffmpeg -v error -y " + c.ffmpeg + " '" + movie + "'"), 0);
        const std::string root = folder / "Folge";
        if (c.refusal) {
            // Into a session that already holds a camera: the refusal leaves its document and files alone.
            const std::string good = folder / "gut.mp4";
            ASSERT_EQ(
                TestSupport::run("ffmpeg -v error -y " + picture + h264 + "-pix_fmt yuv420p '" + good + "'"),
                0);
            ASSERT_TRUE(probe("seed '" + root + "' '" + good + "'").contains("imported"));
            const std::string document = bytesOf(root + "/Folge.brx");
            const auto files = namesIn(root + "/Video");
            const auto refused = probe("import '" + root + "' '" + movie + "'");
            EXPECT_EQ(refused.value("error", std::string()), c.refusal) << refused.dump();
            EXPECT_EQ(bytesOf(root + "/Folge.brx"), document);
            EXPECT_EQ(namesIn(root + "/Video"), files);
            continue;
        }
        const auto imported = probe("seed '" + root + "' '" + movie + "'");
        ASSERT_TRUE(imported.contains("imported")) << imported.dump();
        const std::string out = root + "/Bounced Files/film.mp4";
        const auto exported = probe("export '" + root + "' '" + out + "'");
        ASSERT_FALSE(exported.contains("error")) << exported.dump();

        const auto streams = nlohmann::json::parse(
            TestSupport::commandOutput("ffprobe -v error -of json -show_streams '" + out + "'"))["streams"];
        ASSERT_EQ(streams.size(), 2u);
        EXPECT_EQ(streams[0]["codec_name"], "h264");
        EXPECT_EQ(streams[1]["codec_name"], "aac");
        EXPECT_EQ(streams[1]["sample_rate"], "48000");
        EXPECT_EQ(streams[1]["channels"], 2);
        EXPECT_EQ(TestSupport::commandOutput("ffmpeg -v error -i '" + out + "' -f null - 2>&1"), "");
        // 4:2:0 sources reach 35-36 dB here, 4:4:4 ones 27.5 dB; a wrong frame or a lost picture falls far
        // below.
        EXPECT_GE(psnrAtHalfASecond(out, movie, folder.path), 25.0);
        EXPECT_NEAR(loudestHz(out, folder.path), 440, 2);
    }
}
