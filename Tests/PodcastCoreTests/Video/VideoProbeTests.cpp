// The video-probe tool run as a child process on real session folders: edits saved through the storage,
// refused edit lists leaving the document as it was, black frames and decode boundaries as printed.

#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "Support/CommandOutput.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace PodcastCore;

// The text goes to a shell, so callers must quote paths with shellWord. Standard error is
// discarded; the messages compared below therefore have to come from standard output.
TestSupport::CommandRun probe(const std::string& arguments) {
    return TestSupport::runCommand(std::string(BRISOLETTE_BIN_DIR) + "/video-probe " + arguments +
                                   " 2>/dev/null");
}

// Picks out the message even when other lines precede it. A final line break adds no empty line,
// and empty text gives "".
std::string lastLine(const std::string& text) {
    std::istringstream in(text);
    std::string line, last;
    while (std::getline(in, line))
        last = line;
    return last;
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// A demo session (a movie playing 48,000 … 144,000 at 96,000 on video track 1) and its clip's id.
struct DemoFolder {
    // Declared before folder, whose initialiser uses it; members are initialised in order of
    // declaration.
    TestSupport::TempFolder temp{"video-probe"};
    std::string folder = temp / "Sitzung";
    std::string clipID;

    DemoFolder() {
        // The command prints two words, the second being the clip's id. Throwing stops the test at
        // once, as googletest's fatal assertions cannot be used in a constructor.
        TestSupport::CommandRun made = probe("demo-session " + TestSupport::shellWord(folder));
        if (made.exitCode != 0 || words(made.output).size() != 2)
            throw std::runtime_error("demo-session failed: " + made.output);
        clipID = words(made.output)[1];
    }

    // Writes the edit list beside the session folder, not into it, and replaces the list of an
    // earlier call.
    TestSupport::CommandRun apply(const std::string& ops) const {
        TestSupport::writeFile(temp / "ops.json", ops);
        return probe("apply " + TestSupport::shellWord(folder) + " " +
                     TestSupport::shellWord(temp / "ops.json"));
    }

    // Returns the whole saved file, so a comparison notices any changed byte.
    std::string document() const { return TestSupport::readFile(folder + "/Sitzung.brx"); }
};

// The result points into s.tracks, so it is good only while that session lives and its track list
// is unchanged. It is null when no track belongs to video track 1.
const Track* cameraTrack(const Session& s) {
    for (const auto& t : s.tracks)
        if (t.videoTrackID == 1)
            return &t;
    return nullptr;
}

} // namespace

TEST(VideoProbe, AppliedEditsAreSavedWithTheirCameraSound) {
    DemoFolder demo;
    // The clip starts at 96,000, so a split at 124,800 leaves 28,800 on the left. The new
    // right-hand clip begins at 124,800. The move then takes the left part, which keeps the
    // original id, to 0.
    TestSupport::CommandRun run =
        demo.apply(R"([{"op":"split","clip":")" + demo.clipID + R"(","at":124800},{"op":"move","clip":")" +
                   demo.clipID + R"(","to":0,"mode":"slip"}])");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto printed = words(run.output);
    ASSERT_EQ(printed.size(), 1u); // the split's new clip

    const Session s = ProjectFiles::load(demo.folder);
    EXPECT_NO_THROW(s.validate());
    ASSERT_EQ(s.video.clips.size(), 2u);
    const Track* sound = cameraTrack(s);
    ASSERT_NE(sound, nullptr);
    ASSERT_EQ(sound->clips.size(), 2u);
    for (const auto& video : s.video.clips) {
        // A camera's sound clip carries the same id as its video clip, so the two are matched by
        // id and not by position in the list.
        auto same = std::find_if(sound->clips.begin(), sound->clips.end(),
                                 [&](const Clip& c) { return c.id == video.id; });
        ASSERT_NE(same, sound->clips.end());
        EXPECT_EQ(std::tuple(same->start, same->offset, same->length),
                  std::tuple(video.start, video.offset, video.length));
    }
    const auto left = std::find_if(s.video.clips.begin(), s.video.clips.end(),
                                   [&](const VideoClip& c) { return c.id.text() == demo.clipID; });
    ASSERT_NE(left, s.video.clips.end());
    // Moving changes the start only: the source offset of 48,000 stays.
    EXPECT_EQ(std::tuple(left->start, left->offset, left->length), std::tuple(0, 48'000, 28'800));
    EXPECT_TRUE(std::any_of(s.video.clips.begin(), s.video.clips.end(), [&](const VideoClip& c) {
        return c.id.text() == printed[0] && c.start == 124'800;
    }));
}

TEST(VideoProbe, RefusedEditListsLeaveTheDocumentAlone) {
    DemoFolder demo;
    // Read once for all cases. Each refused list must leave the file as it is, so the next case
    // again starts from the untouched demo.
    const std::string before = demo.document();
    const std::string unknown = "00000000-0000-4000-8000-000000000001";
    // A cut at 96,000 falls on the clip's own start and not inside it. In the last case the first
    // detach succeeds, which leaves the second without linked sound.
    struct Case {
        std::string ops;
        const char* message;
    } cases[] = {
        // The first edit works; the second fails, so nothing is saved.
        {R"([{"op":"split","clip":")" + demo.clipID + R"(","at":120000},{"op":"split","clip":")" +
             demo.clipID + R"(","at":96000}])",
         "Cursor innerhalb des Videoclips setzen."},
        {R"([{"op":"remove","clip":")" + unknown + R"("}])", "Videoclip fehlt."},
        {R"([{"op":"insert","asset":")" + unknown + R"(","at":0,"track":2}])", "Videoquelle fehlt."},
        {R"([{"op":"detach","clip":")" + demo.clipID + R"("},{"op":"detach","clip":")" + demo.clipID +
             R"("}])",
         "Dieser Videoclip hat keinen verknüpften Originalton."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ops);
        TestSupport::CommandRun run = demo.apply(c.ops);
        // Status 1 means that the request was understood but refused; input that cannot be parsed
        // gives 2.
        EXPECT_EQ(run.exitCode, 1);
        ASSERT_FALSE(run.output.empty());
        // Earlier edits in the list may have printed something already, so only the last line is
        // compared.
        EXPECT_EQ(lastLine(run.output), c.message);
        EXPECT_EQ(demo.document(), before);
    }
    // A list that is not JSON is a usage error, also without a save.
    TestSupport::CommandRun bad = demo.apply("[{");
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(demo.document(), before);
}

// Frames lie on the grid from time 0, not from the start of the range. In the first case, frames 1
// to 5 start at 1920 to 9600, inside both the range and the spans. Frames 10 and 11 start at
// 19,200 and 21,120, so the span 20,000 to 21,000 holds none. Times are printed in units of the
// timescale: at 29.97 fps each frame adds 1001 of 30,000.
TEST(VideoProbe, BlackFramesAsPrinted) {
    struct Case {
        std::string arguments;
        int status;
        std::string out;
    } cases[] = {
        {"fps25 1000 30000 0:5000 4000:10000 20000:21000", 0, "timescale 25\n1\n2\n3\n4\n5\n"},
        {"fps2997 0 48000 1000:10000", 0, "timescale 30000\n1001\n2002\n3003\n4004\n5005\n6006\n"},
        {"fps25 0 48000", 0, "timescale 25\n"},
        {"fps25 5 5", 1, "Ungültiger Zeitbereich für den Schwarzbild-Export.\n"},
        {"fps25 0 10 0:124416000001", 1, "Ungültiger Zeitbereich für den Schwarzbild-Export.\n"},
        {"fps26 0 48000", 2, ""},
        {"fps25 0 48000 7", 2, ""},
        {"fps25 0 4x", 2, ""},
    };
    // An empty range and a span end past the maximum time are refused with 1. An unknown rate, a
    // span without a colon and a malformed number are usage errors with 2.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        TestSupport::CommandRun run = probe("black " + c.arguments);
        EXPECT_EQ(run.exitCode, c.status);
        EXPECT_EQ(run.output, c.out);
    }
}

TEST(VideoProbe, ScheduleOfASavedMulticamProgram) {
    DemoFolder demo;
    Session s = ProjectFiles::load(demo.folder);
    s.video.multicam.enabled = true;
    s.video.multicam.cameraTracks = {1, 2, 3};
    s.video.multicam.cuts = {CameraCut{std::nullopt, Base::UUID::random(), 0, 1},
                             CameraCut{std::nullopt, Base::UUID::random(), 48'000, 2},
                             CameraCut{std::nullopt, Base::UUID::random(), 60'000, 3}};
    // The tool runs in its own process and sees only what is on disk, so the changed session has
    // to be saved first.
    ProjectFiles::saveInPlace(s, demo.folder);

    TestSupport::CommandRun run = probe("schedule " + TestSupport::shellWord(demo.folder) + " 100000");
    EXPECT_EQ(run.exitCode, 0);
    // Camera 2 warms from 28,800; at 40,800 (the warm-up of the cut at 60,000) the cut at 48,000 is still
    // ahead, so camera 2 is still the one warming.
    EXPECT_EQ(run.output, "28800 2\n40800 2\n");
    // Warm-up begins 19,200 before a cut. With the end at 60,000 the line for 40,800 disappears
    // although that time is earlier, because the cut behind it lies at the end itself.
    EXPECT_EQ(probe("schedule " + TestSupport::shellWord(demo.folder) + " 60000").output, "28800 2\n");
    EXPECT_EQ(probe("schedule " + TestSupport::shellWord(demo.folder) + " soon").exitCode, 2);
    // A folder that cannot be read is reported, not a crash.
    EXPECT_EQ(probe("schedule " + TestSupport::shellWord(demo.temp / "nirgends") + " 100000").exitCode, 1);
    // An empty list is valid JSON, so the status 1 below comes from the unreadable folder and not
    // from the edit list, which would give 2.
    TestSupport::writeFile(demo.temp / "none.json", "[]");
    EXPECT_EQ(probe("apply " + TestSupport::shellWord(demo.temp / "nirgends") + " " +
                    TestSupport::shellWord(demo.temp / "none.json"))
                  .exitCode,
              1);
}
