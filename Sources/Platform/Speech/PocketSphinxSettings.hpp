#pragma once

// A decoder's settings as pocketsphinx reads a command line: the model folder's acoustic model, language
// model and dictionary at 16 kHz, then the caller's name-value pairs. cmd_ln_parse_r keeps pointers into
// these strings, so they live as long as the settings made of them.

#include "Platform/Speech/PocketSphinxShim.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <pocketsphinx.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace Platform {

class PocketSphinxSettings {
  public:
    PocketSphinxSettings(const std::filesystem::path& model, std::initializer_list<const char*> options)
        : arguments_{"-hmm",  (model / "en-us").string(),
                     "-lm",   (model / "en-us.lm.bin").string(),
                     "-dict", (model / "cmudict-en-us.dict").string(),
                     "-samprate", "16000"} {
        arguments_.insert(arguments_.end(), options.begin(), options.end());
        for (auto& argument : arguments_)
            pointers_.push_back(argument.data());
    }
    PocketSphinxSettings(const PocketSphinxSettings&) = delete;
    PocketSphinxSettings& operator=(const PocketSphinxSettings&) = delete;

    // New settings, or null; a name pocketsphinx does not know fails them.
    cmd_ln_t* parse() {
        return cmd_ln_parse_r(nullptr, ps_args(), static_cast<int32>(pointers_.size()), pointers_.data(), TRUE);
    }

    // Why no decoder came of them: the library could not be opened, or the model not be read.
    static PodcastCore::PodcastError refusal() {
        if (PocketSphinxLibrary::failedToLoad())
            return PodcastCore::PodcastError(std::string(PocketSphinxLibrary::unavailableText) + ".");
        return PodcastCore::PodcastError("Das pocketsphinx-Sprachmodell konnte nicht geladen werden.");
    }

  private:
    std::vector<std::string> arguments_;
    std::vector<char*> pointers_;
};

} // namespace Platform
