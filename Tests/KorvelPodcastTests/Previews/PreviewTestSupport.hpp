#pragma once

// What the edit previews' tests share: the null audition device, a measurement held until released, two
// workers kept busy while the session changes, an apply run as a step does, and WAV facts read by python3.

#include "KorvelPodcastTests/Assistant/AssistantFixture.hpp"

#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "Base/Tasks.hpp"
#include "Support/CommandOutput.hpp"

#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace AppTest {

// Auditions play on the null device.
void auditionOnNullDevice(KorvelPodcast::StudioStore& store);

// A measurement held until released: it counts its starts, reports `reports` first (40 ms apart) and then
// waits for the release or its cancellation.
struct HeldWork {
    std::mutex lock;
    std::condition_variable wake;
    bool open = false;
    std::atomic<int> started{0};
    std::vector<double> reports;
    void release() {
        std::lock_guard hold(lock);
        open = true;
        wake.notify_all();
    }
    // On the worker, before the measurement's result.
    void run(const AutopilotCore::PipelineCancellation& cancel, const std::function<void(double)>& progress) {
        ++started;
        for (double r : reports) {
            progress(r);
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        std::unique_lock hold(lock);
        while (!open && !cancel.isCancelled())
            wake.wait_for(hold, std::chrono::milliseconds(5));
        cancel.check();
    }
};

// Keeps two of the pool's workers busy while `hold` is true: a job queued meanwhile waits behind them.
inline void holdWorkers(QThreadPool& pool, std::atomic<bool>& hold) {
    for (int i = 0; i < 2; ++i)
        pool.start([&hold] {
            while (hold)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
}

// After 50 ms, with the store busy, retitles the session to "Während des Schnitts" and lets the workers go.
inline void retitleWhileBusy(KorvelPodcast::StudioStore& store, std::atomic<bool>& hold) {
    QTimer::singleShot(50, [&store, &hold] {
        // Edits wait while the store is busy; a job that ends meanwhile still changes the session.
        EXPECT_TRUE(store.isBusy());
        PodcastCore::Session edited = store.session();
        edited.title = "Während des Schnitts";
        store.setSession(edited);
        hold = false;
    });
}

// Rate, channels, frames and peak (of full scale) of each WAV file, read by python3's wave module.
struct WaveFacts {
    int rate = 0, channels = 0;
    long frames = 0;
    double peak = 0;
};
inline std::vector<WaveFacts> readWaves(const std::vector<std::filesystem::path>& files) {
    std::string command =
        "/usr/bin/python3 -W ignore -c \"import wave,sys,audioop\nfor p in sys.argv[1:]:\n w=wave.open(p); "
        "b=w.readframes(w.getnframes()); print(w.getframerate(), w.getnchannels(), w.getnframes(), "
        "audioop.max(b, w.getsampwidth()) / 2 ** (8 * w.getsampwidth() - 1))\"";
    for (const auto& f : files)
        command += " '" + f.string() + "'";
    std::istringstream lines(TestSupport::commandOutput(command));
    std::vector<WaveFacts> out;
    WaveFacts w;
    while (lines >> w.rate >> w.channels >> w.frames >> w.peak)
        out.push_back(w);
    return out;
}

// Runs an apply as a step does and names its ending: "ok: …", "nothing: …", "notAllowed: …", "failed: …",
// "cancelled" or "error: …".
template <class Start> std::string applied(Start start) {
    auto result = std::make_shared<std::optional<std::string>>();
    auto job = [](Start begin,
                  std::shared_ptr<std::optional<std::string>> out) -> KorvelPodcast::AssistantJob<void> {
        auto applying = begin();
        auto settled = co_await std::move(applying);
        try {
            if (settled.error)
                std::rethrow_exception(settled.error);
            *out = "ok: " + *settled.value;
        } catch (const KorvelPodcast::AssistantNothingToDo& e) {
            *out = std::string("nothing: ") + e.what();
        } catch (const PodcastCore::AssistantError& e) {
            *out = std::string(e.kind == PodcastCore::AssistantError::Kind::notAllowed ? "notAllowed: "
                                                                                       : "failed: ") +
                   e.what();
        } catch (const Base::CancellationError&) {
            *out = "cancelled";
        } catch (const std::exception& e) {
            *out = std::string("error: ") + e.what();
        }
    };
    KorvelPodcast::AssistantAccess::Context grant;
    job(start, result).start(grant);
    EXPECT_TRUE(runUntil([&] { return result->has_value(); }, std::chrono::seconds(60)));
    return result->value_or("");
}

} // namespace AppTest
