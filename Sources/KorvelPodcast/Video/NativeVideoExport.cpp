/*
 * Turns a session into a finished movie at a destination. run() works in a folder beside the
 * target: it builds the picture plan, renders and levels the mix, writes it as a WAV for the plan,
 * lets NativeVideoEncoding make the movie, checks the result and renames it into place. A file
 * already at the destination stays as it was until that rename. The steps run under stage(), which
 * keeps cancellations apart from errors and names the failing step. With a loudness target and a
 * codec other than ProRes, the sound is first encoded on trial and lowered until the decoded peaks
 * keep the ceiling, at most four times. The returned text explains a missed loudness target and is
 * empty otherwise.
 */
#include "KorvelPodcast/Video/NativeVideoExport.hpp"

#include "Base/GermanNumber.hpp"
#include "AudioFileSupport/AudioExportSettings.hpp"
#include "AudioFileSupport/ExportPCM.hpp"
#include "AutopilotCore/DSPBridge/FloatAudio.hpp"
#include "Base/Tasks.hpp"
#include "Base/UUID.hpp"
#include "KorvelPodcast/Video/NativeVideo.hpp"
#include "KorvelPodcast/Video/NativeVideoEncoding.hpp"
#include "Platform/Media/MediaError.hpp"
#include "Platform/Media/MovieAsset.hpp"
#include "Platform/Media/MovieFrameReader.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/TimeBase.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "PodcastCore/Storage/WorkFiles.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <sndfile.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KorvelPodcast::NativeVideoExport {

namespace {

using PodcastCore::PodcastError;
using PodcastCore::Session;
using PodcastCore::VideoExportSettings;

// Sample frames per second; session positions, ranges and the mix all count in them.
constexpr std::int64_t second = 48000;
constexpr const char* guardText = "Video bitte in Bounced Files oder außerhalb der Session exportieren.";

// Runs one stage: a cancellation passes on as a new cancellation, anything else under the stage's text.
template <typename Work> auto stage(const char* action, Work&& work) {
    // Cancellation is caught first, since the general handler would otherwise turn it into a
    // failure text if it derives from std::exception. The result of `work` is passed through,
    // which is how run() gets its range and its plan.
    try {
        return work();
    } catch (const Base::CancellationError&) {
        throw Base::CancellationError();
    } catch (const std::exception& error) {
        throw NativeVideo::failure(action, error);
    }
}

// Decibels to an amplitude factor: 0 dB gives 1, 20 dB gives 10 and -6 dB about 0.5.
double linear(double db) {
    return std::pow(10.0, db / 20.0);
}

std::string decibels(double db) {
    return Base::GermanNumber::fixed(db, 1, {.plus = true});
}

// A level with one decimal, a decimal comma and a real minus sign, as the sheet writes its targets.
std::string figure(double db, bool sign = false) {
    return Base::GermanNumber::fixed(db, 1, {.plus = sign});
}

// The mix levelled for the movie, and what decided its level.
struct Levelled {
    std::string path;            // the file to encode
    bool loudness = false;       // levelled to a loudness target
    // This and the true peak are filled in only when `loudness` is set; otherwise they stay 0 and
    // run() writes no note.
    double integratedLUFS = 0;   // of the mix as rendered
    double truePeakDBTP = 0;     // of the mix as rendered
    double gain = 0;             // the gain rule's, dB
    double correction = 0;       // what came off after the gain, dB
    bool ceilingDecided = false; // the true-peak difference was the smaller
};

// The cut mix at the level the settings ask for, measured and corrected as the audio export does. A mix
// kept as it is must fit a 24-bit file, else the refusal names the sheet's own remedy.
Levelled levelled(const std::string& bounded, const VideoExportSettings& settings, const std::string& folder,
                  const AutopilotCore::PipelineCancellation& cancel) {
    using AudioFileSupport::ExportPCM;
    using PodcastCore::VideoSoundNormalization;
    const ExportPCM mix(bounded, 2, 48000);
    Levelled out;
    if (settings.normalization == VideoSoundNormalization::off) {
        const double peak = mix.samplePeak(cancel.handle());
        if (peak > 0)
            throw PodcastError("Der DAW-Mix übersteuert (Spitze " + decibels(peak) +
                               " dBFS). Unter „Normalisierung“ Sample-Peak oder EBU R128 / LUFS wählen "
                               "oder den Master absenken.");
        // No new file: the encoder gets the mix itself.
        out.path = bounded;
        return out;
    }
    double gain = 0;
    if (settings.normalization == VideoSoundNormalization::peak) {
        const double peak = mix.samplePeak(cancel.handle());
        // A peak at or below -150 dB counts as silence and gets no gain, since the distance to the
        // target would only blow up nothing. Otherwise a peak of -7 with a target of -1 asks for 6
        // dB, limited by maximumPeakGainDB.
        gain = peak > -150 ? std::min(settings.peakDBFS - peak, AudioFileSupport::maximumPeakGainDB) : 0;
    } else {
        const PodcastCore::LoudnessMeasurement loudness =
            AutopilotCore::FloatAudio(bounded, 2).loudness(cancel);
        // Without a valid measurement there is no distance to the target to compute, so the user
        // is pointed to the other modes.
        if (loudness.invalidSamples != 0 || !loudness.valid)
            throw PodcastError("Zu wenig gültiges Audio für R128. Unter „Normalisierung“ Sample-Peak oder "
                               "Aus wählen.");
        const double toTarget = settings.loudnessLUFS - loudness.integratedLUFS;
        const double toCeiling = settings.truePeakDBTP - loudness.truePeakDBTP;
        // The smaller distance wins. A mix at -23 LUFS and -5 dBTP with targets of -16 and -1
        // could rise by 7 or by 4 dB; it gets 4 and ends at -19 LUFS. A NaN is handled apart
        // because the result of std::min would then depend on the order of its arguments.
        gain = std::isnan(toTarget) || std::isnan(toCeiling) ? toTarget : std::min(toTarget, toCeiling);
        out.loudness = true;
        out.integratedLUFS = loudness.integratedLUFS;
        out.truePeakDBTP = loudness.truePeakDBTP;
        // Equal distances do not count, since the loudness target is then reached.
        out.ceilingDecided = toCeiling < toTarget;
    }
    out.gain = gain;
    const std::string gained = folder + "/levelled.f32";
    // Written to a new file over the mix's whole length, because the peaks have to be measured
    // again after the gain.
    mix.prepare(gained, {0, mix.frames()}, 48000, 0, linear(gain), cancel.handle());
    const ExportPCM prepared(gained, 2, 48000);
    // The gain moved the peaks with the rounding of float samples; what still lies over the ceiling comes
    // down once more.
    out.correction =
        settings.normalization == VideoSoundNormalization::peak
            ? std::min(settings.peakDBFS - prepared.samplePeak(cancel.handle()), 0.0)
            : std::min(settings.truePeakDBTP - prepared.peaks(cancel.handle()).truePeak, 0.0);
    // The minimum with 0 means the correction only lowers. It is exactly 0 when the peak is at or
    // under the ceiling, and then the gained file is used as it is. A peak of -0.98 under a
    // ceiling of -1 gives -0.02 dB and a second file.
    if (out.correction == 0) {
        out.path = gained;
        return out;
    }
    out.path = folder + "/corrected.f32";
    prepared.remap(out.path, 0, linear(out.correction), cancel.handle());
    return out;
}

// The AAC that the movie writer makes of `wav` over `range`, decoded again into `to` (interleaved stereo
// float): the same native encoder, bit rate and codec frames from the same samples. The encoder's
// quantisation lifts peaks by tenths of a decibel, so the ceiling is checked on this.
void encodedSound(const std::string& wav, PodcastCore::EditRange range, std::int64_t kbps,
                  const std::string& to, const AutopilotCore::PipelineCancellation& cancel) {
    const char* const failed = "Kodierten DAW-Mix nicht prüfbar.";
    // Owns every handle of the trial, so each throw below releases what exists by then. The free
    // functions accept null pointers. The output is closed when the function returns, before the
    // caller reads it.
    struct Codecs {
        AVCodecContext* encoder = nullptr;
        AVCodecContext* decoder = nullptr;
        AVFrame* frame = nullptr;
        AVFrame* decoded = nullptr;
        AVPacket* packet = nullptr;
        SNDFILE* sound = nullptr;
        FILE* out = nullptr;
        ~Codecs() {
            avcodec_free_context(&encoder);
            avcodec_free_context(&decoder);
            av_frame_free(&frame);
            av_frame_free(&decoded);
            av_packet_free(&packet);
            if (sound != nullptr)
                sf_close(sound);
            if (out != nullptr)
                std::fclose(out);
        }
    } c;
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_AAC);
    if (aac == nullptr || decoder == nullptr || (c.encoder = avcodec_alloc_context3(aac)) == nullptr ||
        (c.decoder = avcodec_alloc_context3(decoder)) == nullptr)
        throw PodcastError(failed);
    // As the movie writer sets its encoder up.
    c.encoder->sample_rate = 48000;
    av_channel_layout_default(&c.encoder->ch_layout, 2);
    c.encoder->time_base = AVRational{1, 48000};
    c.encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    // FFmpeg counts in bits per second, so 192 kbit/s becomes 192,000.
    c.encoder->bit_rate = kbps * 1000;
    if (avcodec_open2(c.encoder, aac, nullptr) < 0)
        throw PodcastError(failed);
    c.decoder->sample_rate = 48000;
    av_channel_layout_default(&c.decoder->ch_layout, 2);
    // The packets go straight to the decoder without a container, so the codec configuration the
    // encoder produced has to be handed over before the decoder is opened.
    if (c.encoder->extradata_size > 0) {
        const std::size_t bytes = std::size_t(c.encoder->extradata_size) + AV_INPUT_BUFFER_PADDING_SIZE;
        // Allocated with av_malloc because the codec context frees it with FFmpeg's own allocator.
        // The zeroed padding is required, as FFmpeg's readers may run past the end of the data.
        c.decoder->extradata = static_cast<std::uint8_t*>(av_malloc(bytes));
        if (c.decoder->extradata == nullptr)
            throw PodcastError(failed);
        std::memset(c.decoder->extradata, 0, bytes);
        std::memcpy(c.decoder->extradata, c.encoder->extradata, std::size_t(c.encoder->extradata_size));
        c.decoder->extradata_size = c.encoder->extradata_size;
    }
    if (avcodec_open2(c.decoder, decoder, nullptr) < 0)
        throw PodcastError(failed);
    c.frame = av_frame_alloc();
    c.decoded = av_frame_alloc();
    c.packet = av_packet_alloc();
    SF_INFO info{};
    c.sound = sf_open(wav.c_str(), SFM_READ, &info);
    // The x makes this fail if the file exists, so the caller removes the previous trial first.
    c.out = std::fopen(to.c_str(), "wbx");
    // Starts at the export range, as the movie's sound does, so the codec frames cover the same
    // samples.
    if (c.frame == nullptr || c.decoded == nullptr || c.packet == nullptr || c.sound == nullptr ||
        info.channels != 2 || c.out == nullptr || sf_seek(c.sound, range.lower, SEEK_SET) < 0)
        throw PodcastError(failed);
    std::vector<float> interleaved;
    // Takes every packet the encoder has ready, decodes it and appends the sound to the file.
    // EAGAIN means the encoder wants more input, EOF that it is flushed; both end the round
    // without an error.
    const auto drain = [&] {
        for (;;) {
            const int got = avcodec_receive_packet(c.encoder, c.packet);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return;
            if (got < 0 || avcodec_send_packet(c.decoder, c.packet) < 0)
                throw PodcastError(failed);
            av_packet_unref(c.packet);
            while (avcodec_receive_frame(c.decoder, c.decoded) == 0) {
                const int n = c.decoded->nb_samples;
                interleaved.resize(std::size_t(2 * n));
                // The decoder delivers one plane per channel, whereas the file holds left and
                // right in turn: L0 R0 L1 R1.
                const auto* left = reinterpret_cast<const float*>(c.decoded->extended_data[0]);
                const auto* right = reinterpret_cast<const float*>(c.decoded->extended_data[1]);
                for (int i = 0; i < n; ++i) {
                    interleaved[std::size_t(2 * i)] = left[i];
                    interleaved[std::size_t(2 * i + 1)] = right[i];
                }
                // An element of 8 bytes is one stereo frame of two floats, so the returned count
                // is in frames and compares directly with n.
                if (std::fwrite(interleaved.data(), 8, std::size_t(n), c.out) != std::size_t(n))
                    throw PodcastError(failed);
                av_frame_unref(c.decoded);
            }
        }
    };
    const int size = c.encoder->frame_size > 0 ? c.encoder->frame_size : 1024;
    std::vector<float> block(std::size_t(2 * size));
    std::int64_t fed = 0, pts = 0;
    const std::int64_t total = range.upper - range.lower;
    while (fed < total) {
        cancel.check();
        // Only the last block may be shorter than the codec's frame: 2,500 frames at a size of
        // 1,024 go in as 1,024, 1,024 and 452.
        const int want = int(std::min<std::int64_t>(size, total - fed));
        std::fill(block.begin(), block.end(), 0.0f);
        // A mix shorter than the range is padded with silence, as the movie's sound is.
        if (sf_readf_float(c.sound, block.data(), want) < 0)
            throw PodcastError(failed);
        // The encoder may still hold a reference to the previous block's samples, so the frame
        // lets go of them and gets a new buffer below instead of being overwritten.
        av_frame_unref(c.frame);
        c.frame->nb_samples = want;
        c.frame->format = AV_SAMPLE_FMT_FLTP;
        c.frame->sample_rate = 48000;
        av_channel_layout_copy(&c.frame->ch_layout, &c.encoder->ch_layout);
        if (av_frame_get_buffer(c.frame, 0) < 0)
            throw PodcastError(failed);
        auto* left = reinterpret_cast<float*>(c.frame->data[0]);
        auto* right = reinterpret_cast<float*>(c.frame->data[1]);
        for (int i = 0; i < want; ++i) {
            left[i] = block[std::size_t(2 * i)];
            right[i] = block[std::size_t(2 * i + 1)];
        }
        // Counted in the encoder's time base of 1/48000 s, so it advances by the number of frames
        // sent.
        c.frame->pts = pts;
        pts += want;
        fed += want;
        if (avcodec_send_frame(c.encoder, c.frame) < 0)
            throw PodcastError(failed);
        // Emptied after every block, because an encoder with unread packets may refuse the next
        // frame.
        drain();
    }
    // A null frame ends the input and brings out what the encoder still holds back; without it the
    // end of the sound would go unmeasured.
    if (avcodec_send_frame(c.encoder, nullptr) < 0)
        throw PodcastError(failed);
    drain();
    // Buffered writes may fail only here, and the result of the closing fclose is not looked at.
    if (std::fflush(c.out) != 0)
        throw PodcastError(failed);
}

// The loudest sample of a stereo float file, as a frame.
std::int64_t loudestFrame(const std::string& path) {
    // Gives the position named in the note. It compares plain samples, and the first of several
    // equal peaks wins. `loudest` starts at -1, so a silent file gives frame 0. Index 7 of the
    // interleaved samples is the right channel of frame 3.
    const AutopilotCore::FloatAudio audio(path, 2);
    const float* s = audio.samples();
    std::int64_t found = 0;
    float loudest = -1;
    for (std::int64_t i = 0; i < audio.frames() * 2; ++i)
        if (std::abs(s[i]) > loudest) {
            loudest = std::abs(s[i]);
            found = i / 2;
        }
    return found;
}

// Resolves links, so that checkDestination compares real folders. An empty result means the folder
// could not be resolved.
std::string realFolder(const std::string& path) {
    char resolved[PATH_MAX] = {};
    if (::realpath(path.c_str(), resolved) == nullptr)
        return {};
    return resolved;
}

// "/a/b.mp4" gives "/a" and "b.mp4" gives "."; "/b.mp4" needs its own case, as cutting at the
// slash would leave an empty string.
std::string parentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// A path that ends in a slash gives an empty name, which resolvedDestination refuses.
std::string nameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Changes ASCII letters only, so the result does not depend on the locale and UTF-8 bytes stay as
// they are.
std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The destination with its folder resolved, or a refusal.
std::string resolvedDestination(const std::string& destination) {
    const std::string name = nameOf(destination);
    if (name.empty() || name == "." || name == "..")
        throw PodcastError("Videodatei kann nicht geschrieben werden.");
    // Only the folder is resolved, since the movie itself need not exist yet.
    const std::string folder = realFolder(parentOf(destination));
    if (folder.empty())
        throw Platform::Media::MediaError::file(errno, "Zielordner öffnen", parentOf(destination));
    // For the root folder the slash is left out, which avoids a path like "//name".
    return (folder == "/" ? std::string() : folder) + "/" + name;
}

// Locked while the run lives, so that a sweep (here or in another studio) removes it only after a kill.
struct WorkFolder {
    PodcastCore::WorkFiles::Held held;
    std::string path;
};

// Closes the descriptor on every way out of run(), a throw from a later stage included.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Synchronises the finished movie without truncating it.
void syncFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        throw Platform::Media::MediaError::file(errno, "Videodatei öffnen", path);
    // Runs before the rename, so that the final name does not come to point at data that has not
    // reached the disk.
    const int synced = ::fsync(fd);
    // Kept at once, because the close that follows may change errno.
    const int error = errno;
    ::close(fd);
    if (synced != 0)
        throw Platform::Media::MediaError::file(error, "Videodatei synchronisieren", path);
}

// Opens the finished file again and throws unless it has one picture track, the expected sound
// track, the right length and size, and a last picture that decodes. `settings` needs its canvas
// format filled in for the size check.
void verify(const std::string& movie, const VideoExportSettings& settings, PodcastCore::EditRange bounds,
            Platform::Media::MediaTime frameDuration) {
    Platform::Media::MovieAsset asset = Platform::Media::MovieAsset::open(movie);
    int videos = 0, sounds = 0;
    AVFormatContext* format = asset.context();
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        // Embedded cover pictures count as video streams in FFmpeg and would spoil the count.
        if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)
            continue;
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            ++videos;
        else if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            ++sounds;
    }
    const double length = double(bounds.upper - bounds.lower) / second;
    const double frame = double(PodcastCore::denominator(settings.frameRate)) /
                         double(PodcastCore::numerator(settings.frameRate));
    const double duration = asset.duration().seconds();
    // The length may differ by two frames, 0.08 s at 25 frames per second. A duration that is not
    // finite is refused explicitly.
    if (videos != 1 || sounds != (settings.includeAudio ? 1 : 0) || !asset.videoTrack() ||
        !std::isfinite(duration) || std::abs(duration - length) > 2 * frame)
        throw PodcastError("Videoexport hat eine unerwartete Dauer oder fehlende Bild-/Tonspuren.");
    const auto& track = *asset.videoTrack();
    const PodcastCore::VideoSize size = settings.canvasSize();
    if (track.width != size.width || track.height != size.height)
        throw PodcastError("Videoexport entspricht nicht der gewählten Auflösung.");
    const double step = frameDuration.seconds();
    const double start = track.timeRange.start.seconds();
    const double end = track.timeRange.end().seconds();
    // The picture track may start up to one frame late and end up to one frame early: a 10 s movie
    // at 25 frames per second has to reach 9.96 s.
    if (!track.timeRange.start.numeric() || !std::isfinite(start) || !std::isfinite(end) || start > step ||
        end < length - step)
        throw PodcastError("Die Bildspur des Exports endet vor dem vollständigen Programm.");
    // The last picture must decode.
    try {
        Platform::Media::MovieFrameReader reader(asset);
        // Only whether the picture decodes matters, so a tiny size is enough.
        reader.setOutputSize(16, 16);
        // Aims at the middle of the last frame, away from the rounding at its edges: 10 s at 25
        // frames per second gives 9.98 s, or 2,395,200 ticks. A movie shorter than half a frame is
        // read at 0.
        double at = length - step / 2;
        if (!(at > 0))
            at = 0;
        const auto picture = reader.frame({static_cast<std::int64_t>(std::llround(at * 240000)), 240000});
        if (picture.empty())
            throw PodcastError("Das letzte Videobild ist nicht dekodierbar.");
    } catch (const Platform::Media::MediaError&) {
        throw PodcastError("Das letzte Videobild ist nicht dekodierbar.");
    }
}

} // namespace

// Walks up from the resolved target through all its parent folders. Whenever one is the session's
// own root or carries the package extension, permitsBounce has to agree, otherwise the export is
// refused. So another session's package is protected as well as the open one.
void checkDestination(const std::string& destination, const std::string& root) {
    const std::string target = resolvedDestination(destination);
    // Empty when the root cannot be resolved; then only the package extension is tested.
    const std::string realRoot = realFolder(root);
    std::string folder = parentOf(target);
    while (!folder.empty() && folder != "/") {
        const std::string name = nameOf(folder);
        const auto dot = name.find_last_of('.');
        // Upper and lower case are treated alike, and a folder named just ".zbpod" is no package
        // because its dot comes first.
        const bool package = dot != std::string::npos && dot > 0 && lower(name.substr(dot + 1)) == "zbpod";
        if ((package || (!realRoot.empty() && folder == realRoot)) &&
            !PodcastCore::SessionPaths::permitsBounce(target, root))
            throw PodcastError(guardText);
        folder = parentOf(folder);
    }
}

// Makes a file name from the session title: " A/B " with "mp4" becomes "A-B.mp4". Slashes and
// control characters turn into dashes, while the bytes of multi-byte characters pass because they
// are compared unsigned.
std::string proposedName(const std::string& title, const std::string& extension) {
    std::string name;
    for (unsigned char c : title)
        name.push_back(c == '/' || c < 0x20 || c == 0x7f ? '-' : char(c));
    const auto first = name.find_first_not_of(" \t");
    const auto last = name.find_last_not_of(" \t");
    name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
    if (name.size() > 200) {
        std::size_t cut = 200;
        // Moves back while the first byte cut off is a UTF-8 continuation byte. If "ä" fills bytes
        // 199 and 200, the cut moves to 199 and the whole letter goes, instead of leaving half of
        // it.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
    }
    // True for an empty name and for one made of dots only, so "..." becomes "Video.mp4" and not a
    // hidden or odd name.
    if (name.find_first_not_of('.') == std::string::npos)
        name = "Video";
    return name + "." + extension;
}

void removeLeftovers(const std::string& folder) {
    PodcastCore::WorkFiles::sweep(folder);
}

// Runs the stages in order and returns the note for the user. Throws Base::CancellationError on a
// cancellation.
std::string run(const Session& project, const std::string& root, const std::string& destination,
                const VideoExportSettings& settings, const std::optional<PodcastCore::EditRange>& selection,
                const AutopilotCore::PipelineCancellation& cancel, const Progress& progress,
                const MixRenderer& mixer) {
    std::string note;
    auto report = [&](double fraction, const std::string& text) {
        if (progress)
            progress(fraction, text);
    };
    const std::int64_t duration = project.duration();
    // Declared outside the first stage, so the folder's lock and the directory descriptor last
    // until run() returns.
    WorkFolder work;
    Descriptor parent;
    std::string target;
    const PodcastCore::EditRange bounds = stage("Export vorbereiten", [&] {
        const PodcastCore::EditRange range = settings.bounds(duration, selection);
        // Checked before the sweep and before the work folder is created, so a refused destination
        // is left untouched.
        checkDestination(destination, root);
        target = resolvedDestination(destination);
        // Held open to the end: the final rename goes into this very directory even if its path
        // has come to mean another one.
        parent.fd = ::open(parentOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (parent.fd < 0)
            throw Platform::Media::MediaError::file(errno, "Zielordner öffnen", parentOf(target));
        removeLeftovers(parentOf(target));
        try {
            // The work folder lies in the target's folder and thus on the same file system,
            // without which the rename at the end could not work.
            work.held = PodcastCore::WorkFiles::Held::folder(parentOf(target), workFolderPrefix);
        } catch (const std::system_error& error) {
            throw Platform::Media::MediaError::file(error.code().value(), "Arbeitsordner anlegen",
                                                    parentOf(target));
        }
        work.path = work.held.path();
        cancel.check();
        report(0.01, "Videoschnitt vorbereiten …");
        return range;
    });

    // The export copy: the settings' picture format, everything else as it is.
    Session copy = project;
    copy.video.resolution = settings.resolution;
    copy.video.frameRate = settings.frameRate;
    if (settings.canvasFormat)
        copy.video.canvasFormat = *settings.canvasFormat;
    VideoExportSettings encoderSettings = settings;
    // canvasSize() needs a format. The session's own is the fallback here, and the copy keeps it
    // in the same case, so plan and writer agree on the picture's shape.
    if (!encoderSettings.canvasFormat)
        encoderSettings.canvasFormat = project.video.canvasFormat;

    // A size override reaches the plan as an explicit canvas; without one the build takes it from
    // the copy's picture format.
    NativeVideoPlan plan = stage("Bildplan für Export aufbauen", [&] {
        std::optional<PodcastCore::VideoSize> canvas;
        if (settings.pixelSizeOverride)
            canvas =
                PodcastCore::VideoSize{settings.pixelSizeOverride->width, settings.pixelSizeOverride->height};
        return NativeVideo::build(copy, root, canvas);
    });

    const std::string mixPath = work.path + "/mix.f32";
    const std::string boundedPath = work.path + "/bounded.f32";
    const std::string wavPath = work.path + "/mix.wav";
    if (settings.includeAudio) {
        stage("DAW-Mix rendern", [&] {
            // The mixer's 0 to 1 becomes 0.04 to 0.29, so half the mix shows as 0.165. Values that
            // are not finite are dropped, since clamp does not remove a NaN.
            mixer(project, root, mixPath, duration, cancel, [&](double f, const std::string& text) {
                if (std::isfinite(f))
                    report(0.04 + 0.25 * std::clamp(f, 0.0, 1.0), text);
            });
            // Opened once here so that a mix that cannot be opened is reported as a failure of
            // rendering, not of the next stage.
            AudioFileSupport::ExportPCM mix(mixPath, 2, 48000);
            (void)mix;
        });
        stage("DAW-Mix für Video kodieren", [&] {
            report(0.3, "DAW-Mix für Videodatei vorbereiten …");
            {
                AudioFileSupport::ExportPCM mix(mixPath, 2, 48000);
                // Covers the whole session, not just the selection: the encoder seeks to the range
                // start in a file that begins at frame 0. The gain is therefore decided on the
                // whole mix even when only a part is exported.
                mix.prepare(boundedPath, {0, duration}, 48000, 0, 1.0, cancel.handle());
            }
            const Levelled levels = levelled(boundedPath, settings, work.path, cancel);
            AudioFileSupport::AudioExportSettings wav;
            wav.format = AudioFileSupport::AudioExportFormat::wav;
            wav.bits = 24;
            wav.dither = true;
            wav.sampleRate = 48000;
            AudioFileSupport::ExportPCM(levels.path, 2, 48000).write(wavPath, wav, 0, cancel.handle());
            // The AAC encoder lifts peaks past what the PCM held: its own sound is measured, and the mix
            // comes down by what lies over the ceiling until the encoded sound keeps it. True-peak meters
            // differ by up to a tenth of a decibel on the ringing of the encoder's band limit, so the
            // encoded sound keeps that much below.
            const double encodedCeiling = settings.truePeakDBTP - 0.1;
            // The total taken off for the encoder in dB, 0 or negative.
            double encoder = 0;
            std::optional<PodcastCore::LoudnessMeasurement> delivered;
            if (levels.loudness && settings.codec != PodcastCore::VideoExportCodec::proRes422) {
                const std::string decoded = work.path + "/encoded.f32";
                // Up to five trials with four reductions between them; the fifth is accepted and
                // measured as it is.
                for (int pass = 0;; ++pass) {
                    // encodedSound refuses to write over an existing file.
                    std::filesystem::remove(decoded);
                    encodedSound(wavPath, bounds, settings.audioBitrate, decoded, cancel);
                    const double peak =
                        AudioFileSupport::ExportPCM(decoded, 2, 48000).peaks(cancel.handle()).truePeak;
                    if (peak <= encodedCeiling || pass == 4) {
                        // Loudness of the decoded sound over the export range, which the note
                        // prefers to a computed figure.
                        delivered = AutopilotCore::FloatAudio(decoded, 2).loudness(cancel);
                        break;
                    }
                    // Takes off the excess plus a margin that grows with each pass, as the encoded
                    // peak need not follow the gain exactly. With a ceiling of -1.1 and a peak of
                    // -0.6 the first pass takes off 0.52 dB.
                    encoder += encodedCeiling - peak - 0.02 * (pass + 1);
                    const std::string lowered = work.path + "/lowered.f32";
                    std::filesystem::remove(lowered);
                    // Starts from the levelled mix with the total reduction each time, so neither
                    // rounding nor dither of earlier passes adds up.
                    AudioFileSupport::ExportPCM(levels.path, 2, 48000)
                        .remap(lowered, 0, linear(encoder), cancel.handle());
                    std::filesystem::remove(wavPath);
                    AudioFileSupport::ExportPCM(lowered, 2, 48000).write(wavPath, wav, 0, cancel.handle());
                }
                std::filesystem::remove(decoded);
            }
            SF_INFO info{};
            SNDFILE* file = sf_open(wavPath.c_str(), SFM_READ, &info);
            if (file == nullptr)
                throw PodcastError("Gerenderter DAW-Mix ist nicht lesbar.");
            sf_close(file);
            // An empty file, or one that is not stereo at 48,000, is stopped here instead of in
            // the encoder.
            if (info.channels != 2 || info.samplerate != 48000 || info.frames <= 0)
                throw PodcastError("Gerenderter DAW-Mix ist nicht lesbar.");
            if (!levels.loudness)
                return;
            // Without a valid measurement the figure is summed up: a mix at -23 LUFS with 4 dB of
            // gain, no correction and -0.5 dB for the encoder counts as -19.5.
            const double reached = delivered && delivered->valid
                                       ? delivered->integratedLUFS
                                       : levels.integratedLUFS + levels.gain + levels.correction + encoder;
            // A note is due only if a peak limit held the level down and the result is more than
            // 0.05 below the target, a gap that one decimal can show.
            if (!(levels.ceilingDecided || encoder < 0) || reached >= settings.loudnessLUFS - 0.05)
                return;
            // The audio sheet's reason, with the figures of this mix.
            const std::string at = PodcastCore::clock(loudestFrame(boundedPath));
            // Leaves out the encoder's share, which gets a sentence of its own when it is large
            // enough to show.
            const double allowed = levels.gain + levels.correction;
            note = "LUFS-Ziel nicht erreicht: " + figure(reached) + " statt " +
                   figure(settings.loudnessLUFS) +
                   " LUFS. LUFS-Gain wird am True Peak begrenzt: Die Spitze des Mixes (" +
                   figure(levels.truePeakDBTP) + " dBTP bei " + at + ") ließ bis zur Obergrenze " +
                   figure(settings.truePeakDBTP) + " dBTP nur " + figure(allowed, true) + " dB zu.";
            if (encoder <= -0.05)
                note += " Die AAC-Kodierung hebt Spitzen an: weitere " + figure(encoder, true) + " dB.";
        });
        // The encoder opens its sound from this path, so it has to be set before
        // NativeVideoEncoding is constructed.
        stage("DAW-Audiospur in Bildplan einsetzen", [&] { plan.soundFile = wavPath; });
    }

    const char* action = settings.includeAudio ? "Bild und DAW-Mix kodieren" : "Bild kodieren";
    stage(action, [&] {
        cancel.check();
        report(0.35, "Bild und DAW-Mix kodieren …");
        const std::string movie =
            work.path + "/movie." +
            (settings.container == PodcastCore::VideoExportContainer::mov ? "mov" : "mp4");
        {
            // The inner block destroys the encoder, and its writer with it, before the file is
            // synchronised and opened again.
            NativeVideoEncoding encoder(plan, movie, encoderSettings, bounds, cancel, progress);
            encoder.run();
        }
        cancel.check();
        report(0.97, "Fertigen Videoexport erneut öffnen und prüfen …");
        syncFile(movie);
        verify(movie, encoderSettings, bounds, plan.instructions.frameDuration);
        // The last point at which a cancellation is looked for; after it the movie is moved into
        // place.
        cancel.check();
        // The folder may have changed since the first check.
        checkDestination(destination, root);
        const std::string name = nameOf(target);
        const int workFD = ::open(work.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (workFD < 0)
            throw Platform::Media::MediaError::file(errno, "Arbeitsordner öffnen", work.path);
        // Puts the movie at its final name in one step, replacing a file of that name, so no
        // half-written movie appears there. Both folders are given as descriptors and the names
        // without a path.
        const int renamed = ::renameat(workFD, nameOf(movie).c_str(), parent.fd, name.c_str());
        const int error = errno;
        ::close(workFD);
        if (renamed != 0)
            throw Platform::Media::MediaError::file(error, "Videodatei ablegen", target);
        ::fsync(parent.fd);
        // Sent only after the rename, so full progress means that the file is in place.
        report(1.0, "Video exportiert.");
    });
    return note;
}

} // namespace KorvelPodcast::NativeVideoExport
