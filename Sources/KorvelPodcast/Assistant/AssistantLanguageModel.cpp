// Free-form reading: an order the fixed reader does not understand goes to the on-device language model,
// whose template reply the reader turns into an ordinary plan, question or failure. While the model reads
// the assistant is busy; a reading that was cancelled or replaced is recognised by its id and dropped.
//
// readAssistantFreely takes the model of NarrelleDisplay::model when modelAvailability() says available (else its
// hint) and runs readAssistantOrder within readingLimit on a worker; the result comes back as a queued call counted
// only for the current id, read by AssistantModelReading::read and shown, never started. cancelAssistantReading
// changes the id and sets the cancel flag. The model itself is Platform/Speech/LocalAssistantModel. Without a model
// file the panel's failure shows the hint at once with the way to the speech settings (SpeechModelSettings::show).

#include "KorvelPodcast/Assistant/AssistantExecution.hpp"
#include "KorvelPodcast/CommandHost/StudioContext.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "PodcastCore/Assistant/AssistantModelReading.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <utility>

namespace KorvelPodcast {

using Platform::AssistantModelAvailability;

AssistantModelAvailability NarrelleDisplay::modelAvailability() const {
    if (!modelEnabled_)
        return AssistantModelAvailability::switchedOff;
    if (!model)
        return AssistantModelAvailability::needsSystem;
    return model->availability();
}

std::optional<PodcastCore::AssistantModelReply>
readAssistantOrder(Platform::AssistantLanguageModel& model, const std::string& order,
                   const PodcastCore::AssistantContext& context, std::chrono::milliseconds limit,
                   const std::atomic<bool>& cancelled) {
    try {
        return model.read(order, context, std::chrono::steady_clock::now() + limit, cancelled);
    } catch (const std::exception&) {
        return std::nullopt; // late, failed, cancelled or no reply: the parser's failure stands
    }
}

namespace {

void finishReading(StudioStore& store, const Base::UUID& id,
                   const std::optional<PodcastCore::AssistantModelReply>& reply, const std::string& order,
                   const PodcastCore::AssistantOutcome& fallback) {
    AssistantDisplay& display = assistant(store);
    NarrelleDisplay& voice = display.voice;
    if (!voice.isReading() || voice.readingID != id)
        return;
    voice.readingCancel.reset();
    voice.setIsReading(false);
    display.setRunning(std::nullopt);
    PodcastCore::AssistantOutcome outcome = fallback;
    if (reply)
        if (auto reading = PodcastCore::AssistantModelReading::read(*reply, order, assistantContext(store),
                                                                    assistantCheck(store))) {
            std::string understood;
            for (const auto& command : reading->commands)
                understood += (understood.empty() ? "" : ", ") + command;
            voice.setReading(understood);
            outcome = withRunDetails(store, reading->outcome);
        }
    // Shown and announced, never started at once: the user confirms what the model made of the order.
    display.setOutcome(std::move(outcome));
    refreshAssistantPreviews(store);
    announceAssistantOutcome(store);
}

} // namespace

bool readAssistantFreely(StudioStore& store, std::string_view text,
                         const PodcastCore::AssistantOutcome& fallback) {
    AssistantDisplay& display = assistant(store);
    NarrelleDisplay& voice = display.voice;
    const AssistantModelAvailability availability = voice.modelAvailability();
    if (availability != AssistantModelAvailability::available || !voice.model) {
        voice.setModelHint(Platform::availabilityMessage(
            availability, voice.model ? voice.model->modelFolder() : std::filesystem::path()));
        return false;
    }
    const Base::UUID id = Base::UUID::random();
    const PodcastCore::AssistantContext context = assistantContext(store);
    voice.readingID = id;
    voice.setIsReading(true);
    voice.readingCancel = std::make_shared<std::atomic<bool>>(false);
    display.setRunning("Freie Formulierung wird gelesen …");

    QPointer<StudioStore> guard(&store);
    store.workerPool().start([guard, id, model = voice.model, order = std::string(text), context, fallback,
                              limit = voice.readingLimit, cancelled = voice.readingCancel] {
        auto reply = readAssistantOrder(*model, order, context, limit, *cancelled);
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr)
            return;
        QMetaObject::invokeMethod(
            app,
            [guard, id, reply = std::move(reply), order, fallback] {
                if (!guard.isNull())
                    finishReading(*guard, id, reply, order, fallback);
            },
            Qt::QueuedConnection);
    });
    return true;
}

void cancelAssistantReading(StudioStore& store) {
    AssistantDisplay& display = assistant(store);
    NarrelleDisplay& voice = display.voice;
    if (!voice.isReading())
        return;
    voice.readingID = Base::UUID::random();
    if (voice.readingCancel)
        voice.readingCancel->store(true);
    voice.readingCancel.reset();
    voice.setIsReading(false);
    display.setRunning(std::nullopt);
}

} // namespace KorvelPodcast
