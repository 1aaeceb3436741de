#pragma once

// The release identity of the build and the diagnostics report a user hands to support. The report holds
// counts, device figures, event codes and plug-in names with their format, never paths, titles, audio,
// transcripts or plug-in state; the only free text is the user's note. Plain values, free to cross threads.

#include "Base/Date.hpp"
#include "Base/JSONCoding.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace PodcastCore {

struct Session;
struct AudioHardwareSnapshot;

namespace StudioRelease {
inline constexpr std::string_view version = "1.0";
inline constexpr std::string_view stage = "Beta 1";
inline constexpr std::int64_t revision = 73;
inline constexpr std::string_view displayVersion = "1.0 Beta 1";
} // namespace StudioRelease

struct DiagnosticDevice {
    std::string name;
    double rate = 0;
    std::int64_t buffer = 0;
    std::optional<double> inputLatencyMS;
    std::optional<double> outputLatencyMS;

    // Name, rate, buffer and the latencies in milliseconds of a device snapshot.
    static DiagnosticDevice make(const AudioHardwareSnapshot& snapshot);

    bool operator==(const DiagnosticDevice&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static DiagnosticDevice fromJSON(const Base::JSON::Value& in);
};

struct DiagnosticSample {
    Base::Date date;
    double cpuSeconds = 0; // user plus system time of the process
    double uptime = 0;     // monotonic system uptime
    std::uint64_t memoryBytes = 0;
    std::optional<std::int64_t> freeDiskBytes;
    std::optional<DiagnosticDevice> input;
    std::optional<DiagnosticDevice> output;

    static DiagnosticSample make(Base::Date date, double cpuSeconds, double uptime, std::uint64_t memoryBytes,
                                 std::optional<std::int64_t> freeDiskBytes,
                                 std::optional<DiagnosticDevice> input,
                                 std::optional<DiagnosticDevice> output);

    // Percent of one core since the previous sample; absent without one, when the clock did not advance
    // or the CPU time went back.
    std::optional<double> cpuPercent(const std::optional<DiagnosticSample>& since) const;
    // Seconds of 32-bit float recording the free space holds after a reserve (1 GB below 20 GB free, else
    // a twentieth); absent without a disk figure, channels or a finite positive rate.
    std::optional<double> recordingSeconds(std::int64_t channels, double rate) const;

    bool operator==(const DiagnosticSample&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static DiagnosticSample fromJSON(const Base::JSON::Value& in);
};

struct DiagnosticEvent {
    Base::Date date;
    std::string code; // at most 500 user-perceived characters

    // Keeps the first 500 characters of the code.
    static DiagnosticEvent make(std::string_view code, Base::Date date);

    bool operator==(const DiagnosticEvent&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static DiagnosticEvent fromJSON(const Base::JSON::Value& in);
};

struct DiagnosticReport {
    static constexpr std::size_t eventLimit = 200;
    static constexpr std::size_t noteLimit = 10'000;

    std::string appVersion{StudioRelease::displayVersion};
    std::int64_t revision = StudioRelease::revision;
    std::string operatingSystem;
    std::string architecture;
    std::optional<DiagnosticSample> sample;
    std::optional<double> cpuPercent;
    std::int64_t audioTracks = 0;
    std::int64_t videoTracks = 0;
    std::int64_t durationFrames = 0;
    std::string transport; // "recording", "playing" or "stopped"
    std::int64_t captureFailures = 0;
    std::vector<DiagnosticEvent> events;
    std::vector<std::string> plugins; // "<name> · VST3" / "<name> · AU", tracks, subgroups, master
    std::string notes;
    std::optional<std::uint32_t> playbackDelayCompensationFrames;
    std::optional<std::int64_t> renderUnderruns; // never set

    // Counts and plug-in names from the session, the newest 200 events, the note cut to 10,000 characters.
    static DiagnosticReport make(const Session& project, std::string operatingSystem,
                                 std::string architecture, std::optional<DiagnosticSample> sample,
                                 std::optional<double> cpuPercent, std::string transport,
                                 std::int64_t captureFailures, std::vector<DiagnosticEvent> events,
                                 std::string_view notes,
                                 std::optional<std::uint32_t> playbackDelayCompensationFrames);

    // Pretty-printed JSON with sorted keys and ISO 8601 UTC dates in whole seconds; absent values are left
    // out. Throws Base::JSON::EncodingError for a number that is not finite, so no file is written.
    std::string data() const;

    bool operator==(const DiagnosticReport&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static DiagnosticReport fromJSON(const Base::JSON::Value& in);
};

namespace DiagnosticDates {
// "2025-03-01T09:30:00Z", fractions of a second dropped; throws EncodingError for a date that is not finite
// or not in the years 0 to 9999.
std::string iso8601(Base::Date date);
std::optional<Base::Date> parseISO8601(std::string_view text);
} // namespace DiagnosticDates

} // namespace PodcastCore
