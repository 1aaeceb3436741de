/*
 * Turns each plan into one joined clip on a copy of the session, either by healing the cuts in
 * place or by rendering the lane to a new float file. run takes the plans in order and hands each
 * audio lane that cannot be healed to audioLane, which mixes into the work folder, measures the
 * result and moves it into "Media". Mixing reads the untouched project, while edits gather in the
 * copy. The list of created files is shared between both, so that a failure in any lane can delete
 * what earlier lanes placed.
 */
#include "KorvelPodcast/Media/NativeClipConsolidation.hpp"

#include "AutopilotCore/DSPBridge/FloatAudio.hpp"
#include "AutopilotCore/Mixer/PortableMixer.hpp"
#include "Base/FileIO.hpp"
#include "PodcastCore/Editing/EditGroup.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Storage/WorkFiles.hpp"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace KorvelPodcast::NativeClipConsolidation {

namespace {

using PodcastCore::PodcastError;

std::string join(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

void makeFolder(const std::string& path, bool mayExist) {
    if (::mkdir(path.c_str(), 0755) != 0 && !(mayExist && errno == EEXIST))
        throw Base::FileIO::SystemError(errno, path);
}

void syncFile(const std::string& path) {
    // With O_NOFOLLOW the open fails if the last path component is a symbolic link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        throw Base::FileIO::SystemError(errno, path);
    const int result = ::fsync(fd);
    // Saved before close, which may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (result != 0)
        throw Base::FileIO::SystemError(error, path);
}

// Removes the work folder and whatever is left in it, whatever happens.
void audioLane(const PodcastCore::ClipConsolidationPlan& plan, const PodcastCore::Session& project,
               const std::string& root, const std::string& work, PodcastCore::Session& working,
               std::vector<std::string>& created, const AutopilotCore::PipelineCancellation& cancel,
               const std::function<void(double, const std::string&)>& lane) {
    // std::get throws if the lane holds another kind of track; run checks isAudio() before
    // calling.
    const Base::UUID& id = std::get<Base::UUID>(plan.lane.track);
    const PodcastCore::Track* track = nullptr;
    for (const auto& t : project.tracks)
        if (t.id == id) {
            track = &t;
            break;
        }
    if (track == nullptr)
        throw PodcastError("Audiospur fehlt.");
    lane(0, track->name + " mit Clip-Gain, Fades und Zeitlücken konsolidieren …");
    const std::string render = join(work, Base::UUID::random().text() + ".f32");
    AutopilotCore::PortableMixer::consolidate(plan, project, root, render, cancel);
    PodcastCore::AudioAsset asset;
    {
        // The reader lives only in this block, so it is gone before the file is synced and moved.
        const AutopilotCore::FloatAudio audio(render, static_cast<int>(track->channels));
        // The range is half-open: 48,000 to 144,000 must give exactly 96,000 frames.
        if (audio.frames() != plan.range.upper - plan.range.lower)
            throw PodcastError("Konsolidiertes Audio hat eine unerwartete Länge.");
        lane(0.8, "Wellenform vorbereiten …");
        asset.waveform = peaks(audio.samples(), audio.frames(), audio.channels(), cancel);
        asset.frames = audio.frames();
    }
    if (track->detachedVideoTrackID)
        asset.detachedFromVideo = true;
    asset.id = Base::UUID::random();
    asset.filename = Base::UUID::random().text() + ".f32";
    asset.name = track->name + " · konsolidiert";
    asset.channels = track->channels;

    const std::string media = join(root, "Media");
    makeFolder(media, true);
    const std::string target = join(media, asset.filename);
    // The file is on disk before its name is, and the name before the session can point at it.
    syncFile(render);
    Base::FileIO::renameNoReplace(render, target);
    // Recorded right after the rename, so that run's cleanup also finds the file when the folder
    // sync or replaceAudio throws.
    created.push_back(target);
    Base::FileIO::syncFolder(media);
    PodcastCore::ClipConsolidation::replaceAudio(plan, asset, working);
    lane(1, "Clips konsolidiert.");
}

} // namespace

std::vector<float> peaks(const float* samples, std::int64_t frames, int channels,
                         const AutopilotCore::PipelineCancellation& cancel) {
    std::vector<float> out;
    if (frames <= 0 || channels <= 0)
        return out;
    // Rounded up to keep the count within 2,048: 96,000 frames give a step of 47 and 2,043 peaks,
    // the last over only 26 frames.
    const std::int64_t step = std::max<std::int64_t>(1, (frames + 2047) / 2048);
    out.reserve(static_cast<std::size_t>((frames + step - 1) / step));
    for (std::int64_t start = 0; start < frames; start += step) {
        cancel.check();
        const std::int64_t end = std::min(start + step, frames);
        float peak = 0;
        // Samples are interleaved, so one peak covers all channels: in stereo, frames 47 to 93 are
        // samples 94 to 187.
        for (std::int64_t k = start * channels; k < end * channels; ++k) {
            const float value = samples[k];
            // An infinite peak could not be stored in the session document.
            if (std::isfinite(value))
                peak = std::max(peak, std::fabs(value));
        }
        out.push_back(peak);
    }
    return out;
}

Result run(const PodcastCore::Session& project, const std::string& root,
           const std::vector<PodcastCore::ClipConsolidationPlan>& plans,
           const AutopilotCore::PipelineCancellation& cancel, const Progress& progress) {
    // Locked while the job runs: a sweep (this or another studio's) removes it only after a kill.
    const auto work = PodcastCore::WorkFiles::Held::folder(root, ".zb-consolidate-", 0755);
    Result result{project, {}};
    try {
        const std::size_t count = plans.size();
        for (std::size_t index = 0; index < count; ++index) {
            cancel.check();
            const auto& plan = plans[index];
            // Maps a lane's fraction to the whole job: 0.8 in the second of four plans reports (1
            // + 0.8) / 4 = 0.45. Without plans it is never called, so count is not zero here.
            auto lane = [&](double fraction, const std::string& text) {
                if (progress)
                    progress((static_cast<double>(index) + fraction) / static_cast<double>(count), text);
            };
            // Tried before the lane's kind is checked, so a video lane is refused only when it
            // cannot be healed.
            if (PodcastCore::ClipConsolidation::heal(plan, result.session)) {
                lane(1, "Schnittkanten ohne Neuberechnung zusammengeklebt.");
                continue;
            }
            if (!plan.lane.isAudio())
                throw PodcastError(videoUnavailable);
            audioLane(plan, project, root, work.path(), result.session, result.created, cancel, lane);
        }
        // Last chance to cancel; after the checks below the result is returned.
        cancel.check();
        PodcastCore::EditGroupEdits::checkTransition(project, result.session, false);
        result.session.validate();
    } catch (...) {
        // Removal errors are swallowed so that the rethrow below passes on the original exception,
        // cancellation included, with its type intact.
        for (const std::string& file : result.created)
            Base::FileIO::removeIgnoringErrors(file);
        throw;
    }
    return result;
}

} // namespace KorvelPodcast::NativeClipConsolidation
