// Random picture edits over a session with camera sound: after each successful edit and synchronisation
// the session validates, after each failed one it encodes as before; the saved document is finally checked
// by python3 against the rule that every linked clip has its twin on its camera sound track.

#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Session/SessionDocument.hpp"
#include "PodcastCore/Video/VideoEdits.hpp"
#include "Support/Python.hpp"
#include "Support/TempFolder.hpp"
#include "VideoFixtures.hpp"

#include <gtest/gtest.h>

#include <random>
#include <unistd.h>

namespace {

using namespace PodcastCore;
using VideoFixtures::uuid;

// Rereads the saved JSON without using the C++ model. Clips that are detached, have no movie or
// whose sound is not in the pool are skipped; each of the others needs exactly one sound clip with
// its own id, start, offset and length on the track derived from its video track. Sound clips that
// carry a link to a picture clip must lie on a detached track. The printed count shows how many
// pairs were really compared.
constexpr const char* identityCheck = R"(
import json, sys
doc = json.load(open(sys.argv[1]))
video = doc["video"]
movies = {a["id"]: a for a in video["assets"]}
sounds = {a["id"] for a in doc["assets"]}
checked = 0
for v in video["clips"]:
    movie = movies.get(v["assetID"])
    if v.get("audioDetached") or not movie or movie.get("audioAssetID") not in sounds:
        continue
    twins = [c for t in doc["tracks"] if t.get("videoTrackID") == v["trackID"] for c in t["clips"]
             if c["id"] == v["id"]]
    assert len(twins) == 1, v["id"]
    c = twins[0]
    assert (c["start"], c["offset"], c["length"], c["assetID"]) == \
        (v["start"], v["offset"], v["length"], movie["audioAssetID"]), v["id"]
    checked += 1
for t in doc["tracks"]:
    for c in t["clips"]:
        if c.get("linkedVideoClipID"):
            assert t.get("detachedVideoTrackID") is not None
print(checked)
)";

TEST(CameraSoundSequence, RandomEditsKeepPictureAndSoundTogether) {
    constexpr std::int64_t frames = 480'000;
    Session s;
    s.tracks = std::vector<Track>{};
    s.video.enabled = true;
    // Two movies with their own sounds, joined through uuid(n, 0xB0). Each clip sits at 0 and
    // plays source frames 48,000 to 144,000 of 480,000, so there is spare material on both sides
    // for trims to uncover.
    for (std::uint32_t n = 1; n <= 2; ++n) {
        s.assets.push_back(
            AudioAsset::make(uuid(n, 0xB0), "cam_" + std::to_string(n) + ".f32", "Ton", frames, 2, {}));
        VideoAsset movie = VideoFixtures::movie(n, frames);
        movie.audioAssetID = uuid(n, 0xB0);
        s.video.assets.push_back(movie);
        s.video.clips.push_back(VideoFixtures::clip(n, movie, n, 0, 96'000, 48'000));
    }
    // The audio tracks are derived here once, so the first random edit starts from a valid
    // session.
    s.synchronizeVideoAudio();
    ASSERT_NO_THROW(s.validate());

    // The seed is fixed, so the step number in a failure message leads back to the same edit.
    std::mt19937_64 random(4'112);
    // Yields 0 to n - 1. n must be above zero, since the remainder of a division by zero is
    // undefined.
    auto pick = [&](std::int64_t n) {
        return static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(n));
    };
    int succeeded = 0;
    for (int step = 0; step < 400; ++step) {
        // Taken before every edit, because a failed one must leave the encoded session exactly
        // like this.
        const std::string before = SessionDocument::encode(s);
        const auto& clips = s.video.clips;
        // With no clips left, pick(0) would divide by zero, so an id outside the fixtures is used
        // instead.
        const Base::UUID target =
            clips.empty() ? uuid(999) : clips[static_cast<std::size_t>(pick(std::int64_t(clips.size())))].id;
        const EditMode mode = pick(2) ? EditMode::slip : EditMode::shuffle;
        // Ranges from -20,000 to 979,999, so edits also meet negative positions and places far
        // behind the clips.
        const std::int64_t at = pick(1'000'000) - 20'000;
        const std::int64_t track = 1 + pick(3);
        const auto op = pick(9);
        try {
            switch (op) {
            case 0:
                VideoEdits::split(target, at, s.video);
                break;
            case 1:
                VideoEdits::move(target, at, mode, track, s.video);
                break;
            case 2:
                VideoEdits::trim(target, at, pick(2) == 0, mode, s.video);
                break;
            case 3:
                VideoEdits::remove(target, mode, s.video);
                break;
            case 4:
                VideoEdits::duplicate(target, mode, s.video);
                break;
            case 5:
                // The range may have length 0, as pick(200'000) can return 0.
                VideoEdits::deleteRange(EditRange::bounds(at, at + pick(200'000)), {track}, mode, s.video);
                break;
            case 6:
                VideoEdits::insert(s.video.assets[static_cast<std::size_t>(pick(2))], at, mode, track,
                                   s.video);
                break;
            case 7:
                // This edit takes the whole session, not just its video part, because it also
                // changes audio tracks and assets.
                s.detachAudio(target);
                break;
            default: {
                // The clips are copied out first: clips refers to the live list that paste is
                // about to change. About a third are taken, and the board may be empty.
                std::vector<VideoClip> board;
                for (const auto& c : clips)
                    if (pick(3) == 0)
                        board.push_back(c);
                VideoEdits::paste(board, at, mode, s.video);
            }
            }
        } catch (const PodcastError&) {
            // Compares before any synchronisation, which could otherwise hide a half-done edit.
            ASSERT_EQ(SessionDocument::encode(s), before) << "edit " << op << " at step " << step;
            continue;
        }
        ++succeeded;
        // The video edits touch the picture alone, so the sound has to be derived again before the
        // session can validate.
        ASSERT_NO_THROW(s.synchronizeVideoAudio()) << "step " << step;
        try {
            s.validate();
        } catch (const PodcastError& e) {
            FAIL() << "edit " << op << " at step " << step << ": " << e.message();
        }
    }
    // If most edits were refused, the loop would prove little; more than 100 of the 400 must go
    // through.
    EXPECT_GT(succeeded, 100);

    TestSupport::TempFolder dir("camera-sound");
    TestSupport::writeFile(dir / "session.json", SessionDocument::encode(s));
    std::string checked =
        TestSupport::runPython(identityCheck, {dir / "session.json"}, TestSupport::PythonErrors::InOutput)
            .output;
    ASSERT_FALSE(checked.empty());
    // A failed assertion in the script prevents the count from being printed, and std::stoi throws
    // when the text does not start with a number. A count of 0 would mean that no pair was
    // compared.
    EXPECT_GT(std::stoi(checked), 0) << checked;
}

} // namespace
