// The Models folder's listing and checks, and downloads from a local HTTPS stand-in of the model hub
// (Tests/Support/hub_server.py, a certificate made by openssl here): never the network.

#include "Platform/Speech/SpeechModelStore.hpp"

#include "PodcastCore/PodcastError.hpp"
#include "Support/CommandOutput.hpp"
#include "Support/Process.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"
#include "Support/TinyLanguageModel.hpp"
#include "Support/TinyLlamaCheckpoint.hpp"
#include "Support/TinyWhisperCheckpoint.hpp"
#include "Support/TinyWhisperModel.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/mount.h>
#include <thread>

namespace Models = Platform::SpeechModels;
namespace fs = std::filesystem;
using Models::Kind;

namespace {

// The checksum tools print the hex digest, spaces and the file name; the digest is what stands
// before the first space. Having an outside tool compute it keeps the expectation independent of
// the code under test.
std::string digest(const char* tool, const std::string& path) {
    const std::string out = TestSupport::commandOutput(std::string(tool) + " '" + path + "'");
    return out.substr(0, out.find(' '));
}

// resize_file would also lengthen a file, so `size` must be below the present size for this to cut
// anything.
void truncateTo(const std::string& path, std::uintmax_t size) {
    fs::resize_file(path, size);
}

// A GGUF file of one f32 tensor with the given dimensions and `data` bytes of tensor data.
void writeGguf(const std::string& path, std::vector<std::uint64_t> dims, std::size_t data) {
    // The dimensions and the amount of data are given separately, so that a test can make them
    // disagree: {16} needs 16 × 4 = 64 bytes, and 63 make the file one byte short.
    std::string out = "GGUF";
    // Numbers are written in the machine's own byte order, which matches GGUF on little-endian
    // machines.
    const auto u32 = [&](std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    const auto u64 = [&](std::uint64_t v) { out.append(reinterpret_cast<const char*>(&v), 8); };
    // The format version.
    u32(3);
    u64(1); // tensors
    u64(1); // keys
    // A GGUF string is its length as 64 bits and then its bytes without a terminator: 12 for
    // "general.name". The lengths are written by hand and must change along with the text.
    u64(12);
    out += "general.name";
    // Value type 8 is a string; its length and bytes follow.
    u32(8);
    u64(4);
    out += "test";
    u64(1);
    out += "w";
    u32(static_cast<std::uint32_t>(dims.size()));
    for (auto d : dims)
        u64(d);
    // Tensor type 0 is f32, and the offset 0 after it counts from the start of the data section.
    u32(0);
    u64(0);
    // The data begins at a multiple of 32, GGUF's default alignment. With one dimension the header
    // is 93 bytes, so 3 zeros bring it to 96; the outer % 32 adds nothing when the header already
    // fits.
    out.append((32 - out.size() % 32) % 32, '\0');
    out.append(data, '\x01');
    TestSupport::writeFile(path, out);
}

TEST(SpeechModelStore, ListsEachModelWithKindSizeCheckAndDigest) {
    TestSupport::TempFolder temp{"speech-models"};
    const std::string folder = temp / "Models";
    fs::create_directories(folder);
    TestSupport::TinyWhisperModel().write(folder + "/ggml-tiny.bin");
    TestSupport::TinyWhisperModel english;
    // One entry fewer than the 51865 of the multilingual Whisper models. The vocabulary size marks
    // a model as English-only, not the ".en" in its name.
    english.vocab = 51864;
    english.write(folder + "/ggml-tiny.en.bin");
    TestSupport::TinyLanguageModel().write(folder + "/chat.gguf");
    TestSupport::TinyWhisperModel().write(folder + "/cut.bin");
    // Only the end is missing and the header stays readable, so the file is still listed with its
    // kind, along with a problem.
    truncateTo(folder + "/cut.bin", fs::file_size(folder + "/cut.bin") - 100);
    // Neither this text file nor the partial download after it may appear in the list; the count
    // of four below holds that.
    TestSupport::writeFile(folder + "/notes.txt", "kein Modell");
    TestSupport::writeFile(folder + "/.ggml-base.bin.partial", "halb");

    const auto models = Models::list(folder, true);
    // Stops the test on a wrong count, since the loop below indexes the list by position.
    ASSERT_EQ(models.size(), 4u);
    struct Expected {
        std::string name;
        Kind kind;
        // `problem` is a defect of the file itself, `german` what speaks against using it for
        // German speech. An intact file can have the second without the first.
        std::optional<std::string> problem, german;
    };
    // In the order the list must have, by name: "ggml-tiny.bin" comes before "ggml-tiny.en.bin"
    // because b sorts before e.
    const std::vector<Expected> expected = {
        {"chat.gguf", Kind::gguf, std::nullopt, "ist kein whisper.cpp-Modell"},
        {"cut.bin", Kind::whisperMultilingual, "ist unvollständig oder beschädigt",
         "ist unvollständig oder beschädigt"},
        {"ggml-tiny.bin", Kind::whisperMultilingual, std::nullopt, std::nullopt},
        {"ggml-tiny.en.bin", Kind::whisperEnglish, std::nullopt, "versteht nur Englisch"},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& m = models[i];
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(m.name, expected[i].name);
        EXPECT_EQ(m.kind, expected[i].kind);
        EXPECT_EQ(m.problem, expected[i].problem);
        EXPECT_EQ(Models::speechProblem(m, "de"), expected[i].german);
        EXPECT_EQ(m.size, fs::file_size(m.path));
        // The damaged file gets its digest as well.
        EXPECT_EQ(m.sha256, digest("sha256sum", m.path.string()));
    }
    // The English-only model, refused for German above, is accepted for English.
    EXPECT_EQ(Models::speechProblem(models[3], "en"), std::nullopt);
    // A missing folder is an empty list, not an error.
    EXPECT_TRUE(Models::list(temp / "missing").empty());
}

TEST(SpeechModelStore, RefusesBrokenGgufFilesLinksOutOfTheFolderAndNamesThatLeaveIt) {
    TestSupport::TempFolder temp{"speech-models"};
    const std::string folder = temp / "Models";
    fs::create_directories(folder);
    struct Case {
        std::string name;
        // Makes the case's file at the given path; a link counts as a file here.
        std::function<void(const std::string& path)> write;
        // No value where the file must be accepted. The accepted cases show that the writer above
        // makes files that pass, so the refusals come from the one thing changed.
        std::optional<std::string> problem;
    };
    const std::vector<Case> cases = {
        {"small.gguf", [](auto& p) { writeGguf(p, {16}, 64); }, std::nullopt},
        {"tiny.gguf", [](auto& p) { TestSupport::TinyLanguageModel().write(p); }, std::nullopt},
        // 2^62 f32 values are 2^64 bytes: wrapped, the size would be 0 and fit any file.
        {"wrapped.gguf", [](auto& p) { writeGguf(p, {1ull << 62}, 64); }, "hat eine ungültige Tensorgröße"},
        {"wrapped-dims.gguf",
         [](auto& p) {
             // Here the count of values overflows before the bytes per value come in: 2^40 × 2^30
             // = 2^70, which wraps to 0 in 64 bits.
             writeGguf(p, {1ull << 40, 1ull << 30}, 64);
         },
         "hat eine ungültige Tensorgröße"},
        {"short.gguf", [](auto& p) { writeGguf(p, {16}, 63); }, "ist unvollständig oder beschädigt"},
        {"cut.gguf",
         [](auto& p) {
             TestSupport::TinyLanguageModel().write(p);
             truncateTo(p, 4000);
         },
         "ist unvollständig oder beschädigt"},
        {"version1.gguf", [](auto& p) { TestSupport::writeFile(p, std::string("GGUF\x01\0\0\0", 8)); },
         "hat eine nicht unterstützte GGUF-Version"},
        {"outside.bin",
         [&](auto& p) {
             // The target is an intact model, so the refusal can only be about where the link
             // leads.
             TestSupport::TinyWhisperModel().write(temp / "elsewhere.bin");
             fs::create_symlink(temp / "elsewhere.bin", p);
         },
         "verweist aus dem Modellordner hinaus"},
        {"inside.bin", [&](auto& p) { fs::create_symlink(folder + "/small.gguf", p); },
         "ist eine symbolische Verknüpfung"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The files stay from case to case; "inside.bin" links to the "small.gguf" made by the
        // first case, so that one must stay ahead of it.
        c.write(folder + "/" + c.name);
        EXPECT_EQ(Models::inspect(folder, c.name, true).problem, c.problem);
        // The check that takes a bare path must give the same answer as the one that goes through
        // the folder.
        if (c.name.ends_with(".gguf")) {
            EXPECT_EQ(Models::ggufModelProblem(folder + "/" + c.name), c.problem);
        }
    }
    // A link is never read through, not even for its digest.
    EXPECT_EQ(Models::inspect(folder, "outside.bin", true).sha256, "");
    // A plain step upwards, one hidden behind a subfolder, an absolute path, a hidden file and an
    // empty name. The hidden one stays inside the folder and is refused all the same.
    for (const char* name :
         {"../elsewhere.bin", "sub/../../elsewhere.bin", "/etc/passwd", ".hidden.bin", ""}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(Models::inspect(folder, name), PodcastCore::PodcastError);
        // Removing must refuse the name before it touches the disk: "../elsewhere.bin" names a
        // file that exists, and the check after the loop shows that it survived.
        EXPECT_THROW(Models::remove(folder, name), PodcastCore::PodcastError);
    }
    EXPECT_TRUE(fs::exists(temp / "elsewhere.bin"));
    // A link that may not be read may still be removed: the link goes, its target stays.
    Models::remove(folder, "outside.bin");
    // is_symlink looks at the link itself, where exists would follow it to the target.
    EXPECT_FALSE(fs::is_symlink(folder + "/outside.bin"));
    EXPECT_TRUE(fs::exists(temp / "elsewhere.bin"));
}

TEST(SpeechModelStore, CatalogueOffersTheMultilingualWhisperModelsAndAnInstructionModel) {
    std::vector<std::string> ids;
    for (const auto& e : Models::catalogue()) {
        ids.push_back(e.id);
        // Repository and file name together must pass the hub's own check of names, or the offer
        // could not be downloaded.
        EXPECT_TRUE(Base::Hub::isSafeRelativeName(e.repository + "/" + e.file)) << e.id;
        EXPECT_GT(e.approximateBytes, 0u);
    }
    // Comparing the whole vector holds the order of the offers as well as their ids.
    EXPECT_EQ(ids, (std::vector<std::string>{"tiny", "base", "small", "medium", "qwen2.5-0.5b-instruct",
                                             "smollm2-135m-instruct", "smollm2-360m-instruct"}));
    // The recommended id is a separate constant, so a renamed entry could leave it pointing at
    // nothing.
    ASSERT_NE(Models::catalogueEntry(Models::recommendedModel), nullptr);
    // Sizes are written the German way, with a decimal comma where there is a fraction.
    EXPECT_EQ(Models::sizeText(Models::catalogueEntry("base")->approximateBytes), "149 MB");
    EXPECT_EQ(Models::sizeText(Models::catalogueEntry("medium")->approximateBytes), "1,6 GB");
}

// Gives each test an HTTPS hub of its own on this computer: a folder tree served by a Python
// script, a fresh certificate, and environment variables that lead downloads there. Tests steer
// the server with behave(), run a download into `folder`, and then read the server's log with
// requests() and the folder with leftovers().
struct ModelHub : testing::Test {
    TestSupport::TempFolder temp{"speech-hub"};
    std::string served = temp / "served";
    // Not made by SetUp, so most tests also show that a download creates the folder itself.
    std::string folder = temp / "Models";
    // Declared after `temp` and so destroyed before it, while the folder it serves still exists.
    std::unique_ptr<TestSupport::Process> server;
    Base::Hub::Settings hub;
    Models::CatalogueEntry whisper, gguf;
    // Set only while a tmpfs is mounted there; TearDown unmounts whatever it names.
    std::string smallDisk;

    void SetUp() override {
        // The certificate signs itself and later serves as its own authority. The address must
        // stand in subjectAltName, where TLS clients look for an IP address, and -nodes leaves the
        // key without a passphrase that the server would have to ask for.
        const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                                    "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
                                    temp / "key.pem" + "' -out '" + temp / "cert.pem" + "' 2>/dev/null";
        // A failed ASSERT in SetUp skips the test's body, but TearDown still runs.
        ASSERT_EQ(std::system(command.c_str()), 0);
        fs::create_directories(served + "/ggerganov/whisper.cpp");
        fs::create_directories(served + "/tiny/chat-GGUF");
        TestSupport::TinyWhisperModel().write(served + "/ggerganov/whisper.cpp/ggml-tiny.bin");
        TestSupport::TinyLanguageModel().write(served + "/tiny/chat-GGUF/chat.gguf");
        // A copy of the catalogue's entry with the digest and size of the small file served here;
        // the catalogue's own digest would refuse it.
        whisper = *Models::catalogueEntry("tiny");
        whisper.digest = {Base::Hub::FileRequest::Algorithm::sha1,
                          digest("sha1sum", served + "/ggerganov/whisper.cpp/ggml-tiny.bin")};
        whisper.approximateBytes = fs::file_size(served + "/ggerganov/whisper.cpp/ggml-tiny.bin");
        // No digest of its own, so the SHA-256 named by the hub is the only one this entry can be
        // held to.
        gguf = {"chat", "Chat", "tiny/chat-GGUF", "chat.gguf", Kind::gguf, 1 << 20, std::nullopt};
        server = std::make_unique<TestSupport::Process>(std::vector<std::string>{
            "/usr/bin/env", "python3", std::string(BRISOLETTE_SOURCE_DIR) + "/Tests/Support/hub_server.py",
            "--root", served, "--cert", temp / "cert.pem", "--key", temp / "key.pem", "--port-file",
            temp / "port"});
        // The server writes its port to this file once it has one. The wait is at most 500 × 20 ms
        // = 10 s, and after that the server's error output explains the failure.
        for (int i = 0; i < 500 && !fs::exists(temp / "port"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(fs::exists(temp / "port")) << server->takeErrors();
        ::setenv("HF_ENDPOINT", ("https://127.0.0.1:" + TestSupport::readFile(temp / "port") + "/").c_str(),
                 1);
        ::setenv("CURL_CA_BUNDLE", (temp / "cert.pem").c_str(), 1);
        ::setenv("NO_PROXY", "*", 1);
        ::setenv("HF_HOME", (temp / "hf").c_str(), 1);
        // A checkpoint fetched for conversion waits in the cache, never the user's.
        ::setenv("XDG_CACHE_HOME", (temp / "cache").c_str(), 1);
        ::unsetenv("HF_TOKEN");
        // Read only after the variables are set; without HF_ENDPOINT the settings would name the
        // public hub.
        hub = Base::Hub::Settings::fromEnvironment();
    }
    void TearDown() override {
        // The variables belong to the whole process and would otherwise reach the tests that run
        // after this one.
        for (const char* name : {"HF_ENDPOINT", "CURL_CA_BUNDLE", "NO_PROXY", "HF_HOME", "XDG_CACHE_HOME"})
            ::unsetenv(name);
        // TearDown runs before the members are destroyed, so the disk is unmounted before `temp`
        // removes its folder.
        if (!smallDisk.empty())
            ::umount(smallDisk.c_str());
    }
    // Maps file names to what the server does with them. Writing the file replaces all earlier
    // rules, and "{}" returns to plain serving; the running server follows the change.
    void behave(const std::string& rules) { TestSupport::writeFile(served + "/behaviour.json", rules); }
    // One line for each request in the order they came: the path and, when a range was asked for,
    // " bytes=N-". Without a log the list is empty, which is how tests show that nothing was
    // requested.
    std::vector<std::string> requests() const {
        std::vector<std::string> lines;
        std::ifstream log(served + "/requests.log");
        for (std::string line; std::getline(log, line);)
            lines.push_back(line);
        return lines;
    }
    // Returns the message of whatever exception the download throws, or an empty string if it
    // succeeds, so an unexpected success fails the comparison of the text.
    std::string failure(const Models::CatalogueEntry& entry, const Models::DownloadControl& control = {}) {
        try {
            Models::download(entry, folder, hub, control);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    // What the folder holds besides finished models.
    std::vector<std::string> leftovers() const {
        // Returns every entry of the folder, finished models included, so tests compare it with
        // the complete expected content.
        std::vector<std::string> names;
        std::error_code error;
        // With an error code, a missing folder gives an empty loop instead of an exception; failed
        // downloads may leave no folder at all.
        for (const auto& e : fs::directory_iterator(folder, error))
            names.push_back(e.path().filename().string());
        // A directory is read in no particular order.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(ModelHub, ACutTransferResumesWithARangeAndTheModelIsChecked) {
    behave(R"({"ggml-tiny.bin":"cut"})");
    const std::string source = served + "/ggerganov/whisper.cpp/ggml-tiny.bin";
    const std::string first = failure(whisper);
    // rfind with position 0 looks only at the start. The numbers in the brackets that follow are
    // left out of the comparison.
    EXPECT_EQ(
        first.rfind("Die Übertragung brach vorzeitig ab: Der Server hat die Verbindung vor dem Ende der "
                    "Datei getrennt (",
                    0),
        0u)
        << first;
    // What to do: the next try goes on where this one stopped.
    EXPECT_TRUE(first.ends_with(" Das Geladene bleibt: Ein neuer Versuch mit „Herunterladen …“ setzt dort fort."))
        << first;
    EXPECT_FALSE(fs::exists(folder + "/ggml-tiny.bin"));
    // The unfinished part lies beside its target under a hidden name, so it is not taken for a
    // model.
    const std::string partial = folder + "/.ggml-tiny.bin.partial";
    ASSERT_TRUE(fs::exists(partial));
    const auto half = fs::file_size(partial);
    // The server stops at half the file, and every byte that arrived must be on disk, since the
    // next request counts on that length.
    EXPECT_EQ(half, fs::file_size(source) / 2);

    std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
    // The first field is the cancel flag, unused here; the second receives the bytes loaded so far
    // and the total.
    const auto done = Models::download(
        whisper, folder, hub, {nullptr, [&](auto now, auto total) { seen.emplace_back(now, total); }});
    const auto& model = done.model;
    // The resumed whole is held to the SHA-256 the hub names, as sha256sum computes it.
    EXPECT_EQ(done.hubSHA256, digest("sha256sum", source));
    EXPECT_EQ(model.name, "ggml-tiny.bin");
    EXPECT_EQ(model.kind, Kind::whisperMultilingual);
    EXPECT_EQ(model.problem, std::nullopt);
    EXPECT_EQ(model.sha256, digest("sha256sum", source));
    EXPECT_EQ(TestSupport::readFile(folder + "/ggml-tiny.bin"), TestSupport::readFile(source));
    EXPECT_EQ(leftovers(), std::vector<std::string>{"ggml-tiny.bin"});
    const auto log = requests();
    // One request for each download: size and digest come with the answer itself, not from a
    // question asked beforehand.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "/ggerganov/whisper.cpp/resolve/main/ggml-tiny.bin");
    EXPECT_EQ(log[1],
              "/ggerganov/whisper.cpp/resolve/main/ggml-tiny.bin bytes=" + std::to_string(half) + "-");
    ASSERT_FALSE(seen.empty());
    // Progress of a resumed download starts from what is already on disk and not from zero.
    EXPECT_GE(seen.front().first, half);
    EXPECT_EQ(seen.back(),
              std::make_pair(std::uint64_t(fs::file_size(source)), std::uint64_t(fs::file_size(source))));
    for (std::size_t i = 1; i < seen.size(); ++i)
        EXPECT_GE(seen[i].first, seen[i - 1].first);
}

TEST_F(ModelHub, AServerWithoutRangesStartsTheFileOver) {
    behave(R"({"chat.gguf":"noranges"})");
    fs::create_directories(folder);
    // These bytes are not the beginning of the served file, so keeping them and appending would
    // spoil the result. The server ignores the range, and the part must be thrown away.
    TestSupport::writeFile(folder + "/.chat.gguf.partial", "GGUF-abgebrochen");
    const auto model = Models::download(gguf, folder, hub).model;
    EXPECT_EQ(model.kind, Kind::gguf);
    EXPECT_EQ(model.problem, std::nullopt);
    EXPECT_EQ(TestSupport::readFile(folder + "/chat.gguf"),
              TestSupport::readFile(served + "/tiny/chat-GGUF/chat.gguf"));
    EXPECT_EQ(leftovers(), std::vector<std::string>{"chat.gguf"});
}

TEST_F(ModelHub, EveryFailureIsGermanAndLeavesNothingHalfWritten) {
    struct Case {
        std::string name, rules;
        // Adjusts a copy of the entry or the served file; empty where the server's rule alone
        // causes the failure.
        std::function<void(Models::CatalogueEntry&)> change;
        std::string start; // of the message
    };
    const std::vector<Case> cases = {
        {"wrong digest", "{}", [](auto& e) { e.digest->hex = std::string(40, '0'); },
         "Die Prüfsumme von „ggml-tiny.bin“ stimmt nicht (erwartet 0000"},
        {"the hub's SHA-256 of other bytes", R"({"ggml-tiny.bin":"wrong-etag"})", nullptr,
         "Die SHA-256-Prüfsumme von „ggml-tiny.bin“ stimmt nicht mit der des Servers überein (erwartet "},
        {"the hub's size of another file", R"({"ggml-tiny.bin":"wrong-size"})", nullptr,
         "Die Datei „ggml-tiny.bin“ hat nicht die Größe, die der Server nennt (erwartet "},
        {"the hub's etag is no SHA-256", R"({"ggml-tiny.bin":"odd-etag"})", nullptr,
         "Der Server nennt für „ggml-tiny.bin“ keine gültige SHA-256-Prüfsumme (\""},
        // The instruction model has no digest but the hub's.
        {"instruction model, the hub's SHA-256 of other bytes", R"({"chat.gguf":"wrong-etag"})",
         [&](auto& e) { e = gguf; },
         "Die SHA-256-Prüfsumme von „chat.gguf“ stimmt nicht mit der des Servers überein (erwartet "},
        {"a listed name that leaves the folder", "{}", [](auto& e) { e.file = "../ggml-tiny.bin"; },
         "Der Modellname „../ggml-tiny.bin“ ist unzulässig."},
        {"a repository that leaves the hub's", "{}", [](auto& e) { e.repository = "ggerganov/../../etc"; },
         "Der Modellname „ggerganov/../../etc“ ist unzulässig."},
        {"web page", R"({"ggml-tiny.bin":"html"})", nullptr,
         "Der Server schickte eine Webseite statt der Datei „ggml-tiny.bin“."},
        {"redirect to http", R"({"ggml-tiny.bin":"redirect-http"})", nullptr,
         "Der Server leitete auf eine unverschlüsselte Adresse um („https://127.0.0.1:"},
        {"missing", R"({"ggml-tiny.bin":404})", nullptr,
         "Der Server antwortete mit Status 404 auf „https://"},
        {"English-only model", "{}",
         [&](auto& e) {
             // The served file keeps its multilingual name, so only its content can give it away.
             TestSupport::TinyWhisperModel english;
             english.vocab = 51864;
             english.write(served + "/ggerganov/whisper.cpp/ggml-tiny.bin");
             // Without this the SHA-1 would refuse the changed file first and the check of the
             // model itself would not be reached.
             e.digest.reset();
         },
         "Die geladene Datei „ggml-tiny.bin“ versteht nur Englisch. Sie wurde entfernt."},
        {"truncated model", "{}",
         [&](auto& e) {
             // The header survives the cut, and the digest is dropped again so that the model
             // check has to find it.
             truncateTo(served + "/ggerganov/whisper.cpp/ggml-tiny.bin", 5000);
             e.digest.reset();
         },
         "Die geladene Datei „ggml-tiny.bin“ ist unvollständig oder beschädigt. Sie wurde entfernt."},
        {"not enough room", "{}", [](auto& e) { e.approximateBytes = std::uint64_t(1) << 60; },
         "Zu wenig freier Speicher in „"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier cases overwrite the served model, so it is made anew for each one.
        TestSupport::TinyWhisperModel().write(served + "/ggerganov/whisper.cpp/ggml-tiny.bin");
        // Starts the log afresh, so that the last case can show that it asked for nothing.
        fs::remove(served + "/requests.log");
        behave(c.rules);
        auto entry = whisper;
        // Calling an empty std::function would throw.
        if (c.change)
            c.change(entry);
        const std::string message = failure(entry);
        EXPECT_EQ(message.rfind(c.start, 0), 0u) << message;
        // Puts the full message into the test report, where its wording can be read even when the
        // test passes.
        RecordProperty(c.name, message);
        // Not even a partial file stays after these failures, unlike after a cut or cancelled
        // transfer, whose part can still be continued.
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
        // This is where "../ggml-tiny.bin" would have ended up.
        EXPECT_FALSE(fs::exists(temp / "ggml-tiny.bin"));
        if (c.name == "not enough room") {
            // Room is checked before the first request, against the size given in the entry.
            EXPECT_TRUE(requests().empty());
        }
    }
}

TEST_F(ModelHub, TheHubsDigestComesWithItsAnswerBeforeTheRedirectToTheFileStore) {
    const std::string source = served + "/ggerganov/whisper.cpp/ggml-tiny.bin";
    struct Case {
        std::string rule;
        // Whether the hub's answer names a SHA-256. With the redirect it does so before the client
        // is sent on, and the digest must not be lost on the way.
        bool hubDigest;
        std::string lastRequest;
    };
    const std::vector<Case> cases = {
        {"redirect-store", true, "/store/ggerganov/whisper.cpp/resolve/main/ggml-tiny.bin"},
        // A mirror that names no digest: the known SHA-1 alone holds the file.
        {"no-etag", false, "/ggerganov/whisper.cpp/resolve/main/ggml-tiny.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        // Without the folder both rounds have to download; neither finds the other's file.
        fs::remove_all(folder);
        fs::remove(served + "/requests.log");
        behave(R"({"ggml-tiny.bin":")" + c.rule + R"("})");
        const auto done = Models::download(whisper, folder, hub);
        EXPECT_EQ(done.hubSHA256.has_value(), c.hubDigest);
        if (c.hubDigest) {
            EXPECT_EQ(done.hubSHA256, digest("sha256sum", source));
        }
        EXPECT_EQ(done.model.sha256, digest("sha256sum", source));
        EXPECT_EQ(TestSupport::readFile(folder + "/ggml-tiny.bin"), TestSupport::readFile(source));
        ASSERT_FALSE(requests().empty());
        EXPECT_EQ(requests().back(), c.lastRequest);
        // The list knows the digest of the downloaded file without reading it again.
        EXPECT_EQ(Models::list(folder).at(0).sha256, done.model.sha256);
    }
    // The "no-etag" rule of the last round still applies here, so this part depends on the order
    // of the cases.
    auto unknown = whisper;
    unknown.digest->hex = std::string(40, '0');
    EXPECT_THROW(Models::download(unknown, folder + "2", hub), Base::Hub::HubError)
        << "without the hub's digest, the SHA-1 still holds";
}

// A download that fails says what to do: the user's own hub address (HF_ENDPOINT) is named where it is at
// fault, a model the hub does not have points to another or to "Datei wählen …".
TEST_F(ModelHub, AFailedDownloadSaysWhatToDo) {
    behave(R"({"ggml-tiny.bin":404})");
    const std::string missing = failure(whisper);
    EXPECT_TRUE(missing.starts_with("Der Server antwortete mit Status 404 auf „https://")) << missing;
    // Between the start and the end of the message stands the server's address, whose port is
    // known only at run time. The served tree holds no checkpoint either, so converting one is no
    // way out here.
    EXPECT_TRUE(missing.ends_with(" aus HF_ENDPOINT führt dieses Modell nicht: die Adresse prüfen oder "
                                  "HF_ENDPOINT entfernen."))
        << missing;
    auto nowhere = hub;
    // Nothing is expected to listen on port 1, so the connection fails at once without waiting for
    // a timeout.
    nowhere.endpoint = "https://127.0.0.1:1";
    std::string unreachable;
    try {
        Models::download(whisper, folder, nowhere);
    } catch (const Base::Hub::Unreachable& e) {
        unreachable = e.what();
    }
    EXPECT_TRUE(unreachable.starts_with("Der Modell-Hub „https://127.0.0.1:1“ aus HF_ENDPOINT ist nicht "
                                        "erreichbar. Die Adresse prüfen oder HF_ENDPOINT entfernen, dann erneut "
                                        "„Herunterladen …“ wählen. Einzelheiten: Keine Verbindung zum Server"))
        << unreachable;
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(ModelHub, ACancelledDownloadKeepsItsPartForTheNextTry) {
    behave(R"({"chat.gguf":"slow"})");
    // A bigger file, so that the transfer is still running when it is stopped.
    TestSupport::TinyLanguageModel big;
    // The file must be well above the 100,000 bytes at which the callback stops the transfer.
    big.embedding = 256;
    big.feedForward = 1024;
    big.write(served + "/tiny/chat-GGUF/chat.gguf");
    // The progress callback sets the flag and the download reads it, so the stop comes from within
    // the transfer and does not depend on timing.
    std::atomic<bool> cancel{false};
    const std::string message = failure(gguf, {&cancel, [&](std::uint64_t done, std::uint64_t) {
                                                   if (done > 100'000)
                                                       cancel = true;
                                               }});
    EXPECT_EQ(message, "Der Download wurde abgebrochen.");
    EXPECT_FALSE(fs::exists(folder + "/chat.gguf"));
    ASSERT_TRUE(fs::exists(folder + "/.chat.gguf.partial"));
    // What had arrived when the flag was set is still there for the next try.
    EXPECT_GT(fs::file_size(folder + "/.chat.gguf.partial"), 100'000u);
    behave("{}");
    Models::download(gguf, folder, hub);
    EXPECT_EQ(TestSupport::readFile(folder + "/chat.gguf"),
              TestSupport::readFile(served + "/tiny/chat-GGUF/chat.gguf"));
    // The range in the last request proves that the second try went on from the part; equal files
    // alone would not show it.
    EXPECT_NE(requests().back().find(" bytes="), std::string::npos);
}

TEST_F(ModelHub, AModelTheHubServesOnlyAsItsCheckpointIsConvertedOnThisComputer) {
    // The hub refuses the finished file, so the download turns to the checkpoint and makes the
    // same file from it.
    behave(R"({"ggml-tiny.bin":403})");
    TestSupport::TinyWhisperCheckpoint().write(served + "/openai/whisper-tiny");
    std::vector<std::string> steps;
    Models::DownloadControl control;
    // Called with a German line at the start of each stage, the conversion included.
    control.step = [&](const std::string& step) { steps.push_back(step); };
    const auto done = Models::download(whisper, folder, hub, control);
    EXPECT_EQ(done.model.name, "ggml-tiny.bin");
    EXPECT_EQ(done.model.kind, Kind::whisperMultilingual);
    EXPECT_EQ(done.model.problem, std::nullopt);
    // Two digests of different files: this one belongs to the converted model on disk, the hub's
    // to the weights it was made from.
    EXPECT_EQ(done.model.sha256, digest("sha256sum", folder + "/ggml-tiny.bin"));
    // The weights' SHA-256 as the hub named it.
    EXPECT_EQ(done.hubSHA256, digest("sha256sum", served + "/openai/whisper-tiny/model.safetensors"));
    EXPECT_EQ(steps, (std::vector<std::string>{"ggml-tiny.bin wird geladen …", "config.json wird geladen …",
                                               "vocab.json wird geladen …", "preprocessor_config.json wird geladen …",
                                               "model.safetensors wird geladen …", "Das Modell wird umgewandelt …"}));
    // The finished file is tried once, then the small files come and the weights last, so a
    // missing small file shows before the large transfer.
    EXPECT_EQ(requests(), (std::vector<std::string>{"/ggerganov/whisper.cpp/resolve/main/ggml-tiny.bin",
                                                    "/openai/whisper-tiny/resolve/main/config.json",
                                                    "/openai/whisper-tiny/resolve/main/vocab.json",
                                                    "/openai/whisper-tiny/resolve/main/preprocessor_config.json",
                                                    "/openai/whisper-tiny/resolve/main/model.safetensors"}));
    EXPECT_EQ(leftovers(), std::vector<std::string>{"ggml-tiny.bin"});
    // The checkpoint's files go once the model is made.
    EXPECT_FALSE(fs::exists(temp / "cache/Korvel Brenhal Studio/Checkpoints/openai/whisper-tiny"));

    // No digest named for the weights: the download says it was taken unchecked.
    EXPECT_FALSE(Models::unchecked(whisper, done));
    fs::remove_all(folder);
    // The rule takes the digest from the weights alone; the model is still made, and unchecked()
    // reports it.
    behave(R"({"ggml-tiny.bin":403,"model.safetensors":"no-etag"})");
    const auto unnamed = Models::download(whisper, folder, hub);
    EXPECT_EQ(unnamed.hubSHA256, std::nullopt);
    EXPECT_TRUE(Models::unchecked(whisper, unnamed));

    // A checkpoint cut short stays in the cache and is continued by the next try.
    fs::remove_all(folder);
    fs::remove(served + "/requests.log");
    // A 404 leads to the checkpoint just as the 403 did above.
    behave(R"({"ggml-tiny.bin":404,"model.safetensors":"cut"})");
    EXPECT_EQ(failure(whisper).rfind("Die Übertragung brach vorzeitig ab", 0), 0u);
    // The Models folder shows nothing of the interrupted attempt, because the checkpoint's part
    // waits in the cache.
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    behave(R"({"ggml-tiny.bin":404})");
    EXPECT_EQ(Models::download(whisper, folder, hub).model.problem, std::nullopt);
    // The log covers both tries since it was removed; its last line must be the continued weights.
    const auto log = requests();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().rfind("/openai/whisper-tiny/resolve/main/model.safetensors bytes=", 0), 0u) << log.back();
}

TEST_F(ModelHub, ALanguageModelServedOnlyAsItsCheckpointBecomesAnF16Gguf) {
    // The runtime's own file is tried first; the checkpoint's files come after it, the weights last.
    const Models::CatalogueEntry entry = {"chat", "Chat", "tiny/chat-GGUF", "chat-q8_0.gguf", Kind::gguf, 1 << 20,
                                          std::nullopt, "tiny/chat", "chat-f16.gguf"};
    // No rule is needed here: "chat-q8_0.gguf" is not in the served tree, so the first request
    // fails by itself and the checkpoint takes over.
    TestSupport::TinyLlamaCheckpoint().write(served + "/tiny/chat");
    std::vector<std::string> steps;
    Models::DownloadControl control;
    control.step = [&](const std::string& step) { steps.push_back(step); };
    const auto done = Models::download(entry, folder, hub, control);
    // The result takes the entry's second file name, because it is not the file that was first
    // asked for.
    EXPECT_EQ(done.model.name, "chat-f16.gguf");
    EXPECT_EQ(done.model.kind, Kind::gguf);
    EXPECT_EQ(done.model.problem, std::nullopt);
    EXPECT_EQ(done.model.sha256, digest("sha256sum", folder + "/chat-f16.gguf"));
    // As with Whisper, the hub's digest is that of the weights and not of the converted file.
    EXPECT_EQ(done.hubSHA256, digest("sha256sum", served + "/tiny/chat/model.safetensors"));
    EXPECT_EQ(steps, (std::vector<std::string>{"chat-q8_0.gguf wird geladen …", "config.json wird geladen …",
                                               "tokenizer.json wird geladen …", "tokenizer_config.json wird geladen …",
                                               "model.safetensors wird geladen …", "Das Modell wird umgewandelt …"}));
    EXPECT_EQ(requests(), (std::vector<std::string>{"/tiny/chat-GGUF/resolve/main/chat-q8_0.gguf",
                                                    "/tiny/chat/resolve/main/config.json",
                                                    "/tiny/chat/resolve/main/tokenizer.json",
                                                    "/tiny/chat/resolve/main/tokenizer_config.json",
                                                    "/tiny/chat/resolve/main/model.safetensors"}));
    EXPECT_EQ(leftovers(), std::vector<std::string>{"chat-f16.gguf"});
    EXPECT_FALSE(fs::exists(temp / "cache/Korvel Brenhal Studio/Checkpoints/tiny/chat"));

    // A checkpoint that does not convert: the German refusal, nothing in the folder.
    fs::remove_all(folder);
    TestSupport::TinyLlamaCheckpoint wrong;
    // The configuration now names fewer words than the tokenizer file holds, so the conversion has
    // to refuse after a complete download.
    wrong.vocab = 200;
    wrong.write(served + "/tiny/chat");
    EXPECT_EQ(failure(entry), "Das Modell kann nicht umgewandelt werden: „tokenizer.json“ hat Wörter über die 200 "
                              "hinaus, die config.json nennt (der Wortschatz passt nicht zum Modell).");
    // The failed conversion leaves neither a finished nor a partial file.
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(ModelHub, ASmallDiskIsRefusedBeforeTheTransfer) {
    // Set before mounting so that TearDown can unmount it, and cleared again if the mount fails.
    smallDisk = temp / "small";
    fs::create_directories(smallDisk);
    // Mounting needs privileges that a test run often lacks; the test is then skipped, not failed.
    if (::mount("tmpfs", smallDisk.c_str(), "tmpfs", 0, "size=256k") != 0) {
        smallDisk.clear();
        GTEST_SKIP() << "a tmpfs cannot be mounted here (" << std::strerror(errno) << ")";
    }
    folder = temp / "small/Models";
    auto entry = whisper;
    // The entry's size decides, whatever the served file measures: 4 << 20 is 4,194,304 bytes
    // against a disk of 256 KiB. The message gives the need as 5 MB.
    entry.approximateBytes = 4 << 20;
    const std::string message = failure(entry);
    EXPECT_EQ(message.rfind("Zu wenig freier Speicher in „" + folder + "“: 5 MB nötig, ", 0), 0u) << message;
    // The refusal came before the server was asked for anything.
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST(HubSettings, FollowTheHubVariablesAndTheTokenFile) {
    TestSupport::TempFolder temp{"hub-settings"};
    fs::create_directories(temp / "hf");
    // The line break at the end of the file must not become part of the token.
    TestSupport::writeFile(temp / "hf/token", "hf_abc\n");
    ::setenv("HF_ENDPOINT", "https://spiegel.example//", 1);
    ::setenv("HF_HOME", (temp / "hf").c_str(), 1);
    ::unsetenv("HF_TOKEN");
    auto s = Base::Hub::Settings::fromEnvironment();
    // Both slashes at the end are dropped, so that paths can be appended with one of their own.
    EXPECT_EQ(s.endpoint, "https://spiegel.example");
    EXPECT_EQ(s.token, "hf_abc");
    ::setenv("HF_TOKEN", "hf_env", 1);
    // The variable wins over the token file, which is still in place.
    EXPECT_EQ(Base::Hub::Settings::fromEnvironment().token, "hf_env");
    // Cleared before the last check, which needs an environment without a hub address to see the
    // default.
    for (const char* name : {"HF_ENDPOINT", "HF_HOME", "HF_TOKEN"})
        ::unsetenv(name);
    EXPECT_EQ(Base::Hub::Settings::fromEnvironment().endpoint, "https://huggingface.co");
}

} // namespace
