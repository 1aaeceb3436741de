/*
 * Answers whether a recogniser can hear a language on this computer and puts the answer into
 * German text. One private check asks LocalSpeechEngine and yields a reason when nothing can run;
 * the support flag, the status and the missing reason are all read from it, so they rest on the
 * same test. Joining transcript parts stands apart from that and works on text alone.
 */
#include "KorvelPodcast/Voice/AssistantSpeechListeners.hpp"

#include "Platform/Speech/LocalSpeechEngine.hpp"

#include <string_view>

namespace KorvelPodcast {

// Only the exact underscore form matches: "de-DE" comes back unchanged.
std::string speechLanguageName(const std::string& locale) {
    if (locale == "de_DE")
        return "Deutsch";
    if (locale == "en_US")
        return "English";
    return locale;
}

std::string recognizerMissingText(const std::string& locale, const std::string& reason) {
    return "Für " + speechLanguageName(locale) + " gibt es auf diesem Computer keine Spracherkennung. " + reason;
}

// language is inserted as it stands, so pass a display name such as "Deutsch", not the locale.
std::optional<std::string> speechStatusMessage(AssistantSpeechStatus status, const std::string& language) {
    switch (status) {
    case AssistantSpeechStatus::unknown:
        return std::nullopt;
    case AssistantSpeechStatus::unsupportedSystem:
        return "Sprachbefehle brauchen pocketsphinx oder whisper.cpp auf diesem Computer.";
    case AssistantSpeechStatus::unavailable:
        return "Die Spracherkennung ist auf diesem Computer nicht verfügbar.";
    case AssistantSpeechStatus::languageMissing:
        return "Für " + language + " gibt es auf diesem Computer keine Spracherkennung. Ein Modell unter "
               "Einstellungen › System › Spracherkennung herunterladen.";
    case AssistantSpeechStatus::needsDownload:
        return "Das Sprachmodell für " + language + " wird beim ersten Sprechen geladen.";
    case AssistantSpeechStatus::installed:
        return "Sprachmodell für " + language + " ist installiert. Die Erkennung läuft auf diesem Computer.";
    }
    // Reached only by a value outside the enum.
    return std::nullopt;
}

namespace {

std::string_view trimmedBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    // Blank text must leave here, since substr at npos would throw.
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    // The view points into the caller's text. For "  stop \t", first is 2 and last is 5, which
    // gives 4 characters.
    return text.substr(first, last - first + 1);
}

} // namespace

std::string joinedTranscript(const std::string& first, const std::string& second) {
    const std::string_view a = trimmedBlanks(first);
    const std::string_view b = trimmedBlanks(second);
    if (a.empty())
        return std::string(b);
    if (b.empty())
        return std::string(a);
    std::string out;
    out.reserve(a.size() + b.size() + 1);
    out.append(a).append(" ").append(b);
    return out;
}

namespace AssistantSpeechListeners {

namespace {

// The sense is inverted: a value is the reason against, an empty result means the language can be
// heard.
std::optional<std::string> unavailableFor(const std::string& locale,
                                          const Platform::SettingsStore* settings) {
    return Platform::LocalSpeechEngine(Platform::LocalSpeechEngine::optionsFor(locale, settings))
        .unavailable(locale);
}

} // namespace

// German is checked only when English gave a reason.
bool isSupported() {
    // pocketsphinx runs in the process (opened at the first recogniser, not here) and whisper.cpp through the
    // helper: spoken commands work when either finds its model here; one installed later counts from the next
    // start.
    static const bool supported = !unavailableFor("en_US", nullptr) || !unavailableFor("de_DE", nullptr);
    return supported;
}

AssistantSpeechStatus status(const std::string& locale, const Platform::SettingsStore* settings) {
    if (!isSupported())
        return AssistantSpeechStatus::unsupportedSystem;
    try {
        // The reason is dropped here; missingReason() passes it on.
        return unavailableFor(locale, settings) ? AssistantSpeechStatus::languageMissing
                                                : AssistantSpeechStatus::installed;
    } catch (const std::exception&) {
        return AssistantSpeechStatus::unavailable;
    }
}

// A check that throws also yields none, so none alone does not prove a model is there.
std::optional<std::string> missingReason(const std::string& locale, const Platform::SettingsStore* settings) {
    try {
        if (auto reason = unavailableFor(locale, settings))
            return recognizerMissingText(locale, *reason);
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

} // namespace AssistantSpeechListeners

} // namespace KorvelPodcast
