// The audio-state fingerprint of the maximal session cut to a document of about 45 MB, against python3's
// json.dumps and hashlib.sha256 of the same neutralised document (timed inside python, without its load),
// with the capture's peak memory; and the acoustic word cut with 2,000 and 20,000 proposals in 50 clips of a
// track of 200,000 words.

#include "PodcastCore/Review/AcousticReview.hpp"
#include "PodcastCore/Review/DeliveryReview.hpp"
#include "PodcastCore/Session/SessionDocument.hpp"
#include "PodcastCore/Transcript/TranscriptEditing.hpp"
#include "PodcastCoreTests/Support/MaximalSession.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <new>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace PodcastCore;

// Bytes held through operator new, and the most held since the last reset: the capture's own peak.
namespace {
std::atomic<std::int64_t> heldBytes{0};
std::atomic<std::int64_t> peakBytes{0};
} // namespace

void* operator new(std::size_t n) {
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr)
        throw std::bad_alloc();
    const std::int64_t now = heldBytes += static_cast<std::int64_t>(malloc_usable_size(p));
    std::int64_t peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
    return p;
}
void operator delete(void* p) noexcept {
    if (p != nullptr)
        heldBytes -= static_cast<std::int64_t>(malloc_usable_size(p));
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}

namespace {

Session withOverviews(const Session& maximal, std::size_t values) {
    Session s = maximal;
    for (AudioAsset& a : s.assets.mutableItems())
        a.waveform.resize(values);
    return s;
}

// The maximal session with overviews as long as brings its document to about 45 MB, or none when the rest
// of it is larger already.
const Session& large() {
    static const Session s = [] {
        const Session maximal = TestSupport::maximalSession();
        const double none = static_cast<double>(SessionDocument::encode(withOverviews(maximal, 0)).size());
        const double some = static_cast<double>(SessionDocument::encode(withOverviews(maximal, 64)).size());
        const double perValue = (some - none) / 64;
        const auto values = static_cast<std::size_t>(std::max(0.0, (45e6 - none) / perValue));
        return withOverviews(maximal, values);
    }();
    return s;
}

const char* const pythonTiming = R"(import hashlib, json, sys, time
def whole(v):
    if isinstance(v, float) and v.is_integer(): return int(v)
    if isinstance(v, list): return [whole(x) for x in v]
    if isinstance(v, dict): return {k: whole(x) for k, x in v.items()}
    return v
with open(sys.argv[1], encoding='utf-8') as f: d = json.load(f)
d['title'] = ''
for k in ('chapters', 'transcripts', 'sourceTranscripts', 'reviewMarkers', 'customerRevisions', 'deliveryReports'):
    d[k] = []
d.pop('autopilot', None)
for a in d['assets']: a['name'] = ''; a['waveform'] = []
for t in d['tracks']:
    t.update(name='', color=0, armed=False, inputChannel=0, displayHeight=222)
    for c in t['clips']: c['name'] = ''
for g in d['subgroups']: g['name'] = ''
d = whole(d)
best = 1e9
for _ in range(5):
    t0 = time.perf_counter()
    digest = hashlib.sha256(json.dumps(d, sort_keys=True, separators=(',', ':'), ensure_ascii=False).encode()).hexdigest()
    best = min(best, time.perf_counter() - t0)
print(best, digest)
)";

void BM_CaptureLargeSession(benchmark::State& state) {
    const Session& s = large();
    const std::string document = SessionDocument::encode(s);
    char path[] = "/tmp/review-benchmark-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd >= 0)
        ::close(fd);
    std::ofstream(path, std::ios::binary) << document;
    const std::string script = std::string(path) + ".py";
    std::ofstream(script) << pythonTiming;
    double pythonSeconds = -1;
    if (FILE* pipe = ::popen(("/usr/bin/python3 " + script + " " + path).c_str(), "r")) {
        char buffer[256] = {};
        if (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            pythonSeconds = std::atof(buffer);
        ::pclose(pipe);
    }
    std::remove(path);
    std::remove(script.c_str());

    // The most memory one capture holds at a time, above what was held before it.
    const std::int64_t before = heldBytes.load();
    peakBytes = before;
    benchmark::DoNotOptimize(AudioVerificationReference::capture(s));
    const std::int64_t peak = peakBytes.load() - before;

    for (auto _ : state)
        benchmark::DoNotOptimize(AudioVerificationReference::capture(s));
    state.counters["document_bytes"] = static_cast<double>(document.size());
    state.counters["text_bytes"] = static_cast<double>(AudioVerificationReference::canonicalText(s).size());
    state.counters["peak_bytes"] = static_cast<double>(peak);
    state.counters["python_ms"] = pythonSeconds * 1000;
}
BENCHMARK(BM_CaptureLargeSession)->Unit(benchmark::kMillisecond)->MinTime(3);

// One track of 200,000 words of 800 frames, 1,000 frames apart, in 50 clips of 4,000 words. Runs of ten
// words, one run in every `block` words, are proposed word by word; each suggestion starts 100 frames early
// and ends where the next word starts, so a run's cuts merge into one range (a track holds at most 10,000
// clips).
struct Cutting {
    Session session;
    CustomerRevision round;
};

Cutting cutting(std::size_t block) {
    Cutting c;
    Session& s = c.session;
    s = Session::podcast();
    const std::int64_t words = 200000, perClip = 4000, spacing = 1000;
    AudioAsset asset =
        AudioAsset::make(TestSupport::idOf(1, 1), "a.f32", "A", words * spacing + spacing, 1, {});
    s.assets = std::vector<AudioAsset>{asset};
    std::vector<TranscriptWord> list;
    for (std::int64_t i = 0; i < words; ++i)
        list.push_back(TranscriptWord{TestSupport::idOf(2, static_cast<std::uint32_t>(i)), "Wort",
                                      i * spacing, i * spacing + 800, 0.9});
    s.sourceTranscripts =
        std::vector<AssetTranscript>{AssetTranscript::make(asset.id, "Engine", "de-DE", list, false, {}, {})};
    std::vector<Clip> clips;
    for (std::int64_t k = 0; k < words / perClip; ++k)
        clips.push_back(Clip::make(TestSupport::idOf(3, static_cast<std::uint32_t>(k)), asset.id, "Clip",
                                   k * perClip * spacing, k * perClip * spacing, perClip * spacing, 0, 0, 0));
    s.tracks[0].clips = clips;
    const Base::UUID track = s.tracks[0].id;

    WordCutPlan plan;
    std::vector<AcousticCutAssessment> assessments;
    const auto tokens = TranscriptEdits::tokens(s, track);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (i % block < block / 2 || i % block >= block / 2 + 10)
            continue;
        const TranscriptToken& t = tokens[i];
        WordCutProposal p;
        p.id = Base::UUID::random();
        p.trackID = track;
        p.start = t.start;
        p.end = t.end;
        p.text = t.text;
        p.tokens = {t};
        plan.proposals.push_back(p);
        assessments.push_back({p.id,
                               track,
                               *t.clipID,
                               asset.id,
                               p.start,
                               p.end,
                               p.start - 100,
                               p.end + 200,
                               -60,
                               -60,
                               true,
                               {}});
    }
    c.round.selected = plan.defaultSelection();
    c.round.documents = {CustomerWordDocument::make("Kunde.docx", plan)};
    c.round.acousticReview = AcousticReview::make(AudioVerificationReference::capture(s), assessments);
    return c;
}

void BM_AcousticCut(benchmark::State& state) {
    const Cutting c = cutting(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(AcousticCutEdits::deleting(c.round, c.session));
    state.counters["proposals"] = static_cast<double>(c.round.selected.size());
}
BENCHMARK(BM_AcousticCut)->Arg(1000)->Arg(100)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace
