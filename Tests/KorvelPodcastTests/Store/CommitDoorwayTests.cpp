// Every command family ends in the store's one commit: one undo step, one published session, one
// changed() (the unsaved mark announced once) and the recovery copy of what was published; no app
// folder but Store/ writes the session or the undo stacks by hand, and inside Store/ only the doorway
// takes an undo step.

#include "KorvelPodcast/Console/ClipColorUI.hpp"
#include "KorvelPodcast/Console/LevelCommands.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Editing/TimelineEdits.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcast/Timeline/TimelineStore.hpp"
#include "KorvelPodcast/Timeline/TrackOrder.hpp"
#include "KorvelPodcastTests/Support/Sessions.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "PodcastCore/Editing/ClipColors.hpp"
#include "Support/TestPaths.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

using namespace AppTest;
using namespace KorvelPodcast;
using PodcastCore::Session;

namespace {

// Pairs a label for the failure trace with one command. The lambdas look up track, clip and
// chapter ids in the store they are given, because the session is loaded only inside the test's
// loop.
struct Family {
    const char* name;
    std::function<void(StudioStore&)> command;
};

// Returns the lowest palette id from 0 to 63 that differs from `current`. An empty optional
// compares unequal to any id, so an uncoloured clip gets the first valid one; if 0 and 1 are valid
// and the clip has 0, the result is 1. Setting the colour a clip already has would leave the
// session equal, and the caller expects a change.
std::int64_t otherPaletteColor(std::optional<std::int64_t> current) {
    for (std::int64_t id = 0; id < 64; ++id)
        if (id != current && PodcastCore::AudioClipColor::isPaletteID(id))
            return id;
    return 0;
}

// A call of `name`: the name not preceded by an identifier character, then optional blanks and "(".
bool calls(const std::string& code, const std::string& name) {
    // The search goes on one character after a rejected hit, so a longer identifier that ends in
    // the name does not hide a real call later on the same line.
    for (std::size_t at = code.find(name); at != std::string::npos; at = code.find(name, at + 1)) {
        // The cast is needed because isalnum is undefined for negative values, which bytes of
        // UTF-8 text can be where char is signed.
        if (at > 0 && (std::isalnum(static_cast<unsigned char>(code[at - 1])) || code[at - 1] == '_'))
            continue;
        // Whatever follows the name must be blanks and then a bracket: "s.checkpoint (" counts,
        // while "checkpoints(" stops at the "s" and does not.
        std::size_t next = at + name.size();
        while (next < code.size() && (code[next] == ' ' || code[next] == '\t'))
            ++next;
        if (next < code.size() && code[next] == '(')
            return true;
    }
    return false;
}

// A file that cannot be opened reads as an empty string, so callers have to check for emptiness
// before they compare contents.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

using CommitDoorway = StoreTest;

TEST_F(CommitDoorway, EachCommandFamilyCommitsThroughTheDoorwayOnce) {
    // Each command has to alter the sample session, or the step and signal counts below fail. The
    // trim goes to 12'000 because the clip already ends at 24'000.
    const std::vector<Family> families = {
        {"Pegel (Store)", [](StudioStore& s) { setMaster(s, -3); }},
        {"Spur entfernen (Store)", [](StudioStore& s) { Editing::removeTrack(s, s.session().tracks[2].id); }},
        {"Clipkante (Editing)", [](StudioStore& s) { Editing::trimClip(s, clipID(1), 12'000, false); }},
        {"Spurhöhe (Editing)",
         [](StudioStore& s) { Editing::setTrackHeight(s, s.session().tracks[0].id, 300); }},
        {"Clipfarbe (Timeline)",
         [](StudioStore& s) {
             const auto& clip = s.session().tracks[0].clips[0];
             setClipColor(s, s.session().tracks[0].id, clip.id, otherPaletteColor(clip.color));
         }},
        {"Tonverbindung (Timeline, Menü)", [](StudioStore& s) { setDetachedAudioLinking(s, false); }},
        {"Spurreihenfolge (Timeline)",
         [](StudioStore& s) {
             const auto visible = s.session().visibleAudioTracks();
             reorderAudioTrack(s, visible[0].id, visible[1].id, true);
         }},
        {"Marker (Timeline)",
         [](StudioStore& s) { moveChapter(s, s.session().chapters.front().id, 96'000); }},
    };
    for (const Family& family : families) {
        SCOPED_TRACE(family.name);
        StudioStore& s = makeStore();
        s.setSession(sessionWithClips());
        // Makes sure that the marker row has a chapter to move; it lies at 48'000, so the move to
        // 96'000 is a real change.
        Editing::addChapter(s, "Anfang", 48'000);
        clock.advance(2); // the next step is one of its own
        // Lets the set-up's own recovery copy be written now. Were it still pending, the
        // comparison after the command could pass on that late write alone.
        recoveryQueue->advance(2);
        const std::string copy = s.workRoot() + "/session.json";
        const std::string stored = readAll(copy); // the set-up's own copy
        ASSERT_FALSE(stored.empty());
        const Session before = s.session();
        const std::int64_t undo = undoCounts(s).undoCount();
        // The spies are attached after the set-up, so they count the signals of the command alone.
        QSignalSpy published(&s, &StudioStore::sessionChanged);
        QSignalSpy marked(&s, &StudioStore::dirtyChanged);

        family.command(s);

        EXPECT_FALSE(s.session() == before) << studioStatus(s).status();
        EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
        EXPECT_EQ(published.count(), 1);
        EXPECT_EQ(marked.count(), 1);
        EXPECT_TRUE(s.dirty());
        // The copy is written with a delay, so the queue's time has to move before the file is
        // read, and before undo() brings back the old session.
        recoveryQueue->advance(1.5); // the recovery copy of what was published
        EXPECT_NE(readAll(copy), stored);

        // A single undo must restore the whole session, which shows that no part of the command's
        // change lies outside its one step.
        s.undo();
        EXPECT_EQ(s.session(), before);
    }
}

TEST_F(CommitDoorway, AnEditCommandThatChangesNothingIsNoStep) {
    StudioStore& s = makeStore();
    s.setSession(sessionWithClips());
    Editing::setTrackHeight(s, s.session().tracks[0].id, 300);
    // Counted after the first height change, which is a real step; the two calls below repeat
    // values the session already holds.
    const std::int64_t undo = undoCounts(s).undoCount();
    QSignalSpy published(&s, &StudioStore::sessionChanged);
    Editing::setTrackHeight(s, s.session().tracks[0].id, 300);
    Editing::trimClip(s, clipID(1), 24'000, false); // already its end
    EXPECT_EQ(undoCounts(s).undoCount(), undo);
    EXPECT_EQ(published.count(), 0);
}

// Where Store/ may name checkpoint(): its definition, the history's own, and the tick's plug-in burst,
// which records the session before live plug-in changes the capture publishes later.
static bool storeMayCheckpoint(const std::string& file, const std::string& line) {
    // Paths are relative to the app folder. The trailing dot in the prefix admits UndoHistory with
    // any extension, but no other file whose name merely begins that way.
    if (file == "Store/StoreUndo.cpp" || file == "Store/StudioStore.hpp" ||
        file.starts_with("Store/UndoHistory."))
        return true;
    // The exemption hangs on the literal argument standing on the same line as the call, so
    // another argument or a line break before it makes the scan report the line.
    return file == "Store/StoreTransport.cpp" &&
           line.find("checkpoint(\"plugin-parameters\")") != std::string::npos;
}

TEST(CommitDoorwaySources, OnlyTheStoreWritesTheSessionAndTheUndoStacks) {
    namespace fs = std::filesystem;
    const fs::path app = fs::path(BRISOLETTE_SOURCE_DIR) / "Sources" / "KorvelPodcast";
    std::vector<std::string> found;
    std::size_t files = 0;
    std::size_t storeFiles = 0;
    for (const auto& entry : fs::recursive_directory_iterator(app)) {
        const fs::path path = entry.path();
        if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".hpp"))
            continue;
        const fs::path relative = fs::relative(path, app);
        // The first path component decides. A file lying directly in the app folder has its own
        // name there and counts as outside Store/.
        const bool store = *relative.begin() == "Store";
        // The conditional yields one of the two counters itself, not a copy, so the increment
        // reaches it.
        ++(store ? storeFiles : files);
        std::ifstream in(path);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            // Names in line comments do not count. Without "//", find() returns npos and substr()
            // keeps the whole line.
            const std::string code = line.substr(0, line.find("//"));
            const bool checkpoints = calls(code, "checkpoint");
            // Inside Store/ a checkpoint call needs the exemption above and setSession is free;
            // outside, either call is a finding.
            if (store ? checkpoints && !storeMayCheckpoint(relative.string(), code)
                      : checkpoints || calls(code, "setSession"))
                found.push_back(relative.string() + ":" + std::to_string(number) + ": " + line);
        }
    }
    EXPECT_GT(files, 100u); // the folders were found
    EXPECT_GT(storeFiles, 20u);
    std::string list;
    for (const auto& f : found)
        list += f + "\n";
    EXPECT_TRUE(found.empty()) << list;
}
