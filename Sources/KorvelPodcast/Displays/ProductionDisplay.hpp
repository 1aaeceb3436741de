#pragma once

// The production window's state and the app's diagnostic data, one per store for its life: closing the
// window only clears `isPresented`. Every published setter emits changed(), also for an equal value. Main
// thread only.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "PodcastCore/Mixer/Diagnostics.hpp"
#include "PodcastCore/Storage/ProjectVersions.hpp"
#endif

#include <QObject>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace KorvelPodcast {

class StudioStore;

class ProductionDisplay final : public QObject {
    Q_OBJECT

  public:
    using Event = PodcastCore::DiagnosticEvent;
    static constexpr std::size_t eventLimit = 200;

    bool isPresented() const { return isPresented_; }
    void setIsPresented(bool on);
    // 0 versions, 1 edit groups, 2 camera cuts, 3 (and any other value) diagnostics.
    int tab() const { return tab_; }
    void setTab(int tab);
    const std::vector<PodcastCore::ProjectVersionInfo>& versions() const { return versions_; }
    void setVersions(std::vector<PodcastCore::ProjectVersionInfo> versions);
    // The production window's last failure text.
    const std::optional<std::string>& error() const { return error_; }
    void setError(std::optional<std::string> text);
    bool busy() const { return busy_; }
    void setBusy(bool on);
    const std::optional<PodcastCore::DiagnosticSample>& sample() const { return sample_; }
    void setSample(std::optional<PodcastCore::DiagnosticSample> sample);
    // Process CPU load in percent of one core between the last two samples.
    const std::optional<double>& cpu() const { return cpu_; }
    void setCPU(std::optional<double> percent);
    const std::string& notes() const { return notes_; }
    void setNotes(std::string text);

    // Appends a dated diagnostic event, keeping the newest 200. (QObject's event handler stays as it is.)
    using QObject::event;
    void event(const std::string& code);
    const std::deque<Event>& events() const { return events_; }
    std::int64_t captureFailures() const { return captureFailures_; }
    void countCaptureFailure();

    // Not published: a sample is being taken, and the uptime before which none starts. A sample counts
    // only for the generation it started with; one older than five seconds is given up.
    bool sampling = false;
    double nextSample = 0;
    double samplingSince = 0;
    std::uint64_t sampleGeneration = 0;
    // Version list loads and commands still running; `busy` while any runs.
    int versionWork = 0;

  signals:
    void changed();

  private:
    bool isPresented_ = false;
    int tab_ = 0;
    std::vector<PodcastCore::ProjectVersionInfo> versions_;
    std::optional<std::string> error_;
    bool busy_ = false;
    std::optional<PodcastCore::DiagnosticSample> sample_;
    std::optional<double> cpu_;
    std::string notes_;
    std::deque<Event> events_;
    std::int64_t captureFailures_ = 0;
};

// The store's one, attached by the store itself.
ProductionDisplay& production(StudioStore& store);

} // namespace KorvelPodcast
