// Encodes a raw interleaved float programme (48 kHz), or with CHANNELS 0 a WAV file read a block at a time (as
// the export feeds its stream, so memory stays flat at any length), to MP3 (192 kbit/s, the export's default,
// unless KBPS says otherwise) through the stream the export uses: cut in the standard segments on the usable
// cores, or with one encoder.
//
//   mp3-encode-probe cut|one CHANNELS IN OUT.mp3 [KBPS]
#include "AudioCodec/ExportAudio.h"

#include <sndfile.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 5 || argc > 6 || (std::strcmp(argv[1], "cut") != 0 && std::strcmp(argv[1], "one") != 0)) {
        std::fprintf(stderr, "usage: mp3-encode-probe cut|one CHANNELS IN OUT.mp3 [KBPS]\n");
        return 2;
    }
    auto channels = static_cast<uint32_t>(std::stoul(argv[2]));
    const int32_t kbps = argc == 6 ? std::stoi(argv[5]) : 192;
    // A WAV is read a block at a time, as the export feeds its stream; a raw programme is mapped.
    SNDFILE* wav = nullptr;
    const float* samples = nullptr;
    uint64_t frames = 0;
    if (channels == 0) {
        SF_INFO info{};
        wav = sf_open(argv[3], SFM_READ, &info);
        if (wav == nullptr || info.samplerate != 48000)
            return 1;
        channels = static_cast<uint32_t>(info.channels);
    } else {
        const int fd = ::open(argv[3], O_RDONLY);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0)
            return 1;
        samples = static_cast<const float*>(
            ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0));
        frames = static_cast<uint64_t>(st.st_size) / 4 / channels;
    }
    ::unlink(argv[4]);
    ZBMP3Stream* stream = nullptr;
    if (ZBMP3StreamOpen(&stream, channels, 48000, kbps, -1, 2, "Probe", nullptr, nullptr, nullptr, argv[4]) != 0)
        return 1;
    if (std::strcmp(argv[1], "one") == 0 && ZBMP3StreamSegments(stream, 0, 1) != 0)
        return 1;
    int32_t status = 0;
    if (wav != nullptr) {
        std::vector<float> block(size_t{4096} * channels);
        for (sf_count_t n; status == 0 && (n = sf_readf_float(wav, block.data(), 4096)) > 0;)
            status = ZBMP3StreamAppend(stream, block.data(), static_cast<uint64_t>(n));
        sf_close(wav);
    } else {
        for (uint64_t at = 0; at < frames && status == 0; at += 4096)
            status = ZBMP3StreamAppend(stream, samples + at * channels, std::min<uint64_t>(4096, frames - at));
    }
    if (status == 0)
        status = ZBMP3StreamFinish(stream);
    int32_t nominal = 0, moved = 0;
    ZBMP3StreamSeams(stream, &nominal, &moved);
    ZBMP3StreamClose(stream);
    std::printf("%s: status %d, seams %d nominal, %d moved\n", argv[1], status, nominal, moved);
    return status == 0 ? 0 : 1;
}
