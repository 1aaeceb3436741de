#include "Platform/Media/MovieSampleTables.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <limits>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace Platform::Media {

namespace {

constexpr std::uint32_t tag(const char (&name)[5]) {
    return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16 |
           std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint32_t(std::uint8_t(name[3]));
}

constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();

// Claims are counted saturating: a sum past 2^64 is as refused as one just past the bound.
std::uint64_t times(std::uint64_t a, std::uint64_t b) {
    return a != 0 && b > most / a ? most : a * b;
}
std::uint64_t plus(std::uint64_t a, std::uint64_t b) {
    return b > most - a ? most : a + b;
}

std::uint32_t big32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
std::uint32_t big16(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 8 | p[1];
}

// The demuxer reads one flat table of atom kinds: a sample table inside any of these is read as the latest
// track's. Its own nesting limit is ten levels.
bool container(std::uint32_t type) {
    switch (type) {
    case tag("moov"):
    case tag("hoov"): // a moov that lost its name; the demuxer takes it when an mvhd follows
    case tag("trak"):
    case tag("mdia"):
    case tag("minf"):
    case tag("stbl"):
    case tag("edts"):
    case tag("dinf"):
    case tag("udta"):
    case tag("tref"):
    case tag("mvex"):
    case tag("moof"):
    case tag("traf"):
    case tag("wave"): // a sound description's extension atoms
    case tag("sinf"):
    case tag("schi"):
    case tag("ilst"):
        return true;
    default:
        return false;
    }
}
constexpr int deepest = 10;

// A compressed movie header is inflated for the walk up to this many times the file, and never beyond 64 MiB;
// a header that states more is refused, since the demuxer reserves what it states.
constexpr std::uint64_t inflatedPerByte = 16;
constexpr std::uint64_t mostInflated = std::uint64_t(64) << 20;

class Walk {
  public:
    Walk(int fd, std::uint64_t size)
        : fd_(fd), size_(size), limit_(times(size, samplesPerByte)),
          inflatable_(std::min(times(size, inflatedPerByte), mostInflated)),
          steps_(plus(size, inflatable_) / 2 + 4096), window_(std::min<std::uint64_t>(size, 16384)) {}

    // The atoms in [begin, end); false as soon as a table or the claims overrun.
    bool atoms(std::uint64_t begin, std::uint64_t end, int depth) {
        std::uint64_t at = begin;
        while (end - at >= 8) {
            // Once each, an atom header takes eight bytes of the file or of an inflated header; walking the
            // descriptions' layouts and both meta forms sees some twice, nested ones far more often.
            if (steps_ == 0)
                return false;
            --steps_;
            std::array<std::uint8_t, 16> head{};
            if (!read(at, head.data(), 8))
                return true;
            std::uint64_t length = big32(head.data());
            const std::uint32_t type = big32(head.data() + 4);
            std::uint64_t header = 8;
            if (length == 1) {
                if (end - at < 16 || !read(at + 8, head.data() + 8, 8))
                    return true;
                length = std::uint64_t(big32(head.data() + 8)) << 32 | big32(head.data() + 12);
                header = 16;
            } else if (length == 0) {
                length = end - at; // to the end of its parent
            }
            if (length < header)
                return true; // no atom structure from here on; the demuxer stops here as well
            const std::uint64_t stop = length > end - at ? end : at + length;
            if (container(type)) {
                if (type == tag("trak"))
                    startTrack();
                if (depth + 1 < deepest && !atoms(at + header, stop, depth + 1))
                    return false;
            } else if (type == tag("meta")) {
                // QuickTime's meta holds atoms at once, the ISO one after its version and flags.
                if (depth + 1 < deepest &&
                    (!atoms(at + header, stop, depth + 1) ||
                     (stop - at - header >= 4 && !atoms(at + header + 4, stop, depth + 1))))
                    return false;
            } else if (type == tag("stsd")) {
                if (!descriptions(at + header, stop, depth))
                    return false;
            } else if (type == tag("cmov")) {
                if (!compressed(at + header, stop, depth))
                    return false;
            } else if (!table(type, at + header, stop)) {
                return false;
            }
            at = stop;
        }
        return true;
    }

  private:
    // The demuxer keeps the first of some tables a track repeats and the last of others: the largest counts.
    struct Track {
        std::uint64_t chunks = 0;
        std::uint64_t mostPerChunk = 0;
        std::uint64_t sized = 0; // samples the size table counts
        std::uint64_t timed = 0; // samples the time table counts
        std::uint64_t claim() const { return std::max({times(chunks, mostPerChunk), sized, timed}); }
    };

    // Through a window of the file: a camera file's atoms lie together in its header, a small file is one
    // read. Inside an inflated header the reads come from it instead.
    bool read(std::uint64_t at, void* into, std::size_t bytes) {
        if (inflated_ != nullptr) {
            if (at > inflated_->size() || bytes > inflated_->size() - at)
                return false;
            std::memcpy(into, inflated_->data() + at, bytes);
            return true;
        }
        if (at < windowAt_ || at + bytes > windowAt_ + windowBytes_) {
            if (bytes > window_.size())
                return readFile(at, into, bytes);
            const std::size_t wanted = static_cast<std::size_t>(
                std::min<std::uint64_t>(window_.size(), size_ - std::min(at, size_)));
            if (wanted < bytes || !readFile(at, window_.data(), wanted))
                return false;
            windowAt_ = at;
            windowBytes_ = wanted;
        }
        std::memcpy(into, window_.data() + (at - windowAt_), bytes);
        return true;
    }

    bool readFile(std::uint64_t at, void* into, std::size_t bytes) const {
        auto* out = static_cast<std::uint8_t*>(into);
        while (bytes > 0) {
            const ssize_t n = ::pread(fd_, out, bytes, static_cast<off_t>(at));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            out += n;
            at += static_cast<std::uint64_t>(n);
            bytes -= static_cast<std::size_t>(n);
        }
        return true;
    }

    // The demuxer reads the atoms that follow each sample description's fixed fields with the same flat
    // table, so a sample table there is the track's as well. Where those fields end depends on the kind the
    // entry turns out to be, which only the codec tables decide: every layout it can have is walked.
    bool descriptions(std::uint64_t payload, std::uint64_t end, int depth) {
        if (!inTrack_ || end - payload < 8 || depth + 1 >= deepest)
            return true;
        std::array<std::uint8_t, 8> head{};
        if (!read(payload, head.data(), 8))
            return true;
        std::uint64_t count = big32(head.data() + 4);
        std::uint64_t at = payload + 8;
        for (; count > 0 && end - at >= 8; --count) {
            std::array<std::uint8_t, 102> entry{};
            const std::size_t have =
                static_cast<std::size_t>(std::min<std::uint64_t>(end - at, entry.size()));
            if (!read(at, entry.data(), have))
                return true;
            const std::uint64_t length = big32(entry.data());
            if (length < 8)
                return true; // the demuxer refuses the description
            const std::uint64_t stop = length > end - at ? end : at + length;
            // Sound: 28 bytes after the header, 16 or 36 more for versions 1 and 2 in a QuickTime file.
            std::vector<std::uint64_t> starts{36};
            const std::uint32_t version = big16(entry.data() + 16);
            if (version == 1)
                starts.push_back(52);
            else if (version == 2)
                starts.push_back(72);
            // Pictures: 78 bytes after the header; an indexed colour picture whose colour table id is 0 has
            // its table in the description, eight bytes a colour after eight of range.
            starts.push_back(86);
            const std::uint32_t bits = big16(entry.data() + 82);
            if (have >= 94 && big16(entry.data() + 84) == 0 && (bits & 0x20) == 0 &&
                (bits == 1 || bits == 2 || bits == 4 || bits == 8)) {
                const std::uint32_t first = big32(entry.data() + 86);
                const std::uint32_t last = big16(entry.data() + 92);
                starts.push_back(94 + (first <= last && last <= 255 ? 8 * (last - first + 1) : 0));
            }
            for (const std::uint64_t start : starts)
                if (start + 8 <= stop - at && !atoms(at + start, stop, depth + 1))
                    return false;
            at = stop;
        }
        return true;
    }

    // A compressed movie header (cmov: dcom, then cmvd with the inflated size and the zlib data) is inflated
    // and its atoms walked like the file's own.
    bool compressed(std::uint64_t payload, std::uint64_t end, int depth) {
        std::array<std::uint8_t, 24> head{};
        if (end - payload < head.size() || !read(payload, head.data(), head.size()) ||
            big32(head.data() + 4) != tag("dcom") || big32(head.data() + 16) != tag("cmvd"))
            return true; // the demuxer refuses it
        const std::uint64_t stated = big32(head.data() + 20);
        if (stated > inflatable_)
            return false;
        inflatable_ -= stated;
        std::vector<std::uint8_t> header(static_cast<std::size_t>(stated));
        z_stream stream{};
        if (inflateInit(&stream) != Z_OK)
            return true;
        stream.next_out = header.data();
        stream.avail_out = static_cast<uInt>(header.size());
        std::array<std::uint8_t, 4096> block{};
        std::uint64_t at = payload + head.size();
        int result = Z_OK;
        while (result == Z_OK) {
            if (stream.avail_in == 0) {
                const std::size_t n =
                    static_cast<std::size_t>(std::min<std::uint64_t>(end - at, block.size()));
                if (n == 0 || !read(at, block.data(), n))
                    break;
                at += n;
                stream.next_in = block.data();
                stream.avail_in = static_cast<uInt>(n);
            }
            result = inflate(&stream, Z_NO_FLUSH);
        }
        header.resize(stream.total_out);
        inflateEnd(&stream);
        // The demuxer reads nothing of a header that does not inflate whole into the stated size.
        if (result != Z_STREAM_END || depth + 1 >= deepest)
            return true;
        const std::vector<std::uint8_t>* outer = inflated_;
        inflated_ = &header;
        const bool fit = atoms(0, header.size(), depth + 1);
        inflated_ = outer;
        return fit;
    }

    void startTrack() {
        earlier_ = plus(earlier_, track_.claim());
        track_ = {};
        inTrack_ = true;
    }

    // `count` entries of `each` bytes within `room`.
    static bool fits(std::uint64_t count, std::uint64_t each, std::uint64_t room) {
        return times(count, each) <= room;
    }

    // Calls `entry` with each entry of `count` × `each` bytes from `at`, read in blocks.
    template <typename Entry>
    bool entries(std::uint64_t at, std::uint64_t count, std::size_t each, Entry entry) {
        std::vector<std::uint8_t> block(std::min<std::uint64_t>(count, 4096) * each);
        while (count > 0) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, 4096));
            if (!read(at, block.data(), n * each))
                return false;
            for (std::size_t i = 0; i < n; ++i)
                entry(block.data() + i * each);
            at += n * each;
            count -= n;
        }
        return true;
    }

    bool table(std::uint32_t type, std::uint64_t payload, std::uint64_t end) {
        // Before the first track the demuxer has no stream to give a table to and skips it.
        if (!inTrack_ && type != tag("trun"))
            return true;
        std::uint64_t headerBytes = 8; // version and flags, entry count
        switch (type) {
        case tag("stsz"):
        case tag("stz2"):
            headerBytes = 12;
            break;
        case tag("stco"):
        case tag("co64"):
        case tag("stsc"):
        case tag("stts"):
        case tag("ctts"):
        case tag("stss"):
        case tag("stps"):
        case tag("trun"):
            break;
        default:
            return true;
        }
        const std::uint64_t room = end - payload;
        std::array<std::uint8_t, 12> head{};
        if (room < headerBytes)
            return false; // not even its count fits; the demuxer would read it from the next atom
        if (!read(payload, head.data(), headerBytes))
            return true;
        const std::uint64_t count = big32(head.data() + headerBytes - 4);
        const std::uint64_t tableRoom = room - headerBytes;
        switch (type) {
        case tag("stco"):
        case tag("co64"):
            if (!fits(count, type == tag("stco") ? 4 : 8, tableRoom))
                return false;
            track_.chunks = std::max(track_.chunks, count);
            break;
        case tag("stsc"): {
            if (!fits(count, 12, tableRoom))
                return false;
            std::uint64_t largest = 0;
            if (!entries(payload + headerBytes, count, 12, [&](const std::uint8_t* e) {
                    largest = std::max<std::uint64_t>(largest, big32(e + 4));
                }))
                return true;
            track_.mostPerChunk = std::max(track_.mostPerChunk, largest);
            break;
        }
        case tag("stsz"):
            // One size for all samples states no table, only the count.
            if (big32(head.data() + 4) == 0 && !fits(count, 4, tableRoom))
                return false;
            track_.sized = std::max(track_.sized, count);
            break;
        case tag("stz2"):
            if (plus(times(count, head[7]), 7) / 8 > tableRoom)
                return false;
            track_.sized = std::max(track_.sized, count);
            break;
        case tag("stts"): {
            if (!fits(count, 8, tableRoom))
                return false;
            std::uint64_t samples = 0;
            if (!entries(payload + headerBytes, count, 8,
                         [&](const std::uint8_t* e) { samples = plus(samples, big32(e)); }))
                return true;
            track_.timed = std::max(track_.timed, samples);
            break;
        }
        case tag("ctts"):
            if (!fits(count, 8, tableRoom))
                return false;
            break;
        case tag("stss"):
        case tag("stps"):
            if (!fits(count, 4, tableRoom))
                return false;
            break;
        case tag("trun"): {
            // The flags say which of data offset and first sample's flags precede the entries, and which of
            // duration, size, flags and composition offset each entry has.
            const std::uint32_t flags = big32(head.data()) & 0xFFFFFF;
            const std::uint64_t before = (flags & 0x1 ? 4 : 0) + (flags & 0x4 ? 4 : 0);
            const std::uint64_t each = 4 * static_cast<std::uint64_t>(std::popcount(flags & 0xF00));
            if (before > tableRoom || !fits(count, each, tableRoom - before))
                return false;
            fragments_ = plus(fragments_, count);
            break;
        }
        default:
            break;
        }
        return plus(plus(earlier_, track_.claim()), fragments_) <= limit_;
    }

    int fd_;
    std::uint64_t size_;
    std::uint64_t limit_;
    std::uint64_t inflatable_;                            // bytes compressed headers may still inflate to
    std::uint64_t steps_;                                 // atom headers the walk may still read
    const std::vector<std::uint8_t>* inflated_ = nullptr; // the header being walked, if not the file
    bool inTrack_ = false;
    Track track_;
    std::uint64_t earlier_ = 0;   // the claims of the tracks before the current one
    std::uint64_t fragments_ = 0; // samples of every fragment run
    std::vector<std::uint8_t> window_;
    std::uint64_t windowAt_ = 0;
    std::size_t windowBytes_ = 0;
};

} // namespace

bool sampleTablesFit(int fd, std::int64_t size) {
    if (size <= 0)
        return true;
    Walk walk(fd, static_cast<std::uint64_t>(size));
    return walk.atoms(0, static_cast<std::uint64_t>(size), 0);
}

} // namespace Platform::Media
