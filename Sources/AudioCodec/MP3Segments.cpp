/*
 * Encodes one MP3 programme as overlapping segments on several threads and joins their frames into
 * a single stream with one bit reservoir. append collects samples and dispatches a segment once
 * its stretch is complete; each worker runs its own LAME encoder and splits the result into
 * headers and main data. The calling thread joins segments strictly in order, picks a seam where
 * the next segment's frame fits the reservoir, and repacks the main data behind new back pointers.
 * finish encodes the rest, writes the remaining frames and then fills the tag frame reserved at
 * the start, whose totals and checksums are known only then.
 */
#include "AudioCodec/MP3Segments.hpp"

#include "AudioCodec/ExportAudio.h"

#include "PodcastDSP/EngineFiles.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace AudioCodec {

namespace {

// Layer III bit rates in kbit/s by header index: row 0 for MPEG-2 and 2.5, row 1 for MPEG-1.
// Indices 0 and 15 have no usable rate, and mp3Frames rejects them before looking here.
constexpr int bitrates[2][16] = {{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
                                 {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}};
// Sample rates by the header's two version bits: 0 is MPEG-2.5, 2 is MPEG-2, 3 is MPEG-1. Row 1 is
// reserved; mp3Frames must refuse it first, since its zeros would become a divisor.
constexpr int rates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

void quiet(const char*, va_list) {}

uint32_t bigEndian(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Fills from the last byte backwards and drops bits above the field: 0x1234 in 2 bytes gives 12
// 34.
void putBigEndian(unsigned char* p, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i, v >>= 8)
        p[i] = static_cast<unsigned char>(v & 0xFF);
}

uint16_t crcStep(uint16_t crc, unsigned char byte) {
    // CRC-16 with the reflected polynomial 0xA001, as LAME's table.
    crc ^= byte;
    // Low bit first, as the polynomial is reflected. From crc 0, byte 0x01 ends as 0xC0C1.
    for (int bit = 0; bit < 8; ++bit)
        crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    return crc;
}

// LAME's seek table: the running sum of frame bit rates, sampled at a spacing that doubles whenever the
// 400 samples are full, read at each per cent of the frames.
void seekTable(const std::vector<int16_t>& kbps, unsigned char* toc) {
    // Bounds the work and memory for a programme of any length. After 400 frames every second
    // sample is kept, which leaves 200, and from then on one sample stands for two frames.
    constexpr int size = 400;
    std::vector<int> bag(size);
    int pos = 0, want = 1, seen = 0, sum = 0;
    for (const int k : kbps) {
        sum += k;
        if (++seen < want)
            continue;
        if (pos < size) {
            bag[static_cast<std::size_t>(pos++)] = sum;
            seen = 0;
        }
        if (pos == size) {
            // Keeps the odd entries, because entry i holds the sum after i + 1 spacings: bag[1],
            // the sum after two frames, becomes the first entry at the doubled spacing.
            for (int i = 1; i < size; i += 2)
                bag[static_cast<std::size_t>(i / 2)] = bag[static_cast<std::size_t>(i)];
            want *= 2;
            pos /= 2;
        }
    }
    std::memset(toc, 0, 100);
    // Without frames the table stays zero, and the division by sum below is never reached.
    if (pos <= 0)
        return;
    for (int i = 1; i < 100; ++i) {
        const float j = static_cast<float>(i) / 100.0f;
        int index = static_cast<int>(std::floor(j * static_cast<float>(pos)));
        index = std::min(index, pos - 1);
        // Position as a fraction of 256. With 200 frames of 128 kbit/s, i = 50 reads bag[100], the
        // sum of 101 frames: 256 * 101 / 200 gives 129. A sample equal to the whole sum would give
        // 256, hence the cap at 255. Entry 0 stays 0.
        const int point =
            static_cast<int>(256.0 * bag[static_cast<std::size_t>(index)] / static_cast<double>(sum));
        toc[i] = static_cast<unsigned char>(std::min(point, 255));
    }
}

// The offset of the LAME extension in a tag frame whose Xing/Info header carries all four fields.
std::optional<std::size_t> lameExtension(const std::vector<unsigned char>& tag) {
    auto frames = mp3Frames(tag.data(), tag.size());
    if (!frames || frames->empty())
        return std::nullopt;
    // The Xing/Info header follows the 4-byte frame header and the side information, so at byte 36
    // for MPEG-1 stereo. It takes 120 bytes with all four fields: name, flags, frame count, byte
    // count, 100 seek entries and quality. The extension adds 36, which is why a shorter frame is
    // refused.
    const std::size_t x = 4 + static_cast<std::size_t>((*frames)[0].sideInfo);
    if (tag.size() < x + 120 + 36 || (std::memcmp(&tag[x], "Xing", 4) != 0 && std::memcmp(&tag[x], "Info", 4) != 0) ||
        bigEndian(&tag[x + 4]) != 0x0F)
        return std::nullopt;
    return x + 120;
}

} // namespace

// Walks from header to header by computed frame size, so data must begin exactly at a frame. A
// header that is not plain Layer III voids the whole result, while a frame cut off at the end is
// merely left out. Empty input gives an empty list, not nullopt.
std::optional<std::vector<MP3Frame>> mp3Frames(const unsigned char* data, std::size_t size) {
    std::vector<MP3Frame> out;
    std::size_t at = 0;
    while (at + 4 <= size) {
        const uint32_t h = bigEndian(data + at);
        const unsigned version = (h >> 19) & 3, layer = (h >> 17) & 3, rateIndex = (h >> 10) & 3;
        const unsigned bitrateIndex = (h >> 12) & 15;
        // A cleared protection bit would mean a CRC between header and side information; such
        // frames are refused because every offset here takes the side information to start at byte
        // 4.
        if ((h & 0xFFE00000u) != 0xFFE00000u || version == 1 || layer != 1 || !(h & 0x10000u) ||
            rateIndex == 3 || bitrateIndex == 0 || bitrateIndex == 15)
            return std::nullopt;
        MP3Frame f;
        f.mpeg1 = version == 3;
        f.kbps = bitrates[f.mpeg1 ? 1 : 0][bitrateIndex];
        const int rate = rates[version][rateIndex];
        const bool mono = ((h >> 6) & 3) == 3;
        f.samples = f.mpeg1 ? 1152 : 576;
        f.sideInfo = f.mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
        // Integer division, then the padding bit: 128 kbit/s at 44,100 Hz gives 417 bytes, or 418
        // with padding.
        f.size = static_cast<std::size_t>((f.mpeg1 ? 144000 : 72000) * f.kbps / rate + ((h >> 9) & 1));
        f.offset = at;
        if (at + f.size > size)
            break;
        const unsigned char* side = data + at + 4;
        // How many main data bytes before this frame its own main data start, counted without
        // headers and side information. It has 9 bits in MPEG-1 and 8 in MPEG-2 and 2.5.
        f.mainDataBegin = f.mpeg1 ? (side[0] << 1) | (side[1] >> 7) : side[0];
        out.push_back(f);
        at += f.size;
    }
    return out;
}

// Pass the previous result as crc to continue over a stream written in pieces, as flush does; 0
// starts a new one.
uint16_t lameCRC(uint16_t crc, const unsigned char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        crc = crcStep(crc, data[i]);
    return crc;
}

// Brings the first encoder's tag up to the whole joined stream, in place and without changing its
// size. The frame count leaves out the tag frame, the byte count includes it. Returns false, with
// the tag unchanged, when the extension is not found.
bool rewriteLameTag(std::vector<unsigned char>& tag, const MP3Audio& audio, std::optional<int> padding) {
    const auto lame = lameExtension(tag);
    if (!lame)
        return false;
    const std::size_t x = *lame - 120;
    const uint64_t streamBytes = tag.size() + audio.bytes;
    putBigEndian(&tag[x + 8], static_cast<uint32_t>(audio.kbps.size()), 4);
    putBigEndian(&tag[x + 12], static_cast<uint32_t>(streamBytes), 4);
    seekTable(audio.kbps, &tag[x + 16]);
    unsigned char* ext = &tag[*lame];
    if (padding) {
        // The end padding is 12 bits wide and shares this byte with the low bits of the encoder
        // delay, which must survive. A padding of 1000 (0x3E8) puts 3 in the low half here and E8
        // in the next byte.
        ext[22] = static_cast<unsigned char>((ext[22] & 0xF0) | ((*padding >> 8) & 0x0F));
        ext[23] = static_cast<unsigned char>(*padding & 0xFF);
    }
    putBigEndian(ext + 28, static_cast<uint32_t>(streamBytes), 4);
    putBigEndian(ext + 32, audio.crc, 2);
    // Has to come last: this checksum covers every tag byte before it, including the fields just
    // written and the audio checksum.
    putBigEndian(ext + 34, lameCRC(0, tag.data(), *lame + 34), 2);
    return true;
}

// Reads the same 12 bits that rewriteLameTag sets. Only the last segment's encoder sees the
// programme's end, so finish carries its padding into the first encoder's tag.
std::optional<int> lameTagPadding(const std::vector<unsigned char>& tag) {
    const auto lame = lameExtension(tag);
    if (!lame)
        return std::nullopt;
    return ((tag[*lame + 22] & 0x0F) << 8) | tag[*lame + 23];
}

// Sets the parameters only; the caller still has to run lame_init_params before encoding. Every
// segment must use the same setup, or its frames would not belong in one stream.
bool configureLAME(lame_global_flags* gf, const MP3Setup& setup) {
    if (gf == nullptr)
        return false;
    // The library must not print; failures come back as results.
    lame_set_errorf(gf, quiet);
    lame_set_debugf(gf, quiet);
    lame_set_msgf(gf, quiet);
    lame_set_in_samplerate(gf, static_cast<int>(setup.sampleRate));
    // Fixing the output rate keeps LAME from choosing a lower one for a small bit rate. The
    // segment arithmetic counts codec frames in input samples and relies on both rates being
    // equal.
    lame_set_out_samplerate(gf, static_cast<int>(setup.sampleRate));
    lame_set_num_channels(gf, static_cast<int>(setup.channels));
    lame_set_mode(gf, setup.channels == 1 ? MONO : JOINT_STEREO);
    lame_set_quality(gf, setup.quality);
    // Makes LAME start its stream with a placeholder frame for the tag, which encodeSegment
    // removes.
    lame_set_bWriteVbrTag(gf, 1);
    // Keeps ID3 bytes out of the encoder's output, which mp3Frames would refuse as an invalid
    // header.
    lame_set_write_id3tag_automatic(gf, 0);
    // A negative vbrQuality selects constant bit rate, and only then is bitrate used.
    if (setup.vbrQuality < 0) {
        lame_set_VBR(gf, vbr_off);
        lame_set_brate(gf, setup.bitrate);
    } else {
        lame_set_VBR(gf, vbr_default);
        lame_set_VBR_q(gf, setup.vbrQuality);
    }
    return true;
}

namespace {

// Atomic because a test may set it on another thread than the one joining segments.
std::atomic<bool> seamsBroken{false};

constexpr uint64_t blockFrames = 4096; // as the one encoder is fed
constexpr int bufferBytes = 1 << 17;

// One segment's frames as its encoder wrote them, the tag placeholder dropped.
struct Encoded {
    // Starts as failed, so each early return in encodeSegment reports a failure without setting
    // it.
    int32_t status = ZBAudioExportFailed;
    int64_t index = 0;
    int64_t firstFrame = 0; // the codec frame of the whole that frames[0] is
    bool last = false;
    std::vector<unsigned char> bytes;
    std::vector<MP3Frame> frames;
    std::vector<unsigned char> payload; // every frame's bytes after its side information, in order
    std::vector<int64_t> payloadStart;  // per frame
    std::vector<unsigned char> tag;     // the encoder's own tag frame (first and last segment)

    int64_t end() const { return firstFrame + static_cast<int64_t>(frames.size()); }
    // The last frame whose main data is known: a later frame's main_data_begin ends it.
    int64_t usableEnd() const { return last ? end() : end() - 1; }
    // Takes the frame's number in the whole programme, not in the segment; g must lie in
    // [firstFrame, end()).
    const MP3Frame& frame(int64_t g) const { return frames[static_cast<std::size_t>(g - firstFrame)]; }
    // Where frame g's main data begin within payload. A frame whose own bytes start at 1000 with a
    // main_data_begin of 200 has its data from 800 on.
    int64_t chunkStart(int64_t g) const {
        const auto f = static_cast<std::size_t>(g - firstFrame);
        return payloadStart[f] - frames[f].mainDataBegin;
    }
    // The next frame's start ends this one, so stuffing between them travels along. The segment's
    // final frame takes everything left, which is right only for the last segment; usableEnd keeps
    // seams away from it elsewhere.
    int64_t chunkEnd(int64_t g) const {
        return g + 1 < end() ? chunkStart(g + 1) : static_cast<int64_t>(payload.size());
    }
};

// Runs on a worker with an encoder of its own and touches no shared state. firstFrame numbers the
// first codec frame of the samples given, so the results can be compared with a neighbour's
// overlapping frames.
Encoded encodeSegment(const MP3Setup& setup, const float* samples, uint64_t frames, int64_t index,
                      int64_t firstFrame, bool last) {
    const bool first = index == 0;
    Encoded out;
    out.index = index;
    out.firstFrame = firstFrame;
    out.last = last;
    lame_global_flags* gf = lame_init();
    if (gf == nullptr)
        return out;
    // Closes the encoder on each of the returns below.
    const std::unique_ptr<lame_global_flags, int (*)(lame_global_flags*)> owned(gf, lame_close);
    if (!configureLAME(gf, setup) || lame_init_params(gf) < 0)
        return out;
    std::vector<unsigned char> buffer(bufferBytes);
    const uint32_t channels = setup.channels;
    // A negative count is a LAME error; 0 is normal while the encoder is still collecting samples.
    auto keep = [&](int bytes) {
        if (bytes < 0)
            return false;
        out.bytes.insert(out.bytes.end(), buffer.begin(), buffer.begin() + bytes);
        return true;
    };
    for (uint64_t at = 0; at < frames; at += blockFrames) {
        const int n = static_cast<int>(std::min(blockFrames, frames - at));
        const float* block = samples + at * channels;
        const int bytes = channels == 2 ? lame_encode_buffer_interleaved_ieee_float(gf, block, n, buffer.data(),
                                                                                    bufferBytes)
                                        : lame_encode_buffer_ieee_float(gf, block, block, n, buffer.data(),
                                                                        bufferBytes);
        if (!keep(bytes))
            return out;
    }
    // Only the programme's end is flushed. Flushing elsewhere would add padded frames that do not
    // belong to the programme; the overlap with the next segment covers what this encoder still
    // holds back.
    if (last && !keep(lame_encode_flush(gf, buffer.data(), bufferBytes)))
        return out;
    // Asked for after the flush, since the end padding is known only then. The first segment's tag
    // becomes the file's, the last one's supplies the padding; a single segment does both.
    if (first || last) {
        const std::size_t size = lame_get_lametag_frame(gf, buffer.data(), bufferBytes);
        // LAME returns 0 when it has no tag, and the size it needs when the buffer is too small.
        if (size < 1 || size > bufferBytes)
            return out;
        out.tag.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size));
    }
    auto parsed = mp3Frames(out.bytes.data(), out.bytes.size());
    if (!parsed || parsed->empty())
        return out;
    // With the placeholder gone, frames[0] is codec frame firstFrame. The offsets of the others
    // still refer to the complete bytes.
    parsed->erase(parsed->begin()); // the tag frame's place
    out.frames = std::move(*parsed);
    out.payloadStart.reserve(out.frames.size());
    for (const MP3Frame& f : out.frames) {
        out.payloadStart.push_back(static_cast<int64_t>(out.payload.size()));
        const unsigned char* begin = out.bytes.data() + f.offset + 4 + f.sideInfo;
        const unsigned char* end = out.bytes.data() + f.offset + f.size;
        out.payload.insert(out.payload.end(), begin, end);
    }
    out.status = ZBAudioExportDone;
    return out;
}

// A few threads taking segments in order.
class Workers {
  public:
    explicit Workers(unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            try {
                threads_.emplace_back([this] { loop(); });
            } catch (...) {
                break; // fewer threads; with none, jobs run on the caller
            }
        }
    }
    ~Workers() {
        {
            // Set under the lock so that a worker between its check and its wait cannot miss the
            // wake-up.
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_)
            t.join();
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // Returns at once when there are threads; otherwise the job runs here and the future is
    // already ready. An exception from the job is kept in the future and comes out at get().
    std::future<Encoded> run(std::function<Encoded()> job) {
        std::packaged_task<Encoded()> task(std::move(job));
        auto result = task.get_future();
        if (threads_.empty()) {
            task();
            return result;
        }
        {
            std::lock_guard guard(lock_);
            jobs_.push_back(std::move(task));
        }
        wake_.notify_one();
        return result;
    }
    std::size_t count() const { return std::max<std::size_t>(1, threads_.size()); }

  private:
    void loop() {
        pthread_setname_np(pthread_self(), "korvel.mp3");
        for (;;) {
            std::packaged_task<Encoded()> task;
            {
                std::unique_lock guard(lock_);
                wake_.wait(guard, [&] { return stopping_ || !jobs_.empty(); });
                // Leaves only when the queue is empty, so jobs queued before stopping are still
                // run.
                if (jobs_.empty())
                    return;
                task = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // Runs without the lock, or segments would be encoded one after another.
            task();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<Encoded()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace

// Everything but the workers' own jobs is used by the thread calling append and finish, so none of
// it is locked.
struct SegmentedMP3::State {
    MP3Setup setup;
    PodcastDSP::OutputFile& output;
    int64_t segmentFrames;
    int64_t codecSamples;
    Workers workers;

    // Samples not yet handed to a segment, from sample frame heldStart.
    std::vector<float> held;
    uint64_t heldStart = 0;
    uint64_t total = 0;
    int64_t nextSegment = 0;
    std::deque<std::future<Encoded>> inFlight;

    // Joining.
    std::optional<Encoded> current; // the segment frames are taken from
    int64_t emitFrom = 0;           // its next frame to take
    std::vector<unsigned char> tag; // the first encoder's tag frame
    uint64_t tagOffset = 0;
    std::optional<int> padding;
    int nominal = 0, moved = 0;
    // Set only for encoder, seam and tag failures. A failed write leaves it false, which tells the
    // caller whether another attempt with one encoder makes sense.
    bool codecFailed = false;

    // The joined stream: frames not yet written start at outBase in the audio; each slot is a frame's
    // payload, its position in the joined main data and its place in `out`.
    struct Slot {
        int64_t payloadStart;
        std::size_t at;
        std::size_t size;
    };
    std::vector<unsigned char> out;
    std::deque<Slot> slots;
    // payloadEnd - dataEnd is the free room in the joined reservoir. dataEnd never passes
    // payloadEnd, because place refuses a frame that would not fit.
    int64_t payloadEnd = 0; // joined main data positions: after the last frame's slot
    int64_t dataEnd = 0;    // after the last frame's main data
    MP3Audio audio;

    State(const MP3Setup& s, PodcastDSP::OutputFile& o, int64_t frames, unsigned encoders)
        : setup(s), output(o), segmentFrames(frames), codecSamples(s.sampleRate >= 32000 ? 1152 : 576),
          workers(encoders) {}

    int maxBegin(const MP3Frame& f) const { return f.mpeg1 ? 511 : 255; }

    // Begins leadFrames before the nominal seam so that the encoder already has history there, and
    // never before the programme. The result is a whole number of codec frames, which keeps the
    // frames of neighbouring segments aligned.
    uint64_t feedStart(int64_t k) const {
        return static_cast<uint64_t>(std::max<int64_t>(0, k * segmentFrames - leadFrames) * codecSamples);
    }
    // Reaches past the next nominal seam, so that frames up to a seam moved within seamWindow
    // exist in both segments.
    uint64_t feedEnd(int64_t k) const {
        return static_cast<uint64_t>(((k + 1) * segmentFrames + seamWindow + 3) * codecSamples);
    }

    void dispatch(uint64_t end, bool last) {
        const int64_t k = nextSegment++;
        const uint64_t start = feedStart(k);
        const uint32_t ch = setup.channels;
        // The job gets its own copy, since held is trimmed below and may grow while the worker is
        // encoding.
        std::vector<float> samples(held.begin() + static_cast<std::ptrdiff_t>((start - heldStart) * ch),
                                   held.begin() + static_cast<std::ptrdiff_t>((end - heldStart) * ch));
        const int64_t firstFrame = static_cast<int64_t>(start) / codecSamples;
        const MP3Setup s = setup;
        inFlight.push_back(workers.run([s, samples = std::move(samples), firstFrame, k, last] {
            return encodeSegment(s, samples.data(), samples.size() / s.channels, k, firstFrame, last);
        }));
        // nextSegment already names the following segment, whose lead-in overlaps this one and
        // must stay. For the last segment that start can lie beyond the samples, hence the min.
        const uint64_t keepFrom = std::min(feedStart(nextSegment), heldStart + held.size() / ch);
        if (keepFrom > heldStart) {
            held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>((keepFrom - heldStart) * ch));
            heldStart = keepFrom;
        }
    }

    // Places frame g of `from` after the joined stream; false when its main data does not fit.
    bool place(const Encoded& from, int64_t g) {
        const MP3Frame& f = from.frame(g);
        const int64_t slotSize = static_cast<int64_t>(f.size) - 4 - f.sideInfo;
        // Main data go as early as possible: right after the previous frame's, but no further back
        // than the pointer can express. With payloadEnd 1000 and dataEnd 300 in MPEG-1, start is
        // 489 and bytes 300 to 488 stay zero.
        const int64_t start = std::max(dataEnd, payloadEnd - maxBegin(f));
        const int64_t length = from.chunkEnd(g) - from.chunkStart(g);
        // Checked before anything changes, so a refused frame leaves the joined stream as it was.
        if (length < 0 || start + length > payloadEnd + slotSize)
            return false;
        const std::size_t at = out.size();
        out.insert(out.end(), from.bytes.begin() + static_cast<std::ptrdiff_t>(f.offset),
                   from.bytes.begin() + static_cast<std::ptrdiff_t>(f.offset + 4 + f.sideInfo));
        out.resize(out.size() + static_cast<std::size_t>(slotSize), 0);
        const auto begin = static_cast<int>(payloadEnd - start);
        unsigned char* side = &out[at + 4];
        if (f.mpeg1) {
            // The 9-bit pointer spans two bytes, and the other 7 bits of the second belong to
            // further side information. 301 gives 150 here and a set top bit in the next byte.
            side[0] = static_cast<unsigned char>(begin >> 1);
            side[1] = static_cast<unsigned char>((side[1] & 0x7F) | ((begin & 1) << 7));
        } else {
            side[0] = static_cast<unsigned char>(begin);
        }
        slots.push_back({payloadEnd, at + 4 + static_cast<std::size_t>(f.sideInfo),
                         static_cast<std::size_t>(slotSize)});
        // The main data, across this slot and the free ends of earlier ones.
        const unsigned char* data = from.payload.data() + from.chunkStart(g);
        // Copies the overlap with each slot. With payloadEnd 1000, start 900 and length 400, 100
        // bytes fill the end of earlier slots and 300 go into the new one.
        for (Slot& s : slots) {
            const int64_t lo = std::max(start, s.payloadStart);
            const int64_t hi = std::min(start + length, s.payloadStart + static_cast<int64_t>(s.size));
            if (lo < hi)
                std::memcpy(&out[s.at + static_cast<std::size_t>(lo - s.payloadStart)], data + (lo - start),
                            static_cast<std::size_t>(hi - lo));
        }
        dataEnd = start + length;
        payloadEnd += slotSize;
        audio.kbps.push_back(static_cast<int16_t>(f.kbps));
        return true;
    }

    // Writes the frames no later main data can reach.
    bool flush(bool all) {
        std::size_t done = 0;
        // No later frame can start its data before either value. With payloadEnd 2000 and dataEnd
        // 1400 this is 1489: a slot ending at 1450 is final, one ending at 1600 waits. 511 also
        // covers MPEG-2, whose pointer reaches less far.
        const int64_t reachable = std::max(dataEnd, payloadEnd - 511);
        while (!slots.empty() &&
               (all || slots.front().payloadStart + static_cast<int64_t>(slots.front().size) <= reachable)) {
            done = slots.front().at + slots.front().size;
            slots.pop_front();
        }
        if (done == 0)
            return true;
        // Runs over the joined bytes in file order and leaves out the tag frame, as the tag's
        // audio checksum requires.
        audio.crc = lameCRC(audio.crc, out.data(), done);
        audio.bytes += done;
        if (!output.write(out.data(), done))
            return false;
        // Only the places in out shift; payloadStart counts from the start of the stream and stays
        // valid.
        out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(done));
        for (Slot& s : slots)
            s.at -= done;
        return true;
    }

    // Whether the joined stream, with `from`'s frames [g0, g1) added, leaves room for `next`'s frame g1.
    bool fits(const Encoded& from, int64_t g0, int64_t g1, const Encoded& next) const {
        // Repeats place's arithmetic on copies. The next segment's frame needs as much room as its
        // own encoder gave it: with p = 5000 and d = 4700, a main_data_begin of 280 fits and 320
        // does not. Once that frame fits, the following ones do too, since place packs at least as
        // tightly as their encoder did.
        int64_t p = payloadEnd, d = dataEnd;
        for (int64_t g = g0; g < g1; ++g) {
            const MP3Frame& f = from.frame(g);
            d = std::max(d, p - maxBegin(f)) + from.chunkEnd(g) - from.chunkStart(g);
            p += static_cast<int64_t>(f.size) - 4 - f.sideInfo;
        }
        return std::min<int64_t>(p - d, maxBegin(next.frame(g1))) >= next.frame(g1).mainDataBegin;
    }

    // Segments must arrive in index order. Each call writes frames of the previous segment up to
    // the seam and then makes the new one current, so its own frames wait for the next join or for
    // finish.
    int32_t join(Encoded segment) {
        if (segment.status != ZBAudioExportDone) {
            codecFailed = true;
            return segment.status;
        }
        if (segment.last)
            padding = lameTagPadding(segment.tag);
        if (!current) {
            tag = segment.tag;
            if (tag.empty()) {
                codecFailed = true;
                return ZBAudioExportFailed;
            }
            tagOffset = output.size();
            // Zeros of the tag's exact size hold its place; finish overwrites them once the totals
            // are known.
            const std::vector<unsigned char> placeholder(tag.size(), 0);
            if (!output.write(placeholder.data(), placeholder.size()))
                return ZBAudioExportFailed;
            current = std::move(segment);
            emitFrom = 0;
            return ZBAudioExportDone;
        }
        const Encoded& a = *current;
        const int64_t nominalSeam = segment.index * segmentFrames;
        std::optional<int64_t> seam;
        // A seam after this segment's own first frame, however short the segments.
        const int64_t earliest = std::max(nominalSeam, emitFrom + 1);
        // Takes the first frame that both segments have, whose main data end is known in the new
        // one, and that fits the reservoir. When none in the window does, the join fails rather
        // than writing a broken stream.
        for (int64_t j = earliest; j < earliest + seamWindow && !seam && !seamsBroken; ++j)
            if (j < a.end() && j >= segment.firstFrame && j < segment.usableEnd() &&
                fits(a, emitFrom, j, segment))
                seam = j;
        if (!seam) {
            codecFailed = true;
            return ZBAudioExportFailed;
        }
        for (int64_t g = emitFrom; g < *seam; ++g) {
            if (!place(a, g)) {
                codecFailed = true;
                return ZBAudioExportFailed;
            }
            if (!flush(false))
                return ZBAudioExportFailed;
        }
        (*seam == nominalSeam ? nominal : moved) += 1;
        // The reference a points into current, so this must follow the last use of the old frames.
        current = std::move(segment);
        emitFrom = *seam;
        return ZBAudioExportDone;
    }

    int32_t joinOldest() {
        // Waits if the oldest segment is still being encoded, and rethrows an exception its job
        // ended with.
        Encoded e = inFlight.front().get();
        inFlight.pop_front();
        return join(std::move(e));
    }
};

SegmentedMP3::SegmentedMP3(const MP3Setup& setup, PodcastDSP::OutputFile& output, int64_t segmentFrames,
                           unsigned encoders)
    : state_(std::make_unique<State>(setup, output, segmentFrames, encoders)) {}

// Needs a wait of its own, as dropping these futures would not block.
SegmentedMP3::~SegmentedMP3() {
    // Segments still being encoded finish before their buffers go.
    for (auto& f : state_->inFlight)
        f.wait();
}

// Takes interleaved samples in pieces of any length. After a status other than done the joined
// stream is incomplete and cannot be continued.
int32_t SegmentedMP3::append(const float* samples, uint64_t frames) {
    State& s = *state_;
    s.held.insert(s.held.end(), samples, samples + frames * s.setup.channels);
    s.total += frames;
    // One call may complete several segments. With 1,024 codec frames of 1,152 samples, the first
    // needs 1,179,648 sample frames plus the stretch beyond its seam.
    while (s.total >= s.feedEnd(s.nextSegment)) {
        // At most a few segments more than encoders are held at once.
        while (s.inFlight.size() >= s.workers.count() + 3)
            if (const int32_t status = s.joinOldest(); status != ZBAudioExportDone)
                return status;
        s.dispatch(s.feedEnd(s.nextSegment), false);
    }
    // Join what is done without waiting.
    while (!s.inFlight.empty() &&
           s.inFlight.front().wait_for(std::chrono::seconds(0)) == std::future_status::ready)
        if (const int32_t status = s.joinOldest(); status != ZBAudioExportDone)
            return status;
    return ZBAudioExportDone;
}

// Call once, after the last append. What remains always becomes one final segment, even for an
// empty programme, because only that one flushes its encoder and supplies the padding.
int32_t SegmentedMP3::finish() {
    State& s = *state_;
    s.dispatch(s.total, true);
    while (!s.inFlight.empty())
        if (const int32_t status = s.joinOldest(); status != ZBAudioExportDone)
            return status;
    // Set by now: at least the final segment has been joined.
    const Encoded& last = *s.current;
    for (int64_t g = s.emitFrom; g < last.end(); ++g)
        if (!s.place(last, g)) {
            s.codecFailed = true;
            return ZBAudioExportFailed;
        }
    if (!s.flush(true))
        return ZBAudioExportFailed;
    // Only after flush(true) do the checksum, byte count and bit rates cover the whole stream.
    if (!s.padding || !rewriteLameTag(s.tag, s.audio, s.padding)) {
        s.codecFailed = true;
        return ZBAudioExportFailed;
    }
    return s.output.writeAt(s.tagOffset, s.tag.data(), s.tag.size()) ? ZBAudioExportDone : ZBAudioExportFailed;
}

// Together with movedSeams this counts the joins made; the first segment has no seam.
int SegmentedMP3::nominalSeams() const {
    return state_->nominal;
}

int SegmentedMP3::movedSeams() const {
    return state_->moved;
}

bool SegmentedMP3::codecFailed() const {
    return state_->codecFailed;
}

// Applies to every SegmentedMP3 in the process until reset. A programme of a single segment has no
// seam and still succeeds.
void breakSeamsForTesting(bool broken) {
    seamsBroken = broken;
}

} // namespace AudioCodec
