// The session recording file of a take and the kept originals of imported audio, checked on real files
// with ffprobe and sox.

#include "KorvelPodcast/Engine/SessionRecordingFiles.hpp"
#include "KorvelPodcastTests/Support/FileCallOrder.hpp"
#include "PodcastCore/Session/SessionMediaOriginals.hpp"
#include "PodcastCore/Storage/AtomicFile.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "RecordingEngineTests/MediaSupport.hpp"
#include "Support/FixedUUID.hpp"

#include "Base/FileIO.hpp"
#include "Base/Tasks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <dirent.h>
#include <sstream>
#include <sys/stat.h>

using namespace KorvelPodcast;
using namespace RecordingTestSupport;
namespace Paths = PodcastCore::SessionPaths;
using PodcastCore::RecordedTakeSource;
using PodcastCore::SessionAudioConfiguration;
using PodcastCore::SessionAudioFileType;

namespace {

std::string sessionFolder(const TestSupport::TempFolder& tmp) {
    // mkdir alone does not make a session folder; prepareFolder has to follow. The last test in
    // this file creates a package with mkdir only and expects that no original is kept there.
    std::string root = tmp / "Show";
    ::mkdir(root.c_str(), 0700);
    Paths::prepareFolder(root, "Show.brx");
    return root;
}

// A raw take of a sine (channel c at 0.5 / (c + 1)), with `extra` stray bytes after the whole frames.
RecordedTakeSource rawTake(const std::string& root, std::uint8_t n, std::int64_t channels, double rate,
                           std::int64_t start, std::int64_t frames, std::size_t extra = 0) {
    // The ID, name and raw path depend only on n (and root). Calling this twice with the same n
    // gives the same take ID and overwrites the first raw file, which the repeat test relies on.
    RecordedTakeSource source;
    source.take.id = TestSupport::fixedID(n, 0x7A);
    source.take.name = "Gast " + std::to_string(n);
    source.take.channels = channels;
    source.sampleRate = rate;
    source.start = start;
    source.url = root + "/take-" + std::to_string(n) + ".f32";
    source.sourceFrames = frames;
    // sourceFrames counts whole frames only and the stray bytes are declared separately. For 4800
    // stereo frames with 3 extra bytes the file holds 4800 * 2 * 4 + 3 = 38403 bytes.
    source.trailingBytes = static_cast<std::int64_t>(extra);
    // Samples are interleaved: frame 3, channel 1 of a stereo take sits at index 3 * 2 + 1 = 7.
    // Channel 0 swings to 0.5 and channel 1 to 0.25, so the channels differ.
    std::vector<float> samples(static_cast<std::size_t>(frames * channels));
    for (std::int64_t i = 0; i < frames; ++i)
        for (std::int64_t c = 0; c < channels; ++c)
            samples[static_cast<std::size_t>(i * channels + c)] = static_cast<float>(
                0.5 / static_cast<double>(c + 1) * std::sin(0.05 * static_cast<double>(i)));
    std::string bytes(reinterpret_cast<const char*>(samples.data()), samples.size() * 4);
    bytes.append(extra, '\x7f');
    TestSupport::writeFile(source.url, bytes);
    return source;
}

SessionAudioConfiguration format(SessionAudioFileType type, std::int64_t bits = 24) {
    // Only the type and the bit depth are set; the other settings keep their defaults. Nothing is
    // validated here, so a test can build a combination that the writer must refuse.
    SessionAudioConfiguration configuration;
    configuration.fileType = type;
    configuration.bitDepth = bits;
    return configuration;
}

std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list, just like an empty one, so an empty
    // result does not prove that the folder exists.
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(dir))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        ::closedir(dir);
    }
    // readdir returns names in no defined order; sorting makes the list comparable with a fixed
    // vector.
    std::sort(names.begin(), names.end());
    return names;
}

std::string probe(const std::string& file, const std::string& entries) {
    // The output is plain key=value lines, which the tests search for a substring. The path stands
    // in single quotes for the shell, so blanks in it are fine but a single quote would break the
    // command.
    return output("ffprobe -v error -show_entries " + entries + " -of default=nw=1 '" + file + "'");
}

} // namespace

TEST(SessionRecordingFile, RateAndTimeReferenceOfBroadcastWaves) {
    struct Case {
        double rate;
        std::int64_t start;
        std::string sampleRate; // as ffprobe shows it
        std::string timeReference;
    };
    // The start counts frames at 48000 per second, while the time reference counts them at the
    // file's rate. A start of 96000 is two seconds, which is 192000 at 96 kHz; a start of 48000 is
    // one second, which is 44100 at 44.1 kHz. The measured rate 47999.6 is written as the whole
    // number 48000.
    const Case cases[] = {
        {47999.6, 0, "48000", "0"},
        {96000, 96000, "96000", "192000"},
        {44100, 48000, "44100", "44100"},
    };
    std::uint8_t n = 1;
    for (const Case& c : cases) {
        TestSupport::TempFolder tmp;
        const std::string root = sessionFolder(tmp);
        // Three stray bytes are less than one stereo float frame of 8 bytes, so they stand for a
        // frame cut off while it was being written.
        RecordedTakeSource take = rawTake(root, n++, 2, c.rate, c.start, 4800, 3);
        const std::string name =
            NativeSessionRecordingFile::write(take, format(SessionAudioFileType::bwf), root);
        EXPECT_EQ(name, take.take.id.text() + ".wav");
        const std::string file = Paths::join(Paths::audioFiles(root), name);
        EXPECT_NE(probe(file, "stream=sample_rate").find("sample_rate=" + c.sampleRate), std::string::npos);
        EXPECT_NE(probe(file, "stream=bits_per_sample").find("bits_per_sample=24"), std::string::npos);
        EXPECT_NE(probe(file, "format_tags=time_reference").find("time_reference=" + c.timeReference),
                  std::string::npos)
            << c.rate;
        // the torn last frame is left out; the whole frames are the take
        EXPECT_NE(probe(file, "stream=duration_ts").find("duration_ts=4800"), std::string::npos);
        // The list must hold the one file and nothing else, so a leftover temporary file would
        // fail here too.
        EXPECT_EQ(entries(Paths::audioFiles(root)), std::vector<std::string>{name});
    }
}

// Run by the test below in a child under strace: a take of every file type, then a document naming them.
TEST(SessionRecordingFile, ATakeOfEveryTypeThenItsDocument) {
    // In an ordinary test run there is no such folder and the test skips itself; it does its work
    // only when the parent test starts it.
    const auto folder = AppTest::fileCallFolder();
    if (!folder)
        GTEST_SKIP() << "the child of SessionRecordingFile.EveryTypeIsOnTheDiskBeforeADocumentNamesIt";
    const std::string root = *folder + "/Show";
    ::mkdir(root.c_str(), 0700);
    Paths::prepareFolder(root, "Show.brx");
    std::string names;
    std::uint8_t n = 1;
    for (SessionAudioFileType type : PodcastCore::allSessionAudioFileTypes) {
        RecordedTakeSource take = rawTake(root, n++, 2, 48000, 0, 4800);
        // Names are stored relative to the session folder, one per line, because the parent reads
        // them back with getline and passes them on beside the path of Show.
        names += "Audio Files/" + NativeSessionRecordingFile::write(take, format(type), root) + "\n";
    }
    // The document must be written after the loop, since the parent checks the order of the file
    // calls. Its content does not matter here.
    PodcastCore::AtomicFile::write("{}", Paths::join(root, "Show.brx"));
    // The list lies beside Show, not in it, so it is no part of the session folder that the parent
    // examines.
    TestSupport::writeFile(*folder + "/names.txt", names);
}

TEST(SessionRecordingFile, EveryTypeIsOnTheDiskBeforeADocumentNamesIt) {
    TestSupport::TempFolder folder("take-durability");
    const std::string log = folder / "strace.log";
    // The child is picked by its full test name, so renaming that test means changing this string
    // as well.
    const auto child =
        AppTest::runUnderStrace("SessionRecordingFile.ATakeOfEveryTypeThenItsDocument", folder.path, log);
    ASSERT_EQ(child.exitCode, 0) << child.output;
    // A skipped test also exits with 0, so the exit code alone would not show that the child had
    // done nothing.
    ASSERT_EQ(child.output.find("SKIPPED"), std::string::npos) << child.output;
    std::vector<std::string> files;
    std::istringstream names(TestSupport::readFile(folder / "names.txt"));
    for (std::string name; std::getline(names, name);)
        files.push_back(name);
    // Without this count an empty or short names file could still agree with the "ok" line below,
    // because that expectation is built from the same list.
    ASSERT_EQ(files.size(), PodcastCore::allSessionAudioFileTypes.size());
    const auto order = AppTest::fileCallOrder(log, folder / "Show", files);
    EXPECT_EQ(order.output, "ok " + std::to_string(files.size()) + "\n") << order.output;
}

TEST(SessionRecordingFile, RefusalsAndRepeatsWriteNothingNew) {
    TestSupport::TempFolder tmp;
    const std::string root = sessionFolder(tmp);
    // NaN needs a case of its own because every ordered comparison with it is false, so a range
    // check written the wrong way round would let it through.
    for (double rate : {22050.0, 0.0, std::nan("")}) {
        RecordedTakeSource take = rawTake(root, 1, 1, rate, 0, 100);
        try {
            NativeSessionRecordingFile::write(take, format(SessionAudioFileType::wav), root);
            ADD_FAILURE() << rate;
        } catch (const std::exception& error) {
            // The text is compared, not just the fact of a throw, so a refusal for some other
            // reason does not pass as a refused rate.
            EXPECT_STREQ(error.what(), NativeSessionRecordingFile::unsupportedRate);
        }
    }
    EXPECT_TRUE(entries(Paths::audioFiles(root)).empty());

    // An invalid configuration is refused before anything is written.
    RecordedTakeSource take = rawTake(root, 2, 1, 48000, 0, 100);
    // The depth is invalid only together with this type: the codec test below writes AIFF at 16
    // bits and CAF at 32.
    SessionAudioConfiguration broken = format(SessionAudioFileType::aiff, 32);
    EXPECT_THROW(NativeSessionRecordingFile::write(take, broken, root), std::exception);
    // An empty raw take has no frames to write.
    RecordedTakeSource empty = rawTake(root, 3, 1, 48000, 0, 0);
    EXPECT_THROW(NativeSessionRecordingFile::write(empty, format(SessionAudioFileType::wav), root),
                 std::exception);
    EXPECT_TRUE(entries(Paths::audioFiles(root)).empty());

    // The same take twice: the first file stays as it was.
    const std::string name = NativeSessionRecordingFile::write(take, format(SessionAudioFileType::wav), root);
    const std::string file = Paths::join(Paths::audioFiles(root), name);
    const std::string first = TestSupport::readFile(file);
    // Same n, so the same ID and the same raw path, but 200 frames instead of 100. The take is
    // longer, not louder, and a rewritten file would differ from the first in size.
    RecordedTakeSource louder = rawTake(root, 2, 1, 48000, 0, 200);
    // A repeat is no error: the call returns the existing name, and the next check shows that the
    // bytes were left alone.
    EXPECT_EQ(NativeSessionRecordingFile::write(louder, format(SessionAudioFileType::wav), root), name);
    EXPECT_EQ(TestSupport::readFile(file), first);
    EXPECT_EQ(entries(Paths::audioFiles(root)), std::vector<std::string>{name});
}

TEST(SessionRecordingFile, AiffAndCafGoThroughTheCodecPath) {
    TestSupport::TempFolder tmp;
    const std::string root = sessionFolder(tmp);
    RecordedTakeSource take = rawTake(root, 1, 2, 48000, 96000, 9000, 2);
    const std::string aiff =
        NativeSessionRecordingFile::write(take, format(SessionAudioFileType::aiff, 16), root);
    EXPECT_EQ(aiff, take.take.id.text() + ".aiff");
    // The searches below include sox's column padding, so the blanks before each colon have to
    // match exactly.
    const std::string info = output("sox --i '" + Paths::join(Paths::audioFiles(root), aiff) + "'");
    EXPECT_NE(info.find("Channels       : 2"), std::string::npos) << info;
    EXPECT_NE(info.find("Sample Rate    : 48000"), std::string::npos) << info;
    EXPECT_NE(info.find("Precision      : 16-bit"), std::string::npos) << info;
    // sox counts samples per channel, so 9000 is the number of whole frames; the two stray bytes
    // of the raw take add nothing.
    EXPECT_NE(info.find("9000 samples"), std::string::npos) << info;

    // No stray bytes this time, because the whole raw file is compared below: 9000 mono frames are
    // 36000 bytes.
    RecordedTakeSource second = rawTake(root, 2, 1, 48000, 0, 9000);
    const std::string caf =
        NativeSessionRecordingFile::write(second, format(SessionAudioFileType::caf, 32), root);
    EXPECT_EQ(caf, second.take.id.text() + ".caf");
    const std::string file = Paths::join(Paths::audioFiles(root), caf);
    EXPECT_NE(probe(file, "stream=codec_name").find("codec_name=pcm_f32le"), std::string::npos);
    // 32-bit float holds the raw take exactly (sox works in 32-bit integers, ffmpeg keeps the floats)
    ASSERT_TRUE(run("ffmpeg -v error -i '" + file + "' -f f32le '" + (tmp / "back.f32") + "'"));
    std::string raw = TestSupport::readFile(second.url);
    EXPECT_EQ(TestSupport::readFile(tmp / "back.f32"), raw);
    // no temporary WAV is left beside the files
    EXPECT_EQ(entries(Paths::audioFiles(root)),
              (std::vector<std::string>{std::min(aiff, caf), std::max(aiff, caf)}));
}

TEST(SessionMediaOriginals, NamesOfOriginals) {
    struct Case {
        std::string name;
        std::string extension;
        std::string expected;
    };
    // Slashes, colons, backslashes and control characters are dropped while blanks stay, and a
    // name with nothing left becomes "Audio". The stem is cut at 40 characters. The extension is
    // put in lower case, and the overlong one of 13 letters is replaced by "audio".
    const Case cases[] = {
        {"Gast: Anna/Mix", "WAV", "Gast AnnaMix-1A2B3C4D.wav"},
        {"///::\\\x01\x7f", "wav", "Audio-1A2B3C4D.wav"},
        {"Gast", "abcdefghijklm", "Gast-1A2B3C4D.audio"},
        {std::string(50, 'x'), "flac", std::string(40, 'x') + "-1A2B3C4D.flac"},
    };
    for (const Case& c : cases) {
        PodcastCore::AudioAsset asset;
        // The ID is parsed from lower-case text, yet the file name carries its first eight digits
        // in upper case.
        asset.id = *Base::UUID::parse("1a2b3c4d-0000-4000-8000-000000000000");
        asset.name = c.name;
        EXPECT_EQ(PodcastCore::SessionMediaOriginals::name(asset, c.extension), c.expected) << c.name;
    }
}

TEST(SessionMediaOriginals, RetainClonesOnceAndLeavesNothingBehind) {
    TestSupport::TempFolder tmp;
    const std::string root = sessionFolder(tmp);
    // Two dots and an upper-case ending: only the last part counts as the extension, and it is
    // stored as ".wav". The stem of the kept file comes from the asset's name, not from this path.
    const std::string source = tmp / "Interview.final.WAV";
    TestSupport::writeFile(source, "RIFF-bytes");
    PodcastCore::AudioAsset asset;
    asset.id = TestSupport::fixedID(4, 0xA1);
    asset.name = "Interview";

    // The result is read from the returned asset. The null argument means that this call cannot be
    // cancelled.
    PodcastCore::AudioAsset kept = SessionMediaOriginals::retain(source, asset, root, nullptr);
    ASSERT_TRUE(kept.originalFile.has_value());
    EXPECT_EQ(*kept.originalFile, "Interview-" + asset.id.text().substr(0, 8) + ".wav");
    EXPECT_EQ(TestSupport::readFile(Paths::join(Paths::audioFiles(root), *kept.originalFile)), "RIFF-bytes");
    // a second retain of the same asset refuses to replace the original
    EXPECT_THROW(SessionMediaOriginals::retain(source, asset, root, nullptr), std::exception);
    // Still one entry, so the refused second call has neither added a file nor left a temporary
    // copy.
    EXPECT_EQ(entries(Paths::audioFiles(root)), std::vector<std::string>{*kept.originalFile});

    // Cancelled once the clone is made: neither the temporary copy nor the original remains.
    AutopilotCore::PipelineCancellation cancel;
    // A fresh ID gives a fresh file name. With the old one the call could fail because the
    // original already exists, and the cancellation would not be what is tested.
    asset.id = TestSupport::fixedID(5, 0xA1);
    // The hook serves as a clock: it cancels at the moment the temporary copy is synced, when the
    // clone exists but does not yet have its final name. It returns 0 for every call, and the
    // error expected below is the cancellation, not a file error.
    Base::FileIO::setFaultHook([&](Base::FileIO::Operation operation, const std::string& path) {
        if (operation == Base::FileIO::Operation::sync && path.find("/.zb-original-") != std::string::npos)
            cancel.cancel();
        return 0;
    });
    EXPECT_THROW(SessionMediaOriginals::retain(source, asset, root, &cancel), Base::CancellationError);
    // The hook is set globally and holds a reference to the local cancel object, so it has to be
    // removed before this test ends. EXPECT_THROW does not leave the test on failure, so this line
    // is still reached.
    Base::FileIO::setFaultHook({});
    // Shows that the hook really met a sync of the temporary file; if that name changed, the hook
    // would never fire.
    EXPECT_TRUE(cancel.isCancelled());
    EXPECT_EQ(entries(Paths::audioFiles(root)), std::vector<std::string>{*kept.originalFile});

    // An old package (no session folder) keeps no original at all.
    const std::string package = tmp / "Alt.podcast";
    ::mkdir(package.c_str(), 0700);
    // Never cancelled: cameraSound is handed a cancellation object here, where retain is given a
    // null pointer.
    AutopilotCore::PipelineCancellation idle;
    // For a package both calls return normally with originalFile unset; they do not throw, so
    // callers have to check the field.
    EXPECT_FALSE(SessionMediaOriginals::retain(source, asset, package, nullptr).originalFile.has_value());
    EXPECT_FALSE(SessionMediaOriginals::cameraSound(asset, package, idle).originalFile.has_value());
    EXPECT_TRUE(entries(package).empty());
}
