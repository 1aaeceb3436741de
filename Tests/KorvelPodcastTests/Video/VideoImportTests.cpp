/*
 * Runs video imports on real files in a temporary folder and checks the stored copy, the progress
 * reports, the error texts and what remains on disk. Import gives each test its own session root,
 * passes a recording callback to NativeVideo::importFile and can turn a thrown error into text for
 * comparison. The same callback runs an optional hook, through which a test changes the source or
 * cancels while the copy is under way. The tests call sha256sum and python3 as external programs,
 * so both must be installed.
 */
#include "Base/Tasks.hpp"
#include "KorvelPodcast/Video/NativeVideo.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "Support/CommandOutput.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"
#include "Support/VideoFixtures.hpp"

#include <gtest/gtest.h>

#include <QImage>

#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace KorvelPodcast;
using PodcastCore::VideoAsset;
namespace Paths = PodcastCore::SessionPaths;

namespace {

// The file goes in through standard input, so the printed line holds no path and equal bytes at
// two places give equal strings.
std::string sha256(const std::string& path) {
    return TestSupport::commandOutput("sha256sum < " + TestSupport::shellWord(path));
}

// State of one test. Several imports may run on one object: they share the session root, and the
// list of reports keeps growing, so its front belongs to the first run and its back to the latest.
struct Import {
    TestSupport::TempFolder temp{"video-import"};
    // Only the path is set here. An import into a fresh object finds no such folder and has to
    // create it together with the video folder inside.
    std::string root = temp.path + "/Show";
    std::vector<std::pair<double, std::string>> reports;
    std::function<void(double, const std::string&)> onReport;

    VideoAsset run(const std::string& path, const AutopilotCore::PipelineCancellation* cancel = nullptr) {
        // The report is stored before the hook runs, so the report that set off a change or a
        // cancel is in the list too. The callback captures this object, which must therefore
        // outlive the call.
        return NativeVideo::importFile(path, root, cancel, [this](double f, const std::string& t) {
            reports.emplace_back(f, t);
            if (onReport)
                onReport(f, t);
        });
    }
    // Runs an import that is expected to fail and returns its message. An import that goes through
    // gives an empty string, so comparing with a message also proves that something was thrown.
    std::string failure(const std::string& path,
                        const AutopilotCore::PipelineCancellation* cancel = nullptr) {
        // The cancellation handler stands first because handlers are tried in order: behind the
        // general one it could be shadowed, and a cancel would then come back as its message text.
        try {
            run(path, cancel);
        } catch (const Base::CancellationError&) {
            return "cancelled";
        } catch (const std::exception& error) {
            return error.what();
        }
        return "";
    }
    // Lists the names in the session's video folder, including hidden ones, so a forgotten staging
    // folder shows up. A folder that does not exist gives an empty list, just like an empty one.
    // The order is whatever the directory yields, so compare whole lists only for a single entry.
    std::vector<std::string> videoFolder() const {
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(Paths::video(root).c_str())) {
            while (dirent* e = ::readdir(dir))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    names.emplace_back(e->d_name);
            ::closedir(dir);
        }
        return names;
    }
    std::string stored(const VideoAsset& asset) const {
        return Paths::join(Paths::video(root), asset.filename);
    }
};

// A movie with its header first and `padding` bytes of free space after the pictures.
bool makePaddedMovie(const std::string& path, std::size_t padding) {
    // The header is moved to the front so that the bytes appended below lie behind everything the
    // movie needs.
    if (!TestSupport::makeTestPicture(path, 64, 48, "25", 1, "-movflags +faststart -f mov"))
        return false;
    std::ofstream out(path, std::ios::binary | std::ios::app);
    // The size field is 32 bits, high byte first, and counts its own 8 header bytes. For 10 << 20,
    // which is 10485760 or 0x00A00000, the bytes are 00 A0 00 00, followed by 10485752 zeros. The
    // padding must be at least 8, since 8 is subtracted from an unsigned number.
    const std::uint32_t size = std::uint32_t(padding);
    const char header[8] = {
        char(size >> 24), char(size >> 16), char(size >> 8), char(size), 'f', 'r', 'e', 'e'};
    out.write(header, 8);
    out.write(std::string(padding - 8, '\0').data(), std::streamsize(padding - 8));
    // The stream keeps an earlier write error, so this one test covers the opening and both
    // writes.
    return bool(out);
}

// Checked by hand: std::regex trips GCC 12's maybe-uninitialized warning in the sanitizer build.
bool isUpperID(const std::string& text) {
    if (text.size() != 36)
        return false;
    // Expects groups of 8, 4, 4, 4 and 12 characters, which puts the dashes at 8, 13, 18 and 23.
    // Lower-case hex digits are refused.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

} // namespace

TEST(VideoImport, CopiesTheMovieByteForByteUnderANewName) {
    Import f;
    ASSERT_TRUE(TestSupport::makeSilentMovie(f.temp / "clip.mov", 2));
    // The upper-case extension shows that it is accepted in any case and stored in lower case,
    // while the display name keeps the spelling of the file.
    ASSERT_EQ(::rename((f.temp / "clip.mov").c_str(), (f.temp / "Clip.MOV").c_str()), 0);
    const VideoAsset asset = f.run(f.temp / "Clip.MOV");
    EXPECT_FALSE(asset.stillImage);
    EXPECT_FALSE(asset.audioAssetID);
    EXPECT_EQ(asset.filename, asset.id.text() + ".mov");
    EXPECT_TRUE(isUpperID(asset.id.text()));
    EXPECT_EQ(asset.name, "Clip");
    // Durations count samples at 48000 a second, so 2 seconds are 96000.
    EXPECT_EQ(asset.duration, 2 * 48000);
    EXPECT_EQ(asset.width, 320);
    EXPECT_EQ(asset.height, 240);
    EXPECT_EQ(asset.sourceFPS, 25.0);
    struct stat info {};
    ASSERT_EQ(::stat((f.temp / "Clip.MOV").c_str(), &info), 0);
    EXPECT_EQ(asset.byteCount, info.st_size);
    EXPECT_EQ(sha256(f.stored(asset)), sha256(f.temp / "Clip.MOV"));
    ASSERT_EQ(::stat(f.stored(asset).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "readable by its owner only, like every file of a session";
    // One entry and no more: the staging folder of a finished import must be gone.
    EXPECT_EQ(f.videoFolder(), std::vector<std::string>{asset.filename});
    EXPECT_EQ(f.reports.front(), std::make_pair(0.0, std::string("Videometadaten lesen …")));
    EXPECT_EQ(f.reports.back(), std::make_pair(1.0, std::string("Videokopie vollständig.")));

    // A link is followed: the target's name and extension, the target's bytes. The folder is reused.
    ::mkdir((f.temp / "x").c_str(), 0700);
    ASSERT_TRUE(TestSupport::makeSilentMovie(f.temp / "x/Take 7.mp4", 1));
    ASSERT_EQ(::symlink((f.temp / "x/Take 7.mp4").c_str(), (f.temp / "a.mov").c_str()), 0);
    // The link says .mov and its target .mp4, so the name and the extension checked below can only
    // come from the target.
    const VideoAsset linked = f.run(f.temp / "a.mov");
    EXPECT_EQ(linked.name, "Take 7");
    EXPECT_EQ(linked.filename, linked.id.text() + ".mp4");
    EXPECT_EQ(sha256(f.stored(linked)), sha256(f.temp / "x/Take 7.mp4"));
    // The copy of the first import has to survive the second one.
    EXPECT_EQ(f.videoFolder().size(), 2u);

    // The display matrix turns the size.
    ASSERT_TRUE(TestSupport::makeRotatedCopy(f.temp / "Clip.MOV", f.temp / "portrait.mp4"));
    const VideoAsset turned = f.run(f.temp / "portrait.mp4");
    EXPECT_EQ(turned.width, 240);
    EXPECT_EQ(turned.height, 320);
}

TEST(VideoImport, GraphicsGoToTheGraphicImportByName) {
    Import f;
    QImage image(20, 10, QImage::Format_ARGB32);
    image.fill(QColor(0, 0, 255, 60));
    image.save(QString::fromStdString(f.temp / "logo.png"));
    const VideoAsset still = f.run(f.temp / "logo.png");
    EXPECT_TRUE(still.isStillImage());
    EXPECT_EQ(still.filename, still.id.text() + ".png");
    ASSERT_TRUE(TestSupport::makeSilentMovie(f.temp / "movie.mov", 1));
    // The content is still a movie. The graphic error below therefore shows that the extension
    // alone picks the import path.
    ASSERT_EQ(::rename((f.temp / "movie.mov").c_str(), (f.temp / "movie.HEIC").c_str()), 0);
    EXPECT_EQ(f.failure(f.temp / "movie.HEIC"),
              "Grafik nicht lesbar. PNG, JPEG, TIFF, HEIC, BMP oder GIF mit bis zu 64 Megapixeln wählen.");
}

TEST(VideoImport, ReportsTheFirstChunkAndEndsComplete) {
    Import f;
    ASSERT_TRUE(makePaddedMovie(f.temp / "ten.mov", 10 << 20));
    struct stat info {};
    ::stat((f.temp / "ten.mov").c_str(), &info);
    const VideoAsset asset = f.run(f.temp / "ten.mov");
    std::vector<double> copies;
    for (const auto& [fraction, text] : f.reports)
        if (text == "Video kopieren …")
            copies.push_back(fraction);
    // Stops the test here if no copy report came, because front() on an empty vector is undefined.
    ASSERT_FALSE(copies.empty());
    EXPECT_DOUBLE_EQ(copies.front(), 4194304.0 / double(info.st_size));
    // The first chunk is 4194304 bytes, and 4194304 / 10485760 is exactly 0.4. The small movie in
    // front of the padding lowers that a little; the tolerance leaves room for about 50 KB of it.
    EXPECT_NEAR(copies.front(), 0.4, 0.002);
    for (double c : copies)
        EXPECT_LE(c, 0.98);
    // Copy reports stop at 0.98, so 1.0 is seen only with the closing message.
    EXPECT_EQ(f.reports.back(), std::make_pair(1.0, std::string("Videokopie vollständig.")));
    EXPECT_EQ(sha256(f.stored(asset)), sha256(f.temp / "ten.mov"));
}

TEST(VideoImport, AChangedSourceOrACancelLeavesNothing) {
    Import f;
    ASSERT_TRUE(makePaddedMovie(f.temp / "ten.mov", 10 << 20));
    bool appended = false;
    f.onReport = [&](double, const std::string& text) {
        // The flag limits the change to one append, made while the import is between two chunks.
        if (text == "Video kopieren …" && !appended) {
            std::ofstream(f.temp / "ten.mov", std::ios::binary | std::ios::app) << "more bytes";
            appended = true;
        }
    };
    EXPECT_EQ(f.failure(f.temp / "ten.mov"), "Video · Originalvideo kopieren: Videoquelle wurde beim Import "
                                             "verändert.");
    EXPECT_TRUE(f.videoFolder().empty());

    AutopilotCore::PipelineCancellation cancel;
    // Replacing the hook also ends the appending. The source is now 10 bytes longer, but it no
    // longer changes during the import, so the cancel is the one thing that can stop this run.
    f.onReport = [&](double, const std::string& text) {
        if (text == "Video kopieren …")
            cancel.cancel();
    };
    EXPECT_EQ(f.failure(f.temp / "ten.mov", &cancel), "cancelled");
    EXPECT_TRUE(f.videoFolder().empty());
}

TEST(VideoImport, RefusesWhatIsNoPlayableMovie) {
    Import f;
    const std::string notAMovie = "Video · Importquelle öffnen: Bitte eine reguläre MOV-, MP4- oder "
                                  "M4V-Videodatei wählen.";
    TestSupport::writeFile(f.temp / "empty.mov", "");
    ::mkdir((f.temp / "x.mov").c_str(), 0700);
    ::mkfifo((f.temp / "pipe.mov").c_str(), 0600);
    // The .avi entry is a hard link to this playable movie, so its refusal rests on the extension.
    // The named pipe has no writer: an import that opened it in blocking mode would hang instead
    // of failing.
    ASSERT_TRUE(TestSupport::makeSilentMovie(f.temp / "clip.mov", 1));
    ::link((f.temp / "clip.mov").c_str(), (f.temp / "clip.avi").c_str());
    for (const char* name : {"empty.mov", "x.mov", "pipe.mov", "clip.avi"})
        EXPECT_EQ(f.failure(f.temp / name), notAMovie) << name;

    // A file FFmpeg cannot read: the cause in German and the library's code once, no English.
    TestSupport::writeFile(f.temp / "text.mov", "Dies ist kein Film.\n");
    const std::string unreadable = f.failure(f.temp / "text.mov");
    EXPECT_NE(unreadable.find("fehlgeschlagen: Die Daten sind beschädigt oder in keinem lesbaren Format. "
                              "[FFmpeg -1094995529]"),
              std::string::npos)
        << unreadable;
    EXPECT_EQ(unreadable.find("Invalid data"), std::string::npos) << unreadable;
    // First and last position agree, so the code occurs exactly once.
    EXPECT_EQ(unreadable.find("1094995529"), unreadable.rfind("1094995529")) << unreadable;

    ASSERT_TRUE(TestSupport::makeSoundOnlyMovie(f.temp / "sound.m4v", 1));
    // A sound-only file passes the check of file type and extension and is turned away one step
    // later, when the metadata shows no picture.
    EXPECT_EQ(f.failure(f.temp / "sound.m4v"),
              "Video · Import-Metadaten lesen: Dieses Video kann FFmpeg nicht "
              "wiedergeben.");

    // 0.2 seconds are 9600 samples, the duration named in the message.
    ASSERT_TRUE(TestSupport::makeTestPicture(f.temp / "fast.mov", 64, 48, "300", 0.2));
    const std::string fast = f.failure(f.temp / "fast.mov");
    {
        const std::string head = "Video · Import-Metadaten lesen: Ungültiges Videomedium: fast (Datei: ";
        const std::string middle = ".mov, Dauer: 9600 Samples, Größe: 64×48, Bildrate: 300,0 fps "
                                   "[erlaubt: 1–240], Bytes: ";
        const std::string tail = ")";
        // The message holds a random ID and a byte count, so the fixed parts are compared piece by
        // piece around them. The length is tested first, which keeps every position below inside
        // the string.
        const bool shaped = fast.size() > head.size() + 36 + middle.size() + tail.size() &&
                            fast.compare(0, head.size(), head) == 0 &&
                            isUpperID(fast.substr(head.size(), 36)) &&
                            fast.compare(head.size() + 36, middle.size(), middle) == 0 &&
                            fast.compare(fast.size() - tail.size(), tail.size(), tail) == 0;
        const std::string bytes =
            shaped ? fast.substr(head.size() + 36 + middle.size(),
                                 fast.size() - tail.size() - head.size() - 36 - middle.size())
                   : std::string();
        EXPECT_TRUE(shaped && !bytes.empty() && bytes.find_first_not_of("0123456789") == std::string::npos)
            << fast;
    }

    // 30 days are the longest movie.
    for (const int days : {2592000, 2592001}) {
        // Despite its name, the loop variable holds seconds: 30 × 86400 = 2592000, and one second
        // more is too long. The picture itself lasts one second; the script receives the wanted
        // length.
        const std::string path = f.temp / ("long-" + std::to_string(days) + ".mov");
        ASSERT_TRUE(TestSupport::makeTestPicture(path, 64, 48, "25", 1));
        ASSERT_EQ(TestSupport::run("python3 '" + std::string(BRISOLETTE_SOURCE_DIR) +
                                   "/Tests/Support/movie-duration.py' '" + path + "' " +
                                   std::to_string(days)),
                  0);
    }
    EXPECT_EQ(f.failure(f.temp / "long-2592001.mov"),
              "Video · Import-Metadaten lesen: Ungültige Videodauer.");
    // Just the duration message is ruled out for the 30-day file. The empty folder demanded at the
    // end still means that this import, too, may leave no copy.
    EXPECT_EQ(f.failure(f.temp / "long-2592000.mov").find("Ungültige Videodauer."), std::string::npos);

    TestSupport::writeFile(f.temp / "text.mov", "kein Film\n");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(f.failure(f.temp / "text.mov").rfind("Video · Importquelle öffnen: ", 0), 0u);
    EXPECT_TRUE(f.videoFolder().empty());
}

TEST(VideoImport, SessionOpenSweepsStagingFolders) {
    Import f;
    ::mkdir(f.root.c_str(), 0700);
    ::mkdir(Paths::video(f.root).c_str(), 0700);
    // No import runs here; the remains of an interrupted one are laid out by hand, a hidden folder
    // with a partial file in it. The sweep must remove it with its content and spare the finished
    // movie beside it.
    const std::string staging = Paths::video(f.root) + "/.zb-import-0B7C1A3E-0000-4000-8000-000000000000";
    ::mkdir(staging.c_str(), 0700);
    TestSupport::writeFile(staging + "/X.mov", "partial");
    TestSupport::writeFile(Paths::video(f.root) + "/Y.mov", "kept");
    NativeVideo::removeImportLeftovers(f.root);
    EXPECT_EQ(f.videoFolder(), std::vector<std::string>{"Y.mov"});
}
