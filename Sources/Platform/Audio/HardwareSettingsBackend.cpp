/*
 * Builds a settings snapshot from a device layer's status-returning reads and passes rate and
 * buffer changes back to it. The backend turns failures of the essential reads and of writes into
 * PodcastError, while optional details just stay unset or get a fallback. Two layers follow: the
 * PortAudio one answers from device info and the stored stream preferences, the null one from two
 * mutex-guarded fields. In both, a value that was set is what the next snapshot reads, so the
 * caller sees a change by taking a new snapshot.
 */
#include "Platform/Audio/HardwareSettingsBackend.hpp"

#include "PodcastCore/PodcastError.hpp"

#include <portaudio.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace Platform::Audio {

using PodcastCore::AudioHardwareSnapshot;
using PodcastCore::HardwareLatency;
using PodcastCore::HardwareValueRange;
using PodcastCore::PodcastError;

namespace {

// Any non-zero status throws, with the action and number in the text: -50 while reading the rate
// gives "Samplerate lesen: Audiosystem -50."
void check(std::int32_t status, const char* action) {
    if (status != 0)
        throw PodcastError(std::string(action) + ": Audiosystem " + std::to_string(status) + ".");
}

const char* const driverMessage = "Audiotreiber meldet keine unterstützte Samplerate oder Puffergröße.";

} // namespace

// Rate and buffer size are required, since the latencies are reported against them; without usable
// values there is no snapshot. Everything read after them may fail without an exception from here.
AudioHardwareSnapshot HardwareSettingsBackend::snapshot(std::uint32_t device) {
    AudioHardwareSnapshot result;
    result.id = device;
    double rate = 0;
    check(layer_.nominalRate(device, rate), "Samplerate lesen");
    std::uint32_t buffer = 0;
    // This status is not passed to check(): a failed buffer read and an implausible value both end
    // in driverMessage.
    const std::int32_t bufferStatus = layer_.bufferFrames(device, buffer);
    if (!std::isfinite(rate) || rate <= 0 || rate > 384'000 || bufferStatus != 0 || buffer < 1 ||
        buffer > 65'536)
        throw PodcastError(driverMessage);
    result.sampleRate = rate;
    result.bufferFrames = buffer;
    result.uid = layer_.uid(device).value_or("");
    result.name = layer_.name(device).value_or("Audiointerface");
    std::vector<HardwareValueRange> ranges;
    // On failure the snapshot keeps its initial rates.
    if (layer_.rateRanges(device, ranges) == 0)
        result.rates = ranges;
    // The layers append to the vector. Without the clear, ranges.front() below would be the first
    // rate range, such as 44,100 to 44,100, and not a buffer range.
    ranges.clear();
    // Just the first range is used, even if a layer reports several.
    if (layer_.bufferRanges(device, ranges) == 0 && !ranges.empty())
        result.bufferRange = ranges.front();
    result.rateSettable = layer_.rateSettable(device);
    result.bufferSettable = layer_.bufferSettable(device);
    result.inputLatency = latency(device, Scope::input, rate, buffer);
    result.outputLatency = latency(device, Scope::output, rate, buffer);
    return result;
}

// Returns nullopt for a direction without channels, which differs from a result whose single parts
// are missing: each part is filled in only when its own read succeeds.
std::optional<HardwareLatency> HardwareSettingsBackend::latency(std::uint32_t device, Scope scope,
                                                                double rate, std::int64_t buffer) {
    if (layer_.channelCount(device, scope) == 0)
        return std::nullopt;
    HardwareLatency result;
    result.sampleRate = rate;
    result.bufferFrames = buffer;
    std::uint32_t frames = 0;
    if (layer_.deviceLatency(device, scope, frames) == 0)
        result.deviceFrames = frames;
    if (layer_.safetyOffset(device, scope, frames) == 0)
        result.safetyFrames = frames;
    std::vector<std::uint32_t> streams;
    if (layer_.streams(device, scope, streams) == 0 && !streams.empty()) {
        // Streams count by their largest latency, not their sum: 128 and 256 frames give 256. If
        // one stream cannot be read, the whole value is dropped, because a maximum over the rest
        // could be too low.
        std::optional<std::int64_t> largest = 0;
        for (std::uint32_t stream : streams) {
            if (layer_.streamLatency(stream, frames) != 0) {
                largest.reset();
                break;
            }
            // The explicit type is needed because the two arguments differ, a signed 64-bit and an
            // unsigned 32-bit value.
            largest = std::max<std::int64_t>(*largest, frames);
        }
        result.streamFrames = largest;
    }
    return result;
}

// No range check here; whether a rate is acceptable is left to the layer, whose refusal becomes
// the exception.
void HardwareSettingsBackend::setRate(double rate, std::uint32_t device) {
    check(layer_.setNominalRate(device, rate), "Samplerate setzen");
}

void HardwareSettingsBackend::setBuffer(std::int64_t frames, std::uint32_t device) {
    // Must come before the narrowing cast: 4,294,967,808 would otherwise turn into 512 and be
    // accepted by the layer.
    if (frames < 1 || frames > 65'536)
        throw PodcastError("Ungültige Puffergröße.");
    check(layer_.setBufferFrames(device, static_cast<std::uint32_t>(frames)), "Audiopuffer setzen");
}

// PortAudio layer.

namespace {

constexpr double standardRates[] = {8'000,  11'025, 16'000,  22'050,  32'000,  44'100, 48'000,
                                    88'200, 96'000, 176'400, 192'000, 352'800, 384'000};

// Tries the output side first and falls back to input. That matters for id 0 on a machine with a
// default input but no default output; for other ids select() ignores the scope. The index is
// written in either case and is negative when no device was found.
const PaDeviceInfo* deviceInfo(std::uint32_t device, int& index) {
    index = AudioDevices::select(device, Scope::output);
    if (index < 0)
        index = AudioDevices::select(device, Scope::input);
    return index < 0 ? nullptr : Pa_GetDeviceInfo(index);
}

} // namespace

std::int32_t PortAudioHardwareLayer::nominalRate(std::uint32_t device, double& rate) {
    int index = 0;
    const PaDeviceInfo* info = deviceInfo(device, index);
    if (info == nullptr)
        return paInvalidDevice;
    // A stored choice wins over the device's own default: with 44,100 reported and 48,000 stored,
    // the result is 48,000. The preference is looked up under the id as passed, so 0 is not
    // replaced by the resolved device's id.
    rate = AudioDevices::preferences(device).sampleRate.value_or(info->defaultSampleRate);
    return 0;
}

std::int32_t PortAudioHardwareLayer::bufferFrames(std::uint32_t device, std::uint32_t& frames) {
    int index = 0;
    if (deviceInfo(device, index) == nullptr)
        return paInvalidDevice;
    // The size is never asked from the device: it is the stored choice, or 512 frames until one is
    // set.
    frames = AudioDevices::preferences(device).bufferFrames.value_or(defaultBufferFrames);
    return 0;
}

std::optional<std::string> PortAudioHardwareLayer::uid(std::uint32_t device) {
    // Host API and name: what a stored choice is found again by.
    const auto info = AudioDevices::info(device);
    if (!info)
        return std::nullopt;
    // Host API "ALSA" and name "USB" give "ALSA/USB". No index goes in, because indexes can change
    // between runs.
    return info->hostAPI + "/" + info->name;
}

std::optional<std::string> PortAudioHardwareLayer::name(std::uint32_t device) {
    const auto info = AudioDevices::info(device);
    // An empty name counts as missing, so snapshot() puts its general name in place of a blank.
    if (!info || info->name.empty())
        return std::nullopt;
    return info->name;
}

// Asks PortAudio about each standard rate in turn and reports every accepted one as a range of a
// single value, in ascending order. If none is accepted, the status is still 0 and nothing is
// appended.
std::int32_t PortAudioHardwareLayer::rateRanges(std::uint32_t device,
                                                std::vector<HardwareValueRange>& ranges) {
    int index = 0;
    const PaDeviceInfo* info = deviceInfo(device, index);
    if (info == nullptr)
        return paInvalidDevice;
    for (double rate : standardRates) {
        PaStreamParameters parameters{};
        parameters.device = index;
        parameters.sampleFormat = paFloat32 | paNonInterleaved;
        parameters.suggestedLatency = info->defaultLowOutputLatency;
        // Probes with two channels at most: a device with 8 outputs is asked about 2, a mono one
        // about 1. For a device without outputs this gives 0, and the input branch below replaces
        // it.
        parameters.channelCount = std::min(2, info->maxOutputChannels);
        // Starts as an error so that a device with neither outputs nor inputs gets no rates.
        PaError supported = paInvalidChannelCount;
        if (info->maxOutputChannels > 0) {
            // With outputs present, the output side alone decides; inputs are probed only on
            // devices that have no outputs.
            supported = Pa_IsFormatSupported(nullptr, &parameters, rate);
        } else if (info->maxInputChannels > 0) {
            parameters.channelCount = std::min(2, info->maxInputChannels);
            parameters.suggestedLatency = info->defaultLowInputLatency;
            supported = Pa_IsFormatSupported(&parameters, nullptr, rate);
        }
        if (supported == paFormatIsSupported)
            ranges.push_back({rate, rate});
    }
    return 0;
}

std::int32_t PortAudioHardwareLayer::bufferRanges(std::uint32_t device,
                                                  std::vector<HardwareValueRange>& ranges) {
    int index = 0;
    if (deviceInfo(device, index) == nullptr)
        return paInvalidDevice;
    // A fixed offer, the same for each device that exists; PortAudio is not asked for limits.
    ranges.push_back({16, 8'192});
    return 0;
}

// Setting a value only stores a preference, so any device that can be found counts as settable.
bool PortAudioHardwareLayer::rateSettable(std::uint32_t device) {
    int index = 0;
    return deviceInfo(device, index) != nullptr;
}

bool PortAudioHardwareLayer::bufferSettable(std::uint32_t device) {
    return rateSettable(device);
}

std::uint32_t PortAudioHardwareLayer::channelCount(std::uint32_t device, Scope scope) {
    return AudioDevices::channelCount(device, scope);
}

// PortAudio gives latency in seconds, and this converts it to frames at the rate nominalRate()
// reports, so the figure follows a stored rate: 0.01 s is 480 frames at 48,000 Hz and 960 at
// 96,000 Hz.
std::int32_t PortAudioHardwareLayer::deviceLatency(std::uint32_t device, Scope scope, std::uint32_t& frames) {
    int index = 0;
    const PaDeviceInfo* info = deviceInfo(device, index);
    if (info == nullptr)
        return paInvalidDevice;
    double rate = 0;
    // The status is not looked at because the same device lookup has just succeeded.
    nominalRate(device, rate);
    const double seconds =
        scope == Scope::input ? info->defaultLowInputLatency : info->defaultLowOutputLatency;
    // Keeps the conversion below within range: 10 s at 384,000 Hz, the highest rate snapshot()
    // lets through, is 3,840,000 frames.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 10)
        return paInternalError;
    frames = static_cast<std::uint32_t>(std::lround(seconds * rate));
    return 0;
}

std::int32_t PortAudioHardwareLayer::safetyOffset(std::uint32_t device, Scope, std::uint32_t& frames) {
    int index = 0;
    if (deviceInfo(device, index) == nullptr)
        return paInvalidDevice;
    frames = 0; // PortAudio folds it into the device latency
    return 0;
}

std::int32_t PortAudioHardwareLayer::streams(std::uint32_t device, Scope scope,
                                             std::vector<std::uint32_t>& list) {
    if (channelCount(device, scope) == 0)
        return paInvalidDevice;
    list.push_back(0);
    return 0;
}

std::int32_t PortAudioHardwareLayer::streamLatency(std::uint32_t, std::uint32_t& frames) {
    frames = 0;
    return 0;
}

// Opens and changes no stream; the rate is stored under the given id, and nominalRate() returns it
// from then on. A refused value leaves the earlier preference alone.
std::int32_t PortAudioHardwareLayer::setNominalRate(std::uint32_t device, double rate) {
    int index = 0;
    if (deviceInfo(device, index) == nullptr)
        return paInvalidDevice;
    if (!std::isfinite(rate) || rate <= 0)
        return paInvalidSampleRate;
    AudioDevices::setPreferredRate(device, rate);
    return 0;
}

std::int32_t PortAudioHardwareLayer::setBufferFrames(std::uint32_t device, std::uint32_t frames) {
    int index = 0;
    if (deviceInfo(device, index) == nullptr)
        return paInvalidDevice;
    // Stored as given; the limit of 1 to 65,536 frames is applied earlier, in the backend's
    // setBuffer().
    AudioDevices::setPreferredBuffer(device, frames);
    return 0;
}

// ---- the null device ----

namespace {
// Two statuses keep the refusals apart: the first for an id other than the null device's, the
// second for a value that device does not offer. The backend shows the number in its message.
constexpr std::int32_t nullUnknownDevice = -50;
constexpr std::int32_t nullUnsupported = -10863;
constexpr std::array<double, 3> nullRates{44'100, 48'000, 96'000};
} // namespace

std::int32_t NullHardwareLayer::nominalRate(std::uint32_t id, double& rate) {
    if (id != device)
        return nullUnknownDevice;
    // Guards the field against a setter on another thread. The id check needs no lock, since it
    // compares with a constant.
    std::lock_guard lock(mutex_);
    rate = rate_;
    return 0;
}

std::int32_t NullHardwareLayer::bufferFrames(std::uint32_t id, std::uint32_t& frames) {
    if (id != device)
        return nullUnknownDevice;
    std::lock_guard lock(mutex_);
    frames = buffer_;
    return 0;
}

std::optional<std::string> NullHardwareLayer::uid(std::uint32_t id) {
    return id == device ? std::optional<std::string>("null") : std::nullopt;
}

std::optional<std::string> NullHardwareLayer::name(std::uint32_t id) {
    return id == device ? std::optional<std::string>("Null-Gerät") : std::nullopt;
}

std::int32_t NullHardwareLayer::rateRanges(std::uint32_t id,
                                           std::vector<PodcastCore::HardwareValueRange>& ranges) {
    if (id != device)
        return nullUnknownDevice;
    // The same table decides what setNominalRate() accepts, so the offered and the settable rates
    // cannot drift apart.
    for (double rate : nullRates)
        ranges.push_back({rate, rate});
    return 0;
}

std::int32_t NullHardwareLayer::bufferRanges(std::uint32_t id,
                                             std::vector<PodcastCore::HardwareValueRange>& ranges) {
    if (id != device)
        return nullUnknownDevice;
    // setBufferFrames() repeats these limits as literals; change both together.
    ranges.push_back({64, 4096});
    return 0;
}

std::uint32_t NullHardwareLayer::channelCount(std::uint32_t id, Scope) {
    // The scope is ignored: two channels each way mean that a snapshot of this device has both an
    // input and an output latency.
    return id == device ? 2 : 0;
}

std::int32_t NullHardwareLayer::deviceLatency(std::uint32_t id, Scope, std::uint32_t& frames) {
    if (id != device)
        return nullUnknownDevice;
    frames = 0;
    return 0;
}

std::int32_t NullHardwareLayer::safetyOffset(std::uint32_t id, Scope, std::uint32_t& frames) {
    if (id != device)
        return nullUnknownDevice;
    frames = 0;
    return 0;
}

std::int32_t NullHardwareLayer::streams(std::uint32_t id, Scope, std::vector<std::uint32_t>& list) {
    if (id != device)
        return nullUnknownDevice;
    // A non-empty list makes the backend ask streamLatency(), so the stream part reads 0; with an
    // empty list it would stay unset.
    list.push_back(1);
    return 0;
}

std::int32_t NullHardwareLayer::streamLatency(std::uint32_t, std::uint32_t& frames) {
    frames = 0;
    return 0;
}

std::int32_t NullHardwareLayer::setNominalRate(std::uint32_t id, double rate) {
    if (id != device)
        return nullUnknownDevice;
    // Exact comparison works because the offered rates are whole numbers that a double holds
    // exactly: 48,000 matches, 48,000.5 is refused and the earlier rate stays.
    if (std::find(nullRates.begin(), nullRates.end(), rate) == nullRates.end())
        return nullUnsupported;
    std::lock_guard lock(mutex_);
    rate_ = rate;
    return 0;
}

std::int32_t NullHardwareLayer::setBufferFrames(std::uint32_t id, std::uint32_t frames) {
    if (id != device)
        return nullUnknownDevice;
    // Both ends are allowed: 64 and 4,096 pass, 63 and 4,097 are refused without touching the
    // stored size.
    if (frames < 64 || frames > 4096)
        return nullUnsupported;
    std::lock_guard lock(mutex_);
    buffer_ = frames;
    return 0;
}

} // namespace Platform::Audio
