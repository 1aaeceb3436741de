/*
 * Exercises the recording archive against real temporary folders: journals are created, saved,
 * loaded, scanned, measured, acknowledged and copied, and the files are damaged or resized by hand
 * in between. A take's audio is a raw file beside its journal, so the tests fix its length by
 * writing a chosen number of bytes. Refusals with a German message are kept apart from plain
 * system errors, since the two kinds tell whether the archive judged the content or the file
 * system failed. Most steps depend on the disk state left by the step before, so the order inside
 * a test matters.
 */
#include "PodcastCore/Storage/RecordingArchive.hpp"

#include "Base/FileIO.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "PodcastCoreTests/Support/StorageFixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace PodcastCore;
using namespace StorageFixtures;
using TestSupport::readFile;
using TestSupport::TempFolder;
using TestSupport::writeFile;

namespace {

// Each call draws a new random id, so two tracks with the same name still count as different
// tracks.
Track track(std::string name, std::int64_t channels) {
    return Track::make(Base::UUID::random(), std::move(name), 0, channels, 0, 0, 0, false, false, true, 0);
}

// The size is in bytes, not frames: 4 bytes make one mono frame and 8 one stereo frame. A size of
// 0 leaves an empty file. Callers that reuse a path unlink it first, because the file is created
// exclusively.
void writeTake(const std::string& path, std::int64_t bytes) {
    Base::FileIO::FileDescriptor file = Base::FileIO::createExclusive(path);
    std::string data(static_cast<std::size_t>(bytes), '\x01');
    file.writeAll(data.data(), data.size());
    file.sync();
    file.close();
}

// The file name is appended without a separator, so the folder path has to end in a slash.
std::string manifestPath(const std::string& root, const RecordingManifest& m) {
    return RecordingArchive::directory(root, m.id) + "recording.json";
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char can hold.
std::string lowerCase(std::string text) {
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

TEST(RecordingArchive, CreateSaveLoadRoundTrip) {
    TempFolder root;
    auto m = RecordingArchive::create({track("Anna", 1), track("Ben", 2)}, 960, 44100, root.path);
    EXPECT_EQ(RecordingArchive::load(root.path, m.id), m);
    // Creating a recording writes the journal alone. The take files do not exist yet, and no
    // temporary file may stay behind.
    EXPECT_EQ(entries(RecordingArchive::directory(root.path, m.id)),
              std::vector<std::string>{"recording.json"});
    m.phase = RecordingPhase::pendingImport;
    m.failure = "Eingang verloren.";
    RecordingArchive::save(m, root.path);
    EXPECT_EQ(RecordingArchive::load(root.path, m.id), m);
    // The path is spelled out here to pin the layout on disk: one folder per journal id, one file
    // per take id. It is computed although no such file has been written.
    EXPECT_EQ(RecordingArchive::fileURL(root.path, m, m.takes[1]),
              root.path + "/RecoveryTakes/" + m.id.text() + "/" + m.takes[1].id.text() + ".f32");
}

TEST(RecordingArchive, CreateRefusesBeforeTouchingDisk) {
    TempFolder root;
    std::vector<Track> many;
    // Thirteen mono tracks are one more than the twelve takes that the crash test records at most.
    for (int i = 0; i < 13; ++i)
        many.push_back(track("T" + std::to_string(i), 1));
    EXPECT_PODCAST_ERROR(RecordingArchive::create(many, 0, 48000, root.path), "Ungültiges Aufnahmejournal.");
    // The empty root shows that the track list is checked before even the RecoveryTakes folder is
    // made.
    EXPECT_TRUE(entries(root.path).empty());

    // A regular file now holds the name the archive needs for its folder. The refusal must name
    // that entry instead of passing on a bare system error.
    writeFile(root / "RecoveryTakes", "x");
    EXPECT_PODCAST_ERROR(RecordingArchive::create({track("A", 1)}, 0, 48000, root.path),
                         "Aufnahmeordner ist ungültig: RecoveryTakes");

    // A session folder without its backups folder: parents are not created.
    TempFolder other;
    std::string show = other / "Show";
    ProjectFiles::createFolderSession(Session::podcast(), show);
    // The session itself stays intact and just the parent folder goes, so the failure below can
    // come from nothing but the missing parent.
    TempFolder::removeTree(SessionPaths::backups(show));
    EXPECT_THROW(RecordingArchive::create({track("A", 1)}, 0, 48000, show), Base::FileIO::SystemError);
}

TEST(RecordingArchive, LoadRefusesBadManifests) {
    TempFolder root;
    auto m = RecordingArchive::create({track("A", 1)}, 0, 48000, root.path);
    const std::string path = manifestPath(root.path, m);
    // The valid text is kept so that each case can start from a good journal and spoil exactly one
    // thing.
    const std::string good = readFile(path);
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* message; // nullptr: accepted
    };
    const char* damaged = "Aufnahmejournal fehlt oder ist beschädigt.";
    // The first two cases fix the size limit. Trailing spaces are valid JSON, so the padded
    // journal still decodes: at 99,999 bytes it is accepted, at 100,000 it is refused on size
    // alone.
    const Case cases[] = {
        {"99,999 bytes", [&] { writeFile(path, good + std::string(99'999 - good.size(), ' ')); }, nullptr},
        {"100,000 bytes", [&] { writeFile(path, good + std::string(100'000 - good.size(), ' ')); }, damaged},
        {"link",
         [&] {
             // The link points to a perfectly valid journal, so the refusal is due to the link and
             // not to what it leads to.
             writeFile(root / "elsewhere.json", good);
             ::unlink(path.c_str());
             ::symlink((root / "elsewhere.json").c_str(), path.c_str());
         },
         damaged},
        {"FIFO",
         [&] {
             ::unlink(path.c_str());
             ::mkfifo(path.c_str(), 0600);
         },
         damaged},
        {"socket", // opening one fails with a device error, which is no reason the user can act on
         [&] {
             ::unlink(path.c_str());
             // Binding creates the socket's entry in the folder, and closing the descriptor leaves
             // that entry in place for the load to meet.
             int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             // The strict comparison keeps one byte free for the terminating zero, which the
             // zeroed address already holds.
             ASSERT_LT(path.size(), sizeof address.sun_path);
             std::copy(path.begin(), path.end(), address.sun_path);
             ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             ::close(fd);
         },
         damaged},
        {"folder", [&] { ::mkdir(path.c_str(), 0700); }, damaged},
        {"foreign id",
         [&] {
             // This journal is valid in itself and decodes; it just carries another id than the
             // folder it lies in, which gets its own message.
             RecordingManifest other = m;
             other.id = Base::UUID::random();
             writeFile(path, Base::JSON::encodeText(other, true));
         },
         "Aufnahme-ID passt nicht zum Ordner."},
        {"invalid rate",
         [&] {
             RecordingManifest other = m;
             other.sampleRate = 1;
             writeFile(path, Base::JSON::encodeText(other, true));
         },
         "Ungültiges Aufnahmejournal."},
    };
    // Each case starts with nothing at the path. Of the two removals one is expected to fail,
    // unseen: unlink clears files, links, FIFOs and sockets, rmdir clears the folder case.
    for (const auto& c : cases) {
        ::unlink(path.c_str());
        ::rmdir(path.c_str());
        c.make();
        if (c.message == nullptr)
            EXPECT_EQ(RecordingArchive::load(root.path, m.id), m) << c.what;
        else
            EXPECT_PODCAST_ERROR(RecordingArchive::load(root.path, m.id), c.message);
    }
    ::unlink(path.c_str());
    // A journal that is absent altogether comes back as a system error, so callers can tell it
    // from a damaged one.
    EXPECT_THROW(RecordingArchive::load(root.path, m.id), Base::FileIO::SystemError);
}

TEST(RecordingArchive, ScanReportsEachBadJournalAndGoesOn) {
    TempFolder root;
    // A root without a RecoveryTakes folder is a normal state and gives an empty result, not an
    // error.
    EXPECT_TRUE(RecordingArchive::scan(root.path, false).manifests.empty());
    ::mkdir((root / "RecoveryTakes").c_str(), 0755);
    // Entries whose names are not ids are passed over without an issue, so stray files do not
    // alarm the user.
    writeFile(root / "RecoveryTakes/notes.txt", "x");
    writeFile(root / "RecoveryTakes/.DS_Store", "x");
    auto empty = RecordingArchive::scan(root.path, false);
    EXPECT_TRUE(empty.manifests.empty() && empty.issues.empty());

    auto a = RecordingArchive::create({track("A", 1)}, 0, 48000, root.path);
    auto b = RecordingArchive::create({track("B", 1)}, 0, 48000, root.path);
    auto c = RecordingArchive::create({track("C", 2)}, 0, 48000, root.path);
    // Dates out of listing order; c completed; b stored under a lower-case name.
    a.createdAt = Base::Date{300};
    // The dates put b (100) before c (200) before a (300), while they were created as a, b, c. The
    // scan below has to return them by date.
    b.createdAt = Base::Date{100};
    c.createdAt = Base::Date{200};
    c.phase = RecordingPhase::completed;
    for (auto* m : {&a, &b, &c})
        RecordingArchive::save(*m, root.path);
    // The rename checks that a folder name is read as an id whatever its case; b must still be
    // listed and loaded afterwards.
    std::string takes = root / "RecoveryTakes/";
    ::rename((takes + b.id.text()).c_str(), (takes + lowerCase(b.id.text())).c_str());

    // Three broken entries follow. A folder with a take but no journal and a plain file named like
    // an id are both reported; an empty folder is passed over, since it holds no audio to lose.
    Base::UUID missing = Base::UUID::random(), file = Base::UUID::random(), left = Base::UUID::random();
    ::mkdir((takes + lowerCase(missing.text())).c_str(), 0755);
    writeFile(takes + lowerCase(missing.text()) + "/take.f32", "x");
    writeFile(takes + file.text(), "x");
    ::mkdir((takes + left.text()).c_str(), 0755); // left by a create whose manifest write failed

    auto all = RecordingArchive::scan(root.path, false);
    ASSERT_EQ(all.manifests.size(), 3u);
    EXPECT_EQ(all.manifests[0].id, b.id);
    EXPECT_EQ(all.manifests[1].id, c.id);
    EXPECT_EQ(all.manifests[2].id, a.id);
    ASSERT_EQ(all.issues.size(), 2u);
    // The order of the issues is left open, so each is compared with both texts. For the missing
    // journal just the beginning is checked, as the reason after the colon is not fixed here. The
    // id appears in its usual spelling although the folder is lower case.
    for (const auto& issue : all.issues) {
        EXPECT_FALSE(issue.takeID);
        bool known = issue.message.rfind("Aufnahmejournal " + missing.text() + ": ", 0) == 0 ||
                     issue.message ==
                         "Aufnahmejournal " + file.text() + ": Aufnahmeordner ist ungültig: " + file.text();
        EXPECT_TRUE(known) << issue.message;
    }
    // With true the completed journal c drops out and b and a remain, but both issues are still
    // reported.
    auto pending = RecordingArchive::scan(root.path, true);
    ASSERT_EQ(pending.manifests.size(), 2u);
    EXPECT_EQ(pending.manifests[0].id, b.id);
    EXPECT_EQ(pending.issues.size(), 2u);
    // The same folder makes this call throw where the scan collects issues and goes on.
    EXPECT_THROW(RecordingArchive::manifests(root.path, true), PodcastError);
    EXPECT_EQ(RecordingArchive::load(root.path, b.id), b);
}

TEST(RecordingArchive, SourceMeasuresTakeFiles) {
    TempFolder root;
    auto m = RecordingArchive::create({track("Mono", 1), track("Stereo", 2)}, 4800, 48000, root.path);
    const auto& mono = m.takes[0];
    const auto& stereo = m.takes[1];
    const std::string monoFile = RecordingArchive::fileURL(root.path, m, mono);
    const std::string stereoFile = RecordingArchive::fileURL(root.path, m, stereo);
    struct Case {
        const RecordingTake* take;
        std::int64_t bytes;
        std::int64_t frames; // -1: refused
        std::int64_t trailing;
    };
    // A frame takes 4 bytes per channel and the rest is counted as trailing. Mono with 7 bytes
    // gives 7 / 4 = 1 frame and 3 over; stereo with 10 gives 1 frame and 2 over; stereo with 7
    // stays below its 8-byte frame and is refused.
    const Case cases[] = {
        {&mono, 3, -1, 0}, {&mono, 4, 1, 0}, {&mono, 7, 1, 3}, {&stereo, 10, 1, 2}, {&stereo, 7, -1, 0}};
    for (const auto& c : cases) {
        const std::string file = RecordingArchive::fileURL(root.path, m, *c.take);
        ::unlink(file.c_str());
        writeTake(file, c.bytes);
        if (c.frames < 0) {
            EXPECT_PODCAST_ERROR(RecordingArchive::source(root.path, m, *c.take),
                                 "Leere oder fehlende Aufnahme: " + c.take->name);
            continue;
        }
        auto s = RecordingArchive::source(root.path, m, *c.take);
        EXPECT_EQ(s.sourceFrames, c.frames);
        EXPECT_EQ(s.trailingBytes, c.trailing);
        // The start comes from the journal, so both takes share the 4800 given at creation.
        EXPECT_EQ(s.start, 4800);
        EXPECT_EQ(s.manifestID, m.id);
        EXPECT_EQ(s.url, file);
    }
    ::unlink(monoFile.c_str());
    // A missing file is a system error, while an empty one or a link gets the message with the
    // take's name.
    EXPECT_THROW(RecordingArchive::source(root.path, m, mono), Base::FileIO::SystemError);
    ::symlink(stereoFile.c_str(), monoFile.c_str());
    // The stereo file still holds 7 bytes from the last case, enough for one mono frame, so the
    // link itself is what gets refused.
    EXPECT_PODCAST_ERROR(RecordingArchive::source(root.path, m, mono), "Leere oder fehlende Aufnahme: Mono");
    ::unlink(monoFile.c_str());

    // Found under a lower-case name and measured by that name.
    std::string lower = RecordingArchive::directory(root.path, m.id) + lowerCase(mono.filename());
    writeTake(lower, 8);
    EXPECT_EQ(RecordingArchive::source(root.path, m, mono).url, lower);

    // The copy keeps its id and differs in one flag, which shows that the whole take is compared
    // with the journal and not just its id.
    RecordingTake changed = mono;
    changed.imported = true;
    EXPECT_PODCAST_ERROR(RecordingArchive::source(root.path, m, changed),
                         "Spuraufnahme gehört nicht zu diesem Journal.");

    // 30 days at 8 kHz, measured by size only (a sparse file).
    RecordingManifest slow = RecordingArchive::create({track("Lang", 1)}, 0, 8000, root.path);
    const std::string longFile = RecordingArchive::fileURL(root.path, slow, slow.takes[0]);
    // The file has to exist before truncate can stretch it, hence the empty take.
    writeTake(longFile, 0);
    // 30 days × 86,400 seconds × 8,000 frames make 20,736,000,000 mono frames of 4 bytes each.
    // That length is still accepted, and one frame more is refused.
    ASSERT_EQ(::truncate(longFile.c_str(), 20'736'000'000LL * 4), 0);
    EXPECT_EQ(RecordingArchive::source(root.path, slow, slow.takes[0]).sourceFrames, 20'736'000'000LL);
    ASSERT_EQ(::truncate(longFile.c_str(), 20'736'000'001LL * 4), 0);
    EXPECT_PODCAST_ERROR(RecordingArchive::source(root.path, slow, slow.takes[0]), "Aufnahme ist zu lang.");
}

TEST(RecordingArchive, PendingSourcesOfInterruptedJournal) {
    TempFolder root;
    // This journal keeps the phase it was created with, as after a crash. Its first take holds
    // 4000 / 4 = 1000 frames, its second none.
    auto m = RecordingArchive::create({track("Gut", 1), track("Leer", 1)}, 0, 48000, root.path);
    writeTake(RecordingArchive::fileURL(root.path, m, m.takes[0]), 4000);
    writeTake(RecordingArchive::fileURL(root.path, m, m.takes[1]), 0);
    auto failed = RecordingArchive::create({track("X", 1)}, 0, 48000, root.path);
    // A failure on a completed journal must not show up again, so this one adds neither a take nor
    // an issue.
    failed.failure = "Vorbereitung fehlgeschlagen: Platte voll";
    failed.phase = RecordingPhase::completed;
    RecordingArchive::save(failed, root.path);
    auto withFailure = RecordingArchive::create({track("Y", 1)}, 0, 48000, root.path);
    withFailure.failure = "Eingang verloren.";
    // The take is already imported and is not offered again, yet the journal is still open, so its
    // failure is reported.
    withFailure.takes[0].imported = true;
    withFailure.phase = RecordingPhase::pendingImport;
    RecordingArchive::save(withFailure, root.path);

    auto found = RecordingArchive::pendingSources(root.path);
    ASSERT_EQ(found.takes.size(), 1u);
    EXPECT_EQ(found.takes[0].take, m.takes[0]);
    EXPECT_EQ(found.takes[0].sourceFrames, 1000);
    ASSERT_EQ(found.issues.size(), 2u);
    // A problem with one take carries that take's id and puts its name before the error text,
    // which is why the name appears twice. A failure of the whole journal has no take id.
    EXPECT_EQ(found.issues[0], (RecordingIssue{m.takes[1].id, "Leer: Leere oder fehlende Aufnahme: Leer"}));
    EXPECT_EQ(found.issues[1], (RecordingIssue{std::nullopt, "Eingang verloren."}));
}

TEST(RecordingArchive, AcknowledgeOnlyAgainstStoredSession) {
    TempFolder dir;
    const std::string show = dir / "Show";
    ProjectFiles::createFolderSession(Session::podcast(), show);
    // With nothing to acknowledge the call returns before it needs the folder, which does not
    // exist.
    EXPECT_NO_THROW(RecordingArchive::acknowledge({}, dir / "nothing-here"));

    auto m = RecordingArchive::create({track("A", 1), track("B", 2), track("C", 1)}, 0, 48000, show);
    std::vector<RecordedTakeSource> sources;
    for (const auto& take : m.takes) {
        // The byte count grows with the channels, so every take is exactly 1000 frames long,
        // matching the assets built below.
        writeTake(RecordingArchive::fileURL(show, m, take), 4000 * take.channels);
        sources.push_back(RecordingArchive::source(show, m, take));
    }
    // Saves a fresh session holding assets for the first takes, one per entry, with the channel
    // counts given. The list must not be longer than the journal's takes.
    auto saveWith = [&](std::vector<std::int64_t> channels) {
        Session session = Session::podcast();
        for (std::size_t i = 0; i < channels.size(); ++i)
            session.assets.push_back(AudioAsset::make(m.takes[i].id, m.takes[i].id.text() + ".f32",
                                                      m.takes[i].name, 1000, channels[i], {}));
        writeMedia(show, session);
        ProjectFiles::saveInPlace(session, show);
    };
    const std::string before = readFile(manifestPath(show, m));
    const char* notYet = "Aufnahmejournal wird erst nach gesicherter Projektübernahme abgeschlossen.";
    // The session knows the first take but not the second. The whole call is refused and the
    // journal stays byte for byte as it was, so the first is not marked either.
    saveWith({1});
    EXPECT_PODCAST_ERROR(RecordingArchive::acknowledge({sources[0], sources[1]}, show), notYet);
    EXPECT_EQ(readFile(manifestPath(show, m)), before);
    // Both ids are now present, but the second take has 2 channels and its asset 1. A matching id
    // alone does not count as taken over.
    saveWith({1, 1});
    EXPECT_PODCAST_ERROR(RecordingArchive::acknowledge({sources[0], sources[1]}, show), notYet);
    EXPECT_EQ(readFile(manifestPath(show, m)), before);

    saveWith({1, 2});
    RecordingArchive::acknowledge({sources[0], sources[1]}, show);
    auto after = RecordingArchive::load(show, m.id);
    // The third take is still open, so the journal moves on to pendingImport and not to completed.
    EXPECT_EQ(after.phase, RecordingPhase::pendingImport);
    EXPECT_TRUE(after.takes[0].imported && after.takes[1].imported && !after.takes[2].imported);

    saveWith({1, 2, 1});
    // The first take is already marked as imported. Acknowledging it again from its old source
    // does no harm, and the third one completes the journal.
    RecordingArchive::acknowledge({sources[2], sources[0]}, show);
    EXPECT_EQ(RecordingArchive::load(show, m.id).phase, RecordingPhase::completed);
    EXPECT_TRUE(RecordingArchive::pendingSources(show).takes.empty());
    EXPECT_TRUE(present(RecordingArchive::fileURL(show, m, m.takes[0]))); // nothing deleted
}

TEST(RecordingArchive, CopyTakesJournalsAlongOnce) {
    TempFolder dir;
    ::mkdir((dir / "from").c_str(), 0755);
    ::mkdir((dir / "to").c_str(), 0755);
    // A source without recordings is no error and leaves no empty folder at the target.
    RecordingArchive::copy(dir / "from", dir / "to");
    EXPECT_TRUE(entries(dir / "to").empty());

    auto m = RecordingArchive::create({track("A", 1)}, 0, 48000, dir / "from");
    writeTake(RecordingArchive::fileURL(dir / "from", m, m.takes[0]), 40);
    RecordingArchive::copy(dir / "from", dir / "to");
    EXPECT_EQ(RecordingArchive::load(dir / "to", m.id), m);
    // The audio went along with the journal: 40 bytes are 10 mono frames.
    EXPECT_EQ(RecordingArchive::source(dir / "to", m, m.takes[0]).sourceFrames, 10);
    // The target already holds this journal, so a second copy fails instead of writing over it.
    EXPECT_THROW(RecordingArchive::copy(dir / "from", dir / "to"), Base::FileIO::SystemError);
}
