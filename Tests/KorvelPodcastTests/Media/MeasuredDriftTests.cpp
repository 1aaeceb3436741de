// Takes of one, two and three minutes whose camera clock runs 100 ppm fast or slow, clapped at 0.6 s with a
// clap quieter than the loudest word, which follows at 0.7 s. numpy's cross-correlation of the two
// recordings gives the true lag at the clap and near the end; the sync's result, its offset and its drift
// line, must say the same within one sample at both places, or the take has no drift and the run says why.
// Bad input: a clap at the very first sample, and a clap the camera never heard.

#include "KorvelPodcast/Media/NativeMediaSync.hpp"
#include "KorvelPodcastTests/Media/MediaFixtures.hpp"
#include "PodcastCoreTests/Sync/ClapSyncFixtures.hpp"
#include "Support/CommandOutput.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

using namespace MediaTestSupport;
using PodcastCore::Session;

namespace {

constexpr std::int64_t clapFrame = 28'800; // 0.6 s

// Three minutes of German speech normalised to -1 dBFS, starting 0.7 s in, with a 4 ms clap at -14 dBFS
// at 0.6 s; and the same speech with the clap at the first sample.
struct Speech {
    TestSupport::TempFolder folder{"measured-drift"};
    std::string take = folder / "take.f32";
    std::string clapAtZero = folder / "clap-at-zero.f32";

    Speech() {
        const auto path = [&](const std::string& name) { return "'" + (folder / name) + "'"; };
        { std::ofstream(folder / "speech.xml") << ClapSyncFixtures::speechText(36); }
        ClapSyncFixtures::run(
            "espeak-ng -v de -m -w " + path("speech.wav") + " -f " + path("speech.xml") + " && sox " +
            path("speech.wav") + " -r 48000 -c 1 " + path("speech48.wav") +
            " gain -n -1 pad 0.7 0 trim 0 181" +
            " && sox -R -n -r 48000 -c 1 " + path("clap.wav") + " synth 0.004 whitenoise gain -14 pad 0.6" +
            " && sox -R -m " + path("speech48.wav") + " " + path("clap.wav") + " -t f32 '" + take + "'" +
            " && sox -R -n -r 48000 -c 1 " + path("clap0.wav") + " synth 0.004 whitenoise gain -14" +
            " && sox -R -m " + path("speech48.wav") + " " + path("clap0.wav") + " -t f32 '" + clapAtZero +
            "'");
    }
};
const Speech& speech() {
    static const Speech made;
    return made;
}

// The true lag of `camera` against `host` (frames, camera minus host) at a clap and at the loudest half
// second of the last five seconds both hold, by cross-correlation around the clap's lag; each at the middle
// of its window, since the lag moves by a sample in 10,000 frames.
const char* const truth = R"(
import json, sys
import numpy as np
host = np.fromfile(sys.argv[1], dtype=np.float32).astype(np.float64)
camera = np.fromfile(sys.argv[2], dtype=np.float32).astype(np.float64)
clap = int(sys.argv[3])
def lag(at, width, centre, reach):
    x = host[at:at + width]
    lo = at + centre - reach
    y = camera[lo:lo + width + 2 * reach]
    return int(np.argmax(np.correlate(y, x, mode="valid"))) - reach + centre
first = max(clap - 240, 0)
atClap = lag(first, 1200, 33600, 4800)
common = min(len(host), len(camera) - atClap)
energy = np.convolve(host[common - 240000:common - 24000] ** 2, np.ones(24000), mode="valid")
end = common - 240000 + int(np.argmax(energy[::480])) * 480
print(json.dumps({"clap": [first + 600, atClap], "end": [end + 12000, lag(end, 24000, atClap, 4800)]}))
)";

std::string exact(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10f", value);
    return text;
}

struct Outcome {
    std::optional<PodcastCore::ClapSyncResult> report;
    std::string diagnostic;
    std::string warning;
    nlohmann::json truth;
    std::int64_t clap = 0;
};

// The camera's sound is the host's take at sox speed `speed`, 0.7 s late and `seconds` long (a take the
// camera stopped early when `cameraSeconds` is shorter); synced by clap against the host.
Outcome syncTake(const std::string& take, double seconds, double speed, double cameraSeconds = 0,
                 std::int64_t clap = clapFrame) {
    Outcome out;
    out.clap = clap;
    MediaSession media;
    media.session = Session::podcast();
    const std::string hostFile = media.folder / "host.f32", cameraFile = media.folder / "camera.f32";
    const std::string camera = cameraSeconds > 0 ? " trim 0 " + std::to_string(cameraSeconds) : "";
    ClapSyncFixtures::run("sox -t f32 -r 48000 -c 1 '" + take + "' -t f32 '" + hostFile + "' trim 0 " +
                          std::to_string(seconds) + " && sox -t f32 -r 48000 -c 1 '" + hostFile +
                          "' -t f32 '" + cameraFile + "' speed " + exact(speed) + " pad 0.7 0" + camera);
    const std::string hostCopy = media.folder / "host-copy.f32", stereo = media.folder / "camera-stereo.f32";
    ClapSyncFixtures::run("cp '" + hostFile + "' '" + hostCopy + "' && sox -t f32 -r 48000 -c 1 '" +
                          cameraFile + "' -t f32 -c 2 '" + stereo + "'");
    const auto host = media.adoptCache(hostFile, "Host");
    const auto sound = PodcastCore::AudioAsset::make(
        Base::UUID::random(), "kamera-ton.f32", "Kamera A",
        static_cast<std::int64_t>(std::filesystem::file_size(stereo) / 8), 2, {});
    std::filesystem::rename(stereo, Paths::join(Paths::media(media.root), "kamera-ton.f32"));
    media.session.assets.push_back(sound);
    auto movie = PodcastCore::VideoAsset::make(Base::UUID::random(), "kamera.mov", "Kamera A", sound.frames,
                                               1'000'000, 320, 180, 25, sound.id);
    media.session.video.assets.push_back(movie);
    media.session.video.enabled = true;
    const Base::UUID hostClip = Base::UUID::random(), cameraClip = Base::UUID::random();
    auto tracks = media.session.tracks.items();
    tracks[0].clips = {PodcastCore::Clip::make(hostClip, host.id, "Host", 0, 0, host.frames, 0, 0, 0)};
    media.session.tracks = tracks;
    media.session.video.clips.push_back(PodcastCore::VideoClip::make(cameraClip, movie.id, "Kamera A", 0, 0,
                                                                     sound.frames / 1'920 * 1'920, 1));
    media.session.synchronizeVideoAudio();
    media.session.validate();

    std::vector<PodcastCore::MediaSyncSource> chosen;
    for (const auto& s : PodcastCore::MediaSyncSource::sources(media.session))
        if (s.id == hostClip || s.id == cameraClip)
            chosen.push_back(s);
    if (chosen.size() != 2u) {
        ADD_FAILURE() << "sources " << chosen.size();
        return out;
    }
    AutopilotCore::PipelineCancellation cancel;
    const auto plan = KorvelPodcast::NativeMediaSync::analyze(media.session, media.root, chosen, hostClip,
                                                              false, 60.0, std::nullopt, cancel, {});
    if (const auto r = plan.clapReports.find(cameraClip); r != plan.clapReports.end())
        out.report = r->second;
    if (const auto d = plan.diagnostics.find(cameraClip); d != plan.diagnostics.end())
        out.diagnostic = d->second;
    for (const auto& p : plan.proposals)
        if (p.id() == cameraClip)
            out.warning = p.warning;
    std::ofstream(media.folder / "truth.py") << truth;
    const std::string script = media.folder / "truth.py";
    const std::string measured = TestSupport::commandOutput("/usr/bin/python3 '" + script + "' '" + hostCopy +
                                                            "' '" + cameraFile + "' " + std::to_string(clap));
    out.truth = nlohmann::json::parse(measured, nullptr, false);
    return out;
}

// The lag the sync's offset and drift line give at reference frame `at`.
double predicted(const PodcastCore::ClapSyncResult& r, double at) {
    double lag = double(r.match.offset);
    if (r.drift)
        lag += (r.drift->clapDeviationMilliseconds + r.drift->driftMilliseconds(at / 48'000.0)) * 48.0;
    return lag;
}

void expectMeasured(const Outcome& o, const std::string& label) {
    ASSERT_TRUE(o.report) << o.diagnostic;
    ASSERT_TRUE(o.truth.is_object()) << o.truth.dump();
    const auto& r = *o.report;
    EXPECT_NEAR(double(r.referenceFrame), double(o.clap), 240) << "clap not taken";
    for (const char* place : {"clap", "end"}) {
        const double at = o.truth[place][0].get<double>(), lag = o.truth[place][1].get<double>();
        ::testing::Test::RecordProperty(label + " " + place, std::to_string(predicted(r, at) - lag));
        EXPECT_LE(std::abs(predicted(r, at) - lag), 1.0)
            << place << " at " << at << ": true lag " << lag << ", sync " << predicted(r, at)
            << (r.drift ? ", " + r.drift->summary(true) : std::string(", no drift"));
    }
    ASSERT_TRUE(r.drift) << "drift not measured";
    EXPECT_TRUE(o.warning.empty()) << o.warning;
}

struct Take {
    double seconds;
    double speed; // sox speed of the camera's sound: above 1 its clock runs slow
};
const Take takes[] = {{60, 1.0 / 1.0001}, {60, 1.0 / 0.9999}, {120, 1.0 / 1.0001},
                      {120, 1.0 / 0.9999}, {180, 1.0 / 1.0001}, {180, 1.0 / 0.9999}};

} // namespace

TEST(MeasuredDrift, OneToThreeMinuteTakesMeetWithinOneSampleAtTheClapAndAtTheEnd) {
    for (const Take& t : takes) {
        const std::string label = std::to_string(int(t.seconds)) + " s, speed " + exact(t.speed);
        SCOPED_TRACE(label);
        expectMeasured(syncTake(speech().take, t.seconds, t.speed), label);
    }
}

TEST(MeasuredDrift, AClapOnTheFirstSampleStillSettlesTheOffset) {
    expectMeasured(syncTake(speech().clapAtZero, 120, 1.0 / 1.0001, 0, 0), "clap at 0");
}

// The camera stopped before the host's clap came; its speech may still place it, but only as a result the
// sheet marks for review or with the Part's text that no clap was found.
TEST(MeasuredDrift, AClapAfterTheOtherTakesEndIsNotTakenAsOne) {
    const std::string late = speech().folder / "clap-late.f32";
    ClapSyncFixtures::run("sox -R -n -r 48000 -c 1 '" + (speech().folder / "late.wav") +
                          "' synth 0.004 whitenoise gain -14 pad 100 && sox -R -m '" +
                          (speech().folder / "speech48.wav") + "' '" + (speech().folder / "late.wav") +
                          "' -t f32 '" + late + "' trim 0 120");
    const Outcome o = syncTake(late, 120, 1.0 / 1.0001, 90, 10 * 48'000);
    if (!o.report) {
        EXPECT_EQ(o.diagnostic,
                  "Kein eindeutiger gemeinsamer Clap in den ersten 600 s. Im Host eine Clap-Region "
                  "markieren oder den Tonvergleich verwenden.");
        return;
    }
    ASSERT_TRUE(o.truth.is_object()) << o.truth.dump();
    EXPECT_LT(o.report->referenceFrame, 90 * 48'000) << "the clap the camera never heard";
    const double at = o.truth["clap"][0].get<double>(), lag = o.truth["clap"][1].get<double>();
    EXPECT_LE(std::abs(predicted(*o.report, at) - lag), 1.0);
}
