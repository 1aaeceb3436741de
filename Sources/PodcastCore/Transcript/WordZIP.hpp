#pragma once

// The ZIP container of Word documents: a plain writer of stored members and a strict reader for files
// that come back from customers. Pure functions; any thread.
//
// The writer (WordZIP.cpp) writes stored members with a bit-wise CRC-32; WordRoundtrip.cpp holds the manifest
// snapshot and check. The reader (WordZIPReader.cpp) takes signed 64-bit offsets and checks every limit before
// anything is inflated; inflation and the member CRC go through DocumentArchive's ZBDocumentInflate/ZBDocumentCRC32.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace PodcastCore::WordZIP {

// Stored members in the given order, no extra fields or comments. Throws PodcastError
// "Word-Dokument ist zu groß." for a name over 65,535 bytes, data or an archive reaching 4 GiB, or
// more than 65,535 entries.
std::string encode(const std::vector<std::pair<std::string, std::string>>& parts);

// The extracted members of a DOCX: "word/document.xml" (always), "word/comments.xml" and the
// "customXml/….xml" parts. Throws PodcastError naming the first problem found.
std::map<std::string, std::string> read(std::string_view bytes);

// The CRC-32 of ZIP computed bit by bit, as the writer uses it.
std::uint32_t crc32(std::string_view data);

} // namespace PodcastCore::WordZIP
