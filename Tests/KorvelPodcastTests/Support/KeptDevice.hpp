#pragma once

#include "Platform/Audio/NullAudioDevice.hpp"

#include <memory>

namespace AppTest {

// An engine over a null device the test keeps, so its recorded output outlives the playback that drops
// its engine when it stops.
class KeptDevice final : public Platform::Audio::AudioEngine {
  public:
    explicit KeptDevice(std::shared_ptr<Platform::Audio::NullAudioDevice> inner) : inner_(std::move(inner)) {}
    ~KeptDevice() override { stopDevice(); }
    Platform::Audio::StreamFormat inputFormat() const override { return {}; }
    Platform::Audio::StreamFormat outputFormat() const override { return inner_->outputFormat(); }

  protected:
    void startDevice() override {
        inner_->attachSource(sourceFormat(),
                             [this](bool&, const Platform::Audio::RenderTime& time, std::uint32_t frames,
                                    float* const* buffers, std::uint32_t count) noexcept -> std::int32_t {
                                 renderOutput(buffers, count, frames, time);
                                 return 0;
                             });
        inner_->prepare();
        inner_->start();
    }
    void stopDevice() override {
        inner_->stop();
        inner_->detachSource();
    }

  private:
    std::shared_ptr<Platform::Audio::NullAudioDevice> inner_;
};

} // namespace AppTest
