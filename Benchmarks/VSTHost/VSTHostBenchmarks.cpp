// Host overhead: ZBVSTProcess against calling the same effect's process() directly with the same buffers;
// and the load probe's latency for a scanner that answers at once against a bare spawn and wait.
#include "PodcastCore/Mixer/PluginLoadProbe.hpp"
#include "TestPlugins/TestEffectIDs.hpp"
#include "VSTHost/Module.hpp"
#include "VSTHost/PlugProvider.hpp"
#include "VSTHost/VSTHost.h"

#include "Support/TestPaths.hpp"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Measures what the plug-in host adds to an effect's own processing, and what the load probe adds
// to starting a process. One pair runs the same test effect on 256-frame stereo blocks, once
// through the host's C interface and once through the VST3 interfaces directly. The other pair
// starts the same tiny shell script, once through the probe and once with posix_spawn, which is
// handed the environment declared here.
extern char** environ;

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

const std::string bundle = std::string(BRISOLETTE_TEST_PLUGINS) + "/BrisoletteTestFx.vst3";

// A sawtooth with a period of 64 samples, from -0.5 to 0.484375, with the right channel inverted.
// right must be at least as long as left.
void fill(std::vector<float>& left, std::vector<float>& right) {
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = float(i % 64) / 64.0f - 0.5f;
        right[i] = -left[i];
    }
}

void BM_ZBVSTProcess(benchmark::State& state) {
    char error[256];
    ZBVSTPlugin* p = ZBVSTCreate(bundle.c_str(), TestEffects::classID(TestEffects::gain).c_str(), 2, error,
                                 sizeof error, 48000);
    if (!p) {
        state.SkipWithError(error);
        return;
    }
    std::vector<float> left(256), right(256);
    fill(left, right);
    int64_t frame = 0;
    for (auto _ : state) {
        // Works in place: left and right carry the input in and the result out, so each block's
        // output is the next one's input. frame moves on by the block length, as in continuous
        // playback.
        ZBVSTProcess(p, frame, 256, left.data(), right.data(), 2);
        frame += 256;
        benchmark::ClobberMemory();
    }
    ZBVSTDestroy(p);
}
BENCHMARK(BM_ZBVSTProcess);

// The effect driven by hand: the same setup the host makes, then process() on prepared records.
void BM_DirectProcess(benchmark::State& state) {
    std::string error;
    auto module = VSTHost::Module::create(bundle, error);
    const auto wanted = TestEffects::classBytes(TestEffects::gain);
    const VSTHost::ClassInfo* info = nullptr;
    // Kept in a local for the whole function, because info points at an element of it.
    const auto infos = module->getFactory().classInfos();
    // Matches the category as well as the ID, so only an audio effect class is taken.
    for (const auto& i : infos)
        if (i.ID() == wanted && i.category == kVstAudioEffectClass)
            info = &i;
    {
        // The inner scope destroys the provider, and with it the plug-in's objects, before module
        // goes; their code lives in the loaded module.
        VSTHost::PlugProvider provider(module->getFactory(), *info);
        provider.initialize();
        auto component = provider.getComponentPtr();
        FUnknownPtr<IAudioProcessor> processor(component);
        ProcessSetup setup{kRealtime, kSample32, 256, 48000.0};
        // VST3 fixes this order: processing setup and buses while the component is inactive, then
        // activation, then the start of processing. The 256 is the largest block allowed, so
        // numSamples below must not exceed it.
        processor->setupProcessing(setup);
        component->activateBus(kAudio, kInput, 0, true);
        component->activateBus(kAudio, kOutput, 0, true);
        component->setActive(true);
        processor->setProcessing(true);

        std::vector<float> left(256), right(256), outLeft(256), outRight(256);
        fill(left, right);
        float* ins[2] = {left.data(), right.data()};
        float* outs[2] = {outLeft.data(), outRight.data()};
        AudioBusBuffers in, out;
        in.numChannels = out.numChannels = 2;
        in.channelBuffers32 = ins;
        out.channelBuffers32 = outs;
        ProcessContext context{};
        context.state = ProcessContext::kPlaying;
        context.sampleRate = 48000;
        // Filled once and reused. It holds pointers to the buses and the context, so moving the
        // context's time on in the loop reaches the next process() call without touching this
        // record.
        ProcessData data;
        data.numSamples = 256;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &in;
        data.outputs = &out;
        data.processContext = &context;
        for (auto _ : state) {
            processor->process(data);
            // The effect writes to separate buffers; copying them back feeds each block's output
            // into the next, as the in-place call in BM_ZBVSTProcess does. The copies count
            // towards the measured time.
            std::copy(outLeft.begin(), outLeft.end(), left.begin());
            std::copy(outRight.begin(), outRight.end(), right.begin());
            context.projectTimeSamples += 256;
            benchmark::ClobberMemory();
        }
        // Shut down in the reverse order of the start, before the provider is destroyed.
        processor->setProcessing(false);
        component->setActive(false);
    }
}
BENCHMARK(BM_DirectProcess);

struct Scanner {
    std::string folder;
    std::string path;
    Scanner() {
        // An array rather than a pointer to a literal, because mkdtemp writes the final name into
        // it.
        char pattern[] = "/tmp/vst-bench-XXXXXX";
        folder = ::mkdtemp(pattern);
        path = folder + "/Ferrowick";
        // The temporary stream closes at the end of the statement. That matters: Linux refuses to
        // execute a file that is still open for writing.
        std::ofstream(path) << "#!/bin/sh\necho ZBVST_PROBE_RESULT=OK\n";
        ::chmod(path.c_str(), 0755);
    }
    ~Scanner() {
        ::unlink(path.c_str());
        ::rmdir(folder.c_str());
    }
};

void BM_ProbeQuickScanner(benchmark::State& state) {
    Scanner scanner;
    // The script ignores its arguments and answers at once, so these values need not name an
    // installed plug-in.
    PodcastCore::PluginInsert insert;
    insert.bundlePath = "/usr/lib/vst3/Gate.vst3";
    insert.classID = "0123456789ABCDEF0123456789ABCDEF";
    insert.name = "Gate";
    insert.vendor = "Werkbank";
    for (auto _ : state)
        PodcastCore::PluginLoadProbe::validate(insert, 2, scanner.path, 5);
}
BENCHMARK(BM_ProbeQuickScanner)->Unit(benchmark::kMillisecond);

void BM_BareSpawnAndWait(benchmark::State& state) {
    Scanner scanner;
    for (auto _ : state) {
        // The argument list must end with a null pointer. The script's output goes to /dev/null,
        // which keeps its line out of the benchmark's report.
        char* argv[] = {scanner.path.data(), nullptr};
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid;
        ::posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
        ::posix_spawn_file_actions_destroy(&actions);
        // Waiting is part of what is measured, and it also reaps the child, so finished processes
        // do not pile up over the iterations.
        int status;
        ::waitpid(pid, &status, 0);
    }
}
BENCHMARK(BM_BareSpawnAndWait)->Unit(benchmark::kMillisecond);

} // namespace
