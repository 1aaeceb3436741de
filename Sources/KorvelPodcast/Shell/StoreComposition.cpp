#include "KorvelPodcast/Shell/StoreComposition.hpp"

#include "CommandIPC/CommandIPC.hpp"
#include "KorvelPodcast/Assistant/AssistantExecution.hpp"
#include "KorvelPodcast/CommandHost/CommandAPIHost.hpp"
#include "KorvelPodcast/Console/PluginEditorWindow.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "KorvelPodcast/Displays/Prompts.hpp"
#include "KorvelPodcast/Editing/TextFocus.hpp"
#include "KorvelPodcast/Export/StudioOfflineMixer.hpp"
#include "KorvelPodcast/ExternalAccess/AIIntegrationSettings.hpp"
#include "KorvelPodcast/ExternalAccess/ExternalAccess.hpp"
#include "KorvelPodcast/ExternalAccess/InAppAI.hpp"
#include "KorvelPodcast/Lifecycle/StartupWindows.hpp"
#include "KorvelPodcast/Settings/StudioSettingsWindow.hpp"
#include "KorvelPodcast/Store/EditingDialogs.hpp"
#include "KorvelPodcast/Store/StoreEnvironment.hpp"
#include "KorvelPodcast/Store/StoreServices.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Voice/AssistantSpeechViews.hpp"
#include "Platform/Settings/SettingsStore.hpp"

#include <QGroupBox>
#include <QVBoxLayout>

#include <utility>

namespace KorvelPodcast {

namespace {

// The AI page with the assistant's voice output below it, until the assistant's own settings section is
// there.
QWidget* aiAndSpeechPage(StudioStore& store) {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new AIIntegrationSettings(store));
    auto* group = new QGroupBox(QStringLiteral("Sprachausgabe des Assistenten"), page);
    group->setObjectName(QStringLiteral("assistantSpeechGroup"));
    auto* inside = new QVBoxLayout(group);
    AssistantSpeechHooks hooks;
    hooks.assistantEnabled = [&store] { return store.assistant().enabled(); };
    hooks.probe = [&store](const std::string& text) {
        speakAssistant(store, text, AssistantSpeechKind::reply, false, true);
    };
    hooks.ended = [&store] { narrelleEnded(store, true); };
    hooks.productionOutput = store.outputDevice();
    inside->addWidget(new AssistantSpeechSettings(store.assistant().speech, std::move(hooks), group));
    column->addWidget(group);
    column->addStretch();
    return page;
}

} // namespace

void composeStoreEnvironment(StoreEnvironment& environment) {
    installPluginWindows();
    if (!environment.prompts)
        environment.prompts = makeWidgetPrompts();
    if (!environment.editingDialogs)
        environment.editingDialogs = makeWidgetEditingDialogs();
    if (!environment.resignTextFocus)
        environment.resignTextFocus = [] { Editing::resignTextFocus(); };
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
            return std::make_shared<VideoPreviewWindow>(&store);
        };
    if (!environment.settingsWindow)
        environment.settingsWindow = [](StudioStore& store) {
            auto window = std::make_shared<StudioSettingsWindow>(&store);
            window->aiPage = [](StudioStore& s) -> QWidget* { return aiAndSpeechPage(s); };
            return window;
        };
    if (!environment.autopilotMixer)
        environment.autopilotMixer = [] { return std::make_shared<StudioOfflineMixer>(); };
}

StoreEnvironment composedStoreEnvironment(StoreEnvironment environment) {
    composeStoreEnvironment(environment);
    return environment;
}

} // namespace KorvelPodcast
