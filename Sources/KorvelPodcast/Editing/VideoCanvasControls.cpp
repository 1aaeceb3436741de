/*
 * Changes the tracks, canvas format and picture placement of the session's video timeline, and
 * offers the canvas choices in a tool button's menu. Most commands hand editVideo a lambda that
 * alters the timeline; when it answers false they stop, so the selection moves only after a
 * successful edit. setVideoTransform instead changes a copy of the whole session and commits it
 * itself, and fitVideoPicture ends there too. The button keeps no copy of the format: its menu
 * calls the commands, and the store's signals bring it back to refresh().
 */
#include "KorvelPodcast/Editing/VideoCanvasControls.hpp"

#include "Base/SystemErrorText.hpp"
#include "KorvelPodcast/Displays/Prompts.hpp"
#include "KorvelPodcast/Editing/StudioVideo.hpp"
#include "KorvelPodcast/Media/NativeGraphicImport.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <QMenu>
#include <QString>

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

namespace KorvelPodcast {

using PodcastCore::VideoCanvasFormat;
using PodcastCore::VideoTimeline;
using PodcastCore::VideoTrack;
using PodcastCore::VideoTransform;

namespace {

constexpr const char* onlyEmptyTracks = "Nur leere Videospuren lassen sich entfernen.";

// The result points into the given timeline's own track list, so writing through it changes that
// timeline. It is null for an unknown id and must not be kept once tracks are added or removed.
VideoTrack* findTrack(VideoTimeline& timeline, std::int64_t id) {
    auto found = std::find_if(timeline.tracks.begin(), timeline.tracks.end(),
                              [&](const VideoTrack& track) { return track.id == id; });
    return found == timeline.tracks.end() ? nullptr : &*found;
}

// The earliest clip's asset of the track.
std::optional<PodcastCore::VideoAsset> firstAsset(const VideoTimeline& timeline, std::int64_t track) {
    const auto clips = timeline.clipsOn(track);
    // A freshly added track has no clips, and front() on an empty list is undefined. Callers
    // therefore have to expect an empty result.
    if (clips.empty())
        return std::nullopt;
    return timeline.asset(clips.front().assetID);
}

} // namespace

void Editing::toggleVideo(StudioStore& store) {
    // Read before the edit because the status text is chosen before the lambda flips the flag.
    const bool wasOn = store.session().video.enabled;
    if (!editVideo(store, wasOn ? "Videospur ausgeblendet." : "Videospur aktiviert.", false,
                   [](VideoTimeline& timeline) { timeline.enabled = !timeline.enabled; }))
        return;
    // Reached in both directions: switching video on also starts without selected clips and
    // without video focus. The selected track is left alone.
    store.selection().setSelectedVideoClip(std::nullopt);
    store.selection().setSelectedVideoClips({});
    store.selection().setVideoEditingFocused(false);
}

void Editing::addVideoTrack(StudioStore& store) {
    // The lambda writes the new id here by reference. It is read only after editVideo reports
    // success, so the 0 never reaches the selection.
    std::int64_t added = 0;
    if (!editVideo(store, "Videospur hinzugefügt.", false,
                   [&](VideoTimeline& timeline) { added = timeline.addTrack(); }))
        return;
    store.selection().setSelectedVideoTrack(added);
    store.selection().setSelectedVideoClip(std::nullopt);
    store.selection().setSelectedVideoClips({});
    store.selection().setVideoEditingFocused(true);
}

void Editing::renameVideoTrack(StudioStore& store, std::int64_t id) {
    if (!store.canEdit())
        return;
    const auto& tracks = store.session().video.tracks;
    // This iterator serves only to find the track and prefill the prompt. After the prompt the
    // rename looks the track up again by id, so it doesn't depend on the session staying unchanged
    // meanwhile.
    auto track =
        std::find_if(tracks.begin(), tracks.end(), [&](const VideoTrack& each) { return each.id == id; });
    if (track == tracks.end())
        return;
    Alert alert;
    alert.title = "Videospur umbenennen";
    alert.buttons = {{"Umbenennen", ButtonRole::accept}, {"Abbrechen", ButtonRole::reject}};
    alert.field = AlertTextField{track->name, 320, 24};
    const AlertAnswer answer = store.prompts().alert(alert);
    // Button 0 is the first entry of the list above, "Umbenennen"; any other answer leaves the
    // name as it was.
    if (answer.button != 0)
        return;
    // A name of blanks alone becomes empty here and is refused below. For the limit, 100 times "ü"
    // gives 200 bytes and passes, while 101 times gives 202 and is refused.
    const std::string name = QString::fromStdString(answer.text).trimmed().toStdString();
    // The limit counts bytes although the text says characters: an umlaut counts two.
    if (name.empty() || name.size() > 200) {
        studioStatus(store).setStatus("Spurname muss 1 bis 200 UTF-8-Zeichen enthalten.");
        return;
    }
    editVideo(store, "Videospur umbenannt.", false, [&](VideoTimeline& timeline) {
        if (VideoTrack* found = findTrack(timeline, id))
            found->name = name;
    });
}

void Editing::removeVideoTrack(StudioStore& store, std::int64_t id) {
    if (!store.canEdit())
        return;
    const PodcastCore::Session& session = store.session();
    const VideoTimeline& video = session.video;
    // Edit groups and the camera list refer to tracks by id. The erase below touches just the
    // track list, so a track named in either place is refused rather than leaving its id behind
    // there.
    const bool inGroup =
        std::any_of(session.editGroups.begin(), session.editGroups.end(), [&](const auto& group) {
            return std::find(group.videoTracks.begin(), group.videoTracks.end(), id) !=
                   group.videoTracks.end();
        });
    const auto& cameras = video.multicam.cameraTracks;
    const bool camera = std::find(cameras.begin(), cameras.end(), id) != cameras.end();
    const bool holdsClips = std::any_of(std::as_const(video).clips.begin(), std::as_const(video).clips.end(),
                                        [&](const auto& clip) { return clip.trackID == id; });
    // All four reasons share one message, even when the track is empty but is the last one or
    // belongs to a group. With two tracks the test passes and one remains.
    if (inGroup || camera || video.tracks.size() < 2 || holdsClips) {
        studioStatus(store).setStatus(onlyEmptyTracks);
        return;
    }
    if (!editVideo(store, "Leere Videospur entfernt.", false, [&](VideoTimeline& timeline) {
            std::erase_if(timeline.tracks, [&](const VideoTrack& track) { return track.id == id; });
        }))
        return;
    // Read after the edit, so the removed track can't be picked. The first remaining track becomes
    // selected whichever one was selected before; 1 is used only if the list were empty.
    const auto& left = store.session().video.tracks;
    store.selection().setSelectedVideoTrack(left.empty() ? 1 : left.front().id);
}

// The lambda changes the format alone. A fill scale that fitVideoPicture worked out for the
// earlier canvas is not recalculated here.
void Editing::setVideoCanvasFormat(StudioStore& store, VideoCanvasFormat format) {
    editVideo(store, "Bildformat geändert.", false,
              [&](VideoTimeline& timeline) { timeline.canvasFormat = format; });
}

// Everything happens inside one editVideo call, so canvas, resolution and all track scales are
// undone together.
void Editing::applyReelTemplate(StudioStore& store) {
    editVideo(store, "Reel · 1080×1920 · Bildausschnitt pro Spur im Bildinspektor anpassen.", false,
              [](VideoTimeline& timeline) {
                  timeline.enabled = true;
                  timeline.resolution = PodcastCore::VideoResolution::fullHD;
                  timeline.canvasFormat = VideoCanvasFormat::vertical;
                  for (VideoTrack& track : timeline.tracks) {
                      const auto asset = firstAsset(timeline, track.id);
                      // Tracks without a clip, with a still image first or with unknown dimensions
                      // keep their placement. The size test also keeps zero out of the divisions
                      // below.
                      if (!asset || asset->isStillImage() || asset->width <= 0 || asset->height <= 0)
                          continue;
                      const double a = 1920.0 / double(asset->height);
                      const double b = 1080.0 / double(asset->width);
                      // A scale of 1 means the picture just fits inside the canvas, so filling
                      // needs the ratio of the larger to the smaller side factor. A 1920×1080
                      // movie gives a = 1.778 and b = 0.5625, hence about 3.16; a 1080×1920 movie
                      // gives 1.
                      const double fill = std::max(a, b) / std::min(a, b);
                      // Starts from the existing placement, so a position set earlier survives.
                      // fitVideoPicture, by contrast, resets it.
                      VideoTransform transform = track.transform.value_or(VideoTransform{});
                      transform.scaleX = fill;
                      transform.scaleY = fill;
                      track.transform = transform;
                  }
              });
}

// Has no canEdit() test of its own, since setVideoTransform makes it before anything changes.
// Unlike the reel template, this also scales still images.
void Editing::fitVideoPicture(StudioStore& store, std::int64_t track, bool fill) {
    const VideoTimeline& video = store.session().video;
    auto found = std::find_if(video.tracks.begin(), video.tracks.end(),
                              [&](const VideoTrack& each) { return each.id == track; });
    if (found == video.tracks.end())
        return;
    const auto asset = firstAsset(video, track);
    if (!asset || asset->width <= 0 || asset->height <= 0)
        return;
    const auto canvas = video.canvasSize();
    const double d = double(canvas.width) / double(asset->width);
    const double e = double(canvas.height) / double(asset->height);
    // For a 1440×1080 picture on a 1920×1080 canvas, d is 1.333 and e is 1, so fill gives 1.333
    // and cuts off top and bottom. Fit is 1 for every picture size.
    const double scale = fill ? std::max(d, e) / std::min(d, e) : 1.0;
    VideoTransform transform = found->transform.value_or(VideoTransform{});
    transform.scaleX = scale;
    transform.scaleY = scale;
    transform.positionX = 0;
    transform.positionY = 0;
    setVideoTransform(store, track, transform);
}

void Editing::setVideoTransform(StudioStore& store, std::int64_t track,
                                const std::optional<VideoTransform>& transform) {
    if (!store.canEdit())
        return;
    // The edit is made on a copy, so each early return below leaves the store's session untouched.
    // The found pointer leads into this copy and is finished with once the copy is moved into
    // commit.
    PodcastCore::Session next = store.session();
    VideoTrack* found = findTrack(next.video, track);
    if (found == nullptr)
        return;
    // Validated before compared, unlike the white balance.
    if (transform) {
        // The commit below skips validation, so this is where a bad placement has to be stopped.
        try {
            transform->validate();
        } catch (const std::exception& error) {
            studioStatus(store).setStatus(Base::FileIO::failureText(error));
            return;
        }
    }
    // Two empty optionals compare equal, so removing a placement that isn't there makes no undo
    // step.
    if (found->transform == transform)
        return;
    found->transform = transform;
    // A picture-only edit: no playback preparation and no whole-session validation.
    StudioStore::CommitOptions options;
    // The id in the key keeps the steps of different tracks apart: track 3 uses
    // "video-transform-3" and can't merge with track 4.
    options.key = "video-transform-" + std::to_string(track);
    options.affectsAudio = false;
    options.validate = false;
    store.commit(std::move(next), options);
}

void Editing::importGraphicDialog(StudioStore& store) {
    if (!store.canEdit())
        return;
    OpenPanel panel;
    panel.multiple = true;
    // The two iterators come from separate calls, so extensions() has to return the same container
    // both times.
    panel.suffixes.assign(NativeGraphicImport::extensions().begin(), NativeGraphicImport::extensions().end());
    panel.message = "Grafiken mit Transparenz als skalierbare Overlay-Spuren importieren";
    panel.messageLabel = true;
    panel.filterTitle = "Grafiken";
    std::vector<std::string> chosen = store.prompts().open(panel);
    // Nothing chosen, as after a cancelled panel, ends without a status.
    if (chosen.empty())
        return;
    importVideos(store, chosen, std::nullopt, std::nullopt);
}

// ---- the canvas menu ----

VideoCanvasControls::VideoCanvasControls(StudioStore& store, QWidget* parent)
    : QToolButton(parent), store_(&store), menu_(new QMenu(this)) {
    setObjectName(QStringLiteral("videoCanvasControls"));
    setFixedWidth(150);
    // With InstantPopup a click opens the menu straight away; the button has no action of its own.
    setPopupMode(QToolButton::InstantPopup);
    setMenu(menu_);
    for (VideoCanvasFormat format : PodcastCore::allVideoCanvasFormats)
        menu_->addAction(QString::fromStdString(PodcastCore::title(format)), this, [this, format] {
            // The QPointer turns null when the store is destroyed, so a menu choice made after
            // that does nothing. The format is captured by value because the loop variable is gone
            // by then.
            if (store_)
                Editing::setVideoCanvasFormat(*store_, format);
        });
    menu_->addSeparator();
    menu_->addAction(QString::fromUtf8("Reel-Vorlage · 1080×1920"), this, [this] {
        if (store_)
            Editing::applyReelTemplate(*store_);
    });
    menu_->addAction(QString::fromUtf8("Grafik-Overlay importieren …"), this, [this] {
        if (store_)
            Editing::importGraphicDialog(*store_);
    });
    // sessionChanged keeps the label current, also after an undo or the reel template. The other
    // three signals make refresh() ask canEdit() again.
    connect(&store, &StudioStore::sessionChanged, this, &VideoCanvasControls::refresh);
    connect(&store, &StudioStore::isBusyChanged, this, &VideoCanvasControls::refresh);
    connect(&store, &StudioStore::isRecordingChanged, this, &VideoCanvasControls::refresh);
    connect(&store, &StudioStore::heldByAssistantChanged, this, &VideoCanvasControls::refresh);
    // The signals report later changes only, so the first label and enabled state are set here.
    refresh();
}

void VideoCanvasControls::refresh() {
    if (!store_)
        return;
    setText(QString::fromStdString(PodcastCore::title(store_->session().video.canvasFormat)));
    setEnabled(store_->canEdit());
}

} // namespace KorvelPodcast
