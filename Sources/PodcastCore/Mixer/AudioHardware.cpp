/*
 * Reads audio device state through the backend and applies rate and buffer changes to one or two
 * devices so that they either all hold or are rolled back. apply() validates the list, locks the
 * backend, takes the initial snapshots and runs check() on every change before the first set. Each
 * set goes through Transaction, which polls snapshots until the driver shows the requested value.
 * Those initial snapshots are also the roll-back source, so they have to be read under the lock
 * and before anything is written. The snapshot and latency methods are pure calculations on values
 * already read.
 */
#include "PodcastCore/Mixer/AudioHardware.hpp"

#include "PodcastCore/PodcastError.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <set>
#include <thread>

namespace PodcastCore {

namespace {

constexpr double standardRates[] = {44'100, 48'000, 88'200, 96'000, 176'400, 192'000, 352'800, 384'000};
constexpr std::int64_t standardBuffers[] = {32, 64, 128, 256, 512, 1'024, 2'048, 4'096};
constexpr double highestRate = 384'000;
constexpr std::int64_t smallestBuffer = 1;
constexpr std::int64_t largestBuffer = 65'536;
constexpr double rateTolerance = 0.1;

const char* const notConfirmed = "Der Audiotreiber bestätigt den angeforderten Wert nicht.";

// A reading that is not a number never counts as the same rate, so a device reporting NaN is set and
// never confirmed instead of passing every check unnoticed.
bool rateDiffers(double requested, double current) {
    // Requesting 48,000 while the device reads 48,000.05 counts as the same rate and causes no
    // set; a reading of 48,000.2 counts as different.
    return !(std::fabs(requested - current) <= rateTolerance);
}
bool rateConfirmed(double requested, double current) {
    return std::fabs(requested - current) < rateTolerance;
}

bool finiteRange(const HardwareValueRange& range) {
    return std::isfinite(range.minimum) && std::isfinite(range.maximum);
}

// Rethrowing is the way to reach the concrete type behind an exception_ptr. The pointer must not
// be null; both callers pass one captured in a catch block.
std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const PodcastError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unbekannter Fehler.";
    }
}

class Transaction {
  public:
    // Both arguments are kept as references, so backend and pause must outlive this object. In
    // apply() they do, as the Transaction is a local there.
    Transaction(AudioHardwareBackend& backend, const AudioHardwareTransaction::Pause& pause)
        : backend_(backend), pause_(pause) {}

    // Snapshots until one satisfies `confirmed`, at most 50 with a pause between two of them.
    template <class Confirmed> AudioHardwareSnapshot confirm(std::uint32_t device, Confirmed confirmed) {
        // The first reading follows the set at once, without a pause. With 50 readings and 49
        // pauses of 0.02 s, a slow driver gets 0.98 s plus the time of the readings themselves. An
        // exception from snapshot() ends the polling immediately instead of counting as an
        // unconfirmed reading.
        for (int i = 0; i < AudioHardwareTransaction::confirmationSnapshots; ++i) {
            if (i > 0)
                wait();
            AudioHardwareSnapshot s = backend_.snapshot(device);
            if (confirmed(s))
                return s;
        }
        throw PodcastError(notConfirmed);
    }

    // The returned snapshot is the one that confirmed the rate. Callers go on with it, because a
    // driver may change its buffer size along with the rate.
    AudioHardwareSnapshot setRate(double rate, std::uint32_t device) {
        backend_.setRate(rate, device);
        return confirm(device,
                       [&](const AudioHardwareSnapshot& s) { return rateConfirmed(rate, s.sampleRate); });
    }

    AudioHardwareSnapshot setBuffer(std::int64_t frames, std::uint32_t device) {
        backend_.setBuffer(frames, device);
        return confirm(device, [&](const AudioHardwareSnapshot& s) { return s.bufferFrames == frames; });
    }

  private:
    void wait() {
        // An empty std::function tests false here; calling it would throw std::bad_function_call.
        if (pause_)
            pause_(AudioHardwareTransaction::confirmationPause);
        else
            std::this_thread::sleep_for(
                std::chrono::duration<double>(AudioHardwareTransaction::confirmationPause));
    }

    AudioHardwareBackend& backend_;
    const AudioHardwareTransaction::Pause& pause_;
};

// Only reads, so a refusal leaves the hardware untouched. The absolute limits apply even when the
// request equals the current value, whereas settability and the offered ranges matter only for a
// real change. A device with a fixed rate therefore accepts a request for the rate it already has.
void check(const AudioHardwareChange& change, const AudioHardwareSnapshot& initial) {
    if (change.rate) {
        double rate = *change.rate;
        if (!std::isfinite(rate) || rate <= 0 || rate > highestRate)
            throw PodcastError("Ungültige Gerätesamplerate.");
        if (rateDiffers(rate, initial.sampleRate)) {
            bool offered = std::any_of(initial.rates.begin(), initial.rates.end(),
                                       [&](const HardwareValueRange& r) { return r.contains(rate); });
            if (!initial.rateSettable || !offered)
                throw PodcastError("Samplerate wird von " + initial.name + " nicht unterstützt.");
        }
    }
    if (change.buffer) {
        std::int64_t frames = *change.buffer;
        if (frames < smallestBuffer || frames > largestBuffer)
            throw PodcastError("Ungültige Audiopuffergröße.");
        if (frames != initial.bufferFrames) {
            // A device that reports no buffer range, or one with a non-finite bound, offers no new
            // size. The conversion to double is exact, as frames is at most 65,536 here.
            bool offered = initial.bufferRange && finiteRange(*initial.bufferRange) &&
                           initial.bufferRange->contains(static_cast<double>(frames));
            if (!initial.bufferSettable || !offered)
                throw PodcastError("Puffergröße wird von " + initial.name + " nicht unterstützt.");
        }
    }
}

} // namespace

bool HardwareValueRange::contains(double value) const {
    return std::isfinite(value) && std::isfinite(minimum) && std::isfinite(maximum) && minimum <= value &&
           value <= maximum;
}

std::optional<double> HardwareLatency::milliseconds() const {
    if (!std::isfinite(sampleRate) || sampleRate <= 0 || bufferFrames < 0)
        return std::nullopt;
    if (!deviceFrames || !safetyFrames || !streamFrames || *deviceFrames < 0 || *safetyFrames < 0 ||
        *streamFrames < 0)
        return std::nullopt;
    // Summed in double: reported frame counts are not trusted to stay far from the integer range.
    double frames = static_cast<double>(bufferFrames) + static_cast<double>(*deviceFrames) +
                    static_cast<double>(*safetyFrames) + static_cast<double>(*streamFrames);
    // With 512 buffer, 96 device, 32 safety and 32 stream frames at 48,000 Hz, 672 frames give 14
    // ms.
    return frames * 1000.0 / sampleRate;
}

std::vector<double> AudioHardwareSnapshot::rateChoices() const {
    std::vector<double> choices;
    for (double standard : standardRates)
        if (std::any_of(rates.begin(), rates.end(),
                        [&](const HardwareValueRange& r) { return r.contains(standard); }))
            choices.push_back(standard);
    // The current rate is listed even if it is not a standard one: a range of 44,100 to 96,000
    // with a current 50,000 gives 44,100, 48,000, 50,000, 88,200 and 96,000.
    choices.push_back(sampleRate);
    // Must run before the sort, since a NaN would break the ordering std::sort requires. The sort
    // in turn must precede std::unique, which removes only neighbouring duplicates.
    std::erase_if(choices, [](double r) { return !std::isfinite(r) || r <= 0; });
    std::sort(choices.begin(), choices.end());
    choices.erase(std::unique(choices.begin(), choices.end()), choices.end());
    return choices;
}

std::vector<std::int64_t> AudioHardwareSnapshot::bufferChoices() const {
    std::vector<std::int64_t> choices;
    if (bufferRange && finiteRange(*bufferRange))
        for (std::int64_t standard : standardBuffers) {
            auto s = static_cast<double>(standard);
            if (bufferRange->minimum <= s && s <= bufferRange->maximum)
                choices.push_back(standard);
        }
    // A range of 100 to 1,000 with a current size of 480 gives 128, 256, 480 and 512. Without a
    // usable range the current size is the only candidate.
    choices.push_back(bufferFrames);
    std::erase_if(choices, [](std::int64_t b) { return b < smallestBuffer || b > largestBuffer; });
    std::sort(choices.begin(), choices.end());
    choices.erase(std::unique(choices.begin(), choices.end()), choices.end());
    return choices;
}

namespace AudioHardwareTransaction {

std::vector<AudioHardwareSnapshot> apply(const std::vector<AudioHardwareChange>& changes,
                                         AudioHardwareBackend& backend, const Pause& pause) {
    // 1. Shape, before the backend is called.
    bool badShape =
        changes.size() > 2 ||
        std::any_of(changes.begin(), changes.end(), [](const AudioHardwareChange& c) { return c.id == 0; }) ||
        (changes.size() == 2 && changes[0].id == changes[1].id);
    if (badShape)
        throw PodcastError("Ungültige oder doppelte Audiointerfaces.");
    if (changes.empty())
        return {};

    // The mutex is not recursive: neither the backend's methods nor the pause callback may start
    // another apply() on this backend from the same thread, or it would deadlock.
    std::lock_guard lock(backend.transactionMutex());
    Transaction transaction(backend, pause);

    // 2. Initial state; a failure passes through unchanged.
    std::vector<AudioHardwareSnapshot> initial;
    initial.reserve(changes.size());
    for (const auto& change : changes)
        initial.push_back(backend.snapshot(change.id));

    // 3. Every check before anything is set.
    for (std::size_t i = 0; i < changes.size(); ++i)
        check(changes[i], initial[i]);

    // 4. and 5. Apply and verify; any failure rolls back.
    std::set<std::uint32_t> touched;
    // Devices whose rate was set, kept apart from touched, which also holds those with only a
    // buffer set. The roll-back writes the rate again for these even if it reads as the old one,
    // because a slow driver may still be about to apply the new one.
    std::set<std::uint32_t> rateSet;
    std::exception_ptr failure;
    try {
        for (const auto& change : changes) {
            // Read again rather than taken from initial, because setting the previous device may
            // have moved this one through a shared clock.
            AudioHardwareSnapshot fresh = backend.snapshot(change.id);
            if (change.rate && rateDiffers(*change.rate, fresh.sampleRate)) {
                // Marked before the call, so that a set that fails half-way is still restored.
                touched.insert(change.id);
                rateSet.insert(change.id);
                fresh = transaction.setRate(*change.rate, change.id);
            }
            // Compared with the snapshot taken after the rate was confirmed, so a buffer size the
            // driver changed along with the rate is set again.
            if (change.buffer && *change.buffer != fresh.bufferFrames) {
                touched.insert(change.id);
                fresh = transaction.setBuffer(*change.buffer, change.id);
            }
        }

        // Read only after all sets are done. If the first device is confirmed at 48,000 and
        // setting the second to 44,100 pulls the first along, this pass is what notices it.
        std::vector<AudioHardwareSnapshot> verified;
        verified.reserve(changes.size());
        for (const auto& change : changes)
            verified.push_back(backend.snapshot(change.id));
        for (std::size_t i = 0; i < changes.size(); ++i) {
            if (changes[i].rate && rateDiffers(*changes[i].rate, verified[i].sampleRate))
                throw PodcastError(
                    "Gemeinsame Clock oder Treiber hat eine Samplerate nachträglich geändert.");
            if (changes[i].buffer && *changes[i].buffer != verified[i].bufferFrames)
                throw PodcastError("Treiber hat eine Puffergröße nachträglich geändert.");
        }
        return verified;
    } catch (...) {
        // Kept so that the roll-back runs outside the handler and the original cause can still
        // lead the final message.
        failure = std::current_exception();
    }

    // 6. Roll back in reverse order; each device's first failure is reported, the next is still restored.
    std::vector<std::string> incomplete;
    for (auto it = initial.rbegin(); it != initial.rend(); ++it) {
        const AudioHardwareSnapshot& before = *it;
        // touched holds the ids from the changes and is searched by the snapshot's id, so the
        // backend must return the requested id in each snapshot.
        if (!touched.contains(before.id))
            continue;
        try {
            AudioHardwareSnapshot fresh = backend.snapshot(before.id);
            // The second condition covers a device that had only its buffer set but whose rate has
            // moved since the start.
            if (rateSet.contains(before.id) || rateDiffers(before.sampleRate, fresh.sampleRate)) {
                // A device that read no valid rate at the start cannot be given that reading back.
                if (!std::isfinite(before.sampleRate) || before.sampleRate <= 0)
                    throw PodcastError("Ungültige Gerätesamplerate.");
                fresh = transaction.setRate(before.sampleRate, before.id);
            }
            // Follows the rate, as restoring that may alter the buffer size; fresh then already
            // shows the result.
            if (fresh.bufferFrames != before.bufferFrames)
                transaction.setBuffer(before.bufferFrames, before.id);
        } catch (...) {
            incomplete.push_back(before.name + ": " + describe(std::current_exception()));
        }
    }

    std::string message = "Audioeinstellungen nicht übernommen: " + describe(failure);
    // Also true when the failure came before any set, as no device needed restoring then.
    if (incomplete.empty()) {
        message += " Vorherige Werte wiederhergestellt.";
    } else {
        message += " Rücksetzen unvollständig: ";
        for (std::size_t i = 0; i < incomplete.size(); ++i)
            message += (i ? " · " : "") + incomplete[i];
    }
    throw PodcastError(message);
}

} // namespace AudioHardwareTransaction

} // namespace PodcastCore
