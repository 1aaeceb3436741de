/*
 * Exercises moving and copying an insert between slots and channels, and the JSON payload that
 * describes a dragged insert. Tables of small examples fix the slot arithmetic and the error
 * texts, and a seeded random run then checks the general rules against a copy of the session taken
 * before each step. The last test carries transferred inserts through save, load and an
 * independent reading in Python. Throughout, a move keeps the insert's id, a copy gets a new one,
 * and a failed transfer must leave the session equal to its earlier copy.
 */
#include "PodcastCore/Mixer/InsertTransfer.hpp"

#include "MixerFixtures.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace PodcastCore;
using namespace MixerFixtures;

namespace {

// Slots written as four letters, "-" for empty; letter L is an insert named L with an id of its own.
PluginInsert lettered(char letter) {
    // The character code serves as the fixture number, so one letter gives the same id on every
    // call. patternOf() relies on this to rebuild the original and tell a copy from it.
    PluginInsert p = vst3(static_cast<std::uint8_t>(letter), std::string(1, letter));
    return p;
}

// The result has as many slots as the pattern has characters, so a pattern must have four to pass
// validation.
InsertSlots slotsOf(const std::string& pattern) {
    InsertSlots slots;
    for (char c : pattern)
        slots.push_back(c == '-' ? std::nullopt : std::optional<PluginInsert>(lettered(c)));
    return slots;
}

// Letters back; a copy (same name, other id) is written in lower case.
std::string patternOf(const InsertSlots& slots) {
    std::string out;
    for (const auto& slot : slots) {
        if (!slot) {
            out += '-';
            continue;
        }
        char letter = slot->name.at(0);
        PluginInsert original = lettered(letter);
        bool copy = slot->id != original.id;
        // Taking over the slot's id leaves the remaining fields to be compared, so a copy that
        // lost a state or parameter fails here although its new id is expected.
        original.id = slot->id;
        EXPECT_EQ(*slot, original) << "everything but the id travels unchanged";
        out += copy ? static_cast<char>(letter - 'A' + 'a') : letter;
    }
    return out;
}

} // namespace

// A drop on an occupied slot pushes neighbours towards a free one. "ABC-" with 0 to 2 first frees
// slot 0, then C shifts to slot 3 and A lands in 2, giving "-BAC". With "AB-D" and X dropped on 3
// the gap lies to the left, so D shifts to 2 and the result is "ABDX". A move inside a full
// channel works because its own slot becomes the gap; a copy frees nothing, so a full channel
// refuses it.
TEST(InsertTransfer, SlotExamples) {
    // "within": source and destination are the first track; otherwise X comes from the master's slot 0.
    struct Case {
        const char* slots;
        bool within;
        std::int64_t from, to;
        bool copy;
        const char* expected; // slots afterwards, or the error
    } cases[] = {
        {"ABC-", true, 0, 2, false, "-BAC"},
        {"ABCD", true, 3, 0, false, "DABC"},
        {"ABCD", true, 0, 3, false, "BCDA"},
        {"A-CD", false, 0, 0, false, "XACD"},
        {"AB-D", false, 0, 3, false, "ABDX"},
        {"-BCD", false, 0, 3, false, "BCDX"},
        {"A-BC", false, 0, 2, false, "ABXC"},
        {"AB--", false, 0, 1, false, "AXB-"},
        {"ABCD", false, 0, 0, false, "Alle vier Ziel-Inserts sind belegt. Einen Slot freigeben."},
        {"ABCD", false, 0, 2, false, "Alle vier Ziel-Inserts sind belegt. Einen Slot freigeben."},
        {"ABCD", true, 0, 2, true, "Alle vier Ziel-Inserts sind belegt. Einen Slot freigeben."},
        {"AB--", true, 0, 1, true, "AaB-"},
        {"-BC-", true, 2, 0, true, "cBC-"},
        {"ABCD", true, 2, 2, false, "ABCD"},
        {"ABCD", true, 2, 2, true, "ABCD"},
        {"A---", false, 0, 3, true, "A--x"},
    };
    for (const auto& c : cases) {
        Session s = Session::podcast();
        auto track = InsertChannel::track(s.tracks[0].id);
        s.setInserts(slotsOf(c.slots), track);
        s.masterInserts[0] = lettered('X');
        // Taken after both channels are set up, so a failed row is compared with the exact state
        // the transfer started from.
        const Session before = s;
        auto source = c.within ? track : InsertChannel::master();
        std::string error = errorOf([&] { s.transferInsert(source, c.from, track, c.to, c.copy); });
        std::string label = std::string(c.slots) + " " + std::to_string(c.from) + "->" + std::to_string(c.to);
        if (!error.empty()) {
            // The expected field holds either slots or an error text. A row that fails or succeeds
            // against expectation therefore compares one kind with the other and is reported.
            EXPECT_EQ(error, c.expected) << label;
            EXPECT_EQ(s, before) << label;
            continue;
        }
        EXPECT_EQ(patternOf(s.inserts(track)), c.expected) << label;
        // Rows within the track never touch the master, so the source slot is checked only when X
        // came from there. A copy must leave X in place.
        if (!c.within) {
            EXPECT_EQ(s.masterInserts[0].has_value(), c.copy) << label << ": a move empties the source";
        }
        EXPECT_NO_THROW(s.validate()) << label;
    }
}

// The rows also fix the order of the checks. Slot 2 of the first track is empty and the second
// track is full, yet that transfer reports the missing source, so the source is examined before
// the search for a free slot. An unknown channel counts as an invalid target even when it is the
// source.
TEST(InsertTransfer, BadTargetsAndMissingSourcesChangeNothing) {
    Session s = Session::podcast();
    auto first = InsertChannel::track(s.tracks[0].id);
    auto second = InsertChannel::track(s.tracks[1].id);
    s.setInserts(slotsOf("AB--"), first);
    s.setInserts(slotsOf("CDEF"), second);
    auto removed = InsertChannel::track(TestSupport::fixedID(77));
    const Session before = s;

    struct Case {
        InsertChannel from;
        std::int64_t slot;
        InsertChannel to;
        std::int64_t destination;
        const char* error;
    } cases[] = {
        {first, 0, second, -1, "Ungültiges Insert-Ziel."},
        {first, 0, second, 4, "Ungültiges Insert-Ziel."},
        {first, -1, second, 0, "Ungültiges Insert-Ziel."},
        {first, 4, first, 3, "Ungültiges Insert-Ziel."},
        {first, 0, removed, 0, "Ungültiges Insert-Ziel."},
        {removed, 0, first, 0, "Ungültiges Insert-Ziel."},
        {InsertChannel::subgroup(5), 0, first, 0, "Ungültiges Insert-Ziel."},
        {first, 2, second, 0, "Quell-Insert ist nicht mehr vorhanden."},
        {first, 3, first, 0, "Quell-Insert ist nicht mehr vorhanden."},
        {first, 0, second, 1, "Alle vier Ziel-Inserts sind belegt. Einen Slot freigeben."},
        {first, 0, second, 3, "Alle vier Ziel-Inserts sind belegt. Einen Slot freigeben."},
    };
    // Both modes must give the same error for a row. Since failures change nothing, the rows can
    // share one session without affecting each other.
    for (bool copy : {false, true})
        for (const auto& c : cases) {
            EXPECT_EQ(errorOf([&] { s.transferInsert(c.from, c.slot, c.to, c.destination, copy); }), c.error)
                << c.from.key() << "[" << c.slot << "] -> " << c.to.key() << "[" << c.destination << "]";
            EXPECT_EQ(s, before);
        }
}

// Random moves and copies between all channels of a session: a move keeps every id and the order of the
// others on both sides, a copy adds exactly one id whose insert equals its source, a failure changes nothing.
TEST(InsertTransfer, RandomMovesAndCopiesKeepIdsAndOrder) {
    // The fixed seed repeats the same sequence of channels, slots and modes on every run, so a
    // failing step can be reproduced. Only the ids differ between runs.
    std::mt19937 random(20261217);
    Session s = Session::podcast();
    std::uint8_t next = 1;
    for (const auto& channel : s.insertChannels()) {
        InsertSlots slots = emptyInsertSlots();
        for (auto& slot : slots)
            if (random() % 2)
                slot = (next % 3 == 0) ? audioUnit(next) : vst3(next);
        ++next;
        // The filled slots of one channel were built from the same number and would share an id.
        // Fresh ids make them distinct, which the id comparisons below depend on.
        for (auto& slot : slots)
            if (slot)
                slot->id = Base::UUID::random();
        s.setInserts(slots, channel);
    }
    ASSERT_NO_THROW(s.validate());

    auto ids = [](const Session& session) {
        std::vector<Base::UUID> all;
        for (const auto& channel : session.insertChannels())
            for (const auto& slot : session.inserts(channel))
                if (slot)
                    all.push_back(slot->id);
        // Sorting removes position from the comparison, so a move leaves the list equal, and it is
        // also what binary_search needs later.
        std::sort(all.begin(), all.end());
        return all;
    };
    // Each channel's ids in slot order without `except`.
    auto order = [](const Session& session, const InsertChannel& channel, const Base::UUID& except) {
        std::vector<Base::UUID> seq;
        // Leaving out the transferred insert makes the sequences comparable: neighbours may shift
        // to other slots, but their order among themselves must stay.
        for (const auto& slot : session.inserts(channel))
            if (slot && slot->id != except)
                seq.push_back(slot->id);
        return seq;
    };

    auto channels = s.insertChannels();
    int successes = 0, failures = 0;
    for (int step = 0; step < 3000; ++step) {
        // Now and then a stale channel or slot.
        auto pick = [&]() {
            // About one pick in twenty is a subgroup that does not exist. The slot numbers drawn
            // below run from 0 to 4, where 4 is just out of range, so failures occur regularly.
            return random() % 20 == 0 ? InsertChannel::subgroup(9) : channels[random() % channels.size()];
        };
        InsertChannel from = pick(), to = pick();
        std::int64_t slot = static_cast<std::int64_t>(random() % 5),
                     destination = static_cast<std::int64_t>(random() % 5);
        bool copy = random() % 8 == 0;

        const Session before = s;
        std::optional<PluginInsert> moving;
        // The source has to be read before the transfer, since a move empties it. The guard keeps
        // slot 4 from indexing past the four slots; an unknown channel reads as empty and leaves
        // this unset.
        if (slot < 4)
            moving = before.inserts(from)[static_cast<std::size_t>(slot)];
        std::string error = errorOf([&] { s.transferInsert(from, slot, to, destination, copy); });
        if (!error.empty()) {
            ASSERT_EQ(s, before) << error;
            ++failures;
            continue;
        }
        ++successes;
        ASSERT_NO_THROW(s.validate());
        // Dropping an insert on its own slot succeeds without effect, even as a copy. It must be
        // sorted out before the checks below, which expect a copy to add an id.
        if (from == to && slot == destination) {
            ASSERT_EQ(s, before);
            continue;
        }
        ASSERT_TRUE(moving);
        const auto landed = s.inserts(to)[static_cast<std::size_t>(destination)];
        ASSERT_TRUE(landed);
        if (copy) {
            auto after = ids(s), then = ids(before);
            ASSERT_EQ(after.size(), then.size() + 1);
            // The new id must not occur anywhere in the earlier session, not merely differ from
            // the source's id.
            ASSERT_FALSE(std::binary_search(then.begin(), then.end(), landed->id));
            PluginInsert expected = *moving;
            expected.id = landed->id;
            ASSERT_EQ(*landed, expected);
            ASSERT_EQ(order(s, to, landed->id), order(before, to, landed->id));
            // A copy to another channel leaves the source channel as it was. Within one channel
            // the copy itself changes it, so there the two must differ.
            ASSERT_EQ(s.inserts(from) == before.inserts(from), from != to);
        } else {
            // Equal sorted lists show that nothing was lost, duplicated or given a new id.
            ASSERT_EQ(ids(s), ids(before));
            ASSERT_EQ(*landed, *moving);
            ASSERT_EQ(order(s, from, moving->id), order(before, from, moving->id));
            ASSERT_EQ(order(s, to, moving->id), order(before, to, moving->id));
        }
        // Channels that are neither source nor destination must keep their slots exactly,
        // positions included.
        for (const auto& other : channels)
            if (!(other == from) && !(other == to)) {
                ASSERT_EQ(s.inserts(other), before.inserts(other));
            }
    }
    // These lower bounds keep the run meaningful: without them, a transfer that refused nearly
    // everything would still pass the checks in the loop.
    EXPECT_GT(successes, 200) << failures;
    EXPECT_GT(failures, 100);
}

TEST(InsertDragPayload, WritesCompactJSONInDeclaredOrderAndReadsItBack) {
    auto source = PluginDragSource::make("subgroup3", 2, TestSupport::fixedID(5), true);
    EXPECT_EQ(source.data(), "{\"channelKey\":\"subgroup3\",\"slot\":2,\"insertID\":\"" +
                                 TestSupport::fixedID(5).text() + "\",\"copy\":true}");
    EXPECT_EQ(PluginDragSource::fromData(source.data()), source);
    EXPECT_EQ(pluginInsertPasteboardType, "com.korvelbrenhal.plugin-insert");

    const std::string id = TestSupport::fixedID(5).text();
    // The reader takes a lower-case id, members in another order and an unknown extra member,
    // although the writer produces none of these.
    std::string lower = id;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    auto accepted = PluginDragSource::fromData("{\"extra\":[1],\"copy\":false,\"insertID\":\"" + lower +
                                               "\",\"slot\":0,\"channelKey\":\"master\"}");
    ASSERT_TRUE(accepted);
    EXPECT_EQ(*accepted, PluginDragSource::make("master", 0, TestSupport::fixedID(5), false));

    const char* refused[] = {
        "{\"channelKey\":\"master\",\"slot\":0,\"insertID\":\"ID\"}",
        "{\"channelKey\":\"master\",\"slot\":0,\"insertID\":\"not-a-uuid\",\"copy\":false}",
        "{\"channelKey\":\"master\",\"slot\":1.5,\"insertID\":\"ID\",\"copy\":false}",
        "{\"channelKey\":\"master\",\"slot\":\"1\",\"insertID\":\"ID\",\"copy\":false}",
        "{\"channelKey\":7,\"slot\":1,\"insertID\":\"ID\",\"copy\":false}",
        "{\"channelKey\":\"master\",\"slot\":1,\"insertID\":\"ID\",\"copy\":null}",
        "[\"master\",1]",
        "channelKey=master",
        "",
        "{\"channelKey\":\"master\",\"slot\":1,\"insertID\":\"ID\",\"copy\":false",
    };
    // "ID" is a placeholder for a valid id, so each row that has it is refused for its other
    // fault. The search includes both quotes, which is why four characters are replaced and the
    // key "insertID" is not matched.
    for (std::string text : refused) {
        if (auto at = text.find("\"ID\""); at != std::string::npos)
            text.replace(at, 4, "\"" + id + "\"");
        EXPECT_FALSE(PluginDragSource::fromData(text)) << text;
    }
}

// A transfer on a session with placed audio and VST3 and AU inserts survives validation, a save and an
// open; python3 reads the stored states and the payload the slot view would put on the pasteboard.
TEST(InsertTransfer, TransferredSessionSavesOpensAndReadsInPython) {
    TestSupport::TempFolder dir("mixer-transfer");
    std::string folder = dir / "Show";
    ProjectFiles::createFolderSession(Session::podcast(), folder);

    Session s = ProjectFiles::load(folder);
    AudioAsset asset = AudioAsset::make(Base::UUID::random(), "take-1.f32", "Aufnahme", 4800, 1, {});
    s.assets.push_back(asset);
    auto [trackID, clipID] = s.insert(asset, 0, std::nullopt);
    // The file matches the asset's length: 4800 frames of one channel at four bytes each, 19200
    // bytes.
    TestSupport::writeFile(folder + "/Media/take-1.f32", std::string(4800 * 4, '\0'));

    auto track = InsertChannel::track(trackID);
    s.setInserts({vst3(1, "Hall"), std::nullopt, vst3(2, "Kompressor"), std::nullopt}, track);
    s.masterInserts[1] = audioUnit(3);
    ASSERT_NO_THROW(s.validate());

    PluginDragSource payload = PluginDragSource::make(track.key(), 2, vst3(2).id, true);
    // The order of these two transfers matters. The copy lands on slot 1 and pushes the audio unit
    // to slot 2, which is where the next call picks it up.
    s.transferInsert(track, 2, InsertChannel::master(), 1, payload.copy);               // copy before the AU
    s.transferInsert(InsertChannel::master(), 2, InsertChannel::subgroup(3), 0, false); // move the AU on
    ASSERT_NO_THROW(s.validate());
    EXPECT_EQ(s.masterInserts[1]->name, "Kompressor");
    EXPECT_NE(s.masterInserts[1]->id, vst3(2).id);
    EXPECT_EQ(s.subgroups[2].inserts[0], audioUnit(3));

    ProjectFiles::saveInPlace(s, folder);
    EXPECT_EQ(ProjectFiles::load(folder), s);
    TestSupport::writeFile(dir / "payload.json", payload.data());

    // The script decodes the stored states strictly, so characters outside the Base64 alphabet
    // raise an error. An insert without a format entry is read as "vst3".
    const std::string script = R"(
import base64, json, os, sys
folder, payload = sys.argv[1], sys.argv[2]
doc = [n for n in os.listdir(folder) if n.endswith(".brx")][0]
session = json.load(open(os.path.join(folder, doc)))
def slots(inserts):
    return [None if i is None else (i["name"], i.get("format", "vst3"), base64.b64decode(i["componentState"], validate=True).hex(), base64.b64decode(i["controllerState"], validate=True).hex()) for i in inserts]
print(slots(session["masterInserts"]))
print(slots(session["subgroups"][2]["inserts"]))
p = json.loads(open(payload, "rb").read().decode("utf-8"))
print(list(p.keys()), p["slot"], p["copy"])
)";
    const auto [status, out] =
        TestSupport::runPython(script, {folder, dir / "payload.json"}, TestSupport::PythonErrors::InOutput);
    ASSERT_EQ(status, 0) << out;
    // The hex values follow from the fixtures: vst3(2) has the state bytes 02 00 ff 3e 3f and the
    // controller bytes 07 02, while audioUnit(3) ends in 03 and has no controller state.
    EXPECT_EQ(out, "[None, ('Kompressor', 'vst3', '0200ff3e3f', '0702'), None, None]\n"
                   "[('Kanal-EQ', 'audioUnit', '62706c03', ''), None, None, None]\n"
                   "['channelKey', 'slot', 'insertID', 'copy'] 2 True\n");
}
