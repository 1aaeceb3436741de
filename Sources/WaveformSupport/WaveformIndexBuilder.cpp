#include "WaveformSupport/WaveformIndexBuilder.hpp"

#include "Base/FileIO.hpp"
#include "Base/Tasks.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Storage/WorkFiles.hpp"
#include "PodcastDSP/SideBySide.hpp"

#include <fcntl.h>
#include <zlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace WaveformSupport {

namespace fs = std::filesystem;
using PodcastCore::PodcastError;

namespace {

constexpr std::int64_t level0Chunk = 262'144;
constexpr std::int64_t mergeChunk = 8'192;
constexpr std::int64_t maxLevel0Records = 4'194'304;
constexpr std::int64_t maxCoarsestRecords = 1'024;

[[noreturn]] void throwErrno(const std::string& what) {
    throw Base::FileIO::SystemError(errno, what);
}

std::string levelName(std::size_t i) {
    return "level-" + std::to_string(i) + ".peaks";
}

std::int64_t recordCount(std::int64_t frames, std::int64_t bin) {
    return (frames - 1) / bin + 1;
}

// lstat that reports "nothing there" as false and any other failure as an error.
bool lookUp(const fs::path& path, struct ::stat& st) {
    if (::lstat(path.c_str(), &st) == 0)
        return true;
    if (errno == ENOENT)
        return false;
    throwErrno(path.string());
}

// Temporary file and rename, without fsync: the index is a cache that is rebuilt when a crash tears it
// (the level files' CRC-32 in the manifest finds that).
void writeAtomically(const fs::path& path, const std::string& text) {
    const fs::path temporary =
        path.parent_path() / ("." + path.filename().string() + "-" + Base::UUID::random().text());
    {
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            throwErrno(temporary.string());
        File file(fd);
        std::size_t done = 0;
        while (done < text.size()) {
            ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                int saved = errno;
                ::unlink(temporary.c_str());
                throw Base::FileIO::SystemError(saved, temporary.string());
            }
            done += static_cast<std::size_t>(n);
        }
        file.close();
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int saved = errno;
        ::unlink(temporary.c_str());
        throw Base::FileIO::SystemError(saved, path.string());
    }
}

// The CRC-32 of a level file of `count` records, read in pieces.
std::uint32_t levelCRC(const fs::path& path, std::int64_t count) {
    File file = File::openRead(path);
    std::vector<ZBWaveformPeak> records(static_cast<std::size_t>(std::min<std::int64_t>(count, 65'536)));
    std::uint32_t crc = 0;
    for (std::int64_t done = 0; done < count;) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(count - done, 65'536));
        WaveformFiles::readInto(file, records.data(), n * sizeof(ZBWaveformPeak));
        crc = WaveformFiles::crc32(crc, records.data(), n);
        done += static_cast<std::int64_t>(n);
    }
    return crc;
}

// Reads `bytes` at `offset`; media ending before them is incomplete.
void preadInto(int fd, void* destination, std::size_t bytes, std::uint64_t offset) {
    auto* out = static_cast<unsigned char*>(destination);
    for (std::size_t done = 0; done < bytes;) {
        const ssize_t n = ::pread(fd, out + done, bytes - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throwErrno("read");
        if (n == 0)
            throw PodcastError("Wellenformdaten sind unvollständig.");
        done += static_cast<std::size_t>(n);
    }
}

// Writes `bytes` at `offset`.
void pwriteFrom(int fd, const void* source, std::size_t bytes, std::uint64_t offset) {
    const auto* in = static_cast<const unsigned char*>(source);
    for (std::size_t done = 0; done < bytes;) {
        const ssize_t n = ::pwrite(fd, in + done, bytes - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throwErrno("write");
        done += static_cast<std::size_t>(n);
    }
}

// Level 0 of `frames` frames of the media file into `records` and the level file `out`, returning its CRC-32.
// The chunks are many more than the threads (an hour of mono has 660) and each thread takes the next one from a
// shared counter, so a thread that loses its core on a busy machine delays one chunk, not a fixed share of the
// file. Each thread reads through its own descriptor (so that each has its read-ahead), writes each chunk's
// records and takes their CRC, which are joined in file order; up to four threads (reading from the page cache
// is bounded by memory, not cores), one for every four chunks. A cancellation seen by the calling thread, or any thread's failure, stops
// every thread at its next chunk.
std::uint32_t levelZero(const fs::path& media, std::int64_t frames, std::int64_t channels, std::int64_t bin,
                        std::vector<ZBWaveformPeak>& records, int out) {
    const auto count = static_cast<std::int64_t>(records.size());
    // A chunk is read in quarters (a quarter stays in the cache while it is reduced); the chunk is large enough
    // that its write and CRC cost little beside reading it.
    const std::int64_t chunkFrames = std::max(level0Chunk, bin);
    const std::int64_t readFrames = chunkFrames / 4 >= bin ? chunkFrames / 4 : chunkFrames;
    const std::int64_t chunkRecords = chunkFrames / bin;
    const std::int64_t chunks = (count - 1) / chunkRecords + 1;
    const auto threadCount = static_cast<int>(std::clamp<std::int64_t>(
        std::min<std::int64_t>(PodcastDSP::usableCores(), 4), 1, std::max<std::int64_t>(1, chunks / 4)));
    std::atomic<std::int64_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex failureLock;
    std::exception_ptr failure;
    std::vector<std::uint32_t> crcs(static_cast<std::size_t>(chunks));
    auto run = [&](bool caller) {
        try {
            File file = File::openRead(media);
            std::vector<float> samples(static_cast<std::size_t>(readFrames * channels));
            for (;;) {
                if (caller && Base::isTaskCancelled())
                    stop = true;
                const std::int64_t c = next.fetch_add(1, std::memory_order_relaxed);
                if (stop || c >= chunks)
                    return;
                const std::int64_t chunkEnd = std::min(frames, (c + 1) * chunkFrames);
                for (std::int64_t first = c * chunkFrames; first < chunkEnd; first += readFrames) {
                    const std::int64_t n = std::min(chunkEnd - first, readFrames);
                    preadInto(file.fd(), samples.data(), static_cast<std::size_t>(n * channels * 4),
                              static_cast<std::uint64_t>(first * channels * 4));
                    const std::int64_t m = (n - 1) / bin + 1;
                    const uint32_t made = ZBWaveformReduceSamples(
                        samples.data(), static_cast<uint32_t>(n), static_cast<uint32_t>(channels),
                        static_cast<uint32_t>(bin), records.data() + first / bin, static_cast<uint32_t>(m));
                    if (static_cast<std::int64_t>(made) != m)
                        throw PodcastError("Wellenformanalyse fehlgeschlagen.");
                }
                const std::int64_t k = (chunkEnd - c * chunkFrames - 1) / bin + 1;
                ZBWaveformPeak* mine = records.data() + c * chunkRecords;
                crcs[static_cast<std::size_t>(c)] = WaveformFiles::crc32(0, mine, static_cast<std::size_t>(k));
                pwriteFrom(out, mine, static_cast<std::size_t>(k) * sizeof(ZBWaveformPeak),
                           static_cast<std::uint64_t>(c * chunkRecords) * sizeof(ZBWaveformPeak));
            }
        } catch (...) {
            std::lock_guard guard(failureLock);
            if (!failure)
                failure = std::current_exception();
            stop = true;
        }
    };
    std::vector<std::thread> threads;
    for (int t = 1; t < threadCount; ++t) {
        try {
            threads.emplace_back(run, false);
        } catch (...) {
            break; // no thread to be had: the others share the chunks
        }
    }
    run(true);
    for (auto& t : threads)
        t.join();
    Base::checkTaskCancellation();
    if (failure)
        std::rethrow_exception(failure);
    // Every chunk but the last has the same length: one combining operator serves them all.
    const auto full = static_cast<z_off_t>(chunkRecords * static_cast<std::int64_t>(sizeof(ZBWaveformPeak)));
    const uLong op = ::crc32_combine_gen(full);
    uLong crc = crcs[0];
    for (std::int64_t c = 1; c + 1 < chunks; ++c)
        crc = ::crc32_combine_op(crc, crcs[static_cast<std::size_t>(c)], op);
    if (chunks > 1) {
        const std::int64_t last = count - (chunks - 1) * chunkRecords;
        crc = ::crc32_combine(crc, crcs.back(),
                              static_cast<z_off_t>(last * static_cast<std::int64_t>(sizeof(ZBWaveformPeak))));
    }
    return static_cast<std::uint32_t>(crc);
}

// Removes the temporary build folder on every way out of a build.
struct FolderRemover {
    fs::path path;
    ~FolderRemover() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

} // namespace

// ---- tasks ----

PeakIndex IndexBuildTask::wait() const {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return finished_; });
    if (error_)
        std::rethrow_exception(error_);
    return *index_;
}

bool IndexBuildTask::finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

void IndexBuildTask::finish(std::optional<PeakIndex> index, std::exception_ptr error) {
    {
        std::lock_guard lock(mutex_);
        index_ = std::move(index);
        error_ = std::move(error);
        finished_ = true;
    }
    done_.notify_all();
}

// ---- builder ----

WaveformIndexBuilder& WaveformIndexBuilder::shared() {
    static WaveformIndexBuilder instance;
    return instance;
}

WaveformIndexBuilder::~WaveformIndexBuilder() {
    {
        std::lock_guard lock(queueMutex_);
        stopping_ = true;
        for (auto& task : queue_)
            task->cancel();
        if (running_)
            running_->cancel();
    }
    queueChanged_.notify_all();
    if (worker_.joinable())
        worker_.join();
}

std::int64_t WaveformIndexBuilder::indexesWritten() const {
    return written_.load();
}

std::shared_ptr<IndexBuildTask> WaveformIndexBuilder::submit(const DetailedSource& source) {
    auto task = std::make_shared<IndexBuildTask>(source);
    {
        std::lock_guard lock(queueMutex_);
        if (stopping_) {
            task->cancel();
            task->finish(std::nullopt, std::make_exception_ptr(Base::CancellationError()));
            return task;
        }
        queue_.push_back(task);
        if (!worker_.joinable())
            worker_ = std::thread([this] { work(); });
    }
    queueChanged_.notify_one();
    return task;
}

void WaveformIndexBuilder::work() {
    // Index builds are background work: below the threads that draw and play.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
    for (;;) {
        std::shared_ptr<IndexBuildTask> task;
        {
            std::unique_lock lock(queueMutex_);
            queueChanged_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            task = queue_.front();
            queue_.pop_front();
            running_ = task;
        }
        std::optional<PeakIndex> index;
        std::exception_ptr error;
        try {
            Base::TaskScope scope(task->stop_.get_token());
            index = build(task->source());
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(queueMutex_);
            running_.reset();
        }
        task->finish(std::move(index), std::move(error));
    }
}

std::vector<PeakLevel> WaveformIndexBuilder::levelPlan(std::int64_t frames) {
    std::int64_t bin = 128;
    while (recordCount(frames, bin) > maxLevel0Records)
        bin *= 16;
    std::vector<PeakLevel> levels{{levelName(0), bin, recordCount(frames, bin)}};
    while (levels.back().count > maxCoarsestRecords)
        levels.push_back(
            {levelName(levels.size()), levels.back().bin * 16, (levels.back().count - 1) / 16 + 1});
    return levels;
}

PeakIndex WaveformIndexBuilder::load(const fs::path& folder, const DetailedSource& source) {
    struct ::stat st;
    if (::lstat(folder.c_str(), &st) != 0)
        throwErrno(folder.string());
    if (!S_ISDIR(st.st_mode))
        throw PodcastError("Ungültiger Wellenformcache.");

    const fs::path manifestPath = folder / "index.json";
    if (::lstat(manifestPath.c_str(), &st) != 0)
        throwErrno(manifestPath.string());
    if (!S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<std::uint64_t>(st.st_size) > maximumManifestBytes)
        throw PodcastError("Ungültiger Wellenformindex.");
    std::string text;
    {
        File file = File::openRead(manifestPath);
        struct ::stat opened;
        if (::fstat(file.fd(), &opened) != 0)
            throwErrno(manifestPath.string());
        if (opened.st_size < 0 || static_cast<std::uint64_t>(opened.st_size) > maximumManifestBytes)
            throw PodcastError("Ungültiger Wellenformindex.");
        text.resize(static_cast<std::size_t>(opened.st_size));
        if (!text.empty())
            WaveformFiles::readInto(file, text.data(), text.size());
    }
    PeakManifest manifest = PeakManifest::decode(text);

    if (manifest.version != 2 || manifest.frames != source.key.frames ||
        manifest.channels != source.key.channels || manifest.stamp.bytes != source.stamp.bytes ||
        !(manifest.stamp.modified == source.stamp.modified) || manifest.levels.empty() ||
        manifest.levels.size() > 16)
        throw PodcastError("Veralteter Wellenformindex.");

    for (std::size_t i = 0; i < manifest.levels.size(); ++i) {
        const PeakLevel& level = manifest.levels[i];
        const bool binOK = level.bin >= 128 && level.bin <= 4'294'967'295LL &&
                           std::has_single_bit(static_cast<std::uint64_t>(level.bin)) &&
                           (i == 0 || level.bin == manifest.levels[i - 1].bin * 16);
        if (!binOK || level.count != recordCount(manifest.frames, level.bin) || level.file != levelName(i))
            throw PodcastError("Ungültige Wellenformauflösung.");
        const fs::path levelPath = folder / level.file;
        if (::lstat(levelPath.c_str(), &st) != 0)
            throwErrno(levelPath.string());
        if (!S_ISREG(st.st_mode) || static_cast<std::int64_t>(st.st_size) != level.count * 16)
            throw PodcastError("Beschädigter Wellenformindex.");
    }
    // Last, once every file has its size: the contents of a torn write.
    for (const PeakLevel& level : manifest.levels)
        if (levelCRC(folder / level.file, level.count) != level.crc)
            throw PodcastError("Beschädigter Wellenformindex.");
    return PeakIndex{folder, std::move(manifest)};
}

PeakIndex WaveformIndexBuilder::build(const DetailedSource& source) {
    std::lock_guard serial(buildMutex_);
    Base::checkTaskCancellation();

    const fs::path waveforms = waveformsFolder(source.key.root);
    struct ::stat st;
    if (lookUp(waveforms, st)) {
        if (!S_ISDIR(st.st_mode))
            throw PodcastError("Ungültiger Wellenformcache.");
    } else {
        fs::create_directories(waveforms);
    }

    const fs::path destination = waveforms / indexFolderName(source.key.id);
    try {
        return load(destination, source);
    } catch (const Base::CancellationError&) {
        throw;
    } catch (...) {
        // Missing, stale or damaged: build it anew.
    }

    // Locked while it is built: a sweep (this or another studio's) removes it only after a kill.
    const auto held = [&] {
        try {
            return PodcastCore::WorkFiles::Held::folder(waveforms.string(), ".building-");
        } catch (const std::system_error& error) {
            throw Base::FileIO::SystemError(error.code().value(), (waveforms / ".building-").string());
        }
    }();
    const fs::path temporary = held.path();
    FolderRemover remover{temporary};

    const std::int64_t frames = source.key.frames;
    const std::int64_t channels = source.key.channels;
    const std::vector<PeakLevel> plan = levelPlan(frames);
    const std::int64_t bin = plan[0].bin;
    std::vector<PeakLevel> levels{plan[0]};

    // Level 0 in memory (at most 64 MB), read and reduced by a few threads sharing its chunks; the coarser
    // levels are merged from it without reading it back.
    std::vector<ZBWaveformPeak> records(static_cast<std::size_t>(plan[0].count));
    {
        File out = WaveformFiles::create(temporary / levels[0].file);
        levels[0].crc =
            levelZero(source.key.root / "Media" / source.key.filename, frames, channels, bin, records, out.fd());
        out.close();
    }

    while (levels.back().count > maxCoarsestRecords) {
        Base::checkTaskCancellation();
        const PeakLevel previous = levels.back();
        PeakLevel next{levelName(levels.size()), previous.bin * 16, (previous.count - 1) / 16 + 1};
        std::vector<ZBWaveformPeak> coarser;
        coarser.reserve(static_cast<std::size_t>(next.count));
        for (std::int64_t done = 0; done < previous.count;) {
            const std::int64_t m = std::min(previous.count - done, mergeChunk);
            const auto from = records.begin() + static_cast<std::ptrdiff_t>(done);
            const auto merged = WaveformFiles::merge(std::vector<ZBWaveformPeak>(from, from + m), 16);
            coarser.insert(coarser.end(), merged.begin(), merged.end());
            done += m;
        }
        File out = WaveformFiles::create(temporary / next.file);
        next.crc = WaveformFiles::crc32(0, coarser.data(), coarser.size());
        WaveformFiles::write(coarser.data(), coarser.size(), out);
        out.close();
        records = std::move(coarser);
        levels.push_back(next);
    }

    PeakManifest manifest{2, frames, channels, source.stamp, levels};
    writeAtomically(temporary / "index.json", manifest.encode());
    Base::checkTaskCancellation();

    if (lookUp(destination, st))
        fs::remove_all(destination); // a link in its place is removed, never followed
    if (::rename(temporary.c_str(), destination.c_str()) != 0)
        throwErrno(destination.string());
    ++written_;
    return PeakIndex{destination, std::move(manifest)};
}

} // namespace WaveformSupport
