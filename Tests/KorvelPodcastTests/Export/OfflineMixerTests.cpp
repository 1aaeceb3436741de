// The offline mixer on real session folders: the mix against a numpy reference, the lengths it renders,
// refusals that leave no file, cancellation at a progress report, and the progress texts.

#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "KorvelPodcast/Export/StudioOfflineMixer.hpp"
#include "KorvelPodcastTests/Engine/PluginFixtures.hpp"
#include "KorvelPodcastTests/Export/ExportFixture.hpp"

#include "Base/Tasks.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

using namespace ExportTest;
using KorvelPodcast::StudioOfflineMixer;

namespace {

class OfflineMixer : public ::testing::Test {
  protected:
    AppTest::TemporaryHome home;
    std::string folder = home.tmp() + "/Folge";
    AutopilotCore::PipelineCancellation cancel;

    std::string render(const SessionFolder& f, const std::string& to, int channels, std::int64_t minimum,
                       const StudioOfflineMixer::Progress& progress = {}) {
        return failure([&] {
            return onWorker([&] {
                StudioOfflineMixer().render(f.session, f.root, to, channels, minimum, cancel, progress);
                return 0;
            });
        });
    }
};

TEST_F(OfflineMixer, MixEqualsNumpyReference) {
    SessionFolder f(folder);
    const std::string out = home.tmp() + "/mix.f32";
    ASSERT_EQ(render(f, out, 2, 0), "");
    // Mono tracks at pan 0 reach both sides with cos(pi/4); subgroups and master at 0 dB pass unchanged.
    const std::string script = "import numpy as n\n"
                               "a=n.fromfile('" +
                               Media::shared().sine +
                               "','<f4')\n"
                               "b=n.fromfile('" +
                               Media::shared().pink +
                               "','<f4')[:144000]\n"
                               "m=n.fromfile('" +
                               out +
                               "','<f4').reshape(-1,2)\n"
                               "r=n.zeros(192000,dtype=n.float64)\n"
                               "g=float(n.float32(n.cos(n.pi/4)))\n"
                               "r[0:len(a)]+=a*g\n"
                               "r[48000:48000+len(b)]+=b*g\n"
                               "print(len(m), abs(m[:,0]-r).max(), abs(m[:,1]-r).max())\n";
    TestSupport::writeFile(home.tmp() + "/ref.py", script);
    std::istringstream result(run(python() + shellQuoted(home.tmp() + "/ref.py")));
    std::int64_t frames = 0;
    double left = 1, right = 1;
    result >> frames >> left >> right;
    EXPECT_EQ(frames, 192000); // no inserts: no tail
    EXPECT_LT(left, 1e-6);
    EXPECT_LT(right, 1e-6);

    const std::string mono = home.tmp() + "/mono.f32";
    ASSERT_EQ(render(f, mono, 1, 0), "");
    EXPECT_EQ(fileFrames(mono, 1), 192000);
}

TEST_F(OfflineMixer, LengthsAndRefusals) {
    SessionFolder f(folder);
    struct Row {
        std::int64_t minimum;
        int channels;
        std::string error;
        std::int64_t frames;
    } rows[] = {
        {100, 2, "", 192000},    // shorter than the arrangement: the arrangement wins
        {300000, 2, "", 300000}, // longer: silent after the last clip
        {0, 3, "Plug-in-Mix konnte nicht gerendert werden.", -1},
        {0, 0, "Plug-in-Mix konnte nicht gerendert werden.", -1},
    };
    int k = 0;
    for (const Row& row : rows) {
        const std::string out = home.tmp() + "/len" + std::to_string(k++) + ".f32";
        EXPECT_EQ(render(f, out, row.channels, row.minimum), row.error) << row.minimum;
        EXPECT_EQ(fileFrames(out, 2), row.frames) << row.minimum;
    }
    // An existing destination is refused and left as it was.
    const std::string taken = home.tmp() + "/taken.f32";
    TestSupport::writeFile(taken, "bleibt");
    EXPECT_EQ(render(f, taken, 2, 0),
              "Die Mischung konnte nicht geschrieben werden: Datei oder Ordner existiert bereits.");
    EXPECT_EQ(TestSupport::readFile(taken), "bleibt");
    // A missing medium is the media mapping's error, and nothing is made.
    std::filesystem::remove(f.root + "/Media/" + f.sources[0].first);
    EXPECT_NE(render(f, home.tmp() + "/missing.f32", 2, 0).find("nicht gefunden"), std::string::npos);
    EXPECT_FALSE(exists(home.tmp() + "/missing.f32"));
}

// The mix reads its media a stretch at a time, so a session of any length costs the same memory: no
// medium is mapped while it renders, and a medium cut short under it fails the mix with the medium's name
// and leaves no file.
TEST_F(OfflineMixer, MediaAreReadNotMappedAndAMediumCutShortFailsTheMix) {
    const std::string longMedium = home.tmp() + "/long.f32";
    const std::vector<float> samples(48000 * 30, 0.25f);
    TestSupport::writeFile(longMedium, std::string(reinterpret_cast<const char*>(samples.data()),
                                                   samples.size() * sizeof(float)));
    SessionFolder f(folder, longMedium);
    f.session.tracks[1].clips.mutableItems()[0].length = 48000 * 30;
    f.session.validate();
    const std::string media = f.root + "/Media/";
    std::vector<std::string> mapped;
    const std::string out = home.tmp() + "/read.f32";
    ASSERT_EQ(render(f, out, 2, 0,
                     [&](double, const std::string& text) {
                         if (text.rfind("Mischen", 0) != 0)
                             return;
                         std::ifstream maps("/proc/self/maps");
                         for (std::string line; std::getline(maps, line);)
                             if (line.find(media) != std::string::npos)
                                 mapped.push_back(line);
                     }),
              "");
    EXPECT_TRUE(mapped.empty()) << mapped.size() << " mappings, the first: " << mapped.front();
    EXPECT_EQ(fileFrames(out, 2), 48000 + 48000 * 30);

    bool cut = false;
    const std::string broken = home.tmp() + "/broken.f32";
    EXPECT_EQ(render(f, broken, 2, 0,
                     [&](double, const std::string& text) {
                         if (!cut && text.rfind("Mischen", 0) == 0) {
                             cut = true;
                             std::filesystem::resize_file(media + f.sources[1].first, 48000 * sizeof(float));
                         }
                     }),
              "Audiodaten von „Zweite“ konnten nicht gelesen werden. Bitte die Datei prüfen.");
    EXPECT_FALSE(exists(broken));
}

TEST_F(OfflineMixer, CancelledAtAReportLeavesNoFile) {
    SessionFolder f(folder);
    const std::string out = home.tmp() + "/cancelled.f32";
    std::vector<std::string> texts;
    std::mutex lock;
    // Twenty minutes of programme: enough blocks to be stopped in the middle.
    const std::string error = render(f, out, 2, 48000LL * 1200, [&](double, const std::string& text) {
        std::lock_guard guard(lock);
        texts.push_back(text);
        if (text.rfind("Mischen", 0) == 0 && texts.size() >= 4)
            cancel.cancel();
    });
    EXPECT_EQ(error, Base::CancellationError().what());
    EXPECT_FALSE(exists(out));
    ASSERT_GE(texts.size(), 3U);
    EXPECT_EQ(texts[0], "Plug-ins für Export vorbereiten …");
    EXPECT_EQ(texts[1], "Audiodaten und Latenzausgleich vorbereiten …");
    EXPECT_EQ(texts[2], "Mischen · 0 % · 00:00.000 / 20:00.000");

    // A token cancelled before the start makes nothing either.
    EXPECT_EQ(render(f, home.tmp() + "/early.f32", 2, 0), Base::CancellationError().what());
    EXPECT_FALSE(exists(home.tmp() + "/early.f32"));
}

TEST_F(OfflineMixer, PluginFailureLeavesNoFileAndBypassedInsertsAreNotLoaded) {
    PluginTest::HostedPluginScope scope(false);
    SessionFolder f(folder);
    const auto track = PodcastCore::InsertChannel::track(f.session.tracks[0].id);
    auto chain = f.session.inserts(track);
    chain[0] = PluginTest::vstInsert(TestEffects::crashInitialize, 1, "Absturz");
    chain[0]->bypassed = true;
    f.session.setInserts(chain, track);
    const std::string bypassed = home.tmp() + "/bypassed.f32";
    EXPECT_EQ(render(f, bypassed, 2, 0), "");
    EXPECT_EQ(fileFrames(bypassed, 2), 192000);

    chain[1] = PluginTest::vstInsert(TestEffects::nanOutput, 2, "Rauschen");
    f.session.setInserts(chain, track);
    std::vector<std::string> texts;
    const std::string out = home.tmp() + "/noisy.f32";
    EXPECT_EQ(render(f, out, 2, 0, [&](double, const std::string& text) { texts.push_back(text); }),
              "Rauschen: Plug-in liefert ungültige Audiodaten. Effekt überbrücken oder neu laden.");
    // A failed mix does not stay behind to block a retry on the same path.
    EXPECT_FALSE(exists(out));
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Plug-in laden: Rauschen"), texts.end());
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "Plug-in laden: Absturz"), texts.end());
}

TEST(OfflineMixerProgress, Texts) {
    struct Row {
        std::int64_t done, total;
        double elapsed;
        const char* text;
    } rows[] = {
        {4320000, 8640000, 30, "Mischen · 50 % · 01:30.000 / 03:00.000 · ca. 30 s verbleibend"},
        {0, 8640000, 0, "Mischen · 0 % · 00:00.000 / 03:00.000"},
        // At 0.5 % and below no estimate; an estimate of 1 s or less is not shown.
        {43200, 8640000, 10, "Mischen · 0 % · 00:00.900 / 03:00.000"},
        {8553600, 8640000, 50, "Mischen · 99 % · 02:58.200 / 03:00.000"},
        {0, 0, 5, "Mischen · 0 % · 00:00.000 / 00:00.000"},
    };
    for (const Row& row : rows) {
        double fraction = -1;
        EXPECT_EQ(StudioOfflineMixer::progressText(row.done, row.total, row.elapsed, &fraction), row.text);
        EXPECT_GE(fraction, 0);
    }
}

} // namespace
