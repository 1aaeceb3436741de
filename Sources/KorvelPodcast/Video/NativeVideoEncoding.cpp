/*
 * Encodes a picture plan and its sound file into one movie. The constructor sorts out the filler
 * stretches and opens the writer and the sound reader; run() then works with three threads. A
 * maker thread fills a short queue through nextPicture, the encoding thread empties it in
 * videoStep or feeds sound in soundStep, and the calling thread waits and polls for cancellation.
 * `lock` guards the outcome of the run and `ahead.lock` the picture queue. Whichever of fail() and
 * complete() comes first decides the outcome, and run() rethrows a stored failure once the threads
 * are joined.
 */
#include "KorvelPodcast/Video/NativeVideoEncoding.hpp"

#include "Base/Tasks.hpp"
#include "KorvelPodcast/Video/NativeVideoColor.hpp"
#include "Platform/Media/MediaError.hpp"
#include "Platform/Media/MovieWriter.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <thread>

namespace KorvelPodcast {

namespace {

using Platform::Media::MediaTime;
using Platform::Media::MovieWriter;
using Platform::Media::VideoFrame;
using PodcastCore::EditRange;
using PodcastCore::PodcastError;

// Ranges and sound positions count in these units per second, so one unit is one sample frame of
// the mix.
constexpr std::int64_t second = 48000;
// movieTicks and endTicks multiply by ticks / second in whole numbers, so this has to stay a
// multiple of 48,000; at 240,000 the factor is 5.
constexpr std::int64_t ticks = MovieWriter::videoTimescale;
// A tenth of a second per block, which bounds how far one soundStep can move the sound ahead of
// the picture.
constexpr std::int64_t soundChunk = 4800;

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// `settings` needs its canvas format before this call, because the writer's size comes from
// canvasSize(). The switch has no default: a codec added to the enum would leave out.codec as
// MovieWriterSettings initialises it until it gets a case here.
Platform::Media::MovieWriterSettings writerSettings(const PodcastCore::VideoExportSettings& settings,
                                                    bool sound) {
    Platform::Media::MovieWriterSettings out;
    switch (settings.codec) {
    case PodcastCore::VideoExportCodec::h264:
        out.codec = Platform::Media::MovieCodec::h264;
        break;
    case PodcastCore::VideoExportCodec::hevc:
        out.codec = Platform::Media::MovieCodec::hevc;
        break;
    case PodcastCore::VideoExportCodec::proRes422:
        out.codec = Platform::Media::MovieCodec::prores422;
        break;
    }
    out.container = settings.container == PodcastCore::VideoExportContainer::mov
                        ? Platform::Media::MovieContainer::mov
                        : Platform::Media::MovieContainer::mp4;
    const PodcastCore::VideoSize size = settings.canvasSize();
    out.width = static_cast<int>(size.width);
    out.height = static_cast<int>(size.height);
    out.rateNumerator = static_cast<int>(PodcastCore::numerator(settings.frameRate));
    out.rateDenominator = static_cast<int>(PodcastCore::denominator(settings.frameRate));
    out.bitrateMbps = settings.bitrateMbps;
    out.audio = sound;
    out.audioBitrateKbps = settings.audioBitrate;
    out.faststart = settings.optimizeForNetwork;
    return out;
}

} // namespace

struct NativeVideoEncoding::State {
    NativeVideoPlan plan;
    std::string output;
    // Half-open, in 48,000ths of a second on the session's timeline; the movie's time zero is
    // range.lower.
    EditRange range;
    // Borrowed from the caller, so it has to outlive run().
    const AutopilotCore::PipelineCancellation* cancel = nullptr;
    Progress progress;
    // On the session's timeline and not cut to the export range; nextPicture uses them to drop
    // composed frames.
    std::vector<EditRange> blackRanges;
    MediaTime frameDuration;
    int videoWidth = 0, videoHeight = 0;
    PodcastCore::VideoExportBlackFrames blackFrames;
    std::vector<const ColorVideoInstruction*> overlayIntervals;
    // Moves forward only, so blackSample has to be called with ascending times.
    std::size_t overlayIndex = 0;
    std::optional<VideoFrame> blackImage;
    // The overlay stretch painted into blackImage; null stands for plain black.
    const ColorVideoInstruction* blackOverlayID = nullptr;
    std::size_t blackPictures = 0;
    std::unique_ptr<MovieWriter> writer;
    // Owned here and closed by the destructor. Null means an export without sound, which run()
    // treats as sound already finished.
    SNDFILE* sound = nullptr;
    std::int64_t soundFed = 0; // frames of the range
    bool soundEnded = false;
    std::int64_t composedIndex = 0; // next composed frame: range start + k frame durations
    bool videoEnded = false;
    // Uptime of the last report sent. Starting at 0, it lets the first picture report as soon as
    // the clock reads 0.15 s or more.
    double lastReport = 0;

    std::mutex lock;
    std::condition_variable wake;
    // Written under `lock` together with the outcome, but atomic so that the encoding loop and
    // videoStep can read it without taking that lock.
    std::atomic<bool> ended{false};
    std::exception_ptr failure;
    bool completed = false;

    ~State() {
        if (sound != nullptr)
            sf_close(sound);
    }

    // Only the first ending counts.
    void fail(std::exception_ptr error) {
        {
            std::lock_guard guard(lock);
            if (ended)
                return;
            failure = std::move(error);
            ended = true;
        }
        wake.notify_all();
        // The encoding thread may be asleep in videoStep on the queue's condition, not on `wake`.
        // Taking ahead.lock for this notification keeps it from falling between that thread's test
        // of `ended` and its sleep, which would leave it waiting.
        std::lock_guard guard(ahead.lock);
        ahead.changed.notify_all();
    }
    void complete() {
        {
            std::lock_guard guard(lock);
            // A cancellation stored while the writer was finishing stands: run() then throws
            // although the file was completed.
            if (ended)
                return;
            completed = true;
            ended = true;
        }
        wake.notify_all();
    }

    // The upper end is exclusive: a stretch from 48,000 to 96,000 holds frame 95,999 but not
    // 96,000.
    bool inBlack(std::int64_t frame) const {
        return std::any_of(blackRanges.begin(), blackRanges.end(),
                           [&](const EditRange& r) { return r.lower <= frame && frame < r.upper; });
    }

    // Times in 1/240000 s from the movie's start (the range's start).
    std::int64_t movieTicks(MediaTime t) const { return t.frames(ticks) - range.lower * (ticks / second); }
    std::int64_t endTicks() const { return (range.upper - range.lower) * (ticks / second); }

    // Returns the black picture for `t`, repainting it only when the overlay stretch changes.
    // Stretches that end at or before `t` are passed for good; between two stretches `current`
    // stays null and plain black is used.
    const VideoFrame& blackSample(MediaTime t) {
        while (overlayIndex < overlayIntervals.size() &&
               overlayIntervals[overlayIndex]->timeRange().end() <= t)
            ++overlayIndex;
        const ColorVideoInstruction* current = nullptr;
        if (overlayIndex < overlayIntervals.size()) {
            const auto r = overlayIntervals[overlayIndex]->timeRange();
            if (r.start <= t && t < r.end())
                current = overlayIntervals[overlayIndex];
        }
        if (!blackImage || blackOverlayID != current) {
            // A new frame is made instead of painting over the old one, so pictures already queued
            // stay as they are whether or not copies of a frame share pixels.
            VideoFrame picture;
            try {
                picture = VideoFrame::make(videoWidth, videoHeight, false);
            } catch (const std::bad_alloc&) {
                throw PodcastError("Schwarzbild-Puffer konnte nicht angelegt werden.");
            }
            picture.fill(0, 0, 0, 255);
            if (current != nullptr) {
                // One entry per overlay in the same order, since composite gets the two lists side
                // by side.
                std::vector<const Platform::Media::ColorLUT*> tables;
                for (std::size_t i = 0; i < current->overlays().size(); ++i)
                    tables.push_back(current->overlayTable(i));
                VideoColorCompositor::composite(current->overlays(), picture, tables);
            }
            picture.opaque = true;
            blackImage = std::move(picture);
            blackOverlayID = current;
            ++blackPictures;
        }
        return *blackImage;
    }

    // Maps the position in the range onto 0.35 to 0.95 of the whole export: halfway through, f is
    // 0.5, the fraction 0.65 and the text says 50 %. The export reports the steps before and after
    // this span itself.
    void report(MediaTime presented, const std::function<double()>& uptime) {
        const double now = uptime();
        if (now - lastReport < 0.15)
            return;
        lastReport = now;
        double f = (presented.seconds() - double(range.lower) / second) /
                   (double(range.upper - range.lower) / second);
        // An empty range gives 0 / 0. This counts as finished, because clamp would let the NaN
        // through.
        if (std::isnan(f))
            f = 1;
        f = std::clamp(f, 0.0, 1.0);
        if (progress)
            progress(0.35 + 0.6 * f, "Bild und DAW-Mix kodieren · " + std::to_string(int(f * 100)) + " %");
    }

    struct Picture {
        VideoFrame frame;
        MediaTime time;
    };

    // The next picture of the sequence, black or composed; none when the picture stream is over.
    std::optional<Picture> nextPicture(Platform::Media::FrameRenderer& renderer) {
        // Loops because a composed frame inside filler yields nothing and the next grid position
        // has to be tried; the check at the top keeps a long filler stretch cancellable.
        for (;;) {
            cancel->check();
            std::optional<MediaTime> composed;
            if (!videoEnded) {
                // The time is computed from the index instead of being summed up, so no rounding
                // builds up. With 1/30 s frames and a range starting at 48,000, index 45 gives 1 s
                // + 1.5 s = 2.5 s.
                const MediaTime p = MediaTime{range.lower, second} +
                                    MediaTime{frameDuration.value * composedIndex, frameDuration.timescale};
                if (p < MediaTime{range.upper, second})
                    composed = p;
                else
                    videoEnded = true;
            }
            // Only a look at the schedule; the entry stays until take(), so a black frame that is
            // not yet due is offered again on the next round.
            const auto blackValue = blackFrames.nextPresentationValue();
            std::optional<MediaTime> black;
            if (blackValue)
                black = MediaTime{*blackValue, blackFrames.timescale};
            if (!black && !composed)
                return std::nullopt;
            // On a tie composedIndex is not advanced. The composed frame of the same time comes up
            // on the next round, where inBlack drops it if it lies in the filler.
            if (black && (!composed || *black <= *composed)) {
                blackFrames.take();
                return Picture{blackSample(*black), *black};
            }
            // Advanced before the filler test, otherwise the `continue` below would meet the same
            // frame forever. The test converts the time toward zero, as the black ranges were, and
            // in 128 bits so that the product with 48,000 cannot overflow.
            ++composedIndex;
            // Frames of the filler are never composed: the black schedule draws them.
            if (inBlack(static_cast<std::int64_t>(__int128(composed->value) * second / composed->timescale)))
                continue;
            return Picture{renderer.render(*composed), *composed};
        }
    }

    // Pictures are made one step ahead of the encoder on a thread of their own, so that decoding and
    // composing overlap with encoding. The queue ends with an empty entry or the maker's error.
    struct Ahead {
        std::mutex lock;
        std::condition_variable changed;
        std::deque<std::optional<Picture>> pictures;
        std::exception_ptr error;
        bool stop = false; // the encoder no longer takes pictures
    } ahead;
    // The maker waits once this many pictures are queued, which limits the memory held in
    // full-size frames to these and the one in its hands.
    static constexpr std::size_t aheadDepth = 3;

    // Rendering happens outside ahead.lock, so the encoder can take pictures meanwhile. While it
    // runs, the maker alone uses the position state of nextPicture and blackSample, which
    // therefore needs no lock.
    void makePictures(Platform::Media::FrameRenderer& renderer) {
        try {
            for (;;) {
                std::optional<Picture> picture = nextPicture(renderer);
                std::unique_lock guard(ahead.lock);
                ahead.changed.wait(guard, [&] { return ahead.pictures.size() < aheadDepth || ahead.stop; });
                if (ahead.stop)
                    return;
                const bool last = !picture;
                ahead.pictures.push_back(std::move(picture));
                ahead.changed.notify_all();
                if (last)
                    return;
            }
        } catch (...) {
            std::lock_guard guard(ahead.lock);
            // Pictures queued before the error are still taken, since videoStep looks at the error
            // only when the queue is empty.
            ahead.error = std::current_exception();
            ahead.changed.notify_all();
        }
    }

    // Wakes a maker that waits on a full queue; without this the join at the end of the encoding
    // would never return.
    void stopMaking() {
        std::lock_guard guard(ahead.lock);
        ahead.stop = true;
        ahead.changed.notify_all();
    }

    // One picture into the writer; false when the picture stream is over.
    bool videoStep(const std::function<double()>& uptime) {
        std::optional<Picture> picture;
        {
            std::unique_lock guard(ahead.lock);
            // Wakes for a picture, for the maker's error, or because the run was ended from the
            // calling thread.
            ahead.changed.wait(guard, [&] { return !ahead.pictures.empty() || ahead.error || ended; });
            if (ahead.pictures.empty()) {
                if (ahead.error)
                    std::rethrow_exception(ahead.error);
                // Nothing queued and no error means the run has already ended. This exception only
                // unwinds the encoding thread: fail() ignores it because the first outcome is
                // stored.
                throw Base::CancellationError();
            }
            picture = std::move(ahead.pictures.front());
            ahead.pictures.pop_front();
            ahead.changed.notify_all();
        }
        if (!picture)
            return false;
        append(picture->frame, picture->time, uptime);
        return true;
    }

    void append(const VideoFrame& frame, MediaTime t, const std::function<double()>& uptime) {
        const std::int64_t pts = movieTicks(t);
        // The last picture is cut at the range end. With 8,000-tick frames and a range of 500,000
        // ticks, the picture at 496,000 lasts 4,000. The floor of 1 below keeps every duration
        // positive.
        const std::int64_t duration = std::min(frameDuration.frames(ticks), endTicks() - pts);
        writer->appendVideo(frame, pts, std::max<std::int64_t>(duration, 1));
        report(t, uptime);
    }

    // One block of sound; false when the range's sound is in.
    bool soundStep(std::vector<float>& buffer) {
        const std::int64_t total = range.upper - range.lower;
        if (soundFed >= total)
            return false;
        const std::int64_t want = std::min(soundChunk, total - soundFed);
        // Zeroed for every block, so frames that the read does not deliver stay silent.
        buffer.assign(std::size_t(2 * want), 0.0f);
        const sf_count_t got = sf_readf_float(sound, buffer.data(), want);
        if (got < 0)
            throw PodcastError("Video- oder Audiodaten sind nicht lesbar.");
        // A mix shorter than the range is padded with silence, as the composition's empty audio would be.
        writer->appendAudio(buffer.data(), want);
        // Counts what was asked for, not what was read, so a short file still reaches the total. A
        // range of 10,000 frames goes in as 4,800, 4,800 and 400.
        soundFed += want;
        return true;
    }
};

// Composed frames step by the plan's frame duration while the writer and the black schedule use
// settings.frameRate, so the plan has to be built at that rate. The export does this through its
// copy of the session.
NativeVideoEncoding::NativeVideoEncoding(const NativeVideoPlan& plan, const std::string& output,
                                         const PodcastCore::VideoExportSettings& settings, EditRange range,
                                         const AutopilotCore::PipelineCancellation& cancel, Progress progress)
    : uptime(steadySeconds), state_(std::make_unique<State>()) {
    State& s = *state_;
    s.plan = plan;
    s.output = output;
    s.range = range;
    s.cancel = &cancel;
    s.progress = std::move(progress);
    const PodcastCore::VideoSize size = settings.canvasSize();
    s.videoWidth = static_cast<int>(size.width);
    s.videoHeight = static_cast<int>(size.height);
    s.frameDuration = plan.instructions.frameDuration;
    // With a zero or negative duration nextPicture would never reach the end of the range.
    if (!s.frameDuration.numeric() || s.frameDuration.value <= 0)
        throw PodcastError("Videokomposition kann nicht gelesen werden.");
    std::vector<EditRange> blackRanges;
    // A stretch is filler when its instruction shows the plan's black track. Only colour
    // instructions can carry overlays, and only filler stretches with overlays are remembered; the
    // others fall back to plain black in blackSample.
    for (const auto& instruction : plan.instructions.instructions) {
        bool black = false;
        if (const auto* color = dynamic_cast<const ColorVideoInstruction*>(instruction.get())) {
            black = color->sourceID() == plan.blackTrack;
            if (black && !color->overlays().empty())
                s.overlayIntervals.push_back(color);
        } else if (const auto* standard =
                       dynamic_cast<const Platform::Media::StandardInstruction*>(instruction.get())) {
            black = standard->trackID() == plan.blackTrack;
        }
        if (!black)
            continue;
        const auto r = instruction->timeRange();
        // Toward zero, as the conversion to 48,000 per second does.
        auto toFrames = [](MediaTime t) {
            // A time of 1001/30000 s is 1601.6 frames and becomes 1601; a time without a value
            // becomes 0.
            return t.numeric() ? static_cast<std::int64_t>((__int128(t.value) * second) / t.timescale) : 0;
        };
        const std::int64_t a = toFrames(r.start), b = toFrames(r.end());
        EditRange frames;
        // Ordered and cut at zero, so lower never exceeds upper even for a reversed or negative
        // stretch.
        frames.lower = std::max<std::int64_t>(std::min(a, b), 0);
        frames.upper = std::max<std::int64_t>(std::max(a, b), 0);
        blackRanges.push_back(frames);
    }
    s.blackRanges = blackRanges;
    s.blackFrames = PodcastCore::VideoExportBlackFrames::make(blackRanges, range, settings.frameRate);

    const bool withSound = settings.includeAudio;
    s.writer = std::make_unique<MovieWriter>(output, writerSettings(settings, withSound));
    if (withSound) {
        SF_INFO info{};
        s.sound = plan.soundFile.empty() ? nullptr : sf_open(plan.soundFile.c_str(), SFM_READ, &info);
        // soundStep reads interleaved stereo at the session's rate without converting, so other
        // files are refused here. After a throw state_ is still destroyed, which closes the file.
        if (s.sound == nullptr || info.channels != 2 || info.samplerate != second)
            throw PodcastError("DAW-Mix kann nicht in den Videoexport eingesetzt werden.");
        // The sound file starts at the session's frame 0, so exporting a selection has to skip to
        // its start.
        if (sf_seek(s.sound, range.lower, SEEK_SET) < 0)
            throw PodcastError("DAW-Mix kann nicht in den Videoexport eingesetzt werden.");
    }
}

// Defined here because State is an incomplete type in the header and unique_ptr needs it complete
// to delete it.
NativeVideoEncoding::~NativeVideoEncoding() = default;

const std::vector<EditRange>& NativeVideoEncoding::blackRanges() const {
    return state_->blackRanges;
}

std::size_t NativeVideoEncoding::overlayStretches() const {
    return state_->overlayIntervals.size();
}

std::size_t NativeVideoEncoding::blackPicturesMade() const {
    return state_->blackPictures;
}

void NativeVideoEncoding::run() {
    State& s = *state_;
    const std::function<double()> clock = uptime ? uptime : steadySeconds;
    std::shared_ptr<VideoColorCompositor> compositor;
    if (s.plan.instructions.customCompositor)
        compositor = std::make_shared<VideoColorCompositor>();
    std::thread queue([&s, &clock, compositor] {
        char name[16] = {};
        // Linux allows 15 characters plus the terminator in a thread name, so the label shows as
        // "korvel.video.en".
        std::memcpy(name, queueLabel, 15);
        pthread_setname_np(pthread_self(), name);
        try {
            s.cancel->check();
            s.writer->start();
            Platform::Media::FrameRenderer renderer(s.plan.composition, s.plan.instructions, compositor);
            std::thread maker([&s, &renderer] {
                pthread_setname_np(pthread_self(), "korvel.video.pic");
                s.makePictures(renderer);
            });
            // Declared after the renderer and the maker, so it is destroyed before them on every
            // way out, a throw included: the maker is joined while the renderer it uses still
            // exists.
            struct Join {
                State& s;
                std::thread& t;
                ~Join() {
                    // The maker stops at its next picture.
                    s.stopMaking();
                    t.join();
                }
            } join{s, maker};
            std::vector<float> buffer;
            bool videoDone = false;
            bool soundDone = s.sound == nullptr;
            while (!s.ended && !(videoDone && soundDone)) {
                s.cancel->check();
                // The input that is further behind is fed next, so the file interleaves evenly.
                const bool feedVideo =
                    !videoDone && (soundDone || s.writer->videoSeconds() <= s.writer->audioSeconds());
                // On equal times the picture goes first; once one input is done the other is fed
                // alone.
                if (feedVideo)
                    videoDone = !s.videoStep(clock);
                else
                    soundDone = !s.soundStep(buffer);
            }
            // The outcome is stored already, so the file is left unfinished.
            if (s.ended)
                return;
            s.writer->finish();
            // A cancellation that arrives while the writer finishes still turns the run into a
            // failure.
            s.cancel->check();
            s.complete();
        } catch (...) {
            s.fail(std::current_exception());
        }
    });
    // The watchdog: a cancellation ends the wait within 0.2 s even while a frame is being made.
    {
        std::unique_lock guard(s.lock);
        while (!s.ended) {
            s.wake.wait_for(guard, std::chrono::milliseconds(200));
            if (!s.ended && s.cancel->isCancelled()) {
                // fail() takes the same non-recursive mutex, so holding it here would deadlock.
                guard.unlock();
                s.fail(std::make_exception_ptr(Base::CancellationError()));
                // The join below still waits for the encoding thread, which in turn waits for the
                // maker's current frame.
                if (compositor)
                    compositor->cancelAllPendingRequests();
                guard.lock();
            }
        }
    }
    // The threads use this function's locals by reference, so they must end before it returns.
    // After the join `failure` can be read without the lock.
    queue.join();
    if (s.failure)
        std::rethrow_exception(s.failure);
}

} // namespace KorvelPodcast
