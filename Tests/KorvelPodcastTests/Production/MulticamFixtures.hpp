#pragma once

// Three 6-second testsrc2 movies at 25 fps with a stereo sine, each camera in a hue of its own (ffmpeg),
// made once per test program outside the test HOME, and a store on the null audio device (its own
// thread, so playback runs in real time) that imports them with the real command: each on a track of its
// own from 0.

#include "KorvelPodcast/Displays/MediaImportDisplay.hpp"
#include "KorvelPodcast/Displays/ProductionDisplay.hpp"
#include "KorvelPodcast/Editing/StudioVideo.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Video/NativeVideoDisplay.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "Platform/Audio/NullAudioDevice.hpp"
#include "Support/TempFolder.hpp"

#include <QApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace MulticamTest {

inline constexpr std::int64_t second = 48'000;
inline constexpr std::int64_t videoFrame = second / 25;
inline constexpr double movieSeconds = 6;

inline TestSupport::TempFolder& movieFolder() {
    static const std::unique_ptr<TestSupport::TempFolder> made =
        TestSupport::TempFolder::outsideTestHome("multicam-movies");
    return *made;
}

// Cameras 1 to `count` (hues 0, 120, 240, 60 …); `still` adds a PNG graphic.
inline std::vector<std::string> movies(int count = 3) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        const std::string path = movieFolder().path + "/kamera" + std::to_string(i + 1) + ".mov";
        static std::vector<std::string> made;
        if (std::find(made.begin(), made.end(), path) == made.end()) {
            const std::string d = std::to_string(movieSeconds);
            const std::string command =
                "ffmpeg -v error -y -f lavfi -i testsrc2=size=160x90:rate=25:duration=" + d +
                " -f lavfi -i sine=frequency=" + std::to_string(330 + 110 * i) +
                ":sample_rate=48000:duration=" + d + " -vf hue=h=" + std::to_string((i * 120) % 360) +
                " -ac 2 -c:a aac -c:v libx264 -preset ultrafast -pix_fmt yuv420p '" + path + "' </dev/null";
            EXPECT_EQ(std::system(command.c_str()), 0) << command;
            made.push_back(path);
        }
        out.push_back(path);
    }
    return out;
}

inline std::string stillImage() {
    const std::string path = movieFolder().path + "/logo.png";
    static bool made = false;
    if (!made) {
        const std::string command =
            "ffmpeg -v error -y -f lavfi -i color=c=red:size=64x64 -frames:v 1 '" + path + "' </dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0);
        made = true;
    }
    return path;
}

class MulticamStoreTest : public AppTest::StoreTest {
  protected:
    Platform::Audio::NullDeviceSettings deviceSettings{48'000, 2, 0, 256, true};

    KorvelPodcast::StudioStore& importedStore(const std::vector<std::string>& files = movies()) {
        KorvelPodcast::StoreEnvironment env = environment();
        env.playbackEngines = [this]() -> std::unique_ptr<Platform::Audio::AudioEngine> {
            return std::make_unique<Platform::Audio::NullAudioDevice>(deviceSettings);
        };
        KorvelPodcast::StudioStore& s = makeStore(std::move(env));
        KorvelPodcast::Editing::importVideos(s, files, std::nullopt, std::nullopt);
        settle(s);
        return s;
    }

    // The import ended and the preview shows its picture.
    static void settle(KorvelPodcast::StudioStore& s) {
        QElapsedTimer timer;
        timer.start();
        while ((s.isBusy() || mediaImport(s).running() || video(s).loading()) && timer.elapsed() < 60'000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_FALSE(s.isBusy());
        ASSERT_FALSE(video(s).loading());
    }
    static std::vector<std::string> events(KorvelPodcast::StudioStore& s) {
        std::vector<std::string> out;
        for (const auto& e : production(s).events())
            if (e.code.starts_with("multicam."))
                out.push_back(e.code);
        return out;
    }
};

} // namespace MulticamTest
