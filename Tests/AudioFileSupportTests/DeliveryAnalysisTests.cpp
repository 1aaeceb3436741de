/*
 * Checks the inspection of a finished export, which measures the decoded audio and reports
 * findings against what was ordered. Frames are pushed in blocks, or pulled from a reader by
 * decode(); then a single finish() compares them with the expectations, takes size and hash from
 * the file and returns the report. Most tests push generated samples next to a small dummy file,
 * since audio and file reach the analysis separately. One test runs the whole chain with a real
 * WAV file read back through libsndfile.
 */
#include "AudioFileSupport/DeliveryAnalysis.hpp"
#include "AudioFileSupport/ExportPCM.hpp"
#include "Support/CommandOutput.hpp"
#include "Support/TempFolder.hpp"

#include "Base/Tasks.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>

using namespace AudioFileSupport;
using PodcastCore::DeliveryFindingKind;
using PodcastCore::DeliveryReport;
using PodcastCore::DeliverySeverity;

namespace {

// Returns the message of the error thrown by f, or a fixed text if nothing was thrown, so that a
// missing error shows up as a plain mismatch. Errors of other types pass through.
template <class F> std::string messageOf(F f) {
    try {
        f();
    } catch (const PodcastCore::PodcastError& e) {
        return e.message();
    }
    return "(kein Fehler)";
}

// A tone with 100 ms fades, so that neither end is hot.
std::vector<float> programme(std::size_t frames, int channels, double amplitude) {
    std::vector<float> s(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i) {
        // The fade is 0 at the first and the last frame and rises over 4800 frames, which is 100
        // ms at 48 kHz. Below about 9600 frames the two fades overlap and the tone no longer
        // reaches its amplitude.
        const double fade = std::min({1.0, i / 4800.0, (frames - 1 - i) / 4800.0});
        for (int c = 0; c < channels; ++c)
            s[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                static_cast<float>(amplitude * fade * std::sin(2 * M_PI * 1000.0 * i / 48000.0));
    }
    return s;
}

// The strictest length, with no tolerance, and a ceiling of 0 dBTP. No loudness target is set, so
// a test that wants that comparison has to add one.
DeliveryExpectations expect(std::int64_t frames, int channels = 2) {
    DeliveryExpectations e;
    e.frames = frames;
    e.rate = 48000;
    e.channels = channels;
    e.ceilingDBTP = 0;
    e.durationTolerance = 0;
    return e;
}

class DeliveryAnalysisTest : public ::testing::Test {
  protected:
    TestSupport::TempFolder dir{"exp-delivery"};
    // Built from dir, so it has to be declared after it: members are initialised in the order of
    // declaration.
    std::string file = dir / "export.wav";
    // These 14 bytes are what the report hashes and counts; they have nothing to do with the
    // samples.
    void SetUp() override { std::ofstream(file) << "exported bytes"; }

    DeliveryReport analyse(const std::vector<float>& samples, int channels, const DeliveryExpectations& e,
                           std::vector<std::int64_t> edges = {}) {
        // Each call gets a new analysis, because finish() works once per object.
        DeliveryAnalysis analysis(48000, channels, edges);
        const std::int64_t frames = static_cast<std::int64_t>(samples.size()) / channels;
        // Feeds blocks of 8192 frames with a shorter last one: 240,000 frames make 29 full blocks
        // and one of 2432. Measurements thus have to carry over from block to block.
        for (std::int64_t at = 0; at < frames; at += 8192)
            analysis.push(samples.data() + at * channels, std::min<std::int64_t>(8192, frames - at));
        return analysis.finish(file, e, Base::Bytes{1, 2, 3}, nullptr);
    }
};

std::vector<DeliveryFindingKind> kinds(const DeliveryReport& r) {
    std::vector<DeliveryFindingKind> k;
    for (const auto& f : r.findings)
        k.push_back(f.kind);
    return k;
}

// The pointer leads into the report, which must outlive it. Tests that read the finding therefore
// keep the report in a variable first.
const PodcastCore::DeliveryFinding* findingOf(const DeliveryReport& r, DeliveryFindingKind kind) {
    for (const auto& f : r.findings)
        if (f.kind == kind)
            return &f;
    return nullptr;
}

} // namespace

TEST_F(DeliveryAnalysisTest, CleanProgrammeHasNoFindingsAndAFullReport) {
    const auto samples = programme(48000 * 5, 2, 0.25);
    const DeliveryReport r = analyse(samples, 2, expect(48000 * 5));
    // The message is evaluated only if the check fails, and then front() exists.
    EXPECT_TRUE(r.findings.empty()) << r.findings.front().message;
    EXPECT_EQ(r.filePath, file);
    EXPECT_EQ(r.fileBytes, 14);
    // The hash of the dummy file's text, not of the audio.
    EXPECT_EQ(r.fileSHA256, "dc610c64e7a53254a4d15781557d432015f7cb8add86df59d6e9f0a85f1bc583");
    EXPECT_EQ(r.sampleRate, 48000);
    EXPECT_EQ(r.channels, 2);
    EXPECT_EQ(r.decodedFrames, 48000 * 5);
    EXPECT_EQ(r.expectedFrames, 48000 * 5);
    EXPECT_EQ(r.expectedRate, 48000);
    EXPECT_EQ(r.expectedChannels, 2);
    EXPECT_EQ(r.audioReference, (Base::Bytes{1, 2, 3}));
    EXPECT_TRUE(r.measurement.valid);
    // Amplitude 0.25 is 20 * log10(0.25) = -12.04 dBFS.
    EXPECT_NEAR(r.measurement.samplePeakDBFS, -12.04, 0.01);
    EXPECT_EQ(r.measurement.invalidSamples, 0u);
}

TEST_F(DeliveryAnalysisTest, DurationTolerance) {
    const auto samples = programme(48000, 1, 0.25);
    // The file is 480 frames short with a tolerance of 480, which still passes. One more expected
    // frame makes the gap 481 and gives a finding.
    auto e = expect(48000 + 480, 1);
    e.durationTolerance = 480;
    EXPECT_EQ(findingOf(analyse(samples, 1, e), DeliveryFindingKind::duration), nullptr);
    e.frames += 1;
    const auto r = analyse(samples, 1, e);
    const auto* f = findingOf(r, DeliveryFindingKind::duration);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->severity, DeliverySeverity::failure);
    EXPECT_EQ(f->message, "Decodiert: 48000 Frames; erwartet: 48481, Toleranz: 480 Frames.");
    EXPECT_EQ(f->decision, PodcastCore::DeliveryDecision::pending);
}

TEST_F(DeliveryAnalysisTest, LoudnessAndTruePeakMargins) {
    const auto samples = programme(48000 * 4, 2, 0.3);
    // Measured first, so that the limits below can be set relative to the result and no absolute
    // loudness is built into the test.
    const auto measured = analyse(samples, 2, expect(48000 * 4)).measurement;
    ASSERT_TRUE(measured.valid);
    auto e = expect(48000 * 4);
    // Just inside both margins: 0.999 LU from the target, and 0.09 dB over the ceiling, which is
    // still tolerated.
    e.targetLUFS = measured.integratedLUFS + 0.999;
    e.ceilingDBTP = measured.truePeakDBTP - 0.09;
    EXPECT_TRUE(analyse(samples, 2, e).findings.empty());

    // Just outside: more than 1 LU away, and 0.15 dB over the ceiling.
    e.targetLUFS = measured.integratedLUFS + 1.01;
    e.ceilingDBTP = measured.truePeakDBTP - 0.15;
    const auto r = analyse(samples, 2, e);
    EXPECT_EQ(kinds(r), (std::vector{DeliveryFindingKind::truePeak, DeliveryFindingKind::loudness}));
    // The findings are read by the user: printf's digits in the German form (decimal comma, U+2212).
    const auto german = [](double value) {
        char digits[64];
        std::snprintf(digits, sizeof digits, "%.2f", value);
        std::string text(digits);
        std::replace(text.begin(), text.end(), '.', ',');
        return text.front() == '-' ? "\u2212" + text.substr(1) : text;
    };
    EXPECT_EQ(findingOf(r, DeliveryFindingKind::loudness)->message,
              "Lautheit " + german(measured.integratedLUFS) + " LUFS liegt mehr als 1 LU vom Prüfziel " +
                  german(*e.targetLUFS) + " LUFS entfernt.");
    EXPECT_EQ(findingOf(r, DeliveryFindingKind::truePeak)->message,
              "True Peak " + german(measured.truePeakDBTP) + " dBTP überschreitet das Prüfziel " +
                  german(e.ceilingDBTP) + " dBTP.");

    // Too short to measure: unmeasurable whether or not a target is given.
    const auto shortTone = programme(9600, 2, 0.3);
    auto s = expect(9600);
    EXPECT_EQ(kinds(analyse(shortTone, 2, s)), (std::vector{DeliveryFindingKind::unmeasurable}));
    // With a target set there is still one finding: a loudness that could not be measured is not
    // also reported as off target.
    s.targetLUFS = -16;
    EXPECT_EQ(kinds(analyse(shortTone, 2, s)), (std::vector{DeliveryFindingKind::unmeasurable}));
}

TEST_F(DeliveryAnalysisTest, HotEdgesOfLongAndShortFiles) {
    auto samples = programme(48000, 1, 0.25);
    // 0.5 is about -6 dBFS, far above the -40 dBFS limit, and replaces the silent first frame of
    // the fade.
    samples.front() = 0.5f;
    const auto r = analyse(samples, 1, expect(48000, 1));
    const auto* start = findingOf(r, DeliveryFindingKind::hotStart);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->start, 0);
    // The finding marks the first 2400 frames, 50 ms at 48 kHz.
    EXPECT_EQ(start->end, 2400);
    EXPECT_EQ(start->message, "Datei beginnt oberhalb \u221240 dBFS. Fehlenden Anlauf oder Fade prüfen.");

    // Shorter than the 2400-frame edge window, so both ranges are cut to the file and each covers
    // 0 to 1000.
    std::vector<float> tiny(1000, 0.0f);
    tiny.front() = 0.5f;
    tiny.back() = 0.5f;
    const auto t = analyse(tiny, 1, expect(1000, 1));
    EXPECT_EQ(findingOf(t, DeliveryFindingKind::hotStart)->end, 1000);
    const auto* end = findingOf(t, DeliveryFindingKind::hotEnd);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->start, 0);
    EXPECT_EQ(end->end, 1000);
}

TEST_F(DeliveryAnalysisTest, FindingsAtTheStartComeInTheirFixedOrder) {
    // Quiet for 3 s from the start, then a clipping, invalid, hot tone; wrong format and length.
    std::vector<float> samples(48000 * 6, 0.0f);
    for (std::size_t i = 48000 * 3; i < samples.size(); ++i)
        samples[i] = static_cast<float>(std::sin(2 * M_PI * 1000.0 * i / 48000.0));
    samples[48000 * 4] = std::numeric_limits<float>::quiet_NaN();
    samples.front() = 0.0f;
    // Orders 10 stereo frames while 288,000 mono frames arrive, which brings both the format and
    // the duration finding.
    auto e = expect(10, 2);
    e.ceilingDBTP = -1;
    // Despite this target the list below has "unmeasurable" and no loudness finding.
    e.targetLUFS = -16;
    // Positions 0 and -5 have no frame before them to compare with; the analysis must cope with
    // such edges.
    const auto r = analyse(samples, 1, e, {0, -5, 48000 * 5});
    const std::vector<DeliveryFindingKind> atStart = {
        DeliveryFindingKind::quietInterval, DeliveryFindingKind::invalidSamples,
        DeliveryFindingKind::clipping,      DeliveryFindingKind::truePeak,
        DeliveryFindingKind::unmeasurable,  DeliveryFindingKind::format,
        DeliveryFindingKind::duration};
    // Stops the test if there are fewer findings, since begin() + 7 would otherwise run past the
    // end.
    ASSERT_GE(r.findings.size(), atStart.size());
    const auto all = kinds(r);
    EXPECT_EQ(std::vector<DeliveryFindingKind>(all.begin(), all.begin() + 7), atStart);
    EXPECT_EQ(r.findings[0].end, 48000 * 3 + 1); // the tone starts at a zero crossing
    EXPECT_EQ(r.findings[0].message,
              "Mindestens zwei Sekunden unter \u221260 dBFS. Gewollte Pause oder fehlendes Audio prüfen.");
    EXPECT_EQ(r.findings[1].message, "1 ungültige Samples im decodierten Export.");
    EXPECT_EQ(findingOf(r, DeliveryFindingKind::format)->message,
              "Decodiertes Format 48000 Hz / 1 Kanal weicht vom Exportauftrag ab.");
    // Later findings follow by their start: the hot end.
    EXPECT_EQ(r.findings.back().kind, DeliveryFindingKind::hotEnd);
    // Findings are sorted by start. Those sharing start 0 keep the fixed order checked above.
    for (std::size_t i = 1; i < r.findings.size(); ++i)
        EXPECT_LE(r.findings[i - 1].start, r.findings[i].start);
}

TEST_F(DeliveryAnalysisTest, LevelStepAtAnEditEdge) {
    auto samples = programme(48000 * 3, 1, 0.2);
    // At frame 48000 the tone is near a zero crossing, at about -0.03, so the level jumps by
    // roughly 0.33 to 0.3.
    for (std::size_t i = 48000; i < 48000 * 2; ++i)
        samples[i] = 0.3f;
    // The edges need not be sorted. The jump back at frame 96000 is not listed as an edit edge.
    const auto r = analyse(samples, 1, expect(48000 * 3, 1), {48000, 0});
    const auto* f = findingOf(r, DeliveryFindingKind::editEdge);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->start, 48000);
    EXPECT_EQ(f->end, 48001);
    EXPECT_EQ(f->message, "Pegelstufe an einer Schnittgrenze. Übergang vorhören.");
}

TEST(DeliveryAnalysis, RefusesBadFormatFeedAndSecondFinish) {
    EXPECT_EQ(messageOf([] { DeliveryAnalysis(7999, 1, {}); }), "Ungültiges Export-Prüfformat.");
    EXPECT_EQ(messageOf([] { DeliveryAnalysis(48000, 3, {}); }), "Ungültiges Export-Prüfformat.");
    EXPECT_EQ(messageOf([] { DeliveryAnalysis(48000, 1, std::vector<std::int64_t>(300'001, 5)); }),
              "Ungültiges Export-Prüfformat.");
    // The largest number of edges accepted, with repeated positions; the check is that this does
    // not throw.
    DeliveryAnalysis manyEdges(48000, 1, std::vector<std::int64_t>(300'000, 5));

    DeliveryAnalysis a(48000, 2, {});
    // Holds even the oversized push, so its refusal comes from the frame limit and not from
    // reading past the buffer.
    std::vector<float> buffer(2 * 1'048'577, 0.1f);
    EXPECT_EQ(messageOf([&] { a.push(buffer.data(), 0); }),
              "Decodiertes Exportaudio kann nicht gemessen werden.");
    EXPECT_EQ(messageOf([&] { a.push(buffer.data(), 1'048'577); }),
              "Decodiertes Exportaudio kann nicht gemessen werden.");
    a.push(buffer.data(), 1'048'576); // a refused push leaves the analysis usable

    auto e = expect(1'048'576);
    e.durationTolerance = 192'001;
    // The expectations are checked before the file is opened, or the missing path would give a
    // system error instead. A refusal here does not use up the analysis.
    EXPECT_EQ(messageOf([&] { a.finish("/nonexistent", e, {}, nullptr); }), "Ungültiger Export-Prüfauftrag.");
    e.durationTolerance = 0;
    e.targetLUFS = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(messageOf([&] { a.finish("/nonexistent", e, {}, nullptr); }), "Ungültiger Export-Prüfauftrag.");
    e.targetLUFS.reset();
    // The file is missing: the file system's error, and the analysis is finished all the same.
    EXPECT_THROW(a.finish("/nonexistent/file.wav", e, {}, nullptr), std::system_error);
    EXPECT_EQ(messageOf([&] { a.finish("/nonexistent/file.wav", e, {}, nullptr); }),
              "Export-Prüfung ist bereits abgeschlossen.");
    EXPECT_EQ(messageOf([&] { a.push(buffer.data(), 10); }),
              "Decodiertes Exportaudio kann nicht gemessen werden.");
}

TEST(DeliveryAnalysis, DecodeFromAReader) {
    // Stands for the callback that decode() runs while reading and that may throw to stop it; this
    // one does nothing.
    auto never = [] {};
    EXPECT_EQ(messageOf([&] {
                  DeliveryAnalysis::decode(48000, 1, {}, 0, never, [](float*, std::int64_t) { return 0; });
              }),
              "Ungültige Decoder-Puffergröße.");
    // A reader may return from 0 up to the number of frames asked for; one more or a negative
    // count is an error.
    EXPECT_EQ(messageOf([&] {
                  DeliveryAnalysis::decode(48000, 1, {}, 8192, never,
                                           [](float*, std::int64_t n) { return n + 1; });
              }),
              "Decoder lieferte eine ungültige Sampleanzahl.");
    EXPECT_EQ(messageOf([&] {
                  DeliveryAnalysis::decode(48000, 1, {}, 8192, never,
                                           [](float*, std::int64_t) { return -1; });
              }),
              "Decoder lieferte eine ungültige Sampleanzahl.");
    // A reader that returns 0 at once ends the decoding normally. The lack of audio is reported
    // later, by finish().
    auto empty = DeliveryAnalysis::decode(48000, 1, {}, 8192, never, [](float*, std::int64_t) { return 0; });
    EXPECT_EQ(messageOf([&] { empty->finish("/tmp", expect(1, 1), {}, nullptr); }),
              "Export-Prüfung lieferte kein Audio.");

    // Errors of the callbacks pass through.
    int calls = 0;
    // The reader fills each buffer and so never signals an end; the exception on the third
    // callback is what stops the loop.
    EXPECT_THROW(DeliveryAnalysis::decode(
                     48000, 1, {}, 100,
                     [&] {
                         if (++calls == 3)
                             throw Base::CancellationError();
                     },
                     [](float*, std::int64_t n) { return n; }),
                 Base::CancellationError);
}

TEST(DeliveryAnalysis, ChecksAWrittenExportReadBackWithLibsndfile) {
    TestSupport::TempFolder dir{"exp-delivery"};
    const std::int64_t frames = 48000 * 4;
    const auto samples = programme(static_cast<std::size_t>(frames), 2, 0.4);
    {
        // The inner block closes the stream, so all samples are on disk before ExportPCM opens the
        // file.
        std::ofstream out(dir / "mix.f32", std::ios::binary);
        out.write(reinterpret_cast<const char*>(samples.data()),
                  static_cast<std::streamsize>(samples.size() * 4));
    }
    ExportPCM pcm(dir / "mix.f32", 2, 48000);
    AudioExportSettings settings;
    settings.bits = 16;
    const std::string wav = dir / "Episode.wav";
    pcm.write(wav, settings, 0, nullptr);

    SF_INFO info{};
    SNDFILE* sf = sf_open(wav.c_str(), SFM_READ, &info);
    ASSERT_NE(sf, nullptr);
    auto analysis = DeliveryAnalysis::decode(
        info.samplerate, info.channels, {}, 8192, [] {},
        [&](float* buffer, std::int64_t capacity) {
            // sf_readf_float counts frames, not single samples, which is the unit decode()
            // expects. It returns 0 at the end of the file.
            return static_cast<std::int64_t>(sf_readf_float(sf, buffer, capacity));
        });
    // Can be closed already: decode() has read everything, and finish() goes by the path.
    sf_close(sf);
    auto e = expect(frames);
    e.ceilingDBTP = -1;
    const DeliveryReport r = analysis->finish(wav, e, {}, nullptr);
    EXPECT_TRUE(r.findings.empty()) << r.findings.front().message;
    EXPECT_EQ(r.decodedFrames, frames);
    EXPECT_EQ(r.fileBytes, static_cast<std::int64_t>(std::filesystem::file_size(wav)));
    std::string sum = TestSupport::commandOutput("sha256sum " + wav);
    ASSERT_GE(sum.size(), 64u);
    // sha256sum prints 64 hexadecimal digits followed by the file name, which is cut off here.
    sum.resize(64);
    EXPECT_EQ(r.fileSHA256, sum);

    ZBCancellation* flag = ZBCancellationCreate();
    // Set before the call, so hashing must notice it even for a small file.
    ZBCancellationCancel(flag);
    EXPECT_THROW(DeliveryAnalysis::sha256(wav, flag), Base::CancellationError);
    ZBCancellationDestroy(flag);
    // Called directly, a missing file gives a PodcastError, whereas finish() lets the file
    // system's error through.
    EXPECT_EQ(messageOf([] { DeliveryAnalysis::sha256("/nonexistent", nullptr); }),
              "Exportdatei konnte nicht vollständig geprüft werden.");
}

TEST_F(DeliveryAnalysisTest, EventsBeyondTheReportLimitAreCounted) {
    // A step of 0.5 at each of 10,050 edit positions: the meter keeps 10,000 events.
    std::vector<float> samples(100'600, 0.0f);
    std::vector<std::int64_t> edges;
    for (std::int64_t n = 10; n <= 100'500; n += 10) {
        edges.push_back(n);
        // Blocks of ten frames alternate between 0.5 and 0: block 1 (frames 10 to 19) is 0.5,
        // block 2 is 0, so each edge sees a full step.
        for (std::int64_t i = n; i < n + 10; ++i)
            samples[static_cast<std::size_t>(i)] = (n / 10) % 2 == 1 ? 0.5f : 0.0f;
    }
    ASSERT_EQ(edges.size(), 10'050u);
    const auto r = analyse(samples, 1, expect(100'600, 1), edges);
    const auto* limit = findingOf(r, DeliveryFindingKind::eventLimit);
    ASSERT_NE(limit, nullptr);
    // 10,050 steps less the 10,000 kept leave 50, which are counted in one extra finding.
    EXPECT_EQ(limit->message, "50 weitere Prüfpunkte wegen der Berichtsgrenze.");
    EXPECT_EQ(limit->severity, DeliverySeverity::review);
    std::size_t edgeFindings = 0;
    for (const auto& f : r.findings)
        edgeFindings += f.kind == DeliveryFindingKind::editEdge;
    // The kept events still appear one by one, next to the finding about the limit.
    EXPECT_EQ(edgeFindings, 10'000u);
}
