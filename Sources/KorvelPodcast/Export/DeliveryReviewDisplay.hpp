#pragma once

// The delivery review sheet's state and the audition of a report's findings in the delivered file. Main
// thread only.
//
// Read through deliveryDisplay(store), attached by attachDeliveryReview on the store's playback engines; play and
// record stop its audition first.

#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "KorvelPodcast/Widgets/PublishedDisplay.hpp"
#include "PodcastCore/Review/DeliveryReport.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QTimer;
namespace Platform::Audio {
class AudioEngine;
}

namespace KorvelPodcast {

class FilePlayer;

class DeliveryReviewDisplay final : public PublishedDisplay {
  public:
    DeliveryReviewDisplay();
    ~DeliveryReviewDisplay() override;
    DeliveryReviewDisplay(const DeliveryReviewDisplay&) = delete;
    DeliveryReviewDisplay& operator=(const DeliveryReviewDisplay&) = delete;

    // Published: each setter emits changed() when the value differs; `playing` follows the audition.
    bool isPresented() const { return isPresented_; }
    const std::string& message() const { return message_; }
    const std::optional<std::string>& error() const { return error_; }
    bool playing() const { return playing_; }
    void setIsPresented(bool value) { publish(isPresented_, value); }
    void setMessage(std::string value) { publish(message_, std::move(value)); }
    void setError(std::optional<std::string> value) { publish(error_, std::move(value)); }

    // Not published: the running file check's token; none while idle.
    std::shared_ptr<AutopilotCore::PipelineCancellation> cancellation;

    // The engine an audition plays on (the store's playback engines).
    std::function<std::unique_ptr<Platform::Audio::AudioEngine>()> engines;
    // Whether an output device other than 0 can be played on; PortAudio's devices unless a test says.
    std::function<bool(std::uint32_t)> deviceAvailable;

    std::unique_ptr<FilePlayer> player;
    std::unique_ptr<QTimer> timer;
    // (start, end) in seconds of the delivered file, still to play.
    std::vector<std::pair<double, double>> ranges;

    // Ends any audition; safe at any time.
    void stop();
    // Throws the player's text or "Ausgewählter Audioausgang ist nicht verfügbar.".
    void audition(const std::string& file, const PodcastCore::DeliveryReport& report,
                  const std::vector<PodcastCore::DeliveryFinding>& findings, std::uint32_t device);
    // The ranges a finding list plays, in order (an empty list: the first 8 s).
    static std::vector<std::pair<double, double>>
    auditionRanges(const std::vector<PodcastCore::DeliveryFinding>& findings, double rate, double duration);
    // One poll of the player (the 50-ms timer's).
    void tick();

  private:
    void start(const std::string& file, const PodcastCore::DeliveryReport& report,
               const std::vector<PodcastCore::DeliveryFinding>& findings, std::uint32_t device);
    void advance();

    bool isPresented_ = false;
    std::string message_;
    std::optional<std::string> error_;
    bool playing_ = false;
};

class StudioStore;

// The store's one, attached by attachDeliveryReview on the store's playback engines (play and record end
// its audition first).
DeliveryReviewDisplay& deliveryDisplay(StudioStore& store);
void attachDeliveryReview(StudioStore& store);

} // namespace KorvelPodcast
