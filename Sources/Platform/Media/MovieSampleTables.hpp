#pragma once

// A look at a QuickTime/MP4 file's sample tables before libavformat reads it. The demuxer builds its index
// from the counts the tables state: 800 bytes that claim 738 million samples in one chunk keep it busy for
// minutes under the sanitizers and cost memory in proportion, long before it finds the data missing. The
// walk reads atom headers and table counts only, descends at most a few levels, and never reads past the
// file or an atom's end. It enters what the demuxer enters: the atoms behind each sample description's
// fields and a compressed movie header, which it inflates within a bound.
//
// A table whose entries overrun its atom (stsc, stsz/stz2, stco/co64, stts, ctts, stss, stps, trun) is refused, and
// so are tracks that together claim more samples per byte of the file than samplesPerByte allows (per track the
// largest of chunks × most samples per chunk, the size table's count and the time table's sum, plus every fragment
// run; ffmpeg's own files stay far below). The refusal is "FFmpeg"/AVERROR_INVALIDDATA with its own German text;
// bytes that are no atom structure pass on to the demuxer's refusal.
//
// Entered outside stbl: every layout a sample description can have (sound versions 0–2, picture, picture with an
// inline colour table), wave, sinf, schi, ilst and meta (with and without its version), and cmov (dcom, cmvd),
// inflated with zlib within a bound relative to the file and walked like the file; a cmov that states more is
// refused, since the demuxer reserves the stated size. Repeated tables count their largest value (the demuxer keeps
// the first of some); the number of atom headers read is bounded by the file's size.

#include <cstdint>

namespace Platform::Media {

// Sample frames one byte of a track can hold at most: PCM needs a byte per frame or more, the densest sound
// codings QuickTime counts in frames (QDesign, AMR) store about twenty in a byte.
inline constexpr std::uint64_t samplesPerByte = 64;

// False when a sample table claims more entries than its atom holds, the tracks together claim more than
// samplesPerByte samples for each of the file's `size` bytes, or a compressed header states more than the
// bound. Bytes that are no atom structure pass, so
// other containers reach the demuxer's own refusal.
bool sampleTablesFit(int fd, std::int64_t size);

} // namespace Platform::Media
