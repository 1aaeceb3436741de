/*
 * Routes an export to the writer its format needs and copies AIFF and CAF itself in blocks through
 * libsndfile. Integer depths are first written to a temporary WAV and read back from it, while 32
 * bits come as floats directly from the work file. The finished AIFF or CAF is closed, then opened
 * again to compare its header with the source.
 */
#include "KorvelPodcast/Engine/NativeAudioEncoder.hpp"
#include "KorvelPodcast/Engine/SoundFile.hpp"

#include "Base/FileIO.hpp"
#include "Base/UUID.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace KorvelPodcast::NativeAudioEncoder {

namespace {

using AudioFileSupport::AudioExportFormat;
using PodcastCore::PodcastError;

// Given null, sf_strerror describes the last failed open, so callers pass null when they have no
// handle.
[[noreturn]] void fail(SNDFILE* file) {
    throw PodcastError(std::string("Audiodatei konnte nicht geschrieben werden: ") + sf_strerror(file));
}

int subtype(int bits) {
    switch (bits) {
    case 16:
        return SF_FORMAT_PCM_16;
    case 24:
        return SF_FORMAT_PCM_24;
    default:
        return SF_FORMAT_FLOAT;
    }
}

// Removes the path on every way out, exceptions included. Errors are ignored because the file may
// never have been written.
struct RemoveLater {
    std::string path;
    ~RemoveLater() { Base::FileIO::removeIgnoringErrors(path); }
};

} // namespace

// AAC-LC and ALAC in an M4A file through libavcodec/libavformat (NativeAudioEncoderM4A.cpp).
void writeM4A(const AudioFileSupport::ExportPCM& pcm, const std::string& to,
              const AudioFileSupport::AudioExportSettings& settings,
              const AutopilotCore::PipelineCancellation& cancel, const std::string& temporaryWAV);

void write(const AudioFileSupport::ExportPCM& pcm, const std::string& to,
           const AudioFileSupport::AudioExportSettings& settings,
           const AutopilotCore::PipelineCancellation& cancel) {
    if (settings.format == AudioExportFormat::wav || settings.format == AudioExportFormat::bwf ||
        settings.format == AudioExportFormat::mp3) {
        pcm.write(to, settings, 0, cancel.handle());
        return;
    }
    settings.validate();
    const int channels = pcm.channels();
    // Keeps the trailing slash: "/a/b.caf" gives "/a/", and a bare "b.caf" gives an empty folder,
    // so the temporary file lands in the working directory.
    std::string folder = to.substr(0, to.rfind('/') == std::string::npos ? 0 : to.rfind('/') + 1);
    RemoveLater temporary{folder + Base::UUID::random().text() + ".wav"};
    if (settings.format == AudioExportFormat::aac || settings.format == AudioExportFormat::alac) {
        writeM4A(pcm, to, settings, cancel, temporary.path);
        return;
    }

    SoundFile source;
    if (settings.bits != 32) {
        AudioFileSupport::AudioExportSettings wav = settings;
        // Only the format changes in the copy. The bit depth stays, so the WAV already holds
        // samples quantised to the target depth.
        wav.format = AudioExportFormat::wav;
        pcm.write(temporary.path, wav, 0, cancel.handle());
        source.file = sf_open(temporary.path.c_str(), SFM_READ, &source.info);
        if (source.file == nullptr)
            fail(nullptr);
    }

    {
        SoundFile out;
        out.info.samplerate = pcm.sampleRate();
        out.info.channels = channels;
        const int container = settings.format == AudioExportFormat::aiff ? SF_FORMAT_AIFF : SF_FORMAT_CAF;
        // AIFF is big-endian by definition; CAF is written little-endian.
        out.info.format = container | subtype(settings.bits) |
                          (settings.format == AudioExportFormat::caf ? SF_ENDIAN_LITTLE : SF_ENDIAN_FILE);
        out.file = sf_open(to.c_str(), SFM_WRITE, &out.info);
        if (out.file == nullptr)
            fail(nullptr);
        // Integer samples are copied as ints, so the WAV writer's samples arrive bit for bit.
        std::vector<float> floats;
        std::vector<int> ints;
        // Only the buffer of the path in use is sized, one value per channel and frame: 8192
        // frames of stereo take 16,384 values.
        if (source.file != nullptr)
            ints.resize(static_cast<std::size_t>(blockFrames * channels));
        else
            floats.resize(static_cast<std::size_t>(blockFrames * channels));
        const std::int64_t total = pcm.frames();
        for (std::int64_t position = 0; position < total;) {
            cancel.check();
            // The last block is shorter: 20,000 frames are copied as 8192, 8192 and 3616.
            const std::int64_t n = std::min(blockFrames, total - position);
            if (source.file != nullptr) {
                // The WAV is read in sequence, without seeking, so a short read would shift all
                // that follows. It ends the export instead.
                if (sf_readf_int(source.file, ints.data(), n) != n)
                    throw PodcastError("PCM-Vorbereitung ist unvollständig.");
                if (sf_writef_int(out.file, ints.data(), n) != n)
                    fail(out.file);
            } else {
                pcm.read(position, n, floats.data());
                if (sf_writef_float(out.file, floats.data(), n) != n)
                    fail(out.file);
            }
            position += n;
        }
        // Closed by hand because closing can still write header data, and its failure must reach
        // the caller. The handle is gone afterwards whatever the result, so it is cleared before
        // fail() throws.
        if (sf_close(out.file) != 0) {
            out.file = nullptr;
            fail(nullptr);
        }
        out.file = nullptr;
    }

    SoundFile check;
    check.file = sf_open(to.c_str(), SFM_READ, &check.info);
    if (check.file == nullptr)
        fail(nullptr);
    // An empty programme skips the copy loop and is refused here, since its file holds no frames.
    if (check.info.channels != channels || std::abs(check.info.samplerate - pcm.sampleRate()) >= 1 ||
        check.info.frames <= 0)
        throw PodcastError("Der native Codec lieferte ein unerwartetes Audioformat.");
}

} // namespace KorvelPodcast::NativeAudioEncoder
