#pragma once

// Where the frames of one decoded sound buffer go: its output time stamp and trim attachments, measured
// against the output's origin, through the model's read window. Both camera sound decoders use it.

#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "Platform/Media/MovieAsset.hpp"
#include "Platform/Media/MovieSoundReader.hpp"
#include "PodcastCore/Sync/PCMReadWindow.hpp"

#include <cstdint>
#include <string>

namespace KorvelPodcast {

namespace NativePCMReadWindow {

// Throws PodcastError: "Dekodierter PCM-Puffer fehlt.", "Ungültige PCM-Ausgabezeit oder Pufferlänge.",
// "Ungültige Decoder-Trim-Metadaten.", "Ungültige Decoder-Trim-Dauer." or the window's own refusal.
PodcastCore::PCMReadWindow read(const Platform::Media::SoundBuffer& buffer, std::int32_t rate,
                                const Platform::Media::MediaTime& origin, std::int64_t written,
                                std::int64_t expected, std::int64_t bytesPerFrame);

} // namespace NativePCMReadWindow

namespace MediaNames {

// A name from the session document that may be joined to a session folder: one plain component (not empty,
// no "/", not "." or "..", no NUL). Anything else counts as missing media.
bool isPlain(const std::string& name);
// A path's last component without its extension (a leading dot is no extension).
std::string stem(const std::string& path);
// Makes the folder and its missing parents; an existing folder is reused. Throws MediaError.
void makeFolders(const std::string& folder);

} // namespace MediaNames

namespace CameraMovie {

// The movie of a video asset, root/"Video"/filename, for one job: "Videoquelle fehlt." for a name that is no
// plain component or a missing file, "Kamera-O-Ton konnte nicht geöffnet werden." for anything the movie
// layer refuses. Its reads stop once `cancel` is set.
Platform::Media::MovieAsset open(const std::string& root, const std::string& filename,
                                 const AutopilotCore::PipelineCancellation& cancel);

// Tells a reader still delivering to stop when a read loop is left.
struct StopReading {
    Platform::Media::SoundBufferSource& source;
    ~StopReading() {
        if (source.status() == Platform::Media::ReaderStatus::reading)
            source.cancelReading();
    }
};

} // namespace CameraMovie

} // namespace KorvelPodcast
