/*
 * Feeds validateSessionInserts a table of sessions and compares the text of the PodcastError it
 * throws, or an empty string when it accepts the session. A row starts from a fresh
 * Session::podcast(), which its lambda then alters. Beyond the accepted and refused shapes, the
 * table fixes which refusal wins when a session has two faults: slot counts come first, then IDs
 * and total state size, then the rules of single inserts. Reordering those checks changes the
 * message a user sees and fails the later rows.
 */
#include "PodcastCore/Mixer/PluginInsert.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <gtest/gtest.h>

using namespace PodcastCore;

namespace {

// Gives an insert that is accepted as it stands. The ID is random per call, so two calls do not
// count as duplicates; a row that needs a duplicate copies the finished insert instead.
PluginInsert insert(std::size_t stateBytes = 0) {
    PluginInsert i;
    i.id = Base::UUID::random();
    i.bundlePath = "/usr/lib/vst3/Hall.vst3";
    i.classID = std::string(32, 'A');
    i.name = "Hall";
    i.componentState.resize(stateBytes);
    return i;
}

// An empty result means the session was accepted. Exceptions other than PodcastError are not
// caught here and fail the test.
std::string validationMessage(const Session& session) {
    try {
        validateSessionInserts(session);
        return "";
    } catch (const PodcastError& e) {
        return e.message();
    }
}

const std::string slotCount = "Jeder Kanal benötigt genau vier Insert-Slots.";
const std::string duplicateOrTooLarge = "Plug-in-IDs sind doppelt oder der gespeicherte Zustand ist zu groß.";
const std::string invalidInsert = "Ungültiger Insert oder Plug-in-Zustand.";
const std::string invalidVST3 = "Ungültiger VST3-Insert.";

} // namespace

TEST(SessionInsertRules, Table) {
    using Change = void (*)(Session&);
    // The change is a plain function pointer, so the lambdas in the rows cannot capture anything.
    struct Case {
        const char* name;
        Change change;
        std::string expected;
    } cases[] = {
        {"podcast session", [](Session&) {}, ""},
        {"inserts everywhere",
         [](Session& s) {
             s.masterInserts[0] = insert();
             s.tracks[0].inserts[3] = insert();
             s.subgroups[3].inserts[1] = insert();
         },
         ""},
        {"track with three slots", [](Session& s) { s.tracks[1].inserts.pop_back(); }, slotCount},
        {"master with five slots", [](Session& s) { s.masterInserts.push_back(std::nullopt); }, slotCount},
        {"subgroup without slots", [](Session& s) { s.subgroups[2].inserts.clear(); }, slotCount},
        {"same id on two tracks",
         [](Session& s) {
             s.tracks[0].inserts[0] = insert();
             // Copying the whole insert carries its ID along, and that is the duplicate.
             s.tracks[1].inserts[2] = s.tracks[0].inserts[0];
         },
         duplicateOrTooLarge},
        {"same id on master and subgroup",
         [](Session& s) {
             s.masterInserts[0] = insert();
             s.subgroups[0].inserts[0] = s.masterInserts[0];
         },
         duplicateOrTooLarge},
        {"24 MiB of state in three inserts",
         [](Session& s) {
             // Three times 8,388,608 bytes is 25,165,824, exactly 24 MiB, and still accepted: the
             // limit is inclusive.
             s.masterInserts[0] = insert(8'388'608);
             s.tracks[0].inserts[0] = insert(8'388'608);
             s.subgroups[0].inserts[0] = insert(8'388'608);
         },
         ""},
        {"one byte more, counted over controller state",
         [](Session& s) {
             s.masterInserts[0] = insert(8'388'608);
             s.tracks[0].inserts[0] = insert(8'388'608);
             s.subgroups[0].inserts[0] = insert(8'388'608);
             s.tracks[2].inserts[1] = insert();
             // This single byte brings the total to 25,165,825. It sits in a fourth insert's
             // controller state, so the sum has to cover both kinds of state over master, tracks
             // and subgroups.
             s.tracks[2].inserts[1]->controllerState = {1};
         },
         duplicateOrTooLarge},
        {"slot count before ids",
         [](Session& s) {
             s.tracks[0].inserts[0] = insert();
             s.tracks[1].inserts[0] = s.tracks[0].inserts[0];
             // The slot fault is in a subgroup while the duplicate is on the tracks, so the slot
             // counts of all channels must be checked before any IDs are compared.
             s.subgroups[0].inserts.pop_back();
         },
         slotCount},
        {"ids before the inserts' own rules",
         [](Session& s) {
             s.tracks[0].inserts[0] = insert();
             s.tracks[0].inserts[0]->name = std::string(2000, 'n');
             s.tracks[1].inserts[0] = s.tracks[0].inserts[0];
         },
         duplicateOrTooLarge},
        {"master insert checked before a track's",
         [](Session& s) {
             s.tracks[0].inserts[0] = insert();
             s.tracks[0].inserts[0]->name = std::string(2000, 'n');
             s.masterInserts[3] = insert();
             // The relative path has its own message, which tells the master's fault from the
             // track's.
             s.masterInserts[3]->bundlePath = "relativ.vst3";
         },
         invalidVST3},
        {"track insert checked before a subgroup's",
         [](Session& s) {
             s.subgroups[0].inserts[0] = insert();
             s.subgroups[0].inserts[0]->bundlePath = "relativ.vst3";
             // The subgroup is altered first, yet the track's message is expected: the validator's
             // order decides, not the order of the edits.
             s.tracks[7].inserts[0] = insert();
             s.tracks[7].inserts[0]->parameters["x"] = 0.5;
         },
         invalidInsert},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new session per row keeps changes from adding up. The rows index up to track 7 and
        // subgroup 3, so podcast() has to supply at least eight tracks and four subgroups.
        Session session = Session::podcast();
        c.change(session);
        EXPECT_EQ(validationMessage(session), c.expected);
    }
}
