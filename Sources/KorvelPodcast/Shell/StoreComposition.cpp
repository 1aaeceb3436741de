/*
 * Fills a StoreEnvironment with the app's own factories, so that a store can build its windows,
 * services and displays without naming their classes. Entries that are already set are kept, which
 * lets a caller put in its own before composing. Most entries are lambdas that receive the store
 * when they run; the prompts and editing dialogs are made at once. Two helpers serve the window
 * factories: one packs what the video preview needs from the store into a set of callbacks, the
 * other builds the AI settings page on demand.
 */
#include "KorvelPodcast/Shell/StoreComposition.hpp"

#include "CommandIPC/CommandIPC.hpp"
#include "KorvelPodcast/Assistant/AssistantExecution.hpp"
#include "KorvelPodcast/CommandHost/CommandAPIHost.hpp"
#include "KorvelPodcast/Console/PluginEditorWindow.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "KorvelPodcast/Displays/Prompts.hpp"
#include "KorvelPodcast/Editing/VideoEditing.hpp"
#include "KorvelPodcast/Export/DeliveryReviewDisplay.hpp"
#include "KorvelPodcast/Export/StudioOfflineMixer.hpp"
#include "KorvelPodcast/ExternalAccess/AIIntegrationSettings.hpp"
#include "KorvelPodcast/ExternalAccess/ExternalAccess.hpp"
#include "KorvelPodcast/ExternalAccess/InAppAI.hpp"
#include "KorvelPodcast/Lifecycle/StartupWindows.hpp"
#include "KorvelPodcast/Previews/FillerPreview.hpp"
#include "KorvelPodcast/Production/MediaSyncDisplay.hpp"
#include "KorvelPodcast/Production/MulticamAngles.hpp"
#include "KorvelPodcast/Production/SpeakerFollowDisplay.hpp"
#include "KorvelPodcast/Settings/StudioSettingsWindow.hpp"
#include "KorvelPodcast/Shell/KeyboardBridge.hpp"
#include "KorvelPodcast/Store/EditingDialogs.hpp"
#include "KorvelPodcast/Store/StoreEnvironment.hpp"
#include "KorvelPodcast/Store/StoreServices.hpp"
#include "KorvelPodcast/Store/StudioDevices.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Transcript/TranscriptionDisplay.hpp"
#include "KorvelPodcast/Transcript/WordImportDisplay.hpp"
#include "KorvelPodcast/Video/NativeVideoDisplay.hpp"
#include "KorvelPodcast/Video/VideoPreviewWindow.hpp"
#include "KorvelPodcast/Voice/AssistantSpeechViews.hpp"
#include "KorvelPodcast/Widgets/SheetPresentation.hpp"
#include "KorvelPodcast/Widgets/WindowParts.hpp"
#include "KorvelPodcast/Autopilot/AutopilotDisplay.hpp"
#include "Platform/Settings/SettingsStore.hpp"

#include <QGroupBox>
#include <QVBoxLayout>

#include <utility>

namespace KorvelPodcast {

namespace {

// Builds the callbacks through which the preview window reaches the store. Settings, multicam
// state and display are fetched on each call, not copied here, so the window sees the session as
// it is at that moment.
VideoPreviewWindow::Host videoPreviewHost(StudioStore& store) {
    VideoPreviewWindow::Host host;
    host.store = &store;
    StudioStore* s = &store;
    // The host's calls run only while `store` is alive (the window checks it), and the controller lives
    // inside the store.
    host.display = [s]() -> NativeVideoDisplay& { return video(*s); };
    host.settings = [s]() -> Platform::SettingsStore& { return s->settingsStore(); };
    host.multicam = [s] { return s->session().video.multicam; };
    host.chooseCamera = [s](std::int64_t number) { Editing::chooseCamera(*s, number); };
    host.keyboard = [s](QWidget* window) {
        new KeyboardBridge(*s, window);
        holdsEditorKeys(window);
        // Escape reaches the studio's keys there (it changes the tool), so only Ctrl+W closes.
        WindowParts::closesByKeyboard(window, false);
    };
    host.angles = [s](QWidget* parent) -> QWidget* { return new MulticamAngles(*s, parent); };
    // The receiver is the context object of the connection, so Qt drops it when either the
    // receiver or the store is destroyed, and the caller has nothing to disconnect.
    host.watchSession = [s](QObject* receiver, std::function<void()> call) {
        QObject::connect(s, &StudioStore::sessionChanged, receiver, std::move(call));
    };
    return host;
}

// The AI page with the assistant's voice output below it, until the assistant's own settings section is
// there.
QWidget* aiAndSpeechPage(StudioStore& store) {
    // Made without a parent: whoever asked for the page has to take it over. The two children
    // below get the page as parent through its layout, so they go with it.
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new AIIntegrationSettings(store));
    auto* group = new QGroupBox(QStringLiteral("Sprachausgabe des Assistenten"), page);
    group->setObjectName(QStringLiteral("assistantSpeechGroup"));
    auto* inside = new QVBoxLayout(group);
    AssistantSpeechHooks hooks;
    // The hooks hold the store by reference, so the page must not outlive it. They ask again on
    // every call, so switching the assistant on or off later is seen without building the page
    // anew.
    hooks.assistantEnabled = [&store] { return assistant(store).enabled(); };
    hooks.probe = [&store](const std::string& text) {
        speakAssistant(store, text, AssistantSpeechKind::reply, false, true);
    };
    hooks.ended = [&store] { narrelleEnded(store, true); };
    // Read once while the page is being built, unlike the callbacks above.
    hooks.productionOutput = store.audioDevices().outputDevice();
    inside->addWidget(new AssistantSpeechSettings(assistant(store).speech, std::move(hooks), group));
    column->addWidget(group);
    column->addStretch();
    return page;
}

} // namespace

// Each entry is tested on its own, so a partly filled environment gets just its gaps closed, and a
// second call replaces nothing.
void composeStoreEnvironment(StoreEnvironment& environment) {
    // Runs on every call, whatever the environment already holds.
    installPluginWindows();
    if (!environment.prompts)
        environment.prompts = makeWidgetPrompts();
    if (!environment.editingDialogs)
        environment.editingDialogs = makeWidgetEditingDialogs();
    // Only a factory is stored here. The host is made when the factory is called with a store, so
    // composing needs no store yet.
    if (!environment.commandAPI)
        environment.commandAPI = [](StudioStore& store) { return std::make_shared<CommandAPIHost>(store); };
    if (!environment.externalAccess)
        environment.externalAccess = [](StudioStore& store) {
            return std::make_shared<ExternalAccessService>(store, store.settingsStore(),
                                                           CommandIPC::defaultDirectory());
        };
    if (!environment.startupWindows)
        environment.startupWindows = [](StudioStore& store) {
            return std::make_shared<StartupWindows>(&store);
        };
    if (!environment.inAppAI)
        environment.inAppAI = [](StudioStore& store) { return std::make_shared<InAppAIService>(store); };
    if (!environment.videoPreviewWindow)
        environment.videoPreviewWindow = [](StudioStore& store) {
            return std::make_shared<VideoPreviewWindow>(videoPreviewHost(store));
        };
    if (!environment.settingsWindow)
        environment.settingsWindow = [](StudioStore& store) {
            auto window = std::make_shared<StudioSettingsWindow>(&store);
            // Handed over as a function, so the page is built when the window calls it and not
            // together with the window.
            window->aiPage = [](StudioStore& s) -> QWidget* { return aiAndSpeechPage(s); };
            return window;
        };
    // One entry stands for the whole list: a caller that sets its own attach gets none of the
    // eight calls below and has to attach what it needs itself.
    if (!environment.attach)
        environment.attach = [](StudioStore& store) {
            // The features' displays, in the order of the store's state.
            attachMediaSync(store);
            attachAutopilot(store);
            attachTranscription(store);
            attachWordImport(store);
            attachDeliveryReview(store);
            attachSpeakerFollow(store);
            attachAssistant(store);
            attachEditPreviews(store);
        };
    // The only factory without a store argument; each call gives a new mixer.
    if (!environment.autopilotMixer)
        environment.autopilotMixer = [] { return std::make_shared<StudioOfflineMixer>(); };
}

} // namespace KorvelPodcast
