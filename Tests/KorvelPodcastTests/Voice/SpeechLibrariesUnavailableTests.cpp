// The speech libraries are opened on first use; each case runs in a child process whose library cannot be
// opened (gtest's threadsafe death tests start the program anew, so nothing has called it yet). What needs
// the library fails with its German cause instead of crashing or passing silently, the failed load is
// recorded, and the library stays unmapped (/proc/self/maps).
#include "KorvelPodcast/Voice/AssistantSpeechEngine.hpp"
#include "KorvelPodcast/Voice/EspeakShim.hpp"
#include "KorvelPodcast/Voice/SonicShim.hpp"
#include "KorvelPodcastTests/Support/AppRig.hpp"
#include "KorvelPodcastTests/Voice/VoiceRig.hpp"
#include "Platform/Speech/LocalSpeechEngine.hpp"
#include "Platform/Speech/PocketSphinxShim.hpp"
#include "Platform/Speech/StreamingRecognizer.hpp"
#include "Support/ChildEnd.hpp"
#include "Support/MappedFiles.hpp"
#include "Support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using namespace KorvelPodcast;

namespace {

using TestSupport::endChild;
using TestSupport::refusalOf;

// Its en-us.lm.bin decides whether the test runs at all, and the command microphone case hands the
// folder to the recognizer.
const std::filesystem::path englishModel = "/usr/share/pocketsphinx/model/en-us";

using TestSupport::mapped;

// Twelve seconds of a loud tone as the transcription's headerless 48 kHz float file.
std::string transcribeWithPocketsphinx(const std::filesystem::path& folder) {
    // 12 × 48,000 gives 576,000 samples. That count goes to the engine as the segment's end, which
    // is why the expected message names the span 00:00.000–00:12.000.
    const auto file = folder / "tone.f32";
    std::vector<float> tone(12 * 48'000);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float>(0.3 * std::sin(double(i) * 0.05));
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the engine opens the file.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(tone.data()), static_cast<std::streamsize>(tone.size() * 4));
    auto options = Platform::LocalSpeechEngine::optionsFor("en-US");
    options.temporaryFolder = folder;
    Platform::LocalSpeechEngine engine(options);
    AutopilotCore::PipelineCancellation cancel;
    return refusalOf([&] {
        engine.transcribeWithReport({{}, "Anna", file, "en-US", std::int64_t(tone.size())}, cancel, {});
    });
}

std::string listenWithPocketsphinx() {
    // Creating the recognizer is the whole action: the refusal has to come from here, not from
    // audio fed to it later.
    return refusalOf([] { Platform::StreamingRecognizers::pocketsphinx(englishModel, {}); });
}

// Outcomes other than the expected failure return a text in parentheses. It equals no expected
// message, so the child ends with "got: …" and shows which step went differently.
std::string speakWithTheSystemVoice() {
    VoiceTest::KeptOutput out(2, 48'000, 2);
    SystemVoiceSpeaker speaker(out.factory());
    std::optional<AssistantSpeechEnd> end;
    speaker.speak({"Guten Morgen.", "", 1.0, 1.0, 0, 0}, [&](AssistantSpeechEnd e) { end = e; });
    if (!AppTest::runUntil([&] { return end.has_value(); }, std::chrono::milliseconds(8000)))
        return "(kein Ende)";
    if (end->kind != AssistantSpeechEnd::Kind::failed)
        return "(kein Fehler)";
    // The voice list is checked after the failure, so listing voices must cope with the missing
    // library too and come back empty.
    if (!AssistantSpeechVoices::installed().empty())
        return "(Stimmen ohne espeak-ng)";
    return end->message;
}

// The neural voice's playback at tempo 1.25, which only libsonic stretches.
std::string playAtAnotherTempo() {
    VoiceTest::KeptOutput out(2, 48'000, 2);
    AssistantSpeechPlayback playback(out.factory());
    std::mutex mutex;
    std::optional<std::string> failure;
    playback.start(0, 0, 1.0, 24'000, 1, 1.25,
                   [&](std::string message) {
                       // The callback and the polling below take the same lock, so the text is
                       // never read while it is being moved in.
                       std::lock_guard lock(mutex);
                       failure = std::move(message);
                   },
                   {});
    playback.schedule(VoiceTest::tone(220, 24'000, 0.5), {});
    // The result can be ignored: after a timeout failure is still empty and becomes "(kein
    // Fehler)" below.
    AppTest::runUntil(
        [&] {
            std::lock_guard lock(mutex);
            return failure.has_value();
        },
        std::chrono::milliseconds(8000));
    std::lock_guard lock(mutex);
    return failure.value_or("(kein Fehler)");
}

// One use of a library. useFolder and failedToLoad must belong to the same library, or the
// recorded failure would be asked of one that was never tried.
struct Case {
    const char* name;
    void (*useFolder)(std::string);
    bool (*failedToLoad)();
    std::vector<std::string> libraries; // as /proc/self/maps names them
    // A plain function pointer, so the table can hold both a function and a lambda without
    // captures that drops the folder.
    std::string (*action)(const std::filesystem::path& folder);
    // Compared for equality, so it holds the whole sentence with its full stop.
    std::string expected;
};

// Runs in the child and must end the process itself, since EXPECT_EXIT fails when its statement
// returns. Exit code 0 is reached after all checks.
void runWithoutLibrary(const Case& c, const std::filesystem::path& folder) {
    // Nothing here creates this subfolder. It has to be set before the action, because the library
    // is looked up on first use.
    c.useFolder((folder / "ohne-bibliothek").string());
    // Without this check a library that was mapped from the start, for example by linking, would
    // be mistaken for one loaded by the action.
    for (const auto& library : c.libraries)
        if (mapped(library))
            endChild(library + " is mapped before its first call");
    const std::string refusal = c.action(folder);
    if (refusal != c.expected)
        endChild("got: " + refusal);
    if (!c.failedToLoad())
        endChild("the failed load is not recorded");
    for (const auto& library : c.libraries)
        if (mapped(library))
            endChild(library + " is mapped after a failed load");
    // _Exit runs no static destructors or exit handlers, so teardown cannot change the exit code.
    std::_Exit(0);
}

} // namespace

TEST(SpeechLibrariesUnavailable, EachUseFailsWithItsLibrarysGermanCause) {
    // The skip covers all four cases, including the two voice cases that do not use the model.
    if (!std::filesystem::exists(englishModel / "en-us.lm.bin"))
        GTEST_SKIP() << "pocketsphinx-en-us fehlt";
    // The library's text has no full stop. The transcription case also wraps it in the time span
    // and the note about the kept transcript.
    const std::string pocketsphinx = std::string(Platform::PocketSphinxLibrary::unavailableText) + ".";
    const Case cases[] = {
        {"transcription", Platform::PocketSphinxLibrary::useFolderForTests,
         Platform::PocketSphinxLibrary::failedToLoad, {"libpocketsphinx.so", "libsphinxbase.so", "libblas"},
         transcribeWithPocketsphinx,
         "Spracherkennung bei 00:00.000–00:12.000: " + pocketsphinx +
             " Vorhandenes Transkript bleibt erhalten."},
        {"command microphone", Platform::PocketSphinxLibrary::useFolderForTests,
         Platform::PocketSphinxLibrary::failedToLoad, {"libpocketsphinx.so", "libsphinxbase.so"},
         [](const std::filesystem::path&) { return listenWithPocketsphinx(); }, pocketsphinx},
        {"system voice", EspeakLibrary::useFolderForTests, EspeakLibrary::failedToLoad,
         {"libespeak-ng.so", "libpulse"}, [](const std::filesystem::path&) { return speakWithTheSystemVoice(); },
         std::string(EspeakLibrary::unavailableText) + "."},
        {"tempo", SonicLibrary::useFolderForTests, SonicLibrary::failedToLoad, {"libsonic.so"},
         [](const std::filesystem::path&) { return playAtAnotherTempo(); },
         std::string(SonicLibrary::unavailableText) + "."},
    };
    // Must be set before the first EXPECT_EXIT, which reads the style when it starts its child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto& c : cases) {
        TestSupport::TempFolder folder{"speech-library"};
        // The empty pattern matches any error output, so the exit code alone decides. The case
        // name tells which row failed.
        EXPECT_EXIT(runWithoutLibrary(c, folder.path), ::testing::ExitedWithCode(0), "") << c.name;
    }
}
