/*
 * Drives small test effects through the host's C functions, from creation and module loading to
 * audio blocks and failure recovery. Instances come from create, whose handle owns the plug-in, so
 * resetting it or letting it go out of scope ends the instance. Processing works in place, and the
 * tests compare the result with an identical block that was never processed. A failure shows up as
 * a non-zero code and silent output, and ZBVSTResetProcessing clears the recoverable ones.
 */
#include "VSTTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <dlfcn.h>
#include <vector>

using namespace TestEffects;
using VSTTest::create;

namespace {

// One refused creation: the class and channel count to ask for, and the full error text expected.
// The label becomes part of the test's name, so it must be unique and use only characters
// GoogleTest allows there.
struct CreationCase {
    const char* label;
    std::string classID;
    uint32_t channels;
    const char* message;
};

class VSTCreationErrors : public testing::TestWithParam<CreationCase> {};

// Both halves matter: no instance comes back, and the text must match exactly, so rewording a host
// message means changing its row below.
TEST_P(VSTCreationErrors, NameTheFailingStep) {
    std::string error;
    EXPECT_EQ(create(GetParam().classID, GetParam().channels, &error), nullptr);
    EXPECT_EQ(error, GetParam().message);
}

// Each row should fail at the step its message names. The ID rows fix the length: 32 zeros pass
// the format check and fail only at the lookup, while 31 or 33 characters are refused as
// malformed. Rows such as Parameters4097 and Latency480001 sit one past a limit whose accepted
// side is tested in LimitsAndForgivenRequestsAreAccepted.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, VSTCreationErrors,
    testing::Values(
        CreationCase{"ThreeChannels", classID(gain), 3, "Nicht unterstütztes Audioformat für den VST3-Effekt."},
        CreationCase{"ShortID", classID(gain).substr(1), 2, "Ungültige VST3-Klassenkennung."},
        CreationCase{"LongID", classID(gain) + "0", 2, "Ungültige VST3-Klassenkennung."},
        CreationCase{"NotHex", "ZZ" + classID(gain).substr(2), 2, "Ungültige VST3-Klassenkennung."},
        CreationCase{"ControllerCategory", classID(gain, true), 2, "Die Klasse des VST3-Effekts fehlt im Bundle."},
        CreationCase{"UnknownClass", std::string(32, '0'), 2, "Die Klasse des VST3-Effekts fehlt im Bundle."},
        CreationCase{"InitializeFails", classID(initializeFails), 2,
                     "Der VST3-Effekt ließ sich nicht initialisieren."},
        CreationCase{"No32Bit", classID(no32Bit), 2, "Der VST3-Effekt unterstützt keine 32-Bit-Verarbeitung."},
        CreationCase{"NineBuses", classID(tooManyBuses), 2, "Die Zahl der Audiobusse des VST3-Effekts wird nicht unterstützt."},
        CreationCase{"MonoOnlyOnStereo", classID(monoOnly), 2,
                     "Der VST3-Effekt unterstützt weder Mono noch Stereo in der verlangten Anordnung."},
        CreationCase{"NotImplementedArrangements", classID(arrangementsNotImplemented), 2,
                     "Der VST3-Effekt unterstützt weder Mono noch Stereo in der verlangten Anordnung."},
        CreationCase{"NineChannelAuxBus", classID(wideAuxBus), 2, "Die Nebenbusse des VST3-Effekts werden nicht unterstützt."},
        CreationCase{"SetupFails", classID(setupFails), 2, "Der VST3-Effekt lehnt die Verarbeitungseinstellungen ab."},
        CreationCase{"StateTooBig", classID(stateTooBig), 2, "Der Anfangszustand des VST3-Effekts ist zu groß."},
        CreationCase{"Parameters4097", classID(parameters4097), 2, "Der VST3-Effekt hat zu viele Parameter."},
        CreationCase{"ParameterInfoMissing", classID(parameterInfoMissing), 2,
                     "Dem VST3-Effekt fehlen Angaben zu seinen Parametern."},
        CreationCase{"ActivateFails", classID(activateFails), 2, "Der VST3-Effekt ließ sich nicht aktivieren."},
        CreationCase{"ProcessingFails", classID(processingFails), 2, "Die Verarbeitung des VST3-Effekts ließ sich nicht starten."},
        CreationCase{"LayoutChanges", classID(layoutChangesOnActivate), 2,
                     "Der VST3-Effekt hat seine Busse beim Aktivieren geändert."},
        CreationCase{"ReloadAtInit", classID(reloadAtInit), 2,
                     "Der VST3-Effekt verlangt beim Initialisieren ein Neuladen."},
        CreationCase{"Latency480001", classID(latencyTooLong), 2,
                     "Plug-in-Latenz überschreitet den unterstützten Ausgleich von 10 Sekunden."},
        CreationCase{"StandardException", classID(throwsInSetup), 2, "Testeffekt: setupProcessing geworfen"}),
    [](const testing::TestParamInfo<CreationCase>& info) { return std::string(info.param.label); });

TEST(VSTCreation, LimitsAndForgivenRequestsAreAccepted) {
    // These are the accepted neighbours of refused rows above: 4096 parameters pass where 4097
    // fail. A tolerated restart request must also leave no failure code behind.
    for (Behaviour b : {latencyMax, parameters4096, stateMax, restartIo}) {
        std::string error;
        auto p = create(b, 2, &error);
        ASSERT_NE(p, nullptr) << int(b) << ": " << error;
        EXPECT_EQ(ZBVSTFailure(p.get()), 0);
    }
    // The temporary handle lives until the end of the full expression, so the plug-in still exists
    // while it is queried. 480,000 frames are exactly 10 seconds at 48,000 Hz.
    EXPECT_EQ(ZBVSTPlannedLatency(create(latencyMax, 2).get()), 480000u);
    EXPECT_EQ(ZBVSTParameterCount(create(parameters4096, 2).get()), 4096);
    // kResultFalse is fine when the main buses already have the wanted channels.
    EXPECT_NE(create(arrangementsFalse, 2), nullptr);
}

TEST(VSTCreation, BadPathSampleRateAndErrorBuffers) {
    char buffer[64] = "xx";
    EXPECT_EQ(ZBVSTCreate(nullptr, classID(gain).c_str(), 2, buffer, sizeof buffer, 48000), nullptr);
    EXPECT_STREQ(buffer, "Nicht unterstütztes Audioformat für den VST3-Effekt.");
    EXPECT_EQ(
        ZBVSTCreate(VSTTest::testBundle().c_str(), classID(gain).c_str(), 2, buffer, sizeof buffer, 44100),
        nullptr);
    EXPECT_STREQ(buffer, "Nicht unterstütztes Audioformat für den VST3-Effekt.");

    std::string error;
    EXPECT_EQ(create(classID(gain), 2, &error, "/nonexistent/Nothing.vst3"), nullptr);
    // Only the bundle's name is required in the text; the rest of the wording is left open.
    EXPECT_NE(error.find("Nothing"), std::string::npos) << error;

    // A capacity of one has room for the terminator alone, so the message shrinks to an empty
    // string.
    char one[1] = {'x'};
    EXPECT_EQ(ZBVSTCreate(nullptr, "", 2, one, 1, 48000), nullptr);
    EXPECT_EQ(one[0], 0);
    // With a capacity of zero not even the terminator may be written, although the pointer is
    // valid.
    char untouched[4] = {'a', 'b', 'c', 0};
    EXPECT_EQ(ZBVSTCreate(nullptr, "", 2, untouched, 0, 48000), nullptr);
    EXPECT_STREQ(untouched, "abc");
    // A null buffer must be tolerated even when the stated capacity is not zero.
    EXPECT_EQ(ZBVSTCreate(nullptr, "", 2, nullptr, 10, 48000), nullptr);
}

TEST(VSTCreation, OneModuleLoadPerBundleWhileInstancesLive) {
    const std::string library = VSTTest::testLibrary();
    auto loaded = [&] {
        // RTLD_NOLOAD yields a handle only if the library is already in the process, so the probe
        // never loads it. A successful probe does add a reference, and without the dlclose it
        // would keep the library loaded and break the check after b.reset().
        void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle)
            ::dlclose(handle);
        return handle != nullptr;
    };
    // Holds only if no instance from an earlier test in this process is still alive.
    ASSERT_FALSE(loaded());
    auto a = create(gain, 2);
    auto b = create(monoOnly, 1);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(loaded());
    // The second instance, of another class in the same bundle, must keep the module loaded.
    a.reset();
    EXPECT_TRUE(loaded());
    b.reset();
    EXPECT_FALSE(loaded());
    // A full unload must not prevent the same bundle from being loaded again.
    auto again = create(gain, 2);
    EXPECT_NE(again, nullptr);
    EXPECT_TRUE(loaded());
}

// A repeatable stereo signal: two blocks of equal length hold the same samples, so an unprocessed
// one serves as the reference. The channels differ in frequency and level, which makes swapped or
// copied channels visible.
struct Block {
    std::vector<float> left, right;
    explicit Block(uint32_t n = 256) : left(n), right(n) {
        for (uint32_t i = 0; i < n; ++i) {
            left[i] = std::sin(0.01f * float(i)) * 0.5f;
            right[i] = std::cos(0.013f * float(i)) * 0.25f;
        }
    }
    uint32_t size() const { return uint32_t(left.size()); }
};

// Both channel pointers are passed even when channels is 1, which lets the mono test see what
// happens to the right buffer.
void process(ZBVSTPlugin* p, Block& b, uint32_t channels, int64_t frame = 0) {
    ZBVSTProcess(p, frame, b.size(), b.left.data(), b.right.data(), channels);
}

TEST(VSTProcess, GainAndParameterChangesReachTheProcessor) {
    auto p = create(gain, 2);
    ASSERT_NE(p, nullptr);
    Block dry, block;
    process(p.get(), block, 2);
    EXPECT_EQ(block.left, dry.left); // default gain 0.5 is unity
    EXPECT_EQ(block.right, dry.right);

    ASSERT_EQ(ZBVSTSetParameter(p.get(), 0, 0.25), 1); // x 0.5
    Block empty(0);
    ZBVSTProcess(p.get(), 256, 0, block.left.data(), block.right.data(), 2); // delivers, writes nothing
    Block half;
    // Starts at frame 256, right after the first block, because the empty call in between took up
    // no time.
    process(p.get(), half, 2, 256);
    for (uint32_t i = 0; i < half.size(); ++i) {
        ASSERT_FLOAT_EQ(half.left[i], dry.left[i] * 0.5f);
        ASSERT_FLOAT_EQ(half.right[i], dry.right[i] * 0.5f);
    }
    EXPECT_EQ(ZBVSTFailure(p.get()), 0);
    // 4,800 frames are 0.1 seconds at 48,000 Hz.
    EXPECT_EQ(ZBVSTTail(p.get()), 4800u);
}

TEST(VSTProcess, RefusedCallsLeaveBuffersUntouched) {
    auto p = create(gain, 2);
    Block dry, block;
    // Zero gain would turn a processed block into silence, so unchanged samples prove that the
    // calls below were refused.
    ZBVSTSetParameter(p.get(), 0, 0.0);
    // 257 frames are one more than the 256 used elsewhere. The next calls give the wrong channel
    // count for this instance, a null left buffer and a null plug-in.
    ZBVSTProcess(p.get(), 0, 257, block.left.data(), block.right.data(), 2);
    ZBVSTProcess(p.get(), 0, 256, block.left.data(), block.right.data(), 1);
    ZBVSTProcess(p.get(), 0, 256, nullptr, block.right.data(), 2);
    ZBVSTProcess(nullptr, 0, 256, block.left.data(), block.right.data(), 2);
    EXPECT_EQ(block.left, dry.left);
    EXPECT_EQ(block.right, dry.right);
}

TEST(VSTProcess, MonoStripOnStereoOnlyEffectHearsTheAverage) {
    auto p = create(stereoOnly, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ZBVSTProcessingChannels(p.get()), 2);
    Block dry, block;
    process(p.get(), block, 1);
    for (uint32_t i = 0; i < block.size(); ++i) {
        // Two equal outputs average back to the input, (x + x) / 2 = x, where a plain sum would
        // double it. The right buffer is cleared instead of keeping its old samples.
        ASSERT_FLOAT_EQ(block.left[i], dry.left[i]); // both outputs carry the mono input
        ASSERT_EQ(block.right[i], 0.0f);
    }
    auto mono = create(monoOnly, 1);
    ASSERT_NE(mono, nullptr);
    EXPECT_EQ(ZBVSTProcessingChannels(mono.get()), 1);
}

TEST(VSTProcess, SideChainBusGetsSilence) {
    auto p = create(sideChain, 2);
    ASSERT_NE(p, nullptr);
    Block dry, block;
    process(p.get(), block, 2);
    // The output must equal the main input exactly, so anything leaking in from the side chain
    // would show.
    EXPECT_EQ(block.left, dry.left);
    EXPECT_EQ(block.right, dry.right);
}

TEST(VSTProcess, NaNSampleIsZeroedAndLaterBlocksAreSilentUntilReset) {
    auto p = create(nanOutput, 2);
    Block dry, block;
    process(p.get(), block, 2);
    // Only the bad sample is replaced: its neighbour at 11 and the end of the right channel
    // survive, yet the failure code is already set.
    EXPECT_EQ(block.left[10], 0.0f);
    EXPECT_EQ(block.left[11], dry.left[11]);
    EXPECT_EQ(block.right[255], dry.right[255]);
    EXPECT_EQ(ZBVSTFailure(p.get()), 3);
    Block next;
    process(p.get(), next, 2);
    // The whole second block is muted because code 3 persists until the reset below.
    EXPECT_EQ(next.left, std::vector<float>(256, 0.0f));
    EXPECT_EQ(ZBVSTResetProcessing(p.get()), 1);
    EXPECT_EQ(ZBVSTFailure(p.get()), 0);
    Block healthy;
    process(p.get(), healthy, 2);
    EXPECT_EQ(healthy.left, dry.left);
}

TEST(VSTProcess, RestartRequestsSilenceBeforeAnyPoll) {
    struct Case {
        Behaviour behaviour;
        int32_t failure;
        int32_t reset;
    };
    // The columns are the failure code and the result of a reset. A latency change gives code 2,
    // which a reset clears; the other two requests give code 4, which a reset refuses and leaves
    // in place.
    for (Case c : {Case{restartLatency, 2, 1}, Case{restartIo, 4, 0}, Case{restartReload, 4, 0}}) {
        auto p = create(c.behaviour, 2);
        ASSERT_NE(p, nullptr);
        ZBVSTSetParameter(p.get(), 0, 0.7); // the controller raises its restart request
        Block block;
        process(p.get(), block, 2);
        // ZBVSTPollChanges has not run yet, so the processing call itself must notice the request.
        EXPECT_EQ(block.left, std::vector<float>(256, 0.0f)) << int(c.behaviour);
        EXPECT_EQ(ZBVSTFailure(p.get()), c.failure);
        // Polling must neither clear the code nor replace it with another.
        ZBVSTPollChanges(p.get());
        EXPECT_EQ(ZBVSTFailure(p.get()), c.failure);
        EXPECT_EQ(ZBVSTResetProcessing(p.get()), c.reset);
        EXPECT_EQ(ZBVSTFailure(p.get()), c.reset ? 0 : c.failure);
    }
}

TEST(VSTProcess, FailedProcessSilencesWithCodeOne) {
    auto p = create(processFails, 2);
    Block block;
    process(p.get(), block, 2);
    EXPECT_EQ(ZBVSTFailure(p.get()), 1);
    EXPECT_EQ(block.right, std::vector<float>(256, 0.0f));
}

TEST(VSTProcess, ResetMeasuresTheLatencyOfRestoredParameters) {
    auto p = create(gain, 2);
    EXPECT_EQ(ZBVSTPlannedLatency(p.get()), 0u);
    ZBVSTSetParameter(p.get(), 1, 0.25); // 1,024 frames; the controller asks for a restart
    ASSERT_EQ(ZBVSTResetProcessing(p.get()), 1);
    // The planned latency was 0 before; the reset measures it again with the parameter already
    // applied.
    EXPECT_EQ(ZBVSTPlannedLatency(p.get()), 1024u);
    EXPECT_EQ(ZBVSTFailure(p.get()), 0);
    // The request was taken with the reset: the next block plays.
    std::vector<float> left(256, 1.0f), right(256, 1.0f);
    // The buffers are reused in place. With a delay of 1,024 frames, block 0 feeds in ones and
    // gets silence back, blocks 1 to 3 feed that silence in, and block 4, starting at frame 1,024,
    // returns the ones from block 0.
    for (int b = 0; b < 5; ++b)
        ZBVSTProcess(p.get(), b * 256, 256, left.data(), right.data(), 2);
    EXPECT_EQ(ZBVSTFailure(p.get()), 0);
    EXPECT_EQ(left[0], 1.0f); // 1,280 frames in, past the delay
}

TEST(VSTProcess, NullHandlesAnswerZero) {
    EXPECT_EQ(ZBVSTProcessingChannels(nullptr), 0);
    EXPECT_EQ(ZBVSTPlannedLatency(nullptr), 0u);
    EXPECT_EQ(ZBVSTTail(nullptr), 0u);
    EXPECT_EQ(ZBVSTFailure(nullptr), 0);
    EXPECT_EQ(ZBVSTResetProcessing(nullptr), 0);
    // These two return nothing to check; the test only needs them to come back from a null handle.
    ZBVSTPollChanges(nullptr);
    ZBVSTDestroy(nullptr);
}

} // namespace
