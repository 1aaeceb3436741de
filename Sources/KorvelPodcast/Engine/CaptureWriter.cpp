/*
 * Moves recorded audio from a ring buffer into one raw file for each take, keeps the recording's
 * journal, and reports waveforms and levels on the way. Three serial threads share the work: the
 * first drains the ring on a timer and collects batches, the second appends them to the files, the
 * third syncs the files, so a slow disk does not hold up the draining. The file and sync threads
 * report failure through atomic flags, which the next drain or the finish turns into the writer's
 * failure and an abort of the ring. Finishing drains the rest, waits for both file threads, and
 * only then closes the files and saves the journal.
 */
#include "KorvelPodcast/Engine/CaptureWriter.hpp"

#include "Base/FileIO.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <future>
#include <limits>
#include <mutex>
#include <thread>

namespace KorvelPodcast {

using PodcastCore::PodcastError;
using PodcastCore::RecordedTakeSource;
using PodcastCore::RecordingPhase;
namespace Archive = PodcastCore::RecordingArchive;

// A monotonic clock: setting the system time does not disturb the intervals measured with it.
double systemUptime() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// ---- serial queue ----

class SerialQueue {
  public:
    // The thread holds a reference to the state, not to the queue, so after a detach it can go on
    // using the state when the queue is gone.
    SerialQueue() : state_(std::make_shared<State>()) {
        state_->thread = std::thread([state = state_] { run(*state); });
    }
    ~SerialQueue() { shutdown(); }

    void async(std::function<void()> work) {
        {
            std::lock_guard lock(state_->mutex);
            state_->work.push_back(std::move(work));
        }
        state_->wake.notify_all();
    }
    // First firing now, then every period.
    void setTimer(std::function<void()> tick, std::chrono::milliseconds period) {
        {
            std::lock_guard lock(state_->mutex);
            state_->tick = std::move(tick);
            state_->period = period;
            state_->next = std::chrono::steady_clock::now();
        }
        state_->wake.notify_all();
    }
    void cancelTimer() {
        // Declared before the lock and so destroyed after it: what the callback captured is
        // released with the mutex free, and a destructor that calls the queue cannot deadlock. A
        // tick that is already running is not waited for.
        std::function<void()> dropped;
        std::lock_guard lock(state_->mutex);
        dropped = std::move(state_->tick);
        state_->tick = nullptr;
    }
    // Ends the thread after its current work; pending work is dropped. From the queue's own thread the
    // thread is left to end by itself.
    void shutdown() {
        // As in cancelTimer, the dropped work is destroyed only after the mutex is released, since
        // it may hold the last reference to its owner.
        std::deque<std::function<void()>> dropped;
        std::function<void()> tick;
        {
            std::lock_guard lock(state_->mutex);
            state_->quit = true;
            dropped.swap(state_->work);
            tick = std::move(state_->tick);
            state_->tick = nullptr;
        }
        state_->wake.notify_all();
        // Makes a second call harmless: after the first one the thread has been joined or
        // detached.
        if (!state_->thread.joinable())
            return;
        // Happens when a work item drops the last reference to the writer, whose destructor then
        // runs on this thread. A thread cannot join itself.
        if (state_->thread.get_id() == std::this_thread::get_id())
            state_->thread.detach();
        else
            state_->thread.join();
    }

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> work;
        std::function<void()> tick;
        std::chrono::milliseconds period{20};
        std::chrono::steady_clock::time_point next;
        bool quit = false;
        std::thread thread;
    };

    static void run(State& s) {
        // The lock is held except while a callback runs, so callbacks may queue work or change the
        // timer. Queued work goes before the timer: a due tick waits until the queue is empty.
        std::unique_lock lock(s.mutex);
        while (!s.quit) {
            if (!s.work.empty()) {
                auto work = std::move(s.work.front());
                s.work.pop_front();
                lock.unlock();
                work();
                work = nullptr; // may release the writer, which shuts this queue down
                lock.lock();
                continue;
            }
            if (s.tick) {
                const auto now = std::chrono::steady_clock::now();
                if (now >= s.next) {
                    // A late tick does not fire twice to catch up.
                    s.next = std::max(s.next + s.period, now);
                    // A copy, because cancelTimer or setTimer may replace the original while the
                    // lock is open.
                    auto tick = s.tick;
                    lock.unlock();
                    tick();
                    tick = nullptr;
                    lock.lock();
                    continue;
                }
                // New work, another timer or a shutdown wakes the thread early; the loop then
                // looks at everything again.
                s.wake.wait_until(lock, s.next);
            } else {
                s.wake.wait(lock);
            }
        }
    }

    std::shared_ptr<State> state_;
};

// ---- owners ----

RawTakeFile::RawTakeFile(const std::string& url, std::int64_t channels) {
    // Any other channel count leaves the handle null and ends in the same error as a file that
    // cannot be created.
    if (channels == 1 || channels == 2)
        handle_ = ZBRawCaptureFileCreate(url.c_str(), static_cast<std::uint32_t>(channels),
                                         CaptureWriter::drainFrames);
    if (handle_ == nullptr)
        throw PodcastError("Aufnahmedatei kann nicht erstellt werden: " + Base::FileIO::lastComponent(url));
}

RawTakeFile::~RawTakeFile() {
    // The handle is not null here, since the constructor throws otherwise and the destructor then
    // does not run.
    ZBRawCaptureFileDestroy(handle_);
}

CaptureRing::CaptureRing(const std::vector<std::uint32_t>& map, std::uint32_t capacity,
                         std::uint32_t sampleRate)
    : capacity_(capacity) {
    handle_ =
        ZBCaptureCreateWithRate(map.data(), static_cast<std::uint32_t>(map.size()), capacity, sampleRate);
    if (handle_ == nullptr)
        throw PodcastError("Aufnahmepuffer kann nicht erstellt werden.");
}

CaptureRing::~CaptureRing() {
    ZBCaptureDestroy(handle_);
}

// ---- writer ----

std::optional<std::string> captureFailureText(std::int32_t code) {
    std::string text;
    switch (code) {
    case 0:
        return std::nullopt;
    case 1:
        text = "Aufnahme abgebrochen: Schreib-Worker hat den Aufnahmepuffer nicht rechtzeitig geleert "
               "(Pufferüberlauf).";
        break;
    case 2:
        text = "Aufnahme abgebrochen: Audioeingang liefert ein anderes oder ungültiges Kanalformat.";
        break;
    case 3:
        text = "Aufnahme abgebrochen: Audio-Engine wurde angehalten oder das Eingangsformat geändert.";
        break;
    case 5:
        text = "Aufnahme abgebrochen: Audioeingang liefert seit drei Sekunden keine Audiodaten.";
        break;
    default:
        // Codes without a text of their own are reported by number.
        text = "Aufnahme abgebrochen: Fehler im Audioeingang (Code " + std::to_string(code) + ").";
    }
    return text + " Vorhandene Teilaufnahme bleibt erhalten.";
}

namespace {

// The first failure stays in front; later ones follow after a space.
void appendText(std::optional<std::string>& failure, const std::string& text) {
    failure = failure ? *failure + " " + text : text;
}

} // namespace

std::shared_ptr<CaptureWriter> CaptureWriter::create(const std::vector<PodcastCore::Track>& tracks,
                                                     double sampleRate, const std::string& root,
                                                     std::int64_t position, PreviewHandler onPreview,
                                                     CaptureEnvironment environment) {
    // Owned by a shared_ptr from the start, because the timer and the queued work take weak and
    // shared references to the writer.
    std::shared_ptr<CaptureWriter> w(new CaptureWriter);
    w->environment_ = std::move(environment);
    if (!w->environment_.uptime)
        w->environment_.uptime = systemUptime;
    w->onPreview_ = std::move(onPreview);
    w->root_ = root;
    // The journal comes before the ring and the files, so that a failure while creating the files
    // can be recorded in it.
    w->manifest_ = Archive::create(tracks, position, sampleRate, root);
    w->startingManifest_ = w->manifest_;

    std::vector<std::uint32_t> map;
    for (const PodcastCore::Track& track : tracks) {
        // Notes the track's first channel within the ring. A stereo track on input 4 followed by a
        // mono track on input 1 gives the map {4, 5, 1} and first channels 0 and 2.
        w->meterMap_.push_back({track.id.text(), static_cast<std::uint32_t>(map.size()), track.channels});
        for (std::int64_t c = 0; c < track.channels; ++c)
            map.push_back(static_cast<std::uint32_t>(track.inputChannel + c));
    }
    w->channelCount_ = static_cast<std::uint32_t>(map.size());
    w->output_.assign(static_cast<std::size_t>(drainFrames) * w->channelCount_, 0.0f);
    // The rate is checked by the journal (8 kHz ... 384 kHz), so these conversions are in range.
    const auto capacity =
        std::max<std::uint32_t>(131072, static_cast<std::uint32_t>(std::floor(4 * sampleRate)));
    // Four seconds of audio: 192,000 frames at 48 kHz. Below 32,768 Hz the minimum of 131,072
    // frames applies.
    w->storage_ =
        std::make_unique<CaptureRing>(map, capacity, static_cast<std::uint32_t>(std::llround(sampleRate)));

    try {
        // Position of a take's first channel in the interleaved frames. This relies on the journal
        // listing its takes in the order of the tracks from which the map was built.
        std::uint32_t offset = 0;
        for (const PodcastCore::RecordingTake& take : w->manifest_.takes) {
            TakeWriter writer;
            writer.take = take;
            writer.file =
                std::make_unique<RawTakeFile>(Archive::fileURL(root, w->manifest_, take), take.channels);
            writer.waveform = std::make_unique<WaveformSupport::TakeWaveform>(
                static_cast<std::uint32_t>(take.channels), sampleRate);
            writer.offset = offset;
            offset += static_cast<std::uint32_t>(take.channels);
            w->files_.push_back(std::move(writer));
        }
    } catch (const std::exception& error) {
        // Nothing was recorded, so the journal is closed with the reason. An error while saving it
        // is swallowed so that the caller gets the original one.
        w->manifest_.phase = RecordingPhase::completed;
        w->manifest_.failure = "Vorbereitung fehlgeschlagen: " + std::string(error.what());
        try {
            Archive::save(w->manifest_, root);
        } catch (const std::exception&) {
        }
        throw;
    }
    // The take files' names must survive a power loss with their data.
    try {
        Base::FileIO::syncFolder(Archive::directory(root, w->manifest_.id));
    } catch (const std::exception&) {
    }
    // One counter for each take, at the same index as in files_, which keeps its size from here
    // on.
    w->synced_.reset(new std::atomic<std::uint64_t>[w->files_.size()]);
    for (std::size_t i = 0; i < w->files_.size(); ++i)
        w->synced_[i].store(0);
    // Whichever is less: the seconds, or 128 MiB of samples (many channels at a high rate).
    w->spillLimit_ =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(std::ceil(spillSeconds * sampleRate)),
                                (std::uint64_t{128} << 20) / (4 * std::max(w->channelCount_, 1u)));
    // The threads come last, once everything they use is in place. If an earlier step throws, the
    // queues are still null, which is why the destructor checks them.
    w->queue_ = std::make_shared<SerialQueue>();
    w->fileQueue_ = std::make_shared<SerialQueue>();
    w->syncQueue_ = std::make_shared<SerialQueue>();
    return w;
}

// Queued work holds shared references, so the last one may go on one of these threads; shutdown
// copes with being called from its own. The queue that feeds the others stops first.
CaptureWriter::~CaptureWriter() {
    if (queue_)
        queue_->shutdown();
    if (fileQueue_)
        fileQueue_->shutdown();
    if (syncQueue_)
        syncQueue_->shutdown();
}

void CaptureWriter::start() {
    lastSyncTime_ = environment_.uptime();
    // A weak reference, so the timer does not keep the writer alive; each tick holds it only while
    // it drains.
    queue_->setTimer(
        [weak = weak_from_this()] {
            if (auto writer = weak.lock())
                writer->drain(false);
        },
        drainPeriod);
}

void CaptureWriter::perform(std::function<void()> work) {
    queue_->async(std::move(work));
}

// For the queue's thread. Callers first check that failure_ is empty, so the earliest cause is
// kept. The abort tells the ring that its writer has given up.
void CaptureWriter::fail(std::string text) {
    failure_ = std::move(text);
    ZBCaptureAbort(storage_->handle(), ZBCaptureWriterFailed);
}

void CaptureWriter::drain(bool finishing) {
    if (failure_ || finished_)
        return;
    // Pairs with the release store in appendFiles, which makes the text in writeFailure_ readable
    // here.
    if (writeFailed_.load(std::memory_order_acquire)) {
        fail(writeFailure_);
        return;
    }
    if (syncFailed_.load(std::memory_order_acquire)) {
        fail("Aufnahmedaten konnten nicht auf den Datenträger geschrieben werden.");
        return;
    }
    ZBCaptureQueue* ring = storage_->handle();
    // One pass takes at most a ring's worth, so a backlog cannot postpone the sync; what the file thread
    // has not written yet counts against the spill limit, beyond which the frames wait in the ring.
    const std::uint64_t spilled = spilled_.load(std::memory_order_acquire);
    // With a limit of 480,000 frames and 450,000 still unwritten, a pass may take 30,000. The
    // inner min stops the unsigned subtraction from wrapping once the limit is passed; the budget
    // is then 0. Finishing ignores the limit, because nothing may stay behind in the ring.
    std::uint64_t budget = finishing ? std::numeric_limits<std::uint64_t>::max()
                                     : std::min<std::uint64_t>(storage_->capacity(),
                                                               spillLimit_ - std::min(spillLimit_, spilled));
    // Measured before this pass reads anything, so it shows how far the draining had fallen
    // behind. Only this thread writes the two maxima, so a plain load and store is enough.
    const std::uint64_t backlog = ZBCaptureWrittenFrames(ring) - drained_;
    if (backlog > largestBacklog_.load(std::memory_order_relaxed))
        largestBacklog_.store(backlog, std::memory_order_relaxed);
    if (spilled > largestSpill_.load(std::memory_order_relaxed))
        largestSpill_.store(spilled, std::memory_order_relaxed);
    // Batches are used again: fresh pages would fault in, and under writeback pressure a page fault can
    // wait for the disk as long as a write.
    std::vector<float> batch;
    {
        std::lock_guard lock(spareMutex_);
        if (!spare_.empty()) {
            batch = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    // Empties the batch but keeps its memory, which is the point of using it again.
    batch.clear();
    std::uint64_t batchFrames = 0;
    while (budget > 0) {
        const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(budget, drainFrames));
        const std::uint32_t n = ZBCaptureRead(ring, output_.data(), want);
        // The ring is empty for now; a later tick takes what comes in.
        if (n == 0)
            break;
        budget -= n;
        drained_ += n;
        batch.insert(batch.end(), output_.begin(),
                     output_.begin() + static_cast<std::ptrdiff_t>(n) * channelCount_);
        batchFrames += n;
        // The waveforms are fed here and not on the file thread, so the preview keeps moving while
        // the disk is slow.
        for (TakeWriter& take : files_)
            ZBWaveformPreviewPush(take.waveform->handle(), output_.data(), channelCount_, take.offset, n);
    }
    if (batchFrames > 0) {
        // Counted before the batch is queued. In the other order the file thread could subtract
        // first and wrap the unsigned counter, which would read as a full backlog.
        spilled_.fetch_add(batchFrames, std::memory_order_acq_rel);
        fileQueue_->async([self = shared_from_this(), batch = std::move(batch), batchFrames]() mutable {
            self->appendFiles(batch);
            self->spilled_.fetch_sub(batchFrames, std::memory_order_acq_rel);
            std::lock_guard lock(self->spareMutex_);
            // Keeps at most 64 spare batches; further ones are freed.
            if (self->spare_.size() < 64)
                self->spare_.push_back(std::move(batch));
        });
    }
    if (!finishing && environment_.uptime() - lastSyncTime_ >= 1.0 &&
        !syncing_.load(std::memory_order_acquire)) {
        lastSyncTime_ = environment_.uptime();
        // Allows one sync at a time: the flag is set here and cleared at the end of syncFiles, so
        // a slow disk does not pile up requests.
        syncing_.store(true, std::memory_order_release);
        fileQueue_->async([self = shared_from_this()] { self->requestSync(); });
    }
    publishPreview(false);
}

// On the file thread.
void CaptureWriter::appendFiles(const std::vector<float>& frames) {
    // After a failed append, later batches are dropped. Writing them would leave a gap in the
    // files that nobody could see.
    if (writeFailed_.load(std::memory_order_relaxed))
        return;
    const std::size_t total = frames.size() / std::max<std::uint32_t>(channelCount_, 1);
    // Goes in steps of drainFrames, the same count that was given to each file when it was
    // created. The last step takes the rest.
    for (std::size_t at = 0; at < total; at += drainFrames) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(drainFrames, total - at));
        const float* from = frames.data() + at * channelCount_;
        for (TakeWriter& take : files_) {
            if (ZBRawCaptureFileAppend(take.file->handle(), from, channelCount_, take.offset, n) != 1) {
                // The text must be complete before the flag is set, as drain reads it once it sees
                // the flag.
                writeFailure_ = "Schreibfehler während der Aufnahme: Schreibfehler an Spur " + take.take.name;
                writeFailed_.store(true, std::memory_order_release);
                return;
            }
        }
    }
}

// On the file thread, after the appends queued before it: the sync runs beside the appends that follow.
void CaptureWriter::requestSync() {
    // The lengths are taken before the sync begins. Frames appended while it runs may or may not
    // reach the disk with it, so syncFiles reports only these counts as synced.
    std::vector<std::uint64_t> frames;
    for (const TakeWriter& take : files_)
        frames.push_back(ZBRawCaptureFileFrames(take.file->handle()));
    syncQueue_->async([self = shared_from_this(), frames = std::move(frames)] { self->syncFiles(frames); });
}

// On the sync thread: the files stay open until waitForFiles has seen this end.
void CaptureWriter::syncFiles(const std::vector<std::uint64_t>& frames) {
    const double began = environment_.uptime();
    for (std::size_t i = 0; i < files_.size(); ++i) {
        if (ZBRawCaptureFileSyncData(files_[i].file->handle()) != 1) {
            // The remaining takes are not tried; their counters keep the values of the last good
            // sync.
            syncFailed_.store(true, std::memory_order_release);
            break;
        }
        synced_[i].store(frames[i], std::memory_order_release);
    }
    const double took = environment_.uptime() - began;
    if (took > longestSync_.load(std::memory_order_relaxed))
        longestSync_.store(took, std::memory_order_relaxed);
    // Cleared after a failure too. The next drain sees syncFailed_ and ends the recording.
    syncing_.store(false, std::memory_order_release);
}

// The file thread first, as it may still ask for a sync.
void CaptureWriter::waitForFiles() {
    // Puts an empty marker at the end of each queue and waits for it, so all work queued before it
    // is done. It must not run on the file or sync thread, which would wait for itself.
    for (const auto& queue : {fileQueue_, syncQueue_}) {
        std::promise<void> idle;
        std::future<void> done = idle.get_future();
        queue->async([&idle] { idle.set_value(); });
        done.wait();
    }
}

void CaptureWriter::publishPreview(bool force) {
    const double now = environment_.uptime();
    // At most 30 previews a second. The time advances only when something was sent, so a pass
    // without updates does not delay the next one.
    if (!force && now - lastPreviewTime_ < 1.0 / 30.0)
        return;
    std::vector<PodcastCore::RecordingWaveformUpdate> updates;
    for (TakeWriter& take : files_)
        if (auto update = take.waveform->update(take.take.trackID))
            updates.push_back(std::move(*update));
    if (updates.empty())
        return;
    lastPreviewTime_ = now;
    // The handler is copied into the call, so the delivery does not need the writer to be alive.
    if (onPreview_ && environment_.main)
        environment_.main(
            [handler = onPreview_, updates = std::move(updates)]() mutable { handler(std::move(updates)); });
}

void CaptureWriter::alignStart(std::int64_t start) {
    // Runs on the queue because drain and the finish use the same journal and failure there. A
    // negative start becomes 0.
    queue_->async([self = shared_from_this(), start] {
        self->manifest_.start = std::max<std::int64_t>(start, 0);
        try {
            Archive::save(self->manifest_, self->root_);
        } catch (const std::exception& error) {
            if (!self->failure_)
                self->fail(error.what());
        }
    });
}

std::pair<std::vector<RecordedTakeSource>, std::optional<std::string>> CaptureWriter::finishOnQueue() {
    // Returns at once if the writer has already failed; the steps below still close the files and
    // save what there is.
    drain(true);
    // No append or sync may run on a file while it is closed; a failed one counts as the writer's failure.
    waitForFiles();
    if (!failure_ && writeFailed_.load(std::memory_order_acquire))
        fail(writeFailure_);
    if (!failure_ && syncFailed_.load(std::memory_order_acquire))
        fail("Aufnahmedaten konnten nicht auf den Datenträger geschrieben werden.");
    // Forced past the rate limit, or the last stretch of the waveform could be missing.
    publishPreview(true);
    // Turns later drains into no-ops, as the files are closed from here on.
    finished_ = true;
    // An overflow cuts every take at the same point; each one keeps where, beyond the notice.
    const bool overflowed = !failure_ && ZBCaptureFailed(storage_->handle()) == ZBCaptureOverflow;
    // The writer's own failure comes first: fail has aborted the ring, so the ring's code would
    // only describe the consequence.
    if (!failure_)
        failure_ = captureFailureText(ZBCaptureFailed(storage_->handle()));
    bool anyFrames = false;
    for (std::size_t i = 0; i < files_.size(); ++i) {
        ZBRawCaptureFile* file = files_[i].file->handle();
        if (overflowed) {
            const auto cut = static_cast<std::int64_t>(ZBRawCaptureFileFrames(file));
            // Stored twice: this copy goes into the returned sources, the one in manifest_ into
            // the saved journal.
            files_[i].take.overflowFrame = cut;
            for (PodcastCore::RecordingTake& take : manifest_.takes)
                if (take.id == files_[i].take.id)
                    take.overflowFrame = cut;
        }
        if (ZBRawCaptureFileClose(file) != 1)
            appendText(failure_, "Aufnahmedatei konnte nicht vollständig abgeschlossen werden.");
        else
            synced_[i].store(ZBRawCaptureFileFrames(file), std::memory_order_release);
        anyFrames = anyFrames || ZBRawCaptureFileFrames(file) > 0;
    }
    // A single recorded frame in one take is enough to keep the recording for import, even after a
    // failure.
    manifest_.phase = anyFrames ? RecordingPhase::pendingImport : RecordingPhase::completed;
    // The journal holds the failures known up to here. Those from saving it or from building the
    // sources appear only in the returned text.
    manifest_.failure = failure_;
    try {
        Archive::save(manifest_, root_);
    } catch (const std::exception& error) {
        appendText(failure_,
                   "Aufnahmejournal konnte nicht aktualisiert werden: " + std::string(error.what()));
    }
    std::vector<RecordedTakeSource> sources;
    for (const TakeWriter& take : files_) {
        // Caught for each take separately, so one that cannot be read back does not cost the
        // others.
        try {
            sources.push_back(Archive::source(root_, manifest_, take.take));
        } catch (const std::exception& error) {
            appendText(failure_, error.what());
        }
    }
    return {std::move(sources), failure_};
}

void CaptureWriter::finish(Completion completion) {
    // No new ticks from here on. The closing work queues behind what is already waiting, such as
    // an alignStart.
    queue_->cancelTimer();
    queue_->async([self = shared_from_this(), completion = std::move(completion)]() mutable {
        auto result = self->finishOnQueue();
        // The completion travels through environment_.main; without one it is not called.
        if (self->environment_.main)
            self->environment_.main(
                [completion = std::move(completion), result = std::move(result)]() mutable {
                    completion(std::move(result.first), std::move(result.second));
                });
    });
}

// Blocks until the queue has finished, so it must not be called from the queue's own thread, which
// would wait for itself. The references to locals hold because the caller waits here.
std::pair<std::vector<RecordedTakeSource>, std::optional<std::string>> CaptureWriter::finishAndWait() {
    queue_->cancelTimer();
    std::promise<std::pair<std::vector<RecordedTakeSource>, std::optional<std::string>>> promise;
    auto future = promise.get_future();
    queue_->async([this, &promise] { promise.set_value(finishOnQueue()); });
    return future.get();
}

// Reads the meters straight from the ring by the positions noted in create, without going through
// the queue. A mono track shows its one level on both sides.
std::map<std::string, ChannelLevel> CaptureWriter::levels() const {
    std::map<std::string, ChannelLevel> result;
    ZBCaptureQueue* ring = storage_->handle();
    for (const MeterEntry& entry : meterMap_) {
        ChannelLevel level;
        level.left = ZBCaptureReadMeter(ring, entry.first);
        level.leftOverload = ZBCaptureMeterOverload(ring, entry.first) != 0;
        if (entry.channels == 2) {
            level.right = ZBCaptureReadMeter(ring, entry.first + 1);
            level.rightOverload = ZBCaptureMeterOverload(ring, entry.first + 1) != 0;
        } else {
            level.right = level.left;
            level.rightOverload = level.leftOverload;
        }
        result[entry.trackID] = level;
    }
    return result;
}

// The loudest track on each side, not a sum: 0.2 and 0.5 give 0.5. Mono tracks count on both
// sides.
std::pair<float, float> CaptureWriter::rms() const {
    float left = 0, right = 0;
    ZBCaptureQueue* ring = storage_->handle();
    for (const MeterEntry& entry : meterMap_) {
        const float first = ZBCaptureReadRMS(ring, entry.first);
        left = std::max(left, first);
        right = std::max(right, entry.channels == 2 ? ZBCaptureReadRMS(ring, entry.first + 1) : first);
    }
    return {left, right};
}

// One count for each take, in the order of files_: the frames covered by the last completed sync
// or by a clean close. During recording they trail behind the files' real lengths.
std::vector<std::uint64_t> CaptureWriter::syncedFrames() const {
    std::vector<std::uint64_t> frames;
    for (std::size_t i = 0; i < files_.size(); ++i)
        frames.push_back(synced_[i].load(std::memory_order_acquire));
    return frames;
}

} // namespace KorvelPodcast
