// Narrelle, the voice helper: command lines on standard input, framed events and audio on standard output.

#include "Narrelle/EspeakRuntime.hpp"
#include "Narrelle/Helper.hpp"
#include "PodcastCore/Storage/VoiceModelStore.hpp"

int main() {
    auto* runtime = new Narrelle::EspeakRuntime(Narrelle::HubSettings::fromEnvironment());
    Narrelle::runHelper(*runtime, PodcastCore::VoiceModelStore::hubCacheRoot());
}
