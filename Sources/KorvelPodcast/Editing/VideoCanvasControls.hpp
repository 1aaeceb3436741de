#pragma once

// The video tracks and the canvas: video on and off, adding, renaming, showing and removing tracks, the
// canvas format, the vertical reel template, fitting a track's picture and its placement, and the graphic
// overlay import; with the canvas menu of the video editor. Every change is one undo step. Main thread.
//
// setVideoTransform merges per track under "video-transform-<id>", takes an optional value and commits picture-only.
// refreshVideo() closes the preview window when video is off and refreshes the multicam and preview displays and the
// playback limit.

#include "PodcastCore/Video/VideoFormats.hpp"
#include "PodcastCore/Video/VideoLook.hpp"

#include <QPointer>
#include <QToolButton>

#include <cstdint>
#include <optional>

class QMenu;

namespace KorvelPodcast {

class StudioStore;

namespace Editing {

void toggleVideo(StudioStore& store);
void addVideoTrack(StudioStore& store);
// Asks for the new name; 1 to 200 UTF-8 bytes once white space around it is removed.
void renameVideoTrack(StudioStore& store, std::int64_t id);
// Only an empty track that no edit group and no multicam camera names, and never the last one.
void removeVideoTrack(StudioStore& store, std::int64_t id);
void setVideoCanvasFormat(StudioStore& store, PodcastCore::VideoCanvasFormat format);
// The 1080 × 1920 vertical canvas, each track's first movie scaled to fill it.
void applyReelTemplate(StudioStore& store);
// Scales the track's first clip to fit (1) or fill the canvas, centred.
void fitVideoPicture(StudioStore& store, std::int64_t track, bool fill);
// A checked placement of the track's picture (none removes it); steps of one track within a second merge
// into one undo step. Validated before compared; no playback preparation, no status on success.
void setVideoTransform(StudioStore& store, std::int64_t track,
                       const std::optional<PodcastCore::VideoTransform>& transform);
// The open panel for graphics, then the video import without track or position.
void importGraphicDialog(StudioStore& store);

} // namespace Editing

// The canvas format menu: the formats, the reel template and the graphic import, 150 points wide, its
// label the current format's title.
class VideoCanvasControls final : public QToolButton {
  public:
    explicit VideoCanvasControls(StudioStore& store, QWidget* parent = nullptr);

  private:
    void refresh();
    QPointer<StudioStore> store_;
    QMenu* menu_ = nullptr;
};

} // namespace KorvelPodcast
