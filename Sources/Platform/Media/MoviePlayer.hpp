#pragma once

// The stand-in for the other platform's player: one composition item played silently, its time taken from
// a steady-clock anchor, pictures made on a decode thread of its own through a frame renderer and fitted
// into the output size (the surface's pixels), kept in a forward queue of at most half a second and of at
// most `queueByteCap` bytes. Reports come on the decode thread; the owner posts them on. Every member but
// the constructor and destructor may be called from any thread; the status, rate and item flags are read
// without a lock (a display tick reads them every frame).

#include "Platform/Media/Composition.hpp"
#include "Platform/Media/MediaTime.hpp"
#include "Platform/Media/VideoFrame.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Platform::Media {

class MoviePlayer {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    enum class Status { unknown, readyToPlay, failed };

    // The video composition and its compositor drawn at a smaller size (called on the decode thread).
    using Resized =
        std::function<std::pair<VideoComposition, std::shared_ptr<Compositor>>(int width, int height)>;

    // What the player shows: a composition, its video composition and the compositor for custom
    // instructions (one per item: it is not shared with another renderer), up to `end`. With `atSize`, a
    // picture smaller than the canvas is composed at its own size rather than scaled down afterwards.
    struct Item {
        std::shared_ptr<const Composition> composition;
        VideoComposition video;
        std::shared_ptr<Compositor> compositor;
        MediaTime end;
        Resized atSize;
    };

    struct Reports {
        // The item became ready or failed; carries the item's serial.
        std::function<void(std::uint64_t item)> statusChanged;
        // A new picture is current.
        std::function<void()> frameChanged;
    };

    static constexpr double forwardSeconds = 0.5;
    static constexpr std::size_t queueByteCap = 48u << 20;

    explicit MoviePlayer(Reports reports, Clock clock = {});
    ~MoviePlayer();
    MoviePlayer(const MoviePlayer&) = delete;
    MoviePlayer& operator=(const MoviePlayer&) = delete;

    // Installs the item (none empties the player): paused at 0, status unknown until the decode thread has
    // opened it; a seek in flight completes as not finished. Returns the item's serial (0 for none).
    std::uint64_t replaceItem(std::optional<Item> item);
    // A recut: the same composition with another video composition; item, status and position stay.
    void replaceVideoComposition(VideoComposition video, std::shared_ptr<Compositor> compositor,
                                 Resized atSize = {});

    bool hasItem() const { return serial_.load(std::memory_order_acquire) != 0; }
    std::uint64_t itemSerial() const { return serial_.load(std::memory_order_acquire); }
    Status status() const { return static_cast<Status>(status_.load(std::memory_order_acquire)); }
    // The failure of the item, when it failed.
    std::exception_ptr failure() const;

    double rate() const { return rate_.load(std::memory_order_acquire); }
    void pause();
    // Plays at `rate` so that `itemTime` is shown at `hostTime`. At or after the item's end nothing
    // changes: the player stays paused on its last picture.
    void setRate(double rate, MediaTime itemTime, std::chrono::steady_clock::time_point hostTime);
    // The item time now: invalid without an item.
    MediaTime currentTime() const;

    // Shows exactly the picture at t. `completion(finished)` runs on the decode thread once it is the
    // current picture, or on any thread with false when a later seek or another item superseded it.
    void seek(MediaTime t, std::function<void(bool finished)> completion);

    // The pixel size pictures are fitted into; 0 × 0 (a hidden surface) renders nothing.
    void setOutputSize(int width, int height);
    // The current picture (empty when none was made).
    VideoFrame currentFrame() const;

    // The forward queue now and at most since the item was installed, in bytes.
    std::size_t queuedBytes() const;
    std::size_t peakQueuedBytes() const;
    // Pictures the decode thread made for this item (for tests and the benchmark).
    std::uint64_t renderedFrames() const { return rendered_.load(std::memory_order_relaxed); }

  private:
    struct State;
    std::unique_ptr<State> state_;
    std::atomic<std::uint64_t> serial_{0};
    std::atomic<int> status_{0};
    std::atomic<double> rate_{0};
    std::atomic<std::uint64_t> rendered_{0};
};

} // namespace Platform::Media
