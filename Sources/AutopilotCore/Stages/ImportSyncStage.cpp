/*
 * Measures how each voice input lies against the first one in offset and clock ratio, then brings
 * the accepted tracks onto one timeline by writing re-timed mono files. One set of threads aligns
 * and hands its results over through futures, a second set resamples, and the session is changed
 * only afterwards on the calling thread. Clip changes go into the run record, which must be back
 * in the session before rebuildAutopilot is called. Without a run record or inputs the project
 * comes back unchanged.
 */
#include "AutopilotCore/Stages/ImportSyncStage.hpp"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>
#include <future>
#include <map>
#include <system_error>
#include <thread>
#include <variant>

namespace AutopilotCore {

using namespace PodcastCore;

StageResult ImportSyncStage::run(const Session& project, PipelineContext& context) const {
    if (!project.autopilot || context.inputs.empty())
        return StageResult{project, {}, {}};
    Session session = project;
    AutopilotRun run = *project.autopilot;
    const auto& inputs = context.inputs;
    const VoiceInput& reference = inputs.front();

    std::map<Base::UUID, Alignment> table;
    // Entered as accepted, so the reference goes through the same placement as the others below
    // and is itself moved when another track leads.
    table[reference.track.id] = Alignment{0, 1, 1, 0, true};
    std::vector<ReviewMarker> markers;
    const double n = static_cast<double>(inputs.size());
    // The tracks are aligned side by side; progress and the first failure come in track order.
    std::vector<std::promise<Alignment>> found(inputs.size());
    std::vector<std::future<Alignment>> alignments;
    for (auto& promise : found)
        alignments.push_back(promise.get_future());
    // Starts at 1 because index 0 is the reference. Its promise is never fulfilled, so its future
    // must not be read.
    std::atomic<size_t> taken{1};
    auto align = [&] {
        for (size_t i = 0; (i = taken++) < inputs.size();) {
            try {
                found[i].set_value(
                    Alignment::estimate(reference.file, inputs[i].file, context.preset, *context.cancel));
            } catch (...) {
                // Kept in the promise, since an exception leaving a thread's function would end
                // the process; get() below throws it on the calling thread.
                found[i].set_exception(std::current_exception());
            }
        }
    };
    std::vector<std::thread> aligners;
    try {
        // Counting from 1, four inputs on eight cores start three threads, one for each track
        // besides the reference. hardware_concurrency may return 0, which starts none.
        for (size_t w = 1; w < std::min<size_t>(inputs.size(), std::thread::hardware_concurrency()); ++w)
            aligners.emplace_back(align);
    } catch (const std::system_error&) {
        // Fewer threads: the rest is aligned by those there are.
    }
    // With no thread to fulfil the promises, get() below would wait forever.
    if (aligners.empty())
        align();
    // Joins on every way out, as check() and get() may throw and destroying a joinable thread ends
    // the process. It is declared after the promises, the counter and the lambda, so it is
    // destroyed first, while the threads may still use them.
    struct Joined {
        std::vector<std::thread>& threads;
        ~Joined() {
            for (auto& t : threads)
                t.join();
        }
    } joined{aligners};
    for (size_t i = 1; i < inputs.size(); ++i) {
        const VoiceInput& input = inputs[i];
        context.cancel->check();
        context.update(AutopilotStageKind::sync, std::min(static_cast<double>(i) / n, 1.0),
                       "Versatz / Drift · " + input.track.name);
        const Alignment alignment = alignments[i].get();
        table[input.track.id] = alignment;
        if (!alignment.accepted) {
            char text[64];
            std::snprintf(text, sizeof text, "%.2f", alignment.confidence);
            markers.push_back(ReviewMarker::make(
                AutopilotStageKind::sync, input.track.id, 0, 0, ReviewReason::uncertainSync,
                "Kein verlässlicher gemeinsamer Sync mit " + input.track.name + " (Konfidenz " + text +
                    "). Spur unverändert."));
        }
    }

    // The reference takes part with 0, so the lead is never negative; a NaN quotient is ignored.
    double lead = 0;
    for (const auto& [id, alignment] : table)
        if (alignment.accepted && alignment.offset / alignment.ratio > lead)
            lead = alignment.offset / alignment.ratio;

    // The resampled files are written side by side; assets and edits are added in track order after.
    struct Resampled {
        const VoiceInput* input;
        double shift;
        double ratio;
        double confidence;
        Base::UUID id;
        std::filesystem::path url;
        std::int64_t frames;
        std::vector<float> waveform;
        bool created = false;
        std::exception_ptr failure;
    };
    // Holds either a finished edit or a file still to be written, so that the edits come out in
    // track order whichever resampling ends first.
    std::vector<std::variant<SyncEdit, Resampled>> order;
    for (const VoiceInput& input : inputs) {
        auto found = table.find(input.track.id);
        if (found == table.end())
            continue;
        const Alignment& alignment = found->second;
        const std::vector<Clip> current = input.track.clips.items();
        if (!alignment.accepted) {
            // A rejected track keeps its clips where they are, even when the accepted ones move by
            // the lead.
            order.emplace_back(SyncEdit{input.track.id, current, 0, 1, alignment.confidence, false, true});
            continue;
        }
        // With a positive ratio this is zero or below, so no accepted track loses its start. If
        // one track has offset 4800 at ratio 1, lead is 4800: that track gets shift 0, the
        // reference -4800.
        const double shift = alignment.offset - lead * alignment.ratio;
        // In place means off by less than half a frame, with a ratio error that adds under two
        // frames an hour: 172,800,000 frames at 48 kHz times 0.00000001 is about 1.7.
        if (std::fabs(shift) < 0.5 && std::fabs(alignment.ratio - 1) < 0.00000001) {
            order.emplace_back(SyncEdit{input.track.id, current, 0, 1, alignment.confidence, true, true});
            continue;
        }
        // A ratio that close to 1 is the measurement's noise, as for a track in place: a track on the
        // reference's clock that has to move is moved by a plain shift.
        const double ratio = std::fabs(alignment.ratio - 1) < 0.00000001 ? 1.0 : alignment.ratio;
        const Base::UUID id = Base::UUID::random();
        const auto frames = static_cast<double>(FloatAudio::framesOf(input.file, 1));
        // 480000 frames with shift -4800 at ratio 1 give 484800; with shift 0 at ratio 1.0001 they
        // give 479953, as a partial last frame is rounded up.
        const double length = std::ceil((frames - shift) / ratio);
        order.emplace_back(Resampled{&input,
                                     shift,
                                     ratio,
                                     alignment.confidence,
                                     id,
                                     context.root / "Media" / (id.text() + ".f32"),
                                     length < 1 ? 1 : static_cast<std::int64_t>(length),
                                     {}});
    }
    // The pointers stay valid only while nothing more is added to order.
    std::vector<Resampled*> work;
    for (auto& entry : order)
        if (auto* r = std::get_if<Resampled>(&entry))
            work.push_back(r);
    std::atomic<size_t> next{0};
    // After a failure no worker takes another file, but those already being written are finished.
    std::atomic<bool> stop{false};
    auto worker = [&] {
        for (size_t i = 0; !stop && (i = next++) < work.size();) {
            Resampled& r = *work[i];
            try {
                FloatAudio::resample(r.input->file, r.url, r.frames, r.shift, r.ratio, *context.cancel);
                // Set before the waveform is read, so that a failure there still gets the finished
                // file listed for deletion.
                r.created = true;
                r.waveform = FloatAudio::waveform(r.url, 1);
            } catch (...) {
                stop = true;
                r.failure = std::current_exception();
            }
        }
    };
    {
        std::vector<std::thread> threads;
        try {
            for (size_t w = 1; w < std::min<size_t>(work.size(), std::thread::hardware_concurrency()); ++w)
                threads.emplace_back(worker);
        } catch (const std::system_error&) {
            // Fewer threads: the rest is done by those there are and by this one.
        }
        worker();
        // The entries are plain data without a lock; only after the joins may this thread read
        // what the workers wrote.
        for (auto& t : threads)
            t.join();
    }
    // Listed only once the engine has created it, so a name clash never deletes someone else's file.
    for (const Resampled* r : work)
        if (r->created)
            context.newMedia.push_back(r->url);
    // Thrown only after the files are listed, or the run could not delete those that other workers
    // had finished.
    for (const Resampled* r : work)
        if (r->failure)
            std::rethrow_exception(r->failure);
    for (auto& entry : order) {
        if (auto* edit = std::get_if<SyncEdit>(&entry)) {
            run.syncEdits.push_back(std::move(*edit));
            continue;
        }
        Resampled& r = std::get<Resampled>(entry);
        const std::string filename = r.id.text() + ".f32";
        const std::string name = r.input->track.name + " · Sync";
        session.assets.mutableItems().push_back(
            AudioAsset::make(r.id, filename, name, r.frames, 1, std::move(r.waveform)));
        // One clip over the whole new file, starting at 0, takes the place of the track's clips,
        // because the shift is already rendered into the audio.
        const Clip clip = Clip::make(Base::UUID::random(), r.id, name, 0, 0, r.frames, 0, 0, 0);
        run.syncEdits.push_back(
            SyncEdit{r.input->track.id, {clip}, r.shift, r.ratio, r.confidence, true, true});
    }

    run.completed.insert(AutopilotStageKind::sync);
    session.autopilot = run;
    session.rebuildAutopilot();
    context.update(AutopilotStageKind::sync, 1, "Sync analysiert · Unsicherheit bleibt zur Prüfung.");
    return StageResult{session, markers, {}};
}

} // namespace AutopilotCore
