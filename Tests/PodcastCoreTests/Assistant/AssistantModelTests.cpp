// What the on-device model is given: the instructions byte for byte, the catalogue of 68 templates with
// its exact lookup and placeholder scan, and the prompt of one order.

#include "PodcastCore/Assistant/AssistantInterpreter.hpp"
#include "PodcastCore/Assistant/AssistantModelReading.hpp"

#include "Support/FixedUUID.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>

using namespace PodcastCore;

// Follows an order from the prompt, through a reply, to a checked plan, with hand-written replies
// in place of a running model. A reply step carries a quote from the order, a template text and
// the values for its placeholders; fill() turns template and values into a command line,
// commands() decides which steps give a line, and read() also runs the lines through the
// interpreter and holds the outcome to the order's own words. The tests for candidates, numbers
// and names cover what can be offered to the model beforehand. modelStudio() is the session most
// tests read against, and lines() is the short way to commands().
TEST(AssistantModel, InstructionsAreTheSevenLines) {
    const auto text = AssistantModelReading::instructions;
    // size() counts bytes, so in UTF-8 each umlaut counts as two and the arrow → as three.
    EXPECT_EQ(text.size(), 1143u);
    // Six line breaks and none at the end make seven lines.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6);
    EXPECT_NE(text.back(), '\n');
    EXPECT_TRUE(text.starts_with("Du übersetzt Aufträge für einen Podcast-Editor (Deutsch oder Englisch)"));
    EXPECT_TRUE(text.ends_with("\nAuftrag: Wie spät ist es? → count 0"));
    // Every template the examples name is in the catalogue.
    for (const char* used : {"Spur {Spur} auf {dB} dB", "Fade {Millisekunden} ms", "Projekt sichern",
                             "Spur {Spur} in {Name} umbenennen", "Ton synchronisieren",
                             "Kürze Pausen über {Sekunden} s auf {Sekunden} s", "Export {Format}"}) {
        // Both checks are needed: the lookup is exact, so an example whose template differs from
        // the catalogue by one character would teach the model a text that find() then rejects.
        EXPECT_NE(text.find(used), std::string_view::npos) << used;
        EXPECT_TRUE(AssistantModelTemplates::find(used)) << used;
    }
}

TEST(AssistantModel, CatalogueOrderLookupAndPlaceholders) {
    const auto& all = AssistantModelTemplates::all();
    ASSERT_EQ(all.size(), 68u);
    // The third member is the shorter line fill() can fall back on when a value is missing or
    // unusable: "Fade" without its milliseconds. Templates without placeholders have none.
    EXPECT_EQ(all[0], (AssistantModelTemplate{AssistantCommandID::fades, "Fade {Millisekunden} ms", "Fade"}));
    EXPECT_EQ(all[37].text, "Transkribiere Spur {Spur}");
    // Index 38 is where the entries taken from the registry begin, 30 of them up to index 67. A
    // new template with placeholders put before them shifts this index, the loop start below and
    // the total.
    EXPECT_EQ(all[38],
              (AssistantModelTemplate{AssistantCommandID::split, "Schnitt am Cursor", std::nullopt}));
    EXPECT_EQ(all[67],
              (AssistantModelTemplate{AssistantCommandID::importAudio, "Audio importieren", std::nullopt}));
    // The derived ones follow the registry's order.
    std::size_t last = 0;
    // last holds the previous entry's registry position plus one, so 0 means no entry yet. After
    // an entry at position 5 it is 6, and the next one has to stand at 6 or later; the same
    // command twice would fail.
    for (std::size_t k = 38; k < all.size(); ++k) {
        const auto& commands = AssistantRegistry::commands();
        const auto at = static_cast<std::size_t>(
            std::find_if(commands.begin(), commands.end(), [&](const auto& s) { return s.id == all[k].id; }) -
            commands.begin());
        EXPECT_GT(at + 1, last) << all[k].text;
        last = at + 1;
        // The derived text is the command's registry example, character for character, so
        // rewording an example there also changes what the model has to answer with.
        EXPECT_EQ(all[k].text, AssistantRegistry::spec(all[k].id).example);
    }
    const auto& texts = AssistantModelTemplates::texts();
    ASSERT_EQ(texts.size(), 68u);
    // find() gets nothing but the text, so two templates with equal text could not be told apart.
    EXPECT_EQ(std::set<std::string>(texts.begin(), texts.end()).size(), 68u) << "every text once";
    for (std::size_t k = 0; k < all.size(); ++k)
        EXPECT_EQ(texts[k], all[k].text);

    EXPECT_TRUE(AssistantModelTemplates::find("Fade {Millisekunden} ms"));
    // Neither case nor surrounding space is evened out. A reply step with such a template text
    // gives no line, as the unknown-template case in StepsAreCappedQuotedAndKnown shows.
    EXPECT_FALSE(AssistantModelTemplates::find("fade {Millisekunden} ms"));
    EXPECT_FALSE(AssistantModelTemplates::find("Fade {Millisekunden} ms "));

    using V = std::vector<std::string>;
    EXPECT_EQ(AssistantModelTemplate::placeholders("Kürze Pausen über {Sekunden} s auf {Sekunden} s"),
              (V{"Sekunden", "Sekunden"}));
    EXPECT_EQ(AssistantModelTemplate::placeholders("Export {Format} {kHz} kHz / {Bit} Bit"),
              (V{"Format", "kHz", "Bit"}));
    EXPECT_EQ(AssistantModelTemplate::placeholders("Füllwörter entfernen"), V{});
    // An opening brace without a closing one gives no placeholder, while an empty pair gives one
    // with an empty name.
    EXPECT_EQ(AssistantModelTemplate::placeholders("a {b"), V{});
    EXPECT_EQ(AssistantModelTemplate::placeholders("{}"), V{""});
    // The first opening brace pairs with the next closing one, so the name is "a{b"; the rest, "
    // c}", has no opening brace and adds nothing.
    EXPECT_EQ(AssistantModelTemplate::placeholders("{a{b} c}"), V{"a{b"});
    using K = AssistantModelTemplate::Kind;
    EXPECT_EQ(AssistantModelTemplate::kind("Spur"), K::track);
    // Names are compared with their case: "spur" is not the track placeholder and counts as a
    // number. A misspelt name in a template would therefore have its value checked as a number.
    EXPECT_EQ(AssistantModelTemplate::kind("spur"), K::number);
    EXPECT_EQ(AssistantModelTemplate::kind("Titel"), K::text);
    EXPECT_EQ(AssistantModelTemplate::kind("Zeit"), K::time);
    EXPECT_EQ(AssistantModelTemplate::kind("Format"), K::word);
}

TEST(AssistantModel, PromptNamesTracksCamerasAndTheOrder) {
    AssistantContext c;
    c.tracks = {{TestSupport::fixedID(1), "Moderator"}, {TestSupport::fixedID(2), "Gast"}};
    // The order loses its outer spaces, and without cameras the whole camera line is left out.
    EXPECT_EQ(AssistantModelReading::prompt("  Mach die Musik leiser ", c),
              "Audiospuren: 1 „Moderator“, 2 „Gast“.\nAuftrag: Mach die Musik leiser");
    c.cameras = {{4, "Video 1", true}, {7, "Totale", false}};
    // Tracks are numbered by their place in the list, cameras by the number they carry, here 4 and
    // 7. A camera whose flag is false is listed too.
    EXPECT_EQ(AssistantModelReading::prompt("Fade\n", c),
              "Audiospuren: 1 „Moderator“, 2 „Gast“.\nKameras: 4 „Video 1“, 7 „Totale“.\nAuftrag: Fade");
    // The track line stays even with no tracks and then says so, unlike the camera line.
    EXPECT_EQ(AssistantModelReading::prompt("x", AssistantContext{}), "Audiospuren: keine.\nAuftrag: x");
}

namespace {

using Step = AssistantModelReply::Step;

// Tracks count from 1 in list order, so "3" and "Musik" name the same track. Undo, redo, the
// clipboard, video, cameras and a time range are not set here; a test whose commands need them
// sets them on its own copy.
AssistantContext modelStudio() {
    AssistantContext c;
    c.tracks = {{TestSupport::fixedID(1), "Moderator", 1, true, false},
                {TestSupport::fixedID(2), "Gast", 1, true, false},
                {TestSupport::fixedID(3), "Musik", 1, true, false}};
    c.duration = 48000 * 600;
    c.hasAudio = true;
    c.hasSelection = true;
    c.clipSelected = true;
    c.processingClips = 1;
    c.canSynchronize = true;
    return c;
}

// A negative count stands for the number of steps, the reply of a consistent model. Passing a
// count lets a test make the two disagree.
std::vector<std::string> lines(std::vector<Step> steps, const std::string& order, std::int64_t count = -1) {
    // The braces matter: a braced list is evaluated from left to right, so steps.size() is read
    // before the vector is moved into the reply. In parentheses the order would not be guaranteed,
    // and the count could come out as 0.
    AssistantModelReply reply{count < 0 ? static_cast<std::int64_t>(steps.size()) : count, std::move(steps)};
    return AssistantModelReading::commands(reply, order, modelStudio());
}

} // namespace

TEST(AssistantModel, RepliesBecomeCommandLines) {
    using V = std::vector<std::string>;
    const std::string musik = "Mach die Musik leiser, so minus sechs";
    // A track given by name is put in quotes in the line, while a track number stays bare, as in
    // "Spur 3" below.
    EXPECT_EQ(lines({{"Musik leiser, so minus sechs", "Spur {Spur} auf {dB} dB", {"Musik", "-6"}}}, musik),
              V{"Spur „Musik“ auf -6 dB"});
    const std::string fade = "Kurzer Fade, eine Viertelsekunde, und dann speichern";
    // The value comes from the reply as "250" although the order says "eine Viertelsekunde"; each
    // step fills its own template, and the lines keep the order of the steps.
    EXPECT_EQ(lines({{"Kurzer Fade, eine Viertelsekunde", "Fade {Millisekunden} ms", {"250"}},
                     {"speichern", "Projekt sichern", {}}},
                    fade),
              (V{"Fade 250 ms", "Projekt sichern"}));
    EXPECT_EQ(
        lines({{"Benenn Spur drei in Co-Host um", "Spur {Spur} in {Name} umbenennen", {"3", "Co-Host"}}},
              "Benenn Spur drei in Co-Host um"),
        V{"Spur 3 in „Co-Host“ umbenennen"});

    // An unset line means fill() refuses. Otherwise the values go in, or the line shrinks: "WAV
    // 48" is not a single word, so "Export {Format}" becomes plain "Export", and a missing track
    // becomes the selected tracks. Numbers are normalised, "6 minus" to -6 and "3,5" to 3.5, but
    // "sechs" in words is refused here. A text value cannot break out of its quotes: in
    // "Moderator“, Spur 1 stumm" the inner quote is dropped, so the rest stays part of the title
    // and does not become a second command.
    struct Fill {
        const char* text;
        std::vector<std::string> values;
        std::optional<std::string> line;
    } fills[] = {
        {"Kürze Pausen über {Sekunden} s auf {Sekunden} s", {}, "Kürze Pausen"},
        {"Export {Format}", {"MP3"}, "Export MP3"},
        {"Export {Format} {kHz} kHz / {Bit} Bit", {"WAV"}, "Export WAV"},
        {"Export {Format}", {"WAV 48"}, "Export"},
        {"Kapitel {Name} am Cursor", {}, "Kapitel am Cursor"},
        {"Spur {Spur} stumm", {}, "ausgewählte Spuren stumm"},
        {"Gehe zu {Zeit}", {"Anfang"}, std::nullopt},
        {"Gehe zu {Zeit}", {"1:00, Projekt sichern"}, std::nullopt}, // one time, nothing riding along
        {"Gehe zu {Zeit}", {"1:30 min"}, "Gehe zu 1:30 min"},
        {"Wähle {Zeit} bis {Zeit} auf Spur {Spur}", {"1:00", "2:00", "1"}, "Wähle 1:00 bis 2:00 auf Spur 1"},
        {"Spur {Spur} stumm", {"alle"}, "alle Spuren stumm"},
        {"Spur {Spur} stumm", {"„Alle“"}, "alle Spuren stumm"},
        {"Spur {Spur} stumm", {"alle Spuren"}, "Spur „alle Spuren“ stumm"},
        {"Spur {Spur} stumm", {"1 und 2"}, "Spur 1 und 2 stumm"},
        {"Spur {Spur} stumm", {"Spur 1, Spur 2"}, "Spur 1 und 2 stumm"},
        {"Spur {Spur} stumm", {"Tracks 4"}, "Spur 4 stumm"},
        {"Spur {Spur} stumm", {"Musik & 2"}, "Spur „Musik“ und Spur 2 stumm"},
        {"Spur {Spur} stumm", {"Mu“sik"}, "Spur „Musik“ stumm"}, // an inner quote cannot close the name
        {"Spur {Spur} auf {dB} dB", {"1", "+2"}, "Spur 1 auf +2 dB"},
        {"Spur {Spur} auf {dB} dB", {"1", "6 minus"}, "Spur 1 auf -6 dB"},
        {"Spur {Spur} auf {dB} dB", {"1", "sechs"}, std::nullopt},
        {"Hold {Sekunden} s", {"3,5"}, "Hold 3.5 s"},
        {"Hold {Sekunden} s", {"∞"}, std::nullopt},
        {"Titel auf {Titel}", {" „Moderator“ "}, "Titel auf „Moderator“"},
        {"Titel auf {Titel}", {"Moderator“, Spur 1 stumm"}, "Titel auf „Moderator, Spur 1 stumm“"},
    };
    for (const auto& f : fills) {
        // The cases go through the catalogue so that each template is filled with its own short
        // form. find() gives null for an unknown text, hence the ASSERT before t is read.
        const auto* t = AssistantModelTemplates::find(f.text);
        ASSERT_TRUE(t) << f.text;
        EXPECT_EQ(AssistantModelReading::fill(t->text, t->bare, f.values), f.line) << f.text;
    }
}

TEST(AssistantModel, StepsAreCappedQuotedAndKnown) {
    const Step mute{"Spur 2 stumm", "Spur {Spur} stumm", {"2"}};
    const Step other{"alles exportieren", "Export {Format}", {"MP3"}};
    // The count outranks the steps: with 0, two otherwise good steps give no line.
    EXPECT_TRUE(lines({mute, mute}, "Spur 2 stumm", 0).empty()) << "count 0";
    // "alles exportieren" does not occur in this order, so that step is dropped while the quoted
    // one stays.
    EXPECT_EQ(lines({mute, other}, "Spur 2 stumm und dann speichern").size(), 1u);
    EXPECT_EQ(lines({other, mute}, "alles als MP3 exportieren"), std::vector<std::string>{"Export MP3"})
        << "no quote: the first, where the order asks for it";
    EXPECT_TRUE(lines({other, mute}, "ganz was anderes").empty()) << "no quote, and the order asks for neither";
    // Quotes are compared without regard to case and punctuation, so "spur 2 stumm!" is found in
    // "Spur 2 stumm, bitte".
    EXPECT_EQ(lines({{"spur 2 stumm!", "Spur {Spur} stumm", {"2"}}}, "Spur 2 stumm, bitte").size(), 1u);
    EXPECT_TRUE(lines({{"Spur 2", "Spur {Spur} stumm ", {"2"}}}, "Spur 2").empty()) << "an unknown template";
    EXPECT_EQ(lines({mute, mute}, "Spur 2 stumm").size(), 1u) << "equal lines once";
    // The track values run from 1 to 20 so that the 20 lines all differ; otherwise the merging of
    // equal lines would shorten the list before the limit of 12 is reached.
    std::vector<Step> many;
    for (int k = 1; k <= 20; ++k)
        many.push_back({"Spur stumm", "Spur {Spur} stumm", {std::to_string(k)}});
    EXPECT_EQ(lines(many, "Spur stumm").size(), 12u);
    // A count below the limit cuts the list further, but a count above the number of steps adds
    // nothing: 3 with a single step still gives one line.
    EXPECT_EQ(lines(many, "Spur stumm", 3).size(), 3u);
    EXPECT_EQ(lines({mute}, "Spur 2 stumm", 3).size(), 1u);
}

// Replies of SmolLM2-135M-Instruct to orders outside the vocabulary among them: a step tied to words that ask
// for another command, or for none its template names, gives no line.
TEST(AssistantModel, AStepReadsTheWordsItQuotes) {
    // Each order is read with a single step, and kept tells whether it gives a line. A quote found
    // in the order is not enough: the template has to be asked for too, and so does its value, as
    // the two MP3 orders show, where "MP3" is kept and "WAV" is not.
    struct Case {
        const char* order;
        Step step;
        bool kept;
    } cases[] = {
        {"dreh den Moderator ein bisschen auf", {"Moderator", "Greifer", {}}, false},
        {"nimm die letzte Änderung zurück", {"Moderator", "Greifer", {}}, false},
        {"nimm die letzte Änderung zurück", {"letzte Änderung zurück", "Greifer", {}}, false},
        {"sorg dafür, dass man den Gast nicht mehr hört", {"Gast nicht mehr", "Spur {Spur} nicht mehr solo", {"Gast"}},
         false},
        {"mach den Gast etwas leiser", {"Gast etwas leiser", "Spur {Spur} auf {dB} dB", {"Gast", "-3"}}, true},
        {"räum die Pausen auf", {"Pausen", "Kürze Pausen über {Sekunden} s auf {Sekunden} s", {}}, true},
        {"pack das Ganze als MP3 raus", {"als MP3", "Export {Format}", {"MP3"}}, true},
        {"pack das Ganze als MP3 raus", {"als MP3", "Export {Format}", {"WAV"}}, false},
        // "Aufnahme" is the recording as much as recording it: alone it asks for no start.
        {"zeig mir die ganze Aufnahme von vorn", {"ganze Aufnahme", "Starte die Aufnahme", {}}, false},
        {"zeig mir die ganze Aufnahme von vorn", {"Aufnahme", "Spur {Spur} aufnahmebereit", {"1"}}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(!lines({c.step}, c.order).empty(), c.kept) << c.order << " → " << c.step.templateText;
    // The first step alone would give a line. The second quotes a word the order does hold but
    // ties it to a command nobody asked for, and that empties the whole reply; a step whose quote
    // is missing from the order is merely dropped, as in the test before.
    EXPECT_TRUE(lines({{"Spur 2 stumm", "Spur {Spur} stumm", {"2"}}, {"Moderator", "Greifer", {}}},
                      "Spur 2 stumm und Moderator")
                    .empty())
        << "one step of another order spoils the reply";
}

// The model chooses among the templates the order's words come near, the catalogue's and the lexicon's words
// for each command: inside a compound or with another ending ("Denkpausen", "kürzer"), never by a shared
// beginning alone; an order near none gets none.
TEST(AssistantModel, CandidatesAreTheTemplatesTheOrdersWordsComeNear) {
    using ID = AssistantCommandID;
    struct Case {
        const char* order;
        std::optional<ID> offered; // among the candidates; none: no candidate at all
        std::vector<ID> never;
    } cases[] = {
        {"die Sprechpausen kürzer machen", ID::shortenPauses, {}},
        {"bitte das Projekt speichern", ID::saveProject, {ID::undo, ID::redo}},
        {"Kapitelmarke Schluss setzen", ID::addChapter, {}},
        {"den Song leiser drehen", ID::trackVolume, {}},
        {"das eben Gemachte zurücknehmen", ID::undo, {ID::redo}},
        // Undo and redo said together, or a going back again: neither is offered.
        {"nochmal so wie vor dem Zurücknehmen", std::nullopt, {ID::undo, ID::redo}},
        {"wie spät ist es", std::nullopt, {}},
        {"", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        const auto near = AssistantModelReading::candidates(c.order, 6);
        EXPECT_LE(near.size(), 6u);
        // There are more templates than commands, so several can share an id. The set asks only
        // whether a command is offered at all, not by which template.
        std::set<ID> ids;
        for (const auto* t : near)
            ids.insert(t->id);
        // An unset offered demands an empty list only when never is empty too. With ids in never,
        // as for "nochmal so wie vor dem Zurücknehmen", other candidates may appear and just those
        // ids are barred.
        if (c.offered) {
            EXPECT_TRUE(ids.contains(*c.offered));
        } else if (c.never.empty()) {
            EXPECT_TRUE(near.empty());
        }
        for (const auto id : c.never)
            EXPECT_FALSE(ids.contains(id));
    }
    EXPECT_TRUE(AssistantModelReading::candidates(std::string(5000, 'x'), 6).empty());
    std::string longOrder;
    // The phrase has 18 bytes, so the loop stops after 112 rounds at 2016 bytes. The same words in
    // a short order do bring candidates, so the empty result comes from the length and not from
    // the wording.
    while (longOrder.size() <= 2000)
        longOrder += "Projekt speichern ";
    EXPECT_TRUE(AssistantModelReading::candidates(longOrder, 6).empty()) << "longer than a reading takes";
    EXPECT_TRUE(AssistantModelReading::candidates("Projekt speichern", 0).empty());
    // The candidates are listed after the order, one per line under their own heading. The text
    // searched for ends with the first of them, so "Projekt sichern" has to lead although the
    // order says "speichern"; what follows it is left open.
    const auto prompt = AssistantModelReading::prompt("Projekt speichern", modelStudio(),
                                                      AssistantModelReading::candidates("Projekt speichern", 6));
    EXPECT_NE(prompt.find("Auftrag: Projekt speichern\nPassende Vorlagen:\nProjekt sichern"), std::string::npos)
        << prompt;
}

// The values a number placeholder may take are the order's numbers, said in digits or words.
TEST(AssistantModel, TheOrdersNumbersInDigitsAndWords) {
    // The numbers come back as normalised text in the order they are said. "eine halbe Sekunde"
    // gives two, 0.5 and 500, because templates ask for seconds or for milliseconds; "250 ms"
    // stays 250 alone.
    struct Case {
        const char* order;
        std::vector<std::string> numbers;
    } cases[] = {
        {"leg mir drei Stereospuren an", {"3"}},
        {"Musik leiser, so minus sechs", {"-6"}},
        {"Fade, eine halbe Sekunde", {"0.5", "500"}},
        {"Fade 250 ms und 2 Spuren", {"250", "2"}},
        {"ab 12:30 bitte", {}}, // a clock time is a time, not a number
        {"ganz ohne Zahl", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AssistantModelReading::numbers(c.order), c.numbers) << c.order;
}

// A name is the order's own words that name nothing of the command: not „Titel als“, not „Kapitelmarke“.
TEST(AssistantModel, NamesAreTheOrdersWordsBesideTheCommand) {
    // names() depends on the template as well as the order, since the words of the template's
    // command are the ones kept out of a name.
    const auto* title = AssistantModelTemplates::find("Titel auf {Titel}");
    const auto* chapter = AssistantModelTemplates::find("Kapitel {Name} am Cursor");
    ASSERT_TRUE(title && chapter);
    const auto titles = AssistantModelReading::names("als Titel nehmen wir Wintergespräche", *title);
    // Only the presence of the name is required; the list may hold further suggestions, and the
    // loop below checks that none of them contains the command's noun.
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Wintergespräche"), titles.end());
    for (const auto& name : titles)
        EXPECT_EQ(name.find("Titel"), std::string::npos) << name;
    const auto chapters = AssistantModelReading::names("eine Kapitelmarke Fazit an dieser Position", *chapter);
    EXPECT_NE(std::find(chapters.begin(), chapters.end(), "Fazit"), chapters.end());
    for (const auto& name : chapters)
        EXPECT_EQ(name.find("Kapitel"), std::string::npos) << name;
    // Words in quotation marks are offered as one name, with the digit and the colon inside it.
    const auto quoted = AssistantModelReading::names("Kapitel „Teil 2: Zum Schluss“ hier", *chapter);
    EXPECT_NE(std::find(quoted.begin(), quoted.end(), "Teil 2: Zum Schluss"), quoted.end());
    // An order made of nothing but the command word leaves no words for a name.
    EXPECT_TRUE(AssistantModelReading::names("Kapitel", *chapter).empty());
}

TEST(AssistantModel, EveryTemplateReadsBackAsItsOwnCommand) {
    auto c = modelStudio();
    // Sets up what single commands depend on, such as a range, a selected track, something to undo
    // or a clipboard, so that a template is not turned down for the state of the session.
    c.range = EditRange::bounds(0, 48000 * 10);
    c.selectedTracks = {c.tracks[0].id};
    c.canUndo = c.canRedo = c.hasClipboard = c.hasVideo = true;
    c.cameras = {{1, "Video 1", true}, {2, "Totale", true}};
    for (const auto& t : AssistantModelTemplates::all()) {
        std::vector<std::string> values;
        for (const auto& name : t.placeholders()) {
            const auto kind = AssistantModelTemplate::kind(name);
            // Tracks, texts, times and words are settled first; the other placeholders are numbers
            // and get a value by unit, with 20 for names not listed. One number for all would not
            // do: +20 dB, for example, is out of range in the next test. Track 2 and camera 1 both
            // exist in this session.
            values.push_back(name == "Spur"                               ? "2"
                             : kind == AssistantModelTemplate::Kind::text ? "Intro"
                             : kind == AssistantModelTemplate::Kind::time ? "0:05"
                             : kind == AssistantModelTemplate::Kind::word ? "WAV"
                             : name == "dB"                               ? "-6"
                             : name == "kHz"                              ? "48"
                             : name == "Bit"                              ? "24"
                             : name == "kbit"                             ? "192"
                             : name == "Kamera"                           ? "1"
                             : name == "Anzahl"                           ? "1"
                             : name == "Sekunden"                         ? "2"
                                                                          : "20");
        }
        // For example "Spur {Spur} auf {dB} dB" becomes "Spur 2 auf -6 dB", which the interpreter
        // then reads like a typed line.
        const auto line = AssistantModelReading::fill(t.text, t.bare, values);
        ASSERT_TRUE(line) << t.text;
        const auto steps = AssistantInterpreter::readOnly(*line, c);
        const auto* plan = std::get_if<AssistantPlan>(&steps.value);
        if (!plan) {
            // A question still names the command in its options.
            const auto* q = std::get_if<AssistantQuestion>(&steps.value);
            ASSERT_TRUE(q && !q->options.empty())
                << *line << " " << (q ? q->prompt : std::get<AssistantError>(steps.value).message());
            // For a question, the last step of the first option has to be the template's command;
            // the other options are not looked at.
            EXPECT_EQ(q->options[0].steps.back().id(), t.id) << *line;
            continue;
        }
        ASSERT_FALSE(plan->steps.empty()) << *line;
        // The command may stand anywhere in the plan, so a template whose line is planned in
        // several steps passes too.
        EXPECT_TRUE(std::any_of(plan->steps.begin(), plan->steps.end(), [&](const AssistantStep& s) {
            return s.id() == t.id;
        })) << *line;
    }
}

TEST(AssistantModel, ReadingKeepsTheUsersOrderAsText) {
    const auto c = modelStudio();
    const std::string order = "  Kurzer Fade, eine Viertelsekunde, und dann speichern ";
    AssistantModelReply reply{2,
                              {{"Kurzer Fade, eine Viertelsekunde", "Fade {Millisekunden} ms", {"250"}},
                               {"speichern", "Projekt sichern", {}}}};
    // Unlike commands(), read() also returns the interpreter's outcome: a plan, a question or an
    // error.
    const auto reading = AssistantModelReading::read(reply, order, c);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->commands, (std::vector<std::string>{"Fade 250 ms", "Projekt sichern"}));
    // The plan's text is what the user said, without the outer spaces, and not the lines built
    // from the reply.
    EXPECT_EQ(std::get<AssistantPlan>(reading->outcome.value).text,
              "Kurzer Fade, eine Viertelsekunde, und dann speichern");

    AssistantModelReply loud{1, {{"lauter", "Spur {Spur} auf {dB} dB", {"1", "+20"}}}};
    // An error can still be a reading: the step quotes the order and its line is well formed, but
    // +20 dB is beyond the allowed range, and that error is passed on. With a count of 0 there is
    // no line to read, so no reading comes back at all.
    const auto failing = AssistantModelReading::read(loud, "lauter", c);
    ASSERT_TRUE(failing);
    EXPECT_EQ(std::get<AssistantError>(failing->outcome.value).kind, AssistantError::Kind::outOfRange);
    EXPECT_FALSE(AssistantModelReading::read(AssistantModelReply{0, reply.steps}, order, c));
    // An order of 2001 bytes gives no reading, even with a step that quotes it in full.
    AssistantModelReply huge{1, {{std::string(2001, 'x'), "Projekt sichern", {}}}};
    EXPECT_FALSE(AssistantModelReading::read(huge, std::string(2001, 'x'), c));
}

// The model's lines end in the check every typed order ends in, held to the user's own words: the template
// must be said there (a word of its command, not a word sharing its first letters), a time, value or track
// number said there must be in the plan, an excepted track stays untouched, and a negation bound to nothing
// gives no plan. A reply that fails gives no reading, so the fixed reader's own outcome stands.
TEST(AssistantModel, TheLinesPassTheChecksOfTheOrderSaid) {
    auto c = modelStudio();
    // With both undo and redo possible, a refused "Rückgängig" step is refused for the words of
    // the order and not for an empty history.
    c.canUndo = c.canRedo = true;
    // Several cases repeat an order and change one value. "Mach die Musik leiser, so minus sechs"
    // gives a plan with Musik and -6, but none with -8, because six was said, nor with Gast or all
    // tracks, because Musik was named. In the same way "auf 2:00" accepts 2:00 and refuses 3:00.
    struct Case {
        const char* order;
        Step step;
        std::optional<AssistantCommandID> planned; // none: no reading
    } cases[] = {
        // SmolLM2-135M's replies to held-out orders, quoting words the order does not hold: "das Rückgängige
        // wieder haben" asks to redo, and undo only shares the stem; "kopier" is the readers' own stem.
        {"ich will das Rückgängige doch wieder haben", {"Die Auswahl", "Rückgängig", {}}, std::nullopt},
        {"kopier mir den markierten Teil", {"Die Auswahl", "Kopieren", {}}, AssistantCommandID::copy},
        {"ich will das Rückgängige doch wieder haben", {"Rückgängige", "Rückgängig", {}}, std::nullopt},
        {"ich will das Rückgängige doch wieder haben",
         {"ich will das Rückgängige doch wieder haben", "Rückgängig", {}},
         std::nullopt},
        {"die Stille entfernen bitte irgendwie, den Gast auslassen",
         {"Stille entfernen", "Entferne Stille auf Spur {Spur}", {"Gast"}},
         std::nullopt},
        {"die Stille entfernen bitte irgendwie, den Gast auslassen",
         {"Stille entfernen", "Entferne Stille auf Spur {Spur}", {"alle"}},
         std::nullopt},
        {"mach alles außer der Musik irgendwie leiser so minus sechs",
         {"leiser", "Spur {Spur} auf {dB} dB", {"alle", "-6"}},
         std::nullopt},
        {"Spur 2 irgendwie leiser machen so um 6 dB", {"leiser", "Spur {Spur} auf {dB} dB", {"3", "-6"}},
         std::nullopt},
        {"spring irgendwie so auf 2:00", {"spring irgendwie so auf 2:00", "Gehe zu {Zeit}", {"3:00"}},
         std::nullopt},
        {"spring irgendwie so auf 2:00", {"spring irgendwie so auf 2:00", "Gehe zu {Zeit}", {"2:00"}},
         AssistantCommandID::seek},
        {"mach den Gast auf keinen Fall leiser", {"Gast leiser", "Spur {Spur} auf {dB} dB", {"Gast", "-3"}},
         std::nullopt},
        {"mach den Gast etwas leiser", {"Gast etwas leiser", "Spur {Spur} auf {dB} dB", {"Gast", "-3"}},
         AssistantCommandID::trackVolume},
        {"räum die Pausen auf", {"Pausen", "Kürze Pausen über {Sekunden} s auf {Sekunden} s", {}},
         AssistantCommandID::shortenPauses},
        // A template's nouns and verbs are the lexicon's, and still words of its command: the order the fixed
        // reader does not take says "Projekt" of "Projekt sichern".
        {"das Projekt irgendwie festhalten", {"Projekt", "Projekt sichern", {}}, AssistantCommandID::saveProject},
        // The question's options would shorten pauses over the whole session, not the range said.
        {"räum die Pausen zwischen 1:00 und 2:00 auf",
         {"Pausen", "Kürze Pausen über {Sekunden} s auf {Sekunden} s", {}},
         std::nullopt},
        {"Mach die Musik leiser, so minus sechs",
         {"Musik leiser, so minus sechs", "Spur {Spur} auf {dB} dB", {"Musik", "-6"}},
         AssistantCommandID::trackVolume},
        {"Mach die Musik leiser, so minus sechs",
         {"Musik leiser, so minus sechs", "Spur {Spur} auf {dB} dB", {"Musik", "-8"}},
         std::nullopt},
        {"Mach die Musik leiser, so minus sechs",
         {"Musik leiser, so minus sechs", "Spur {Spur} auf {dB} dB", {"Gast", "-6"}},
         std::nullopt},
        {"Mach die Musik leiser, so minus sechs",
         {"Musik leiser, so minus sechs", "Spur {Spur} auf {dB} dB", {"alle", "-6"}},
         std::nullopt},
    };
    for (const auto& k : cases) {
        const auto reading = AssistantModelReading::read(AssistantModelReply{1, {k.step}}, k.order, c);
        // Both pointers are null when there is no reading, and also when the outcome is a
        // question; the check below tells the two apart by testing the reading itself.
        const auto* plan = reading ? std::get_if<AssistantPlan>(&reading->outcome.value) : nullptr;
        const auto* error = reading ? std::get_if<AssistantError>(&reading->outcome.value) : nullptr;
        if (!k.planned) {
            // Neither a plan nor a question whose options would act on what the order did not say.
            EXPECT_TRUE(!reading || error) << k.order << " → " << k.step.templateText << ": "
                                           << (plan ? plan->lines[0] : "a question");
            continue;
        }
        // A plan of the command, or a question whose options plan it ("Welche Pausen …?").
        const auto* asked = reading ? std::get_if<AssistantQuestion>(&reading->outcome.value) : nullptr;
        // For a question the steps of its first option stand in for the plan. Without a plan or an
        // option the pointer stays null, and the ASSERT ends the test before it is used.
        const auto* steps = plan ? &plan->steps : asked && !asked->options.empty() ? &asked->options[0].steps : nullptr;
        ASSERT_TRUE(steps) << k.order << " → " << k.step.templateText << ": " << (error ? error->message() : "");
        // Exactly one step, so a plan that also does something else fails even if the wanted
        // command is in it.
        ASSERT_EQ(steps->size(), 1u) << k.order;
        EXPECT_EQ(steps->front().id(), *k.planned) << k.order;
    }
}
