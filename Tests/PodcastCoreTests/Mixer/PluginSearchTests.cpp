/*
 * Fixes three rules for finding and choosing plug-ins: whether a name fits a typed query, whether
 * two entries are the same plug-in in different formats, and which file URLs can be picked. Each
 * is tested with a table of plain strings, so no plug-in or file has to exist.
 */
#include "PodcastCore/Mixer/PluginSearch.hpp"

#include <gtest/gtest.h>

using namespace PodcastCore;

// The query is split at white space, including no-break and em spaces, and each token must occur
// somewhere in the name, in any order: "comp vin" finds "Vintage Comp". The name keeps its spaces,
// so "vintagecomp" does not. A query without tokens matches any name.
TEST(PluginNameSearch, FoldsCaseAndDiacriticsAndNeedsEveryToken) {
    struct Case {
        const char* name;
        const char* query;
        bool matches;
    } cases[] = {
        {"Kompressor", "  KOMP\t", true},
        {"\xC3\x89qualiseur", "equal", true},
        {"Equaliseur", "\xC3\x89QUAL", true},
        {"Cafe\xCC\x81 Hall", "caf\xC3\xA9", true}, // combining accent in the name
        {"Stra\xC3\x9F"
         "enhall",
         "STRASSE", true},                            // ß folds to ss
        {"\xC4\xB0stanbul Reverb", "istanbul", true}, // İ: the dot above is a mark
        {"Vintage Comp", "comp vin", true},
        {"Vintage Comp", "comp\xC2\xA0vin", true},       // a no-break space separates tokens
        {"Vintage Comp", "comp\xE2\x80\x83vin\n", true}, // em space, line break
        {"Vintage Comp", "comp tape", false},
        {"Vintage Comp", "", true},
        {"Vintage Comp", " \t\n", true},
        {"", "a", false},
        {"Vintage Comp", "vintagecomp", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PluginNameSearch::matches(c.name, c.query), c.matches) << c.name << " / " << c.query;
}

// The key drops format words, accents, spaces and symbols, so that the VST3 and AU editions of a
// plug-in meet at "spaceecho". Format words go only when they stand alone: "Spaceau" keeps its
// ending.
TEST(PluginVariants, KeysWithoutFormatWordsAndMatchingVendors) {
    struct KeyCase {
        const char* text;
        const char* key;
    } keys[] = {
        {"Space Echo (VST3)", "spaceecho"},
        {"Space Echo AU", "spaceecho"},
        {"space-echo", "spaceecho"},
        {"Spaceau", "spaceau"},
        {"Audio Unit Reverb", "reverb"},
        {"AU", ""},
        {"vst3", ""},
        {"\xC3\x89"
         "cho 2 \xE2\x84\xA2",
         "echo2"}, // accent removed, symbol dropped
        {"Gro\xC3\x9F"
         "raum",
         "grossraum"},
        {"\xE6\xB7\xB7\xE9\x9F\xBF", "\xE6\xB7\xB7\xE9\x9F\xBF"}, // letters of any script stay
        {"Hall\xC2\xA0"
         "au",
         "hall"},
    };
    for (const auto& c : keys)
        EXPECT_EQ(PluginVariants::key(c.text), c.key) << c.text;

    EXPECT_TRUE(PluginVariants::matches("Space Echo (VST3)", "Acme", "Space Echo AU", ""));
    // An unknown vendor on either side does not prevent a match. Two known vendors must agree
    // apart from case, and "Acme" is not enough for "Acme Audio".
    EXPECT_TRUE(PluginVariants::matches("Space Echo", "", "space echo", "Acme"));
    EXPECT_TRUE(PluginVariants::matches("Space Echo", "ACME", "Space Echo", "acme"));
    EXPECT_FALSE(PluginVariants::matches("Space Echo", "Acme", "Space Echo", "Acme Audio"));
    EXPECT_FALSE(PluginVariants::matches("Space Echo", "Acme", "Space Hall", "Acme"));
    // Names that reduce to an empty key never match, or else all entries named just after a format
    // would count as one plug-in.
    EXPECT_FALSE(PluginVariants::matches("AU", "", "AU", ""));
    EXPECT_FALSE(PluginVariants::matches("", "", "", ""));
}

// The extension decides, in any case and whatever the two flags say; a query or fragment behind
// the path is ignored. Other than that, plain folders are enabled, but not packages such as
// "Programm.app". Both rules need a file URL, so web addresses and bare paths fail.
TEST(PluginBundleSelection, VST3BundlesAndPlainFoldersAreEnabled) {
    struct Case {
        const char* url;
        bool isDirectory, isPackage;
        // vst3 is the answer from the URL alone, enabled the one that also weighs the flags. They
        // differ for plain folders, which are enabled without being a plug-in.
        bool vst3, enabled;
    } cases[] = {
        {"file:///usr/lib/vst3/Hall.vst3/", true, true, true, true},
        {"file:///home/a/.vst3/Hall.VST3", true, true, true, true},
        {"file:///home/a/Hall%20Neu.Vst3", false, false, true, true},
        {"FILE://localhost/tmp/Hall.vst3", true, true, true, true},
        {"file:///home/a/Plugins/", true, false, false, true},
        {"file:///usr/share/Programm.app/", true, true, false, false},
        {"file:///home/a/readme.txt", false, false, false, false},
        {"file:///home/a/.vst3", true, false, false, true}, // a hidden folder, no extension
        {"file:///home/a/Hall.vst3x", false, false, false, false},
        {"https://example.org/Hall.vst3", false, false, false, false},
        {"https://example.org/plugins/", true, false, false, false},
        {"/usr/lib/vst3/Hall.vst3", true, true, false, false}, // a bare path is no file URL
        {"file:///tmp/Hall.vst3?x=1#y", false, false, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PluginBundleSelection::isVST3(c.url), c.vst3) << c.url;
        EXPECT_EQ(PluginBundleSelection::shouldEnable(c.url, c.isDirectory, c.isPackage), c.enabled) << c.url;
    }
}
