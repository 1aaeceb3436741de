#include "Platform/Media/MediaError.hpp"
#include "Platform/Media/MovieAsset.hpp"
#include "Platform/Media/MovieFrameReader.hpp"
#include "Platform/Media/MovieSoundReader.hpp"
#include "Support/CommandOutput.hpp"
#include "Support/MovieFixtures.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <arpa/inet.h>
#include <cmath>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

using namespace Platform::Media;

namespace {

// Every buffer placed by its time stamp on an output that starts at the picture's start.
struct Placed {
    std::vector<float> samples;
    std::vector<std::int64_t> stamps;
    ReaderStatus status = ReaderStatus::reading;
};

Placed place(MovieAsset& asset, int rate, int channels, MediaTimeRange range) {
    MovieSoundReader reader(asset, rate, channels, range);
    Placed placed;
    const MediaTime origin = asset.videoTrack() ? asset.videoTrack()->timeRange.start : MediaTime{0, 1};
    while (auto buffer = reader.next()) {
        const std::int64_t at = (buffer->outputTimestamp - origin).frames(rate);
        placed.stamps.push_back(at);
        const auto* data = reinterpret_cast<const float*>(buffer->data.data());
        const std::size_t count = buffer->bytes() / 4;
        const std::size_t first = static_cast<std::size_t>(std::max<std::int64_t>(at, 0)) * channels;
        if (placed.samples.size() < first + count)
            placed.samples.resize(first + count, 0.0f);
        for (std::size_t i = 0; i < count; ++i)
            placed.samples[first + i] = data[i];
    }
    placed.status = reader.status();
    return placed;
}

class MovieLayer : public ::testing::TestWithParam<std::string> {};

TEST_P(MovieLayer, TracksTimesAndTheClickLandWhereThePictureSaysTheyAre) {
    TestSupport::TempFolder folder;
    const std::string path = folder / "camera.mov";
    ASSERT_TRUE(TestSupport::makeClickMovie(path, GetParam()));
    MovieAsset asset = MovieAsset::open(path);
    ASSERT_TRUE(asset.videoTrack());
    ASSERT_TRUE(asset.audioTrack());
    EXPECT_TRUE(asset.playable());
    EXPECT_EQ(asset.videoTrack()->width, 320);
    EXPECT_EQ(asset.videoTrack()->height, 240);
    EXPECT_DOUBLE_EQ(asset.videoTrack()->nominalFrameRate.value_or(0), 25.0);
    EXPECT_EQ(asset.videoTrack()->displayMatrix, (std::array<double, 6>{1, 0, 0, 1, 0, 0}));
    EXPECT_EQ(asset.videoTrack()->timeRange.start.frames(48000), 0);
    EXPECT_EQ(asset.videoTrack()->timeRange.duration.frames(48000), 576000);
    EXPECT_NEAR(asset.audioTrack()->timeRange.start.seconds(), 2.25, 0.025);

    const Placed placed = place(asset, 8000, 1, {{0, 1}, {12, 1}});
    EXPECT_EQ(placed.status, ReaderStatus::completed);
    // The priming samples of AAC are the decoder's to drop: the first kept sample is the sound's start.
    ASSERT_FALSE(placed.stamps.empty());
    EXPECT_NEAR(placed.stamps.front(), 18000, 1);
    EXPECT_TRUE(std::is_sorted(placed.stamps.begin(), placed.stamps.end()));
    EXPECT_NEAR(TestSupport::firstAbove(placed.samples, 0.3f), 40000, 1);
    // The sound ends at 11 s; AAC may add the rest of its last frame (1,024 samples at 48 kHz).
    EXPECT_GE(placed.samples.size(), 88000u);
    EXPECT_LE(placed.samples.size(), 88000u + 171);
}

INSTANTIATE_TEST_SUITE_P(Codecs, MovieLayer, ::testing::Values("pcm_s16le", "aac"));

TEST(MovieLayerReader, ARangeInTheMiddleStartsNearItAndFiveOneAt44kHzBecomesStereoAt48kHz) {
    TestSupport::TempFolder folder;
    const std::string path = folder / "surround.mov";
    ASSERT_TRUE(TestSupport::makeClickMovie(path, "aac", "-ac 6 -ar 44100"));
    MovieAsset asset = MovieAsset::open(path);
    ASSERT_EQ(asset.audioTrack()->channels, 6);
    ASSERT_EQ(asset.audioTrack()->sampleRate, 44100);
    const Placed placed = place(asset, 48000, 2, {{6, 1}, {4, 1}});
    EXPECT_EQ(placed.status, ReaderStatus::completed);
    // Sought near 6 s, read a little past 10 s; no buffer from the start of the sound.
    EXPECT_GT(placed.stamps.front(), 48000 * 4);
    EXPECT_LE(placed.stamps.front(), 48000 * 6);
    EXPECT_GE(placed.samples.size() / 2, static_cast<std::size_t>(48000 * 10));
    // Stamps follow each other without gaps or overlaps at the converted rate.
    for (std::size_t i = 1; i < placed.stamps.size(); ++i)
        ASSERT_GT(placed.stamps[i], placed.stamps[i - 1]);
}

TEST(MovieLayerOpen, TheDisplayMatrixOfARotatedCameraIsRead) {
    TestSupport::TempFolder folder;
    const std::string path = folder / "portrait.mov";
    ASSERT_TRUE(TestSupport::makeClickMovie(folder / "landscape.mov", "aac"));
    ASSERT_EQ(TestSupport::run("ffmpeg -v error -i '" + folder / "landscape.mov" +
                               "' -c copy -metadata:s:v:0 rotate=90 '" + path + "'"),
              0);
    const auto matrix = MovieAsset::open(path).videoTrack()->displayMatrix;
    EXPECT_DOUBLE_EQ(std::abs(matrix[1]), 1.0);
    EXPECT_DOUBLE_EQ(std::abs(matrix[2]), 1.0);
    EXPECT_DOUBLE_EQ(matrix[0], 0.0);
}

double ratio(const std::string& text) {
    const auto slash = text.find('/');
    const double denominator = slash == std::string::npos ? 1 : std::stod(text.substr(slash + 1));
    return denominator == 0 ? 0 : std::stod(text.substr(0, slash)) / denominator;
}

// The header alone describes a camera file; only where it leaves a value open (a fragmented file's empty
// index) does the open probe the packets. Either way each track reads as ffprobe, which always probes,
// reports it.
TEST(MovieLayerOpen, EveryKindOfCameraFileIsDescribedAsFFprobeReadsIt) {
    TestSupport::TempFolder folder;
    const std::string picture = "-f lavfi -i testsrc2=size=320x240:rate=30000/1001:duration=3 ";
    const std::string sound = "-f lavfi -i sine=d=3:sample_rate=44100 ";
    const struct {
        const char* name;
        std::string options;
    } movies[] = {
        {"bframes.mp4", picture + sound + "-ac 6 -c:v libx264 -bf 2 -preset fast -c:a aac"},
        {"fragmented.mp4",
         picture + sound + "-c:v libx264 -preset ultrafast -g 15 -c:a aac -movflags frag_keyframe+empty_moov"},
        {"hevc.mov", picture + "-c:v libx265 -preset ultrafast -tag:v hvc1 -x265-params log-level=error"},
        {"pcm24.mov", sound + "-c:a pcm_s24le"},
    };
    ASSERT_TRUE(TestSupport::makeClickMovie(folder / "late-sound.mov", "aac"));
    for (const auto& movie : movies)
        ASSERT_EQ(TestSupport::run("ffmpeg -v error -y " + movie.options + " '" + folder / movie.name + "'"), 0)
            << movie.name;
    for (const char* name : {"bframes.mp4", "fragmented.mp4", "hevc.mov", "pcm24.mov", "late-sound.mov"}) {
        SCOPED_TRACE(name);
        const std::string path = folder / name;
        const auto probed = nlohmann::json::parse(TestSupport::commandOutput(
            "ffprobe -v error -show_format -show_streams -of json " + TestSupport::shellWord(path)));
        const MovieAsset asset = MovieAsset::open(path);
        EXPECT_TRUE(asset.playable());
        EXPECT_NEAR(asset.duration().seconds(), std::stod(probed["format"]["duration"].get<std::string>()), 1e-6);
        int tracks = 0;
        for (const auto& stream : probed["streams"]) {
            const bool picture = stream["codec_type"] == "video";
            const auto& track = picture ? asset.videoTrack() : asset.audioTrack();
            ASSERT_TRUE(track) << stream["codec_type"];
            ++tracks;
            EXPECT_EQ(track->streamIndex, stream["index"].get<int>());
            EXPECT_EQ(track->codec, stream["codec_name"].get<std::string>());
            EXPECT_NEAR(track->timeRange.start.seconds(), std::stod(stream["start_time"].get<std::string>()), 1e-6);
            EXPECT_NEAR(track->timeRange.duration.seconds(), std::stod(stream["duration"].get<std::string>()),
                        1e-6);
            if (picture) {
                EXPECT_EQ(track->width, stream["width"].get<int>());
                EXPECT_EQ(track->height, stream["height"].get<int>());
                const double rate = ratio(stream["avg_frame_rate"].get<std::string>());
                EXPECT_NEAR(track->nominalFrameRate.value_or(0),
                            rate > 0 ? rate : ratio(stream["r_frame_rate"].get<std::string>()), 1e-9);
            } else {
                EXPECT_EQ(track->sampleRate, std::stoi(stream["sample_rate"].get<std::string>()));
                EXPECT_EQ(track->channels, stream["channels"].get<int>());
            }
        }
        EXPECT_EQ(tracks, (asset.videoTrack() ? 1 : 0) + (asset.audioTrack() ? 1 : 0));
    }
}

TEST(MovieLayerOpen, RefusesWhatIsNoMovieAndOpensNothingItNames) {
    TestSupport::TempFolder folder;
    // A listener a playlist points at: it must see no connection.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    ASSERT_EQ(::listen(listener, 4), 0);
    const std::string port = std::to_string(ntohs(address.sin_port));
    std::ofstream(folder / "playlist.mov")
        << "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nhttp://127.0.0.1:" << port
        << "/a.ts\n#EXT-X-ENDLIST\n";
    std::ofstream(folder / "concat.mov")
        << "ffconcat version 1.0\nfile http://127.0.0.1:" << port << "/b.mov\n";
    std::ofstream(folder / "text.mov") << "Dies ist kein Film.\n";
    ASSERT_TRUE(TestSupport::makeSilentMovie(folder / "real.mov"));
    ASSERT_EQ(::symlink((folder / "real.mov").c_str(), (folder / "link.mov").c_str()), 0);
    ::mkdir((folder / "folder.mov").c_str(), 0700);
    ASSERT_EQ(::mkfifo((folder / "fifo.mov").c_str(), 0600), 0);

    const struct {
        const char* name;
        const char* domain;
    } cases[] = {{"playlist.mov", "FFmpeg"}, {"concat.mov", "FFmpeg"}, {"text.mov", "FFmpeg"},
                 {"link.mov", "POSIX"},      {"folder.mov", "POSIX"},  {"fifo.mov", "POSIX"},
                 {"missing.mov", "POSIX"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            MovieAsset::open(folder / c.name);
            ADD_FAILURE() << "opened";
        } catch (const MediaError& error) {
            EXPECT_EQ(error.domain, c.domain);
            EXPECT_NE(error.code, 0);
            EXPECT_FALSE(error.description.empty());
            if (error.domain == std::string("FFmpeg")) {
                // German, with the cause: never the library's own English words.
                char english[AV_ERROR_MAX_STRING_SIZE] = {};
                av_strerror(error.code, english, sizeof english);
                EXPECT_EQ(error.description.find(english), std::string::npos) << error.description;
                EXPECT_NE(error.description.find(" fehlgeschlagen: "), std::string::npos)
                    << error.description;
                EXPECT_FALSE(error.underlying.has_value());
            }
        }
    }
    pollfd waiting{listener, POLLIN, 0};
    EXPECT_EQ(::poll(&waiting, 1, 200), 0);
    ::close(listener);
    // The real movie opens; it has no sound track.
    EXPECT_FALSE(MovieAsset::open(folder / "real.mov").audioTrack());
}

TEST(MovieLayerReader, AnInterruptStopsTheReadingAsCancelled) {
    TestSupport::TempFolder folder;
    const std::string path = folder / "camera.mov";
    ASSERT_TRUE(TestSupport::makeClickMovie(path, "pcm_s16le"));
    MovieAsset asset = MovieAsset::open(path);
    int buffers = 0;
    bool stop = false;
    asset.setInterrupt([&] { return stop; });
    MovieSoundReader reader(asset, 8000, 1, {{0, 1}, {12, 1}});
    while (reader.next())
        if (++buffers == 3)
            stop = true;
    EXPECT_EQ(reader.status(), ReaderStatus::cancelled);
    EXPECT_GE(buffers, 3);
}

// A damaged header may name any rate; the resampler's filter for 10,000,001 Hz took a second and 171 MB. Rates
// up to 768 kHz read, above it the reader fails with the rate named.
TEST(MovieLayerReader, ASoundRateNoRecorderWritesFailsWithTheRateInsteadOfBuildingAFilter) {
    TestSupport::TempFolder folder;
    for (const int rate : {768000, 10000001}) {
        SCOPED_TRACE(rate);
        const std::string path = folder / ("sound-" + std::to_string(rate) + ".mov");
        ASSERT_EQ(TestSupport::run("ffmpeg -v error -y -f lavfi -i sine=frequency=1000:sample_rate=" +
                                   std::to_string(rate) + ":duration=0.02 -c:a pcm_s16le '" + path + "'"),
                  0);
        MovieAsset asset = MovieAsset::open(path);
        ASSERT_TRUE(asset.audioTrack());
        EXPECT_EQ(asset.audioTrack()->sampleRate, rate);
        MovieSoundReader reader(asset, 8000, 1, {{0, 1}, {1, 50}});
        std::int64_t frames = 0;
        while (const auto buffer = reader.next())
            frames += buffer->frames;
        if (rate == 768000) {
            EXPECT_EQ(reader.status(), ReaderStatus::completed);
            EXPECT_NEAR(frames, 160, 2);
        } else {
            EXPECT_EQ(reader.status(), ReaderStatus::failed);
            ASSERT_TRUE(reader.error());
            EXPECT_EQ(reader.error()->description,
                      "Ton umrechnen fehlgeschlagen: Die Datei ist beschädigt – ihre Tonspur nennt 10000001 Hz, "
                      "mehr als die 768000 Hz, die gelesen werden.");
        }
    }
}

TEST(MovieLayerReader, ATruncatedMovieEndsWithoutCrashing) {
    TestSupport::TempFolder folder;
    const std::string path = folder / "camera.mov";
    ASSERT_TRUE(TestSupport::makeClickMovie(path, "aac", "-movflags +faststart"));
    // Cut the media data in half: the index stays, the samples behind the cut are gone.
    ASSERT_EQ(::truncate(path.c_str(), 60000), 0);
    MovieAsset asset = MovieAsset::open(path);
    const Placed placed = place(asset, 8000, 1, {{0, 1}, {12, 1}});
    EXPECT_NE(placed.status, ReaderStatus::reading);
}

// A camera file whose decoders both refuse their track, as ffmpeg's own do: the sound's configuration names
// AAC object type 0, and the picture's first HEVC parameter set claims more bytes than its hvcC holds. The
// movie opens (its decoders exist); each reader fails with the one German text, whether its decoder opens at
// once (start(), the picture reader's construction, as the app's readers ask) or at the first packet.
TEST(MovieLayerReader, ADecoderThatRefusesItsTrackFailsAtOnceOrAtTheFirstPacketWithOneText) {
    TestSupport::TempFolder folder;
    const std::string path = folder / "refused.mov";
    ASSERT_EQ(TestSupport::run("ffmpeg -v error -y -f lavfi -i testsrc2=size=64x64:rate=25:duration=1 -f lavfi "
                               "-i sine=f=440:d=1:sample_rate=48000 -c:v libx265 -x265-params log-level=error "
                               "-preset ultrafast -c:a aac '" + path + "'"),
              0);
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::size_t config = bytes.find(std::string("\x05\x80\x80\x80", 4), bytes.find("esds"));
    const std::size_t hvcc = bytes.find("hvcC");
    ASSERT_NE(config, std::string::npos);
    ASSERT_NE(hvcc, std::string::npos);
    bytes[config + 5] = static_cast<char>(bytes[config + 5] & 0x07);
    bytes[hvcc + 30] = bytes[hvcc + 31] = '\xff';
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    for (const char* stream : {"0:a", "0:v"})
        EXPECT_NE(TestSupport::run("ffmpeg -v error -i '" + path + "' -map " + stream + " -f null -"), 0)
            << stream;

    MovieAsset asset = MovieAsset::open(path);
    ASSERT_TRUE(asset.audioTrack() && asset.videoTrack());
    EXPECT_TRUE(asset.playable());

    MovieSoundReader atOnce(asset, 8000, 1, asset.audioTrack()->timeRange);
    EXPECT_FALSE(atOnce.start());
    MovieSoundReader atFirstPacket(asset, 8000, 1, asset.audioTrack()->timeRange);
    EXPECT_FALSE(atFirstPacket.next());
    for (const MovieSoundReader* reader : {&atOnce, &atFirstPacket}) {
        EXPECT_EQ(reader->status(), ReaderStatus::failed);
        ASSERT_TRUE(reader->error());
        EXPECT_EQ(reader->error()->domain, "FFmpeg");
        EXPECT_EQ(reader->error()->description.rfind("Tondecoder öffnen fehlgeschlagen: ", 0), 0u)
            << reader->error()->description;
    }
    EXPECT_EQ(atFirstPacket.error()->description, atOnce.error()->description);

    std::string refusal;
    try {
        MovieFrameReader reader(asset);
        ADD_FAILURE() << "the picture decoder opened";
    } catch (const MediaError& error) {
        refusal = error.description;
    }
    EXPECT_EQ(refusal.rfind("Bildspur öffnen fehlgeschlagen: ", 0), 0u) << refusal;
    // Each read tries again and fails alike.
    MovieFrameReader late(asset, DecoderOpening::atFirstPacket);
    const MediaTime start = asset.videoTrack()->timeRange.start;
    for (const bool seek : {false, true}) {
        try {
            const VideoFrame picture = seek ? late.frame(start) : late.next().value_or(VideoFrame());
            ADD_FAILURE() << "a picture came out: " << picture.width;
        } catch (const MediaError& error) {
            EXPECT_EQ(error.description, refusal);
        }
    }
}

// Found by fuzzing: 1.5 KB whose sample-size box claims about 234 million entries made the demuxer
// reserve 939 MB at once.
TEST(MovieLayerOpen, ACraftedSampleTableCannotReserveAGigabyte) {
    const std::string path = std::string(BRISOLETTE_TEST_DIR) + "/Fixtures/huge-sample-table.mov";
    try {
        MovieAsset asset = MovieAsset::open(path);
        if (asset.audioTrack()) {
            MovieSoundReader reader(asset, 8000, 1, asset.audioTrack()->timeRange);
            for (int i = 0; i < 64 && reader.status() == ReaderStatus::reading; ++i)
                reader.next();
        }
    } catch (const MediaError&) {
    }
    void* block = av_malloc(MovieAsset::largestAllocation + 1);
    EXPECT_EQ(block, nullptr);
    av_free(block);
}

// Found by fuzzing: 3 KB whose picture samples claim 32 MB each, the second placed past the file's end.
// Seeking there used to stop libav from cutting packets to the file, so each later sample had its 32 MB
// reserved (about 20 ms an opening in the fuzzer, and as much memory in the app). With blocks of 1 MB at
// most, every packet is read as far as the file holds it, also after the seek back to the start.
TEST(MovieLayerOpen, SamplesClaimingMoreThanTheFileReserveNoMoreThanTheFile) {
    const std::string path = std::string(BRISOLETTE_TEST_DIR) + "/Fixtures/oversized-samples.mov";
    MovieAsset asset = MovieAsset::open(path);
    ASSERT_TRUE(asset.videoTrack());
    AVFormatContext* format = asset.context();
    AVPacket* packet = av_packet_alloc();
    av_max_alloc(std::size_t(1) << 20);
    std::vector<int> ends;
    int packets = 0;
    for (int pass = 0; pass < 2; ++pass) {
        int status = 0;
        while ((status = av_read_frame(format, packet)) >= 0) {
            ++packets;
            EXPECT_LE(packet->size, 3000);
            av_packet_unref(packet);
        }
        ends.push_back(status);
        av_seek_frame(format, asset.videoTrack()->streamIndex, 0, AVSEEK_FLAG_BACKWARD);
    }
    av_max_alloc(MovieAsset::largestAllocation);
    av_packet_free(&packet);
    EXPECT_GE(packets, 2);
    for (const int end : ends)
        EXPECT_NE(end, AVERROR(ENOMEM));
}

// Atoms as QuickTime lays them out: a 32-bit size, the type, the payload.
std::string be32(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}
std::string atom(const char* type, const std::string& payload) {
    return be32(static_cast<std::uint32_t>(8 + payload.size())) + type + payload;
}

// What the sample tables of an 80-frame 16-bit mono PCM movie claim; the file holds 160 bytes of sound.
struct Claims {
    std::uint32_t timedSamples = 80;
    std::uint32_t samplesPerChunk = 80;
    std::uint32_t sizedSamples = 80;
    std::uint32_t chunkOffsets = 1; // only the first is in the table
    std::string fragments;          // atoms after the moov
    std::string described;          // atoms after the sound description's fields
    bool soundVersion1 = false;     // the description's version 1 fields
    std::string tablesBefore;       // atoms in the sample table before its own tables
};

std::string deflated(const std::string& bytes) {
    uLongf length = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(length, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &length,
                        reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()), 9),
              Z_OK);
    out.resize(length);
    return out;
}

// A movie header as QuickTime compresses it: cmov with the method, the inflated size and the zlib data.
std::string compressedMoov(const std::string& moov, std::uint32_t stated) {
    return atom("moov", atom("cmov", atom("dcom", "zlib") + atom("cmvd", be32(stated) + deflated(moov))));
}
std::string compressedMoov(const std::string& moov) {
    return compressedMoov(moov, static_cast<std::uint32_t>(moov.size()));
}

// The file with its top-level moov compressed; the moov must follow the media data, whose offsets stay.
std::string withCompressedMoov(const std::string& file) {
    for (std::size_t at = 0; at + 8 <= file.size();) {
        const auto* p = reinterpret_cast<const unsigned char*>(file.data() + at);
        const std::size_t length =
            std::size_t(p[0]) << 24 | std::size_t(p[1]) << 16 | std::size_t(p[2]) << 8 | p[3];
        if (length < 8 || at + length > file.size())
            break;
        if (file.compare(at + 4, 4, "moov") == 0)
            return file.substr(0, at) + compressedMoov(file.substr(at, length)) + file.substr(at + length);
        at += length;
    }
    ADD_FAILURE() << "no moov";
    return file;
}

std::string pcmMovie(const Claims& claims) {
    const std::string zeros(40, '\0');
    const std::string identity = be32(0x10000) + be32(0) + be32(0) + be32(0) + be32(0x10000) + be32(0) +
                                 be32(0) + be32(0) + be32(0x40000000);
    const std::string ftyp = atom("ftyp", "qt  " + be32(0x200) + "qt  ");
    const std::string mdat = atom("mdat", std::string(160, '\x10'));
    const std::string mvhd =
        atom("mvhd", be32(0) + be32(0) + be32(0) + be32(1000) + be32(10) + be32(0x10000) + "\x01" +
                         std::string(11, '\0') + identity + zeros.substr(0, 24) + be32(2));
    const std::string tkhd =
        atom("tkhd", be32(3) + be32(0) + be32(0) + be32(1) + be32(0) + be32(10) + zeros.substr(0, 12) +
                         "\x01" + std::string(3, '\0') + identity + be32(0) + be32(0));
    const std::string mdhd = atom("mdhd", be32(0) + be32(0) + be32(0) + be32(8000) + be32(80) + be32(0));
    const std::string hdlr = atom("hdlr", be32(0) + "mhlrsoun" + zeros.substr(0, 13));
    const std::string sowt = atom(
        "sowt", zeros.substr(0, 7) + "\x01" + (claims.soundVersion1 ? be32(0x10000) : be32(0)) + be32(0) +
                    be32(0x10010) + be32(0) + be32(8000u << 16) +
                    (claims.soundVersion1 ? be32(1) + be32(2) + be32(2) + be32(2) : "") + claims.described);
    const std::string stbl =
        atom("stbl", atom("stsd", be32(0) + be32(1) + sowt) + claims.tablesBefore +
                         atom("stts", be32(0) + be32(1) + be32(claims.timedSamples) + be32(1)) +
                         atom("stsc", be32(0) + be32(1) + be32(1) + be32(claims.samplesPerChunk) + be32(1)) +
                         atom("stsz", be32(0) + be32(2) + be32(claims.sizedSamples)) +
                         atom("stco", be32(0) + be32(claims.chunkOffsets) +
                                          be32(static_cast<std::uint32_t>(ftyp.size() + 8))));
    const std::string minf = atom("minf", atom("smhd", be32(0) + be32(0)) + stbl);
    const std::string moov = atom("moov", mvhd + atom("trak", tkhd + atom("mdia", mdhd + hdlr + minf)));
    return ftyp + mdat + moov + claims.fragments;
}

const std::string claimsRefusal =
    "Film öffnen fehlgeschlagen: Die Datei ist beschädigt – ihre Sample-Tabellen "
    "nennen mehr Samples, als die Datei enthalten kann.";

// Found by fuzzing: 813 bytes whose chunk table claims 738 million samples in one chunk kept the demuxer
// building its index for minutes. A table that claims more than the file holds is refused before it.
TEST(MovieLayerOpen, SampleTablesThatClaimMoreThanTheFileHoldsAreRefusedAsDamaged) {
    TestSupport::TempFolder folder;
    Claims finding;
    finding.samplesPerChunk = 738394112;
    Claims timed;
    timed.timedSamples = 4000000000u;
    Claims sized;
    sized.sizedSamples = 3000000000u;
    Claims offsets;
    offsets.chunkOffsets = 1000000;
    Claims fragmented;
    fragmented.fragments = atom(
        "moof", atom("traf", atom("tfhd", be32(0) + be32(1)) + atom("trun", be32(0) + be32(2000000000u))));
    Claims fragmentTable;
    fragmentTable.fragments = atom("moof", atom("traf", atom("trun", be32(0x300) + be32(1000) + be32(2))));
    const struct {
        const char* name;
        Claims claims;
    } refused[] = {{"finding.mov", finding}, {"timed.mov", timed},           {"sized.mov", sized},
                   {"offsets.mov", offsets}, {"fragmented.mov", fragmented}, {"entries.mov", fragmentTable}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        std::ofstream(folder / c.name, std::ios::binary) << pcmMovie(c.claims);
        try {
            MovieAsset::open(folder / c.name);
            ADD_FAILURE() << "opened";
        } catch (const MediaError& error) {
            EXPECT_EQ(error.description, claimsRefusal);
            EXPECT_EQ(error.domain, "FFmpeg");
            EXPECT_EQ(error.code, AVERROR_INVALIDDATA);
        }
    }

    // The same tables with honest counts open as the sound ffmpeg reads from them.
    std::ofstream(folder / "honest.mov", std::ios::binary) << pcmMovie({});
    MovieAsset honest = MovieAsset::open(folder / "honest.mov");
    ASSERT_TRUE(honest.audioTrack());
    EXPECT_EQ(honest.audioTrack()->sampleRate, 8000);
    const std::vector<float> expected = TestSupport::ffmpegSound(folder / "honest.mov", 8000);
    ASSERT_EQ(expected.size(), 80u);
    EXPECT_EQ(place(honest, 8000, 1, {{0, 1}, {1, 100}}).samples, expected);
}

// Real files of every layout keep opening, and what is no QuickTime file reaches the demuxer's own refusal.
TEST(MovieLayerOpen, RealMoviesPassTheSampleTableCheck) {
    TestSupport::TempFolder folder;
    const std::string picture = "-f lavfi -i testsrc2=size=64x48:rate=25:duration=1 ";
    const std::string sound = "-f lavfi -i sine=d=1:sample_rate=48000 ";
    const struct {
        const char* name;
        std::string options;
    } movies[] = {
        {"prores-pcm.mov", picture + sound + "-c:v prores_ks -c:a pcm_s16le"},
        {"faststart.mp4", picture + sound + "-c:v libx264 -preset ultrafast -c:a aac -movflags +faststart"},
        {"pcm8.mov", sound + "-c:a pcm_u8 -ac 1"},
    };
    for (const auto& movie : movies) {
        SCOPED_TRACE(movie.name);
        ASSERT_EQ(TestSupport::run("ffmpeg -v error -y " + movie.options + " '" + folder / movie.name + "'"),
                  0);
        EXPECT_TRUE(MovieAsset::open(folder / movie.name).audioTrack());
    }
    // ffmpeg writes no compressed header: its movie with the moov compressed reads as the original does.
    ASSERT_EQ(TestSupport::run("ffmpeg -v error -y " + picture + sound +
                               "-c:v libx264 -preset ultrafast -c:a aac '" + folder / "plain.mov'"),
              0);
    std::ifstream plainFile(folder / "plain.mov", std::ios::binary);
    std::ofstream(folder / "compressed.mov", std::ios::binary)
        << withCompressedMoov(std::string(std::istreambuf_iterator<char>(plainFile), {}));
    ASSERT_EQ(TestSupport::ffmpegSound(folder / "compressed.mov", 8000),
              TestSupport::ffmpegSound(folder / "plain.mov", 8000));
    MovieAsset plain = MovieAsset::open(folder / "plain.mov");
    MovieAsset compressed = MovieAsset::open(folder / "compressed.mov");
    ASSERT_TRUE(compressed.audioTrack() && compressed.videoTrack());
    EXPECT_EQ(compressed.audioTrack()->timeRange.duration, plain.audioTrack()->timeRange.duration);
    EXPECT_EQ(compressed.videoTrack()->timeRange.duration, plain.videoTrack()->timeRange.duration);
    EXPECT_EQ(compressed.videoTrack()->width, 64);
    ASSERT_EQ(TestSupport::run("ffmpeg -v error -y " + picture + sound + "-c:v libx264 -c:a aac '" +
                               folder / "camera.mkv'"),
              0);
    try {
        MovieAsset::open(folder / "camera.mkv");
        ADD_FAILURE() << "opened";
    } catch (const MediaError& error) {
        EXPECT_EQ(error.description, MediaError::ffmpeg(AVERROR_INVALIDDATA, "Film öffnen").description);
    }
}

} // namespace

namespace {

// The demuxer also reads the sample tables it meets among a sample description's atoms (directly, in a sound
// description's wave, in an ISO meta), keeps the first of two chunk tables, and reads a compressed movie
// header (cmov) like the file's own: ffprobe takes the same tables from each of these places as from the
// sample table itself. Each hides the finding's 738 million samples in one chunk, behind an honest chunk
// table.
TEST(MovieLayerOpen, HiddenAndCompressedSampleTablesAreCheckedLikeTheOthers) {
    TestSupport::TempFolder folder;
    const std::string finding = atom("stsc", be32(0) + be32(1) + be32(1) + be32(738394112) + be32(1));
    const std::string honestTable = atom("stsc", be32(0) + be32(1) + be32(1) + be32(80) + be32(1));
    const std::string isoMeta =
        atom("meta", be32(0) + atom("hdlr", be32(0) + be32(0) + "mdir" + std::string(13, '\0')) + finding);
    Claims described;
    described.described = finding;
    Claims wave;
    wave.described = atom("wave", atom("frma", "sowt") + finding);
    Claims version1;
    version1.soundVersion1 = true;
    version1.described = finding;
    Claims first;
    first.tablesBefore = finding;
    Claims meta;
    meta.tablesBefore = isoMeta;
    Claims compressed;
    compressed.samplesPerChunk = 738394112;
    const std::string ftypAndMdat = pcmMovie({}).substr(0, 20 + 168);
    const auto compress = [&](const Claims& claims, std::uint32_t stated = 0) {
        const std::string file = pcmMovie(claims);
        const std::string moov = file.substr(ftypAndMdat.size());
        return ftypAndMdat + (stated ? compressedMoov(moov, stated) : compressedMoov(moov));
    };
    const struct {
        const char* name;
        std::string bytes;
    } refused[] = {
        {"described.mov", pcmMovie(described)},
        {"wave.mov", pcmMovie(wave)},
        {"version1.mov", pcmMovie(version1)},
        {"first.mov", pcmMovie(first)},
        {"meta.mov", pcmMovie(meta)},
        {"compressed.mov", compress(compressed)},
        {"nested.mov", ftypAndMdat + compressedMoov(compress(compressed).substr(ftypAndMdat.size()))},
        // The demuxer reserves the size a compressed header states, 200 MiB here, before it inflates.
        {"stated.mov", compress({}, 200u << 20)},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        std::ofstream(folder / c.name, std::ios::binary) << c.bytes;
        try {
            MovieAsset::open(folder / c.name);
            ADD_FAILURE() << "opened";
        } catch (const MediaError& error) {
            EXPECT_EQ(error.description, claimsRefusal);
            EXPECT_EQ(error.domain, "FFmpeg");
            EXPECT_EQ(error.code, AVERROR_INVALIDDATA);
        }
    }

    // Honest tables in the same places open as the sound ffmpeg reads from them.
    Claims honestWave;
    honestWave.soundVersion1 = true;
    honestWave.described = atom("wave", atom("frma", "sowt") + honestTable);
    honestWave.tablesBefore =
        atom("meta", be32(0) + atom("hdlr", be32(0) + be32(0) + "mdir" + std::string(13, '\0')));
    const struct {
        const char* name;
        std::string bytes;
    } honest[] = {{"honest-wave.mov", pcmMovie(honestWave)}, {"honest-compressed.mov", compress({})}};
    for (const auto& c : honest) {
        SCOPED_TRACE(c.name);
        std::ofstream(folder / c.name, std::ios::binary) << c.bytes;
        MovieAsset asset = MovieAsset::open(folder / c.name);
        ASSERT_TRUE(asset.audioTrack());
        const std::vector<float> expected = TestSupport::ffmpegSound(folder / c.name, 8000);
        ASSERT_EQ(expected.size(), 80u);
        EXPECT_EQ(place(asset, 8000, 1, {{0, 1}, {1, 100}}).samples, expected);
    }
}

} // namespace
