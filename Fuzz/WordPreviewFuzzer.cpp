// Feeds arbitrary bytes to the reading of a returned Word edit file, against the session the word-editing
// tests export from, so that inputs close to a real edit file reach the manifest and the cut plan.
// With BRISOLETTE_FUZZ_SEEDS=DIR set, the first run writes seed files into DIR: the exported edit file and
// variants with a removed word, a struck word and comments.

#include "FuzzSupport.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Transcript/TranscriptWordExport.hpp"
#include "PodcastCore/Transcript/TranscriptWordImport.hpp"
#include "PodcastCore/Transcript/WordXML.hpp"
#include "PodcastCore/Transcript/WordZIP.hpp"
#include "PodcastCoreTests/Transcript/WordDocumentFixtures.hpp"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using namespace PodcastCore;

namespace {

const Session& session() {
    static const Session s = WordDocumentFixtures::wordStudio().session;
    return s;
}

void writeSeeds(const std::string& folder) {
    const std::string docx =
        TranscriptWordExport::document(session(), std::nullopt, Base::Date::fromUnix(0), true);
    std::map<std::string, std::string> seeds{{"export.docx", docx}};
    auto parts = WordZIP::read(docx);
    const std::string document = parts.at("word/document.xml");
    const std::string open = "<w:sdt><w:sdtPr><w:alias w:val=\"Audiowort\"/>";
    const auto first = document.find(open);
    const auto end = document.find("</w:sdt>", first) + 8;
    auto repacked = [&](const std::string& changed, const std::string& comments) {
        std::vector<std::pair<std::string, std::string>> entries;
        for (const auto& [name, data] : parts)
            entries.emplace_back(name, name == "word/document.xml" ? changed : data);
        if (!comments.empty())
            entries.emplace_back("word/comments.xml", comments);
        return WordZIP::encode(entries);
    };
    seeds["removed.docx"] = repacked(document.substr(0, first) + document.substr(end), "");
    std::string struck = document;
    const auto text = struck.find("<w:t", first);
    struck.replace(text, 4, "<w:del w:id=\"9\" w:author=\"K\"><w:r><w:delText");
    seeds["struck.docx"] = repacked(struck, ""); // not well-formed on purpose: a parse error path
    std::string commented = document;
    commented.insert(end, "<w:commentRangeEnd w:id=\"1\"/><w:r><w:commentReference w:id=\"1\"/></w:r>");
    commented.insert(first, "<w:commentRangeStart w:id=\"1\"/>");
    seeds["commented.docx"] = repacked(
        commented, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:comments xmlns:w=\"" +
                       std::string(WordXML::mainNamespace) +
                       "\"><w:comment w:id=\"1\" w:author=\"Kundin\"><w:p><w:r><w:t>kürzen</w:t></w:r></w:p>"
                       "</w:comment></w:comments>");
    for (const auto& [name, bytes] : seeds)
        std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* folder = std::getenv("BRISOLETTE_FUZZ_SEEDS"))
        writeSeeds(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto plan = TranscriptWordImport::previewData(
            std::string_view(reinterpret_cast<const char*>(data), size), session());
        (void)plan;
    } catch (const PodcastError& error) {
        FuzzSupport::plantedFault(std::string_view(error.what()) == "DOCX-Prüfsumme stimmt nicht.", data, size);
        // Refusals are the expected answer to most inputs.
    }
    return 0;
}
