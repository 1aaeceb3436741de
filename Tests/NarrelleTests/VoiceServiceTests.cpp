// The voice service in-process with a scripted runtime: models, loads, references, stops and downloads.

#include "NarrelleTestSupport.hpp"
#include "ScriptedRuntime.hpp"
#include "Support/Child.hpp"

#include "Narrelle/Command.hpp"
#include "Narrelle/VoiceService.hpp"

#include <fcntl.h>
#include <thread>

using namespace NarrelleTests;
using Narrelle::VoiceModel;

namespace {

// Wraps the fields for a service a test builds itself; the fixture's own service is reached
// through handle and speak.
Narrelle::Command command(const nlohmann::json& fields) {
    return Narrelle::Command{std::make_shared<const nlohmann::json>(fields)};
}

// Adds a default script of two chunks, 0.64 s of sound in all, to the harness. Tests that need a
// slower or longer line replace it before speaking.
struct ServiceFixture : ServiceHarness {
    void SetUp() override {
        ServiceHarness::SetUp();
        runtime.chunks = {tone(7680, 0.1f), tone(7680, 0.1f)};
    }
    // Returns every event since the test began, not just those since the last call, so the sizes
    // compared in the tests are running totals.
    std::vector<nlohmann::json> settle() {
        service->waitUntilIdle();
        return out.events();
    }
    // A clone reference folder holding the given transcript text and a short recording.
    std::string referenceFolder(const std::string& name, const std::string& transcript) {
        const std::string folder = root / name;
        ::mkdir(folder.c_str(), 0755);
        TestSupport::writeFile(folder + "/referenz.json", transcript);
        // Four bytes are enough: the scripted runtime returns its fixed samples without opening
        // the file. The transcript is written as given, so a test can pass broken JSON.
        TestSupport::writeFile(folder + "/referenz.wav", "RIFF");
        return folder;
    }
};

nlohmann::json failed(std::int64_t line, const std::string& model, const std::string& message) {
    return {{"event", "failed"}, {"line", line}, {"model", model}, {"message", message}};
}

} // namespace

TEST_F(ServiceFixture, LoadingAnotherModelDropsTheFirstAndUnloadForgetsIt) {
    speak(1);
    settle();
    EXPECT_TRUE(service->isLoaded(VoiceModel::customVoice));
    const std::string ref = referenceFolder("ref", R"({"text":"Guten Tag."})");
    speak(2, "base-0.6b", {{"reference", ref}});
    settle();
    EXPECT_FALSE(service->isLoaded(VoiceModel::customVoice));
    EXPECT_TRUE(service->isLoaded(VoiceModel::clone));
    speak(3, "base-0.6b", {{"reference", ref}});
    settle();
    // One load for each model: the third line finds the clone model still in memory.
    EXPECT_EQ(runtime.loads, 2);
    EXPECT_EQ(runtime.audioReads, 1); // the reference is read once
    handle({{"cmd", "unload"}});
    EXPECT_FALSE(service->isLoaded(VoiceModel::clone));
    speak(4, "base-0.6b", {{"reference", ref}});
    settle();
    EXPECT_EQ(runtime.loadedModels(),
              (std::vector<VoiceModel>{VoiceModel::customVoice, VoiceModel::clone, VoiceModel::clone}));
    // Unloading drops the reference audio along with the model, so the fourth line reads it a
    // second time.
    EXPECT_EQ(runtime.audioReads, 2);
    auto requests = runtime.requests();
    ASSERT_EQ(requests.size(), 4u);
    // The command named no speaker, so the custom voice gets this default; the clone model gets no
    // speaker but the reference's text and samples.
    EXPECT_EQ(requests[0].speaker, "Ryan");
    EXPECT_FALSE(requests[0].referenceAudio);
    EXPECT_FALSE(requests[1].speaker);
    EXPECT_EQ(requests[1].referenceText, "Guten Tag.");
    ASSERT_TRUE(requests[1].referenceAudio);
    EXPECT_EQ(*requests[1].referenceAudio, runtime.referenceAudio);
    for (const auto& e : out.events())
        EXPECT_EQ(e["event"], "done") << e;
}

TEST_F(ServiceFixture, ModelErrorsReachTheLineAndLeaveNoTrace) {
    TestSupport::TempFolder empty;
    // A second service over an empty store, sharing the writer and runtime, so its events and
    // loads land in the same totals.
    Narrelle::VoiceService bare(out, runtime, empty.path);
    bare.handle(command({{"cmd", "speak"}, {"model", "customvoice-1.7b"}, {"line", 5}}));
    bare.waitUntilIdle();
    runtime.rate = 22050;
    speak(6);
    settle();
    runtime.rate = 24000;
    runtime.loadError = "Die Gewichte passen nicht.";
    speak(7);
    settle();
    runtime.loadError.reset();
    speak(8);
    auto events = settle();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(
        std::vector<nlohmann::json>(events.begin(), events.begin() + 3),
        (std::vector<nlohmann::json>{failed(5, "customvoice-1.7b", "Das Stimmmodell ist noch nicht geladen."),
                                     failed(6, "customvoice-1.7b", "Unerwartete Abtastrate 22050 Hz."),
                                     failed(7, "customvoice-1.7b", "Die Gewichte passen nicht.")}));
    EXPECT_EQ(events[3]["event"], "done");
    EXPECT_EQ(runtime.loads, 3); // a failed load is tried again
}

TEST_F(ServiceFixture, ASecondLineWaitsForTheLoadInProgress) {
    // Keeps the warm-up's load running for 0.3 s, so the line sent right after it arrives in the
    // middle.
    runtime.loadDelay = 0.3;
    handle({{"cmd", "prepare"}, {"model", "customvoice-1.7b"}});
    speak(2);
    auto events = settle();
    EXPECT_EQ(runtime.loads, 1);
    ASSERT_EQ(events.size(), 1u); // the cancelled warm-up says nothing
    EXPECT_EQ(events[0]["event"], "done");
    EXPECT_EQ(events[0]["line"], 2);

    // The same for a warm-up that only loads (the clone model without a reference), stopped while loading.
    handle({{"cmd", "prepare"}, {"model", "base-0.6b"}});
    // Falls inside the 0.3 s load, so the stop meets a warm-up that is still loading.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    handle({{"cmd", "stop"}});
    // Still the one event from the first half: the stopped warm-up adds none.
    EXPECT_EQ(settle().size(), 1u);
    EXPECT_EQ(runtime.loads, 2);
    EXPECT_TRUE(service->isLoaded(VoiceModel::clone)); // its load ran on and was kept
}

TEST_F(ServiceFixture, ReferenceFoldersAreCheckedBeforeSpeaking) {
    const std::string noText = referenceFolder("a", R"({"text":""})");
    const std::string array = referenceFolder("b", R"(["text"])");
    const std::string broken = referenceFolder("c", R"({"text":)");
    const std::string fifo = referenceFolder("d", R"({"text":"Hallo"})");
    ::unlink((fifo + "/referenz.wav").c_str());
    // Opening a pipe for reading blocks until a writer comes, so the file type must be checked
    // before the file is opened; otherwise this test would hang.
    ASSERT_EQ(::mkfifo((fifo + "/referenz.wav").c_str(), 0600), 0);
    const std::string huge = referenceFolder("e", R"({"text":"Hallo"})");
    // 60 million bytes exceed the limit whether a megabyte means 10^6 or 2^20 bytes; extending the
    // file this way needs no real data.
    ASSERT_EQ(::truncate((huge + "/referenz.wav").c_str(), 60'000'000), 0);
    // Built by hand, because referenceFolder would put a regular file where the pipe has to be.
    const std::string jsonFifo = root / "f";
    ::mkdir(jsonFifo.c_str(), 0755);
    ASSERT_EQ(::mkfifo((jsonFifo + "/referenz.json").c_str(), 0600), 0);

    // One line at a time: a new line would stop the one before it.
    const std::vector<std::optional<std::string>> references = {
        std::nullopt, noText, array, broken, fifo, huge, jsonFifo, root / "missing"};
    // The line numbers run from 1 to 8 in the order of the list, which ties each failure below to
    // its reference.
    for (std::size_t i = 0; i < references.size(); ++i) {
        if (references[i])
            speak(static_cast<std::int64_t>(i + 1), "base-0.6b", {{"reference", *references[i]}});
        else
            speak(static_cast<std::int64_t>(i + 1), "base-0.6b");
        settle();
    }
    const std::string q1 = "\u201E", q2 = "\u201C";
    EXPECT_EQ(
        settle(),
        (std::vector<nlohmann::json>{
            failed(1, "base-0.6b", "Für diese Stimme fehlt die Referenz."),
            failed(2, "base-0.6b", "Der Referenz fehlt die Abschrift."),
            failed(3, "base-0.6b", "Der Referenz fehlt die Abschrift."),
            failed(4, "base-0.6b", q1 + broken + "/referenz.json" + q2 + " enthält kein gültiges JSON."),
            failed(5, "base-0.6b", q1 + fifo + "/referenz.wav" + q2 + " ist keine gewöhnliche Datei."),
            failed(6, "base-0.6b", q1 + huge + "/referenz.wav" + q2 + " ist größer als 50 MB."),
            failed(7, "base-0.6b", q1 + jsonFifo + "/referenz.json" + q2 + " ist keine gewöhnliche Datei."),
            failed(8, "base-0.6b",
                   "Datei konnte nicht gelesen werden: " + q1 + root / "missing/referenz.json" + q2 +
                       ": Datei oder Ordner nicht gefunden"),
        }));
    // All eight are refused before the runtime is asked for the recording.
    EXPECT_EQ(runtime.audioReads, 0);
    EXPECT_EQ(runtime.loads, 1); // the model was loaded before the missing reference was noticed
}

TEST_F(ServiceFixture, StopEndsOnlyTheLineItNames) {
    // 40 chunks with 0.02 s before each take at least 0.8 s, so the stops sent after about 0.2 s
    // and 0.3 s meet a line still being spoken.
    runtime.chunks.assign(40, tone(480, 0.1f));
    runtime.chunkDelay = 0.02;
    handle({{"cmd", "stop"}}); // nothing spoken yet: nothing happens
    speak(7);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    handle({{"cmd", "stop"}, {"line", 5}});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(out.events().empty());
    handle({{"cmd", "stop"}, {"line", 7}});
    auto events = settle();
    ASSERT_EQ(events.size(), 1u);
    // Compared as a whole: a stopped line reports only these fields, without the durations and
    // gain of a finished one.
    EXPECT_EQ(events[0], (nlohmann::json{{"event", "done"}, {"line", 7}, {"stopped", true}}));
}

TEST_F(ServiceFixture, UnloadStopsTheLineAndTheNextLoadsAgain) {
    runtime.chunks.assign(40, tone(480, 0.1f));
    runtime.chunkDelay = 0.02;
    speak(3);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    handle({{"cmd", "unload"}});
    // The line's end must be written before the script is changed below, since a running stream
    // reads chunkDelay from the runtime.
    ASSERT_TRUE(out.waitFor("done"));
    EXPECT_EQ(out.events()[0], (nlohmann::json{{"event", "done"}, {"line", 3}, {"stopped", true}}));
    runtime.chunkDelay = 0;
    speak(4);
    settle();
    // One load before the unload and one after it, although both lines use the same model.
    EXPECT_EQ(runtime.loads, 2);
}

TEST_F(ServiceFixture, DownloadsReportProgressAndJoinARunningOne) {
    // Shared between the test and the download body, which captures it by reference; settle must
    // therefore return before the test ends.
    std::atomic<bool> release{false};
    runtime.downloadBody = [&](const Narrelle::DownloadProgress& progress) {
        progress(0.25);
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        progress(std::nan(""));
        progress(1.5);
    };
    handle({{"cmd", "download"}, {"model", "base-0.6b"}});
    // The first progress event proves that the download is running and held open, so the second
    // command has one to join.
    ASSERT_TRUE(out.waitFor("progress"));
    handle({{"cmd", "download"}, {"model", "base-0.6b"}});
    release = true;
    auto events = settle();
    // The store already holds this model, yet the command reaches the runtime; the second one does
    // not start another download.
    EXPECT_EQ(runtime.downloads, 1);
    const nlohmann::json done = {{"event", "downloaded"}, {"model", "base-0.6b"}};
    auto progress = [](double f) {
        return nlohmann::json{{"event", "progress"}, {"model", "base-0.6b"}, {"fraction", f}};
    };
    // The fractions are brought into 0 to 1: NaN becomes 0 and 1.5 becomes 1. Progress is reported
    // once, but each of the two commands gets its own closing event.
    EXPECT_EQ(events, (std::vector<nlohmann::json>{progress(0.25), progress(0), progress(1), done, done}));

    out.frames(); // a failing download: line 0 and the prefix
    runtime.downloadBody = [](const Narrelle::DownloadProgress&) {
        throw Narrelle::HelperError("Status 404.");
    };
    handle({{"cmd", "download"}, {"model", "customvoice-1.7b"}});
    // Only the last event is compared, since the list still holds those of the earlier download.
    EXPECT_EQ(settle().back(), failed(0, "customvoice-1.7b", "Download fehlgeschlagen: Status 404."));
}
