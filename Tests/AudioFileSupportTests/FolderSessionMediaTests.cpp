#include "AudioFileSupport/FolderSessionMedia.hpp"
#include "Support/TempFolder.hpp"

#include "PodcastCore/PodcastError.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

using namespace AudioFileSupport;
using PodcastCore::AudioAsset;
using PodcastCore::Session;
namespace fs = std::filesystem;

namespace {

struct Folders {
    TestSupport::TempFolder folder{"exp-folder"};
    std::string base = folder.path;
    std::string work = base + "/work";
    Folders() {
        fs::create_directories(work + "/Media");
        fs::create_directories(work + "/AudioFiles");
    }

    AudioAsset addMedia(Session& session, int channels, std::vector<float> samples, const char* name) {
        const Base::UUID id = Base::UUID::random();
        AudioAsset a = AudioAsset::make(id, id.text() + ".f32", name,
                                        static_cast<std::int64_t>(samples.size()) / channels, channels, {});
        std::ofstream out(work + "/Media/" + a.filename, std::ios::binary);
        out.write(reinterpret_cast<const char*>(samples.data()),
                  static_cast<std::streamsize>(samples.size() * 4));
        session.assets.push_back(a);
        return a;
    }
};

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(FolderSessionMedia, WritesInterchangeCopiesOfSourcesWithout) {
    Folders f;
    Session session;
    const AudioAsset fresh = f.addMedia(session, 2, {0.5f, -0.5f, 1.5f, 0.25f}, "Gast");
    AudioAsset kept = f.addMedia(session, 1, {0.1f, 0.2f}, "Intro");
    session.assets.back().originalFile = "intro.wav";
    std::ofstream(f.work + "/AudioFiles/intro.wav") << "RIFF";

    const auto [document, saved] = FolderSessionMedia::save(session, f.work, f.base + "/Show.brx");
    const fs::path folder = fs::path(document).parent_path();
    EXPECT_EQ(folder, fs::path(f.base + "/Show"));
    const std::string name = fresh.id.text() + "-48k.wav";
    ASSERT_EQ(saved.assets.size(), 2u);
    EXPECT_EQ(saved.assets[0].originalFile, name);
    EXPECT_EQ(saved.assets[1].originalFile, "intro.wav");
    const std::string wav = contents((folder / "Audio Files" / name).string());
    ASSERT_GT(wav.size(), 100u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(72, 4), "fact"); // 32-bit float
    EXPECT_EQ(wav.substr(84, 4), "bext");
    EXPECT_NE(wav.find("INAM"), std::string::npos);
    EXPECT_NE(wav.find("Gast"), std::string::npos);
    const float samples[] = {0.5f, -0.5f, 1.5f, 0.25f};
    EXPECT_EQ(wav.substr(wav.size() - 16), std::string(reinterpret_cast<const char*>(samples), 16));
    EXPECT_FALSE(fs::exists(folder / "Audio Files" / (kept.id.text() + "-48k.wav")));
    for (const auto& entry : fs::directory_iterator(folder / "Audio Files"))
        EXPECT_NE(entry.path().filename().string().rfind(".audio-", 0), 0u) << entry.path();

    // Saving in place again with the name taken: refused, and the existing copy stays.
    Session again = saved;
    again.assets[0].originalFile.reset();
    EXPECT_THROW(
        {
            try {
                FolderSessionMedia::save(again, folder.string(), document);
            } catch (const PodcastCore::PodcastError& e) {
                EXPECT_EQ(e.message(), "Audio-Dateiname ist bereits belegt: " + name);
                throw;
            }
        },
        PodcastCore::PodcastError);
    EXPECT_EQ(contents((folder / "Audio Files" / name).string()), wav);
}

TEST(FolderSessionMedia, FailureInANewFolderRemovesThatFolder) {
    Folders f;
    Session session;
    f.addMedia(session, 1, {0.1f, 0.2f}, "Eins");
    f.addMedia(session, 1, {0.1f, std::numeric_limits<float>::quiet_NaN()}, "Kaputt");
    EXPECT_THROW(FolderSessionMedia::save(session, f.work, f.base + "/Neu.brx"), PodcastCore::PodcastError);
    EXPECT_FALSE(fs::exists(f.base + "/Neu"));
    EXPECT_TRUE(fs::exists(f.work + "/Media/" + session.assets[0].filename));
}
