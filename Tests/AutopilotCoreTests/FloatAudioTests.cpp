/*
 * Exercises FloatAudio on buffers, mapped files and files read piece by piece, and Alignment on
 * two recordings in memory. Where an operation is tested both as a member and as a static function
 * taking a path, the two run on the same samples and must agree exactly, not just closely.
 * Failures are told apart by their type: PodcastError with a fixed German message for bad input or
 * a failed step, std::system_error when opening fails, and CancellationError once a token or the
 * current task has been stopped.
 */
#include "AutopilotCore/DSPBridge/FloatAudio.hpp"
#include "Base/Tasks.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "Support/Child.hpp"
#include "Support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <unistd.h>

using AutopilotCore::Alignment;
using AutopilotCore::FloatAudio;
using AutopilotCore::PipelineCancellation;

namespace {

void writeFile(const std::filesystem::path& path, const void* data, size_t size) {
    std::ofstream(path, std::ios::binary)
        .write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::vector<float> sine(size_t frames, int channels, double amplitude, double hz = 1000) {
    std::vector<float> s(frames * channels);
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s[i * channels + c] = static_cast<float>(amplitude * std::sin(2 * M_PI * hz * i / 48000.0));
    return s;
}

// Catches PodcastError alone. Another exception passes through and fails the test, and a body that
// does not throw gives an empty text, which matches none of the expected messages.
template <typename F> std::string messageOf(F&& body) {
    try {
        body();
    } catch (const PodcastCore::PodcastError& e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(FloatAudio, OpeningFilesAndBuffers) {
    TestSupport::TempFolder dir{"floataudio"};
    // The channel count is checked before the file is opened: with three channels the missing file
    // gives the format message, with one it gives the system's error.
    EXPECT_EQ(messageOf([&] { FloatAudio(dir / "missing.f32", 3); }), "Ungültiges Analyseformat.");
    EXPECT_THROW(FloatAudio(dir / "missing.f32", 1), std::system_error);
    writeFile(dir / "empty.f32", "", 0);
    EXPECT_EQ(messageOf([&] { FloatAudio(dir / "empty.f32", 1); }), "Float-Cache beschädigt.");
    writeFile(dir / "ten.f32", "0123456789", 10);
    EXPECT_EQ(messageOf([&] { FloatAudio(dir / "ten.f32", 2); }), "Float-Cache beschädigt.");
    EXPECT_EQ(messageOf([&] { FloatAudio(std::vector<float>{}, 1); }), "Ungültiges PCM-Format.");
    EXPECT_EQ(messageOf([&] { FloatAudio(std::vector<float>{1, 2, 3}, 2); }), "Ungültiges PCM-Format.");
    EXPECT_EQ(messageOf([&] { FloatAudio(std::vector<float>{1, 2}, 0); }), "Ungültiges PCM-Format.");

    const std::vector<float> stereo{0.1f, -0.2f, 0.3f, -0.4f};
    writeFile(dir / "stereo.f32", stereo.data(), 16);
    const FloatAudio file(dir / "stereo.f32", 2);
    EXPECT_EQ(file.frames(), 2);
    EXPECT_EQ(file.data().size(), 16u);
    EXPECT_EQ(file.withSamples([](const float* s) { return s[3]; }), -0.4f);
    const FloatAudio buffer(stereo, 1);
    EXPECT_EQ(buffer.frames(), 4);
}

TEST(FloatAudio, WaveformBuckets) {
    std::vector<float> s(1000, 0.25f);
    // With 1,000 frames each has its own bucket, and a bucket keeps the largest absolute value.
    s[10] = -0.75f;
    auto w = FloatAudio(s, 1).waveform();
    ASSERT_EQ(w.size(), 1000u);
    EXPECT_EQ(w[10], 0.75f);
    // 4,097 frames do not fit into 2,048 buckets of two. (4097 + 2047) / 2048 gives 3 frames each
    // and 1,366 buckets, the last with 2 frames; the marked sample is the right channel of the
    // very last frame.
    std::vector<float> stereo(2 * 4097, 0.0f);
    stereo[2 * 4096 + 1] = -0.5f;
    w = FloatAudio(stereo, 2).waveform();
    ASSERT_EQ(w.size(), 1366u); // buckets of 3 frames
    EXPECT_EQ(w.back(), 0.5f);
    // Long enough to be split into runs: a run's first and last bucket and a NaN keep their peaks.
    std::vector<float> s2(2 * 3000001, 0.125f);
    const size_t perBucket = 2 * 1465; // (3000001 + 2047) / 2048 frames
    // Even buckets are marked in their first frame, odd ones in their last. Bucket 2047 is the
    // exception: it holds only 3,000,001 - 2047 * 1465 = 1,146 frames, so the last place of a full
    // bucket would lie beyond the buffer. Each mark has its own value, which shows a peak that
    // landed in the wrong bucket.
    for (size_t b : {size_t{0}, size_t{255}, size_t{256}, size_t{1023}, size_t{1024}, size_t{2047}})
        s2[b * perBucket + (b % 2 && b != 2047 ? perBucket - 1 : 1)] = -0.5f - static_cast<float>(b) / 4096;
    // Bucket 700 must still show 0.125: the NaN neither becomes the peak nor wipes it out.
    s2[700 * perBucket + 3] = NAN;
    // Read from the file a window at a time (buckets of 1,465 frames cross the 8,192-frame windows), the
    // peaks are the mapped file's.
    TestSupport::TempFolder dir{"floataudio"};
    writeFile(dir / "long.f32", s2.data(), s2.size() * 4);
    for (const auto& peaks : {FloatAudio(s2, 2).waveform(), FloatAudio::waveform(dir / "long.f32", 2)}) {
        ASSERT_EQ(peaks.size(), 2048u);
        for (size_t b = 0; b < peaks.size(); ++b) {
            const bool marked = b == 0 || b == 255 || b == 256 || b == 1023 || b == 1024 || b == 2047;
            EXPECT_EQ(peaks[b], marked ? 0.5f + static_cast<float>(b) / 4096 : 0.125f) << b;
        }
    }
    writeFile(dir / "short.f32", stereo.data(), stereo.size() * 4);
    EXPECT_EQ(FloatAudio::waveform(dir / "short.f32", 2), FloatAudio(stereo, 2).waveform());
    writeFile(dir / "odd.f32", stereo.data(), 6);
    EXPECT_EQ(messageOf([&] { FloatAudio::waveform(dir / "odd.f32", 1); }), "Float-Cache beschädigt.");
}

TEST(FloatAudio, LoudnessAndCancellationWhileRunning) {
    PipelineCancellation token;
    const FloatAudio audio(sine(48000 * 5, 2, 0.1), 2);
    const auto m = audio.loudness(token);
    // The mean power of a sine lies 3 dB under its peak, and two equal channels add 3 dB again, so
    // a peak of -20 dBFS comes out near -20 LUFS at 1 kHz.
    EXPECT_NEAR(m.integratedLUFS, -20.0, 0.05);
    EXPECT_NEAR(m.truePeakDBTP, -20.0, 0.05);
    EXPECT_TRUE(m.valid);
    EXPECT_EQ(m.invalidSamples, 0u);
    // Read from the file in pieces (three of them here, the last one short), the same figures as mapped.
    TestSupport::TempFolder dir{"float-loudness"};
    auto longer = sine(2500000, 2, 0.3, 440);
    longer[3000001] = 0.9f;
    writeFile(dir / "long.f32", longer.data(), longer.size() * 4);
    const auto whole = FloatAudio(dir / "long.f32", 2).loudness(token);
    const auto read = FloatAudio::loudness(dir / "long.f32", 2, token);
    EXPECT_EQ(std::tie(read.integratedLUFS, read.truePeakDBTP, read.samplePeakDBFS, read.noiseFloorDBFS,
                       read.valid),
              std::tie(whole.integratedLUFS, whole.truePeakDBTP, whole.samplePeakDBFS, whole.noiseFloorDBFS,
                       whole.valid));
    writeFile(dir / "odd.f32", longer.data(), 6);
    EXPECT_EQ(messageOf([&] { FloatAudio::loudness(dir / "odd.f32", 2, token); }),
              "Float-Cache beschädigt.");

    // Ten minutes of stereo take far longer than the 5 ms after which another thread cancels.
    const FloatAudio tenMinutes(sine(48000 * 600, 2, 0.1), 2);
    PipelineCancellation running;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        running.cancel();
    });
    // EXPECT_THROW catches whatever comes, so join() is reached; leaving the test with a thread
    // still joinable would end the process.
    EXPECT_THROW(tenMinutes.loudness(running), Base::CancellationError);
    canceller.join();
    EXPECT_THROW(audio.writeWAV("/nonexistent-folder/x.wav", running), Base::CancellationError);

    // A failure without cancellation is the German message.
    PipelineCancellation fresh;
    EXPECT_EQ(messageOf([&] { audio.resample("/nonexistent-folder/x.f32", 10, 0, 1, fresh); }),
              "Sync-Cache konnte nicht erstellt werden.");
    // A failure while only the task was stopped is a cancellation as well.
    std::stop_source task;
    // The scope makes this token the current task's, while fresh stays uncancelled: the stop has
    // to be noticed through the task alone.
    Base::TaskScope scope(task.get_token());
    task.request_stop();
    EXPECT_THROW(audio.writeWAV("/nonexistent-folder/x.wav", fresh), Base::CancellationError);
}

TEST(FloatAudio, GainPlansAndThinning) {
    PipelineCancellation token;
    PodcastCore::ShowPreset preset;
    preset.voiceLUFS = -20;
    preset.maxVoiceGainDB = 12;
    const FloatAudio stereo(sine(48000, 2, 0.1), 2);
    EXPECT_EQ(messageOf([&] { stereo.voiceGain(preset, token); }), "Sprecheranalyse erwartet Mono.");

    // A peak of 0.01 is about -43 LUFS in mono, 23 dB under the target of -20, so the limit of 12
    // dB decides at each point. The 100 extra frames check that the last point lies on the last
    // frame, not on a whole second.
    const FloatAudio voice(sine(48000 * 3 + 100, 1, 0.01), 1);
    const auto points = voice.voiceGain(preset, token);
    ASSERT_EQ(points.size(), 5u);
    EXPECT_EQ(points.back().frame, 48000 * 3 + 99);
    for (const auto& p : points)
        EXPECT_NEAR(p.gainDB, 12.0, 1e-4);
    preset.maxVoiceGainDB = 30; // outside the engine's range
    EXPECT_EQ(messageOf([&] { voice.voiceGain(preset, token); }), "Pegelangleichung fehlgeschlagen.");

    // A constant gain collapses to the first and the final point.
    const FloatAudio quiet(sine(48000 * 2, 1, 0.01), 1);
    // The peak of -40 dBFS plus 6 dB stays far under the ceiling of -1, so the gain has no reason
    // to give way.
    auto peak = quiet.peakGain(6, -1, token);
    ASSERT_EQ(peak.size(), 2u);
    EXPECT_EQ(peak[0].frame, 0);
    EXPECT_EQ(peak[1].frame, 48000 * 2 - 1);
    EXPECT_NEAR(peak[0].gainDB, 6.0, 1e-5);
    // A click: runs of equal gain keep their first and last point.
    auto clicked = sine(48000 * 2, 1, 0.01);
    // Frame 48,000 is the start of block 100 at 480 frames a block. Full scale plus 6 dB is 7 dB
    // over the ceiling, and the gain starts to fall after block 95, 50 ms ahead.
    clicked[48000] = 1.0f;
    peak = FloatAudio(clicked, 1).peakGain(6, -1, token);
    ASSERT_GT(peak.size(), 4u);
    EXPECT_EQ(peak[0].frame, 0);
    EXPECT_EQ(peak[1].frame, 480 * 95); // the last point of the run before the click's block 100 looks ahead
    EXPECT_LT(peak[2].gainDB, peak[1].gainDB);
    EXPECT_EQ(messageOf([&] { FloatAudio(clicked, 1).peakGain(31, -1, token); }),
              "True-Peak-Begrenzung fehlgeschlagen.");
    // Read from the file a stretch at a time, the plan is the mapped file's.
    TestSupport::TempFolder dir{"floataudio"};
    writeFile(dir / "clicked.f32", clicked.data(), clicked.size() * 4);
    EXPECT_EQ(FloatAudio::peakGain(dir / "clicked.f32", 1, 6, -1, token), peak);
    EXPECT_EQ(FloatAudio::peakGain(dir / "clicked.f32", 2, 6, -1, token),
              FloatAudio(dir / "clicked.f32", 2).peakGain(6, -1, token));
    EXPECT_EQ(messageOf([&] { FloatAudio::peakGain(dir / "clicked.f32", 1, 31, -1, token); }),
              "True-Peak-Begrenzung fehlgeschlagen.");
}

TEST(FloatAudio, PeakGainFrameLimit) {
    TestSupport::TempFolder dir{"floataudio"};
    PipelineCancellation token;
    // Sparse files: 480,000,000 frames are refused before the engine runs; 479,999,999 pass the check.
    for (std::int64_t frames : {480000000LL, 479999999LL}) {
        const auto path = dir / ("big-" + std::to_string(frames) + ".f32");
        { std::ofstream(path, std::ios::binary); }
        // Lengthening the empty file gives zeros without writing almost 2 GB.
        std::filesystem::resize_file(path, static_cast<std::uintmax_t>(frames) * 4);
        const FloatAudio big(path, 1);
        EXPECT_EQ(big.frames(), frames);
        if (frames == 480000000LL) {
            EXPECT_EQ(messageOf([&] { big.peakGain(0, -1, token); }),
                      "Diese Alpha unterstützt bis zu 2 Stunden 46 Minuten pro Autopilot-Lauf.");
        } else {
            // Passing the check: stop it at once through the token rather than measure 2 h 46 min.
            PipelineCancellation stopped;
            stopped.cancel();
            EXPECT_THROW(big.peakGain(0, -1, stopped), Base::CancellationError);
        }
    }
}

TEST(FloatAudio, WAVWriteCodesAndAlignment) {
    TestSupport::TempFolder dir{"floataudio"};
    PipelineCancellation token;
    const FloatAudio loud(std::vector<float>{0.5f, 1.5f}, 1);
    EXPECT_EQ(messageOf([&] { loud.writeWAV(dir / "x.wav", token); }), "WAV-Export fehlgeschlagen (3).");
    const FloatAudio fine(std::vector<float>{0.5f, -0.5f}, 2);
    fine.writeWAV(dir / "y.wav", token);
    EXPECT_EQ(std::filesystem::file_size(dir / "y.wav"), 44u + 6u);
    // An existing file is not overwritten, and the refusal has a code of its own.
    EXPECT_EQ(messageOf([&] { fine.writeWAV(dir / "y.wav", token); }), "WAV-Export fehlgeschlagen (1).");
    // From the work file read a block at a time: the same file and the same codes.
    const auto noise = sine(3 * 65536 + 5, 2, 0.9, 997);
    writeFile(dir / "mix.f32", noise.data(), noise.size() * 4);
    FloatAudio(dir / "mix.f32", 2).writeWAV(dir / "mapped.wav", token);
    FloatAudio::writeWAV(dir / "mix.f32", 2, dir / "read.wav", token);
    const auto bytes = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(bytes(dir / "read.wav"), bytes(dir / "mapped.wav"));
    EXPECT_EQ(messageOf([&] { FloatAudio::writeWAV(dir / "mix.f32", 2, dir / "read.wav", token); }),
              "WAV-Export fehlgeschlagen (1).");
    const float over[] = {0.5f, 1.5f};
    writeFile(dir / "over.f32", over, sizeof over);
    EXPECT_EQ(messageOf([&] { FloatAudio::writeWAV(dir / "over.f32", 1, dir / "z.wav", token); }),
              "WAV-Export fehlgeschlagen (3).");

    // A noise recording against itself moved by 1,200 frames.
    std::vector<float> ref(48000 * 20);
    // A fixed seed gives the same noise on each run. The product wraps at 32 bits, which is
    // defined for unsigned values; the upper 24 bits are then scaled to the range from -0.25 to
    // just under 0.25.
    uint32_t seed = 3;
    for (auto& x : ref) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(((seed >> 8) / 16777216.0 - 0.5) * 0.5);
    }
    // What ref has at frame n, tgt has at n + 1200, or 25 ms later, and both stay 20 s long. A
    // late target thus gives a positive offset.
    std::vector<float> tgt(1200, 0.0f);
    tgt.insert(tgt.end(), ref.begin(), ref.end() - 1200);
    PodcastCore::ShowPreset preset;
    const auto a = Alignment::estimate(FloatAudio(ref, 1), FloatAudio(tgt, 1), preset, token);
    EXPECT_TRUE(a.accepted);
    EXPECT_NEAR(a.offset, 1200, 1);
    EXPECT_NEAR(a.ratio, 1.0, 1e-6);
    preset.maxSyncLagSeconds = 11;
    EXPECT_EQ(messageOf([&] { Alignment::estimate(FloatAudio(ref, 1), FloatAudio(tgt, 1), preset, token); }),
              "Sync-Analyse fehlgeschlagen.");
    // The outer parentheses keep the macro from splitting its arguments at the commas in the
    // braces. NaN is unequal to itself, so two estimates written alike still differ.
    EXPECT_NE((Alignment{NAN, 1, 0, 0, false}), (Alignment{NAN, 1, 0, 0, false}));
    EXPECT_EQ((Alignment{1, 1, 0.5, 0, true}), (Alignment{1, 1, 0.5, 0, true}));
}

TEST(FloatAudio, RefusesSpecialFilesWithoutBlocking) {
    for (const std::string kind : TestSupport::specialKinds) {
        SCOPED_TRACE(kind);
        TestSupport::TempFolder dir{"floataudio"};
        const auto special = dir / "special.f32";
        ASSERT_TRUE(TestSupport::makeSpecial(kind, special));
        // Opening a FIFO for reading can wait for a writer without end, so the open runs in a
        // child that an alarm ends after 10 s. The child gives 0 just for a std::system_error and
        // 1 for another exception or none.
        const int code = TestSupport::inChildWithAlarm(10, [&] {
            try {
                FloatAudio audio(special, 1);
            } catch (const std::system_error&) {
                return 0;
            } catch (...) {
            }
            return 1;
        });
        EXPECT_NE(code, -SIGALRM) << "the open blocked";
        EXPECT_EQ(code, 0);
    }
}
