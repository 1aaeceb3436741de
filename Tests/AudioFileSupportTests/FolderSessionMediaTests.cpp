/*
 * These tests save a session with FolderSessionMedia::save and check what ends up on disk. Folders
 * supplies a temporary source folder. Its addMedia writes raw float media there and registers the
 * matching asset, and save then returns the document path and the session as saved. The tests feed
 * that result back into save to cover saving in place, saving to a new folder, name clashes and
 * failures. Expected audio is compared as bytes or through ffmpeg, and one row and two checks need
 * sox, ffmpeg and ffprobe on the PATH.
 */
#include "AudioFileSupport/FolderSessionMedia.hpp"
#include "Support/CommandOutput.hpp"
#include "Support/TempFolder.hpp"

#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>

using namespace AudioFileSupport;
using PodcastCore::AudioAsset;
using PodcastCore::Session;
namespace fs = std::filesystem;

namespace {

// Members are initialised in the order declared, so folder must stay before base and base before
// work. The save targets used by the tests lie beside work, directly under base.
struct Folders {
    TestSupport::TempFolder folder{"exp-folder"};
    std::string base = folder.path;
    std::string work = base + "/work";
    Folders() {
        fs::create_directories(work + "/Media");
        fs::create_directories(work + "/AudioFiles");
    }

    // Writes the samples as raw 32-bit floats and appends the asset to the session. The frame
    // count is samples divided by channels, so 4 samples on 2 channels give 2 frames; a sample
    // count that is not a multiple of channels would leave file and asset at odds.
    AudioAsset addMedia(Session& session, int channels, std::vector<float> samples, const char* name) {
        const Base::UUID id = Base::UUID::random();
        AudioAsset a = AudioAsset::make(id, id.text() + ".f32", name,
                                        static_cast<std::int64_t>(samples.size()) / channels, channels, {});
        std::ofstream out(work + "/Media/" + a.filename, std::ios::binary);
        out.write(reinterpret_cast<const char*>(samples.data()),
                  static_cast<std::streamsize>(samples.size() * 4));
        session.assets.push_back(a);
        // The caller gets a copy. Later changes must go through session.assets to reach the
        // session.
        return a;
    }
};

// A file that cannot be opened reads as an empty string, so comparing two absent files would
// succeed.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns the raw status of std::system, where 0 means success. The redirection is appended as
// text, so in a pipeline it would silence just the last command.
int run(const std::string& command) {
    return std::system((command + " 2>/dev/null").c_str());
}

// Codec, rate and channels as ffprobe reads them.
std::string probed(const std::string& path) {
    return TestSupport::commandOutput(
        "ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of "
        "csv=p=0 " +
        TestSupport::shellWord(path));
}

// The audio as ffmpeg decodes it, raw 32-bit float (sox would round it through its integers).
std::string decoded(const std::string& path) {
    return TestSupport::commandOutput("ffmpeg -v error -i " + TestSupport::shellWord(path) +
                                      " -c:a pcm_f32le -f f32le -");
}

} // namespace

TEST(FolderSessionMedia, WritesInterchangeCopiesOfSourcesWithout) {
    Folders f;
    Session session;
    const AudioAsset fresh = f.addMedia(session, 2, {0.5f, -0.5f, 1.5f, 0.25f}, "Gast");
    AudioAsset kept = f.addMedia(session, 1, {0.1f, 0.2f}, "Intro");
    // Set on the entry in the session, because kept is a separate copy and is used below for its
    // id alone.
    session.assets.back().originalFile = "intro.wav";
    // The temporary stream closes at the end of the statement, so the file is complete before save
    // looks at it.
    std::ofstream(f.work + "/AudioFiles/intro.wav") << "RIFF";

    const auto [document, saved] = FolderSessionMedia::save(session, f.work, f.base + "/Show.brx");
    const fs::path folder = fs::path(document).parent_path();
    EXPECT_EQ(folder, fs::path(f.base + "/Show"));
    const std::string name = fresh.id.text() + "-48k.wav";
    ASSERT_EQ(saved.assets.size(), 2u);
    EXPECT_EQ(saved.assets[0].originalFile, name);
    EXPECT_EQ(saved.assets[1].originalFile, "intro.wav");
    const std::string wav = contents((folder / "Audio Files" / name).string());
    // Guards the offsets below: substr throws when it starts beyond the end, and size() - 16 would
    // wrap around on a short string.
    ASSERT_GT(wav.size(), 100u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // A fact chunk is 8 bytes of header and 4 of data, so starting at 72 it ends at 84, where bext
    // must follow.
    EXPECT_EQ(wav.substr(72, 4), "fact"); // 32-bit float
    EXPECT_EQ(wav.substr(84, 4), "bext");
    EXPECT_NE(wav.find("INAM"), std::string::npos);
    EXPECT_NE(wav.find("Gast"), std::string::npos);
    const float samples[] = {0.5f, -0.5f, 1.5f, 0.25f};
    // The audio is the last thing in the file: 4 samples of 4 bytes. The value 1.5f lies above
    // full scale and must come through unclipped.
    EXPECT_EQ(wav.substr(wav.size() - 16), std::string(reinterpret_cast<const char*>(samples), 16));
    EXPECT_FALSE(fs::exists(folder / "Audio Files" / (kept.id.text() + "-48k.wav")));
    // rfind with position 0 matches at the start of the name only, so this fails if a temporary
    // file is left behind.
    for (const auto& entry : fs::directory_iterator(folder / "Audio Files"))
        EXPECT_NE(entry.path().filename().string().rfind(".audio-", 0), 0u) << entry.path();

    // An undone step no longer names the copy, and the asset has a new name since: the copy is found
    // again by its audio, in place and when the folder is saved anew with everything in it.
    Session again = saved;
    again.assets[0].originalFile.reset();
    again.assets[0].name = "Gast (neu)";
    const auto [inPlace, resaved] = FolderSessionMedia::save(again, folder.string(), document);
    EXPECT_EQ(inPlace, document);
    EXPECT_EQ(resaved.assets[0].originalFile, name);
    // Identical bytes mean the copy was reused and not rewritten: it still carries the title it
    // was first made with, although the asset has been renamed.
    EXPECT_EQ(contents((folder / "Audio Files" / name).string()), wav);
    EXPECT_EQ(PodcastCore::ProjectFiles::load(document), resaved);
    const auto [copy, copied] = FolderSessionMedia::save(again, folder.string(), f.base + "/Kopie.brx");
    EXPECT_EQ(copied.assets[0].originalFile, name);
    EXPECT_EQ(contents(f.base + "/Kopie/Audio Files/" + name), wav);
    EXPECT_EQ(PodcastCore::ProjectFiles::load(copy), copied);
}

// Each row puts something else under the name the copy needs. The save must refuse, leave that
// entry as it was and not touch the document.
TEST(FolderSessionMedia, AForeignFileUnderTheNameStaysAndNothingIsWritten) {
    Folders f;
    Session session;
    const AudioAsset asset = f.addMedia(session, 1, {0.5f, -0.25f, 0.125f, 0.75f, -1.0f, 0.0f}, "Gast");
    const auto [document, saved] = FolderSessionMedia::save(session, f.work, f.base + "/Show.brx");
    const std::string folder = f.base + "/Show";
    const std::string name = asset.id.text() + "-48k.wav";
    const std::string copy = folder + "/Audio Files/" + name;
    const std::string genuine = f.base + "/echt.wav";
    fs::copy_file(copy, genuine);
    std::string louder = contents(genuine);
    // In a little-endian float the last byte holds the sign and upper exponent bits, so 00 00 00
    // 00 turns into 00 00 00 40. The header stays the same, and only a comparison of the samples
    // can notice.
    louder.back() = '\x40'; // the last sample, 0.0f, becomes 2.0f
    ASSERT_EQ(run("sox " + TestSupport::shellWord(genuine) + " -b 16 -e signed-integer " +
                  TestSupport::shellWord(f.base + "/16bit.wav")),
              0);

    Session again = saved;
    again.assets[0].originalFile.reset();
    // With a new title, a document that was written after all would differ from the bytes kept in
    // before.
    again.title = "Neu";
    const std::string before = contents(document);
    struct Row {
        const char* what;
        std::function<void()> place;
    };
    const Row rows[] = {
        {"other samples in the same header", [&] { std::ofstream(copy, std::ios::binary) << louder; }},
        {"the same audio at 16 bits", [&] { fs::copy_file(f.base + "/16bit.wav", copy); }},
        {"no WAV at all", [&] { std::ofstream(copy) << "RIFF und mehr"; }},
        {"a link to a genuine copy", [&] { fs::create_symlink(genuine, copy); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Clears the entry of the previous row, since copy_file and create_symlink fail on an
        // existing name. On a link this removes the link itself and keeps genuine.
        fs::remove(copy);
        row.place();
        // For a link its target is compared. Reading through it would give the same bytes even if
        // the link had been replaced by a regular file.
        const std::string placed = fs::is_symlink(copy) ? fs::read_symlink(copy).string() : contents(copy);
        try {
            FolderSessionMedia::save(again, folder, document);
            ADD_FAILURE() << "saved over a foreign file";
        } catch (const PodcastCore::PodcastError& e) {
            EXPECT_EQ(e.message(), "Audio-Dateiname ist bereits belegt: " + name);
        }
        EXPECT_EQ(contents(document), before) << "the document was written before its media";
        EXPECT_EQ(fs::is_symlink(copy) ? fs::read_symlink(copy).string() : contents(copy), placed);
        // The clashing entry must also be the only one, so a refused save leaves no temporary
        // file.
        for (const auto& entry : fs::directory_iterator(folder + "/Audio Files"))
            EXPECT_EQ(entry.path().filename().string(), name);
    }

    // Once the file is gone, the same save succeeds with a new copy of the asset's audio, also when the
    // folder went with it (as in a folder of an older build).
    fs::remove_all(folder + "/Audio Files");
    const auto [retried, resaved] = FolderSessionMedia::save(again, folder, document);
    EXPECT_EQ(resaved.assets[0].originalFile, name);
    EXPECT_EQ(PodcastCore::ProjectFiles::load(document).title, "Neu");
    EXPECT_EQ(probed(copy), "pcm_f32le,48000,1\n");
    // The raw media in the work folder is what the copy was first made from, so equal bytes show
    // that the float samples survived both saves.
    EXPECT_EQ(decoded(copy), contents(f.work + "/Media/" + asset.filename));
}

TEST(FolderSessionMedia, AFailureRemovesWhatItMadeAndLeavesTheDocument) {
    Folders f;
    Session session;
    f.addMedia(session, 1, {0.1f, 0.2f}, "Eins");
    // The NaN asset comes second on purpose for the checks: a valid one precedes it, so there can
    // be something to clean up when the save fails.
    f.addMedia(session, 1, {0.1f, std::numeric_limits<float>::quiet_NaN()}, "Kaputt");
    EXPECT_THROW(FolderSessionMedia::save(session, f.work, f.base + "/Neu.brx"), PodcastCore::PodcastError);
    EXPECT_FALSE(fs::exists(f.base + "/Neu"));
    EXPECT_TRUE(fs::exists(f.work + "/Media/" + session.assets[0].filename));

    // In place: the copy made before the failing one goes again, and the document is never written.
    Session first = session;
    // Only first loses the broken asset; session keeps it, and it is used again below.
    first.assets.pop_back();
    const auto [document, saved] = FolderSessionMedia::save(first, f.work, f.base + "/Alt.brx");
    const std::string folder = f.base + "/Alt";
    Session more = saved;
    more.title = "Mehr";
    // addMedia runs once, before the loop, and writes to the work folder. The in-place save reads
    // from the saved folder, so both media files have to be copied there. Zwei is already in more
    // by then; the broken asset is added after it and therefore fails last.
    for (const AudioAsset& asset : {f.addMedia(more, 2, {0.3f, 0.4f}, "Zwei"), session.assets[1]})
        fs::copy_file(f.work + "/Media/" + asset.filename, folder + "/Media/" + asset.filename);
    more.assets.push_back(session.assets[1]);
    const std::string before = contents(document);
    EXPECT_THROW(FolderSessionMedia::save(more, folder, document), PodcastCore::PodcastError);
    EXPECT_EQ(contents(document), before);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder + "/Audio Files"))
        names.push_back(entry.path().filename().string());
    // Just the copy from the earlier, successful save remains. The one for Zwei is gone, and the
    // one for Eins was not swept away with it.
    EXPECT_EQ(names, std::vector<std::string>{*saved.assets[0].originalFile});
}
