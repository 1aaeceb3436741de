/*
 * Plays one movie item at a time: a thread per player renders pictures of the item, shows them
 * when the clock reaches them and keeps a short queue ready ahead. The public methods mostly
 * change the shared state under one mutex, raise a serial number where work in flight may become
 * stale, and wake the thread. The thread renders and calls back with the mutex released, then
 * compares the serials it remembered and drops results that no longer apply. Each pass of its loop
 * does one job, in the order renderer, seek, redraw, playback, and starts again because the state
 * may have changed meanwhile.
 */
#include "Platform/Media/MoviePlayer.hpp"

#include "Platform/Media/ImageOps.hpp"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace Platform::Media {

namespace {

using steady = std::chrono::steady_clock;

constexpr std::int64_t timeBase = 48000;

// Rounds to the nearest tick, so a time such as 1001/30000 s (1601.6 ticks) becomes 1602. That
// error is why timeOf multiplies the item's own fraction where it can.
MediaTime fromSeconds(double seconds) {
    return MediaTime{static_cast<std::int64_t>(std::llround(seconds * timeBase)), timeBase};
}

std::size_t bytesOf(const VideoFrame& frame) {
    return frame.empty() ? 0 : frame.stride * static_cast<std::size_t>(frame.height);
}

// The fitted picture size of a canvas inside the output, at least one pixel a side.
std::pair<int, int> fitted(int canvasWidth, int canvasHeight, int width, int height) {
    if (canvasWidth <= 0 || canvasHeight <= 0)
        return {0, 0};
    // The smaller ratio keeps the aspect: 1920 × 1080 inside 1280 × 1000 gives min(0.667, 0.926),
    // so 1280 × 720.
    const double s = std::min(double(width) / canvasWidth, double(height) / canvasHeight);
    return {std::clamp(static_cast<int>(std::lround(canvasWidth * s)), 1, 16384),
            std::clamp(static_cast<int>(std::lround(canvasHeight * s)), 1, 16384)};
}

} // namespace

// Shared between the player's thread and its callers; the fields that change are read and written
// with the mutex held. The renderer is not here but local to run(), so it can be used without the
// lock.
struct MoviePlayer::State {
    MoviePlayer& owner;
    Reports reports;
    Clock clock;

    std::mutex mutex;
    // Several waits on this have no timeout, so a method that changes what run() looks at has to
    // notify after its change.
    std::condition_variable wake;
    bool quit = false;

    std::optional<Item> item;
    std::uint64_t nextSerial = 0;
    // Zero without an item, otherwise a number nextSerial has not given before. A result or report
    // can thus be tied to its item even after that item was removed and another set.
    std::uint64_t itemSerial = 0;
    std::uint64_t compositionSerial = 0;
    // Kept until the next replaceItem, as is the failed status; a seek or a recut does not clear
    // it.
    std::exception_ptr failure;

    // Paused: `position`; running: `anchorTime` shown at `anchorHost`, advancing at `rate`.
    MediaTime position{0, timeBase};
    MediaTime anchorTime{0, timeBase};
    steady::time_point anchorHost;
    double rate = 0;
    // Raised when the running timeline is set anew, so that a picture rendered for the old
    // timeline is not queued.
    std::uint64_t anchorSerial = 0;

    struct Seek {
        MediaTime time;
        std::function<void(bool)> completion;
    };
    // Holds one seek at most. Whoever takes it out or replaces it owes its completion exactly one
    // call, made with the mutex released.
    std::optional<Seek> pendingSeek;

    int outputWidth = 0, outputHeight = 0;
    std::uint64_t sizeSerial = 0;

    struct Queued {
        std::int64_t index;
        VideoFrame frame;
    };
    std::deque<Queued> queue;
    // Bytes of the pictures in `queue` only; the one in `current` is not counted. It has to change
    // together with the queue, which is why clearQueue and push exist.
    std::size_t queued = 0;
    std::size_t peak = 0;
    VideoFrame current;
    // Index of `current` on the item's picture grid; -1 before the first, so that currentIndex + 1
    // names picture 0.
    std::int64_t currentIndex = -1;

    std::thread thread;

    State(MoviePlayer& p, Reports r, Clock c) : owner(p), reports(std::move(r)), clock(std::move(c)) {}

    void setStatus(Status status) {
        owner.status_.store(static_cast<int>(status), std::memory_order_release);
    }
    Status status() const { return owner.status(); }
    // The rate is kept twice: the plain copy for code holding the mutex, the atomic one for
    // readers without it, such as the early test in pause().
    void setRate(double r) {
        rate = r;
        owner.rate_.store(r, std::memory_order_release);
    }

    void clearQueue() {
        queue.clear();
        queued = 0;
    }
    void push(Queued entry) {
        queued += bytesOf(entry.frame);
        peak = std::max(peak, queued);
        queue.push_back(std::move(entry));
    }

    // Running, the time is extrapolated from the anchor: anchored at 2 s with rate 1.5, 4 s later
    // it is 8 s. A host time before the anchor counts backwards. The result is held between 0 and
    // the item's end, the end itself included, which is how run() notices that playback is over.
    MediaTime now(steady::time_point host) const {
        if (rate == 0)
            return position;
        const double elapsed = std::chrono::duration<double>(host - anchorHost).count();
        MediaTime t = fromSeconds(anchorTime.seconds() + elapsed * rate);
        if (t.value < 0)
            t.value = 0;
        if (item && item->end.numeric() && item->end < t)
            t = item->end;
        return t;
    }

    // Without a usable picture duration the grid falls back to 25 pictures a second, so the
    // divisor in indexOf is never zero.
    double frameSeconds() const {
        const double f = item ? item->video.frameDuration.seconds() : 0;
        return f > 0 ? f : 1.0 / 25;
    }
    std::int64_t indexOf(MediaTime t) const {
        // The small addend absorbs floating point error on picture boundaries: at ten pictures a
        // second, 0.3 / 0.1 comes out just below 3 and would otherwise floor to picture 2.
        return static_cast<std::int64_t>(std::floor(t.seconds() / frameSeconds() + 1e-9));
    }
    // Needs an item. Whole-number arithmetic keeps long movies from drifting: picture 30 at
    // 1001/30000 is exactly 30030/30000.
    MediaTime timeOf(std::int64_t index) const {
        const MediaTime f = item->video.frameDuration;
        if (f.numeric() && f.value > 0)
            return MediaTime{index * f.value, f.timescale};
        return fromSeconds(index * frameSeconds());
    }
    // The last time inside the item.
    MediaTime clampToItem(MediaTime t) const {
        if (t.value < 0)
            return MediaTime{0, timeBase};
        // The end is exclusive, so one tick is taken off: an end of 240000/48000 (5 s) becomes
        // 239999/48000, which at 25 pictures a second is picture 124, the last one.
        if (item && item->end.numeric() && item->end.value > 0 && item->end <= t)
            return MediaTime{item->end.value - 1, item->end.timescale};
        return t;
    }

    void run();
    VideoFrame render(FrameRenderer& renderer, MediaTime t, int width, int height);
};

VideoFrame MoviePlayer::State::render(FrameRenderer& renderer, MediaTime t, int width, int height) {
    VideoFrame full = renderer.render(t);
    owner.rendered_.fetch_add(1, std::memory_order_relaxed);
    const auto [w, h] = fitted(full.width, full.height, width, height);
    // A picture already at the fitted size is handed on without another drawing pass. A 0 × 0
    // picture also leaves here, before the divisions below.
    if (w == full.width && h == full.height)
        return full;
    VideoFrame out = VideoFrame::make(w, h, false);
    out.fill(0, 0, 0, 255);
    PictureLayer layer;
    // The layer only points at the picture, so `full` has to live until drawOver returns.
    layer.source = &full;
    layer.placement = Affine::scaling(double(w) / full.width, double(h) / full.height);
    drawOver(out, layer);
    out.opaque = true;
    out.time = t.seconds();
    out.duration = full.duration;
    return out;
}

void MoviePlayer::State::run() {
    pthread_setname_np(pthread_self(), "media.player");
    std::unique_lock lock(mutex);
    std::unique_ptr<FrameRenderer> renderer;
    std::uint64_t rendererItem = 0, rendererComposition = 0, shownSize = 0;
    std::pair<int, int> rendererSize{0, 0};
    bool reshow = false;
    // The size the composition is drawn at: the fitted picture where that is smaller than the canvas and
    // the item can be composed smaller, else the canvas.
    auto composedSize = [&]() -> std::pair<int, int> {
        // {0, 0} stands for composing at the full canvas; the renderer is then built from the
        // item's own composition and compositor.
        if (!item || !item->atSize || outputWidth <= 0 || outputHeight <= 0)
            return {0, 0};
        const auto [w, h] =
            fitted(item->video.renderWidth, item->video.renderHeight, outputWidth, outputHeight);
        if (w >= item->video.renderWidth || h >= item->video.renderHeight)
            return {0, 0};
        // Even sides, as every canvas has.
        return {std::max(2, w & ~1), std::max(2, h & ~1)};
    };

    // Callbacks may call the player's methods, which lock the same non-recursive mutex, so it must
    // be free here. Anything read before the call may be stale after it. A call that throws would
    // leave the thread's function and end the process.
    auto report = [&](const std::function<void()>& call) {
        lock.unlock();
        call();
        lock.lock();
    };
    // The failed state is complete before the report, so a callback that asks for the status or
    // the error sees it. The serial is copied first because the item may be replaced once the lock
    // is released.
    auto fail = [&](std::exception_ptr error) {
        failure = error;
        setRate(0);
        clearQueue();
        setStatus(Status::failed);
        const std::uint64_t serial = itemSerial;
        if (reports.statusChanged)
            report([&] { reports.statusChanged(serial); });
    };

    // A picture made with the lock released; the error, if any, instead.
    auto renderUnlocked = [&](MediaTime at, int w, int h, VideoFrame& frame) -> std::exception_ptr {
        // The error is caught so that the lock is taken again on both paths. Callers must then
        // compare serials before using the picture or the error.
        std::exception_ptr error;
        lock.unlock();
        try {
            frame = render(*renderer, at, w, h);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        return error;
    };

    while (!quit) {
        // A new item or a recut: a renderer of its own.
        const std::pair<int, int> wanted = composedSize();
        // While the output has no area, composedSize gives {0, 0}; the size test is skipped then,
        // so hiding the surface does not cost a new renderer.
        if (itemSerial != rendererItem || compositionSerial != rendererComposition ||
            (wanted != rendererSize && outputWidth > 0 && outputHeight > 0)) {
            const std::uint64_t serial = itemSerial, composition = compositionSerial;
            std::unique_ptr<FrameRenderer> old = std::move(renderer);
            std::optional<Item> copy = item;
            lock.unlock();
            // The old renderer goes before the new one is built, so the two never exist together,
            // and with the lock released, so callers do not wait for it.
            old.reset();
            std::exception_ptr error;
            if (copy) {
                try {
                    if (wanted.first > 0) {
                        auto [video, compositor] = copy->atSize(wanted.first, wanted.second);
                        renderer = std::make_unique<FrameRenderer>(copy->composition, std::move(video),
                                                                   std::move(compositor));
                    } else {
                        renderer =
                            std::make_unique<FrameRenderer>(copy->composition, copy->video, copy->compositor);
                    }
                } catch (...) {
                    error = std::current_exception();
                }
            }
            lock.lock();
            // The serials copied before unlocking are stored, not the present ones. If the item or
            // composition changed during the build, they still differ and the next pass builds
            // again. They are stored after an error too, so a failed build is not retried
            // endlessly.
            rendererItem = serial;
            rendererComposition = composition;
            rendererSize = wanted;
            if (error && itemSerial == serial)
                fail(error);
            reshow = true;
            continue;
        }
        if (!item || !renderer) {
            wake.wait(lock);
            continue;
        }
        const std::uint64_t serial = itemSerial;
        const bool sized = outputWidth > 0 && outputHeight > 0;

        if (pendingSeek && status() != Status::failed) {
            Seek seek = std::move(*pendingSeek);
            // Emptied before rendering, so that a seek arriving meanwhile can be told apart from
            // this one.
            pendingSeek.reset();
            const MediaTime at = clampToItem(seek.time);
            const int w = outputWidth, h = outputHeight;
            VideoFrame frame;
            const std::exception_ptr error = sized ? renderUnlocked(at, w, h, frame) : nullptr;
            // The picture came from a renderer that is now out of date, so neither it nor its
            // error is used, and the seek reports that it did not finish.
            if (itemSerial != serial || compositionSerial != rendererComposition) {
                report([&] { seek.completion(false); });
                continue;
            }
            if (error) {
                fail(error);
                report([&] { seek.completion(false); });
                continue;
            }
            // The position is the time asked for, while the picture is that of the clamped time:
            // seeking to the end of a 5 s item reports 5 s and shows its last picture.
            position = seek.time;
            if (rate != 0) {
                anchorTime = seek.time;
                // The clock is read after the rendering, so the time that took is not skipped in
                // playback.
                anchorHost = clock();
                ++anchorSerial;
            }
            clearQueue();
            // Without an output size nothing was rendered; the seek still moves the position and
            // completes.
            if (sized) {
                current = std::move(frame);
                currentIndex = indexOf(at);
                shownSize = sizeSerial;
                reshow = false;
            }
            // A newer seek came in during the rendering. This picture is shown all the same, but
            // its completion gets false.
            const bool superseded = pendingSeek.has_value();
            if (status() == Status::unknown) {
                setStatus(Status::readyToPlay);
                if (reports.statusChanged)
                    report([&] { reports.statusChanged(serial); });
            }
            report([&] {
                if (sized && reports.frameChanged)
                    reports.frameChanged();
                seek.completion(!superseded);
            });
            continue;
        }

        if (status() == Status::failed) {
            wake.wait(lock);
            continue;
        }

        // Opening, a recut, a new size: the picture at the current time again.
        if ((reshow || shownSize != sizeSerial) && sized) {
            const MediaTime at = clampToItem(now(clock()));
            const int w = outputWidth, h = outputHeight;
            // Remembered before unlocking: if the size changes during the rendering, shownSize
            // stays behind sizeSerial and the next pass draws again.
            const std::uint64_t size = sizeSerial;
            VideoFrame frame;
            const std::exception_ptr error = renderUnlocked(at, w, h, frame);
            if (itemSerial != serial || compositionSerial != rendererComposition)
                continue;
            if (error) {
                fail(error);
                continue;
            }
            clearQueue();
            current = std::move(frame);
            currentIndex = indexOf(at);
            shownSize = size;
            reshow = false;
            if (status() == Status::unknown) {
                setStatus(Status::readyToPlay);
                if (reports.statusChanged)
                    report([&] { reports.statusChanged(serial); });
            }
            if (reports.frameChanged)
                report([&] { reports.frameChanged(); });
            continue;
        }
        if (status() == Status::unknown) {
            // Nothing to draw into yet: ready all the same; the first size renders.
            setStatus(Status::readyToPlay);
            if (reports.statusChanged)
                report([&] { reports.statusChanged(serial); });
            continue;
        }

        if (rate == 0 || !sized) {
            wake.wait(lock);
            continue;
        }

        // Running.
        const MediaTime t = now(clock());
        if (item->end.numeric() && !(t < item->end)) {
            // The end of the item: paused on its last picture.
            position = item->end;
            setRate(0);
            clearQueue();
            // Draws once more only if the last picture is not the one on show, as when playback
            // ran late and skipped it.
            reshow = currentIndex != indexOf(clampToItem(t));
            continue;
        }
        const std::int64_t due = indexOf(t);
        bool shown = false;
        // Takes every picture whose time has come and keeps the latest: with 10 to 13 queued and
        // 12 due, 12 is shown, 13 stays, and one report is made.
        while (!queue.empty() && queue.front().index <= due) {
            queued -= bytesOf(queue.front().frame);
            current = std::move(queue.front().frame);
            currentIndex = queue.front().index;
            queue.pop_front();
            shown = true;
        }
        if (shown && reports.frameChanged) {
            report([&] { reports.frameChanged(); });
            continue;
        }
        // Fill the queue up to half a second ahead, within the byte cap (one picture always fits).
        std::int64_t next = queue.empty() ? std::max(due, currentIndex + 1) : queue.back().index + 1;
        const double ahead = (next - due) * frameSeconds();
        // The size of the coming picture is not known yet, so the latest one serves as the
        // estimate.
        const std::size_t one = queue.empty() ? bytesOf(current) : bytesOf(queue.back().frame);
        const bool room = queue.empty() || queued + one <= queueByteCap;
        const MediaTime at = timeOf(next);
        if (ahead <= forwardSeconds && room && at < item->end) {
            const int w = outputWidth, h = outputHeight;
            const std::uint64_t anchor = anchorSerial, size = sizeSerial;
            VideoFrame frame;
            const std::exception_ptr error = renderUnlocked(at, w, h, frame);
            if (itemSerial != serial || compositionSerial != rendererComposition)
                continue;
            if (error) {
                fail(error);
                continue;
            }
            // A pause, a new rate or a new size during the rendering has already cleared the
            // queue; adding this picture would put a stale one back.
            if (anchor == anchorSerial && size == sizeSerial && rate != 0)
                push({next, std::move(frame)});
            continue;
        }
        // Wait for the next picture's time (the clock may be a test's, so never long).
        double wait = 0.004;
        if (!queue.empty())
            wait = std::clamp(timeOf(queue.front().index).seconds() - t.seconds(), 0.0005, 0.004);
        wake.wait_for(lock, std::chrono::duration<double>(wait));
    }
    lock.unlock();
    renderer.reset();
}

MoviePlayer::MoviePlayer(Reports reports, Clock clock) {
    if (!clock)
        clock = [] { return steady::now(); };
    state_ = std::make_unique<State>(*this, std::move(reports), std::move(clock));
    // Started last, once the state is complete. The plain pointer holds because the destructor
    // joins the thread before the state goes.
    state_->thread = std::thread([s = state_.get()] { s->run(); });
}

// Must not run on the player's own thread, so not from a report or a seek's completion made there:
// a thread cannot join itself. A seek still pending gets its false after the join, on the
// destroying thread.
MoviePlayer::~MoviePlayer() {
    std::optional<State::Seek> seek;
    {
        std::lock_guard lock(state_->mutex);
        state_->quit = true;
        seek = std::move(state_->pendingSeek);
        state_->pendingSeek.reset();
    }
    state_->wake.notify_all();
    state_->thread.join();
    if (seek)
        seek->completion(false);
}

// Returns the serial that status reports for this item will carry, or 0 when the item is removed.
// Playback starts over: paused at 0, status unknown, error and counters cleared.
std::uint64_t MoviePlayer::replaceItem(std::optional<Item> item) {
    std::optional<State::Seek> superseded;
    std::uint64_t serial = 0;
    {
        std::lock_guard lock(state_->mutex);
        State& s = *state_;
        superseded = std::move(s.pendingSeek);
        s.pendingSeek.reset();
        s.item = std::move(item);
        serial = s.item ? ++s.nextSerial : 0;
        s.itemSerial = serial;
        s.failure = nullptr;
        s.position = MediaTime{0, timeBase};
        s.setRate(0);
        s.clearQueue();
        s.peak = 0;
        s.current = {};
        s.currentIndex = -1;
        s.setStatus(Status::unknown);
        serial_.store(serial, std::memory_order_release);
        rendered_.store(0, std::memory_order_relaxed);
    }
    state_->wake.notify_all();
    if (superseded)
        superseded->completion(false);
    return serial;
}

// Keeps the item's serial, time and rate; only the renderer is rebuilt and the current picture
// drawn again. Does nothing without an item.
void MoviePlayer::replaceVideoComposition(VideoComposition video, std::shared_ptr<Compositor> compositor,
                                          Resized atSize) {
    {
        std::lock_guard lock(state_->mutex);
        State& s = *state_;
        if (!s.item)
            return;
        s.item->video = std::move(video);
        s.item->compositor = std::move(compositor);
        s.item->atSize = std::move(atSize);
        ++s.compositionSerial;
        s.clearQueue();
    }
    state_->wake.notify_all();
}

std::exception_ptr MoviePlayer::failure() const {
    std::lock_guard lock(state_->mutex);
    return state_->failure;
}

void MoviePlayer::pause() {
    if (rate() == 0)
        return;
    {
        std::lock_guard lock(state_->mutex);
        State& s = *state_;
        // Clamped so that pausing right at the end leaves a time that still lies on the last
        // picture.
        s.position = s.clampToItem(s.now(s.clock()));
        s.setRate(0);
        s.clearQueue();
    }
    state_->wake.notify_all();
}

// Ties itemTime to hostTime, which need not be now: with a host time 0.1 s ahead, item time 2 s
// and rate 1, the current time reads 1.9 s. Rate 0 just places the paused position. Bad numbers,
// or a start at or past the end, leave everything as it was.
void MoviePlayer::setRate(double rate, MediaTime itemTime, steady::time_point hostTime) {
    {
        std::lock_guard lock(state_->mutex);
        State& s = *state_;
        if (!s.item || !itemTime.numeric() || !std::isfinite(rate))
            return;
        if (rate != 0 && s.item->end.numeric() && !(itemTime < s.item->end))
            return;
        if (rate == 0) {
            s.position = itemTime;
        } else {
            s.anchorTime = itemTime;
            s.anchorHost = hostTime;
            ++s.anchorSerial;
        }
        s.setRate(rate);
        s.clearQueue();
    }
    state_->wake.notify_all();
}

MediaTime MoviePlayer::currentTime() const {
    std::lock_guard lock(state_->mutex);
    if (!state_->item)
        return MediaTime::invalid();
    return state_->now(state_->clock());
}

// The completion is called without a test, so it must hold a callable. A refused seek answers
// false at once on the caller's thread, as does an older seek this one replaces; an accepted one
// is normally answered from the player's thread.
void MoviePlayer::seek(MediaTime t, std::function<void(bool)> completion) {
    std::optional<State::Seek> superseded;
    bool refused = false;
    {
        std::lock_guard lock(state_->mutex);
        State& s = *state_;
        if (!s.item || !t.numeric()) {
            refused = true;
        } else {
            superseded = std::move(s.pendingSeek);
            s.pendingSeek = State::Seek{t, std::move(completion)};
        }
    }
    if (refused) {
        completion(false);
        return;
    }
    state_->wake.notify_all();
    if (superseded)
        superseded->completion(false);
}

void MoviePlayer::setOutputSize(int width, int height) {
    width = std::clamp(width, 0, 16384);
    height = std::clamp(height, 0, 16384);
    {
        std::lock_guard lock(state_->mutex);
        State& s = *state_;
        // An unchanged size returns early, so repeated layout calls neither empty the queue nor
        // cause a redraw.
        if (s.outputWidth == width && s.outputHeight == height)
            return;
        s.outputWidth = width;
        s.outputHeight = height;
        ++s.sizeSerial;
        s.clearQueue();
        if (width == 0 || height == 0)
            s.current = {}; // a hidden surface keeps no picture
    }
    state_->wake.notify_all();
}

VideoFrame MoviePlayer::currentFrame() const {
    std::lock_guard lock(state_->mutex);
    return state_->current;
}

std::size_t MoviePlayer::queuedBytes() const {
    std::lock_guard lock(state_->mutex);
    return state_->queued;
}

// The highest value since the item was set; replaceItem starts it again at 0, while clearing the
// queue leaves it.
std::size_t MoviePlayer::peakQueuedBytes() const {
    std::lock_guard lock(state_->mutex);
    return state_->peak;
}

} // namespace Platform::Media
