/*
 * Runs the media-probe program through the shell and checks the JSON it prints together with the
 * files it leaves. The first test prepares a work folder in this process, writes the session to
 * disk and hands both to the probe; the second lets the probe create the folder itself and then
 * loads the result. Since the probe is a separate process, files are the only way in, so each one
 * must be fully written before the command starts.
 */
#include "KorvelPodcastTests/Media/MediaFixtures.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "Support/CommandOutput.hpp"
#include "Support/TestPaths.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace MediaTestSupport;

namespace {

TEST(MediaProbe, RunsTheCameraSoundTheOriginalSoundAndASyncFromTheShell) {
    MediaSession media(true);
    ASSERT_TRUE(TestSupport::makeClickMovie(media.moviePath("a.mov"), "aac"));
    const auto video = media.addMovie("a.mov", 576000, "Kamera");
    const auto mic = media.addCache(std::vector<float>(144000, 0.0f), 1, "Mikro");
    // Saved after the movie and the microphone were added, because the probe sees the session only
    // as it stands in this file.
    const std::string document = media.folder / "session.json";
    { std::ofstream(document) << PodcastCore::ProjectFiles::sessionData(media.session); }
    const std::string probe = std::string(BRISOLETTE_BIN_DIR) + "/media-probe";
    // Standard error is dropped so that only JSON reaches the parser; other output makes parse
    // throw and the test fail. Callers put paths in single quotes, as names such as "Kamera A.mov"
    // contain a space.
    const auto run = [&](const std::string& arguments) {
        return nlohmann::json::parse(TestSupport::commandOutput(probe + " " + arguments + " 2>/dev/null"));
    };

    // 96000 + 480000 is 576000, the movie's listed end. The 80000 samples are one for every six of
    // the 480000 frames, and at 4 bytes each they fill 320000 bytes.
    const auto pcm = run("camera-pcm '" + media.root + "' '" + document + "' " + video.id.text() +
                         " 96000 480000 '" + media.folder / "a.f32" + "'");
    EXPECT_EQ(pcm["samples"], 80000);
    EXPECT_EQ(TestSupport::readFile(media.folder / "a.f32").size(), 320000u);

    const auto sound = run("o-ton '" + media.root + "' '" + document + "' " + video.id.text());
    EXPECT_EQ(sound["name"], "Kamera \xC2\xB7 O-Ton");
    EXPECT_EQ(sound["frames"], 576000);
    EXPECT_EQ(sound["waveform"], 2043);
    EXPECT_TRUE(sound["originalFile"].is_string());

    const std::string list = media.folder / "sources.json";
    {
        Base::JSON::Document sources;
        Base::JSON::setArray(sources.root());
        camera(video).toJSON(Base::JSON::appendElement(sources.root()));
        // Kept in a variable because its random id is needed again, as the reference argument and
        // as the expected anchor.
        const auto reference = microphone(mic);
        reference.toJSON(Base::JSON::appendElement(sources.root()));
        std::ofstream(list) << Base::JSON::write(sources.root());
        const auto plan =
            run("sync '" + media.root + "' '" + document + "' '" + list + "' " + reference.id.text());
        // Must stop the test here: `plan` is const, and reading a key that a const JSON object
        // lacks is undefined. The dump shows what the probe answered instead.
        ASSERT_TRUE(plan.contains("proposals")) << plan.dump();
        EXPECT_EQ(plan["anchors"], nlohmann::json::array({reference.id.text()}));
        EXPECT_EQ(plan["proposals"].size(), 1u);
    }
    // The list is still the valid one from above; only the reference id is unknown to it, and that
    // alone gets the run refused.
    const auto refused =
        run("sync '" + media.root + "' '" + document + "' '" + list + "' " + Base::UUID::random().text());
    EXPECT_EQ(refused["error"], "Zwei bis 16 Clips und eine Audio- oder Kamera-Referenz wählen.");
    EXPECT_TRUE(media.entries(media.root, ".zb-audio-sync-").empty());
}

TEST(MediaProbe, SeedsAFolderSessionAndImportsIntoIt) {
    TestSupport::TempFolder folder{"media-seed"};
    ASSERT_TRUE(TestSupport::makeClickMovie(folder / "Kamera A.mov", "aac"));
    ASSERT_TRUE(TestSupport::makeSilentMovie(folder / "Totale.mp4", 2));
    ASSERT_TRUE(
        TestSupport::run("convert -size 50x30 xc:'rgba(0,0,255,0.5)' '" + folder / "logo.png" + "'") == 0);
    const std::string probe = std::string(BRISOLETTE_BIN_DIR) + "/media-probe";
    // The test never creates this folder, so seeding has to.
    const std::string root = folder / "Show";
    const auto run = [&](const std::string& arguments) {
        return nlohmann::json::parse(TestSupport::commandOutput(probe + " " + arguments + " 2>/dev/null"));
    };

    const auto seeded =
        run("seed '" + root + "' '" + folder / "Kamera A.mov" + "' '" + folder / "logo.png" + "'");
    ASSERT_EQ(seeded["imported"].size(), 2u) << seeded.dump();
    const auto more = run("import '" + root + "' '" + folder / "Totale.mp4" + "'");
    ASSERT_EQ(more["imported"].size(), 1u) << more.dump();

    // Loaded from disk after both commands have ended, so the checks below cover what was saved.
    // The order is that of the imports: camera, logo, then the silent movie.
    const PodcastCore::Session project = PodcastCore::ProjectFiles::load(root);
    EXPECT_TRUE(project.video.enabled);
    ASSERT_EQ(project.video.assets.size(), 3u);
    ASSERT_EQ(project.video.clips.size(), 3u);
    // All three clips start at 0, each on the track with its own index, so imports are stacked and
    // not placed one after another.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(project.video.clips[i].start, 0);
        EXPECT_EQ(project.video.clips[i].trackID, project.video.tracks[i].id);
        EXPECT_EQ(project.video.clips[i].assetID, project.video.assets[i].id);
    }
    EXPECT_EQ(project.video.assets[0].name, "Kamera A");
    EXPECT_TRUE(project.video.assets[0].audioAssetID); // the O-Ton, placed with the clip
    EXPECT_TRUE(project.video.assets[1].isStillImage());
    EXPECT_FALSE(project.video.assets[2].audioAssetID); // no sound in the file
    // Only "Kamera A" brings sound, so three video assets leave a single audio asset.
    EXPECT_EQ(project.assets.size(), 1u);
    // `test -s` succeeds only for a file that exists and isn't empty.
    for (const auto& asset : project.video.assets)
        EXPECT_EQ(TestSupport::run("test -s '" + root + "/Video/" + asset.filename + "'"), 0)
            << asset.filename;

    const auto refused = run("import '" + root + "' '" + folder / "missing.mov" + "'");
    EXPECT_TRUE(refused.contains("error"));
}

} // namespace
