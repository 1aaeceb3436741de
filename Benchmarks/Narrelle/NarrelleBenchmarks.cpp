// The voice helper against its peers in one run:
// - 20 German sentences spoken by build/bin/Narrelle (one line, from "hello" to "done") against
//   `espeak-ng -v de --stdout` of the same text (the helper adds resampling, shaping and framing);
// - shaping 10 minutes of samples in 0.32 s chunks (counter x_realtime: audio time / processing time);
// - one hour of audio frames through a pipe against `dd` of the same number of bytes.

#include "Narrelle/Frames.hpp"
#include "Narrelle/Shaping.hpp"
#include "PodcastCore/Storage/VoiceModelStore.hpp"
#include "Support/Process.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const char* sentences[] = {
    "Willkommen zu unserer neuen Folge.",
    "Heute sprechen wir über das Aufnehmen von Gesprächen.",
    "Ein gutes Mikrofon ist der erste Schritt.",
    "Der Raum sollte möglichst ruhig sein.",
    "Teppiche und Vorhänge dämpfen den Hall.",
    "Sprich in gleichmäßigem Abstand zum Mikrofon.",
    "Die Lautstärke sollte nicht zu hoch eingestellt sein.",
    "Nach der Aufnahme folgt der Schnitt.",
    "Lange Pausen kann man kürzen.",
    "Füllwörter lassen sich oft entfernen.",
    "Die Lautheit wird am Ende angeglichen.",
    "So klingt jede Folge gleich laut.",
    "Musik am Anfang schafft Wiedererkennung.",
    "Achte auf die Rechte an der Musik.",
    "Ein Transkript hilft beim Finden von Stellen.",
    "Kapitelmarken erleichtern das Hören.",
    "Zum Schluss wird die Folge exportiert.",
    "Danach lädt man sie beim Anbieter hoch.",
    "Vielen Dank fürs Zuhören.",
    "Bis zum nächsten Mal.",
};

std::string allSentences() {
    std::string text;
    for (const char* s : sentences)
        text += std::string(text.empty() ? "" : " ") + s;
    return text;
}

void makeModel(const std::string& root) {
    const std::string folder =
        PodcastCore::VoiceModelStore::modelFolder(root, "mlx-community/Qwen3-TTS-12Hz-1.7B-CustomVoice-8bit");
    for (std::size_t pos = folder.find('/', 1);; pos = folder.find('/', pos + 1)) {
        ::mkdir(folder.substr(0, pos).c_str(), 0755);
        if (pos == std::string::npos)
            break;
    }
    const std::string header = R"({"w":{"dtype":"F32","shape":[1],"data_offsets":[0,4]}})";
    std::string weights(8, '\0');
    weights[0] = static_cast<char>(header.size());
    TestSupport::writeFile(folder + "/config.json", "{}");
    TestSupport::writeFile(folder + "/model.safetensors", weights + header + std::string(4, '\0'));
    TestSupport::writeFile(folder + "/.download-complete", "");
}

// Reads a frame stream to the "done" event.
bool readUntilDone(TestSupport::Process& p) {
    for (;;) {
        auto header = p.readBytes(5, 120);
        if (!header)
            return false;
        std::uint32_t length = 0;
        for (int i = 4; i >= 1; --i)
            length = (length << 8) | static_cast<unsigned char>((*header)[static_cast<std::size_t>(i)]);
        auto payload = p.readBytes(length, 120);
        if (!payload)
            return false;
        if ((*header)[0] == 1 && payload->find("\"done\"") != std::string::npos)
            return true;
    }
}

// A fresh helper for each round, timed from its "hello" (the app starts it once and keeps it) to "done"
// of the line; espeak-ng's own initialisation falls inside that time, as it does for the command. (A second
// line in one helper would first wait out the specified pause between lines.)
void NarrelleSentences(benchmark::State& state) {
    TestSupport::TempFolder home("narrelle-bench");
    makeModel(home / "hub");
    const std::string line =
        nlohmann::json{{"cmd", "speak"}, {"model", "customvoice-1.7b"}, {"line", 1}, {"text", allSentences()}}
            .dump() +
        "\n";
    for (auto _ : state) {
        TestSupport::Process helper({std::string(BRISOLETTE_BIN_DIR) + "/Narrelle"},
                                    {{"HOME", home.path}, {"HF_HUB_CACHE", home / "hub"}});
        auto hello = helper.readBytes(5);
        if (!hello || !helper.readBytes(static_cast<unsigned char>((*hello)[1])))
            state.SkipWithError("no hello");
        const auto start = std::chrono::steady_clock::now();
        helper.write(line);
        if (!readUntilDone(helper))
            state.SkipWithError("no done event");
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(NarrelleSentences)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// Reads a command's whole output in 64 KiB reads, as the helper's reader thread reads a pipe.
std::size_t outputOf(const std::string& command) {
    std::size_t bytes = 0;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        std::vector<char> buffer(1 << 16);
        ssize_t n;
        while ((n = ::read(::fileno(p), buffer.data(), buffer.size())) > 0)
            bytes += static_cast<std::size_t>(n);
        ::pclose(p);
    }
    return bytes;
}

void EspeakSentences(benchmark::State& state) {
    const std::string command = "espeak-ng -v de --stdout '" + allSentences() + "'";
    for (auto _ : state)
        if (outputOf(command) == 0)
            state.SkipWithError("espeak-ng wrote nothing");
}
BENCHMARK(EspeakSentences)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void ShapingTenMinutes(benchmark::State& state) {
    const std::size_t total = 10 * 60 * 24000, chunk = 7680;
    std::vector<float> voice(total);
    for (std::size_t i = 0; i < total; ++i)
        voice[i] = 0.2f * std::sin(static_cast<float>(i) * 0.05f) * (((i / 12000) % 4) != 3 ? 1.0f : 0.0f);
    for (auto _ : state) {
        Narrelle::LevelNormaliser level;
        Narrelle::TailTrim trim(std::string(12000, 'a')); // long enough that the tail is never cut
        for (std::size_t at = 0; at < total; at += chunk) {
            std::vector<float> c(voice.begin() + static_cast<std::ptrdiff_t>(at),
                                 voice.begin() + static_cast<std::ptrdiff_t>(std::min(total, at + chunk)));
            Narrelle::shapeChunk(c, level.factorFor(c));
            trim.feed(c);
            benchmark::DoNotOptimize(c.data());
        }
    }
    state.counters["x_realtime"] =
        benchmark::Counter(600.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(ShapingTenMinutes)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr std::size_t hourFrames = 3600 * 24000 / 7680; // 11 250 frames of 0.32 s
constexpr std::size_t frameBytes = 5 + 4 + 4 * 7680;

void drain(int fd, std::size_t& bytes) {
    std::vector<char> buffer(1 << 16);
    ssize_t n;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0)
        bytes += static_cast<std::size_t>(n);
}

void FramesOneHour(benchmark::State& state) {
    const std::vector<float> samples(7680, 0.25f);
    for (auto _ : state) {
        int fds[2];
        if (::pipe(fds) != 0)
            state.SkipWithError("pipe");
        std::size_t bytes = 0;
        std::thread reader(drain, fds[0], std::ref(bytes));
        {
            Narrelle::DescriptorFrameWriter out(fds[1]);
            for (std::size_t i = 0; i < hourFrames; ++i)
                out.writeFrame(Narrelle::audioKind,
                               Narrelle::audioPayload(1, samples.data(), samples.size()));
        }
        ::close(fds[1]);
        reader.join();
        ::close(fds[0]);
        if (bytes != hourFrames * frameBytes)
            state.SkipWithError("short read");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * hourFrames * frameBytes));
}
BENCHMARK(FramesOneHour)->Unit(benchmark::kMillisecond)->UseRealTime();

void DdOneHour(benchmark::State& state) {
    const std::string command = "dd if=/dev/zero bs=" + std::to_string(frameBytes) +
                                " count=" + std::to_string(hourFrames) + " status=none";
    for (auto _ : state)
        if (outputOf(command) != hourFrames * frameBytes)
            state.SkipWithError("short read");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * hourFrames * frameBytes));
}
BENCHMARK(DdOneHour)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
