// The German lines of a plan, byte for byte with their typography, and the step a plan previews.

#include "PodcastCore/Assistant/AssistantInterpreterReading.hpp"

#include "Support/FixedUUID.hpp"

#include <gtest/gtest.h>

#include <clocale>

using namespace PodcastCore;
using namespace PodcastCore::AssistantInterpreter;

namespace {

using S = AssistantStep;
using Ref = AssistantTrackRef;
using T = AssistantTracks;
using C = ShortcutCommand;

AssistantContext studio() {
    AssistantContext c;
    c.tracks = {{TestSupport::fixedID(1), "Moderator", 1, true, true},
                {TestSupport::fixedID(2), "Gast", 1, true, false},
                {TestSupport::fixedID(3), "Musik", 2, true, true}};
    c.cameras = {{1, "Video 1", true}, {2, "Totale", true}};
    c.chapterCount = 2;
    c.cursor = 48000 * 75;
    c.duration = 48000 * 600;
    c.hasAudio = true;
    c.hasSelection = true;
    c.clipSelected = true;
    c.processingClips = 1;
    return c;
}

void linesMatch() {
    const auto c = studio();
    AssistantContext plain;
    PauseSettings pauses;
    pauses.minimumSeconds = 2;
    pauses.targetSeconds = 0.5;
    pauses.selectionOnly = true;
    PauseSettings ranged = pauses;
    ranged.range = EditRange::bounds(48000 * 60, 48000 * 90 + 24000);
    SpeakerFollowSettings follow;
    follow.links = {{TestSupport::fixedID(1), 1}, {TestSupport::fixedID(2), 2}};
    follow.manualCamera = 2;
    follow.overlap = SpeakerOverlapSettings{};
    follow.overlap->enabled = true;
    follow.silenceWideSeconds = 3;
    follow.interjectionSeconds = 0.8;
    AssistantSpeakerFollowRequest resolved;
    resolved.resolved = follow;
    AssistantExportRequest wav;
    wav.format = AssistantExportRequest::Format::wav;
    wav.sampleRate = 44100;
    wav.bits = 24;
    wav.mono = false;
    wav.selectionOnly = true;
    wav.separateTracks = true;
    AssistantExportRequest mp3;
    mp3.format = AssistantExportRequest::Format::mp3;
    mp3.bitrate = 192;
    struct Case {
        S step;
        const AssistantContext* context;
        std::string line;
    } cases[] = {
        {S::fades(500), &c, "Fade-in und Fade-out · 500 ms · an der Auswahl"},
        {S::fades(500, AssistantFadeSide::in), &c, "Fade-in · 500 ms · an der Auswahl"},
        {S::fades(20, AssistantFadeSide::out), &c, "Fade-out · 20 ms · an der Auswahl"},
        {S::crossfades(12.5), &c, "Crossfades · 12,5 ms · an Schnittstellen der Auswahl"},
        {S::addTracks(1, 3), &c, "3 Monospuren anlegen"},
        {S::addTracks(2, 1), &c, "1 Stereospur anlegen"},
        {S::addTracks(1, 1), &c, "1 Monospur anlegen"},
        {S::renameTrack(Ref::id(TestSupport::fixedID(2)), "Gästin"), &c,
         "Spur 2 „Gast“ in „Gästin“ umbenennen"},
        {S::renameTrack(Ref::number(9), "X"), &c, "Spur 9 in „X“ umbenennen"},
        {S::setFlag(AssistantTrackFlag::mute, false, T::all()), &c, "Stumm aus · alle Spuren"},
        {S::setFlag(AssistantTrackFlag::solo, true, T::selected()), &c, "Solo ein · ausgewählte Spuren"},
        {S::setFlag(AssistantTrackFlag::arm, true, T::list({Ref::number(1), Ref::name("Gast")})), &c,
         "Aufnahmebereit ein · Spur 1, Spur „Gast“"},
        {S::trackVolume(-3, T::all()), &c, "Pegel −3 dB · alle Spuren"},
        {S::trackVolume(2, T::all()), &c, "Pegel +2 dB · alle Spuren"},
        {S::trackVolume(0, T::all()), &c, "Pegel 0 dB · alle Spuren"},
        {S::seek(90.5), &c, "Cursor auf 1:30,5"},
        {S::selectRange(60, 120, T::list({Ref::id(TestSupport::fixedID(1))})), &c,
         "Bereich 1:00–2:00 auswählen · Spur 1 „Moderator“"},
        {S::setTitle("Folge 12"), &c, "Sessiontitel „Folge 12“"},
        {S::addChapter(std::nullopt), &c, "Kapitel „Kapitel 3“ am Cursor (1:15)"},
        {S::addChapter("Intro"), &c, "Kapitel „Intro“ am Cursor (1:15)"},
        {S::normalize(-1), &c, "Auswahl auf −1 dBFS Peak normalisieren"},
        {S::exportAudio(AssistantExportRequest{}), &c,
         "Audio exportieren · Format wie im Exportfenster · ganze Session"},
        {S::exportAudio(wav), &c,
         "Audio exportieren · WAV · 44,1 kHz · 24 Bit · Stereo · nur Auswahl · Einzelspuren"},
        {S::exportAudio(mp3), &c, "Audio exportieren · MP3 · 192 kbit/s · ganze Session"},
        {S::shortenPauses(pauses), &c, "Pausen über 2 s auf 0,5 s kürzen · Auswahl · Schwelle −45 dBFS"},
        {S::shortenPauses(ranged), &c,
         "Pausen über 2 s auf 0,5 s kürzen · Bereich 1:00–1:30,5 · Schwelle −45 dBFS"},
        {S::shortenPauses(PauseSettings{}), &c,
         "Pausen über 1,5 s auf 0,5 s kürzen · ganze Session · Schwelle −45 dBFS"},
        {S::speakerFollow(AssistantSpeakerFollowRequest{}), &c, "Video folgt Audio"},
        {S::speakerFollow(resolved), &c,
         "Video folgt Audio · Spur 1 „Moderator“ → Kamera 1, Spur 2 „Gast“ → Kamera 2 „Totale“ · Totale "
         "Kamera 2 "
         "„Totale“ · Hold 1,5 s · Schwelle −38 dBFS · Abstand 6 dB · Attack 0,25 s · Totale bei "
         "Doppelsprechen · "
         "Totale bei Stille über 3 s · Zwischenrufe unter 0,8 s ohne Wechsel"},
        {S::transcribe(T::all()), &c, "Transkription starten · alle Spuren"},
        {S::transcribe(T::all(), EditRange::bounds(48000 * 60, 48000 * 120)), &c,
         "Transkription starten · Bereich 1:00–2:00 · alle Spuren"},
        {S::saveProject(), &c, "Projekt sichern"},
        {S::invertPhase(), &c, "Phase der Auswahl invertieren"},
        {S::syncAudio(), &c, "Audio synchronisieren · nur sichere Treffer"},
        {S::openAudioSync(), &c, "Audio Sync öffnen"},
        {S::openSpeakerFollow(), &c, "„Video folgt Audio“ öffnen"},
        {S::importAudio(), &c, "Audio-Import öffnen"},
        {S::editor(C::record), &c, "Aufnahme starten · nimmt auf: Spur 1 „Moderator“, Spur 3 „Musik“"},
        {S::editor(C::record), &plain, "Aufnahme starten · nimmt auf: "},
        {S::editor(C::zoomIn), &c, std::string(title(C::zoomIn))},
    };
    for (const auto& k : cases)
        EXPECT_EQ(describe(k.step, *k.context), k.line);

    EXPECT_EQ(contextLine(plain), "Keine Auswahl · Cursor 0:00");
    AssistantContext marked = c;
    marked.range = EditRange::bounds(48000 * 60, 48000 * 120);
    marked.selectedTracks = {TestSupport::fixedID(2), TestSupport::fixedID(1)};
    EXPECT_EQ(contextLine(marked), "Bereich 1:00–2:00 · Cursor 1:15 · Spur 2 „Gast“, Spur 1 „Moderator“");
    EXPECT_EQ(contextLine(c), "Clip ausgewählt · Cursor 1:15");
}

} // namespace

TEST(AssistantDescription, LinesAreExactInEveryLocale) {
    linesMatch();
    // The lines use no locale: a German numeric locale changes nothing.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8")) {
        linesMatch();
        std::setlocale(LC_ALL, before.c_str());
    }
}

TEST(AssistantDescription, PreviewSeesTheStepsBeforeIt) {
    auto c = studio();
    PauseSettings pauses;
    pauses.minimumSeconds = 2;
    pauses.targetSeconds = 0.5;
    AssistantPlan fadeFirst;
    fadeFirst.steps = {S::fades(500), S::shortenPauses(pauses)};
    EXPECT_FALSE(previewStep(fadeFirst, c)) << "a fade is the first editing step";

    // A cursor move before the pause step: the pause step is the first editing step and is previewed.
    AssistantPlan seekFirst;
    seekFirst.steps = {S::seek(30), S::shortenPauses(pauses)};
    const auto preview = previewStep(seekFirst, c);
    ASSERT_TRUE(preview);
    EXPECT_EQ(*preview, S::shortenPauses(pauses));

    AssistantPlan rangeFirst;
    rangeFirst.steps = {S::selectRange(10, 20, T::all()), S::shortenPauses(pauses)};
    EXPECT_FALSE(previewStep(rangeFirst, c)) << "the range the first step marks leaves the scope open";
    pauses.wholeSession = true;
    rangeFirst.steps[1] = S::shortenPauses(pauses);
    EXPECT_TRUE(previewStep(rangeFirst, c));

    AssistantPlan failing;
    failing.steps = {S::seek(9999), S::shortenPauses(pauses)};
    EXPECT_FALSE(previewStep(failing, c)) << "an earlier step that fails gives no preview";
}
