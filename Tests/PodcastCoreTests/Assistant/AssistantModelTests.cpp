// What the on-device model is given: the instructions byte for byte, the catalogue of 68 templates with
// its exact lookup and placeholder scan, and the prompt of one order.

#include "PodcastCore/Assistant/AssistantModelReading.hpp"

#include "Support/FixedUUID.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace PodcastCore;

TEST(AssistantModel, InstructionsAreTheSevenLines) {
    const auto text = AssistantModelReading::instructions;
    EXPECT_EQ(text.size(), 1143u);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6);
    EXPECT_NE(text.back(), '\n');
    EXPECT_TRUE(text.starts_with("Du übersetzt Aufträge für einen Podcast-Editor (Deutsch oder Englisch)"));
    EXPECT_TRUE(text.ends_with("\nAuftrag: Wie spät ist es? → count 0"));
    // Every template the examples name is in the catalogue.
    for (const char* used : {"Spur {Spur} auf {dB} dB", "Fade {Millisekunden} ms", "Projekt sichern",
                             "Spur {Spur} in {Name} umbenennen", "Ton synchronisieren",
                             "Kürze Pausen über {Sekunden} s auf {Sekunden} s", "Export {Format}"}) {
        EXPECT_NE(text.find(used), std::string_view::npos) << used;
        EXPECT_TRUE(AssistantModelTemplates::find(used)) << used;
    }
}

TEST(AssistantModel, CatalogueOrderLookupAndPlaceholders) {
    const auto& all = AssistantModelTemplates::all();
    ASSERT_EQ(all.size(), 68u);
    EXPECT_EQ(all[0], (AssistantModelTemplate{AssistantCommandID::fades, "Fade {Millisekunden} ms", "Fade"}));
    EXPECT_EQ(all[37].text, "Transkribiere Spur {Spur}");
    EXPECT_EQ(all[38],
              (AssistantModelTemplate{AssistantCommandID::split, "Schnitt am Cursor", std::nullopt}));
    EXPECT_EQ(all[67],
              (AssistantModelTemplate{AssistantCommandID::importAudio, "Audio importieren", std::nullopt}));
    // The derived ones follow the registry's order.
    std::size_t last = 0;
    for (std::size_t k = 38; k < all.size(); ++k) {
        const auto& commands = AssistantRegistry::commands();
        const auto at = static_cast<std::size_t>(
            std::find_if(commands.begin(), commands.end(), [&](const auto& s) { return s.id == all[k].id; }) -
            commands.begin());
        EXPECT_GT(at + 1, last) << all[k].text;
        last = at + 1;
        EXPECT_EQ(all[k].text, AssistantRegistry::spec(all[k].id).example);
    }
    const auto& texts = AssistantModelTemplates::texts();
    ASSERT_EQ(texts.size(), 68u);
    EXPECT_EQ(std::set<std::string>(texts.begin(), texts.end()).size(), 68u) << "every text once";
    for (std::size_t k = 0; k < all.size(); ++k)
        EXPECT_EQ(texts[k], all[k].text);

    EXPECT_TRUE(AssistantModelTemplates::find("Fade {Millisekunden} ms"));
    EXPECT_FALSE(AssistantModelTemplates::find("fade {Millisekunden} ms"));
    EXPECT_FALSE(AssistantModelTemplates::find("Fade {Millisekunden} ms "));

    using V = std::vector<std::string>;
    EXPECT_EQ(AssistantModelTemplate::placeholders("Kürze Pausen über {Sekunden} s auf {Sekunden} s"),
              (V{"Sekunden", "Sekunden"}));
    EXPECT_EQ(AssistantModelTemplate::placeholders("Export {Format} {kHz} kHz / {Bit} Bit"),
              (V{"Format", "kHz", "Bit"}));
    EXPECT_EQ(AssistantModelTemplate::placeholders("Füllwörter entfernen"), V{});
    EXPECT_EQ(AssistantModelTemplate::placeholders("a {b"), V{});
    EXPECT_EQ(AssistantModelTemplate::placeholders("{}"), V{""});
    EXPECT_EQ(AssistantModelTemplate::placeholders("{a{b} c}"), V{"a{b"});
    using K = AssistantModelTemplate::Kind;
    EXPECT_EQ(AssistantModelTemplate::kind("Spur"), K::track);
    EXPECT_EQ(AssistantModelTemplate::kind("spur"), K::number);
    EXPECT_EQ(AssistantModelTemplate::kind("Titel"), K::text);
    EXPECT_EQ(AssistantModelTemplate::kind("Zeit"), K::time);
    EXPECT_EQ(AssistantModelTemplate::kind("Format"), K::word);
}

TEST(AssistantModel, PromptNamesTracksCamerasAndTheOrder) {
    AssistantContext c;
    c.tracks = {{TestSupport::fixedID(1), "Moderator"}, {TestSupport::fixedID(2), "Gast"}};
    EXPECT_EQ(AssistantModelReading::prompt("  Mach die Musik leiser ", c),
              "Audiospuren: 1 „Moderator“, 2 „Gast“.\nAuftrag: Mach die Musik leiser");
    c.cameras = {{4, "Video 1", true}, {7, "Totale", false}};
    EXPECT_EQ(AssistantModelReading::prompt("Fade\n", c),
              "Audiospuren: 1 „Moderator“, 2 „Gast“.\nKameras: 4 „Video 1“, 7 „Totale“.\nAuftrag: Fade");
    EXPECT_EQ(AssistantModelReading::prompt("x", AssistantContext{}), "Audiospuren: keine.\nAuftrag: x");
}
