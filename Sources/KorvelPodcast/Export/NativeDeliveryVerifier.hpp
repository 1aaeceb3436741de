#pragma once

// Decodes one delivered file again (libsndfile, or FFmpeg for MP3 and M4A) to float at its own rate in
// blocks of 8,192 frames, feeds the delivery analysis with the edit edges, takes the SHA-256 and refuses a
// file that changed meanwhile. The file is opened without following links or blocking and must be a
// regular file.

#include "AudioFileSupport/DeliveryAnalysis.hpp"
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "PodcastCore/Review/DeliveryReport.hpp"

#include <optional>
#include <string>

namespace KorvelPodcast::NativeDeliveryVerifier {

inline constexpr std::int64_t blockFrames = 8192;

// Throws the cancellation error, "Ungültiges erwartetes Audioformat.", "Exportdatei hat kein prüfbares
// Mono-/Stereoformat.", "FFmpeg lieferte keinen Dateihandle.", "Exportdatei wurde während der Prüfung
// verändert." or "Exportkontrolle · <format> · <step> bei <n> decodierten Frames: <reason>".
PodcastCore::DeliveryReport verify(const std::string& file,
                                   const AudioFileSupport::DeliveryExpectations& expected,
                                   const Base::Bytes& reference,
                                   const AutopilotCore::PipelineCancellation& cancel,
                                   const std::optional<std::string>& formatName);

} // namespace KorvelPodcast::NativeDeliveryVerifier
