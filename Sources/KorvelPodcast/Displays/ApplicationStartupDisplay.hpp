#pragma once

// The start-up's state: the plug-in scan's progress and message, its failure, and whether the first
// session is ready. Every setter emits changed(), also for an equal value. Main thread only.

#include <QObject>

#include <optional>
#include <string>

namespace KorvelPodcast {

class StudioStore;

class ApplicationStartupDisplay final : public QObject {
    Q_OBJECT

  public:
    bool finished() const { return finished_; }
    bool sessionReady() const { return sessionReady_; }
    // The start-up plug-in scan runs; editing is refused meanwhile.
    bool isRunning() const { return isRunning_; }
    double progress() const { return progress_; }
    const std::string& message() const { return message_; }
    const std::optional<std::string>& error() const { return error_; }

    void setFinished(bool on);
    void setSessionReady(bool on);
    void setIsRunning(bool on);
    void setProgress(double fraction);
    void setMessage(std::string text);
    void setError(std::optional<std::string> text);

    // Bookkeeping, not announced: the start-up work was started and has not failed; the document to open
    // once start-up has finished (the latest wins).
    bool didBegin = false;
    std::optional<std::string> pendingProject;

  signals:
    void changed();

  private:
    bool finished_ = false;
    bool sessionReady_ = false;
    bool isRunning_ = false;
    double progress_ = 0;
    std::string message_ = "Komponenten laden …";
    std::optional<std::string> error_;
};

// The store's one, attached by the store itself.
ApplicationStartupDisplay& startup(StudioStore& store);
const ApplicationStartupDisplay& startup(const StudioStore& store);

} // namespace KorvelPodcast
