// The scanner's result line as the studio reads it, against lines the scanner's own writer makes and a few
// that a broken scanner leaves.
#include "PodcastCore/Mixer/PluginScanResult.hpp"

#include "Ferrowick/ResultLine.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <gtest/gtest.h>

using namespace PodcastCore;
using PluginScanResult::ScannedClass;

namespace {

// Made by the scanner's own writer, so a change of format there that the reader does not follow
// fails here. The second class has an empty vendor and empty subcategories.
const std::string hall = Ferrowick::resultLine(nlohmann::json::array(
    {Ferrowick::scannedClass("0123456789ABCDEF0123456789ABCDEF", "Hall", "Klangwerk", "Fx|Reverb"),
     Ferrowick::scannedClass("00000000000000000000000000000002", "Verzögerung", "", "")}));

} // namespace

TEST(PluginScanResult, ReadsTheLastResultLineTheScannerWrote) {
    // An empty vendor stays an empty string, but empty subcategories are read as no value.
    const std::vector<ScannedClass> expected{
        {"0123456789ABCDEF0123456789ABCDEF", "Hall", "Klangwerk", "Fx|Reverb"},
        {"00000000000000000000000000000002", "Verzögerung", "", std::nullopt}};
    // Holds an empty list, so the count shows which line was read: 0 means this one, 2 means hall.
    const std::string last = Ferrowick::resultLine(nlohmann::json::array());
    struct Case {
        const char* name;
        std::string output;
        std::size_t classes;
    };
    // Lines may end with LF, CR, the next-line character U+0085 or the line separator U+2028. The
    // cuts by one character drop the line feed at the end of hall, so the break under test is the
    // only one between the two results.
    const Case cases[] = {
        {"alone", hall, 2},
        {"among log lines", "Ferrowick: lade\n" + hall + "fertig\r\n", 2},
        {"no final line feed", hall.substr(0, hall.size() - 1), 2},
        {"last after LF", hall + last, 0},
        {"last after CR", hall.substr(0, hall.size() - 1) + "\r" + last, 0},
        {"last after NEL", hall.substr(0, hall.size() - 1) + "\xC2\x85" + last, 0},
        {"last after LS", hall.substr(0, hall.size() - 1) + "\xE2\x80\xA8" + last, 0},
        {"last before noise", hall + last + "noise\f", 0},
        {"a result elsewhere in a line does not count", hall + "x" + last, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto classes = PluginScanResult::read(c.output);
        ASSERT_EQ(classes.size(), c.classes);
        // Comparing the contents makes sense for hall alone; the other cases expect an empty list.
        if (c.classes == 2) {
            EXPECT_EQ(classes, expected);
        }
    }
}

// Two kinds of failure are kept apart. No result line, or bytes that are not UTF-8, give the
// PodcastError with its German text, and a good line earlier in the output does not help. A line
// that is found but holds broken JSON, the wrong type or a class without vendor gives a
// DecodingError.
TEST(PluginScanResult, RefusesOutputWithoutAUsableResult) {
    const std::string none = "Plug-in-Scan liefert keine gültigen Daten.";
    for (const std::string& output :
         {std::string(), std::string("ZBVST_SCAN_RESULTS=[]\n"), std::string(" ZBVST_SCAN_RESULT=[]"),
          std::string("ZBVST_SCAN_RESULT=[\xFF]\n"), hall + "ZBVST_SCAN_RESULT=[\"\xC3\"]"}) {
        SCOPED_TRACE(output);
        try {
            PluginScanResult::read(output);
            // Reached only if read() returns, which would mean the output was accepted.
            ADD_FAILURE() << "read";
        } catch (const PodcastError& error) {
            EXPECT_EQ(error.what(), none);
        }
    }
    for (const char* output :
         {"ZBVST_SCAN_RESULT=[{\"classID\":\"A\",\"name\":\"B\"}]", "ZBVST_SCAN_RESULT={}",
          "ZBVST_SCAN_RESULT=[", "ZBVST_SCAN_RESULT=[{\"classID\":1,\"name\":\"B\",\"vendor\":\"\"}]"}) {
        SCOPED_TRACE(output);
        EXPECT_THROW(PluginScanResult::read(output), Base::JSON::DecodingError);
    }
}

// Pieces between bars are kept even when empty: three bars in "Fx||Delay|" give four tags, and an
// empty text gives one empty tag, not an empty list.
TEST(PluginScanResult, SplitsSubcategoriesIntoTags) {
    EXPECT_EQ(PluginScanResult::tags(""), std::vector<std::string>{""});
    EXPECT_EQ(PluginScanResult::tags("Fx"), std::vector<std::string>{"Fx"});
    EXPECT_EQ(PluginScanResult::tags("Fx||Delay|"), (std::vector<std::string>{"Fx", "", "Delay", ""}));
}
