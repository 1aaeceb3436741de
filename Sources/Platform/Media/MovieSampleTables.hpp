#pragma once

// A look at a QuickTime/MP4 file's sample tables before libavformat reads it. The demuxer builds its index
// from the counts the tables state: 800 bytes that claim 738 million samples in one chunk keep it busy for
// minutes under the sanitizers and cost memory in proportion, long before it finds the data missing. The
// walk reads atom headers and table counts only, descends at most a few levels, and never reads past the
// file or an atom's end. It enters what the demuxer enters: the atoms behind each sample description's
// fields and a compressed movie header, which it inflates within a bound.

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
