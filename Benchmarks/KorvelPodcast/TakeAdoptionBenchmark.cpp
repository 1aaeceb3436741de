// Adopting recorded takes through the store next to the same work done alone: eight mono takes of ten
// minutes in one recording journal, adopted by the store's recovery (import, session recording file,
// merge, working copy, journal completion), and the same takes converted by MediaFiles.importCaptured and
// written by the BWF writer on a thread of its own, before and after the store (the mean is the peer).
// Reports the ratio of the two and the longest gap a 1 ms timer on the GUI thread saw from the start of the
// adoption to its final status, next to the gap it saw while the GUI thread only waited for the work alone.

#include "Base/FileIO.hpp"
#include "BenchmarkStore.hpp"
#include "KorvelPodcast/Engine/MediaFiles.hpp"
#include "KorvelPodcast/Engine/SessionRecordingFiles.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "PodcastCore/Storage/RecordingArchive.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace KorvelPodcast;
using PodcastCore::Session;
using Clock = std::chrono::steady_clock;
namespace Archive = PodcastCore::RecordingArchive;

namespace {

constexpr int takeCount = 8;
constexpr std::int64_t takeFrames = 48000LL * 600;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Eight mono tracks, all armed, with the journal of a recording of ten minutes on each.
Session eightMonoTracks() {
    Session s = Session::podcast();
    std::vector<PodcastCore::Track> tracks;
    for (int i = 0; i < takeCount; ++i)
        tracks.push_back(PodcastCore::Track::make(Base::UUID::random(), "Mikro " + std::to_string(i + 1), 0,
                                                  1, 1, 0, 0, false, false, true, i));
    s.tracks = tracks;
    s.validate();
    return s;
}

void writeTakes(const std::string& root, const Session& session) {
    std::vector<PodcastCore::Track> tracks(session.tracks.begin(), session.tracks.end());
    const auto manifest = Archive::create(tracks, 0, 48000, root);
    std::vector<float> block(48000);
    for (const auto& take : manifest.takes) {
        Base::FileIO::FileDescriptor file =
            Base::FileIO::createExclusive(Archive::fileURL(root, manifest, take));
        for (std::int64_t done = 0; done < takeFrames; done += 48000) {
            for (std::size_t i = 0; i < block.size(); ++i)
                block[i] = static_cast<float>(0.3 * std::sin(0.01 * static_cast<double>(done + i)));
            if (::write(file.get(), block.data(), block.size() * 4) != static_cast<ssize_t>(block.size() * 4))
                std::abort();
        }
    }
}

void AdoptEightTenMinuteTakes(benchmark::State& state) {
    for (auto _ : state) {
        const Session session = eightMonoTracks();
        BenchmarkStore::StoreRig rig("adopt-store", session);
        StudioStore& store = *rig.store;
        writeTakes(store.workRoot(), session);
        const PodcastCore::RecordingSources sources = Archive::pendingSources(store.workRoot());

        // The work alone on a thread of its own, the GUI thread idle with the control probe; once before
        // and once after the store, so that a warm page cache or a writeback falls on both sides.
        BenchmarkStore::GapProbe control, probe;
        auto aloneRun = [&](const char* folder) {
            TestSupport::TempFolder aloneRoot(folder);
            std::atomic<bool> finished{false};
            auto began = Clock::now();
            control.start();
            std::thread worker([&] {
                for (const auto& source : sources.takes) {
                    MediaFiles::importCaptured(source, aloneRoot.path);
                    NativeSessionRecordingFile::write(source, session.recordingConfiguration(),
                                                      aloneRoot.path);
                }
                finished = true;
            });
            BenchmarkStore::spinUntil([&] { return finished.load(); });
            worker.join();
            control.stop();
            return seconds(Clock::now() - began);
        };
        const double before = aloneRun("adopt-alone-1");
        auto start = Clock::now();
        probe.start();
        store.recoverRecordings();
        BenchmarkStore::spinUntil([&] { return !store.isBusy(); });
        probe.stop();
        const double viaStore = seconds(Clock::now() - start);
        const double after = aloneRun("adopt-alone-2");
        const double alone = (before + after) / 2;

        state.SetIterationTime(viaStore);
        state.counters["aloneFirstSeconds"] = before;
        state.counters["aloneLastSeconds"] = after;
        state.counters["storeSeconds"] = viaStore;
        state.counters["ratio"] = viaStore / alone;
        state.counters["longestGapMs"] = probe.longestMs();
        state.counters["controlGapMs"] = control.longestMs();
        state.counters["adopted"] =
            studioStatus(store).status().starts_with("8 Spuraufnahme(n) übernommen") ? 8 : 0;
    }
}
BENCHMARK(AdoptEightTenMinuteTakes)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    return BenchmarkStore::runWithQt(argc, argv);
}
