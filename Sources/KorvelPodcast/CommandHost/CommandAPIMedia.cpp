// The session's pictures and files as clients read them (video.list_sources, media.list), placing a pool
// medium on the timeline (media.import) and exporting into the session folder's "Bounced Files"
// (export.start): the plans, and the runs that start the studio's own export and follow it.
//
// An export reserves its file with createExclusive (the next number when taken; the writer's rename replaces only
// that empty placeholder, removed when nothing was written), starts startAudioExport(…, remember: false) or
// StudioVideoExport::startVideoExport, follows the display's fraction (publishProgress, only on a new whole percent:
// work.revision rises, never the job's version) and installs a stop action that cancels the display's token. " ·
// geprüft" is written only after a passed delivery check (technical failures end verified false). The base name is
// the trimmed title with path and control characters as "-", cut to a byte limit, else "Export".

#include "KorvelPodcast/CommandHost/CommandAPIHost.hpp"
#include "PodcastCore/Video/ShownFrameRate.hpp"
#include "KorvelPodcast/CommandHost/CommandAPIPlaces.hpp"

#include "Base/FileIO.hpp"
#include "Base/GermanNumber.hpp"
#include "Base/SystemErrorText.hpp"
#include "KorvelPodcast/Displays/AudioExportDisplay.hpp"
#include "KorvelPodcast/Editing/SessionMediaInsertion.hpp"
#include "KorvelPodcast/Export/StudioAudioExport.hpp"
#include "KorvelPodcast/Export/StudioVideoExport.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"
#include "KorvelPodcast/Video/VideoExportViews.hpp"
#include "PodcastCore/Assistant/AssistantInterpreter.hpp"
#include "PodcastCore/Session/SessionMedia.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <tuple>

namespace KorvelPodcast {

using namespace CommandAPI;
using PodcastCore::Session;

namespace {

namespace fs = std::filesystem;

// Stored frame counts become seconds through this one rate, for audio and for video positions
// alike: 72000 frames are 1.5 s. Doing the division in double keeps the fraction.
constexpr double timebase = 48000.0;

double seconds(std::int64_t frames) {
    return static_cast<double>(frames) / timebase;
}

// The last component of a stored file name; a trailing slash does not make it empty.
std::string lastComponent(std::string path) {
    // Works on its own copy of the path, so trailing slashes can simply be dropped: "a/b/" shrinks
    // to "a/b" and yields "b". The size check keeps one character, so back() is not called on an
    // empty string; a name without any slash comes back whole.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A change's place on the timeline, in frames and in seconds.
void span(Commands::PlanChange& change, std::int64_t start, std::int64_t end) {
    // Both units are derived from the same two frame numbers, so they cannot disagree. Callers
    // pass start plus length as the end, which makes it the first frame after the clip.
    change.startFrames = start;
    change.endFrames = end;
    change.startSeconds = seconds(start);
    change.endSeconds = seconds(end);
}

std::string timeText(std::int64_t frames) {
    return PodcastCore::AssistantInterpreter::time(seconds(frames));
}

// The switch has no default, so a compiler can warn when an enumerator is added without a label.
// The empty string after it is reached only by a value outside the listed ones. canvasText and
// codecText are built the same way.
std::string resolutionText(PodcastCore::VideoResolution resolution) {
    switch (resolution) {
    case PodcastCore::VideoResolution::hd720:
        return "720p";
    case PodcastCore::VideoResolution::fullHD:
        return "1080p";
    case PodcastCore::VideoResolution::ultraHD:
        return "2160p / 4K";
    }
    return "";
}

std::string canvasText(PodcastCore::VideoCanvasFormat canvas) {
    switch (canvas) {
    case PodcastCore::VideoCanvasFormat::landscape:
        return "Querformat · 16:9";
    case PodcastCore::VideoCanvasFormat::vertical:
        return "Reel · 9:16";
    case PodcastCore::VideoCanvasFormat::square:
        return "Quadrat · 1:1";
    }
    return "";
}

std::string codecText(PodcastCore::VideoExportCodec codec) {
    switch (codec) {
    case PodcastCore::VideoExportCodec::h264:
        return "H.264 / AVC";
    case PodcastCore::VideoExportCodec::hevc:
        return "HEVC / H.265";
    case PodcastCore::VideoExportCodec::proRes422:
        return "Apple ProRes 422";
    }
    return "";
}

// The one line a plan shows for a video export. The pixel size comes from canvasSize() and not
// from the resolution's label, and ProRes puts its name where the other codecs show their bitrate.
std::string videoSettingsText(const PodcastCore::VideoExportSettings& settings) {
    auto size = settings.canvasSize();
    std::string rate;
    if (settings.codec == PodcastCore::VideoExportCodec::proRes422) {
        rate = "ProRes";
    } else {
        rate = Base::GermanNumber::fixed(settings.bitrateMbps, 1) + " Mbit/s";
    }
    return codecText(settings.codec) + " · " + std::to_string(size.width) + "×" +
           std::to_string(size.height) + " · " + PodcastCore::shownTitle(settings.frameRate) + " · " + rate +
           " · " + (settings.includeAudio ? "mit Stereo-Master" : "ohne Ton");
}

// Strips the summary's own heading wherever it occurs, because the export plan puts this text
// behind a heading of its own and would otherwise say "Audio exportieren" twice. The search
// restarts after each erase and leaves a text without the heading unchanged.
std::string audioSettingsText(const AudioFileSupport::AudioExportSettings& settings) {
    std::string text = settings.assistantSummary();
    const std::string prefix = "Audio exportieren · ";
    for (auto at = text.find(prefix); at != std::string::npos; at = text.find(prefix))
        text.erase(at, prefix.size());
    return text;
}

std::string videoExtension(const PodcastCore::VideoExportSettings& settings) {
    return settings.container == PodcastCore::VideoExportContainer::mov ? "mov" : "mp4";
}

// Existence alone proves nothing here: reserve() creates an empty file before the export starts,
// so only a size above zero shows that something was written. A missing path or a folder gives
// false.
bool regularFileWithContent(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

// The placeholder that held the name goes when nothing was written into it.
void dropEmpty(const std::string& path) {
    // lstat looks at the entry itself, so a symbolic link is not a regular file here and stays. A
    // file with even one byte stays as well; only the untouched placeholder is removed.
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0)
        Base::FileIO::removeIgnoringErrors(path);
}

// Translates a wire name into the value at the same index of the second array. Both arrays share
// N, so a missing entry does not compile, but a swapped order does and would map names to wrong
// values. An absent name and an unknown one both give nullopt, and the callers then keep the
// setting they already had.
template <class T, std::size_t N>
std::optional<T> named(const std::optional<std::string>& name, const std::array<std::string_view, N>& names,
                       const std::array<T, N>& values) {
    if (!name)
        return std::nullopt;
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == *name)
            return values[i];
    return std::nullopt;
}

const char* busyText = "Gerade läuft ein anderer Vorgang. Nichts wurde exportiert.";
const char* stoppedText = "Export abgebrochen; keine Datei geschrieben.";
const char* finalNote =
    "Ziel: „Bounced Files“ im Sessionordner. Vorhandene Dateien bleiben; eine neue bekommt bei "
    "Bedarf eine Nummer. Kein Rückgängig-Schritt.";

} // namespace

// ---- video.list_sources ----

Commands::VideoListSources::Output CommandAPIHost::videoSources() const {
    using Out = Commands::VideoListSources;
    // One copy serves the whole answer, so tracks, clips, cuts and speaker links are taken from
    // the same state.
    const Session session = store_.session();
    const auto& video = session.video;
    Out::Output out;
    out.videoEnabled = video.enabled;
    out.frameRate = PodcastCore::title(video.frameRate);
    // The rate is a fraction, and both parts are cast before the division. A rate of 30000/1001
    // comes out as about 29.97, where integer division would give 29.
    out.fps = static_cast<double>(PodcastCore::numerator(video.frameRate)) /
              static_cast<double>(PodcastCore::denominator(video.frameRate));
    out.resolution = resolutionText(video.resolution);
    out.canvas = canvasText(video.canvasFormat);
    out.multicamEnabled = video.multicam.enabled;
    // The first entry only sets the opening camera, so three entries make two cuts. The size is
    // cast to a signed type before subtracting: an empty list gives -1, which max turns into 0,
    // instead of wrapping to a huge unsigned number.
    out.multicamCuts = std::max<std::int64_t>(0, static_cast<std::int64_t>(video.multicam.cuts.size()) - 1);

    std::map<std::int64_t, std::int64_t> cameraTime;
    std::int64_t grand = 0;
    // Adds up how long each camera is on the programme: an entry lasts until the next one begins,
    // the last until the end. Cuts at 0 (camera 1), 48000 (camera 2) and 96000 (camera 1) with the
    // end at 192000 give camera 1 144000 frames, camera 2 48000 and a total of 192000, so the
    // shares below are 0.75 and 0.25.
    if (video.multicam.enabled && !video.multicam.cuts.empty()) {
        auto cuts = video.multicam.cuts;
        // Sorting a copy leaves the session's list alone. The sort is stable, so of two entries on
        // the same frame the one stored later stays later: the earlier gets zero frames and the
        // later gets the time up to the next cut.
        std::stable_sort(cuts.begin(), cuts.end(),
                         [](const auto& a, const auto& b) { return a.frame < b.frame; });
        // When the last cut lies behind the end of the video, its own frame is taken as the end,
        // so it counts zero frames and not a negative time.
        const std::int64_t end = std::max(cuts.back().frame, video.end());
        for (std::size_t i = 0; i < cuts.size(); ++i) {
            const std::int64_t next = i + 1 < cuts.size() ? cuts[i + 1].frame : end;
            const std::int64_t time = std::max<std::int64_t>(0, next - cuts[i].frame);
            cameraTime[cuts[i].trackID] += time;
            grand += time;
        }
    }

    for (const auto& track : video.tracks) {
        Out::Source source;
        source.number = track.id;
        source.name = track.name;
        source.visible = track.isVisible;
        const auto clips = video.clipsOn(track.id);
        source.clipCount = static_cast<std::int64_t>(clips.size());
        // Becomes true with the first clip that is not a still image. A clip whose asset is not
        // found falls into the same branch, so only assets known to be stills are counted as
        // stills.
        bool moving = false;
        for (const auto& clip : clips) {
            auto asset = video.asset(clip.assetID);
            if (asset && asset->isStillImage())
                ++source.stillImageCount;
            else
                moving = true;
            // Lists a medium once, in the order of first use, however many clips are cut from it;
            // clipCount above still counts them all.
            if (std::find(source.mediaIDs.begin(), source.mediaIDs.end(), clip.assetID) ==
                source.mediaIDs.end())
                source.mediaIDs.push_back(clip.assetID);
            // value_or seeds the minimum and maximum with the first clip itself. A track without
            // clips leaves both unset, which a client can tell apart from a clip at frame 0.
            source.startFrames = std::min(source.startFrames.value_or(clip.start), clip.start);
            source.endFrames = std::max(source.endFrames.value_or(clip.end()), clip.end());
        }
        // A hidden track or one that holds only still images is listed, but not offered as a
        // camera.
        source.usableAsCamera = track.isVisible && moving;
        // Looks from the sound side, since the link is stored on the audio track: one field ties
        // it to a video track as its camera sound, the other marks it as detached from that video
        // track. Several audio tracks may name the same video track.
        for (const auto& t : session.tracks) {
            if (t.videoTrackID == track.id)
                source.cameraSoundTrackIDs.push_back(t.id);
            if (t.detachedVideoTrackID == track.id)
                source.detachedSoundTrackIDs.push_back(t.id);
        }
        // The share stays unset while multicam is off. With multicam on, a track that no cut shows
        // gets 0.0, and testing the total first avoids a division by zero when there are no cuts
        // or they cover no time.
        if (video.multicam.enabled) {
            auto it = cameraTime.find(track.id);
            source.programShare = grand > 0 && it != cameraTime.end()
                                      ? static_cast<double>(it->second) / static_cast<double>(grand)
                                      : 0.0;
        }
        out.sources.push_back(std::move(source));
    }

    // A link is reported only when its audio track still exists and is not a camera sound track;
    // other links are left out. The wide camera is handed on regardless of whether any link was.
    if (session.speakerFollow) {
        for (const auto& link : session.speakerFollow->links) {
            auto track = std::find_if(session.tracks.begin(), session.tracks.end(), [&](const auto& t) {
                return !t.videoTrackID && t.id == link.audioTrack;
            });
            if (track != session.tracks.end())
                out.speakerAssignments.push_back({track->id, track->name, link.cameraTrack});
        }
        out.wideCamera = session.speakerFollow->manualCamera;
    }
    return out;
}

// ---- media.list ----

Commands::MediaList::Output CommandAPIHost::media(const Commands::MediaList::Input& input) const {
    using Item = Commands::MediaList::Item;
    const Session session = store_.session();
    // Transcripts are filed under the audio asset's ID. A video is therefore looked up further
    // down through its audioAssetID, and one without sound cannot count as transcribed.
    std::set<Base::UUID> transcribedMedia;
    for (const auto& t : session.sourceTranscripts)
        transcribedMedia.insert(t.assetID);
    // One map counts audio and video clips by media ID, so a file used by two clips on one track
    // and one on another shows 3.
    std::map<Base::UUID, std::int64_t> uses;
    for (const auto& t : session.tracks)
        for (const auto& c : t.clips)
            ++uses[c.assetID];
    for (const auto& c : session.video.clips)
        ++uses[c.assetID];
    // Uses find and not operator[], so asking for an unused medium gives 0 without adding an entry
    // to the map.
    auto usage = [&](const Base::UUID& id) {
        auto it = uses.find(id);
        return it == uses.end() ? std::int64_t(0) : it->second;
    };

    std::vector<Item> items;
    for (const auto& a : session.assets) {
        Item item;
        item.id = a.id;
        item.kind = "audio";
        item.name = a.name;
        item.fileName = lastComponent(a.filename);
        item.durationFrames = a.frames;
        item.durationSeconds = seconds(a.frames);
        item.channels = a.channels;
        item.clipCount = usage(a.id);
        // The link is stored only on the video, so the sound has to search for it and takes the
        // first video that names it. The video's own item below points back through audioAssetID,
        // which makes the pair readable from both sides.
        for (const auto& v : session.video.assets)
            if (v.audioAssetID == a.id) {
                item.linkedMediaID = v.id;
                break;
            }
        item.transcribed = transcribedMedia.count(a.id) > 0;
        if (!input.kind || *input.kind == item.kind)
            items.push_back(std::move(item));
    }
    for (const auto& v : session.video.assets) {
        Item item;
        item.id = v.id;
        item.kind = v.isStillImage() ? "image" : "video";
        item.name = v.name;
        item.fileName = lastComponent(v.filename);
        item.durationFrames = v.duration;
        item.durationSeconds = seconds(v.duration);
        item.width = v.width;
        item.height = v.height;
        // A still image leaves the frame rate unset, so a client does not take a number there for
        // a real rate.
        if (item.kind == "video")
            item.sourceFPS = v.sourceFPS;
        item.byteCount = v.byteCount;
        item.clipCount = usage(v.id);
        item.linkedMediaID = v.audioAssetID;
        item.transcribed = v.audioAssetID && transcribedMedia.count(*v.audioAssetID) > 0;
        if (!input.kind || *input.kind == item.kind)
            items.push_back(std::move(item));
    }

    // The total counts what is left after the kind filter, not the whole session. With 450 items,
    // offset 400 and no limit, the end is min(450, 600) = 450: 50 items follow and hasMore is
    // false. With offset 200 the page ends at 400 and hasMore is true. An offset at or past the
    // total gives an empty page with hasMore false, not an error.
    Commands::MediaList::Output out;
    out.total = static_cast<std::int64_t>(items.size());
    out.offset = input.offset.value_or(0);
    if (out.offset < out.total) {
        const std::int64_t end = std::min(out.total, out.offset + input.limit.value_or(200));
        for (std::int64_t i = out.offset; i < end; ++i)
            out.items.push_back(std::move(items[static_cast<std::size_t>(i)]));
    }
    out.hasMore = out.offset + static_cast<std::int64_t>(out.items.size()) < out.total;
    return out;
}

// ---- media.import ----

Commands::Job CommandAPIHost::planImport(const Commands::MediaImport::Input& input,
                                         const std::string& client) {
    // The plan is built before requireNothingWaiting, so a wrong ID or track is answered with its
    // own error first. Only a plan that passed all of this reaches ask, so a refused request
    // leaves nothing waiting.
    requireFreeEditor();
    auto plan = importPlan(input, client);
    requireNothingWaiting();
    return output(*ask(plan));
}

// Has the insertion computed as a finished next session and then describes the difference between
// that and the current one. It only reads from the store, and has to stay that way: the plan's
// rebuild runs it again with the same input.
std::shared_ptr<ExternalPlan> CommandAPIHost::importPlan(const Commands::MediaImport::Input& input,
                                                         const std::string& client) const {
    const Session current = store_.session();
    const auto pool = current.mediaPool();
    auto entry = std::find_if(pool.begin(), pool.end(),
                              [&](const auto& e) { return e.reference.id == input.mediaID; });
    if (entry == pool.end()) {
        // An ID found among the assets but not in the pool is the sound of a video. It gets its
        // own message, since "does not exist" would contradict what media.list shows for the same
        // ID.
        if (std::any_of(current.assets.begin(), current.assets.end(),
                        [&](const auto& a) { return a.id == input.mediaID; }))
            throw CommandError::invalid(
                "mediaID", "Dieser Ton gehört zu einem Video und folgt ihm; das Video einsetzen.");
        throw CommandError::invalid(
            "mediaID", "Dieses Medium gibt es in der Session nicht. media_list nennt die vorhandenen.");
    }
    // Still images count as video here and go onto video tracks; everything else is treated as
    // audio. Each branch refuses the other kind's track parameter instead of ignoring it, so a
    // client does not believe its choice was followed.
    const bool video = entry->reference.kind == PodcastCore::SessionMediaKind::video;
    if (video) {
        if (input.trackID)
            throw CommandError::invalid(
                "trackID", "Video und Bilder kommen auf eine Videospur: videoTrackID statt trackID.");
        if (input.videoTrackID && std::none_of(current.video.tracks.begin(), current.video.tracks.end(),
                                               [&](const auto& t) { return t.id == *input.videoTrackID; }))
            throw CommandError::invalid("videoTrackID", "Diese Videospur gibt es nicht.");
    } else {
        if (input.videoTrackID)
            throw CommandError::invalid("videoTrackID",
                                        "Audio kommt auf eine Audiospur: trackID statt videoTrackID.");
        // A camera sound track is not a valid target: it has a videoTrackID and follows its
        // picture, so naming one is answered as if the track did not exist.
        if (input.trackID && std::none_of(current.tracks.begin(), current.tracks.end(), [&](const auto& t) {
                return !t.videoTrackID && t.id == *input.trackID;
            }))
            throw CommandError::invalid("trackID", "Diese Audiospur gibt es nicht.");
    }

    SessionMediaInsertion insertion;
    try {
        insertion = sessionMediaInsertion(store_, entry->reference, input.positionFrames, input.trackID,
                                          video ? input.videoTrackID : std::nullopt);
    } catch (const std::exception& error) {
        // The issue names the field at fault: a medium gone, a missing video track, else the place.
        std::string message = failureText(error);
        // The field is recognised by the German wording of the error. If that wording changes, the
        // match no longer hits and the issue falls back to positionFrames when a position was
        // given, else to mediaID; the message itself still reaches the client.
        const bool gone = message.find("nicht mehr in dieser Session") != std::string::npos;
        const std::string path = gone                                                     ? "mediaID"
                                 : message.find("keine Videospur") != std::string::npos ? "videoTrackID"
                                 : input.positionFrames                                  ? "positionFrames"
                                                                                         : "mediaID";
        throw CommandError(CommandErrorCode::invalidParameter, message,
                           std::vector<CommandIssue>{{path, message}});
    }
    if (insertion.kind == SessionMediaInsertion::Kind::stereoPair)
        throw CommandError::invalid(
            "trackID", "Eine Stereodatei auf zwei Monospuren schreibt die App als neue L/R-Dateien; "
                       "das geht nur in der App. Ohne trackID oder mit einer Stereospur einsetzen.");
    // A reference into `insertion`, not a copy. It may be read only until `insertion` is moved
    // into the shared pointer further down.
    const Session& planned = insertion.next;
    const Base::UUID clipID = insertion.clip;
    const std::string& name = entry->name;

    std::vector<Commands::PlanChange> changes;
    bool placed = false;
    // The new clip is found by its ID in the planned audio tracks. A track whose ID the current
    // session does not have was created by the insertion, and the text says so. The loop stops at
    // the first hit, because the clip is listed once.
    for (const auto& t : planned.tracks) {
        auto c = std::find_if(t.clips.begin(), t.clips.end(), [&](const auto& c) { return c.id == clipID; });
        if (c == t.clips.end())
            continue;
        const bool fresh = std::none_of(current.tracks.begin(), current.tracks.end(),
                                        [&](const auto& old) { return old.id == t.id; });
        Commands::PlanChange change;
        change.kind = "insert";
        change.description = "„" + name + "“ auf " + (fresh ? "neuer Spur " : "") + "„" + t.name + "“ ab " +
                             timeText(c->start);
        change.trackID = t.id;
        change.clipID = clipID;
        span(change, c->start, c->start + c->length);
        changes.push_back(std::move(change));
        placed = true;
        break;
    }
    // Not on an audio track, so the clip must be looked for among the video clips. If its track
    // has no entry, the text falls back to "Video" and the track number.
    if (!placed) {
        const auto& clips = planned.video.clips;
        auto c = std::find_if(clips.begin(), clips.end(), [&](const auto& c) { return c.id == clipID; });
        if (c != clips.end()) {
            auto track = std::find_if(planned.video.tracks.begin(), planned.video.tracks.end(),
                                      [&](const auto& t) { return t.id == c->trackID; });
            Commands::PlanChange change;
            change.kind = "insert";
            change.description =
                "„" + name + "“ auf „" +
                (track != planned.video.tracks.end() ? track->name : "Video " + std::to_string(c->trackID)) +
                "“ ab " + timeText(c->start);
            change.videoTrackID = c->trackID;
            change.clipID = clipID;
            span(change, c->start, c->end());
            changes.push_back(std::move(change));
        }
    }
    // Lists what the insertion pushes aside by comparing each clip's start before and after.
    // Camera sound tracks are skipped, since their clips follow the picture and the video loop
    // below already reports that move.
    for (const auto& t : current.tracks) {
        if (t.videoTrackID)
            continue;
        auto after = std::find_if(planned.tracks.begin(), planned.tracks.end(),
                                  [&](const auto& p) { return p.id == t.id; });
        if (after == planned.tracks.end())
            continue;
        for (const auto& c : t.clips) {
            auto moved = std::find_if(after->clips.begin(), after->clips.end(),
                                      [&](const auto& p) { return p.id == c.id; });
            // A clip that kept its start, or no longer exists under its ID, is not a move. One
            // that went from 96000 to 144000 is listed with 144000 as its start and 96000 in
            // fromFrames.
            if (moved == after->clips.end() || moved->start == c.start)
                continue;
            Commands::PlanChange change;
            change.kind = "move";
            change.description = "„" + t.name + "“ · " + c.name + " rückt nach " + timeText(moved->start);
            change.trackID = t.id;
            change.clipID = c.id;
            span(change, moved->start, moved->start + moved->length);
            change.fromFrames = c.start;
            changes.push_back(std::move(change));
        }
    }
    // The same comparison for video clips, which lie in one flat list with the track number on
    // each clip instead of under their tracks.
    for (const auto& c : current.video.clips) {
        auto moved = std::find_if(planned.video.clips.begin(), planned.video.clips.end(),
                                  [&](const auto& p) { return p.id == c.id; });
        if (moved == planned.video.clips.end() || moved->start == c.start)
            continue;
        Commands::PlanChange change;
        change.kind = "move";
        change.description = "Videospur " + std::to_string(c.trackID) + " · " + c.name + " rückt nach " +
                             timeText(moved->start);
        change.videoTrackID = c.trackID;
        change.clipID = c.id;
        span(change, moved->start, moved->start + moved->length);
        change.fromFrames = c.start;
        changes.push_back(std::move(change));
    }
    // Moving other people's clips is the only thing that lifts the plan from low to medium risk
    // and extends its summary. It has to be worked out before `changes` is moved into the plan.
    const bool moves =
        std::any_of(changes.begin(), changes.end(), [](const auto& c) { return c.kind == "move"; });
    std::vector<std::string> notes{
        "Setzt die vorhandene Datei der Session ein, wie „Am Cursor einsetzen“ unter "
        "Session-Dateien; nichts wird kopiert oder neu importiert."};
    if (timelineState(store_).editMode() == PodcastCore::EditMode::shuffle)
        notes.push_back("Bearbeitungsmodus Shuffle: Spätere Clips auf der Spur rücken nach hinten.");
    // Must run before the next line: that one moves `insertion`, and `planned` refers into it.
    // From there on the planned session is read through `shared`.
    auto tracks = touched(current, planned);
    // The insertion is held once and as const. The plan's expected session and the work that
    // installs it both come from this object, so what was shown and what is carried out cannot
    // drift apart.
    auto shared = std::make_shared<const SessionMediaInsertion>(std::move(insertion));
    auto plan = std::make_shared<ExternalPlan>(
        Commands::MediaImport::id(), "Session-Medium einsetzen",
        "„" + name + "“ einsetzen" + (moves ? " · andere Clips rücken" : ""), "„" + name + "“ eingesetzt",
        moves ? PlanRisk::medium : PlanRisk::low, store_.documentID(), store_.sessionRevision(), current,
        shared->next, ExternalPlan::Insert{shared}, std::move(changes), std::move(tracks), std::move(notes),
        now(), client);
    // Captures the input and the client by value, because the request is over by the time a
    // rebuild is wanted. The host is captured as a plain pointer and has to outlive the plan.
    plan->rebuild = [this, input, client] { return importPlan(input, client); };
    return plan;
}

// ---- export.start: planning ----

std::string CommandAPIHost::exportBaseName(const std::string& title) {
    // A fixed set of ASCII blanks, independent of the locale. No byte of a multi-byte UTF-8
    // character is in it, so trimming cannot cut one apart.
    auto space = [](unsigned char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    std::size_t begin = 0, end = title.size();
    while (begin < end && space(static_cast<unsigned char>(title[begin])))
        ++begin;
    while (end > begin && space(static_cast<unsigned char>(title[end - 1])))
        --end;
    // Trimming comes before the replacement, so a line break at the end disappears instead of
    // becoming "-". The title " Folge 3/4: Start" plus a line break ends up as "Folge 3-4- Start".
    std::string base = title.substr(begin, end - begin);
    // Control characters (NUL among them) cannot stand in a file name any more than the separators.
    for (auto& c : base) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, count as
        // below 0x20, and turn each umlaut into dashes.
        auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == ':' || c == '\\' || u < 0x20 || u == 0x7F)
            c = '-';
    }
    // Room for ".N.ext" within the file system's 255 bytes, cut at a character boundary.
    constexpr std::size_t longest = 200;
    if (base.size() > longest) {
        // `cut` points at the first byte to be dropped. As long as that is a UTF-8 continuation
        // byte (10xxxxxx), the cut lies inside a character and moves back. With a two-byte
        // character at bytes 199 and 200, it moves from 200 to 199, where the lead byte stops it,
        // and the name keeps 199 bytes.
        std::size_t cut = longest;
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80)
            --cut;
        base.resize(cut);
    }
    // An empty name would leave only the extension, and a leading dot would make the file hidden.
    // Testing for empty first also keeps front() off an empty string.
    if (base.empty() || base.front() == '.')
        return "Export";
    return base;
}

std::string CommandAPIHost::bounceDestination(const std::string& fileExtension) const {
    // Only proposes a free name and creates nothing. It is asked once for the plan's text and
    // again when the export runs, so the file written can carry a different number from the one
    // the plan showed if the name was taken in between.
    const std::string& root = store_.workRoot();
    if (root.empty() || !PodcastCore::SessionPaths::isFolderSession(root))
        throw CommandError(
            CommandErrorCode::notAvailable,
            "Export über die API nur für Sessions in einem Sessionordner: Das Ziel ist dessen Ordner "
            "„Bounced Files“. Ältere Sessions exportiert der User im Exportdialog.",
            std::nullopt, std::map<std::string, std::string>{{"reason", "no_session_folder"}});
    const std::string candidate = PodcastCore::SessionPaths::bounces(root) + "/" +
                                  exportBaseName(store_.session().title) + "." + fileExtension;
    std::set<std::string> occupied;
    return AudioFileSupport::AudioExportSettings::uniqueDestination(candidate, occupied);
}

AudioFileSupport::AudioExportSettings
CommandAPIHost::audioSettings(const Commands::ExportStart::Audio& audio) const {
    using namespace AudioFileSupport;
    // Starts from the export dialog's present settings, so a value the request leaves out keeps
    // what the dialog has. The copy is local; the dialog's own settings are not changed here.
    AudioExportSettings base = audioExport(store_).settings();
    PodcastCore::AssistantExportRequest request;
    if (audio.format)
        request.format = PodcastCore::AssistantExportRequest::fromRawValue(*audio.format);
    request.sampleRate = audio.sampleRate;
    request.bits = audio.bitDepth;
    request.bitrate = audio.bitrateKbps;
    // Has three states: "mono" gives true, any other given value false, and an absent one leaves
    // the dialog's channels in place.
    if (audio.channels)
        request.mono = *audio.channels == "mono";
    auto refused = [](const std::exception& error, const std::string& path) {
        std::string message = failureText(error);
        return CommandError(CommandErrorCode::invalidParameter, message,
                            std::vector<CommandIssue>{{path, message}});
    };
    // The request grows one value at a time, in the order `applying` checks them, so a refusal names the
    // value that caused it.
    PodcastCore::AssistantExportRequest grown;
    // The trial's result is thrown away, only its exception counts. Because `grown` keeps the
    // earlier values, a bit depth is tested together with the requested format and not with the
    // one from the dialog; if it is refused, the issue names audio.bitDepth.
    auto adding = [&](const char* path, auto set) {
        set(grown);
        try {
            (void)base.applying(grown);
        } catch (const std::exception& error) {
            throw refused(error, path);
        }
    };
    if (request.format)
        adding("audio.format", [&](auto& r) { r.format = request.format; });
    if (request.bits)
        adding("audio.bitDepth", [&](auto& r) { r.bits = request.bits; });
    if (request.sampleRate)
        adding("audio.sampleRate", [&](auto& r) { r.sampleRate = request.sampleRate; });
    if (request.bitrate)
        adding("audio.bitrateKbps", [&](auto& r) { r.bitrate = request.bitrate; });
    if (request.mono)
        adding("audio.channels", [&](auto& r) { r.mono = request.mono; });
    AudioExportSettings settings;
    try {
        // Every value has passed its trial by now, so the complete request is applied in one go.
        // An error at this point cannot be tied to one value and is reported for "audio" as a
        // whole.
        settings = base.applying(request);
    } catch (const std::exception& error) {
        throw refused(error, "audio");
    }
    // Looks at the merged settings and not at the request, which can only say mono or not mono:
    // split can get here from the dialog's settings. An export through this path reserves and
    // reports one file.
    if (settings.channels == ExportChannels::split)
        throw CommandError::invalid(
            "audio.channels", "Getrennte L/R-Dateien gibt es nur im Exportdialog: stereo oder mono angeben.");
    // These values are written straight into the settings, past the trials above, so the
    // validation below is their first check. A normalisation name that is not recognised keeps the
    // dialog's mode.
    if (audio.normalization)
        if (auto mode = exportNormalizationFromWireName(*audio.normalization))
            settings.normalization = *mode;
    if (audio.peakDBFS)
        settings.peakDBFS = *audio.peakDBFS;
    if (audio.loudnessLUFS)
        settings.loudnessLUFS = *audio.loudnessLUFS;
    if (audio.truePeakDBTP)
        settings.truePeakDBTP = *audio.truePeakDBTP;
    // validate() judges the settings by themselves, checkAudioExport judges them against the
    // store. The second is asked again when the export runs, since the session may have changed by
    // then.
    try {
        settings.validate();
        checkAudioExport(store_, settings);
    } catch (const std::exception& error) {
        throw refused(error, "audio");
    }
    return settings;
}

PodcastCore::VideoExportSettings
CommandAPIHost::videoSettings(const Commands::ExportStart::Video& video) const {
    using namespace PodcastCore;
    using Names = Commands::ExportStart;
    const Session& session = store_.session();
    // Takes a copy of the export view's settings and replaces the picture's rate, resolution and
    // canvas with the session's. Turning selectionOnly off makes the export cover the whole
    // session, whatever was last chosen in the dialog.
    VideoExportSettings settings = videoExport(store_).settings;
    settings.frameRate = session.video.frameRate;
    settings.resolution = session.video.resolution;
    settings.canvasFormat = session.video.canvasFormat;
    settings.selectionOnly = false;
    if (auto codec =
            named(video.codec, Names::codecs,
                  std::array{VideoExportCodec::h264, VideoExportCodec::hevc, VideoExportCodec::proRes422}))
        settings.codec = *codec;
    if (auto resolution =
            named(video.resolution, Names::resolutions,
                  std::array{VideoResolution::hd720, VideoResolution::fullHD, VideoResolution::ultraHD}))
        settings.resolution = *resolution;
    // The values stand in the order of Names::frameRates, with 24 before 23.976. An entry added
    // there needs its partner at the same index here; the same goes for codecs, resolutions and
    // canvases.
    if (auto rate = named(video.frameRate, Names::frameRates,
                          std::array{VideoFrameRate::fps24, VideoFrameRate::fps23976, VideoFrameRate::fps25,
                                     VideoFrameRate::fps30, VideoFrameRate::fps2997, VideoFrameRate::fps50,
                                     VideoFrameRate::fps60, VideoFrameRate::fps5994}))
        settings.frameRate = *rate;
    if (auto canvas = named(
            video.canvas, Names::canvases,
            std::array{VideoCanvasFormat::landscape, VideoCanvasFormat::vertical, VideoCanvasFormat::square}))
        settings.canvasFormat = *canvas;
    if (video.bitrateMbps)
        settings.bitrateMbps = *video.bitrateMbps;
    if (video.includeAudio)
        settings.includeAudio = *video.includeAudio;
    if (video.audioBitrateKbps) {
        const auto kbps = *video.audioBitrateKbps;
        if (kbps != 128 && kbps != 192 && kbps != 256 && kbps != 320)
            throw CommandError::invalid("video.audioBitrateKbps", "Erlaubt: 128, 192, 256 oder 320 kbit/s.");
        settings.audioBitrate = kbps;
    }
    // Runs after the last requested value is in and before bounds(), so the check sees the
    // settings in the form in which they are exported.
    settings.reconcile();
    // Called only for the exception it throws when these settings cannot be exported over the
    // session's duration; the returned bounds are not needed yet.
    try {
        (void)settings.bounds(session.duration(), std::nullopt);
    } catch (const std::exception& error) {
        std::string message = failureText(error);
        throw CommandError(CommandErrorCode::invalidParameter, message,
                           std::vector<CommandIssue>{{"video", message}});
    }
    return settings;
}

Commands::Job CommandAPIHost::planExport(const Commands::ExportStart::Input& input,
                                         const std::string& client) {
    // The same order as in planImport: a faulty request is answered with its own error before a
    // plan already waiting can be the reason for refusal.
    requireFreeEditor();
    auto plan = exportPlan(input, client);
    requireNothingWaiting();
    return output(*ask(plan));
}

std::shared_ptr<ExternalPlan> CommandAPIHost::exportPlan(const Commands::ExportStart::Input& input,
                                                         const std::string& client) const {
    if (input.kind != "audio" && input.kind != "video")
        throw CommandError::invalid("kind", "Erlaubt: audio, video.");
    const bool video = input.kind == "video";
    std::string destination, text;
    ExternalPlan::Work work;
    std::vector<std::string> notes;
    if (video) {
        // Settings for the other kind are refused, not ignored, so a client that mixed up the two
        // blocks learns of it before anything is exported.
        if (input.audio)
            throw CommandError::invalid("audio", "Nur bei kind audio.");
        if (!store_.hasVideo())
            throw CommandError(CommandErrorCode::invalidParameter,
                               "Die Session hat kein Video zum Exportieren.",
                               std::vector<CommandIssue>{{"kind", "Kein Video."}});
        // Only an export of the same kind stands in the way of the plan. The run asks again
        // through `ready`, because time passes between planning and confirming.
        if (videoExport(store_).isRunning)
            throw CommandError(CommandErrorCode::busy,
                               "Gerade läuft ein Videoexport. Danach erneut versuchen.");
        // A request without this block is treated like an empty one: every value then comes from
        // the session and the export view.
        auto settings = videoSettings(input.video.value_or(Commands::ExportStart::Video{}));
        destination = bounceDestination(videoExtension(settings));
        text = videoSettingsText(settings);
        work = ExternalPlan::ExportVideo{settings};
        notes.push_back(
            "Programmbild mit Kameraschnitten, Bildkorrekturen und dem Stereo-Master, wie „Video "
            "exportieren“. Einstellungen, die der Auftrag nicht nennt, wie beim Öffnen des Exportdialogs.");
    } else {
        if (input.video)
            throw CommandError::invalid("video", "Nur bei kind video.");
        if (!store_.hasAudio())
            throw CommandError(CommandErrorCode::invalidParameter,
                               "Die Session hat keine Audioclips zum Exportieren.",
                               std::vector<CommandIssue>{{"kind", "Kein Audio."}});
        if (audioExport(store_).isRunning())
            throw CommandError(CommandErrorCode::busy,
                               "Gerade läuft ein Audioexport. Danach erneut versuchen.");
        auto settings = audioSettings(input.audio.value_or(Commands::ExportStart::Audio{}));
        destination = bounceDestination(std::string(AudioFileSupport::fileExtension(settings.format)));
        text = audioSettingsText(settings);
        work = ExternalPlan::ExportAudio{settings};
        notes.push_back("Offline-Mix mit Inserts, Automation und Latenzausgleich, wie „Audio exportieren“. "
                        "Einstellungen, die der Auftrag nicht nennt, wie zuletzt im Exportdialog.");
        // States what the dialog's switch says at planning time, so the user knows before
        // confirming whether the finished file will be checked.
        notes.push_back(
            audioExport(store_).verifyExport()
                ? "Die fertige Datei wird erneut decodiert und geprüft; ihr Bericht kommt in die "
                  "Exportkontrolle der Session."
                : "Die Exportkontrolle ist im Exportdialog ausgeschaltet: keine Prüfung der fertigen Datei.");
    }
    notes.push_back(finalNote);
    const std::string file = lastComponent(destination);
    Commands::PlanChange change;
    change.kind = "export";
    change.description = "„" + file + "“ in „Bounced Files“ · " + text;
    // The same session goes in as the state before and after, and the list of touched tracks is
    // empty: the export writes a file and plans no change to the timeline. That is also why the
    // risk is low.
    const Session session = store_.session();
    auto plan = std::make_shared<ExternalPlan>(
        Commands::ExportStart::id(), video ? "Video exportieren" : "Audio exportieren",
        std::string(video ? "Video" : "Audio") + " exportieren: „" + file + "“ · " + text,
        "Exportiert: " + file, PlanRisk::low, store_.documentID(), store_.sessionRevision(), session, session,
        std::move(work), std::vector<Commands::PlanChange>{change}, std::vector<Commands::PlanTrack>{},
        std::move(notes), now(), client);
    // A rebuild also works out the settings and the free file name anew, so the text fits the
    // session as it is then.
    plan->rebuild = [this, input, client] { return exportPlan(input, client); };
    return plan;
}

// ---- export.start: the runs ----

bool CommandAPIHost::publishProgress(ExternalJob& job, double fraction) {
    // NaN needs its own test because clamp would let it through: its comparisons are false for
    // NaN.
    double f = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    // Without earlier progress, -100 stands in, which no rounded value from 0 to 100 can equal, so
    // the first call publishes even a 0. After that whole percents are compared: 0.123 followed by
    // 0.124 is 12 both times and changes nothing, 0.126 is 13 and is published.
    const double shown = job.progress ? std::round(*job.progress * 100) : -100;
    if (std::round(f * 100) == shown)
        return false;
    job.progress = f;
    return true;
}

std::shared_ptr<QTimer> CommandAPIHost::follow(const std::shared_ptr<ExternalJob>& job,
                                               std::function<double()> fraction) {
    // The caller has to keep the returned pointer, since the polling ends when the timer is
    // destroyed. The timer's connection in turn holds the job, so the job lives at least as long
    // as it is being followed.
    auto timer = std::make_shared<QTimer>();
    timer->setInterval(250);
    auto pass = [this, job, fraction] {
        if (publishProgress(*job, fraction()))
            work_->bump();
    };
    // With anchor_ as the context object, Qt drops the connection when it is destroyed, so the
    // lambda does not run on a host that is gone.
    QObject::connect(timer.get(), &QTimer::timeout, &anchor_, pass);
    // One pass runs at once, so the job shows progress before the first 250 ms are over.
    pass();
    timer->start();
    return timer;
}

namespace {

// Takes the name for this run: the file is created exclusively, so that no other writer's file is
// replaced; a name taken in the meantime moves on to the next number.
std::string reserve(std::string destination) {
    // Looking for a free name and creating the file are two steps, and another program can take
    // the name in between. A failed creation therefore moves on to the next name; the limit keeps
    // this from running forever.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        try {
            Base::FileIO::createExclusive(destination);
            return destination;
        } catch (const std::system_error& error) {
            // Only "already exists" is a reason to try another name. Something like a missing
            // permission would fail again under the next number, so it goes straight to the
            // caller.
            if (error.code().value() != EEXIST)
                throw;
        }
        // The name just refused is passed along as occupied, so the search moves past it even if
        // the file has vanished again in the meantime.
        std::set<std::string> occupied{destination};
        destination = AudioFileSupport::AudioExportSettings::uniqueDestination(destination, occupied);
    }
    throw CommandError(CommandErrorCode::failed, "Kein freier Dateiname in „Bounced Files“.");
}

} // namespace

// What one kind of export brings to the common run.
struct CommandAPIHost::ExportRun {
    // Worked out once when the run is set up, while the functions below are called later, some of
    // them from the timer or after the export has ended. Those that read the display therefore
    // hold the store through a QPointer and return a neutral value once it is gone.
    bool ready = false;          // editing possible, something to export, no export of the kind running
    std::function<void()> check; // throws when the settings cannot be exported now
    std::string fileExtension;
    std::function<JobHandle(const std::string&)> start; // none: the store refused to start
    std::function<double()> fraction;
    std::function<std::optional<std::string>()> error;
    std::function<std::shared_ptr<AutopilotCore::PipelineCancellation>()> cancellation;
    // The summary's tail after the file name, whether the file counts as verified and as checked.
    std::function<std::tuple<std::string, bool, bool>()> verdict;
};

// Prepares, reserves the name, starts, follows and reports. The result goes through `ended`, at
// most once; the one way out without it is a host or store that no longer exists when the export
// finishes.
void CommandAPIHost::runExport(ExportRun how, const std::shared_ptr<ExternalJob>& job, Ended ended) {
    // pause() is asked only when `ready` holds, so a run that is refused anyway does not touch the
    // store. A false from either is reported as busy.
    if (!how.ready || !store_.pause())
        return ended({std::nullopt, CommandError(CommandErrorCode::busy, busyText)});
    std::string destination;
    // Errors of the preparation are delivered through `ended` instead of leaving as exceptions. A
    // CommandError keeps its code, so "no session folder" stays distinguishable; other standard
    // exceptions become `failed` with their text.
    try {
        try {
            how.check();
        } catch (const CommandError&) {
            throw;
        } catch (const std::exception& error) {
            throw CommandError(CommandErrorCode::failed, failureText(error));
        }
        destination = bounceDestination(how.fileExtension);
        std::error_code made;
        // The folder has to exist before a file can be created in it. One that is already there is
        // not an error and leaves `made` unset.
        fs::create_directories(fs::path(destination).parent_path(), made);
        if (made)
            throw CommandError(
                CommandErrorCode::failed,
                "Export fehlgeschlagen: Der Ordner „Bounced Files“ lässt sich nicht anlegen: " +
                    Base::FileIO::errorText(made.value()) + ".");
        // The last step of the preparation, so a failure before it leaves no placeholder behind.
        // From here on each way out that wrote nothing must call dropEmpty.
        destination = reserve(destination);
    } catch (const CommandError& error) {
        return ended({std::nullopt, error});
    } catch (const std::exception& error) {
        return ended({std::nullopt, CommandError(CommandErrorCode::failed, failureText(error))});
    }
    QPointer<StudioStore> store(&store_);
    // Reads the text at the moment of failure, not now. The display's own error comes first;
    // without one, the studio's status line is the best explanation available.
    auto failure = [store, error = how.error] {
        if (!store)
            return std::string("Export fehlgeschlagen.");
        auto text = error();
        return text ? *text : studioStatus(*store).status();
    };
    JobHandle task = how.start(destination);
    // No handle means no finish callback will follow, so the placeholder is removed and the job
    // ended right here.
    if (!task) {
        dropEmpty(destination);
        return ended({std::nullopt, CommandError(CommandErrorCode::failed, failure())});
    }
    // Shared because the stop action and the finish handler both outlive this function and have to
    // see the same flag.
    auto stopped = std::make_shared<bool>(false);
    // Only asks for the stop; the job ends when the task finishes. The token is fetched at that
    // moment, so it is the one the display holds then, and a missing one is skipped.
    job->stopExecution = [stopped, store, cancellation = how.cancellation] {
        *stopped = true;
        if (store)
            if (auto token = cancellation())
                token->cancel();
    };
    auto follower = follow(job, how.fraction);
    // anchor_ belongs to the host, so this pointer turns null together with it. The finish handler
    // tests it before using `this`.
    QPointer<QObject> alive(&anchor_);
    task->onFinished([this, alive, store, follower, stopped, destination, failure, verdict = how.verdict,
                      ended](bool result) {
        // Comes before the tests, so the polling stops even when host or store are gone. Capturing
        // the follower in this handler is what kept the timer alive during the export.
        follower->stop();
        if (!alive || !store)
            return;
        // A stop that came too late does not count: if the task still succeeded, the file is
        // complete and is reported as exported.
        if (*stopped && !result) {
            dropEmpty(destination);
            return ended({std::nullopt, CommandError(CommandErrorCode::cancelled, stoppedText)});
        }
        // A reported success is not enough, because the placeholder exists either way. If the file
        // is still empty, the run counts as failed and the placeholder goes.
        if (!result || !regularFileWithContent(destination)) {
            dropEmpty(destination);
            return ended({std::nullopt, CommandError(CommandErrorCode::failed, failure())});
        }
        const std::string file = lastComponent(destination);
        auto [tail, verified, checked] = verdict();
        const std::string summary = "Exportiert: " + file + tail;
        studioStatus(store_).setStatus("Externe KI: " + summary + ".");
        // The client gets the bare file name, not the path on disk. undoAvailable tells whether an
        // undoable write exists at all, since the export itself adds no undo step.
        Commands::Execution execution;
        execution.summary = summary;
        execution.verified = verified;
        execution.undoAvailable = undoableWrite() != nullptr;
        execution.revision = store_.sessionRevision();
        execution.files = std::vector<std::string>{file};
        ended({execution, std::nullopt, checked});
    });
}

void CommandAPIHost::runAudioExport(const AudioFileSupport::AudioExportSettings& settings,
                                    const std::shared_ptr<ExternalJob>& job, Ended ended) {
    QPointer<StudioStore> store(&store_);
    // Counted before the start, so the verdict can tell a report of this run from older ones: with
    // 3 before and 4 after, the last one is new.
    const std::size_t reportsBefore = store_.session().deliveryReports.size();
    ExportRun how;
    how.ready = store_.canEdit() && store_.hasAudio() && !audioExport(store_).isRunning();
    // Asked again at the start of the run, since the session may have been edited after the plan
    // was made; the settings themselves stay those of the plan.
    how.check = [this, settings] { checkAudioExport(store_, settings); };
    how.fileExtension = std::string(AudioFileSupport::fileExtension(settings.format));
    how.start = [this, settings](const std::string& destination) {
        return startAudioExport(store_, settings, destination, false);
    };
    how.fraction = [store] { return store ? audioExport(*store).fraction() : 0.0; };
    how.error = [store] { return store ? audioExport(*store).error() : std::nullopt; };
    how.cancellation = [store] { return store ? audioExport(*store).cancellation : nullptr; };
    how.verdict = [this, reportsBefore] {
        const auto& reports = store_.session().deliveryReports;
        // No new report means no check took place: the file counts as verified but not as checked,
        // and runExport passes that difference on.
        if (reports.size() <= reportsBefore)
            return std::tuple<std::string, bool, bool>{"", true, false}; // the check is off
        const auto& report = reports.back();
        // The file is there either way; only a check without technical failures vouches for it.
        if (report.technicalFailures() > 0)
            return std::tuple<std::string, bool, bool>{
                " · Exportkontrolle: " + std::to_string(report.technicalFailures()) + " technische(r) Fehler",
                false, false};
        // Open findings are hints for a person and leave the file verified; only technical
        // failures, handled above, take that away. The order matters: a report with both is judged
        // by its failures.
        if (report.openFindings() > 0)
            return std::tuple<std::string, bool, bool>{
                " · Exportkontrolle: " + std::to_string(report.openFindings()) +
                    (report.openFindings() == 1 ? " Hinweis zum Prüfen" : " Hinweise zum Prüfen"),
                true, true};
        return std::tuple<std::string, bool, bool>{" · Exportkontrolle bestanden", true, true};
    };
    runExport(std::move(how), job, std::move(ended));
}

void CommandAPIHost::runVideoExport(const PodcastCore::VideoExportSettings& settings,
                                    const std::shared_ptr<ExternalJob>& job, Ended ended) {
    QPointer<StudioStore> store(&store_);
    ExportRun how;
    how.ready = store_.canEdit() && store_.hasVideo() && !videoExport(store_).isRunning;
    // The duration is read when the run begins, not when the plan was made, so settings that no
    // longer fit a shortened session are refused before a file is created.
    how.check = [this, settings] { (void)settings.bounds(store_.session().duration(), std::nullopt); };
    how.fileExtension = videoExtension(settings);
    how.start = [this, settings](const std::string& destination) {
        return StudioVideoExport::startVideoExport(store_, settings, destination);
    };
    how.fraction = [store] { return store ? videoExport(*store).fraction : 0.0; };
    how.error = [store] { return store ? videoExport(*store).error : std::nullopt; };
    how.cancellation = [store] { return store ? videoExport(*store).cancellation : nullptr; };
    // No delivery check looks at a movie.
    how.verdict = [] { return std::tuple<std::string, bool, bool>{"", true, false}; };
    runExport(std::move(how), job, std::move(ended));
}

// GCC 12 misreads the moved job answer here as uninitialised, as in addPlanRoutes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
void CommandAPIHost::addMediaRoutes(Routes& rows) {
    using namespace Commands;
    // The two listing commands compute their answer at once and return it as JSON. Import and
    // export return a job instead, because they only ask for confirmation here, and they pass the
    // client on so the plan records who requested it.
    rows[VideoListSources::id()] = [](CommandAPIHost& host,
                                      const std::shared_ptr<Request>&) -> std::optional<Ran> {
        return Ran(JSONCoding::valueOf(host.videoSources()));
    };
    rows[MediaList::id()] = [](CommandAPIHost& host,
                               const std::shared_ptr<Request>& r) -> std::optional<Ran> {
        return Ran(JSONCoding::valueOf(host.media(r->prepared->decode<MediaList::Input>())));
    };
    rows[MediaImport::id()] = [](CommandAPIHost& host,
                                 const std::shared_ptr<Request>& r) -> std::optional<Ran> {
        return Ran(host.planImport(r->prepared->decode<MediaImport::Input>(), r->client));
    };
    rows[ExportStart::id()] = [](CommandAPIHost& host,
                                 const std::shared_ptr<Request>& r) -> std::optional<Ran> {
        return Ran(host.planExport(r->prepared->decode<ExportStart::Input>(), r->client));
    };
}
#pragma GCC diagnostic pop

} // namespace KorvelPodcast
