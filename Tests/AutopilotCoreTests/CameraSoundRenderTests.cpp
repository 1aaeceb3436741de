// Camera sound through the engine: a real movie's sound (ffmpeg), picture edits and synchronisation, an
// offline render, and python3 comparing every camera sound clip with the source samples it must play.

#include "AutopilotCore/Mixer/PortableMixer.hpp"
#include "MediaFixture.hpp"
#include "PodcastCore/Video/VideoEdits.hpp"
#include "Support/Python.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

using namespace AutopilotCore;
using namespace PodcastCore;

namespace {

// Expected mix = the sum of each listed clip's source range at its position; every sample outside the
// clips' fades must match within float rounding, and nothing may sound where no clip plays.
const char* const compareScript = R"PY(
import array, sys
source_path, render_path, clip_text = sys.argv[1], sys.argv[2], sys.argv[3]
def floats(path):
    a = array.array("f")
    with open(path, "rb") as f:
        a.frombytes(f.read())
    return a
src, out = floats(source_path), floats(render_path)
clips = [tuple(int(v) for v in c.split(",")) for c in clip_text.split(";")]
frames = len(out) // 2
expected = [0.0] * (2 * frames)
masked = bytearray(frames)
for start, offset, length, fade_in, fade_out in clips:
    assert start + length <= frames, ("render too short", start + length, frames)
    assert offset + length <= len(src) // 2
    for i in range(length):
        for ch in range(2):
            expected[2 * (start + i) + ch] += src[2 * (offset + i) + ch]
    for i in list(range(fade_in)) + list(range(length - fade_out, length)):
        masked[start + i] = 1
worst, where = 0.0, -1
for f in range(frames):
    if masked[f]:
        continue
    for ch in range(2):
        d = abs(out[2 * f + ch] - expected[2 * f + ch])
        if d > worst:
            worst, where = d, f
print(worst, where)
sys.exit(0 if worst <= 1e-6 else 1)
)PY";

struct CameraFolder : AutopilotFixture::SessionFolder {
    std::filesystem::path source = root / "Media" / "camera_1.f32";
    std::int64_t soundFrames = 0;

    CameraFolder() {
        // A ten-second movie with a stereo sweep, then its sound, padded to the picture's length, as the
        // camera sound asset.
        const std::string movie = (root / "camera_1.mov").string();
        const std::string make =
            "ffmpeg -v error -y -f lavfi -i testsrc2=rate=25:duration=10:size=160x90 -f lavfi -i "
            "'aevalsrc=0.4*sin(2*PI*(200+300*t)*t)|0.3*sin(2*PI*(900-40*t)*t):s=44100:d=10' "
            "-c:v libx264 -preset ultrafast -c:a aac -shortest '" +
            movie + "' && ffmpeg -v error -y -i '" + movie +
            "' -vn -ac 2 -ar 48000 -af apad -t 10 -f f32le '" + source.string() + "'";
        if (std::system(make.c_str()) != 0)
            throw std::runtime_error("ffmpeg failed");
        soundFrames = static_cast<std::int64_t>(std::filesystem::file_size(source) / 8);

        const Base::UUID soundID = TestSupport::fixedID(1, 0xB1);
        session.assets.mutableItems().push_back(
            AudioAsset::make(soundID, "camera_1.f32", "Kamera 1", soundFrames, 2, {}));
        session.video.enabled = true;
        session.video.assets.push_back(VideoAsset::make(TestSupport::fixedID(1, 0xA1), "camera_1.mov",
                                                        "Kamera 1", 480'000, 1'000'000, 160, 90, 25,
                                                        soundID));
        const auto& movieAsset = session.video.assets.back();
        session.video.clips.push_back(
            VideoClip::make(TestSupport::fixedID(1, 0xC1), movieAsset.id, "A", 96'000, 48'000, 288'000, 1));
        session.video.clips.push_back(
            VideoClip::make(TestSupport::fixedID(2, 0xC1), movieAsset.id, "C", 0, 300'000, 96'000, 2));
    }

    // "start,offset,length,fadeIn,fadeOut;…" of every clip on the given tracks.
    std::string clipList(bool cameraTracksOnly) const {
        std::string out;
        for (const auto& t : session.tracks)
            if (!cameraTracksOnly || t.videoTrackID)
                for (const auto& c : t.clips)
                    out += (out.empty() ? "" : ";") + std::to_string(c.start) + "," +
                           std::to_string(c.offset) + "," + std::to_string(c.length) + "," +
                           std::to_string(c.fadeIn) + "," + std::to_string(c.fadeOut);
        return out;
    }

    std::string render(const std::string& name) {
        PipelineCancellation cancel;
        const auto to = root / name;
        PortableMixer().render(session, root, to, 2, cancel);
        return to.string();
    }

    int compare(const std::string& rendered, const std::string& clips) const {
        TestSupport::writeFile((root / "compare.py").string(), compareScript);
        const std::string command = TestSupport::python3Program() + " '" + (root / "compare.py").string() +
                                    "' '" + source.string() + "' '" + rendered + "' '" + clips + "'";
        return std::system(command.c_str());
    }
};

} // namespace

TEST(CameraSoundRender, EditedPictureAndDetachedSoundPlayTheirSourceRanges) {
    CameraFolder f;
    auto& v = f.session.video;
    const Base::UUID a = v.clips[0].id;
    const Base::UUID b = VideoEdits::split(a, 192'000, v);
    VideoEdits::trim(b, 336'000, false, EditMode::slip, v);
    VideoEdits::move(b, 240'000, EditMode::slip, std::nullopt, v);
    VideoEdits::deleteRange(EditRange::bounds(120'000, 144'000), {1, 2}, EditMode::shuffle, v);
    f.session.synchronizeVideoAudio();
    f.session.validate();

    // A's left and right of the deleted range, B and C on two camera sound tracks, each playing its
    // picture's source range.
    std::int64_t clips = 0;
    for (const auto& t : f.session.tracks)
        for (const auto& c : t.clips) {
            ++clips;
            auto picture = std::find_if(v.clips.begin(), v.clips.end(),
                                        [&](const VideoClip& p) { return p.id == c.id; });
            ASSERT_NE(picture, v.clips.end());
            EXPECT_EQ(std::tuple(c.start, c.offset, c.length),
                      std::tuple(picture->start, picture->offset, picture->length));
        }
    EXPECT_EQ(clips, 4);
    const std::string cameraClips = f.clipList(true);
    const std::string before = f.render("before.f32");
    EXPECT_EQ(f.compare(before, cameraClips), 0) << cameraClips;

    // Detaching moves B's sound to an ordinary track; the mix and each sample stay the same.
    const Base::UUID moved = b;
    auto [track, clip] = f.session.detachAudio(moved);
    f.session.validate();
    const Track* detached = nullptr;
    for (const auto& t : f.session.tracks)
        if (t.id == track)
            detached = &t;
    ASSERT_NE(detached, nullptr);
    EXPECT_FALSE(detached->videoTrackID);
    ASSERT_EQ(detached->clips.size(), 1u);
    EXPECT_EQ(detached->clips[0].id, clip);
    EXPECT_EQ(detached->clips[0].linkedVideoClipID, moved);
    const std::string after = f.render("after.f32");
    EXPECT_EQ(f.compare(after, f.clipList(false)), 0);
    EXPECT_EQ(AutopilotFixture::readFloats(after), AutopilotFixture::readFloats(before));
}
