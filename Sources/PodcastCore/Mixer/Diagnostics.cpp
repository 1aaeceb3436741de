/*
 * Collects device, load and project data into diagnostic records and converts them to and from
 * JSON. The make() functions fill the records from snapshots and a Session, and DiagnosticReport
 * nests the sample, its devices and the events. Encoding starts at data() and descends through the
 * toJSON() methods; the fromJSON() methods rebuild the same structure. Dates pass through one
 * fixed UTC text form in both directions. CPU load and remaining recording time are calculated on
 * request and are not stored in the sample.
 */
#include "PodcastCore/Mixer/Diagnostics.hpp"

#include "Base/Unicode.hpp"
#include "PodcastCore/Mixer/AudioHardware.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace PodcastCore {

using namespace Base::JSON;

namespace {

// A date outside the years 0 to 9999 throws EncodingError from here, which also ends the toJSON()
// call that wanted to write it.
void putDate(Value& object, std::string_view key, Base::Date date) {
    put(object, key, DiagnosticDates::iso8601(date));
}

Base::Date requiredDate(const Value& object, std::string_view key) {
    std::string text = required<std::string>(object, key);
    if (auto date = DiagnosticDates::parseISO8601(text))
        return *date;
    // The error is raised inside the try so that rethrowWithKey runs while it is the current
    // exception and can report it for this key.
    try {
        fail("kein Datum nach ISO 8601");
    } catch (...) {
        rethrowWithKey(key);
    }
}

// A direction without latency data and one whose data is incomplete both come out as absent.
std::optional<double> milliseconds(const std::optional<HardwareLatency>& latency) {
    return latency ? latency->milliseconds() : std::nullopt;
}

} // namespace

// ---- dates ----

std::string DiagnosticDates::iso8601(Base::Date date) {
    // Floor, not truncation: half a second before 1970 becomes 1969-12-31T23:59:59Z, where
    // truncation would give 1970-01-01T00:00:00Z. Fractions of a second are lost, so a date read
    // back can be up to one second earlier.
    double unix = std::floor(date.unixSeconds());
    // Years 0 to 9999 keep the fixed four-digit form.
    if (!std::isfinite(unix) || unix < -62'167'219'200.0 || unix > 253'402'300'799.0)
        throw EncodingError("Datum ist nicht darstellbar.");
    // Must follow the range check, because converting a NaN or an out-of-range double to an
    // integer type is undefined.
    std::time_t seconds = static_cast<std::time_t>(unix);
    std::tm parts{};
    if (::gmtime_r(&seconds, &parts) == nullptr)
        throw EncodingError("Datum ist nicht darstellbar.");
    char buffer[80];
    // tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon 1 prints as 2024-02.
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return buffer;
}

std::optional<Base::Date> DiagnosticDates::parseISO8601(std::string_view text) {
    // Exactly YYYY-MM-DDTHH:MM:SSZ.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    // Reads a fixed number of digits and gives -1 on any other character, signs and spaces
    // included. The lower bounds checked below then reject that field. The length check above
    // keeps the indices inside the text.
    auto number = [&](std::size_t at, std::size_t digits) -> int {
        int value = 0;
        for (std::size_t i = at; i < at + digits; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return -1;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    // Second 60 is refused, so leap seconds do not parse. Days up to 31 pass in every month here;
    // the comparison after timegm settles the real month length.
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 59)
        return std::nullopt;
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // Reads the fields as UTC, unlike mktime, and rewrites parts in place, which the next check
    // relies on: 2023-02-29 comes back as 1 March and is refused, while 2024-02-29 stays.
    std::time_t seconds = ::timegm(&parts);
    // timegm normalises 31 February into March: refuse what did not stay the same day.
    if (parts.tm_mday != day || parts.tm_mon != month - 1)
        return std::nullopt;
    return Base::Date::fromUnix(static_cast<double>(seconds));
}

// ---- DiagnosticDevice ----

DiagnosticDevice DiagnosticDevice::make(const AudioHardwareSnapshot& snapshot) {
    // The values are assigned by position, so their order must follow the member declarations;
    // DiagnosticSample::make depends on the same rule.
    return DiagnosticDevice{snapshot.name, snapshot.sampleRate, snapshot.bufferFrames,
                            milliseconds(snapshot.inputLatency), milliseconds(snapshot.outputLatency)};
}

void DiagnosticDevice::toJSON(Value& out) const {
    setObject(out);
    put(out, "name", name);
    put(out, "rate", rate);
    put(out, "buffer", buffer);
    put(out, "inputLatencyMS", inputLatencyMS);
    put(out, "outputLatencyMS", outputLatencyMS);
}

// Name, rate and buffer must be present. The latencies may be missing, matching devices for which
// make() found none.
DiagnosticDevice DiagnosticDevice::fromJSON(const Value& in) {
    requireObject(in);
    DiagnosticDevice device;
    device.name = required<std::string>(in, "name");
    device.rate = required<double>(in, "rate");
    device.buffer = required<std::int64_t>(in, "buffer");
    device.inputLatencyMS = optional<double>(in, "inputLatencyMS");
    device.outputLatencyMS = optional<double>(in, "outputLatencyMS");
    return device;
}

// ---- DiagnosticSample ----

DiagnosticSample DiagnosticSample::make(Base::Date date, double cpuSeconds, double uptime,
                                        std::uint64_t memoryBytes, std::optional<std::int64_t> freeDiskBytes,
                                        std::optional<DiagnosticDevice> input,
                                        std::optional<DiagnosticDevice> output) {
    return DiagnosticSample{date,          cpuSeconds,       uptime,           memoryBytes,
                            freeDiskBytes, std::move(input), std::move(output)};
}

// Average load between an earlier sample and this one, relative to one core: 1.5 more CPU seconds
// over 1 second of uptime give 150.
std::optional<double> DiagnosticSample::cpuPercent(const std::optional<DiagnosticSample>& since) const {
    if (!since)
        return std::nullopt;
    // Equal uptimes would divide by zero, and falling counters mean the samples are not in order.
    // Written as negated comparisons, the tests also refuse NaN. Equal CPU seconds are allowed and
    // give 0.
    if (!(uptime > since->uptime) || !(cpuSeconds >= since->cpuSeconds))
        return std::nullopt;
    return ((cpuSeconds - since->cpuSeconds) * 100) / (uptime - since->uptime);
}

// Estimates how long the free disk space lasts at 4 bytes per sample and channel. Absent means it
// cannot be calculated; 0 means that no space is left beyond the reserve.
std::optional<double> DiagnosticSample::recordingSeconds(std::int64_t channels, double rate) const {
    if (!freeDiskBytes || channels <= 0 || !std::isfinite(rate) || rate <= 0)
        return std::nullopt;
    std::int64_t free = *freeDiskBytes;
    // Keeps back 1 GB below 20 GB free and a twentieth from there on; both rules give 1 GB at
    // exactly 20 GB, so the estimate does not jump. With 100 GB free, 95 GB are usable, and at
    // 48,000 Hz stereo, or 384,000 bytes per second, that is about 247,396 seconds.
    std::int64_t reserve = free < 20'000'000'000 ? 1'000'000'000 : free / 20;
    std::int64_t usable = free > reserve ? free - reserve : 0;
    return static_cast<double>(usable) / (rate * static_cast<double>(channels) * 4);
}

void DiagnosticSample::toJSON(Value& out) const {
    setObject(out);
    putDate(out, "date", date);
    put(out, "cpuSeconds", cpuSeconds);
    put(out, "uptime", uptime);
    put(out, "memoryBytes", memoryBytes);
    put(out, "freeDiskBytes", freeDiskBytes);
    put(out, "input", input);
    put(out, "output", output);
}

DiagnosticSample DiagnosticSample::fromJSON(const Value& in) {
    requireObject(in);
    DiagnosticSample sample;
    // An unreadable date fails the whole sample, whereas a missing disk figure or device is
    // accepted.
    sample.date = requiredDate(in, "date");
    sample.cpuSeconds = required<double>(in, "cpuSeconds");
    sample.uptime = required<double>(in, "uptime");
    sample.memoryBytes = required<std::uint64_t>(in, "memoryBytes");
    sample.freeDiskBytes = optional<std::int64_t>(in, "freeDiskBytes");
    sample.input = optional<DiagnosticDevice>(in, "input");
    sample.output = optional<DiagnosticDevice>(in, "output");
    return sample;
}

// ---- DiagnosticEvent ----

DiagnosticEvent DiagnosticEvent::make(std::string_view code, Base::Date date) {
    // Cutting by graphemes keeps a combined character whole at the end. The limit applies only
    // here; fromJSON() takes a stored code at its full length.
    return DiagnosticEvent{date, Base::Unicode::prefixGraphemes(code, 500)};
}

void DiagnosticEvent::toJSON(Value& out) const {
    setObject(out);
    putDate(out, "date", date);
    put(out, "code", code);
}

DiagnosticEvent DiagnosticEvent::fromJSON(const Value& in) {
    requireObject(in);
    DiagnosticEvent event;
    event.date = requiredDate(in, "date");
    event.code = required<std::string>(in, "code");
    return event;
}

// ---- DiagnosticReport ----

DiagnosticReport DiagnosticReport::make(const Session& project, std::string operatingSystem,
                                        std::string architecture, std::optional<DiagnosticSample> sample,
                                        std::optional<double> cpuPercent, std::string transport,
                                        std::int64_t captureFailures, std::vector<DiagnosticEvent> events,
                                        std::string_view notes,
                                        std::optional<std::uint32_t> playbackDelayCompensationFrames) {
    // appVersion, revision and renderUnderruns are not filled here and keep what default
    // construction gives them.
    DiagnosticReport report;
    report.operatingSystem = std::move(operatingSystem);
    report.architecture = std::move(architecture);
    report.sample = std::move(sample);
    report.cpuPercent = cpuPercent;
    report.audioTracks = static_cast<std::int64_t>(project.tracks.size());
    report.videoTracks = static_cast<std::int64_t>(project.video.tracks.size());
    report.durationFrames = project.duration();
    report.transport = std::move(transport);
    report.captureFailures = captureFailures;
    // Drops entries from the front, so events must arrive oldest first for the latest to survive.
    // The size test also keeps the iterator arithmetic inside the vector when there are fewer
    // events than the limit.
    if (events.size() > eventLimit)
        events.erase(events.begin(), events.end() - static_cast<std::ptrdiff_t>(eventLimit));
    report.events = std::move(events);
    // One entry per occupied slot, in channel and then slot order. Empty slots are skipped, and a
    // plug-in used twice is listed twice.
    for (const auto& channel : project.insertChannels())
        for (const auto& slot : project.inserts(channel))
            if (slot)
                report.plugins.push_back(slot->name + " \xC2\xB7 " + std::string(title(slot->format)));
    report.notes = Base::Unicode::prefixGraphemes(notes, noteLimit);
    report.playbackDelayCompensationFrames = playbackDelayCompensationFrames;
    return report;
}

std::string DiagnosticReport::data() const {
    return encodeText(*this, true);
}

// Each key must match its counterpart in fromJSON(); renaming a required one on one side makes
// written reports unreadable.
void DiagnosticReport::toJSON(Value& out) const {
    setObject(out);
    put(out, "appVersion", appVersion);
    put(out, "revision", revision);
    put(out, "operatingSystem", operatingSystem);
    put(out, "architecture", architecture);
    put(out, "sample", sample);
    put(out, "cpuPercent", cpuPercent);
    put(out, "audioTracks", audioTracks);
    put(out, "videoTracks", videoTracks);
    put(out, "durationFrames", durationFrames);
    put(out, "transport", transport);
    put(out, "captureFailures", captureFailures);
    put(out, "events", events);
    put(out, "plugins", plugins);
    put(out, "notes", notes);
    put(out, "playbackDelayCompensationFrames", playbackDelayCompensationFrames);
    put(out, "renderUnderruns", renderUnderruns);
}

// Fields read with required must exist in every stored report, so a field added later has to be
// read with optional if earlier reports are still to load. The event and note limits are not
// applied again here.
DiagnosticReport DiagnosticReport::fromJSON(const Value& in) {
    requireObject(in);
    DiagnosticReport report;
    report.appVersion = required<std::string>(in, "appVersion");
    report.revision = required<std::int64_t>(in, "revision");
    report.operatingSystem = required<std::string>(in, "operatingSystem");
    report.architecture = required<std::string>(in, "architecture");
    report.sample = optional<DiagnosticSample>(in, "sample");
    report.cpuPercent = optional<double>(in, "cpuPercent");
    report.audioTracks = required<std::int64_t>(in, "audioTracks");
    report.videoTracks = required<std::int64_t>(in, "videoTracks");
    report.durationFrames = required<std::int64_t>(in, "durationFrames");
    report.transport = required<std::string>(in, "transport");
    report.captureFailures = required<std::int64_t>(in, "captureFailures");
    report.events = required<std::vector<DiagnosticEvent>>(in, "events");
    report.plugins = required<std::vector<std::string>>(in, "plugins");
    report.notes = required<std::string>(in, "notes");
    report.playbackDelayCompensationFrames = optional<std::uint32_t>(in, "playbackDelayCompensationFrames");
    report.renderUnderruns = optional<std::int64_t>(in, "renderUnderruns");
    return report;
}

} // namespace PodcastCore
