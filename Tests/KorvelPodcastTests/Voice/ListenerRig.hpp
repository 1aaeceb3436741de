#pragma once

// The command microphone tests' rig: a scripted listener the test starts, feeds and stops by hand (the
// content of a recogniser, scripted), and a scripted recogniser behind the real listener for its plumbing.

#include "KorvelPodcast/Voice/AssistantSpeechListeners.hpp"
#include "Platform/Speech/StreamingRecognizer.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace VoiceTest {

// Starts when the test says so; stop hands back what was heard last (or `final` when set) at once.
struct ScriptedListener final : KorvelPodcast::AssistantSpeechListening {
    std::string locale;
    std::uint32_t device = 0;
    Update update;
    Progress progress;
    Started started;
    Stopped stopped;
    std::function<void(std::string)> interrupted;
    std::optional<std::string> final;
    std::string last;
    bool holdStop = false; // stop waits for finish()
    int starts = 0, stops = 0;
    bool cancelled = false;

    void start(const std::string& l, std::uint32_t d, Update u, Progress p, Started s) override {
        locale = l;
        device = d;
        update = std::move(u);
        progress = std::move(p);
        started = std::move(s);
        ++starts;
    }
    void stop(Stopped s) override {
        ++stops;
        stopped = std::move(s);
        if (!holdStop)
            finish(final.value_or(last));
    }
    void cancel() override {
        cancelled = true;
        interrupted = nullptr;
    }
    void onInterrupted(std::function<void(std::string)> handler) override {
        interrupted = std::move(handler);
    }

    void run() {
        if (auto s = std::exchange(started, nullptr))
            s(std::nullopt);
    }
    void fail(const std::string& message) {
        if (auto s = std::exchange(started, nullptr))
            s(message);
    }
    void hear(const std::string& text) {
        last = text;
        if (update)
            update(text);
    }
    void finish(const std::string& text) {
        if (auto s = std::exchange(stopped, nullptr))
            s(text);
    }
    void lose(const std::string& message) {
        if (auto handler = std::exchange(interrupted, nullptr))
            handler(message);
    }
};

// Hears one more word of `words` per `every` seconds of audio; slow ones sleep per block.
struct ScriptedRecognizer final : Platform::StreamingRecognizer {
    std::vector<std::string> words;
    double every = 0.5;
    std::chrono::milliseconds sleep{0};
    double heard = 0;
    std::size_t said = 0;

    bool feed(const float*, std::size_t count) override {
        if (sleep.count() > 0)
            std::this_thread::sleep_for(sleep);
        heard += double(count) / Platform::StreamingRecognizers::sampleRate;
        const auto due = std::min(words.size(), static_cast<std::size_t>(heard / every));
        if (due == said)
            return false;
        said = due;
        return true;
    }
    std::string transcript() const override {
        std::string text;
        for (std::size_t i = 0; i < said; ++i)
            text += (i ? " " : "") + words[i];
        return text;
    }
    std::string finish() override { return transcript(); }
};

} // namespace VoiceTest
