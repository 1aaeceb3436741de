/*
 * Checks how an export request from the assistant is applied to the current export settings. A
 * request holds optional fields; applying() returns changed settings, or throws an AssistantError
 * whose German message names what the format offers. The settings it is called on stay as they
 * were in both cases. The last test covers format names and titles.
 */
#include "AudioFileSupport/AssistantExport.hpp"

#include "PodcastCore/PodcastError.hpp"

#include <gtest/gtest.h>

using namespace AudioFileSupport;
using PodcastCore::AssistantError;
using PodcastCore::AssistantExportRequest;
using Format = AssistantExportRequest::Format;

namespace {
// An argument left out stays empty, meaning that the request does not mention it. The two trailing
// flags are false here; a test that needs them sets them on the result.
AssistantExportRequest request(std::optional<Format> format, std::optional<std::int64_t> rate = std::nullopt,
                               std::optional<std::int64_t> bits = std::nullopt,
                               std::optional<std::int64_t> bitrate = std::nullopt,
                               std::optional<bool> mono = std::nullopt) {
    return AssistantExportRequest{format, rate, bits, bitrate, mono, false, false};
}
} // namespace

TEST(AssistantExportRequest, RefusalsSayWhatTheFormatOffers) {
    // Each request has one fault against the default settings. The bitrate request names no
    // format, so it is judged by the WAV format already set.
    struct {
        AssistantExportRequest request;
        AssistantError::Kind kind;
        std::string message;
    } cases[] = {
        {request(Format::aiff, std::nullopt, 32), AssistantError::Kind::outOfRange,
         "AIFF unterstützt 16, 24 Bit, nicht 32 Bit."},
        {request(Format::mp3, 96000), AssistantError::Kind::outOfRange,
         "MP3 unterstützt 32, 44,1, 48 kHz, nicht 96 kHz."},
        {request(Format::bwf, 22050), AssistantError::Kind::outOfRange,
         "Broadcast WAV unterstützt 44,1, 48, 88,2, 96, 176,4, 192 kHz, nicht 22,1 kHz."},
        {request(std::nullopt, std::nullopt, std::nullopt, 128), AssistantError::Kind::notAllowed,
         "Eine Bitrate gibt es nur für MP3 und AAC."},
        {request(Format::mp3, std::nullopt, std::nullopt, 100), AssistantError::Kind::outOfRange,
         "Mögliche Bitraten: 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 kbit/s."},
        {request(Format::mp3, std::nullopt, 16), AssistantError::Kind::notAllowed,
         "MP3 hat keine Bittiefe. Für MP3 und AAC die Bitrate nennen, z. B. 192 kbit/s."},
    };
    AudioExportSettings settings;
    for (const auto& c : cases) {
        try {
            (void)settings.applying(c.request);
            // Without this, a request that is wrongly accepted would pass unnoticed.
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const AssistantError& e) {
            EXPECT_EQ(e.kind, c.kind) << c.message;
            EXPECT_EQ(e.message(), c.message);
            EXPECT_FALSE(e.step);
        }
    }
    // The same object served all the refused requests and must still equal the defaults.
    EXPECT_EQ(settings, AudioExportSettings{});
}

TEST(AssistantExportRequest, AppliesOnACopyAndReconciles) {
    AudioExportSettings wav;
    wav.sampleRate = 96000;
    AudioExportSettings mp3 = wav.applying(request(Format::mp3));
    EXPECT_EQ(mp3.format, AudioExportFormat::mp3);
    EXPECT_EQ(mp3.sampleRate, 48000); // reconcile() brings the rate into the format's offer
    EXPECT_EQ(wav.format, AudioExportFormat::wav);

    AudioExportSettings vbr = mp3;
    vbr.vbr = true;
    // Naming a bitrate asks for a constant one, so variable bitrate is switched off.
    AudioExportSettings constant = vbr.applying(request(Format::mp3, std::nullopt, std::nullopt, 128));
    EXPECT_EQ(constant.bitrate, 128);
    EXPECT_FALSE(constant.vbr);

    AudioExportSettings split;
    split.channels = ExportChannels::split;
    // An explicit "not mono" turns split files into plain stereo. A request silent about mono, as
    // below, keeps the split.
    EXPECT_EQ(split.applying(request(std::nullopt, std::nullopt, std::nullopt, std::nullopt, false)).channels,
              ExportChannels::stereo);
    AssistantExportRequest selection = request(std::nullopt);
    selection.selectionOnly = true;
    selection.separateTracks = true;
    AudioExportSettings chosen = split.applying(selection);
    EXPECT_TRUE(chosen.selectionOnly);
    EXPECT_TRUE(chosen.separateTracks);
    EXPECT_EQ(chosen.channels, ExportChannels::split);
}

TEST(AssistantExportRequest, FormatsAndTitles) {
    EXPECT_EQ(AssistantExportRequest::title(Format::alac), "Apple Lossless");
    EXPECT_EQ(AssistantExportRequest::fromRawValue("bwf"), Format::bwf);
    // An unknown name gives an empty result, not an error.
    EXPECT_FALSE(AssistantExportRequest::fromRawValue("ogg"));
    EXPECT_EQ(shortFormatName(AudioExportFormat::bwf), "Broadcast WAV");
}
