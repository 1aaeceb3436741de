#pragma once

// Runs a step on the GUI thread and waits for it: plug-in instances and renderers are made and dropped
// there. From the GUI thread itself the step runs at once. The step's exception is rethrown to the caller.

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <exception>
#include <functional>

namespace KorvelPodcast {

inline void onMainThreadAndWait(const std::function<void()>& step) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() == app->thread()) {
        step();
        return;
    }
    std::exception_ptr error;
    QMetaObject::invokeMethod(
        app,
        [&] {
            try {
                step();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error)
        std::rethrow_exception(error);
}

} // namespace KorvelPodcast
