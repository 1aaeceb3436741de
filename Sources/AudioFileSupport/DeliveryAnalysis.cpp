/*
 * Measures the decoded audio of a finished export and turns the results into a report of findings.
 * Samples are pushed in blocks into a quality meter, either directly or by decode(), which pulls
 * them from a reader. finish() then closes the meter once, compares its summary with the expected
 * format, length, loudness and peak ceiling, and adds size and SHA-256 of the file on disk. After
 * finish() has closed the meter, the object accepts neither more samples nor a second finish.
 * Errors in the check itself are thrown, while problems in the audio become findings.
 */
#include "AudioFileSupport/DeliveryAnalysis.hpp"

#include "Base/CryptoShim.hpp"
#include "Base/FileIO.hpp"
#include "Base/GermanNumber.hpp"
#include "Base/Tasks.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastDSP/FileDigest.h"
#include "PodcastDSP/Quality.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <sys/stat.h>

namespace AudioFileSupport {

namespace {

using PodcastCore::DeliveryFinding;
using PodcastCore::DeliveryFindingKind;
using PodcastCore::DeliverySeverity;
using PodcastCore::PodcastError;

// Shared by push() and decode(), so any buffer size decode() accepts can also be pushed when full.
constexpr std::int64_t maximumPushFrames = 1'048'576;
constexpr std::size_t maximumEdges = 300'000;
const char* const refusedFeed = "Decodiertes Exportaudio kann nicht gemessen werden.";

// "%.2f" without the C library's locale.
// The findings are read by the user: the studio's German form.
std::string twoDecimals(double value) {
    return Base::GermanNumber::fixed(value, 2);
}

} // namespace

// Throws before or right after creating the meter, so a constructed object always has a handle.
// Nothing leaks when it throws, because the destructor then has no handle to release.
DeliveryAnalysis::DeliveryAnalysis(int rate, int channels, const std::vector<std::int64_t>& editEdges) {
    if (rate < 8000 || rate > 192000 || (channels != 1 && channels != 2) || editEdges.size() > maximumEdges)
        throw PodcastError("Ungültiges Export-Prüfformat.");
    std::vector<std::uint64_t> kept;
    kept.reserve(editEdges.size());
    // Edge 0 is the start of the file, not a cut, and a negative edge would turn into a huge
    // unsigned position.
    for (std::int64_t edge : editEdges)
        if (edge > 0)
            kept.push_back(static_cast<std::uint64_t>(edge));
    // data() of an empty vector may be null, so the meter gets a valid address together with the
    // count 0.
    const std::uint64_t none = 0;
    // The last two arguments match the wording of the silence finding in finish(): below −60 dBFS
    // for at least two seconds. Change them together.
    handle_ = ZBQualityCreate(static_cast<std::uint32_t>(channels), rate, kept.empty() ? &none : kept.data(),
                              static_cast<std::uint32_t>(kept.size()), -60.0, 2.0);
    if (handle_ == nullptr)
        throw PodcastError("Export-Prüfmeter konnte nicht vorbereitet werden.");
    rate_ = rate;
    channels_ = channels;
}

DeliveryAnalysis::~DeliveryAnalysis() {
    ZBQualityDestroy(handle_);
}

void DeliveryAnalysis::push(const float* samples, std::int64_t frames) {
    // The range test comes before the cast to 32 bits, and finished_ is tested before the meter is
    // touched.
    if (samples == nullptr || frames < 1 || frames > maximumPushFrames || finished_ ||
        !ZBQualityPush(handle_, samples, static_cast<std::uint32_t>(frames)))
        throw PodcastError(refusedFeed);
}

// The reader fills the buffer with interleaved samples and returns frames, not samples; 0 means
// the end. The returned analysis is still open, and the caller has to call finish() on it.
std::unique_ptr<DeliveryAnalysis> DeliveryAnalysis::decode(int rate, int channels,
                                                           const std::vector<std::int64_t>& editEdges,
                                                           std::int64_t bufferFrames,
                                                           const std::function<void()>& checkCancellation,
                                                           const Reader& read) {
    if (bufferFrames < 1 || bufferFrames > maximumPushFrames)
        throw PodcastError("Ungültige Decoder-Puffergröße.");
    checkCancellation();
    auto analysis = std::make_unique<DeliveryAnalysis>(rate, channels, editEdges);
    std::vector<float> buffer(static_cast<std::size_t>(bufferFrames) * static_cast<std::size_t>(channels),
                              0.0f);
    for (;;) {
        checkCancellation();
        const std::int64_t count = read(buffer.data(), bufferFrames);
        // Checked again before count is looked at, so a cancellation during the read is reported
        // as such and not as a bad sample count.
        checkCancellation();
        if (count < 0 || count > bufferFrames)
            throw PodcastError("Decoder lieferte eine ungültige Sampleanzahl.");
        if (count == 0)
            return analysis;
        analysis->push(buffer.data(), count);
    }
}

std::string DeliveryAnalysis::sha256(const std::string& file, const ZBCancellation* cancel) {
    std::uint8_t digest[32];
    if (!ZBFileSHA256(file.c_str(), digest, cancel)) {
        // The digest call reports cancellation and read errors alike as failure; asking the token
        // tells them apart.
        if (cancel != nullptr && ZBCancellationIsCancelled(cancel))
            throw Base::CancellationError();
        throw PodcastError(Base::Crypto::withCause("Exportdatei konnte nicht vollständig geprüft werden"));
    }
    static const char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(64);
    // The high half comes first: 0xA7 gives "a7", and 32 bytes give 64 characters.
    for (std::uint8_t byte : digest) {
        text.push_back(hex[byte >> 4]);
        text.push_back(hex[byte & 0x0F]);
    }
    return text;
}

PodcastCore::DeliveryReport DeliveryAnalysis::finish(const std::string& file,
                                                     const DeliveryExpectations& expected,
                                                     const Base::Bytes& audioReference,
                                                     const ZBCancellation* cancel) {
    // Refused orders leave the analysis open, since finished_ is set only after these checks. A
    // NaN or infinite target is refused because comparisons with it would give no useful finding.
    if (expected.frames < 1 || expected.frames > 999'999'999'999 || expected.durationTolerance < 0 ||
        expected.durationTolerance > 192'000 || !std::isfinite(expected.ceilingDBTP) ||
        (expected.targetLUFS && !std::isfinite(*expected.targetLUFS)))
        throw PodcastError("Ungültiger Export-Prüfauftrag.");
    if (finished_)
        throw PodcastError("Export-Prüfung ist bereits abgeschlossen.");
    // Set before the meter is closed, so a failed finish cannot be repeated and later pushes are
    // refused.
    finished_ = true;

    ZBQualitySummary summary{};
    if (!ZBQualityFinish(handle_, &summary))
        throw PodcastError("Export-Prüfung lieferte kein Audio.");
    const ZBLoudnessResult& loudness = summary.loudness;
    // Unsigned counts are capped at INT64_MAX before the conversion, which would otherwise give
    // negative values.
    const auto decoded = static_cast<std::int64_t>(std::min<std::uint64_t>(loudness.frames, INT64_MAX));
    PodcastCore::LoudnessMeasurement measurement;
    measurement.integratedLUFS = loudness.integratedLUFS;
    measurement.truePeakDBTP = loudness.truePeakDBTP;
    measurement.samplePeakDBFS = loudness.samplePeakDBFS;
    measurement.noiseFloorDBFS = loudness.noiseFloorDBFS;
    measurement.valid = loudness.valid != 0;
    measurement.invalidSamples = loudness.invalidSamples;

    std::vector<DeliveryFinding> findings;
    auto add = [&](DeliveryFindingKind kind, DeliverySeverity severity, std::string message,
                   std::int64_t start, std::int64_t end) {
        findings.push_back(DeliveryFinding::make(kind, severity, std::move(message), start, end));
    };
    const std::uint32_t events = ZBQualityEventCount(handle_);
    for (std::uint32_t i = 0; i < events; ++i) {
        ZBQualityEvent event{};
        if (!ZBQualityGetEvent(handle_, i, &event))
            continue;
        const auto start = static_cast<std::int64_t>(std::min<std::uint64_t>(event.start, INT64_MAX));
        // An event may not end beyond the decoded length, so its end is cut there.
        const auto end =
            std::min(static_cast<std::int64_t>(std::min<std::uint64_t>(event.end, INT64_MAX)), decoded);
        if (event.kind == ZBQualityEventSilence)
            add(DeliveryFindingKind::quietInterval, DeliverySeverity::review,
                "Mindestens zwei Sekunden unter \u221260 dBFS. Gewollte Pause oder fehlendes Audio prüfen.",
                start, end);
        else
            add(DeliveryFindingKind::editEdge, DeliverySeverity::review,
                "Pegelstufe an einer Schnittgrenze. Übergang vorhören.", start, end);
    }
    if (loudness.invalidSamples > 0)
        add(DeliveryFindingKind::invalidSamples, DeliverySeverity::failure,
            std::to_string(loudness.invalidSamples) + " ungültige Samples im decodierten Export.", 0, 0);
    if (summary.clippedSamples > 0)
        add(DeliveryFindingKind::clipping, DeliverySeverity::failure,
            std::to_string(summary.clippedSamples) + " Samples erreichen oder überschreiten 0 dBFS.", 0, 0);
    // Allows 0.1 dB above the ceiling: with −1.0 dBTP, −0.95 passes and −0.85 is reported.
    if (measurement.truePeakDBTP > expected.ceilingDBTP + 0.1)
        add(DeliveryFindingKind::truePeak, DeliverySeverity::review,
            "True Peak " + twoDecimals(measurement.truePeakDBTP) + " dBTP überschreitet das Prüfziel " +
                twoDecimals(expected.ceilingDBTP) + " dBTP.",
            0, 0);
    // An invalid measurement is reported even without a target, and its loudness value is never
    // compared. With a valid measurement and no target there is nothing to report.
    if (!expected.targetLUFS || !measurement.valid) {
        if (!measurement.valid)
            add(DeliveryFindingKind::unmeasurable, DeliverySeverity::review,
                "Keine gültige integrierte Lautheit. Sehr kurzes, sehr leises oder ungültiges Audio prüfen.",
                0, 0);
    } else if (std::fabs(measurement.integratedLUFS - *expected.targetLUFS) > 1.0) {
        // With a target of −16 LUFS, −17.2 is reported and −16.8 is not.
        add(DeliveryFindingKind::loudness, DeliverySeverity::review,
            "Lautheit " + twoDecimals(measurement.integratedLUFS) +
                " LUFS liegt mehr als 1 LU vom Prüfziel " + twoDecimals(*expected.targetLUFS) +
                " LUFS entfernt.",
            0, 0);
    }
    // Compares the format the analysis was created with, not one read from the file.
    if (rate_ != expected.rate || channels_ != expected.channels)
        add(DeliveryFindingKind::format, DeliverySeverity::failure,
            "Decodiertes Format " + std::to_string(rate_) + " Hz / " + std::to_string(channels_) +
                (channels_ == 1 ? " Kanal" : " Kanäle") + " weicht vom Exportauftrag ab.",
            0, 0);
    // Both lie within 0 ... 10^12, so the difference cannot overflow.
    if (std::llabs(expected.frames - decoded) > expected.durationTolerance)
        add(DeliveryFindingKind::duration, DeliverySeverity::failure,
            "Decodiert: " + std::to_string(decoded) +
                " Frames; erwartet: " + std::to_string(expected.frames) +
                ", Toleranz: " + std::to_string(expected.durationTolerance) + " Frames.",
            0, 0);
    // A twentieth of a second, 2400 frames at 48000 Hz. It only sets the range shown for the start
    // and end findings.
    const std::int64_t edge = rate_ / 20;
    // An amplitude of 0.01 is −40 dBFS, as 20 · log10(0.01) = −40.
    if (summary.startPeak > 0.01)
        add(DeliveryFindingKind::hotStart, DeliverySeverity::review,
            "Datei beginnt oberhalb \u221240 dBFS. Fehlenden Anlauf oder Fade prüfen.", 0,
            std::min(edge, decoded));
    if (summary.endPeak > 0.01) {
        const std::int64_t start = decoded - edge;
        // In a file shorter than the edge the range starts at 0 instead of a negative frame.
        add(DeliveryFindingKind::hotEnd, DeliverySeverity::review,
            "Datei endet oberhalb \u221240 dBFS. Abgeschnittenes Wort oder Effektnachklang prüfen.",
            start < 1 ? 0 : start, decoded);
    }
    if (summary.droppedEvents > 0)
        add(DeliveryFindingKind::eventLimit, DeliverySeverity::review,
            std::to_string(summary.droppedEvents) + " weitere Prüfpunkte wegen der Berichtsgrenze.", 0, 0);

    struct stat st;
    // The file must still exist at this point, as size and digest come from disk and not from the
    // pushed samples.
    if (::stat(file.c_str(), &st) != 0)
        Base::FileIO::throwErrno(errno, "Lesen fehlgeschlagen:", file);
    const std::int64_t fileBytes = st.st_size;
    const std::string digest = sha256(file, cancel);
    // Findings about the whole file start at 0 and so move to the front. The stable sort keeps
    // findings with equal starts in the order they were added.
    std::stable_sort(findings.begin(), findings.end(),
                     [](const DeliveryFinding& a, const DeliveryFinding& b) { return a.start < b.start; });
    return PodcastCore::DeliveryReport::make(file, digest, fileBytes, rate_, channels_, decoded, measurement,
                                             expected.frames, expected.rate, expected.channels,
                                             audioReference, std::move(findings));
}

} // namespace AudioFileSupport
