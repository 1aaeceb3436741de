#pragma once

// The assistant's voice output: the user's settings (keys "assistant.voiceOutput.…", kept as text and read
// back by type, so that a restart gives back what was set), the chosen output device, channel pair and
// headphone marks, the voice and output lists the settings view shows, and the life of the utterance being
// spoken. It owns the one speaker the app speaks through and is the only place that starts or stops an
// utterance. Main thread only; every published write emits changed().
//
// Rate and volume are clamped on load and written unclamped; headphone marks are a JSON list. AssistantSpeechDevices
// is here too; the store sets its listOutputs.

#ifndef Q_MOC_RUN
#include "PodcastCore/Assistant/AssistantSpeechRouting.hpp"
#endif
#include "KorvelPodcast/Voice/AssistantSpeechEngine.hpp"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Platform {
class SettingsStore;
}

namespace KorvelPodcast {

using PodcastCore::AssistantSpeechDevice;
using PodcastCore::AssistantSpeechOutput;

namespace AssistantSpeechDevices {
// The devices with at least one output, in the device list's order, with their channel names if asked.
std::vector<AssistantSpeechDevice> all(bool names);
// One name per output channel, the count limited to 1…64; "" where the sound layer names none.
std::vector<std::string> channelNames(std::uint32_t device, std::int64_t count);
} // namespace AssistantSpeechDevices

class AssistantSpeechDisplay final : public QObject {
    Q_OBJECT

  public:
    static constexpr const char* enabledKey = "assistant.voiceOutput.enabled";
    static constexpr const char* statusKey = "assistant.voiceOutput.status";
    static constexpr const char* voiceKey = "assistant.voiceOutput.voice";
    static constexpr const char* rateKey = "assistant.voiceOutput.rate";
    static constexpr const char* volumeKey = "assistant.voiceOutput.volume";
    static constexpr const char* deviceKey = "assistant.voiceOutput.device";
    static constexpr const char* deviceNameKey = "assistant.voiceOutput.deviceName";
    static constexpr const char* channelKey = "assistant.voiceOutput.channel";
    static constexpr const char* headphonesKey = "assistant.voiceOutput.headphones";

    explicit AssistantSpeechDisplay(Platform::SettingsStore& settings, SpeechEngineFactory engines = {});
    ~AssistantSpeechDisplay() override;
    AssistantSpeechDisplay(const AssistantSpeechDisplay&) = delete;
    AssistantSpeechDisplay& operator=(const AssistantSpeechDisplay&) = delete;

    bool enabled() const { return enabled_; }
    void setEnabled(bool value);
    bool statusEnabled() const { return statusEnabled_; }
    void setStatusEnabled(bool value);
    const std::string& voiceID() const { return voiceID_; }
    void setVoiceID(std::string value);
    double rate() const { return rate_; }
    void setRate(double value);
    double volume() const { return volume_; }
    void setVolume(double value);
    const AssistantSpeechOutput& output() const { return output_; }
    void setOutput(AssistantSpeechOutput value);
    const std::set<std::string>& headphones() const { return headphones_; }
    void setHeadphones(std::set<std::string> value);
    bool echoHeard() const { return echoHeard_; }
    void setEchoHeard(bool value);
    bool isSpeaking() const { return isSpeaking_; }
    const std::optional<std::string>& notice() const { return notice_; }
    void setNotice(std::optional<std::string> value);
    const std::vector<AssistantSpeechVoice>& voices() const { return voices_; }
    void setVoices(std::vector<AssistantSpeechVoice> value);
    const std::vector<AssistantSpeechDevice>& outputs() const { return outputs_; }
    void setOutputs(std::vector<AssistantSpeechDevice> value);

    // True while the exchange began with a spoken order; plain.
    bool voiceTurn = false;
    std::function<std::vector<AssistantSpeechDevice>(bool names)> listOutputs;
    std::function<std::vector<AssistantSpeechVoice>()> listVoices;
    // Called after an utterance ended on its own; stays installed.
    std::function<void()> lineEnded;

    const std::optional<std::string>& speaking() const { return speaking_; }
    std::int64_t line() const { return line_; }
    AssistantSpeaking& speaker();
    // Tests hand in their own speaker before the first use.
    void setSpeaker(std::unique_ptr<AssistantSpeaking> speaker) { speaker_ = std::move(speaker); }

    void stop();
    void say(const std::string& text, std::uint32_t device, std::int64_t firstChannel);
    bool outputIsHeadphones() const;
    // Marks or unmarks the current output; nothing for the system default output.
    void markHeadphones(bool value);
    void chooseOutput(const std::string& uid);
    void chooseChannel(std::int64_t firstChannel);

  signals:
    void changed();

  private:
    void ended(const AssistantSpeechEnd& end, std::int64_t line);
    void persistOutput();

    Platform::SettingsStore& settings_;
    SpeechEngineFactory engines_;
    bool enabled_ = false;
    bool statusEnabled_ = true;
    std::string voiceID_;
    double rate_ = 1.0;
    double volume_ = 0.8;
    AssistantSpeechOutput output_;
    std::set<std::string> headphones_;
    bool echoHeard_ = false;
    bool isSpeaking_ = false;
    std::optional<std::string> notice_;
    std::vector<AssistantSpeechVoice> voices_;
    std::vector<AssistantSpeechDevice> outputs_;
    std::unique_ptr<AssistantSpeaking> speaker_;
    std::optional<std::string> speaking_;
    std::int64_t line_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace KorvelPodcast
