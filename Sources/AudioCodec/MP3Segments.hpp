#pragma once

// MP3 encoded in segments side by side, one LAME encoder each, joined into the stream one encoder would
// have written. A segment's encoder starts `leadFrames` codec frames before its seam (its filter bank and
// psychoacoustics settle there; those frames are dropped) and runs past the next seam, so each seam can move
// forward to the first frame where the earlier encoder's bit reservoir holds at least what the later one's
// does. The frames' main data are laid out again across the joined stream (main_data_begin rewritten), byte
// for byte as their encoders coded them, and the LAME tag is rebuilt for the whole: frame count, bytes, seek
// table, the last encoder's padding, the music CRC. A programme under two segments is the one encoder's file.

#include <lame/lame.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace PodcastDSP {
class OutputFile;
}

namespace AudioCodec {

// One layer III frame of a byte stream.
struct MP3Frame {
    std::size_t offset = 0;
    std::size_t size = 0;
    int sideInfo = 0;      // bytes of side information after the 4-byte header
    int mainDataBegin = 0; // bytes of main data in earlier frames
    int kbps = 0;
    int samples = 0; // 1152, or 576 below 32 kHz
    bool mpeg1 = true;
};

// The frames of a stream of layer III frames without CRC, up to the last complete one; nothing when the
// bytes at some frame's place are no such frame.
std::optional<std::vector<MP3Frame>> mp3Frames(const unsigned char* data, std::size_t size);

// LAME's CRC-16 (the tag's music and tag checksums), continued from crc.
uint16_t lameCRC(uint16_t crc, const unsigned char* data, std::size_t size);

// What a LAME tag states about the audio after it.
struct MP3Audio {
    std::vector<int16_t> kbps; // each frame's bit rate, in order
    uint64_t bytes = 0;
    uint16_t crc = 0; // lameCRC of the audio bytes
};

// The LAME tag frame `tag` rewritten for `audio`: frame count, stream bytes, seek table, music length and CRC,
// tag CRC; and the encoder padding when `padding` is given. False when the frame holds no LAME tag.
bool rewriteLameTag(std::vector<unsigned char>& tag, const MP3Audio& audio, std::optional<int> padding);
// The encoder padding a LAME tag frame states, or nothing.
std::optional<int> lameTagPadding(const std::vector<unsigned char>& tag);

struct MP3Setup {
    uint32_t channels = 2;
    uint32_t sampleRate = 48000;
    int32_t bitrate = 192;
    int32_t vbrQuality = -1;
    int32_t quality = 2;
};

// The encoder settings every MP3 of ours is written with (no ID3 tag); false when LAME refuses them.
bool configureLAME(lame_global_flags* gf, const MP3Setup& setup);

class SegmentedMP3 {
  public:
    // Codec frames per segment, and frames before a seam each later encoder starts.
    static constexpr int64_t standardSegmentFrames = 1024;
    static constexpr int64_t leadFrames = 16;
    // How far a seam may move forward to a frame that fits.
    static constexpr int64_t seamWindow = 32;

    // `output` holds the ID3 tag; the tag frame is written after it, then the audio.
    SegmentedMP3(const MP3Setup& setup, PodcastDSP::OutputFile& output, int64_t segmentFrames,
                 unsigned encoders);
    ~SegmentedMP3();
    SegmentedMP3(const SegmentedMP3&) = delete;
    SegmentedMP3& operator=(const SegmentedMP3&) = delete;

    // Interleaved samples, already checked.
    int32_t append(const float* samples, uint64_t frames);
    // Encodes what is left, joins and writes the tag frame; the output is then complete but not committed.
    int32_t finish();
    // Seams that stayed at their nominal frame and seams that moved, for tests.
    int nominalSeams() const;
    int movedSeams() const;
    // Whether a segment's encoder or a seam failed rather than the output: one encoder over the whole
    // programme still writes the file.
    bool codecFailed() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Tests: while set, no seam fits, as if every later encoder's reservoir were larger than the joined stream's.
void breakSeamsForTesting(bool broken);

} // namespace AudioCodec
