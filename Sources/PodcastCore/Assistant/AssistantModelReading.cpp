// The on-device model's side of a free-form order: instructions, prompt and the template catalogue, and
// the reading of the model's reply into command lines that the rule-based reader reads like a typed order.

#include "PodcastCore/Assistant/AssistantModelReading.hpp"
#include "PodcastCore/Assistant/AssistantInterpreterReading.hpp"

#include "Base/Unicode.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <set>
#include <unordered_map>

namespace PodcastCore {

// Names come in the order of the text and repeats are kept: "{Anzahl} Monospuren und {Anzahl}
// Stereospuren anlegen" gives "Anzahl" twice, and fill() pairs them with the model's values by
// position. An opening brace without a closing one ends the search.
std::vector<std::string> AssistantModelTemplate::placeholders(std::string_view text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (true) {
        const auto open = text.find('{', at);
        if (open == std::string_view::npos)
            break;
        const auto close = text.find('}', open + 1);
        if (close == std::string_view::npos)
            break;
        out.emplace_back(text.substr(open + 1, close - open - 1));
        at = close + 1;
    }
    return out;
}

// Decides how format() checks a value. An unlisted name counts as a number, which fits {dB},
// {Anzahl} or {Kamera}; a new placeholder that holds anything else needs a line here.
AssistantModelTemplate::Kind AssistantModelTemplate::kind(std::string_view name) {
    if (name == "Spur")
        return Kind::track;
    if (name == "Name" || name == "Titel")
        return Kind::text;
    if (name == "Zeit")
        return Kind::time;
    if (name == "Format")
        return Kind::word;
    return Kind::number;
}

namespace AssistantModelTemplates {

// The catalogue does not change once it is built, so pointers to its entries stay valid and an
// entry's position can serve as index into templateWords(). Its order also decides between
// templates with equal scores in candidates().
const std::vector<AssistantModelTemplate>& all() {
    static const std::vector<AssistantModelTemplate> table = [] {
        using ID = AssistantCommandID;
        // The third field is the form fill() falls back to when a value is missing or does not
        // fit: "Fade" for "Fade {Millisekunden} ms". It can hold a placeholder itself. With
        // std::nullopt such a step gives no line. A missing {Spur} is no such case, as
        // trackPhrase() has a phrase for it.
        std::vector<AssistantModelTemplate> out = {
            {ID::fades, "Fade {Millisekunden} ms", "Fade"},
            {ID::crossfades, "Crossfade {Millisekunden} ms", "Crossfade"},
            {ID::addTracks, "{Anzahl} Monospuren anlegen", std::nullopt},
            {ID::addTracks, "{Anzahl} Stereospuren anlegen", std::nullopt},
            {ID::addTracks, "{Anzahl} Monospuren und {Anzahl} Stereospuren anlegen", std::nullopt},
            {ID::renameTrack, "Spur {Spur} in {Name} umbenennen", std::nullopt},
            {ID::trackMute, "Spur {Spur} stumm", std::nullopt},
            {ID::trackMute, "Spur {Spur} nicht mehr stumm", std::nullopt},
            {ID::trackSolo, "Spur {Spur} solo", std::nullopt},
            {ID::trackSolo, "Spur {Spur} nicht mehr solo", std::nullopt},
            {ID::trackArm, "Spur {Spur} aufnahmebereit", std::nullopt},
            {ID::trackArm, "Spur {Spur} nicht mehr aufnahmebereit", std::nullopt},
            {ID::trackVolume, "Spur {Spur} auf {dB} dB", std::nullopt},
            {ID::seek, "Gehe zu {Zeit}", std::nullopt},
            {ID::selectRange, "Wähle {Zeit} bis {Zeit} auf Spur {Spur}", std::nullopt},
            {ID::setTitle, "Titel auf {Titel}", std::nullopt},
            {ID::addChapter, "Kapitel {Name} am Cursor", "Kapitel am Cursor"},
            {ID::normalize, "Auswahl auf {dB} dB normalisieren", "Auswahl normalisieren"},
            {ID::exportAudio, "Export {Format}", "Export"},
            {ID::exportAudio, "Export {Format} {kHz} kHz / {Bit} Bit", "Export {Format}"},
            {ID::exportAudio, "Export {Format} {kbit} kbit/s", "Export {Format}"},
            {ID::shortenPauses, "Kürze Pausen über {Sekunden} s auf {Sekunden} s", "Kürze Pausen"},
            {ID::stripSilence, "Entferne Stille unter {dB} dB", "Stille entfernen"},
            {ID::stripSilence, "Entferne Stille über {Sekunden} s", "Stille entfernen"},
            {ID::stripSilence, "Entferne Stille auf Spur {Spur}", "Stille entfernen"},
            {ID::stripSilence, "Entferne Stille, Vorlauf {Millisekunden} ms, Nachlauf {Millisekunden} ms",
             "Stille entfernen"},
            {ID::removeFillers, "Füllwörter entfernen", std::nullopt},
            {ID::removeFillers, "Entferne Füllwörter auf Spur {Spur}", "Füllwörter entfernen"},
            {ID::removeFillers, "Füllwörter entfernen mit Crossfade {Millisekunden} ms",
             "Füllwörter entfernen"},
            {ID::removeFillers, "Füllwörter entfernen ohne Zusammenrücken", std::nullopt},
            {ID::speakerFollow, "Video folgt Audio", std::nullopt},
            {ID::speakerFollow, "Spur {Spur} auf Kamera {Kamera}", std::nullopt},
            {ID::speakerFollow, "Totale Kamera {Kamera}", std::nullopt},
            {ID::speakerFollow, "Hold {Sekunden} s", std::nullopt},
            {ID::speakerFollow, "Totale bei Stille über {Sekunden} s", std::nullopt},
            {ID::speakerFollow, "Totale bei Doppelsprechen", std::nullopt},
            {ID::speakerFollow, "Zwischenrufe unter {Sekunden} s ignorieren", std::nullopt},
            {ID::transcribe, "Transkribiere Spur {Spur}", std::nullopt},
        };
        // The ids written above are collected first: testing against `out` inside the loop would
        // let an added entry hide a later one with the same id. A command without a template here
        // gets its registry example as one.
        std::vector<ID> fixed;
        for (const auto& t : out)
            fixed.push_back(t.id);
        for (const auto& spec : AssistantRegistry::commands())
            if (std::find(fixed.begin(), fixed.end(), spec.id) == fixed.end())
                out.push_back({spec.id, spec.example, std::nullopt});
        return out;
    }();
    return table;
}

const std::vector<std::string>& texts() {
    static const std::vector<std::string> list = [] {
        std::vector<std::string> out;
        for (const auto& t : all())
            out.push_back(t.text);
        return out;
    }();
    return list;
}

// Matches the text letter for letter. A template that the model has reworded gives a null pointer,
// and commands() passes over that step. If two entries share a text, the first is found.
const AssistantModelTemplate* find(std::string_view text) {
    static const auto index = [] {
        std::unordered_map<std::string, const AssistantModelTemplate*> map;
        for (const auto& t : all())
            map.emplace(t.text, &t);
        return map;
    }();
    const auto it = index.find(std::string(text));
    return it == index.end() ? nullptr : it->second;
}

} // namespace AssistantModelTemplates

namespace AssistantModelReading {

// The examples also teach the shape of a reply: the count, then for each step the quote, the
// template and its values. Template texts in them have to match all() exactly, since commands()
// skips a step whose template find() does not know. The empty brackets behind the pause template
// lead to its bare form, "Kürze Pausen".
const std::string_view instructions =
    "Du übersetzt Aufträge für einen Podcast-Editor (Deutsch oder Englisch) in Befehlsvorlagen. Jede "
    "Tätigkeit wird genau ein Schritt; nichts dazu erfinden. Werte nur aus dem Auftrag: Zahlen als Ziffern, "
    "Zeiten wie 12:30, dB negativ für leiser. Spuren als Nummer oder Name aus der Liste, „alle“ für alle "
    "Spuren.\n"
    "Beispiele:\n"
    "Auftrag: Mach die Musik leiser, so minus sechs → count 1; „Musik leiser, so minus sechs“ → Spur {Spur} "
    "auf {dB} dB · [Musik, -6]\n"
    "Auftrag: Kurzer Fade, eine Viertelsekunde, und dann speichern → count 2; „Kurzer Fade, eine "
    "Viertelsekunde“ → Fade {Millisekunden} ms · [250]; „speichern“ → Projekt sichern · []\n"
    "Auftrag: Benenn Spur drei in Co-Host um → count 1; „Benenn Spur drei in Co-Host um“ → Spur {Spur} in "
    "{Name} umbenennen · [3, Co-Host]\n"
    "Auftrag: Erst den Ton synchronisieren, dann die Pausen kürzen und am Ende als MP3 exportieren → count "
    "3; „Ton synchronisieren“ → Ton synchronisieren · []; „Pausen kürzen“ → Kürze Pausen über {Sekunden} s "
    "auf {Sekunden} s · []; „als MP3 exportieren“ → Export {Format} · [MP3]\n"
    "Auftrag: Wie spät ist es? → count 0";

namespace {

// Words of the templates that name no command of their own, the lexicon's function words ("nicht", "ohne")
// among them; a unit ("Sekunden"), a verb or noun ("sichern", "Projekt") stays a word of its template.
bool isCommandWord(const std::string& key) {
    namespace W = AssistantInterpreter::Words;
    // The lexicon's forms that several templates share.
    static const W::KeySet generic =
        W::words({}, {"spur", "spuren", "mehr", "über", "unter", "auswahl", "cursor", "gehe", "audio", "video",
                      "kamera"});
    // A word the lexicon does not know still counts as a command word. The length below is in
    // characters, not bytes, so an umlaut counts once.
    const auto role = AssistantInterpreter::Words::role(key);
    // "Aufnahme" names the recording as much as the act of recording: on its own it asks for no command.
    return Base::Unicode::graphemeCount(key) >= 4 && !generic.contains(key) &&
           !AssistantInterpreter::Words::recordings().contains(key) &&
           (!role || !AssistantInterpreter::Words::isFunctionWord(*role));
}

// Only an order's beginning is weighed: a longer one gives no reading anyway.
constexpr std::size_t longestOrder = 8000;

// A word's letters as code points, between a start and an end mark, for its trigrams.
std::vector<std::u32string> trigrams(const std::string& key) {
    // With the marks, "fade" gives ^fa, fad, ade and de$, so a shared beginning or ending weighs
    // as a trigram of its own. Undecodable bytes end the word early.
    std::u32string letters = U"^";
    for (std::size_t i = 0; i < key.size();) {
        char32_t c = 0;
        const std::size_t n = Base::Unicode::decodeUTF8(key, i, c);
        if (n == 0)
            break;
        letters += c;
        i += n;
    }
    letters += U"$";
    std::vector<std::u32string> out;
    for (std::size_t i = 0; i + 3 <= letters.size(); ++i)
        out.push_back(letters.substr(i, 3));
    // nearness() needs this: set_intersection expects sorted ranges, and the shares are meant over
    // distinct trigrams.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// How near two words are: the share of trigrams both have, or, for a word of five letters or more inside a
// longer one ("Pausen" in „Denkpausen“, "kürze" in „kürzer“), the share of the shorter's.
double nearness(const std::vector<std::u32string>& a, const std::vector<std::u32string>& b) {
    // "fade" with 4 trigrams and "fades" with 5 share 3, which gives 2 * 3 / 9 = 0.67. "pausen"
    // with 6 and "denkpausen" with 10 share 5: the first measure gives 10 / 16 = 0.63, but 5 / 6 =
    // 0.83 of the shorter word is there, so 0.83 counts.
    std::vector<std::u32string> both;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
    const double common = static_cast<double>(both.size());
    const double dice = 2 * common / static_cast<double>(a.size() + b.size());
    const std::size_t shorter = std::min(a.size(), b.size());
    // A part counts when nearly all of it is there: „Markierung“ holds only half of "Marker".
    const double part = shorter >= 6 ? common / static_cast<double>(shorter) : 0;
    // With fewer than six trigrams in the shorter word `part` is 0, and the two words are compared
    // as wholes.
    return part >= 0.75 ? std::max(dice, part) : dice;
}

// Words that say nothing about which command is meant.
bool isLightWord(const std::string& key) {
    namespace W = AssistantInterpreter::Words;
    static const W::KeySet light =
        W::words({W::Role::modal, W::Role::speaker, W::Role::frameGlue, W::Role::indefiniteInflected,
                  W::Role::commonTrackName},
                 {"bitte",  "doch",  "noch",   "soll",   "sollen", "wieder", "einfach",   "ganze",
                  "ganzen", "alle",  "alles",  "allen",  "mach",   "mache",  "machen",    "nochmal",
                  "dann",   "danach", "jetzt", "diese",  "dieser", "dieses", "diesen",    "spur",
                  "spuren", "auswahl", "markierte", "markierten", "please", "just"});
    const auto role = AssistantInterpreter::Words::role(key);
    // A word under four characters has no weight, whatever it means. names() uses the same test
    // for the words around a name, so an addition to `light` changes both the scoring and the
    // names that are offered.
    return Base::Unicode::graphemeCount(key) < 4 || light.contains(key) ||
           (role && AssistantInterpreter::Words::isFunctionWord(*role));
}

// The pointers refer to the lexicon's shared static sets; nothing is owned here. A command not
// listed is matched by the words of its templates, title and example alone. Listing a set under
// two commands, as with pauses(), takes its words out of ownWords(), because they no longer name a
// single command.
std::vector<const AssistantInterpreter::Words::KeySet*> lexiconWords(AssistantCommandID id) {
    namespace W = AssistantInterpreter::Words;
    using ID = AssistantCommandID;
    switch (id) {
    case ID::undo:
        return {&W::undo()};
    case ID::redo:
        return {&W::redo()};
    case ID::saveProject:
        return {&W::save()};
    case ID::renameTrack:
        return {&W::renameWords()};
    case ID::setTitle:
        return {&W::titleWords()};
    case ID::addChapter:
        return {&W::chapterWords()};
    case ID::fades:
        return {&W::fadeIn(), &W::fadeOut()};
    case ID::crossfades:
        return {&W::crossfade()};
    case ID::trackMute:
        return {&W::mute()};
    case ID::trackSolo:
        return {&W::solo()};
    case ID::trackArm:
        return {&W::arm()};
    case ID::trackVolume:
        return {&W::volume(), &W::relative()};
    case ID::seek:
        return {&W::seekWords()};
    case ID::shortenPauses:
    case ID::stripSilence:
        return {&W::pauses()};
    case ID::record:
        return {&W::recordStarts()};
    case ID::speakerFollow:
        return {&W::speakerFollow()};
    case ID::removeFillers:
        // Without braces the call returns the shared set by reference. The overload for a list
        // returns a temporary, whose address must not be kept.
        return {&W::words(W::Role::fillerNoun)};
    default:
        return {};
    }
}

// Each template's words the order may come near: its own command words and those of its command's title
// and example.
const std::vector<std::vector<std::vector<std::u32string>>>& templateWords() {
    // Holds one row per template in the order of all(), and an empty row is added too:
    // nearTemplate() and candidates() use the same index for both tables.
    static const auto table = [] {
        namespace AI = AssistantInterpreter;
        std::vector<std::vector<std::vector<std::u32string>>> out;
        for (const auto& t : AssistantModelTemplates::all()) {
            std::string said(t.text);
            // Placeholders are blanked first, or a name such as "Millisekunden" in braces would
            // count as a word of the command.
            for (auto open = said.find('{'); open != std::string::npos; open = said.find('{', open)) {
                const auto close = said.find('}', open);
                if (close == std::string::npos)
                    break;
                said.replace(open, close - open + 1, " ");
            }
            // Title and example are added to each template of the command, so an order can come
            // near a template whose own text uses other words.
            for (const auto& spec : AssistantRegistry::commands())
                if (spec.id == t.id)
                    said += " " + spec.title + " " + spec.example;
            std::vector<std::string> keys;
            for (const auto& word : AI::tokens(said))
                if (word.kind == AI::Token::Kind::word && isCommandWord(word.key) && !isLightWord(word.key))
                    keys.push_back(word.key);
            // The reader's own words for the command, where its lexicon has them.
            for (const auto* set : lexiconWords(t.id))
                for (const auto& key : *set)
                    if (!isLightWord(key))
                        keys.push_back(key);
            std::sort(keys.begin(), keys.end());
            keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
            std::vector<std::vector<std::u32string>> grams;
            for (const auto& key : keys)
                grams.push_back(trigrams(key));
            out.push_back(std::move(grams));
        }
        return out;
    }();
    return table;
}

} // namespace

namespace {

// The threshold is the same as `near` in candidates(). If the two drift apart, a word can score
// for a template in candidates() and yet pass as part of a name in names().
bool nearTemplate(const std::vector<std::u32string>& word, std::size_t index) {
    const auto& words = templateWords()[index];
    return std::any_of(words.begin(), words.end(), [&](const auto& w) { return nearness(word, w) >= 0.5; });
}

// An undo and a redo speak of each other ("wieder so wie vor dem Zurücknehmen" asks for the redo): the model
// is offered one only when the order comes near it alone and says nothing of going back again.
bool historyOffered(std::size_t index, const std::vector<std::vector<std::u32string>>& said,
                    const std::vector<std::string>& keys) {
    const auto& all = AssistantModelTemplates::all();
    static const AssistantInterpreter::Words::KeySet again =
        AssistantInterpreter::Words::words({AssistantInterpreter::Words::Role::again}, {"nochmal", "doch"});
    // "nochmal" and "doch" are light words and so missing from `said`, which is why this test
    // needs `keys`.
    if (std::any_of(keys.begin(), keys.end(), [](const std::string& k) { return again.contains(k); }))
        return false;
    // Looks at the templates of the opposite command; a second template of the same command does
    // not stand in the way. If the order comes near both undo and redo, each rules out the other
    // and neither is offered.
    for (std::size_t j = 0; j < all.size(); ++j)
        if (j != index && (all[j].id == AssistantCommandID::undo || all[j].id == AssistantCommandID::redo) &&
            all[j].id != all[index].id)
            for (const auto& s : said)
                if (nearTemplate(s, j))
                    return false;
    return true;
}

// The lexicon's words for exactly one command, of some length and no frame word ("Ähms" for the filler cut,
// "überblenden" for crossfades): a step of that command that quotes one reads its own words.
const std::unordered_map<std::string, AssistantCommandID>& ownWords() {
    // Two passes, as a word's owners are known only after the whole catalogue has been seen. The
    // first notes for each key the commands that use it, in a lexicon set or in a template's text;
    // the second keeps the lexicon's keys with a single command. pauses() serves shortenPauses and
    // stripSilence, so none of its words get in.
    static const auto table = [] {
        std::unordered_map<std::string, std::set<AssistantCommandID>> all;
        for (const auto& t : AssistantModelTemplates::all()) {
            for (const auto* set : lexiconWords(t.id))
                for (const auto& key : *set)
                    all[key].insert(t.id);
            for (const auto& word : AssistantInterpreter::tokens(t.text))
                if (word.kind == AssistantInterpreter::Token::Kind::word)
                    all[word.key].insert(t.id);
        }
        std::unordered_map<std::string, AssistantCommandID> out;
        for (const auto& t : AssistantModelTemplates::all())
            for (const auto* set : lexiconWords(t.id))
                for (const auto& key : *set)
                    if (all[key].size() == 1 && !isLightWord(key))
                        out.emplace(key, t.id);
        return out;
    }();
    return table;
}

} // namespace

// Writes the numbers of the order as strings that can stand as a template's values: "3 Sekunden"
// gives "3" and "3000". Clock readings and values from a million up are left out.
std::vector<std::string> numbers(std::string_view order) {
    namespace AI = AssistantInterpreter;
    const std::string_view text = order.substr(0, std::min<std::size_t>(order.size(), longestOrder));
    const auto said = AI::spokenNumbers(AI::tokens(text), text);
    std::vector<std::string> out;
    const auto write = [](double value) {
        // std::to_string writes six decimals: "0.500000" becomes "0.5", and "250.000000" first
        // "250." and then "250". The point stops the cut, so the zero of 250 stays.
        std::string s = std::to_string(value);
        s.erase(s.find_last_not_of('0') + 1);
        if (!s.empty() && s.back() == '.')
            s.pop_back();
        return s;
    };
    for (std::size_t i = 0; i < said.size(); ++i) {
        const auto& token = said[i];
        if (token.kind != AI::Token::Kind::number || !token.value || token.isClock ||
            std::abs(*token.value) >= 1e6)
            continue;
        out.push_back(write(*token.value));
        // "eine halbe Sekunde" fills a template of milliseconds as 500.
        if (i + 1 < said.size() && said[i + 1].kind == AI::Token::Kind::word &&
            AI::Words::secondsUnits().contains(said[i + 1].key))
            out.push_back(write(*token.value * 1000));
    }
    return out;
}

// `t` has to be an entry of all(), as find() and candidates() return it: its row in
// templateWords() is worked out from its address, which a copy would not have. Quoted names come
// first, then runs of up to six words. The runs overlap: three free words A B C give A, A B, A B
// C, B, B C and C.
std::vector<std::string> names(std::string_view order, const AssistantModelTemplate& t) {
    namespace AI = AssistantInterpreter;
    const auto& all = AssistantModelTemplates::all();
    const auto index = static_cast<std::size_t>(&t - all.data());
    if (index >= all.size())
        return {};
    const std::string_view text = order.substr(0, std::min<std::size_t>(order.size(), longestOrder));
    std::vector<std::string> out;
    std::vector<AI::Token> words;
    for (const auto& token : AI::tokens(text)) {
        if (token.kind == AI::Token::Kind::quoted)
            out.push_back(token.text);
        if (token.kind == AI::Token::Kind::word || token.kind == AI::Token::Kind::number)
            words.push_back(token);
    }
    // A name is a run of the order's words that names nothing of the command itself ("Kapitelmarke",
    // "heißen") and neither begins nor ends with a word of the sentence's frame ("als", "die").
    const auto own = [&](const AI::Token& w) { return nearTemplate(trigrams(w.key), index); };
    const auto frame = [&](const AI::Token& w) { return w.kind == AI::Token::Kind::word && isLightWord(w.key); };
    // A word of the command ends the runs from this start, since a longer run would contain it. A
    // short frame word such as "der" just skips the runs that begin or end with it; a run that
    // goes on past it is still offered.
    for (std::size_t a = 0; a < words.size(); ++a)
        for (std::size_t b = a; b < words.size() && b < a + 6; ++b) {
            // A frame word of some length ("soll", "Spur") is not inside a name either.
            if (own(words[b]) || (b > a && frame(words[b]) && Base::Unicode::graphemeCount(words[b].key) >= 4))
                break;
            if (frame(words[a]) || frame(words[b]))
                continue;
            // Cut from the order itself, so capitals and the signs between the words stay as the
            // user wrote them.
            out.emplace_back(text.substr(words[a].range.lower, words[b].range.upper - words[a].range.lower));
        }
    return out;
}

// Ranks the catalogue by how near its words come to the order and returns at most `most` pointers
// into it. Bytes are compared first, so characters are counted for long orders alone. The 2000
// matches replyLimit, which read() applies to the order.
std::vector<const AssistantModelTemplate*> candidates(std::string_view order, std::size_t most) {
    namespace AI = AssistantInterpreter;
    // An order the reading would refuse for its length is not worth a reading.
    if (order.size() > 2000 && Base::Unicode::graphemeCount(order) > 2000)
        return {};
    constexpr double near = 0.5;
    std::vector<std::vector<std::u32string>> said;
    std::vector<std::string> keys;
    for (const auto& word : AI::tokens(order.substr(0, std::min<std::size_t>(order.size(), longestOrder))))
        if (word.kind == AI::Token::Kind::word) {
            // Light words go into `keys` but not into `said`: they score nothing, yet
            // historyOffered() has to see them.
            keys.push_back(word.key);
            if (!isLightWord(word.key))
                said.push_back(trigrams(word.key));
        }
    const auto& all = AssistantModelTemplates::all();
    const auto& words = templateWords();
    std::vector<std::pair<double, std::size_t>> scored;
    for (std::size_t i = 0; i < all.size(); ++i) {
        double score = 0;
        // Each word of the order adds its best match once, and a best below 0.5 adds nothing:
        // bests of 1.0, 0.6 and 0.4 make 1.6. A template with many similar words gains nothing by
        // them.
        for (const auto& s : said) {
            double best = 0;
            for (const auto& w : words[i])
                best = std::max(best, nearness(s, w));
            if (best >= near)
                score += best;
        }
        const bool history = all[i].id == AssistantCommandID::undo || all[i].id == AssistantCommandID::redo;
        if (score > 0 && (!history || historyOffered(i, said, keys)))
            scored.emplace_back(score, i);
    }
    // Best first; among equals the catalogue's order.
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<const AssistantModelTemplate*> out;
    for (std::size_t k = 0; k < scored.size() && k < most; ++k)
        out.push_back(&all[scored[k].second]);
    return out;
}

// Adds the near templates behind the order, one to a line. With none, the text is that of the
// plain prompt, without an empty heading.
std::string prompt(std::string_view order, const AssistantContext& context,
                   const std::vector<const AssistantModelTemplate*>& near) {
    std::string out = prompt(order, context);
    if (near.empty())
        return out;
    std::string lines;
    for (const auto* t : near)
        lines += "\n" + t->text;
    return out + "\nPassende Vorlagen:" + lines;
}

// Tracks are numbered from 1 by their place in the context, as in 1 „Moderator“, 2 „Musik“, while
// cameras go by their own id. Without tracks the list reads "keine"; without cameras their line is
// missing.
std::string prompt(std::string_view order, const AssistantContext& context) {
    std::string tracks;
    for (std::size_t k = 0; k < context.tracks.size(); ++k)
        tracks += (k ? ", " : "") + std::to_string(k + 1) + " „" + context.tracks[k].name + "“";
    std::string out = "Audiospuren: " + (tracks.empty() ? std::string("keine") : tracks) + ".";
    if (!context.cameras.empty()) {
        std::string cameras;
        for (const auto& camera : context.cameras)
            cameras += (cameras.empty() ? "" : ", ") + std::to_string(camera.id) + " „" + camera.name + "“";
        out += "\nKameras: " + cameras + ".";
    }
    return out + "\nAuftrag: " + std::string(Base::Unicode::trimWhitespace(order));
}

namespace {

// commands() and replyLength() share this limit, so a reply's length is measured over the steps
// that can be read and not over the rest.
constexpr std::size_t stepLimit = 12;
constexpr std::int64_t replyLimit = 2000;

// All but the two ASCII marks take several bytes in UTF-8, so they are compared as strings and
// removed by their size.
const std::vector<std::string_view>& quoteMarks() {
    static const std::vector<std::string_view> marks = {"\"", "„", "“", "”", "‚", "‘", "’", "»", "«", "'"};
    return marks;
}

// Blanks and tabs only: a line break stays part of the value.
std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Repeats until nothing changes, because removing a mark can bare a blank and removing a blank can
// bare a mark.
std::string_view trimQuotes(std::string_view s) {
    for (bool changed = true; changed;) {
        changed = false;
        for (auto q : quoteMarks()) {
            if (s.starts_with(q)) {
                s.remove_prefix(q.size());
                changed = true;
            }
            if (s.ends_with(q)) {
                s.remove_suffix(q.size());
                changed = true;
            }
        }
        const auto blank = trimBlanks(s);
        changed = changed || blank.size() != s.size();
        s = blank;
    }
    return s;
}

// Every quote mark removed, so that a value cannot close the quotes it is written in.
std::string withoutQuotes(std::string_view s) {
    // The search goes on at the place of the removal, where the next mark may have moved. An
    // apostrophe inside a value goes too: "geht's" becomes "gehts".
    std::string out(s);
    for (auto q : quoteMarks())
        for (auto at = out.find(q); at != std::string::npos; at = out.find(q, at))
            out.erase(at, q.size());
    return out;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The leftmost [-−+]?\d+([.,]\d+)? with ASCII digits, written with "-" and ".".
std::optional<std::string> numberValue(std::string_view value) {
    // "−6,5 dB" gives "-6.5", "+3" stays "+3", "minus 6" gives "-6", and "3 bis 5" gives "3",
    // because the first number ends the search. Text without a digit gives nothing.
    static const std::string minus = "\u2212";
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (!isDigit(value[i]))
            continue;
        std::string sign;
        // U+2212 takes three bytes, so it is compared as a string. The test for room before the
        // number comes first, or the subtraction would wrap around.
        if (i >= minus.size() && value.substr(i - minus.size(), minus.size()) == minus)
            sign = "-";
        else if (i >= 1 && (value[i - 1] == '-' || value[i - 1] == '+'))
            sign = std::string(1, value[i - 1]);
        std::size_t j = i;
        while (j < value.size() && isDigit(value[j]))
            ++j;
        std::string match(value.substr(i, j - i));
        if (j + 1 < value.size() && (value[j] == '.' || value[j] == ',') && isDigit(value[j + 1])) {
            std::size_t k = j + 1;
            while (k < value.size() && isDigit(value[k]))
                ++k;
            match += "." + std::string(value.substr(j + 1, k - j - 1));
        }
        if (!sign.empty())
            return sign + match;
        // The blanks on both sides make "minus" match as a whole word, wherever in the value it
        // stands. A sign written before the number has already won.
        const std::string key = " " + assistantKeyForm(value) + " ";
        if (key.find(" minus ") != std::string::npos)
            return "-" + match;
        return match;
    }
    return std::nullopt;
}

bool isTimeUnit(const std::string& key) {
    using namespace AssistantInterpreter;
    return Words::milliseconds().contains(key) || Words::secondsUnits().contains(key) ||
           Words::minuteUnits().contains(key) || Words::hourUnits().contains(key);
}

// A time must read as one number, with at most one time unit: nothing else rides along into the order.
bool isOneTime(std::string_view value) {
    // "90 Sekunden" passes; "1 Minute 30 Sekunden" holds two numbers and is refused, and so is a
    // value with a word that is no time unit.
    std::size_t numbers = 0, units = 0;
    for (const auto& t : AssistantInterpreter::tokens(value)) {
        if (t.kind == AssistantInterpreter::Token::Kind::number && t.value)
            ++numbers;
        else if (t.kind == AssistantInterpreter::Token::Kind::word && isTimeUnit(t.key))
            ++units;
        else
            return false;
    }
    return numbers == 1 && units <= 1;
}

// Letters, combining marks and numerals pass: "MP3" is accepted, "MP3 320" fails at the blank. An
// empty value would pass as well, but format() turns it away first.
bool isWordValue(std::string_view value) {
    for (std::size_t i = 0; i < value.size();) {
        char32_t c = 0;
        const std::size_t n = Base::Unicode::decodeUTF8(value, i, c);
        if (n == 0 || !(U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)))
            return false;
        i += n;
    }
    return true;
}

// Turns a raw value into what may stand in a command line. No result means that it does not fit,
// and fill() then tries the bare form. A text is put in „“ after its own marks are removed, so it
// reads as one name. fill() deals with {Spur} itself and does not come here for it.
std::optional<std::string> format(std::string_view raw, AssistantModelTemplate::Kind kind) {
    using K = AssistantModelTemplate::Kind;
    const std::string_view value = trimQuotes(raw);
    if (value.empty())
        return std::nullopt;
    switch (kind) {
    case K::text: {
        const std::string inner(trimBlanks(withoutQuotes(value)));
        if (inner.empty())
            return std::nullopt;
        return "„" + inner + "“";
    }
    case K::time:
        if (!isOneTime(value))
            return std::nullopt;
        return std::string(value);
    case K::word:
        if (!isWordValue(value))
            return std::nullopt;
        return std::string(value);
    case K::number:
    case K::track:
        return numberValue(value);
    }
    return std::nullopt;
}

// An optional sign, then only the digits 0 to 9, within the signed 64-bit range.
bool isInteger(std::string_view s) {
    if (s.starts_with('+'))
        s.remove_prefix(1);
    const std::string_view digits = s.starts_with('-') ? s.substr(1) : s;
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), isDigit))
        return false;
    // Digits alone are not enough: from_chars reports a number beyond 64 bits as an error, and
    // trackPhrase() then writes that piece as a name.
    std::int64_t n = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    return ec == std::errc{} && end == s.data() + s.size();
}

// The search goes on behind the inserted text, so a replacement that contains `what` cannot loop
// for ever. `what` must not be empty.
std::string replacedAll(std::string s, std::string_view what, std::string_view with) {
    for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
        s.replace(at, what.size(), with);
    return s;
}

// "3" gives "Spur 3", "1 und 2" gives "Spur 1 und 2", and "Musik, 2" gives "Spur „Musik“ und Spur
// 2". A value with nothing usable in it means the selected tracks, so a result is never empty.
std::string trackPhrase(std::string_view raw) {
    std::string s(raw);
    // The blanks around "und" keep a word such as "Hund" whole.
    for (std::string_view separator : {" und ", " and ", "&", "+"})
        s = replacedAll(std::move(s), separator, ",");
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at <= s.size();) {
        const auto comma = std::min(s.find(',', at), s.size());
        const std::string piece = withoutQuotes(trimQuotes(std::string_view(s).substr(at, comma - at)));
        if (!trimBlanks(piece).empty())
            pieces.emplace_back(trimBlanks(piece));
        at = comma + 1;
    }
    if (pieces.empty())
        return "ausgewählte Spuren";
    static const std::vector<std::string> everything = {"alle", "all", "alles", "allen", "everything"};
    // One "alle" among the pieces makes the whole phrase "alle Spuren", whatever the others name.
    // The length is tested first, so key forms are built for short pieces alone.
    for (const auto& piece : pieces)
        if (piece.size() <= 20 &&
            std::find(everything.begin(), everything.end(), assistantKeyForm(piece)) != everything.end())
            return "alle Spuren";
    std::vector<std::string> labels;
    bool numbers = true;
    // A piece such as "Spur 3" is cut to "3" before the number test; otherwise it would be quoted
    // as a name. The loop works on a copy, so `pieces` stays as it was.
    for (auto piece : pieces) {
        for (std::string_view prefix : {"spur ", "track ", "spuren ", "tracks "})
            if (piece.size() >= prefix.size() && assistantKeyForm(piece).starts_with(prefix))
                piece = std::string(trimBlanks(std::string_view(piece).substr(prefix.size())));
        if (isInteger(piece)) {
            labels.push_back(piece);
        } else {
            labels.push_back("„" + piece + "“");
            numbers = false;
        }
    }
    std::string out;
    // "Spur" is said once when all labels are numbers; with a name among them it is repeated
    // before each label.
    for (const auto& label : labels)
        out += (out.empty() ? "Spur " : numbers ? " und " : " und Spur ") + label;
    return out;
}

// Replaces the first occurrence only: two {Anzahl} in a template are filled one after the other,
// from left to right.
void replaceFirst(std::string& s, std::string_view what, std::string_view with) {
    if (const auto at = s.find(what); at != std::string::npos)
        s.replace(at, what.size(), with);
}

// The characters of the reply's considered steps; counted only when the bytes could be too many.
std::int64_t replyLength(const AssistantModelReply& reply) {
    // A character takes at least one byte, so when the bytes fit the limit the characters do too
    // and need no counting. The result may then be a byte count, good for the comparison with
    // replyLimit but not as a length to show.
    std::vector<std::string_view> fields;
    const std::size_t taken = std::min(reply.steps.size(), stepLimit);
    for (std::size_t k = 0; k < taken; ++k) {
        fields.push_back(reply.steps[k].quote);
        fields.push_back(reply.steps[k].templateText);
        for (const auto& v : reply.steps[k].values)
            fields.push_back(v);
    }
    std::size_t bytes = 0;
    for (auto f : fields)
        bytes += f.size();
    if (bytes <= static_cast<std::size_t>(replyLimit))
        return static_cast<std::int64_t>(bytes);
    std::int64_t n = 0;
    for (auto f : fields)
        n += static_cast<std::int64_t>(Base::Unicode::graphemeCount(f));
    return n;
}

std::int64_t characters(std::string_view text) {
    return text.size() <= static_cast<std::size_t>(replyLimit)
               ? static_cast<std::int64_t>(text.size())
               : static_cast<std::int64_t>(Base::Unicode::graphemeCount(text));
}

} // namespace

// "Spur {Spur} auf {dB} dB" with Musik and -6 gives "Spur „Musik“ auf -6 dB". Values are matched
// by position; a missing one counts as empty and surplus ones are ignored. No result means that a
// value did not fit and no bare form could stand in.
std::optional<std::string> fill(std::string_view text, const std::optional<std::string>& bare,
                                const std::vector<std::string>& values) {
    const auto names = AssistantModelTemplate::placeholders(text);
    std::string out(text);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string raw(i < values.size() ? Base::Unicode::trimWhitespace(values[i])
                                                : std::string_view());
        // The word "Spur" is replaced together with its placeholder, since the phrase brings its
        // own noun, as in "alle Spuren". A template therefore has to write "Spur {Spur}", or
        // nothing is replaced.
        if (names[i] == "Spur") {
            replaceFirst(out, "Spur {Spur}", trackPhrase(raw));
            continue;
        }
        const auto value = format(raw, AssistantModelTemplate::kind(names[i]));
        if (!value) {
            // The bare form starts again with the first value: "Export {Format} {kbit} kbit/s"
            // with just MP3 becomes "Export MP3". Passing std::nullopt ends the recursion after
            // one step.
            if (bare)
                return fill(*bare, std::nullopt, values);
            return std::nullopt;
        }
        replaceFirst(out, "{" + names[i] + "}", *value);
    }
    return out;
}

namespace {

// The step reads words of `ground` (its quote, or the order when no quote occurs there): the fixed reader
// takes those words for the step's own command, or, when it takes them for none, a command word of the
// template or a format the step fills is said there, as the readers take words (`sameWord`). A step the
// model tied to words that ask for something else ("Moderator" as the grab tool) reads nothing; a word that
// only shares a template word's first letters supports nothing ("das Rückgängige wieder haben" asks to redo).
bool reads(const AssistantModelTemplate& t, const std::vector<std::string>& values, std::string_view ground,
           const AssistantContext& context) {
    namespace AI = AssistantInterpreter;
    const auto said = AI::tokens(ground);
    // The fixed reader's answer is final: if it finds a command, the step passes only with the
    // same id, and the looser tests below are not tried.
    if (const auto kind = AI::detect(AI::Clause{said, ground}, context))
        if (const auto id = AI::commandOf(*kind))
            return *id == t.id;
    std::string bare(t.text);
    // Placeholder names are blanked, so that a word such as "Sekunden" in braces does not support
    // the step.
    for (auto open = bare.find('{'); open != std::string::npos; open = bare.find('{', open)) {
        const auto close = bare.find('}', open);
        if (close == std::string::npos)
            break;
        bare.replace(open, close - open + 1, " ");
    }
    std::vector<std::string> words;
    for (const auto& word : AI::tokens(bare))
        if (word.kind == AI::Token::Kind::word && isCommandWord(word.key))
            words.push_back(word.key);
    // A level is said as louder or quieter more often than in decibels.
    if (t.id == AssistantCommandID::trackVolume)
        words.insert(words.end(), AI::Words::relative().begin(), AI::Words::relative().end());
    for (const auto& s : said)
        if (s.kind == AI::Token::Kind::word)
            if (const auto own = ownWords().find(s.key); own != ownWords().end() && own->second == t.id)
                return true;
    for (const auto& word : words)
        for (const auto& s : said)
            if (s.kind == AI::Token::Kind::word && AI::sameWord(word, s.key))
                return true;
    // A format supports the step if the ground says it as a whole word: with the value "MP3", "als
    // MP3 exportieren" is enough. Other kinds of value are not looked at here.
    const auto names = t.placeholders();
    const std::string key = " " + assistantKeyForm(ground) + " ";
    for (std::size_t i = 0; i < names.size() && i < values.size(); ++i)
        if (AssistantModelTemplate::kind(names[i]) == AssistantModelTemplate::Kind::word) {
            const std::string value = assistantKeyForm(values[i]);
            if (!value.empty() && key.find(" " + value + " ") != std::string::npos)
                return true;
        }
    return false;
}

} // namespace

// Keeps the steps whose quote the order contains, tests them with reads() and fills their
// templates, in the order of the reply. An empty result means that the reply gives no usable
// command.
std::vector<std::string> commands(const AssistantModelReply& reply, std::string_view order,
                                  const AssistantContext& context) {
    // The count is tested for 0 and capped before it becomes a size_t, as a negative value would
    // turn huge. The smallest of the count, the steps given and stepLimit holds.
    const std::size_t n = reply.count <= 0
                              ? 0
                              : std::min({static_cast<std::size_t>(std::min<std::int64_t>(reply.count, 1000)),
                                          reply.steps.size(), stepLimit});
    // The blanks on both sides make a quote match whole words: "Spur" is not found in "Spuren".
    const std::string orderKey = " " + assistantKeyForm(order) + " ";
    std::vector<const AssistantModelReply::Step*> kept;
    for (std::size_t k = 0; k < n; ++k) {
        const std::string quote = assistantKeyForm(reply.steps[k].quote);
        if (!quote.empty() && orderKey.find(" " + quote + " ") != std::string::npos)
            kept.push_back(&reply.steps[k]);
    }
    // Has to be taken before the fallback below: it tells steps whose quote was found from a first
    // step kept for want of one, which is tested against the whole order instead.
    const bool quoted = !kept.empty();
    if (kept.empty() && n > 0)
        kept.push_back(&reply.steps[0]);
    // A reply of one activity (its step perhaps repeated) may also read the whole order: the quote ties steps
    // to their parts of the order, and a small model quotes a track's name ("Moderator") for its one step.
    const bool one = std::all_of(kept.begin(), kept.end(), [&](const AssistantModelReply::Step* step) {
        return step->templateText == kept.front()->templateText;
    });
    std::vector<std::string> lines;
    for (const auto* step : kept) {
        // An unknown template drops its own step, while a known one that reads nothing drops the
        // whole reply.
        const auto* t = AssistantModelTemplates::find(step->templateText);
        if (!t)
            continue;
        // One step that reads none of its words makes the reply another order than the one given.
        if (!reads(*t, step->values, quoted ? std::string_view(step->quote) : order, context) &&
            !(quoted && one && reads(*t, step->values, order, context)))
            return {};
        // If fill() gives nothing, just this step is dropped. Equal lines are written once, so a
        // repeated step does not repeat its command.
        auto line = fill(t->text, t->bare, step->values);
        if (line && std::find(lines.begin(), lines.end(), *line) == lines.end())
            lines.push_back(std::move(*line));
    }
    return lines;
}

// Works from cheap to costly: lengths, command lines, interpretation, then the comparison with the
// order. No result means that the reply is not used. An exception, also one from `check`, ends the
// same way.
std::optional<Reading> read(const AssistantModelReply& reply, std::string_view order,
                            const AssistantContext& context,
                            const std::function<void(const AssistantStep&, const AssistantContext&)>& check) {
    try {
        if (replyLength(reply) > replyLimit || characters(order) > replyLimit)
            return std::nullopt;
        auto lines = commands(reply, order, context);
        if (lines.empty())
            return std::nullopt;
        std::string joined;
        // The lines become one order with commas between them, so interpret() sees all steps
        // together and not one by one.
        for (const auto& line : lines)
            joined += (joined.empty() ? "" : ", ") + line;
        AssistantOutcome outcome = AssistantInterpreter::interpret(joined, context, check);
        const std::string text(Base::Unicode::trimWhitespace(order));
        // The lines passed the checks of a typed order as words of their own; the plan must also hold what
        // the user said, as a typed order's plan does: else the fixed reader's outcome stands.
        if (auto* plan = std::get_if<AssistantPlan>(&outcome.value)) {
            if (AssistantInterpreter::heldToOrder(order, plan->steps, context))
                return std::nullopt;
            // The plan was made from the generated lines; the user's own words take their place
            // here.
            plan->text = text;
        } else if (auto* question = std::get_if<AssistantQuestion>(&outcome.value)) {
            // Each option is held to the order by itself. The question survives with the options
            // that are left, or with none if it is open.
            std::erase_if(question->options, [&](const AssistantQuestion::Option& option) {
                return AssistantInterpreter::heldToOrder(order, option.steps, context).has_value();
            });
            if (question->options.empty() && !question->open)
                return std::nullopt;
            question->text = text;
        } else if (std::get<AssistantError>(outcome.value).kind == AssistantError::Kind::notUnderstood)
            return std::nullopt;
        // An error of another kind than notUnderstood is passed on as a reading, together with the
        // lines that led to it.
        return Reading{std::move(lines), std::move(outcome)};
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace AssistantModelReading

} // namespace PodcastCore
