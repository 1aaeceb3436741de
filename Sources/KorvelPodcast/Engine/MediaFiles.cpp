/*
 * Turns an audio file or a recorded take into the session's own medium: interleaved 32-bit floats
 * at 48 kHz in the media folder, described by an AudioAsset with waveform peaks. importAudio opens
 * a decoder and importCaptured reads raw samples, and both hand convertPCM a read function. There
 * ReadAhead calls that function, the calling thread cleans, resamples and measures the samples,
 * and WriteBehind stores them. The file grows under a temporary name and gets its final one only
 * after it is synchronised. Helper threads are joined before convertPCM returns, so the read
 * function and the output descriptor must last just that long.
 */
#include "KorvelPodcast/Engine/MediaFiles.hpp"

#include "Base/FileIO.hpp"
#include "Base/UUID.hpp"
#include "KorvelPodcast/Engine/SessionRecordingFiles.hpp"
#include "KorvelPodcast/Engine/SoxrShim.hpp"
#include "Platform/Audio/SndfileShim.hpp"
#include "Platform/Media/LibavLog.hpp"
#include "Platform/Media/LibavShim.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "PodcastCore/Storage/WorkFiles.hpp"

#include <sndfile.h>
#include <soxr.h>
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace KorvelPodcast::MediaFiles {

using Base::FileIO::FileDescriptor;
using PodcastCore::AudioAsset;
using PodcastCore::PodcastError;
namespace Paths = PodcastCore::SessionPaths;

namespace {

// Large enough that handing a block between threads costs little beside converting it.
constexpr std::int64_t block = 32768;
// Every medium is stored at this rate; convertPCM compares the source rate with it exactly to
// decide whether to resample at all.
constexpr double targetRate = 48000;

// Fills an interleaved buffer with at most n frames; returns the frames delivered.
using ReadFunction = std::function<std::int64_t(float* interleaved, std::int64_t n)>;

// ---- decoders ----

class Decoder {
  public:
    virtual ~Decoder() = default;
    int channels = 0;
    double sampleRate = 0;
    // Length in frames at the decoder's own sampleRate, not at 48 kHz. It stays 0 when no length
    // is known, which importAudio refuses.
    std::int64_t frames = 0;
    // Needs room for n * channels floats and returns the frames delivered, with 0 meaning the end.
    // ReadAhead calls it from its own thread, so nothing else may use the decoder while a
    // conversion runs.
    virtual std::int64_t read(float* interleaved, std::int64_t n) = 0;
    // Whether `frames` may be an estimate, so that the decoding may end a little before it.
    virtual bool lengthEstimated() const { return false; }
};

// Owns the open SNDFILE handle from construction on and closes it in the destructor.
class SndfileDecoder final : public Decoder {
  public:
    explicit SndfileDecoder(SNDFILE* file, const SF_INFO& info)
        : file_(file), mpeg_((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) {
        channels = info.channels;
        sampleRate = info.samplerate;
        frames = info.frames;
    }
    ~SndfileDecoder() override { sf_close(file_); }

    // The readf variant counts frames rather than single samples, so the result needs no division
    // by channels. A negative result is passed on as 0, the same as the end of the file.
    std::int64_t read(float* interleaved, std::int64_t n) override {
        const sf_count_t got = sf_readf_float(file_, interleaved, n);
        return got < 0 ? 0 : got;
    }
    // An MP3 without a frame count in its header has a length reckoned from its size and bitrate, which can
    // exceed what decodes (a 32 kbit/s file's by 0.47 %, where ffmpeg decodes as many frames as libsndfile).
    bool lengthEstimated() const override { return mpeg_; }

  private:
    SNDFILE* file_;
    bool mpeg_;
};

// MP4 audio (AAC, ALAC) and whatever else libsndfile cannot open. The length is the container's: the
// stream duration after its edit list, so the encoder's padding is never delivered.
class FFmpegDecoder final : public Decoder {
  public:
    // Reports failure through ok() instead of throwing. An early return still leaves a fully
    // constructed object, so the destructor runs and frees whatever had been set up by then.
    explicit FFmpegDecoder(const std::string& path) {
        Platform::Media::quietLibav(); // a broken file is reported by the import's own text
        if (avformat_open_input(&format_, path.c_str(), nullptr, nullptr) < 0)
            return;
        if (avformat_find_stream_info(format_, nullptr) < 0)
            return;
        const AVCodec* codec = nullptr;
        stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (stream_ < 0 || codec == nullptr)
            return;
        AVStream* st = format_->streams[stream_];
        codecContext_ = avcodec_alloc_context3(codec);
        if (codecContext_ == nullptr || avcodec_parameters_to_context(codecContext_, st->codecpar) < 0 ||
            avcodec_open2(codecContext_, codec, nullptr) < 0)
            return;
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        if (packet_ == nullptr || frame_ == nullptr)
            return;
        channels = codecContext_->ch_layout.nb_channels;
        sampleRate = codecContext_->sample_rate;
        if (sampleRate <= 0)
            return;
        // The stream's duration is preferred, with the container's as the fallback, and both are
        // rescaled from their own time base to frames. A stream duration of 900000 in units of
        // 1/90000 s is 10 s, which gives 441000 frames at 44.1 kHz. With neither known, frames
        // stays 0.
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
            frames = av_rescale_q(st->duration, st->time_base, AVRational{1, static_cast<int>(sampleRate)});
        else if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0)
            frames = av_rescale_q(format_->duration, AVRational{1, AV_TIME_BASE},
                                  AVRational{1, static_cast<int>(sampleRate)});
        // One queue per channel. read looks at pending_[0] without a check, so it needs at least
        // one channel; importAudio turns away other counts before it reads.
        pending_.resize(static_cast<std::size_t>(std::max(channels, 0)));
        ok_ = true;
    }
    // These libav functions accept a pointer that is still null, so this also suits an object
    // whose constructor gave up half way.
    ~FFmpegDecoder() override {
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&codecContext_);
        avformat_close_input(&format_);
    }
    bool ok() const { return ok_; }

    // Decodes until n frames are queued or the stream is finished, then interleaves from the front
    // of the queues. Codec frames rarely match n, so the surplus stays queued for the next call.
    // Looking at the first queue is enough because take adds the same number of samples to each.
    std::int64_t read(float* interleaved, std::int64_t n) override {
        while (static_cast<std::int64_t>(pending_[0].size()) < n && !finished_)
            decodeMore();
        std::int64_t got = std::min<std::int64_t>(n, static_cast<std::int64_t>(pending_[0].size()));
        for (int c = 0; c < channels; ++c) {
            auto& q = pending_[static_cast<std::size_t>(c)];
            for (std::int64_t f = 0; f < got; ++f)
                interleaved[f * channels + c] = q[static_cast<std::size_t>(f)];
            q.erase(q.begin(), q.begin() + got);
        }
        return got;
    }

  private:
    // Makes one step of progress: it queues a decoded frame, feeds one packet, starts draining or
    // marks the stream finished. Asking for a frame before sending a packet empties the codec's
    // output first, so it has room for the next packet.
    void decodeMore() {
        int r = avcodec_receive_frame(codecContext_, frame_);
        if (r == 0) {
            take();
            av_frame_unref(frame_);
            return;
        }
        // EAGAIN only means that the codec wants more input. Any other error ends the stream just
        // as its regular end does, and convertPCM then notices if frames are lacking.
        if (r == AVERROR_EOF || (r != AVERROR(EAGAIN))) {
            finished_ = true;
            return;
        }
        // After the drain has begun there are no packets left to send, so a codec still asking for
        // input must end here, or read would loop for ever.
        if (draining_) {
            finished_ = true;
            return;
        }
        for (;;) {
            int rr = av_read_frame(format_, packet_);
            if (rr < 0) {
                // The null packet tells the codec that the input is over, so it releases the
                // frames it still holds back. The next calls collect them through
                // avcodec_receive_frame.
                avcodec_send_packet(codecContext_, nullptr);
                draining_ = true;
                return;
            }
            bool ours = packet_->stream_index == stream_;
            if (ours)
                avcodec_send_packet(codecContext_, packet_); // a broken packet is skipped
            // Packets of other streams, such as cover art, are released too, since av_read_frame
            // hands over a new reference each time.
            av_packet_unref(packet_);
            if (ours)
                return;
        }
    }

    // Converts one decoded frame to floats and appends it to the queues, whatever the codec's
    // sample layout. Each queue grows by nb_samples, which keeps the channels level with each
    // other.
    void take() {
        const int n = frame_->nb_samples;
        // A frame may carry another channel count than the stream announced. Channels it lacks are
        // filled with zeros and surplus ones are ignored.
        const int ch = std::min(channels, frame_->ch_layout.nb_channels);
        const auto format = static_cast<AVSampleFormat>(frame_->format);
        const bool planar = av_sample_fmt_is_planar(format);
        for (int c = 0; c < channels; ++c) {
            auto& q = pending_[static_cast<std::size_t>(c)];
            for (int i = 0; i < n; ++i) {
                if (c >= ch) {
                    q.push_back(0.0f);
                    continue;
                }
                const int plane = planar ? c : 0;
                // Planar data has one array per channel, packed data a single interleaved one. The
                // stride is the frame's own channel count, not ours: in packed stereo, sample 3 of
                // channel 1 is at 3 * 2 + 1 = 7.
                const int index = planar ? i : i * frame_->ch_layout.nb_channels + c;
                const uint8_t* data = frame_->extended_data[plane];
                float v = 0.0f;
                switch (planar ? av_get_packed_sample_fmt(format) : format) {
                case AV_SAMPLE_FMT_FLT:
                    v = reinterpret_cast<const float*>(data)[index];
                    break;
                case AV_SAMPLE_FMT_DBL:
                    v = static_cast<float>(reinterpret_cast<const double*>(data)[index]);
                    break;
                case AV_SAMPLE_FMT_S16:
                    // Dividing by the size of the negative range maps -32768 to exactly -1.0 and
                    // 16384 to 0.5; the largest positive value stays just below 1.0.
                    v = static_cast<float>(reinterpret_cast<const int16_t*>(data)[index]) / 32768.0f;
                    break;
                case AV_SAMPLE_FMT_S32:
                    // The division is done in double and rounded to float once, as a float cannot
                    // hold every 32-bit integer.
                    v = static_cast<float>(reinterpret_cast<const int32_t*>(data)[index] / 2147483648.0);
                    break;
                case AV_SAMPLE_FMT_U8:
                    // Unsigned samples have their silence at 128, so 128 becomes 0.0, 0 becomes
                    // -1.0 and 192 becomes 0.5.
                    v = (static_cast<float>(data[index]) - 128.0f) / 128.0f;
                    break;
                default:
                    break;
                }
                q.push_back(v);
            }
        }
    }

    AVFormatContext* format_ = nullptr;
    AVCodecContext* codecContext_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int stream_ = -1;
    bool ok_ = false;
    // Set once the null packet has been sent; finished_ follows when the codec has nothing more to
    // give.
    bool draining_ = false;
    bool finished_ = false;
    // Decoded samples not yet delivered, one queue per channel, all of equal length between calls.
    std::vector<std::deque<float>> pending_;
};

// Tries libsndfile first and FFmpeg second. The result is never null: a path that neither can open
// ends in an exception, whose text names the library when it could not be loaded.
std::unique_ptr<Decoder> openDecoder(const std::string& path) {
    // A folder or special file is not audio; libsndfile would block on a FIFO.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        Base::FileIO::throwErrno(errno, "Öffnen fehlgeschlagen:", path);
    if (!S_ISREG(st.st_mode))
        throw PodcastError("Audiodatei kann nicht geöffnet werden: " + Base::FileIO::lastComponent(path));
    SF_INFO info{};
    if (SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info)) {
        // Integer formats are then read scaled to -1.0 to 1.0, the same scale that
        // FFmpegDecoder::take produces.
        sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
        return std::make_unique<SndfileDecoder>(file, info);
    }
    // Without libsndfile a WAV or AIFF would go to FFmpeg instead; the import names the missing library.
    if (Platform::SndfileLibrary::failedToLoad())
        throw PodcastError("Audiodatei kann nicht geöffnet werden: " + Base::FileIO::lastComponent(path) +
                           " – " + Platform::SndfileLibrary::unavailableText);
    auto ff = std::make_unique<FFmpegDecoder>(path);
    if (!ff->ok() && Platform::Media::Libav::failedToLoad())
        throw PodcastError("Audiodatei kann nicht geöffnet werden: " + Base::FileIO::lastComponent(path) +
                           " – " + Platform::Media::Libav::unavailableText);
    if (!ff->ok())
        throw PodcastError("Audiodatei kann nicht geöffnet werden: " + Base::FileIO::lastComponent(path));
    return ff;
}

// ---- conversion ----

struct TemporaryFile {
    // Empty means that there is nothing to delete. convertPCM fills it in once the file exists and
    // clears it after the rename, so the destructor cannot take away the finished medium.
    std::string path;
    ~TemporaryFile() {
        if (!path.empty())
            Base::FileIO::removeIgnoringErrors(path);
    }
};

// soxr HQ with a handle per channel; a second channel is resampled on a thread of its own beside the first,
// which halves a stereo import's longest stage, or by the first thread after its own when the helper has not
// started it by then. soxr resamples split channels independently and each handle is used by one thread at a
// time, in order, so the samples are those of one handle for all channels. Without a thread both run in place.
class ChannelResampling {
  public:
    ChannelResampling(double sourceRate, int channels) {
        soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
        soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        for (int c = 0; c < channels; ++c) {
            soxr_error_t error = nullptr;
            soxr_t handle = soxr_create(sourceRate, targetRate, 1, &error, &io, &quality, nullptr);
            if (handle != nullptr)
                handles_.push_back(handle);
            if (handle == nullptr || error != nullptr)
                throw PodcastError(SoxrLibrary::failedToLoad()
                                       ? std::string("Audioformat kann nicht konvertiert werden: ") +
                                             SoxrLibrary::unavailableText + "."
                                       : std::string("Audioformat kann nicht konvertiert werden."));
        }
        // Started only after all handles exist, because serve uses handles_ without holding the
        // lock. If no thread can be had, the exception is swallowed and process does both channels
        // itself.
        if (channels == 2) {
            try {
                thread_ = std::thread([this] { serve(); });
            } catch (const std::system_error&) {
            }
        }
    }
    ~ChannelResampling() {
        {
            // The flag is set under the mutex so that the helper cannot check it, miss the change
            // and then sleep through the notification. The handles are deleted only after the
            // join, when nobody uses them any more.
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
        for (soxr_t handle : handles_)
            soxr_delete(handle);
    }
    ChannelResampling(const ChannelResampling&) = delete;
    ChannelResampling& operator=(const ChannelResampling&) = delete;

    struct Step {
        std::int64_t used = 0, produced = 0;
    };
    // Takes up to n frames from in (nullptr: the input has ended) and writes up to capacity frames to out.
    Step process(const float* const* in, std::int64_t n, float* const* out, std::int64_t capacity) {
        const std::size_t channels = handles_.size();
        const bool beside = thread_.joinable();
        // The job holds bare pointers into the caller's buffers. That works because process does
        // not return while the helper is still busy with them.
        auto jobOf = [&](std::size_t c) { return Job{in == nullptr ? nullptr : in[c], n, out[c], capacity}; };
        std::vector<Step> steps(channels);
        if (beside) {
            {
                std::lock_guard lock(mutex_);
                job_ = jobOf(1);
                requested_ = true;
            }
            changed_.notify_all();
        }
        bool failed = false;
        // Runs each channel here except the one offered to the helper. run stands to the left of
        // || on purpose: the other way round, a failure in one channel would keep the next from
        // being processed.
        for (std::size_t c = 0; c < channels; ++c)
            if (!beside || c != 1)
                failed = !run(handles_[c], jobOf(c), steps[c]) || failed;
        if (beside) {
            std::unique_lock lock(mutex_);
            if (requested_ && !claimed_) {
                // The helper has not woken yet (on a busy machine it may wait for a core): take its channel
                // back rather than wait for it.
                requested_ = false;
                // With the request withdrawn under the lock, the helper can no longer claim it, so
                // handle 1 belongs to this thread and can be run without the mutex.
                lock.unlock();
                failed = !run(handles_[1], jobOf(1), steps[1]) || failed;
            } else {
                // The helper has claimed the job, so wait until it clears requested_; its result
                // was stored under the same lock and can then be read.
                changed_.wait(lock, [this] { return !requested_; });
                steps[1] = helperStep_;
                failed = helperFailed_ || failed;
            }
        }
        // Both channels must have consumed and produced the same number of frames. The caller
        // advances them with a single count, so a difference would shift one against the other.
        for (const Step& step : steps)
            if (failed || step.used != steps[0].used || step.produced != steps[0].produced)
                throw PodcastError("Audio-Konvertierung fehlgeschlagen.");
        return steps[0];
    }

  private:
    struct Job {
        const float* in = nullptr;
        std::int64_t n = 0;
        float* out = nullptr;
        std::int64_t capacity = 0;
    };

    // Hands soxr a single channel as an array of one pointer. A null input is passed on as null,
    // which tells soxr to flush its remaining output.
    static bool run(soxr_t handle, const Job& job, Step& step) {
        size_t idone = 0, odone = 0;
        const float* in[] = {job.in};
        float* out[] = {job.out};
        const soxr_error_t error =
            soxr_process(handle, job.in == nullptr ? nullptr : in, static_cast<size_t>(job.n), &idone, out,
                         static_cast<size_t>(job.capacity), &odone);
        step = Step{static_cast<std::int64_t>(idone), static_cast<std::int64_t>(odone)};
        return error == nullptr;
    }

    // The helper's loop: sleep until a job is offered, claim it, resample channel 1 without the
    // lock, then publish the result. The claim happens under the lock, so either this thread or
    // process runs the job, never both.
    void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stop_ || (requested_ && !claimed_); });
            if (stop_)
                return;
            claimed_ = true;
            const Job job = job_;
            lock.unlock();
            Step step;
            const bool failed = !run(handles_[1], job, step);
            lock.lock();
            helperStep_ = step;
            helperFailed_ = failed;
            // The result is stored before requested_ is cleared, because that flag is what process
            // waits for.
            requested_ = false;
            claimed_ = false;
            changed_.notify_all();
        }
    }

    std::vector<soxr_t> handles_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Written by process and copied by serve, both under the mutex; helperStep_ and helperFailed_
    // go the opposite way.
    Job job_;
    Step helperStep_;
    bool helperFailed_ = false;
    bool requested_ = false;
    bool claimed_ = false; // the helper has taken the requested job
    bool stop_ = false;
    std::thread thread_;
};

// Decodes on a thread of its own, a few blocks ahead of the caller, so that decoding overlaps resampling and
// writing; the caller sees read's own results and errors in order. Without a thread it reads in place.
class ReadAhead {
  public:
    ReadAhead(const ReadFunction& read, int channels, std::int64_t sourceFrames)
        : read_(read), channels_(channels), sourceFrames_(sourceFrames) {
        try {
            thread_ = std::thread([this] { produce(); });
        } catch (const std::system_error&) {
        }
    }
    ~ReadAhead() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Up to n frames (at most a block), as read would deliver them, in samples (a block's buffer), which
    // may be exchanged for another of the same size rather than copied.
    std::int64_t next(std::vector<float>& samples, std::int64_t n) {
        // A thread that has finished its work stays joinable until the destructor joins it, so
        // this asks only whether one was ever started.
        if (!thread_.joinable())
            return read_(samples.data(), n);
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !ready_.empty() || error_ || ended_; });
        // error_ is looked at only when no block is left, so everything decoded before the failure
        // is still handed out first.
        if (ready_.empty()) {
            if (error_)
                std::rethrow_exception(error_);
            return 0;
        }
        Block taken = std::move(ready_.front());
        ready_.pop_front();
        // The caller gets the decoded buffer and its old one goes to spare_, where produce picks
        // it up again. Once the queue has filled, blocks circulate without new allocations or
        // copies.
        std::swap(samples, taken.samples);
        const std::int64_t frames = taken.frames;
        spare_.push_back(std::move(taken));
        lock.unlock();
        changed_.notify_all();
        return frames;
    }

  private:
    struct Block {
        std::vector<float> samples;
        std::int64_t frames = 0;
    };
    // Some milliseconds of decoding, so a thread that loses its core for a time slice does not stall the
    // other.
    static constexpr std::size_t depth = 16;

    // Fills ready_ until sourceFrames_ are read, the source ends, an error occurs or the
    // destructor sets stop_. A full queue puts it to sleep, which bounds the memory however slow
    // the caller is.
    void produce() {
        std::int64_t framesRead = 0;
        while (framesRead < sourceFrames_) {
            Block b;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return stop_ || ready_.size() < depth; });
                if (stop_)
                    return;
                if (!spare_.empty()) {
                    b = std::move(spare_.back());
                    spare_.pop_back();
                }
            }
            b.samples.resize(static_cast<std::size_t>(channels_ * block));
            try {
                // Runs without the lock, so next can take finished blocks meanwhile. The size
                // follows the same formula as the request in convertPCM, and both sides count
                // delivered frames, so each block fits the request that receives it.
                b.frames = read_(b.samples.data(), std::min(block, sourceFrames_ - framesRead));
            } catch (...) {
                // An exception leaving a thread function would end the process, so it is kept and
                // rethrown by next on the caller's thread.
                std::lock_guard lock(mutex_);
                error_ = std::current_exception();
                changed_.notify_all();
                return;
            }
            const bool end = b.frames <= 0;
            framesRead += std::max<std::int64_t>(b.frames, 0);
            std::lock_guard lock(mutex_);
            if (end)
                ended_ = true;
            else
                ready_.push_back(std::move(b));
            changed_.notify_all();
            if (end)
                return;
        }
        std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }

    // Only a reference: the function, and whatever it captured, must outlive this object.
    const ReadFunction& read_;
    const int channels_;
    const std::int64_t sourceFrames_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Block> ready_, spare_;
    std::exception_ptr error_;
    bool ended_ = false;
    bool stop_ = false;
    std::thread thread_;
};

// Writes the converted samples on a thread of its own, so the page cache's share overlaps resampling; the
// first write error comes out of the next put or of finish. Without a thread it writes in place.
class WriteBehind {
  public:
    explicit WriteBehind(FileDescriptor& out) : out_(out) {
        try {
            thread_ = std::thread([this] { consume(); });
        } catch (const std::system_error&) {
        }
    }
    // Chunks still queued are dropped, not written. On success finish has emptied the queue
    // beforehand; on failure the temporary file is thrown away anyway.
    ~WriteBehind() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Writes the first count samples of buffer, which comes back as another buffer of the same size.
    void put(std::vector<float>& buffer, std::size_t count) {
        if (!thread_.joinable()) {
            write(buffer.data(), count);
            return;
        }
        std::unique_lock lock(mutex_);
        // Waits while 16 chunks are queued, which holds the caller to the disk's pace. The error
        // is part of the condition because consume ends after one, and nobody would ever make room
        // again.
        changed_.wait(lock, [this] { return pending_.size() < depth || error_; });
        if (error_)
            std::rethrow_exception(error_);
        std::vector<float> other;
        if (!spare_.empty()) {
            other = std::move(spare_.back());
            spare_.pop_back();
        }
        // Taken before the move, after which the vector's size can no longer be relied on.
        const std::size_t size = buffer.size();
        pending_.push_back({std::move(buffer), count});
        lock.unlock();
        changed_.notify_all();
        other.resize(size);
        // The buffer may still hold samples from an earlier chunk. emit overwrites all it passes
        // to put, so the old content never reaches the file.
        buffer = std::move(other);
    }

    // Every sample put is in the file (not yet synchronised).
    void finish() {
        if (!thread_.joinable())
            return;
        std::unique_lock lock(mutex_);
        // An empty queue is not enough: consume removes a chunk before writing it, and busy_
        // covers that last one.
        changed_.wait(lock, [this] { return (pending_.empty() && !busy_) || error_; });
        if (error_)
            std::rethrow_exception(error_);
    }

  private:
    static constexpr std::size_t depth = 16;

    // The file is the bare samples, 4 bytes each and without a header. One thread alone calls
    // this, the helper or else the caller, so written_ and writebackStart_ need no lock.
    void write(const float* samples, std::size_t count) {
        out_.writeAll(samples, count * 4);
        written_ += static_cast<std::int64_t>(count) * 4;
        // Starts writing back every 32 MiB while decoding goes on, so the final sync has little left.
        if (written_ - writebackStart_ >= (32 << 20)) {
            (void)::sync_file_range(out_.get(), writebackStart_, written_ - writebackStart_,
                                    SYNC_FILE_RANGE_WRITE);
            writebackStart_ = written_;
        }
    }

    void consume() {
        std::unique_lock lock(mutex_);
        for (;;) {
            // Sleeps until there is a chunk or the object is going away, and stop_ takes
            // precedence over queued chunks.
            changed_.wait(lock, [this] { return stop_ || !pending_.empty(); });
            if (stop_)
                return;
            Chunk chunk = std::move(pending_.front());
            pending_.pop_front();
            busy_ = true;
            lock.unlock();
            std::exception_ptr error;
            try {
                write(chunk.samples.data(), chunk.count);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            busy_ = false;
            // The buffer goes back for reuse even after an error; put gives it to the caller in
            // exchange for the next full one.
            spare_.push_back(std::move(chunk.samples));
            if (error)
                error_ = error;
            changed_.notify_all();
            if (error)
                return;
        }
    }

    struct Chunk {
        std::vector<float> samples;
        std::size_t count = 0;
    };
    FileDescriptor& out_;
    std::int64_t written_ = 0, writebackStart_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Chunk> pending_;
    std::deque<std::vector<float>> spare_;
    std::exception_ptr error_;
    bool busy_ = false;
    bool stop_ = false;
    std::thread thread_;
};

// Compares contents in steps of 64 KiB. A difference in length shows up as unequal read counts, so
// the sizes need not be compared first.
bool identicalFiles(const std::string& a, const std::string& b) {
    FileDescriptor fa(::open(a.c_str(), O_RDONLY | O_CLOEXEC), a);
    FileDescriptor fb(::open(b.c_str(), O_RDONLY | O_CLOEXEC), b);
    if (!fa.valid())
        Base::FileIO::throwErrno(errno, "Öffnen fehlgeschlagen:", a);
    if (!fb.valid())
        Base::FileIO::throwErrno(errno, "Öffnen fehlgeschlagen:", b);
    std::vector<char> x(1 << 16), y(1 << 16);
    for (;;) {
        std::int64_t n = Base::FileIO::readAll(fa.get(), x.data(), x.size());
        std::int64_t m = Base::FileIO::readAll(fb.get(), y.data(), y.size());
        if (n < 0)
            Base::FileIO::throwErrno(errno, "Lesen fehlgeschlagen:", a);
        if (m < 0)
            Base::FileIO::throwErrno(errno, "Lesen fehlgeschlagen:", b);
        if (n != m || std::memcmp(x.data(), y.data(), static_cast<std::size_t>(n)) != 0)
            return false;
        // Both files ended at the same point with no difference before it; two empty files are
        // therefore identical.
        if (n == 0)
            return true;
    }
}

// Progress is optional: an empty function, such as the one importCaptured passes, is skipped.
void report(const Progress& progress, double fraction, const char* text) {
    if (progress)
        progress(fraction, text);
}

// Runs the whole conversion and returns the finished asset. The id becomes the file name, so
// converting the same take again meets the existing file and succeeds only if the bytes match. The
// progress function is called on the calling thread, never on a helper.
AudioAsset convertPCM(const Base::UUID& id, const std::string& name, int channels, std::int64_t sourceFrames,
                      double sourceRate, const std::string& root,
                      const AutopilotCore::PipelineCancellation* cancel, const Progress& progress,
                      const ReadFunction& read, bool lengthEstimated = false) {
    if ((channels != 1 && channels != 2) || sourceFrames < 1)
        throw PodcastError("Leere oder ungültige Audiodatei.");
    // The estimated output length sizes the peak blocks; a nonsensical rate is refused before any file.
    const double estimate = std::floor(static_cast<double>(sourceFrames) * targetRate / sourceRate);
    // The bound lies just below the largest 64-bit integer, about 9.22e18, so the cast of the
    // estimate below cannot overflow. A zero or NaN rate is caught here as well.
    if (!std::isfinite(sourceRate) || sourceRate <= 0 || !std::isfinite(estimate) || estimate >= 9.2e18)
        throw PodcastError("Audioformat kann nicht konvertiert werden.");
    // Rounds up so that at most 2048 peaks cover the estimated length. For 10 s, 480000 frames,
    // this gives (480000 + 2047) / 2048 = 235 frames a peak and so 2043 peaks; very short files
    // get one peak per frame.
    const std::int64_t perPeak =
        (std::max<std::int64_t>(1, static_cast<std::int64_t>(estimate)) + 2047) / 2048;

    const bool resampling = sourceRate != targetRate;
    std::optional<ChannelResampling> resampler;
    if (resampling)
        resampler.emplace(sourceRate, channels);

    const std::string media = Paths::media(root);
    struct stat st {};
    if (::stat(media.c_str(), &st) != 0) {
        // EEXIST is accepted, since someone else may have created the folder after the stat.
        if (::mkdir(media.c_str(), 0755) != 0 && errno != EEXIST)
            Base::FileIO::throwErrno(errno, "Ordner anlegen fehlgeschlagen:", media);
        try {
            Base::FileIO::syncFolder(root);
        } catch (const Base::FileIO::SystemError&) {
        }
    }
    const std::string filename = id.text() + ".f32";
    const std::string finalPath = Paths::join(media, filename);
    // Declared before out and therefore destroyed after it: on failure the descriptor is closed
    // first and the file deleted then.
    TemporaryFile temporary;
    std::string temporaryPath;
    FileDescriptor out;
    // Locked while it is written, so that a sweep (here or in another studio) takes only a dead job's file.
    try {
        // Each call of the lambda makes up a fresh random name and leaves it in temporaryPath,
        // which thus holds the name last tried.
        out = PodcastCore::WorkFiles::createLocked([&] {
            return temporaryPath = Paths::join(media, "import-" + Base::UUID::random().text() + ".f32");
        });
    } catch (const Base::FileIO::SystemError&) {
        throw PodcastError("Audiodatei kann nicht erstellt werden.");
    }
    temporary.path = temporaryPath;

    // Room for a block at up to twice the rate, so 44.1 kHz needs one resampler call a block.
    const std::int64_t outputBlock = 2 * block;
    std::vector<float> decoded(static_cast<std::size_t>(channels * block));
    std::vector<std::vector<float>> input(static_cast<std::size_t>(channels), std::vector<float>(block));
    std::vector<std::vector<float>> output(static_cast<std::size_t>(channels),
                                           std::vector<float>(outputBlock));
    std::vector<float*> inputPointers, outputPointers;
    for (int c = 0; c < channels; ++c) {
        inputPointers.push_back(input[static_cast<std::size_t>(c)].data());
        outputPointers.push_back(output[static_cast<std::size_t>(c)].data());
    }
    std::vector<float> interleaved(static_cast<std::size_t>(channels) * outputBlock, 0.0f);
    // peak and inBlock carry a partly filled peak block from one emit call to the next, so peak
    // blocks are independent of how the input is cut into pieces.
    float peak = 0.0f;
    std::int64_t inBlock = 0, total = 0, framesRead = 0;
    std::vector<float> peaks;
    std::optional<std::chrono::steady_clock::time_point> lastReport;

    // Declared after out, whose descriptor it refers to, so it is destroyed and its thread joined
    // before the file closes.
    WriteBehind writer(out);
    // Writes L output frames from `from` (one pointer per channel).
    auto emit = [&](const float* const* from, std::int64_t L) {
        // Channel by channel over the stretch up to the next peak block's end, which the compiler can
        // vectorise; the peaks are the same maxima as frame by frame.
        for (std::int64_t f = 0; f < L;) {
            // Stops at the end of the current peak block. With 235 frames a peak and 200 already
            // counted, the first stretch is 35 frames and the next ones up to 235.
            const std::int64_t stretch = std::min(L - f, perPeak - inBlock);
            for (int c = 0; c < channels; ++c) {
                const float* source = from[c] + f;
                float* target = interleaved.data() + f * channels + c;
                float largest = 0.0f;
                for (std::int64_t i = 0; i < stretch; ++i) {
                    // Cleans the resampler's output too, so neither the file nor the peaks can
                    // hold NaN or infinity.
                    const float v = std::isfinite(source[i]) ? source[i] : 0.0f;
                    target[i * channels] = v;
                    largest = std::max(largest, std::fabs(v));
                }
                peak = std::max(peak, largest);
            }
            f += stretch;
            inBlock += stretch;
            if (inBlock == perPeak) {
                peaks.push_back(peak);
                peak = 0.0f;
                inBlock = 0;
            }
        }
        if (L > 0) {
            writer.put(interleaved, static_cast<std::size_t>(L * channels));
            total += L;
        }
    };

    // Created last and so destroyed first, which ends all reading before anything else here goes
    // away.
    ReadAhead readAhead(read, channels, sourceFrames);
    bool endOfInput = false;
    for (;;) {
        // Looked at once per block. If it throws, the destructors stop the threads and remove the
        // temporary file.
        if (cancel != nullptr)
            cancel->check();
        std::int64_t delivered = 0;
        if (!endOfInput) {
            // Everything has been read, but the resampler still holds the tail of the signal. This
            // round delivers nothing and only flushes it.
            if (framesRead >= sourceFrames) {
                endOfInput = true;
            } else {
                const std::int64_t n = std::min(block, sourceFrames - framesRead);
                delivered = std::max<std::int64_t>(readAhead.next(decoded, n), 0);
                // An estimated length may be up to 2 % long; a file cut short of its header's count is not.
                if (delivered == 0 && !(lengthEstimated && framesRead >= sourceFrames - sourceFrames / 50))
                    throw PodcastError("Audiodatei endet vor der angegebenen Länge.");
                endOfInput = delivered == 0;
                framesRead += delivered;
                // Split into channels here rather than on the decoding thread, the import's longest stage.
                // A non-finite sample would smear over the resampler's whole filter length.
                for (int c = 0; c < channels; ++c) {
                    const float* from = decoded.data() + c;
                    float* samples = inputPointers[static_cast<std::size_t>(c)];
                    for (std::int64_t f = 0; f < delivered; ++f) {
                        const float v = from[f * channels];
                        samples[f] = std::isfinite(v) ? v : 0.0f;
                    }
                }
            }
        }
        std::int64_t produced = 0;
        if (!resampling) {
            emit(inputPointers.data(), delivered);
            produced = delivered;
        } else {
            std::int64_t used = 0;
            std::vector<const float*> in(static_cast<std::size_t>(channels));
            // One call may not take the whole block: from 8 kHz, 32768 frames become 196608, three
            // times the output buffer. The loop goes on from used until the block is consumed, or
            // at the end of the input until nothing more comes out.
            do {
                for (int c = 0; c < channels; ++c)
                    in[static_cast<std::size_t>(c)] = inputPointers[static_cast<std::size_t>(c)] + used;
                const ChannelResampling::Step step = resampler->process(
                    endOfInput ? nullptr : in.data(), delivered - used, outputPointers.data(), outputBlock);
                used += step.used;
                emit(outputPointers.data(), step.produced);
                produced += step.produced;
                if (endOfInput && step.produced == 0)
                    break;
            } while (used < delivered || (endOfInput && produced > 0));
        }
        const auto now = std::chrono::steady_clock::now();
        if (progress && (!lastReport || now - *lastReport > std::chrono::milliseconds(80))) {
            // Decoding covers the range up to 0.98 * 0.97, about 0.95, and the later steps report
            // 0.97, 0.99 and 1.0. The cap leaves room for the flush and the final writing, and the
            // 80 ms interval spares the receiver a call for every block.
            progress(std::min(static_cast<double>(framesRead) / static_cast<double>(sourceFrames), 0.98) *
                         0.97,
                     "Audio dekodieren · 48 kHz · Waveform erstellen …");
            lastReport = now;
        }
        // When resampling, a flush that still produced samples is followed by one more round; only
        // a round that yields nothing ends the loop.
        if (endOfInput && (!resampling || produced == 0))
            break;
    }
    // The last peak block is usually incomplete and still needs its peak, or the waveform would
    // end early.
    if (inBlock > 0)
        peaks.push_back(peak);
    // perPeak aims at no more than 2048 peaks, so more than 8192 would mean some four times the
    // expected output.
    if (total < 1 || peaks.size() > 8192)
        throw PodcastError("Leere oder ungültige Audiodatei.");
    // The order matters: all samples written, then synchronised, then closed, and only then
    // renamed. The final name therefore never appears on a half-written file.
    writer.finish();
    out.sync();
    out.close();

    try {
        Base::FileIO::renameNoReplace(temporaryPath, finalPath);
        // The temporary name no longer exists, so the destructor has nothing to remove.
        temporary.path.clear();
        try {
            Base::FileIO::syncFolder(media);
        } catch (const Base::FileIO::SystemError&) {
            // the file is in place and synchronised; only its name may not survive a power loss
        }
    } catch (const Base::FileIO::SystemError& error) {
        if (error.code() != std::errc::file_exists)
            throw;
        // Identical content counts as success: the existing file is used, and the temporary one is
        // deleted because its path is still set.
        if (!identicalFiles(temporaryPath, finalPath))
            throw PodcastError("Vorhandene Medien mit derselben ID werden nicht überschrieben.");
    }
    report(progress, 0.97, "Audio vorbereitet.");
    AudioAsset asset = AudioAsset::make(id, filename, name, total, channels, std::move(peaks));
    return asset;
}

// Drops only the last extension: "Folge.1.wav" gives "Folge.1". A name whose only dot comes first,
// such as ".wav", is kept whole.
std::string stemOf(const std::string& file) {
    std::string last = Base::FileIO::lastComponent(file);
    auto dot = last.rfind('.');
    return dot == std::string::npos || dot == 0 ? last : last.substr(0, dot);
}

} // namespace

// Converts under a fresh random id, so importing a file twice gives two separate media. In a
// folder session the source file is retained as well, and the returned asset is the one that step
// hands back.
AudioAsset importAudio(const std::string& url, const std::string& root,
                       const AutopilotCore::PipelineCancellation* cancel, const Progress& progress) {
    std::unique_ptr<Decoder> decoder = openDecoder(url);
    if ((decoder->channels != 1 && decoder->channels != 2) || decoder->frames < 1)
        throw PodcastError("Import unterstützt Mono- und Stereo-Audiodateien.");
    Decoder& d = *decoder;
    AudioAsset asset =
        convertPCM(Base::UUID::random(), stemOf(url), d.channels, d.frames, d.sampleRate, root, cancel,
                   progress, [&d](float* interleaved, std::int64_t n) { return d.read(interleaved, n); },
                   d.lengthEstimated());
    // The reading thread was joined inside convertPCM, so nothing uses the decoder now and the
    // source can be closed before it is secured.
    decoder.reset();
    report(progress, 0.99, "Audio-Original im Sessionordner sichern …");
    if (!Paths::isFolderSession(root)) {
        report(progress, 1.0, "Audio und Originaldatei vorbereitet.");
        return asset;
    }
    // Worked out before asset is moved into retain, because the error path below still needs the
    // name.
    const std::string medium = Paths::join(Paths::media(root), asset.filename);
    try {
        asset = SessionMediaOriginals::retain(url, std::move(asset), root, cancel);
    } catch (...) {
        // The caller never receives an asset when this fails, so it could not clean up the
        // converted file itself.
        Base::FileIO::removeIgnoringErrors(medium);
        throw;
    }
    report(progress, 1.0, "Audio und Originaldatei vorbereitet.");
    return asset;
}

// Imports a recorded take, whose file is bare interleaved floats without a header; channel count,
// rate and length come from source alone. The take's own id names the medium, so repeating the
// import is harmless as long as the result is the same.
AudioAsset importCaptured(const PodcastCore::RecordedTakeSource& source, const std::string& root) {
    const std::int64_t channels = source.take.channels;
    const double rate = source.sampleRate;
    // The upper bound also keeps the later narrowing to int from wrapping round to 1 or 2, so
    // convertPCM reliably refuses more than two channels.
    if (channels < 0 || channels > std::numeric_limits<std::uint32_t>::max() || channels == 0 ||
        !std::isfinite(rate) || rate <= 0 || rate > 384000)
        throw PodcastError("Ungültiges Aufnahmeformat.");
    // O_NOFOLLOW makes the open fail if the take's file name is a symbolic link.
    FileDescriptor file(::open(source.url.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW), source.url);
    if (!file.valid())
        Base::FileIO::throwErrno(errno, "Öffnen fehlgeschlagen:", source.url);
    const int fd = file.get();
    // Delivers exactly n frames or throws, so a take is never silently shortened. A full stereo
    // block is 32768 * 2 * 4 = 262144 bytes. It runs on the read-ahead thread, and next passes its
    // exceptions on to the caller.
    auto readTake = [&](float* interleaved, std::int64_t n) -> std::int64_t {
        const std::size_t bytes = static_cast<std::size_t>(n * channels) * 4;
        std::int64_t got = Base::FileIO::readAll(fd, interleaved, bytes);
        if (got < 0)
            Base::FileIO::throwErrno(errno, "Lesen fehlgeschlagen:", source.url);
        if (static_cast<std::size_t>(got) < bytes)
            throw PodcastError("Aufnahmedatei endet vor den bestätigten Samples.");
        return n;
    };
    return convertPCM(source.take.id, source.take.name + " · Aufnahme", static_cast<int>(channels),
                      source.sourceFrames, rate, root, nullptr, {}, readTake);
}

namespace {

// Names come from session documents: only a plain name inside its folder is ever removed.
bool plainName(const std::string& name) {
    // "a.f32" passes; "", ".." and "../a.f32" do not. A NUL is refused because system calls end
    // the path there and would act on a shorter name than the one checked.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

} // namespace

// Deletes the files of an asset that did not become part of a session: the converted medium and,
// if there is one, the retained source file. Errors are ignored, so a file already gone does not
// keep the other from being removed.
void removeUncommitted(const AudioAsset& asset, const std::string& root) {
    if (plainName(asset.filename))
        Base::FileIO::removeIgnoringErrors(Paths::join(Paths::media(root), asset.filename));
    if (asset.originalFile && plainName(*asset.originalFile))
        Base::FileIO::removeIgnoringErrors(Paths::join(Paths::audioFiles(root), *asset.originalFile));
}

} // namespace KorvelPodcast::MediaFiles
