// libsndfile, libsoxr, LAME, PortAudio and libcrypto (the export check's digest) are opened on first use; each
// case runs in a child process of its own (gtest's threadsafe death tests start the program anew, so nothing has
// called them yet). None of them is mapped before the use (/proc/self/maps), the use maps its own library and
// prints no sound layer's chatter; and when that library cannot be opened, the use fails with its German cause,
// the failed load is recorded and the library stays unmapped.
#include "AudioCodec/LameShim.hpp"
#include "AudioFileSupport/DeliveryAnalysis.hpp"
#include "AudioFileSupport/ExportPCM.hpp"
#include "Base/CryptoShim.hpp"
#include "KorvelPodcast/Engine/MediaFiles.hpp"
#include "KorvelPodcast/Engine/SoxrShim.hpp"
#include "Platform/Audio/AudioDevices.hpp"
#include "Platform/Audio/PortAudioEngine.hpp"
#include "Platform/Audio/PortAudioShim.hpp"
#include "Platform/Audio/SndfileShim.hpp"
#include "Support/ChildEnd.hpp"
#include "Support/MappedFiles.hpp"
#include "Support/TempFolder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace KorvelPodcast;

namespace {

using TestSupport::endChild;
using TestSupport::refusalOf;

using TestSupport::mapped;

// A tenth of a second of a tone at `rate`, imported into a package session; sox writes the WAV, so no
// library of this process is involved in making it.
std::string importTone(const std::filesystem::path& folder, int rate) {
    const std::string wav = folder / "ton.wav";
    if (std::system(
            ("sox -n -r " + std::to_string(rate) + " -c 1 -b 16 '" + wav + "' synth 0.1 sine 440").c_str()) !=
        0)
        endChild("sox failed");
    const std::string root = folder / "Show.zbpod";
    ::mkdir(root.c_str(), 0700);
    return refusalOf([&] {
        if (const auto asset = MediaFiles::importAudio(wav, root); asset.frames != 4800)
            throw std::runtime_error("imported " + std::to_string(asset.frames) + " frames");
    });
}

std::string exportMP3(const std::filesystem::path& folder) {
    const std::string work = folder / "mix.f32";
    std::vector<float> stereo(2 * 4800, 0.25f);
    std::FILE* file = std::fopen(work.c_str(), "wb");
    std::fwrite(stereo.data(), sizeof(float), stereo.size(), file);
    std::fclose(file);
    AudioFileSupport::AudioExportSettings settings;
    settings.format = AudioFileSupport::AudioExportFormat::mp3;
    return refusalOf([&] {
        AudioFileSupport::ExportPCM(work, 2, 48'000).write(folder / "folge.mp3", settings, 0, nullptr);
    });
}

// The device listing, then playback on a device past the listed ones: with PortAudio the start stops at the
// device, as it does on any machine; without it at PortAudio itself.
std::string listDevicesAndPlay(const std::filesystem::path&) {
    const auto devices = Platform::Audio::AudioDevices::all();
    Platform::Audio::PortAudioEngine engine;
    engine.attachSource(Platform::Audio::standardFormat(48'000, 2),
                        [](bool& silence, const auto&, std::uint32_t, float* const*, std::uint32_t) {
                            silence = true;
                            return 0;
                        });
    engine.selectOutputDevice(static_cast<std::uint32_t>(devices.size()) + 1);
    const std::string refusal = refusalOf([&] { engine.start(); });
    return refusal == "Kein Audioausgang verfügbar." ? "(no failure)" : refusal;
}

// The export check's digest of a sox-made file, held against sha256sum's of the same bytes.
std::string checkExport(const std::filesystem::path& folder) {
    const std::string file = folder / "folge.wav";
    const std::string sum = folder / "folge.sha256";
    if (std::system(("sox -n -r 48000 -c 2 -b 24 '" + file + "' synth 0.5 sine 440 && sha256sum '" + file +
                     "' > '" + sum + "'")
                        .c_str()) != 0)
        endChild("sox or sha256sum failed");
    std::string expected(64, '\0');
    std::FILE* text = std::fopen(sum.c_str(), "r");
    if (text == nullptr || std::fread(expected.data(), 1, expected.size(), text) != expected.size())
        endChild("no sha256sum output");
    std::fclose(text);
    return refusalOf([&] {
        if (const std::string digest = AudioFileSupport::DeliveryAnalysis::sha256(file, nullptr);
            digest != expected)
            throw std::runtime_error("digest " + digest + ", sha256sum " + expected);
    });
}

struct Case {
    const char* name;
    void (*useFolder)(std::string);
    bool (*failedToLoad)();
    std::vector<std::string> libraries; // as /proc/self/maps names them
    std::string (*action)(const std::filesystem::path& folder);
    std::string withoutLibrary;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all{
        {"import at 48 kHz",
         Platform::SndfileLibrary::useFolderForTests,
         Platform::SndfileLibrary::failedToLoad,
         {"libsndfile.so", "libFLAC.so", "libvorbis.so"},
         [](const std::filesystem::path& folder) { return importTone(folder, 48'000); },
         std::string("Audiodatei kann nicht geöffnet werden: ton.wav – ") +
             Platform::SndfileLibrary::unavailableText},
        {"import at 44.1 kHz",
         SoxrLibrary::useFolderForTests,
         SoxrLibrary::failedToLoad,
         {"libsoxr.so"},
         [](const std::filesystem::path& folder) { return importTone(folder, 44'100); },
         std::string("Audioformat kann nicht konvertiert werden: ") + SoxrLibrary::unavailableText + "."},
        {"MP3 export",
         AudioCodec::LameLibrary::useFolderForTests,
         AudioCodec::LameLibrary::failedToLoad,
         {"libmp3lame.so"},
         exportMP3,
         std::string("Audioexport fehlgeschlagen: ") + AudioCodec::LameLibrary::unavailableText + "."},
        {"device listing",
         Platform::PortAudioLibrary::useFolderForTests,
         Platform::PortAudioLibrary::failedToLoad,
         {"libportaudio.so", "libasound.so", "libjack.so"},
         listDevicesAndPlay,
         std::string("Audiosystem nicht verfügbar: ") + Platform::PortAudioLibrary::unavailableText + "."},
        {"export check",
         Base::Crypto::useFolderForTests,
         Base::Crypto::failedToLoad,
         {"libcrypto.so"},
         checkExport,
         std::string("Exportdatei konnte nicht vollständig geprüft werden: ") +
             Base::Crypto::unavailableText + "."},
    };
    return all;
}

void useMapsItsLibrary(const Case& c, const std::filesystem::path& folder) {
    for (const char* library : {"libsndfile.so", "libsoxr.so", "libmp3lame.so", "libFLAC.so",
                                "libportaudio.so", "libasound.so", "libjack.so", "libcrypto.so"})
        if (mapped(library))
            endChild(std::string(library) + " is mapped before any use");
    if (const std::string refusal = c.action(folder); refusal != "(no failure)")
        endChild("got: " + refusal);
    for (const auto& library : c.libraries)
        if (!mapped(library))
            endChild(library + " is not mapped after its use");
    std::_Exit(0);
}

void useWithoutItsLibrary(const Case& c, const std::filesystem::path& folder) {
    c.useFolder((folder / "ohne-bibliothek").string());
    if (const std::string refusal = c.action(folder); refusal != c.withoutLibrary)
        endChild("got: " + refusal);
    if (!c.failedToLoad())
        endChild("the failed load is not recorded");
    for (const auto& library : c.libraries)
        if (mapped(library))
            endChild(library + " is mapped after a failed load");
    std::_Exit(0);
}

} // namespace

TEST(AudioLibrariesOnDemand, EachIsMappedAtItsFirstUse) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto& c : cases()) {
        TestSupport::TempFolder folder{"audio-library"};
        // ALSA and JACK print what they probe unless silenced (a machine without sound card or server).
        EXPECT_EXIT(useMapsItsLibrary(c, folder.path), ::testing::ExitedWithCode(0),
                    ::testing::Not(::testing::ContainsRegex("ALSA lib|Jack|jack server")))
            << c.name;
    }
}

TEST(AudioLibrariesOnDemand, WithoutItEachUseFailsWithItsGermanCause) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto& c : cases()) {
        TestSupport::TempFolder folder{"audio-library"};
        EXPECT_EXIT(useWithoutItsLibrary(c, folder.path), ::testing::ExitedWithCode(0), "") << c.name;
    }
}
