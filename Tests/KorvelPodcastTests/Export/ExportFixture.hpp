#pragma once

// Session folders for the export tests, written from float media: a 1 kHz sine at -20 dBFS, pink noise
// and an espeak-ng sentence through sox, each 48 kHz mono float32. Outside tools (python3 with numpy,
// ffprobe, ffmpeg, soxi) read the results back.

#include "KorvelPodcastTests/Support/AppRig.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "Support/Python.hpp"
#include "Support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace ExportTest {

// The command's standard output; the exit status in `status` when asked.
inline std::string run(const std::string& command, int* status = nullptr) {
    auto run = TestSupport::runCommand(command);
    if (status != nullptr)
        *status = run.exitCode;
    return std::move(run.output);
}

inline std::string shellQuoted(const std::string& path) {
    return TestSupport::shellWord(path);
}

inline std::int64_t fileFrames(const std::string& path, int channels) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size / (4 * channels) : -1;
}

inline bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Names in a folder that start with a prefix (hidden ones too).
inline std::vector<std::string> entries(const std::string& folder, const std::string& prefix = {}) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Debian's interpreter and a space, the start of a command line.
inline std::string python() {
    return TestSupport::python3Program() + " ";
}

// Media made once per test binary in /tmp itself (test homes come and go): 48 kHz mono float32 files.
struct Media {
    const std::unique_ptr<TestSupport::TempFolder> folder =
        TestSupport::TempFolder::outsideTestHome("export-media");
    std::string sine, pink, speech;
    Media() {
        sine = *folder / "sine.f32";
        pink = *folder / "pink.f32";
        speech = *folder / "speech.f32";
        run(python() +
            "-c \"import numpy as n; t=n.arange(144000)/48000.0; "
            "(0.1*n.sin(2*n.pi*1000*t)).astype('<f4').tofile('" +
            sine + "')\"");
        // -R: the same noise in every run, so the levels measured from it repeat.
        run("sox -R -n -r 48000 -c 1 -e floating-point -b 32 -t raw " + shellQuoted(pink) +
            " synth 3 pinknoise vol 0.1 2>/dev/null");
        const std::string wav = *folder / "speech.wav";
        run("espeak-ng -v de -w " + shellQuoted(wav) +
            " 'Willkommen zur neuen Folge unseres Podcasts.' 2>/dev/null");
        run("sox " + shellQuoted(wav) + " -r 48000 -c 1 -e floating-point -b 32 -t raw " +
            shellQuoted(speech) + " 2>/dev/null");
    }
    static Media& shared() {
        static Media media;
        return media;
    }
};

inline PodcastCore::AudioAsset asset(const std::string& name, const std::string& file) {
    PodcastCore::AudioAsset a;
    a.id = Base::UUID::random();
    a.filename = a.id.text() + ".f32";
    a.name = name;
    a.frames = fileFrames(file, 1);
    a.channels = 1;
    a.waveform.assign(64, 0.25f);
    return a;
}

// A session folder whose first two tracks are "Host" (sine at 0 s) and "Gast/Studio" (pink noise at
// 1 s), each clip 3 s long; the session lasts 4 s. The media are copied into its "Media" folder.
struct SessionFolder {
    std::string root;
    PodcastCore::Session session;
    std::vector<std::pair<std::string, std::string>> sources; // (asset filename, medium)

    SessionFolder(const std::string& path, const std::string& second = Media::shared().pink) : root(path) {
        PodcastCore::Session s = PodcastCore::Session::podcast();
        PodcastCore::ProjectFiles::createFolderSession(s, root);
        auto a = asset("Sinus", Media::shared().sine);
        auto b = asset("Zweite", second);
        s.assets.push_back(a);
        s.assets.push_back(b);
        s.tracks[0].name = "Host";
        s.tracks[1].name = "Gast/Studio";
        s.tracks[0].clips.push_back(
            PodcastCore::Clip::make(Base::UUID::random(), a.id, "A", 0, 0, a.frames, 0, 0, 0));
        s.tracks[1].clips.push_back(PodcastCore::Clip::make(
            Base::UUID::random(), b.id, "B", 48000, 0, std::min<std::int64_t>(b.frames, 144000), 0, 0, 0));
        for (const auto& [item, medium] : {std::pair{a, Media::shared().sine}, std::pair{b, second}}) {
            std::filesystem::copy_file(medium, root + "/Media/" + item.filename);
            sources.emplace_back(item.filename, medium);
        }
        s.validate();
        session = s;
    }
    std::string bounces() const { return root + "/Bounced Files"; }
};

// Runs `work` on a thread of its own while the main queue turns (the mixer prepares on the GUI thread).
template <class Work> auto onWorker(Work work) -> decltype(work()) {
    using Result = decltype(work());
    std::optional<Result> result;
    std::exception_ptr error;
    std::atomic<bool> done{false};
    std::thread thread([&] {
        try {
            result.emplace(work());
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    });
    const bool finished = AppTest::runUntil([&] { return done.load(); }, std::chrono::minutes(5));
    thread.join();
    EXPECT_TRUE(finished);
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

// The message of what `work` throws; empty when it returns.
template <class Work> std::string failure(Work work) {
    try {
        work();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

} // namespace ExportTest
