#pragma once

// Recordings for clap sync tests: 20 minutes of synthetic German speech (espeak-ng) with a 4 ms clap 2 s
// before it, and filtered, noisy, clock-shifted and delayed copies (sox). Made once per test program run; the
// engine writes their sync files.

#include "PodcastDSP/MediaSync.h"
#include "Support/TempFolder.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ClapSyncFixtures {

inline void run(const std::string& command) {
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

// The engine's sync file of raw 48 kHz mono floats, read through a mapping (the files are hundreds of MB).
inline void writeSyncFile(const std::string& audio, const std::string& syncPath) {
    const int fd = ::open(audio.c_str(), O_RDONLY);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0)
        throw std::runtime_error("cannot open " + audio);
    const auto bytes = static_cast<std::size_t>(info.st_size);
    void* mapped = ::mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED)
        throw std::runtime_error("cannot map " + audio);
    const int32_t written = ZBPrepareMediaSyncPCM(static_cast<const float*>(mapped), bytes / sizeof(float), 1,
                                                  syncPath.c_str(), nullptr);
    ::munmap(mapped, bytes);
    if (written != 1)
        throw std::runtime_error("sync file not written: " + syncPath);
}

// Non-repeating sentences with pauses of varied length, about `seconds` of speech.
inline std::string speechText(int sentences) {
    static const char* subjects[] = {"Der Hörer",       "Die Moderatorin", "Unser Gast",   "Das Team",
                                     "Die Technikerin", "Der Kollege",     "Eine Stimme",  "Der Sprecher",
                                     "Die Redaktion",   "Mein Nachbar",    "Die Lehrerin", "Ein Zuschauer"};
    static const char* verbs[] = {"erzählt",  "erklärt",   "bemerkt",   "fragt",      "beschreibt",
                                  "vermutet", "berichtet", "behauptet", "wiederholt", "erinnert sich"};
    static const char* objects[] = {"von der Reise nach Hamburg",
                                    "über das neue Mikrofon",
                                    "vom Wetter am Wochenende",
                                    "über alte Tonbänder und Kassetten",
                                    "von einem langen Abend",
                                    "über den Garten im Sommer",
                                    "vom Bahnhof in der Stadt",
                                    "über die Arbeit im Studio",
                                    "von Büchern und Zeitungen",
                                    "über das Kochen mit Freunden",
                                    "vom Fahrrad",
                                    "über eine Wanderung in den Bergen"};
    std::mt19937 random(20261217);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    std::string text = "<speak>\n";
    for (int i = 0; i < sentences; ++i) {
        text += std::string(subjects[pick(12)]) + " " + verbs[pick(10)] + " " + objects[pick(12)];
        if (pick(3) == 0)
            text += std::string(", und dann ") + verbs[pick(10)] + " " + subjects[pick(12)] + " " +
                    objects[pick(12)];
        text += ", zum " + std::to_string(i + 1) + ". Mal.\n";
        text += "<break time=\"" + std::to_string(60 + pick(1500)) + "ms\"/>\n";
    }
    return text + "</speak>\n";
}

struct Copy {
    double speed;        // sox speed factor
    double delaySeconds; // silence put in front
    double ppm() const { return (1.0 / speed - 1.0) * 1e6; }
    // Offset of the copy at a host position: the copy runs slower, so its offset grows with time.
    double offsetAt(std::int64_t referenceFrame) const {
        return (double(referenceFrame) / 48000.0 * (1.0 / speed - 1.0) + delaySeconds) * 48000.0;
    }
    // At the host's clap (1 s).
    std::int64_t offsetFrames() const {
        return static_cast<std::int64_t>((1.0 / speed + delaySeconds - 1.0) * 48000.0 + 0.5);
    }
};

inline const Copy copies[] = {{1.0 / 1.0001, 0.8}, {1.0 / 1.0002, 3.7}, {1.0 / 1.0003, 12.34}};

struct Recordings {
    TestSupport::TempFolder folder{"clapsync"};
    std::string host;     // 48 kHz raw floats
    std::string hostSync; // 8 kHz sync file
    std::vector<std::string> copyWaves;
    std::vector<std::string> copySyncs;

    Recordings() {
        const auto path = [&](const std::string& name) { return folder / name; };
        { std::ofstream(path("speech.xml")) << speechText(215); }
        run("espeak-ng -v de -m -w '" + path("speech.wav") + "' -f '" + path("speech.xml") + "'");
        run("sox -R -n -r 48000 -c 1 '" + path("clap.wav") + "' synth 0.004 whitenoise gain -1");
        run("sox '" + path("clap.wav") + "' '" + path("clappad.wav") + "' pad 1 1.996");
        // Speech at conversational level, well below the clap.
        run("sox '" + path("speech.wav") + "' -r 48000 -c 1 '" + path("speech48.wav") + "' gain -14");
        host = path("host.f32");
        run("sox '" + path("clappad.wav") + "' '" + path("speech48.wav") + "' -t f32 '" + host + "'");
        run("sox -R -n -r 48000 -c 1 '" + path("noise.wav") + "' synth 1300 pinknoise gain -30");
        // The copies are made side by side.
        std::string script;
        for (std::size_t i = 0; i < std::size(copies); ++i) {
            const std::string wet = path("copy" + std::to_string(i) + ".f32");
            char effects[160];
            std::snprintf(effects, sizeof effects, "speed %.12f highpass 200 lowpass 3500 gain -8 pad %.3f",
                          copies[i].speed, copies[i].delaySeconds);
            script += "sox -m -v 1 \"|sox -t f32 -r 48000 -c 1 '" + host + "' -p " + effects + "\" -v 1 '" +
                      path("noise.wav") + "' -t f32 '" + wet + "' trim 0 1290 & ";
            copyWaves.push_back(wet);
            copySyncs.push_back(path("copy" + std::to_string(i) + ".sync"));
        }
        run(script + "wait");
        // A quarter of a gigabyte that no test reads; the folder lives as long as the test program.
        std::filesystem::remove(path("noise.wav"));
        hostSync = path("host.sync");
        writeSyncFile(host, hostSync);
        for (std::size_t i = 0; i < std::size(copies); ++i)
            writeSyncFile(copyWaves[i], copySyncs[i]);
    }
};

// Made on first use, removed when the test program ends.
inline const Recordings& recordings() {
    static const Recordings made;
    return made;
}

} // namespace ClapSyncFixtures
