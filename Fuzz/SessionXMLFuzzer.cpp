// Feeds arbitrary bytes to the reading of a returned exchange document. Whatever it accepts must keep the
// reader's limits: at most 10,000 operations, none with an empty name. The first operations are then
// carried out on the exchange tests' session: they either fail with a German refusal or give a valid session.
// With BRISOLETTE_FUZZ_SEEDS=DIR set, the first run writes seed files into DIR: the written document of
// the exchange tests' session, the same with operations, and near misses of the refusals.

#include "FuzzSupport.hpp"
#include "PodcastCore/Exchange/SessionXML.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCoreTests/Exchange/ExchangeFixtures.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

using namespace PodcastCore;

namespace {

void writeSeeds() {
    const std::string document = SessionXML::document(ExchangeFixtures::smallSession());
    auto withList = [&](const std::string& list) {
        std::string edited = document;
        const std::string open = "  <edit-list>\n";
        edited.insert(edited.find(open) + open.size(), list);
        return edited;
    };
    const std::string root = R"(<podcast-session schema="1" timebase="48000" fingerprint="f">)";
    FuzzSupport::writeSeeds({
        {"document.xml", document},
        {"clip-operations.xml",
         withList("    <split clip=\"" + ExchangeFixtures::id(4, 0xC1).text() +
                  "\" at=\"120000\" right-id=\"" + ExchangeFixtures::id(9, 0xC1).text() +
                  "\"/>\n    <move clip=\"" + ExchangeFixtures::id(9, 0xC1).text() +
                  "\" at=\"300000\"/>\n    <trim clip=\"" + ExchangeFixtures::id(1, 0xC1).text() +
                  "\" start=\"100\" end=\"90000\"/>\n    <camera-cut track=\"1\" at=\"200000\"/>\n    "
                  "<delete clip=\"" +
                  ExchangeFixtures::id(1, 0xC5).text() + "\"/>\n")},
        {"operations.xml",
         withList("    <split clip=\"C1000000-0000-0000-0000-000000000001\" at=\"48000\" right-id=\"R\"/>\n"
                  "    <delete-range start=\"0\" end=\"4800\" ripple=\"true\"/>\n"
                  "    <marker name=\"&lt;Teil&#10;2&gt;\" at=\"+12\"></marker>\n")},
        {"cdata.xml", withList("<![CDATA[x]]>")},
        {"nested.xml", root + "<edit-list><split><at/></split></edit-list></podcast-session>"},
        {"comment.xml", root + "<!-- <!DOCTYPE --><edit-list/></podcast-session>"},
        {"instruction.xml", root + "<edit-list><?pi x?><move/></edit-list></podcast-session>"},
    });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    writeSeeds();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const SessionXMLReading reading = SessionXML::read(FuzzSupport::text(data, size));
        FuzzSupport::require(reading.operations.size() <= SessionXML::maximumOperations,
                             "too many operations");
        for (const auto& operation : reading.operations)
            FuzzSupport::require(!operation.name.empty(), "an operation without a name");
        FuzzSupport::plantedFault(!reading.operations.empty(), data, size);
        static const Session session = ExchangeFixtures::smallSession();
        std::vector<SessionXMLOperation> first(
            reading.operations.begin(),
            reading.operations.begin() +
                static_cast<std::ptrdiff_t>(std::min<std::size_t>(reading.operations.size(), 40)));
        const auto [edited, summaries] = SessionXML::perform(first, session);
        FuzzSupport::require(summaries.size() == first.size(), "a summary per operation");
        edited.validate();
    } catch (const PodcastError&) {
        // Refusals are the expected answer to most inputs.
    }
    return 0;
}
