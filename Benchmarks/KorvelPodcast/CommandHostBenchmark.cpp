// A rename through the command host (respond plus the producer's confirmation, checked against the plan
// and recorded for edit.undo) next to the same rename by hand through the store, and session.get_info, on a
// session of 64 tracks with 2,000 clips each and 150,000 transcript words; the speaker report over the level
// windows of a 6-hour session (216,000 windows, 3 linked tracks) next to one plain pass reading the same
// levels.

#include "BenchmarkStore.hpp"
#include "KorvelPodcast/CommandHost/CommandAPIHost.hpp"
#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Store/TrackUpdate.hpp"
#include "PodcastCore/Transcript/TranscriptEditing.hpp"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

using namespace KorvelPodcast;
using BenchmarkStore::numbered;
using PodcastCore::Session;

namespace {

// Every id comes from numbered(), each kind with its own family byte: 1 for the asset, 2 for
// tracks, 3 for clips and 7 for words. `n` runs on across the tracks, so no two of the 128,000
// clips share an id.
Session largeSession() {
    Session s;
    PodcastCore::AudioAsset mono;
    mono.id = numbered(1, 1);
    mono.filename = mono.id.text() + ".f32";
    mono.name = "Aufnahme";
    mono.frames = 48000LL * 3600 * 2;
    mono.channels = 1;
    s.assets = std::vector<PodcastCore::AudioAsset>{mono};
    std::vector<PodcastCore::Track> tracks;
    std::uint32_t n = 0;
    for (std::uint32_t t = 0; t < 64; ++t) {
        // Clips last 1,000 frames and start every 2,000, so none overlap on a track. Their source
        // offsets move by only 10 frames; the last one reads up to frame 20,990, far inside the
        // two-hour asset.
        std::vector<PodcastCore::Clip> clips;
        for (int i = 0; i < 2000; ++i, ++n)
            clips.push_back(PodcastCore::Clip::make(numbered(3, n), mono.id, "Clip", i * 2000LL, i * 10LL,
                                                    1000, 0, 0, 0));
        tracks.push_back(PodcastCore::Track::make(numbered(2, t), "Spur " + std::to_string(t + 1), 0, 1, 0, 0,
                                                  0, false, false, false, 0, std::move(clips)));
    }
    s.tracks = tracks;
    PodcastCore::AssetTranscript transcript;
    transcript.assetID = mono.id;
    transcript.engine = "whisper.cpp";
    transcript.locale = "de-DE";
    // Words are 47 frames long and start every 48, so they stay in order without touching: word 1
    // runs from 48 to 95, word 2 starts at 96.
    for (std::uint32_t w = 0; w < 150000; ++w)
        transcript.words.push_back({numbered(7, w), "Wort", w * 48LL, w * 48LL + 47, 0.9});
    s.sourceTranscripts = std::vector<PodcastCore::AssetTranscript>{transcript};
    return s;
}

// The base constructor has to finish first, since it creates the store that is marked ready here.
struct Rig : BenchmarkStore::StoreRig {
    Rig() : StoreRig("host-bench", largeSession()) { startup(*store).setSessionReady(true); }
};

// Track index 31, which largeSession() names "Spur 32". Its id must keep the family byte 2 used
// there, or the renames would address no track.
const Base::UUID target = numbered(2, 31);

void RenameByHand(benchmark::State& state) {
    Rig rig;
    int i = 0;
    for (auto _ : state) {
        // Alternates between "Gast 0" and "Gast 1", so every pass really changes the name,
        // including the first one.
        std::string name = "Gast " + std::to_string(i++ % 2);
        updateTrack(*rig.store, target, "name", [&](PodcastCore::Track& t) { t.name = name; });
        // The recovery work a rename leaves behind is run inside the timed loop, so it counts
        // towards each pass instead of piling up until the rig is destroyed.
        rig.queue->runReady();
    }
}
BENCHMARK(RenameByHand)->Unit(benchmark::kMicrosecond);

void RenameThroughHost(benchmark::State& state) {
    Rig rig;
    CommandAPIHost& host = rig.store->commandAPI();
    CommandAPI::CommandPolicy policy;
    policy.granted = {CommandAPI::CommandPermission::read, CommandAPI::CommandPermission::write};
    host.setPolicy(policy);
    int i = 0;
    for (auto _ : state) {
        // Read again on every pass, so the request carries the host's current revision and not the
        // one from before the previous rename.
        auto context = *host.context();
        CommandAPI::CommandRequest request;
        request.action = "tracks.rename";
        request.projectID = context.projectID;
        request.expectedRevision = context.revision;
        request.input =
            CommandAPI::JSONObject{{"trackID", target.text()}, {"name", "Gast " + std::to_string(i++ % 2)}};
        // The loop runs no Qt events and checks `ok` right after respond(), so a reply counts only
        // if it arrives before respond() returns.
        bool ok = false;
        host.respond(request, nullptr, "bench", [&](CommandAPI::CommandResponse r) { ok = r.ok; });
        // A good reply is not enough: the rename must also be waiting for confirmation, which
        // keeps the dereference of awaiting() below valid. SkipWithError() does not leave the loop
        // by itself, hence the break.
        if (!ok || !host.work().awaiting()) {
            state.SkipWithError("rename refused");
            break;
        }
        host.confirm(host.work().awaiting()->id);
        // Same drain as in RenameByHand, so both timings include the recovery work.
        rig.queue->runReady();
    }
    state.counters["writes"] = static_cast<double>(host.writes().size());
}
BENCHMARK(RenameThroughHost)->Unit(benchmark::kMicrosecond);

// session.get_info through the host on the same large session: the read of every external client's first
// and most frequent call.
void SessionInfoThroughHost(benchmark::State& state) {
    // Built before the loop, so setting up the large session stays out of the measured time.
    Rig rig;
    CommandAPIHost& host = rig.store->commandAPI();
    for (auto _ : state) {
        bool ok = false;
        host.respond({"session.get_info"}, nullptr, "bench",
                     [&](CommandAPI::CommandResponse r) { ok = r.ok; });
        if (!ok) {
            state.SkipWithError("session.get_info refused");
            break;
        }
    }
}
BENCHMARK(SessionInfoThroughHost)->Unit(benchmark::kMicrosecond);

// transcript.search over 300,000 words of one track, next to one plain pass that folds those words.
const char* const vocabulary[] = {"Guten", "Morgen,",  "heute", "sprechen", "wir",
                                  "über",  "Podcasts", "und",   "Café"};

Session spokenSession() {
    Session s = largeSession();
    s.sourceTranscripts = {};
    // The temporary vector copies the first track before the assignment replaces the list it is
    // read from.
    s.tracks = std::vector<PodcastCore::Track>{s.tracks[0]};
    auto& track = s.tracks[0];
    // One clip starting at 0 in both session and source, 144,000,000 frames long. The last word
    // ends at 299,999 * 480 + 400 = 143,999,920, so the clip covers all the words.
    track.clips = {
        PodcastCore::Clip::make(numbered(9, 1), s.assets[0].id, "Gespräch", 0, 0, 300000LL * 480, 0, 0, 0)};
    PodcastCore::AssetTranscript transcript;
    transcript.assetID = s.assets[0].id;
    transcript.engine = "whisper.cpp";
    transcript.locale = "de-DE";
    for (std::uint32_t w = 0; w < 300000; ++w)
        transcript.words.push_back({numbered(8, w), vocabulary[w % 9], w * 480LL, w * 480LL + 400, 0.9});
    s.sourceTranscripts = std::vector<PodcastCore::AssetTranscript>{transcript};
    return s;
}

// The baseline for TranscriptSearch: the same word sequence through the host's own folding, with
// no session or matching. The strings are made before timing starts, and the summed length keeps
// the folding from being optimised away.
void FoldingPass(benchmark::State& state) {
    std::vector<std::string> words;
    for (std::uint32_t w = 0; w < 300000; ++w)
        words.emplace_back(vocabulary[w % 9]);
    for (auto _ : state) {
        std::size_t length = 0;
        for (const auto& w : words)
            length += CommandAPIHost::searchable(w).size();
        benchmark::DoNotOptimize(length);
    }
}
BENCHMARK(FoldingPass)->Unit(benchmark::kMillisecond);

void TranscriptSearch(benchmark::State& state) {
    // Uses StoreRig directly because Rig is tied to largeSession(); the ready mark therefore has
    // to be set here as well.
    BenchmarkStore::StoreRig rig("search-bench", spokenSession());
    startup(*rig.store).setSessionReady(true);
    CommandAPIHost& host = rig.store->commandAPI();
    CommandAPI::Commands::TranscriptSearch::Input input;
    input.query = "sprechen wir";
    for (auto _ : state) {
        auto out = host.searchTranscript(input);
        // "sprechen wir" spans two neighbouring words and occurs once per cycle of nine. 300,000 /
        // 9 gives 33,333 full cycles; the three words left over are "Guten Morgen, heute" and add
        // no hit. Changing the vocabulary or the word count changes this number.
        if (out.total != 300000 / 9) {
            state.SkipWithError("wrong hit count");
            break;
        }
    }
}
BENCHMARK(TranscriptSearch)->Unit(benchmark::kMillisecond);

// The words as the transcript model yields them, the part of the search that is not the host's.
void TranscriptWords(benchmark::State& state) {
    const Session s = spokenSession();
    for (auto _ : state)
        benchmark::DoNotOptimize(PodcastCore::TranscriptEdits::tokens(s, s.tracks[0].id).size());
}
BENCHMARK(TranscriptWords)->Unit(benchmark::kMillisecond);

// Levels as SpeakerAnalysis::levels leaves them: one window per 0.1 s, each linked track's level in dB.
struct SpeakerWindows {
    PodcastCore::SpeakerFollowSettings settings;
    std::vector<PodcastCore::SpeakerLevelWindow> windows;
    Session session;
    SpeakerWindows() {
        // The links use the same ids as the keys of levelsDB below, so every lookup finds a level.
        for (std::uint32_t t = 0; t < 3; ++t)
            settings.links.push_back({numbered(7, t), static_cast<std::int64_t>(t + 1)});
        windows.resize(216000);
        for (std::size_t w = 0; w < windows.size(); ++w) {
            // 4,800 frames are 0.1 s at 48 kHz, so 216,000 windows make six hours.
            windows[w].frame = static_cast<std::int64_t>(w) * 4800;
            // Repeatable levels from -70 to -11 dB that differ between the tracks: window 10,
            // track 2 gives (70 + 26) % 60 = 36, thus -34 dB.
            for (std::uint32_t t = 0; t < 3; ++t)
                windows[w].levelsDB[numbered(7, t)] = -70.0 + static_cast<double>((w * 7 + t * 13) % 60);
        }
    }
};

void SpeakerActivityReport(benchmark::State& state) {
    // The library may call this function several times while it settles on an iteration count;
    // being static, the windows are built on the first call only.
    static const SpeakerWindows made;
    for (auto _ : state)
        benchmark::DoNotOptimize(CommandAPIHost::activity(made.windows, made.settings, made.session));
}
BENCHMARK(SpeakerActivityReport)->Unit(benchmark::kMillisecond);

void PlainWindowPass(benchmark::State& state) {
    static const SpeakerWindows made;
    for (auto _ : state) {
        double loudest = 0;
        for (const auto& window : made.windows)
            for (const auto& link : made.settings.links) {
                const auto found = window.levelsDB.find(link.audioTrack);
                // Adds up all levels despite the name `loudest`, so each lookup affects the
                // result. A missing track would count as -160 dB, but these windows hold a level
                // for every link.
                loudest += found == window.levelsDB.end() ? -160.0 : found->second;
            }
        benchmark::DoNotOptimize(loudest);
    }
}
BENCHMARK(PlainWindowPass)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The rigs are created inside the benchmark functions, so their stores come to life after
    // runWithQt() has made the Qt application and are gone before it ends.
    return BenchmarkStore::runWithQt(argc, argv);
}
