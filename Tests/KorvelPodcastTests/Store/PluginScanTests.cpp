/*
 * Drives the store's plug-in scan with a real scanner program on a temporary folder of bundles,
 * and checks the catalog merge on its own. A scan reports through two callbacks: progress steps
 * pile up in the fixture, and one final bool ends the wait. Each scan test first puts a scanner
 * path into the environment, then makes the store from it and starts the scan. A refusal can be
 * checked straight after the call, while a running scan needs the event loop pumped until the
 * result is there.
 */
#include "KorvelPodcast/Engine/PluginCatalog.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcastTests/Engine/PluginFixtures.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace KorvelPodcast;
using AppTest::StoreTest;

namespace {

struct Step {
    double fraction;
    std::string text;
};

// All VST3 entries share one bundle path, so the class ID alone tells two of them apart. Audio
// units get an empty path.
PluginDescriptor entry(std::string name, std::string classID,
                       PodcastCore::PluginFormat format = PodcastCore::PluginFormat::vst3) {
    PluginDescriptor d;
    d.format = format;
    d.bundlePath = format == PodcastCore::PluginFormat::vst3 ? "/x/A.vst3" : "";
    d.classID = std::move(classID);
    d.name = std::move(name);
    return d;
}

} // namespace

class PluginScanTest : public StoreTest {
  protected:
    TestSupport::TempFolder root{"vst3"};
    std::vector<Step> steps;
    // Empty until the completion callback ran, which keeps "still running" apart from "ended with
    // false".
    std::optional<bool> result;

    void start(StudioStore& s) {
        s.scanAllPlugins(
            [this](double f, const std::string& t) {
                steps.push_back({f, t});
            },
            [this](bool r) { result = r; });
    }
};

TEST_F(PluginScanTest, MissingScannerRefusesWithoutTouchingTheCatalog) {
    auto env = environment();
    // Nothing was put into the temporary folder, so this path names no file.
    env.pluginScanner = root / "Ferrowick";
    auto& s = makeStore(std::move(env));
    s.setPluginCatalog({entry("Alt", "1")});
    start(s);
    // Checked without pumping the event loop: a refusal must call the completion before
    // scanAllPlugins returns.
    ASSERT_EQ(result, false);
    EXPECT_TRUE(steps.empty());
    EXPECT_FALSE(s.isScanningPlugins());
    EXPECT_EQ(studioStatus(s).status(),
              "Plug-in-Scanner fehlt. App mit dem aktuellen Buildskript erstellen.");
    EXPECT_EQ(s.pluginCatalog().size(), 1u);
    EXPECT_EQ(s.pluginScanStatus(), std::nullopt);
}

TEST_F(PluginScanTest, ScansEachBundleWithTheRealScannerAndCountsFailures) {
    auto env = environment();
    env.pluginScanner = std::string(BRISOLETTE_BIN_DIR) + "/Ferrowick";
    env.pluginRoots = std::vector<std::string>{root.path};
    auto& s = makeStore(std::move(env));
    std::filesystem::create_directory(root / "B");
    std::filesystem::create_directory_symlink(PluginTest::testBundle(), root / "B/BrisoletteTestFx.vst3");
    // Empty folders with the bundle suffix are listed as bundles but cannot be read. Their names
    // surround the working one, so the steps also show the order.
    for (const char* bad : {"A-Leer.vst3", "C-Leer.vst3", "D-Leer.vst3"})
        std::filesystem::create_directory(root / bad);
    // This entry's path is outside the scanned root. The check that all paths are the test
    // bundle's fails if a finished scan keeps it.
    s.setPluginCatalog({entry("Verschwunden", "1")});

    start(s);
    EXPECT_TRUE(s.isScanningPlugins());
    // A second scan is refused while this one runs; the rescan does nothing.
    std::optional<bool> second;
    s.scanAllPlugins({}, [&](bool r) { second = r; });
    EXPECT_EQ(second, false);
    s.scanPlugins();
    ASSERT_TRUE(AppTest::runUntil([&] { return result.has_value(); }, std::chrono::seconds(30)));
    // Three unreadable bundles do not make the scan a failure.
    EXPECT_TRUE(*result);
    EXPECT_FALSE(s.isScanningPlugins());

    ASSERT_EQ(steps.size(), 7u);
    EXPECT_EQ(steps[0].fraction, 0);
    EXPECT_EQ(steps[0].text, "AU- und VST3-Bibliotheken suchen …");
    EXPECT_EQ(steps[1].fraction, 0.05);
    EXPECT_EQ(steps[1].text, "0 Audio Units registriert · 4 VST3-Bundles prüfen …");
    // The bundles share the span from 0.05 to 1 evenly: 0.95 / 4 = 0.2375 each, so the third
    // starts at 0.05 + 2 · 0.2375 = 0.525.
    const double fractions[] = {0.05, 0.2875, 0.525, 0.7625};
    const char* names[] = {"A-Leer.vst3", "BrisoletteTestFx.vst3", "C-Leer.vst3", "D-Leer.vst3"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(steps[2 + i].fraction, fractions[i]);
        EXPECT_EQ(steps[2 + i].text, "Plug-ins prüfen " + std::to_string(i + 1) + "/4 · " + names[i]);
    }
    EXPECT_EQ(steps[6].fraction, 1);
    const std::string found = std::to_string(s.pluginCatalog().size());
    EXPECT_EQ(steps[6].text, found + " VST3-/AU-Effekte gefunden · 3 Bundles nicht lesbar.");
    EXPECT_EQ(s.pluginScanStatus(), steps[6].text);

    ASSERT_FALSE(s.pluginCatalog().empty());
    bool gain = false;
    for (const auto& d : s.pluginCatalog()) {
        EXPECT_EQ(d.bundlePath, root / "B/BrisoletteTestFx.vst3");
        gain |= d.classID == TestEffects::classID(TestEffects::gain);
    }
    EXPECT_TRUE(gain);
}

TEST_F(PluginScanTest, NoBundlesGoesFromTheListingToTheResult) {
    auto env = environment();
    env.pluginScanner = std::string(BRISOLETTE_BIN_DIR) + "/Ferrowick";
    env.pluginRoots = std::vector<std::string>{root / "missing"};
    auto& s = makeStore(std::move(env));
    start(s);
    ASSERT_TRUE(AppTest::runUntil([&] { return result.has_value(); }, std::chrono::seconds(10)));
    // Listing, count and result: with no bundle there is no step in between, and the missing root
    // adds no note about unreadable bundles.
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[2].text, "0 VST3-/AU-Effekte gefunden.");
    EXPECT_EQ(s.pluginScanStatus(), "0 VST3-/AU-Effekte gefunden.");
}

TEST_F(PluginScanTest, MergeKeepsOneEntryPerIdentitySortedByName) {
    auto& s = makeStore();
    s.mergePluginCatalog({entry("Beta", "1"), entry("alpha", "2")});
    auto replaced = entry("Gamma", "1");
    // Class ID "3" comes twice in one batch, and the later entry wins. The expected order ignores
    // case, since a byte order would put "Beta" before "alpha".
    s.mergePluginCatalog({replaced, entry("Beta", "3"), entry("delta", "3"),
                          entry("Beta", "K", PodcastCore::PluginFormat::audioUnit)});
    std::vector<std::string> names, ids;
    for (const auto& d : s.pluginCatalog()) {
        names.push_back(d.name);
        ids.push_back(d.classID);
    }
    // "1" is now Gamma, "3" is the later delta; the AU named Beta stays beside nothing of its name.
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Beta", "delta", "Gamma"}));
    EXPECT_EQ(ids, (std::vector<std::string>{"2", "K", "3", "1"}));
}
