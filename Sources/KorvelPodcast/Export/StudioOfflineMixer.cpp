/*
 * Renders a mix in three steps across two threads. The plug-in bank and render state are built on
 * the GUI thread, the blocking engine call runs on the calling worker, and both objects are
 * released on the GUI thread again. During the call the engine comes back through plain C
 * callbacks, which unpack an opaque pointer to reach the cancellation token, the progress function
 * and the block observer. A zero result is not yet success, as the bank is asked for plug-in
 * errors afterwards.
 */
#include "KorvelPodcast/Export/StudioOfflineMixer.hpp"

#include "AudioCore/AudioCore.h"
#include "Base/FileIO.hpp"
#include "Base/SystemErrorText.hpp"
#include "KorvelPodcast/Engine/PluginBank.hpp"
#include "KorvelPodcast/Engine/RenderState.hpp"
#include "KorvelPodcast/Export/MainThread.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <cmath>
#include <memory>
#include <optional>

namespace KorvelPodcast {

namespace {

using Clock = std::chrono::steady_clock;

// Lives on the worker's stack for the blocking engine call; the engine keeps no pointer to it.
struct OfflineRenderContext {
    // The references point at render's own arguments, which outlast the engine call.
    const AutopilotCore::PipelineCancellation& cancel;
    const StudioOfflineMixer::Progress& progress;
    Clock::time_point started;

    void report(std::int64_t done, std::int64_t total) const {
        if (!progress)
            return;
        double fraction = 0;
        const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
        const std::string text = StudioOfflineMixer::progressText(done, total, elapsed, &fraction);
        progress(fraction, text);
    }
};

std::int32_t checkOfflineCancellation(void* context) {
    if (context == nullptr)
        return 0;
    return ZBCancellationIsCancelled(static_cast<OfflineRenderContext*>(context)->cancel.handle());
}

void reportOfflineProgress(void* context, std::int64_t done, std::int64_t total) {
    if (context != nullptr)
        static_cast<OfflineRenderContext*>(context)->report(done, total);
}

// The observer is the address of render's Written. This callback is registered only when that
// function is set, so an empty std::function is never called.
std::int32_t passWritten(void* observer, const float* samples, std::int64_t frames) {
    return (*static_cast<const StudioOfflineMixer::Written*>(observer))(samples, frames) ? 1 : 0;
}

} // namespace

std::string StudioOfflineMixer::progressText(std::int64_t done, std::int64_t total, double elapsed,
                                             double* fractionOut) {
    // A total of 0 counts as 0 % instead of dividing by zero.
    const double fraction = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 0.0;
    double remaining = 0;
    // Up to half a percent no estimate is made, since dividing by so small a fraction would make
    // it jump. Beyond that the elapsed time is scaled: a quarter done after 10 s gives 0.75 * 10 /
    // 0.25 = 30 s left.
    if (fraction > 0.005) {
        remaining = (1 - fraction) * elapsed / fraction;
        // Written as a negation so that NaN is caught along with negative values, which arise when
        // done exceeds total.
        if (!(remaining >= 0))
            remaining = 0;
    }
    std::string text = "Mischen · " + std::to_string(static_cast<long long>(100 * fraction)) + " % · " +
                       PodcastCore::clock(done) + " / " + PodcastCore::clock(total);
    // The cast truncates, so 1.9 s reads as 1 s; at one second or less the estimate is dropped.
    if (remaining > 1.0)
        text += " · ca. " + std::to_string(static_cast<long long>(remaining)) + " s verbleibend";
    if (fractionOut != nullptr)
        *fractionOut = fraction;
    return text;
}

void StudioOfflineMixer::render(const PodcastCore::Session& project, const std::filesystem::path& root,
                                const std::filesystem::path& to, int channels, std::int64_t minimumFrames,
                                const AutopilotCore::PipelineCancellation& cancel, const Progress& progress,
                                const Written& written) const {
    auto say = [&](double fraction, const std::string& text) {
        if (progress)
            progress(fraction, text);
    };
    // Declared outside the try block so that the success and failure paths can both release them.
    // The state is built on the bank and therefore goes first.
    std::unique_ptr<PluginBank> bank;
    std::unique_ptr<RenderState> state;
    // Instances and the renderer go on the GUI thread, whatever way the render ends.
    auto release = [&] {
        onMainThreadAndWait([&] {
            state.reset();
            bank.reset();
        });
    };
    try {
        // The progress function is called on the GUI thread here and on the worker during the mix,
        // so it has to cope with both.
        onMainThreadAndWait([&] {
            cancel.check();
            say(0, "Plug-ins für Export vorbereiten …");
            bank = std::make_unique<PluginBank>();
            bank->preload(project, &cancel, [&](const std::string& text) { say(0, text); });
            cancel.check();
            say(0, "Audiodaten und Latenzausgleich vorbereiten …");
            state = std::make_unique<RenderState>(project, root, *bank, RenderState::Media::read);
        });

        cancel.check();
        // The clock starts after preparation; otherwise plug-in loading time would inflate the
        // estimate.
        OfflineRenderContext context{cancel, progress, Clock::now()};
        // The tail is added on top of the minimum: 480000 frames with a tail of 48000 request
        // 528000. Without a minimum 0 is passed.
        const std::int64_t requested = minimumFrames > 0 ? minimumFrames + state->tailFrames() : 0;
        // The const_cast only satisfies the C signature; passWritten casts back to const.
        const std::int32_t result = ZBExportFloatWithProgressObserved(
            state->handle(), to.empty() ? nullptr : to.c_str(), static_cast<std::uint32_t>(channels), requested,
            &context, checkOfflineCancellation, reportOfflineProgress,
            written ? const_cast<Written*>(&written) : nullptr, written ? passWritten : nullptr);
        if (result != 0) {
            // Cancellation is checked first, so that a render the user stopped is not reported as
            // a fault. The more specific causes follow, ahead of the general text.
            cancel.check();
            // A media file cut short or gone while the mix read it.
            if (const auto unread = state->unreadMedia())
                throw PodcastCore::PodcastError("Audiodaten von „" + *unread +
                                                "“ konnten nicht gelesen werden. Bitte die Datei prüfen.");
            // A file that could not be written (a full disk, a folder gone) says so; the plug-ins are
            // blamed only where nothing else failed.
            if (const int error = ZBRendererExportFileError(state->handle()); error != 0)
                throw PodcastCore::PodcastError(
                    "Die Mischung konnte nicht geschrieben werden: " + Base::FileIO::errorText(error) + ".");
            throw PodcastCore::PodcastError("Plug-in-Mix konnte nicht gerendert werden.");
        }
        // The engine can finish although a plug-in failed, so the bank has the last word, asked on
        // the GUI thread like its other calls.
        std::optional<std::string> failed;
        onMainThreadAndWait([&] { failed = bank->error(project); });
        if (failed) {
            // A half-processed mix must not stay behind to block a retry on the same path.
            if (!to.empty())
                Base::FileIO::removeIgnoringErrors(to.string());
            throw PodcastCore::PodcastError(*failed);
        }
    } catch (...) {
        release();
        throw;
    }
    release();
}

} // namespace KorvelPodcast
