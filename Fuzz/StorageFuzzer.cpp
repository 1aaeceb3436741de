// Reads arbitrary bytes as one of the records the studio keeps on disk; the first byte picks which: 0 a
// recording journal's manifest, 1 the same as a journal folder scanned for takes to recover, 2 a version
// snapshot of the recovery history, 3 the custom shortcuts, 4 the workflow preferences, 5 a session template,
// 6 the recent sessions, 7 a show preset file, 8 the master meter's settings. Readers refuse with their own
// errors only; what they accept is written again and reads back equal.

#include "FuzzSupport.hpp"
#include "PodcastCore/Editing/WorkflowPreferences.hpp"
#include "PodcastCore/Metering/MeterSettings.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Review/ShowPreset.hpp"
#include "PodcastCore/Session/SessionCreation.hpp"
#include "PodcastCore/Shortcuts/CustomShortcuts.hpp"
#include "PodcastCore/Storage/ProjectVersions.hpp"
#include "PodcastCore/Storage/RecentSessionList.hpp"
#include "PodcastCore/Storage/RecordingArchive.hpp"
#include "Support/FixedUUID.hpp"

#include <filesystem>
#include <unistd.h>

using namespace PodcastCore;
namespace fs = std::filesystem;

namespace {

// recovery() makes its folder for journalID and the seed manifest carries the same id; version()
// and the seed snapshot share versionID in the same way.
const Base::UUID journalID = TestSupport::fixedID(1);
const Base::UUID versionID = TestSupport::fixedID(2);

// The lambda runs once per process, on the first call. mkdtemp fills in the X's in place and makes
// a new folder, so fuzzers running side by side don't overwrite each other's files. If it fails,
// the run aborts, as the file-based records would have nowhere to go.
const std::string& scratch() {
    static const std::string folder = [] {
        std::string pattern = (fs::temp_directory_path() / "storage-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        return pattern;
    }();
    return folder;
}

// trunc removes the tail a longer earlier input would leave. The stream is a temporary that closes
// at the end of the statement, so the bytes are written out before a reader opens the file.
void write(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), std::streamsize(bytes.size()));
}

// Takes the first three tracks, so Session::podcast() must have at least that many.
RecordingManifest journal() {
    const Session s = Session::podcast();
    RecordingManifest m(std::vector<Track>(s.tracks.begin(), s.tracks.begin() + 3), 96000, 48000);
    m.id = journalID;
    m.createdAt = Base::Date::fromUnix(1'700'000'000);
    for (std::size_t i = 0; i < m.takes.size(); ++i)
        m.takes[i].id = TestSupport::fixedID(std::uint8_t(10 + i));
    return m;
}

// validate() comes before the round trip, so only manifests that pass it have to read back equal.
// In shortcuts() and sessionTemplate() it comes last: there whatever decodes must read back equal,
// even if validate() then refuses it.
void manifest(std::string_view text) {
    const RecordingManifest m = decodeManifest(text);
    m.validate();
    FuzzSupport::require(decodeManifest(Base::JSON::encodeText(m)) == m, "a journal reads back different");
}

// The journal folder as a crash leaves it: the manifest and a raw file per take, of a size drawn from its
// place.
void recovery(std::string_view text) {
    // Emptied first, or takes written for an earlier input would still lie there during this scan.
    const std::string root = scratch() + "/session";
    fs::remove_all(root);
    const std::string folder = RecordingArchive::directory(root, journalID);
    fs::create_directories(folder);
    write(folder + RecordingArchive::manifestName, text);
    try {
        // Decoded only to learn the takes' file paths, without validate(). A text that doesn't
        // decode leaves the manifest alone in the folder, and the scan below still runs on it.
        const RecordingManifest m = decodeManifest(text);
        // The first takes get 0, 5, 10, 15 and 3 bytes (4 * 5 = 20, and 20 % 17 = 3). All sixteen
        // sizes differ, and take 0 has an empty file. The cap bounds the files written for a
        // manifest with many takes.
        for (std::size_t i = 0; i < m.takes.size() && i < 16; ++i)
            write(RecordingArchive::fileURL(root, m, m.takes[i]), std::string(i * 5 % 17, '\0'));
    } catch (const Base::JSON::DecodingError&) {
    }
    const RecordingSources found = RecordingArchive::pendingSources(root);
    for (const auto& take : found.takes)
        FuzzSupport::require(take.sourceFrames >= 0 && take.trailingBytes >= 0, "a take of negative length");
    for (const auto& issue : found.issues)
        FuzzSupport::require(!issue.message.empty(), "an issue without a message");
}

void version(std::string_view text) {
    // The reader takes a path, so the text goes through a file that each input overwrites. The
    // result is dropped: what counts is that reading returns or throws one of the two errors the
    // caller catches.
    const std::string file = scratch() + "/" + versionID.text() + ".json";
    write(file, text);
    (void)ProjectVersions::read(file);
}

void shortcuts(std::string_view text) {
    const UserShortcuts s = UserShortcuts::decodeText(text);
    FuzzSupport::require(UserShortcuts::decodeText(s.encodeText()) == s, "shortcuts read back different");
    s.validate();
}

void preferences(std::string_view text) {
    const WorkflowPreferences p = WorkflowPreferences::decodeText(text);
    FuzzSupport::require(WorkflowPreferences::decodeText(p.encodeText()) == p,
                         "preferences read back different");
}

void sessionTemplate(std::string_view text) {
    const SessionTemplate t = SessionTemplate::decode(text);
    FuzzSupport::require(SessionTemplate::decode(t.encoded()) == t, "a template reads back different");
    t.validate();
}

void recentSessions(std::string_view text, const std::uint8_t* data, std::size_t size) {
    const auto entries = RecentSessionList::decodeText(text);
    FuzzSupport::require(entries.size() <= RecentSessionList::limit, "more recent sessions than kept");
    // plantedFault() gets the whole input, selector byte included, which is why data and size are
    // handed through. The title is that of the first entry in the seed, so the unchanged seed
    // leaves the condition false.
    FuzzSupport::plantedFault(!entries.empty() && entries.front().title != "Folge 12", data, size);
    FuzzSupport::require(RecentSessionList::decodeText(RecentSessionList::encodeText(entries)) == entries,
                         "recent sessions read back different");
}

// All or nothing, never a throw: a record read is the one written again.
void meterSettings(std::string_view text) {
    const std::optional<MeterSettings> s = MeterSettings::decode(text);
    // For a refused text both sides have to be the default settings.
    FuzzSupport::require(MeterSettings::readStored(text) == s.value_or(MeterSettings()),
                         "the stored meter settings read apart from their decoding");
    // The check compares two optionals, so a rewritten record that is refused gives nullopt and
    // fails it as well.
    if (s)
        FuzzSupport::require(MeterSettings::decode(s->encoded()) == s, "meter settings read back different");
}

} // namespace

// As the autopilot's "Preset laden …" reads it: all fourteen keys, then the ranges.
void showPreset(std::string_view text) {
    const ShowPreset preset = Base::JSON::decodeText<ShowPreset>(text);
    preset.validate();
    FuzzSupport::require(Base::JSON::decodeText<ShowPreset>(Base::JSON::encodeText(preset)) == preset,
                         "a show preset reads back different");
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string manifestText = Base::JSON::encodeText(journal());
    ProjectVersion snapshot;
    snapshot.id = versionID;
    snapshot.created = Base::Date::fromUnix(1'700'000'000);
    snapshot.reason = "Automatisch";
    snapshot.session = Session::podcast();
    // The first character selects the record. It is added as a char because a literal holding only
    // a NUL would count as an empty string, and selector 0 would be lost.
    std::map<std::string, std::string> seeds{
        {"journal", '\0' + manifestText},
        {"recovery", '\1' + manifestText},
        {"version", '\2' + Base::JSON::encodeText(snapshot, false)},
        {"shortcuts", '\3' + UserShortcuts{}.encodeText()},
        {"shortcuts-override", std::string("\3") + R"({"preset":"proTools","overrides":{"play":[{"key":"p",)"
                                                   R"("modifiers":["command"],"numericPad":false}]}})"},
        {"preferences", '\4' + WorkflowPreferences{}.encodeText()},
    };
    // The second date lies before 1970 and has a fraction; -5.25 is exact in binary, so the value
    // itself needs no rounding.
    const std::vector<RecentSession> recent{
        {TestSupport::fixedID(3), "/home/anna/Podcasts/Folge 12.brisolette", "Folge 12",
         Base::Date::fromUnix(1'700'000'000)},
        {TestSupport::fixedID(4), "/media/usb/Interview \xE2\x80\x94 Teil 2", "Interview",
         Base::Date::fromUnix(-5.25)}};
    seeds["recent"] = '\6' + RecentSessionList::encodeText(recent);
    seeds["recent-empty"] = "\6[]";
    seeds["show-preset"] = '\7' + Base::JSON::encodeText(ShowPreset::mono());
    // The escape is octal: 10 stands for the single character 8, the selector of the meter
    // settings.
    seeds["meter-settings"] = '\10' + MeterSettings{}.encoded();
    int n = 0;
    for (const auto& t : SessionTemplate::quickStarts())
        seeds["template-" + std::to_string(++n)] = '\5' + t.encoded();
    FuzzSupport::writeSeeds(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string_view text = FuzzSupport::text(data + 1, size - 1);
    try {
        // The remainder maps every byte to a case: 49, the digit 1 as text, gives 4 and so the
        // preferences. A new record needs its case and a larger divisor, which changes what
        // selector bytes from 9 up mean in existing inputs.
        switch (data[0] % 9) {
        case 0:
            manifest(text);
            FuzzSupport::plantedFault(decodeManifest(text).takes.at(0).name != journal().takes.at(0).name,
                                      data, size);
            break;
        case 1:
            recovery(text);
            break;
        case 2:
            version(text);
            break;
        case 3:
            shortcuts(text);
            break;
        case 4:
            preferences(text);
            break;
        case 5:
            sessionTemplate(text);
            break;
        case 6:
            recentSessions(text, data, size);
            break;
        case 7:
            showPreset(text);
            break;
        case 8:
            meterSettings(text);
            break;
        }
    } catch (const Base::JSON::DecodingError&) {
    } catch (const PodcastError&) {
    }
    // Refused inputs end here too. Other exceptions pass both handlers and end the run.
    return 0;
}
