// The failures a user can cause, each through the real code that meets it: a full disk and a read-only
// folder (a tmpfs, mounted where the test may), a missing file, no Secret Service, no network, a server that
// cuts the transfer, a movie FFmpeg cannot read. Each text is German and names its cause, under the test's
// locale and in a child started with LC_ALL=C, POSIX or an English locale.

#include "Base/HubClient.hpp"
#include "Base/SystemErrorText.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Editing/StudioClipProcessing.hpp"
#include "KorvelPodcast/Engine/MappedAsset.hpp"
#include "KorvelPodcast/Engine/PluginLoadValidation.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Video/NativeVideo.hpp"
#include "KorvelPodcast/Voice/AssistantNeuralVoice.hpp"
#include "KorvelPodcastTests/Lifecycle/SessionFixture.hpp"
#include "KorvelPodcastTests/Support/Sessions.hpp"
#include "KorvelPodcastTests/Voice/VoiceRig.hpp"
#include "Platform/Keyring/Keyring.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCore/Sync/ClapSync.hpp"
#include "Support/Process.hpp"
#include "Support/TestPaths.hpp"
#include "WaveformSupport/AssetWaveformCache.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <locale.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace AppTest;

namespace {

// Owns one mount: the constructor makes the directory and mounts on it, the destructor takes the
// mount away again. Whatever keeps files on the path must therefore be gone before the object
// leaves its scope.
struct Tmpfs {
    std::string path;
    // Stays false when the system refuses the mount. The destructor then has nothing to undo, and
    // the tests leave out the rows that need the disk.
    bool mounted = false;
    Tmpfs(std::string p, const char* options) : path(std::move(p)) {
        ::mkdir(path.c_str(), 0700);
        mounted = ::mount("tmpfs", path.c_str(), "tmpfs", 0, options) == 0;
    }
    // MS_REMOUNT changes the flags of the mount already at the path, so its files stay; source and
    // type are ignored here and may be null. The kernel answers EBUSY while a file on it is still
    // open for writing, so writers must have closed theirs first.
    bool readOnly() { return ::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0; }
    ~Tmpfs() {
        // MNT_DETACH takes the mount out of the tree at once, even if something still holds a file
        // on it; a plain unmount would fail with EBUSY and leave the disk behind.
        if (mounted)
            ::umount2(path.c_str(), MNT_DETACH);
    }
};

// Writes until the file system is full.
void fill(const std::string& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // A fatal assertion returns from this helper only, which is why it returns void; the calling
    // test goes on.
    ASSERT_GE(fd, 0);
    const std::string block(1 << 16, 'x');
    // A block that fits only in part gives a short count above zero, so the loop runs once more
    // and ends on the write that gets nothing in. On a 4 MiB disk that is at most 64 full blocks
    // of 64 KiB, fewer with a session already there.
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
}

// A port nobody listens on: bound, then let go.
int closedPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed port asks the kernel to choose a free one; getsockname then reads back which it
    // was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(s, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(s);
    // The socket never called listen, so nothing answers on this port and a connection to it is
    // refused. The kernel keeps the number in network byte order, hence the conversion.
    return ntohs(address.sin_port);
}

// The C library's own English for an errno value: what must not reach the user.
std::string englishText(int error) {
    // A locale object of its own gives the C text whatever locale the process runs in, and without
    // changing that locale for other code.
    locale_t c = ::newlocale(LC_ALL_MASK, "C", nullptr);
    // Copied before freelocale, since the returned pointer need not outlive the locale.
    std::string text = ::strerror_l(error, c);
    ::freelocale(c);
    return text;
}

// How often `part` stands in `text`, capitals aside: a cause is named once.
int timesIn(std::string text, std::string part) {
    // Both strings are lowered in the same way, so the cause matches at the start of a sentence as
    // well as inside it. The lambda takes unsigned char because tolower is undefined for negative
    // values, which the bytes of an umlaut would be as plain char.
    for (std::string* s : {&text, &part})
        std::transform(s->begin(), s->end(), s->begin(), [](unsigned char c) { return std::tolower(c); });
    int times = 0;
    // The search goes on behind the whole match, so matches do not overlap: "nicht gefunden: Nicht
    // gefunden" counts 2. `part` must not be empty, or the position would never move on.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++times;
    return times;
}

// Gives the exception's own text. A call that does not throw gives an empty string, which holds no
// cause and so fails its row; something thrown that is no std::exception passes through to the
// test.
template <class F> std::string failureOf(F f) {
    try {
        f();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

} // namespace

class FailureTexts : public SessionTest {
  protected:
    // One failure to check: `what` labels it in traces and in the recorded properties, `text` is
    // what the user would read, `cause` is the German wording that has to stand in it.
    struct Row {
        std::string what, text, cause;
    };

    // Each call lowers the master by one more dB, so the session in memory differs from the
    // document on disk before each save.
    void edit() {
        PodcastCore::Session s = store->session();
        s.masterDB -= 1;
        ASSERT_TRUE(store->commit(s, {}));
    }
    // Waits for the job to end, not to succeed: the disk rows expect it to fail. The queue is
    // drained before the status is read, so that what the job left for the main thread has been
    // carried out.
    std::string save() {
        KorvelPodcast::JobHandle job = store->saveProject(false);
        EXPECT_TRUE(finished(job));
        drainMainQueue();
        return studioStatus(*store).status();
    }

    // A folder session on a small tmpfs, saved on a full disk and then on the disk made read-only; the
    // document stays as it was. Empty when no tmpfs may be mounted here.
    std::vector<Row> diskRows() {
        // The store is a member of the fixture and outlives this local disk, so it has to be let
        // go by hand before the function returns.
        Tmpfs disk(home.home + "/Stick", "size=4m");
        if (!disk.mounted)
            return {};
        makeSessionStore();
        PodcastCore::Session session = sessionWithClips();
        session.title = "Folge";
        const std::string document = folderSession(session, disk.path + "/Folge");
        openAndWait(document);
        // The document's bytes before any failing save. Both saves are compared with them, so a
        // save that truncates or half writes the file shows up here.
        const std::string before = TestSupport::readFile(document);
        std::vector<Row> rows;
        // Filled only now, because creating and opening the session need room on the disk
        // themselves.
        fill(disk.path + "/Füllung");
        edit();
        rows.push_back({"full disk", save(), "Kein Speicherplatz mehr auf dem Datenträger"});
        EXPECT_EQ(TestSupport::readFile(document), before);
        ::unlink((disk.path + "/Füllung").c_str());
        // The filler has been deleted, so the disk has room again and the second save meets the
        // read-only mount and not a lack of space.
        EXPECT_TRUE(disk.readOnly());
        edit();
        rows.push_back({"read-only folder", save(), "Datenträger ist schreibgeschützt"});
        EXPECT_EQ(TestSupport::readFile(document), before);
        // Closes the session while its folder still exists; the disk is unmounted right after,
        // when `disk` is destroyed.
        store.reset();
        return rows;
    }

    // Fetches a 1 MiB file over HTTPS from a local server told to truncate it, and returns the
    // text of the exception, or an empty string if the transfer went through.
    std::string cutTransfer() {
        const std::string temp = home.home + "/hub";
        ::mkdir(temp.c_str(), 0700);
        const std::string served = temp + "/served", repo = served + "/studio/modelle";
        // A self-signed certificate for the loopback address. The address stands in subjectAltName
        // too, since TLS clients check an IP address there and not in the common name.
        const std::string certificate =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
            "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
            temp + "/key.pem' -out '" + temp + "/cert.pem' 2>/dev/null";
        EXPECT_EQ(std::system(certificate.c_str()), 0);
        ::mkdir(served.c_str(), 0700);
        ::mkdir((served + "/studio").c_str(), 0700);
        ::mkdir(repo.c_str(), 0700);
        TestSupport::writeFile(repo + "/modell.bin", std::string(1 << 20, '\x01'));
        // Names the file by the same name the request asks for; it has to be in place, like the
        // file itself, before the server starts.
        TestSupport::writeFile(served + "/behaviour.json", R"({"modell.bin":"truncate"})");
        TestSupport::Process server({"/usr/bin/env", "python3",
                                     std::string(BRISOLETTE_SOURCE_DIR) + "/Tests/Support/hub_server.py",
                                     "--root", served, "--cert", temp + "/cert.pem", "--key",
                                     temp + "/key.pem", "--port-file", temp + "/port"});
        struct stat info {};
        // The server takes a moment to start and write its port. This waits up to 500 times 20 ms,
        // ten seconds in all, and goes on as soon as the file exists.
        for (int i = 0; i < 500 && ::stat((temp + "/port").c_str(), &info) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Base::Hub::Settings settings;
        settings.endpoint = "https://127.0.0.1:" + TestSupport::readFile(temp + "/port");
        // A self-signed certificate is its own issuer, so it serves as the CA bundle. Without it
        // the fetch would fail at the TLS handshake and the row would show the wrong cause.
        settings.caBundle = temp + "/cert.pem";
        Base::Hub::FileRequest request;
        request.url = settings.endpoint + "/studio/modelle/resolve/main/modell.bin";
        request.target = temp + "/modell.bin";
        return failureOf([&] { Base::Hub::fetchFile(settings, request); });
    }
};

TEST_F(FailureTexts, EachNamesItsCauseInGerman) {
    // No proxy of the machine between the test and its local server.
    home.set("NO_PROXY", "*");
    // Programs differ in which spelling they read, so both are set, and before the first request.
    home.set("no_proxy", "*");
    std::vector<Row> rows = diskRows();
    // Only the two disk rows drop out where mounting is not allowed; the property keeps that
    // visible in the test's report, and the other rows are still checked.
    if (rows.empty())
        RecordProperty("disk rows", "skipped: mounting a tmpfs is not permitted here");

    // A store is needed anew: diskRows has either let its own go or returned before making one.
    makeSessionStore();
    const std::string missing = documents + "/Weg/Weg.brx";
    rows.push_back({"missing file", openAndWait(missing), "nicht gefunden"});

    // Points D-Bus at a socket that does not exist, so connecting fails whether or not the machine
    // runs a Secret Service.
    home.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.home + "/kein-bus");
    // The call hands back its failure as an optional text; success becomes an empty string and
    // fails the row.
    rows.push_back(
        {"no Secret Service",
         Platform::Keyring::store("Brisolette Pro", "anthropic", "Schlüssel", "geheim").value_or(""),
         "Kein Schlüsselbunddienst erreichbar"});

    Base::Hub::Settings offline;
    offline.endpoint = "https://127.0.0.1:" + std::to_string(closedPort());
    rows.push_back({"no network",
                    failureOf([&] { Base::Hub::fetchText(offline, offline.endpoint + "/api/models", 1000); }),
                    "Keine Verbindung zum Server"});
    rows.push_back({"a server that cuts the transfer", cutTransfer(),
                    "Der Server hat die Verbindung vor dem Ende der Datei getrennt"});

    // The name passes for a movie while the content is plain text, so the failure comes from
    // reading the data and not from a missing file.
    TestSupport::writeFile(home.tmp() + "/Interview.mov", "Dies ist kein Film.\n");
    rows.push_back({"an unreadable movie", failureOf([&] {
                        KorvelPodcast::NativeVideo::importFile(home.tmp() + "/Interview.mov",
                                                               home.home + "/Show", nullptr, {});
                    }),
                    "Die Daten sind beschädigt oder in keinem lesbaren Format"});

    // The libraries' own English for these causes.
    std::vector<std::string> english = {"error",       "failed",          "Failed",          "Could not",
                                        "Couldn't",    "transfer closed", "bytes remaining", "Invalid data",
                                        "dbus-launch", "autolaunch"};
    // The C library's sentences are added by errno, for example "No space left on device" for
    // ENOSPC, so a raw strerror text in a message is caught.
    for (int error : {ENOSPC, EROFS, ENOENT, ECONNREFUSED, EACCES})
        english.push_back(englishText(error));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        RecordProperty(row.what, row.text);
        // Exactly one: 0 means the cause is missing, 2 that it was said again as the error was
        // passed on. The search for English words below minds capitals, which is why some stand in
        // the list in both forms.
        EXPECT_EQ(timesIn(row.text, row.cause), 1) << row.text;
        for (const auto& word : english)
            EXPECT_EQ(row.text.find(word), std::string::npos) << word << " in: " << row.text;
    }
}

// A system call's failure below the app, where a user meets it: its cause in German, not strerror's.
TEST_F(FailureTexts, SystemCausesInGermanWhereTheUserMeetsThem) {
    makeSessionStore();
    const std::string folder = home.tmp() + "/Folge";
    PodcastCore::ProjectFiles::createFolderSession(PodcastCore::Session::podcast(), folder);
    store->setWorkRoot(folder);
    store->setSession(PodcastCore::Session::podcast());
    // Returns the status bar's text after the import has settled. The next import may replace it,
    // so it is copied out at once.
    const auto imported = [&](const std::string& path) {
        KorvelPodcast::Editing::importFiles(*store, {path});
        EXPECT_TRUE(settle());
        return studioStatus(*store).status();
    };
    const std::string missing = home.tmp() + "/Weg.wav";
    const std::string folderNamedWav = home.tmp() + "/Ordner.wav";
    // A folder that exists and bears an audio ending: the import finds the path and fails only on
    // opening it.
    std::filesystem::create_directory(folderNamedWav);
    // An asset whose media file is gone.
    const auto gone =
        PodcastCore::AudioAsset::make(Base::UUID::random(), "Fehlt.f32", "Fehlt", 48'000, 1, {});

    // What a job or the status bar shows of an exception.
    const auto shown = [](const auto& f) {
        // Unlike failureOf this does not take what() but runs the exception through failureText,
        // because the what() of a std::filesystem error is the library's own English.
        try {
            f();
        } catch (const std::exception& error) {
            return Base::FileIO::failureText(error);
        }
        return std::string();
    };

    // A braced list is evaluated from left to right, so the first import's status is taken before
    // the second import starts.
    const std::vector<Row> rows = {
        {"import of a missing file", imported(missing), "nicht gefunden"},
        {"import of a folder", imported(folderNamedWav), "kann nicht geöffnet werden"},
        {"waveform of a missing media file",
         failureOf([&] { WaveformSupport::AssetWaveformCache(4).read(gone, folder); }), "nicht gefunden"},
        {"playback of a missing media file", failureOf([&] { KorvelPodcast::MappedAsset(gone, folder); }),
         "nicht gefunden"},
        {"sync of a missing file", failureOf([&] { PodcastCore::ClapSyncSourceData::load(missing, [] {}); }),
         "nicht gefunden"},
        {"a failure of std::filesystem, as a job shows it",
         shown([&] { std::filesystem::copy_file(missing, home.tmp() + "/Kopie.wav"); }),
         "Dateisystemfehler: Datei oder Ordner nicht gefunden"},
    };
    std::vector<std::string> english = {"error", "failed", "cannot", "open ", "read ", "POSIX / 2]"};
    for (int error : {ENOENT, EISDIR, ENOTDIR, EINVAL})
        english.push_back(englishText(error));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        RecordProperty(row.what, row.text);
        // Asks only that the cause is there; the other tests of this fixture count it and accept
        // it once.
        EXPECT_NE(row.text.find(row.cause), std::string::npos) << row.text;
        for (const auto& word : english)
            EXPECT_EQ(row.text.find(word), std::string::npos) << word << " in: " << row.text;
    }
}

// The editing verbs, plug-in hosting and the voice, where a user meets them: a clip whose media file is
// gone, gluing clips in a read-only session folder, a VST3 bundle the loader refuses or that lacks its
// library (through the real load test in Ferrowick), a missing voice helper.
TEST_F(FailureTexts, EditingPlugInsAndTheVoiceNameTheirCauseInGerman) {
    std::vector<Row> rows;
    // Opens a fresh session in `folder` and returns the ids of the first track's first two clips.
    // With fewer than two the check fails without stopping, so the empty set keeps the indexing
    // within bounds.
    const auto opened = [&](const std::string& folder) {
        makeSessionStore();
        openAndWait(folderSession(sessionWithClips(), folder));
        const auto& clips = store->session().tracks[0].clips;
        EXPECT_GE(clips.size(), 2U);
        return clips.size() < 2 ? std::set<Base::UUID>{} : std::set<Base::UUID>{clips[0].id, clips[1].id};
    };
    {
        Tmpfs disk(home.home + "/Stick", "size=4m");
        if (disk.mounted) {
            const auto both = opened(disk.path + "/Folge");
            // Made read-only only after the session has been written and opened; gluing is then
            // the step that meets the refusal.
            ASSERT_TRUE(disk.readOnly());
            // Gluing takes its clips from the store's selection, not from an argument.
            store->selection().setSelectedTimelineClips(both);
            KorvelPodcast::StudioClipProcessing::consolidateSelectedClips(*store);
            EXPECT_TRUE(settle());
            rows.push_back({"gluing in a read-only folder", studioStatus(*store).status(),
                            "Datenträger ist schreibgeschützt"});
            store.reset();
        } else {
            RecordProperty("read-only row", "skipped: mounting a tmpfs is not permitted here");
        }
    }
    const std::string folder = home.home + "/Folge";
    const auto both = opened(folder);
    // The files go after the session is open, so its assets still name media that is no longer
    // there.
    for (const auto& asset : store->session().assets)
        ASSERT_EQ(::unlink((folder + "/Media/" + asset.filename).c_str()), 0);
    KorvelPodcast::StudioClipProcessing::startNormalizing(*store, both, -1);
    EXPECT_TRUE(settle());
    rows.push_back(
        {"normalising a clip whose file is gone", studioStatus(*store).status(), "nicht gefunden"});
    store.reset();

    const std::string bundles = home.home + "/VST3";
    // Lays out a bundle as the VST3 format wants it on Linux, Contents/x86_64-linux/<name>.so. The
    // library gets the given bytes; with nullopt the folder is made but stays empty.
    const auto bundle = [&](const std::string& name, const std::optional<std::string>& library) {
        const std::string path = bundles + "/" + name + ".vst3";
        std::filesystem::create_directories(path + "/Contents/x86_64-linux");
        if (library)
            TestSupport::writeFile(path + "/Contents/x86_64-linux/" + name + ".so", *library);
        PodcastCore::PluginInsert insert;
        insert.name = name;
        insert.bundlePath = path;
        insert.classID = std::string(32, '0');
        return insert;
    };
    KorvelPodcast::PluginLoadValidation validation(std::string(BRISOLETTE_BIN_DIR) + "/Ferrowick");
    rows.push_back({"a plug-in whose library is no library",
                    failureOf([&] { validation.ensure(bundle("Kaputt", "kein ELF"), 2); }),
                    "Die Datei ist keine ladbare Bibliothek"});
    // A library built against one that is gone again, as after an uninstalled dependency.
    const std::string missing = bundles + "/libWeg.so";
    std::filesystem::create_directories(bundles);
    // Made before the compiler runs, since cc does not create the folder it writes the library
    // into.
    const auto dependent = bundle("Abhaengig", std::nullopt);
    // The second library calls weg() from the first, so the linker records libWeg.so as needed.
    // Deleting that file afterwards leaves a valid library which the loader still cannot load.
    ASSERT_EQ(std::system(("echo 'int weg(void){return 1;}' | cc -shared -fPIC -x c -o '" + missing + "' - && "
                           "echo 'int weg(void); int f(void){return weg();}' | cc -shared -fPIC -x c -o '" +
                           dependent.bundlePath + "/Contents/x86_64-linux/Abhaengig.so' - -L'" + bundles +
                           "' -lWeg")
                              .c_str()),
              0);
    ::unlink(missing.c_str());
    rows.push_back({"a plug-in whose library needs one that is missing",
                    failureOf([&] { validation.ensure(dependent, 2); }),
                    "Die benötigte Bibliothek \xE2\x80\x9ElibWeg.so\xE2\x80\x9C fehlt"});
    rows.push_back({"a plug-in bundle without its library",
                    failureOf([&] { validation.ensure(bundle("Leer", std::nullopt), 2); }),
                    "Die Bibliothek des VST3-Bundles fehlt"});

    // Set before the router is made and asked to speak, so the search for the helper ends at a
    // path where nothing is.
    home.set("BRISOLETTE_NARRELLE", home.home + "/kein-narrelle");
    {
        // Declared before the router, which gets its factory, and so destroyed after it.
        VoiceTest::KeptOutput out(2, 48'000, 30);
        KorvelPodcast::NarrelleRouter router(out.factory());
        bool ended = false;
        router.speak({"Hallo.", "ki.narrelle", 1.0, 1.0, 0, 0}, [&](KorvelPodcast::AssistantSpeechEnd) { ended = true; });
        // The callback writes to a local by reference, so the test waits here for the end of
        // speech before the block is left.
        EXPECT_TRUE(runUntil([&] { return ended; }, std::chrono::seconds(30)));
        rows.push_back({"a missing voice helper",
                        KorvelPodcast::NarrelleHelper::shared().fallbackNotice().value_or(""),
                        "brauchen den Sprachhelfer Narrelle"});
        // The helper is one object for the whole process; a notice left standing would show up in
        // later tests.
        KorvelPodcast::NarrelleHelper::shared().setFallbackNotice(std::nullopt);
    }

    std::vector<std::string> english = {"error",        "failed",      "Failed",          "Could not",
                                        "cannot open",  "invalid ELF", "does not export", "VST3 effect",
                                        "shared object"};
    for (int error : {ENOENT, EROFS, EACCES})
        english.push_back(englishText(error));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        RecordProperty(row.what, row.text);
        EXPECT_EQ(timesIn(row.text, row.cause), 1) << row.text;
        for (const auto& word : english)
            EXPECT_EQ(row.text.find(word), std::string::npos) << word << " in: " << row.text;
    }
}

// strerror follows the locale; the user's texts must not.
TEST(FailureTextsUnderLocales, StayGermanInAChildOfEachLocale) {
    const std::map<std::string, std::map<std::string, std::string>> locales = {
        {"C", {{"LC_ALL", "C"}, {"LANG", "C"}}},
        {"POSIX", {{"LC_ALL", "POSIX"}}},
        {"English", {{"LANG", "en_US.UTF-8"}, {"LC_ALL", "en_US.UTF-8"}, {"LANGUAGE", "en"}}},
        {"English messages under German",
         {{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "en_US.UTF-8"}, {"LANGUAGE", "en_US:en"}}},
    };
    for (const auto& [name, set] : locales) {
        SCOPED_TRACE(name);
        // Variables a case does not set are removed from the child, so the parent's values cannot
        // leak in. For "POSIX" that is LANG, LANGUAGE and LC_MESSAGES; in the last case LC_ALL
        // must go, as it would override LC_MESSAGES.
        std::vector<std::string> unset = {"LC_ALL", "LANG", "LANGUAGE", "LC_MESSAGES"};
        std::erase_if(unset, [&, &set = set](const std::string& v) { return set.count(v) > 0; });
        // Runs this same test binary again. The filter needs a dot right after FailureTexts, so
        // this suite's own name does not match and the child starts no children of its own.
        TestSupport::Process child({"/proc/self/exe", "--gtest_filter=FailureTexts.*", "--gtest_brief=1"},
                                   set, unset);
        auto result = child.finish(240);
        // GoogleTest exits with a nonzero status when a test fails; the child's output is attached
        // to show which row it was.
        EXPECT_EQ(result.status, 0) << result.out << result.err;
    }
}
