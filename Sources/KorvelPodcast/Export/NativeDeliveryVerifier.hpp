#pragma once

// Decodes one delivered file again (libsndfile, or FFmpeg for MP3 and M4A) to float at its own rate in
// blocks of 8,192 frames, feeds the delivery analysis with the edit edges, takes the SHA-256 and refuses a
// file that changed meanwhile. The file is opened without following links or blocking and must be a
// regular file.

#include "AudioFileSupport/DeliveryAnalysis.hpp"
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "PodcastCore/Review/DeliveryReport.hpp"

#include <functional>
#include <optional>
#include <string>

namespace KorvelPodcast::NativeDeliveryVerifier {

inline constexpr std::int64_t blockFrames = 8192;

// Throws the bare cancellation error, or "Exportkontrolle · <format> · <phase> bei <n> decodierten Frames:
// <reason>", the reason being the own text ("Ungültiges erwartetes Audioformat.", "Exportdatei hat kein
// prüfbares Mono-/Stereoformat.", "FFmpeg lieferte keinen Dateihandle.", "Decoder lieferte einen
// unvollständigen PCM-Puffer.", "Exportdatei wurde während der Prüfung verändert.", the analysis' own) or a
// library's text with " [POSIX / errno]", " [FFmpeg / AVERROR]" or " [libsndfile / code]".
PodcastCore::DeliveryReport verify(const std::string& file,
                                   const AudioFileSupport::DeliveryExpectations& expected,
                                   const Base::Bytes& reference,
                                   const AutopilotCore::PipelineCancellation& cancel,
                                   const std::optional<std::string>& formatName);

// Runs between the measurement and the second look at the file, so a test can change it there.
void setAfterMeasurementHookForTesting(std::function<void()> hook);

} // namespace KorvelPodcast::NativeDeliveryVerifier
