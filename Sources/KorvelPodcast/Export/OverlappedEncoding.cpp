#include "KorvelPodcast/Export/OverlappedEncoding.hpp"

#include "Base/FileIO.hpp"
#include "KorvelPodcast/Engine/NativeAudioEncoder.hpp"

#include <algorithm>
#include <memory>
#include <pthread.h>
#include <stdexcept>

namespace KorvelPodcast {

namespace {

struct Encoder {
    virtual ~Encoder() = default;
    virtual void append(const float* samples, std::int64_t frames) = 0;
    virtual void finish() = 0;
    virtual bool segmentsFailed() const = 0;
};

template <class Stream> struct StreamEncoder final : Encoder {
    Stream stream;
    template <class... Arguments> explicit StreamEncoder(Arguments&&... arguments) : stream(arguments...) {}
    void append(const float* samples, std::int64_t frames) override { stream.append(samples, frames); }
    void finish() override { stream.finish(); }
    bool segmentsFailed() const override {
        if constexpr (requires { stream.segmentsFailed(); })
            return stream.segmentsFailed();
        return false;
    }
};

} // namespace

bool OverlappedEncoding::encodes(AudioFileSupport::AudioExportFormat format) {
    return format == AudioFileSupport::AudioExportFormat::mp3 ||
           format == AudioFileSupport::AudioExportFormat::aac ||
           format == AudioFileSupport::AudioExportFormat::alac;
}

bool ExportBlockQueue::push(std::vector<float>&& block) {
    std::unique_lock lock(mutex_);
    space_.wait(lock, [&] { return stopped_ || blocks_.size() < capacity_; });
    if (stopped_)
        return false;
    blocks_.push_back(std::move(block));
    ready_.notify_one();
    return true;
}

std::optional<std::vector<float>> ExportBlockQueue::pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return closed_ || stopped_ || !blocks_.empty(); });
    if (stopped_ || blocks_.empty())
        return std::nullopt;
    std::vector<float> block = std::move(blocks_.front());
    blocks_.pop_front();
    space_.notify_one();
    return block;
}

void ExportBlockQueue::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    ready_.notify_all();
}

void ExportBlockQueue::stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    blocks_.clear();
    space_.notify_all();
    ready_.notify_all();
}

bool ExportBlockQueue::stopped() {
    std::lock_guard lock(mutex_);
    return stopped_;
}

OverlappedEncoding::OverlappedEncoding(const std::string& to,
                                       const AudioFileSupport::AudioExportSettings& settings, int channels,
                                       std::int64_t limit, const AutopilotCore::PipelineCancellation& cancel,
                                       const std::string& ditherPath)
    : channels_(channels), limit_(limit), cancel_(cancel) {
    // Opening on this thread reports a wrong setting or an unwritable work folder before any rendering.
    if (!encodes(settings.format))
        throw std::invalid_argument("format");
    std::shared_ptr<Encoder> stream;
    if (settings.format != AudioFileSupport::AudioExportFormat::mp3)
        // ALAC's dither is seeded as the whole-file writer seeds it, by a WAV's name in the work folder.
        stream = std::make_shared<StreamEncoder<NativeAudioEncoder::M4AStream>>(
            to, settings, channels, cancel,
            ditherPath.empty() ? to.substr(0, to.rfind('.')) + ".wav" : ditherPath);
    else
        stream = std::make_shared<StreamEncoder<AudioFileSupport::ExportMP3Stream>>(to, settings, channels,
                                                                                    cancel.handle());
    thread_ = std::thread([this, stream = std::move(stream)]() mutable {
        ::pthread_setname_np(::pthread_self(), "korvel.encode");
        try {
            while (auto block = queue_.pop())
                stream->append(block->data(), static_cast<std::int64_t>(block->size()) / channels_);
            // A stopped queue is an abandoned programme: its file goes with the stream.
            if (queue_.stopped())
                return;
            cancel_.check();
            stream->finish();
        } catch (...) {
            if (stream->segmentsFailed() && !cancel_.isCancelled()) {
                // The render runs on to the end, so that the whole mix can be encoded by one encoder; the
                // unfinished file goes first.
                stream.reset();
                segmentsFailed_ = true;
                while (queue_.pop()) {
                }
                return;
            }
            error_ = std::current_exception();
        }
        // Whatever ended the encoding, the render is not held up by a full queue.
        queue_.stop();
    });
}

OverlappedEncoding::~OverlappedEncoding() {
    if (thread_.joinable()) {
        queue_.stop();
        thread_.join();
    }
}

bool OverlappedEncoding::push(const float* samples, std::int64_t frames) {
    if (limit_ >= 0)
        frames = std::min(frames, limit_ - pushed_);
    if (frames <= 0)
        return true;
    pushed_ += frames;
    return queue_.push(std::vector<float>(samples, samples + frames * channels_));
}

bool OverlappedEncoding::finish() {
    queue_.close();
    thread_.join();
    if (error_)
        std::rethrow_exception(error_);
    return !segmentsFailed_;
}

void OverlappedEncoding::abandon() {
    queue_.stop();
    thread_.join();
    if (error_)
        std::rethrow_exception(error_);
}

} // namespace KorvelPodcast
