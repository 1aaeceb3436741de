// The on-disk peak index of a media source: its identity, manifest and level files, and the stateless
// file functions the index builder and the detailed cache share. Private to this module.
#pragma once

#include "AudioCore/WaveformDetail.hpp"
#include "WaveformSupport/AssetWaveformCache.hpp"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace WaveformSupport {

// Size and content modification time (seconds since 1970, 0 when unknown) of a media file.
struct SourceStamp {
    std::int64_t bytes = 0;
    double modified = 0;

    bool operator==(const SourceStamp&) const = default;
};

// The media file a detailed waveform is made from, as it was when examined.
struct DetailedSource {
    AssetWaveformKey key;
    SourceStamp stamp;

    DetailedSource() = default;
    // Checks the asset and examines its media file; throws PodcastError or std::system_error.
    DetailedSource(const PodcastCore::AudioAsset& asset, const std::filesystem::path& root);

    bool operator==(const DetailedSource&) const = default;
};

struct PeakLevel {
    std::string file;
    std::int64_t bin = 0;
    std::int64_t count = 0;
    // CRC-32 of the level file: the index is written without fsync, so a torn file is found by this.
    std::uint32_t crc = 0;

    bool operator==(const PeakLevel&) const = default;
};

struct PeakManifest {
    std::int64_t version = 2;
    std::int64_t frames = 0;
    std::int64_t channels = 0;
    SourceStamp stamp;
    std::vector<PeakLevel> levels;

    bool operator==(const PeakManifest&) const = default;

    // Compact JSON with the keys in their fixed order; "modified" reads back as the identical double.
    std::string encode() const;
    // All keys required; JSON and decoding errors (Base::JSON::DecodingError) pass through.
    static PeakManifest decode(std::string_view text);
};

struct PeakIndex {
    std::filesystem::path directory;
    PeakManifest manifest;
};

struct TileResult {
    std::vector<WaveformPeak> peaks;
    std::int64_t rawFrames = 0;
};

inline constexpr std::int64_t maximumSourceFrames = 124'416'000'000;
inline constexpr std::size_t maximumManifestBytes = 65'536;

// The session's waveform folder: "WaveCache" in a session folder (it holds ".zb-session-layout.json"),
// "DerivedWaveforms" in an older package. Only forms the path.
std::filesystem::path waveformsFolder(const std::filesystem::path& root);
// "<UUID>-v1".
std::string indexFolderName(const Base::UUID& id);
// True for "take-1.f32" and the like: letters, digits, "_" or "-", then ".f32".
bool isValidMediaName(std::string_view filename);
// Content modification time of a stat result in seconds since 1970.
double modificationSeconds(const struct ::stat& st);

// An open file descriptor, closed when dropped (errors ignored there).
class File {
  public:
    File() = default;
    explicit File(int fd) : fd_(fd) {}
    File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    // Opens for reading without following a symbolic link; errors are thrown as std::system_error.
    static File openRead(const std::filesystem::path& path);
    int fd() const { return fd_; }
    void seek(std::int64_t offset);
    // Closes and reports an error of closing.
    void close();

  private:
    int fd_ = -1;
};

namespace WaveformFiles {

// Exactly `bytes` bytes from the current position; a short file is "Wellenformdaten sind unvollständig.".
std::vector<unsigned char> read(File& file, std::size_t bytes);
void readInto(File& file, void* destination, std::size_t bytes);
std::vector<ZBWaveformPeak> decode(const std::vector<unsigned char>& bytes);
void write(const std::vector<ZBWaveformPeak>& peaks, File& file);
void write(const ZBWaveformPeak* peaks, std::size_t count, File& file);
// The CRC-32 of `bytes` records continued from `crc` (0 to start).
std::uint32_t crc32(std::uint32_t crc, const ZBWaveformPeak* peaks, std::size_t count);
// An empty file, replacing one of that name, open for writing.
File create(const std::filesystem::path& path);
std::vector<ZBWaveformPeak> merge(const std::vector<ZBWaveformPeak>& peaks, std::int64_t factor);
std::vector<WaveformPeak> publicPeaks(const std::vector<ZBWaveformPeak>& peaks);
// Peaks of frames [start, end) at `bin` frames per peak, straight from the media file, aligned to start.
TileResult raw(const DetailedSource& source, std::int64_t start, std::int64_t end, std::int64_t bin);

} // namespace WaveformFiles

} // namespace WaveformSupport

template <> struct std::hash<WaveformSupport::DetailedSource> {
    std::size_t operator()(const WaveformSupport::DetailedSource& s) const noexcept;
};
