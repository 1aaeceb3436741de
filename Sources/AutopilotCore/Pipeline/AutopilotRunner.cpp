#include "AutopilotCore/Pipeline/AutopilotRunner.hpp"

#include "AutopilotCore/Mixer/PortableMixer.hpp"
#include "AutopilotCore/Stages/ExportStage.hpp"
#include "AutopilotCore/Stages/ImportSyncStage.hpp"
#include "AutopilotCore/Stages/LoudnessStage.hpp"
#include "AutopilotCore/Stages/SpeakerLevelStage.hpp"
#include "AutopilotCore/Stages/TranscriptionStage.hpp"
#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <future>
#include <mutex>
#include <set>
#include <syslog.h>
#include <system_error>
#include <thread>

namespace AutopilotCore {

using namespace PodcastCore;

namespace {

struct WorkFolder {
    std::filesystem::path path;
    ~WorkFolder() {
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

    const std::filesystem::path temporary = root / "AutopilotWork" / Base::UUID::random().text();
    std::filesystem::create_directories(temporary);
    const WorkFolder work{temporary};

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
            const auto file = temporary / (track.id.text() + ".f32");
            inputs.push_back(VoiceInput{track, file, std::make_shared<const FloatAudio>(file, 1)});
        }
        clock.log("voices");
    }

    PipelineContext context(root, temporary, exportDirectory, preset, std::move(inputs), std::move(speech),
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
    try {
        for (const PipelineStage* stage : stages) {
            if (preset.stages.count(stage->kind()) == 0)
                continue;
            cancel->check();
            const StageClock clock;
            StageResult result = stage->run(session, context);
            clock.log(std::string(PodcastCore::title(stage->kind())));
            session = std::move(result.project);
            auto& markers = session.reviewMarkers.mutableItems();
            markers.insert(markers.end(), result.markers.begin(), result.markers.end());
            session.validate();
        }
        cancel->check();
    } catch (...) {
        context.discardMedia();
        throw;
    }
    return session;
}

} // namespace AutopilotCore
