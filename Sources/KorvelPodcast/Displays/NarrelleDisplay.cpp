/*
 * Keeps the assistant's voice settings and its conversation state. The constructor reads the
 * settings from the store, replacing missing or unusable values with defaults; their setters write
 * them back, while phase, notices and the like live in memory alone. Setters go through publish,
 * so changed() follows each assignment. The constructor also fills in the clock, the speech status
 * query and the listener factory as replaceable functions, and refreshSpeechStatus uses the query
 * to answer for the current locale.
 */
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"

#include "KorvelPodcast/Engine/MicrophonePermission.hpp"
#include "KorvelPodcast/Voice/LocalCommandListener.hpp"
#include "Platform/Settings/SettingsStore.hpp"
#include "Platform/Speech/LocalAssistantModel.hpp"
#include "Platform/Speech/LocalSpeechEngine.hpp"
#include "PodcastCore/Assistant/AssistantTurnTaking.hpp"

#include <QPointer>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>

namespace KorvelPodcast {

namespace {

// Missing and unrecognised text both give nullopt, so the caller's default applies; the match is
// exact, and "TRUE" counts as unrecognised.
std::optional<bool> storedBool(const Platform::SettingsStore& settings, const char* key) {
    auto text = settings.text(key);
    if (!text)
        return std::nullopt;
    if (*text == "true" || *text == "1")
        return true;
    if (*text == "false" || *text == "0")
        return false;
    return std::nullopt;
}

// The whole text has to be a number: "8" gives 8, while "8s" and " 8" give nullopt. Parsing
// ignores the process locale, so the decimal sign is always a point.
std::optional<double> storedNumber(const Platform::SettingsStore& settings, const char* key) {
    auto text = settings.text(key);
    if (!text || text->empty())
        return std::nullopt;
    double value = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size())
        return std::nullopt;
    return value;
}

// Without a format, to_chars writes the shortest text that reads back as the same double. The
// constructor relies on this when it looks for the stored seconds among the choices by exact
// equality.
std::string numberText(double value) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::string("8");
}

// Monotonic seconds from an unspecified start: useful for differences and deadlines within one
// run, not as a time of day, and unaffected by changes to the system clock.
double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

// The first usable variable decides, and of a list only its first entry: LANGUAGE "fr:de" gives
// "fr" and so en_US, while "de_AT.UTF-8" gives de_DE. With no usable variable the result is de_DE.
std::string NarrelleDisplay::defaultLocale() {
    std::string first;
    for (const char* name : {"LANGUAGE", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0')
            continue;
        std::string text(value);
        text = text.substr(0, text.find(':'));
        // The neutral C and POSIX locales name no language, so the search goes on: LC_MESSAGES "C"
        // with LANG "en_GB.UTF-8" ends at en_US.
        if (text.empty() || text == "C" || text == "POSIX" || text.starts_with("C."))
            continue;
        first = text;
        break;
    }
    return first.empty() || first.starts_with("de") ? "de_DE" : "en_US";
}

NarrelleDisplay::NarrelleDisplay(Platform::SettingsStore& settings,
                                 std::shared_ptr<const MicrophonePermission> microphone)
    : model(Platform::LocalAssistantModel::make()), settings_(settings) {
    speechEnabled_ = storedBool(settings, speechEnabledKey).value_or(true);
    modelEnabled_ = storedBool(settings, modelEnabledKey).value_or(true);
    handsFree_ = storedBool(settings, handsFreeKey).value_or(false);
    const auto& choices = PodcastCore::AssistantTurnTaking::answerChoices;
    const auto seconds = storedNumber(settings, answerSecondsKey);
    // A stored number counts only if it equals one of the offered choices; another value falls
    // back to the default.
    answerSeconds_ = seconds && std::find(choices.begin(), choices.end(), *seconds) != choices.end()
                         ? *seconds
                         : PodcastCore::AssistantTurnTaking::defaultAnswerSeconds;
    inputUID_ = settings.text(inputKey).value_or("");
    inputName_ = settings.text(inputNameKey).value_or("");
    const auto locale = settings.text(localeKey);
    locale_ = locale && (*locale == "de_DE" || *locale == "en_US") ? *locale : defaultLocale();
    now = steadySeconds;
    // This and the listener's functions hold the settings store by reference, so the store has to
    // outlive the display and the listeners it makes.
    askStatus = [&settings](const std::string& locale) {
        return AssistantSpeechListeners::status(locale, &settings);
    };
    makeListener = [&settings, microphone]() -> std::shared_ptr<AssistantSpeechListening> {
        // Callers must expect a null listener where speech recognition is not supported.
        if (!AssistantSpeechListeners::isSupported())
            return nullptr;
        LocalCommandListenerOptions options;
        options.inputs = defaultCommandInputs();
        options.recognizers = defaultCommandRecognizers(&settings);
        options.unavailable = [&settings](const std::string& locale) {
            return Platform::LocalSpeechEngine(Platform::LocalSpeechEngine::optionsFor(locale, &settings))
                .unavailable(locale);
        };
        // Asked through the shared permission object each time, so a permission granted later is
        // seen by an existing listener. Without that object, permitted keeps its default.
        if (microphone)
            options.permitted = [microphone] {
                return microphone->state() == MicrophonePermission::State::authorized;
            };
        return std::make_shared<LocalCommandListener>(std::move(options));
    };
}

NarrelleDisplay::~NarrelleDisplay() = default;

// Emits even when the value is equal, unlike the marker displays. The field is assigned first, so
// listeners read the new value.
template <class T> void NarrelleDisplay::publish(T& field, T value) {
    field = std::move(value);
    emit changed();
}

void NarrelleDisplay::store(const char* key, std::string_view value) {
    settings_.setText(key, value);
}

void NarrelleDisplay::setSpeechEnabled(bool value) {
    publish(speechEnabled_, value);
    store(speechEnabledKey, value ? "true" : "false");
}

// The text is stored before publish moves it away. The status drops to unknown before the new
// query, so the previous locale's answer is not shown for the new one.
void NarrelleDisplay::setLocale(std::string value) {
    store(localeKey, value);
    publish(locale_, std::move(value));
    setSpeechStatus(AssistantSpeechStatus::unknown);
    refreshSpeechStatus();
}

void NarrelleDisplay::setModelEnabled(bool value) {
    publish(modelEnabled_, value);
    store(modelEnabledKey, value ? "true" : "false");
}

void NarrelleDisplay::setHandsFree(bool value) {
    publish(handsFree_, value);
    store(handsFreeKey, value ? "true" : "false");
}

void NarrelleDisplay::setAnswerSeconds(double value) {
    publish(answerSeconds_, value);
    store(answerSecondsKey, numberText(value));
}

void NarrelleDisplay::setInputUID(std::string value) {
    store(inputKey, value);
    publish(inputUID_, std::move(value));
}

void NarrelleDisplay::setInputName(std::string value) {
    store(inputNameKey, value);
    publish(inputName_, std::move(value));
}

void NarrelleDisplay::setInputs(std::vector<AssistantInputDevice> value) {
    publish(inputs_, std::move(value));
}
void NarrelleDisplay::setPhase(Phase value) {
    publish(phase_, value);
}
void NarrelleDisplay::setPurpose(Purpose value) {
    publish(purpose_, value);
}
void NarrelleDisplay::setAnswerUntil(std::optional<double> value) {
    publish(answerUntil_, value);
}
void NarrelleDisplay::setMonitorNote(std::optional<std::string> value) {
    publish(monitorNote_, std::move(value));
}
void NarrelleDisplay::setNotice(std::optional<std::string> value) {
    publish(notice_, std::move(value));
}
void NarrelleDisplay::setProgress(std::optional<std::string> value) {
    publish(progress_, std::move(value));
}
void NarrelleDisplay::setReading(std::optional<std::string> value) {
    publish(reading_, std::move(value));
}
void NarrelleDisplay::setModelHint(std::optional<std::string> value) {
    publish(modelHint_, std::move(value));
}
void NarrelleDisplay::setSpeechStatus(AssistantSpeechStatus value) {
    publish(speechStatus_, value);
}
void NarrelleDisplay::setIsReading(bool value) {
    publish(isReading_, value);
}

// Together with isWaiting this splits the starting phase by purpose: starting to talk is the
// user's turn, starting for another purpose is waiting. Idle is neither, and the two are never
// true together.
bool NarrelleDisplay::isUserTurn() const {
    switch (phase_) {
    case Phase::idle:
    case Phase::monitoring:
        return false;
    case Phase::starting:
        return purpose_ == Purpose::talk;
    case Phase::holding:
    case Phase::latched:
    case Phase::finishing:
        return true;
    }
    return false;
}

bool NarrelleDisplay::isWaiting() const {
    return phase_ == Phase::monitoring || (phase_ == Phase::starting && purpose_ != Purpose::talk);
}

// An empty id selects the standard input and clears the name. An id not in the current list is
// still stored, but the name stays as it was.
void NarrelleDisplay::chooseInput(const std::string& uid) {
    setInputUID(uid);
    if (uid.empty()) {
        setInputName("");
        return;
    }
    auto match = std::find_if(inputs_.begin(), inputs_.end(),
                              [&](const AssistantInputDevice& device) { return device.uid == uid; });
    if (match != inputs_.end())
        setInputName(match->name);
}

// A chosen device that is absent is reported as missing instead of silently becoming the standard
// input. The id 0 in the standard and missing results is a filler; kind has to be checked first.
AssistantInputChoice NarrelleDisplay::choose(const std::string& uid,
                                             const std::vector<AssistantInputDevice>& among) {
    if (uid.empty())
        return {AssistantInputChoice::Kind::standard, 0};
    for (const auto& device : among)
        if (device.uid == uid)
            return {AssistantInputChoice::Kind::device, device.id};
    return {AssistantInputChoice::Kind::missing, 0};
}

void NarrelleDisplay::refreshSpeechStatus() {
    // Answered on a later turn of the event loop, as the views expect of a status that may take a while.
    QPointer<NarrelleDisplay> self(this);
    const std::string asked = locale_;
    QMetaObject::invokeMethod(
        this,
        [self, asked] {
            if (!self || !self->askStatus)
                return;
            const AssistantSpeechStatus status = self->askStatus(asked);
            // The locale may have changed since the request was queued. After switching from de_DE
            // to en_US before the event loop runs, the de_DE answer is dropped. The display is
            // checked again because the query runs outside code.
            if (self && self->locale_ == asked)
                self->setSpeechStatus(status);
        },
        Qt::QueuedConnection);
}

} // namespace KorvelPodcast
