/*
 * Holds the mixer to several yardsticks: the audio engine fed by hand, a numpy model of the signal
 * path, the source samples, and the mixer's own plain render. Sessions are built in folders of
 * their own, rendered to raw 32-bit float files and read back, so the comparison covers what is on
 * disk. Failures are turned into text, so that one line can check their kind, and many checks then
 * make sure that no file is left. Targets need fresh names, because an existing file makes the
 * render fail.
 */
#include "AudioCore/AudioCore.h"
#include "AutopilotCore/Mixer/PortableMixer.hpp"
#include "Base/Tasks.hpp"
#include "MediaFixture.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <set>
#include <sstream>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace AutopilotCore;
using AutopilotFixture::readFloats;
using AutopilotFixture::SessionFolder;
using AutopilotFixture::sine;
using PodcastCore::PodcastError;

namespace {

// Folds the outcome of the body into one string: empty for success, the message of a PodcastError,
// "cancelled", or "other: " with the text of a different standard exception. The specific handlers
// stand before the general one, since the first match wins. A PodcastError with an empty message
// would look like success.
std::string errorOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const PodcastError& e) {
        return e.message();
    } catch (const Base::CancellationError&) {
        return "cancelled";
    } catch (const std::exception& e) {
        return std::string("other: ") + e.what();
    }
    return "";
}

// Both variants have the same identity and differ in the bypass flag alone, so a changed outcome
// can only come from that flag.
PodcastCore::PluginInsert plugin(bool bypassed) {
    PodcastCore::PluginInsert insert;
    insert.id = TestSupport::fixedID(9, 0xE0);
    insert.bundlePath = "/usr/lib/vst3/Kompressor.vst3";
    insert.classID = "0123456789ABCDEF0123456789ABCDEF";
    insert.name = "Kompressor";
    insert.vendor = "Werkstatt";
    insert.bypassed = bypassed;
    return insert;
}

// A mono voice, a phase-inverted stereo bed through subgroup 2, a muted third track, fades, fader, pan,
// clip gain and track and master automation.
struct MixedSession : SessionFolder {
    // Kept as members because engineRender() hands the engine pointers into these vectors, while
    // the mixer reads the media files made from them.
    std::vector<float> voice = sine(96000, 1, 0.5, 440);
    std::vector<float> bed;
    std::vector<float> muted = sine(48000, 1, 0.9, 100);

    MixedSession() {
        // A different tone in each channel makes a swap of left and right visible.
        auto left = sine(96000, 1, 0.3, 300);
        auto right = sine(96000, 1, 0.4, 700);
        for (size_t i = 0; i < left.size(); ++i) {
            bed.push_back(left[i]);
            bed.push_back(right[i]);
        }
        const auto voiceID = addAsset(1, voice, 1);
        const auto bedID = addAsset(2, bed, 2);
        const auto mutedID = addAsset(3, muted, 1);
        auto& a = addTrack(1, 1);
        a.volumeDB = -6;
        a.pan = -0.4;
        // Starts at 1000, reads the source from 500 and plays 90000 frames at +2 dB, with a
        // fade-in of 1000 and a fade-out of 2000 frames. It ends at 91000, so the bed with its
        // 96000 frames sets the length of the mix.
        a.clips = std::vector<PodcastCore::Clip>{clip(1, voiceID, 1000, 500, 90000, 2, 1000, 2000)};
        a.gainAutomation = {{0, 0}, {48000, -12}, {90000, -3}};
        auto& b = addTrack(2, 2);
        // Routes count from 1 and the list from 0: route 2 is subgroups[1], which is set further
        // down.
        b.route = 2;
        b.volumeDB = -2;
        b.pan = 0.5;
        auto bedClip = clip(2, bedID, 0, 0, 96000);
        bedClip.phaseInverted = true;
        b.clips = std::vector<PodcastCore::Clip>{bedClip};
        auto& c = addTrack(3, 1);
        c.mute = true;
        c.clips = std::vector<PodcastCore::Clip>{clip(3, mutedID, 0, 0, 48000)};
        session.subgroups[1].volumeDB = -3;
        session.subgroups[1].pan = -0.2;
        session.masterDB = -1;
        session.masterAutomation = std::vector<PodcastCore::GainPoint>{{0, 0}, {96000, -6}};
    }
};

// The same session written out as engine records by hand.
std::vector<float> engineRender(const MixedSession& s, const std::filesystem::path& to) {
    auto db = [](double d) { return static_cast<float>(std::pow(10.0, d / 20)); };
    // Among other things a record holds the samples, their frame and channel count, start, source
    // offset, played length, both fades, a linear gain and, as its last field, the index into the
    // channels below. The inverted phase of the bed is written as a gain of -1. A change to
    // MixedSession has to be repeated here, since both describe one mix.
    const ZBClip clips[] = {
        {s.voice.data(), 96000, 1, 1000, 500, 90000, 1000, 2000, db(2), 0, 0, 0},
        {s.bed.data(), 96000, 2, 0, 0, 96000, 0, 0, -1.0F, 0, 0, 1},
        {s.muted.data(), 48000, 1, 0, 0, 48000, 0, 0, 1.0F, 0, 0, 2},
    };
    // The muted track stays in the list with a gain of 0, so the indices used by clips and
    // automation keep their meaning.
    const ZBChannel channels[] = {{1, db(-6), -0.4F, 0}, {2, db(-2), 0.5F, 2}, {1, 0.0F, 0, 0}};
    ZBRenderer* r = ZBRendererCreateWithChannels(clips, 3, channels, 3, db(-1));
    for (uint32_t k = 0; k < 4; ++k)
        ZBRendererSetSubgroup(r, k, k == 1 ? db(-3) : 1.0F, k == 1 ? -0.2F : 0.0F);
    const ZBGainPoint track[] = {{0, 1.0F}, {48000, db(-12)}, {90000, db(-3)}};
    const ZBGainPoint master[] = {{0, 1.0F}, {96000, db(-6)}};
    EXPECT_EQ(ZBRendererSetGainAutomation(r, 0, track, 3), 1);
    // Slot 16 takes the master curve, while a track uses its own index, here 0 for the voice.
    EXPECT_EQ(ZBRendererSetGainAutomation(r, 16, master, 2), 1);
    EXPECT_EQ(ZBExportFloatCancellable(r, to.c_str(), 2, 0, nullptr, nullptr), 0);
    ZBRendererDestroy(r);
    return readFloats(to);
}

// From now on fallocate fails in this process as on a file system that cannot reserve space.
bool refuseReservations() {
    // The architecture is loaded first, because the numbers of system calls differ between
    // architectures: on x86-64 the program jumps over the next instruction, otherwise the process
    // is killed. Then it loads the call number. For fallocate it falls through to the instruction
    // that returns EOPNOTSUPP; for other calls it skips that one and allows them. The jump counts
    // are relative, so an inserted instruction would shift them.
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fallocate, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program {
        static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter
    };
    // An unprivileged process may install a filter only after no-new-privileges is set, so the
    // order matters. Neither step can be undone for the life of the process, so this must run in a
    // child and not in the test program itself.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Renders the session in a child process with files limited to `limit` bytes (0: unlimited): 0 when done,
// 1 for the mixer's write error, 2 for any other error, 128 + n when signal n ended it.
int renderInChild(const SessionFolder& s, const std::filesystem::path& to, rlim_t limit, bool refuse) {
    const pid_t child = ::fork();
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the process,
    // so the mixer can report it. The child leaves through _exit, which runs no exit handlers and
    // does not flush a second time the stdio buffers inherited from the test program.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit size {
            limit, limit
        };
        // A limit or filter that cannot be set up gives 3, which matches none of the results the
        // test expects and so cannot pass for one of them.
        if ((limit != 0 && ::setrlimit(RLIMIT_FSIZE, &size) != 0) || (refuse && !refuseReservations()))
            ::_exit(3);
        PipelineCancellation cancel;
        const std::string error = errorOf([&] { PortableMixer().render(s.session, s.root, to, 2, cancel); });
        ::_exit(error.empty() ? 0 : error == "Analyse-Mix konnte nicht geschrieben werden." ? 1 : 2);
    }
    int status = 0;
    // A failed fork or wait gives -1. A child ended by signal 9 gives 128 + 9 = 137.
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

TEST(PortableMixer, RenderEqualsTheEngineFedTheSameRecords) {
    MixedSession s;
    PipelineCancellation cancel;
    PortableMixer().render(s.session, s.root, s.root / "mix.f32", 2, cancel);
    const auto ours = readFloats(s.root / "mix.f32");
    const auto engine = engineRender(s, s.root / "engine.f32");
    ASSERT_EQ(ours.size(), 96000U * 2);
    // Compared without tolerance: the mixer must hand the engine the same values as the records
    // written by hand, down to the rounding of each gain.
    EXPECT_EQ(ours, engine);
}

TEST(PortableMixer, RenderMatchesAnIndependentNumpyMix) {
    MixedSession s;
    PipelineCancellation cancel;
    PortableMixer().render(s.session, s.root, s.root / "mix.f32", 2, cancel);
    PortableMixer().render(s.session, s.root, s.root / "mono.f32", 1, cancel);
    // Constant-power pan for mono strips, balance for stereo strips and subgroups, linear fades, and
    // automation read once per 256-frame engine block.
    const std::string script = R"PY(
import numpy as np, sys
root = sys.argv[1]
def db(d): return 10 ** (d / 20)
def media(n, ch): return np.fromfile(f"{root}/Media/asset{n}.f32", dtype="<f4").astype(np.float64).reshape(-1, ch)
def curve(points, frames):
    f = np.array([p[0] for p in points], float); g = np.array([db(p[1]) for p in points])
    starts = (np.arange(frames) // 256) * 256
    return np.interp(starts, f, g)
def balance(p): return (np.cos(p * np.pi / 2) if p > 0 else 1.0, np.cos(-p * np.pi / 2) if p < 0 else 1.0)
N = 96000
out = np.zeros((N, 2)); sub = np.zeros((N, 2))
v = media(1, 1)[:, 0]; t = np.arange(N)
clip = np.zeros(N); seg = slice(1000, 91000); rel = t[seg] - 1000
fade = np.minimum(np.minimum(rel / 1000.0, 1.0), (90000 - 1 - rel) / 2000.0)
clip[seg] = v[500:90500] * np.maximum(fade, 0) * db(2)
a = clip * curve([(0, 0), (48000, -12), (90000, -3)], N) * db(-6)
ang = (-0.4 + 1) * np.pi / 4
out[:, 0] += a * np.cos(ang); out[:, 1] += a * np.sin(ang)
b = -media(2, 2) * db(-2); bl, br = balance(0.5)
sub[:, 0] += b[:, 0] * bl; sub[:, 1] += b[:, 1] * br
gl, gr = balance(-0.2)
out[:, 0] += sub[:, 0] * db(-3) * gl; out[:, 1] += sub[:, 1] * db(-3) * gr
out *= db(-1) * curve([(0, 0), (96000, -6)], N)[:, None]
ours = np.fromfile(f"{root}/mix.f32", dtype="<f4").reshape(-1, 2)
mono = np.fromfile(f"{root}/mono.f32", dtype="<f4")
e1 = np.max(np.abs(ours - out)); e2 = np.max(np.abs(mono - out.mean(axis=1)))
if not (e1 < 2e-5 and e2 < 2e-5): print("deviation", e1, e2)
sys.exit(0 if ours.shape == out.shape and e1 < 2e-5 and e2 < 2e-5 else 1)
)PY";
    // The model reads the media and both renders from the session folder, so they must exist
    // before it starts. Pan -0.4 gives an angle of 0.6 × π/4, about 0.471, hence 0.891 on the left
    // and 0.454 on the right; balance 0.5 lowers the left side to 0.707 and leaves the right at 1.
    // The muted track is missing from the model because it adds nothing, and the mono render is
    // compared with the mean of both channels.
    TestSupport::writeFile(s.root / "model.py", script);
    // Status 0 means that the shape fits and both largest deviations stay under 2e-5.
    EXPECT_EQ(
        std::system(("/usr/bin/python3 " + (s.root / "model.py").string() + " " + s.root.string()).c_str()),
        0);
}

TEST(PortableMixer, VoiceRendersTheClipsAtTheirOwnLevel) {
    SessionFolder s;
    const auto samples = sine(20000, 1, 0.7, 250);
    const auto id = s.addAsset(1, samples, 1);
    s.addAsset(2, sine(20000, 1, 0.7, 900), 1);
    auto& other = s.addTrack(2, 1);
    other.clips = std::vector<PodcastCore::Clip>{SessionFolder::clip(2, s.session.assets[1].id, 0, 0, 20000)};
    auto& voice = s.addTrack(1, 1);
    // What the voice render has to leave out is set to values that would show: mute, solo, route,
    // fader, pan, automation, an active insert and, further down, the master level.
    voice.mute = true;
    voice.solo = true;
    voice.route = 3;
    voice.volumeDB = -20;
    voice.pan = 0.8;
    voice.gainAutomation = {{0, -30}};
    voice.clips = std::vector<PodcastCore::Clip>{SessionFolder::clip(1, id, 100, 0, 20000, -6)};
    voice.inserts[0] = plugin(false);
    s.session.masterDB = -10;
    PipelineCancellation cancel;
    PortableMixer::renderVoice(voice, s.session, s.root, s.root / "voice.f32", cancel);
    const auto out = readFloats(s.root / "voice.f32");
    // The clip starts at 100, so the file holds 100 silent frames and then the 20000 of the clip,
    // in one channel.
    ASSERT_EQ(out.size(), 20100U);
    const float g = static_cast<float>(std::pow(10.0, -6.0 / 20));
    double worst = 0;
    for (size_t i = 0; i < 100; ++i)
        worst = std::max(worst, std::fabs(static_cast<double>(out[i])));
    // Only the clip's own -6 dB, a factor of about 0.501, may apply; the fader's -20 dB would
    // leave a tenth of that.
    for (size_t i = 0; i < samples.size(); ++i)
        worst = std::max(worst, std::fabs(static_cast<double>(out[i + 100] - samples[i] * g)));
    EXPECT_LT(worst, 1e-6);
}

// Gluing hears only the chosen clips of the track, at their own level, over the plan's range; a mono
// track stays mono, a stereo one stereo, whatever the track's fader, pan, mute, routing or inserts.
TEST(PortableMixer, ConsolidationRendersTheChosenClipsAloneOverTheRange) {
    SessionFolder s;
    const auto monoSamples = sine(30000, 1, 0.6, 330);
    std::vector<float> stereoSamples;
    for (const float v : sine(30000, 1, 0.5, 550)) {
        // The right channel is the left one inverted at half level, so a swap, a downmix or a pan
        // would change the result.
        stereoSamples.push_back(v);
        stereoSamples.push_back(-0.5F * v);
    }
    const auto monoID = s.addAsset(1, monoSamples, 1);
    const auto stereoID = s.addAsset(2, stereoSamples, 2);
    auto& mono = s.addTrack(1, 1);
    // The clips lie end to end from 1000 to 30000, and each plays the source at its project
    // position minus 1000. An index into the consolidated file is therefore also the index into
    // the source.
    mono.clips = std::vector<PodcastCore::Clip>{SessionFolder::clip(1, monoID, 1000, 0, 10000, -6),
                                                SessionFolder::clip(2, monoID, 11000, 10000, 10000),
                                                SessionFolder::clip(3, monoID, 21000, 20000, 9000)};
    mono.mute = true;
    mono.route = 2;
    mono.volumeDB = -20;
    mono.pan = 0.7;
    mono.gainAutomation = {{0, -30}};
    mono.inserts[0] = plugin(false);
    // The identifiers are copied now, because the reference to the track does not survive the next
    // addTrack().
    const auto monoTrack = mono.id;
    const std::set<Base::UUID> chosen{mono.clips[0].id, mono.clips[2].id};
    auto& stereo = s.addTrack(2, 2); // mono's reference is gone from here on
    stereo.clips = std::vector<PodcastCore::Clip>{SessionFolder::clip(4, stereoID, 0, 0, 30000)};
    stereo.volumeDB = -12;
    stereo.pan = -1;
    const auto stereoTrack = stereo.id;
    const auto stereoClip = stereo.clips[0].id;
    s.session.masterDB = -9;
    PipelineCancellation cancel;

    // Clips 1 and 3 over [1,000, 30,000): the middle clip stays out.
    PodcastCore::ClipConsolidationPlan plan{PodcastCore::ConsolidationLane::audio(monoTrack), chosen,
                                            PodcastCore::EditRange::bounds(1000, 30000)};
    PortableMixer::consolidate(plan, s.session, s.root, s.root / "mono.f32", cancel);
    const auto out = readFloats(s.root / "mono.f32");
    ASSERT_EQ(out.size(), 29000U);
    const float half = static_cast<float>(std::pow(10.0, -6.0 / 20));
    double worst = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        // Frames below 10000 come from clip 1 with its -6 dB, those from 20000 on from clip 3 at
        // unity; the 10000 between them belong to the clip that was not chosen and must be zero.
        double want = 0;
        if (i < 10000)
            want = monoSamples[i] * half;
        else if (i >= 20000)
            want = monoSamples[i];
        worst = std::max(worst, std::fabs(out[i] - want));
    }
    EXPECT_LT(worst, 1e-6);

    PodcastCore::ClipConsolidationPlan wide{PodcastCore::ConsolidationLane::audio(stereoTrack),
                                            {stereoClip},
                                            PodcastCore::EditRange::bounds(0, 30000)};
    PortableMixer::consolidate(wide, s.session, s.root, s.root / "stereo.f32", cancel);
    const auto both = readFloats(s.root / "stereo.f32");
    ASSERT_EQ(both.size(), stereoSamples.size());
    worst = 0;
    for (size_t i = 0; i < both.size(); ++i)
        worst = std::max(worst, std::fabs(static_cast<double>(both[i] - stereoSamples[i])));
    EXPECT_LT(worst, 1e-6);

    const std::string missing = "Audiospur für Konsolidierung fehlt.";
    // A video lane and an unknown track id end in the same refusal, and neither leaves a target
    // file.
    PodcastCore::ClipConsolidationPlan video{PodcastCore::ConsolidationLane::video(1), {}, plan.range};
    PodcastCore::ClipConsolidationPlan unknown{
        PodcastCore::ConsolidationLane::audio(TestSupport::fixedID(7, 0xB0)), {}, plan.range};
    PodcastCore::ClipConsolidationPlan tooLong = plan;
    // 30 s at 48 kHz are 1440000 frames, so this range is one frame too long for a direct range
    // render.
    tooLong.range = PodcastCore::EditRange::bounds(0, 1440001);
    struct Case {
        const PodcastCore::ClipConsolidationPlan* plan;
        std::string expected;
    };
    const Case cases[] = {{&video, missing}, {&unknown, missing}};
    int n = 0;
    for (const auto& c : cases) {
        const auto target = s.root / ("refused" + std::to_string(n++) + ".f32");
        EXPECT_EQ(errorOf([&] { PortableMixer::consolidate(*c.plan, s.session, s.root, target, cancel); }),
                  c.expected);
        EXPECT_FALSE(std::filesystem::exists(target));
    }
    // Past the engine's 30-s range the lane is rendered whole from 0: the same samples, padded to the range.
    PortableMixer::consolidate(tooLong, s.session, s.root, s.root / "long.f32", cancel);
    const auto padded = readFloats(s.root / "long.f32");
    ASSERT_EQ(padded.size(), 1440001U);
    worst = 0;
    // This range starts at 0 instead of 1000, so frame i here is frame i - 1000 of the earlier
    // result.
    for (size_t i = 1000; i < 30000; ++i)
        worst = std::max(worst, std::fabs(static_cast<double>(padded[i]) - out[i - 1000]));
    EXPECT_LT(worst, 1e-6);
    EXPECT_EQ(padded.back(), 0.0F);
}

TEST(PortableMixer, ThirteenthTrackAutomationActsOnItsOwnStrip) {
    // Eight mono and four stereo tracks, then a detached camera sound track, which the limits do not count.
    SessionFolder s;
    const auto id = s.addAsset(1, std::vector<float>(9600, 0.5F), 2);
    // Tracks 0 to 7 are mono and 8 to 12 stereo; the one at index 12 becomes the detached track.
    for (std::uint8_t t = 0; t < 13; ++t)
        s.addTrack(t, t < 8 ? 1 : 2);
    auto& last = s.session.tracks.mutableItems()[12];
    last.detachedVideoTrackID = 1;
    last.clips = std::vector<PodcastCore::Clip>{SessionFolder::clip(1, id, 0, 0, 4800)};
    last.gainAutomation = {{0, -20}};
    PipelineCancellation cancel;
    PortableMixer().render(s.session, s.root, s.root / "mix.f32", 1, cancel);
    const auto out = readFloats(s.root / "mix.f32");
    ASSERT_EQ(out.size(), 4800U);
    // 0.5 in both channels at -20 dB is 0.05, and the mono mix, being their mean, keeps it. If the
    // curve did not reach the strip of index 12, the value would be 0.5.
    EXPECT_NEAR(out[1000], 0.05, 1e-6);
}

TEST(PortableMixer, MutedMasterRendersSilenceOfTheArrangementLength) {
    SessionFolder s;
    const auto id = s.addAsset(1, sine(4800, 1, 0.5), 1);
    s.addTrack(1, 1).clips = std::vector<PodcastCore::Clip>{SessionFolder::clip(1, id, 2000, 0, 4800)};
    s.session.masterMuted = true;
    PipelineCancellation cancel;
    PortableMixer().render(s.session, s.root, s.root / "mix.f32", 2, cancel);
    const auto out = readFloats(s.root / "mix.f32");
    // The length follows from the end of the clip, 2000 + 4800 frames, and not from what can be
    // heard.
    ASSERT_EQ(out.size(), 6800U * 2);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float x) { return x == 0; }));
}

TEST(PortableMixer, RangeAndInsertRulesForAuditionAndWholeMix) {
    SessionFolder s;
    const auto id = s.addAsset(1, std::vector<float>(1440010, 0.25F), 1);
    s.addTrack(1, 1).clips = std::vector<PodcastCore::Clip>{SessionFolder::clip(1, id, 0, 0, 1440010)};
    PipelineCancellation cancel;
    const std::string audition = "Schnittvorhören erwartet maximal 30 Sekunden ohne aktive VST3-/AU-Inserts.";
    struct Case {
        std::int64_t lower, upper;
        std::string expected;
    };
    // An empty range, one of 1440001 frames and one with its ends reversed are refused. The last
    // has exactly 1440000 frames and passes although it ends beyond that number: the length
    // counts, not the position.
    const Case cases[] = {
        {500, 500, audition}, {0, 1440001, audition}, {2000, 1000, audition}, {5, 1440005, ""}};
    int n = 0;
    for (const auto& c : cases) {
        const auto target = s.root / ("range" + std::to_string(n++) + ".f32");
        EXPECT_EQ(errorOf([&] {
                      PortableMixer::renderRange(s.session, s.root, target,
                                                 PodcastCore::EditRange::bounds(c.lower, c.upper), cancel);
                  }),
                  c.expected)
            << c.lower << " " << c.upper;
        EXPECT_EQ(std::filesystem::exists(target), c.expected.empty());
    }
    // range3 belongs to the fourth case, as the numbering starts at 0. It holds 1440000 frames of
    // two channels with 4 bytes each.
    EXPECT_EQ(std::filesystem::file_size(s.root / "range3.f32"), 1440000U * 2 * 4);

    // A bypassed plug-in does not count; an active one on the master stops both.
    s.session.masterInserts[1] = plugin(true);
    EXPECT_EQ(errorOf([&] { PortableMixer().render(s.session, s.root, s.root / "bypassed.f32", 1, cancel); }),
              "");
    s.session.masterInserts[1] = plugin(false);
    EXPECT_EQ(errorOf([&] {
                  PortableMixer::renderRange(s.session, s.root, s.root / "r.f32",
                                             PodcastCore::EditRange(0, 480), cancel);
              }),
              audition);
    EXPECT_EQ(errorOf([&] { PortableMixer().render(s.session, s.root, s.root / "m.f32", 1, cancel); }),
              "VST3-/AU-Projekte benötigen den nativen Plug-in-Mischer.");
    EXPECT_FALSE(std::filesystem::exists(s.root / "r.f32"));
    EXPECT_FALSE(std::filesystem::exists(s.root / "m.f32"));
}

TEST(PortableMixer, BadMediaAndExistingTargetsFailWithoutLeavingFiles) {
    SessionFolder s;
    const auto id = s.addAsset(1, sine(4800, 1, 0.5), 1);
    s.addTrack(1, 1).clips = std::vector<PodcastCore::Clip>{SessionFolder::clip(1, id, 0, 0, 4800)};
    PipelineCancellation cancel;
    // An existing file is never replaced.
    TestSupport::writeFile(s.root / "taken.f32", "keep");
    EXPECT_EQ(errorOf([&] { PortableMixer().render(s.session, s.root, s.root / "taken.f32", 2, cancel); }),
              "Analyse-Mix konnte nicht geschrieben werden.");
    EXPECT_EQ(TestSupport::readFile(s.root / "taken.f32"), "keep");
    // One byte short of whole frames.
    const auto media = s.root / "Media" / "asset1.f32";
    // 4800 samples take 19200 bytes; 19199 is no multiple of 4, so the last sample is incomplete.
    std::filesystem::resize_file(media, 4800 * 4 - 1);
    EXPECT_EQ(errorOf([&] { PortableMixer().render(s.session, s.root, s.root / "short.f32", 2, cancel); }),
              "Float-Cache beschädigt.");
    std::filesystem::remove(media);
    // rfind() with position 0 tests for the prefix. A missing file raises a standard exception
    // that is not a PodcastError, and its wording is left open.
    EXPECT_EQ(errorOf([&] {
                  PortableMixer().render(s.session, s.root, s.root / "gone.f32", 2, cancel);
              }).rfind("other: ", 0),
              0U);
    EXPECT_FALSE(std::filesystem::exists(s.root / "short.f32"));
    EXPECT_FALSE(std::filesystem::exists(s.root / "gone.f32"));
}

TEST(PortableMixer, CancellationBeforeOrDuringTheExportIsACancellationAndLeavesNoFile) {
    SessionFolder s;
    const auto id = s.addAsset(1, sine(48000, 1, 0.5), 1);
    std::vector<PodcastCore::Clip> clips;
    // The count must stay below 256: a uint8_t wraps to 0 after 255, and the loop would not end.
    for (std::uint8_t k = 0; k < 240; ++k) // four minutes of arrangement
        clips.push_back(SessionFolder::clip(k, id, k * 48000LL, 0, 48000));
    s.addTrack(1, 1).clips = clips;
    {
        PipelineCancellation cancel;
        cancel.cancel();
        EXPECT_EQ(
            errorOf([&] { PortableMixer().render(s.session, s.root, s.root / "before.f32", 2, cancel); }),
            "cancelled");
        EXPECT_FALSE(std::filesystem::exists(s.root / "before.f32"));
    }
    PipelineCancellation cancel;
    const auto target = s.root / "during.f32";
    std::atomic<bool> done{false};
    // Waits until the target exists, which shows that the export has begun, and cancels then. The
    // done flag lets the thread leave the loop if the render ends without a file being seen;
    // otherwise join() would wait forever.
    std::thread stopper([&] {
        while (!done && !std::filesystem::exists(target))
            std::this_thread::yield();
        cancel.cancel();
    });
    // Catching the exception inside errorOf() also matters for the thread: unwinding past it while
    // it is joinable would call std::terminate.
    const std::string result = errorOf([&] { PortableMixer().render(s.session, s.root, target, 2, cancel); });
    done = true;
    stopper.join();
    EXPECT_EQ(result, "cancelled");
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST(PortableMixer, OneMixerHearsMediaReplacedOrRewrittenBetweenRenders) {
    SessionFolder s;
    const auto asset = s.addAsset(1, std::vector<float>(4800, 0.25F), 1);
    s.addTrack(1, 1).clips = std::vector<PodcastCore::Clip>{SessionFolder::clip(1, asset, 0, 0, 4800)};
    s.session.tracks.mutableItems()[0].pan = -1; // hard left: the left channel carries the sample as it is
    const auto media = s.root / "Media" / s.session.assets[0].filename;
    PipelineCancellation cancel;
    PortableMixer mixer;
    // Each call needs a new number, because a render refuses an existing target. Index 2000 of the
    // interleaved file is the left sample of frame 1000.
    const auto leftAt = [&](int n) {
        const auto out = s.root / ("out" + std::to_string(n) + ".f32");
        mixer.render(s.session, s.root, out, 2, cancel);
        return readFloats(out)[2000];
    };
    const float first = leftAt(1);
    EXPECT_NEAR(first, 0.25F, 1e-6);
    EXPECT_EQ(leftAt(2), first);

    // Replaced by another file of the same size.
    AutopilotFixture::writeFloats(s.root / "new.f32", std::vector<float>(4800, 0.5F));
    // The rename puts a different file under the same path with the same size, so neither name nor
    // size gives the change away.
    std::filesystem::rename(s.root / "new.f32", media);
    EXPECT_NEAR(leftAt(3), 0.5F, 1e-6);
    // Rewritten in place, later than the file system's time-stamp step (a rewrite within the same step
    // and of the same size is not told apart; media files are written once under fresh names).
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    AutopilotFixture::writeFloats(media, std::vector<float>(4800, 0.125F));
    EXPECT_NEAR(leftAt(4), 0.125F, 1e-6);
    // Gone: the render fails instead of playing the old mapping.
    std::filesystem::remove(media);
    EXPECT_NE(errorOf([&] { leftAt(5); }), "");
}

// Over several rounds of the side-by-side render, in both layouts: the file is the plain render's and the
// loudness measured while rendering is the file's own, to the bit.
TEST(PortableMixer, MeasuredRenderIsThePlainFileWithItsOwnLoudness) {
    SessionFolder s;
    std::vector<float> voice = sine(3000000, 1, 0.3, 220), bed = sine(2500000, 2, 0.2, 1300);
    for (size_t i = 0; i < voice.size(); i += 7)
        voice[i] *= -1.7f; // broadband, so that the true peak lies between the samples
    const auto voiceID = s.addAsset(1, voice, 1);
    const auto bedID = s.addAsset(2, bed, 2);
    auto& a = s.addTrack(1, 1);
    a.pan = -0.3;
    a.clips = std::vector<PodcastCore::Clip>{SessionFolder::clip(1, voiceID, 700, 0, 3000000, 2, 4800, 9600)};
    a.gainAutomation = {{0, 0}, {1000000, -9}, {2400000, 3}};
    auto& b = s.addTrack(2, 2);
    b.clips = std::vector<PodcastCore::Clip>{SessionFolder::clip(2, bedID, 400000, 0, 2500000)};
    s.session.masterAutomation = std::vector<PodcastCore::GainPoint>{{0, 0}, {2900000, -4}};
    PipelineCancellation cancel;
    PortableMixer mixer;
    for (const int channels : {2, 1}) {
        SCOPED_TRACE(channels);
        const auto path = s.root / ("measured-" + std::to_string(channels) + ".f32");
        const auto during = mixer.renderMeasured(s.session, s.root, path, channels, cancel);
        const auto plain = s.root / ("plain-" + std::to_string(channels) + ".f32");
        mixer.render(s.session, s.root, plain, channels, cancel);
        // Fatal, because comparing the loudness makes sense only when both files are identical.
        ASSERT_EQ(readFloats(path), readFloats(plain));
        const auto after = FloatAudio(path, channels).loudness(cancel);
        ASSERT_TRUE(during.has_value());
        EXPECT_EQ(during->integratedLUFS, after.integratedLUFS);
        EXPECT_EQ(during->truePeakDBTP, after.truePeakDBTP);
        EXPECT_EQ(during->samplePeakDBFS, after.samplePeakDBFS);
        EXPECT_EQ(during->noiseFloorDBFS, after.noiseFloorDBFS);
        EXPECT_EQ(during->valid, after.valid);
        EXPECT_EQ(during->invalidSamples, after.invalidSamples);
    }
    // A render the token stops is a cancellation and leaves no file.
    PipelineCancellation stopped;
    stopped.cancel();
    EXPECT_EQ(errorOf([&] { (void)mixer.renderMeasured(s.session, s.root, s.root / "x.f32", 2, stopped); }),
              "cancelled");
    EXPECT_FALSE(std::filesystem::exists(s.root / "x.f32"));
}

// A whole mix over several rounds of the workers, written into its reserved file or, where the file system
// cannot reserve space, appended: the same bytes. A file that cannot reach its size fails
// with the mixer's text on either way, without a signal and without leaving a file.
TEST(PortableMixer, AWholeMixIsTheSameFileOnEveryWayAndOneThatDoesNotFitFailsCleanly) {
    SessionFolder s;
    const auto voiceID = s.addAsset(1, sine(1000000, 1, 0.4, 330), 1);
    const auto bedID = s.addAsset(2, sine(1000000, 2, 0.2, 90), 2);
    auto& a = s.addTrack(1, 1);
    a.pan = 0.35;
    // The clips leave gaps from 1000000 to 1100000 and from 2099993 to 2200000. The second reads
    // its source from 7 up to the very end, 7 + 999993 = 1000000, and the third ends the mix at
    // 3200000.
    a.clips = std::vector<PodcastCore::Clip>{SessionFolder::clip(1, voiceID, 0, 0, 1000000, 0, 4800, 4800),
                                             SessionFolder::clip(2, voiceID, 1100000, 7, 999993),
                                             SessionFolder::clip(3, voiceID, 2200000, 0, 1000000, -3)};
    a.gainAutomation = {{0, 0}, {1500000, -6}, {3000000, 2}};
    auto& b = s.addTrack(2, 2);
    b.route = 1;
    b.clips = std::vector<PodcastCore::Clip>{SessionFolder::clip(4, bedID, 1500001, 0, 1000000)};
    s.session.masterAutomation = std::vector<PodcastCore::GainPoint>{{0, 0}, {3100000, -2}};

    PipelineCancellation cancel;
    const auto mapped = s.root / "mapped.f32";
    PortableMixer().render(s.session, s.root, mapped, 2, cancel);
    // A frame takes 8 bytes, two channels of 4, which makes 25600000 in all. The limit of 4 << 20
    // = 4194304 bytes used below is thus reached long before the end.
    ASSERT_EQ(std::filesystem::file_size(mapped), 3200000U * 8);

    struct Case {
        const char* name;
        rlim_t limit;
        bool refuse;
        int result;
    };
    // The first case has no size limit and only blocks the reservation; the other two run into the
    // limit, with and without a reservation, and expect 1, the mixer's write error.
    const Case cases[] = {
        {"written", 0, true, 0},
        {"too-large-mapped", 4 << 20, false, 1},
        {"too-large-written", 4 << 20, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto target = s.root / (std::string(c.name) + ".f32");
        EXPECT_EQ(renderInChild(s, target, c.limit, c.refuse), c.result);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing two files of 25 MB each.
        if (c.result == 0)
            EXPECT_TRUE(TestSupport::readFile(target) == TestSupport::readFile(mapped));
        else
            EXPECT_FALSE(std::filesystem::exists(target));
    }
}
