// The diagnostics sampling of the display tick: at most one sample a second by uptime, never two at once,
// measured on a worker and published on the GUI thread with the CPU load since the previous sample.
//
// A sample is given up after a few seconds by its generation; it runs on the global pool so that a test holding the
// store's workers still samples.

#include "KorvelPodcast/Displays/ProductionDisplay.hpp"
#include "KorvelPodcast/Store/MainTask.hpp"
#include "KorvelPodcast/Store/ProcessDiagnostics.hpp"
#include "KorvelPodcast/Store/StoreEnvironment.hpp"
#include "KorvelPodcast/Store/StudioDevices.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"

#include <QPointer>
#include <QThreadPool>

namespace KorvelPodcast {

namespace {

constexpr double lostAfterSeconds = 5.0;

MainTask takeSample(QPointer<StudioStore> store, std::uint64_t generation, std::string root,
                    std::uint32_t input, std::uint32_t output, std::shared_ptr<AudioDeviceList> devices,
                    std::shared_ptr<PodcastCore::AudioHardwareBackend> backend) {
    // The global pool, not the store's: a test that holds the store's workers still samples.
    auto work = [root = std::move(root), input, output, devices = std::move(devices),
                 backend = std::move(backend)] {
        return ProcessDiagnostics::sample(root, input, output, devices, backend);
    };
    auto awaiter = settledOnWorker(longJobs(), work);
    WorkerOutcome<PodcastCore::DiagnosticSample> taken = co_await awaiter;
    StudioStore* self = store.data();
    if (self == nullptr)
        co_return;
    ProductionDisplay& display = production(*self);
    // A sample given up meanwhile, or one that never measured anything, is dropped.
    if (!display.sampling || display.sampleGeneration != generation)
        co_return;
    if (taken) {
        display.setCPU(taken.value->cpuPercent(display.sample()));
        display.setSample(std::move(*taken.value));
    }
    display.sampling = false;
}

} // namespace

void StudioStore::sampleDiagnostics() {
    ProductionDisplay& display = production(*this);
    const double now = uptimeNow();
    if (display.sampling) {
        // A hung device query must not end the sampling for good.
        if (now - display.samplingSince < lostAfterSeconds)
            return;
        display.sampling = false;
    }
    if (now < display.nextSample)
        return;
    display.nextSample = now + 1.0;
    display.sampling = true;
    display.samplingSince = now;
    takeSample(this, ++display.sampleGeneration, workRoot(), audioDevices_->inputDevice(),
               audioDevices_->outputDevice(), deviceList(), env_->hardware);
}

} // namespace KorvelPodcast
