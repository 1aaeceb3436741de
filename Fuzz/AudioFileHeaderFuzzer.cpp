// Writes arbitrary bytes as an exported WAV, AIFF or CAF file and reads it through the export check's
// decoder: its own header reader (the exact AIFF and CAF rate, the declared frame count) beside libsndfile. A
// file it refuses is refused with the decoder's own error, never by crashing; reading stops after a bounded
// number of frames however large a header claims the file to be.

#include "FuzzSupport.hpp"
#include "KorvelPodcast/Engine/AudioFileDecoder.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <fcntl.h>
#include <filesystem>
#include <set>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace KorvelPodcast;

namespace {

void bytes(std::string& out, std::uint64_t v, int count, bool big) {
    for (int i = 0; i < count; ++i)
        out += char((v >> (8 * (big ? count - 1 - i : i))) & 0xFF);
}

// Eight frames of 16-bit mono sound, as the three containers store them.
std::string samples(bool big) {
    std::string out;
    for (int i = 0; i < 8; ++i)
        bytes(out, std::uint16_t(i * 1000), 2, big);
    return out;
}

std::string wav() {
    std::string out = "RIFF";
    bytes(out, 36 + 16, 4, false);
    out += "WAVEfmt ";
    bytes(out, 16, 4, false);
    for (auto [v, n] : {std::pair{1, 2}, {1, 2}, {44100, 4}, {88200, 4}, {2, 2}, {16, 2}})
        bytes(out, std::uint64_t(v), n, false);
    out += "data";
    bytes(out, 16, 4, false);
    return out + samples(false);
}

std::string aiff() {
    std::string out = "FORM";
    bytes(out, 4 + 26 + 16 + 16, 4, true);
    out += "AIFFCOMM";
    bytes(out, 18, 4, true);
    bytes(out, 1, 2, true);
    bytes(out, 8, 4, true);
    bytes(out, 16, 2, true);
    bytes(out, 0x400EAC44, 4, true); // 44100 as 80-bit extended
    bytes(out, 0, 6, true);
    out += "SSND";
    bytes(out, 8 + 16, 4, true);
    bytes(out, 0, 8, true);
    return out + samples(true);
}

std::string caf() {
    std::string out = "caff";
    bytes(out, 1, 2, true);
    bytes(out, 0, 2, true);
    out += "desc";
    bytes(out, 32, 8, true);
    bytes(out, 0x40E5888000000000, 8, true); // 44100.0
    out += "lpcm";
    for (int v : {0, 2, 1, 1, 16})
        bytes(out, std::uint64_t(v), 4, true);
    out += "data";
    bytes(out, 4 + 16, 8, true);
    bytes(out, 0, 4, true);
    return out + samples(true);
}

std::set<std::string> seeds;

const std::string& file() {
    static const std::string path = [] {
        std::string pattern = (fs::temp_directory_path() / "audio-header-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        return pattern + "/export.wav";
    }();
    return path;
}

// Far more than any seed holds, small enough that a header claiming hours stays quick.
constexpr std::int64_t frameLimit = 1 << 16;
constexpr std::int64_t chunk = 1024;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::map<std::string, std::string> files{
        {"mono.wav", wav()}, {"mono.aiff", aiff()}, {"mono.caf", caf()}, {"torn.aiff", aiff().substr(0, 40)}};
    for (const auto& [name, content] : files)
        seeds.insert(content);
    FuzzSupport::writeSeeds(files);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::ofstream(file(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    const int fd = ::open(file().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        std::abort();
    bool readAll = false;
    try {
        const auto source = AudioFileDecoder::open(fd, file());
        source->readFormat(fd);
        source->configure();
        FuzzSupport::require(source->channels > 0, "an opened file has no channels");
        std::vector<float> buffer(static_cast<std::size_t>(chunk * source->channels));
        std::int64_t total = 0;
        while (total < frameLimit) {
            const std::int64_t n = source->read(buffer.data(), chunk);
            FuzzSupport::require(n >= 0 && n <= chunk, "a read returns more frames than asked for");
            if (n == 0)
                break;
            total += n;
        }
        readAll = true;
    } catch (const AudioFileDecoder::PlatformFailure& failure) {
        FuzzSupport::require(!failure.reason.empty(), "a library failure without its text");
    } catch (const PodcastCore::PodcastError&) {
    }
    ::close(fd);
    FuzzSupport::plantedFault(readAll && !seeds.contains(std::string(FuzzSupport::text(data, size))), data,
                              size);
    return 0;
}
