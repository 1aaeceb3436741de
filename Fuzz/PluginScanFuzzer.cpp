// Reads arbitrary bytes as the plug-in scanner's output. The reader refuses with its own errors only; the
// classes it accepts, written again by the scanner's own line writer, read back equal, and their tags join
// back to the subcategories.

#include "Ferrowick/ResultLine.hpp"
#include "FuzzSupport.hpp"
#include "PodcastCore/Mixer/PluginScanResult.hpp"
#include "PodcastCore/PodcastError.hpp"

using namespace PodcastCore;

namespace {

// The scanner leaves out empty subcategories.
std::vector<PluginScanResult::ScannedClass> written(std::vector<PluginScanResult::ScannedClass> classes) {
    // A class may be read with an empty subcategories text, but its written line reads back with
    // none. The list is taken by value, so the caller's classes stay as they were read.
    for (auto& c : classes)
        if (c.subcategories && c.subcategories->empty())
            c.subcategories.reset();
    return classes;
}

std::string line(const std::vector<PluginScanResult::ScannedClass>& classes) {
    // An explicit array makes an empty class list serialise as []; a default-made json value would
    // be null.
    nlohmann::json array = nlohmann::json::array();
    for (const auto& c : classes)
        array.push_back(Ferrowick::scannedClass(c.classID, c.name, c.vendor, c.subcategories.value_or("")));
    return Ferrowick::resultLine(array);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // One class with subcategories and one without, so the seeds hold both states of the optional.
    const std::vector<PluginScanResult::ScannedClass> two{
        {"0123456789ABCDEF0123456789ABCDEF", "Hall", "Klangwerk", "Fx|Reverb"},
        {"00000000000000000000000000000002", "Verzögerung \xE2\x80\x94 lang", "", std::nullopt}};
    FuzzSupport::writeSeeds({
        {"two", line(two)},
        {"log", "Ferrowick: lade Bündel\n" + line(two) + "Ferrowick: fertig\r\n"},
        {"last-wins", line(two) + "\xC2\x85" + line({two[1]}) + "\xE2\x80\xA8noise\v"},
        {"empty", line({})},
        {"no-vendor", R"(ZBVST_SCAN_RESULT=[{"classID":"A","name":"B"}])"},
        {"broken", "ZBVST_SCAN_RESULT=[\xFF]\n"},
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<PluginScanResult::ScannedClass> classes;
    try {
        // Only this first read may refuse. The later calls stand outside the try, so an exception
        // from them leaves the function and ends the run.
        classes = PluginScanResult::read(FuzzSupport::text(data, size));
    } catch (const PodcastError&) {
        return 0;
    } catch (const Base::JSON::DecodingError&) {
        return 0;
    }
    FuzzSupport::plantedFault(classes.size() > 2, data, size);
    FuzzSupport::require(PluginScanResult::read(line(classes)) == written(classes),
                         "the scanner's line reads back different");
    for (const auto& c : classes) {
        const std::string subcategories = c.subcategories.value_or("");
        const auto tags = PluginScanResult::tags(subcategories);
        // at(0) demands at least one tag even for empty subcategories, which must give a single
        // empty tag to join back to nothing. Fx|Reverb must give Fx and Reverb, and a||b needs an
        // empty tag in the middle.
        std::string joined = tags.at(0);
        for (std::size_t i = 1; i < tags.size(); ++i)
            joined += "|" + tags[i];
        FuzzSupport::require(joined == subcategories, "the tags do not join back to the subcategories");
    }
    return 0;
}
