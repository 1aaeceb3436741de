/*
 * Works from the back of the file: the end record gives the directory, each directory entry gives
 * a local header, and that header gives the position of the data. Input does the byte access and
 * refuses ranges outside the file, so offsets taken from the file cannot lead to a read past its
 * end. Every entry passes the name, size and header checks, but the data is unpacked and its
 * checksum compared just for the members that extracted() accepts. The first problem throws, so a
 * caller never gets a partial map.
 */
#include "PodcastCore/Transcript/WordZIP.hpp"

#include "Base/Unicode.hpp"
#include "DocumentArchive/DocumentArchive.h"
#include "PodcastCore/PodcastError.hpp"

#include <set>

namespace PodcastCore::WordZIP {

namespace {

// All positions and differences are signed 64-bit: an offset below 30 must not wrap into a large one.
constexpr std::int64_t maxFile = 134217728;
constexpr std::int64_t endRecordSize = 22;
// The 22 bytes of the end record plus the longest comment its 16-bit length allows: 22 + 65,535 =
// 65,557.
constexpr std::int64_t endSearchWindow = 65557;
constexpr std::int64_t maxEntries = 4096;
constexpr std::int64_t maxCompressed = 134217728;
// 64 MiB, which also bounds the buffer that is allocated for a member before it is inflated.
constexpr std::int64_t maxUncompressed = 67108864;
// Sums the declared sizes of all entries, including those that are not extracted.
constexpr std::int64_t maxDeclaredTotal = 134217728;

[[noreturn]] void fail(const char* message) {
    throw PodcastError(message);
}

// Only views the bytes; the caller's buffer must outlive it and the slices taken from it.
struct Input {
    std::string_view bytes;

    std::int64_t size() const { return static_cast<std::int64_t>(bytes.size()); }

    std::int64_t number(std::int64_t position, int width) const {
        // With fewer bytes than width the right side is negative, so every position is refused.
        if (position < 0 || width < 1 || width > 4 || position > size() - width)
            fail("DOCX-ZIP ist beschädigt.");
        std::uint32_t value = 0;
        // Runs from the highest byte down, since ZIP stores the lowest first: 50 4B 01 02 gives
        // 0x02014B50.
        for (int i = width - 1; i >= 0; --i)
            value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(position + i)]);
        return value;
    }

    std::string_view slice(std::int64_t position, std::int64_t length) const {
        // Compares the length with what is left after the position, so no sum can overflow.
        if (position < 0 || length < 0 || position > size() || length > size() - position)
            fail("DOCX-ZIP ist beschädigt.");
        return bytes.substr(static_cast<std::size_t>(position), static_cast<std::size_t>(length));
    }
};

bool extracted(std::string_view name) {
    return name == "word/document.xml" || name == "word/comments.xml" ||
           (name.starts_with("customXml/") && name.ends_with(".xml"));
}

// Compares whole path components: "a/../b" climbs, "a..b/c" does not.
bool climbs(std::string_view name) {
    std::size_t begin = 0;
    while (begin <= name.size()) {
        std::size_t end = name.find('/', begin);
        if (end == std::string_view::npos)
            end = name.size();
        if (name.substr(begin, end - begin) == "..")
            return true;
        begin = end + 1;
    }
    return false;
}

} // namespace

std::map<std::string, std::string> read(std::string_view bytes) {
    Input in{bytes};
    const std::int64_t n = in.size();
    if (n < endRecordSize || n > maxFile)
        fail("DOCX-Datei ist leer oder zu groß.");

    std::int64_t f = -1;
    // Searches from the last possible position backwards. A signature counts only if its comment
    // length ends exactly at the end of the file, so the same four bytes inside a comment are
    // normally passed over.
    for (std::int64_t p = n - endRecordSize; p >= std::max<std::int64_t>(0, n - endSearchWindow); --p) {
        if (in.number(p, 4) == 0x06054B50 && p + endRecordSize + in.number(p + 20, 2) == n) {
            f = p;
            break;
        }
    }
    if (f < 0)
        fail("DOCX-ZIP-Verzeichnis fehlt oder ist mehrteilig.");
    // Both disk numbers must be 0 and the two entry counts equal, which means a single-volume
    // archive.
    if (in.number(f + 4, 2) != 0 || in.number(f + 6, 2) != 0 || in.number(f + 8, 2) != in.number(f + 10, 2))
        fail("DOCX-ZIP-Verzeichnis fehlt oder ist mehrteilig.");

    const std::int64_t entries = in.number(f + 10, 2);
    const std::int64_t d0 = in.number(f + 16, 4);
    const std::int64_t directorySize = in.number(f + 12, 4);
    // The directory has to end where the end record begins: with d0 = 1000 and a size of 200, f
    // must be 1200.
    if (entries < 1 || entries > maxEntries || d0 > f || directorySize != f - d0)
        fail("Ungültiges DOCX-ZIP-Verzeichnis.");

    std::map<std::string, std::string> result;
    // Holds views into the input, which stays alive for the whole call.
    std::set<std::string_view> seen;
    std::int64_t total = 0;
    std::int64_t e = d0;
    for (std::int64_t i = 0; i < entries; ++i) {
        if (e + 46 > f || in.number(e, 4) != 0x02014B50)
            fail("DOCX-Verzeichniseintrag ist beschädigt.");
        const std::int64_t flags = in.number(e + 8, 2);
        const std::int64_t method = in.number(e + 10, 2);
        const std::uint32_t crc = static_cast<std::uint32_t>(in.number(e + 16, 4));
        const std::int64_t compressed = in.number(e + 20, 4);
        const std::int64_t uncompressed = in.number(e + 24, 4);
        const std::int64_t nameLength = in.number(e + 28, 2);
        const std::int64_t extraLength = in.number(e + 30, 2);
        const std::int64_t commentLength = in.number(e + 32, 2);
        const std::int64_t local = in.number(e + 42, 4);
        const std::int64_t next = e + 46 + nameLength + extraLength + commentLength;

        constexpr const char* badEntry = "DOCX enthält ungültige oder doppelte ZIP-Einträge.";
        // Flag bit 0 marks encryption; method 0 is stored and 8 is deflate.
        if (next > f || nameLength == 0 || (flags & 1) != 0 || (method != 0 && method != 8) ||
            compressed > maxCompressed || uncompressed > maxUncompressed)
            fail(badEntry);
        std::string_view name = in.slice(e + 46, nameLength);
        // The insert comes last, so a name is recorded only after its form was accepted; a failed
        // insert means a duplicate.
        if (!Base::Unicode::isValidUTF8(name) || name.front() == '/' ||
            name.find('\\') != std::string_view::npos || climbs(name) || !seen.insert(name).second)
            fail(badEntry);
        // The 30 fixed bytes of the local header must lie before the directory. If d0 is below 30
        // the limit is negative and every offset is refused.
        if (local > d0 - 30 || in.number(local, 4) != 0x04034B50 || in.number(local + 8, 2) != method ||
            (in.number(local + 6, 2) & 1) != 0)
            fail(badEntry);

        // The extra field may differ in length between the two headers, so the data position is
        // worked out from the local one. The name must match byte for byte.
        const std::int64_t localNameLength = in.number(local + 26, 2);
        const std::int64_t localExtraLength = in.number(local + 28, 2);
        const std::int64_t p = local + 30 + localNameLength + localExtraLength;
        if (p > d0 || d0 - p < compressed || localNameLength != nameLength ||
            in.slice(local + 30, localNameLength) != name)
            fail("DOCX-ZIP-Längen stimmen nicht überein.");

        // Checked in every round, before the buffer for this member is allocated.
        total += uncompressed;
        if (total > maxDeclaredTotal)
            fail("Entpackte DOCX-Datei ist zu groß.");

        if (extracted(name)) {
            std::string_view packed = in.slice(p, compressed);
            std::string data;
            if (method == 0) {
                if (compressed != uncompressed)
                    fail("DOCX-ZIP-Länge ist ungültig.");
                data.assign(packed);
            } else {
                // The output buffer gets exactly the declared size, which was limited above.
                data.resize(static_cast<std::size_t>(uncompressed));
                if (ZBDocumentInflate(packed.data(), packed.size(), data.data(), data.size()) != 1)
                    fail("DOCX-Daten konnten nicht entpackt werden.");
            }
            if (ZBDocumentCRC32(data.data(), data.size()) != crc)
                fail("DOCX-Prüfsumme stimmt nicht.");
            result.emplace(std::string(name), std::move(data));
        }
        e = next;
    }
    // The walk must end exactly at the end record, so no bytes may remain behind the last counted
    // entry.
    if (e != f || !result.contains("word/document.xml"))
        fail("Kein Word-Dokument enthalten.");
    return result;
}

} // namespace PodcastCore::WordZIP
