// Brisolette Pro: one store, one shell, the first session behind the start-up scan.

#include "Base/HomeEnvironment.hpp"
#include "KorvelPodcast/Engine/InputMonitoring.hpp"
#ifdef BRISOLETTE_PROVIDER_TEST_ENDPOINT
#include "KorvelPodcast/ExternalAccess/InAppAI.hpp"
#endif
#include "KorvelPodcast/Shell/FontWarmUp.hpp"
#include "KorvelPodcast/Shell/StoreComposition.hpp"
#include "KorvelPodcast/Shell/StudioApplication.hpp"
#include "KorvelPodcast/Shell/StudioStyle.hpp"
#include "KorvelPodcast/Store/MainTask.hpp"
#include "KorvelPodcast/Store/StoreEnvironment.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Timeline/AssetWaveformView.hpp"
#include "KorvelPodcast/Widgets/StudioColors.hpp"
#include "Platform/Audio/AudioEngine.hpp"
#include "Platform/Audio/HardwareSettingsBackend.hpp"
#include "Platform/Audio/NullAudioDevice.hpp"
#include "PodcastCore/Mixer/AudioHardware.hpp"

#include <QApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QThreadPool>
#include <QTimer>
#include <QTranslator>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace {

// BRISOLETTE_AUDIO=null: one device of two inputs and two outputs at 48 kHz; its rate (44.1, 48 or 96 kHz)
// and buffer are set and confirmed like a real interface's, for the next stream.
class NullDeviceList final : public KorvelPodcast::AudioDeviceList {
  public:
    std::vector<KorvelPodcast::AudioDevice> all() const override { return {{1, "Null-Gerät", 2, 2}}; }
    std::uint32_t defaultInput() const override { return 1; }
    std::uint32_t defaultOutput() const override { return 1; }
    std::string uid(std::uint32_t device) const override { return device == 1 ? "null" : ""; }
};

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // Before Qt and every reader of the folders (and the helpers that inherit them).
    Base::settleHomeEnvironment();
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    KorvelPodcast::FontWarmUp fonts;
    QApplication app(argc, argv);
    const KorvelPodcast::FontWarmUp::ListFonts fontList(fonts);
    // Qt's own dialogs and buttons in German, like the rest of the app.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"),
                     QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);
    QApplication::setApplicationName(QStringLiteral("BrisolettePro"));
    QApplication::setDesktopFileName(QStringLiteral("brisolette-pro"));
    // The loading window closing before the next window shows must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setStyle(new KorvelPodcast::StudioStyle);
    QApplication::setPalette(KorvelPodcast::StudioColors::darkPalette());

    KorvelPodcast::StoreEnvironment environment;
    // BRISOLETTE_AUDIO=null: no sound hardware is opened (headless runs, the window checks).
    const char* audio = std::getenv("BRISOLETTE_AUDIO");
    if (audio != nullptr && std::strcmp(audio, "null") == 0) {
        environment.devices = std::make_shared<NullDeviceList>();
        // The recorder takes the same silent null input as the idle input monitor.
        environment.recorder.devices = KorvelPodcast::nullMonitorDevices();
        environment.playbackEngines = [] {
            Platform::Audio::NullDeviceSettings settings;
            settings.ownThread = true;
            return std::make_unique<Platform::Audio::NullAudioDevice>(settings);
        };
    }

#ifdef BRISOLETTE_PROVIDER_TEST_ENDPOINT
    // The window checks' build only: both providers are served by a local stand-in with its own CA.
    const char* baseURL = std::getenv("BRISOLETTE_PROVIDER_BASE_URL");
    const char* caFile = std::getenv("BRISOLETTE_PROVIDER_CA_FILE");
    if (baseURL != nullptr && caFile != nullptr) {
        AIProviders::CurlProviderTransport::TestEndpoint endpoint{baseURL, caFile};
        environment.inAppAI = [endpoint](KorvelPodcast::StudioStore& store) {
            KorvelPodcast::InAppAIService::Transports transports;
            for (AIProviders::ProviderKind kind : AIProviders::allProviderKinds)
                transports[kind] = std::make_shared<AIProviders::CurlProviderTransport>(
                    AIProviders::timeout(kind), endpoint);
            return std::make_shared<KorvelPodcast::InAppAIService>(store, store.settingsStore(),
                                                                   KorvelPodcast::InAppAIService::Secrets{},
                                                                   std::move(transports));
        };
    }
#endif

    const bool nullAudio = environment.playbackEngines != nullptr;
    if (nullAudio)
        environment.hardware = std::make_shared<Platform::Audio::LayeredHardwareBackend>(
            std::make_unique<Platform::Audio::NullHardwareLayer>());
    // BRISOLETTE_PLUGIN_PATH=DIR[:DIR…]: the VST3 folders the start-up scan searches instead of the usual
    // ones.
    if (const char* roots = std::getenv("BRISOLETTE_PLUGIN_PATH")) {
        environment.pluginRoots.emplace();
        for (const QString& root : QString::fromLocal8Bit(roots).split(QLatin1Char(':'), Qt::SkipEmptyParts))
            environment.pluginRoots->push_back(root.toStdString());
    }
    std::unique_ptr<KorvelPodcast::StudioStore> store;
    std::unique_ptr<KorvelPodcast::StudioApplication> shell;
    try {
        KorvelPodcast::composeStoreEnvironment(environment);
        store = std::make_unique<KorvelPodcast::StudioStore>(std::move(environment));
        if (nullAudio)
            store->inputMonitor().devices = KorvelPodcast::nullMonitorDevices();
        shell = std::make_unique<KorvelPodcast::StudioApplication>(*store);
    } catch (const std::exception& failure) {
        // Nothing could be opened yet (no home folder for the settings): said, not aborted.
        QMessageBox::critical(nullptr, QStringLiteral("Brisolette Pro"),
                              QStringLiteral("Brisolette Pro kann nicht starten: ") +
                                  QString::fromStdString(failure.what()));
        return 1;
    }
    // A second instance hands its document to the first and ends.
    if (!shell->becomeSingleInstance(arguments))
        return 0;
    shell->installSignalHandlers();
    shell->openDocuments(arguments);
    // The start-up work begins on the first turn of the event loop, not with a window's first showing.
    QTimer::singleShot(0, shell.get(), [&shell] { shell->start(); });
    int status = QApplication::exec();
    // Work still on the pool may wait for a step on this thread (the export's mixer does): it is served
    // until the work has ended, instead of waiting for it in the application's destructor.
    while (!KorvelPodcast::longJobs().waitForDone(20) || !QThreadPool::globalInstance()->waitForDone(20))
        QCoreApplication::processEvents();
    // Waveform reads use the process-wide cache, which goes with the static objects.
    KorvelPodcast::AssetWaveformView::endReads();
    shell.reset();
    store.reset();
    return status;
}
