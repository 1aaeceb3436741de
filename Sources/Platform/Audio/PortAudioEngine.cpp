/*
 * Plays the source and captures the tap through two separate PortAudio streams. startDevice opens
 * the streams needed and then starts them; the callbacks find the engine through a shared Link,
 * pass the buffers on and count frames. A stream that ends without stopDevice having set stopping_
 * is reported as a configuration change. closeStreams shuts both down on a helper thread with a
 * bounded wait, and if that runs out it cuts the old Link off from the engine, so late callbacks
 * no longer reach it.
 */
#include "Platform/Audio/PortAudioEngine.hpp"

#include "Platform/Audio/AudioDevices.hpp"
#include "Platform/Audio/PortAudioShim.hpp"

#include <portaudio.h>

#include <chrono>
#include <cmath>
#include <future>
#include <thread>
#include <vector>

namespace Platform::Audio {

namespace {

std::string failure(PaError error) {
    return std::string("Audiosystem: ") + Pa_GetErrorText(error) + ".";
}

// Stream times run on PortAudio's own clock, so just their difference is used and added to the
// host time. An output block due at 12.020 s with the stream at 12.000 s gets now plus 20,000,000
// ns; input was captured earlier, so its difference is normally negative. A non-finite difference,
// or one of 10 s or more, is ignored and the time stays now.
RenderTime timeOf(const PaStreamCallbackTimeInfo* info, std::int64_t frames, bool output) {
    std::uint64_t now = hostTime();
    if (info != nullptr) {
        const double ahead =
            (output ? info->outputBufferDacTime : info->inputBufferAdcTime) - info->currentTime;
        if (std::isfinite(ahead) && std::abs(ahead) < 10)
            now = static_cast<std::uint64_t>(static_cast<double>(now) + ahead * 1e9);
    }
    return RenderTime{now, frames};
}

} // namespace

// The longest closeStreams keeps its caller waiting for PortAudio to close.
constexpr std::chrono::milliseconds closeBound{500};

PortAudioEngine::PortAudioEngine() : link_(std::make_shared<Link>()) {
    link_->engine.store(this, std::memory_order_release);
    AudioDevices::initialise();
}

PortAudioEngine::~PortAudioEngine() {
    stop();
    // Returns at once when the streams are already closed, as their handles are then null.
    closeStreams();
}

// A sample rate set in the preferences wins over the device's default. An empty format means there
// is no usable input, which startDevice detects by its 0 channels.
StreamFormat PortAudioEngine::inputFormat() const {
    const int index = AudioDevices::select(inputDevice_, Scope::input);
    if (index < 0)
        return {};
    const PaDeviceInfo* device = Pa_GetDeviceInfo(index);
    if (device == nullptr || device->maxInputChannels <= 0)
        return {};
    const auto preferred = AudioDevices::preferences(inputDevice_).sampleRate;
    return {preferred.value_or(device->defaultSampleRate),
            static_cast<std::uint32_t>(device->maxInputChannels)};
}

StreamFormat PortAudioEngine::outputFormat() const {
    const int index = AudioDevices::select(outputDevice_, Scope::output);
    if (index < 0)
        return {};
    const PaDeviceInfo* device = Pa_GetDeviceInfo(index);
    if (device == nullptr || device->maxOutputChannels <= 0)
        return {};
    const auto preferred = AudioDevices::preferences(outputDevice_).sampleRate;
    return {preferred.value_or(device->defaultSampleRate),
            static_cast<std::uint32_t>(device->maxOutputChannels)};
}

double PortAudioEngine::outputPresentationLatency() const {
    return outputLatency_;
}

int PortAudioEngine::outputCallback(const void*, void* output, unsigned long frames,
                                    const PaStreamCallbackTimeInfo* info, unsigned long, void* user) {
    // Null once closeStreams has given up on this stream; paAbort then ends it without touching
    // the engine.
    auto* engine = static_cast<Link*>(user)->engine.load(std::memory_order_acquire);
    if (engine == nullptr)
        return paAbort;
    auto* const* buffers = static_cast<float* const*>(output);
    engine->renderOutput(buffers, engine->sourceFormat().channels, static_cast<std::uint32_t>(frames),
                         timeOf(info, engine->renderedFrames_, true));
    engine->renderedFrames_ += static_cast<std::int64_t>(frames);
    return paContinue;
}

int PortAudioEngine::inputCallback(const void* input, void*, unsigned long frames,
                                   const PaStreamCallbackTimeInfo* info, unsigned long, void* user) {
    auto* engine = static_cast<Link*>(user)->engine.load(std::memory_order_acquire);
    if (engine == nullptr)
        return paAbort;
    auto* const* channels = static_cast<const float* const*>(input);
    // Without input buffers nothing is delivered, but the frames are still counted below, so later
    // positions stay in step with the stream.
    if (channels != nullptr)
        engine->deliverInput(channels, engine->inputChannels_, static_cast<std::uint32_t>(frames),
                             timeOf(info, engine->capturedFrames_, false));
    engine->capturedFrames_ += static_cast<std::int64_t>(frames);
    return paContinue;
}

void PortAudioEngine::finishedCallback(void* user) {
    auto* engine = static_cast<Link*>(user)->engine.load(std::memory_order_acquire);
    // stopping_ separates a stop the engine asked for from a stream that ended by itself; just the
    // latter is posted.
    if (engine != nullptr && !engine->stopping_.load())
        engine->postConfigurationChange();
}

void PortAudioEngine::startDevice() {
    if (const PaError error = AudioDevices::initialisationError(); error != paNoError) {
        // The German cause when the library is missing; PortAudio's own texts are English.
        if (PortAudioLibrary::failedToLoad())
            throw AudioEngineError(std::string("Audiosystem nicht verfügbar: ") + PortAudioLibrary::unavailableText +
                                   ".");
        throw AudioEngineError("Audiosystem nicht verfügbar.");
    }
    // Left true by an earlier stop; it must be false before a stream runs, or losing the device
    // would go unreported.
    stopping_.store(false);
    renderedFrames_ = 0;
    capturedFrames_ = 0;
    if (hasSource()) {
        const int index = AudioDevices::select(outputDevice_, Scope::output);
        if (index < 0)
            throw AudioEngineError("Kein Audioausgang verfügbar.");
        const PaDeviceInfo* device = Pa_GetDeviceInfo(index);
        PaStreamParameters parameters{};
        parameters.device = index;
        parameters.channelCount = static_cast<int>(sourceFormat().channels);
        // Non-interleaved makes PortAudio pass an array of channel pointers, which the casts in
        // both callbacks rely on.
        parameters.sampleFormat = paFloat32 | paNonInterleaved;
        parameters.suggestedLatency = device != nullptr ? device->defaultLowOutputLatency : 0.01;
        const auto buffer = AudioDevices::preferences(outputDevice_).bufferFrames;
        PaStream* stream = nullptr;
        PaError error =
            Pa_OpenStream(&stream, nullptr, &parameters, sourceFormat().sampleRate,
                          buffer.value_or(paFramesPerBufferUnspecified), paNoFlag, outputCallback, link_.get());
        if (error != paNoError)
            throw AudioEngineError(failure(error));
        output_ = stream;
        Pa_SetStreamFinishedCallback(stream, finishedCallback);
        if (const PaStreamInfo* streamInfo = Pa_GetStreamInfo(stream); streamInfo != nullptr)
            outputLatency_ = streamInfo->outputLatency;
    }
    if (hasTap()) {
        const int index = AudioDevices::select(inputDevice_, Scope::input);
        const StreamFormat format = inputFormat();
        if (index < 0 || format.channels == 0) {
            // The output stream may already be open here, so it is closed before throwing.
            closeStreams();
            throw AudioEngineError("Kein Audioeingang verfügbar.");
        }
        PaStreamParameters parameters{};
        parameters.device = index;
        parameters.channelCount = static_cast<int>(format.channels);
        parameters.sampleFormat = paFloat32 | paNonInterleaved;
        parameters.suggestedLatency = Pa_GetDeviceInfo(index)->defaultLowInputLatency;
        // Set before the stream starts, because inputCallback reads it as the number of buffers.
        inputChannels_ = format.channels;
        PaStream* stream = nullptr;
        PaError error = Pa_OpenStream(&stream, &parameters, nullptr, format.sampleRate, tapBufferFrames(),
                                      paNoFlag, inputCallback, link_.get());
        if (error != paNoError) {
            closeStreams();
            throw AudioEngineError(failure(error));
        }
        input_ = stream;
        Pa_SetStreamFinishedCallback(stream, finishedCallback);
    }
    // Started only after both are open, so a failed open never leaves one side playing.
    for (void* stream : {output_, input_}) {
        if (stream == nullptr)
            continue;
        if (PaError error = Pa_StartStream(static_cast<PaStream*>(stream)); error != paNoError) {
            // Set first, so that closing a stream that did start is not reported as a
            // configuration change.
            stopping_.store(true);
            closeStreams();
            throw AudioEngineError(failure(error));
        }
    }
}

void PortAudioEngine::stopDevice() {
    stopping_.store(true);
    closeStreams();
}

void PortAudioEngine::closeStreams() {
    std::vector<PaStream*> streams;
    // The handles are taken and cleared up front, so a repeated call finds nothing and no stream
    // is closed twice.
    for (void** stream : {&output_, &input_}) {
        if (*stream != nullptr)
            streams.push_back(static_cast<PaStream*>(*stream));
        *stream = nullptr;
    }
    if (streams.empty())
        return;
    // Aborted, not stopped: nothing is left to play, and a stop waits for buffers a dead device never takes.
    auto closed = std::make_shared<std::promise<void>>();
    std::future<void> done = closed->get_future();
    // Closing can block on a dead device, so it runs detached. The thread holds its own copies of
    // the stream list, the promise and the Link, which therefore outlive this call and even the
    // engine if closing takes longer.
    std::thread([streams, closed, link = link_] {
        for (PaStream* stream : streams) {
            Pa_AbortStream(stream);
            Pa_CloseStream(stream);
        }
        closed->set_value();
    }).detach();
    if (done.wait_for(closeBound) == std::future_status::ready)
        return;
    // The wait ran out and the old streams may still call back. Clearing the old Link's engine
    // turns those calls away, and a new Link serves the next start, so old and new streams do not
    // mix.
    link_->engine.store(nullptr, std::memory_order_release);
    link_ = std::make_shared<Link>();
    link_->engine.store(this, std::memory_order_release);
}

} // namespace Platform::Audio
