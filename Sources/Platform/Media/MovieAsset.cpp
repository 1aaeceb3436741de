#include "Platform/Media/MovieAsset.hpp"

#include "Base/SystemErrorText.hpp"
#include "Platform/Media/LibavShim.hpp"
#include "Platform/Media/MediaError.hpp"
#include "Platform/Media/MovieSampleTables.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/display.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform::Media {

MediaError::MediaError(std::string domain, int code, std::string description,
                       std::optional<std::string> underlying)
    : std::runtime_error(description), domain(std::move(domain)), code(code),
      description(std::move(description)), underlying(std::move(underlying)) {}

std::string MediaError::ffmpegCause(int averror) {
    // Without its libraries every libav call fails, whatever code it gives.
    if (Libav::failedToLoad())
        return Libav::unavailableText;
    switch (averror) {
    case AVERROR_INVALIDDATA:
        return "Die Daten sind beschädigt oder in keinem lesbaren Format";
    case AVERROR_DECODER_NOT_FOUND:
        return "Für dieses Format ist kein Decoder vorhanden";
    case AVERROR_ENCODER_NOT_FOUND:
        return "Für dieses Format ist kein Encoder vorhanden";
    case AVERROR_DEMUXER_NOT_FOUND:
        return "Das Containerformat ist unbekannt";
    case AVERROR_MUXER_NOT_FOUND:
        return "Dieses Containerformat kann nicht geschrieben werden";
    case AVERROR_STREAM_NOT_FOUND:
        return "Die Datei enthält keine passende Spur";
    case AVERROR_EOF:
        return "Die Datei endet vorzeitig";
    case AVERROR_PATCHWELCOME:
    case AVERROR(ENOSYS):
        return "Diese Variante des Formats wird nicht unterstützt";
    case AVERROR_INPUT_CHANGED:
        return "Das Format der Daten hat sich mitten in der Datei geändert";
    case AVERROR_BUG:
    case AVERROR_BUG2:
    case AVERROR_BUFFER_TOO_SMALL:
        return "Interner Fehler der Medienbibliothek";
    default:
        break;
    }
    // AVERROR(e) of a system call: the German errno text.
    if (averror < 0 && -averror < 4096)
        return Base::FileIO::errorText(-averror);
    return "Unbekannter Fehler der Medienbibliothek";
}

MediaError MediaError::ffmpeg(int averror, const std::string& operation) {
    // The cause is said in German here; the code is in the error's domain and code, not in the text, so a
    // message that adds "[FFmpeg code]" names it once.
    return MediaError("FFmpeg", averror, operation + " fehlgeschlagen: " + ffmpegCause(averror) + ".",
                      std::nullopt);
}

MediaError MediaError::file(int error, const std::string& operation, const std::string& path) {
    return MediaError("POSIX", error,
                      operation + " \xE2\x80\x9E" + path + "\xE2\x80\x9C: " + Base::FileIO::errorText(error),
                      std::nullopt);
}

namespace {

constexpr int ioBufferSize = 64 * 1024;

// A movie's header sizes tables from counts it states itself: a sample-size box of a few bytes may claim a
// billion entries, and the demuxer reserves them before it finds the data missing. No camera file needs
// a single block of this size, so such a claim ends as out of memory instead of reserving a gigabyte.
void boundAllocations() {
    static std::once_flag once;
    std::call_once(once, [] { av_max_alloc(MovieAsset::largestAllocation); });
}

int readPacket(void* opaque, std::uint8_t* buffer, int size);
std::int64_t seekPacket(void* opaque, std::int64_t offset, int whence);

} // namespace

struct MovieAsset::State {
    int fd = -1;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    std::function<bool()> interrupted;

    ~State() {
        if (format)
            avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        if (fd >= 0)
            ::close(fd);
    }
};

namespace {

// Our own reads of the descriptor: a cancelled job stops here, as the demuxer asks for more bytes.
int readPacket(void* opaque, std::uint8_t* buffer, int size) {
    const auto* state = static_cast<const MovieAsset::State*>(opaque);
    const int fd = state->fd;
    for (;;) {
        if (state->interrupted && state->interrupted())
            return AVERROR_EXIT;
        const ssize_t n = ::read(fd, buffer, static_cast<size_t>(size));
        if (n > 0)
            return static_cast<int>(n);
        if (n == 0)
            return AVERROR_EOF;
        if (errno != EINTR)
            return AVERROR(errno);
    }
}

// A seek past the end is the end of the file, as a short skip past it already is in libav's buffer. Were
// it allowed, libav would stop cutting packets to the file's size from then on, and a damaged sample table
// claiming 32 MB samples would have each one reserved in full.
std::int64_t seekPacket(void* opaque, std::int64_t offset, int whence) {
    auto* state = static_cast<MovieAsset::State*>(opaque);
    const int fd = state->fd;
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return AVERROR(errno);
    const auto size = static_cast<std::int64_t>(info.st_size);
    if (whence == AVSEEK_SIZE)
        return size;
    whence &= ~AVSEEK_FORCE;
    std::int64_t target = offset;
    if (whence == SEEK_CUR) {
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        if (at < 0)
            return AVERROR(errno);
        target = at > std::numeric_limits<std::int64_t>::max() - offset ? size + 1 : at + offset;
    } else if (whence == SEEK_END) {
        target = offset > 0 ? size + 1 : size + offset;
    } else if (whence != SEEK_SET) {
        return AVERROR(EINVAL);
    }
    if (target < 0)
        return AVERROR(EINVAL);
    if (target > size) {
        state->io->eof_reached = 1;
        return AVERROR_EOF;
    }
    const off_t at = ::lseek(fd, static_cast<off_t>(target), SEEK_SET);
    return at < 0 ? AVERROR(errno) : static_cast<std::int64_t>(at);
}

// Nothing a movie names is opened: no data references, no nested playlists.
int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

MediaTime streamTime(std::int64_t value, AVRational base) {
    if (base.num <= 0 || base.den <= 0)
        return MediaTime::invalid();
    // value * num / den exactly: keep num in the value when it is small, as time bases are 1/N in practice.
    return {value * base.num, base.den};
}

MovieTrack describe(const AVFormatContext* format, const AVStream* stream, TrackKind kind) {
    MovieTrack track;
    track.kind = kind;
    track.streamIndex = stream->index;
    const AVCodecParameters* parameters = stream->codecpar;
    track.codec = avcodec_get_name(parameters->codec_id);
    track.decodable = avcodec_find_decoder(parameters->codec_id) != nullptr;
    const std::int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    MediaTime duration;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        duration = streamTime(stream->duration, stream->time_base);
    else if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        duration = {format->duration, AV_TIME_BASE};
    else
        duration = {0, 1};
    track.timeRange = {streamTime(start, stream->time_base), duration};
    if (kind == TrackKind::video) {
        track.width = parameters->width;
        track.height = parameters->height;
        const AVRational rate =
            stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
        if (rate.num > 0 && rate.den > 0)
            track.nominalFrameRate = av_q2d(rate);
        size_t size = 0;
        const auto* matrix = reinterpret_cast<const std::int32_t*>(
            av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size));
        if (matrix && size >= 9 * sizeof(std::int32_t)) {
            const auto fixed = [](std::int32_t v) { return static_cast<double>(v) / 65536.0; };
            track.displayMatrix = {fixed(matrix[0]), fixed(matrix[1]), fixed(matrix[3]),
                                   fixed(matrix[4]), fixed(matrix[6]), fixed(matrix[7])};
        }
    } else {
        track.sampleRate = parameters->sample_rate;
        track.channels = parameters->ch_layout.nb_channels;
    }
    return track;
}

const AVInputFormat* movieDemuxer() {
    static const AVInputFormat* demuxer = av_find_input_format("mov");
    return demuxer;
}

bool dataReferencesOffByDefault() {
    static const bool off = [] {
        const AVInputFormat* demuxer = movieDemuxer();
        const AVClass* options = demuxer ? demuxer->priv_class : nullptr;
        const AVOption* drefs =
            options ? av_opt_find(&options, "enable_drefs", nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ) : nullptr;
        return drefs && drefs->type == AV_OPT_TYPE_BOOL && drefs->default_val.i64 == 0;
    }();
    return off;
}

// A QuickTime header states what `describe` reads: codec, size, rate, channels, start and length. Only
// when one of them is missing do decoding and timing estimates have something to add.
bool headerComplete(const AVFormatContext* format) {
    const bool length = format->duration != AV_NOPTS_VALUE && format->duration > 0;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        const AVCodecParameters* parameters = stream->codecpar;
        if ((parameters->codec_type != AVMEDIA_TYPE_VIDEO && parameters->codec_type != AVMEDIA_TYPE_AUDIO) ||
            (stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        // A track without samples (fragments land in the index too): the probe would find no packet of it.
        if (avformat_index_get_entries_count(stream) == 0)
            continue;
        if (parameters->codec_id == AV_CODEC_ID_NONE || stream->start_time == AV_NOPTS_VALUE ||
            (!length && (stream->duration == AV_NOPTS_VALUE || stream->duration <= 0)))
            return false;
        if (parameters->codec_type == AVMEDIA_TYPE_VIDEO &&
            (parameters->width <= 0 || parameters->height <= 0 ||
             (stream->avg_frame_rate.num <= 0 && stream->r_frame_rate.num <= 0)))
            return false;
        if (parameters->codec_type == AVMEDIA_TYPE_AUDIO &&
            (parameters->sample_rate <= 0 || parameters->ch_layout.nb_channels <= 0))
            return false;
    }
    return true;
}

} // namespace

MovieAsset::MovieAsset(std::unique_ptr<State> state) : state_(std::move(state)) {}
MovieAsset::MovieAsset(MovieAsset&&) noexcept = default;
MovieAsset& MovieAsset::operator=(MovieAsset&&) noexcept = default;
MovieAsset::~MovieAsset() = default;

AVFormatContext* MovieAsset::context() const {
    return state_->format;
}

void MovieAsset::setInterrupt(std::function<bool()> interrupted) {
    state_->interrupted = std::move(interrupted);
}

bool MovieAsset::interrupted() const {
    return state_->interrupted && state_->interrupted();
}

bool MovieAsset::playable() const {
    if (!video_ && !audio_)
        return false;
    if (video_ &&
        (!video_->decodable || video_->width <= 0 || video_->height <= 0 || video_->width > maximumSide ||
         video_->height > maximumSide || video_->width * video_->height > maximumPixels))
        return false;
    return !audio_ || audio_->decodable;
}

MovieAsset MovieAsset::open(const std::string& path) {
    boundAllocations();
    auto state = std::make_unique<State>();
    state->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (state->fd < 0)
        throw MediaError::file(errno, "Film öffnen", path);
    struct stat info {};
    if (::fstat(state->fd, &info) != 0)
        throw MediaError::file(errno, "Film öffnen", path);
    if (!S_ISREG(info.st_mode))
        throw MediaError::file(S_ISDIR(info.st_mode) ? EISDIR : EINVAL, "Film öffnen", path);
    // Regular files never block; reads should wait as usual.
    ::fcntl(state->fd, F_SETFL, ::fcntl(state->fd, F_GETFL) & ~O_NONBLOCK);
    if (!sampleTablesFit(state->fd, info.st_size))
        throw MediaError(
            "FFmpeg", AVERROR_INVALIDDATA,
            "Film öffnen fehlgeschlagen: Die Datei ist beschädigt – ihre Sample-Tabellen nennen mehr "
            "Samples, als die Datei enthalten kann.",
            std::nullopt);

    auto* buffer = static_cast<unsigned char*>(av_malloc(ioBufferSize));
    if (!buffer)
        throw MediaError::ffmpeg(AVERROR(ENOMEM), "Film öffnen");
    state->io = avio_alloc_context(buffer, ioBufferSize, 0, state.get(), readPacket, nullptr, seekPacket);
    if (!state->io) {
        av_free(buffer);
        throw MediaError::ffmpeg(AVERROR(ENOMEM), "Film öffnen");
    }
    AVFormatContext* format = avformat_alloc_context();
    if (!format)
        throw MediaError::ffmpeg(AVERROR(ENOMEM), "Film öffnen");
    format->pb = state->io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->io_open = refuseNestedOpen;
    format->interrupt_callback.callback = [](void* opaque) {
        const auto* s = static_cast<const State*>(opaque);
        return s->interrupted && s->interrupted() ? 1 : 0;
    };
    format->interrupt_callback.opaque = state.get();
    // The lists as fields: each entry of an options dictionary is looked up by name among all options.
    format->protocol_whitelist = av_strdup("file");
    format->format_whitelist = av_strdup(formats);
    if (!format->protocol_whitelist || !format->format_whitelist) {
        avformat_free_context(format);
        throw MediaError::ffmpeg(AVERROR(ENOMEM), "Film öffnen");
    }
    // Data references stay off: libav's default, checked once. An options dictionary is matched by name
    // against every option of the context, 8 % of an opening in the movie fuzz target.
    AVDictionary* options = nullptr;
    if (!dataReferencesOffByDefault())
        av_dict_set(&options, "enable_drefs", "0", 0);
    // The one demuxer that may read it, named: probing every other format first costs more than the
    // header itself, and what is no movie ends in its refusal all the same.
    int status = avformat_open_input(&format, nullptr, movieDemuxer(), options ? &options : nullptr);
    av_dict_free(&options);
    if (status < 0) // avformat_open_input frees the context on failure
        throw MediaError::ffmpeg(status, "Film öffnen");
    state->format = format;
    if (!format->iformat || av_match_list(format->iformat->name, formats, ',') <= 0)
        throw MediaError::ffmpeg(AVERROR_INVALIDDATA, "Film öffnen");
    // The readers open the one decoder each track needs; the probe decodes only when the header leaves a
    // value open.
    if (!headerComplete(format)) {
        status = avformat_find_stream_info(format, nullptr);
        if (status < 0)
            throw MediaError::ffmpeg(status, "Film lesen");
    }

    MovieAsset asset(std::move(state));
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        const auto type = stream->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO && !asset.video_ &&
            !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            asset.video_ = describe(format, stream, TrackKind::video);
        else if (type == AVMEDIA_TYPE_AUDIO && !asset.audio_ && stream->codecpar->sample_rate > 0 &&
                 stream->codecpar->ch_layout.nb_channels > 0)
            asset.audio_ = describe(format, stream, TrackKind::audio);
    }
    asset.duration_ = format->duration != AV_NOPTS_VALUE && format->duration > 0
                          ? MediaTime{format->duration, AV_TIME_BASE}
                          : MediaTime{0, 1};
    return asset;
}

} // namespace Platform::Media
