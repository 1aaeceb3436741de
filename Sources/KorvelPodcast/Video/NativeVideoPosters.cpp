/*
 * Makes small preview pictures for the assets a timeline uses, and renews a built plan when only
 * the look of its tracks has changed. posters() picks the assets that clips refer to and gets one
 * picture for a still image or a series of PNGs for a movie, checking for task cancellation as it
 * goes. recut() keeps the plan's composition and makes new instructions for it; an empty result
 * tells the caller that the plan has to be built anew.
 */
#include "KorvelPodcast/Video/NativeVideo.hpp"

#include "Base/Tasks.hpp"
#include "KorvelPodcast/Media/NativeGraphicImport.hpp"
#include "KorvelPodcast/Media/NativePCMReadWindow.hpp"
#include "Platform/Media/FrameGrab.hpp"
#include "Platform/Media/MovieAsset.hpp"
#include "Platform/Media/MovieFrameReader.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <set>

namespace KorvelPodcast::NativeVideo {

using namespace Platform::Media;
using PodcastCore::VideoTimeline;

namespace {

constexpr int posterWidth = 192, posterHeight = 108, posterCount = 6;
constexpr std::size_t posterAssets = 32;

// The QImage only wraps the frame's memory, so the frame must outlive it; the stride is passed
// because rows may be longer than width * 4 bytes.
std::optional<std::string> png(const VideoFrame& frame) {
    const QImage image(frame.pixels.get(), frame.width, frame.height, qsizetype(frame.stride),
                       QImage::Format_ARGB32_Premultiplied);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return std::nullopt;
    return bytes.toStdString();
}

std::vector<std::string> moviePosters(const PodcastCore::VideoAsset& asset, const std::string& path) {
    MovieAsset movie = MovieAsset::open(path);
    movie.setInterrupt([] { return Base::isTaskCancelled(); });
    const std::optional<MovieTrack>& track = movie.videoTrack();
    if (!track)
        throw MediaError::ffmpeg(-1094995529, "Bild lesen"); // no picture track: no entry
    MovieFrameReader reader(movie);
    std::vector<std::string> images;
    // With a duration of 480001 the offsets are 0, 80000, 160000 and so on up to 400000, counted
    // in 1/48000 s from the track's start.
    for (int i = 0; i < posterCount; ++i) {
        Base::checkTaskCancellation();
        // The asset's own length, not the file's; the last picture lies at five sixths.
        const auto offset = static_cast<std::int64_t>(double(i) * double(asset.duration - 1) / posterCount);
        try {
            const VideoFrame frame = grabFrame(
                movie, reader, track->timeRange.start + MediaTime{offset, 48000}, posterWidth, posterHeight);
            if (auto encoded = png(frame))
                images.push_back(std::move(*encoded));
        } catch (const MediaError&) {
            // An interrupted read can arrive here as a MediaError, so cancellation is checked
            // before the error is taken as one missing picture. A failed grab is skipped, which
            // means the list can hold fewer than six pictures or none.
            if (Base::isTaskCancelled())
                throw Base::CancellationError();
        }
    }
    return images;
}

} // namespace

Posters posters(const VideoTimeline& timeline, const std::string& root) {
    std::set<Base::UUID> used;
    for (const auto& clip : timeline.clips)
        used.insert(clip.assetID);
    Posters result;
    std::size_t taken = 0;
    for (const auto& asset : timeline.assets) {
        if (!used.count(asset.id))
            continue;
        // The count covers used assets, including those skipped later for their name or a read
        // error: the 32nd still gets its turn, the 33rd ends the loop.
        if (taken++ == posterAssets)
            break;
        Base::checkTaskCancellation();
        if (!MediaNames::isPlain(asset.filename))
            continue;
        const std::string path =
            PodcastCore::SessionPaths::join(PodcastCore::SessionPaths::video(root), asset.filename);
        // One unreadable source costs only its own entry.
        try {
            if (asset.isStillImage())
                result[asset.id] = {NativeGraphicImport::thumbnail(path, posterWidth)};
            else
                result[asset.id] = moviePosters(asset, path);
        } catch (const Base::CancellationError&) {
            throw;
        } catch (const std::exception&) {
            if (Base::isTaskCancelled())
                throw Base::CancellationError();
        }
    }
    return result;
}

// Works by cancelling out the permitted differences: the candidate is the current timeline with
// the plan's multicam and track looks written over it. If it then equals the plan's timeline,
// nothing else has changed. A new colour correction passes this way, while a moved clip gives
// nullopt.
std::optional<NativeVideoPlan> recut(const NativeVideoPlan& plan, const PodcastCore::Session& project) {
    const VideoTimeline& now = project.video;
    VideoTimeline candidate = now;
    candidate.multicam = plan.sourceTimeline.multicam;
    for (auto& track : candidate.tracks) {
        const auto before = std::find_if(plan.sourceTimeline.tracks.begin(), plan.sourceTimeline.tracks.end(),
                                         [&](const auto& t) { return t.id == track.id; });
        // An added track keeps its own values and makes the comparison below fail.
        if (before == plan.sourceTimeline.tracks.end())
            continue;
        track.transform = before->transform;
        track.colorCorrection = before->colorCorrection;
        track.whiteBalance = before->whiteBalance;
        track.isVisible = before->isVisible;
    }
    if (!(candidate == plan.sourceTimeline) || project.duration() != plan.end)
        return std::nullopt;
    // Checks the project with its new looks, which the comparison above had replaced by the plan's
    // old ones.
    project.validate();
    // A track shown now that was hidden at the build has no picture in the composition: build anew.
    for (const auto& track : now.tracks) {
        if (!track.isVisible)
            continue;
        if (!plan.outputs.count(track.id))
            return std::nullopt;
        for (const auto& clip : now.clips) {
            if (clip.trackID != track.id)
                continue;
            if (!plan.transforms.count(clip.id))
                return std::nullopt;
            const auto asset = std::find_if(now.assets.begin(), now.assets.end(),
                                            [&](const auto& a) { return a.id == clip.assetID; });
            if (asset != now.assets.end() && asset->isStillImage() && !plan.overlayImages.count(asset->id))
                return std::nullopt;
        }
    }
    NativeVideoPlan next = plan;
    const PodcastCore::VideoSize canvas{plan.instructions.renderWidth, plan.instructions.renderHeight};
    VideoComposition video;
    video.renderWidth = plan.instructions.renderWidth;
    video.renderHeight = plan.instructions.renderHeight;
    video.frameDuration = plan.instructions.frameDuration;
    // Worked out again from the current timeline, since a changed look can change the answer.
    video.customCompositor = needsCompositor(now, plan.overlayImages);
    video.instructions = makeInstructions(now, project.duration(), plan.outputs, plan.transforms,
                                          plan.blackTrack, plan.blackSize, plan.overlayImages, canvas);
    next.instructions = std::move(video);
    // The stored timeline must be the one these instructions were made from, because the next
    // recut compares against it.
    next.sourceTimeline = now;
    next.end = project.duration();
    return next;
}

} // namespace KorvelPodcast::NativeVideo
