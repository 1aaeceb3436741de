#pragma once

// Shared pieces of the voice helper's tests: a strict reader of the helper's frames, the real helper as a
// child process, a model folder written by the test and a frame sink for the service in-process.

#include "Narrelle/Frames.hpp"
#include "PodcastCore/Storage/VoiceModelStore.hpp"
#include "Support/Process.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace NarrelleTests {

struct Frame {
    std::uint8_t kind = 0;
    nlohmann::json event;       // kind 1
    std::uint32_t lineId = 0;   // kind 2
    std::vector<float> samples; // kind 2
    bool isEvent(const char* name) const { return kind == 1 && event.value("event", "") == name; }
};

inline std::uint32_t u32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// Checks one payload against the frame format; adds a test failure for anything else.
inline Frame decodeFrame(std::uint8_t kind, const std::string& payload) {
    Frame f;
    f.kind = kind;
    if (kind == Narrelle::eventKind) {
        EXPECT_EQ(payload.find('\n'), std::string::npos) << payload;
        f.event = nlohmann::json::parse(payload, nullptr, false);
        EXPECT_TRUE(f.event.is_object() && f.event.contains("event") && f.event["event"].is_string())
            << payload;
    } else if (kind == Narrelle::audioKind) {
        EXPECT_GE(payload.size(), 8u);
        EXPECT_EQ(payload.size() % 4, 0u);
        f.lineId = u32(payload, 0);
        f.samples.resize((payload.size() - 4) / 4);
        for (std::size_t i = 0; i < f.samples.size(); ++i) {
            std::uint32_t bits = u32(payload, 4 + 4 * i);
            std::memcpy(&f.samples[i], &bits, 4);
        }
    } else {
        ADD_FAILURE() << "unknown frame kind " << int(kind);
    }
    return f;
}

inline std::vector<Frame> decodeFrames(const std::string& bytes) {
    std::vector<Frame> frames;
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < 5) {
            ADD_FAILURE() << "a torn frame header at the end";
            break;
        }
        const auto kind = static_cast<std::uint8_t>(bytes[at]);
        const std::uint32_t length = u32(bytes, at + 1);
        if (bytes.size() - at - 5 < length) {
            ADD_FAILURE() << "a torn payload at the end";
            break;
        }
        frames.push_back(decodeFrame(kind, bytes.substr(at + 5, length)));
        at += 5 + length;
    }
    return frames;
}

inline std::string narrelleBinary() {
    return std::string(BRISOLETTE_BIN_DIR) + "/Narrelle";
}

// The real helper; frames are read one at a time, and every frame read is kept.
class Helper {
  public:
    explicit Helper(std::map<std::string, std::string> env = {}, std::vector<std::string> unset = {})
        : process_({narrelleBinary()}, std::move(env), std::move(unset)) {}

    TestSupport::Process& process() { return process_; }
    bool send(const std::string& line) { return process_.write(line + "\n"); }

    std::optional<Frame> next(double seconds = 30) {
        auto header = process_.readBytes(5, seconds);
        if (!header)
            return std::nullopt;
        auto payload = process_.readBytes(u32(*header, 1), seconds);
        if (!payload) {
            ADD_FAILURE() << "a frame without its payload";
            return std::nullopt;
        }
        frames.push_back(decodeFrame(static_cast<std::uint8_t>((*header)[0]), *payload));
        return frames.back();
    }
    // The next event (audio frames before it are kept in `frames`).
    std::optional<nlohmann::json> nextEvent(double seconds = 30) {
        while (auto f = next(seconds))
            if (f->kind == Narrelle::eventKind)
                return f->event;
        return std::nullopt;
    }
    // Events up to and including the first one named `name`.
    std::vector<nlohmann::json> eventsUntil(const std::string& name, double seconds = 60) {
        std::vector<nlohmann::json> events;
        while (auto e = nextEvent(seconds)) {
            events.push_back(*e);
            if ((*e)["event"] == name)
                return events;
        }
        ADD_FAILURE() << "no \"" << name << "\" event";
        return events;
    }

    std::vector<Frame> frames;

  private:
    TestSupport::Process process_;
};

inline void makeFolders(const std::string& path) {
    for (std::size_t pos = path.find('/', 1);; pos = path.find('/', pos + 1)) {
        ::mkdir(path.substr(0, pos).c_str(), 0755);
        if (pos == std::string::npos)
            return;
    }
}

// A minimal safetensors file: one float tensor of four values.
inline std::string tinySafetensors() {
    const std::string header = R"({"w":{"dtype":"F32","shape":[4],"data_offsets":[0,16]}})";
    std::string bytes(8, '\0');
    for (int i = 0; i < 8; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<char>((header.size() >> (8 * i)) & 0xFF);
    return bytes + header + std::string(16, '\0');
}

// A complete model folder in the store below `root`.
inline std::string writeModel(const std::string& root, std::string_view repository, bool marker = true) {
    const std::string folder = PodcastCore::VoiceModelStore::modelFolder(root, repository);
    makeFolders(folder);
    TestSupport::writeFile(folder + "/config.json", R"({"model_type":"tts"})");
    TestSupport::writeFile(folder + "/model.safetensors", tinySafetensors());
    if (marker)
        TestSupport::writeFile(folder + "/" + std::string(PodcastCore::VoiceModelStore::completionMarkerName),
                               "");
    return folder;
}

// Keeps the frames the service writes in-process, for waiting on them.
class RecordingWriter final : public Narrelle::FrameWriter {
  public:
    void writeFrame(std::uint8_t kind, std::string_view payload) override {
        Frame f = decodeFrame(kind, std::string(payload));
        std::lock_guard lock(mutex_);
        frames_.push_back(std::move(f));
        cv_.notify_all();
    }
    std::vector<Frame> frames() {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    std::vector<nlohmann::json> events() {
        std::vector<nlohmann::json> e;
        for (const auto& f : frames())
            if (f.kind == Narrelle::eventKind)
                e.push_back(f.event);
        return e;
    }
    // Waits until `count` events named `name` have been written.
    bool waitFor(const std::string& name, std::size_t count = 1, double seconds = 20) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
            std::size_t n = 0;
            for (const auto& f : frames_)
                n += f.isEvent(name.c_str()) ? 1 : 0;
            return n >= count;
        });
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Frame> frames_;
};

} // namespace NarrelleTests
