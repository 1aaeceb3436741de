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
        return true;
    default:
        return false;
    }
}
constexpr int deepest = 10;

class Walk {
  public:
    Walk(int fd, std::uint64_t size)
        : fd_(fd), size_(size), limit_(times(size, samplesPerByte)),
          window_(std::min<std::uint64_t>(size, 16384)) {}

    // The atoms in [begin, end); false as soon as a table or the claims overrun.
    bool atoms(std::uint64_t begin, std::uint64_t end, int depth) {
        std::uint64_t at = begin;
        while (end - at >= 8) {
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
            } else if (!table(type, at + header, stop)) {
                return false;
            }
            at = stop;
        }
        return true;
    }

  private:
    struct Track {
        std::uint64_t chunks = 0;
        std::uint64_t mostPerChunk = 0;
        std::uint64_t sized = 0; // samples the size table counts
        std::uint64_t timed = 0; // samples the time table counts
        std::uint64_t claim() const { return std::max({times(chunks, mostPerChunk), sized, timed}); }
    };

    // Through a window of the file: a camera file's atoms lie together in its header, a small file is one
    // read.
    bool read(std::uint64_t at, void* into, std::size_t bytes) {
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
            track_.chunks = count;
            break;
        case tag("stsc"): {
            if (!fits(count, 12, tableRoom))
                return false;
            std::uint64_t largest = 0;
            if (!entries(payload + headerBytes, count, 12, [&](const std::uint8_t* e) {
                    largest = std::max<std::uint64_t>(largest, big32(e + 4));
                }))
                return true;
            track_.mostPerChunk = largest;
            break;
        }
        case tag("stsz"):
            // One size for all samples states no table, only the count.
            if (big32(head.data() + 4) == 0 && !fits(count, 4, tableRoom))
                return false;
            track_.sized = count;
            break;
        case tag("stz2"):
            if (plus(times(count, head[7]), 7) / 8 > tableRoom)
                return false;
            track_.sized = count;
            break;
        case tag("stts"): {
            if (!fits(count, 8, tableRoom))
                return false;
            std::uint64_t samples = 0;
            if (!entries(payload + headerBytes, count, 8,
                         [&](const std::uint8_t* e) { samples = plus(samples, big32(e)); }))
                return true;
            track_.timed = samples;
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
