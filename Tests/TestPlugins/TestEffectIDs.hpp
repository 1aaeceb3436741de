// Class identifiers of the test bundle "BrisoletteTestFx.vst3": shared by the bundle and the tests.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace TestEffects {

enum Behaviour : std::uint8_t {
    gain, // gain + delay: parameters 0 "Gain", 1 "Latenz", 2 long title; state; editor
    monoOnly,
    stereoOnly,
    crashInitialize,
    hangSetActive,
    nanOutput,
    restartLatency, // restart requests raised when parameter 0 is edited
    restartIo,      // also raised while the handler is set, during creation
    restartReload,
    reloadAtInit,
    latencyMax,
    latencyTooLong,
    parameters4096,
    parameters4097,
    stateMax, // state size settable through setState (first four bytes)
    stateTooBig,
    arrangementsNotImplemented,
    arrangementsFalse,
    rejectState,
    stateFails,
    noController,
    initializeFails,
    no32Bit,
    tooManyBuses,
    wideAuxBus,
    setupFails,
    parameterInfoMissing,
    activateFails,
    processingFails,
    layoutChangesOnActivate,
    sideChain,
    editorSize, // view size from parameters 0 (width) and 1 (height), normalised x 10,000
    processFails,
    throwsInSetup,
    editsItself, // editing parameter 0 moves parameter 1 to 0.75 (performEdit) and asks for a re-read
    behaviourCount
};

inline std::array<unsigned char, 16> classBytes(Behaviour b, bool controller = false) {
    std::array<unsigned char, 16> id{'B', 'r', 'i', 's', 'o', 'l', 'e', 't', 't', 'e', 'F', 'x', 0, 0, 0, 0};
    id[14] = static_cast<unsigned char>(b);
    id[15] = controller ? 1 : 0;
    return id;
}

inline std::string classID(Behaviour b, bool controller = false) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char c : classBytes(b, controller)) {
        text.push_back(digits[c >> 4]);
        text.push_back(digits[c & 15]);
    }
    return text;
}

} // namespace TestEffects
