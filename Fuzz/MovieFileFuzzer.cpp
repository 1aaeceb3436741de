// Writes arbitrary bytes as a camera movie and reads it through the movie layer: open, then the sound track
// converted to 8 kHz mono as the sync sound decoding reads it, and the first pictures and one seek of the
// picture track as the compositor reads them. Damaged movies end in a MediaError or a
// finished or failed reader, never in a crash; every buffer's bytes are whole frames with a numeric time.
// Inputs stay small: a few frames of a tiny picture cover every box and decoder path a camera file has.
//
// How it keeps within its limits: it writes each input to /dev/shm (its one file rewritten over the last
// input, cut to size), decodes with one picture thread (`MovieFrameReader::setDecoderThreads`), reads lazily
// (decoders open at the first packet), keeps libav's log quiet (set after the seeds, as `MovieWriter` sets it
// to errors), ASan's quarantine at 16 MB, clears shadow of up to 1 MiB by writing it, formats four-character
// codes without snprintf (its own `av_fourcc_make_string`, exported and checked against libavutil's at start)
// and refuses inputs over 4 KiB. It serves libav's aligned blocks above 128 KiB from its own arena (its own
// `posix_memalign`, `free` and `realloc` over ASan's weak aliases): a freed block stays poisoned until 2 MiB
// of its size have been freed after it, the tail of a block stays poisoned, a block in use is a leak-check
// root, and at most 24 MiB of each size stay mapped; a large block that is itself leaked is no longer
// reported. It seeds two three- picture 16 × 16 movies with AAC sound written by `MovieWriter` (mov and mp4)
// and a PCM movie with its header compressed (`cmov`, which mutations never produce). Why each of these:
// docs/measurements/fuzzing.md.

#include "FuzzSupport.hpp"
#include "Platform/Media/MediaError.hpp"
#include "Platform/Media/MovieAsset.hpp"
#include "Platform/Media/MovieFrameReader.hpp"
#include "Platform/Media/MovieSoundReader.hpp"
#include "Platform/Media/MovieWriter.hpp"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/version.h>
}

namespace {

// Two tiny movies made by ffmpeg: 10 ms of PCM and 50 ms of AAC, sound only.
const std::string pcmMovie("\x00\x00\x00\x14\x66\x74\x79\x70\x71\x74\x20\x20\x00\x00\x02\x00\x71\x74\x20\x20"
                           "\x00\x00\x00\x08\x77\x69\x64\x65\x00\x00\x00\xa8\x6d\x64\x61\x74\x00\x00"
                           "\x6b\x05\x32\x0a\xc5\x0d\xb6\x0f\xcd\x0f\x05\x0e\x94\x0a\xe4\x05\x81\x00\x0f\xfb"
                           "\x33\xf6\x7f\xf2\x64\xf0\x21\xf0\xbf\xf1\x0c\xf5\xa6\xf9\xff\xfe\x76\x04"
                           "\x66\x09\x3b\x0d\x7e\x0f\xed\x0f\x7a\x0e\x50\x0b\xd0\x06\x82\x01\x06\xfc\x03\xf7"
                           "\x0f\xf3\xa4\xf0\x09\xf0\x51\xf1\x57\xf4\xbd\xf8\xfe\xfd\x7d\x03\x92\x08"
                           "\xa4\x0c\x37\x0f\xfd\x0f\xe0\x0e\x00\x0c\xb5\x07\x81\x02\x01\xfd\xdc\xf7\xad\xf3"
                           "\xf3\xf0\x01\xf0\xf3\xf0\xac\xf3\xdb\xf7\x00\xfd\x80\x02\xb4\x07\xff\x0b"
                           "\xdf\x0e\xfd\x0f\x37\x0f\xa4\x0c\x93\x08\x7d\x03\xff\xfd\xbd\xf8\x57\xf4\x52\xf1"
                           "\x09\xf0\xa3\xf0\x0f\xf3\x02\xf7\x05\xfc\x81\x01\xcf\x06\x4f\x0b\x79\x0e"
                           "\xed\x0f\x7f\x0f\x3b\x0d\x00\x00\x02\x69\x6d\x6f\x6f\x76\x00\x00\x00\x6c\x6d\x76"
                           "\x68\x64\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x03\xe8"
                           "\x00\x00\x00\x0a\x00\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                           "\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01"
                           "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x40\x00\x00\x00\x00\x00"
                           "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                           "\x00\x00\x00\x00\x00\x00\x00\x02\x00\x00\x01\xf5\x74\x72\x61\x6b\x00\x00\x00\x5c"
                           "\x74\x6b\x68\x64\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                           "\x00\x01\x00\x00\x00\x00\x00\x00\x00\x0a\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                           "\x00\x01\x01\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                           "\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                           "\x40\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x24\x65\x64"
                           "\x74\x73\x00\x00\x00\x1c\x65\x6c\x73\x74\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00"
                           "\x00\x0a\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x01\x6d\x6d\x64\x69\x61"
                           "\x00\x00\x00\x20\x6d\x64\x68\x64\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                           "\x00\x00\x1f\x40\x00\x00\x00\x50\x7f\xff\x00\x00\x00\x00\x00\x2d\x68\x64"
                           "\x6c\x72\x00\x00\x00\x00\x6d\x68\x6c\x72\x73\x6f\x75\x6e\x00\x00\x00\x00\x00\x00"
                           "\x00\x00\x00\x00\x00\x00\x0c\x53\x6f\x75\x6e\x64\x48\x61\x6e\x64\x6c\x65"
                           "\x72\x00\x00\x01\x18\x6d\x69\x6e\x66\x00\x00\x00\x10\x73\x6d\x68\x64\x00\x00\x00"
                           "\x00\x00\x00\x00\x00\x00\x00\x00\x2c\x68\x64\x6c\x72\x00\x00\x00\x00\x64"
                           "\x68\x6c\x72\x75\x72\x6c\x20\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x0b"
                           "\x44\x61\x74\x61\x48\x61\x6e\x64\x6c\x65\x72\x00\x00\x00\x24\x64\x69\x6e"
                           "\x66\x00\x00\x00\x1c\x64\x72\x65\x66\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00"
                           "\x0c\x75\x72\x6c\x20\x00\x00\x00\x01\x00\x00\x00\xb0\x73\x74\x62\x6c\x00"
                           "\x00\x00\x4c\x73\x74\x73\x64\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x3c\x73"
                           "\x6f\x77\x74\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00"
                           "\x00\x00\x01\x00\x10\x00\x00\x00\x00\x1f\x40\x00\x00\x00\x00\x00\x18\x63\x68\x61"
                           "\x6e\x00\x00\x00\x00\x00\x64\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                           "\x00\x00\x18\x73\x74\x74\x73\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x50\x00"
                           "\x00\x00\x01\x00\x00\x00\x1c\x73\x74\x73\x63\x00\x00\x00\x00\x00\x00\x00"
                           "\x01\x00\x00\x00\x01\x00\x00\x00\x50\x00\x00\x00\x01\x00\x00\x00\x14\x73\x74\x73"
                           "\x7a\x00\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00\x50\x00\x00\x00\x14\x73"
                           "\x74\x63\x6f\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x24",
                           813);
const std::string aacMovie("\x00\x00\x00\x14\x66\x74\x79\x70\x71\x74\x20\x20\x00\x00\x02\x00\x71\x74\x20\x20"
                           "\x00\x00\x00\x08\x77\x69\x64\x65\x00\x00\x02\xca\x6d\x64\x61\x74\xde\x02"
                           "\x00\x4c\x61\x76\x63\x35\x39\x2e\x33\x37\x2e\x31\x30\x30\x00\x02\x34\x67\x5b\xa1"
                           "\x88\xd4\x3d\x4c\xaa\xf7\xf6\xeb\x38\x2f\x24\xab\xa9\x1b\x91\x12\x36\x9c"
                           "\x0e\xc4\xe2\x38\x57\x42\xf4\x7f\xf3\xf5\x56\xc1\xf3\x6f\x70\xe0\xdd\xd3\xe4\x5f"
                           "\x5b\xf7\x2d\x5b\xdb\xdc\xe1\xf5\x8f\x1d\xd2\x5e\x4b\x2d\x83\xeb\x71\xb3"
                           "\x86\x3a\xab\x34\xe9\x86\x36\xc8\xba\x9e\x8d\xb6\xba\xf7\x20\xeb\xd1\x29\xb7\x25"
                           "\xfb\xfc\x95\x05\xc3\xb5\x07\xbe\xd8\x35\x56\xe5\xe0\x7c\xb3\xf1\xd2\xe8"
                           "\x38\x35\x10\x22\x61\x37\x79\x6a\x4d\x3b\xdc\x29\xec\x47\x37\xf2\x1a\xbb\x09\xdd"
                           "\x5c\xa9\xa5\xb3\x8c\x6d\x1c\xd2\x70\x98\x75\xfa\x15\xa8\x22\x54\xcd\x5f"
                           "\x5e\xe4\xb7\x6c\x65\xe8\x7e\x9d\x1b\x6d\x8f\x3f\x53\xa2\xad\xba\xe6\x59\x5a\xf1"
                           "\xd8\xe8\xe8\xe3\x68\x35\x5d\x06\xaa\x73\xf0\xf1\x93\x4a\xb3\x04\x5b\xf2"
                           "\x6b\xd1\x8d\x12\x55\x62\x53\x6b\xe4\xd7\x92\xd5\x66\x0b\xc5\x23\x1e\x18\xcf\x25"
                           "\x11\x28\xb1\xe4\xd7\xa2\xd4\x4c\x11\x0a\x66\x3c\x37\xde\x4a\x24\x0f\x3e"
                           "\x8c\x74\x4a\x21\x28\x82\x26\x3c\x31\xc9\x6a\x24\x17\x9f\x46\x3a\x2f\x90\x94\x41"
                           "\x12\x5a\x31\xc2\x54\x48\x3a\x9d\x2f\xe1\xa2\xda\x25\xd2\xe6\xf6\x8d\x87"
                           "\x4b\xf0\xe8\xb6\x8e\xa7\x4b\xf8\x64\x34\x17\x43\xe1\xd1\x6d\x1b\x0e\x97\xf0\xd1"
                           "\x6d\x1b\xdf\x0e\x6f\x68\xd8\x7a\x1f\x0e\x8b\x68\xea\x74\xbd\x72\x1b\x0a"
                           "\x3e\x1e\x5d\xa3\x61\xd2\xfe\x18\x16\xd0\x8f\x87\x97\x68\xd8\x7a\x1f\x0e\x8b\x68"
                           "\xd0\x7a\x5f\x12\x1b\x0f\x43\xe1\xe5\xda\x34\x1f\x43\xe1\xc8\x74\x88\xf8"
                           "\x79\x48\x6c\x28\xe3\x53\x08\xe3\xc5\x86\x11\xc6\xec\x19\x8f\x16\x18\x47\x1e\x2c"
                           "\x31\x1c\x6a\x61\x1c\x78\xb0\xc2\x38\xdd\x80\x38\xf1\x61\x84\x7e\x7c\xbd"
                           "\x26\x83\xfd\x1f\x9e\xc7\xf7\x00\xff\xc7\x1b\x1a\x0f\xf4\x7e\x79\x9e\x01\x08\x33"
                           "\xad\x54\x66\x29\x49\x57\x9f\x35\x4a\xef\x8b\xbb\xc9\x92\x26\xd2\x22\x22"
                           "\x22\x03\x57\x65\x60\x12\x08\x3f\x15\x0f\xf8\x1f\xf8\xff\x17\x6e\xd7\xdf\x56\xff"
                           "\xfb\x02\x16\xa6\xfa\x49\x11\x10\x89\x07\xfb\x98\xe3\xea\xc4\x80\x0f\xed"
                           "\x68\x6d\xd3\x18\xcf\x2e\x91\x1d\xd4\xf4\x59\x69\x46\x31\xb6\x62\xab\x9d\xd4\xf5"
                           "\x34\xea\x7b\xa7\x73\x0e\x12\xd9\x91\xb8\xdb\x63\x61\x4d\xfe\xdd\xff\x4f"
                           "\xf6\x68\xcc\x9c\x0e\x5e\xf4\xdf\x89\x8d\x70\xde\xad\xd6\xb1\xc3\xd9\x7a\xae\x53"
                           "\x0a\xca\xcd\x8a\xb1\x17\x23\x89\xb0\xa9\x4d\x8a\xda\xac\x4e\x5e\x71\x36"
                           "\x15\x28\x32\x6c\xa9\xc8\xad\x5a\xa9\x00\xd3\x65\x45\x0b\x86\x12\x0b\x63\x8b\x15"
                           "\x78\x48\x2d\x8e\x33\x15\x78\x60\x27\x4e\x2c\x8f\x84\x8e\x74\xe3\x32\x3e"
                           "\x18\x39\xb7\xc4\x1e\xf0\xe4\xcc\xef\xb9\xfe\x0d\xef\x0e\x4c\xce\xfb\x97\xc3\x79"
                           "\xf4\x3f\xf0\x9f\x72\xf8\xcc\xef\xb9\xfe\x0d\xef\x0e\x4c\xc9\xf7\x2f\x86"
                           "\xf3\xe8\x7f\xe1\x3e\xe5\x91\xb7\x74\x1f\xe0\xde\xf0\xe4\xcc\xef\xb8\xf8\x36\x78"
                           "\x5f\xcc\x9f\x72\xf8\x6f\x3e\x83\xfc\x0f\x72\xc9\x99\xdf\x71\xf0\x6c\xf0"
                           "\xbf\x99\x3e\xe5\xf0\xde\x7d\x07\xf8\x1e\xe5\x91\xb7\x7d\xcf\xf0\x6c\xf0\xbf\x99"
                           "\x3e\xe3\xe1\xbc\xfa\x1f\xf8\x1e\xe5\x91\xb7\x7d\xcf\xf0\x6f\x78\x5f\xcc"
                           "\x9f\x71\xf0\x6c\xfa\x1f\xf8\x1e\xe5\x91\xb7\x74\x1f\xe0\x7b\xc2\xfe\x64\xfb\xf0"
                           "\x00\x00\x03\x1d\x6d\x6f\x6f\x76\x00\x00\x00\x6c\x6d\x76\x68\x64\x00\x00"
                           "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x03\xe8\x00\x00\x00\x32\x00\x01"
                           "\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00"
                           "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00"
                           "\x00\x00\x00\x00\x00\x00\x00\x00\x40\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                           "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                           "\x00\x02\x00\x00\x02\xa9\x74\x72\x61\x6b\x00\x00\x00\x5c\x74\x6b\x68\x64"
                           "\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00"
                           "\x00\x00\x00\x32\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x01\x00"
                           "\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01"
                           "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x40\x00\x00\x00"
                           "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x24\x65\x64\x74\x73\x00\x00\x00\x1c"
                           "\x65\x6c\x73\x74\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x32\x00\x00"
                           "\x04\x00\x00\x01\x00\x00\x00\x00\x02\x21\x6d\x64\x69\x61\x00\x00\x00\x20\x6d\x64"
                           "\x68\x64\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x1f\x40"
                           "\x00\x00\x05\x90\x7f\xff\x00\x00\x00\x00\x00\x2d\x68\x64\x6c\x72\x00\x00\x00\x00"
                           "\x6d\x68\x6c\x72\x73\x6f\x75\x6e\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                           "\x00\x00\x0c\x53\x6f\x75\x6e\x64\x48\x61\x6e\x64\x6c\x65\x72\x00\x00\x01\xcc\x6d"
                           "\x69\x6e\x66\x00\x00\x00\x10\x73\x6d\x68\x64\x00\x00\x00\x00\x00\x00\x00"
                           "\x00\x00\x00\x00\x2c\x68\x64\x6c\x72\x00\x00\x00\x00\x64\x68\x6c\x72\x75\x72\x6c"
                           "\x20\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x0b\x44\x61\x74\x61"
                           "\x48\x61\x6e\x64\x6c\x65\x72\x00\x00\x00\x24\x64\x69\x6e\x66\x00\x00\x00\x1c\x64"
                           "\x72\x65\x66\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x0c\x75\x72\x6c"
                           "\x20\x00\x00\x00\x01\x00\x00\x01\x64\x73\x74\x62\x6c\x00\x00\x00\xba\x73\x74\x73"
                           "\x64\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\xaa\x6d\x70\x34\x61\x00"
                           "\x00\x00\x00\x00\x00\x00\x01\x00\x01\x00\x00\x00\x00\x00\x00\x00\x01\x00\x10\xff"
                           "\xfe\x00\x00\x1f\x40\x00\x00\x00\x00\x04\x00\x00\x00\x00\x00\x00\x00\x00"
                           "\x00\x00\x00\x00\x02\x00\x00\x00\x5e\x77\x61\x76\x65\x00\x00\x00\x0c\x66\x72\x6d"
                           "\x61\x6d\x70\x34\x61\x00\x00\x00\x0c\x6d\x70\x34\x61\x00\x00\x00\x00\x00"
                           "\x00\x00\x36\x65\x73\x64\x73\x00\x00\x00\x00\x03\x80\x80\x80\x25\x00\x01\x00\x04"
                           "\x80\x80\x80\x17\x40\x15\x00\x00\x00\x00\x00\x7b\xf2\x00\x00\x7b\xf2\x05"
                           "\x80\x80\x80\x05\x15\x88\x56\xe5\x00\x06\x80\x80\x80\x01\x02\x00\x00\x00\x08\x00"
                           "\x00\x00\x00\x00\x00\x00\x18\x63\x68\x61\x6e\x00\x00\x00\x00\x00\x64\x00"
                           "\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x20\x73\x74\x74\x73\x00\x00\x00"
                           "\x00\x00\x00\x00\x02\x00\x00\x00\x01\x00\x00\x04\x00\x00\x00\x00\x01\x00"
                           "\x00\x01\x90\x00\x00\x00\x1c\x73\x74\x73\x63\x00\x00\x00\x00\x00\x00\x00\x01\x00"
                           "\x00\x00\x01\x00\x00\x00\x02\x00\x00\x00\x01\x00\x00\x00\x1c\x73\x74\x73"
                           "\x7a\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x00\x01\x8f\x00\x00\x01"
                           "\x33\x00\x00\x00\x14\x73\x74\x63\x6f\x00\x00\x00\x00\x00\x00\x00\x01\x00"
                           "\x00\x00\x24\x00\x00\x00\x1a\x73\x67\x70\x64\x01\x00\x00\x00\x72\x6f\x6c\x6c\x00"
                           "\x00\x00\x02\x00\x00\x00\x01\xff\xff\x00\x00\x00\x1c\x73\x62\x67\x70\x00"
                           "\x00\x00\x00\x72\x6f\x6c\x6c\x00\x00\x00\x01\x00\x00\x00\x02\x00\x00\x00\x01",
                           1539);
// The one-picture black movie of the compositions (16 × 16 H.264).
const std::string
    blackMovie("\x00\x00\x00\x14\x66\x74\x79\x70\x71\x74\x20\x20\x00\x00\x02\x00\x71\x74\x20\x20"
               "\x00\x00\x00\x08\x77\x69\x64\x65\x00\x00\x02\x6b\x6d\x64\x61\x74\x00\x00\x02\x51"
               "\x06\x05\xff\xff\x4d\xdc\x45\xe9\xbd\xe6\xd9\x48\xb7\x96\x2c\xd8\x20\xd9\x23\xee"
               "\xef\x78\x32\x36\x34\x20\x2d\x20\x63\x6f\x72\x65\x20\x31\x36\x34\x20\x72\x33\x30"
               "\x39\x35\x20\x62\x61\x65\x65\x34\x30\x30\x20\x2d\x20\x48\x2e\x32\x36\x34\x2f\x4d"
               "\x50\x45\x47\x2d\x34\x20\x41\x56\x43\x20\x63\x6f\x64\x65\x63\x20\x2d\x20\x43\x6f"
               "\x70\x79\x6c\x65\x66\x74\x20\x32\x30\x30\x33\x2d\x32\x30\x32\x32\x20\x2d\x20\x68"
               "\x74\x74\x70\x3a\x2f\x2f\x77\x77\x77\x2e\x76\x69\x64\x65\x6f\x6c\x61\x6e\x2e\x6f"
               "\x72\x67\x2f\x78\x32\x36\x34\x2e\x68\x74\x6d\x6c\x20\x2d\x20\x6f\x70\x74\x69\x6f"
               "\x6e\x73\x3a\x20\x63\x61\x62\x61\x63\x3d\x30\x20\x72\x65\x66\x3d\x31\x20\x64\x65"
               "\x62\x6c\x6f\x63\x6b\x3d\x30\x3a\x30\x3a\x30\x20\x61\x6e\x61\x6c\x79\x73\x65\x3d"
               "\x30\x3a\x30\x20\x6d\x65\x3d\x64\x69\x61\x20\x73\x75\x62\x6d\x65\x3d\x30\x20\x70"
               "\x73\x79\x3d\x31\x20\x70\x73\x79\x5f\x72\x64\x3d\x31\x2e\x30\x30\x3a\x30\x2e\x30"
               "\x30\x20\x6d\x69\x78\x65\x64\x5f\x72\x65\x66\x3d\x30\x20\x6d\x65\x5f\x72\x61\x6e"
               "\x67\x65\x3d\x31\x36\x20\x63\x68\x72\x6f\x6d\x61\x5f\x6d\x65\x3d\x31\x20\x74\x72"
               "\x65\x6c\x6c\x69\x73\x3d\x30\x20\x38\x78\x38\x64\x63\x74\x3d\x30\x20\x63\x71\x6d"
               "\x3d\x30\x20\x64\x65\x61\x64\x7a\x6f\x6e\x65\x3d\x32\x31\x2c\x31\x31\x20\x66\x61"
               "\x73\x74\x5f\x70\x73\x6b\x69\x70\x3d\x31\x20\x63\x68\x72\x6f\x6d\x61\x5f\x71\x70"
               "\x5f\x6f\x66\x66\x73\x65\x74\x3d\x30\x20\x74\x68\x72\x65\x61\x64\x73\x3d\x31\x20"
               "\x6c\x6f\x6f\x6b\x61\x68\x65\x61\x64\x5f\x74\x68\x72\x65\x61\x64\x73\x3d\x31\x20"
               "\x73\x6c\x69\x63\x65\x64\x5f\x74\x68\x72\x65\x61\x64\x73\x3d\x30\x20\x6e\x72\x3d"
               "\x30\x20\x64\x65\x63\x69\x6d\x61\x74\x65\x3d\x31\x20\x69\x6e\x74\x65\x72\x6c\x61"
               "\x63\x65\x64\x3d\x30\x20\x62\x6c\x75\x72\x61\x79\x5f\x63\x6f\x6d\x70\x61\x74\x3d"
               "\x30\x20\x63\x6f\x6e\x73\x74\x72\x61\x69\x6e\x65\x64\x5f\x69\x6e\x74\x72\x61\x3d"
               "\x30\x20\x62\x66\x72\x61\x6d\x65\x73\x3d\x30\x20\x77\x65\x69\x67\x68\x74\x70\x3d"
               "\x30\x20\x6b\x65\x79\x69\x6e\x74\x3d\x31\x20\x6b\x65\x79\x69\x6e\x74\x5f\x6d\x69"
               "\x6e\x3d\x31\x20\x73\x63\x65\x6e\x65\x63\x75\x74\x3d\x30\x20\x69\x6e\x74\x72\x61"
               "\x5f\x72\x65\x66\x72\x65\x73\x68\x3d\x30\x20\x72\x63\x3d\x63\x72\x66\x20\x6d\x62"
               "\x74\x72\x65\x65\x3d\x30\x20\x63\x72\x66\x3d\x32\x33\x2e\x30\x20\x71\x63\x6f\x6d"
               "\x70\x3d\x30\x2e\x36\x30\x20\x71\x70\x6d\x69\x6e\x3d\x30\x20\x71\x70\x6d\x61\x78"
               "\x3d\x36\x39\x20\x71\x70\x73\x74\x65\x70\x3d\x34\x20\x69\x70\x5f\x72\x61\x74\x69"
               "\x6f\x3d\x31\x2e\x34\x30\x20\x61\x71\x3d\x30\x00\x80\x00\x00\x00\x0a\x65\x88\x84"
               "\x3a\x26\x28\x00\x09\x02\xe0\x00\x00\x02\xd6\x6d\x6f\x6f\x76\x00\x00\x00\x6c\x6d"
               "\x76\x68\x64\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x03\xe8\x00"
               "\x00\x00\x28\x00\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
               "\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00"
               "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x40\x00\x00\x00\x00\x00\x00\x00\x00"
               "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
               "\x00\x00\x02\x00\x00\x02\x41\x74\x72\x61\x6b\x00\x00\x00\x5c\x74\x6b\x68\x64\x00"
               "\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00"
               "\x00\x00\x28\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
               "\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00"
               "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x40\x00\x00\x00\x00\x10\x00\x00\x00"
               "\x10\x00\x00\x00\x00\x00\x24\x65\x64\x74\x73\x00\x00\x00\x1c\x65\x6c\x73\x74\x00"
               "\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x28\x00\x00\x00\x00\x00\x01\x00\x00\x00"
               "\x00\x01\xb9\x6d\x64\x69\x61\x00\x00\x00\x20\x6d\x64\x68\x64\x00\x00\x00\x00\x00"
               "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x32\x00\x00\x00\x02\x00\x7f\xff\x00\x00\x00"
               "\x00\x00\x2d\x68\x64\x6c\x72\x00\x00\x00\x00\x6d\x68\x6c\x72\x76\x69\x64\x65\x00"
               "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x0c\x56\x69\x64\x65\x6f\x48\x61\x6e"
               "\x64\x6c\x65\x72\x00\x00\x01\x64\x6d\x69\x6e\x66\x00\x00\x00\x14\x76\x6d\x68\x64"
               "\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x2c\x68\x64\x6c\x72"
               "\x00\x00\x00\x00\x64\x68\x6c\x72\x75\x72\x6c\x20\x00\x00\x00\x00\x00\x00\x00\x00"
               "\x00\x00\x00\x00\x0b\x44\x61\x74\x61\x48\x61\x6e\x64\x6c\x65\x72\x00\x00\x00\x24"
               "\x64\x69\x6e\x66\x00\x00\x00\x1c\x64\x72\x65\x66\x00\x00\x00\x00\x00\x00\x00\x01"
               "\x00\x00\x00\x0c\x75\x72\x6c\x20\x00\x00\x00\x01\x00\x00\x00\xf8\x73\x74\x62\x6c"
               "\x00\x00\x00\x94\x73\x74\x73\x64\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x84"
               "\x61\x76\x63\x31\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x46\x46\x4d\x50"
               "\x00\x00\x02\x00\x00\x00\x02\x00\x00\x10\x00\x10\x00\x48\x00\x00\x00\x48\x00\x00"
               "\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
               "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x18"
               "\xff\xff\x00\x00\x00\x2e\x61\x76\x63\x43\x01\x42\xc0\x0a\xff\xe1\x00\x17\x67\x42"
               "\xc0\x0a\xdd\xe9\xa8\x10\x10\x0a\x00\x00\x03\x00\x02\x00\x00\x03\x00\x64\x1e\x24"
               "\x4f\x01\x00\x04\x68\xce\x0f\xc8\x00\x00\x00\x18\x73\x74\x74\x73\x00\x00\x00\x00"
               "\x00\x00\x00\x01\x00\x00\x00\x01\x00\x00\x02\x00\x00\x00\x00\x1c\x73\x74\x73\x63"
               "\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00\x01"
               "\x00\x00\x00\x14\x73\x74\x73\x7a\x00\x00\x00\x00\x00\x00\x02\x63\x00\x00\x00\x01"
               "\x00\x00\x00\x14\x73\x74\x63\x6f\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x24"
               "\x00\x00\x00\x21\x75\x64\x74\x61\x00\x00\x00\x19\xa9\x73\x77\x72\x00\x0d\x55\xc4"
               "\x4c\x61\x76\x66\x35\x39\x2e\x32\x37\x2e\x31\x30\x30",
               1373);

// The PCM movie with its header compressed (cmov: dcom, then cmvd with the inflated size and the zlib data),
// as QuickTime once wrote it; the sample-table check inflates it, which mutations of plain headers never
// reach.
std::string compressedMovie(const std::string& movie, std::size_t moovAt) {
    const std::string moov = movie.substr(moovAt);
    uLongf length = compressBound(static_cast<uLong>(moov.size()));
    std::string packed(length, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &length,
                  reinterpret_cast<const Bytef*>(moov.data()), static_cast<uLong>(moov.size()), 9) != Z_OK)
        return {};
    packed.resize(length);
    const auto be32 = [](std::size_t value) {
        return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    };
    const auto atom = [&](const char* type, const std::string& payload) {
        return be32(8 + payload.size()) + type + payload;
    };
    return movie.substr(0, moovAt) +
           atom("moov", atom("cmov", atom("dcom", "zlib") + atom("cmvd", be32(moov.size()) + packed)));
}

// Larger inputs add no box a few frames lack, only more decoding per input.
constexpr std::size_t maximumBytes = 4096;

// Three 16 × 16 pictures with 0.12 s of stereo AAC, written by the export's own writer: the seeds with both
// tracks interleaved, in both containers.
std::string writtenMovie(Platform::Media::MovieContainer container) {
    using namespace Platform::Media;
    const std::string path = "/tmp/brisolette-movie-seed-" + std::to_string(::getpid()) +
                             (container == MovieContainer::mov ? ".mov" : ".mp4");
    ::unlink(path.c_str());
    std::string bytes;
    try {
        MovieWriterSettings settings;
        settings.container = container;
        settings.width = settings.height = 16;
        settings.bitrateMbps = 0.1;
        settings.audioBitrateKbps = 32;
        MovieWriter writer(path, settings);
        writer.start();
        VideoFrame frame = VideoFrame::make(16, 16);
        const std::int64_t step = MovieWriter::videoTimescale / 25;
        std::vector<float> sound(2 * 1920);
        for (int i = 0; i < 3; ++i) {
            frame.fill(static_cast<std::uint8_t>(40 * i), 80, 200, 255);
            writer.appendVideo(frame, i * step, step);
            for (std::size_t k = 0; k < sound.size(); ++k)
                sound[k] = 0.5f * std::sin(0.05f * static_cast<float>(k + sound.size() * i));
            writer.appendAudio(sound.data(), 1920);
        }
        writer.finish();
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    } catch (const MediaError&) {
        // An ffmpeg without the encoders: the embedded seeds remain.
    }
    ::unlink(path.c_str());
    return bytes.size() <= maximumBytes ? bytes : std::string();
}

} // namespace

// The decoders' large blocks (contexts, picture pools, packets: above 128 KiB, up to 8 MiB) come from an
// arena that stays mapped. ASan maps every block above 128 KiB afresh and unmaps it when it leaves the
// quarantine, so an input that decodes spent about 2.2 MB of page faults, zeroing and unmapping, 40 % of
// the target's time in the kernel. A freed block stays poisoned in its size's queue until at least 2 MiB
// (and one block) of that size were freed after it, so a use after free within the input is still caught;
// a block in use has the tail past the size asked poisoned, and it is a leak-check root, so what only it
// points to is no leak (a leaked block of its own is not reported). Only libav's aligned allocations
// (av_malloc) come here, and at most 24 MiB (at least four blocks) of each size; everything else is ASan's.
extern "C" int __interceptor_posix_memalign(void** out, std::size_t alignment, std::size_t size);
extern "C" void __interceptor_free(void* pointer);
extern "C" void* __interceptor_realloc(void* pointer, std::size_t size);
extern "C" void* __interceptor_malloc(std::size_t size);

// Not part of what is fuzzed: its branches would count as coverage.
#define UNCOUNTED __attribute__((no_sanitize("coverage")))

namespace BlockCache {

constexpr std::size_t smallest = std::size_t(256) << 10; // the first class; ASan's own pool ends at 128 KiB
constexpr int classes = 6;                               // 256 KiB … 8 MiB
constexpr std::size_t region = std::size_t(256) << 20;   // address space per class
constexpr std::size_t delayBytes = std::size_t(2) << 20; // a larger delay costs cache misses in the zeroing
// Blocks cut per size at most: a burst of live blocks past that is ASan's, so what stays mapped is bounded.
constexpr std::size_t residentBytes = std::size_t(24) << 20;
constexpr std::size_t maximumBlocks = region / smallest;

struct Class {
    std::size_t blockSize = 0;
    std::size_t carved = 0;                // blocks cut from the region so far
    std::size_t asked[maximumBlocks] = {}; // the size handed out, 0 while free
    std::size_t queue[maximumBlocks] = {}; // freed blocks, oldest first (a ring)
    std::size_t head = 0, count = 0;
};

std::atomic_flag busy = ATOMIC_FLAG_INIT;
std::atomic<char*> arena{nullptr}; // set once, read by every free() without the lock
bool unavailable = false;
Class table[classes];

struct Lock {
    UNCOUNTED Lock() {
        while (busy.test_and_set(std::memory_order_acquire)) {
        }
    }
    UNCOUNTED ~Lock() { busy.clear(std::memory_order_release); }
};

UNCOUNTED bool owns(const void* pointer) {
    const char* p = static_cast<const char*>(pointer);
    const char* start = arena.load(std::memory_order_acquire);
    return start && p >= start && p < start + classes * region;
}

[[noreturn]] UNCOUNTED void misuse(const char* what, const void* pointer) {
    std::fprintf(stderr, "==ERROR: block cache: %s %p\n", what, pointer);
    std::abort();
}

UNCOUNTED void* take(std::size_t size) {
    int k = 0;
    while (k < classes && (smallest << k) < size)
        ++k;
    if (k == classes)
        return nullptr;
    Lock lock;
    if (!arena && !unavailable) {
        void* reserved = ::mmap(nullptr, classes * region, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        for (int c = 0; c < classes; ++c)
            table[c].blockSize = smallest << c;
        if (reserved == MAP_FAILED)
            unavailable = true;
        else
            arena.store(static_cast<char*>(reserved), std::memory_order_release);
    }
    if (unavailable)
        return nullptr;
    Class& c = table[k];
    const std::size_t delay = std::max<std::size_t>(1, delayBytes / c.blockSize);
    std::size_t index;
    if (c.count > delay) {
        index = c.queue[c.head];
        c.head = (c.head + 1) % maximumBlocks;
        --c.count;
    } else if (c.carved < std::max<std::size_t>(4, residentBytes / c.blockSize)) {
        index = c.carved++;
    } else {
        return nullptr;
    }
    char* block = arena.load(std::memory_order_relaxed) + k * region + index * c.blockSize;
    c.asked[index] = size;
    __asan_unpoison_memory_region(block, size);
    __asan_poison_memory_region(block + size, c.blockSize - size);
    __lsan_register_root_region(block, size);
    return block;
}

// The index of a block handed out, in its class; anything else is a misuse.
UNCOUNTED std::size_t blockOf(const void* pointer, int& k) {
    const std::size_t offset = static_cast<const char*>(pointer) - arena.load(std::memory_order_relaxed);
    k = static_cast<int>(offset / region);
    const Class& c = table[k];
    const std::size_t within = offset % region;
    const std::size_t index = within / c.blockSize;
    if (within % c.blockSize != 0 || index >= c.carved)
        misuse("free of a pointer inside a block", pointer);
    if (c.asked[index] == 0)
        misuse("double free", pointer);
    return index;
}

UNCOUNTED std::size_t sizeOf(const void* pointer) {
    Lock lock;
    int k = 0;
    const std::size_t index = blockOf(pointer, k);
    return table[k].asked[index];
}

UNCOUNTED void give(void* pointer) {
    Lock lock;
    int k = 0;
    const std::size_t index = blockOf(pointer, k);
    Class& c = table[k];
    __lsan_unregister_root_region(pointer, c.asked[index]);
    c.asked[index] = 0;
    __asan_poison_memory_region(pointer, c.blockSize);
    c.queue[(c.head + c.count) % maximumBlocks] = index;
    ++c.count;
}

} // namespace BlockCache

UNCOUNTED extern "C" int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    // Blocks start on a page, so any alignment libav asks for holds.
    if (size > (std::size_t(128) << 10) && alignment <= 4096)
        if (void* block = BlockCache::take(size)) {
            *out = block;
            return 0;
        }
    return __interceptor_posix_memalign(out, alignment, size);
}

UNCOUNTED extern "C" void free(void* pointer) {
    if (BlockCache::owns(pointer))
        BlockCache::give(pointer);
    else
        __interceptor_free(pointer);
}

UNCOUNTED extern "C" void* realloc(void* pointer, std::size_t size) {
    if (!BlockCache::owns(pointer))
        return __interceptor_realloc(pointer, size);
    const std::size_t old = BlockCache::sizeOf(pointer);
    void* moved = __interceptor_malloc(size ? size : 1);
    if (!moved)
        return nullptr;
    std::memcpy(moved, pointer, std::min(old, size));
    BlockCache::give(pointer);
    return moved;
}

// The decoders' large contexts come from the block cache above; of the small blocks a quarantine of 16 MB
// still holds many inputs' worth, and its memory stays warm. Shadow of up to 1 MiB (8 MiB of blocks) is
// cleared by writing it: cleared by unmapping (ASan's way above 64 KiB), every packet the demuxer sizes by a
// damaged sample's claim (up to 5 MB, cut only above that) faulted its shadow back in when it was freed.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=16:clear_shadow_mmap_threshold=1048576";
}

// The demuxer formats every box's four-character code for its trace lines before the log level is asked:
// four snprintf calls a box, 6 % of this target's time in ASan's checks of printf's arguments. The same text
// without them, exported from the executable so that libavformat binds to it (compared with libavutil's own
// at start).
UNCOUNTED extern "C" __attribute__((visibility("default"))) char* av_fourcc_make_string(char* buffer,
                                                                                         std::uint32_t fourcc) {
    char* out = buffer;
    for (int i = 0; i < 4; ++i, fourcc >>= 8) {
        const int c = static_cast<int>(fourcc & 0xff);
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
            c == ' ' || c == '-' || c == '_') {
            *out++ = static_cast<char>(c);
        } else {
            *out++ = '[';
            if (c >= 100)
                *out++ = static_cast<char>('0' + c / 100);
            if (c >= 10)
                *out++ = static_cast<char>('0' + c / 10 % 10);
            *out++ = static_cast<char>('0' + c % 10);
            *out++ = ']';
        }
    }
    *out = '\0';
    return buffer;
}

namespace {

// The embedded movies and the ones the export's writer makes.
void writeSeeds() {
    std::map<std::string, std::string> seeds{{"pcm.mov", pcmMovie},
                                             {"aac.mov", aacMovie},
                                             {"black.mov", blackMovie},
                                             {"compressed.mov", compressedMovie(pcmMovie, 196)}};
    for (const auto container : {Platform::Media::MovieContainer::mov, Platform::Media::MovieContainer::mp4})
        if (std::string bytes = writtenMovie(container); !bytes.empty())
            seeds[container == Platform::Media::MovieContainer::mov ? "written.mov" : "written.mp4"] = bytes;
    FuzzSupport::writeSeeds(seeds);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The formatter above must give libavutil's text for every byte in every place.
    using Formatter = char* (*)(char*, std::uint32_t);
    void* library = ::dlopen("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
    const auto original = library ? reinterpret_cast<Formatter>(::dlsym(library, "av_fourcc_make_string")) : nullptr;
    if (!original)
        FuzzSupport::broken("libavutil's four-character formatter is missing");
    for (std::uint32_t c = 0; c < 256; ++c)
        for (int place = 0; place < 4; ++place) {
            const std::uint32_t code = (0x41424344u & ~(0xffu << (8 * place))) | (c << (8 * place));
            char ours[32], theirs[32];
            if (std::strcmp(av_fourcc_make_string(ours, code), original(theirs, code)) != 0)
                FuzzSupport::broken("the four-character formatter differs from libavutil's");
        }
    // Tiny movies: a decoder thread pool per input would cost more than the decoding.
    Platform::Media::MovieFrameReader::setDecoderThreads(1);
    if (std::getenv("BRISOLETTE_FUZZ_SEEDS") != nullptr)
        writeSeeds();
    // libav's own lines about a damaged file are not what is checked; printed, they cost 4 % of the run.
    // Set after the seeds, as the movie writer sets libav's level to errors.
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > maximumBytes)
        return -1; // kept out of the corpus
    // In memory where the system has it: one file, rewritten for every input and removed at exit.
    static const std::string path = std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                    "/brisolette-movie-fuzz-" + std::to_string(::getpid()) + ".mov";
    static const int file = [] {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        std::atexit([] { ::unlink(path.c_str()); });
        return fd;
    }();
    // Written over the last input, then cut to size: the page of the file stays, no truncate frees it.
    if (file < 0 || ::pwrite(file, data, size, 0) != static_cast<ssize_t>(size) ||
        ::ftruncate(file, static_cast<off_t>(size)) != 0)
        FuzzSupport::broken("the movie file cannot be written");
    using namespace Platform::Media;
    try {
        MovieAsset movie = MovieAsset::open(path);
        (void)movie.playable();
        FuzzSupport::plantedFault(movie.audioTrack().has_value(), data, size);
        if (const auto& track = movie.audioTrack()) {
            MovieSoundReader reader(movie, 8000, 1, {{0, 1}, {60, 1}});
            int buffers = 0;
            while (auto buffer = reader.next()) {
                if (buffer->bytes() != static_cast<std::size_t>(buffer->frames) * 4)
                    FuzzSupport::broken("buffer bytes are not its frames");
                if (!buffer->outputTimestamp.numeric())
                    FuzzSupport::broken("buffer without a numeric time");
                if (++buffers > 20000)
                    break;
            }
            if (buffers <= 20000 && reader.status() == ReaderStatus::reading)
                FuzzSupport::broken("reader ended while still reading");
        }
        const auto& picture = movie.videoTrack();
        if (picture && movie.playable() && picture->width * picture->height <= 4096 * 4096) {
            MovieFrameReader reader(movie, DecoderOpening::atFirstPacket);
            for (int i = 0; i < 3; ++i)
                if (const auto frame = reader.next(); frame && (frame->stride % 64 != 0 || frame->empty()))
                    FuzzSupport::broken("picture without aligned rows");
            const MediaTime middle{picture->timeRange.duration.value / 2,
                                   picture->timeRange.duration.timescale};
            // A stream may change its picture size midway, so only the shape is checked.
            const VideoFrame frame = reader.frame(picture->timeRange.start + middle);
            if (frame.empty() || frame.stride < static_cast<std::size_t>(frame.width) * 4)
                FuzzSupport::broken("seek gave no picture");
        }
    } catch (const MediaError& error) {
        if (error.description.empty())
            FuzzSupport::broken("error without a description");
    }
    return 0;
}
