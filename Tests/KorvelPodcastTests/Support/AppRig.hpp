#pragma once

// The rig of the app tests: a temporary HOME per test with its XDG folders and temporary folder inside
// (so the real INI settings file and the work folders land there), the main queue drained to idle under a
// deadline, a worker pool, and clocks the test moves. The scripted prompts are in ScriptedPrompts.hpp.

#include "KorvelPodcast/Store/UndoHistory.hpp"
#include "Support/TempFolder.hpp"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace AppTest {

// Sets HOME, XDG_DATA_HOME, XDG_CONFIG_HOME (with user-dirs.dirs), XDG_CACHE_HOME, XDG_RUNTIME_DIR and
// TMPDIR inside one temporary folder; the old values come back when it ends.
class TemporaryHome {
  public:
    TemporaryHome() : folder_("app-home") {
        home = folder_.path;
        for (const char* sub :
             {"/.local", "/.local/share", "/.config", "/.cache", "/run", "/tmp", "/Dokumente"})
            ::mkdir((home + sub).c_str(), 0700);
        TestSupport::writeFile(home + "/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
        set("HOME", home);
        set("XDG_DATA_HOME", home + "/.local/share");
        set("XDG_CONFIG_HOME", home + "/.config");
        set("XDG_CACHE_HOME", home + "/.cache");
        set("XDG_RUNTIME_DIR", home + "/run");
        set("TMPDIR", home + "/tmp");
    }
    ~TemporaryHome() {
        for (auto& [name, value] : saved_)
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
    }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    std::string dataHome() const { return home + "/.local/share"; }
    std::string workFolders() const { return dataHome() + "/Korvel Brenhal Studio/Work"; }
    std::string iniFile() const { return home + "/.config/Korvel Brenhal/Brisolette Pro.ini"; }
    std::string tmp() const { return home + "/tmp"; }

    void set(const std::string& name, const std::string& value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        ::setenv(name.c_str(), value.c_str(), 1);
    }

    std::string home;

  private:
    TestSupport::TempFolder folder_;
    std::map<std::string, std::optional<std::string>> saved_;
};

// Runs the main queue until nothing is left to do now, or until the deadline; false at the deadline.
inline bool drainMainQueue(std::chrono::milliseconds deadline = std::chrono::milliseconds(2000)) {
    auto end = std::chrono::steady_clock::now() + deadline;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::sendPostedEvents();
        if (!dispatcher->processEvents(QEventLoop::AllEvents))
            return true;
    }
    return false;
}

// Runs the main queue until the condition holds; false when the deadline came first.
inline bool runUntil(const std::function<bool()>& condition,
                     std::chrono::milliseconds deadline = std::chrono::milliseconds(5000)) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A steady clock the test moves.
struct ManualClock {
    KorvelPodcast::UndoHistory::TimePoint now{std::chrono::hours(1000)};
    void advance(double seconds) {
        now += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(seconds));
    }
    std::function<KorvelPodcast::UndoHistory::TimePoint()> function() {
        return [this] { return now; };
    }
};

// Worker threads for jobs started by a test; waits for them when it ends.
struct WorkerPool {
    QThreadPool pool;
    WorkerPool() { pool.setMaxThreadCount(2); }
    ~WorkerPool() { pool.waitForDone(); }
};

} // namespace AppTest
