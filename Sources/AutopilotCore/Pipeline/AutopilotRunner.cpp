#include "AutopilotCore/Pipeline/AutopilotRunner.hpp"

#include "AutopilotCore/Mixer/PortableMixer.hpp"
#include "AutopilotCore/Stages/ExportStage.hpp"
#include "AutopilotCore/Stages/ImportSyncStage.hpp"
#include "AutopilotCore/Stages/LoudnessStage.hpp"
#include "AutopilotCore/Stages/SpeakerLevelStage.hpp"
#include "AutopilotCore/Stages/TranscriptionStage.hpp"
#include "Base/FileIO.hpp"
#include "Base/SystemErrorText.hpp"
#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Storage/WorkFiles.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <syslog.h>
#include <system_error>
#include <thread>

namespace AutopilotCore {

using namespace PodcastCore;

namespace {

// Unlinking an hour-long file frees its page cache in the kernel, about a second for a mix; the files are
// removed side by side (one thread each, up to a thread per core), so the run's end waits for the largest.
struct WorkFolder {
    std::filesystem::path path;
    std::vector<std::thread> removing;
    std::set<std::filesystem::path> handed;
    std::vector<std::filesystem::path> rest;
    std::atomic<size_t> next{0};
    bool restStarted = false;

    explicit WorkFolder(std::filesystem::path folder) : path(std::move(folder)) {}
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    // Removes FILES on a thread of its own while the run goes on; the folder waits for it at the end.
    void removeLater(std::vector<std::filesystem::path> files) {
        if (files.empty())
            return;
        try {
            handed.insert(files.begin(), files.end());
            removing.emplace_back([files = std::move(files)] {
                for (const auto& file : files) {
                    std::error_code failed;
                    std::filesystem::remove(file, failed);
                }
            });
        } catch (const std::exception&) {
            // No thread: they go with the rest.
            for (const auto& file : files)
                handed.erase(file);
        }
    }

    // Starts removing every other file of the folder side by side, on up to a thread per core, while the
    // caller goes on (once nothing maps them any more); the folder waits for them at the end.
    void removeRest() {
        if (restStarted)
            return;
        restStarted = true;
        try {
            std::error_code ignored;
            for (std::filesystem::directory_iterator it(path, ignored), end; !ignored && it != end;
                 it.increment(ignored))
                if (it->is_regular_file(ignored) && handed.count(it->path()) == 0)
                    rest.push_back(it->path());
            for (size_t w = 0; w < std::min<size_t>(rest.size(), std::thread::hardware_concurrency()); ++w)
                removing.emplace_back([this] { removeShare(); });
        } catch (const std::exception&) {
            // Fewer threads or no list: the rest is removed below or the plain way.
        }
    }

    void removeShare() {
        for (size_t i; (i = next++) < rest.size();) {
            std::error_code failed;
            std::filesystem::remove(rest[i], failed);
        }
    }

    ~WorkFolder() {
        removeRest();
        removeShare();
        for (auto& t : removing)
            t.join();
        // Whatever is left (a folder, a file a thread could not take) goes the plain way.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

std::vector<Track> selection(const Session& project, const std::vector<Base::UUID>& trackIDs) {
    std::vector<Track> taken;
    for (const auto& id : trackIDs) {
        const auto& tracks = project.tracks;
        const auto found = std::find_if(tracks.begin(), tracks.end(), [&](const Track& t) {
            return t.id == id && t.channels == 1 && !t.clips.empty();
        });
        if (found != tracks.end())
            taken.push_back(*found);
    }
    const std::set<Base::UUID> distinct(trackIDs.begin(), trackIDs.end());
    if (taken.empty() || taken.size() != distinct.size())
        throw PodcastError("Für den Autopilot Mono-Sprachspuren mit Audio auswählen.");
    return taken;
}

// Each stage's wall and CPU time (all threads of the process) in the system log; the run's report has no
// place for them.
class StageClock {
  public:
    StageClock() : wall_(std::chrono::steady_clock::now()), cpu_(processCPU()) {}
    void log(const std::string& name) const {
        static std::once_flag opened;
        std::call_once(opened, [] { ::openlog("com.korvelbrenhal.brisolette", LOG_PID, LOG_USER); });
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count();
        ::syslog(LOG_INFO, "Autopilot: %s %.3f s wall, %.3f s CPU", name.c_str(), wall, processCPU() - cpu_);
    }

  private:
    static double processCPU() {
        timespec t{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    }
    std::chrono::steady_clock::time_point wall_;
    double cpu_;
};

// The session the run hands back points at the media and the exports it wrote, and its working copy or a
// save may follow at once: each file's data, then the names in their folders, on the disk before that.
// Written without a sync, they are synced here once, while the later stages run.
void syncFiles(const std::vector<std::filesystem::path>& files, const char* what) {
    try {
        std::set<std::string> folders;
        for (const auto& file : files) {
            const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0)
                Base::FileIO::throwErrno(errno, "Synchronisieren fehlgeschlagen:", file.string());
            Base::FileIO::FileDescriptor handle(fd, file.string());
            handle.sync();
            folders.insert(file.parent_path().string());
        }
        for (const auto& folder : folders)
            Base::FileIO::syncFolder(folder);
    } catch (const std::system_error& error) {
        throw PodcastError(std::string(what) + " konnten nicht dauerhaft gespeichert werden: " +
                           Base::FileIO::errorText(error.code().value()) + ".");
    }
}

// The files the stages listed since the last call, synced one batch after the other on a thread of their
// own; the run waits for the last batch before it hands back the session.
class DurableFiles {
  public:
    void syncNew(const PipelineContext& context) {
        std::vector<std::filesystem::path> media(
            context.newMedia.begin() + static_cast<std::ptrdiff_t>(media_), context.newMedia.end());
        std::vector<std::filesystem::path> exports(
            context.newExports.begin() + static_cast<std::ptrdiff_t>(exports_), context.newExports.end());
        if (media.empty() && exports.empty())
            return;
        media_ = context.newMedia.size();
        exports_ = context.newExports.size();
        wait();
        auto both = [media = std::move(media), exports = std::move(exports)] {
            if (!media.empty())
                syncFiles(media, "Sync-Dateien");
            if (!exports.empty())
                syncFiles(exports, "Exportdateien");
        };
        try {
            pending_ = std::async(std::launch::async, both);
        } catch (const std::system_error&) {
            both(); // no thread: here and now
        }
    }
    // Rethrows the failure of the last batch.
    void wait() {
        if (pending_.valid())
            pending_.get();
    }
    // For the failure path: the batch is over before its files are removed.
    void settle() {
        if (pending_.valid())
            pending_.wait();
    }

  private:
    std::future<void> pending_;
    std::size_t media_ = 0, exports_ = 0;
};

} // namespace

Session AutopilotRunner::run(const Session& project, const std::vector<Base::UUID>& trackIDs,
                             const std::filesystem::path& root, const std::filesystem::path& exportDirectory,
                             const ShowPreset& preset, std::shared_ptr<TranscriptionEngine> speech,
                             std::shared_ptr<OfflineMixer> mixer,
                             std::shared_ptr<const PipelineCancellation> cancel, bool allowCloud,
                             ProgressCallback progress) {
    project.validate();
    preset.validate();
    cancel->check();
    const std::vector<Track> tracks = selection(project, trackIDs);
    if (speech && speech->usesCloud() && preset.stages.count(AutopilotStageKind::transcription) != 0 &&
        !allowCloud)
        throw PodcastError("Cloud-Engine ist nicht freigegeben.");

    std::filesystem::create_directories(root / "AutopilotWork");
    // Locked while the run lives: a sweep (this or another studio's) removes it only after a kill.
    const auto held = PodcastCore::WorkFiles::Held::folder((root / "AutopilotWork").string(), ".zb-autopilot-");
    const std::filesystem::path temporary = held.path();
    WorkFolder work(temporary);

    // The voices are rendered side by side, each into its own file of the work folder, on at most one
    // thread per core; progress and the first failure are reported in track order.
    std::vector<VoiceInput> inputs;
    {
        const StageClock clock;
        const double n = static_cast<double>(tracks.size());
        std::vector<std::promise<void>> done(tracks.size());
        std::vector<std::future<void>> finished;
        for (auto& promise : done)
            finished.push_back(promise.get_future());
        std::atomic<size_t> next{0};
        std::atomic<bool> stop{false};
        auto worker = [&] {
            for (size_t i = 0; !stop && (i = next++) < tracks.size();) {
                try {
                    const Track& track = tracks[i];
                    PortableMixer::renderVoice(track, project, root, temporary / (track.id.text() + ".f32"),
                                               *cancel);
                    done[i].set_value();
                } catch (...) {
                    stop = true;
                    done[i].set_exception(std::current_exception());
                }
            }
        };
        const size_t width = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, tracks.size());
        struct Pool {
            std::atomic<bool>& stop;
            std::vector<std::thread> threads;
            ~Pool() {
                stop = true;
                for (auto& t : threads)
                    t.join();
            }
        } pool{stop, {}};
        try {
            for (size_t w = 0; w < width; ++w)
                pool.threads.emplace_back(worker);
        } catch (const std::system_error&) {
            if (pool.threads.empty())
                worker(); // no thread to be had: one after the other here
        }
        for (size_t i = 0; i < tracks.size(); ++i) {
            const Track& track = tracks[i];
            cancel->check();
            if (progress)
                progress(PipelineProgress{AutopilotStageKind::sync, static_cast<double>(i) / n,
                                          "Sprachdatei vorbereiten · " + track.name});
            finished[i].get();
        }
        // Mapped after the sync stage, which reads them a window at a time: three voices mapped side by
        // side beside the files it writes would hold their whole memory at once.
        for (const Track& track : tracks)
            inputs.push_back(VoiceInput{track, temporary / (track.id.text() + ".f32"), nullptr});
        clock.log("voices");
    }

    // Released once the stages are done, so that the work folder's files are mapped no more.
    std::optional<PipelineContext> context;
    context.emplace(root, temporary, exportDirectory, preset, std::move(inputs), std::move(speech),
                    std::move(mixer), cancel, allowCloud, std::move(progress));

    Session session = project;
    {
        auto& transcripts = session.transcripts.mutableItems();
        for (auto& transcript : transcripts)
            for (auto& word : transcript.words) {
                const EditRange range = project.transcriptRange(word, transcript.trackID);
                word.start = range.lower;
                word.end = std::max(range.lower + 1, range.upper);
            }
    }
    std::vector<TrackBaseline> baseline;
    std::set<Base::UUID> selected;
    for (const Track& track : tracks) {
        baseline.push_back(TrackBaseline{track.id, track.clips.items(), track.gainAutomation});
        selected.insert(track.id);
    }
    session.autopilot = AutopilotRun::make(preset, std::move(baseline), project.masterAutomation.items());
    {
        auto& markers = session.reviewMarkers.mutableItems();
        markers.erase(
            std::remove_if(markers.begin(), markers.end(),
                           [&](const ReviewMarker& m) { return m.trackID && selected.count(*m.trackID); }),
            markers.end());
    }

    const ImportSyncStage sync;
    const TranscriptionStage transcription;
    const SpeakerLevelStage leveling;
    const LoudnessStage normalization;
    const ExportStage exporting;
    const PipelineStage* const stages[] = {&sync, &transcription, &leveling, &normalization, &exporting};
    DurableFiles durable;
    std::vector<std::filesystem::path> made;
    try {
        for (const PipelineStage* stage : stages) {
            if (preset.stages.count(stage->kind()) == 0)
                continue;
            cancel->check();
            if (stage == &exporting) {
                // The mixes before the kept one and the voices are read no more: their removal need not
                // hold up the end.
                std::set<std::filesystem::path> kept{context->keptMixFile()};
                std::vector<std::filesystem::path> done;
                std::error_code ignored;
                for (std::filesystem::directory_iterator it(temporary, ignored), end; !ignored && it != end;
                     it.increment(ignored))
                    if (it->is_regular_file(ignored) && kept.count(it->path()) == 0)
                        done.push_back(it->path());
                work.removeLater(std::move(done));
            }
            const StageClock clock;
            StageResult result = stage->run(session, *context);
            clock.log(std::string(PodcastCore::title(stage->kind())));
            session = std::move(result.project);
            auto& markers = session.reviewMarkers.mutableItems();
            markers.insert(markers.end(), result.markers.begin(), result.markers.end());
            session.validate();
            durable.syncNew(*context);
        }
        // The work folder is emptied while the last files reach the disk; the run's files stay listed.
        made.insert(made.end(), context->newMedia.begin(), context->newMedia.end());
        made.insert(made.end(), context->newExports.begin(), context->newExports.end());
        context.reset();
        work.removeRest();
        durable.wait();
        cancel->check();
    } catch (...) {
        durable.settle();
        if (context) {
            context->discardMedia();
        } else {
            std::error_code ignored;
            for (const auto& file : made)
                std::filesystem::remove(file, ignored);
        }
        throw;
    }
    return session;
}

} // namespace AutopilotCore
