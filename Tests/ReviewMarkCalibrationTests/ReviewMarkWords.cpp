// The words the autopilot's transcription stage keeps for each microphone, with the on-device engine and a
// chosen whisper model, as calibrate.py scores them against the script: one line a word (track, start and end
// sample, calibrated confidence, 1 when it lies over room tone alone, text), tab-separated.
// Usage: review-mark-words LOCALE WHISPER_MODEL OUT.tsv TRACK.f32 [TRACK.f32 ...]
// (48 kHz mono float32 files of one length, one per microphone, in the order of the tracks).

#include "AutopilotCore/Stages/TranscriptionStage.hpp"
#include "AutopilotCoreTests/MediaFixture.hpp"
#include "Platform/Speech/LocalSpeechEngine.hpp"
#include "PodcastCore/Review/ReviewMarker.hpp"

#include <fstream>
#include <iostream>
#include <set>

int main(int argc, char** argv) {
    if (argc < 5) {
        std::cerr << "usage: review-mark-words LOCALE WHISPER_MODEL OUT.tsv TRACK.f32 [TRACK.f32 ...]\n";
        return 2;
    }
    using namespace AutopilotCore;
    try {
        AutopilotFixture::SessionFolder studio;
        PodcastCore::ShowPreset preset;
        preset.locale = argv[1];
        // Marks from the confidence are left out here: only the room-tone ones come from the stage.
        preset.lowWordConfidence = 0;
        std::vector<VoiceInput> inputs;
        for (int k = 4; k < argc; ++k) {
            const auto samples = AutopilotFixture::readFloats(argv[k]);
            const auto n = static_cast<std::uint8_t>(k - 3);
            const Base::UUID asset = studio.addAsset(n, samples, 1);
            auto& track = studio.addTrack(n, 1);
            track.clips.mutableItems().push_back(
                AutopilotFixture::SessionFolder::clip(n, asset, 0, 0, static_cast<std::int64_t>(samples.size())));
        }
        for (int k = 4; k < argc; ++k)
            inputs.push_back(VoiceInput{studio.session.tracks.items()[static_cast<std::size_t>(k - 4)], argv[k],
                                        std::make_shared<const FloatAudio>(argv[k], 1)});
        studio.session.autopilot = PodcastCore::AutopilotRun::make(preset, {}, {});

        // The engine the studio makes for the locale once the model is the chosen one.
        auto options = Platform::LocalSpeechEngine::optionsFor(preset.locale);
        options.whisperModel = argv[2];
        options.recognizer = Platform::LocalSpeechEngine::Recognizer::whisper;
        options.deadline = 900;
        auto engine = std::make_shared<Platform::LocalSpeechEngine>(options);
        auto cancel = std::make_shared<PipelineCancellation>();
        PipelineContext context(studio.root, studio.root / "work", studio.root / "Export", preset, inputs, engine,
                                nullptr, cancel, false, [](const PipelineProgress&) {});
        const auto result = TranscriptionStage().run(studio.session, context);

        std::set<std::tuple<Base::UUID, std::int64_t, std::int64_t>> guessed;
        bool failed = false;
        for (const auto& m : result.markers) {
            if (m.reason == PodcastCore::ReviewReason::unavailableTranscription)
                std::cerr << "review-mark-words: " << m.message << "\n";
            // A window the recogniser failed on (a helper killed for memory) leaves words out: not a measurement.
            failed = failed || m.message.rfind("Transkript fehlt", 0) == 0;
            if (m.reason == PodcastCore::ReviewReason::lowWordConfidence && m.trackID)
                guessed.insert({*m.trackID, m.start, m.end});
        }
        std::ofstream out(argv[3]);
        for (std::size_t t = 0; t < inputs.size(); ++t) {
            const auto& id = inputs[t].track.id;
            for (const auto& transcript : result.project.transcripts)
                if (transcript.trackID == id)
                    for (const auto& w : transcript.words)
                        out << t << "\t" << w.start << "\t" << w.end << "\t" << w.confidence << "\t"
                            << (guessed.count({id, w.start, w.end}) ? 1 : 0) << "\t" << w.text << "\n";
        }
        if (failed)
            return 3;
    } catch (const std::exception& e) {
        std::cerr << "review-mark-words: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
