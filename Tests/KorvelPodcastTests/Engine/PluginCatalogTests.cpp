/*
 * Runs plug-in scans with small shell scripts in the scanner's place, and once with the built
 * Ferrowick, then checks the descriptors or the error text that come back. ScanFolder points
 * TMPDIR at an empty folder before a scan starts, so the tests can end by counting zero entries
 * there. scanError turns the outcome of a scan into one string, which lets a table of failures be
 * compared in a loop. The remaining tests cover the descriptor's identity and JSON form, and the
 * search for bundles, which is held against the output of the find command.
 */
#include "KorvelPodcast/Engine/PluginCatalog.hpp"

#include "Base/JSONCoding.hpp"
#include "KorvelPodcastTests/Engine/PluginFixtures.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "Support/CommandOutput.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"
#include "VSTHost/VSTHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <unordered_set>

using namespace KorvelPodcast;
using PodcastCore::PodcastError;
using TestSupport::TempFolder;

namespace {

// Counts direct children only, files and folders alike. A missing folder makes directory_iterator
// throw, so the test fails instead of reporting zero.
std::size_t entries(const std::string& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(folder))
        ++n;
    return n;
}

// Scans run with TMPDIR in a folder of their own, so leftover output files show.
struct ScanFolder {
    // Has to stay declared before temporary, whose initializer uses it; members are initialized in
    // declaration order.
    TempFolder folder{"catalog"};
    std::string temporary = folder / "tmp";
    std::string previous;
    ScanFolder() {
        std::filesystem::create_directory(temporary);
        if (const char* t = std::getenv("TMPDIR"))
            previous = t;
        ::setenv("TMPDIR", temporary.c_str(), 1);
    }
    // An empty previous means TMPDIR was unset or empty. Both end as unset, so an originally empty
    // value is not put back exactly.
    ~ScanFolder() {
        if (previous.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", previous.c_str(), 1);
    }
    // The body goes into the script unquoted, so callers do their own shell quoting. Using a name
    // twice in one scope replaces the earlier script.
    std::string scanner(const std::string& name, const std::string& body) {
        std::string path = folder / name;
        TestSupport::writeFile(path, "#!/bin/sh\n" + body + "\n");
        ::chmod(path.c_str(), 0755);
        return path;
    }
};

// A PodcastError comes back as its bare message, any other std::exception with the prefix "other:
// ", and a successful scan as "(kein Fehler)". Handlers are tried in order, so the specific one
// has to stay first.
std::string scanError(const std::string& bundle, const std::string& scanner, double timeout = 15) {
    try {
        PluginCatalog::scan(bundle, scanner, timeout);
    } catch (const PodcastError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return std::string("other: ") + e.what();
    }
    return "(kein Fehler)";
}

} // namespace

TEST(PluginDescriptor, IdentityJSONAndHash) {
    PluginDescriptor vst{PodcastCore::PluginFormat::vst3,
                         std::nullopt,
                         "/usr/lib/vst3/A.vst3",
                         std::string(32, 'A'),
                         "Comp",
                         "Zam",
                         {"Fx", "Dynamics"}};
    // The identity is format, bundle path and class ID joined with '#'. An Audio Unit has an empty
    // path, so its two separators stand side by side in the check below.
    EXPECT_EQ(vst.id(), "vst3#/usr/lib/vst3/A.vst3#" + std::string(32, 'A'));
    auto au = PluginTest::auInsert(1);
    PluginDescriptor unit{
        PodcastCore::PluginFormat::audioUnit, au.audioUnit, "", au.classID, "Hall", "Test", {}};
    EXPECT_EQ(unit.id(), "audioUnit##" + au.audioUnit->key());

    for (const auto& d : {vst, unit}) {
        auto text = Base::JSON::encodeText(d, false);
        EXPECT_EQ(Base::JSON::decodeText<PluginDescriptor>(text), d);
    }
    // An empty optional is left out of the JSON, not written as null. The next check shows that an
    // explicit null is still accepted when reading.
    EXPECT_EQ(Base::JSON::encodeText(vst, false).find("audioUnit\""), std::string::npos);
    auto withNull = Base::JSON::decodeText<PluginDescriptor>(
        R"({"format":"vst3","audioUnit":null,"bundlePath":"/b.vst3","classID":"x","name":"n","vendor":"v","tags":[]})");
    EXPECT_FALSE(withNull.audioUnit);
    // vendor and tags are missing here, and decoding throws instead of filling in defaults. A
    // missing audioUnit alone is fine, as the round trip of vst shows.
    EXPECT_THROW(Base::JSON::decodeText<PluginDescriptor>(
                     R"({"format":"vst3","bundlePath":"","classID":"","name":""})"),
                 Base::JSON::DecodingError);

    // vst goes in twice, so a size of 2 needs equal descriptors to have equal hashes as well.
    std::unordered_set<PluginDescriptor> set{vst, unit, vst};
    EXPECT_EQ(set.size(), 2u);
    auto renamed = vst;
    // The same two tags in another order make a different descriptor: equality looks at the order
    // of the tags.
    renamed.tags = {"Dynamics", "Fx"};
    EXPECT_NE(renamed, vst);
    EXPECT_TRUE(PluginCatalog::audioUnits().empty());
}

TEST(PluginCatalogBundles, FindsBundlesLikeFindWithoutHiddenOrNested) {
    TempFolder root{"vst3root"};
    // Upper and mixed case endings count. Inner.vst3 lies inside a bundle, D.vst3 below a hidden
    // folder, and .E.vst3 is hidden itself, so these three must not appear.
    for (const char* dir : {"A.vst3/Contents/x86_64-linux", "Sub/B.VST3", "Sub/Deep/c.Vst3",
                            "C.vst3/Inner.vst3", ".hidden/D.vst3", "Sub/.E.vst3", "Plain/Folder"})
        std::filesystem::create_directories(root / dir);
    TestSupport::writeFile(root / "Sub/file.vst3", "a file bundle name counts too");
    TempFolder second{"vst3root2"};
    std::filesystem::create_directories(second / "Z.vst3");

    // The missing root in the middle has to be skipped without an error and without losing the
    // root after it.
    auto found = PluginCatalog::bundlePaths({root.path, root / "missing", second.path});
    // The first -prune drops hidden names with all they contain, the second stops the descent into
    // a bundle already printed. Sorting by bytes over both roots means the paths must come back in
    // one common order, not root by root.
    std::string expected =
        TestSupport::commandOutput("{ find '" + root.path + "' '" + second.path +
                                   "' -name '.*' -prune -o -iname '*.vst3' -print -prune; } | LC_ALL=C sort");
    std::string joined;
    for (const auto& p : found)
        joined += p + "\n";
    EXPECT_EQ(joined, expected);
    // A.vst3, B.VST3, c.Vst3, C.vst3, file.vst3 and Z.vst3 make six. The fixed count also catches
    // the case where both lists are wrongly empty.
    EXPECT_EQ(found.size(), 6u);
}

TEST(PluginCatalogScan, RealScannerOnTheTestAndZamBundles) {
    ScanFolder scope;
    const std::string ferrowick = std::string(BRISOLETTE_BIN_DIR) + "/Ferrowick";
    auto test = PluginCatalog::scan(PluginTest::testBundle(), ferrowick);
    // Stops here on an empty result, because the checks inside the loop would then pass without
    // having run.
    ASSERT_FALSE(test.empty());
    bool foundGain = false;
    for (const auto& d : test) {
        EXPECT_EQ(d.bundlePath, PluginTest::testBundle());
        EXPECT_EQ(d.classID.size(), 32u);
        foundGain |= d.classID == TestEffects::classID(TestEffects::gain);
    }
    EXPECT_TRUE(foundGain);
    char error[2048] = {};
    ZBVSTPlugin* gain =
        ZBVSTCreate(PluginTest::testBundle().c_str(), TestEffects::classID(TestEffects::gain).c_str(), 2,
                    error, sizeof error, 48000);
    EXPECT_NE(gain, nullptr) << error;
    ZBVSTDestroy(gain);

    std::vector<std::string> zam;
    for (const auto& p : PluginCatalog::bundlePaths({"/usr/lib/vst3"}))
        if (p.find("/Zam") != std::string::npos)
            zam.push_back(p);
    // Must be an ASSERT: zam.front() on an empty vector is undefined behaviour.
    ASSERT_FALSE(zam.empty()) << "zam-plugins is not installed (scripts/setup)";
    auto comp = PluginCatalog::scan(zam.front(), ferrowick);
    ASSERT_FALSE(comp.empty());
    for (const auto& d : comp) {
        EXPECT_FALSE(d.vendor.empty());
#ifndef BRISOLETTE_SANITIZED
        // The host creates what the scanner reported. (In-process only in the normal build: the zam
        // factories keep a reference to the host context they are given, which the leak checker reports.)
        ZBVSTPlugin* plugin =
            ZBVSTCreate(d.bundlePath.c_str(), d.classID.c_str(), 2, error, sizeof error, 48000);
        // The plug-in is first created with two channels; one channel is tried only after that
        // failed, and the error text then belongs to the second attempt.
        if (!plugin) // a mono-only effect
            plugin = ZBVSTCreate(d.bundlePath.c_str(), d.classID.c_str(), 1, error, sizeof error, 48000);
        EXPECT_NE(plugin, nullptr) << d.name << ": " << error;
        ZBVSTDestroy(plugin);
#endif
    }
    EXPECT_EQ(entries(scope.temporary), 0u);
}

TEST(PluginCatalogScan, ScannerOutputsAndFailures) {
    ScanFolder scope;
    const std::string bundle = scope.folder / "Demo.vst3";
    const std::string one =
        R"([{"classID":"0123456789ABCDEF0123456789ABCDEF","name":"Eins","vendor":"V","subcategories":"Fx||Delay"}])";
    const std::string two = R"([{"classID":"00000000000000000000000000000002","name":"Zwei","vendor":"V"}])";

    // Two results are printed, the second to standard error and directly after noise that ends in
    // a carriage return without a newline. The scan has to read both streams and let the last
    // result win, so only "Zwei" is left.
    auto first = PluginCatalog::scan(
        bundle, scope.scanner("two-lines", "echo 'ZBVST_SCAN_RESULT=" + one +
                                               "'\nprintf 'noise\\r'\necho 'ZBVST_SCAN_RESULT=" + two +
                                               "' >&2\necho done"));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].name, "Zwei");
    // Without subcategories the tags are one empty string, not an empty list. That fits the split
    // below, where "Fx||Delay" keeps its empty middle part.
    EXPECT_EQ(first[0].tags, std::vector<std::string>{""});
    EXPECT_EQ(first[0].bundlePath, bundle);

    auto tags = PluginCatalog::scan(bundle, scope.scanner("tags", "echo 'ZBVST_SCAN_RESULT=" + one + "'"));
    EXPECT_EQ(tags.at(0).tags, (std::vector<std::string>{"Fx", "", "Delay"}));

    // Standard input is /dev/null: a scanner that reads it does not wait for the test's terminal.
    EXPECT_EQ(PluginCatalog::scan(bundle, scope.scanner("reads", "cat\necho 'ZBVST_SCAN_RESULT=[]'")).size(),
              0u);

    struct Case {
        const char* name;
        std::string body;
        std::string error;
    };
    // In exit-1 a valid result is printed, yet the exit status decides. In no-result the extra S
    // keeps the line from matching, and \377 is a byte that UTF-8 never contains. The flood writes
    // 17,000,000 bytes, more than the 16,777,216 of the tail, which pushes the result out.
    const Case cases[] = {
        {"no-vendor", R"(echo 'ZBVST_SCAN_RESULT=[{"classID":"A","name":"B"}]')", "other:"},
        {"exit-1", "echo 'ZBVST_SCAN_RESULT=" + one + "'\nexit 1",
         "Plug-in kann nicht gelesen werden: Demo.vst3"},
        {"signal", "kill -9 $$", "Plug-in kann nicht gelesen werden: Demo.vst3"},
        {"no-result", "echo 'ZBVST_SCAN_RESULTS=[]'", "Plug-in-Scan liefert keine gültigen Daten."},
        {"bad-utf8", "printf 'ZBVST_SCAN_RESULT=[\\377]\\n'", "Plug-in-Scan liefert keine gültigen Daten."},
        // The result line lies before the last 16 MiB of output: only the tail is read.
        {"flood", "echo 'ZBVST_SCAN_RESULT=[]'\nhead -c 17000000 /dev/zero | tr '\\000' x",
         "Plug-in-Scan liefert keine gültigen Daten."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error = scanError(bundle, scope.scanner(c.name, c.body));
        // Compares only as many characters as expected, so "other:" matches whatever the
        // exception's own text says. Anything that follows an expected message goes unnoticed.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error);
    }
    // The counterpart of flood: the result comes last and lies within the tail. The bare echo ends
    // the long line of x, so the result starts on a line of its own.
    EXPECT_EQ(PluginCatalog::scan(
                  bundle, scope.scanner("flood-then-result", "head -c 17000000 /dev/zero | tr '\\000' x\n"
                                                             "echo\necho 'ZBVST_SCAN_RESULT=" +
                                                                 two + "'"))
                  .size(),
              1u);
    // A scanner that cannot be started is reported by an exception other than PodcastError.
    EXPECT_EQ(scanError(bundle, scope.folder / "missing-scanner").substr(0, 6), "other:");
    // Covers all scans above, so the output file has to be gone after failures too.
    EXPECT_EQ(entries(scope.temporary), 0u);
}

TEST(PluginCatalogScan, TimeOutKillsTheWholeGroup) {
    ScanFolder scope;
    const std::string pidFile = scope.folder / "grandchild";
    // An ignored signal stays ignored in child processes, so the background sleep survives SIGTERM
    // just like the shell. Only SIGKILL to the whole group ends both. The loop keeps the shell
    // running past the time limit.
    const std::string scanner = scope.scanner("stubborn", "trap '' TERM\nsleep 30 &\necho $! > '" + pidFile +
                                                              "'\nwhile :; do sleep 0.05; done");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(scanError(scope.folder / "Haenger.vst3", scanner, 0.3), "Scan-Zeitlimit: Haenger.vst3");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // 0.3 + 0.25 gives 0.55 s, and the bound of 0.5 leaves a little room. A scan that skipped the
    // grace period would return after about 0.3 s and fail here.
    EXPECT_GE(seconds, 0.5); // 0.3 s, then the 0.25 s grace for the ignored SIGTERM
    // Relies on the script having written its file within the 0.3 s before the time limit.
    const pid_t grandchild = std::stoi(TestSupport::readFile(pidFile));
    // Killed with the group: gone, or a zombie that waits for whoever adopted it.
    auto alive = [&] {
        std::string stat;
        try {
            stat = TestSupport::readFile("/proc/" + std::to_string(grandchild) + "/stat");
        } catch (const std::exception&) {
            // No stat file means that the process is gone.
            return false;
        }
        // The line reads like "4711 (sleep) Z 1 ...". The name may itself contain spaces or
        // parentheses, so the search goes from the last ')', and two characters further stands the
        // state letter.
        return stat.substr(stat.rfind(')') + 2, 1) != "Z";
    };
    // The kernel ends a killed process in its own time, so this polls for up to 100 times 10 ms,
    // about one second.
    for (int i = 0; i < 100 && alive(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(alive());
    EXPECT_EQ(entries(scope.temporary), 0u);
}
