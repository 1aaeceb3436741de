// The rig itself: the temporary HOME reaches Qt's folders, prompts answer by role, a coroutine job
// resumes on the main thread.

#include "KorvelPodcast/Store/MainTask.hpp"
#include "KorvelPodcastTests/Support/AppRig.hpp"
#include "KorvelPodcastTests/Support/ScriptedPrompts.hpp"

#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace AppTest;
using namespace KorvelPodcast;

// The home is created before the first query and stays in scope for both, so the paths Qt returns
// can be compared with the object's own. The documents folder is expected under its German name,
// "Dokumente", and the generic data folder wherever dataHome() puts it.
TEST(AppRig, TemporaryHomeReachesQtFolders) {
    TemporaryHome home;
    EXPECT_EQ(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString(),
              home.home + "/Dokumente");
    EXPECT_EQ(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString(),
              home.dataHome());
}

TEST(AppRig, PromptsAnswerByRole) {
    ScriptedPrompts prompts;
    // Answers are used up in the order they are queued, one per alert. The role picks the button:
    // reject selects "Abbrechen" at index 1 in the first alert, accept selects "Hinzufügen" at
    // index 0 in the second.
    prompts.answer(ButtonRole::reject, "ignored");
    prompts.answer(ButtonRole::accept, "Kapitel 3");
    Alert withField{"Kapitel hinzufügen",
                    "",
                    {{"Hinzufügen", ButtonRole::accept}, {"Abbrechen", ButtonRole::reject}},
                    AlertTextField{"Kapitel 1", 280, 24}};
    EXPECT_EQ(prompts.alert(withField).button, 1u);
    AlertAnswer second = prompts.alert(withField);
    EXPECT_EQ(second.button, 0u);
    EXPECT_EQ(second.text, "Kapitel 3");
}

namespace {

// Every parameter is a reference that is still written after a suspension, so the caller's
// variables must outlive the whole coroutine, not just the call that starts it.
MainTask job(QThreadPool& pool, Qt::HANDLE& workerThread, Qt::HANDLE& resumedOn, int& result,
             std::string& error) {
    result = co_await onWorker(pool, [&] {
        workerThread = QThread::currentThreadId();
        return 41 + 1;
    });
    try {
        // The exception is thrown on the pool thread but surfaces at the co_await, so an ordinary
        // catch around it receives the message.
        co_await onWorker(pool, [] { throw std::runtime_error("Lesen fehlgeschlagen"); });
    } catch (const std::exception& e) {
        error = e.what();
    }
    // Written last on purpose: the test waits for this handle to become non-null, which then also
    // means that result and error are set.
    resumedOn = QThread::currentThreadId();
}

} // namespace

TEST(AppRig, CoroutineJobResumesOnMainThread) {
    WorkerPool workers;
    Qt::HANDLE worker = nullptr, resumed = nullptr;
    int result = 0;
    std::string error;
    job(workers.pool, worker, resumed, result, error);
    ASSERT_TRUE(runUntil([&] { return resumed != nullptr; }));
    EXPECT_EQ(result, 42);
    EXPECT_EQ(error, "Lesen fehlgeschlagen");
    EXPECT_NE(worker, QThread::currentThreadId());
    EXPECT_EQ(resumed, QThread::currentThreadId());
}
