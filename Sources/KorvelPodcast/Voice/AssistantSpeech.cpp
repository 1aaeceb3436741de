/*
 * Holds the user's speech settings and the state of the line being spoken, and turns changes to
 * either into a saved value, a changed() signal and calls to the speaker. The constructor reads
 * the settings back from the store, replacing missing or unreadable values with defaults. say()
 * hands a line to a router that is built on first use, and the router's callback comes back
 * through ended(), which clears the speaking state and picks a notice. The counter line_ ties the
 * two together: say() and stop() both advance it, so a callback from an older line no longer
 * matches and is dropped.
 */
#include "KorvelPodcast/Voice/AssistantSpeech.hpp"

#include "KorvelPodcast/Engine/AudioDevices.hpp"
#include "KorvelPodcast/Voice/AssistantNeuralVoice.hpp"
#include "Platform/Settings/SettingsStore.hpp"

#include <QPointer>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace KorvelPodcast {

namespace {

// The store holds texts; each key is read back by its type, anything else counts as absent.
std::optional<bool> readBool(const Platform::SettingsStore& s, const char* key) {
    const auto text = s.text(key);
    if (text && (*text == "true" || *text == "1"))
        return true;
    if (text && (*text == "false" || *text == "0"))
        return false;
    // Any other text, such as "yes", gives no value, so the caller's own default applies: off for
    // speech, on for status lines.
    return std::nullopt;
}

std::optional<double> readDouble(const Platform::SettingsStore& s, const char* key) {
    const auto text = s.text(key);
    if (!text || text->empty())
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    // The whole text must be used up, so "0.8x" is rejected rather than read as 0.8. from_chars
    // also accepts "inf" and "nan", which the finite check turns away before they reach a clamp.
    if (error != std::errc() || end != text->data() + text->size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> readInt(const Platform::SettingsStore& s, const char* key) {
    const auto text = s.text(key);
    if (!text || text->empty())
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size())
        return std::nullopt;
    return value;
}

// to_chars without a precision writes the shortest text that reads back as the same double,
// whatever the locale, so 0.1 is stored as "0.1" and readDouble restores it exactly.
std::string writeDouble(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::set<std::string> readMarks(const Platform::SettingsStore& s, const char* key) {
    std::set<std::string> marks;
    const auto text = s.text(key);
    if (!text)
        return marks;
    // With exceptions switched off, broken JSON yields a discarded value that is not an array, so
    // a damaged setting gives an empty set instead of a throw.
    const nlohmann::json parsed = nlohmann::json::parse(*text, nullptr, false);
    if (!parsed.is_array())
        return marks;
    for (const auto& item : parsed)
        if (item.is_string())
            marks.insert(item.get<std::string>());
    return marks;
}

} // namespace

// ---- devices ----

std::vector<AssistantSpeechDevice> AssistantSpeechDevices::all(bool names) {
    std::vector<AssistantSpeechDevice> result;
    for (const AudioDevice& device : AudioDevices::all()) {
        // Devices with inputs only cannot play speech and are left out.
        if (device.outputs < 1)
            continue;
        result.push_back({AudioDevices::uid(device.id), device.id, device.name, device.outputs,
                          names ? channelNames(device.id, device.outputs) : std::vector<std::string>{}});
    }
    return result;
}

std::vector<std::string> AssistantSpeechDevices::channelNames(std::uint32_t, std::int64_t count) {
    // PortAudio names no channels.
    return std::vector<std::string>(static_cast<std::size_t>(std::clamp<std::int64_t>(count, 1, 64)));
}

// ---- the display ----

AssistantSpeechDisplay::AssistantSpeechDisplay(Platform::SettingsStore& settings, SpeechEngineFactory engines)
    : settings_(settings), engines_(std::move(engines)) {
    enabled_ = readBool(settings, enabledKey).value_or(false);
    statusEnabled_ = readBool(settings, statusKey).value_or(true);
    voiceID_ = settings.text(voiceKey).value_or("");
    // Stored numbers are clamped on load, so an edited "2.5" becomes a rate of 1.6 and an
    // unreadable one becomes 1.0.
    rate_ = std::clamp(readDouble(settings, rateKey).value_or(1.0), 0.6, 1.6);
    volume_ = std::clamp(readDouble(settings, volumeKey).value_or(0.8), 0.0, 1.0);
    output_ = AssistantSpeechOutput(settings.text(deviceKey).value_or(""),
                                    settings.text(deviceNameKey).value_or(""),
                                    std::max<std::int64_t>(0, readInt(settings, channelKey).value_or(0)));
    headphones_ = readMarks(settings, headphonesKey);
    listOutputs = [](bool names) { return AssistantSpeechDevices::all(names); };
    listVoices = [] {
        auto voices = AssistantNeuralVoices::listed();
        for (auto& v : AssistantSpeechVoices::installed())
            voices.push_back(std::move(v));
        AssistantSpeechVoices::sort(voices);
        return voices;
    };
    if (enabled_ && voiceID_.starts_with("ki.")) {
        QPointer<AssistantSpeechDisplay> self(this);
        // The voice and the switch are read when the timer fires, not now, so a change made within
        // these three seconds is what update() gets. The timer is bound to this object and does
        // not fire once it is gone.
        QTimer::singleShot(3000, this, [self] {
            if (self)
                AssistantNeuralVoices::update(self->voiceID_, self->enabled_);
        });
    }
}

AssistantSpeechDisplay::~AssistantSpeechDisplay() {
    if (speaker_)
        speaker_->stop();
}

// Built on first use, so a display that never speaks creates no router.
AssistantSpeaking& AssistantSpeechDisplay::speaker() {
    if (!speaker_)
        speaker_ = std::make_unique<NarrelleRouter>(engines_);
    return *speaker_;
}

void AssistantSpeechDisplay::setEnabled(bool value) {
    enabled_ = value;
    settings_.setText(enabledKey, value ? "true" : "false");
    emit changed();
    if (!value)
        stop();
    AssistantNeuralVoices::update(voiceID_, enabled_);
}

void AssistantSpeechDisplay::setStatusEnabled(bool value) {
    statusEnabled_ = value;
    settings_.setText(statusKey, value ? "true" : "false");
    emit changed();
}

void AssistantSpeechDisplay::setVoiceID(std::string value) {
    voiceID_ = std::move(value);
    settings_.setText(voiceKey, voiceID_);
    emit changed();
    AssistantNeuralVoices::update(voiceID_, enabled_);
}

void AssistantSpeechDisplay::setRate(double value) {
    rate_ = value;
    settings_.setText(rateKey, writeDouble(value));
    emit changed();
}

void AssistantSpeechDisplay::setVolume(double value) {
    volume_ = value;
    settings_.setText(volumeKey, writeDouble(value));
    emit changed();
}

void AssistantSpeechDisplay::persistOutput() {
    settings_.setText(deviceKey, output_.uid);
    settings_.setText(deviceNameKey, output_.name);
    settings_.setText(channelKey, std::to_string(output_.firstChannel));
}

void AssistantSpeechDisplay::setOutput(AssistantSpeechOutput value) {
    // Compared before value is moved into output_. Only a real change stops the current line and
    // drops the notice and the echo finding, which belonged to the old output.
    const bool different = !(value == output_);
    output_ = std::move(value);
    persistOutput();
    if (different) {
        stop();
        notice_.reset();
        echoHeard_ = false;
    }
    emit changed();
}

void AssistantSpeechDisplay::setHeadphones(std::set<std::string> value) {
    headphones_ = std::move(value);
    settings_.setText(headphonesKey, nlohmann::json(headphones_).dump()); // a set: written sorted
    // An echo finding overrides the marks in outputIsHeadphones(), so it is cleared here to let
    // the new marks count.
    echoHeard_ = false;
    emit changed();
}

void AssistantSpeechDisplay::setEchoHeard(bool value) {
    echoHeard_ = value;
    emit changed();
}

void AssistantSpeechDisplay::setNotice(std::optional<std::string> value) {
    notice_ = std::move(value);
    emit changed();
}

void AssistantSpeechDisplay::setVoices(std::vector<AssistantSpeechVoice> value) {
    voices_ = std::move(value);
    emit changed();
}

void AssistantSpeechDisplay::setOutputs(std::vector<AssistantSpeechDevice> value) {
    outputs_ = std::move(value);
    emit changed();
}

void AssistantSpeechDisplay::say(const std::string& text, std::uint32_t device, std::int64_t firstChannel) {
    const std::int64_t line = ++line_;
    notice_.reset();
    speaking_ = text;
    isSpeaking_ = true;
    emit changed();
    std::weak_ptr<bool> alive = alive_;
    speaker().speak(AssistantSpeechRequest{text, voiceID_, rate_, volume_, device,
                                           std::max<std::int64_t>(0, firstChannel)},
                    [this, alive, line](AssistantSpeechEnd end) {
                        // The weak pointer is checked before this is touched, because the callback
                        // may arrive after the display is destroyed.
                        if (alive.lock())
                            ended(end, line);
                    });
}

void AssistantSpeechDisplay::ended(const AssistantSpeechEnd& end, std::int64_t line) {
    if (line != line_)
        return;
    speaking_.reset();
    isSpeaking_ = false;
    namespace Notice = PodcastCore::AssistantSpeechRouting::Notice;
    switch (end.kind) {
    case AssistantSpeechEnd::Kind::finished:
        break;
    case AssistantSpeechEnd::Kind::interrupted: {
        // With no uid there is no particular device to look for, so the notice can only say that
        // the output changed.
        if (output_.uid.empty()) {
            notice_ = std::string(Notice::changed);
            break;
        }
        const auto devices = listOutputs ? listOutputs(false) : std::vector<AssistantSpeechDevice>{};
        const bool listed = std::any_of(devices.begin(), devices.end(),
                                        [&](const AssistantSpeechDevice& d) { return d.uid == output_.uid; });
        // A device still in the list was merely changed; one that has vanished is reported as
        // lost, by name.
        notice_ = listed ? std::string(Notice::changed) : Notice::lost(output_.shownName());
        break;
    }
    case AssistantSpeechEnd::Kind::failed:
        notice_ = "Sprachausgabe: " + end.message;
        break;
    }
    emit changed();
    // Called last, when the speaking state is already cleared, so the handler can start the next
    // line with say().
    if (lineEnded)
        lineEnded();
}

void AssistantSpeechDisplay::stop() {
    // Advanced before the speaker is stopped, so an end reported from within stop() already counts
    // as old and leaves no notice.
    ++line_;
    if (isSpeaking_) {
        speaker().stop();
        speaking_.reset();
        isSpeaking_ = false;
        emit changed();
    }
}

bool AssistantSpeechDisplay::outputIsHeadphones() const {
    // An echo that was heard outweighs a headphone mark until the output or the marks change.
    if (echoHeard_)
        return false;
    const PodcastCore::AssistantSpeechRouting::HeadphoneKeys keys(headphones_.begin(), headphones_.end());
    return PodcastCore::AssistantSpeechRouting::mayKeepSpeaking(output_, keys);
}

void AssistantSpeechDisplay::markHeadphones(bool value) {
    const auto key = output_.headphoneKey();
    // An output without a key cannot be marked, so the call does nothing.
    if (!key)
        return;
    std::set<std::string> marks = headphones_;
    if (value)
        marks.insert(*key);
    else
        marks.erase(*key);
    setHeadphones(std::move(marks));
}

void AssistantSpeechDisplay::chooseOutput(const std::string& uid) {
    if (uid == output_.uid)
        return;
    std::string name;
    if (!uid.empty()) {
        name = output_.name;
        for (const auto& device : outputs_)
            if (device.uid == uid) {
                name = device.name;
                break;
            }
    }
    // The channel returns to 0, since the old offset was chosen for another device.
    setOutput(AssistantSpeechOutput(uid, name, 0));
}

void AssistantSpeechDisplay::chooseChannel(std::int64_t firstChannel) {
    if (firstChannel == output_.firstChannel)
        return;
    // A negative channel becomes 0. If 0 was already set, setOutput() sees no difference and
    // speech goes on.
    setOutput(AssistantSpeechOutput(output_.uid, output_.name, std::max<std::int64_t>(0, firstChannel)));
}

} // namespace KorvelPodcast
