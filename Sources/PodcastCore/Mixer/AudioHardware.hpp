#pragma once

// Audio device state, the rates and buffer sizes to offer, and the transactional apply of rate and buffer
// changes for at most two devices. Drivers refuse values, apply them late or move a shared clock, so every
// set is confirmed by reading it back, all devices are verified at the end, and any failure restores the
// previous values in reverse order. The platform lies behind AudioHardwareBackend; the transaction has no
// platform code. `apply` blocks (up to 49 pauses of 0.02 s per confirmation): call it off the main thread.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace PodcastCore {

struct HardwareValueRange {
    double minimum = 0;
    double maximum = 0;

    // False for a non-finite value or bound.
    bool contains(double value) const;

    bool operator==(const HardwareValueRange&) const = default;
};

// The latency parts of one direction of a device, in frames; an absent part was not reported.
struct HardwareLatency {
    double sampleRate = 0;
    std::int64_t bufferFrames = 0;
    std::optional<std::int64_t> deviceFrames;
    std::optional<std::int64_t> safetyFrames;
    std::optional<std::int64_t> streamFrames;

    // Absent unless the rate is finite and positive and every part is present and not negative.
    std::optional<double> milliseconds() const;

    bool operator==(const HardwareLatency&) const = default;
};

struct AudioHardwareSnapshot {
    std::uint32_t id = 0; // 0 never names a device
    std::string uid;
    std::string name;
    double sampleRate = 0;
    std::int64_t bufferFrames = 0;
    std::vector<HardwareValueRange> rates;
    std::optional<HardwareValueRange> bufferRange;
    bool rateSettable = false;
    bool bufferSettable = false;
    std::optional<HardwareLatency> inputLatency;
    std::optional<HardwareLatency> outputLatency;

    // Standard rates some range contains, plus the current rate when it is finite and positive; ascending.
    std::vector<double> rateChoices() const;
    // Standard sizes inside a finite buffer range, plus the current size when it is 1 to 65,536; ascending.
    std::vector<std::int64_t> bufferChoices() const;

    bool operator==(const AudioHardwareSnapshot&) const = default;
};

// One requested change; an absent value stays as it is.
struct AudioHardwareChange {
    std::uint32_t id = 0;
    std::optional<double> rate;
    std::optional<std::int64_t> buffer;
};

// The hardware. A successful set only means the request was accepted. All three may be called from a
// background thread.
class AudioHardwareBackend {
  public:
    virtual ~AudioHardwareBackend() = default;
    virtual AudioHardwareSnapshot snapshot(std::uint32_t device) = 0;
    virtual void setRate(double rate, std::uint32_t device) = 0;
    virtual void setBuffer(std::int64_t frames, std::uint32_t device) = 0;

    // Held by a transaction for its whole run: two transactions on one backend (the settings window and a
    // recording preparation) would otherwise interleave their sets and roll-backs on the same device.
    std::mutex& transactionMutex() { return transactionMutex_; }

  private:
    std::mutex transactionMutex_;
};

namespace AudioHardwareTransaction {

inline constexpr double confirmationPause = 0.02;
inline constexpr int confirmationSnapshots = 50;

// Waits the given number of seconds; the default sleeps the calling thread.
using Pause = std::function<void(double seconds)>;

// Applies the changes as one transaction and returns the devices' snapshots read after the final
// verification, one per change in order. Throws PodcastError (a failing initial snapshot passes through
// unchanged); a failure after the first set is reported with what the roll-back restored.
std::vector<AudioHardwareSnapshot> apply(const std::vector<AudioHardwareChange>& changes,
                                         AudioHardwareBackend& backend, const Pause& pause = {});

} // namespace AudioHardwareTransaction

} // namespace PodcastCore
