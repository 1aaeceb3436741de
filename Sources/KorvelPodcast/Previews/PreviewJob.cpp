/*
 * Carries progress from worker threads to the GUI thread at a limited rate, and checks that a
 * session has not moved while a worker ran. Reports meet in a small shared state under a mutex:
 * the first one posts a delivery, later ones only replace the value until that delivery picks it
 * up.
 */
#include "KorvelPodcast/Previews/PreviewJob.hpp"

#include "KorvelPodcast/Store/StudioStore.hpp"
#include "PodcastCore/Assistant/AssistantTypes.hpp"

#include <QMetaObject>
#include <QTimer>

#include <chrono>
#include <mutex>
#include <optional>

namespace KorvelPodcast::PreviewJob {

namespace {

using Clock = std::chrono::steady_clock;
// Integer division gives 16666 microseconds.
constexpr auto spacing = std::chrono::microseconds(1'000'000 / 60);

// Shared by the worker's callback and the queued delivery, which keep it alive through a
// shared_ptr. While posted is true, exactly one delivery is responsible for latest.
struct Coalescer {
    std::mutex lock;
    std::optional<double> latest;
    bool posted = false;
    Clock::time_point last{};
};

} // namespace

std::function<void(double)> coalescedProgress(QPointer<QObject> context, std::function<void(double)> apply) {
    auto state = std::make_shared<Coalescer>();
    return [state, context, apply](double value) {
        Clock::duration wait{};
        {
            std::lock_guard hold(state->lock);
            state->latest = value;
            if (state->posted)
                return; // the pending post takes the newest value
            state->posted = true;
            const auto due = state->last + spacing;
            const auto now = Clock::now();
            wait = due > now ? due - now : Clock::duration{};
        }
        QObject* target = context.data();
        if (target == nullptr)
            return;
        // Rounded up so a delivery never comes early: 5 ms after the last one, 11.666 ms remain
        // and the timer gets 12.
        const int milliseconds = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
        // Queued, so the timer is started on the context's thread, whose event loop it needs.
        QMetaObject::invokeMethod(
            target,
            [state, context, apply, milliseconds] {
                auto deliver = [state, context, apply] {
                    std::optional<double> value;
                    {
                        // The value is taken and posted cleared in one locked step, so a report
                        // arriving now posts anew and is not lost. The lock is gone before apply
                        // runs, which may therefore take long or report again without a deadlock.
                        std::lock_guard hold(state->lock);
                        value = state->latest;
                        state->latest.reset();
                        state->posted = false;
                        state->last = Clock::now();
                    }
                    if (value && context)
                        apply(*value);
                };
                if (milliseconds <= 0)
                    deliver();
                else
                    QTimer::singleShot(milliseconds, context.data(), deliver);
            },
            Qt::QueuedConnection);
    };
}

void ensureUnchanged(const StudioStore& store, const PodcastCore::Session& snapshot,
                     const std::string& text) {
    if (!(store.session() == snapshot))
        throw PodcastCore::AssistantError(PodcastCore::AssistantError::Kind::failed, text);
}

} // namespace KorvelPodcast::PreviewJob
