// Offline export: renders an arrangement on the calling thread into a new headerless float file.
#include "AudioCore/AudioCore.h"
#include "AudioCore/RendererState.hpp"
#include "PodcastDSP/EngineFiles.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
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

// Renders blocks [first, first + count) of the export grid into `into`, interleaved in the file layout;
// false when a source could not be read.
bool renderBlocks(ZBRenderer& r, uint32_t channels, int64_t total, int64_t first, int64_t count, float* into,
                  Prefaulter& prefaulter, SourceWindows& windows) {
    const int64_t from = first * int64_t(kExportBlock);
    if (!windows.cover(r, from, std::min(total, from + count * int64_t(kExportBlock)))) {
        return false;
    }
    for (int64_t b = first; b < first + count; ++b) {
        const int64_t position = b * int64_t(kExportBlock);
        if (position >= total) {
            return true;
        }
        prefaulter.ahead(r, position);
        const uint32_t n = uint32_t(std::min<int64_t>(kExportBlock, total - position));
        renderInterleaved(r, channels, position, n, into + (b - first) * int64_t(kExportBlock) * channels);
    }
    return true;
}

// A file system that cannot reserve and map the file: rounds of `count` shares of 64 blocks, in a ring of
// three buffers: the workers compute a round while the file and the observer, each on a thread of its own,
// take the earlier ones in order. Either may fall a round behind the other or the workers without holding
// them up.
int32_t exportThroughWriter(ZBRenderer* const* renderers, uint32_t count, PodcastDSP::OutputFile& f,
                            const char* path, uint32_t channels, int64_t total, int64_t minimumFrames,
                            void* context, ZBExportCancel cancel, void* observer, ZBExportWritten written) {
    constexpr int64_t kShare = 64;
    constexpr int64_t kDepth = 3;
    const int64_t blocks = (total + int64_t(kExportBlock) - 1) / int64_t(kExportBlock);
    const int64_t roundBlocks = kShare * int64_t(count);
    const int64_t rounds = (blocks + roundBlocks - 1) / roundBlocks;
    const size_t roundFloats = size_t(roundBlocks) * kExportBlock * channels;
    std::vector<float> buffers[kDepth];
    std::vector<Prefaulter> prefaulters(count);
    std::vector<SourceWindows> windows;
    std::vector<char> read(count, 1);
    try {
        for (auto& buffer : buffers) {
            buffer.resize(roundFloats);
        }
        windows.resize(count);
        for (uint32_t w = 0; w < count; ++w) {
            if (!windows[w].adopt(*renderers[w])) {
                throw std::bad_alloc();
            }
        }
    } catch (const std::bad_alloc&) {
        f.discard();
        return ZBExportFloatWithProgressObserved(renderers[0], path, channels, minimumFrames, context, cancel,
                                                 nullptr, observer, written);
    }
    // False when a source could not be read.
    auto compute = [&](int64_t firstBlock, std::vector<float>& into) {
        std::vector<std::thread> threads;
        auto share = [&](uint32_t w) {
            read[w] = renderBlocks(*renderers[w], channels, total, firstBlock + int64_t(w) * kShare, kShare,
                                   into.data() + size_t(w) * kShare * kExportBlock * channels, prefaulters[w],
                                   windows[w]);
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
        return std::find(read.begin(), read.end(), 0) == read.end();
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
            if (!compute(round * roundBlocks, buffers[round % kDepth]) || !store(round) ||
                (written != nullptr && !see(round))) {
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
        if (!compute(round * roundBlocks, buffers[round % kDepth])) {
            cancelled = true; // fails the export as a stop does
            break;
        }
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

// Faults in the pages of a stretch of the mapped output before it is rendered into, so that a page the
// system cannot give fails the export instead of raising a signal in the store.
bool populate(float* from, size_t bytes) {
    const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t begin = uintptr_t(from) & ~(page - 1);
    const uintptr_t end = (uintptr_t(from) + bytes + page - 1) & ~(page - 1);
    for (;;) {
        if (::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE) == 0) {
            return true;
        }
        if (errno != EINTR && errno != EAGAIN) {
            return errno == EINVAL; // a kernel without it: the stores fault the pages in
        }
    }
}

// The file reserved and mapped a round at a time: each worker takes the next free chunk of 64 blocks and
// renders it straight into the file's pages: no thread copies the mix into the page cache, the pages are
// faulted in by every worker at once, and a worker held up holds up no other. Chunks are handed out a round
// (`count` chunks) at a time, each round after one poll of the token, at most three rounds beyond the first
// unfinished one; the calling thread maps each round's stretch of the file as it hands it out, shows the
// finished rounds to the observer in order and unmaps them, so that at most four rounds are ever mapped
// however long the mix.
int32_t exportMapped(ZBRenderer* const* renderers, uint32_t count, PodcastDSP::OutputFile& f,
                     const char* path, uint32_t channels, int64_t total, int64_t minimumFrames, void* context,
                     ZBExportCancel cancel, void* observer, ZBExportWritten written) {
    constexpr int64_t kShare = 64;
    constexpr int64_t kAhead = 3;
    const int64_t chunkFrames = kShare * int64_t(kExportBlock);
    const int64_t chunks = (total + chunkFrames - 1) / chunkFrames;
    const int64_t rounds = (chunks + int64_t(count) - 1) / int64_t(count);
    const uint64_t frameBytes = uint64_t(channels) * sizeof(float);
    auto firstFrame = [&](int64_t chunk) { return chunk * chunkFrames; };
    auto chunkEnd = [&](int64_t chunk) { return std::min(total, firstFrame(chunk + 1)); };
    // A round's stretch of the file: a chunk is a whole number of pages (64 blocks of 4,096 frames).
    auto roundFrom = [&](int64_t round) { return firstFrame(round * int64_t(count)); };
    auto roundBytes = [&](int64_t round) {
        const int64_t last = std::min(chunks, (round + 1) * int64_t(count)) - 1;
        return size_t(uint64_t(chunkEnd(last) - roundFrom(round)) * frameBytes);
    };

    std::mutex lock;
    std::condition_variable changed;
    std::vector<int64_t> unfinished; // chunks of each round still being rendered
    std::vector<float*> windows;     // each round's mapping while it is handed out and not yet seen
    std::vector<Prefaulter> prefaulters;
    std::vector<SourceWindows> sources;
    try {
        unfinished.resize(size_t(rounds));
        windows.resize(size_t(rounds), nullptr);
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
    for (int64_t r = 0; r < rounds; ++r) {
        unfinished[size_t(r)] = std::min<int64_t>(count, chunks - r * int64_t(count));
    }
    int64_t next = 0, released = 0, finished = 0;
    bool failed = false;
    auto work = [&](uint32_t w) {
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            changed.wait(held, [&] { return failed || next >= chunks || next < released; });
            if (failed || next >= chunks) {
                return;
            }
            const int64_t chunk = next++;
            const int64_t round = chunk / int64_t(count);
            float* into = windows[size_t(round)] + uint64_t(firstFrame(chunk) - roundFrom(round)) * channels;
            held.unlock();
            const bool ok = populate(into, uint64_t(chunkEnd(chunk) - firstFrame(chunk)) * frameBytes) &&
                            renderBlocks(*renderers[w], channels, total, chunk * kShare, kShare, into,
                                         prefaulters[w], sources[w]);
            held.lock();
            if (!ok) {
                failed = true;
                changed.notify_all();
                return;
            }
            if (--unfinished[size_t(chunk / count)] == 0) {
                changed.notify_all();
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

    int64_t polled = 0;
    {
        std::unique_lock<std::mutex> held(lock);
        while (!failed) {
            // Rounds handed out ahead, each after a poll of the token.
            while (polled < rounds && polled < finished + kAhead) {
                held.unlock();
                const bool stop = cancel != nullptr && cancel(context) != 0;
                const uint64_t at = uint64_t(roundFrom(polled)) * frameBytes;
                unsigned char* window = stop ? nullptr : f.mapWindow(at, roundBytes(polled));
                held.lock();
                if (stop || window == nullptr) {
                    failed = true;
                    break;
                }
                windows[size_t(polled)] = reinterpret_cast<float*>(window);
                ++polled;
                released = std::min(chunks, polled * int64_t(count));
                changed.notify_all();
            }
            if (failed || finished == rounds) {
                break;
            }
            changed.wait(held, [&] { return failed || unfinished[size_t(finished)] == 0; });
            if (failed) {
                break;
            }
            const int64_t round = finished++;
            held.unlock();
            const int64_t from = round * int64_t(count) * chunkFrames;
            const int64_t frames = std::min(total, from + int64_t(count) * chunkFrames) - from;
            float* const window = windows[size_t(round)];
            const bool ok = written == nullptr || written(observer, window, frames) != 0;
            PodcastDSP::OutputFile::unmapWindow(reinterpret_cast<unsigned char*>(window), roundBytes(round));
            held.lock();
            windows[size_t(round)] = nullptr;
            if (!ok) {
                failed = true;
            }
        }
        changed.notify_all();
    }
    for (auto& t : threads) {
        t.join();
    }
    for (int64_t round = 0; round < rounds; ++round) {
        PodcastDSP::OutputFile::unmapWindow(reinterpret_cast<unsigned char*>(windows[size_t(round)]),
                                            roundBytes(round));
    }
    if (failed) {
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
    switch (f.reserve(uint64_t(total) * channels * sizeof(float))) {
    case PodcastDSP::OutputFile::Mapping::mapped:
        return exportMapped(renderers, count, f, path, channels, total, minimumFrames, context, cancel,
                            observer, written);
    case PodcastDSP::OutputFile::Mapping::failed:
        return ZBRenderExportFailed;
    case PodcastDSP::OutputFile::Mapping::unsupported:
        break;
    }
    return exportThroughWriter(renderers, count, f, path, channels, total, minimumFrames, context, cancel,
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
