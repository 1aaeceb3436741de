#pragma once

// Spoken German made by espeak-ng and sox, made once per test process.

#include "Support/TempFolder.hpp"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace AutopilotFixture {

// Spoken German from espeak-ng at 48 kHz float; the second microphone hears it 4,800 frames later and
// runs 100 ppm fast.
struct Speech {
    TestSupport::TempFolder folder{"autopilot-speech"};
    std::filesystem::path near, far;

    Speech() {
        const std::string dir = folder.path;
        const std::string say =
            "espeak-ng -v de -w " + dir +
            "/say.wav \"Guten Morgen und herzlich willkommen zu "
            "unserer neuen Folge. Heute sprechen wir über das Wetter, die Berge und den langen "
            "Weg nach Hause.\"";
        const std::string raw = " -t raw -e floating-point -b 32 -c 1 ";
        const std::string commands[] = {
            say, "sox " + dir + "/say.wav" + raw + dir + "/near.f32 rate -v 48000 pad 0.5 0.5",
            "sox " + dir + "/say.wav" + raw + dir +
                "/far.f32 speed 1.0001 rate -v 48000 pad 0.5 0.5 pad 4800s"};
        for (const auto& command : commands)
            if (std::system(command.c_str()) != 0)
                throw std::runtime_error("cannot make speech: " + command);
        near = dir + "/near.f32";
        far = dir + "/far.f32";
    }
};

inline const Speech& speech() {
    static Speech made;
    return made;
}

} // namespace AutopilotFixture
