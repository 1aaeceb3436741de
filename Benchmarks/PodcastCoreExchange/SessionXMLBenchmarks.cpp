// The exchange XML at its sizes: the fingerprint of a large session against the JSON save of the same
// session, carrying out 11,000 operations against as many session checks, and the reading of a 32 MiB
// document with 10,000 operations against python3's ElementTree on the same file. Figures only; nothing here
// is a timed assertion.

#include "Base/JSONText.hpp"
#include "PodcastCore/Exchange/SessionXML.hpp"
#include "PodcastCore/Session/SessionDocument.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace PodcastCore;

namespace {

Base::UUID idOf(std::uint8_t family, std::uint32_t n) {
    Base::UUID id;
    id.bytes[0] = family;
    for (int i = 0; i < 4; ++i)
        id.bytes[12 + i] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
    return id;
}

// 8 mono and 4 stereo tracks of 2,000 clips each, 16 video tracks whose 10,000 clips (the timeline's limit)
// carry camera sound on 16 camera sound tracks, and 300,000 transcript words.
Session largeSession() {
    Session s = Session::podcast();
    std::vector<AudioAsset> assets;
    for (std::uint32_t i = 0; i < 60; ++i)
        assets.push_back(AudioAsset::make(idOf(1, i), "take-" + std::to_string(i) + ".f32",
                                          "Aufnahme " + std::to_string(i), 480'000, i < 30 ? 1 : 2,
                                          std::vector<float>(1024, 0.5f)));
    std::vector<Track> tracks;
    for (std::uint32_t t = 0; t < 12; ++t) {
        Track track = Track::make(idOf(2, t), "Spur " + std::to_string(t), 1, t < 8 ? 1 : 2, 0, -3, 0, false,
                                  false, false, 0);
        std::vector<Clip> clips;
        for (std::uint32_t c = 0; c < 2000; ++c)
            clips.push_back(Clip::make(idOf(3, t * 2000 + c), assets[t < 8 ? c % 30 : 30 + c % 14].id,
                                       "Clip " + std::to_string(c), std::int64_t{c} * 48'000,
                                       (c % 9) * 48'000, 48'000, 240, 240, -1.5));
        track.clips = clips;
        tracks.push_back(track);
    }
    s.video.enabled = true;
    s.video.tracks.clear();
    std::vector<VideoClip> videoClips;
    for (std::int64_t v = 1; v <= 16; ++v) {
        s.video.tracks.push_back(VideoTrack::make(v));
        const AudioAsset& sound = assets[static_cast<std::size_t>(43 + v)];
        VideoAsset movie =
            VideoAsset::make(idOf(4, static_cast<std::uint32_t>(v)), "cam" + std::to_string(v) + ".mov",
                             "Kamera", sound.frames, 1000, 1920, 1080, 25, sound.id);
        s.video.assets.push_back(movie);
        Track camera =
            Track::make(idOf(2, static_cast<std::uint32_t>(100 + v)), "Kamera " + std::to_string(v), 6, 2, 0,
                        0, 0, false, false, false, 0, {}, v);
        std::vector<Clip> cameraClips;
        for (std::uint32_t c = 0; c < 625; ++c) {
            const auto n = static_cast<std::uint32_t>(v) * 1000 + c;
            VideoClip clip = VideoClip::make(idOf(5, n), movie.id, "Bild", std::int64_t{c} * 48'000,
                                             (c % 9) * 48'000, 48'000, v);
            videoClips.push_back(clip);
            cameraClips.push_back(
                Clip::make(clip.id, sound.id, "Bild · O-Ton", clip.start, clip.offset, clip.length, 0, 0, 0));
        }
        camera.clips = cameraClips;
        tracks.push_back(camera);
    }
    s.video.clips = videoClips;
    s.assets = assets;
    s.tracks = tracks;
    // 200,000 words in source transcripts (the session's limit) and 100,000 in older per-track ones.
    std::vector<AssetTranscript> transcripts;
    for (std::uint32_t a = 0; a < 20; ++a) {
        std::vector<TranscriptWord> words;
        for (std::uint32_t w = 0; w < 10'000; ++w)
            words.push_back(TranscriptWord{idOf(7, a * 10'000 + w), "Wort", w * 48, w * 48 + 47, 0.9});
        transcripts.push_back(
            AssetTranscript::make(assets[a].id, "whisper", "de-DE", words, false, {}, std::nullopt));
    }
    s.sourceTranscripts = transcripts;
    std::vector<TrackTranscript> perTrack;
    for (std::uint32_t t = 0; t < 10; ++t) {
        std::vector<TranscriptWord> words;
        for (std::uint32_t w = 0; w < 10'000; ++w)
            words.push_back(TranscriptWord{idOf(8, t * 10'000 + w), "Wort", w * 48, w * 48 + 47, 0.9});
        perTrack.push_back(TrackTranscript::make(idOf(2, t), "Spur", "whisper", "de-DE", words, false));
    }
    s.transcripts = perTrack;
    s.validate();
    return s;
}

const Session& session() {
    static const Session s = largeSession();
    return s;
}

void Fingerprint(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(SessionXML::fingerprint(session()));
}

// What ProjectFiles::sessionData does, without its 50 MB cap, which the pretty-printed text of this session
// passes: the check, then the document form of the encoded session.
void JSONSave(benchmark::State& state) {
    for (auto _ : state) {
        session().validate();
        benchmark::DoNotOptimize(Base::JSONText::documentForm(SessionDocument::encode(session())));
    }
}

// Just under 32 MiB: context the reader passes over, then 10,000 operations.
const std::string& returnedDocument() {
    static const std::string text = [] {
        std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<podcast-session schema=\"1\" "
                          "timebase=\"48000\" fingerprint-algorithm=\"edit-state-v2\" fingerprint=\"" +
                          std::string(64, 'a') + "\" title=\"Folge\">\n  <transcript>\n";
        std::string operations = "  </transcript>\n  <edit-list>\n";
        for (int i = 0; i < 10'000; ++i)
            operations += "    <split clip=\"C1000000-0000-0000-0000-" + std::to_string(100'000'000'000 + i) +
                          "\" at=\"" + std::to_string(48'000 * i) + "\" right-id=\"R\"/>\n";
        operations += "  </edit-list>\n</podcast-session>\n";
        const std::string word =
            "    <word track=\"71000000-0000-0000-0000-000000000001\" speaker=\"Anna &amp; Ben\" "
            "clip=\"C1000000-0000-0000-0000-000000000001\" start=\"1000\" end=\"2000\">Wört</word>\n";
        while (out.size() + word.size() + operations.size() <= SessionXML::byteLimit)
            out += word;
        return out + operations;
    }();
    return text;
}

void Read(benchmark::State& state) {
    const std::string& text = returnedDocument();
    for (auto _ : state)
        benchmark::DoNotOptimize(SessionXML::read(text));
    state.counters["MiB"] = static_cast<double>(text.size()) / (1 << 20);
}

// The same file parsed by python3's ElementTree, interpreter start included (a few tens of milliseconds).
void PythonElementTree(benchmark::State& state) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string path =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/session-xml-bench-" + std::to_string(::getpid()) + ".xml";
    std::ofstream(path, std::ios::binary) << returnedDocument();
    const std::string command =
        "/usr/bin/python3 -c 'import sys, xml.etree.ElementTree as E; E.parse(sys.argv[1])' '" + path + "'";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("python3 failed");
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    ::unlink(path.c_str());
}

// Markers and splits (ten to one) on the large session, whose 28 tracks hold 2,000 clips each on the
// ordinary ones; each operation is followed by the re-alignment and the session check.
void Perform(benchmark::State& state) {
    const auto count = state.range(0);
    std::vector<SessionXMLOperation> operations;
    for (std::int64_t i = 0; i < count; ++i)
        operations.push_back({"marker", {{"name", "M"}, {"at", std::to_string(i * 48)}}});
    for (std::int64_t i = 0; i < count / 10; ++i) {
        const auto track = static_cast<std::uint32_t>(i % 12),
                   clip = static_cast<std::uint32_t>((i * 7) % 2000);
        operations.push_back({"split",
                              {{"clip", idOf(3, track * 2000 + clip).text()},
                               {"at", std::to_string(std::int64_t{clip} * 48'000 + 24'000)}}});
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(SessionXML::perform(operations, session()));
}

// Confirming a preview of the unchanged session: the list comparison and the check of the result, without
// a second fingerprint (compare Fingerprint).
void ApplyingUnchanged(benchmark::State& state) {
    SessionXMLPreview preview;
    preview.fingerprint = SessionXML::fingerprint(session());
    preview.project = session();
    preview.initial = session();
    for (auto _ : state)
        benchmark::DoNotOptimize(preview.applying(session()));
}

// The peer: as many checks and re-alignments of the same session as Perform makes.
void ValidateAndSynchronize(benchmark::State& state) {
    for (auto _ : state) {
        Session copy = session();
        for (std::int64_t i = 0; i < state.range(0) + state.range(0) / 10; ++i) {
            copy.synchronizeVideoAudio();
            copy.validate();
        }
        benchmark::DoNotOptimize(copy);
    }
}

} // namespace

// 10,000 markers and 1,000 splits take minutes; a filter picks the count.
BENCHMARK(Perform)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(100)->Arg(10'000);
BENCHMARK(ValidateAndSynchronize)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(100)->Arg(10'000);
BENCHMARK(Fingerprint)->Unit(benchmark::kMillisecond);
BENCHMARK(ApplyingUnchanged)->Unit(benchmark::kMillisecond);
BENCHMARK(JSONSave)->Unit(benchmark::kMillisecond);
BENCHMARK(Read)->Unit(benchmark::kMillisecond);
BENCHMARK(PythonElementTree)->Unit(benchmark::kMillisecond)->UseManualTime();
