// Offline export: renders an arrangement on the calling thread into a new headerless float file.
#include "AudioCore/AudioCore.h"
#include "AudioCore/RendererState.hpp"
#include "PodcastDSP/EngineFiles.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <utility>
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
            if (c.samples == nullptr || c.read != nullptr) {
                continue; // read into a window, not mapped
            }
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

// Memory mapped on its own rather than taken from the allocator: filled on the export's workers, the
// allocator would give each worker's thread an arena of its own (tens of megabytes mapped each).
class MappedFloats {
  public:
    MappedFloats() = default;
    MappedFloats(const MappedFloats&) = delete;
    MappedFloats& operator=(const MappedFloats&) = delete;
    MappedFloats(MappedFloats&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}
    MappedFloats& operator=(MappedFloats&& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(bytes_, other.bytes_);
        return *this;
    }
    ~MappedFloats() { release(); }

    // Room for `count` floats (what it held before is lost when it grows); null when none is to be had.
    float* fit(size_t count) noexcept {
        const size_t bytes = count * sizeof(float);
        if (bytes <= bytes_) {
            return data_;
        }
        release();
        void* at = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED) {
            return nullptr;
        }
        data_ = static_cast<float*>(at);
        bytes_ = bytes;
        return data_;
    }
    void release() noexcept {
        if (data_ != nullptr) {
            ::munmap(data_, bytes_);
        }
        data_ = nullptr;
        bytes_ = 0;
    }

  private:
    float* data_ = nullptr;
    size_t bytes_ = 0;
};

// Gives the clips read through their readers the source frames of a stretch of the timeline before it is
// rendered: the renderer reads such a window as it reads a whole source, so no source is held whole. Used
// by one thread with one renderer; a plan handed over meanwhile is read anew. `adopt` on the calling
// thread, before a worker takes it, so that the worker allocates nothing.
class SourceWindows {
  public:
    SourceWindows() = default;
    SourceWindows(const SourceWindows&) = delete;
    SourceWindows& operator=(const SourceWindows&) = delete;
    SourceWindows(SourceWindows&& other) noexcept { *this = std::move(other); }
    SourceWindows& operator=(SourceWindows&& other) noexcept {
        std::swap(renderer_, other.renderer_);
        std::swap(plan_, other.plan_);
        std::swap(from_, other.from_);
        std::swap(to_, other.to_);
        buffers_.swap(other.buffers_);
        return *this;
    }
    ~SourceWindows() { forget(); }

    // Takes the renderer's current plan; false when its buffers cannot be had.
    bool adopt(ZBRenderer& r) noexcept {
        // The plan before was handed over and may be gone: nothing of it is touched again.
        renderer_ = &r;
        plan_ = r.currentPlan;
        from_ = 0;
        to_ = -1;
        try {
            buffers_.clear();
            buffers_.resize(plan_ == nullptr ? 0 : plan_->clips.size());
        } catch (const std::bad_alloc&) {
            plan_ = nullptr;
            return false;
        }
        return true;
    }

    // Makes timeline frames [from, to) readable, reading at least `ahead` frames from `from` on when it
    // reads; false when a reader fails or its buffer cannot be had.
    bool cover(ZBRenderer& r, int64_t from, int64_t to, int64_t ahead = 0) noexcept {
        ClipPlan* plan = r.currentPlan;
        if (plan == nullptr || !plan->windowed || from >= to) {
            return true;
        }
        if (plan == plan_ && from >= from_ && to <= to_) {
            return true;
        }
        if (plan != plan_ && !adopt(r)) {
            return false;
        }
        to = std::max(to, from > kMaxFrame - ahead ? kMaxFrame : from + ahead);
        from_ = 0;
        to_ = -1;
        for (size_t i = 0; i < plan->clips.size(); ++i) {
            ZBClip& c = plan->clips[i];
            if (c.read == nullptr) {
                continue;
            }
            c.samples = nullptr;
            const int64_t lo = std::max(from, c.startFrame);
            const int64_t hi = std::min(to, c.startFrame + c.durationFrames);
            if (lo >= hi) {
                buffers_[i].release();
                continue;
            }
            const int64_t first = c.offsetFrame + (lo - c.startFrame);
            float* window = buffers_[i].fit(size_t(hi - lo) * c.channels);
            if (window == nullptr || c.read(c.readContext, uint64_t(first), uint64_t(hi - lo), window) == 0) {
                return false;
            }
            c.samples = window;
            plan->base[i] = first;
        }
        from_ = from;
        to_ = to;
        return true;
    }

  private:
    // No clip keeps a pointer into the buffers once they go.
    void forget() noexcept {
        if (renderer_ == nullptr || renderer_->currentPlan != plan_) {
            return;
        }
        for (ZBClip& c : plan_->clips) {
            if (c.read != nullptr) {
                c.samples = nullptr;
            }
        }
    }

    ZBRenderer* renderer_ = nullptr;
    ClipPlan* plan_ = nullptr;
    int64_t from_ = 0;
    int64_t to_ = -1;
    std::vector<MappedFloats> buffers_;
};

// A stretch of the single-pass exports: 64 blocks, as a worker's share of a round.
constexpr int64_t kStretch = 64 * int64_t(kExportBlock);

// Leaves the file's failure with the renderer for ZBRendererExportFileError when an export returns.
class FileErrorNote {
  public:
    FileErrorNote(ZBRenderer& r, const PodcastDSP::OutputFile& f) : r_(r), f_(f) {}
    FileErrorNote(const FileErrorNote&) = delete;
    FileErrorNote& operator=(const FileErrorNote&) = delete;
    ~FileErrorNote() { r_.exportFileError = f_.error(); }

  private:
    ZBRenderer& r_;
    const PodcastDSP::OutputFile& f_;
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

// Blocks per chunk of the side-by-side export, and per window of a chunk's sources: a chunk's output
// (512 KiB in stereo) and a window of eight tracks' sources stay in a core's cache from the read to the
// write, so neither goes through memory twice.
constexpr int64_t kChunkBlocks = 16;
constexpr int64_t kWindowBlocks = 4;
// Chunks in the ring per worker: the writer and the observer may fall that far behind.
constexpr int64_t kSlotsPerWorker = 4;

// Renders blocks [first, first + count) of the export grid into `into`, interleaved in the file layout,
// reading the sources a window at a time; false when a source could not be read.
bool renderBlocks(ZBRenderer& r, uint32_t channels, int64_t total, int64_t first, int64_t count, float* into,
                  Prefaulter& prefaulter, SourceWindows& windows) {
    for (int64_t b = first; b < first + count; ++b) {
        const int64_t position = b * int64_t(kExportBlock);
        if (position >= total) {
            return true;
        }
        if ((b - first) % kWindowBlocks == 0 &&
            !windows.cover(r, position, std::min(total, position + kWindowBlocks * int64_t(kExportBlock)))) {
            return false;
        }
        prefaulter.ahead(r, position);
        const uint32_t n = uint32_t(std::min<int64_t>(kExportBlock, total - position));
        renderInterleaved(r, channels, position, n, into + (b - first) * int64_t(kExportBlock) * channels);
    }
    return true;
}

// The whole mix rendered side by side: each worker takes the next chunk, renders it into a slot of a ring
// and, if every earlier chunk is in the file, writes it and the finished ones after it in order with one
// large write each, so the file grows sequentially and its new pages are zeroed once, where a mapping's
// were zeroed twice before the mix was stored into them. A slot is filled again once its chunk is in the
// file and the observer, on the calling thread, has seen it. The calling thread hands out the chunks a
// round (`count` chunks) at a time, each round after one poll of the token.
int32_t exportChunks(ZBRenderer* const* renderers, uint32_t count, PodcastDSP::OutputFile& f,
                     const char* path, uint32_t channels, int64_t total, int64_t minimumFrames, bool reserved,
                     void* context, ZBExportCancel cancel, void* observer, ZBExportWritten written) {
    const int64_t chunkFrames = kChunkBlocks * int64_t(kExportBlock);
    const int64_t chunks = (total + chunkFrames - 1) / chunkFrames;
    const int64_t slots = kSlotsPerWorker * int64_t(count);
    const size_t slotFloats = size_t(chunkFrames) * channels;
    const uint64_t frameBytes = uint64_t(channels) * sizeof(float);
    auto framesOf = [&](int64_t chunk) {
        return std::min(total, (chunk + 1) * chunkFrames) - chunk * chunkFrames;
    };

    MappedFloats ring;
    std::vector<int64_t> rendered; // the chunk each slot holds once rendered, -1 while none
    std::vector<Prefaulter> prefaulters;
    std::vector<SourceWindows> sources;
    float* const buffers = ring.fit(size_t(slots) * slotFloats);
    try {
        if (buffers == nullptr) {
            throw std::bad_alloc();
        }
        rendered.resize(size_t(slots), -1);
        prefaulters.resize(count);
        sources.resize(count);
        for (uint32_t w = 0; w < count; ++w) {
            if (!sources[w].adopt(*renderers[w])) {
                throw std::bad_alloc();
            }
        }
    } catch (const std::bad_alloc&) {
        f.discard();
        return ZBExportFloatWithProgressObserved(renderers[0], path, channels, minimumFrames, context, cancel,
                                                 nullptr, observer, written);
    }
    auto slotOf = [&](int64_t chunk) { return buffers + size_t(chunk % slots) * slotFloats; };
    // Into the file in order: at its place in the reserved file, else appended.
    auto store = [&](int64_t chunk) {
        const size_t bytes = size_t(uint64_t(framesOf(chunk)) * frameBytes);
        return reserved ? f.writeAt(uint64_t(chunk * chunkFrames) * frameBytes, slotOf(chunk), bytes)
                        : f.write(slotOf(chunk), bytes);
    };

    std::mutex lock;
    std::condition_variable changed;
    int64_t next = 0, released = 0, stored = 0, seen = written != nullptr ? 0 : chunks;
    bool writing = false, failed = false;
    auto work = [&](uint32_t w) {
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            changed.wait(held, [&] {
                return failed || next >= chunks || (next < released && next < std::min(stored, seen) + slots);
            });
            if (failed || next >= chunks) {
                return;
            }
            const int64_t chunk = next++;
            held.unlock();
            bool ok = renderBlocks(*renderers[w], channels, total, chunk * kChunkBlocks, kChunkBlocks,
                                   slotOf(chunk), prefaulters[w], sources[w]);
            held.lock();
            if (!ok) {
                failed = true;
                changed.notify_all();
                return;
            }
            rendered[size_t(chunk % slots)] = chunk;
            // One writer at a time, in order: whoever finds the next chunk of the file rendered.
            if (writing) {
                continue;
            }
            writing = true;
            while (ok && !failed && stored < chunks && rendered[size_t(stored % slots)] == stored) {
                const int64_t at = stored;
                held.unlock();
                ok = store(at);
                held.lock();
                if (ok) {
                    ++stored;
                    changed.notify_all();
                }
            }
            writing = false;
            if (!ok) {
                failed = true;
                changed.notify_all();
                return;
            }
        }
    };
    std::vector<std::thread> threads;
    for (uint32_t w = 0; w < count; ++w) {
        try {
            threads.emplace_back(work, w);
        } catch (...) {
            break; // the workers started share all chunks
        }
    }
    if (threads.empty()) {
        f.discard();
        return ZBExportFloatWithProgressObserved(renderers[0], path, channels, minimumFrames, context, cancel,
                                                 nullptr, observer, written);
    }
    {
        std::unique_lock<std::mutex> held(lock);
        while (!failed && (stored < chunks || seen < chunks)) {
            // Rounds handed out while the ring has room for them, each after a poll of the token.
            while (released < chunks && released < std::min(stored, seen) + slots) {
                held.unlock();
                const bool stop = cancel != nullptr && cancel(context) != 0;
                held.lock();
                if (stop) {
                    failed = true;
                    break;
                }
                released = std::min(chunks, released + int64_t(count));
                changed.notify_all();
            }
            if (failed) {
                break;
            }
            if (seen < stored) {
                const int64_t chunk = seen;
                held.unlock();
                const bool ok = written(observer, slotOf(chunk), framesOf(chunk)) != 0;
                held.lock();
                if (!ok) {
                    failed = true;
                    break;
                }
                ++seen;
                changed.notify_all();
                continue;
            }
            changed.wait(held, [&] {
                return failed || seen < stored || (stored == chunks && seen == chunks) ||
                       (released < chunks && released < std::min(stored, seen) + slots);
            });
        }
        changed.notify_all();
    }
    for (auto& t : threads) {
        t.join();
    }
    if (failed || stored != chunks || seen != chunks) {
        return ZBRenderExportFailed;
    }
    return f.commit() ? ZBRenderExportDone : ZBRenderExportFailed;
}

} // namespace

extern "C" {

int32_t ZBRendererExportFileError(ZBRenderer* r) {
    return r == nullptr ? 0 : r->exportFileError;
}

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
    const FileErrorNote note(lead, f);
    if (!f.isOpen()) {
        return ZBRenderExportFailed;
    }
    // Reserved first, so that a disk too small fails the export before anything is rendered.
    bool reserved = false;
    switch (f.reserve(uint64_t(total) * channels * sizeof(float))) {
    case PodcastDSP::OutputFile::Mapping::mapped:
        reserved = true;
        break;
    case PodcastDSP::OutputFile::Mapping::failed:
        return ZBRenderExportFailed;
    case PodcastDSP::OutputFile::Mapping::unsupported:
        break;
    }
    return exportChunks(renderers, count, f, path, channels, total, minimumFrames, reserved, context, cancel,
                        observer, written);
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
    if (r == nullptr || (path == nullptr && written == nullptr)) {
        return ZBRenderExportInvalid;
    }
    applyPending(*r);
    const int64_t end = r->arrangementEnd.load(std::memory_order_relaxed);
    if ((channels != 1 && channels != 2) || minimumFrames < 0 || minimumFrames >= (int64_t(1) << 60) ||
        (end == 0 && minimumFrames == 0)) {
        return ZBRenderExportInvalid;
    }
    const int64_t total = std::max(end, minimumFrames);
    // Without a path the blocks go to the observer alone (an encoder that needs no mix on disk).
    std::optional<PodcastDSP::OutputFile> f;
    std::optional<FileErrorNote> note;
    if (path != nullptr) {
        f.emplace(path); // removes itself unless committed
        note.emplace(*r, *f);
        if (!f->isOpen()) {
            return ZBRenderExportFailed;
        }
    }
    using Clock = std::chrono::steady_clock;
    if (progress != nullptr) {
        progress(context, 0, total);
    }
    auto lastReport = Clock::now();
    SourceWindows windows;
    if (!windows.cover(*r, 0, int64_t(r->latency.total), kStretch) || !primeLatency(*r, 0, context, cancel)) {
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
        if (!windows.cover(*r, position, position + n + int64_t(r->latency.total), kStretch)) {
            return ZBRenderExportFailed;
        }
        if (f) {
            if (!writeBlock(*r, *f, channels, position, n)) {
                return ZBRenderExportFailed;
            }
        } else {
            renderInterleaved(*r, channels, position, n, r->scratch->exportInterleaved);
        }
        if (written != nullptr && written(observer, r->scratch->exportInterleaved, n) == 0) {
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
    return !f || f->commit() ? ZBRenderExportDone : ZBRenderExportFailed;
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
    const FileErrorNote note(*r, f);
    if (!f.isOpen()) {
        return ZBRenderExportFailed;
    }
    Prefaulter prefaulter;
    SourceWindows windows;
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
        if (!windows.cover(*r, position, position + n, kStretch) ||
            !writeBlock(*r, f, channels, position, n)) {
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
