#include "KorvelPodcastTests/Media/MediaFixtures.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "Support/CommandOutput.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace MediaTestSupport;

namespace {

TEST(MediaProbe, RunsTheCameraSoundTheOriginalSoundAndASyncFromTheShell) {
    MediaSession media(true);
    ASSERT_TRUE(TestSupport::makeClickMovie(media.moviePath("a.mov"), "aac"));
    const auto video = media.addMovie("a.mov", 576000, "Kamera");
    const auto mic = media.addCache(std::vector<float>(144000, 0.0f), 1, "Mikro");
    const std::string document = media.folder / "session.json";
    { std::ofstream(document) << PodcastCore::ProjectFiles::sessionData(media.session); }
    const std::string probe = BRISOLETTE_BIN_DIR "/media-probe";
    const auto run = [&](const std::string& arguments) {
        return nlohmann::json::parse(TestSupport::commandOutput(probe + " " + arguments + " 2>/dev/null"));
    };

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
        const auto reference = microphone(mic);
        reference.toJSON(Base::JSON::appendElement(sources.root()));
        std::ofstream(list) << Base::JSON::write(sources.root());
        const auto plan =
            run("sync '" + media.root + "' '" + document + "' '" + list + "' " + reference.id.text());
        ASSERT_TRUE(plan.contains("proposals")) << plan.dump();
        EXPECT_EQ(plan["anchors"], nlohmann::json::array({reference.id.text()}));
        EXPECT_EQ(plan["proposals"].size(), 1u);
    }
    const auto refused =
        run("sync '" + media.root + "' '" + document + "' '" + list + "' " + Base::UUID::random().text());
    EXPECT_EQ(refused["error"], "Zwei bis 16 Clips und eine Audio- oder Kamera-Referenz wählen.");
    EXPECT_TRUE(media.entries(media.root, ".zb-audio-sync-").empty());
}

} // namespace
