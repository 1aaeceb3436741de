#pragma once

// An open libsndfile handle that closes itself, for the encoders.

#include <sndfile.h>

namespace KorvelPodcast {

struct SoundFile {
    SNDFILE* file = nullptr;
    SF_INFO info{};
    SoundFile() = default;
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;
    ~SoundFile() {
        if (file != nullptr)
            sf_close(file);
    }
};

} // namespace KorvelPodcast
