/*
 * Checks the audio hardware value types and the transaction that changes sample rates and buffer
 * sizes on one or two devices, against a scripted sound card. A test fills ScriptedBackend with
 * devices, chooses lags, ignored values, a shared clock or failing calls, and runs
 * AudioHardwareTransaction::apply. The backend logs its calls in order, so a test can compare the
 * whole exchange: initial snapshots, sets with their confirming snapshots, final verification and,
 * after a failure, the roll-back. Errors are compared as complete German texts, so a changed word
 * in a message fails here.
 */
#include "PodcastCore/Mixer/AudioHardware.hpp"

#include "MixerFixtures.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

using namespace PodcastCore;
using MixerFixtures::errorOf;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
const double notANumber = std::nan("");

// The expected values below build on these defaults. The rate ranges leave a gap between 48'000
// and 88'200 and end at 96'000, so 88'199 and 384'000 are unsupported; the buffer range ends at
// 4'096, so 8'192 is too large.
AudioHardwareSnapshot device(std::uint32_t id, std::string name, double rate = 48'000,
                             std::int64_t buffer = 256) {
    AudioHardwareSnapshot s;
    s.id = id;
    s.uid = "uid-" + std::to_string(id);
    s.name = std::move(name);
    s.sampleRate = rate;
    s.bufferFrames = buffer;
    s.rates = {{44'100, 48'000}, {88'200, 96'000}};
    s.bufferRange = HardwareValueRange{32, 4'096};
    s.rateSettable = true;
    s.bufferSettable = true;
    return s;
}

// A sound card driven by a script: each device shows a set value only from its k-th snapshot after the
// call on (k = lag), may never show some values, may share its clock with another device, and fails the
// calls a test chooses. Every call is logged ("snapshot 1", "setRate 1 96000", "pause"), with the thread.
class ScriptedBackend : public AudioHardwareBackend {
  public:
    // A set value waits in pendingRate or pendingBuffer until its countdown has run out. With a
    // lag of 3, the first two snapshots after the call still show the old value and the third
    // shows the new one. A second set before that replaces the waiting value and restarts the
    // countdown.
    struct Device {
        AudioHardwareSnapshot state;
        int rateLag = 1;
        int bufferLag = 1;
        std::optional<double> ignoredRate; // accepted but never shown
        std::optional<std::int64_t> ignoredBuffer;
        std::optional<double> pendingRate;
        int rateCountdown = 0;
        std::optional<std::int64_t> pendingBuffer;
        int bufferCountdown = 0;
    };

    std::map<std::uint32_t, Device> devices;
    // Empty means that each device has its own clock. Buffer sizes stay separate even on a shared
    // clock.
    std::vector<std::uint32_t> sharedClock; // devices whose rate moves together
    // Called before each call with its log text and how many calls of that text came before; may throw.
    std::function<void(const std::string& call, int earlier)> fault;
    // Called after a snapshot is read; may change the device (a driver moving a value on its own).
    std::function<void(Device&, int snapshotNumber)> drift;

    // record() appends to log and threads together, so threads[i] made the call log[i]. Clearing
    // log alone ends that pairing.
    std::vector<std::string> log;
    std::vector<std::thread::id> threads;

    // The id is read before the snapshot is moved from. Adding an id again replaces its state but
    // keeps its lags and pending values.
    void add(AudioHardwareSnapshot s) {
        auto id = s.id;
        devices[id].state = std::move(s);
    }

    // Recording comes first: a snapshot that a fault makes fail is in the log, but it neither
    // advances a countdown nor changes a device.
    AudioHardwareSnapshot snapshot(std::uint32_t id) override {
        record("snapshot " + std::to_string(id));
        Device& d = devices.at(id);
        // The && leaves the countdown alone while nothing is pending. With rateLag 1 it drops from
        // 1 to 0 here and the new rate shows at once. On a shared clock the other devices change
        // in the same step, before their own next snapshot.
        if (d.pendingRate && --d.rateCountdown <= 0) {
            for (std::uint32_t other : clockOf(id))
                devices.at(other).state.sampleRate = *d.pendingRate;
            d.pendingRate.reset();
        }
        if (d.pendingBuffer && --d.bufferCountdown <= 0) {
            d.state.bufferFrames = *d.pendingBuffer;
            d.pendingBuffer.reset();
        }
        // Pending values have landed by now and the state is not yet returned, so a drift shows in
        // this very snapshot. Snapshots are numbered from 1 per device, and only while drift is
        // set.
        if (drift)
            drift(d, ++snapshots_[id]);
        return d.state;
    }

    // The log text drops fractions, so 48'000.1 would read "48000". Infinite rates are logged as
    // "nan" too, since casting a non-finite double to an integer is undefined.
    void setRate(double rate, std::uint32_t id) override {
        record("setRate " + std::to_string(id) + " " +
               (std::isfinite(rate) ? std::to_string(static_cast<long long>(rate)) : std::string("nan")));
        Device& d = devices.at(id);
        // An empty optional equals no number, so without ignoredRate the value goes through. An
        // ignored value returns normally, and the caller can notice it only in later snapshots.
        if (d.ignoredRate == rate)
            return;
        d.pendingRate = rate;
        d.rateCountdown = d.rateLag;
    }

    void setBuffer(std::int64_t frames, std::uint32_t id) override {
        record("setBuffer " + std::to_string(id) + " " + std::to_string(frames));
        Device& d = devices.at(id);
        if (d.ignoredBuffer == frames)
            return;
        d.pendingBuffer = frames;
        d.bufferCountdown = d.bufferLag;
    }

    // The pause of the transaction: logged, then really waited.
    AudioHardwareTransaction::Pause pause() {
        // The sleep happens after record() has released its lock, so the backend itself does not
        // keep another thread from calling during a pause. The returned function holds this and
        // must not outlive the backend.
        return [this](double seconds) {
            record("pause");
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        };
    }

    // Reads the log without the lock, so threads that use the backend must be joined before this
    // is called.
    int count(const std::string& call) const {
        return static_cast<int>(std::count(log.begin(), log.end(), call));
    }
    std::vector<std::string> withoutPauses() const {
        std::vector<std::string> calls;
        for (const auto& c : log)
            if (c != "pause")
                calls.push_back(c);
        return calls;
    }

  private:
    // A device outside the shared clock gets a list with just itself, which lets snapshot() move
    // rates by one loop in both cases.
    std::vector<std::uint32_t> clockOf(std::uint32_t id) const {
        if (std::find(sharedClock.begin(), sharedClock.end(), id) != sharedClock.end())
            return sharedClock;
        return {id};
    }

    // The lock is held while fault runs, so a fault must not call the backend again: that would
    // lock the same std::mutex twice on one thread. The count is taken before the push, which
    // makes earlier 0 for the first call of a text. The entry stays in the log when fault throws.
    void record(const std::string& call) {
        std::lock_guard lock(mutex_);
        int earlier = static_cast<int>(std::count(log.begin(), log.end(), call));
        log.push_back(call);
        threads.push_back(std::this_thread::get_id());
        if (fault)
            fault(call, earlier);
    }

    std::mutex mutex_;
    std::map<std::uint32_t, int> snapshots_;
};

std::string failureOf(const std::vector<AudioHardwareChange>& changes, ScriptedBackend& backend) {
    return errorOf([&] { AudioHardwareTransaction::apply(changes, backend, backend.pause()); });
}

// Once applying has begun, a failure reads notApplied, then the cause, then restored. If a device
// could not be put back, " Rücksetzen unvollständig: " and the failed devices take the place of
// restored.
const std::string notApplied = "Audioeinstellungen nicht übernommen: ";
const std::string restored = " Vorherige Werte wiederhergestellt.";
const std::string notConfirmed = "Der Audiotreiber bestätigt den angeforderten Wert nicht.";

} // namespace

TEST(AudioHardwareValues, RangesLatencyAndChoices) {
    // Both bounds belong to the range. One bound that is not finite empties the whole range, so
    // 0..inf does not even contain 48'000, and a reversed range such as 50..10 contains nothing.
    struct RangeCase {
        HardwareValueRange range;
        double value;
        bool contains;
    } ranges[] = {
        {{44'100, 48'000}, 44'100, true},
        {{44'100, 48'000}, 48'000, true},
        {{44'100, 48'000}, 48'000.01, false},
        {{96'000, 96'000}, 96'000, true},
        {{0, inf}, 48'000, false},
        {{notANumber, 50'000}, 48'000, false},
        {{0, 1e6}, notANumber, false},
        {{0, 1e6}, inf, false},
        {{50, 10}, 20, false},
    };
    for (const auto& c : ranges)
        EXPECT_EQ(c.range.contains(c.value), c.contains)
            << c.range.minimum << ".." << c.range.maximum << " " << c.value;

    // 256 + 32 + 16 + 96 = 400 frames, which is about 8.33 ms at 48'000 Hz. Zero frames are a
    // valid latency of 0.0, whereas a missing or negative part or an unusable rate gives no value
    // at all.
    HardwareLatency latency{48'000, 256, 32, 16, 96};
    ASSERT_TRUE(latency.milliseconds());
    EXPECT_DOUBLE_EQ(*latency.milliseconds(), 400.0 * 1000 / 48'000);
    EXPECT_EQ((HardwareLatency{44'100, 0, 0, 0, 0}.milliseconds()), 0.0);
    for (HardwareLatency absent :
         {HardwareLatency{48'000, 256, std::nullopt, 16, 96},
          HardwareLatency{48'000, 256, 32, std::nullopt, 96},
          HardwareLatency{48'000, 256, 32, 16, std::nullopt}, HardwareLatency{48'000, 256, -1, 16, 96},
          HardwareLatency{48'000, -1, 32, 16, 96}, HardwareLatency{0, 256, 32, 16, 96},
          HardwareLatency{notANumber, 256, 32, 16, 96}, HardwareLatency{inf, 256, 32, 16, 96}})
        EXPECT_FALSE(absent.milliseconds()) << absent.sampleRate << " " << absent.bufferFrames;
    // Four times INT64_MAX does not fit into std::int64_t, and signed overflow is undefined, so
    // the parts must not be added up in that type.
    HardwareLatency huge{48'000, INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX};
    EXPECT_GT(*huge.milliseconds(), 0) << "summed without overflow";

    AudioHardwareSnapshot s = device(1, "Interface");
    s.rates = {{44'100, 48'000}, {96'000, 96'000}};
    EXPECT_EQ(s.rateChoices(), (std::vector<double>{44'100, 48'000, 96'000}));
    s.rates = {};
    s.sampleRate = 22'050;
    EXPECT_EQ(s.rateChoices(), (std::vector<double>{22'050}));
    // 32'000 lies in the one usable range and is still not offered: a range's bounds are not
    // choices in themselves. An unusable current rate is left out instead of being added as 22'050
    // was above.
    s.rates = {{0, inf}, {notANumber, notANumber}, {32'000, 44'100}};
    for (double current : {0.0, -1.0, notANumber, inf}) {
        s.sampleRate = current;
        EXPECT_EQ(s.rateChoices(), (std::vector<double>{44'100})) << current;
    }

    // The current size is offered even if it is no standard size: 100 is sorted in between 64 and
    // 128. The standard size 256 appears once, although it is also the current one.
    s.bufferRange = HardwareValueRange{64, 1'024};
    s.bufferFrames = 100;
    EXPECT_EQ(s.bufferChoices(), (std::vector<std::int64_t>{64, 100, 128, 256, 512, 1'024}));
    s.bufferFrames = 256;
    EXPECT_EQ(s.bufferChoices(), (std::vector<std::int64_t>{64, 128, 256, 512, 1'024}));
    s.bufferRange.reset();
    EXPECT_EQ(s.bufferChoices(), (std::vector<std::int64_t>{256}));
    s.bufferRange = HardwareValueRange{16, inf};
    EXPECT_EQ(s.bufferChoices(), (std::vector<std::int64_t>{256})) << "no finite range, no standard sizes";
    // The range admits far more than is offered. Sizes of 0, 70'000 and -5 are not added as
    // current values, so eight remain, while 65'536 is the largest size that still counts as
    // valid.
    s.bufferRange = HardwareValueRange{1, 1e9};
    for (std::int64_t current : {0LL, 70'000LL, -5LL}) {
        s.bufferFrames = current;
        EXPECT_EQ(s.bufferChoices().size(), 8u) << current;
    }
    s.bufferFrames = 65'536;
    EXPECT_EQ(s.bufferChoices().back(), 65'536);

    EXPECT_EQ(device(1, "A"), device(1, "A"));
    AudioHardwareSnapshot other = device(1, "A");
    // A latency whose parts are mostly missing still differs from no latency at all.
    other.inputLatency = HardwareLatency{48'000, 256, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_NE(other, device(1, "A"));
}

TEST(AudioHardwareTransaction, RefusesBeforeTouchingAnything) {
    ScriptedBackend backend;
    backend.add(device(1, "Eingang"));
    backend.add(device(2, "Ausgang"));
    // Three changes, a repeated id and the id 0 are refused from the list alone, before a single
    // backend call; device 3 does not even exist yet. An empty list is no error and returns an
    // empty result, also without a call.
    const std::string shape = "Ungültige oder doppelte Audiointerfaces.";
    EXPECT_EQ(failureOf({{1, 48'000, {}}, {2, {}, {}}, {3, {}, {}}}, backend), shape);
    EXPECT_EQ(failureOf({{1, 48'000, {}}, {1, {}, 128}}, backend), shape);
    EXPECT_EQ(failureOf({{0, 48'000, {}}}, backend), shape);
    EXPECT_TRUE(AudioHardwareTransaction::apply({}, backend, backend.pause()).empty());
    EXPECT_TRUE(backend.log.empty());

    // Checks run on the initial snapshots only; nothing is set.
    AudioHardwareSnapshot fixedRate = device(3, "Fest");
    // Device 3 has fitting ranges but cannot be set, device 4 has no usable range, and device 5
    // has a buffer range without a finite end. They lead to the same "not supported" errors as a
    // value outside the ranges.
    fixedRate.rateSettable = false;
    fixedRate.bufferSettable = false;
    AudioHardwareSnapshot noRange = device(4, "Ohne Bereich");
    noRange.bufferRange.reset();
    noRange.rates = {{notANumber, inf}, {0, inf}};
    AudioHardwareSnapshot openRange = device(5, "Offen");
    openRange.bufferRange = HardwareValueRange{1, inf};
    for (const auto& d : {fixedRate, noRange, openRange})
        backend.add(d);
    // General limits are checked before the device's own. 384'000.5 and 65'537 are invalid as
    // such, while 384'000 and 65'536 pass that step and fail because the ranges of device 1 end at
    // 96'000 and 4'096.
    struct Case {
        std::vector<AudioHardwareChange> changes;
        std::string error;
    } cases[] = {
        {{{1, notANumber, {}}}, "Ungültige Gerätesamplerate."},
        {{{1, 0.0, {}}}, "Ungültige Gerätesamplerate."},
        {{{1, -48'000.0, {}}}, "Ungültige Gerätesamplerate."},
        {{{1, inf, {}}}, "Ungültige Gerätesamplerate."},
        {{{1, 384'000.5, {}}}, "Ungültige Gerätesamplerate."},
        {{{1, 384'000.0, {}}}, "Samplerate wird von Eingang nicht unterstützt."},
        {{{1, 88'199.0, {}}}, "Samplerate wird von Eingang nicht unterstützt."},
        {{{3, 44'100.0, {}}}, "Samplerate wird von Fest nicht unterstützt."},
        {{{4, 44'100.0, {}}}, "Samplerate wird von Ohne Bereich nicht unterstützt."},
        {{{1, {}, 0}}, "Ungültige Audiopuffergröße."},
        {{{1, {}, 65'537}}, "Ungültige Audiopuffergröße."},
        {{{1, {}, -256}}, "Ungültige Audiopuffergröße."},
        {{{1, {}, 65'536}}, "Puffergröße wird von Eingang nicht unterstützt."},
        {{{1, {}, 8'192}}, "Puffergröße wird von Eingang nicht unterstützt."},
        {{{3, {}, 512}}, "Puffergröße wird von Fest nicht unterstützt."},
        {{{4, {}, 512}}, "Puffergröße wird von Ohne Bereich nicht unterstützt."},
        {{{5, {}, 512}}, "Puffergröße wird von Offen nicht unterstützt."},
        // The rate of a change before its buffer, the first change before the second.
        {{{1, 1e9, 0}}, "Ungültige Gerätesamplerate."},
        {{{1, {}, 0}, {3, 44'100.0, {}}}, "Ungültige Audiopuffergröße."},
        {{{1, 96'000.0, 128}, {3, 44'100.0, {}}}, "Samplerate wird von Fest nicht unterstützt."},
    };
    for (const auto& c : cases) {
        backend.log.clear();
        EXPECT_EQ(failureOf(c.changes, backend), c.error) << c.error;
        // One snapshot per change, in the order of the changes. In the last case the change to
        // device 1 is valid, yet it is not sent, because the changes are checked together before
        // the first set.
        std::vector<std::string> initial;
        for (const auto& change : c.changes)
            initial.push_back("snapshot " + std::to_string(change.id));
        EXPECT_EQ(backend.log, initial) << c.error;
    }

    // Within 0.1 Hz, or the same buffer size: neither checked nor set, even on a device that settles nothing.
    backend.log.clear();
    // The three snapshots are the initial one, the fresh one before applying and the final
    // verification.
    auto result = AudioHardwareTransaction::apply({{3, 48'000.1, 256}}, backend, backend.pause());
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0], fixedRate);
    EXPECT_EQ(backend.log, (std::vector<std::string>{"snapshot 3", "snapshot 3", "snapshot 3"}));

    // A failing initial snapshot passes through unchanged.
    backend.fault = [](const std::string& call, int) {
        if (call == "snapshot 2")
            throw MixerFixtures::PodcastError("Gerät getrennt.");
    };
    backend.log.clear();
    EXPECT_EQ(failureOf({{1, 96'000.0, {}}, {2, 44'100.0, {}}}, backend), "Gerät getrennt.");
    EXPECT_EQ(backend.log, (std::vector<std::string>{"snapshot 1", "snapshot 2"}));
}

TEST(AudioHardwareTransaction, AppliesConfirmsAndVerifiesTwoDevices) {
    ScriptedBackend backend;
    backend.add(device(1, "Eingang"));
    backend.add(device(2, "Ausgang", 44'100, 512));
    backend.devices[1].rateLag = 10; // the 10th snapshot after the call confirms
    backend.devices[2].bufferLag = 3;

    auto result =
        AudioHardwareTransaction::apply({{1, 96'000.0, 128}, {2, {}, 64}}, backend, backend.pause());
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0].sampleRate, 96'000);
    EXPECT_EQ(result[0].bufferFrames, 128);
    EXPECT_EQ(result[1].sampleRate, 44'100);
    EXPECT_EQ(result[1].bufferFrames, 64);
    EXPECT_EQ(result[0], backend.devices[1].state);

    // Device 2 is read once at the start and then left alone until device 1 has its rate and its
    // buffer. A pause follows only a snapshot that does not show the value yet, hence nine pauses
    // for ten snapshots.
    std::vector<std::string> expected = {"snapshot 1", "snapshot 2", "snapshot 1", "setRate 1 96000"};
    for (int i = 0; i < 10; ++i) {
        if (i > 0)
            expected.push_back("pause");
        expected.push_back("snapshot 1");
    }
    // The buffer of device 1 has a lag of 1 and is confirmed without a pause; the lag of 3 on
    // device 2 costs two. The last two snapshots are the final verification of both devices.
    expected.insert(expected.end(),
                    {"setBuffer 1 128", "snapshot 1", "snapshot 2", "setBuffer 2 64", "snapshot 2", "pause",
                     "snapshot 2", "pause", "snapshot 2", "snapshot 1", "snapshot 2"});
    EXPECT_EQ(backend.log, expected);
}

TEST(AudioHardwareTransaction, UnconfirmedValueAfterFiftySnapshotsIsRolledBack) {
    ScriptedBackend backend;
    backend.add(device(1, "Eingang"));
    backend.add(device(2, "Ausgang"));
    // The set returns normally while the snapshots go on showing 48'000. Since the rate is never
    // confirmed, neither the buffer of 128 nor the change to device 2 is sent.
    backend.devices[1].ignoredRate = 96'000;

    EXPECT_EQ(failureOf({{1, 96'000.0, 128}, {2, 44'100.0, {}}}, backend),
              notApplied + notConfirmed + restored);
    // After the set: exactly 50 snapshots with 49 pauses, then the roll-back of device 1 alone.
    std::vector<std::string> expected = {"snapshot 1", "snapshot 2", "snapshot 1", "setRate 1 96000"};
    for (int i = 0; i < 50; ++i) {
        if (i > 0)
            expected.push_back("pause");
        expected.push_back("snapshot 1");
    }
    // Device 1 still reads 48'000, but the roll-back does not rely on that: it sends the old rate
    // again and waits for its confirmation.
    expected.insert(expected.end(), {"snapshot 1", "setRate 1 48000", "snapshot 1"});
    EXPECT_EQ(backend.log, expected);
    EXPECT_EQ(backend.devices[1].state, device(1, "Eingang"));
    EXPECT_EQ(backend.count("snapshot 2"), 1) << "never touched, never read again";
}

TEST(AudioHardwareTransaction, SharedClockFailsVerificationAndRestoresBothInReverse) {
    ScriptedBackend backend;
    backend.add(device(1, "Eingang"));
    backend.add(device(2, "Ausgang"));
    // Confirming 96'000 on device 1 moves device 2 as well, and setting device 2 to 44'100 then
    // pulls device 1 along. Each set is confirmed on its own, so only the final verification finds
    // device 1 at 44'100.
    backend.sharedClock = {1, 2};

    EXPECT_EQ(failureOf({{1, 96'000.0, {}}, {2, 44'100.0, {}}}, backend),
              notApplied + "Gemeinsame Clock oder Treiber hat eine Samplerate nachträglich geändert." +
                  restored);
    // Device 2 goes back to the 48'000 of its initial snapshot, not to the 96'000 that its fresh
    // snapshot showed after device 1 had moved the clock.
    std::vector<std::string> expected = {
        "snapshot 1", "snapshot 2", "snapshot 1", "setRate 1 96000", "snapshot 1", "snapshot 2",
        "setRate 2 44100", "snapshot 2", "snapshot 1", "snapshot 2",
        // roll-back: device 2 first, then device 1, set again although the clock already moved it back
        "snapshot 2", "setRate 2 48000", "snapshot 2", "snapshot 1", "setRate 1 48000", "snapshot 1"};
    EXPECT_EQ(backend.withoutPauses(), expected);
    EXPECT_EQ(backend.devices[1].state.sampleRate, 48'000);
    EXPECT_EQ(backend.devices[2].state.sampleRate, 48'000);
}

TEST(AudioHardwareTransaction, BufferMovedAwayAfterConfirmationIsReportedAndRestored) {
    ScriptedBackend backend;
    backend.add(device(1, "Eingang"));
    backend.add(device(2, "Ausgang"));
    // The driver confirms 128 and falls back to 512 by the final verification.
    backend.drift = [](ScriptedBackend::Device& d, int n) {
        // For device 1, snapshot 1 is the initial one, 2 the fresh one before the set, 3 the
        // confirmation and 4 the final verification. An additional snapshot anywhere in apply
        // would shift this number.
        if (d.state.id == 1 && d.state.bufferFrames == 128 && n == 4)
            d.state.bufferFrames = 512;
    };
    EXPECT_EQ(failureOf({{1, {}, 128}, {2, 44'100.0, {}}}, backend),
              notApplied + "Treiber hat eine Puffergröße nachträglich geändert." + restored);
    EXPECT_EQ(backend.devices[1].state.bufferFrames, 256);
    EXPECT_EQ(backend.devices[2].state.sampleRate, 48'000);
    EXPECT_EQ(backend.count("setRate 2 48000"), 1);
    EXPECT_EQ(backend.count("setRate 1 48000"), 0) << "buffer-only device keeps its rate";
}

TEST(AudioHardwareTransaction, RollBackFailuresAreListedAndTheNextDeviceIsStillRestored) {
    // The cases share devices, changes and clock. sets lists the set calls in order, including
    // those that threw, because the backend logs a call before its fault runs.
    struct Case {
        const char* name;
        std::function<void(const std::string&, int)> fault;
        std::optional<double> ignoredRestore; // device 2 never confirms its old rate
        std::string message;
        std::vector<std::string> sets;
    } cases[] = {
        {"restore of the second device fails",
         [](const std::string& call, int) {
             if (call == "setRate 2 48000")
                 throw MixerFixtures::PodcastError("Samplerate setzen: Audiosystem -50.");
         },
         {},
         notApplied + "Gemeinsame Clock oder Treiber hat eine Samplerate nachträglich geändert." +
             " Rücksetzen unvollständig: Ausgang: Samplerate setzen: Audiosystem -50.",
         {"setRate 1 96000", "setRate 2 44100", "setRate 2 48000", "setRate 1 48000"}},
        {"both restores fail, joined",
         [](const std::string& call, int) {
             // A plain std::runtime_error is reported like a PodcastError. The failures are listed
             // in roll-back order, device 2 before device 1, with " · " between them.
             if (call == "setRate 2 48000")
                 throw std::runtime_error("kaputt");
             if (call == "setRate 1 48000")
                 throw MixerFixtures::PodcastError("weg.");
         },
         {},
         notApplied + "Gemeinsame Clock oder Treiber hat eine Samplerate nachträglich geändert." +
             " Rücksetzen unvollständig: Ausgang: kaputt · Eingang: weg.",
         {"setRate 1 96000", "setRate 2 44100", "setRate 2 48000", "setRate 1 48000"}},
        {"failing set while the first change is applied",
         [](const std::string& call, int earlier) {
             // The backend throws before it stores 96'000, yet 48'000 is sent back: a failed set
             // counts as touching the device.
             if (call == "setRate 1 96000" && earlier == 0)
                 throw std::runtime_error("Samplerate setzen: Audiosystem 1852797029.");
         },
         {},
         notApplied + "Samplerate setzen: Audiosystem 1852797029." + restored,
         {"setRate 1 96000", "setRate 1 48000"}},
        {"failing fresh snapshot before the first set",
         [](const std::string& call, int earlier) {
             // The initial snapshot has earlier 0 and the fresh one earlier 1, so only the latter
             // fails. No set has been sent by then, so none has to be undone.
             if (call == "snapshot 1" && earlier == 1)
                 throw MixerFixtures::PodcastError("Gerät getrennt.");
         },
         {},
         notApplied + "Gerät getrennt." + restored,
         {}},
        {"second device's old rate never confirmed",
         {},
         48'000.0,
         notApplied + "Gemeinsame Clock oder Treiber hat eine Samplerate nachträglich geändert." +
             " Rücksetzen unvollständig: Ausgang: " + notConfirmed,
         {"setRate 1 96000", "setRate 2 44100", "setRate 2 48000", "setRate 1 48000"}},
    };
    for (const auto& c : cases) {
        ScriptedBackend backend;
        backend.add(device(1, "Eingang"));
        backend.add(device(2, "Ausgang"));
        backend.sharedClock = {1, 2};
        backend.fault = c.fault;
        // Device 2 accepts 48'000 without showing it, so its restore ends unconfirmed. Restoring
        // device 1 afterwards moves the shared clock to 48'000 for both, but the message still
        // names device 2.
        if (c.ignoredRestore)
            backend.devices[2].ignoredRate = c.ignoredRestore;
        EXPECT_EQ(failureOf({{1, 96'000.0, {}}, {2, 44'100.0, {}}}, backend), c.message) << c.name;
        std::vector<std::string> sets;
        for (const auto& call : backend.log)
            if (call.rfind("set", 0) == 0)
                sets.push_back(call);
        EXPECT_EQ(sets, c.sets) << c.name;
        // Only the case whose first set throws has two sets. The change to device 2 was not begun
        // there, so its initial snapshot remains the only one.
        if (c.sets.size() == 2u) {
            EXPECT_EQ(backend.count("snapshot 2"), 1) << c.name << ": never touched, never read again";
        }
    }
}

// Two transactions on one backend (the settings window and a recording preparation) run one after the
// other: their calls never interleave.
TEST(AudioHardwareTransaction, TransactionsOnOneBackendDoNotInterleave) {
    ScriptedBackend backend;
    backend.add(device(1, "Eingang"));
    backend.add(device(2, "Ausgang"));
    // A lag of 4 puts three real pauses into each transaction, time enough for the other thread to
    // get a call in if apply did not keep it out.
    backend.devices[1].rateLag = 4;
    backend.devices[2].rateLag = 4;
    std::thread settings([&] {
        AudioHardwareTransaction::apply({{1, 96'000.0, {}}}, backend, backend.pause());
    });
    std::thread recording([&] {
        AudioHardwareTransaction::apply({{2, 44'100.0, {}}}, backend, backend.pause());
    });
    settings.join();
    recording.join();
    // Two unbroken blocks such as A A B B change the thread once; A B A B would give 3. Which
    // thread goes first does not matter.
    int switches = 0;
    for (std::size_t i = 1; i < backend.threads.size(); ++i)
        switches += backend.threads[i] != backend.threads[i - 1];
    EXPECT_EQ(switches, 1);
    EXPECT_EQ(backend.devices[1].state.sampleRate, 96'000);
    EXPECT_EQ(backend.devices[2].state.sampleRate, 44'100);
}

// A device that reads its rate as NaN is never taken to run at the requested rate already.
TEST(AudioHardwareTransaction, RateReadingThatIsNotANumberIsSetAndConfirmed) {
    ScriptedBackend backend;
    // Comparisons with NaN are false, so a check for "more than 0.1 Hz away" would wrongly take
    // the requested rate as reached.
    backend.add(device(1, "Eingang", notANumber));
    auto result = AudioHardwareTransaction::apply({{1, 48'000.0, {}}}, backend, backend.pause());
    EXPECT_EQ(backend.count("setRate 1 48000"), 1);
    EXPECT_EQ(result.at(0).sampleRate, 48'000);

    // The first run left 48'000, so the reading is put back to NaN, which thereby becomes the old
    // value to restore. The roll-back refuses it as invalid. The empty pause below spares the test
    // the real waits.
    backend.devices[1].state.sampleRate = notANumber;
    backend.devices[1].ignoredRate = 48'000;
    backend.log.clear();
    EXPECT_EQ(errorOf([&] {
                  AudioHardwareTransaction::apply({{1, 48'000.0, {}}}, backend, [](double) {});
              }),
              notApplied + notConfirmed + " Rücksetzen unvollständig: Eingang: Ungültige Gerätesamplerate.");
    EXPECT_EQ(backend.count("setRate 1 nan"), 0) << "no NaN is sent to the driver";
}
