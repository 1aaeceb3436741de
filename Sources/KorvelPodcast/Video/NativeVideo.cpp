/*
 * Turns a session's video timeline into a checked plan: a composition with one track per visible
 * timeline track plus a black one, a transform per placed clip, the decoded graphics, and a
 * gapless list of instructions. build lays out the clips and then hands outputs, transforms and
 * graphics to makeInstructions, which decides interval by interval which track supplies the
 * picture. Movie clips become segments of a composition track, whereas stills exist only as
 * overlay images. Length and instructions are verified before the plan is returned, and errors
 * other than cancellation leave build wrapped with the label of the step that was running.
 */
#include "KorvelPodcast/Video/NativeVideo.hpp"

#include "Base/GermanNumber.hpp"
#include "Base/ProgramFolder.hpp"
#include "Base/Tasks.hpp"
#include "KorvelPodcast/Media/NativePCMReadWindow.hpp"
#include "Platform/Media/MediaError.hpp"
#include "Platform/Media/MovieAsset.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Video/VideoDecodeSchedule.hpp"

#include <QColorSpace>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#ifndef BRISOLETTE_RESOURCE_DIR
// Without a definition from the build the folder is relative, so it is looked up from the working
// directory.
#define BRISOLETTE_RESOURCE_DIR "Resources"
#endif

namespace KorvelPodcast::NativeVideo {

using namespace Platform::Media;
using PodcastCore::PodcastError;
using PodcastCore::VideoSize;
using PodcastCore::VideoTimeline;

namespace {

// Clip starts, lengths, offsets and cuts all count in this time base, for pictures too: 96000 is 2
// s.
constexpr std::int64_t rate = 48000;

MediaTime samples(std::int64_t frames) {
    return {frames, rate};
}

// stat follows links, so a link to a regular file counts as one.
bool regularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Qt's default refuses pictures above 256 MiB; a graphic may be 16384 × 16384, no more.
void raiseImageLimit() {
    // The limit applies to the whole process and is given in MiB. 16384 × 16384 pixels at 4 bytes
    // take exactly 1024 MiB; the other 64 are headroom.
    static std::once_flag once;
    std::call_once(once, [] { QImageReader::setAllocationLimit(1024 + 64); });
}

// A graphic decoded as premultiplied BGRA, at the fitted size when that is smaller; nothing when unreadable.
std::shared_ptr<const VideoFrame> readGraphic(const std::string& path, const VideoSize& canvas) {
    raiseImageLimit();
    QImageReader reader(QString::fromStdString(path));
    reader.setAutoTransform(true);
    // Read from the header without decoding the pixels. Some formats cannot report it; the graphic
    // is then decoded at full size.
    const QSize size = reader.size();
    if (size.isValid() && size.width() > 0 && size.height() > 0) {
        // Only shrinking happens at this point: 3840 × 2160 on a 1920 × 1080 canvas gives s = 0.5.
        // Smaller graphics keep their pixels and are enlarged later by the clip's transform. The
        // lower bound of 1 keeps very thin graphics alive: 10000 × 1 at s = 0.192 would otherwise
        // round to a height of 0.
        const double s = std::min(double(canvas.width) / size.width(), double(canvas.height) / size.height());
        if (s < 1)
            reader.setScaledSize(QSize(std::max(1, int(std::lround(size.width() * s))),
                                       std::max(1, int(std::lround(size.height() * s)))));
    }
    QImage image = reader.read();
    // A still imported before tagged graphics were converted may still carry its own profile.
    if (!image.isNull() && image.colorSpace().isValid() && image.colorSpace() != QColorSpace::SRgb)
        image.convertToColorSpace(QColorSpace::SRgb);
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A failed read stays null through the conversion and is caught here. The size is tested on
    // the decoded picture because the header may not have given one.
    if (image.isNull() || image.width() <= 0 || image.height() <= 0 || image.width() > 16384 ||
        image.height() > 16384)
        return nullptr;
    auto frame = std::make_shared<VideoFrame>(VideoFrame::make(image.width(), image.height()));
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(frame->row(y), image.constScanLine(y), static_cast<std::size_t>(image.width()) * 4);
    return frame;
}

// What build remembers of a movie already opened: its index among the composition's sources and a
// copy of its video track. The copy lets time range and geometry be read after the MovieAsset is
// gone.
struct Source {
    std::size_t index = 0;
    MovieTrack track;
};

} // namespace

// Gives a result without a comma a decimal place, so "2" reads "2,0". Infinite and NaN values are
// left as they come.
std::string number(double value) {
    std::string out = Base::GermanNumber::shortest(value);
    if (std::isfinite(value) && out.find(',') == std::string::npos)
        out += ",0";
    return out;
}

// Builds the message from the step label and the cause. A MediaError is put together from its
// parts instead of what(), giving "Video · step: description [domain code] – underlying", with the
// last part only when there is one.
PodcastError failure(const std::string& step, const std::exception& error) {
    // The user reads the German text alone; only a library's code stays, once, for a support request.
    std::string description = error.what();
    if (const auto* media = dynamic_cast<const MediaError*>(&error)) {
        description = media->description + " [" + media->domain + " " + std::to_string(media->code) + "]";
        if (media->underlying)
            description += " \xE2\x80\x93 " + *media->underlying;
    }
    return PodcastError("Video \xC2\xB7 " + step + ": " + description);
}

std::string blackFrameURL() {
    // The name is appended without a separator, so the program folder has to end in a slash. If
    // the folder comes back empty the path is relative and is passed over, which keeps a file in
    // the working directory from being picked up at this step.
    const std::string beside = Base::programFolder() + "BlackFrame.mov";
    if (beside.front() == '/' && regularFile(beside))
        return beside;
    const std::string development = BRISOLETTE_RESOURCE_DIR "/BlackFrame.mov";
    if (regularFile(development))
        return development;
    throw PodcastError(
        "Die mitgelieferte Schwarzbild-Ressource fehlt. Anwendung mit build-and-run.command neu "
        "erstellen.");
}

VideoSize canvasSize(const VideoTimeline& timeline, std::optional<VideoSize> canvasOverride) {
    return canvasOverride ? *canvasOverride : timeline.canvasSize();
}

// Asked twice, in makeInstructions for the type of instruction and in build for customCompositor.
// Both must get the same answer, so pass the same timeline and graphics. Hidden tracks count too.
bool needsCompositor(const VideoTimeline& timeline, const OverlayImages& overlayImages) {
    return timeline.multicam.enabled || !overlayImages.empty() ||
           std::any_of(timeline.tracks.begin(), timeline.tracks.end(),
                       [](const auto& t) { return t.needsImageProcessing(); });
}

// Cuts 0...end into intervals within which the picture source and the overlays stay the same, and
// emits one instruction for each, in time order and without gaps. Clips missing from outputs or
// transforms are not an error: the interval falls back to black. An end of 0 gives an empty list.
Instructions makeInstructions(const VideoTimeline& timeline, std::int64_t end,
                              const std::map<std::int64_t, std::int32_t>& outputs,
                              const std::map<Base::UUID, Affine>& transforms, std::int32_t blackTrack,
                              VideoSize blackSize, const OverlayImages& overlayImages,
                              std::optional<VideoSize> canvasOverride) {
    const VideoSize canvas = canvasSize(timeline, canvasOverride);
    const double W = double(canvas.width), H = double(canvas.height);
    std::vector<const PodcastCore::VideoTrack*> visible;
    for (const auto& t : timeline.tracks)
        if (t.isVisible)
            visible.push_back(&t);
    const auto findTrack = [&](std::int64_t id) -> const PodcastCore::VideoTrack* {
        for (const auto& t : timeline.tracks)
            if (t.id == id)
                return &t;
        return nullptr;
    };
    std::map<std::int64_t, std::vector<PodcastCore::VideoClip>> clips;
    std::map<std::int64_t, std::size_t> cursors;
    for (const auto& t : timeline.tracks)
        clips[t.id] = timeline.clipsOn(t.id);
    // The clip covering time t on a track, or null in a gap. The cursor per track only moves
    // forward, so t must never decrease between calls for the same track; walking the sorted
    // bounds below ensures that. With clips at 0–100 and 150–200, t = 100 passes the first, since
    // ends are exclusive, and yields null because the second has not begun. Where clips overlap,
    // the earlier one holds until its end, as in build.
    const auto covering = [&](std::int64_t track, std::int64_t t) -> const PodcastCore::VideoClip* {
        const auto it = clips.find(track);
        if (it == clips.end())
            return nullptr;
        auto& list = it->second;
        std::size_t& i = cursors[track];
        while (i < list.size() && list[i].end() <= t)
            ++i;
        return i < list.size() && list[i].start <= t ? &list[i] : nullptr;
    };
    const auto isStill = [&](const PodcastCore::VideoClip& clip) {
        const auto asset = timeline.asset(clip.assetID);
        return asset && asset->isStillImage();
    };

    // The set sorts the bounds and drops duplicates, so no interval has zero length and they come
    // in the order the cursors need.
    std::set<std::int64_t> bounds = {0, end};
    for (const std::int64_t b : PodcastCore::VideoDecodeSchedule::boundaries(timeline, end))
        bounds.insert(b);
    if (timeline.multicam.enabled)
        for (const auto& cut : timeline.multicam.cuts)
            if (cut.frame < end && cut.frame >= 0)
                bounds.insert(cut.frame);
    for (const auto& clip : timeline.clips) {
        const auto* track = findTrack(clip.trackID);
        if (!track || !track->isVisible)
            continue;
        // Both edges of a visible clip are bounds, so whatever covers the start of an interval
        // covers all of it. That is why one look at a is enough below.
        for (const std::int64_t b : {clip.start, clip.end()})
            if (b >= 0 && b <= end)
                bounds.insert(b);
    }

    const bool compositor = needsCompositor(timeline, overlayImages);
    Instructions result;
    // Black fills the canvas without regard to its proportions. The lower bound of 1 prevents a
    // division by zero.
    const Affine stretch =
        Affine::scaling(W / std::max<double>(1, blackSize.width), H / std::max<double>(1, blackSize.height));
    for (auto it = bounds.begin(); std::next(it) != bounds.end(); ++it) {
        const std::int64_t a = *it, b = *std::next(it);
        std::int32_t source = blackTrack;
        Affine placement = stretch;
        const PodcastCore::VideoTrack* look = nullptr;

        const PodcastCore::VideoClip* chosen = nullptr;
        // With multicam the cut alone decides. A camera that is hidden, has no clip here or shows
        // a still leaves black; no other track steps in.
        if (timeline.multicam.enabled) {
            const auto camera = timeline.multicam.camera(a);
            const bool shown = camera && std::any_of(visible.begin(), visible.end(),
                                                     [&](const auto* t) { return t->id == *camera; });
            if (shown) {
                const auto* clip = covering(*camera, a);
                if (clip && !isStill(*clip))
                    chosen = clip;
            }
        } else {
            // Without multicam the first visible track in timeline order that has a movie clip
            // wins. A still does not end the search, because it is laid over the picture further
            // down.
            for (const auto* t : visible) {
                const auto* clip = covering(t->id, a);
                if (clip && !isStill(*clip)) {
                    chosen = clip;
                    break;
                }
            }
        }
        if (chosen) {
            const auto output = outputs.find(chosen->trackID);
            const auto transform = transforms.find(chosen->id);
            // Source, placement and look change together or not at all, so black never carries a
            // clip's transform or colours.
            if (output != outputs.end() && transform != transforms.end()) {
                source = output->second;
                placement = transform->second;
                look = findTrack(chosen->trackID);
            }
        }
        const MediaTimeRange range{samples(a), samples(b - a)};
        // Nothing is lost with the plain instruction: this branch implies no graphics and no track
        // that needs image processing.
        if (!compositor) {
            result.push_back(std::make_shared<StandardInstruction>(range, source, placement));
            continue;
        }
        std::vector<VideoOverlayLayer> overlays;
        // Walks the tracks backwards, so the graphic of the first track ends up last in the list.
        // Movie clips drop out because they have no entry in overlayImages. The multicam choice
        // plays no part: graphics of all visible tracks are taken.
        for (auto t = visible.rbegin(); t != visible.rend(); ++t) {
            const auto* clip = covering((*t)->id, a);
            if (!clip)
                continue;
            const auto image = overlayImages.find(clip->assetID);
            const auto transform = transforms.find(clip->id);
            if (image != overlayImages.end() && transform != transforms.end())
                overlays.push_back({image->second, transform->second, **t});
        }
        std::vector<std::int32_t> warm;
        // A camera named by the decode schedule is passed along as an additional output, but only
        // if its track is visible, has a clip at this time and owns an output.
        if (const auto camera = PodcastCore::VideoDecodeSchedule::warmingCamera(timeline, a)) {
            const bool shown =
                std::any_of(visible.begin(), visible.end(), [&](const auto* t) { return t->id == *camera; });
            const auto output = outputs.find(*camera);
            if (shown && covering(*camera, a) && output != outputs.end())
                warm.push_back(output->second);
        }
        result.push_back(std::make_shared<ColorVideoInstruction>(
            range, source, placement, look ? look->whiteBalance : std::nullopt,
            look ? look->transform : std::nullopt, look ? look->colorCorrection : std::nullopt,
            std::move(overlays), std::move(warm)));
    }
    return result;
}

// Steps run in a fixed order: validate, lay clips, add black, make instructions, check. The
// instructions need the outputs, transforms and graphics collected by the clip loop.
NativeVideoPlan build(const PodcastCore::Session& project, const std::string& root,
                      std::optional<VideoSize> canvasOverride) {
    // Names the step in progress and stands outside the try block so the handler can read it. Set
    // it before the work it describes, otherwise an error is reported under the previous step.
    std::string label = "Projekt für Komposition prüfen";
    try {
        project.validate();
        NativeVideoPlan plan;
        plan.sourceTimeline = project.video;
        // Refers to the plan's own copy, so the layout and the timeline handed back with it cannot
        // differ.
        const VideoTimeline& timeline = plan.sourceTimeline;
        if (!timeline.enabled || timeline.clips.empty())
            throw PodcastError("Keine aktive Videospur.");
        auto composition = std::make_shared<Composition>();
        if (canvasOverride) {
            const auto ok = [](std::int64_t v) { return v >= 2 && v <= 16384 && v % 2 == 0; };
            if (!ok(canvasOverride->width) || !ok(canvasOverride->height))
                throw PodcastError("Videomaße müssen gerade und zwischen 2 und 16384 Pixeln liegen.");
        }
        const VideoSize canvas = canvasSize(timeline, canvasOverride);
        const double W = double(canvas.width), H = double(canvas.height);
        std::map<Base::UUID, Source> sources;
        // The longer of session and pictures. With 10 minutes of session and 4 minutes of video,
        // the last 6 minutes are black.
        plan.end = std::max(project.duration(), timeline.end());
        std::vector<std::string> moviePaths;

        for (const auto& track : timeline.tracks) {
            if (!track.isVisible)
                continue;
            // Visible tracks holding only graphics get an output as well. It stays empty and is
            // never chosen as a picture source.
            CompositionTrack& output = composition->addTrack();
            const std::int32_t outputID = output.id;
            plan.outputs[track.id] = outputID;
            std::int64_t cursor = 0;
            for (const auto& clip : timeline.clipsOn(track.id)) {
                // Asked once per clip, since opening movies and decoding graphics can take long.
                Base::checkTaskCancellation();
                const auto asset = timeline.asset(clip.assetID);
                if (!asset)
                    throw PodcastError("Videoquelle fehlt.");
                const std::string path = root + "/Video/" + asset->filename;
                if (asset->isStillImage()) {
                    auto found = plan.overlayImages.find(asset->id);
                    // Each graphic is decoded once per asset; further clips of it share the image
                    // but get transforms of their own.
                    if (found == plan.overlayImages.end()) {
                        auto image =
                            MediaNames::isPlain(asset->filename) ? readGraphic(path, canvas) : nullptr;
                        if (!image)
                            throw PodcastError("Grafik ist nicht lesbar: " + asset->name);
                        found = plan.overlayImages.emplace(asset->id, std::move(image)).first;
                    }
                    const double w = found->second->width, h = found->second->height;
                    // Based on the decoded size, and free to exceed 1: a 480 × 270 graphic on a
                    // 1920 × 1080 canvas gets s = 4.
                    const double s = std::min(W / w, H / h);
                    plan.transforms[clip.id] =
                        Affine::scaling(s, s).then(Affine::translation((W - w * s) / 2, (H - h * s) / 2));
                    // A still takes no room on the composition track, so the cursor stays put and
                    // the next movie clip fills the gap with empty time.
                    continue;
                }
                auto known = sources.find(asset->id);
                if (known == sources.end()) {
                    label = "Quellspur laden: " + asset->name;
                    // The name must be a single plain component before the joined path is opened,
                    // so that it cannot lead out of the Video folder.
                    if (!MediaNames::isPlain(asset->filename))
                        throw MediaError::file(ENOENT, "Film öffnen", asset->filename);
                    const MovieAsset movie = MovieAsset::open(path);
                    if (!movie.videoTrack())
                        throw PodcastError("Videoquelle ist nicht lesbar: " + asset->name);
                    known = sources.emplace(asset->id, Source{composition->source(path), *movie.videoTrack()})
                                .first;
                    moviePaths.push_back(path);
                }
                CompositionTrack& into = *composition->track(outputID);
                // Segments are appended end to end, so a gap has to be written out: cursor 48000
                // and start 96000 add 1 s of empty time.
                if (cursor < clip.start)
                    Composition::appendEmpty(into, samples(clip.start - cursor));
                label = "Quellzeitbereich lesen: " + asset->name;
                const MovieTrack& source = known->second.track;
                label = "Clip einsetzen: " + asset->name + ", Quelle ab " + number(clip.offset / 48000.0) +
                        " s, Länge " + number(clip.length / 48000.0) + " s, Ziel " +
                        number(clip.start / 48000.0) + " s";
                // A clip laid over the end of the one before keeps only its later part.
                const std::int64_t skip = std::max<std::int64_t>(0, cursor - clip.start);
                // Example: cursor 96000, clip at 72000 with length 48000. skip is 24000, so the
                // last 24000 samples go in, read from offset + 24000. A clip wholly covered by
                // earlier ones adds nothing.
                if (skip < clip.length)
                    Composition::append(into, known->second.index,
                                        source.timeRange.start + samples(clip.offset + skip),
                                        samples(clip.length - skip));
                label = "Bildgeometrie lesen: " + asset->name;
                const auto& m = source.displayMatrix;
                const Affine preferred{m[0], m[1], m[2], m[3], m[4], m[5]};
                // The frame after the movie's display matrix. A quarter turn makes 1920 × 1080
                // into 1080 × 1920 and can leave its origin negative, hence the shift by -R.x and
                // -R.y.
                const Rect R = Rect{0, 0, double(source.width), double(source.height)}.mapped(preferred);
                if (!(std::abs(R.width) > 0) || !(std::abs(R.height) > 0))
                    throw PodcastError("Video besitzt keine gültige Bildgröße.");
                const double s = std::min(W / std::abs(R.width), H / std::abs(R.height));
                // The order matters: turn, move to the origin, scale, then centre. For the 1080 ×
                // 1920 result on a 1920 × 1080 canvas, s is 0.5625, the width 607.5 and the left
                // margin 656.25.
                plan.transforms[clip.id] = preferred.then(Affine::translation(-R.x, -R.y))
                                               .then(Affine::scaling(s, s))
                                               .then(Affine::translation((W - s * std::abs(R.width)) / 2,
                                                                         (H - s * std::abs(R.height)) / 2));
                // Never moves back: a short clip inside an earlier one must not pull the cursor
                // before the end already written.
                cursor = std::max(cursor, clip.start + clip.length);
            }
        }

        label = "Schwarzbild-Quelle laden";
        const std::string blackPath = blackFrameURL();
        const MovieAsset black = MovieAsset::open(blackPath);
        if (!black.videoTrack())
            throw PodcastError("Schwarzbild konnte nicht angelegt werden.");
        CompositionTrack& blackTrack = composition->addTrack();
        plan.blackTrack = blackTrack.id;
        const MovieTrack& blackSource = *black.videoTrack();
        const double blackSeconds = blackSource.timeRange.duration.seconds();
        if (!std::isfinite(blackSeconds) || blackSeconds <= 0 || blackSource.width <= 0 ||
            blackSource.height <= 0)
            throw PodcastError("Ungültige Schwarzbild-Ressource.");
        plan.blackSize = {blackSource.width, blackSource.height};
        // One segment covers the whole plan by slowing the black clip down. The last argument is
        // source length over target length: 1 s of black for 600 s gives 1/600.
        Composition::append(blackTrack, composition->source(blackPath), blackSource.timeRange.start,
                            samples(plan.end), blackSeconds / (plan.end / 48000.0));

        // Passes the canvas already worked out, so placement of black and the clip transforms
        // refer to the same size.
        const Instructions instructions =
            makeInstructions(timeline, plan.end, plan.outputs, plan.transforms, plan.blackTrack,
                             plan.blackSize, plan.overlayImages, canvas);
        // Black comes first, then the movies in order of first use, each once. Graphics are not
        // listed.
        plan.sourceAssets.push_back(blackPath);
        plan.sourceAssets.insert(plan.sourceAssets.end(), moviePaths.begin(), moviePaths.end());

        label = "Dauer des vollständigen Bildplans prüfen";
        const MediaTime duration = composition->duration();
        // The black track spans the full length, so the composition must end exactly at plan.end;
        // a difference points to a segment that went in wrongly.
        if (!(duration == samples(plan.end)))
            throw PodcastError("Videokomposition endet bei " + number(duration.seconds()) + " s statt " +
                               number(plan.end / 48000.0) + " s.");

        VideoComposition& video = plan.instructions;
        video.renderWidth = static_cast<int>(canvas.width);
        video.renderHeight = static_cast<int>(canvas.height);
        // A duration is the inverse of the rate, hence denominator first: 30000/1001 frames per
        // second gives 1001/30000 s.
        video.frameDuration = {PodcastCore::denominator(timeline.frameRate),
                               PodcastCore::numerator(timeline.frameRate)};
        video.instructions = instructions;
        video.customCompositor = needsCompositor(timeline, plan.overlayImages);

        label = "Komposition validieren";
        if (const auto problem = video.validate(*composition, {samples(0), samples(plan.end)}))
            throw PodcastError("Videokomposition ist ungültig: " + *problem);
        // Handed over last, because the checks above still use the local pointer.
        plan.composition = std::move(composition);
        return plan;
    } catch (const Base::CancellationError&) {
        // Cancellation passes through without a step label, so callers can tell it from a failure.
        // This handler has to stay ahead of the general one.
        throw Base::CancellationError();
    } catch (const std::exception& error) {
        throw failure(label, error);
    }
}

} // namespace KorvelPodcast::NativeVideo
