// Ferrowick as a real child: scan mode against an independent ctypes reading of the factory, and load-test
// mode through the probe, for the test bundle and the zam-plugins bundles that Debian installs in
// /usr/lib/vst3.
#include "PodcastCore/Mixer/PluginLoadProbe.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"
#include "TestPlugins/TestEffectIDs.hpp"
#include "VSTHost/VSTHost.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fcntl.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace PodcastCore;
using nlohmann::json;

namespace {

const std::string ferrowick = std::string(BRISOLETTE_BIN_DIR) + "/Ferrowick";
const std::string testBundle = std::string(BRISOLETTE_TEST_PLUGINS) + "/BrisoletteTestFx.vst3";

struct Outside {
    const char* name;
    const char* classID;
};
const Outside maxim{"ZaMaximX2", "2046504473616C6332584D5A00000000"};
const Outside eq{"ZamEQ2", "2046504473616C633251455A00000000"};
const Outside comp{"ZamCompX2", "2046504473616C633250435A00000000"};

std::string zamBundle(const Outside& o) {
    return std::string("/usr/lib/vst3/") + o.name + ".vst3";
}

bool installed(const Outside& o) {
    struct stat st {};
    return ::stat(zamBundle(o).c_str(), &st) == 0;
}

#define REQUIRE_ZAM(o)                                                                                       \
    do {                                                                                                     \
        if (!installed(o))                                                                                   \
            GTEST_SKIP() << o.name << " is missing: run scripts/setup (package zam-plugins)";                \
    } while (0)

struct ProcessResult {
    int status = 0;
    std::string output;
};

ProcessResult run(const std::vector<std::string>& args) {
    int pipeFDs[2];
    EXPECT_EQ(::pipe2(pipeFDs, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, pipeFDs[1], 1);
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFDs[1]);
    ProcessResult result;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipeFDs[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, std::size_t(n));
    ::close(pipeFDs[0]);
    ::waitpid(pid, &result.status, 0);
    return result;
}

json scanResult(const std::string& bundle) {
    const ProcessResult r = run({ferrowick, bundle});
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.output;
    const std::string prefix = "ZBVST_SCAN_RESULT=";
    const auto at = r.output.rfind(prefix);
    if (at == std::string::npos)
        return json();
    return json::parse(r.output.substr(at + prefix.size(), r.output.find('\n', at) - at - prefix.size()));
}

// Audio effect classes as the ctypes probe reads them: class id and name, in factory order.
std::vector<std::pair<std::string, std::string>> ctypesClasses(const std::string& bundle) {
    const ProcessResult r =
        run({"/usr/bin/python3", std::string(BRISOLETTE_TEST_DIR) + "/vst3_classes.py", bundle});
    EXPECT_EQ(r.status, 0) << r.output;
    std::vector<std::pair<std::string, std::string>> classes;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        const json entry = json::parse(line);
        if (entry["category"] == "Audio Module Class")
            classes.emplace_back(entry["classID"], entry["name"]);
    }
    return classes;
}

void expectScanAgrees(const std::string& bundle) {
    const json scanned = scanResult(bundle);
    ASSERT_TRUE(scanned.is_array());
    std::vector<std::pair<std::string, std::string>> fromScan;
    for (const auto& entry : scanned)
        fromScan.emplace_back(entry["classID"], entry["name"]);
    EXPECT_EQ(fromScan, ctypesClasses(bundle)) << bundle;
}

TEST(FerrowickScan, AgreesWithAnIndependentFactoryReading) {
#ifndef BRISOLETTE_SANITIZED // a sanitised bundle cannot be loaded into python
    expectScanAgrees(testBundle);
#endif
    for (const Outside& o : {maxim, eq, comp}) {
        if (installed(o))
            expectScanAgrees(zamBundle(o));
    }
}

TEST(FerrowickScan, ReportsVendorAndSubcategories) {
    const json scanned = scanResult(testBundle);
    ASSERT_EQ(scanned.size(), std::size_t(TestEffects::behaviourCount));
    EXPECT_EQ(scanned[0], json({{"classID", TestEffects::classID(TestEffects::gain)},
                                {"name", "Test Gain"},
                                {"vendor", "Brisolette Testlabor"},
                                {"subcategories", "Fx|Delay"}}));
    if (installed(eq)) {
        EXPECT_EQ(scanResult(zamBundle(eq))[0]["subcategories"], "Fx|EQ|Mono");
    }
}

TEST(FerrowickScan, FailsForAFolderThatIsNoBundle) {
    TestSupport::TempFolder folder("ferrowick");
    const ProcessResult r = run({ferrowick, folder / "Nothing.vst3"});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.output.find("ZBVST_SCAN_RESULT="), std::string::npos);
}

PluginInsert insertFor(const std::string& bundle, const std::string& classID, const std::string& name) {
    PluginInsert i;
    i.id = *Base::UUID::parse("0F8D5A1C-2B3E-4F60-8A7B-9C0D1E2F3A4B");
    i.bundlePath = bundle;
    i.classID = classID;
    i.name = name;
    i.vendor = "Hersteller";
    return i;
}

std::string probe(const PluginInsert& insert, int64_t channels, double timeout = 10) {
    try {
        PluginLoadProbe::validate(insert, channels, ferrowick, timeout);
    } catch (const PodcastError& e) {
        return e.message();
    }
    return "";
}

std::string testProbe(TestEffects::Behaviour b, int64_t channels, double timeout = 10) {
    return probe(insertFor(testBundle, TestEffects::classID(b), "Test"), channels, timeout);
}

TEST(FerrowickProbe, LoadsWithSavedStateAndParameters) {
    PluginInsert gain = insertFor(testBundle, TestEffects::classID(TestEffects::gain), "Test");
    const double values[3] = {0.25, 0.25, 1.0};
    gain.componentState.assign(reinterpret_cast<const uint8_t*>(values),
                               reinterpret_cast<const uint8_t*>(values) + 24);
    gain.controllerState = {'C', 'T', 'R', 'L'};
    gain.parameters = {{"0", 0.5}, {"1", 0.0}};
    EXPECT_EQ(probe(gain, 2), "");
    EXPECT_EQ(probe(gain, 1), "");

    gain.controllerState = {'x'};
    EXPECT_EQ(
        probe(gain, 2),
        "Test: VST3-Ladetest fehlgeschlagen. Das Plug-in lehnt seinen gespeicherten Editor-Zustand ab.");
}

TEST(FerrowickProbe, CrashHangAndRejectionReachTheUser) {
    EXPECT_EQ(
        testProbe(TestEffects::crashInitialize, 2),
        "Test: VST3-Ladetest ist abgestürzt (Signal 11). Die Session bleibt geöffnet. Falls vorhanden die "
        "AU-Version verwenden.");
    EXPECT_EQ(testProbe(TestEffects::hangSetActive, 2, 0.5),
              "Test: VST3-Ladetest hat das Zeitlimit überschritten. Das Plug-in wurde nicht in die Session "
              "geladen.");
    EXPECT_EQ(
        testProbe(TestEffects::monoOnly, 2),
        "Test: VST3-Ladetest fehlgeschlagen. Das Plug-in lässt sich nicht erzeugen: Der VST3-Effekt "
        "unterstützt weder Mono noch Stereo in der verlangten Anordnung.");
    EXPECT_EQ(testProbe(TestEffects::nanOutput, 2),
              "Test: VST3-Ladetest fehlgeschlagen. Das Plug-in scheitert bei der Verarbeitung (Code 3).");
    PluginInsert rejecting = insertFor(testBundle, TestEffects::classID(TestEffects::rejectState), "Test");
    rejecting.componentState.assign(24, 0);
    EXPECT_EQ(probe(rejecting, 2),
              "Test: VST3-Ladetest fehlgeschlagen. Das Plug-in lehnt seinen gespeicherten Zustand ab.");
}

TEST(OutsidePlugins, ProbeAcceptsTheirLayoutsAndRefusesStereoEQ) {
    REQUIRE_ZAM(eq);
    EXPECT_EQ(probe(insertFor(zamBundle(maxim), maxim.classID, maxim.name), 2), "");
    EXPECT_EQ(probe(insertFor(zamBundle(comp), comp.classID, comp.name), 2), "");
    EXPECT_EQ(probe(insertFor(zamBundle(eq), eq.classID, eq.name), 1), "");
    EXPECT_EQ(
        probe(insertFor(zamBundle(eq), eq.classID, eq.name), 2),
        "ZamEQ2: VST3-Ladetest fehlgeschlagen. Das Plug-in lässt sich nicht erzeugen: Der VST3-Effekt "
        "unterstützt weder Mono noch Stereo in der verlangten Anordnung.");
}

// Noise from sox, 48 kHz float, interleaved.
std::vector<float> soxNoise(int channels, double seconds) {
    TestSupport::TempFolder folder("zam-noise");
    const std::string path = folder / "noise.f32";
    const ProcessResult r = run({"/usr/bin/sox", "-n", "-r", "48000", "-c", std::to_string(channels), "-b",
                                 "32", "-e", "floating-point", "-t", "raw", path, "synth",
                                 std::to_string(seconds), "whitenoise", "vol", "0.3"});
    EXPECT_EQ(r.status, 0);
    const std::string bytes = TestSupport::readFile(path);
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// Runs the effect over the noise; returns the output energy.
double runOnNoise(ZBVSTPlugin* p, uint32_t channels) {
    const auto noise = soxNoise(int(channels), 0.5);
    const std::size_t frames = noise.size() / channels;
    double energy = 0;
    std::vector<float> left(256), right(256);
    for (std::size_t start = 0; start + 256 <= frames; start += 256) {
        for (std::size_t i = 0; i < 256; ++i) {
            left[i] = noise[(start + i) * channels];
            right[i] = channels == 2 ? noise[(start + i) * channels + 1] : 0.0f;
        }
        ZBVSTProcess(p, int64_t(start), 256, left.data(), right.data(), channels);
        for (std::size_t i = 0; i < 256; ++i) {
            EXPECT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i]));
            energy += double(left[i]) * left[i] + double(right[i]) * right[i];
        }
    }
    EXPECT_EQ(ZBVSTFailure(p), 0);
    return energy;
}

ZBVSTPlugin* createOutside(const Outside& o, uint32_t channels, std::string& error) {
    char buffer[2048] = {};
    ZBVSTPlugin* p = ZBVSTCreate(zamBundle(o).c_str(), o.classID, channels, buffer, sizeof buffer, 48000);
    error = buffer;
    return p;
}

TEST(OutsidePlugins, RunInProcessOnNoise) {
    REQUIRE_ZAM(maxim);
    std::string error;
    struct Case {
        Outside plugin;
        uint32_t channels;
    };
    for (Case c : {Case{maxim, 2}, Case{comp, 2}, Case{eq, 1}}) {
        ZBVSTPlugin* p = createOutside(c.plugin, c.channels, error);
        ASSERT_NE(p, nullptr) << c.plugin.name << ": " << error;
        ASSERT_EQ(ZBVSTResetProcessing(p), 1);
        EXPECT_GT(runOnNoise(p, c.channels), 0.0) << c.plugin.name;
        EXPECT_GT(ZBVSTParameterCount(p), 0);
        ASSERT_EQ(ZBVSTCaptureState(p), 1);
        EXPECT_GT(ZBVSTStateSize(p, 0), 0u);
        if (c.plugin.name == std::string("ZaMaximX2")) {
            EXPECT_GT(ZBVSTPlannedLatency(p), 0u);
        }
        ZBVSTDestroy(p);
    }
    EXPECT_EQ(createOutside(eq, 2, error), nullptr);
    EXPECT_EQ(error,
              "Der VST3-Effekt unterstützt weder Mono noch Stereo in der verlangten Anordnung.");
}

} // namespace

// The zam-plugins factories keep the host context they were given until the process ends; that reference is
// theirs. Leak checking of the host itself runs in VSTHostTests, where no foreign bundle is loaded.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:loadModule\n";
}
