#pragma once

// The video engine's composition plan: a session's video timeline becomes a composition of movie material
// (one track per visible video track and a black filler), its fit transforms, the decoded still graphics
// and one instruction per stretch in which nothing changes. Static operations only; nothing kept.
//
// build: validate, fit each movie by its display matrix and each graphic into the canvas, one composition track per
// visible video track, BlackFrame.mov stretched over the length, the instructions, the duration and composition
// checked; failures through failure ("Video · ", the step, the German sentence; a movie library's error adds "
// [FFmpeg …]" and " – " its cause), a cancellation unwrapped. makeInstructions is pure (boundaries, source choice
// with per-track cursors, overlays bottom first, the warm camera). recut keeps the composition when only the
// multicam program and the looks or visibility of existing tracks changed at the same length, and declines when a
// now-visible track, a clip or a graphic has nothing in it.
//
// Stills are read with QImageReader under an allocation limit raised once (never unlimited), decoded at the fitted
// size when the fit scale is below 1. Names from the document reach the folder only when plain
// (MediaNames::isPlain); anything else is missing media. BlackFrame.mov is written at build time by Tools/BlackFrame
// into build/bin/ and build/tests/; blackFrameURL looks beside the program, then in Resources/.
//
// importFile (NativeVideoImport.cpp) hands a graphic's extension to NativeGraphicImport::run (Media/), else resolves
// links, takes only a regular, non-empty MOV/MP4/M4V (stat, so a FIFO never blocks), measures it and checks the
// asset through a default timeline. The copy goes to "Video/.zb-import-<UUID>/<ID>.<ext>" in chunks with throttled
// reports (always after the first chunk), compares count, size, st_mtim and st_ino at the end, fsyncs, renames
// without replacing and fsyncs "Video"; the staging folder goes on every way out, a crash's leftovers at a session's
// opening (removeImportLeftovers).
//
// posters (NativeVideoPosters.cpp): a few upright pictures of each of the first used movies through
// Platform/Media/FrameGrab (fitted, turned through drawOver) and a thumbnail of each still; a bad source costs only
// its entry.

#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "KorvelPodcast/Video/NativeVideoColor.hpp"
#include "Platform/Media/Composition.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Video/VideoFormats.hpp"
#include "PodcastCore/Video/VideoTimeline.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace PodcastCore {
struct Session;
}

namespace KorvelPodcast {

using OverlayImages = std::map<Base::UUID, std::shared_ptr<const Platform::Media::VideoFrame>>;
using Instructions = std::vector<std::shared_ptr<const Platform::Media::CompositionInstruction>>;

struct NativeVideoPlan {
    OverlayImages overlayImages;
    std::shared_ptr<Platform::Media::Composition> composition;
    Platform::Media::VideoComposition instructions;
    std::vector<std::string> sourceAssets; // the black frame's file first, then each movie once
    PodcastCore::VideoTimeline sourceTimeline;
    std::int64_t end = 0;                         // samples at 48,000 per second
    std::map<std::int64_t, std::int32_t> outputs; // video track id → composition track id
    std::map<Base::UUID, Platform::Media::Affine> transforms;
    std::int32_t blackTrack = 0;
    PodcastCore::VideoSize blackSize;
    // The export's mixed sound (a stereo 48 kHz file whose frame 0 is the session's start); none in the
    // preview and without sound.
    std::string soundFile;
};

namespace NativeVideo {

using Progress = std::function<void(double fraction, const std::string& text)>;

// Longest movie the import takes, in seconds.
constexpr double maximumImportSeconds = 2592000;

// Brings one picture file into `<root>/Video/`: a graphic (by its lower-case extension) through the graphic
// import, a MOV, MP4 or M4V movie as a byte-for-byte copy named by a new asset identifier, made in a staging
// folder ".zb-import-<UUID>" and renamed into place once synchronised. Changes no session: the caller owns
// the file once this returns. Throws PodcastError with the failure() text of the failing phase, or
// Base::CancellationError. Progress is called on the caller's thread.
PodcastCore::VideoAsset importFile(const std::string& source, const std::string& root,
                                   const AutopilotCore::PipelineCancellation* cancel,
                                   const Progress& progress);

// PNG posters by asset: six pictures spread over each used movie (fitted into 192 × 108, upright), one
// 192-pixel thumbnail per used still; the first 32 used assets in the timeline's order. An asset whose file
// cannot be read has no entry; the others keep theirs. A cancelled task ends with Base::CancellationError.
using Posters = std::map<Base::UUID, std::vector<std::string>>;
Posters posters(const PodcastCore::VideoTimeline& timeline, const std::string& root);

// The plan's composition with a new video composition, when the session differs from the plan's timeline
// only in the multicam program and the looks or visibility of existing tracks, at the same length; nothing
// when a full build is needed. Throws the session's validation error.
std::optional<NativeVideoPlan> recut(const NativeVideoPlan& plan, const PodcastCore::Session& project);

// Removes staging folders that an import ended by a crash left in `<root>/Video/`.
void removeImportLeftovers(const std::string& root);

// Builds the plan, or throws PodcastError with the failure() text; a cancelled task ends with
// Base::CancellationError. Callable from any thread.
NativeVideoPlan build(const PodcastCore::Session& project, const std::string& root,
                      std::optional<PodcastCore::VideoSize> canvasOverride = std::nullopt);

// The one-frame black movie: beside the executable, else in the source tree's Resources folder.
std::string blackFrameURL();

// "Video · " + step + ": " + the error's German description; a movie library's error adds " [domain code]"
// and " – " its German cause where it has one.
PodcastCore::PodcastError failure(const std::string& step, const std::exception& error);

// The shortest text that reads back as the same double, German, with ",0" on whole numbers ("2,5", "0,0").
std::string number(double value);

// The canvas of a timeline or the override.
PodcastCore::VideoSize canvasSize(const PodcastCore::VideoTimeline& timeline,
                                  std::optional<PodcastCore::VideoSize> canvasOverride);

// Whether frames go through the colour compositor: multicam on, a track needing image work, or graphics.
bool needsCompositor(const PodcastCore::VideoTimeline& timeline, const OverlayImages& overlayImages);

Instructions makeInstructions(const PodcastCore::VideoTimeline& timeline, std::int64_t end,
                              const std::map<std::int64_t, std::int32_t>& outputs,
                              const std::map<Base::UUID, Platform::Media::Affine>& transforms,
                              std::int32_t blackTrack, PodcastCore::VideoSize blackSize,
                              const OverlayImages& overlayImages,
                              std::optional<PodcastCore::VideoSize> canvasOverride);

} // namespace NativeVideo

} // namespace KorvelPodcast
