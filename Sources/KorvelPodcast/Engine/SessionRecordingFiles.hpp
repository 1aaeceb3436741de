#pragma once

// The files in ordinary audio formats that a session folder keeps beside its 48 kHz working media, in its
// "Audio Files" folder: each recorded take once more in the session's recording format, and the original of
// every imported audio file and camera sound. Stateless; synchronous on the caller's (worker) thread. A
// destination is only ever created by the final no-replace move, so it never holds a partial file.
//
// NativeSessionRecordingFile maps only a take's whole frames (ExportPCM with a frame count) and writes BWF/WAV
// through the engine's writer or AIFF/CAF through NativeAudioEncoder (integer depths copy the engine's WAV writer's
// samples, so dither and quantisation are the engine's). SessionMediaOriginals::retain is the clone copy the audio
// import uses.
//
// A take kept as AIFF or CAF (libsndfile) is synced before its move.

#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "PodcastCore/Session/AudioTimeline.hpp"
#include "PodcastCore/Session/SessionConfiguration.hpp"
#include "PodcastCore/Storage/RecordingArchive.hpp"

#include <string>

namespace KorvelPodcast {

namespace NativeSessionRecordingFile {

inline constexpr const char* unsupportedRate =
    "Die native Aufnahme-Samplerate ist für diese zusätzliche Aufnahmedatei nicht unterstützt.";

// Writes the take's whole frames as "<TAKE-UUID>.<ext>" in the configuration's file type, rate rounded
// from the capture rate, and bit depth (WAV and BWF with the take's start as time reference); returns
// the file name. A take written before keeps its file and its name is returned. Throws.
std::string write(const PodcastCore::RecordedTakeSource& take,
                  const PodcastCore::SessionAudioConfiguration& configuration, const std::string& root);

} // namespace NativeSessionRecordingFile

namespace SessionMediaOriginals {

// A clone copy of the imported source as the asset's original; the asset unchanged outside a session
// folder. Fails when the destination exists. Throws, also when cancelled.
PodcastCore::AudioAsset retain(const std::string& url, PodcastCore::AudioAsset asset, const std::string& root,
                               const AutopilotCore::PipelineCancellation* cancel);
// The asset's working medium as a 32-bit BWF original; the asset unchanged outside a session folder.
PodcastCore::AudioAsset cameraSound(PodcastCore::AudioAsset asset, const std::string& root,
                                    const AutopilotCore::PipelineCancellation& cancel);

} // namespace SessionMediaOriginals

} // namespace KorvelPodcast
