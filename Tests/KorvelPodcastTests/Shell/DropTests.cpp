// File drops on a plain drop target with real QMimeData and files made by sox (MP3 encoded by lame):
// folder expansion, repeats, file-manager order, mixed kinds, refusals of foreign and broken data, the
// drop position, and "Abbrechen" on the import overlay during a long import.

#include "KorvelPodcast/Displays/MediaImportDisplay.hpp"
#include "KorvelPodcast/Shell/MediaImportOverlay.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcast/Timeline/FileDrops.hpp"
#include "KorvelPodcast/Window/SessionMediaBrowser.hpp"
#include "KorvelPodcastTests/Shell/ShellFixture.hpp"
#include "PodcastCore/Session/SessionMedia.hpp"

#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>

#include <cmath>
#include <cstdlib>
#include <limits>

using namespace AppTest;
using KorvelPodcast::MediaDropTarget;
namespace Drop = KorvelPodcast::FileDropImport;
namespace SessionMediaTransfer = KorvelPodcast::SessionMediaTransfer;

namespace {

// Runs a shell command with its output discarded and reports whether it ended with status 0. A
// missing tool therefore gives false, like a failed conversion. Callers quote paths themselves.
bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Makes missing parent folders too, which lets a name such as "Sub/Inner.wav" create its folder.
// The content is no audio, so these files suit tests that go by names or expect a refusal.
void touch(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "x";
}

// The caller owns the result. Used as *files(...) inside a call, it lives until that statement
// ends, so an import that goes on afterwards cannot rely on it and must have taken the paths by
// then.
std::unique_ptr<QMimeData> files(const std::vector<std::string>& paths) {
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const auto& path : paths)
        urls << QUrl::fromLocalFile(QString::fromStdString(path));
    data->setUrls(urls);
    return data;
}

std::vector<std::string> names(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (const auto& path : paths)
        out.push_back(std::filesystem::path(path).filename().string());
    return out;
}

} // namespace

// Supplies a store with a session folder on disk, generated sound files and a simulated drop.
// Imports run on after a drop has been accepted, so tests wait for a status or clip count before
// checking the session.
class DropTest : public ShellTest {
  protected:
    // Empty until storeInFolder() has run. A pool item has to name this folder as its project in
    // order to be accepted.
    std::string folder;

    // The session's files are written before the store is pointed at the folder, so that the work
    // root exists when it is set.
    KorvelPodcast::StudioStore& storeInFolder() {
        auto& s = makeStore();
        folder = tmp() + "/Folge";
        PodcastCore::ProjectFiles::createFolderSession(PodcastCore::Session::podcast(), folder);
        s.setWorkRoot(folder);
        return s;
    }
    // Makes a mono 16-bit tone at 48 000 Hz, so one second of it is 48 000 frames. The check is an
    // EXPECT because an ASSERT cannot be used in a function that returns a value.
    std::string wav(const std::string& name, double seconds = 0.5) {
        std::string path = tmp() + "/" + name;
        EXPECT_TRUE(
            run("sox -n -r 48000 -c 1 -b 16 '" + path + "' synth " + std::to_string(seconds) + " sine 440"));
        return path;
    }
    // Sends the two events of a real drag in their order. If the target refuses the enter event no
    // drop follows, as with Qt itself. True means taken as a copy, not that the import is
    // finished.
    bool drop(MediaDropTarget& target, const QMimeData& data, double x) {
        target.show(); // Qt delivers drops to visible widgets only
        // The enter position plays no part; the import position comes from x in the drop event.
        QDragEnterEvent enter(QPoint(0, 5), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(&target, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent event(QPointF(x, 5), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(&target, &event);
        return event.dropAction() == Qt::CopyAction && event.isAccepted();
    }
    // Gathers copies from all sound tracks in track order, so tests can count clips without
    // knowing which track received them. Picture and video clips are kept elsewhere in the session
    // and do not appear here.
    std::vector<PodcastCore::Clip> clips() const {
        std::vector<PodcastCore::Clip> all;
        for (const auto& track : store->session().tracks)
            for (const auto& clip : track.clips)
                all.push_back(clip);
        return all;
    }
};

TEST_F(DropTest, FoldersExpandOneLevelInFileManagerOrderWithoutRepeats) {
    std::string dir = tmp() + "/Takes";
    for (const char* name : {"Take 10.wav", "Take 2.wav", "take 1.wav", ".hidden.wav", "Sub/Inner.wav"})
        touch(dir + "/" + name);
    std::string loose = tmp() + "/Einzeln.mp3";
    touch(loose);
    // "Take 2.wav" comes both through its folder and by itself, and must be listed once, at its
    // place in the folder. The remote address is dropped, as are the hidden file and the one in
    // the subfolder.
    auto expanded = Drop::expand({QUrl::fromLocalFile(QString::fromStdString(dir)),
                                  QUrl::fromLocalFile(QString::fromStdString(dir + "/Take 2.wav")),
                                  QUrl::fromLocalFile(QString::fromStdString(loose)),
                                  QUrl::fromLocalFile(QString::fromStdString(tmp() + "/../tmp/Einzeln.mp3")),
                                  QUrl(QStringLiteral("https://example.org/x.wav"))});
    // Numbers count as numbers and case is ignored. Plain byte order would give "Take 10", "Take
    // 2", "take 1". The folder's files stay ahead of the loose file, which came later in the drop.
    EXPECT_EQ(names(expanded),
              (std::vector<std::string>{"take 1.wav", "Take 2.wav", "Take 10.wav", "Einzeln.mp3"}));
}

TEST_F(DropTest, OnlyLocalFilesAndValidPoolItemsAreAccepted) {
    auto& s = storeInFolder();
    MediaDropTarget target(s, s.session().tracks[0].id, std::nullopt);
    // The second address has the file scheme but names another host. Qt counts such addresses as
    // local files too, so the target must look at the host as well as the scheme.
    auto remote = std::make_unique<QMimeData>();
    remote->setUrls({QUrl(QStringLiteral("https://example.org/a.wav")),
                     QUrl(QStringLiteral("file://otherhost/home/a.wav"))});
    EXPECT_FALSE(target.accepts(*remote));

    // The base case that the others vary. A random id suffices, because what decides here is the
    // project, the kind and the run token.
    PodcastCore::SessionMediaDrag pool;
    pool.project = folder;
    pool.reference = {PodcastCore::SessionMediaKind::audio, Base::UUID::random()};
    const QString type = QStringLiteral("com.korvelbrenhal.session-media");
    struct Case {
        const char* name;
        QByteArray payload;
        bool accepted;
        // Defaults to the token of this run, so only the two cases about the token have to name
        // one.
        std::string token = SessionMediaTransfer::runToken();
    };
    PodcastCore::SessionMediaDrag foreign = pool;
    foreign.project = tmp() + "/Andere";
    PodcastCore::SessionMediaDrag video = pool;
    video.reference.kind = PodcastCore::SessionMediaKind::video;
    // Each refusal changes one thing about the accepted first case. The oversized payload is two
    // bytes over the limit: payloadLimit spaces plus the braces.
    for (const Case& c : {Case{"pool item", QByteArray::fromStdString(pool.encoded()), true},
                          Case{"another session", QByteArray::fromStdString(foreign.encoded()), false},
                          Case{"another run", QByteArray::fromStdString(pool.encoded()), false, "fremd"},
                          Case{"no run token", QByteArray::fromStdString(pool.encoded()), false, ""},
                          Case{"video on an audio lane", QByteArray::fromStdString(video.encoded()), false},
                          Case{"malformed", QByteArray("{\"project\": 3"), false},
                          Case{"oversized", QByteArray(Drop::payloadLimit, ' ') + "{}", false}}) {
        SCOPED_TRACE(c.name);
        QMimeData data;
        data.setData(type, c.payload);
        // An empty token leaves the format out altogether, which is a different case from a token
        // with the wrong content.
        if (!c.token.empty())
            data.setData(SessionMediaTransfer::tokenType, QByteArray::fromStdString(c.token));
        EXPECT_EQ(target.accepts(data), c.accepted);
    }
    // While the store cannot edit nothing is accepted.
    s.setIsBusy(true);
    EXPECT_FALSE(target.accepts(*files({wav("a.wav")})));
    s.setIsBusy(false);
}

TEST_F(DropTest, DroppedFilesImportInOrderAtTheDropPosition) {
    auto& s = storeInFolder();
    std::string first = wav("Take 2.wav");
    std::string second = wav("Take 10.wav");
    std::string mp3 = tmp() + "/Musik.mp3";
    ASSERT_TRUE(run("lame --quiet '" + wav("musik-quelle.wav") + "' '" + mp3 + "'"));
    std::string picture = tmp() + "/Cover.png";
    ASSERT_TRUE(run("convert -size 4x4 xc:red '" + picture + "'"));
    MediaDropTarget target(s, std::nullopt, std::nullopt);
    // The drop position is converted with this zoom, so it must be set first: 120 points / 60
    // points per second = 2 s, and 2 × 48 000 = 96 000 frames.
    timelineState(s).setZoom(60);
    // The file twice, a folder-free mix with a picture: the picture goes to the video import first.
    ASSERT_TRUE(drop(target, *files({second, picture, first, mp3, first}), 120));
    // The clip count belongs to the condition: the picture and the sound are imported one after
    // the other, and an idle moment before the sound has arrived must not end the wait.
    ASSERT_TRUE(runUntil([&] { return clips().size() == 3 && !s.isBusy(); }, std::chrono::seconds(30)));
    EXPECT_EQ(studioStatus(s).status(), "Audio importiert.");
    ASSERT_EQ(s.session().video.clips.size(), 1u);
    EXPECT_EQ(s.session().video.clips[0].start, 96'000);
    EXPECT_TRUE(s.session().video.assets[0].isStillImage());
    for (const auto& clip : clips())
        EXPECT_EQ(clip.start, 96'000); // 120 points at 60 points per second
    std::vector<std::string> assetNames;
    for (const auto& asset : s.session().assets)
        assetNames.push_back(asset.name);
    // Loose files keep the order of the drop, so "Take 10" stays before "Take 2", unlike files
    // expanded from a folder. The repeated first file adds no second asset.
    EXPECT_EQ(assetNames, (std::vector<std::string>{"Take 10", "Take 2", "Musik"}));
    EXPECT_EQ(undoCounts(s).undoCount(), 2); // the picture, then the sound
}

TEST_F(DropTest, UnusableDropsSayWhyAndImportNothing) {
    auto& s = storeInFolder();
    MediaDropTarget target(s, std::nullopt, std::nullopt);
    std::string text = tmp() + "/Notizen.txt";
    touch(text);
    // The drop itself is accepted, since the file is local. That its kind is unsupported comes out
    // afterwards and is told through the status.
    ASSERT_TRUE(drop(target, *files({text}), 10));
    ASSERT_TRUE(runUntil([&] {
        return studioStatus(s).status() == "Keine unterstützte Audio-/Videodatei im Drop gefunden.";
    }));
    // An empty folder expands to no files at all and gets a message of its own, distinct from
    // files of the wrong kind.
    std::filesystem::create_directories(tmp() + "/Leer");
    ASSERT_TRUE(drop(target, *files({tmp() + "/Leer"}), 10));
    ASSERT_TRUE(runUntil(
        [&] { return studioStatus(s).status() == "Datei-Drop enthält keine lesbaren lokalen Dateien."; }));
    EXPECT_TRUE(clips().empty());
    EXPECT_EQ(undoCounts(s).undoCount(), 0);
}

TEST_F(DropTest, NegativeOrUndefinedPositionsDropAtTheStart) {
    auto& s = storeInFolder();
    MediaDropTarget target(s, s.session().tracks[1].id, std::nullopt);
    std::string file = wav("Anfang.wav");
    for (double x : {-50.0, std::numeric_limits<double>::quiet_NaN()}) {
        // Calls receive() directly and skips the widget events, which lets the test hand over a
        // position that is not a number.
        ASSERT_TRUE(target.receive(*files({file}), x));
        ASSERT_TRUE(runUntil([&] { return !s.isBusy() && studioStatus(s).status() == "Audio importiert."; }));
        // Without this the second round's wait could be met by the text left from the first,
        // before its own import had run.
        studioStatus(s).setStatus("");
    }
    ASSERT_EQ(clips().size(), 2u);
    for (const auto& clip : clips())
        EXPECT_EQ(clip.start, 0);
    // Two drops of the same file give two clips, both at 0 on the track the target was made for.
    EXPECT_EQ(s.session().tracks[1].clips.size(), 2u);
}

TEST_F(DropTest, CancelOnTheOverlayStopsALongImportWithoutTrace) {
    auto& s = storeInFolder();
    // Ten minutes at 48 000 frames of 2 bytes are 57.6 MB, enough for the import to be still
    // running when the overlay appears and its button is pressed.
    std::string longFile = wav("Zehn Minuten.wav", 600);
    QWidget window;
    window.resize(800, 600);
    // Declared after the window, so it is destroyed first and leaves its parent's list of children
    // before the window deletes what remains there.
    KorvelPodcast::MediaImportOverlay overlay(mediaImport(s), &window);
    MediaDropTarget target(s, std::nullopt, std::nullopt);
    // A child widget counts as visible only when its parent is shown, so the wait for the overlay
    // below depends on this call.
    window.show();
    const auto before = s.session();
    ASSERT_TRUE(drop(target, *files({longFile}), 0));
    ASSERT_TRUE(runUntil([&] { return overlay.isVisible(); }));
    EXPECT_EQ(overlay.findChild<QLabel*>("importTitle")->text(), "Medien importieren");
    EXPECT_TRUE(overlay.findChild<QLabel*>("importFile")->text().startsWith("Datei 1 von 1 · "));
    overlay.findChild<QPushButton*>("importCancel")->click();
    // The click asks for the cancellation; the work stops later, and the status and session are
    // final only once the store is idle.
    ASSERT_TRUE(runUntil([&] { return !s.isBusy(); }, std::chrono::seconds(60)));
    EXPECT_EQ(studioStatus(s).status(), "Audioimport abgebrochen.");
    EXPECT_FALSE(overlay.isVisible());
    // The full session is compared, so a leftover asset would fail here just as a leftover clip
    // would.
    EXPECT_EQ(s.session(), before);
}
