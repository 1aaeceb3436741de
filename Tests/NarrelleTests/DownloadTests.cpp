// Downloads through the real helper from a local HTTPS stand-in of the model hub: never the network.

#include "NarrelleTestSupport.hpp"
#include "Support/TestPaths.hpp"

#include <dirent.h>
#include <fstream>
#include <thread>

using namespace NarrelleTests;
namespace Store = PodcastCore::VoiceModelStore;

namespace {

// The served tree and modelFolder() are both built from this name, and the tests ask for it as
// "base-0.6b". The helper has to map that short name to this repository, or it would request a
// path that the server does not hold.
const std::string cloneRepo = "mlx-community/Qwen3-TTS-12Hz-0.6B-Base-8bit";

// Files, folders and other entries all count. A stat that fails for whatever reason counts as
// absent.
bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Hidden names are kept, because the tests look for ".download-complete" and for leftover ".part"
// files. A folder that cannot be opened gives an empty list, so a loop over a download that
// created nothing simply has no rounds.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        ::closedir(d);
    }
    // readdir promises no order, so the names are sorted before they are compared with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

// One temp folder holds the served repository, the certificate, the port file and the helper's
// cache, so tests share nothing on disk. The server is declared after the folder and is therefore
// destroyed before it. A test sets its rules with behave(), then starts a helper, which takes the
// port that startServer() stored.
struct HubFixture : testing::Test {
    TestSupport::TempFolder temp{"narrelle-hub"};
    std::string served = temp / "served";
    std::unique_ptr<TestSupport::Process> server;
    int port = 0;

    void SetUp() override {
        // The certificate is its own issuer, so the helper can only accept it through
        // CURL_CA_BUNDLE below. The helper connects to an address and not to a host name, which is
        // why the address also stands in subjectAltName. With -nodes the key has no passphrase and
        // the server can read it unattended.
        const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                                    "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
                                    temp / "key.pem" + "' -out '" + temp / "cert.pem" + "' 2>/dev/null";
        // A fatal failure during SetUp keeps the test body from running, so no test goes on
        // without a certificate or a server.
        ASSERT_EQ(std::system(command.c_str()), 0);
        const std::string repo = served + "/" + cloneRepo;
        makeFolders(repo + "/speech_tokenizer");
        TestSupport::writeFile(repo + "/config.json", R"({"model_type":"qwen3_tts"})");
        // The file starts with valid weights, so the finished download can be loaded at the end of
        // the first test. The 3 << 20 = 3145728 bytes behind them make it far larger than the JSON
        // files beside it.
        TestSupport::writeFile(repo + "/model.safetensors", tinySafetensors() + std::string(3 << 20, '\x01'));
        TestSupport::writeFile(repo + "/speech_tokenizer/config.json", R"({"codec":1})");
        // Served but not wanted: the exact folder listing in the first test fails if this file is
        // downloaded too.
        TestSupport::writeFile(repo + "/README.md", "not fetched");
        startServer();
    }
    // The old port file has to go before the new process starts. Otherwise the wait below would
    // end at once on the file of the previous server, and port would keep a number on which nobody
    // listens any more.
    void startServer() {
        ::unlink((temp / "port").c_str());
        server = std::make_unique<TestSupport::Process>(std::vector<std::string>{
            "/usr/bin/env", "python3", std::string(BRISOLETTE_SOURCE_DIR) + "/Tests/Support/hub_server.py",
            "--root", served, "--cert", temp / "cert.pem", "--key", temp / "key.pem", "--port-file",
            temp / "port"});
        // Waits at most 500 times 20 ms, about ten seconds, and goes on as soon as the file is
        // there.
        for (int i = 0; i < 500 && !exists(temp / "port"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(exists(temp / "port")) << server->takeErrors();
        port = std::stoi(TestSupport::readFile(temp / "port"));
    }
    // Each call replaces the whole rule set, and "{}" clears it. A rule maps a file name to a
    // status such as 404 or to a word such as "slow". The server is already running when the tests
    // call this.
    void behave(const std::string& rules) { TestSupport::writeFile(served + "/behaviour.json", rules); }

    // Call it only after startServer(), as the current port is written into the endpoint here.
    // HOME and the cache lie in the temp folder, which keeps a developer's own models out of the
    // test. With "*" as the no-proxy list, curl goes straight to the local server whatever proxy
    // the machine uses.
    std::unique_ptr<Helper> helper(const std::string& scheme = "https") {
        auto h = std::make_unique<Helper>(
            std::map<std::string, std::string>{
                {"HOME", temp.path},
                {"HF_HUB_CACHE", temp / "hub"},
                {"HF_ENDPOINT", scheme + "://127.0.0.1:" + std::to_string(port)},
                {"CURL_CA_BUNDLE", temp / "cert.pem"},
                {"NO_PROXY", "*"},
                {"no_proxy", "*"}},
            std::vector<std::string>{"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"});
        // The greeting is consumed here, so the first event a test reads already belongs to its
        // own command.
        EXPECT_EQ((*h->nextEvent())["event"], "hello");
        return h;
    }
    std::string modelFolder() const { return Store::modelFolder(temp / "hub", cloneRepo); }
};

} // namespace

TEST_F(HubFixture, DownloadFetchesTheModelFilesWithProgressAndTheMarkerLast) {
    // What a helper that ended in mid-download left behind goes.
    makeFolders(modelFolder() + "/speech_tokenizer");
    // One leftover lies at the top and one in the subfolder, so a cleanup that looks only at the
    // top level fails the listings below.
    TestSupport::writeFile(modelFolder() + "/.model.safetensors.part-1-0", "stale");
    TestSupport::writeFile(modelFolder() + "/speech_tokenizer/.config.json.part-1-1", "stale");
    auto h = helper();
    for (int round = 0; round < 2; ++round) { // the second time over a complete model
        h->send(R"({"cmd":"download","model":"base-0.6b"})");
        auto events = h->eventsUntil("downloaded");
        // The least possible run is progress 0, progress 1 and the final event. That also holds in
        // the second round, when the files are already there.
        ASSERT_GE(events.size(), 3u);
        double last = 0;
        for (std::size_t i = 0; i + 1 < events.size(); ++i) {
            EXPECT_EQ(events[i]["event"], "progress");
            EXPECT_EQ(events[i]["model"], "base-0.6b");
            // Within a round the fraction may stand still but not fall. The comparison value
            // starts again at 0 for each round.
            const double f = events[i]["fraction"].get<double>();
            EXPECT_GE(f, last);
            EXPECT_LE(f, 1.0);
            last = f;
        }
        EXPECT_EQ(events.front()["fraction"], 0);
        // After the loop this is the last progress event before "downloaded", which has to reach
        // exactly 1.
        EXPECT_EQ(last, 1.0);
        EXPECT_EQ(events.back(), (nlohmann::json{{"event", "downloaded"}, {"model", "base-0.6b"}}));
    }
    const std::string folder = modelFolder();
    // The exact list shows several things at once: the marker exists, the README was left out and
    // the stale part file is gone.
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{".download-complete", "config.json",
                                                         "model.safetensors", "speech_tokenizer"}));
    EXPECT_EQ(namesIn(folder + "/speech_tokenizer"), std::vector<std::string>{"config.json"});
    // EXPECT_TRUE on a comparison prints only the file name on failure, where EXPECT_EQ would
    // print megabytes of binary data.
    for (const char* file : {"config.json", "model.safetensors", "speech_tokenizer/config.json"})
        EXPECT_TRUE(TestSupport::readFile(folder + "/" + file) ==
                    TestSupport::readFile(served + "/" + cloneRepo + "/" + file))
            << file;
    EXPECT_TRUE(Store::isDownloaded(folder));

    // The downloaded model loads: warming it up without a reference only loads it.
    h->send(R"({"cmd":"prepare","model":"base-0.6b"})");
    auto ready = h->nextEvent();
    ASSERT_TRUE(ready);
    EXPECT_EQ((*ready)["event"], "ready") << *ready;
    EXPECT_FALSE(ready->contains("load"));
}

TEST_F(HubFixture, FailedDownloadsLeaveTheModelNotDownloaded) {
    struct Case {
        // rules goes to behave(). A non-empty siblings text replaces the file list that the server
        // announces, which is how a case brings in a file name of its own. messagePart is the
        // piece of the message that tells this failure from the others.
        std::string name, rules, siblings;
        bool stopServer = false;
        std::string messagePart;
    };
    const std::vector<Case> cases = {
        {"404", R"({"model.safetensors":404})", "", false, "Status 404"},
        {"500", R"({"config.json":500})", "", false, "Status 500"},
        {"truncated body", R"({"model.safetensors":"truncate"})", "", false,
         "Die Übertragung brach vorzeitig ab: Der Server hat die Verbindung vor dem Ende der Datei getrennt"},
        {"stopped server", "{}", "", true, "Keine Verbindung zum Server"},
        {"name outside the folder", "{}", R"([{"rfilename":"config.json"},{"rfilename":"../../evil.json"}])",
         false, "unzulässigen Dateinamen"},
        {"absolute name", "{}", R"([{"rfilename":"/tmp/evil.json"}])", false, "unzulässigen Dateinamen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts with an empty cache, so a file fetched in an earlier case cannot hide
        // a failure in this one.
        TestSupport::TempFolder::removeTree(temp / "hub");
        behave(c.rules);
        // The file list override is deleted first, or the names of one case would still be
        // announced in the next.
        const std::string override = served + "/" + cloneRepo + ".siblings.json";
        ::unlink(override.c_str());
        if (!c.siblings.empty())
            TestSupport::writeFile(override, c.siblings);
        // port keeps the number of the server just ended, so the helper is sent to an address
        // where nothing listens.
        if (c.stopServer)
            server.reset();
        auto h = helper();
        h->send(R"({"cmd":"download","model":"base-0.6b"})");
        auto events = h->eventsUntil("failed");
        const auto& failed = events.back();
        EXPECT_EQ(failed["line"], 0);
        EXPECT_EQ(failed["model"], "base-0.6b");
        const std::string message = failed["message"];
        // rfind with position 0 can only match at the very start, so this tests for a prefix.
        EXPECT_EQ(message.rfind("Download fehlgeschlagen: ", 0), 0u) << message;
        EXPECT_NE(message.find(c.messagePart), std::string::npos) << message;
        RecordProperty(c.name, message);
        EXPECT_FALSE(exists(modelFolder() + "/.download-complete"));
        // If the failure came before any folder was made, the list is empty and the loop passes.
        for (const auto& name : namesIn(modelFolder()))
            EXPECT_EQ(name.find(".part"), std::string::npos) << name;
        // The name "../../evil.json" climbs two folders, so the places above the model folder are
        // looked at.
        EXPECT_FALSE(exists(temp / "evil.json"));
        EXPECT_FALSE(exists(temp / "hub/evil.json"));
        // The helper goes on answering.
        h->send(R"({"cmd":"probe"})");
        // "probe" is no known command. Its "error" answer shows that the helper still reads its
        // input after the failure.
        EXPECT_EQ((*h->nextEvent())["event"], "error");
        // The cases that follow need a listener again, and the next helper() picks up the new
        // port.
        if (c.stopServer)
            startServer();
    }
}

// The server is up and its port is right, so the scheme alone leads to the refusal.
TEST_F(HubFixture, OnlyHttpsIsFetched) {
    auto h = helper("http");
    h->send(R"({"cmd":"download","model":"base-0.6b"})");
    const std::string message = h->eventsUntil("failed").back()["message"];
    EXPECT_EQ(message.rfind("Download fehlgeschlagen: Nur HTTPS-Adressen werden geladen", 0), 0u) << message;
}

// The slow transfer keeps the first download running while the second command arrives. Each
// command gets its own "downloaded" event, but the file list is requested only once.
TEST_F(HubFixture, ASecondDownloadJoinsTheRunningOne) {
    behave(R"({"model.safetensors":"slow"})");
    auto h = helper();
    h->send(R"({"cmd":"download","model":"base-0.6b"})");
    h->send(R"({"cmd":"download","model":"base-0.6b"})");
    h->eventsUntil("downloaded");
    // The second answer must follow directly: progress events here would mean that another
    // transfer had begun.
    auto second = h->nextEvent();
    ASSERT_TRUE(second);
    EXPECT_EQ((*second)["event"], "downloaded");
    std::ifstream log(served + "/requests.log");
    int listings = 0;
    // Counts the logged requests whose path begins with the listing address. A match further along
    // the line does not count.
    for (std::string line; std::getline(log, line);)
        listings += line.find("/api/models/") == 0 ? 1 : 0;
    EXPECT_EQ(listings, 1);
}

TEST_F(HubFixture, FramesFromThreeThreadsAtOnceStayWhole) {
    // Download progress (the transfer's thread), speech (a line task) and "error" events (the reader thread)
    // are written at the same time; every frame must still arrive whole.
    behave(R"({"model.safetensors":"slow"})");
    // The speaking model is put in the cache beforehand, so speech can run while the other model
    // is still being fetched.
    writeModel(temp / "hub", "mlx-community/Qwen3-TTS-12Hz-1.7B-CustomVoice-8bit");
    auto h = helper();
    h->send(R"({"cmd":"download","model":"base-0.6b"})");
    // Six sentences keep the speech going for a while, so that its frames can fall between those
    // of the transfer.
    std::string text;
    for (int i = 0; i < 6; ++i)
        text += "Dies ist ein langer Satz, der eine Weile gesprochen wird. ";
    h->send(
        nlohmann::json{{"cmd", "speak"}, {"model", "customvoice-1.7b"}, {"line", 9}, {"text", text}}.dump());
    std::string garbage;
    // Each "[1,2]" is valid JSON but no object, so every line gives exactly one "error" event, 200
    // in all.
    for (int i = 0; i < 200; ++i)
        garbage += "[1,2]\n";
    h->process().write(garbage);
    int errors = 0, progress = 0, audio = 0;
    bool done = false, downloaded = false;
    // The three sources finish in no fixed order, so the loop waits for all of them. A frame torn
    // by another thread would break the decoding or leave a count short.
    while (!(done && downloaded && errors == 200)) {
        auto f = h->next(60);
        ASSERT_TRUE(f);
        if (f->kind == Narrelle::audioKind) {
            ++audio;
            EXPECT_EQ(f->lineId, 9u);
            continue;
        }
        const std::string name = f->event["event"];
        errors += name == "error";
        progress += name == "progress";
        done = done || name == "done";
        downloaded = downloaded || name == "downloaded";
        EXPECT_NE(name, "failed") << f->event;
    }
    // Several audio frames and progress events are required, as a run with hardly any of them
    // would not have mixed the writers.
    EXPECT_GT(audio, 1);
    EXPECT_GT(progress, 2);
    auto result = h->process().finish();
    EXPECT_EQ(result.status, 0);
    // Anything still left in the output after the last expected event would show up here.
    EXPECT_TRUE(decodeFrames(result.out).empty());
}
