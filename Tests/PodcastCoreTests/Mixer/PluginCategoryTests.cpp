/*
 * Checks the plug-in category list and the classifier that picks categories from a plug-in's tags
 * and name. The first test ties enum values, wire names and German titles together; the second
 * feeds a table of names and tag lists to PluginCategories::classify and compares whole vectors,
 * so the order of the returned categories counts too. Nothing is shared between the tests.
 */
#include "PodcastCore/Mixer/PluginCategory.hpp"

#include <gtest/gtest.h>

using namespace PodcastCore;
using C = PluginCategory;

TEST(PluginCategory, NamesTitlesAndOrder) {
    ASSERT_EQ(allPluginCategories.size(), 9u);
    EXPECT_EQ(allPluginCategories.front(), C::eq);
    EXPECT_EQ(allPluginCategories.back(), C::other);
    // The numeric value of a category must equal its position in the array, so inserting or moving
    // one in the enum alone, or in the array alone, fails here.
    for (std::size_t i = 0; i < allPluginCategories.size(); ++i)
        EXPECT_EQ(static_cast<std::size_t>(allPluginCategories[i]), i);
    EXPECT_EQ(Base::JSON::wireName(C::restoration), "restoration");
    EXPECT_EQ(Base::JSON::fromWireName<C>("meter"), C::meter);
    // Wire names are case-sensitive: "Meter" gives an empty result and is not read as meter.
    EXPECT_FALSE(Base::JSON::fromWireName<C>("Meter"));
    EXPECT_EQ(title(C::distortion), "Sättigung / Distortion");
    EXPECT_EQ(title(C::restoration), "Restauration / Sprache");
    EXPECT_EQ(title(C::other), "Sonstige");
}

// A bare "eq" in a name counts unless letters a to z stand on both sides: "Sequencer" has s and u
// around it and falls to other, while "BandEQ" ends with it. Longer words match anywhere, so
// "Aggregate" is dynamics through "gate". A tag piece has to match as a whole, which is why
// "EQ-Filter" yields other.
TEST(PluginCategory, ClassifiesByTagPiecesAndNameSubstrings) {
    struct Case {
        const char* name;
        std::vector<std::string> tags;
        // Results do not follow word order: "Vintage Compressor EQ" expects eq before dynamics.
        std::vector<C> expected;
    } cases[] = {
        {"Channel EQ", {}, {C::eq}},
        {"BandEQ", {}, {C::eq}},
        {"Sequencer", {}, {C::other}},
        {"AUEQualizerish", {}, {C::eq}},
        {"Para-EQ2", {}, {C::eq}},
        {"M\xC3\xBC"
         "eqkit",
         {},
         {C::other}}, // "ü" is no letter a to z, but "k" follows
        {"\xC3\xBC"
         "eq",
         {},
         {C::eq}}, // ends with eq
        {"Vintage Compressor EQ", {}, {C::eq, C::dynamics}},
        {"Tape Echo Hall", {}, {C::reverb, C::delay}},
        {"Bathroom", {}, {C::reverb}},
        {"Aggregate", {}, {C::dynamics}},
        {"RVox", {}, {C::dynamics}},
        {"Vintage LA-2A", {}, {C::dynamics}},
        {"Blue 1176", {}, {C::dynamics}},
        {"CompactPad", {}, {C::dynamics}},
        {"Zauberkasten", {}, {C::other}},
        {"", {}, {C::other}},
        {"De-Esser", {}, {C::restoration}},
        {"Amp Simulator X", {}, {C::distortion}},
        {"Loudness Meter", {}, {C::meter}},
        {"Zauberkasten", {"Fx", "Reverb"}, {C::reverb}},
        {"Zauberkasten", {"Fx|Dynamics"}, {C::dynamics}},
        {"Zauberkasten", {"Fx|Delay/Echo"}, {C::delay}},
        {"Zauberkasten", {"EQ-Filter"}, {C::other}},
        {"Zauberkasten", {" Fx ; \tPitch\xC2\xA0"}, {C::modulation}}, // tab and no-break space trimmed
        {"Zauberkasten", {"Fx,\nReverb"}, {C::other}},                // line breaks stay
        {"Zauberkasten", {"FILTER", "Analyzer"}, {C::eq, C::meter}},
        {"Zauberkasten", {"Amp Simulator"}, {C::distortion}},
        {"Room Tone", {"Spatial"}, {C::reverb}},
        {"\xC3\x84qualizer", {}, {C::other}}, // "Ä" is not "e"
        {"\xC4\xB0"
         "EQ",
         {},
         {C::eq}}, // "İ" lower-cases to i + dot
    };
    for (const auto& c : cases)
        EXPECT_EQ(PluginCategories::classify(c.name, c.tags), c.expected) << c.name << " " << c.tags.size();
}
