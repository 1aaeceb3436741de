/*
 * Checks the gate that load-tests a plug-in configuration before use and remembers the ones that
 * passed. The Gate fixture builds a small bundle and a script as scanner that logs each run and
 * prints the contents of a verdict file. Tests call ensure with slightly changed inserts and read
 * from the run count whether a configuration was taken from memory or tested again. The limits are
 * tested with a counting function passed in as the probe.
 */
#include "KorvelPodcast/Engine/PluginLoadValidation.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "Support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <sys/time.h>

using KorvelPodcast::PluginLoadValidation;
using PodcastCore::PluginInsert;
using TestSupport::readFile;
using TestSupport::TempFolder;
using TestSupport::writeFile;

namespace {

struct Gate : testing::Test {
    TempFolder folder{"gate-test"};
    std::string bundle = folder / "Gate.vst3";
    std::string library = bundle + "/Contents/x86_64-linux/Gate.so";
    std::string runs = folder / "runs";
    std::string verdict = folder / "verdict";

    void SetUp() override {
        ::mkdir(bundle.c_str(), 0755);
        ::mkdir((bundle + "/Contents").c_str(), 0755);
        ::mkdir((bundle + "/Contents/x86_64-linux").c_str(), 0755);
        // Three bytes here; the test that rebuilds the library writes a longer text, so the size
        // changes for certain.
        writeFile(library, "ELF");
        writeFile(bundle + "/Contents/Info.plist", "<plist/>");
        writeFile(verdict, "ZBVST_PROBE_RESULT=OK");
        // A scanner that counts its runs and answers with the verdict file.
        writeFile(folder / "Ferrowick", "#!/bin/sh\necho run >> " + runs + "\ncat " + verdict + "\necho\n");
        ::chmod((folder / "Ferrowick").c_str(), 0755);
    }

    // Returns an equal insert on each call, with a fixed ID, so two calls describe the same
    // configuration until a test changes a field.
    PluginInsert insert() const {
        PluginInsert i;
        i.id = *Base::UUID::parse("0F8D5A1C-2B3E-4F60-8A7B-9C0D1E2F3A4B");
        i.bundlePath = bundle;
        i.classID = "0123456789ABCDEF0123456789ABCDEF";
        i.name = "Gate";
        i.vendor = "Werkbank";
        i.parameters = {{"1", 0.5}};
        return i;
    }
    // The file exists only after the first run, so a missing one counts as zero. The script adds
    // one line per run.
    std::size_t runCount() const {
        const std::string text = ::access(runs.c_str(), F_OK) == 0 ? readFile(runs) : "";
        return std::size_t(std::count(text.begin(), text.end(), '\n'));
    }
};

TEST_F(Gate, PassedConfigurationsAreTestedOncePerChange) {
    PluginLoadValidation gate(folder / "Ferrowick");
    gate.ensure(insert(), 2);
    gate.ensure(insert(), 2);
    EXPECT_EQ(runCount(), 1u);

    // One channel instead of two, another component state and another parameter value are three
    // new configurations: 1 + 3 = 4 runs.
    gate.ensure(insert(), 1);
    PluginInsert changedState = insert();
    changedState.componentState = {1};
    gate.ensure(changedState, 2);
    PluginInsert changedParameter = insert();
    changedParameter.parameters["1"] = 0.25;
    gate.ensure(changedParameter, 2);
    EXPECT_EQ(runCount(), 4u);

    // A new size (or date) of the bundle's library is a new configuration.
    writeFile(library, "ELF, rebuilt");
    gate.ensure(insert(), 2);
    EXPECT_EQ(runCount(), 5u);
    // The first entry is the access time, the second the modification time. Size and content stay
    // as they are, so only the date can cause the sixth run.
    struct timeval times[2] = {{1000000, 0}, {1000000, 0}};
    ::utimes(library.c_str(), times);
    gate.ensure(insert(), 2);
    EXPECT_EQ(runCount(), 6u);
    // The configuration with the new date is remembered in its turn, so the count stays at 6.
    gate.ensure(insert(), 2);
    EXPECT_EQ(runCount(), 6u);
}

TEST_F(Gate, FailuresPassUnchangedAndAreNotRemembered) {
    writeFile(verdict, "ZBVST_PROBE_ERROR=Zustand abgelehnt");
    PluginLoadValidation gate(folder / "Ferrowick");
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            gate.ensure(insert(), 2);
            // Only records a failure and does not throw, so the handler below cannot swallow it.
            ADD_FAILURE() << "passed";
        } catch (const PodcastCore::PodcastError& e) {
            // The insert's name comes first, then the fixed text, then what the scanner printed
            // after the equals sign.
            EXPECT_EQ(e.message(), "Gate: VST3-Ladetest fehlgeschlagen. Zustand abgelehnt");
        }
    }
    // Two attempts mean two runs: a refused insert is tested again each time, so a plug-in that
    // has been repaired can pass later.
    EXPECT_EQ(runCount(), 2u);
    EXPECT_EQ(gate.passedCount(), 0u);

    PluginLoadValidation missing(folder / "nowhere");
    // Here a scanner that does not exist ends in a PodcastError, unlike in PluginCatalog::scan,
    // whose test expects another exception type.
    EXPECT_THROW(missing.ensure(insert(), 2), PodcastCore::PodcastError);
}

TEST_F(Gate, KeyNamesThreeFilesOrTwoForAFolderThatIsNoBundle) {
    // Counts the separators in a key; a difference between two keys shows how many parts were
    // added or dropped.
    const auto entries = [](const std::string& key) { return std::count(key.begin(), key.end(), '|'); };
    const std::string full = PluginLoadValidation::key(insert(), 2);
    // First and last position agree, so the channel part does not occur a second time in the key.
    EXPECT_EQ(full.rfind("|2|"), full.find("|2|"));
    ::unlink(library.c_str());
    const std::string noLibrary = PluginLoadValidation::key(insert(), 2);
    // Without the library its entry disappears entirely, which costs exactly one separator. The
    // missing Info.plist below keeps its entry and gets the earliest date instead.
    EXPECT_EQ(entries(full) - entries(noLibrary), 1);
    ::unlink((bundle + "/Contents/Info.plist").c_str());
    EXPECT_NE(PluginLoadValidation::key(insert(), 2).find("0001-01-01"), std::string::npos)
        << "a missing file counts as distant past";
}

TEST_F(Gate, LimitsForgetEverythingAtOnce) {
    std::size_t probes = 0;
    // The probe passes an insert by returning normally, and its counter shows how often the gate
    // really tested.
    PluginLoadValidation gate(
        "unused", [&](const PluginInsert&, std::int64_t, const std::string&, double) { ++probes; });
    // i / 64.0 is exact in binary, so the values from 0 to 63/64 are all different and give 64
    // separate keys. 1.0 then makes the sixty-fifth.
    for (int i = 0; i < 64; ++i) {
        PluginInsert each = insert();
        each.parameters["1"] = i / 64.0;
        gate.ensure(each, 2);
    }
    EXPECT_EQ(gate.passedCount(), 64u);
    PluginInsert sixtyFifth = insert();
    sixtyFifth.parameters["1"] = 1.0;
    gate.ensure(sixtyFifth, 2);
    // The new entry does not push out just the oldest: all 64 go, and only the newest stays.
    EXPECT_EQ(gate.passedCount(), 1u);
    // The byte count is the size of the remembered keys, and it starts afresh when they are
    // cleared.
    EXPECT_EQ(gate.cacheBytes(), PluginLoadValidation::key(sixtyFifth, 2).size());

    // Two inserts with 8 MiB states each make keys of about 22 MiB: the second clears the first.
    PluginInsert big = insert();
    big.componentState.assign(8388608, 7);
    big.controllerState.assign(8388608, 9);
    gate.ensure(big, 2);
    const std::size_t bigKey = PluginLoadValidation::key(big, 2).size();
    // Makes sure the next step tests the byte limit: two keys that each exceed half of it cannot
    // fit together.
    EXPECT_GT(bigKey, PluginLoadValidation::maxKeyBytes / 2);
    EXPECT_EQ(gate.passedCount(), 2u);
    PluginInsert other = big;
    other.componentState[0] = 8;
    gate.ensure(other, 1);
    // The small sixty-fifth entry is cleared along with the big one, so one is left and not two.
    EXPECT_EQ(gate.passedCount(), 1u);
    EXPECT_EQ(gate.cacheBytes(), PluginLoadValidation::key(other, 1).size());
    // 64 + 1 + 1 + 1 = 67. Computing a key does not run the probe.
    EXPECT_EQ(probes, 67u);
}

TEST(GateScanner, LiesBesideTheRunningExecutable) {
    // The test program itself lies below a tests folder, so that part of the path shows the
    // scanner is looked for next to it.
    const std::string scanner = PluginLoadValidation::defaultScanner();
    EXPECT_EQ(scanner.substr(scanner.rfind('/')), "/Ferrowick");
    EXPECT_NE(scanner.find("/tests/"), std::string::npos) << scanner;
}

} // namespace
