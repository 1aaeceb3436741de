// What the outside client reads names no folder of this machine: every text and detail of a table of
// refusals and failures, in a HOME whose name has umlauts, spaces and a newline, checked by python3.

#include "KorvelPodcast/CommandHost/CommandAPIHost.hpp"
#include "KorvelPodcast/CommandHost/CommandAPIPlaces.hpp"
#include "KorvelPodcast/Transcript/TranscriptionDisplay.hpp"
#include "KorvelPodcastTests/CommandHost/HostFixture.hpp"
#include "KorvelPodcastTests/Lifecycle/SessionFixture.hpp"
#include "KorvelPodcastTests/Support/Sessions.hpp"
#include "Support/CommandOutput.hpp"

#include <cerrno>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <system_error>

using namespace AppTest;
using namespace CommandAPI;

namespace {

// Absolute paths python3 finds in the strings of each answer (one JSON text a line), one a line.
std::string pathsIn(const std::vector<std::string>& answers, const std::string& folder) {
    // The file has one answer a line, so it relies on each answer text holding no raw line break.
    // A newline inside a JSON string arrives as an escape and turns into a real one when python3
    // loads the line.
    const std::string input = folder + "/answers.jsonl";
    std::string lines;
    for (const auto& a : answers)
        lines += a + "\n";
    TestSupport::writeFile(input, lines);
    // The pattern wants a slash at the start of a string or after white space, a quote, a bracket,
    // an equals sign or a colon, then at least one name character. "Bit/96" does not match, since
    // a letter stands before its slash. The second test looks for a piece of the user's folder
    // name, so a remainder without a leading slash is found too. Object keys are searched as well
    // as values.
    const std::string script = folder + "/paths.py";
    TestSupport::writeFile(script, R"(import json, re, sys
path = re.compile(r'(?:^|[\s„"\'(\[=:])(/[^\s/“"]+/?)')
def strings(v):
    if isinstance(v, str): yield v
    elif isinstance(v, list):
        for e in v: yield from strings(e)
    elif isinstance(v, dict):
        for k, e in v.items(): yield k; yield from strings(e)
for line in open(sys.argv[1], encoding='utf-8'):
    for s in strings(json.loads(line)):
        if path.search(s) or 'Jürgen' in s: print(repr(s))
)");
    // Errors of python3 go into the same output, so a script that breaks off gives text and fails
    // a comparison with the empty string. The single quotes around both paths mean that the folder
    // passed in must have no single quote in its name.
    return TestSupport::commandOutput("python3 '" + script + "' '" + input + "' 2>&1");
}

} // namespace

// Puts the whole environment of a session store below one awkwardly named folder before the store
// exists. The folder stays in a member because the test builds its session path from it.
class HostPrivacy : public HostTestOf<SessionTest> {
  protected:
    std::string odd;

    // The order matters: first the folders, then the variables that point to them, then the store,
    // and the host last, as it is attached to that store.
    void SetUp() override {
        // The \n is a real line break in the folder name, so a search that stops at the end of a
        // line or at a space would leave part of the path behind.
        odd = home.home + "/Jürgen Müller\nZweite Zeile";
        ASSERT_EQ(::mkdir(odd.c_str(), 0700), 0);
        // mkdir makes one level at a time, so "/.local" has to come before "/.local/share".
        for (const char* sub : {"/.local", "/.local/share", "/.config", "/tmp", "/Dokumente"})
            ::mkdir((odd + sub).c_str(), 0700);
        home.set("HOME", odd);
        home.set("XDG_DATA_HOME", odd + "/.local/share");
        home.set("XDG_CONFIG_HOME", odd + "/.config");
        home.set("TMPDIR", odd + "/tmp");
        makeSessionStore();
        attach(*store);
    }
};

// Collects the raw text of each refusal, of a denied change and of a failed job, and searches them
// all together at the end. The checks of codes and messages on the way make sure that each answer
// comes from the intended refusal and not from an earlier one.
TEST_F(HostPrivacy, NoRefusalOrFailureNamesAFolder) {
    PodcastCore::Session s = sessionWithClips();
    s.title = "Folge";
    const std::string folder = odd + "/Dokumente/Folge 1";
    openAndWait(folderSession(s, folder));
    // Without this check the search could pass for the wrong reason: the session has to lie below
    // the odd folder for its path to be able to turn up.
    ASSERT_EQ(store->workRoot(), folder);
    // A copy, so project and revision stay those of the opened session for all requests built
    // below.
    const auto context = *host->context();
    const std::string project = context.projectID.text();
    const std::string track = store->session().tracks.front().id.text();
    const std::string unknown = TestSupport::fixedID(9, 0x99).text();
    // The input is spliced in as it is and has to be complete JSON. The revision is a parameter so
    // that one case can ask with a number that does not fit.
    auto write = [&](const std::string& action, const std::string& input, std::int64_t revision) {
        return "{\"action\":\"" + action + "\",\"projectID\":\"" + project +
               "\",\"expectedRevision\":" + std::to_string(revision) + ",\"input\":" + input + "}";
    };
    const std::string rename = "{\"trackID\":\"" + track + "\",\"name\":\"Gast\"}";

    // An empty code means that the case demands some error but does not compare which one; the
    // answer still goes into the path search.
    struct Case {
        const char* what;
        std::string request;
        std::string code;
        std::string issuePath; // empty: none compared
    };
    // The model case has to stay first, because its text is looked up through answers.front()
    // after the loop. The other cases have no fixed place.
    const std::vector<Case> cases = {
        {"no German model", write("transcript.generate", "{}", context.revision), "not_available", ""},
        {"wrong revision", write("tracks.rename", rename, context.revision + 5), "stale_revision", ""},
        {"unknown track",
         write("tracks.rename", "{\"trackID\":\"" + unknown + "\",\"name\":\"X\"}", context.revision),
         "invalid_parameter", ""},
        {"unknown track to transcribe",
         write("transcript.generate", "{\"trackIDs\":[\"" + unknown + "\"]}", context.revision),
         "invalid_parameter", "trackIDs"},
        {"unknown session", write("session.open", "{\"sessionID\":\"" + unknown + "\"}", context.revision),
         "", ""},
        {"unknown job", R"({"action":"jobs.status","input":{"jobID":")" + unknown + "\"}}", "", ""},
        {"unknown plan", write("edit.commit", "{\"planID\":\"" + unknown + "\"}", context.revision), "", ""},
        {"a bit depth for MP3",
         write("export.start", R"({"kind":"audio","audio":{"format":"mp3","bitDepth":24}})",
               context.revision),
         "invalid_parameter", "audio.bitDepth"},
        {"a rate MP3 lacks",
         write("export.start", R"({"kind":"audio","audio":{"format":"mp3","sampleRate":96000}})",
               context.revision),
         "invalid_parameter", "audio.sampleRate"},
        {"a bit rate for WAV",
         write("export.start", R"({"kind":"audio","audio":{"format":"wav","bitrateKbps":192}})",
               context.revision),
         "invalid_parameter", "audio.bitrateKbps"},
        {"a rate WAV lacks",
         write("export.start", R"({"kind":"audio","audio":{"format":"wav","sampleRate":32000}})",
               context.revision),
         "invalid_parameter", "audio.sampleRate"},
    };
    // The engine is taken away and the language set to German before the first request, which is
    // what makes transcript.generate answer not_available.
    transcription(*store).engine.reset();
    transcription(*store).setLocale("de-DE");
    std::vector<std::string> answers;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Answer a = callText(c.request);
        // An assertion and not an expectation: the lines below read through the error, which must
        // be there.
        ASSERT_TRUE(a.response.error) << a.text;
        if (!c.code.empty()) {
            EXPECT_EQ(a.code(), c.code) << a.text;
        }
        if (!c.issuePath.empty()) {
            // The list of issues is optional in an answer, so it is checked before its first entry
            // is read.
            ASSERT_TRUE(a.response.error->issues) << a.text;
            EXPECT_EQ(a.response.error->issues->front().path, c.issuePath) << a.text;
        }
        answers.push_back(a.text);
    }
    // The model's reason names the folder as the settings do.
    EXPECT_NE(answers.front().find("(Modellordner der App)"), std::string::npos) << answers.front();

    // Without the right to change.
    CommandPolicy reading;
    // Reading is granted and nothing else, so the same rename that is well formed and has the
    // session's revision fails on the permission.
    reading.granted = {CommandPermission::read};
    host->setPolicy(reading);
    Answer denied = callText(write("tracks.rename", rename, context.revision));
    EXPECT_EQ(denied.code(), "permission_denied") << denied.text;
    answers.push_back(denied.text);
    // The full policy has to be back before the export, or that request would be refused too and
    // no job would run into the blocked folder.
    host->setPolicy(everything());

    // A failure from below: where "Bounced Files" should be lies a file.
    const std::string bounced = folder + "/Bounced Files";
    // Whatever has this name goes first, since a file cannot be written where a folder lies.
    std::filesystem::remove_all(bounced);
    TestSupport::writeFile(bounced, "kein Ordner");
    // The request itself is accepted. The failure comes up later, in the job, once the waiting
    // export is confirmed.
    Answer asked = run("export.start", R"({"kind":"audio","audio":{"format":"wav"}})");
    ASSERT_TRUE(asked.response.ok) << asked.text;
    const auto failed = confirmWaiting(std::chrono::minutes(2));
    EXPECT_EQ(failed.state, CommandJobState::failed) << failed.message;
    // The failure is fetched again through jobs.status because that answer is what a client reads;
    // the job object from confirmWaiting is not the serialised text.
    Answer status = run("jobs.status", "{\"jobID\":\"" + failed.jobID.text() + "\"}");
    answers.push_back(status.text);
    // The message keeps the last part of the path, „Bounced Files“, and a German reason. The
    // conditional gives an empty string when the job has no error, so the comparison fails instead
    // of reading an empty optional.
    EXPECT_EQ(failed.error ? failed.error->message : "",
              "Export fehlgeschlagen: Der Ordner „Bounced Files“ lässt sich nicht anlegen: Kein Ordner.")
        << failed.message;

    // The scratch files go to home.home, the parent of the odd folder, whose line break would
    // otherwise land in the shell command. An empty result means that the script ran through and
    // printed no string.
    EXPECT_EQ(pathsIn(answers, home.home), "");
}

TEST(HostPlaces, FoldersByNameOtherPathsByTheirLastPart) {
    // The places nest: models and session both lie inside the home folder. A text below one of the
    // first two has to get that name and not "Benutzerordner". All three contain a space, so a
    // path cannot simply be taken to end at white space.
    const std::vector<KorvelPodcast::PrivatePlace> places = {
        {"/home/jö k/.local/share/Korvel Brenhal Studio/Models", "Modellordner der App"},
        {"/home/jö k/Folge 1", "Sessionordner"},
        {"/home/jö k", "Benutzerordner"}};
    // A quoted place after its own label melts into one name, and a quoted file keeps its last
    // part. An unquoted path below a place keeps the rest, "Sessionordner/Audio Files". A foreign
    // path shrinks to "take.wav" while the full stop of the sentence stays. Slashes in units, in
    // "Spur 1 / Spur 2" and in a quoted name are no paths and remain.
    struct Case {
        std::string text, expected;
    } cases[] = {
        {"wählen (Modellordner „/home/jö k/.local/share/Korvel Brenhal Studio/Models“).",
         "wählen (Modellordner der App)."},
        {"Datei konnte nicht angelegt werden: „/home/jö k/Folge 1/Bounced Files/Folge.wav“",
         "Datei konnte nicht angelegt werden: „Folge.wav“"},
        {"Kein Platz in /home/jö k/Folge 1/Audio Files", "Kein Platz in Sessionordner/Audio Files"},
        {"Gelesen aus /media/usb/take.wav.", "Gelesen aus take.wav."},
        {"L/R, 24 Bit/96 kHz, 192 kbit/s, Spur 1 / Spur 2",
         "L/R, 24 Bit/96 kHz, 192 kbit/s, Spur 1 / Spur 2"},
        {"„Intro/Outro“ bleibt", "„Intro/Outro“ bleibt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KorvelPodcast::withoutPaths(c.text, places), c.expected) << c.text;
}

TEST(HostPlaces, SystemErrorsReadInGermanWhateverTheLocale) {
    // The library's own wording for a full disk, fetched at run time because it can depend on
    // platform and locale. The loop checks that it does not show through in the German text.
    const std::string english = std::error_code(ENOSPC, std::generic_category()).message();
    struct Case {
        std::string what;
        // Each case throws its own type, and the loop catches it as std::exception by reference,
        // which keeps the real type for failureText to tell apart.
        std::function<void()> fail;
        std::string expected;
    } cases[] = {
        {"errno", [] { throw std::system_error(ENOSPC, std::generic_category(), "Sprachsegment „a.wav“"); },
         "Sprachsegment „a.wav“: Kein Speicherplatz mehr auf dem Datenträger"},
        {"file system",
         [] {
             // The path stays complete in the expected text: failureText translates the reason,
             // and shortening paths is left to withoutPaths.
             throw std::filesystem::filesystem_error("cannot create directories", "/x/Bounced Files",
                                                     std::error_code(ENOTDIR, std::generic_category()));
         },
         "Dateisystemfehler: Kein Ordner („/x/Bounced Files“)"},
        {"own text", [] { throw std::runtime_error("Die Spur fehlt."); }, "Die Spur fehlt."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.fail();
        } catch (const std::exception& error) {
            EXPECT_EQ(KorvelPodcast::failureText(error), c.expected);
            EXPECT_EQ(KorvelPodcast::failureText(error).find(english), std::string::npos);
        }
    }
}
