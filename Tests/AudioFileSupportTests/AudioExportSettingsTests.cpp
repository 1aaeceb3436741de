/*
 * Checks the export settings through their whole life: defaults, the tables of each format,
 * repair, validation, storage as JSON, choice of a free file name and the one-line summary. Two
 * steps share the work on bad values: reconcile() moves some fields into what the format offers,
 * while validate() throws on anything still out of range. Decoding checks keys and types but lets
 * an unsupported rate through, so stored settings may need both steps afterwards.
 */
#include "AudioFileSupport/AssistantExport.hpp"
#include "AudioFileSupport/AudioExportSettings.hpp"
#include "Support/TempFolder.hpp"

#include "PodcastCore/PodcastError.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

using namespace AudioFileSupport;

namespace {

// Turns the exception of validate() into a bool and checks its text along the way. Other exception
// types pass through and fail the test.
bool valid(const AudioExportSettings& s) {
    try {
        s.validate();
        return true;
    } catch (const PodcastCore::PodcastError& e) {
        EXPECT_EQ(e.message(), "Ungültige Exporteinstellungen.");
        return false;
    }
}

// Returns a copy of the default record, so each case can damage its own without touching the next.
nlohmann::json storedDefaults() {
    Base::JSON::Document doc;
    AudioExportSettings().toJSON(doc.root());
    return doc.root();
}

} // namespace

TEST(AudioExportSettings, DefaultsAndTables) {
    AudioExportSettings s;
    EXPECT_EQ(s.format, AudioExportFormat::wav);
    EXPECT_EQ(s.channels, ExportChannels::stereo);
    EXPECT_EQ(s.sampleRate, 48000);
    EXPECT_EQ(s.bits, 24);
    EXPECT_EQ(s.bitrate, 192);
    EXPECT_EQ(s.vbrQuality, 2);
    EXPECT_EQ(s.encoderQuality, 2);
    EXPECT_FALSE(s.vbr);
    EXPECT_TRUE(s.dither);
    EXPECT_FALSE(s.selectionOnly);
    EXPECT_TRUE(s.includeTail);
    EXPECT_FALSE(s.separateTracks);
    EXPECT_EQ(s.normalization, ExportNormalization::off);
    EXPECT_EQ(s.peakDBFS, -1.0);
    EXPECT_EQ(s.loudnessLUFS, -16.0);
    EXPECT_EQ(s.truePeakDBTP, -1.0);
    EXPECT_TRUE(valid(s));

    EXPECT_EQ(fileExtension(AudioExportFormat::bwf), "wav");
    EXPECT_EQ(fileExtension(AudioExportFormat::alac), "m4a");
    EXPECT_EQ(title(AudioExportFormat::mp3), "MP3 · LAME");
    EXPECT_EQ(title(ExportChannels::split), "Stereo · getrennte L/R-Dateien");
    EXPECT_EQ(title(ExportNormalization::loudness), "EBU R128 / LUFS");
    // Copied into a vector because the test compares whole lists by value.
    EXPECT_EQ(std::vector<int>(rates(AudioExportFormat::aac).begin(), rates(AudioExportFormat::aac).end()),
              (std::vector<int>{32000, 44100, 48000}));
    EXPECT_EQ(depths(AudioExportFormat::aiff).size(), 2u);
    EXPECT_EQ(depths(AudioExportFormat::mp3).size(), 3u);
    EXPECT_TRUE(lossy(AudioExportFormat::aac));
    EXPECT_FALSE(lossy(AudioExportFormat::alac));
    // Wire names are case-sensitive, so "WAV" is unknown although "wav" is a format.
    EXPECT_EQ(audioExportFormatFromWireName("WAV"), std::nullopt);
    EXPECT_EQ(exportNormalizationFromWireName("peak"), ExportNormalization::peak);
}

TEST(AudioExportSettings, ReconcileRepairsWhatTheFormatLimits) {
    AudioExportSettings s;
    s.format = AudioExportFormat::mp3;
    s.sampleRate = 96000;
    // 96 kHz is fine for WAV but not for MP3. Changing the format alone does not adjust the rate;
    // that takes reconcile().
    EXPECT_FALSE(valid(s));
    s.bits = 32;
    s.bitrate = 100;
    s.vbrQuality = -3;
    s.encoderQuality = 1;
    s.channels = ExportChannels::split;
    s.loudnessLUFS = 3; // targets are left to validate()
    // A value missing from a table is not rounded to its neighbour: bitrate 100 becomes 192,
    // although 96 is closer. The VBR quality is clamped to 0 to 9, so -3 becomes 0 here and 12
    // becomes 9 below.
    s.reconcile();
    EXPECT_EQ(s.sampleRate, 48000);
    EXPECT_EQ(s.bits, 32); // MP3 offers 32
    EXPECT_EQ(s.bitrate, 192);
    EXPECT_EQ(s.vbrQuality, 0);
    EXPECT_EQ(s.encoderQuality, 2);
    EXPECT_EQ(s.channels, ExportChannels::split);
    EXPECT_EQ(s.loudnessLUFS, 3);

    AudioExportSettings a;
    a.format = AudioExportFormat::alac;
    a.bits = 32;
    a.vbrQuality = 12;
    a.encoderQuality = 5;
    a.bitrate = 100; // repaired for lossless formats too
    a.reconcile();
    // ALAC has no 32 bit depth, so 32 drops to 24, while MP3 above kept it.
    EXPECT_EQ(a.bits, 24);
    EXPECT_EQ(a.vbrQuality, 9);
    EXPECT_EQ(a.encoderQuality, 5);
    EXPECT_EQ(a.bitrate, 192);
    EXPECT_TRUE(valid(a));
}

TEST(AudioExportSettings, ValidateBoundaries) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        // A plain function pointer is enough, since the lambdas below capture nothing and convert
        // to it.
        void (*change)(AudioExportSettings&, double);
        double value;
        bool ok;
    };
    auto peak = [](AudioExportSettings& s, double v) { s.peakDBFS = v; };
    auto lufs = [](AudioExportSettings& s, double v) { s.loudnessLUFS = v; };
    auto tp = [](AudioExportSettings& s, double v) { s.truePeakDBTP = v; };
    auto rate = [](AudioExportSettings& s, double v) { s.sampleRate = static_cast<int>(v); };
    const Case cases[] = {
        {"peak 0", peak, 0, true},
        {"peak -30", peak, -30, true},
        {"peak 0.1", peak, 0.1, false},
        {"peak -30.5", peak, -30.5, false},
        {"peak NaN", peak, nan, false},
        {"lufs -9", lufs, -9, true},
        {"lufs -36", lufs, -36, true},
        {"lufs -8.9", lufs, -8.9, false},
        {"lufs inf", lufs, INFINITY, false},
        {"tp -0.1", tp, -0.1, true},
        {"tp 0", tp, 0, false},
        {"tp -12", tp, -12, true},
        {"tp -12.01", tp, -12.01, false},
        {"wav 32000", rate, 32000, false},
        {"wav 44100", rate, 44100, true},
    };
    for (const Case& c : cases) {
        // Each case starts from valid defaults and changes one value. Normalization stays off, so
        // the targets are checked even when they are not in use.
        AudioExportSettings s;
        c.change(s, c.value);
        EXPECT_EQ(valid(s), c.ok) << c.name;
    }
    AudioExportSettings mp3;
    mp3.format = AudioExportFormat::mp3;
    // The limits depend on the format: 32 bits pass for MP3, but encoder quality 9 does not.
    mp3.bits = 32;
    EXPECT_TRUE(valid(mp3));
    mp3.encoderQuality = 9;
    EXPECT_FALSE(valid(mp3));
}

TEST(AudioExportSettings, ValidateTags) {
    AudioExportSettings s;
    // 32,000 bytes are the longest text accepted; one more is refused.
    s.title = std::string(32000, 'a');
    EXPECT_TRUE(valid(s));
    s.title += "a";
    EXPECT_FALSE(valid(s));
    s.title = "Größe"; // multi-byte text counts bytes
    EXPECT_TRUE(valid(s));
    // The explicit length keeps the zero byte; built from the literal alone, the string would end
    // after "a".
    s.comment = std::string("a\0b", 3);
    EXPECT_FALSE(valid(s));
    // Cleared so that the next refusal can come only from the album.
    s.comment.clear();
    // The first byte of a two-byte UTF-8 character without its second, so the text is not valid
    // UTF-8.
    s.album = "\xC3";
    EXPECT_FALSE(valid(s));
}

TEST(AudioExportSettings, StoredRecordRoundTripsWithExactlyTwentyKeys) {
    AudioExportSettings s;
    s.format = AudioExportFormat::bwf;
    s.channels = ExportChannels::mono;
    s.normalization = ExportNormalization::loudness;
    s.loudnessLUFS = -23.5;
    s.title = "Folge 1 · Größe";
    s.vbr = true;
    Base::JSON::Document doc;
    s.toJSON(doc.root());
    // Pins the layout of the record: a field added to or dropped from toJSON() changes the count
    // and fails here.
    EXPECT_EQ(doc.root().size(), 20u);
    EXPECT_EQ(doc.root()["format"], "bwf");
    EXPECT_EQ(doc.root()["channels"], "mono");
    EXPECT_EQ(doc.root()["normalization"], "loudness");
    // The rate must be written as an integer, because decoding refuses other types for
    // whole-number fields.
    EXPECT_TRUE(doc.root()["sampleRate"].is_number_integer());
    EXPECT_EQ(AudioExportSettings::fromJSON(doc.root()), s);
}

TEST(AudioExportSettings, DecodingIsStrict) {
    struct Case {
        const char* name;
        void (*change)(nlohmann::json&);
        bool decodes;
    };
    // A missing key, a null or a wrong type is an error. An integer for a double, an unknown key
    // and an unsupported rate are not.
    const Case cases[] = {
        {"missing comment", [](nlohmann::json& j) { j.erase("comment"); }, false},
        {"upper-case format", [](nlohmann::json& j) { j["format"] = "WAV"; }, false},
        {"null title", [](nlohmann::json& j) { j["title"] = nullptr; }, false},
        {"bool as number", [](nlohmann::json& j) { j["vbr"] = 1; }, false},
        {"rate as text", [](nlohmann::json& j) { j["sampleRate"] = "48000"; }, false},
        {"fractional bits", [](nlohmann::json& j) { j["bits"] = 24.5; }, false},
        {"integer literal for a double", [](nlohmann::json& j) { j["peakDBFS"] = -3; }, true},
        {"unknown key",
         [](nlohmann::json& j) {
             j["extra"] = {1, 2};
         },
         true},
        {"out-of-range rate kept for reconcile", [](nlohmann::json& j) { j["sampleRate"] = 12345; }, true},
    };
    for (const Case& c : cases) {
        nlohmann::json j = storedDefaults();
        c.change(j);
        bool decoded = true;
        try {
            AudioExportSettings::fromJSON(j);
        } catch (const Base::JSON::DecodingError&) {
            decoded = false;
        }
        EXPECT_EQ(decoded, c.decodes) << c.name;
    }
    nlohmann::json j = storedDefaults();
    j["peakDBFS"] = -3;
    // The default is -1.0, so -3.0 proves that the integer was read and not passed over.
    EXPECT_EQ(AudioExportSettings::fromJSON(j).peakDBFS, -3.0);
}

TEST(AudioExportSettings, UniqueDestination) {
    TestSupport::TempFolder folder("exp-unique");
    const std::string dir = folder.path;
    // The temporary stream closes at the end of the statement, so the file exists before the
    // search begins.
    std::ofstream(dir + "/Episode.wav") << "x";
    // Names come from two sources: Episode.wav is taken on disk, Episode.2.wav only in this set.
    // Both are skipped, which leaves Episode.3.wav.
    std::set<std::string> occupied = {dir + "/Episode.2.wav"};
    EXPECT_EQ(AudioExportSettings::uniqueDestination(dir + "/Episode.wav", occupied), dir + "/Episode.3.wav");
    // The chosen name is added to the set. Several files of one export can thus get different
    // names before any of them is written, as the next call shows with Episode.4.wav.
    EXPECT_EQ(occupied.count(dir + "/Episode.3.wav"), 1u);
    // Built from the given name, never from the previous candidate.
    EXPECT_EQ(AudioExportSettings::uniqueDestination(dir + "/Episode.wav", occupied), dir + "/Episode.4.wav");

    std::set<std::string> fresh;
    EXPECT_EQ(AudioExportSettings::uniqueDestination(dir + "/Free.mp3", fresh), dir + "/Free.mp3");
    // The number goes before the extension, or at the end if there is none, as in Plain.2.
    EXPECT_EQ(AudioExportSettings::uniqueDestination(dir + "/Free.mp3", fresh), dir + "/Free.2.mp3");
    EXPECT_EQ(AudioExportSettings::uniqueDestination(dir + "/Plain", fresh), dir + "/Plain");
    EXPECT_EQ(AudioExportSettings::uniqueDestination(dir + "/Plain", fresh), dir + "/Plain.2");
    // A dangling symbolic link occupies its name too (exclusive creation would fail on it).
    std::filesystem::create_symlink(dir + "/nowhere", dir + "/Link.wav");
    EXPECT_EQ(AudioExportSettings::uniqueDestination(dir + "/Link.wav", fresh), dir + "/Link.2.wav");
    std::filesystem::remove_all(dir);
}

TEST(AssistantSummary, DescribesTheSettingsInOneLine) {
    AudioExportSettings s;
    // Parts that do not apply are left out: no normalization, so no level at the end.
    EXPECT_EQ(s.assistantSummary(), "Audio exportieren · WAV · 48 kHz · 24 Bit · Stereo · ganze Session");
    s.format = AudioExportFormat::mp3;
    s.sampleRate = 44100;
    s.bitrate = 192;
    s.vbr = true;
    s.channels = ExportChannels::mono;
    s.selectionOnly = true;
    s.normalization = ExportNormalization::loudness;
    s.loudnessLUFS = -16;
    // The lossy format shows its bitrate in place of the bit depth. Levels keep one decimal even
    // for whole numbers (-16 gives 16,0), while whole kHz rates have none.
    EXPECT_EQ(s.assistantSummary(),
              "Audio exportieren · MP3 · 44,1 kHz · 192 kbit/s VBR · Mono · nur Auswahl · \u2212" "16,0 LUFS");
    AudioExportSettings b;
    b.format = AudioExportFormat::bwf;
    b.sampleRate = 176400;
    b.channels = ExportChannels::split;
    b.separateTracks = true;
    b.normalization = ExportNormalization::peak;
    b.peakDBFS = -23.5;
    EXPECT_EQ(b.assistantSummary(), "Audio exportieren · Broadcast WAV · 176,4 kHz · 24 Bit · L/R getrennt · "
                                    "ganze Session · Einzelspuren · Peak \u2212" "23,5 dBFS");
}
