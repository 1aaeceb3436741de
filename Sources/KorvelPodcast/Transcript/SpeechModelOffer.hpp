#pragma once

// The first speech request of a session in a language without a model here: one German question offers
// the whisper.cpp model recommended for this computer with its size. "Nein" is remembered (settings key
// "speech/modelOfferDeclined") and the request goes on to its own German failure. A download that fails
// or is stopped is shown in the transcript panel with the way to the settings, and the question is not put
// again for the same session: the next request goes on to its own failure. Main thread only.

#include <functional>
#include <string>

class QWidget;

namespace KorvelPodcast {

class StudioStore;

namespace SpeechModelOffer {
inline constexpr const char* declinedKey = "speech/modelOfferDeclined";
// True when the question was put: `then` runs after the model is installed, or at once after "Nein".
bool ask(StudioStore& store, const std::string& locale, QWidget* parent, std::function<void()> then);
} // namespace SpeechModelOffer

} // namespace KorvelPodcast
