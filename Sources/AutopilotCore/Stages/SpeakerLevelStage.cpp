#include "AutopilotCore/Stages/SpeakerLevelStage.hpp"

#include "AutopilotCore/Analysis/SpeechTrackIsolation.hpp"

#include "PodcastDSP/SideBySide.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

namespace AutopilotCore {

using namespace PodcastCore;

StageResult SpeakerLevelStage::run(const Session& project, PipelineContext& context) const {
    Session session = project;
    const auto& inputs = context.inputs;
    // A second in which another microphone clearly carries its speaker is that speaker's bleed here: it
    // gives no new gain, so that levelling never lifts the other voice. A voice not mapped by the caller
    // (a run's) is read from its file a window at a time, each thread through windows of its own. A track's
    // bleed is found on all cores: with two or three microphones, one thread a track left most of them idle.
    const auto mics = SpeechTrackIsolation::microphones(session, inputs);
    std::vector<std::shared_ptr<const FloatFile>> files;
    std::vector<double> references;
    for (const auto& input : inputs) {
        if (input.audio) {
            files.push_back(nullptr);
            references.push_back(SpeechTrackIsolation::reference(*input.audio));
            continue;
        }
        files.push_back(std::make_shared<const FloatFile>(input.file, 1));
        FloatWindow blocks(files.back(), 0); // about 2,000 blocks spread over the file: each read alone
        references.push_back(SpeechTrackIsolation::reference(blocks));
    }
    const double n = static_cast<double>(inputs.size());
    // The tracks are analysed side by side; progress, the edits and the first failure come in track order.
    std::vector<std::promise<std::vector<GainPoint>>> found(inputs.size());
    std::vector<std::future<std::vector<GainPoint>>> levels;
    for (auto& promise : found)
        levels.push_back(promise.get_future());
    std::atomic<size_t> taken{0};
    std::atomic<bool> stop{false};
    auto level = [&] {
        for (size_t i = 0; !stop && (i = taken++) < inputs.size();) {
            try {
                // The target before the fader, so that the voice reaches it after.
                ShowPreset preset = context.preset;
                preset.voiceLUFS -= inputs[i].track.volumeDB;
                const auto bleed =
                    SpeechTrackIsolation::bleedSeconds(mics, files, references, i, *context.cancel);
                found[i].set_value(
                    inputs[i].audio ? inputs[i].audio->voiceGain(preset, *context.cancel, bleed)
                                    : FloatAudio::voiceGain(inputs[i].file, preset, *context.cancel, bleed));
            } catch (...) {
                stop = true;
                found[i].set_exception(std::current_exception());
            }
        }
    };
    std::vector<std::thread> threads;
    struct Joined {
        std::vector<std::thread>& threads;
        ~Joined() {
            for (auto& t : threads)
                t.join();
        }
    } joined{threads};
    try {
        for (size_t w = 0; w < std::min<size_t>(inputs.size(), PodcastDSP::usableCores()); ++w)
            threads.emplace_back(level);
    } catch (const std::system_error&) {
        // Fewer threads: the rest is analysed by those there are.
    }
    if (threads.empty())
        level();
    for (size_t i = 0; i < inputs.size(); ++i) {
        context.cancel->check();
        context.update(AutopilotStageKind::leveling, std::min(static_cast<double>(i) / n, 1.0),
                       "Gain-Automation · " + inputs[i].track.name);
        std::vector<GainPoint> points = levels[i].get();
        if (session.autopilot)
            session.autopilot->voiceEdits.push_back(VoiceGainEdit{inputs[i].track.id, std::move(points)});
    }
    if (session.autopilot)
        session.autopilot->completed.insert(AutopilotStageKind::leveling);
    session.rebuildAutopilot();
    context.update(AutopilotStageKind::leveling, 1, "Sprecherpegel angeglichen.");
    return StageResult{session, {}, {}};
}

} // namespace AutopilotCore
