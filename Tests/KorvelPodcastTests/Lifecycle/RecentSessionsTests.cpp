// The recent sessions list on the real INI settings file, read back by python3.

#include "KorvelPodcast/Displays/RecentSessions.hpp"
#include "KorvelPodcastTests/Support/AppRig.hpp"
#include "Platform/Settings/SettingsStore.hpp"
#include "Support/Python.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

using namespace AppTest;
using KorvelPodcast::RecentSessions;

namespace {

constexpr const char* key = "recentSessions.v1";

// Builds the stored list by hand, in index order: entry 7 gets an id ending in 000000000007, the
// path "/s/7.brx", the title "T7" and lastUsed 107. With withLastUsed false, that one field is
// missing from each entry.
std::string storedArray(int entries, bool withLastUsed = true) {
    std::string text = "[";
    for (int i = 0; i < entries; ++i) {
        // The id has 36 characters, so it fits with its terminator in the 40 bytes.
        char id[40];
        std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
        text += std::string(i ? "," : "") + "{\"id\":\"" + id + "\",\"path\":\"/s/" + std::to_string(i) +
                ".brx\",\"title\":\"T" + std::to_string(i) + "\"" +
                (withLastUsed ? ",\"lastUsed\":" + std::to_string(100 + i) : "") + "}";
    }
    return text + "]";
}

} // namespace

// The members are built in the order they are declared: ini and docs both take their path from
// home, so home has to stay first. ini is held by pointer so that a test can drop the store before
// the fixture ends.
class RecentSessionsTest : public ::testing::Test {
  protected:
    TemporaryHome home;
    std::unique_ptr<Platform::IniSettingsStore> ini =
        std::make_unique<Platform::IniSettingsStore>(home.iniFile());
    std::string docs = home.home + "/Dokumente";
};

TEST_F(RecentSessionsTest, NotingKeepsOneEntryPerPathNewestFirst) {
    RecentSessions recent(*ini, key, true);
    recent.note(docs + "/A/A.brx", "A", Base::Date{10});
    recent.note(docs + "/B/B.brx", "B", Base::Date{20});
    // B was noted later and stands at 0, so index 1 is A. Its id must survive the next note,
    // because entry(id) looks documents up by it.
    Base::UUID first = recent.entries()[1].id;
    recent.note(docs + "/B/../A/./A.brx", "A neu", Base::Date{30}); // the same document
    ASSERT_EQ(recent.entries().size(), 2u);
    EXPECT_EQ(recent.entries()[0].path, docs + "/A/A.brx");
    EXPECT_EQ(recent.entries()[0].id, first);
    EXPECT_EQ(recent.entries()[0].title, "A neu");
    EXPECT_EQ(recent.entries()[0].lastUsed.secondsSinceReference, 30);
    EXPECT_EQ(recent.entry(first)->title, "A neu");

    // Twenty new paths on top of A and B make 22. The list holds 20, so the two oldest fall off
    // the end and S19, the last one noted, is in front.
    for (int i = 0; i < 20; ++i)
        recent.note(docs + "/S" + std::to_string(i) + ".brx", "S", Base::Date{100.0 + i});
    EXPECT_EQ(recent.entries().size(), 20u);
    EXPECT_FALSE(recent.entry(first).has_value()); // pushed out
    EXPECT_EQ(recent.entries().front().path, docs + "/S19.brx");
}

TEST_F(RecentSessionsTest, StoredListsLoadCutOrNotAtAll) {
    struct Row {
        const char* name;
        std::string stored;
        std::size_t loaded;
    };
    // Too many entries are cut to 20, but an entry without lastUsed costs the whole list: three
    // such entries load as 0, not as 3 with a made-up date.
    const Row rows[] = {
        {"25 entries", storedArray(25), 20},
        {"one entry", storedArray(1), 1},
        {"no lastUsed", storedArray(3, false), 0},
        {"not an array", "{\"id\":1}", 0},
        {"not JSON", "recent", 0},
    };
    for (const auto& row : rows) {
        ini->setText(key, row.stored);
        RecentSessions recent(*ini, key, true);
        EXPECT_EQ(recent.entries().size(), row.loaded) << row.name;
        // Loading writes nothing back.
        EXPECT_EQ(ini->text(key), row.stored) << row.name;
    }
}

TEST_F(RecentSessionsTest, RetitleWritesOnlyAChange) {
    RecentSessions recent(*ini, key, true);
    recent.note(docs + "/A.brx", "A", Base::Date{1});
    recent.note(docs + "/B.brx", "B", Base::Date{2});
    // The marker replaces the stored text behind the list's back, while recent still holds A and B
    // in memory. Any write by retitle would overwrite it, so a marker still there proves that
    // nothing was written.
    ini->setText(key, "marker");
    recent.retitle(docs + "/A.brx", "A");     // same title
    recent.retitle(docs + "/nicht.brx", "X"); // no entry
    EXPECT_EQ(ini->text(key), "marker");
    recent.retitle(docs + "/A.brx", "Alpha");
    EXPECT_EQ(recent.entries()[1].title, "Alpha"); // keeps its place
    EXPECT_NE(ini->text(key), "marker");
}

TEST_F(RecentSessionsTest, TemporaryFolderIsNotRemembered) {
    std::string link = home.home + "/tmp-link";
    // The link gives the temporary folder two spellings, and a document must be recognised under
    // either one.
    ASSERT_EQ(::symlink(home.tmp().c_str(), link.c_str()), 0);
    home.set("TMPDIR", link);
    RecentSessions recent(*ini, key, true);
    recent.note(home.tmp() + "/Show/Show.brx", "aufgelöst", Base::Date{1}); // through the resolved link
    recent.note(link + "/Show/Show.brx", "über den Link", Base::Date{2});   // by the text of TMPDIR
    EXPECT_TRUE(recent.entries().empty());
    // A folder whose name merely starts with the temporary folder's text is not inside it.
    recent.note(link + "data/Show.brx", "daneben", Base::Date{3});
    EXPECT_EQ(recent.entries().size(), 1u);

    // With false as the third argument the same kind of path is kept. The separate key keeps this
    // list apart from the first one.
    RecentSessions keeping(*ini, "other", false);
    keeping.note(home.tmp() + "/Show/Show.brx", "behalten", Base::Date{4});
    EXPECT_EQ(keeping.entries().size(), 1u);
}

TEST_F(RecentSessionsTest, Python3ReadsTheStoredArray) {
    RecentSessions recent(*ini, key, true);
    // A quarter second has an exact binary form, so the printed time can be compared as text. The
    // file holds seconds from the 2001 reference date, here 721692800.25, and the script adds
    // 978307200 to get back to Unix time.
    Base::Date when = Base::Date::fromUnix(1'700'000'000.25);
    // Quotes, a comma and umlauts in the path test both layers of escaping, that of JSON and that
    // of the INI value around it.
    recent.note(docs + "/Über \"Folge\", 1/Folge.brx", "Folge 1 · Gespräch", when);
    ini.reset(); // the file is written at once; nothing waits for this
    // A raw string, so the backslashes reach Python as written. The script removes the INI quoting
    // first and parses JSON after that; it also checks that the id is stored in upper case.
    const char* script = R"PY(
import json, sys
line = [l for l in open(sys.argv[1], encoding="utf-8") if l.startswith("recentSessions.v1=")][0]
value = line.split("=", 1)[1].rstrip("\n")
if value.startswith('"'):
    value = value[1:-1].replace('\\"', '"').replace('\\\\', '\\')
entries = json.loads(value)
e = entries[0]
print(len(entries), e["id"] == e["id"].upper(), e["path"], e["title"], repr(e["lastUsed"] + 978307200), sep="|")
)PY";
    std::string out = TestSupport::runPython(script, {home.iniFile()}).output;
    EXPECT_EQ(out, "1|True|" + docs + "/Über \"Folge\", 1/Folge.brx|Folge 1 · Gespräch|1700000000.25\n")
        << TestSupport::readFile(home.iniFile());
}
