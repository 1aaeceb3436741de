// Offline export: renders an arrangement on the calling thread into a new headerless float file.
#include "AudioCore/AudioCore.h"
#include "AudioCore/RendererState.hpp"
#include "PodcastDSP/EngineFiles.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace AudioCore;

namespace {

// Mapped media fault in page by page, which costs more than the mix itself; the export maps the source
// ranges of the coming seconds in one call per clip. Errors only lose the speed-up.
class Prefaulter {
  public:
    void ahead(const ZBRenderer& r, int64_t frame) {
        constexpr int64_t kWindow = 131072;
        if (frame + int64_t(kExportBlock) <= until_) {
            return;
        }
        const int64_t from = std::max(frame, until_);
        const int64_t to = from > kMaxFrame - kWindow ? kMaxFrame : from + kWindow;
        const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
        for (const ZBClip& c : r.currentPlan->clips) {
            const int64_t lo = std::max(from, c.startFrame);
            const int64_t hi = std::min(to, c.startFrame + c.durationFrames);
            if (lo >= hi) {
                continue;
            }
            const int64_t first = c.offsetFrame + (lo - c.startFrame);
            const int64_t last = c.offsetFrame + (hi - c.startFrame);
            const uintptr_t begin = uintptr_t(c.samples + first * int64_t(c.channels)) & ~(page - 1);
            const uintptr_t end =
                (uintptr_t(c.samples + last * int64_t(c.channels)) + page - 1) & ~(page - 1);
            ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_READ);
        }
        until_ = to;
    }

  private:
    int64_t until_ = -1;
};

// Renders one block at a position into `out` in the file layout (mono: the mean of left and right).
void renderInterleaved(ZBRenderer& r, uint32_t channels, int64_t position, uint32_t n, float* out) {
    Scratch& s = *r.scratch;
    render(&r, position, n, s.exportLeft, s.exportRight, false, false);
    if (channels == 1) {
        for (uint32_t i = 0; i < n; ++i) {
            out[i] = (s.exportLeft[i] + s.exportRight[i]) * 0.5f;
        }
    } else {
        for (uint32_t i = 0; i < n; ++i) {
            out[2 * i] = s.exportLeft[i];
            out[2 * i + 1] = s.exportRight[i];
        }
    }
}

// Renders one block at a position and writes it in the file layout; false on a short write.
bool writeBlock(ZBRenderer& r, PodcastDSP::OutputFile& f, uint32_t channels, int64_t position, uint32_t n) {
    renderInterleaved(r, channels, position, n, r.scratch->exportInterleaved);
    return f.write(r.scratch->exportInterleaved, size_t(n) * channels * sizeof(float));
}

// Renders blocks [first, first + count) of the export grid into `into`, interleaved in the file layout.
void renderBlocks(ZBRenderer& r, uint32_t channels, int64_t total, int64_t first, int64_t count, float* into,
                  Prefaulter& prefaulter) {
    for (int64_t b = first; b < first + count; ++b) {
        const int64_t position = b * int64_t(kExportBlock);
        if (position >= total) {
            return;
        }
        prefaulter.ahead(r, position);
        const uint32_t n = uint32_t(std::min<int64_t>(kExportBlock, total - position));
        renderInterleaved(r, channels, position, n, into + (b - first) * int64_t(kExportBlock) * channels);
    }
}

} // namespace

extern "C" {

int32_t ZBExportFloatSideBySide(ZBRenderer* const* renderers, uint32_t count, const char* path,
                                uint32_t channels, int64_t minimumFrames, void* context,
                                ZBExportCancel cancel) {
    return ZBExportFloatSideBySideObserved(renderers, count, path, channels, minimumFrames, context, cancel,
                                           nullptr, nullptr);
}

int32_t ZBExportFloatSideBySideObserved(ZBRenderer* const* renderers, uint32_t count, const char* path,
                                        uint32_t channels, int64_t minimumFrames, void* context,
                                        ZBExportCancel cancel, void* observer, ZBExportWritten written) {
    if (renderers == nullptr || count == 0 || path == nullptr) {
        return ZBRenderExportInvalid;
    }
    for (uint32_t w = 0; w < count; ++w) {
        if (renderers[w] == nullptr) {
            return ZBRenderExportInvalid;
        }
        applyPending(*renderers[w]);
    }
    ZBRenderer& lead = *renderers[0];
    const int64_t end = lead.arrangementEnd.load(std::memory_order_relaxed);
    bool latency = false;
    for (uint32_t w = 0; w < count; ++w) {
        latency = latency || renderers[w]->latency.total != 0 || !renderers[w]->latencyReady;
    }
    // Delay lines carry state from block to block: such a mix is rendered in one pass.
    if (count == 1 || latency) {
        return ZBExportFloatCancellable(&lead, path, channels, minimumFrames, context, cancel);
    }
    if ((channels != 1 && channels != 2) || minimumFrames < 0 || minimumFrames >= (int64_t(1) << 60) ||
        (end == 0 && minimumFrames == 0)) {
        return ZBRenderExportInvalid;
    }
    const int64_t total = std::max(end, minimumFrames);
    PodcastDSP::OutputFile f(path); // removes itself unless committed
    if (!f.isOpen()) {
        return ZBRenderExportFailed;
    }
    // Rounds of `count` shares of 64 blocks, in a ring of three buffers: the workers compute a round while
    // the file and the observer, each on a thread of its own, take the earlier ones in order. Either may
    // fall a round behind the other or the workers without holding them up.
    constexpr int64_t kShare = 64;
    constexpr int64_t kDepth = 3;
    const int64_t blocks = (total + int64_t(kExportBlock) - 1) / int64_t(kExportBlock);
    const int64_t roundBlocks = kShare * int64_t(count);
    const int64_t rounds = (blocks + roundBlocks - 1) / roundBlocks;
    const size_t roundFloats = size_t(roundBlocks) * kExportBlock * channels;
    std::vector<float> buffers[kDepth];
    std::vector<Prefaulter> prefaulters(count);
    try {
        for (auto& buffer : buffers) {
            buffer.resize(roundFloats);
        }
    } catch (const std::bad_alloc&) {
        return ZBExportFloatCancellable(&lead, path, channels, minimumFrames, context, cancel);
    }
    auto compute = [&](int64_t firstBlock, std::vector<float>& into) {
        std::vector<std::thread> threads;
        auto share = [&](uint32_t w) {
            renderBlocks(*renderers[w], channels, total, firstBlock + int64_t(w) * kShare, kShare,
                         into.data() + size_t(w) * kShare * kExportBlock * channels, prefaulters[w]);
        };
        for (uint32_t w = 1; w < count && firstBlock + int64_t(w) * kShare < blocks; ++w) {
            try {
                threads.emplace_back(share, w);
            } catch (...) {
                share(w); // no thread to be had: rendered here
            }
        }
        share(0);
        for (auto& t : threads) {
            t.join();
        }
    };
    auto framesOf = [&](int64_t round) {
        const int64_t first = round * roundBlocks;
        return std::min<int64_t>(roundBlocks * int64_t(kExportBlock), total - first * int64_t(kExportBlock));
    };
    auto store = [&](int64_t round) {
        return f.write(buffers[round % kDepth].data(), size_t(framesOf(round)) * channels * sizeof(float));
    };
    auto see = [&](int64_t round) {
        return written(observer, buffers[round % kDepth].data(), framesOf(round)) != 0;
    };

    std::mutex lock;
    std::condition_variable changed;
    int64_t computed = 0, stored = 0, seen = written != nullptr ? 0 : rounds;
    bool failed = false;
    // Takes the rounds in order as they are computed; `done` counts those taken.
    auto consume = [&](int64_t& done, auto&& take) {
        std::unique_lock<std::mutex> held(lock);
        while (done < rounds) {
            changed.wait(held, [&] { return failed || computed > done; });
            if (failed) {
                return;
            }
            const int64_t round = done;
            held.unlock();
            const bool ok = take(round);
            held.lock();
            if (!ok) {
                failed = true;
            } else {
                ++done;
            }
            changed.notify_all();
        }
    };
    std::thread writer, watcher;
    bool here = false; // no thread to be had: each round is written and seen here once computed
    try {
        writer = std::thread([&] { consume(stored, store); });
        if (written != nullptr) {
            watcher = std::thread([&] { consume(seen, see); });
        }
    } catch (...) {
        {
            const std::lock_guard<std::mutex> held(lock);
            failed = true;
        }
        changed.notify_all();
        here = true;
    }
    if (here) {
        if (writer.joinable()) {
            writer.join();
        }
        for (int64_t round = 0; round < rounds; ++round) {
            if (cancel != nullptr && cancel(context) != 0) {
                return ZBRenderExportFailed;
            }
            compute(round * roundBlocks, buffers[round % kDepth]);
            if (!store(round) || (written != nullptr && !see(round))) {
                return ZBRenderExportFailed;
            }
        }
        return f.commit() ? ZBRenderExportDone : ZBRenderExportFailed;
    }
    bool cancelled = false;
    for (int64_t round = 0; round < rounds; ++round) {
        {
            std::unique_lock<std::mutex> held(lock);
            // The buffer of round - kDepth must have been written and seen.
            changed.wait(held, [&] { return failed || round - std::min(stored, seen) < kDepth; });
            if (failed) {
                break;
            }
        }
        if (cancel != nullptr && cancel(context) != 0) {
            cancelled = true;
            break;
        }
        compute(round * roundBlocks, buffers[round % kDepth]);
        {
            const std::lock_guard<std::mutex> held(lock);
            computed = round + 1;
        }
        changed.notify_all();
    }
    if (cancelled) {
        const std::lock_guard<std::mutex> held(lock);
        failed = true;
    }
    changed.notify_all();
    writer.join();
    if (watcher.joinable()) {
        watcher.join();
    }
    if (failed || stored != rounds || seen != rounds) {
        return ZBRenderExportFailed;
    }
    return f.commit() ? ZBRenderExportDone : ZBRenderExportFailed;
}

int32_t ZBExportFloatWithProgress(ZBRenderer* r, const char* path, uint32_t channels, int64_t minimumFrames,
                                  void* context, ZBExportCancel cancel, ZBExportProgress progress) {
    return ZBExportFloatWithProgressObserved(r, path, channels, minimumFrames, context, cancel, progress,
                                             nullptr, nullptr);
}

int32_t ZBExportFloatWithProgressObserved(ZBRenderer* r, const char* path, uint32_t channels,
                                          int64_t minimumFrames, void* context, ZBExportCancel cancel,
                                          ZBExportProgress progress, void* observer,
                                          ZBExportWritten written) {
    if (r == nullptr || path == nullptr) {
        return ZBRenderExportInvalid;
    }
    applyPending(*r);
    const int64_t end = r->arrangementEnd.load(std::memory_order_relaxed);
    if ((channels != 1 && channels != 2) || minimumFrames < 0 || minimumFrames >= (int64_t(1) << 60) ||
        (end == 0 && minimumFrames == 0)) {
        return ZBRenderExportInvalid;
    }
    const int64_t total = std::max(end, minimumFrames);
    PodcastDSP::OutputFile f(path); // removes itself unless committed
    if (!f.isOpen()) {
        return ZBRenderExportFailed;
    }
    using Clock = std::chrono::steady_clock;
    if (progress != nullptr) {
        progress(context, 0, total);
    }
    auto lastReport = Clock::now();
    if (!primeLatency(*r, 0, context, cancel)) {
        return ZBRenderExportFailed;
    }
    Prefaulter prefaulter;
    const ClipPlan* plan = r->currentPlan;
    for (int64_t position = 0; position < total;) {
        if (cancel != nullptr && cancel(context) != 0) {
            return ZBRenderExportFailed;
        }
        applyPending(*r);
        if (r->currentPlan != plan) {
            prefaulter = Prefaulter();
            plan = r->currentPlan;
        }
        prefaulter.ahead(*r, position + int64_t(r->latency.total));
        const uint32_t n = uint32_t(std::min<int64_t>(kExportBlock, total - position));
        if (!writeBlock(*r, f, channels, position, n) ||
            (written != nullptr && written(observer, r->scratch->exportInterleaved, n) == 0)) {
            return ZBRenderExportFailed;
        }
        position += n;
        if (progress != nullptr) {
            const auto now = Clock::now();
            if (position == total || now - lastReport >= std::chrono::milliseconds(100)) {
                progress(context, position, total);
                lastReport = now;
            }
        }
    }
    return f.commit() ? ZBRenderExportDone : ZBRenderExportFailed;
}

int32_t ZBExportFloatCancellable(ZBRenderer* r, const char* path, uint32_t channels, int64_t minimumFrames,
                                 void* context, ZBExportCancel cancel) {
    return ZBExportFloatWithProgress(r, path, channels, minimumFrames, context, cancel, nullptr);
}

int32_t ZBExportFloatRangeCancellable(ZBRenderer* r, const char* path, uint32_t channels, int64_t startFrame,
                                      int64_t endFrame, void* context, ZBExportCancel cancel) {
    if (r == nullptr || path == nullptr || (channels != 1 && channels != 2) || startFrame < 0 ||
        endFrame <= startFrame || endFrame - startFrame > kMaxRangeFrames ||
        r->totalLatency.load(std::memory_order_relaxed) != 0) {
        return ZBRenderExportInvalid;
    }
    PodcastDSP::OutputFile f(path); // removes itself unless committed
    if (!f.isOpen()) {
        return ZBRenderExportFailed;
    }
    Prefaulter prefaulter;
    const ClipPlan* plan = r->currentPlan;
    for (int64_t position = startFrame; position < endFrame;) {
        if (cancel != nullptr && cancel(context) != 0) {
            return ZBRenderExportFailed;
        }
        applyPending(*r);
        if (r->currentPlan != plan) {
            prefaulter = Prefaulter();
            plan = r->currentPlan;
        }
        prefaulter.ahead(*r, position);
        const uint32_t n = uint32_t(std::min<int64_t>(kExportBlock, endFrame - position));
        if (!writeBlock(*r, f, channels, position, n)) {
            return ZBRenderExportFailed;
        }
        position += n;
    }
    if (!f.sync()) {
        return ZBRenderExportFailed;
    }
    return f.commit() ? ZBRenderExportDone : ZBRenderExportFailed;
}

} // extern "C"
