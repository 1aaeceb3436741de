// Audio import on real files made by sox, into sessions in a session folder: placement, stereo splits,
// selection and status, one undo step, all-or-nothing failures and cancellation, and the progress display.

#include "KorvelPodcast/Displays/MediaImportDisplay.hpp"
#include "KorvelPodcast/Displays/Prompts.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcastTests/Support/ScriptedPrompts.hpp"
#include "KorvelPodcastTests/Support/Sessions.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "Support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <dirent.h>
#include <functional>
#include <limits>
#include <memory>
#include <sys/stat.h>

using namespace AppTest;
using namespace KorvelPodcast;
using PodcastCore::Session;

namespace {

// Makes real audio with sox once for the suite, imports it into fresh session folders and compares
// three things afterwards: the session in memory, the files on disk and what the store and its
// progress display report. The usual path is to build a store in a new numbered folder, set the
// selection, start the import, run the event loop until the store is no longer busy, and then look
// at the differences from the session it began with. New clips and media are told apart by their
// IDs, so the starting session must be kept for the comparison.
bool sox(const std::string& arguments) {
    return std::system(("sox " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

// The entries of a folder, hidden ones (a writer's temporaries) included, sorted.
std::vector<std::string> listing(const std::string& folder) {
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list, the same as an empty folder.
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    // The order in which readdir yields entries is unspecified, so two listings can be compared
    // only once they are sorted.
    std::sort(names.begin(), names.end());
    return names;
}

// A missing file gives -1, which can neither equal an expected size nor pass a check for more than
// zero, so callers need no separate test for existence.
std::int64_t fileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

// Where each clip that `after` has and `before` has not lies: (track index, clip).
std::vector<std::pair<std::size_t, PodcastCore::Clip>> newClips(const Session& before, const Session& after) {
    // Clips are matched by ID alone. An old clip that was moved or trimmed is therefore not
    // reported as new.
    std::set<Base::UUID> old;
    for (const auto& t : before.tracks)
        for (const auto& c : t.clips)
            old.insert(c.id);
    std::vector<std::pair<std::size_t, PodcastCore::Clip>> found;
    // Results come in track order and, within a track, in clip order. The tables rely on this when
    // they take the first entry as the clip on the uppermost track.
    for (std::size_t i = 0; i < after.tracks.size(); ++i)
        for (const auto& c : after.tracks[i].clips)
            if (!old.count(c.id))
                found.emplace_back(i, c);
    return found;
}

// One index per clip, repeats included, so two clips that landed on the same track show up as a
// doubled number.
std::vector<std::size_t> trackIndices(const std::vector<std::pair<std::size_t, PodcastCore::Clip>>& clips) {
    std::vector<std::size_t> indices;
    for (const auto& [track, clip] : clips)
        indices.push_back(track);
    return indices;
}

} // namespace

class AudioImport : public StoreTest {
  protected:
    // Shared by the tests of the suite, because making the long files for each test would be slow.
    // It is set between suite set-up and tear-down only, and file() dereferences it, so paths must
    // not be asked for outside that span.
    static std::unique_ptr<TestSupport::TempFolder> files;
    static std::string file(const char* name) { return *files / name; }

    static void SetUpTestSuite() {
        files = std::make_unique<TestSupport::TempFolder>("import-fixtures");
        const auto& f = *files;
        // The mono files are at 44.1 kHz and need converting to 48 kHz, while the stereo file
        // already has that rate. Its two channels carry different tones.
        ASSERT_TRUE(sox("-n -r 44100 -c 1 -b 16 " + (f / "mono.wav") + " synth 1 sine 440"));
        ASSERT_TRUE(sox("-n -r 48000 -c 2 -b 16 " + (f / "stereo.wav") + " synth 1 sine 440 sine 660"));
        ASSERT_TRUE(sox("-n -r 44100 -c 1 " + (f / "mono.flac") + " synth 0.5 sine 300"));
        ASSERT_TRUE(sox("-n -r 48000 -c 3 -b 16 " + (f / "three.wav") + " synth 0.2 sine 300"));
        // Two minutes of audio each, so that an import is still under way when the tests cancel it
        // or collect its progress reports.
        for (const char* name : {"long1.wav", "long2.wav", "long3.wav"})
            ASSERT_TRUE(sox("-n -r 44100 -c 2 -b 16 " + (f / name) + " synth 120 sine 300"));
        TestSupport::writeFile(f / "empty.wav", "");
        TestSupport::writeFile(f / "text.wav", "Das ist kein Audio.\n");
    }
    static void TearDownTestSuite() { files.reset(); }

    std::string folder;
    // Counts up within a test, so every store gets a folder of its own and the files of an earlier
    // table row cannot appear in a later row's listing.
    int folders = 0;

    // A store working in a session folder, holding `session`.
    StudioStore& storeIn(const Session& session) {
        StudioStore& s = makeStore();
        folder = home.tmp() + "/Folge " + std::to_string(++folders);
        // The document on disk is a plain podcast session whatever the caller passed. The wanted
        // session is set in memory afterwards, so media it already names are not written to the
        // folder.
        PodcastCore::ProjectFiles::createFolderSession(Session::podcast(), folder);
        s.setWorkRoot(folder);
        s.setSession(session);
        return s;
    }
    // Holds the converted audio the session works with; the imported files' originals go to the
    // other folder.
    std::string media() const { return folder + "/Media"; }
    std::string originals() const { return folder + "/Audio Files"; }

    void importAndWait(StudioStore& s, const std::vector<std::string>& paths,
                       std::optional<Base::UUID> target = std::nullopt, std::optional<std::int64_t> at = {}) {
        // The import goes on after this call returns, so the event loop has to run until the store
        // is free. Without a target the selection decides on the track, and without a position the
        // clip starts at the cursor. A timeout ends only this helper, not the test that called it.
        Editing::importFiles(s, paths, target, at);
        ASSERT_TRUE(runUntil([&] { return !s.isBusy(); }, std::chrono::seconds(60)));
    }
};

std::unique_ptr<TestSupport::TempFolder> AudioImport::files;

TEST_F(AudioImport, PlacementTable) {
    using Clips = std::vector<std::pair<std::size_t, PodcastCore::Clip>>;
    const std::string split = "Stereo verlustfrei auf zwei Monospuren aufgeteilt · L / R.";
    const std::string imported = "Audio importiert.";
    struct Row {
        const char* name;
        Session base;
        std::vector<std::string> paths;
        // May be empty, in which case the row runs with the selection the new store starts with.
        std::function<void(StudioStore&)> select;
        // An index into the row's own starting session, turned into an ID just before the import.
        std::optional<std::size_t> target; // track index
        std::optional<std::int64_t> at;
        std::vector<std::size_t> tracks; // of the new clips, in track order
        std::string status;
        std::function<void(StudioStore&, const Clips&)> check;
    };
    const Session podcast = Session::podcast();
    // The rows copy this session and the copies keep its track IDs, so an ID taken from it here is
    // valid in their stores. The row with clips starts from another session and asks the store
    // instead.
    const auto id = [&](std::size_t i) { return podcast.tracks[i].id; };
    // The expected numbers follow from the layout: tracks 0 to 3 are mono and 4 is stereo. Stereo
    // dropped on 1 splits onto 1 and 2. With a single mono track selected it goes whole to 4. A
    // selected track takes the first file even if it holds clips, and further mono files move on
    // to other mono tracks, here 1 and 3.
    const Row rows[] = {
        {"mono onto the selected mono track",
         podcast,
         {file("mono.wav")},
         [&](StudioStore& s) { s.selection().setSelectedTrack(id(1)); },
         {},
         {},
         {1},
         imported,
         [](StudioStore& s, const Clips& c) { EXPECT_EQ(s.selection().selectedClip(), c[0].second.id); }},
        {"three mono files, the selected track holds clips",
         sessionWithClips(),
         {file("mono.wav"), file("mono.flac"), file("mono.wav")},
         [&](StudioStore& s) { s.selection().setSelectedTrack(s.session().tracks[0].id); },
         {},
         {},
         {0, 1, 3},
         imported,
         {}},
        {"stereo dropped onto a mono track with one below",
         podcast,
         {file("stereo.wav")},
         {},
         1,
         {},
         {1, 2},
         split,
         [&](StudioStore& s, const Clips& c) {
             // The left half is panned hard left and the right half hard right, so the pair still
             // sounds as the stereo file did.
             EXPECT_EQ(s.session().tracks[1].pan, -1.0);
             EXPECT_EQ(s.session().tracks[2].pan, 1.0);
             EXPECT_EQ(s.selection().selectedTracks(), (std::set<Base::UUID>{id(1), id(2)}));
             EXPECT_EQ(s.selection().selectedClip(), c[0].second.id);
             // Three media: the whole stereo file and its two halves.
             EXPECT_EQ(s.session().assets.size(), 3u) << "the stereo medium stays in the pool";
         }},
        {"stereo from the panel with two mono tracks selected",
         podcast,
         {file("stereo.wav")},
         [&](StudioStore& s) {
             // The lower track is the main selection on purpose. The left half must still go to
             // the upper one, so the order of the tracks decides, not which was selected last.
             s.selection().setSelectedTracks({id(0), id(3)});
             s.selection().setSelectedTrack(id(3));
         },
         {},
         {},
         {0, 3},
         split,
         [&](StudioStore& s, const Clips& c) {
             EXPECT_EQ(s.session().findAsset(c[0].second.assetID)->name, "stereo · L") << "upper is left";
         }},
        {"stereo with one mono track selected",
         podcast,
         {file("stereo.wav")},
         [&](StudioStore& s) {
             s.selection().setSelectedTracks({id(1)});
             s.selection().setSelectedTrack(id(1));
         },
         {},
         {},
         {4},
         imported,
         {}},
        {"mono then stereo: the second is never split",
         podcast,
         {file("mono.wav"), file("stereo.wav")},
         {},
         1,
         {},
         {1, 4},
         imported,
         {}},
        {"split first, mono last",
         podcast,
         {file("stereo.wav"), file("mono.wav")},
         {},
         1,
         {},
         {0, 1, 2},
         imported,
         [&](StudioStore& s, const Clips&) { EXPECT_EQ(s.selection().selectedTracks(),
                                                       std::set<Base::UUID>{id(0)}); }},
        {"at 0 with the playhead elsewhere", podcast, {file("mono.flac")}, {}, {}, 0, {0}, imported, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StudioStore& s = storeIn(row.base);
        // A cursor away from zero separates the two sources of a position: the row that passes 0
        // would otherwise pass even if its argument were ignored.
        s.setCursor(9600);
        if (row.select)
            row.select(s);
        std::optional<Base::UUID> target;
        if (row.target)
            target = row.base.tracks[*row.target].id;
        importAndWait(s, row.paths, target, row.at);
        EXPECT_EQ(studioStatus(s).status(), row.status);
        const Clips clips = newClips(row.base, s.session());
        EXPECT_EQ(trackIndices(clips), row.tracks);
        for (const auto& [track, clip] : clips)
            EXPECT_EQ(clip.start, row.at.value_or(9600));
        if (row.check)
            row.check(s, clips);

        // Every new medium is whole in "Media"; each imported file's original is kept.
        std::set<Base::UUID> old;
        // Media of the starting session are left out, since they were put in memory without files
        // and a size check on them would fail.
        for (const auto& a : row.base.assets)
            old.insert(a.id);
        std::size_t kept = 0;
        for (const auto& asset : s.session().assets) {
            if (old.count(asset.id))
                continue;
            // Four bytes per sample and channel, with no header. The one-second stereo file at 48
            // kHz has 48,000 frames and so takes 4 × 2 × 48,000 = 384,000 bytes, and each of its
            // halves 192,000.
            EXPECT_EQ(fileSize(media() + "/" + asset.filename), 4 * asset.channels * asset.frames);
            if (asset.originalFile) {
                ++kept;
                EXPECT_GT(fileSize(originals() + "/" + *asset.originalFile), 0);
            }
        }
        // One original per imported path, not per medium: a split makes three media but keeps one
        // original, because the halves name none.
        EXPECT_EQ(kept, row.paths.size());
        // The folder holds nothing beyond those originals. The row that imports mono.wav twice
        // among three paths must find three entries, so a repeated file gets a copy of its own.
        EXPECT_EQ(listing(originals()).size(), row.paths.size());
        EXPECT_TRUE(s.dirty());
        EXPECT_FALSE(mediaImport(s).token().has_value());

        // However many files, tracks and halves were involved, a single undo must bring back a
        // session equal to the starting one.
        EXPECT_EQ(undoCounts(s).undoCount(), 1);
        s.undo();
        EXPECT_EQ(s.session(), row.base);
    }
}

TEST_F(AudioImport, FailuresLeaveNothingBehind) {
    Session eightFull = sessionWithClips();
    // Four more mono tracks bring the session to eight. They are added before the next loop, which
    // puts a short clip on each mono track that is still empty, so that no free one is left.
    for (int i = 0; i < 4; ++i)
        eightFull.tracks.push_back(
            PodcastCore::Track::make(Base::UUID::random(), "M", 0, 1, 1, 0, 0, false, false, false, 0));
    for (auto& track : eightFull.tracks)
        if (track.channels == 1 && track.clips.empty())
            track.clips.push_back(
                PodcastCore::Clip::make(Base::UUID::random(), monoAsset().id, "c", 0, 0, 100, 0, 0, 0));
    // Guards the set-up: with another number of mono tracks the row about the full session would
    // test something else.
    ASSERT_EQ(eightFull.monoCount(), 8);
    const Session podcast = Session::podcast();
    const std::string failed = "Import fehlgeschlagen: ";
    struct Row {
        const char* name;
        Session base;
        std::vector<std::string> paths;
        std::optional<std::size_t> target;
        std::string status; // a whole text, or the prefix alone when the reason is the decoder's
        // Switched off for the full session, because a selected track accepts a file even when it
        // holds clips and the import would then succeed.
        bool selectFirst = true;
    };
    // Several rows put a good file before the bad one, so that the failure comes after work has
    // been done which must be taken back. Track 3 is the lowest mono track and has the stereo
    // track below it, so a split finds no second mono track.
    const Row rows[] = {
        {"stereo onto the lowest mono track",
         podcast,
         {file("stereo.wav")},
         3,
         failed + "Stereo auf Mono benötigt zwei ausgewählte Monospuren oder eine weitere Monospur direkt "
                  "unter dem Ziel."},
        {"three channels after a good file",
         podcast,
         {file("mono.wav"), file("stereo.wav"), file("three.wav")},
         {},
         failed + "Import unterstützt Mono- und Stereo-Audiodateien."},
        {"eight mono tracks holding clips, none selected",
         eightFull,
         {file("mono.wav")},
         {},
         failed + "Alle 8 Monospuren sind belegt.",
         false},
        {"an empty file", podcast, {file("mono.wav"), file("empty.wav")}, {}, failed},
        {"a text file named .wav", podcast, {file("text.wav")}, {}, failed},
        {"a missing file", podcast, {file("mono.wav"), file("missing.wav")}, {}, failed},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StudioStore& s = storeIn(row.base);
        const std::optional<Base::UUID> selected =
            row.selectFirst ? std::optional(row.base.tracks[0].id) : std::nullopt;
        s.selection().setSelectedTrack(selected);
        // Taken once the session folder exists and before the import starts, so the later
        // comparison covers exactly what the import added. Hidden temporaries are in the listing
        // as well.
        const auto mediaBefore = listing(media());
        const auto originalsBefore = listing(originals());
        std::optional<Base::UUID> target;
        if (row.target)
            target = row.base.tracks[*row.target].id;
        importAndWait(s, row.paths, target);
        // The decoder's wording is not fixed here, but some reason has to follow the prefix, hence
        // the check that the text is longer.
        if (row.status == failed) {
            EXPECT_EQ(studioStatus(s).status().rfind(failed, 0), 0u) << studioStatus(s).status();
            EXPECT_GT(studioStatus(s).status().size(), failed.size());
        } else {
            EXPECT_EQ(studioStatus(s).status(), row.status);
        }
        EXPECT_EQ(listing(media()), mediaBefore);
        EXPECT_EQ(listing(originals()), originalsBefore);
        EXPECT_EQ(s.session(), row.base);
        EXPECT_EQ(undoCounts(s).undoCount(), 0);
        // The selection must survive a failure as it was, including the case where nothing was
        // selected.
        EXPECT_EQ(s.selection().selectedTrack(), selected);
        EXPECT_FALSE(s.selection().selectedClip().has_value());
        EXPECT_FALSE(s.dirty());
        EXPECT_FALSE(mediaImport(s).token().has_value());
        EXPECT_TRUE(s.canEdit());
    }
}

TEST_F(AudioImport, CancelDuringTheSecondFileRemovesTheFirst) {
    const Session base = Session::podcast();
    StudioStore& s = storeIn(base);
    const auto mediaBefore = listing(media());
    // The display can signal again after the request, and the flag keeps the cancellation to a
    // single call.
    bool cancelled = false;
    QObject::connect(&mediaImport(s), &MediaImportDisplay::changed, [&] {
        // The display counts files from 1, so 2 means the second file has begun and the first has
        // already been worked on, which leaves something to remove.
        if (!cancelled && mediaImport(s).current() == 2 && mediaImport(s).cancellation() != nullptr) {
            cancelled = true;
            mediaImport(s).cancellation()->cancel();
        }
    });
    importAndWait(s, {file("long1.wav"), file("long2.wav"), file("long3.wav")});
    // Proves that the moment was really met. Otherwise a failure below could not be told from an
    // import that was never cancelled.
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(studioStatus(s).status(), "Audioimport abgebrochen.");
    EXPECT_EQ(listing(media()), mediaBefore);
    EXPECT_TRUE(listing(originals()).empty());
    EXPECT_EQ(s.session(), base);
    EXPECT_EQ(undoCounts(s).undoCount(), 0);
}

TEST_F(AudioImport, ProgressNeverFallsAndLateReportsAreDropped) {
    StudioStore& s = storeIn(Session::podcast());
    std::vector<double> fractions;
    std::vector<std::int64_t> currents;
    QObject::connect(&mediaImport(s), &MediaImportDisplay::changed, [&] {
        // Signals without a running import are ignored, so the lists hold only the values shown
        // during it.
        if (mediaImport(s).token()) {
            fractions.push_back(mediaImport(s).fraction());
            currents.push_back(mediaImport(s).current());
        }
    });
    Editing::importFiles(s, {file("long1.wav"), file("mono.wav")});
    // Read before the event loop runs again, because the display drops its token when the import
    // ends and the late report below needs it.
    const Base::UUID token = *mediaImport(s).token();
    EXPECT_TRUE(s.isBusy());
    EXPECT_FALSE(s.canEdit());
    EXPECT_EQ(studioStatus(s).status(), "Audio wird importiert und für 48 kHz vorbereitet …");
    Editing::importFiles(s, {file("mono.wav")}); // refused while one runs
    ASSERT_TRUE(runUntil([&] { return !s.isBusy(); }, std::chrono::seconds(60)));
    EXPECT_EQ(studioStatus(s).status(), "Audio importiert.");
    // Two clips, not three: the call made while the first import was running added nothing.
    EXPECT_EQ(newClips(Session::podcast(), s.session()).size(), 2u);
    // With very few reports the order checks below would hold almost by themselves.
    ASSERT_GT(fractions.size(), 3u);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_TRUE(std::is_sorted(currents.begin(), currents.end()));
    EXPECT_EQ(fractions.back(), 1.0);
    EXPECT_EQ(currents.back(), 2);
    EXPECT_EQ(mediaImport(s).phase(), "Audio und Originaldatei vorbereitet.");

    const double fraction = mediaImport(s).fraction();
    // The token was right once but its import is over, so neither the fraction nor the file name
    // may change.
    mediaImport(s).progress(token, 0, 0.5, "late.wav", "spät");
    EXPECT_EQ(mediaImport(s).fraction(), fraction);
    EXPECT_NE(mediaImport(s).filename(), "late.wav");
}

TEST(MediaImportDisplayProgress, Table) {
    // One display serves all rows, so their order matters: each expected value depends on what the
    // earlier reports left behind.
    MediaImportDisplay display;
    const Base::UUID token = display.begin(4);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        std::int64_t index;
        double reported;
        double shown; // the display's fraction afterwards
        std::int64_t current;
    };
    // The fraction is (index + clamped report) / number of files. File 0 at 0.5 of four gives
    // 0.125, and the later 0.25 would give 0.0625 and is dropped. For file 1, -3 counts as 0 and
    // gives 0.25, and 7 counts as 1 and gives 0.5. NaN counts as a finished file: (2 + 1) / 4 =
    // 0.75. The last row would give 0.475, so fraction and file number stay.
    const Row rows[] = {
        {0, 0.5, 0.125, 1}, {0, 0.25, 0.125, 1}, // backwards: dropped
        {1, -3, 0.25, 2},   {1, 7, 0.5, 2},      // clamped to 0 ... 1
        {2, nan, 0.75, 3},  {1, 0.9, 0.75, 3},
    };
    for (const auto& row : rows) {
        display.progress(token, row.index, row.reported, "f" + std::to_string(row.index), "p");
        EXPECT_DOUBLE_EQ(display.fraction(), row.shown) << row.index << " " << row.reported;
        EXPECT_EQ(display.current(), row.current) << row.index << " " << row.reported;
    }
    // The dropped report for file 1 must not have changed the name either.
    EXPECT_EQ(display.filename(), "f2");
    // With the right token this report would give (3 + 1) / 4 = 1, so an unchanged 0.75 shows that
    // the foreign token was refused.
    display.progress(Base::UUID::random(), 3, 1, "other", "p");
    EXPECT_DOUBLE_EQ(display.fraction(), 0.75);
}

TEST_F(AudioImport, OpenPanel) {
    StudioStore& s = storeIn(Session::podcast());
    // An empty choice stands for a panel closed without picking files: the panel was shown, yet no
    // import starts and the status keeps its initial text.
    prompts->choose({});
    Editing::importDialog(s);
    ASSERT_EQ(prompts->shownPanels.size(), 1u);
    EXPECT_EQ(prompts->shownPanels[0], "Mono- oder Stereo-Audiodateien importieren");
    EXPECT_FALSE(s.isBusy());
    EXPECT_EQ(studioStatus(s).status(), StudioStatus::initialStatus);

    prompts->choose({file("mono.wav"), file("mono.flac")});
    Editing::importDialog(s);
    ASSERT_TRUE(runUntil([&] { return !s.isBusy(); }, std::chrono::seconds(60)));
    EXPECT_EQ(studioStatus(s).status(), "Audio importiert.");
    // No track was selected here, so the two mono files fill the first two mono tracks in the
    // order they were chosen.
    EXPECT_EQ(trackIndices(newClips(Session::podcast(), s.session())), (std::vector<std::size_t>{0, 1}));
}
