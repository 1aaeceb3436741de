/*
 * Measures loudness, peaks and noise floor of mono or stereo audio. The frames are cut into
 * segments of whole hops, whose filters are started from the lead-in before them, so that segments
 * can be measured independently, two to a block and on several threads. Their hop sums and peaks
 * are merged in programme order, and finish derives the figures from them. A meter takes its
 * frames either through successive pushes, which carry the open segment and the last frames over,
 * or through one measure on a fresh meter; finish then succeeds at most once.
 */
#include "PodcastDSP/Loudness.h"

#include "PodcastDSP/CancellationFlag.hpp"
#include "PodcastDSP/LoudnessMeter.hpp"
#include "PodcastDSP/OrderedBlocks.hpp"
#include "PodcastDSP/SideBySide.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace PodcastDSP {

namespace {

// Takes a mean square summed over the channels: 0.01 gives -20.691. The value -200 stands for
// silence, whose logarithm would be minus infinity.
inline double loudnessOf(double power) {
    return power > 0 ? 10.0 * std::log10(power) - 0.691 : -200.0;
}
// For amplitudes rather than powers, hence the factor 20: 0.5 gives about -6.02 dB.
inline double decibelsOf(double linear) {
    return linear > 0 ? 20.0 * std::log10(linear) : -200.0;
}

} // namespace

// The caller owns the meter. An unsupported layout or rate and a failed allocation all come back
// as null, so no bad_alloc reaches the C functions.
LoudnessMeter* LoudnessMeter::create(uint32_t channels, uint32_t rate) {
    if (channels != 1 && channels != 2)
        return nullptr;
    if (rate < 8000 || rate > 192000)
        return nullptr;
    try {
        return new LoudnessMeter(channels, rate);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// The room in front of each chunk is for the peak detector, whose process takes the buffer from
// its start; the new samples begin at TruePeak::history.
LoudnessMeter::Scratch::Scratch() {
    for (auto& buffer : x)
        buffer.assign(TruePeak::history + chunk, 0.0);
}

// The high-pass's poles lie 0.995 from the origin at 48 kHz (the same time constant at every rate): after
// 0.2 s a state started from rest differs from the running one by less than 1e-17 of its size.
LoudnessMeter::LoudnessMeter(uint32_t channels, uint32_t rate)
    : channels_(channels), rate_(rate), hop_(static_cast<uint64_t>(std::llround(0.1 * rate))),
      segmentFrames_(segmentHops * hop_), leadIn_(rate / 5), tail_(static_cast<size_t>(leadIn_) * channels, 0.f) {
    // At 48,000 Hz a hop is 4,800 frames and the lead-in 9,600; at 11,025 Hz the hop's 1,102.5
    // frames round to 1,103.
    for (auto& f : open_.filters)
        f = KFilter::forRate(rate);
    // Lane::advance appends to these vectors inside the measuring loops; with a whole segment's
    // room reserved it never has to allocate there.
    open_.weighted.reserve(segmentHops);
    open_.plain.reserve(segmentHops);
}

// Makes a run ready for the frame after `lead`: sums, peaks and counts are cleared, and the
// filters and detectors are fed the n lead-in frames with their output dropped. Those frames
// belong to the segment before, which counts them, so neither their energy nor their invalid
// samples are added here.
void LoudnessMeter::start(Run& run, const float* lead, uint64_t n) const {
    run.hopWeighted = run.hopPlain = 0;
    run.inHop = 0;
    run.samplePeak = run.truePeak = 0;
    run.invalid = 0;
    run.weighted.clear();
    run.plain.clear();
    for (uint32_t c = 0; c < channels_; ++c) {
        KFilter f = KFilter::forRate(rate_);
        for (uint64_t i = 0; i < n; ++i) {
            const double v = lead[i * channels_ + c];
            // Non-finite samples become 0 exactly as in prepare, so that the warmed state matches
            // the one the previous segment reached.
            f.step(std::isfinite(v) ? v : 0.0);
        }
        run.filters[c] = f;
        run.peaks[c] = TruePeak{};
        // The detector needs only its last few samples, not the whole lead-in; a lead shorter than
        // that is taken from its start, which also keeps the unsigned subtraction from wrapping.
        for (uint64_t i = n >= TruePeak::history ? n - TruePeak::history : 0; i < n; ++i) {
            const double v = lead[i * channels_ + c];
            (void)run.peaks[c].step(std::isfinite(v) ? v : 0.0);
        }
    }
}

// Splits `n` interleaved frames from `done` on into one scratch buffer per channel and takes the
// peaks on the way. It has to run before the lanes step over the same chunk, since they read their
// samples from the scratch. For mono the second buffer is left as it was, and a mono step does not
// read it.
void LoudnessMeter::prepare(const Job& job, uint64_t done, uint32_t n) const {
    const float* piece = job.samples + done * channels_;
    Run& run = *job.run;
    for (uint32_t c = 0; c < channels_; ++c) {
        double* x = job.scratch->x[c].data() + TruePeak::history;
        double largest = run.samplePeak;
        for (uint32_t i = 0; i < n; ++i) {
            double v = piece[static_cast<size_t>(i) * channels_ + c];
            if (!std::isfinite(v)) {
                // Counted, then replaced: a NaN entering the recursive filters would stay in their
                // state and spoil every later hop.
                ++run.invalid;
                v = 0;
            }
            largest = std::max(largest, std::fabs(v));
            x[i] = v;
        }
        run.samplePeak = largest;
        // The peak so far is passed in because the result replaces it.
        run.truePeak = run.peaks[c].process(job.scratch->x[c].data(), n, run.truePeak);
    }
}

namespace {

// One segment's filters and open hop in locals: through the members, every step would wait for the previous
// step's store.
struct Lane {
    const double* x0;
    const double* x1;
    // Copies: the run sees the new states only after store().
    KFilter left, right;
    double weighted, plain;
    uint64_t inHop;
    LoudnessMeter::Run* run;

    Lane(LoudnessMeter::Run& r, const double* a, const double* b)
        : x0(a), x1(b), left(r.filters[0]), right(r.filters[1]), weighted(r.hopWeighted), plain(r.hopPlain),
          inHop(r.inHop), run(&r) {}
    // The weighted sum adds the channels, the plain one averages them. With both samples at 0.5 a
    // stereo frame adds 0.25 to plain, as a mono frame of 0.5 does, so the noise floor does not
    // depend on the channel count.
    void step(uint32_t channels, uint32_t i) {
        if (channels == 2) {
            const double yl = left.step(x0[i]), yr = right.step(x1[i]);
            weighted += yl * yl + yr * yr;
            plain += (x0[i] * x0[i] + x1[i] * x1[i]) * 0.5;
        } else {
            const double y = left.step(x0[i]);
            weighted += y * y;
            plain += x0[i] * x0[i];
        }
    }
    // After `taken` frames: a finished hop goes to the run (room for a segment's hops was reserved).
    void advance(uint64_t taken, uint64_t hop) {
        inHop += taken;
        // Equality is enough because the callers cut their loops at the hop's end: inHop reaches
        // hop exactly and never passes it.
        if (inHop != hop)
            return;
        run->weighted.push_back(weighted);
        run->plain.push_back(plain);
        weighted = plain = 0;
        inHop = 0;
    }
    // Needed after each chunk, since the next chunk builds new lanes from the runs; without it the
    // filters would fall back to their states before the chunk.
    void store() const {
        run->filters[0] = left;
        run->filters[1] = right;
        run->hopWeighted = weighted;
        run->hopPlain = plain;
        run->inHop = inHop;
    }
};

// Two stereo segments' frames [i, end) in one vector of four lanes (first left, first right, second left,
// second right): the lanes take the K-filters' operations in their order, each rounded on its own, so each
// segment's values are a loop's alone. In four lanes the filters' states and coefficients fit in the
// registers, where four scalar filters spill their states. Built for AVX2 as well; not under the thread
// sanitizer, whose runtime is not ready when an ifunc resolver runs at load time.
typedef double Four __attribute__((vector_size(32)));
#if defined(__SANITIZE_THREAD__)
#define BRISOLETTE_PAIR_CLONES
#else
// The clone names avx2 without fma: a fused multiply-add rounds once where the separate operations
// round twice, so the values would differ between processors.
#define BRISOLETTE_PAIR_CLONES __attribute__((target_clones("avx2", "default")))
#endif
// The range must not pass the end of either lane's hop, because the sums are only added to here;
// closing a hop is left to Lane::advance.
BRISOLETTE_PAIR_CLONES void stereoPair(Lane& p, Lane& q, uint32_t i, uint32_t end) {
    // One filter's coefficients serve all four: every run's filters come from KFilter::forRate at
    // the meter's one rate and differ only in state.
    const KFilter::Stage& sh = p.left.shelf;
    const KFilter::Stage& hp = p.left.highPass;
#define BRISOLETTE_ALL_FOUR(v) Four{v, v, v, v}
    const Four sb0 = BRISOLETTE_ALL_FOUR(sh.b0), sb1 = BRISOLETTE_ALL_FOUR(sh.b1), sb2 = BRISOLETTE_ALL_FOUR(sh.b2);
    const Four sa1 = BRISOLETTE_ALL_FOUR(sh.a1), sa2 = BRISOLETTE_ALL_FOUR(sh.a2);
    const Four hb0 = BRISOLETTE_ALL_FOUR(hp.b0), hb1 = BRISOLETTE_ALL_FOUR(hp.b1), hb2 = BRISOLETTE_ALL_FOUR(hp.b2);
    const Four ha1 = BRISOLETTE_ALL_FOUR(hp.a1), ha2 = BRISOLETTE_ALL_FOUR(hp.a2);
#undef BRISOLETTE_ALL_FOUR
    Four s1 = {p.left.shelf.s1, p.right.shelf.s1, q.left.shelf.s1, q.right.shelf.s1};
    Four s2 = {p.left.shelf.s2, p.right.shelf.s2, q.left.shelf.s2, q.right.shelf.s2};
    Four h1 = {p.left.highPass.s1, p.right.highPass.s1, q.left.highPass.s1, q.right.highPass.s1};
    Four h2 = {p.left.highPass.s2, p.right.highPass.s2, q.left.highPass.s2, q.right.highPass.s2};
    double pw = p.weighted, pp = p.plain, qw = q.weighted, qp = q.plain;
    for (; i < end; ++i) {
        const Four x = {p.x0[i], p.x1[i], q.x0[i], q.x1[i]};
        // w is the shelf's output and the high-pass's input. In each stage the first state is
        // updated before the second, because it takes the second's old value; the other order
        // would feed in a value one sample too new.
        const Four w = sb0 * x + s1;
        s1 = sb1 * x - sa1 * w + s2;
        s2 = sb2 * x - sa2 * w;
        const Four y = hb0 * w + h1;
        h1 = hb1 * w - ha1 * y + h2;
        h2 = hb2 * w - ha2 * y;
        const Four yy = y * y, xx = x * x;
        // A frame's two channels are added to each other before they join the running sum, as in
        // Lane::step. Adding them one by one could round differently and break the equality with a
        // lane stepped alone.
        pw += yy[0] + yy[1];
        qw += yy[2] + yy[3];
        pp += (xx[0] + xx[1]) * 0.5;
        qp += (xx[2] + xx[3]) * 0.5;
    }
    p.left.shelf.s1 = s1[0], p.right.shelf.s1 = s1[1], q.left.shelf.s1 = s1[2], q.right.shelf.s1 = s1[3];
    p.left.shelf.s2 = s2[0], p.right.shelf.s2 = s2[1], q.left.shelf.s2 = s2[2], q.right.shelf.s2 = s2[3];
    p.left.highPass.s1 = h1[0], p.right.highPass.s1 = h1[1], q.left.highPass.s1 = h1[2], q.right.highPass.s1 = h1[3];
    p.left.highPass.s2 = h2[0], p.right.highPass.s2 = h2[1], q.left.highPass.s2 = h2[2], q.right.highPass.s2 = h2[3];
    p.weighted = pw, p.plain = pp, q.weighted = qw, q.plain = qp;
}

} // namespace

// Each filter's steps are one chain of dependent operations: two segments' frames in the same loop let the
// processor run both chains at once. Each segment's operations and their order are those of a loop alone.
void LoudnessMeter::measureFrames(const Job& a, const Job* b) const {
    // Frames that both jobs have are measured in pairs and the longer job's rest alone: jobs of
    // 5,000 and 3,000 frames share 3,000, and the first goes on for 2,000. Without a second job
    // everything runs in the later loop.
    const uint64_t both = b != nullptr ? std::min(a.frames, b->frames) : 0;
    uint64_t done = 0;
    for (; done < both; done += chunk) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(chunk, both - done));
        prepare(a, done, n);
        prepare(*b, done, n);
        Lane p(*a.run, a.scratch->x[0].data() + TruePeak::history, a.scratch->x[1].data() + TruePeak::history);
        Lane q(*b->run, b->scratch->x[0].data() + TruePeak::history, b->scratch->x[1].data() + TruePeak::history);
        for (uint32_t i = 0; i < n;) {
            // Stops at whichever comes first, the chunk's end or the end of either hop. The two
            // hops can be out of step, since a push may carry on a hop begun earlier. With 1,000
            // frames left, p at 4,000 and q at 0 of a 4,800-frame hop, the stretch is 800 frames,
            // and only p's hop is closed.
            const uint32_t end =
                i + static_cast<uint32_t>(std::min<uint64_t>({n - i, hop_ - p.inHop, hop_ - q.inHop}));
            const uint32_t from = i;
            if (channels_ == 2) {
                stereoPair(p, q, i, end);
                i = end;
            } else {
                for (; i < end; ++i) {
                    p.step(1, i);
                    q.step(1, i);
                }
            }
            p.advance(end - from, hop_);
            q.advance(end - from, hop_);
        }
        p.store();
        q.store();
    }
    done = both; // the last chunk may have been short
    for (const Job* job : {&a, b}) {
        if (job == nullptr)
            continue;
        // The shorter job of a pair has no frames left here and falls through.
        for (uint64_t at = done; at < job->frames; at += chunk) {
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(chunk, job->frames - at));
            prepare(*job, at, n);
            Lane p(*job->run, job->scratch->x[0].data() + TruePeak::history,
                   job->scratch->x[1].data() + TruePeak::history);
            for (uint32_t i = 0; i < n;) {
                // The same cut with one hop to watch.
                const uint32_t end = i + static_cast<uint32_t>(std::min<uint64_t>(n - i, hop_ - p.inHop));
                const uint32_t from = i;
                if (channels_ == 2) {
                    for (; i < end; ++i)
                        p.step(2, i);
                } else {
                    for (; i < end; ++i)
                        p.step(1, i);
                }
                p.advance(end - from, hop_);
            }
            p.store();
        }
    }
}

// Appends the run's finished hops, so runs must be merged in programme order. What was taken is
// cleared, because a slot's run is used again and open_ is merged at later pushes: its hops and
// invalid samples would otherwise count twice. The filters, the detectors and the sums of the
// unfinished hop stay in the run for the frames that follow.
bool LoudnessMeter::merge(Run& run) {
    try {
        hopWeighted_.insert(hopWeighted_.end(), run.weighted.begin(), run.weighted.end());
        hopPlain_.insert(hopPlain_.end(), run.plain.begin(), run.plain.end());
    } catch (const std::bad_alloc&) {
        return false;
    }
    run.weighted.clear();
    run.plain.clear();
    samplePeak_ = std::max(samplePeak_, run.samplePeak);
    truePeak_ = std::max(truePeak_, run.truePeak);
    invalidSamples_ += run.invalid;
    run.samplePeak = run.truePeak = 0;
    run.invalid = 0;
    return true;
}

// Segments begin at multiples of segmentFrames_ counted from the meter's first frame, not from the
// push, so their boundaries do not depend on how the caller divides the audio.
bool LoudnessMeter::push(const float* samples, uint32_t frames) {
    if (samples == nullptr || finished_)
        return false;
    if (frames == 0)
        return true;
    // Pieces up to each segment's end; the first carries on the open segment unless it starts a new one.
    struct Piece {
        // The offset counts from the start of the push. With segments of 1,000 frames and 900
        // already pushed, a push of 1,500 gives pieces of 100, 1,000 and 400; the first carries on
        // the open segment, the other two are fresh.
        uint64_t offset, frames;
        bool fresh;
    };
    std::vector<Piece> pieces;
    try {
        for (uint64_t offset = 0, at = pushed_; offset < frames;) {
            const uint64_t n = std::min<uint64_t>(frames - offset, (at / segmentFrames_ + 1) * segmentFrames_ - at);
            // The programme's very first frame is not fresh: nothing precedes it, and open_ is
            // already at rest.
            pieces.push_back({offset, n, at % segmentFrames_ == 0 && at > 0});
            offset += n;
            at += n;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    const size_t stride = channels_;
    // Blocks of two pieces, measured together.
    const uint64_t blocks = (pieces.size() + 1) / 2;
    // Short pushes and single blocks go without workers.
    const unsigned workers =
        frames >= sideBySide && blocks > 1 ? static_cast<unsigned>(std::min<uint64_t>(usableCores(), blocks)) : 0;
    // Each slot has two runs and two scratches, one per piece of a block: 4 workers get 8 slots
    // and 16 of each.
    const uint64_t slots = workers == 0 ? 1 : 2 * workers;
    std::vector<Run> runs;
    std::vector<Scratch> scratch;
    try {
        runs.resize(2 * slots);
        scratch.resize(2 * slots);
        for (auto& run : runs) {
            run.weighted.reserve(segmentHops);
            run.plain.reserve(segmentHops);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    // A piece that carries on the open segment works in open_ itself, any other in its slot. Both
    // compute and consume go through this rule, so they agree on where a piece's results lie.
    const auto runOf = [&](uint64_t p, uint64_t slot) -> Run& {
        return p == 0 && !pieces[0].fresh ? open_ : runs[2 * slot + p % 2];
    };
    const auto compute = [&](uint64_t block, uint64_t slot) {
        Job jobs[2];
        // With an odd number of pieces the last block has one: of 3 pieces, block 1 takes 3 - 2 =
        // 1.
        const uint64_t count = std::min<uint64_t>(2, pieces.size() - 2 * block);
        for (uint64_t k = 0; k < count; ++k) {
            const uint64_t p = 2 * block + k;
            const Piece& piece = pieces[p];
            Run& run = runOf(p, slot);
            if (piece.fresh) {
                // The lead-in lies in the push, or its first frames in the tail kept from the pushes before.
                if (piece.offset >= leadIn_) {
                    start(run, samples + (piece.offset - leadIn_) * stride, leadIn_);
                } else {
                    std::vector<float> lead(static_cast<size_t>(leadIn_) * stride);
                    // With a lead-in of 9,600 frames and a piece at offset 4,000, the last 5,600
                    // frames of the tail come first, then the push's first 4,000.
                    const uint64_t fromTail = leadIn_ - piece.offset;
                    std::copy_n(tail_.end() - static_cast<std::ptrdiff_t>(fromTail * stride), fromTail * stride,
                                lead.begin());
                    std::copy_n(samples, piece.offset * stride,
                                lead.begin() + static_cast<std::ptrdiff_t>(fromTail * stride));
                    start(run, lead.data(), leadIn_);
                }
            }
            jobs[k] = Job{samples + piece.offset * stride, piece.frames, &run, &scratch[2 * slot + k]};
        }
        measureFrames(jobs[0], count == 2 ? &jobs[1] : nullptr);
        return true;
    };
    // Blocks have to arrive here in order, since merge appends.
    const auto consume = [&](uint64_t block, uint64_t slot) {
        const uint64_t count = std::min<uint64_t>(2, pieces.size() - 2 * block);
        for (uint64_t k = 0; k < count; ++k) {
            const uint64_t p = 2 * block + k;
            Run& run = runOf(p, slot);
            if (!merge(run))
                return false;
            // The last piece's run holds the filter states and the unfinished hop that the next
            // push carries on, and the detectors that finish flushes. Its hop vectors are empty
            // after the merge, so the copy is small and open_ keeps its reserved room.
            if (p + 1 == pieces.size() && &run != &open_)
                open_ = run;
        }
        return true;
    };
    bool ok = false;
    try {
        ok = computeInOrder(blocks, workers, slots, nullptr, compute, consume) == OrderedBlocksEnd::Done;
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (!ok)
        return false;
    // The position and the tail move only after success, and only after all pieces are computed:
    // compute still reads the old tail for its lead-ins.
    pushed_ += frames;
    // The last lead-in's frames for the next push.
    const uint64_t keep = std::min<uint64_t>(frames, leadIn_);
    // Keeps the newest leadIn_ frames in order. With 9,600 of them, a push of 4,000 moves the last
    // 5,600 to the front and appends its own; a push of 9,600 or more replaces the tail entirely.
    std::move(tail_.begin() + static_cast<std::ptrdiff_t>(keep * stride), tail_.end(), tail_.begin());
    std::copy_n(samples + (frames - keep) * stride, keep * stride,
                tail_.end() - static_cast<std::ptrdiff_t>(keep * stride));
    return true;
}

// Measures a whole programme on a meter that has had no frames. Each segment after the first reads
// its own lead-in together with its frames, so the tail is not needed and segments can be read in
// any order.
bool LoudnessMeter::measure(void* context, ZBFrameReader read, uint64_t frames, const ZBCancellation* cancel) {
    if (finished_ || pushed_ != 0 || read == nullptr)
        return false;
    const uint64_t segments = (frames + segmentFrames_ - 1) / segmentFrames_;
    // Blocks of two segments, measured together.
    const uint64_t blocks = (segments + 1) / 2;
    const unsigned workers = blocks > 1 ? static_cast<unsigned>(std::min<uint64_t>(usableCores(), blocks)) : 0;
    const uint64_t slots = workers == 0 ? 1 : 2 * workers;
    std::vector<Run> runs;
    std::vector<Scratch> scratch;
    std::vector<std::vector<float>> buffers;
    try {
        runs.resize(2 * slots);
        scratch.resize(2 * slots);
        buffers.resize(2 * slots);
        for (uint64_t s = 0; s < 2 * slots; ++s) {
            runs[s].weighted.reserve(segmentHops);
            runs[s].plain.reserve(segmentHops);
            // One buffer per run, since several threads read at once. Memory grows with the number
            // of slots, not with the programme's length.
            buffers[s].resize(static_cast<size_t>(leadIn_ + segmentFrames_) * channels_);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    const auto compute = [&](uint64_t block, uint64_t slot) {
        Job jobs[2];
        const uint64_t count = std::min<uint64_t>(2, segments - 2 * block);
        for (uint64_t j = 0; j < count; ++j) {
            const uint64_t k = 2 * block + j;
            Run& run = runs[2 * slot + j];
            const uint64_t first = k * segmentFrames_, n = std::min(segmentFrames_, frames - first);
            // The first segment has no frames before it to read.
            const uint64_t lead = k == 0 ? 0 : leadIn_;
            float* buffer = buffers[2 * slot + j].data();
            if (read(context, first - lead, lead + n, buffer) == 0)
                return false;
            // With nothing pushed, open_ is still at rest. It is overwritten only when the last
            // segment is consumed, after the first one has copied it.
            if (k == 0)
                run = open_;
            else
                start(run, buffer, lead);
            // The samples start after the lead-in, which has already gone through the filters in
            // start and must not be measured again.
            jobs[j] = Job{buffer + lead * channels_, n, &run, &scratch[2 * slot + j]};
        }
        measureFrames(jobs[0], count == 2 ? &jobs[1] : nullptr);
        return true;
    };
    const auto consume = [&](uint64_t block, uint64_t slot) {
        const uint64_t count = std::min<uint64_t>(2, segments - 2 * block);
        for (uint64_t j = 0; j < count; ++j) {
            if (!merge(runs[2 * slot + j]))
                return false;
            // finish takes the programme's last samples out of this run's detectors.
            if (2 * block + j + 1 == segments)
                open_ = runs[2 * slot + j];
        }
        return true;
    };
    bool ok = false;
    try {
        ok = computeInOrder(blocks, workers, slots, cancel, compute, consume) == OrderedBlocksEnd::Done;
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (ok)
        pushed_ = frames;
    return ok;
}

// Turns the collected hops into the result.
bool LoudnessMeter::finish(ZBLoudnessResult& result) {
    if (finished_)
        return false;
    // Set before anything can fail: the flush below changes the detectors' state, so even a finish
    // that runs out of memory cannot be repeated, and later pushes are refused.
    finished_ = true;
    // Twelve zeros after the last frame bring out the peaks that the interpolator still holds
    // back.
    double flush[TruePeak::history + 12] = {};
    for (uint32_t c = 0; c < channels_; ++c)
        truePeak_ = open_.peaks[c].process(flush, 12, truePeak_);

    // Only finished hops count from here on. Of 10,000 frames at 48,000 Hz, two hops are used; the
    // remaining 400 frames affect the peaks and the frame count but no loudness figure.
    const auto blockLength = static_cast<double>(blockHops_ * hop_);
    const auto windowLength = static_cast<double>(windowHops_ * hop_);
    std::vector<double> blocks, segments;
    double maxMomentary = -200, maxShortTerm = -200;
    try {
        blocks.reserve(hopWeighted_.size());
        segments.reserve(hopPlain_.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Each block and window adds its hops in order.
    for (size_t h = 0; h < hopWeighted_.size(); ++h) {
        // Blocks overlap: one ends at every hop once enough hops exist. A programme shorter than a
        // block has none, so its momentary maximum stays at -200 and the result is not valid.
        if (h + 1 >= blockHops_) {
            double sum = 0;
            for (size_t k = h + 1 - blockHops_; k <= h; ++k)
                sum += hopWeighted_[k];
            const double z = std::max(sum / blockLength, 0.0);
            blocks.push_back(z);
            maxMomentary = std::max(maxMomentary, loudnessOf(z));
        }
        if (h + 1 >= windowHops_) {
            double sum = 0;
            for (size_t k = h + 1 - windowHops_; k <= h; ++k)
                sum += hopWeighted_[k];
            maxShortTerm = std::max(maxShortTerm, loudnessOf(sum / windowLength));
        }
        // Despite the name, one entry per hop: its unweighted mean square, for the noise floor.
        segments.push_back(hopPlain_[h] / static_cast<double>(hop_));
    }

    double sum = 0;
    uint64_t count = 0;
    // Gating takes two passes, because the second threshold depends on the mean of what passes the
    // first. Powers are averaged, not decibels. With as many blocks at -20 as at -40, the first
    // mean is about -22.97 and the threshold -32.97, so the quieter blocks drop out and the result
    // is -20.
    for (double z : blocks) {
        if (z > 0 && loudnessOf(z) > -70.0) {
            sum += z;
            ++count;
        }
    }
    // When no block passes -70, the second pass finds none either, and the integrated loudness
    // becomes -200.
    const double relative = count > 0 ? loudnessOf(sum / static_cast<double>(count)) - 10.0 : -70.0;
    sum = 0;
    count = 0;
    for (double z : blocks) {
        if (z > 0) {
            const double l = loudnessOf(z);
            if (l > -70.0 && l > relative) {
                sum += z;
                ++count;
            }
        }
    }
    double noiseFloor = -200.0;
    if (!segments.empty()) {
        // The value a tenth of the way up the sorted hops: of 25 hops, index 2, the third
        // quietest. nth_element reorders the vector, which is not used again.
        auto nth = segments.begin() + static_cast<std::ptrdiff_t>(segments.size() / 10);
        std::nth_element(segments.begin(), nth, segments.end());
        noiseFloor = *nth > 0 ? 20.0 * std::log10(std::sqrt(*nth)) : -200.0;
    }
    result.integratedLUFS = count > 0 ? loudnessOf(sum / static_cast<double>(count)) : -200.0;
    result.maxMomentaryLUFS = maxMomentary;
    result.maxShortTermLUFS = maxShortTerm;
    result.truePeakDBTP = decibelsOf(truePeak_);
    result.samplePeakDBFS = decibelsOf(samplePeak_);
    result.noiseFloorDBFS = noiseFloor;
    result.frames = pushed_;
    // The blocks left after both gates.
    result.gatedBlocks = count;
    result.invalidSamples = invalidSamples_;
    // A single non-finite sample makes the result invalid, although the figures are still filled
    // in with that sample taken as 0.
    result.valid = (invalidSamples_ == 0 && count != 0) ? 1 : 0;
    return true;
}

} // namespace PodcastDSP

struct ZBLoudnessMeter {
    PodcastDSP::LoudnessMeter* meter;
};

using PodcastDSP::LoudnessMeter;

namespace {

// The whole programme at 48,000 Hz through `read`, segment by segment on the usable cores.
int32_t analyzeLoudness(void* context, ZBFrameReader read, uint64_t frames, uint32_t channels,
                        ZBLoudnessResult* result, const ZBCancellation* cancel) {
    if (result == nullptr || frames == 0)
        return 0;
    // create also rejects a channel count other than 1 or 2, before anything is read.
    std::unique_ptr<LoudnessMeter> meter(LoudnessMeter::create(channels, 48000));
    if (meter == nullptr || PodcastDSP::isCancelled(cancel))
        return 0;
    return meter->measure(context, read, frames, cancel) && meter->finish(*result) ? 1 : 0;
}

// Lets an array in memory pass for a frame reader. read changes nothing in it, so several threads
// can share one.
struct Samples {
    const float* samples;
    uint32_t channels;
    static int32_t read(void* context, uint64_t first, uint64_t frames, float* into) {
        const auto* s = static_cast<const Samples*>(context);
        std::copy_n(s->samples + first * s->channels, frames * s->channels, into);
        return 1;
    }
};

} // namespace

extern "C" {

// The handle is the LoudnessMeter's own address under another type. It must only be cast back, as
// the functions below do, and never read as a ZBLoudnessMeter.
ZBLoudnessMeter* ZBLoudnessCreateAtRate(uint32_t channels, uint32_t rate) {
    return reinterpret_cast<ZBLoudnessMeter*>(LoudnessMeter::create(channels, rate));
}

int32_t ZBLoudnessPush(ZBLoudnessMeter* meter, const float* samples, uint32_t frames) {
    if (meter == nullptr)
        return 0;
    return reinterpret_cast<LoudnessMeter*>(meter)->push(samples, frames) ? 1 : 0;
}

int32_t ZBLoudnessFinish(ZBLoudnessMeter* meter, ZBLoudnessResult* result) {
    if (meter == nullptr || result == nullptr)
        return 0;
    return reinterpret_cast<LoudnessMeter*>(meter)->finish(*result) ? 1 : 0;
}

// Null is accepted, as delete accepts it.
void ZBLoudnessDestroy(ZBLoudnessMeter* meter) {
    delete reinterpret_cast<LoudnessMeter*>(meter);
}

int32_t ZBAnalyzeLoudness(const float* samples, uint64_t frames, uint32_t channels, ZBLoudnessResult* result,
                          const ZBCancellation* cancel) {
    if (samples == nullptr)
        return 0;
    // The channel count is still unchecked here; analyzeLoudness refuses a wrong one before the
    // first read uses it.
    Samples source{samples, channels};
    return analyzeLoudness(&source, &Samples::read, frames, channels, result, cancel);
}

int32_t ZBAnalyzeLoudnessFromReader(void* context, ZBFrameReader read, uint64_t frames, uint32_t channels,
                                    ZBLoudnessResult* result, const ZBCancellation* cancel) {
    if (read == nullptr || (channels != 1 && channels != 2))
        return 0;
    return analyzeLoudness(context, read, frames, channels, result, cancel);
}

} // extern "C"
