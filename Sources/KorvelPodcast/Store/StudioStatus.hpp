#pragma once

// The status line: the one sentence the window shows about what just happened. View state, neither saved
// with the session nor undone. An attachment the store makes right after the timeline's state
// (`studioStatus(store)`); every write announces through the store first (its `aboutToChange()`), assigns
// and emits `statusChanged()`, also when the text is unchanged. Main thread only.

#include <QObject>

#include <functional>
#include <string>

namespace KorvelPodcast {

class StudioStore;

class StudioStatus final : public QObject {
    Q_OBJECT

  public:
    static constexpr const char* initialStatus =
        "Bereit · Audio importieren oder Spuren für die Aufnahme scharf schalten.";

    // `announce` runs before every write (the store's aboutToChange).
    explicit StudioStatus(std::function<void()> announce);
    StudioStatus(const StudioStatus&) = delete;
    StudioStatus& operator=(const StudioStatus&) = delete;

    const std::string& status() const { return status_; }
    void setStatus(std::string value);

  signals:
    void statusChanged();

  private:
    std::function<void()> announce_;
    std::string status_ = initialStatus;
};

// The store's one, attached by the store itself.
StudioStatus& studioStatus(StudioStore& store);
const StudioStatus& studioStatus(const StudioStore& store);

} // namespace KorvelPodcast
