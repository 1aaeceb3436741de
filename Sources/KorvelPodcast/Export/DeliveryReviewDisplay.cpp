/*
 * Plays short excerpts around the findings of a delivery report. start turns the findings into a
 * list of time ranges and creates the player, advance jumps to the first range in the list, and a
 * 50 ms timer calls tick, which drops a range once it has been heard and advances again. When the
 * list is empty, or playback cannot start, stop clears player, timer and list together.
 */
#include "KorvelPodcast/Export/DeliveryReviewDisplay.hpp"

#include "KorvelPodcast/Engine/FilePlayer.hpp"
#include "Platform/Audio/AudioDevices.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace KorvelPodcast {

DeliveryReviewDisplay::DeliveryReviewDisplay() = default;

// The timer goes first because its tick uses the player.
DeliveryReviewDisplay::~DeliveryReviewDisplay() {
    timer.reset();
    player.reset();
}

void DeliveryReviewDisplay::stop() {
    // Called from the timer's own tick too: the timer goes once its signal has returned.
    if (timer) {
        timer->stop();
        timer.release()->deleteLater();
    }
    if (player)
        player->stop();
    player.reset();
    ranges.clear();
    publish(playing_, false);
}

// Adds a second on either side, with at least two seconds in all, cut at the file's end. At 48000
// Hz, frames 480000 to 528000 give 9 to 12 s. Above eight seconds only the first and last four
// remain: 9 to 31 s becomes 9 to 13 and 27 to 31. Without findings the first eight seconds are
// played.
std::vector<std::pair<double, double>>
DeliveryReviewDisplay::auditionRanges(const std::vector<PodcastCore::DeliveryFinding>& findings, double rate,
                                      double duration) {
    std::vector<std::pair<double, double>> out;
    for (const auto& finding : findings) {
        const double start = std::max(0.0, static_cast<double>(finding.start) / rate - 1);
        double end = static_cast<double>(finding.end) / rate + 1;
        if (!(end > start + 2))
            end = start + 2;
        end = std::min(end, duration);
        if (end - start > 8) {
            out.emplace_back(start, std::min(start + 4, end));
            out.emplace_back(std::max(start, end - 4), end);
        } else {
            out.emplace_back(start, end);
        }
    }
    if (out.empty())
        out.emplace_back(0.0, std::min(8.0, duration));
    return out;
}

void DeliveryReviewDisplay::audition(const std::string& file, const PodcastCore::DeliveryReport& report,
                                     const std::vector<PodcastCore::DeliveryFinding>& findings,
                                     std::uint32_t device) {
    change([&] { start(file, report, findings, device); });
}

void DeliveryReviewDisplay::start(const std::string& file, const PodcastCore::DeliveryReport& report,
                                  const std::vector<PodcastCore::DeliveryFinding>& findings,
                                  std::uint32_t device) {
    stop();
    // A report of no valid rate would put the ranges at NaN.
    if (report.sampleRate < 8000 || report.sampleRate > 192000)
        throw PodcastCore::PodcastError("Ungültiges erwartetes Audioformat.");
    // Held locally until the device is accepted, so a throw leaves the display stopped. Device 0
    // means no particular output was chosen.
    auto next = std::make_unique<FilePlayer>(file, engines());
    if (device != 0) {
        const bool available = deviceAvailable ? deviceAvailable(device) : [device] {
            const auto info = Platform::Audio::AudioDevices::info(device);
            return info && info->outputChannels > 0;
        }();
        if (!available)
            throw PodcastCore::PodcastError("Ausgewählter Audioausgang ist nicht verfügbar.");
        next->selectOutputDevice(device);
    }
    ranges = auditionRanges(findings, static_cast<double>(report.sampleRate), next->duration());
    player = std::move(next);
    // Set before advance, which may fail and set it back through stop; the timer is then not
    // created.
    publish(playing_, true);
    advance();
    if (playing_) {
        timer = std::make_unique<QTimer>();
        timer->setInterval(50);
        QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [this] { tick(); });
        timer->start();
    }
}

void DeliveryReviewDisplay::tick() {
    if (ranges.empty() || !player)
        return;
    // The player may also stop by itself at the file's end, before the range's end is reached.
    if (!player->isPlaying() || player->currentTime() >= ranges.front().second) {
        ranges.erase(ranges.begin());
        advance();
    }
}

void DeliveryReviewDisplay::advance() {
    if (ranges.empty() || !player) {
        stop();
        return;
    }
    player->setCurrentTime(ranges.front().first);
    if (!player->play()) {
        // The error is set together with the stop, so both are seen as one change.
        change([&] {
            stop();
            setError("Vorhören konnte nicht gestartet werden.");
        });
    }
}

} // namespace KorvelPodcast
