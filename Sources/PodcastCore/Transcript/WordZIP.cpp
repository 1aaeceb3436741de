/*
 * Builds a ZIP archive in memory in one pass over the parts. Each member's header and raw data go
 * to one buffer, while its directory entry is collected in a second one that is appended once the
 * last member is written. Both records of a member use the same CRC, size and offset from the top
 * of the loop, so they agree. The timestamp is fixed, so equal parts in equal order give equal
 * bytes.
 */
#include "PodcastCore/Transcript/WordZIP.hpp"

#include "PodcastCore/PodcastError.hpp"

namespace PodcastCore::WordZIP {

namespace {

constexpr std::uint64_t fourGiB = 4294967296ULL;
// The field packs (year - 1980) << 9, month << 5 and day: 0 + 32 + 1 = 33.
constexpr std::uint16_t dosDate1980 = 33; // 1 January 1980
constexpr std::uint16_t utf8Names = 0x0800;
constexpr std::uint16_t version20 = 20;

// Low byte first, as ZIP stores its numbers: 0x0800 becomes 00 08.
void put16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

[[noreturn]] void tooLarge() {
    throw PodcastError("Word-Dokument ist zu groß.");
}

} // namespace

std::uint32_t crc32(std::string_view data) {
    // The register starts with all bits set and is inverted at the end, so empty data gives 0.
    std::uint32_t reg = 0xFFFFFFFFu;
    for (unsigned char byte : data) {
        reg ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 1u) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
    }
    return ~reg;
}

std::string encode(const std::vector<std::pair<std::string, std::string>>& parts) {
    // The end record counts entries in 16 bits; more would be written wrong, so they are refused.
    if (parts.size() > 0xFFFF)
        tooLarge();
    std::string archive;
    std::string directory;
    for (const auto& [name, data] : parts) {
        // Taken before the header is appended, because the directory entry must point at the
        // header's first byte.
        std::uint64_t offset = archive.size();
        // Checked before the casts below, which would otherwise cut a larger value down silently.
        if (name.size() > 0xFFFF || data.size() >= fourGiB || offset >= fourGiB)
            tooLarge();
        std::uint32_t crc = crc32(data);
        auto size = static_cast<std::uint32_t>(data.size());

        put32(archive, 0x04034B50);
        put16(archive, version20);
        put16(archive, utf8Names);
        put16(archive, 0); // stored
        put16(archive, 0); // 00:00:00
        put16(archive, dosDate1980);
        put32(archive, crc);
        put32(archive, size);
        put32(archive, size);
        put16(archive, static_cast<std::uint16_t>(name.size()));
        put16(archive, 0);
        archive += name;
        archive += data;

        put32(directory, 0x02014B50);
        put16(directory, version20);
        put16(directory, version20);
        put16(directory, utf8Names);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, dosDate1980);
        put32(directory, crc);
        put32(directory, size);
        put32(directory, size);
        put16(directory, static_cast<std::uint16_t>(name.size()));
        put16(directory, 0); // extra
        put16(directory, 0); // comment
        put16(directory, 0); // disk
        put16(directory, 0); // internal attributes
        put32(directory, 0); // external attributes
        put32(directory, static_cast<std::uint32_t>(offset));
        directory += name;
    }
    std::uint64_t directoryOffset = archive.size();
    // A directory at or past 4 GiB cannot be addressed in the end record.
    if (directoryOffset >= fourGiB || directory.size() >= fourGiB)
        tooLarge();
    archive += directory;
    put32(archive, 0x06054B50);
    put16(archive, 0);
    put16(archive, 0);
    // Entries on this disk, then entries in total; the reader refuses the archive if the two
    // differ.
    put16(archive, static_cast<std::uint16_t>(parts.size()));
    put16(archive, static_cast<std::uint16_t>(parts.size()));
    put32(archive, static_cast<std::uint32_t>(directory.size()));
    put32(archive, static_cast<std::uint32_t>(directoryOffset));
    put16(archive, 0);
    return archive;
}

} // namespace PodcastCore::WordZIP
