#include "KorvelPodcast/Export/NativeDeliveryVerifier.hpp"

#include "Base/FileIO.hpp"
#include "Base/Tasks.hpp"
#include "PodcastCore/PodcastError.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace KorvelPodcast::NativeDeliveryVerifier {

namespace {

using PodcastCore::PodcastError;

// A failure of a named step; turned into the long text with the frames decoded so far.
struct StepFailure {
    std::string step;
    std::string reason;
};

constexpr const char* unsupportedLayout = "Exportdatei hat kein prüfbares Mono-/Stereoformat.";

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

bool usesFFmpeg(const std::string& file) {
    const auto dot = file.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string ext = file.substr(dot + 1);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == "mp3" || ext == "m4a";
}

std::string avText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Decoded audio, delivered in interleaved float blocks.
class Source {
  public:
    virtual ~Source() = default;
    int rate = 0;
    int channels = 0;
    virtual std::int64_t read(float* buffer, std::int64_t capacity) = 0;
};

class SndSource final : public Source {
  public:
    explicit SndSource(int fd) {
        SF_INFO info{};
        file_ = sf_open_fd(fd, SFM_READ, &info, 0);
        if (file_ == nullptr)
            throw StepFailure{"Öffnen", sf_strerror(nullptr)};
        rate = info.samplerate;
        channels = info.channels;
    }
    ~SndSource() override { sf_close(file_); }
    std::int64_t read(float* buffer, std::int64_t capacity) override {
        const sf_count_t n = sf_readf_float(file_, buffer, capacity);
        if (sf_error(file_) != SF_ERR_NO_ERROR)
            throw StepFailure{"Decodieren", sf_strerror(file_)};
        return n;
    }

  private:
    SNDFILE* file_ = nullptr;
};

class AVSource final : public Source {
  public:
    explicit AVSource(int fd) {
        // The descriptor's own file, never the path again.
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        if (avformat_open_input(&format_, path.c_str(), nullptr, nullptr) < 0 || format_ == nullptr)
            throw PodcastError("FFmpeg lieferte keinen Dateihandle.");
        // A constructor that throws runs no destructor: what is open so far is released here.
        try {
            open();
        } catch (...) {
            release();
            throw;
        }
    }
    ~AVSource() override { release(); }

  private:
    void open() {
        if (const int status = avformat_find_stream_info(format_, nullptr); status < 0)
            throw StepFailure{"Öffnen", avText(status)};
        const AVCodec* codec = nullptr;
        stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (stream_ < 0 || codec == nullptr)
            throw StepFailure{"Öffnen", "keine Audiospur"};
        codec_ = avcodec_alloc_context3(codec);
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        if (codec_ == nullptr || frame_ == nullptr || packet_ == nullptr)
            throw StepFailure{"Öffnen", "kein Speicher"};
        if (const int status = avcodec_parameters_to_context(codec_, format_->streams[stream_]->codecpar);
            status < 0)
            throw StepFailure{"Öffnen", avText(status)};
        if (const int status = avcodec_open2(codec_, codec, nullptr); status < 0)
            throw StepFailure{"Öffnen", avText(status)};
        rate = codec_->sample_rate;
        channels = codec_->ch_layout.nb_channels;
    }
    void release() {
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&codec_);
        avformat_close_input(&format_);
    }

  public:
    std::int64_t read(float* buffer, std::int64_t capacity) override {
        std::int64_t written = 0;
        while (written < capacity) {
            if (pending_ < pendingSamples_.size()) {
                const auto take =
                    std::min<std::size_t>(pendingSamples_.size() - pending_,
                                          static_cast<std::size_t>((capacity - written) * channels));
                std::copy_n(pendingSamples_.begin() + static_cast<std::ptrdiff_t>(pending_), take,
                            buffer + written * channels);
                pending_ += take;
                written += static_cast<std::int64_t>(take) / channels;
                continue;
            }
            if (!decodeMore())
                break;
        }
        return written;
    }

  private:
    bool decodeMore() {
        for (;;) {
            const int got = avcodec_receive_frame(codec_, frame_);
            if (got == 0) {
                convert();
                av_frame_unref(frame_);
                return true;
            }
            if (got == AVERROR_EOF)
                return false;
            if (got != AVERROR(EAGAIN))
                throw StepFailure{"Decodieren", avText(got)};
            if (flushed_)
                return false;
            const int status = av_read_frame(format_, packet_);
            if (status == AVERROR_EOF) {
                flushed_ = true;
                avcodec_send_packet(codec_, nullptr);
                continue;
            }
            if (status < 0)
                throw StepFailure{"Lesen", avText(status)};
            if (packet_->stream_index == stream_) {
                const int sent = avcodec_send_packet(codec_, packet_);
                if (sent < 0 && sent != AVERROR(EAGAIN))
                    throw StepFailure{"Decodieren", avText(sent)};
            }
            av_packet_unref(packet_);
        }
    }

    void convert() {
        const int n = frame_->nb_samples;
        const int ch = channels;
        if (frame_->ch_layout.nb_channels != ch || frame_->sample_rate != rate)
            throw StepFailure{"Decodieren", "Format wechselt im Strom"};
        pendingSamples_.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(ch), 0.0f);
        pending_ = 0;
        const auto format = static_cast<AVSampleFormat>(frame_->format);
        const bool planar = av_sample_fmt_is_planar(format) != 0;
        for (int c = 0; c < ch; ++c)
            for (int k = 0; k < n; ++k) {
                const int plane = planar ? c : 0;
                const int index = planar ? k : k * ch + c;
                const std::uint8_t* data = frame_->extended_data[plane];
                float value = 0;
                switch (av_get_packed_sample_fmt(format)) {
                case AV_SAMPLE_FMT_FLT:
                    value = reinterpret_cast<const float*>(data)[index];
                    break;
                case AV_SAMPLE_FMT_DBL:
                    value = static_cast<float>(reinterpret_cast<const double*>(data)[index]);
                    break;
                case AV_SAMPLE_FMT_S16:
                    value = static_cast<float>(reinterpret_cast<const std::int16_t*>(data)[index]) / 32768.0f;
                    break;
                case AV_SAMPLE_FMT_S32:
                    value = static_cast<float>(
                        static_cast<double>(reinterpret_cast<const std::int32_t*>(data)[index]) /
                        2147483648.0);
                    break;
                default:
                    throw StepFailure{"Decodieren", "unbekanntes Sampleformat"};
                }
                pendingSamples_[static_cast<std::size_t>(k) * static_cast<std::size_t>(ch) +
                                static_cast<std::size_t>(c)] = value;
            }
    }

    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    int stream_ = -1;
    bool flushed_ = false;
    std::vector<float> pendingSamples_;
    std::size_t pending_ = 0;
};

std::int64_t scaled(std::int64_t frame, int to, int from) {
    return static_cast<std::int64_t>(std::llround(static_cast<double>(frame) * to / from));
}

} // namespace

PodcastCore::DeliveryReport verify(const std::string& file,
                                   const AudioFileSupport::DeliveryExpectations& expected,
                                   const Base::Bytes& reference,
                                   const AutopilotCore::PipelineCancellation& cancel,
                                   const std::optional<std::string>& formatName) {
    cancel.check();
    if (expected.rate < 8000 || expected.rate > 192000 || (expected.channels != 1 && expected.channels != 2))
        throw PodcastError("Ungültiges erwartetes Audioformat.");
    const std::string name = formatName ? *formatName : Base::FileIO::lastComponent(file);
    std::int64_t decoded = 0;
    std::string step = "Öffnen";
    try {
        Descriptor fd;
        fd.fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd.fd < 0)
            throw StepFailure{"Öffnen", std::strerror(errno)};
        struct stat before {};
        if (::fstat(fd.fd, &before) != 0 || !S_ISREG(before.st_mode))
            throw StepFailure{"Öffnen", "keine reguläre Datei"};
        std::unique_ptr<Source> source;
        if (usesFFmpeg(file))
            source = std::make_unique<AVSource>(fd.fd);
        else
            source = std::make_unique<SndSource>(fd.fd);
        if (source->rate < 8000 || source->rate > 192000 || (source->channels != 1 && source->channels != 2))
            throw PodcastError(unsupportedLayout);
        std::vector<std::int64_t> edges;
        for (std::int64_t edge : expected.editEdges) {
            const std::int64_t e = scaled(edge, source->rate, expected.rate);
            if (edges.empty() || edges.back() < e)
                edges.push_back(e);
        }
        step = "Decodieren";
        auto analysis = AudioFileSupport::DeliveryAnalysis::decode(
            source->rate, source->channels, edges, blockFrames, [&] { cancel.check(); },
            [&](float* buffer, std::int64_t capacity) {
                const std::int64_t n = source->read(buffer, capacity);
                decoded += n;
                return n;
            });
        source.reset();
        step = "Prüfbericht";
        PodcastCore::DeliveryReport report = analysis->finish(file, expected, reference, cancel.handle());
        struct stat after {};
        if (::stat(file.c_str(), &after) != 0 || after.st_ino != before.st_ino ||
            after.st_dev != before.st_dev || after.st_size != before.st_size ||
            after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
            after.st_mtim.tv_nsec != before.st_mtim.tv_nsec || report.fileBytes != before.st_size)
            throw PodcastError("Exportdatei wurde während der Prüfung verändert.");
        return report;
    } catch (const Base::CancellationError&) {
        throw;
    } catch (const StepFailure& failure) {
        throw PodcastError("Exportkontrolle · " + name + " · " + failure.step + " bei " +
                           std::to_string(decoded) + " decodierten Frames: " + failure.reason);
    } catch (const PodcastError& error) {
        const std::string text = error.what();
        if (text == unsupportedLayout || text == "FFmpeg lieferte keinen Dateihandle." ||
            text == "Exportdatei wurde während der Prüfung verändert.")
            throw;
        throw PodcastError("Exportkontrolle · " + name + " · " + step + " bei " + std::to_string(decoded) +
                           " decodierten Frames: " + text);
    } catch (const std::exception& error) {
        throw PodcastError("Exportkontrolle · " + name + " · " + step + " bei " + std::to_string(decoded) +
                           " decodierten Frames: " + error.what());
    }
}

} // namespace KorvelPodcast::NativeDeliveryVerifier
