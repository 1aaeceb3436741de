// The load probe against small shell-script scanners: result-line parsing, time-out and crash handling, and
// what the child gets. The real scanner is exercised in FerrowickTests.
#include "PodcastCore/Mixer/PluginLoadProbe.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "Support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace PodcastCore;
using TestSupport::readFile;
using TestSupport::TempFolder;

namespace {

// Gives each test its own folders and checks afterwards that the probe cleaned up. Scanner scripts
// and their records go to scratch, while tmp serves as TMPDIR, so whatever is left in tmp at the
// end comes from the probe.
class PluginLoadProbeTest : public testing::Test {
  protected:
    TempFolder scratch{"probe-test"};
    TempFolder tmp{"probe-tmpdir"};
    // Empty stands for a variable that was not set; TearDown then removes it again.
    std::string savedTMPDIR;

    void SetUp() override {
        const char* old = std::getenv("TMPDIR");
        savedTMPDIR = old ? old : "";
        ::setenv("TMPDIR", tmp.path.c_str(), 1);
    }
    // Runs after each test, including those that expect a refusal, a crash or a time-out, so these
    // checks cover each way out of the probe.
    void TearDown() override {
        if (savedTMPDIR.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", savedTMPDIR.c_str(), 1);
        // No probe folder and no child survive any outcome.
        EXPECT_EQ(entries(tmp.path), std::vector<std::string>{});
        // waitpid returns -1 with ECHILD only if this process has no child at all. A running child
        // would give 0 and an unreaped one its process ID, so both kinds of leftover are caught.
        errno = 0;
        EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
    }

    // A folder that cannot be opened also gives an empty list. The order is that of readdir, so
    // sort before comparing more than one name.
    static std::vector<std::string> entries(const std::string& folder) {
        std::vector<std::string> names;
        if (DIR* d = ::opendir(folder.c_str())) {
            while (dirent* e = ::readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    names.push_back(e->d_name);
            ::closedir(d);
        }
        return names;
    }

    // Writes a shell script that plays the scanner and returns its path. The counter keeps names
    // apart when a test makes several, and the execute bit is needed because the probe refuses a
    // file without it.
    std::string script(const std::string& body) {
        const std::string path = scratch / ("scanner-" + std::to_string(counter++));
        TestSupport::writeFile(path, "#!/bin/sh\n" + body + "\n");
        ::chmod(path.c_str(), 0755);
        return path;
    }

    // A valid VST3 insert with empty states and no parameters. Its name "Gate" reappears as the
    // prefix of messages about a failed run.
    static PluginInsert insert() {
        PluginInsert i;
        i.id = *Base::UUID::parse("0F8D5A1C-2B3E-4F60-8A7B-9C0D1E2F3A4B");
        i.bundlePath = "/usr/lib/vst3/Gate.vst3";
        i.classID = "0123456789abcdefABCDEF0123456789";
        i.name = "Gate";
        i.vendor = "Werkbank";
        return i;
    }

    // Runs the probe and returns its message, empty for success. The defaults, five seconds and
    // two channels, are a valid request, so a test names just what it wants to vary.
    std::string failure(const std::string& scanner, double timeout = 5, PluginInsert i = insert(),
                        int64_t channels = 2) {
        try {
            PluginLoadProbe::validate(i, channels, scanner, timeout);
        } catch (const PodcastError& e) {
            return e.message();
        }
        return "";
    }

    int counter = 0;
};

// The scanner used here would report success, so each refusal must come from the request itself.
// Sixty seconds is the longest limit allowed: 60 passes and 60.5 does not. That nothing was
// created is checked in TearDown.
TEST_F(PluginLoadProbeTest, InvalidRequestsCreateNothing) {
    const std::string ok = script("echo ZBVST_PROBE_RESULT=OK");
    const double nan = std::numeric_limits<double>::quiet_NaN(),
                 inf = std::numeric_limits<double>::infinity();
    for (double timeout : {0.0, -1.0, inf, nan, 60.5})
        EXPECT_EQ(failure(ok, timeout), "Ungültiger VST3-Ladetest.") << timeout;
    EXPECT_EQ(failure(ok, 5, insert(), 0), "Ungültiger VST3-Ladetest.");
    EXPECT_EQ(failure(ok, 5, insert(), 3), "Ungültiger VST3-Ladetest.");
    EXPECT_EQ(failure(ok, 60), "");

    // This insert is valid as an Audio Unit, with matching key and no bundle path, so it is the
    // probe that turns the format away.
    PluginInsert au = insert();
    au.format = PluginFormat::audioUnit;
    au.audioUnit = AudioUnitIdentity{audioUnitEffectType, 1, 255};
    au.classID = au.audioUnit->key();
    au.bundlePath.clear();
    EXPECT_EQ(failure(ok, 5, au), "Ungültiger VST3-Ladetest.");

    PluginInsert broken = insert();
    broken.classID = "xyz";
    // The insert's own validation message comes through unchanged, without the plug-in name in
    // front.
    EXPECT_EQ(failure(ok, 5, broken), "Ungültiger VST3-Insert.");

    const std::string missing =
        "VST3-Ladetest fehlt. App vollständig mit dem aktuellen Buildskript erstellen.";
    EXPECT_EQ(failure(scratch / "nothing"), missing);
    const std::string notExecutable = scratch / "plain";
    TestSupport::writeFile(notExecutable, "#!/bin/sh\n");
    EXPECT_EQ(failure(notExecutable), missing);
    // A folder usually has execute permission too, so checking that bit alone would not be enough.
    EXPECT_EQ(failure(scratch.path), missing);
}

TEST_F(PluginLoadProbeTest, ParameterTextIsSortedShortestAndUnterminated) {
    EXPECT_EQ(PluginLoadProbe::parameterText({}), "");
    EXPECT_EQ(PluginLoadProbe::parameterText({{"9", 1.0}, {"10", 0.5}}), "10 0.5\n9 1.0");
    EXPECT_EQ(
        PluginLoadProbe::parameterText({{"1", 0.25}, {"2", 1e-05}, {"3", -0.0}, {"4", 0.0001}, {"5", 0.1}}),
        "1 0.25\n2 1e-05\n3 -0.0\n4 0.0001\n5 0.1");
}

TEST_F(PluginLoadProbeTest, ChildGetsArgumentsFilesAndAQuietEnvironment) {
    const std::string seen = scratch / "seen";
    // A descriptor the studio forgot to mark close-on-exec must not reach the plug-in.
    const int inherited = ::open("/dev/null", O_RDONLY);
    // The script records what it sees into scratch, because the probe's folder is gone once the
    // run ends. Argument 5 is the component state and 7 the parameter text. For the descriptor, ls
    // fails if it is closed in the child, and the script then writes "closed".
    const std::string fake = script(
        "for a in \"$@\"; do echo \"$a\"; done > " + seen + "\n" + "cat \"$5\" > " + seen + ".component\n" +
        "cat \"$7\" > " + seen + ".parameters\n" + "stat -c %a \"$(dirname \"$5\")\" > " + seen + ".mode\n" +
        "ls /proc/$$/fd/" + std::to_string(inherited) + " > " + seen + ".fds 2>&1 || echo closed > " + seen +
        ".fds\n" + "readlink /proc/$$/fd/0 > " + seen + ".stdin\n" + "ps -o pgid= -p $$ | tr -d ' ' > " +
        seen + ".pgid; echo $$ > " + seen + ".pid\n" + "echo ZBVST_PROBE_RESULT=OK");
    PluginInsert i = insert();
    // The zero byte in the middle shows that the state is written by length and not as a C string.
    i.componentState = {'A', 0, 'B'};
    i.parameters = {{"9", 1.0}, {"10", 0.5}};
    EXPECT_EQ(failure(fake, 5, i, 1), "");
    ::close(inherited);
    const std::string args = readFile(seen);
    // The folder name changes with each run, so it is taken from the recorded arguments. It must
    // be found before it is cut out, since npos + 1 would wrap to 0.
    const auto folderStart = args.find("/zb-vst-probe-");
    ASSERT_NE(folderStart, std::string::npos);
    // 13 characters for "zb-vst-probe-" and 36 more, the length of a UUID in text form. The + 1
    // skips the slash.
    const std::string folder = args.substr(folderStart + 1, 13 + 36);
    const std::string prefix = tmp.path + "/" + folder;
    EXPECT_EQ(args, "--validate\n/usr/lib/vst3/Gate.vst3\n0123456789abcdefABCDEF0123456789\n1\n" + prefix +
                        "/component.bin\n" + prefix + "/controller.bin\n" + prefix + "/parameters.txt\n");
    // The explicit length 3 is needed; without it the literal would end at the zero byte.
    EXPECT_EQ(readFile(seen + ".component"), std::string("A\0B", 3));
    EXPECT_EQ(readFile(seen + ".parameters"), "10 0.5\n9 1.0");
    EXPECT_EQ(readFile(seen + ".mode"), "700\n");
    EXPECT_EQ(readFile(seen + ".fds"), "closed\n");
    EXPECT_EQ(readFile(seen + ".stdin"), "/dev/null\n");
    // A process group ID equal to the process ID means that the child leads its own group. Ending
    // the whole group on a time-out relies on this, as the signal would otherwise reach the studio
    // too.
    EXPECT_EQ(readFile(seen + ".pgid"), readFile(seen + ".pid"));
}

struct OutputCase {
    // Becomes part of the test name, so it must be unique and made of letters, digits or
    // underscores.
    const char* label;
    const char* body;
    const char* message; // "" = success
};

// Inherits the fixture as well, so the checks for leftover folders and children run after each
// output case.
class PluginLoadProbeOutput : public PluginLoadProbeTest, public testing::WithParamInterface<OutputCase> {};

TEST_P(PluginLoadProbeOutput, IsJudgedByStatusAndLines) {
    // The table leaves out the plug-in name; it is added here for failures, while an empty message
    // stays empty.
    const std::string expected = GetParam().message[0] ? std::string("Gate: ") + GetParam().message : "";
    EXPECT_EQ(failure(script(GetParam().body)), expected);
}

// Success needs exit status 0 and a line that is exactly the OK text, on either output stream. A
// blank after it or text before it spoils the match. On failure the last error line supplies the
// detail, and a carriage return ends a line too. Escape, tab and the direction mark U+202E are
// removed, but the visible "[2J" remains. An OK line followed by 71680 more bytes no longer
// counts. Death by a signal is reported as a crash even after OK.
INSTANTIATE_TEST_SUITE_P(
    Lines, PluginLoadProbeOutput,
    testing::Values(
        OutputCase{"Ok", "echo noise; echo ZBVST_PROBE_RESULT=OK >&2", ""},
        OutputCase{"OkThenExit1", "echo ZBVST_PROBE_RESULT=OK; exit 1",
                   "VST3-Ladetest fehlgeschlagen. Das Plug-in wurde nicht geladen."},
        OutputCase{"OkAndErrorExit1", "echo ZBVST_PROBE_RESULT=OK; echo ZBVST_PROBE_ERROR=kaputt; exit 1",
                   "VST3-Ladetest fehlgeschlagen. kaputt"},
        OutputCase{"ErrorAndOkExit0", "echo ZBVST_PROBE_ERROR=egal; echo ZBVST_PROBE_RESULT=OK", ""},
        OutputCase{"LaterErrorWins",
                   "echo ZBVST_PROBE_ERROR=erster; printf 'ZBVST_PROBE_ERROR=zweiter\\r'; exit 3",
                   "VST3-Ladetest fehlgeschlagen. zweiter"},
        OutputCase{"HiddenCharacters", "printf 'ZBVST_PROBE_ERROR=a\\033[2Jb\\342\\200\\256c\\tdn'; exit 1",
                   "VST3-Ladetest fehlgeschlagen. a[2Jbcdn"},
        OutputCase{"EmptyDetail", "echo ZBVST_PROBE_ERROR=; exit 1", "VST3-Ladetest fehlgeschlagen. "},
        OutputCase{"TrailingBlank", "echo 'ZBVST_PROBE_RESULT=OK '",
                   "VST3-Ladetest fehlgeschlagen. Das Plug-in wurde nicht geladen."},
        OutputCase{"InsideLongerLine", "echo 'x ZBVST_PROBE_RESULT=OK'",
                   "VST3-Ladetest fehlgeschlagen. Das Plug-in wurde nicht geladen."},
        OutputCase{"SeventyKilobytesAfterOk",
                   "echo ZBVST_PROBE_RESULT=OK; head -c 71680 /dev/zero | tr '\\0' 'a'",
                   "VST3-Ladetest fehlgeschlagen. Das Plug-in wurde nicht geladen."},
        OutputCase{
            "Segfault", "echo ZBVST_PROBE_RESULT=OK; kill -SEGV $$",
            "VST3-Ladetest ist abgestürzt (Signal 11). Die Session bleibt geöffnet. Falls vorhanden die "
            "AU-Version verwenden."}),
    [](const testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.label); });

// The limit counts characters, not bytes. "ä" takes two bytes, so 600 of them are 1200 bytes and
// the expected 500 are 1000; a cut at 500 bytes would keep 250.
TEST_F(PluginLoadProbeTest, DetailIsCutToFiveHundredCharacters) {
    std::string detail;
    for (int i = 0; i < 600; ++i)
        detail += "\xC3\xA4"; // ä
    const std::string fake = script("printf 'ZBVST_PROBE_ERROR=" + detail + "\\n'; exit 1");
    std::string cut;
    for (int i = 0; i < 500; ++i)
        cut += "\xC3\xA4";
    EXPECT_EQ(failure(fake), "Gate: VST3-Ladetest fehlgeschlagen. " + cut);
}

TEST_F(PluginLoadProbeTest, TimeOutEndsTheWholeProcessGroup) {
    // The fake ignores SIGTERM and leaves a grandchild; both must be gone afterwards.
    const std::string seen = scratch / "seen";
    // The trap logs the signal and the loop carries on, so asking politely does not end this
    // script. The background sleep stays in the script's process group and would outlive it for up
    // to 30 seconds if the script alone were killed.
    const std::string fake = script("trap 'echo TERM >> " + seen + "' TERM\n" + "sleep 30 & echo $! > " +
                                    seen + ".grandchild\n" + "while true; do sleep 0.05; done");
    EXPECT_EQ(failure(fake, 0.2), "Gate: VST3-Ladetest hat das Zeitlimit überschritten. Das Plug-in wurde "
                                  "nicht in die Session geladen.");
    EXPECT_EQ(readFile(seen), "TERM\n") << "SIGTERM reached the scanner before the kill";
    const pid_t grandchild = std::stoi(readFile(seen + ".grandchild"));
    // The grandchild was reparented; once killed it is gone (or at most a zombie of init).
    std::string state;
    // Waits up to about a second, 100 rounds of 10 ms, because the killed process may linger
    // briefly until its new parent collects it.
    for (int i = 0; i < 100; ++i) {
        std::ifstream status("/proc/" + std::to_string(grandchild) + "/stat");
        std::string pid, comm;
        // Cleared in each round so that a failed read leaves it empty, which stands for "process
        // gone". An old value would otherwise survive.
        state.clear();
        if (!(status >> pid >> comm >> state) || state == "Z")
            break;
        ::usleep(10000);
    }
    EXPECT_TRUE(state.empty() || state == "Z") << state;
}

} // namespace
