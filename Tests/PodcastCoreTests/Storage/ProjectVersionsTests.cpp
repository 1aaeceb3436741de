/*
 * Tests the snapshots of a session: how they are written, listed, loaded again and thinned out.
 * Snapshots come either from capture or from hand-written text that the helpers build in the
 * stored form, which makes damaged, oversized and oddly ordered files possible. The listing puts
 * readable snapshots first, newest before oldest, and damaged ones last. Pruning follows that
 * order down to 30 files and a byte budget, so many expectations about which files survive rest on
 * it. Damage is checked by comparing what the listing reports with the error that reading the same
 * file throws.
 */
#include "PodcastCore/Storage/ProjectVersions.hpp"

#include "Base/Unicode.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "PodcastCoreTests/Support/StorageFixtures.hpp"
#include "Support/Python.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace PodcastCore;
using namespace StorageFixtures;
using Base::FileIO::Operation;
using TestSupport::readFile;
using TestSupport::TempFolder;
using TestSupport::writeFile;

namespace {

// Stands for a wrong size or file kind, whereas the next text stands for a file whose identifier
// differs from its name or whose reason is too long.
constexpr const char* damagedFile = "Sicherungsdatei ist beschädigt oder zu groß.";
constexpr const char* badIdentity = "Ungültige Sicherungskennung.";
constexpr const char* tooMany = "Zu viele Sicherungsdateien.";

// A session folder "Show" holding `session` with its media.
std::string makeShow(const TempFolder& dir, const Session& session, const std::string& name = "Show") {
    // As the session is saved last, its media are already in the folder when the document naming
    // them appears. Capture needs them there, because it checks the media before it writes.
    std::string folder = dir / name;
    ProjectFiles::createFolderSession(Session::podcast(), folder);
    writeMedia(folder, session);
    ProjectFiles::saveInPlace(session, folder);
    return folder;
}

std::string backupsOf(const std::string& folder) {
    // The place depends on the kind of folder: packages and work folders use a different name than
    // session folders, so the tests ask for it instead of spelling it out.
    return SessionPaths::backups(folder);
}

std::string fileOf(const std::string& folder, const Base::UUID& id) {
    // Capture names its files with the upper-case form that text() gives. A file planted under a
    // lower-case name is not found through this path.
    return backupsOf(folder) + "/" + id.text() + ".json";
}

std::string lowerCased(std::string text) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold.
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string number(double value) {
    char buffer[64];
    // to_chars gives the shortest text that reads back as the same double, so 7 becomes "7" where
    // a captured file has "7.0". Both are valid JSON, but text built here is not byte for byte
    // what capture writes.
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

// A snapshot file written by hand in the stored form; `padding` spaces stand at the start of the session
// object, which keeps the JSON valid while the file grows.
std::string snapshotText(const std::string& idText, double created, const std::string& reason,
                         const Session& session = Session::podcast(), std::size_t padding = 0) {
    std::string body = Base::JSON::encodeText(session, false);
    // The session's opening brace is written before the padding, so substr(1) drops the one in the
    // body. The body still brings its closing brace, and the last one closes the outer object.
    return "{\"created\":" + number(created) + ",\"id\":\"" + idText + "\",\"reason\":\"" + reason +
           "\",\"session\":{" + std::string(padding, ' ') + body.substr(1) + "}";
}

// Writes a valid snapshot of exactly `size` bytes without holding it in memory.
void writePaddedSnapshot(const std::string& path, const Base::UUID& id, double created, std::int64_t size) {
    std::string text = snapshotText(id.text(), created, "r");
    // The 11 characters are the quoted key (9), the colon and the brace, so the head ends just
    // inside the session object and blanks may follow there.
    std::string head = text.substr(0, text.find("\"session\":{") + 11);
    std::string rest = text.substr(head.size());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << head;
    std::string spaces(1 << 20, ' ');
    // `size` must not be smaller than the unpadded text, because the unsigned subtraction would
    // wrap round to a huge count.
    auto padding = static_cast<std::size_t>(size) - text.size();
    // Writes blocks of 1 MiB and a shorter last one. For a file of 20,000 bytes the first block is
    // already the last and holds 20,000 minus the length of the text.
    for (std::size_t done = 0; done < padding; done += spaces.size())
        out.write(spaces.data(), static_cast<std::streamsize>(std::min(spaces.size(), padding - done)));
    out << rest;
}

// What read() says of a file: nothing for a readable snapshot, else the error's text.
std::optional<std::string> readError(const std::string& file) {
    // Catching std::exception covers both session errors and file system errors, so the text can
    // be compared with the one the listing stores.
    try {
        ProjectVersions::read(file);
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

std::size_t snapshotFileCount(const std::string& backups) {
    std::size_t n = 0;
    // A snapshot name has 41 characters, 36 for the identifier and 5 for ".json". Work files,
    // temporary files and notes in the same folder do not count.
    for (const auto& name : entries(backups))
        if (name.size() == 41 && name.ends_with(".json") && Base::UUID::parse(name.substr(0, 36)))
            ++n;
    return n;
}

// A session whose document is larger than the listing's header window.
Session sessionWithWaveforms(int assets) {
    Session session = sessionWithAudio(assets);
    // Each asset carries 8192 waveform values, so three assets give 24,576 numbers. That puts the
    // middle of the file deep inside the session body, where tests can damage it without touching
    // the leading keys.
    for (auto& asset : session.assets.mutableItems())
        asset.waveform.assign(8192, 0.123f);
    return session;
}

} // namespace

// ---- the file ----

TEST(ProjectVersionsCapture, WritesCompactSortedJSONThatReadsBack) {
    TempFolder dir;
    Session session = sessionWithAudio(2);
    session.title = "Folge 1/2";
    std::string folder = makeShow(dir, session);
    // The last argument switches the duplicate test: false writes a snapshot in any case, true
    // skips it when the newest readable one holds the same session.
    auto id = ProjectVersions::capture(session, folder, "Vor Schnitt/Test", Base::Date{1000.5}, false);
    ASSERT_TRUE(id);

    std::string file = fileOf(folder, *id);
    // Comparing the whole folder also shows that no temporary file stayed behind.
    EXPECT_EQ(entries(backupsOf(folder)), std::vector<std::string>{id->text() + ".json"});
    std::string name = id->text();
    EXPECT_TRUE(std::none_of(name.begin(), name.end(), [](char c) { return std::islower(c); }));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // An outside reader sees the four keys in this order, no white space between tokens, every "/" escaped.
    std::string script = R"(
import collections, json, sys
t = open(sys.argv[1], encoding='utf-8').read()
v = json.loads(t, object_pairs_hook=collections.OrderedDict)
inside = escaped = spaced = False
for c in t:
    if inside:
        if escaped: escaped = False
        elif c == '\\': escaped = True
        elif c == '"': inside = False
    elif c == '"': inside = True
    elif c in ' \t\r\n': spaced = True
slashes = '\\/' in t and all(t[i - 1] == '\\' for i, c in enumerate(t) if c == '/')
print(','.join(v.keys()), 'spaced' if spaced else 'compact', 'escaped' if slashes else 'bare',
      v['id'], v['created'], v['reason'], v['session']['title'], end='')
)";
    // Python's json module reads the file independently of the code under test. The script tracks
    // whether it is inside a string, so blanks in the reason or title do not count as white space
    // between tokens.
    const auto check = TestSupport::runPython(script, {file});
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_EQ(check.output, "created,id,reason,session compact escaped " + id->text() +
                                " 1000.5 Vor Schnitt/Test Folge 1/2");

    // The same snapshot is fetched in three ways: read takes a path and returns everything, load
    // takes the identifier and returns the session, list returns the details without the session.
    EXPECT_EQ(ProjectVersions::read(file),
              (ProjectVersion{*id, Base::Date{1000.5}, "Vor Schnitt/Test", session}));
    EXPECT_EQ(ProjectVersions::load(*id, folder), session);
    EXPECT_EQ(ProjectVersions::list(folder),
              (std::vector<ProjectVersionInfo>{{*id, Base::Date{1000.5}, "Vor Schnitt/Test", std::nullopt}}));
}

TEST(ProjectVersionsCapture, EncodedSnapshotMustStayBelowFiftyMillionBytes) {
    TempFolder dir;
    Session session = sessionWithAudio(0);
    session.title = "";
    std::string folder = makeShow(dir, session);
    // Measures the fixed part with an empty title. Identifier, reason and date take up the same
    // number of bytes in the later captures, so base stays valid; the probe is deleted so that the
    // folder is empty again.
    auto probe = ProjectVersions::capture(session, folder, "r", Base::Date{1}, false);
    std::string probeFile = fileOf(folder, *probe);
    auto base = static_cast<std::size_t>(readFile(probeFile).size());
    ::unlink(probeFile.c_str());

    // This makes exactly 50,000,000 bytes and is refused before anything reaches the folder. One
    // character less gives 49,999,999, which has to be written, listed and loaded.
    session.title = std::string(50'000'000 - base, 'x');
    EXPECT_PODCAST_ERROR(ProjectVersions::capture(session, folder, "r", Base::Date{1}, false),
                         "Sicherungsstand überschreitet 50 MB.");
    EXPECT_EQ(entries(backupsOf(folder)), std::vector<std::string>{});

    session.title.pop_back();
    auto id = ProjectVersions::capture(session, folder, "r", Base::Date{1}, false);
    ASSERT_TRUE(id);
    struct stat st {};
    ASSERT_EQ(::stat(fileOf(folder, *id).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 49'999'999);
    EXPECT_EQ(ProjectVersions::list(folder).at(0).error, std::nullopt);
    EXPECT_EQ(ProjectVersions::load(*id, folder).title.size(), session.title.size());
}

TEST(ProjectVersionsCapture, ReasonIsCutToWholeCharactersThatReadBack) {
    TempFolder dir;
    Session session = sessionWithAudio(0);
    std::string folder = makeShow(dir, session);
    // 201 characters of three bytes make 603 bytes. The cut leaves 200 characters, or 600 bytes,
    // and must not separate a letter from its accent.
    std::string accented;
    for (int i = 0; i < 201; ++i)
        accented += "e\xCC\x81"; // e + combining acute: one character, three bytes
    // Here the byte limit decides and not the count: 55 characters of 18 bytes make 990 bytes,
    // while 56 would make 1008 and be refused on reading.
    std::string families;
    for (int i = 0; i < 201; ++i) // man ZWJ woman ZWJ girl: one character, eighteen bytes
        families += "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    struct Case {
        std::string reason;
        std::size_t characters;
    };
    // 200 family characters would be 3600 bytes, more than reading accepts: 55 of them (990 bytes) remain.
    for (const auto& c : {Case{"Manuell", 7}, Case{accented, 200}, Case{families, 55}}) {
        auto id = ProjectVersions::capture(session, folder, c.reason, Base::Date{1}, false);
        auto stored = ProjectVersions::read(fileOf(folder, *id)).reason;
        EXPECT_EQ(Base::Unicode::graphemeCount(stored), c.characters);
        // rfind with start 0 can match only at the beginning, so this checks that the stored
        // reason is a prefix of the given one.
        EXPECT_EQ(c.reason.rfind(stored, 0), 0u);
        EXPECT_LE(stored.size(), ProjectVersions::reasonReadBytes);
    }
    for (const auto& info : ProjectVersions::list(folder))
        EXPECT_EQ(info.error, std::nullopt);
}

TEST(ProjectVersionsCapture, DuplicateTestComparesTheNewestReadableSnapshot) {
    TempFolder dir;
    Session session = sessionWithWaveforms(3);
    std::string folder = makeShow(dir, session);
    std::string backups = backupsOf(folder);

    auto first = ProjectVersions::capture(session, folder, "Automatisch", Base::Date{10}, true);
    ASSERT_TRUE(first);
    // The later date does not matter, since the test compares the sessions. No new file is
    // written, and the empty result tells the caller so.
    EXPECT_EQ(ProjectVersions::capture(session, folder, "Automatisch", Base::Date{20}, true), std::nullopt);
    EXPECT_EQ(snapshotFileCount(backups), 1u);

    Session changed = session;
    changed.title = "Geändert";
    auto second = ProjectVersions::capture(changed, folder, "Automatisch", Base::Date{30}, true);
    ASSERT_TRUE(second);
    EXPECT_EQ(ProjectVersions::capture(changed, folder, "Automatisch", Base::Date{40}, true), std::nullopt);
    // Without the test an unchanged session is written all the same.
    EXPECT_TRUE(ProjectVersions::capture(session, folder, "Manuell", Base::Date{5}, false));
    // The manual snapshot is dated 5 and thus the oldest, so `second` with its 30 is still the
    // newest one when it is damaged below.
    EXPECT_EQ(snapshotFileCount(backups), 3u);

    // The newest snapshot lists as readable but fails in full: it is no duplicate.
    std::string file = fileOf(folder, *second);
    std::string text = readFile(file);
    // Four bytes replace four others, so the file keeps its size and its leading keys, but the
    // session in it no longer decodes.
    text.replace(text.size() / 2, 4, "@@@@");
    writeFile(file, text);
    EXPECT_EQ(ProjectVersions::list(folder).at(0).error, std::nullopt);
    // The newest snapshot held this very session, yet it cannot be read in full. Counting it as a
    // duplicate would leave the state without any usable snapshot, so a new one is written.
    EXPECT_TRUE(ProjectVersions::capture(changed, folder, "Automatisch", Base::Date{50}, true));
    EXPECT_EQ(snapshotFileCount(backups), 4u);

    // Only damaged entries: never a duplicate.
    TempFolder other;
    std::string lone = makeShow(other, session);
    ::mkdir(backupsOf(lone).c_str(), 0755);
    writeFile(backupsOf(lone) + "/" + Base::UUID::random().text() + ".json", "{nope");
    // With no readable snapshot there is nothing to compare with, and the capture goes ahead.
    EXPECT_TRUE(ProjectVersions::capture(session, lone, "Automatisch", Base::Date{1}, true));

    // The session's media are checked before anything is written.
    ::unlink((folder + "/Media/take-1.f32").c_str());
    EXPECT_PODCAST_ERROR(ProjectVersions::capture(changed, folder, "Manuell", Base::Date{60}, false),
                         "Audiodatei fehlt oder ist beschädigt: Aufnahme 1");
    // The count of 4 from before shows that the refused capture wrote nothing.
    EXPECT_EQ(snapshotFileCount(backups), 4u);
}

TEST(ProjectVersionsCapture, FullDiskLeavesTheEarlierSnapshots) {
    TempFolder dir;
    Session session = sessionWithAudio(2);
    std::string folder = makeShow(dir, session);
    auto a = ProjectVersions::capture(session, folder, "a", Base::Date{1}, false);
    auto b = ProjectVersions::capture(session, folder, "b", Base::Date{2}, false);
    auto before = entries(backupsOf(folder));

    HookGuard guard;
    // Matching the temporary prefix makes the disk appear full for the new file alone, after it
    // has been opened.
    Base::FileIO::setFaultHook([](Operation op, const std::string& path) {
        return op == Operation::write && path.find("/.zb-write-") != std::string::npos ? ENOSPC : 0;
    });
    // A plain EXPECT_THROW would not show the error code, and the caller must be able to tell a
    // full disk from other failures.
    try {
        ProjectVersions::capture(session, folder, "c", Base::Date{3}, false);
        ADD_FAILURE() << "no error";
    } catch (const Base::FileIO::SystemError& error) {
        EXPECT_EQ(error.code(), std::errc::no_space_on_device);
    }
    Base::FileIO::setFaultHook(nullptr);
    // The snapshot is written under a temporary name first, so a failed write must leave the
    // folder's list of names unchanged.
    EXPECT_EQ(entries(backupsOf(folder)), before);
    EXPECT_FALSE(anyStartsWith(entries(backupsOf(folder)), ".zb-write-"));
    EXPECT_EQ(ProjectVersions::load(*a, folder), session);
    EXPECT_EQ(ProjectVersions::load(*b, folder), session);
}

// ---- listing ----

TEST(ProjectVersionsListing, EntriesAmongForeignItems) {
    TempFolder dir;
    Session session = sessionWithAudio(1);
    std::string folder = makeShow(dir, session);
    std::string backups = backupsOf(folder);
    auto upper = *ProjectVersions::capture(session, folder, "oben", Base::Date{2}, false);
    // A lower-case name is an entry and is read by that name.
    Base::UUID lowerID = Base::UUID::random();
    std::string lowerFile = backups + "/" + lowerCased(lowerID.text()) + ".json";
    // Name and stored identifier are both in lower case here. They have to be matched as
    // identifiers, not compared with the upper-case text.
    writeFile(lowerFile, snapshotText(lowerCased(lowerID.text()), 1, "unten", session));

    // The session's working copy lies in the same folder as the snapshots and must not be listed
    // as one.
    ProjectFiles::writeRecovery(session, folder);
    writeFile(backups + "/notes.json", "{}");
    ::mkdir((backups + "/Recovery Takes").c_str(), 0755);
    // The content is a complete snapshot, so it is the ".JSON" ending in capitals that keeps this
    // file out of the listing.
    writeFile(backups + "/" + Base::UUID::random().text() + ".JSON", readFile(fileOf(folder, upper)));
    writeFile(backups + "/" + Base::UUID::random().text() + ".json.bak", "{}");
    writeFile(backups + "/.zb-write-" + Base::UUID::random().text(), "");

    auto found = ProjectVersions::entries(folder);
    // The names come in no promised order, so both sides are sorted before they are compared.
    std::sort(found.begin(), found.end());
    auto expected = std::vector<std::string>{fileOf(folder, upper), lowerFile};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    EXPECT_EQ(ProjectVersions::list(folder),
              (std::vector<ProjectVersionInfo>{{upper, Base::Date{2}, "oben", std::nullopt},
                                               {lowerID, Base::Date{1}, "unten", std::nullopt}}));
    EXPECT_EQ(ProjectVersions::load(lowerID, folder), session);

    // Without a backups folder: nothing listed, a load fails with the file system's error, a capture creates
    // it.
    TempFolder bare;
    std::string empty = makeShow(bare, session);
    ::rmdir(backupsOf(empty).c_str());
    EXPECT_EQ(ProjectVersions::list(empty), std::vector<ProjectVersionInfo>{});
    try {
        // The folder is missing here, which the listing treats as no snapshots. A load asks for
        // one particular file and so has to fail.
        ProjectVersions::load(upper, empty);
        ADD_FAILURE() << "no error";
    } catch (const Base::FileIO::SystemError& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
    auto made = ProjectVersions::capture(session, empty, "neu", Base::Date{1}, false);
    EXPECT_TRUE(present(fileOf(empty, *made)));
}

TEST(ProjectVersionsListing, DamagedFilesAreListedAsReadSeesThemAndSortedLast) {
    TempFolder dir;
    Session session = sessionWithAudio(1);
    std::string folder = makeShow(dir, session);
    std::string backups = backupsOf(folder);

    // Readable ones, by creation time; two share one.
    std::map<Base::UUID, double> readable;
    // The two snapshots at 150 test how equal times are ordered. The map remembers the creation
    // time of each readable identifier for the comparison further down.
    for (double created : {300.0, 100.0, 150.0, 200.0, 150.0})
        readable[*ProjectVersions::capture(session, folder, "ok", Base::Date{created}, false)] = created;
    auto addReadable = [&](const std::string& text, double created) {
        Base::UUID id = Base::UUID::random();
        std::string named = text;
        // The text has to contain the four-character mark @ID@, which gives way to the identifier
        // in the file name; otherwise the file would be refused for its identity.
        named.replace(named.find("@ID@"), 4, id.text());
        writeFile(backups + "/" + id.text() + ".json", named);
        readable[id] = created;
    };
    // Other key orders and a header beyond the listing's window are read in full, and read.
    std::string body = Base::JSON::encodeText(session, false);
    // The session comes first, so the other keys follow only after the whole body. The reason has
    // 1000 bytes, the longest accepted; the case with 1001 below is refused.
    addReadable("{\"session\":" + body + ",\"reason\":\"" + std::string(1000, 'r') +
                    "\",\"id\":\"@ID@\",\"created\":250}",
                250);
    // An unknown key is ignored, but its 70,000 characters push the known ones far back in the
    // file.
    addReadable("{\"annotation\":\"" + std::string(70'000, 'a') +
                    "\",\"created\":50,\"id\":\"@ID@\",\"reason\":\"lang\",\"session\":" + body + "}",
                50);

    struct Case {
        const char* name;
        // Each case puts its own damage at the given path. It receives the identifier from the
        // file name, so that a case can use the right one and fail for a different reason.
        std::function<void(const std::string& path, const Base::UUID& id)> plant;
        const char* message; // nullptr: the decoder's text
    };
    std::vector<Case> cases = {
        {"not JSON", [](const std::string& p, const Base::UUID&) { writeFile(p, "{nope"); }, nullptr},
        {"other id",
         [](const std::string& p, const Base::UUID&) {
             // The text is valid in itself, but its identifier is not the one in the file name, as
             // if one snapshot had been copied over another.
             writeFile(p, snapshotText(Base::UUID::random().text(), 400, "x"));
         },
         badIdentity},
        {"long reason",
         [](const std::string& p, const Base::UUID& id) {
             writeFile(p, snapshotText(id.text(), 400, std::string(1001, 'r')));
         },
         badIdentity},
        {"reason missing",
         [&](const std::string& p, const Base::UUID& id) {
             writeFile(p, "{\"created\":400,\"id\":\"" + id.text() + "\",\"session\":" + body + "}");
         },
         nullptr},
        {"truncated",
         [&](const std::string& p, const Base::UUID& id) {
             std::string whole = snapshotText(id.text(), 400, "x", session);
             writeFile(p, whole.substr(0, whole.size() / 2));
         },
         nullptr},
        {"link",
         [&](const std::string& p, const Base::UUID& id) {
             // The link's target would be readable under this identifier, so the link is the only
             // fault.
             writeFile(dir / "elsewhere.json", snapshotText(id.text(), 400, "x", session));
             ::symlink((dir / "elsewhere.json").c_str(), p.c_str());
         },
         damagedFile},
        {"fifo", [](const std::string& p, const Base::UUID&) { ::mkfifo(p.c_str(), 0600); }, damagedFile},
        {"folder", [](const std::string& p, const Base::UUID&) { ::mkdir(p.c_str(), 0755); }, damagedFile},
        {"50,000,000 bytes",
         [](const std::string& p, const Base::UUID& id) {
             writeFile(p, snapshotText(id.text(), 400, "x"));
             // truncate lengthens the file with zero bytes, which is quick. The size has to be
             // checked before the content, as the message shows. ASSERT_EQ returns without a value
             // and works here because the lambda returns void.
             ASSERT_EQ(::truncate(p.c_str(), 50'000'000), 0);
         },
         damagedFile},
    };
    // Keeps pointers into `cases`, so that vector must not grow from here on.
    std::map<std::string, const Case*> damagedByPath;
    for (const auto& c : cases) {
        Base::UUID id = Base::UUID::random();
        std::string path = backups + "/" + id.text() + ".json";
        c.plant(path, id);
        damagedByPath[path] = &c;
    }

    auto infos = ProjectVersions::list(folder);
    auto listed = ProjectVersions::entries(folder);
    // Seven readable snapshots and nine damaged ones make 16 entries: damage never hides a file
    // from the listing.
    ASSERT_EQ(infos.size(), readable.size() + cases.size());
    std::map<Base::UUID, std::size_t> listingOrder;
    // Maps each identifier to its position in the listing; the first 36 characters of the file
    // name are the identifier.
    for (std::size_t i = 0; i < listed.size(); ++i)
        listingOrder[*Base::UUID::parse(Base::FileIO::lastComponent(listed[i]).substr(0, 36))] = i;

    // Readable first, later before earlier, equal times in listing order; then the damaged in listing order.
    for (std::size_t i = 0; i < readable.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(readable.count(infos[i].id));
        EXPECT_EQ(infos[i].error, std::nullopt);
        // The expected times run 300, 250, 200, 150, 150, 100, 50.
        EXPECT_EQ(infos[i].created.secondsSinceReference, readable[infos[i].id]);
        if (i > 0) {
            double previous = infos[i - 1].created.secondsSinceReference;
            EXPECT_GE(previous, infos[i].created.secondsSinceReference);
            // Only the pair at 150 gets here. Its order must follow the listing, so that repeated
            // listings agree.
            if (previous == infos[i].created.secondsSinceReference) {
                EXPECT_LT(listingOrder[infos[i - 1].id], listingOrder[infos[i].id]);
            }
        }
    }
    for (std::size_t i = readable.size(); i < infos.size(); ++i) {
        const auto& info = infos[i];
        std::string path = backups + "/" + info.id.text() + ".json";
        ASSERT_TRUE(damagedByPath.count(path));
        SCOPED_TRACE(damagedByPath[path]->name);
        EXPECT_EQ(info.reason, "Beschädigter Sicherungsstand");
        // A damaged file has no date that could be relied on, so a fixed one far in the past
        // stands in for it.
        EXPECT_EQ(info.created.secondsSinceReference, ProjectVersions::distantPast);
        ASSERT_TRUE(info.error);
        // The listing must report the same text as a direct read, or the user would see two
        // explanations for one file.
        EXPECT_EQ(info.error, readError(path));
        // Cases without a fixed message fail in the JSON decoder. Its text goes on with details
        // that vary, so just the beginning is compared.
        if (const char* message = damagedByPath[path]->message)
            EXPECT_EQ(*info.error, message);
        else
            EXPECT_EQ(info.error->rfind("JSON-Dokument ungültig", 0), 0u) << *info.error;
        if (i > readable.size()) {
            EXPECT_LT(listingOrder[infos[i - 1].id], listingOrder[info.id]);
        }
    }
}

TEST(ProjectVersionsListing, ASnapshotThatLoadRefusesIsListedAsDamaged) {
    TempFolder dir;
    Session session = sessionWithWaveforms(8);
    std::string folder = makeShow(dir, session);
    auto id = *ProjectVersions::capture(session, folder, "Kopf", Base::Date{7}, false);
    std::string file = fileOf(folder, id);
    const std::string text = readFile(file);
    // Makes sure that the file is larger than 262,144 bytes, so damage in its middle is far from
    // the leading keys.
    ASSERT_GT(text.size(), 4u * 64 * 1024);

    Session invalid = session;
    // The session still encodes, but loading refuses it. This shows that well-formed JSON alone
    // does not make a snapshot readable.
    invalid.sampleRate = 44100;
    std::string newer = text;
    // The 12 characters are the quoted key, the colon and two digits. The new text is as long as
    // the old, so nothing else in the file moves.
    newer.replace(newer.find("\"version\":18"), 12, "\"version\":19");
    std::string bodyDamage = text;
    bodyDamage.replace(bodyDamage.size() / 2, 4, "@@@@");
    std::string headerDamage = text;
    // Turns the number into a string. The 13 replaced characters stop before the comma, which
    // stays in place.
    headerDamage.replace(headerDamage.find("\"created\":7.0,"), 13, "\"created\":\"7\"");
    // Each variant under a new identifier: a rewritten file of equal size could keep its times.
    for (auto [name, bytes] : {std::pair{"body", bodyDamage},
                               {"header", headerDamage},
                               {"invalid session", snapshotText(id.text(), 7, "Kopf", invalid)},
                               {"version 19", newer}}) {
        SCOPED_TRACE(name);
        Base::UUID other = Base::UUID::random();
        std::string copy = bytes;
        // The stored identifier must match the new file name, or each variant would fail for its
        // identity instead of its own damage. Both identifiers have 36 characters, so the size
        // does not change.
        for (auto at = copy.find(id.text()); at != std::string::npos; at = copy.find(id.text(), at))
            copy.replace(at, 36, other.text());
        std::string path = fileOf(folder, other);
        writeFile(path, copy);
        auto error = readError(path);
        ASSERT_TRUE(error);
        auto infos = ProjectVersions::list(folder);
        ASSERT_EQ(infos.size(), 2u);
        EXPECT_EQ(infos[0], (ProjectVersionInfo{id, Base::Date{7}, "Kopf", std::nullopt}));
        EXPECT_EQ(infos[1], (ProjectVersionInfo{other, Base::Date{ProjectVersions::distantPast},
                                                "Beschädigter Sicherungsstand", error}));
        EXPECT_ANY_THROW(ProjectVersions::load(other, folder));
        // Removed again so that the next variant also finds exactly two snapshots.
        ASSERT_EQ(::unlink(path.c_str()), 0);
    }
}

// A snapshot of a newer version among 30 readable ones is listed damaged and pruned first, so that every
// kept snapshot still loads.
TEST(ProjectVersionsPrune, ADamagedNewestSnapshotGoesBeforeAnyReadableOne) {
    TempFolder dir;
    Session session = sessionWithAudio(1);
    std::string folder = makeShow(dir, session);
    for (int i = 0; i < 30; ++i)
        ProjectVersions::capture(session, folder, "Stand " + std::to_string(i), Base::Date{100.0 + i}, false);
    Base::UUID newer = Base::UUID::random();
    // With a creation time of 5000 this would be the newest snapshot by far, if the listing went
    // by the date in the file.
    std::string text = snapshotText(newer.text(), 5000, "Neuere Version", session);
    text.replace(text.find("\"version\":18"), 12, "\"version\":19");
    writeFile(fileOf(folder, newer), text);

    auto infos = ProjectVersions::list(folder);
    // A file planted by hand triggers no pruning, so all 31 are still listed here.
    ASSERT_EQ(infos.size(), 31u);
    EXPECT_EQ(infos.back().id, newer);
    EXPECT_TRUE(infos.back().error);

    // The new snapshot makes 32. Pruning to 30 removes the damaged one and then "Stand 0", which
    // leaves "Stand 1" to "Stand 29" and the new one.
    auto added = *ProjectVersions::capture(session, folder, "Noch einer", Base::Date{200}, false);
    infos = ProjectVersions::list(folder);
    ASSERT_EQ(infos.size(), 30u);
    EXPECT_EQ(infos.front().id, added);
    EXPECT_FALSE(present(fileOf(folder, newer)));
    for (const auto& info : infos) {
        EXPECT_EQ(info.error, std::nullopt) << info.reason;
        EXPECT_EQ(ProjectVersions::load(info.id, folder), session);
    }
    // The oldest readable one made room for the new one.
    EXPECT_EQ(infos.back().reason, "Stand 1");
}

// ---- folders ----

TEST(ProjectVersionsFolder, BackupsFolderMustBeAPlainFolder) {
    struct Case {
        const char* name;
        std::function<void(const TempFolder&, const std::string& backups)> plant;
    };
    // The dangling link matters because a check that follows links would report the folder as
    // missing, and a missing folder is otherwise accepted or created.
    std::vector<Case> cases = {
        {"link to a folder",
         [](const TempFolder& dir, const std::string& backups) {
             ::mkdir((dir / "real").c_str(), 0755);
             ::symlink((dir / "real").c_str(), backups.c_str());
         }},
        {"dangling link",
         [](const TempFolder& dir, const std::string& backups) {
             ::symlink((dir / "nowhere").c_str(), backups.c_str());
         }},
        {"file", [](const TempFolder&, const std::string& backups) { writeFile(backups, "x"); }},
    };
    const char* message = "Sicherungsordner ist kein reguläres Verzeichnis.";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        Session session = sessionWithAudio(1);
        std::string folder = makeShow(dir, session);
        std::string backups = backupsOf(folder);
        ::rmdir(backups.c_str());
        c.plant(dir, backups);
        // Listing, capturing, loading and pruning each reach the folder on their own, so each of
        // them has to make this check.
        EXPECT_PODCAST_ERROR(ProjectVersions::list(folder), message);
        EXPECT_PODCAST_ERROR(ProjectVersions::capture(session, folder, "x", Base::Date{1}, false), message);
        EXPECT_PODCAST_ERROR(ProjectVersions::load(Base::UUID::random(), folder), message);
        EXPECT_PODCAST_ERROR(ProjectVersions::prune(folder), message);
        // For the link to a folder this shows that nothing was written through it.
        EXPECT_EQ(entries(dir / "real"), std::vector<std::string>{});
    }

    // A legacy package and a work folder keep their snapshots in "Backups".
    TempFolder dir;
    Session session = sessionWithAudio(1);
    // One folder is recognised by its extension, the other has neither that nor a session folder's
    // layout.
    for (const char* name : {"Show.zbpod", "Work"}) {
        std::string folder = dir / name;
        ProjectFiles::create(Session::podcast(), folder);
        writeMedia(folder, session);
        auto id = ProjectVersions::capture(session, folder, "x", Base::Date{1}, false);
        EXPECT_TRUE(present(folder + "/Backups/" + id->text() + ".json")) << name;
    }
}

// ---- prune ----

TEST(ProjectVersionsPrune, KeepsTheNewestWithinCountAndBytes) {
    TempFolder dir;
    Session session = sessionWithAudio(1);
    std::string folder = makeShow(dir, session);
    std::vector<Base::UUID> ids;
    // Each capture also prunes, so the 31st removes the first one and ids[1] becomes the oldest
    // left.
    for (int i = 1; i <= 31; ++i)
        ids.push_back(*ProjectVersions::capture(session, folder, "x", Base::Date{double(i)}, false));
    auto infos = ProjectVersions::list(folder);
    ASSERT_EQ(infos.size(), 30u);
    EXPECT_EQ(infos.front().id, ids.back());
    EXPECT_EQ(infos.back().id, ids[1]);
    EXPECT_FALSE(present(fileOf(folder, ids[0])));

    // Newest first: five of 49 MB (245 MB), 10 MB over the budget, 5 MB exactly up to it, then anything more.
    TempFolder bytes;
    std::string big = makeShow(bytes, Session::podcast());
    struct File {
        std::int64_t size;
        bool kept;
    };
    // The sum runs to 245 MB after five files. 10 MB more would make 255 and are dropped, 5 MB
    // make exactly 250 and are kept, and 20,000 bytes more go over again. A file that does not fit
    // is passed over, and smaller, older ones still get their chance.
    std::vector<File> files = {{49'000'000, true}, {49'000'000, true}, {49'000'000, true},
                               {49'000'000, true}, {49'000'000, true}, {10'000'000, false},
                               {5'000'000, true},  {20'000, false}};
    std::vector<Base::UUID> written;
    for (std::size_t i = 0; i < files.size(); ++i) {
        written.push_back(Base::UUID::random());
        // The date falls by one second from file to file, so the order in the vector is the order
        // in which pruning looks at them.
        writePaddedSnapshot(fileOf(big, written.back()), written.back(), 100.0 - double(i), files[i].size);
    }
    // Shows that a padded file counts as readable, so what goes is dropped for its size and not as
    // damaged.
    EXPECT_EQ(readError(fileOf(big, written[0])), std::nullopt);
    ProjectVersions::prune(big);
    for (std::size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(present(fileOf(big, written[i])), files[i].kept) << i;
}

TEST(ProjectVersionsPrune, NeverRemovesTheOnlyReadableAmongDamaged) {
    TempFolder dir;
    Session session = sessionWithAudio(1);
    std::string folder = makeShow(dir, session);
    std::string backups = backupsOf(folder);
    ::mkdir(backups.c_str(), 0755);
    for (int i = 0; i < 40; ++i)
        writeFile(backups + "/" + Base::UUID::random().text() + ".json", "{nope");
    // Taken before the capture, so that it holds the damaged files alone in their listing order.
    auto listed = ProjectVersions::entries(folder);
    // Dated even before the damaged entries' year 1.
    auto only = *ProjectVersions::capture(session, folder, "einzig", Base::Date{-1e11}, false);

    auto infos = ProjectVersions::list(folder);
    // One readable and 40 damaged files are cut to 30. The readable one takes the first place in
    // spite of its date, which leaves room for 29 damaged ones.
    ASSERT_EQ(infos.size(), 30u);
    EXPECT_EQ(infos[0].id, only);
    EXPECT_EQ(ProjectVersions::load(only, folder), session);
    // The first 29 damaged in listing order stay.
    for (std::size_t i = 0; i < listed.size(); ++i)
        EXPECT_EQ(present(listed[i]), i < 29) << i;
}

TEST(ProjectVersionsPrune, ItemCapOfTheBackupsFolder) {
    TempFolder dir;
    Session session = sessionWithAudio(1);
    std::string folder = makeShow(dir, session);
    std::string backups = backupsOf(folder);
    ::mkdir(backups.c_str(), 0755);
    // Planted by hand, since capture would prune the folder to 30 each time and never reach the
    // limit.
    for (int i = 1; i <= 256; ++i) {
        Base::UUID id = Base::UUID::random();
        writeFile(backups + "/" + id.text() + ".json", snapshotText(id.text(), i, "x", session));
    }
    EXPECT_EQ(ProjectVersions::list(folder).size(), 256u);
    // 257 items of any kind are refused by the listing, but a capture trims the snapshots back to 30.
    writeFile(backups + "/.zb-write-" + Base::UUID::random().text(), "");
    EXPECT_PODCAST_ERROR(ProjectVersions::list(folder), tooMany);
    // With the duplicate test on, the capture has to list the folder first and meets the same
    // limit.
    EXPECT_PODCAST_ERROR(ProjectVersions::capture(session, folder, "x", Base::Date{1000}, true), tooMany);
    // Without the duplicate test no listing stands in the way: the snapshot is written, and the
    // pruning after it brings the folder back below the limit.
    auto id = *ProjectVersions::capture(session, folder, "neu", Base::Date{1000}, false);
    auto infos = ProjectVersions::list(folder);
    ASSERT_EQ(infos.size(), 30u);
    EXPECT_EQ(infos[0].id, id);
    EXPECT_EQ(infos[1].created.secondsSinceReference, 256);
    // After the new one follow 256, 255 and so on; entry 29 is 28 steps further and holds 228.
    EXPECT_EQ(infos[29].created.secondsSinceReference, 228);

    // Foreign items cannot be trimmed: the new snapshot is written and the error still reported.
    TempFolder crowded;
    std::string full = makeShow(crowded, session);
    ::mkdir(backupsOf(full).c_str(), 0755);
    for (int i = 0; i < 257; ++i)
        writeFile(backupsOf(full) + "/note-" + std::to_string(i) + ".txt", "");
    EXPECT_PODCAST_ERROR(ProjectVersions::capture(session, full, "x", Base::Date{1}, false), tooMany);
    // The snapshot exists although capture threw, so a caller must not take this error as a sign
    // that nothing was saved.
    EXPECT_EQ(snapshotFileCount(backupsOf(full)), 1u);
}

TEST(ProjectVersionsPrune, DeletesLowerCaseEntriesByTheirListedName) {
    TempFolder dir;
    Session session = sessionWithAudio(1);
    std::string folder = makeShow(dir, session);
    std::string backups = backupsOf(folder);
    ::mkdir(backups.c_str(), 0755);
    Base::UUID oldest = Base::UUID::random();
    std::string lower = backups + "/" + lowerCased(oldest.text()) + ".json";
    // The name is in lower case and the stored identifier in upper case. The two still belong
    // together because identifiers are compared, not their spelling.
    writeFile(lower, snapshotText(oldest.text(), 1, "alt", session));
    // These 29 and the planted one make 30, which is just within the limit, so nothing is removed
    // yet.
    for (int i = 2; i <= 30; ++i)
        ProjectVersions::capture(session, folder, "x", Base::Date{double(i)}, false);
    EXPECT_TRUE(present(lower));
    ProjectVersions::capture(session, folder, "x", Base::Date{31}, false);
    // The 31st snapshot pushes out the oldest. It has to be deleted by the path found in the
    // listing, because on a case-sensitive file system a path rebuilt from the identifier would
    // name no file.
    EXPECT_FALSE(present(lower));
    EXPECT_EQ(ProjectVersions::list(folder).size(), 30u);
}
