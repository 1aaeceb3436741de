/*
 * Checks the diagnostic report from its measurements to the exported JSON. Samples give CPU load
 * and remaining recording time, make() cuts long texts and lists and gathers the session's
 * plug-ins, and data() writes the text that decodeText() reads back. The fixtures use dates with
 * fractions, a missing latency part and non-ASCII text, so the export tests cover truncation,
 * omitted keys and encoding. A Python script reads the exported file as an independent second
 * reader.
 */
#include "PodcastCore/Mixer/Diagnostics.hpp"

#include "MixerFixtures.hpp"
#include "PodcastCore/Mixer/AudioHardware.hpp"
#include "PodcastCore/Storage/AtomicFile.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace PodcastCore;
using namespace MixerFixtures;

namespace {

// Date and memory are fixed because the calculations tested with these samples depend only on CPU
// time, uptime and free disk space.
DiagnosticSample sampleAt(double cpu, double uptime, std::optional<std::int64_t> freeDisk = std::nullopt) {
    return DiagnosticSample::make(Base::Date::fromUnix(1'740'821'400.75), cpu, uptime, 1 << 20, freeDisk,
                                  std::nullopt, std::nullopt);
}

std::string repeated(const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// The session of the report: a VST3 insert in slot 1 of the first track, an AU insert on the master, and a
// bypassed one on a subgroup.
Session reportedSession() {
    // The inserts are deliberately not filled in report order: the master comes before the
    // subgroup here but after it in the report. The clip's 1'000 and 47'000 add up to the 48'000
    // frames expected as the report's duration.
    Session s = Session::podcast();
    s.tracks[0].inserts[1] = vst3(1, "Hall");
    s.masterInserts[0] = audioUnit(2, "Kanal-EQ");
    s.subgroups[1].inserts[2] = vst3(3, "Bus");
    s.subgroups[1].inserts[2]->bypassed = true;
    s.tracks[0].clips.push_back(
        Clip::make(Base::UUID::random(), Base::UUID::random(), "x", 1000, 0, 47'000, 0, 0, 0));
    return s;
}

DiagnosticReport fullReport() {
    // The input latency is complete and gives 400 frames, while one part of the output latency is
    // missing, so the report must leave that value out. The fractions .75 and .9 in the dates show
    // whether the export cuts or rounds.
    AudioHardwareSnapshot input;
    input.name = "USB-Interface";
    input.sampleRate = 48'000;
    input.bufferFrames = 256;
    input.inputLatency = HardwareLatency{48'000, 256, 32, 16, 96};
    input.outputLatency = HardwareLatency{48'000, 256, std::nullopt, 16, 96};
    DiagnosticSample sample =
        DiagnosticSample::make(Base::Date::fromUnix(1'740'821'400.75), 12.5, 101, 3'000'000'000ULL,
                               40'000'000'000, DiagnosticDevice::make(input), std::nullopt);
    std::vector<DiagnosticEvent> events = {
        DiagnosticEvent::make("capture.start", Base::Date::fromUnix(1'740'821'000)),
        DiagnosticEvent::make("capture.failed.3", Base::Date::fromUnix(1'740'821'001.9))};
    return DiagnosticReport::make(reportedSession(), "Debian GNU/Linux 12 (bookworm)", "x86_64", sample,
                                  250.0, "playing", 1, events, "Knackser bei 12:30 \xF0\x9F\x98\x80", 512);
}

} // namespace

TEST(StudioRelease, Constants) {
    // These literals must follow a new release, as must the version and revision expected in the
    // plug-in test below.
    EXPECT_EQ(StudioRelease::version, "1.0");
    EXPECT_EQ(StudioRelease::stage, "Beta 1");
    EXPECT_EQ(StudioRelease::revision, 73);
    EXPECT_EQ(StudioRelease::displayVersion,
              std::string(StudioRelease::version) + " " + std::string(StudioRelease::stage));
}

TEST(DiagnosticSample, CPULoadAndRecordingTime) {
    // 2.5 CPU seconds within 1 second of uptime are 250 percent; several busy cores take the load
    // above 100. Without elapsed time, with falling CPU time, with a NaN uptime or without an
    // earlier sample there is no value instead of a misleading number.
    const DiagnosticSample before = sampleAt(10.0, 100.0);
    EXPECT_EQ(sampleAt(12.5, 101.0).cpuPercent(before), 250.0);
    EXPECT_EQ(sampleAt(10.0, 101.0).cpuPercent(before), 0.0);
    EXPECT_FALSE(sampleAt(12.5, 100.0).cpuPercent(before));
    EXPECT_FALSE(sampleAt(9.0, 101.0).cpuPercent(before));
    EXPECT_FALSE(sampleAt(12.5, 101.0).cpuPercent(std::nullopt));
    EXPECT_FALSE(sampleAt(12.5, std::nan("")).cpuPercent(before));

    const double inf = std::numeric_limits<double>::infinity();
    // A frame takes 4 bytes per channel, so two channels at 48'000 Hz need 384'000 bytes per
    // second. A reserve is taken off first: 1'000'000'000 bytes, or 5 percent of the free space if
    // that is more. 10'000'000'000 bytes thus leave 9'000'000'000, or 23'437.5 seconds, and
    // 40'000'000'000 leave 38'000'000'000. Too little space gives 0.0, while unknown space or an
    // unusable format gives no value.
    struct Case {
        std::optional<std::int64_t> freeDisk;
        std::int64_t channels;
        double rate;
        std::optional<double> seconds;
    } cases[] = {
        {10'000'000'000, 2, 48'000, 23'437.5},
        {20'000'000'000, 2, 48'000, 19'000'000'000.0 / 384'000},
        {40'000'000'000, 2, 48'000, 38'000'000'000.0 / 384'000},
        {19'999'999'999, 1, 48'000, 18'999'999'999.0 / 192'000},
        {500'000'000, 2, 48'000, 0.0},
        {-5, 2, 48'000, 0.0},
        {10'000'000'000, 0, 48'000, std::nullopt},
        {10'000'000'000, -2, 48'000, std::nullopt},
        {10'000'000'000, 2, 0, std::nullopt},
        {10'000'000'000, 2, -48'000, std::nullopt},
        {10'000'000'000, 2, inf, std::nullopt},
        {10'000'000'000, 2, std::nan(""), std::nullopt},
        {std::nullopt, 2, 48'000, std::nullopt},
    };
    for (const auto& c : cases) {
        auto seconds = sampleAt(0, 0, c.freeDisk).recordingSeconds(c.channels, c.rate);
        ASSERT_EQ(seconds.has_value(), c.seconds.has_value()) << c.channels << " " << c.rate;
        if (seconds) {
            EXPECT_DOUBLE_EQ(*seconds, *c.seconds) << (c.freeDisk ? *c.freeDisk : -1);
        }
    }
}

TEST(DiagnosticReport, CutsEventsCodesAndNotesByCharacters) {
    // Five code points in 18 bytes, held together by zero-width joiners. Cutting by bytes or code
    // points would split the sequence and leave a different or broken character at the end.
    const std::string family =
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"; // one character
    EXPECT_EQ(DiagnosticEvent::make(std::string(600, 'c'), {}).code, std::string(500, 'c'));
    EXPECT_EQ(DiagnosticEvent::make(repeated(family, 501), {}).code, repeated(family, 500));
    // The e and its combining accent count as one character, so 499 x fill the limit of 500 and
    // "yz" falls away, although 501 code points remain.
    EXPECT_EQ(DiagnosticEvent::make("e\xCC\x81" + std::string(499, 'x') + "yz", {}).code,
              "e\xCC\x81" + std::string(499, 'x'));

    std::vector<DiagnosticEvent> events;
    for (int i = 0; i < 250; ++i)
        events.push_back(DiagnosticEvent::make("playback.start." + std::to_string(i), Base::Date{double(i)}));
    auto report = [&](std::vector<DiagnosticEvent> list, std::string_view note) {
        return DiagnosticReport::make(Session::podcast(), "Linux", "x86_64", std::nullopt, std::nullopt,
                                      "stopped", 0, std::move(list), note, std::nullopt);
    };
    // The newest events are kept: of the numbers 0 to 249, the first 50 are dropped. Exactly 200
    // events pass unchanged.
    auto last = report(events, "").events;
    ASSERT_EQ(last.size(), 200u);
    EXPECT_EQ(last.front().code, "playback.start.50");
    EXPECT_EQ(last.back().code, "playback.start.249");
    std::vector<DiagnosticEvent> two00(events.begin(), events.begin() + 200);
    EXPECT_EQ(report(two00, "").events, two00);

    // Each of these characters takes two bytes, so the 10'000 that remain are 20'000 bytes long.
    EXPECT_EQ(report({}, repeated("\xC3\xA4", 12'000)).notes, repeated("\xC3\xA4", 10'000));
    EXPECT_EQ(report({}, repeated(family, 10'001)).notes, repeated(family, 10'000));
    EXPECT_EQ(report({}, "kurz").notes, "kurz");
}

TEST(DiagnosticReport, ListsPluginsByChannelAndCountsTheSession) {
    DiagnosticReport report = fullReport();
    EXPECT_EQ(report.appVersion, "1.0 Beta 1");
    EXPECT_EQ(report.revision, 73);
    // The order is tracks, subgroups, master, whatever order the inserts were set in. "Bus" is
    // listed although it is bypassed.
    EXPECT_EQ(report.plugins,
              (std::vector<std::string>{"Hall \xC2\xB7 VST3", "Bus \xC2\xB7 VST3", "Kanal-EQ \xC2\xB7 AU"}));
    EXPECT_EQ(report.audioTracks, 8);
    EXPECT_EQ(report.videoTracks, static_cast<std::int64_t>(Session::podcast().video.tracks.size()));
    EXPECT_EQ(report.durationFrames, 48'000);
    EXPECT_FALSE(report.renderUnderruns);
    ASSERT_TRUE(report.sample && report.sample->input);
    EXPECT_DOUBLE_EQ(*report.sample->input->inputLatencyMS, 400.0 * 1000 / 48'000);
    EXPECT_FALSE(report.sample->input->outputLatencyMS) << "a part of the output latency is missing";

    auto empty = DiagnosticReport::make(Session::podcast(), "", "", std::nullopt, std::nullopt, "stopped", 0,
                                        {}, "", std::nullopt);
    EXPECT_TRUE(empty.plugins.empty());
    // Absent optional values leave out their key instead of writing null, and reading must turn
    // the missing keys back into absent values for the comparison below to hold.
    std::string text = empty.data();
    for (const char* key : {"\"sample\"", "\"cpuPercent\"", "\"playbackDelayCompensationFrames\"",
                            "\"renderUnderruns\"", "null"})
        EXPECT_EQ(text.find(key), std::string::npos) << key;
    EXPECT_EQ(Base::JSON::decodeText<DiagnosticReport>(text), empty);
}

// The exported file, read by python3: keys sorted in every object, whole-second UTC dates, no null, no
// underrun count, plug-ins in channel order; and the same report read back here.
TEST(DiagnosticReport, ExportedFileAsSupportReadsIt) {
    TestSupport::TempFolder dir("mixer-diagnostics");
    const DiagnosticReport report = fullReport();
    std::string path = dir / "Brisolette-Pro-Diagnose.json";
    AtomicFile::write(report.data(), path);
    // The report cannot come back equal to the original, because .75 and .9 seconds are cut off:
    // 1'740'821'001.9 becomes 1'740'821'001, not 1'740'821'002. The first event has a whole second
    // and needs no adjustment.
    EXPECT_EQ(Base::JSON::decodeText<DiagnosticReport>(TestSupport::readFile(path)), [&] {
        DiagnosticReport expected = report;
        // Dates are written in whole seconds.
        expected.sample->date = Base::Date::fromUnix(1'740'821'400);
        expected.events[1].date = Base::Date::fromUnix(1'740'821'001);
        return expected;
    }());

    // object_pairs_hook receives the members of each object in file order, before they become a
    // dict, which is what makes the key order checkable at every depth. The script collects its
    // findings in problems, so a good file prints an empty list first.
    const std::string script = R"(
import json, re, sys
text = open(sys.argv[1], encoding="utf-8").read()
problems = []
dates = []
def check(pairs):
    keys = [k for k, _ in pairs]
    if keys != sorted(keys): problems.append("unsorted: %s" % keys)
    for k, v in pairs:
        if v is None: problems.append("null: " + k)
        if k == "date":
            dates.append(v)
            if not re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", v): problems.append("date: " + v)
    return dict(pairs)
report = json.loads(text, object_pairs_hook=check)
if "renderUnderruns" in report: problems.append("renderUnderruns")
if len(text.splitlines()) < 30: problems.append("not one member per line")
print(problems)
print(dates)
print(report["plugins"], report["sample"]["input"]["buffer"], report["sample"]["memoryBytes"], report["playbackDelayCompensationFrames"])
print(sorted(report.keys()))
)";
    const auto [status, out] = TestSupport::runPython(script, {path}, TestSupport::PythonErrors::InOutput);
    ASSERT_EQ(status, 0) << out;
    // The event dates come before the sample's date because "events" sorts before "sample". A new
    // report key that gets written must be added to the key list here.
    EXPECT_EQ(
        out,
        "[]\n"
        "['2025-03-01T09:23:20Z', '2025-03-01T09:23:21Z', '2025-03-01T09:30:00Z']\n"
        "['Hall \xC2\xB7 VST3', 'Bus \xC2\xB7 VST3', 'Kanal-EQ \xC2\xB7 AU'] 256 3000000000 512\n"
        "['appVersion', 'architecture', 'audioTracks', 'captureFailures', 'cpuPercent', 'durationFrames', "
        "'events', 'notes', 'operatingSystem', 'playbackDelayCompensationFrames', 'plugins', 'revision', "
        "'sample', 'transport', 'videoTracks']\n");
}

TEST(DiagnosticReport, NonFiniteNumbersFailTheExportAndWriteNothing) {
    using Spoil = std::function<void(DiagnosticReport&)>;
    // JSON has no notation for NaN or infinity, so encoding has to fail instead of writing a file
    // that other readers reject.
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    Spoil spoils[] = {
        [&](DiagnosticReport& r) { r.cpuPercent = nan; },
        [&](DiagnosticReport& r) { r.sample->cpuSeconds = inf; },
        [&](DiagnosticReport& r) { r.sample->uptime = -inf; },
        [&](DiagnosticReport& r) { r.sample->input->rate = nan; },
        [&](DiagnosticReport& r) { r.sample->input->inputLatencyMS = inf; },
        [&](DiagnosticReport& r) { r.sample->date = Base::Date{nan}; },
        [&](DiagnosticReport& r) { r.events[0].date = Base::Date{inf}; },
    };
    TestSupport::TempFolder dir("mixer-diagnostics");
    std::string path = dir / "Brisolette-Pro-Diagnose.json";
    // The path is the same for all cases, so a file written by one would also fail the later
    // checks. Each case starts from a fresh report, since a spoiler changes it in place.
    for (std::size_t i = 0; i < std::size(spoils); ++i) {
        DiagnosticReport report = fullReport();
        spoils[i](report);
        // data() is evaluated before write() is entered, so an encoding error comes before the
        // target path is touched.
        EXPECT_THROW(AtomicFile::write(report.data(), path), Base::JSON::EncodingError) << i;
        EXPECT_NE(::access(path.c_str(), F_OK), 0) << i;
    }
}

TEST(DiagnosticReport, ReadingRequiresTheUnmarkedKeys) {
    std::string text = fullReport().data();
    for (const char* key : {"appVersion", "events", "notes", "plugins", "transport", "videoTracks"}) {
        std::string spoilt = text;
        // Searching with both quotes finds the whole key and not a part of a longer one; the + 2
        // below covers these quotes. "notes" becomes "xnotes", which leaves valid JSON with the
        // required key missing.
        auto at = spoilt.find(std::string("\"") + key + "\"");
        ASSERT_NE(at, std::string::npos);
        spoilt.replace(at, std::strlen(key) + 2, "\"x" + std::string(key) + "\"");
        EXPECT_THROW(Base::JSON::decodeText<DiagnosticReport>(spoilt), Base::JSON::DecodingError) << key;
    }
    // The first two have a fraction and a day that does not exist, the third lacks the T, and the
    // last is a number of seconds. Reading is strict and does not cut a fraction off as writing
    // does.
    for (const char* bad :
         {"2025-03-01T09:30:00.5Z", "2025-02-30T09:30:00Z", "2025-03-01 09:30:00Z", "1740821400"}) {
        std::string spoilt = text;
        auto at = spoilt.find("2025-03-01T09:23:20Z");
        spoilt.replace(at, 20, bad);
        // The first replacement left the ten digits between quotes. Replacing 12 characters from
        // the opening quote on removes both quotes, so the date becomes a bare JSON number.
        if (std::string(bad) == "1740821400")
            spoilt.replace(at - 1, 12, bad);
        EXPECT_THROW(Base::JSON::decodeText<DiagnosticReport>(spoilt), Base::JSON::DecodingError) << bad;
    }
}
