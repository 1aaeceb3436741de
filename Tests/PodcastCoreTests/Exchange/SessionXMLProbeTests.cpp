// The session-xml probe run as a child process on real session folders: the document it prints is the
// golden file, the identity JSON it prints digests (by sha256sum) to the fingerprint, and a returned file is
// read or refused.

#include "ExchangeFixtures.hpp"
#include "PodcastCore/Exchange/SessionXML.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "Support/CommandOutput.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace PodcastCore;

// Result of one run of the probe: the exit status and what it printed. Error output is part of out
// only when the run asked for it.
struct ProbeRun {
    int status;
    std::string out;
};

// The arguments go into a shell command line as they are, so callers put single quotes around
// paths themselves. With withErrors the error output is merged into out, which lets a refusal text
// be compared in full; without it the error output is dropped, so a stray message cannot disturb a
// comparison with the golden document.
ProbeRun probe(const std::string& arguments, bool withErrors = false) {
    const std::string command = std::string(BRISOLETTE_BIN_DIR) + "/session-xml " + arguments +
                                (withErrors ? " 2>&1" : " 2>/dev/null");
    auto run = TestSupport::runCommand(command);
    return {run.exitCode, std::move(run.output)};
}

// Sets the length without writing data, so large media files cost almost no time or disk space and
// read back as zeros. The ASSERT macros need a function that returns void, and they leave only
// this function: after a failure the caller carries on, with the test already marked as failed.
void sparseFile(const std::string& path, std::int64_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

// The exchange tests' session saved as a folder session, with media files of the sizes it names.
std::string smallSessionFolder(const TestSupport::TempFolder& temp) {
    const std::string folder = temp / "Folge";
    const Session session = ExchangeFixtures::smallSession();
    // Lays out the folder from an empty podcast session first; the session under test replaces it
    // in saveInPlace below, once the media files are in place.
    ProjectFiles::createFolderSession(Session::podcast(), folder);
    ::mkdir(SessionPaths::media(folder).c_str(), 0755);
    ::mkdir(SessionPaths::video(folder).c_str(), 0755);
    // Four bytes for each frame of each channel: 48000 frames in stereo give 48000 × 2 × 4 =
    // 384000 bytes. Video assets state their byte count directly.
    for (const auto& asset : session.assets)
        sparseFile(SessionPaths::media(folder) + "/" + asset.filename, asset.frames * asset.channels * 4);
    for (const auto& asset : session.video.assets)
        sparseFile(SessionPaths::video(folder) + "/" + asset.filename, asset.byteCount);
    ProjectFiles::saveInPlace(session, folder);
    return folder;
}

TEST(SessionXMLProbe, DocumentAndFingerprintOfASavedSession) {
    TestSupport::TempFolder temp("session-xml-probe");
    const std::string folder = smallSessionFolder(temp);
    const ProbeRun document = probe("document '" + folder + "'");
    // ASSERT rather than EXPECT: when the run itself fails, a comparison of its output would only
    // add noise.
    ASSERT_EQ(document.status, 0);
    // Byte for byte, so a change to the fixture session or to the writer's layout also needs a new
    // golden file.
    EXPECT_EQ(document.out, TestSupport::readFile(std::string(BRISOLETTE_TEST_DIR) +
                                                  "/Exchange/Fixtures/small-session.xml"));

    const ProbeRun print = probe("fingerprint '" + folder + "'");
    ASSERT_EQ(print.status, 0);
    // The expected value comes from the session in memory while the probe loads it from the
    // folder, so this also fails when saving and loading lose something the fingerprint covers.
    EXPECT_EQ(print.out, SessionXML::fingerprint(ExchangeFixtures::smallSession()) + "\n");
    // The JSON goes straight into sha256sum, so one extra byte, even a final newline, would give
    // another digest.
    const std::string summed = TestSupport::commandOutput(
        std::string(BRISOLETTE_BIN_DIR) + "/session-xml fingerprint '" + folder + "' --json | sha256sum");
    // sha256sum prints 64 hex digits, two spaces and "-" for standard input; substr cuts the
    // newline off the probe's own line.
    EXPECT_EQ(summed, print.out.substr(0, 64) + "  -\n");
}

TEST(SessionXMLProbe, SessionSeedFolderRoundTrips) {
    TestSupport::TempFolder temp("session-xml-seed");
    const std::string seed = std::string(BRISOLETTE_BIN_DIR) + "/../tests/session-seed";
    // The seed tool is a separate program, so a build without it skips this test instead of
    // failing.
    if (::access(seed.c_str(), X_OK) != 0)
        GTEST_SKIP() << "session-seed not built";
    const std::string folder = temp / "Neu";
    // The quotes around the title keep the shell from taking & as its background operator.
    // std::system gives 0 here only when the tool ran and exited with 0.
    ASSERT_EQ(std::system((seed + " '" + folder + "' 'Seed & Co' >/dev/null").c_str()), 0);
    const ProbeRun print = probe("fingerprint '" + folder + "'");
    ASSERT_EQ(print.status, 0);
    EXPECT_EQ(TestSupport::commandOutput(std::string(BRISOLETTE_BIN_DIR) + "/session-xml fingerprint '" +
                                         folder + "' --json | sha256sum"),
              print.out.substr(0, 64) + "  -\n");

    const ProbeRun document = probe("document '" + folder + "'");
    ASSERT_EQ(document.status, 0);
    // The ampersand of the title has to come out escaped, or the document could not be parsed
    // again.
    EXPECT_NE(document.out.find(" title=\"Seed &amp; Co\">"), std::string::npos);
    TestSupport::writeFile(temp / "returned.xml", document.out);
    const ProbeRun read = probe("read '" + temp / "returned.xml" + "'");
    ASSERT_EQ(read.status, 0);
    const auto json = nlohmann::json::parse(read.out);
    EXPECT_EQ(json["algorithm"], "edit-state-v2");
    // The fingerprint inside the document and the one printed by the fingerprint command must
    // agree, since a returned file is matched to its session by it.
    EXPECT_EQ(json["fingerprint"], print.out.substr(0, 64));
    EXPECT_EQ(json["operations"], nlohmann::json::array());
}

TEST(SessionXMLProbe, ReadPrintsOperationsOrTheRefusal) {
    TestSupport::TempFolder temp("session-xml-read");
    // The root names no fingerprint algorithm, so the answer below carries the legacy name.
    TestSupport::writeFile(temp / "edited.xml",
                           "<podcast-session schema=\"1\" timebase=\"48000\" fingerprint=\"f\"><edit-list>"
                           "<split clip=\"C\" at=\"48000\"/><marker name=\"Teil &amp; 2\" at=\"0\"/>"
                           "</edit-list></podcast-session>");
    const ProbeRun read = probe("read '" + temp / "edited.xml" + "'");
    ASSERT_EQ(read.status, 0);
    // Both sides are parsed before the comparison: key order and spacing do not matter, the order
    // of the operations does. Attribute values stay strings, and &amp; arrives as a plain &.
    EXPECT_EQ(nlohmann::json::parse(read.out),
              nlohmann::json::parse(R"({"algorithm":"legacy-full-state","fingerprint":"f","operations":[)"
                                    R"({"name":"split","attributes":{"at":"48000","clip":"C"}},)"
                                    R"({"name":"marker","attributes":{"at":"0","name":"Teil & 2"}}]})"));

    TestSupport::writeFile(temp / "doctype.xml", "<!doctype x><podcast-session/>");
    // The refusal goes to the error output, so it is merged in here; the exact match also shows
    // that nothing else is printed.
    const ProbeRun refused = probe("read '" + temp / "doctype.xml" + "'", true);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "XML muss UTF-8 ohne externe Entitäten sein und höchstens 32 MB umfassen.\n");

    // A device is never read without end.
    const ProbeRun device = probe("read /dev/zero", true);
    EXPECT_EQ(device.status, 1);
    EXPECT_EQ(device.out, "Keine reguläre Datei: /dev/zero\n");
}

} // namespace
