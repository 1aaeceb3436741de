// speech-model-fetch NAME: downloads a catalogue model into the studio's Models folder through the same
// code as the settings' "Herunterladen …" (for a user's machine; the tests use a local hub). Without NAME
// it lists the catalogue.

#include "Platform/Speech/LocalSpeechEngine.hpp"
#include "Platform/Speech/SpeechModelStore.hpp"

#include <cstdio>
#include <exception>
#include <string>

namespace Models = Platform::SpeechModels;

int main(int argc, char** argv) {
    // --keep-checkpoint: a converted model's checkpoint stays in the cache (the tests convert it again).
    const bool keep = argc == 3 && std::string(argv[1]) == "--keep-checkpoint";
    if (keep) {
        argv[1] = argv[2];
        argc = 2;
    }
    if (argc != 2) {
        std::fprintf(stderr, "Aufruf: fetch-speech-model NAME\nModelle:\n");
        for (const auto& e : Models::catalogue())
            std::fprintf(stderr, "  %-24s %s, etwa %s\n", e.id.c_str(), e.title.c_str(),
                         Models::sizeText(e.approximateBytes).c_str());
        return 2;
    }
    const Models::CatalogueEntry* entry = Models::catalogueEntry(argv[1]);
    if (entry == nullptr) {
        std::fprintf(stderr, "Unbekanntes Modell „%s“. Ohne Namen aufrufen für die Liste.\n", argv[1]);
        return 2;
    }
    const auto folder = Platform::LocalSpeechEngine::defaultModelFolder();
    int shown = -1;
    Models::DownloadControl control;
    std::string step = entry->file;
    control.keepCheckpoint = keep;
    control.step = [&](const std::string& now) {
        if (shown >= 0)
            std::fprintf(stderr, "\n");
        step = now;
        shown = -1;
    };
    control.progress = [&](std::uint64_t now, std::uint64_t total) {
        const int percent = total > 0 ? static_cast<int>(now * 100 / total) : 0;
        if (percent != shown) {
            shown = percent;
            std::fprintf(stderr, "\r%s %d %%", step.c_str(), percent);
        }
    };
    try {
        const auto done = Models::download(*entry, folder, Base::Hub::Settings::fromEnvironment(), control);
        const auto& model = done.model;
        std::fprintf(stderr, "\n");
        std::printf("%s\nSHA-256 %s  %s\n", model.path.c_str(), model.sha256.c_str(),
                    Models::sizeText(model.size).c_str());
        std::printf("%s\n",
                    done.hubSHA256 ? "SHA-256 wie vom Hub angegeben." : "Der Hub nannte keine SHA-256.");
        if (entry->digest && entry->digest->algorithm == Base::Hub::FileRequest::Algorithm::sha1 &&
            !step.starts_with("Das Modell wird umgewandelt"))
            std::printf("SHA-1 wie von whisper.cpp veröffentlicht.\n");
        else if (step.starts_with("Das Modell wird umgewandelt"))
            std::printf("Aus %s umgewandelt.\n", entry->checkpoint.c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "\nDownload fehlgeschlagen: %s\n", e.what());
        return 1;
    }
}
