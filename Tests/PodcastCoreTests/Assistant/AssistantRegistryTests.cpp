// The assistant's command registry: the 49 entries against the table written out as data, the order of
// ids and entries, the editor titles against the shortcut commands, the flag tables and the raw values.

#include "PodcastCore/Assistant/AssistantCommands.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <set>

using namespace PodcastCore;
using ID = AssistantCommandID;
using PK = AssistantParameter::Kind;

namespace {

// One expected parameter, with its fields in the order in which the first test passes them to the
// AssistantParameter constructor. The rows fill it by position, so moving a field here changes the
// meaning of the brace lists below.
struct Param {
    const char* name;
    PK kind;
    bool required;
    // Empty means the entry sets no limits, as for "Zeit" of seek. The ends are in the unit of the
    // kind, so 0.5 to 30 beside PK::seconds is half a second to half a minute.
    std::optional<ClosedRange> range;
};

// One expected registry entry in plain literals. A row's position counts as well: row i is
// compared with commands()[i].
struct Row {
    ID id;
    // Checked in both directions: the id must give this string, and this string must give the id
    // back.
    const char* raw;
    const char* title;
    AssistantEffect effect;
    // A bit mask kept as a plain integer, so it is compared with the stored number and not with
    // the library's own constants. 0 stands for a command without needs.
    std::int64_t needs;
    std::vector<Param> parameters;
    const char* example;
};

// These are the library's enumerators under shorter names, so the rows compare effects by
// identity. The effects' wire names are tested separately in the last test.
constexpr auto edit = AssistantEffect::edit, view = AssistantEffect::view, history = AssistantEffect::history,
               file = AssistantEffect::file, handoff = AssistantEffect::handoff;
// The bits are spelled out as numbers. If two needs swapped their bits in the library, the rows
// using them would fail here instead of following the change silently.
constexpr std::int64_t selection = 1, range = 2, target = 4, clipboard = 8, clips = 16, audio = 32,
                       video = 64, syncSources = 128, undoHistory = 256, redoHistory = 512;

// The registry as the table gives it, in the order of commands().
const std::vector<Row>& table() {
    // Shared by the rows that take an optional choice of tracks. The rows copy it into their own
    // vectors, so nothing refers to this local after the call returns.
    const Param tracks{"Spuren", PK::tracks, false, {}};
    // Required, because the flag commands need to know on or off. Rows with an optional switch,
    // such as "Zusammenrücken" of removeFillers, write their own parameter instead.
    const Param toggle{"Ein oder aus", PK::toggle, true, {}};
    // One length for both fades and crossfades: 1 ms to 10 s. The resolution tests check the same
    // limits from outside with 0 and 10001 ms.
    const Param length{"Länge", PK::milliseconds, true, ClosedRange{1, 10000}};
    // Built on the first call and kept for the rest of the run, so references to rows stay valid.
    // The first 24 rows are the shortcut commands with bare raw values and no parameters; the
    // other 25 have raw values starting with "assistant.". A new command needs its row at the same
    // position as in commands(), and the counts in the tests raised.
    static const std::vector<Row> rows{
        {ID::split, "split", "Schnitt am Cursor", edit, target, {}, "Schnitt am Cursor"},
        {ID::deleteSelection, "delete", "Löschen", edit, selection, {}, "Lösche die Auswahl"},
        {ID::cut, "cut", "Ausschneiden", edit, selection, {}, "Ausschneiden"},
        {ID::copy, "copy", "Kopieren", view, selection, {}, "Kopieren"},
        {ID::paste, "paste", "Einfügen", edit, clipboard, {}, "Einfügen"},
        {ID::duplicate, "duplicate", "Duplizieren", edit, selection, {}, "Dupliziere die Auswahl"},
        {ID::selectAll, "selectAll", "Alles auswählen", view, 0, {}, "Alles auswählen"},
        {ID::trimSelection, "trimSelection", "Auf Auswahl trimmen", edit, range, {}, "Auf Auswahl trimmen"},
        {ID::trimStart,
         "trimStart",
         "Anfang zum Cursor trimmen",
         edit,
         target,
         {},
         "Anfang zum Cursor trimmen"},
        {ID::trimEnd, "trimEnd", "Ende zum Cursor trimmen", edit, target, {}, "Ende zum Cursor trimmen"},
        {ID::undo, "undo", "Rückgängig", history, undoHistory, {}, "Rückgängig"},
        {ID::redo, "redo", "Wiederholen", history, redoHistory, {}, "Wiederholen"},
        {ID::zoomIn, "zoomIn", "Einzoomen", view, 0, {}, "Einzoomen"},
        {ID::zoomOut, "zoomOut", "Auszoomen", view, 0, {}, "Auszoomen"},
        {ID::returnToStart, "returnToStart", "Zum Anfang", view, 0, {}, "Zum Anfang"},
        {ID::endSession, "endSession", "Zum Sessionende", view, 0, {}, "Zum Sessionende"},
        {ID::zoomTool, "zoomTool", "Zoomwerkzeug", view, 0, {}, "Zoomwerkzeug"},
        {ID::trimTool, "trimTool", "Trimwerkzeug", view, 0, {}, "Trimwerkzeug"},
        {ID::selectorTool, "selectorTool", "Auswahlwerkzeug", view, 0, {}, "Auswahlwerkzeug"},
        {ID::grabberTool, "grabberTool", "Greifer", view, 0, {}, "Greifer"},
        {ID::smartTool, "smartTool", "Smart-Tool", view, 0, {}, "Smart-Tool"},
        {ID::slipMode, "slipMode", "Slip-Modus", view, 0, {}, "Slip-Modus"},
        {ID::shuffleMode, "shuffleMode", "Shuffle-Modus", view, 0, {}, "Shuffle-Modus"},
        {ID::record, "record", "Aufnahme starten / beenden", handoff, 0, {}, "Starte die Aufnahme"},
        {ID::fades, "assistant.fades", "Fade-in und Fade-out", edit, selection, {length}, "Fade 500 ms"},
        {ID::crossfades,
         "assistant.crossfades",
         "Crossfades an Schnittstellen",
         edit,
         selection,
         {length},
         "Crossfade 20 ms"},
        {ID::addTracks,
         "assistant.track.add",
         "Audiospuren anlegen",
         edit,
         0,
         {{"Anzahl", PK::count, true, ClosedRange{1, 8}}, {"Mono oder Stereo", PK::channels, true, {}}},
         "3 Monospuren und 1 Stereospur anlegen"},
        {ID::renameTrack,
         "assistant.track.rename",
         "Spur umbenennen",
         edit,
         0,
         {{"Spur", PK::track, true, {}}, {"Name", PK::text, true, ClosedRange{1, 64}}},
         "Spur 1 in Moderator umbenennen"},
        {ID::trackMute,
         "assistant.track.mute",
         "Stummschaltung",
         edit,
         0,
         {tracks, toggle},
         "Spur Gast stumm"},
        {ID::trackSolo, "assistant.track.solo", "Solo", edit, 0, {tracks, toggle}, "Spur 2 solo"},
        {ID::trackArm,
         "assistant.track.arm",
         "Aufnahmebereitschaft",
         edit,
         0,
         {tracks, toggle},
         "Spur 1 aufnahmebereit"},
        {ID::trackVolume,
         "assistant.track.volume",
         "Spurpegel",
         edit,
         0,
         {tracks, {"Pegel", PK::decibels, true, ClosedRange{-60, 6}}},
         "Spur 2 auf −3 dB"},
        {ID::seek,
         "assistant.seek",
         "Cursor setzen",
         view,
         0,
         {{"Zeit", PK::seconds, true, {}}},
         "Gehe zu 12:30"},
        {ID::selectRange,
         "assistant.selection.range",
         "Bereich auswählen",
         view,
         0,
         {{"Von", PK::seconds, true, {}}, {"Bis", PK::seconds, true, {}}, tracks},
         "Wähle 1:00 bis 2:00 auf Spur 1"},
        {ID::setTitle,
         "assistant.session.title",
         "Sessiontitel",
         edit,
         0,
         {{"Titel", PK::text, true, ClosedRange{1, 200}}},
         "Titel auf Folge 12"},
        {ID::addChapter,
         "assistant.chapter.add",
         "Kapitel am Cursor",
         edit,
         0,
         {{"Name", PK::text, false, ClosedRange{1, 200}}},
         "Kapitel Intro am Cursor"},
        {ID::saveProject, "assistant.project.save", "Projekt sichern", file, 0, {}, "Projekt sichern"},
        {ID::normalize,
         "assistant.clip.normalize",
         "Clips normalisieren",
         edit,
         clips,
         {{"Peak-Ziel", PK::decibels, false, ClosedRange{-24, 0}}},
         "Auswahl auf −1 dB normalisieren"},
        {ID::invertPhase,
         "assistant.clip.invertPhase",
         "Phase invertieren",
         edit,
         clips,
         {},
         "Phase invertieren"},
        {ID::exportAudio,
         "assistant.export.audio",
         "Audio exportieren",
         edit,
         audio,
         {{"Format", PK::format, false, {}},
          {"Abtastrate", PK::sampleRate, false, {}},
          {"Bittiefe", PK::bits, false, {}},
          {"Bitrate", PK::bitrate, false, {}}},
         "Export WAV 48 kHz / 24 Bit"},
        {ID::shortenPauses,
         "assistant.pauses.shorten",
         "Pausen kürzen",
         edit,
         audio,
         {{"Ab Länge", PK::seconds, true, ClosedRange{0.5, 30}},
          {"Zielpause", PK::seconds, true, ClosedRange{0.2, 5}},
          {"Schwelle", PK::decibels, false, ClosedRange{-70, -20}}},
         "Kürze Pausen über 1,5 s auf 0,5 s"},
        {ID::stripSilence,
         "assistant.silence.strip",
         "Stille entfernen",
         edit,
         audio,
         {{"Schwelle", PK::decibels, false, ClosedRange{-70, -20}},
          {"Stille ab", PK::seconds, false, ClosedRange{0.1, 10}},
          {"Kleinste Äußerung", PK::milliseconds, false, ClosedRange{20, 500}},
          {"Vorlauf", PK::milliseconds, false, ClosedRange{0, 1000}},
          {"Nachlauf", PK::milliseconds, false, ClosedRange{0, 2000}},
          {"Fades", PK::milliseconds, false, ClosedRange{1, 50}},
          tracks},
         "Entferne Stille unter −45 dB"},
        {ID::removeFillers,
         "assistant.fillers.remove",
         "Füllwörter entfernen",
         edit,
         audio,
         {tracks,
          {"Empfindlichkeit", PK::text, false, {}},
          {"Zusammenrücken", PK::toggle, false, {}},
          {"Crossfade", PK::milliseconds, false, ClosedRange{0, 50}},
          {"Fades", PK::milliseconds, false, ClosedRange{1, 50}}},
         "Füllwörter entfernen"},
        {ID::speakerFollow,
         "assistant.multicam.speakerFollow",
         "Video folgt Audio",
         edit,
         video,
         {{"Spur auf Kamera", PK::tracks, false, {}},
          {"Hold", PK::seconds, false, ClosedRange{0.5, 10}},
          {"Schwelle", PK::decibels, false, ClosedRange{-72, -12}},
          {"Pegelabstand", PK::decibels, false, ClosedRange{0, 18}},
          {"Attack", PK::seconds, false, ClosedRange{0.1, 2}},
          {"Totale bei Stille über", PK::seconds, false, ClosedRange{1, 30}},
          {"Zwischenrufe unter", PK::seconds, false, ClosedRange{0.3, 5}},
          {"Totale bei Doppelsprechen", PK::toggle, false, {}}},
         "Video folgt Audio mit Hold 2 s"},
        {ID::syncAudio,
         "assistant.sync.run",
         "Audio synchronisieren",
         edit,
         syncSources,
         {},
         "Ton synchronisieren"},
        {ID::openAudioSync,
         "assistant.open.audioSync",
         "Audio Sync öffnen",
         handoff,
         syncSources,
         {},
         "Audio Sync öffnen"},
        {ID::openSpeakerFollow,
         "assistant.open.speakerFollow",
         "„Video folgt Audio“ öffnen",
         handoff,
         video,
         {},
         "Video folgt Audio öffnen"},
        {ID::transcribe,
         "assistant.transcribe",
         "Transkription starten",
         edit,
         0,
         {tracks},
         "Transkribiere Spur 1"},
        {ID::importAudio, "assistant.import.audio", "Audio importieren", edit, 0, {}, "Audio importieren"},
    };
    return rows;
}

// Walks the registry and the table side by side by index, so an entry in the wrong place shows up
// as a run of mismatches from that place on.
TEST(AssistantRegistry, EveryEntryEqualsTheTable) {
    const auto& commands = AssistantRegistry::commands();
    // Ends the test on a mismatch, because the loop reads table()[i] without a bounds check. The
    // literal also catches an entry added to the registry and the table alike without the count
    // being reconsidered.
    ASSERT_EQ(commands.size(), 49u);
    ASSERT_EQ(table().size(), 49u);
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const Row& row = table()[i];
        const AssistantCommandSpec& spec = commands[i];
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(spec.id, row.id);
        EXPECT_EQ(rawValue(spec.id), row.raw);
        // The lookup returns an optional, so an unknown raw value compares unequal to the id and
        // fails here without being dereferenced.
        EXPECT_EQ(assistantCommandIDFromRawValue(row.raw), row.id);
        EXPECT_EQ(spec.title, row.title);
        EXPECT_EQ(spec.effect, row.effect);
        // Exact equality of the masks: a surplus need fails just as a missing one does. For
        // syncAudio, for example, the number must be 128 and nothing more.
        EXPECT_EQ(spec.needs.rawValue, row.needs);
        EXPECT_EQ(spec.example, row.example);
        // Must stop the test when the counts differ, since the inner loop indexes spec.parameters
        // by the row's count.
        ASSERT_EQ(spec.parameters.size(), row.parameters.size());
        for (std::size_t k = 0; k < row.parameters.size(); ++k) {
            const auto& p = row.parameters[k];
            // Builds the whole expected parameter and compares it as one value. The printed name
            // tells which parameter of the traced command differs.
            EXPECT_EQ(spec.parameters[k], AssistantParameter(p.name, p.kind, p.required, p.range)) << p.name;
        }
        // The lookup by id gives this very entry.
        EXPECT_EQ(&AssistantRegistry::spec(row.id), &spec);
    }
}

// The slots an entry declares beside its parameters must not contradict them: a command whose parameters
// hold tracks takes them said (speaker following pairs them with cameras instead), one with a "Von"/"Bis"
// pair takes its own range, and an exception or a range's tracks need the tracks or the range they refine.
TEST(AssistantRegistry, SlotsAgreeWithTheParameters) {
    // Counts the entries whose slots differ from the default, so that a command gaining or losing
    // its slots has to be confirmed in the total below.
    std::size_t declared = 0;
    for (const auto& spec : AssistantRegistry::commands()) {
        SCOPED_TRACE(std::string(rawValue(spec.id)));
        // Counts the parameters of the current entry that pass a test. It refers to the loop's
        // spec and is therefore meant for use within this round only.
        const auto count = [&](auto test) {
            return std::count_if(spec.parameters.begin(), spec.parameters.end(), test);
        };
        // Looks for the plural kind. renameTrack has a parameter of kind track, which counts as 0
        // here and so does not oblige it to accept tracks.
        const auto tracks = count([](const AssistantParameter& p) { return p.kind == PK::tracks; });
        // The two ends are recognised by name as well as kind, because other seconds parameters
        // such as "Zeit" or "Hold" are no range ends. In the table only selectRange has both
        // names.
        const auto ends = count([](const AssistantParameter& p) {
            return p.kind == PK::seconds && (p.name == "Von" || p.name == "Bis");
        });
        const AssistantSlots& accepts = spec.accepts;
        // Reads as "tracks parameter implies tracks slot", with speakerFollow exempt. The reverse
        // is not demanded: an entry may accept tracks without listing such a parameter.
        EXPECT_TRUE(tracks == 0 || accepts.tracks || spec.id == ID::speakerFollow);
        // This one holds in both directions: two ends demand the range form, and an entry with
        // fewer than two must not claim it.
        EXPECT_EQ(ends == 2, accepts.time == AssistantSlots::Time::range);
        // Together with the next check this forms a chain: clipsOnly needs except, and except
        // needs tracks, so clipsOnly without tracks fails as well.
        EXPECT_TRUE(!accepts.except || accepts.tracks);
        EXPECT_TRUE(!accepts.clipsOnly || accepts.except);
        EXPECT_TRUE(!accepts.rangeTracks || accepts.takesRange());
        declared += accepts == AssistantSlots{} ? 0 : 1;
    }
    // The number of entries with slots of their own; the other 25 keep the default. It is
    // unrelated to the 24 shortcut commands counted in other tests, so changing one count does not
    // call for changing the other.
    EXPECT_EQ(declared, 24u);
    // One reading serves both fade orders.
    EXPECT_EQ(AssistantRegistry::spec(ID::fades).accepts, AssistantRegistry::spec(ID::crossfades).accepts);
}

// Compares the order of the ids with the order of the entries. Only record stands at different
// places in the two, so it is pinned by index first and then left out of both lists.
TEST(AssistantRegistry, OrderOfIdsAndEntries) {
    const auto& ids = allAssistantCommandIDs();
    const auto& commands = AssistantRegistry::commands();
    // record is the 17th case but the 24th entry, right before the assistant's own commands.
    EXPECT_EQ(ids[16], ID::record);
    // Index 23 is the last of the shortcut commands and index 24 the first assistant command, so
    // these two lines fix the border between the groups.
    EXPECT_EQ(commands[23].id, ID::record);
    EXPECT_EQ(commands[24].id, ID::fades);
    // Both lists leave out record and keep the rest in sequence. Comparing the vectors therefore
    // demands the same order, not just the same members.
    std::vector<ID> entryOrder;
    for (const auto& spec : commands)
        if (spec.id != ID::record)
            entryOrder.push_back(spec.id);
    std::vector<ID> caseOrder;
    for (ID id : ids)
        if (id != ID::record)
            caseOrder.push_back(id);
    EXPECT_EQ(entryOrder, caseOrder);
    // The set drops duplicates: with one id listed twice among 49, it would hold 48. The
    // comparison above would not notice a duplicate present in both lists.
    std::set<ID> unique(ids.begin(), ids.end());
    EXPECT_EQ(unique.size(), 49u);
}

// Ties the first 24 entries to the shortcut commands by position, raw value, title and the mapping
// back.
TEST(AssistantRegistry, EditorCommandsAreTheShortcutsWithTheirTitles) {
    const auto& editor = AssistantRegistry::editorCommands();
    // Fixes the length before the loop, which uses the position in the editor list as an index
    // into commands().
    ASSERT_EQ(editor.size(), 24u);
    for (std::size_t i = 0; i < editor.size(); ++i) {
        const auto& spec = AssistantRegistry::commands()[i];
        SCOPED_TRACE(spec.title);
        // Two different enumerations have to share one string here, so renaming a raw value on one
        // side alone fails.
        EXPECT_EQ(rawValue(spec.id), rawValue(editor[i]));
        EXPECT_EQ(spec.title, title(editor[i]));
        EXPECT_EQ(shortcut(spec.id), editor[i]);
        EXPECT_TRUE(spec.parameters.empty());
    }
    // The loop above pairs by position; these two name both enumerators outright. deleteSelection
    // is worth naming because its raw value is "delete", unlike the enumerator.
    EXPECT_EQ(shortcut(ID::record), ShortcutCommand::record);
    EXPECT_EQ(shortcut(ID::deleteSelection), ShortcutCommand::deleteSelection);
    // The remaining 25 entries must give no shortcut at all, which covers the whole registry
    // together with the loop above.
    for (std::size_t i = 24; i < 49; ++i)
        EXPECT_EQ(shortcut(AssistantRegistry::commands()[i].id), std::nullopt);
}

// Each set lists the commands for which one flag is true. Comparing the flag with membership also
// requires false for a command that is not listed, so a new command with a flag has to be entered
// here.
TEST(AssistantRegistry, Flags) {
    const std::set<ID> timeTaking{ID::syncAudio,     ID::shortenPauses, ID::stripSilence,
                                  ID::removeFillers, ID::speakerFollow, ID::transcribe,
                                  ID::importAudio,   ID::exportAudio,   ID::normalize};
    // These four also stand in timeTaking: in this registry, a command with a preview is one that
    // takes time.
    const std::set<ID> previews{ID::shortenPauses, ID::stripSilence, ID::removeFillers, ID::speakerFollow};
    // Exactly the entries with the handoff effect in the table.
    const std::set<ID> last{ID::record, ID::openAudioSync, ID::openSpeakerFollow};
    // Exactly the entries with the history effect.
    const std::set<ID> alone{ID::undo, ID::redo};
    for (const auto& spec : AssistantRegistry::commands()) {
        SCOPED_TRACE(spec.title);
        EXPECT_EQ(spec.takesTime(), timeTaking.contains(spec.id));
        EXPECT_EQ(spec.hasPreview(), previews.contains(spec.id));
        EXPECT_EQ(spec.mustBeLast(), last.contains(spec.id));
        EXPECT_EQ(spec.standsAlone(), alone.contains(spec.id));
    }
    // Two near misses named outright: saveProject is the one file command and still allows steps
    // after it, and invertPhase needs clips like normalize but is not counted as slow.
    EXPECT_FALSE(AssistantRegistry::spec(ID::saveProject).mustBeLast());
    EXPECT_FALSE(AssistantRegistry::spec(ID::invertPhase).takesTime());
}

TEST(AssistantRegistry, RawValuesNeedsAndNames) {
    // Matching is exact: the prefix, the case and a trailing space all count. "seek" fails because
    // that command is only known as "assistant.seek".
    for (const char* raw : {"seek", "playStop", "", "assistant.SEEK", "assistant.", "Split", "split "})
        EXPECT_EQ(assistantCommandIDFromRawValue(raw), std::nullopt) << raw;
    EXPECT_EQ(assistantCommandIDFromRawValue("assistant.seek"), ID::seek);
    // The length argument keeps the zero byte, giving six characters. A comparison that stopped at
    // the terminator would see "split" and wrongly find the command.
    EXPECT_EQ(assistantCommandIDFromRawValue(std::string("split\0", 6)), std::nullopt);

    // Selection is 1 and clipboard is 8, so the union is 9.
    EXPECT_EQ((AssistantNeeds::selection | AssistantNeeds::clipboard).rawValue, 9);
    EXPECT_EQ(AssistantNeeds{}.rawValue, 0);
    EXPECT_TRUE(AssistantNeeds{}.isEmpty());
    // The order in this array is the bit order: the loop expects the element at index i to be 1
    // shifted by i, from selection at 1 to redoHistory at 512. A new need goes at the end.
    const AssistantNeeds all[] = {AssistantNeeds::selection,   AssistantNeeds::range,
                                  AssistantNeeds::target,      AssistantNeeds::clipboard,
                                  AssistantNeeds::clips,       AssistantNeeds::audio,
                                  AssistantNeeds::video,       AssistantNeeds::syncSources,
                                  AssistantNeeds::undoHistory, AssistantNeeds::redoHistory};
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_EQ(all[i].rawValue, std::int64_t{1} << i);
    EXPECT_TRUE((AssistantNeeds::audio | AssistantNeeds::video).contains(AssistantNeeds::video));
    // Audio and video together are 32 + 64 = 96; taking audio away leaves 64, video alone.
    EXPECT_EQ(((AssistantNeeds::audio | AssistantNeeds::video) - AssistantNeeds::audio),
              AssistantNeeds::video);

    EXPECT_EQ(wireName(AssistantEffect::handoff), "handoff");
    EXPECT_EQ(assistantEffectFromWireName("history"), AssistantEffect::history);
    // Wire names are case-sensitive, like the raw values above.
    EXPECT_EQ(assistantEffectFromWireName("History"), std::nullopt);
    EXPECT_EQ(wireName(AssistantParameter::Kind::sampleRate), "sampleRate");
    EXPECT_EQ(wireName(AssistantParameter::Kind::toggle), "toggle");

    // These limits also appear as numbers in the German messages the resolution tests expect, such
    // as "Maximal 28 Spuren je Session.", so a change here has to be carried over there.
    EXPECT_EQ(AssistantLimits::steps, 12);
    EXPECT_EQ(AssistantLimits::totalTracks, 28);
    EXPECT_EQ(AssistantLimits::defaultNormalizeDBFS, -1);
    EXPECT_EQ(AssistantLimits::interjectionSeconds.lower, 0.3);
    EXPECT_EQ(AssistantLimits::interjectionSeconds.upper, 5);
}

} // namespace
