/*
 * Turns media samples and stored peak records into waveform peaks, and carries the file access,
 * manifest text and cache keys this rests on. A DetailedSource comes first: it checks the asset
 * against its media file and records size and modification time. raw() then reduces samples
 * straight from that file, while read(), decode(), merge() and publicPeaks() form the chain for
 * stored levels. File owns one descriptor and failures are thrown, so an error midway closes what
 * was opened.
 */
#include "WaveformSupport/WaveformFiles.hpp"

#include "Base/FileIO.hpp"
#include "Base/JSONCoding.hpp"
#include "Base/Tasks.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/AudioTimeline.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace WaveformSupport {

// Record offsets and the tile cache's byte count use the literal 16, so a struct of another size
// must stop the build.
static_assert(sizeof(ZBWaveformPeak) == 16);
static_assert(sizeof(WaveformPeak) == 16);
// Peak files and media files are little-endian; records are copied as they lie in memory.
static_assert(std::endian::native == std::endian::little);

namespace fs = std::filesystem;
using PodcastCore::PodcastError;

namespace {

[[noreturn]] void throwErrno(const std::string& what) {
    throw Base::FileIO::SystemError(errno, what);
}

void appendInt(std::string& out, std::int64_t v) {
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    out.append(buffer, end);
}

void appendJSONString(std::string& out, std::string_view s) {
    // Level file names are plain ASCII ("level-0.peaks"); escape the two characters JSON requires anyway.
    out += '"';
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
}

} // namespace

// A relative path is first resolved against the working directory. "/a/b/../c/" becomes "/a/c",
// while "/" keeps its slash through the size test. Symbolic links are not followed, so two routes
// to one folder count as two roots.
fs::path standardizedRoot(const fs::path& root) {
    fs::path p = root.is_absolute() ? root : fs::absolute(root);
    p = p.lexically_normal();
    std::string s = p.native();
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return fs::path(s);
}

// Inside the parentheses root means the parameter; the member gets the standard form, which lets
// keys compare roots as text.
AssetWaveformKey::AssetWaveformKey(const PodcastCore::AudioAsset& asset, const fs::path& root)
    : root(standardizedRoot(root)), id(asset.id), filename(asset.filename), frames(asset.frames),
      channels(asset.channels) {}

// The stem allows only ASCII letters, digits, "_" and "-", so the name is a single path component.
// ".f32" alone fails the length test, and "a.b.f32" fails on the inner dot.
bool isValidMediaName(std::string_view name) {
    constexpr std::string_view suffix = ".f32";
    if (name.size() <= suffix.size() || name.substr(name.size() - suffix.size()) != suffix)
        return false;
    for (char c : name.substr(0, name.size() - suffix.size())) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '-';
        if (!ok)
            return false;
    }
    return true;
}

// A double near present-day times resolves about a quarter of a microsecond, so stamps that are to
// be compared must come from this same conversion.
double modificationSeconds(const struct ::stat& st) {
    return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

fs::path waveformsFolder(const fs::path& root) {
    return PodcastCore::SessionPaths::waveforms(root.string());
}

std::string indexFolderName(const Base::UUID& id) {
    return id.text() + "-v1";
}

DetailedSource::DetailedSource(const PodcastCore::AudioAsset& asset, const fs::path& root) {
    // Runs before the path and the byte count are formed: the name cannot lead out of the Media
    // folder, and the frame limit bounds the multiplication below.
    if (asset.frames < 1 || asset.frames > maximumSourceFrames ||
        (asset.channels != 1 && asset.channels != 2) || !isValidMediaName(asset.filename))
        throw PodcastError("Ungültige Audiodaten für die Wellenform.");
    key = AssetWaveformKey(asset, root);
    const fs::path media = root / "Media" / asset.filename;
    struct ::stat st;
    if (::lstat(media.c_str(), &st) != 0)
        throwErrno(media.string());
    // Four bytes per sample: 48,000 stereo frames must be exactly 384,000 bytes. A symbolic link
    // fails as well, because lstat does not follow it.
    const std::int64_t expected = asset.frames * asset.channels * 4;
    if (!S_ISREG(st.st_mode) || static_cast<std::int64_t>(st.st_size) != expected)
        throw PodcastError("Audiodaten für die Wellenform fehlen oder sind beschädigt: " + asset.name);
    stamp = SourceStamp{expected, modificationSeconds(st)};
}

// ---- manifest ----

std::string PeakManifest::encode() const {
    // The member names here must match those decode() looks up.
    std::string out = "{\"version\":";
    appendInt(out, version);
    out += ",\"frames\":";
    appendInt(out, frames);
    out += ",\"channels\":";
    appendInt(out, channels);
    out += ",\"stamp\":{\"bytes\":";
    appendInt(out, stamp.bytes);
    out += ",\"modified\":";
    // Shortest text that reads back as the identical double: the acceptance check compares exactly.
    char buffer[40];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, stamp.modified);
    // to_chars turns an infinity or NaN into text that JSON has no form for, so it is refused
    // before it reaches out.
    if (ec != std::errc() || !std::isfinite(stamp.modified))
        throw Base::JSON::EncodingError("modified");
    out.append(buffer, end);
    out += "},\"levels\":[";
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (i > 0)
            out += ',';
        out += "{\"file\":";
        appendJSONString(out, levels[i].file);
        out += ",\"bin\":";
        appendInt(out, levels[i].bin);
        out += ",\"count\":";
        appendInt(out, levels[i].count);
        out += ",\"crc\":";
        appendInt(out, levels[i].crc);
        out += '}';
    }
    out += "]}";
    return out;
}

// Checks the structure, the value types and the range of each crc. Version, bins, counts and file
// names are returned as read, for the caller to judge; forgetIndex(), for one, compares frames,
// channels and stamp.
PeakManifest PeakManifest::decode(std::string_view text) {
    using namespace Base::JSON;
    Document doc = parse(text);
    const Value& root = doc.root();
    requireObject(root);
    PeakManifest m;
    m.version = required<std::int64_t>(root, "version");
    m.frames = required<std::int64_t>(root, "frames");
    m.channels = required<std::int64_t>(root, "channels");
    const Value* stamp = find(root, "stamp");
    if (stamp == nullptr)
        fail("stamp fehlt");
    try {
        requireObject(*stamp);
        m.stamp.bytes = required<std::int64_t>(*stamp, "bytes");
        m.stamp.modified = required<double>(*stamp, "modified");
    } catch (...) {
        rethrowWithKey("stamp");
    }
    const Value* levels = find(root, "levels");
    if (levels == nullptr)
        fail("levels fehlt");
    try {
        std::size_t n = arraySize(*levels);
        for (std::size_t i = 0; i < n; ++i) {
            try {
                const Value& l = element(*levels, i);
                requireObject(l);
                // Read as 64 bits and checked before narrowing: 4,294,967,296 would otherwise turn
                // into 0.
                const auto crc = required<std::int64_t>(l, "crc");
                if (crc < 0 || crc > 0xFFFF'FFFFLL)
                    fail("crc ungültig");
                m.levels.push_back({required<std::string>(l, "file"), required<std::int64_t>(l, "bin"),
                                    required<std::int64_t>(l, "count"), static_cast<std::uint32_t>(crc)});
            } catch (...) {
                rethrowWithIndex(i);
            }
        }
    } catch (...) {
        rethrowWithKey("levels");
    }
    return m;
}

// ---- files ----

File& File::operator=(File&& other) noexcept {
    // Without this test a self-move would close the descriptor and then lose it. The source is
    // left at -1, so ownership passes to one object.
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

File::~File() {
    if (fd_ >= 0)
        ::close(fd_);
}

File File::openRead(const fs::path& path) {
    // No symbolic links; non-blocking so that a FIFO put in place of a file cannot hang the reader.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        throwErrno(path.string());
    // Takes ownership at once, so the throws below close the descriptor. The type is checked on
    // the open descriptor, not on the path, which could name another file by then.
    File file(fd);
    struct ::stat st;
    if (::fstat(fd, &st) != 0)
        throwErrno(path.string());
    if (!S_ISREG(st.st_mode))
        throw std::system_error(std::make_error_code(std::errc::invalid_argument), path.string());
    return file;
}

void File::seek(std::int64_t offset) {
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0)
        throwErrno("lseek");
}

void File::close() {
    if (fd_ < 0)
        return;
    // Cleared before the call, so the destructor cannot close the same number again, even after a
    // throw. On Linux the descriptor is released even on EINTR, so a retry could hit a file opened
    // meanwhile.
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR)
        throwErrno("close");
}

namespace WaveformFiles {

// A single read may deliver less than asked, so this loops until the buffer is full. An end of
// file before that is an error and leaves the destination partly filled. Cancellation is checked
// before each call.
void readInto(File& file, void* destination, std::size_t bytes) {
    auto* out = static_cast<unsigned char*>(destination);
    std::size_t done = 0;
    while (done < bytes) {
        Base::checkTaskCancellation();
        ssize_t n = ::read(file.fd(), out + done, bytes - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwErrno("read");
        }
        if (n == 0)
            throw PodcastError("Wellenformdaten sind unvollständig.");
        done += static_cast<std::size_t>(n);
    }
}

std::vector<unsigned char> read(File& file, std::size_t bytes) {
    std::vector<unsigned char> buffer(bytes);
    if (bytes > 0)
        readInto(file, buffer.data(), bytes);
    return buffer;
}

std::vector<ZBWaveformPeak> decode(const std::vector<unsigned char>& bytes) {
    if (bytes.size() % 16 != 0)
        throw PodcastError("Ungültige Wellenformdaten.");
    std::vector<ZBWaveformPeak> peaks(bytes.size() / 16);
    if (!peaks.empty())
        std::memcpy(peaks.data(), bytes.data(), bytes.size());
    return peaks;
}

// Repeats after partial writes. Unlike readInto() it does not check for cancellation; a result of
// 0 counts as an error, because looping on it might never end.
void write(const ZBWaveformPeak* peaks, std::size_t count, File& file) {
    const auto* data = reinterpret_cast<const unsigned char*>(peaks);
    std::size_t bytes = count * sizeof(ZBWaveformPeak);
    std::size_t done = 0;
    while (done < bytes) {
        ssize_t n = ::write(file.fd(), data + done, bytes - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwErrno("write");
        }
        if (n == 0)
            throw std::system_error(std::make_error_code(std::errc::io_error), "write");
        done += static_cast<std::size_t>(n);
    }
}

// Continues a running checksum: start with 0 and pass each result to the next call.
std::uint32_t crc32(std::uint32_t crc, const ZBWaveformPeak* peaks, std::size_t count) {
    const auto* data = reinterpret_cast<const Bytef*>(peaks);
    std::size_t bytes = count * sizeof(ZBWaveformPeak);
    uLong value = crc;
    while (bytes > 0) {
        // zlib takes a 32-bit length, so larger data goes in pieces of at most 1 GiB; the checksum
        // does not depend on the split.
        const auto n = static_cast<uInt>(std::min<std::size_t>(bytes, 1U << 30));
        value = ::crc32(value, data, n);
        data += n;
        bytes -= n;
    }
    return static_cast<std::uint32_t>(value);
}

void write(const std::vector<ZBWaveformPeak>& peaks, File& file) {
    write(peaks.data(), peaks.size(), file);
}

// Empties an existing file, refuses a symbolic link as the last component, and gives a new file
// access for its owner only. The folder must exist.
File create(const fs::path& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw PodcastError("Wellenformcache konnte nicht angelegt werden.");
    return File(fd);
}

std::vector<ZBWaveformPeak> merge(const std::vector<ZBWaveformPeak>& peaks, std::int64_t factor) {
    if (peaks.empty() || factor < 1 || factor > 4'294'967'295LL)
        throw PodcastError("Ungültiger Wellenformindex.");
    const std::int64_t n = static_cast<std::int64_t>(peaks.size());
    // Rounded up: 1,000 records with factor 256 give 4, the last from the remaining 232. The
    // result is at least 1, so a returned count of 0 is a failure.
    const std::int64_t expected = (n - 1) / factor + 1;
    std::vector<ZBWaveformPeak> out(static_cast<std::size_t>(expected));
    // The engine takes at most 1,048,576 records; a longer list is refused like damaged input.
    uint32_t written = n > 1'048'576 ? 0
                                     : ZBWaveformReducePeaks(peaks.data(), static_cast<uint32_t>(n),
                                                             static_cast<uint32_t>(factor), out.data(),
                                                             static_cast<uint32_t>(expected));
    if (static_cast<std::int64_t>(written) != expected)
        throw PodcastError("Beschädigter Wellenformindex.");
    return out;
}

std::vector<WaveformPeak> publicPeaks(const std::vector<ZBWaveformPeak>& peaks) {
    std::vector<WaveformPeak> out;
    out.reserve(peaks.size());
    for (const auto& p : peaks)
        out.push_back({p.leftMin, p.leftMax, p.rightMin, p.rightMax});
    return out;
}

// Bins are counted from start, not from a multiple of bin, so a caller that needs aligned peaks
// must pass an aligned start.
TileResult raw(const DetailedSource& source, std::int64_t start, std::int64_t end, std::int64_t bin) {
    const std::int64_t frames = source.key.frames;
    if (start < 0 || start >= end || end > frames || bin < 1 || bin > 65'536)
        throw PodcastError("Ungültiger Wellenformausschnitt.");
    const std::int64_t channels = source.key.channels;
    File file = File::openRead(source.key.root / "Media" / source.key.filename);
    file.seek(start * channels * 4);
    // The largest multiple of bin up to 65,536, so that no bin is split between two blocks.
    // 150,000 frames at bin 1,000 go as 65,000, 65,000 and 20,000 and give 65 + 65 + 20 peaks.
    const std::int64_t chunk = std::max<std::int64_t>(bin, 65'536 - (65'536 % bin));
    // Edge windows are a bin or less: size the buffers to the window, not to a whole chunk.
    const std::int64_t largest = std::min(chunk, end - start);
    std::vector<float> samples(static_cast<std::size_t>(largest * channels));
    std::vector<ZBWaveformPeak> records;
    records.reserve(static_cast<std::size_t>((end - start - 1) / bin + 1));
    std::vector<ZBWaveformPeak> out(static_cast<std::size_t>((largest - 1) / bin + 1));
    for (std::int64_t pos = start; pos < end;) {
        Base::checkTaskCancellation();
        const std::int64_t n = std::min(end - pos, chunk);
        readInto(file, samples.data(), static_cast<std::size_t>(n * channels * 4));
        const std::int64_t k = (n - 1) / bin + 1;
        uint32_t made =
            ZBWaveformReduceSamples(samples.data(), static_cast<uint32_t>(n), static_cast<uint32_t>(channels),
                                    static_cast<uint32_t>(bin), out.data(), static_cast<uint32_t>(k));
        if (static_cast<std::int64_t>(made) != k)
            throw PodcastError("Wellenformanalyse fehlgeschlagen.");
        // Only the first k records belong to this block; after a longer block the rest of out is
        // stale.
        records.insert(records.end(), out.begin(), out.begin() + k);
        pos += n;
    }
    return TileResult{publicPeaks(records), end - start};
}

} // namespace WaveformFiles

} // namespace WaveformSupport

// Uses the members that operator== compares, with the root as its native text in both, so equal
// keys get equal hashes.
std::size_t std::hash<WaveformSupport::AssetWaveformKey>::operator()(
    const WaveformSupport::AssetWaveformKey& k) const noexcept {
    std::size_t h = std::hash<std::string>{}(k.root.native());
    h = h * 1000003u ^ std::hash<Base::UUID>{}(k.id);
    h = h * 1000003u ^ std::hash<std::string>{}(k.filename);
    h = h * 1000003u ^ std::hash<std::int64_t>{}(k.frames);
    return h * 1000003u ^ std::hash<std::int64_t>{}(k.channels);
}

// The stamp is mixed in, so the same asset will usually hash differently once its file has
// changed.
std::size_t std::hash<WaveformSupport::DetailedSource>::operator()(
    const WaveformSupport::DetailedSource& s) const noexcept {
    std::size_t h = std::hash<WaveformSupport::AssetWaveformKey>{}(s.key);
    h = h * 1000003u ^ std::hash<std::int64_t>{}(s.stamp.bytes);
    return h * 1000003u ^ std::hash<double>{}(s.stamp.modified);
}
