// Every command's example order with every slot added: a plan holds every slot said (a slot the command
// takes may still meet a studio that lacks what the command needs); a slot it does not take ends in a
// question or failure, never a plan; an excepted track is in no step. Generated from the slots each registry
// entry declares, and judged on the steps' JSON, not by the reader's own round trip.

#include "AssistantProbeJSON.hpp"
#include "PodcastCore/Assistant/AssistantInterpreter.hpp"
#include "Support/TestPaths.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <cctype>
#include <cmath>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <set>
#include <string>
#include <vector>

using namespace PodcastCore;
using json = AssistantProbeJSON::json;

namespace {

const std::string fixtures = std::string(BRISOLETTE_TEST_DIR) + "/Assistant/Fixtures";

AssistantContext fixtureContext(const std::string& name) {
    return AssistantProbeJSON::contextFrom(AssistantProbeJSON::readFile(fixtures + "/" + name));
}

enum class Slot { range, point, tracks, except, rangeTracks };

struct Phrase {
    const char* text;
    Slot slot;
    std::vector<double> seconds; // times the plan must hold
    std::vector<int> tracks;     // track numbers a step must act on (or, for except, none may)
};

const std::vector<Phrase>& phrases() {
    static const std::vector<Phrase> list{
        {"von 1:00 bis 2:00", Slot::range, {60, 120}, {}},
        {"zwischen 0:30 und 0:45", Slot::range, {30, 45}, {}},
        {"ab 5:00", Slot::range, {300}, {}},
        {"bei 0:45", Slot::point, {45}, {}},
        {"auf Spur 2", Slot::tracks, {}, {2}},
        {"auf Spur 1 und 3", Slot::tracks, {}, {1, 3}},
        {"außer Spur 3", Slot::except, {}, {3}},
        {"von 1:00 bis 2:00 auf Spur 2", Slot::rangeTracks, {60, 120}, {2}},
    };
    return list;
}

bool takes(const AssistantSlots& s, Slot slot) {
    switch (slot) {
    case Slot::range:
        return s.takesRange();
    case Slot::point:
        return s.time == AssistantSlots::Time::point;
    case Slot::tracks:
        return s.tracks;
    case Slot::except:
        return s.except;
    case Slot::rangeTracks:
        return s.rangeTracks;
    }
    return false;
}

void numbersIn(const json& node, std::vector<double>& out) {
    if (node.is_number())
        out.push_back(node.get<double>());
    else if (node.is_object() && node.contains("lower") && node.contains("upper") && node.size() == 2) {
        out.push_back(node["lower"].get<double>() / 48000);
        out.push_back(node["upper"].get<double>() / 48000);
    } else if (node.is_structured())
        for (const auto& child : node)
            numbersIn(child, out);
}

// The track numbers the steps name, and whether one names all tracks or the selection.
void tracksIn(const json& node, std::set<int>& numbers, bool& wide) {
    if (node.is_object()) {
        for (const auto& [key, value] : node.items()) {
            if (key == "tracks" || key == "track") {
                if (value.is_string())
                    wide = true;
                for (const auto& ref : value.is_array() ? value : json::array({value}))
                    if (ref.is_object() && ref.contains("number"))
                        numbers.insert(ref["number"].get<int>());
            } else {
                tracksIn(value, numbers, wide);
            }
        }
    } else if (node.is_array()) {
        for (const auto& child : node)
            tracksIn(child, numbers, wide);
    }
}

} // namespace

TEST(AssistantSlots, EverySlotOfEveryCommandIsTakenOrRefused) {
    const std::vector<std::pair<std::string, AssistantContext>> contexts{
        {"selection", fixtureContext("selection.json")}, {"four-tracks", fixtureContext("four-tracks.json")}};
    // The tracks that hold clips, by number, as the fixture files say.
    std::map<std::string, std::vector<bool>> withClips;
    for (const auto& [name, context] : contexts) {
        const json file = AssistantProbeJSON::readFile(fixtures + "/" + name + ".json");
        for (const auto& track : file["tracks"])
            withClips[name].push_back(track.value("hasClips", false));
    }
    std::size_t cases = 0, plans = 0;
    const auto started = std::chrono::steady_clock::now();
    for (const auto& spec : AssistantRegistry::commands()) {
        // Speaker following pairs tracks with cameras; its slots are read in pairs and tested on their own.
        if (spec.id == AssistantCommandID::speakerFollow)
            continue;
        const AssistantSlots& accepts = spec.accepts;
        // A name runs to the end of the order, so a slot after it is part of the name.
        const bool named = !spec.parameters.empty() && spec.parameters.back().kind == AssistantParameter::Kind::text &&
                           spec.id != AssistantCommandID::removeFillers;
        for (const Phrase& phrase : phrases()) {
            for (const bool before : {false, true}) {
                if (named && !before)
                    continue;
                const std::string order = before ? std::string(phrase.text) + " " + spec.example
                                                 : spec.example + " " + phrase.text;
                for (const auto& [name, context] : contexts) {
                    SCOPED_TRACE(name + ": " + order);
                    ++cases;
                    const json out = AssistantProbeJSON::encode(AssistantInterpreter::interpret(order, context));
                    const bool plan = out.value("outcome", "") == "plan";
                    if (!takes(accepts, phrase.slot)) {
                        EXPECT_FALSE(plan) << "planned a slot the command does not take: " << out.dump();
                        continue;
                    }
                    // The studio may lack what the command needs, or the slot contradict the example's own; an
                    // exception in front of an example that names no track is always read in a studio with audio.
                    const bool mustPlan = phrase.slot == Slot::except && name == "four-tracks" &&
                                          spec.example.find("Spur") == std::string::npos;
                    EXPECT_TRUE(plan || !mustPlan) << out.dump();
                    if (!plan)
                        continue;
                    ++plans;
                    std::vector<double> held;
                    numbersIn(out["steps"], held);
                    for (double s : phrase.seconds)
                        EXPECT_TRUE(std::any_of(held.begin(), held.end(),
                                                [&](double v) { return std::abs(v - s) < 1e-6; }))
                            << s << " s fehlt: " << out["steps"].dump();
                    std::set<int> numbers;
                    bool wide = false;
                    tracksIn(out["steps"], numbers, wide);
                    for (int t : phrase.tracks) {
                        if (phrase.slot == Slot::except)
                            EXPECT_TRUE(!numbers.contains(t) && !wide) << "Spur " << t << ": " << out["steps"].dump();
                        else
                            EXPECT_TRUE(numbers.contains(t)) << "Spur " << t << " fehlt: " << out["steps"].dump();
                    }
                    if (phrase.slot != Slot::except)
                        continue;
                    // The complement within the tracks the command can act on: all others, or the others that
                    // hold clips; exactly those where the example names no track of its own.
                    std::set<int> left;
                    for (std::size_t i = 0; i < withClips.at(name).size(); ++i) {
                        const int number = static_cast<int>(i) + 1;
                        if (std::find(phrase.tracks.begin(), phrase.tracks.end(), number) == phrase.tracks.end() &&
                            (!accepts.clipsOnly || withClips.at(name)[i]))
                            left.insert(number);
                    }
                    EXPECT_TRUE(std::includes(left.begin(), left.end(), numbers.begin(), numbers.end()))
                        << "a track it cannot act on: " << out["steps"].dump();
                    if (spec.example.find("Spur") == std::string::npos) {
                        EXPECT_EQ(numbers, left) << out["steps"].dump();
                    }
                }
            }
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    RecordProperty("cases", static_cast<int>(cases));
    std::cout << cases << " Fälle, " << plans << " Pläne mit dem Gesagten, " << seconds << " s\n";
    EXPECT_GT(plans, 100u) << "the table must reach plans, not only refusals";
}

namespace {

struct CorpusOrder {
    std::string context;
    std::string text;
};

std::vector<CorpusOrder> corpusOrders(const std::string& file) {
    std::vector<CorpusOrder> out;
    std::ifstream in(fixtures + "/" + file);
    std::string line, context = "four-tracks";
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '@') {
            context = line.substr(1);
            continue;
        }
        const auto arrow = line.rfind("=>");
        if (arrow == std::string::npos || line.find("||") != std::string::npos)
            continue;
        std::string text = line.substr(0, arrow);
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        out.push_back({context, text});
    }
    return out;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// One letter of the order's longest word left out.
std::string typo(const std::string& text) {
    std::size_t best = 0, length = 0, start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == ' ') {
            if (i - start > length)
                best = start, length = i - start;
            start = i + 1;
        }
    if (length < 6)
        return text;
    std::string out = text;
    out.erase(best + length / 2, 1);
    return out;
}

// Each order of both corpora whose plan names no name or title (a name or title is taken as written,
// spelling and slips included), with its studio and the plan's JSON.
void forEachPlan(const std::function<void(const CorpusOrder&, const AssistantContext&, const json&)>& check,
                 const std::vector<std::string>& files = {"orders-corpus.txt", "orders-held-out.txt"}) {
    std::map<std::string, AssistantContext> contexts;
    for (const std::string& file : files) {
        for (const auto& order : corpusOrders(file)) {
            if (!contexts.contains(order.context))
                contexts.emplace(order.context, fixtureContext(order.context + ".json"));
            const AssistantContext& context = contexts.at(order.context);
            const json original = AssistantProbeJSON::encode(AssistantInterpreter::interpret(order.text, context));
            if (original.value("outcome", "") != "plan")
                continue;
            const std::string dumped = original["steps"].dump();
            if (dumped.find("\"name\"") != std::string::npos || dumped.find("\"title\"") != std::string::npos)
                continue;
            check(order, context, original);
        }
    }
}

} // namespace

// "bitte", ae/oe/ue for the umlauts and ss for ß never change a plan; a typo of one letter gives the same
// plan or asks, never another plan.
TEST(AssistantSlots, PolitenessSpellingAndTyposKeepThePlan) {
    std::size_t orders = 0, variants = 0;
    forEachPlan([&](const CorpusOrder& order, const AssistantContext& context, const json& original) {
        ++orders;
        const std::string spelled = replaced(replaced(replaced(replaced(replaced(replaced(replaced(
            order.text, "ä", "ae"), "ö", "oe"), "ü", "ue"), "Ä", "Ae"), "Ö", "Oe"), "Ü", "Ue"), "ß", "ss");
        for (const auto& [variant, strict] : std::vector<std::pair<std::string, bool>>{
                 {"bitte " + order.text, true}, {order.text + " bitte", true}, {spelled, true},
                 {typo(order.text), false}}) {
            if (variant == order.text)
                continue;
            SCOPED_TRACE(order.context + ": " + order.text + " → " + variant);
            ++variants;
            const json got = AssistantProbeJSON::encode(AssistantInterpreter::interpret(variant, context));
            if (got.value("outcome", "") != "plan") {
                EXPECT_FALSE(strict) << got.dump();
                continue;
            }
            EXPECT_EQ(got["steps"], original["steps"]) << got["steps"].dump() << "\n" << original["steps"].dump();
        }
    });
    std::cout << orders << " Pläne, " << variants << " Abwandlungen\n";
    EXPECT_GT(orders, 700u);
}

namespace {

// Verbs as the orders say them last (infinitive) and first (imperative); a separable verb leaves its
// particle at the end ("Spur 2 stummschalten" ↔ "schalte Spur 2 stumm").
struct Verb {
    const char* infinitive;
    const char* imperative;
    const char* particle;
};

const std::vector<Verb>& verbs() {
    static const std::vector<Verb> list{
        {"entfernen", "entferne", ""},         {"kürzen", "kürze", ""},
        {"löschen", "lösche", ""},             {"löschen", "lösch", ""},
        {"transkribieren", "transkribiere", ""},
        {"normalisieren", "normalisiere", ""}, {"kopieren", "kopiere", ""},
        {"duplizieren", "dupliziere", ""},     {"exportieren", "exportiere", ""},
        {"wählen", "wähle", ""},               {"stummschalten", "schalte", "stumm"},
        {"anlegen", "lege", "an"},
    };
    return list;
}

std::string lower(std::string text) {
    for (const auto& [upper, small] : std::vector<std::pair<std::string, std::string>>{
             {"Ä", "ä"}, {"Ö", "ö"}, {"Ü", "ü"}})
        text = replaced(text, upper, small);
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

std::string joined(const std::vector<std::string>& list, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i)
        out += (out.empty() ? "" : " ") + list[i];
    return out;
}

// The verb of the order moved between the end (infinitive) and the front (imperative); none where the
// order holds no verb of the table or more than one. A lone imperative becomes the infinitive.
std::optional<std::string> verbMoved(const std::string& text) {
    const auto w = words(text);
    if (w.empty())
        return std::nullopt;
    const auto isVerb = [](const std::string& word) {
        return std::any_of(verbs().begin(), verbs().end(), [&](const Verb& v) {
            return word == v.infinitive || (word == v.imperative && *v.particle == '\0');
        });
    };
    const auto found = static_cast<std::size_t>(
        std::count_if(w.begin(), w.end(), [&](const std::string& word) { return isVerb(lower(word)); }));
    const std::string first = lower(w.front()), last = lower(w.back());
    for (const Verb& v : verbs()) {
        const bool separable = *v.particle != '\0';
        if (found == 1 && last == v.infinitive)
            return std::string(v.imperative) + " " + joined(w, 0, w.size() - 1) + (separable ? " " : "") +
                   v.particle;
        const bool fits = separable ? found == 0 && last == v.particle && w.size() > 2 : found == 1;
        if (first == v.imperative && fits)
            return w.size() == 1 ? std::string(v.infinitive)
                                 : joined(w, 1, w.size() - (separable ? 1 : 0)) + " " + v.infinitive;
    }
    return std::nullopt;
}

// A time range or a track said with its preposition, at the front or at the end of an order.
const std::string phrase = "(?:(?:von (?:T) bis (?:T))|(?:zwischen (?:T) und (?:T))|(?:ab (?:T))|"
                           "(?:(?:auf|für|in) (?:allen Spuren|"
                           "(?:der )?Spuren? [^ ,]+(?:(?:, | und )(?:Spur )?[0-9]+)*)))";

std::string withTimes(std::string pattern) {
    return replaced(pattern, "T", "[0-9]{1,2}:[0-9]{2}|Minute [^ ,]+|[^ ,]+ Minuten?");
}

// The phrase moved from the end to the front or from the front to the end. An imperative stays first in
// German, so after a fronted phrase its verb goes to the end as the infinitive ("von 1:00 bis 2:00
// löschen"); an order with an exception keeps its tracks beside it.
std::optional<std::string> phraseMoved(const std::string& text) {
    static const std::regex trailing(" (" + withTimes(phrase) + ")$", std::regex::icase);
    static const std::regex leading("^(" + withTimes(phrase) + ") ", std::regex::icase);
    static const std::regex except("(^| )(außer|ausser|ohne|bis auf) ", std::regex::icase);
    if (std::regex_search(text, except))
        return std::nullopt;
    std::smatch m;
    std::string moved, rest;
    if (std::regex_search(text, m, trailing)) {
        rest = text.substr(0, static_cast<std::size_t>(m.position(0)));
        moved = m[1].str();
        const auto said = words(rest);
        // "bitte lösche …" counts as an imperative first.
        const std::string first = lower(said.size() > 1 && lower(said[0]) == "bitte" ? said[1] : said[0]);
        const bool imperative = std::any_of(verbs().begin(), verbs().end(),
                                            [&](const Verb& v) { return first == v.imperative; });
        if (!imperative)
            return moved + " " + rest;
        if (auto verbLast = verbMoved(rest))
            return moved + " " + *verbLast;
        return std::nullopt;
    }
    if (std::regex_search(text, m, leading)) {
        moved = m[1].str();
        rest = text.substr(static_cast<std::size_t>(m.length(0)));
        return rest + " " + moved;
    }
    return std::nullopt;
}

// Orders of one clause: a reordering never crosses a clause or a correction.
bool oneClause(const std::string& text) {
    const std::string t = " " + lower(text) + " ";
    for (const char* mark :
         {",", ";", " dann ", " danach ", " nein ", " ich meine ", " äh ", " oder ", " und "})
        if (t.find(mark) != std::string::npos) {
            // "und" inside a range or a track list is no clause mark.
            if (std::string(mark) == " und " &&
                std::regex_search(t, std::regex("(zwischen [^ ]+ und |[0-9a-z]+ und (spur )?[0-9]+ )")))
                continue;
            return false;
        }
    return true;
}

std::vector<std::string> knownWordOrderVariants() {
    std::vector<std::string> out;
    std::ifstream in(fixtures + "/orders-word-order-known.txt");
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            out.push_back(line);
    return out;
}

} // namespace

// The same order with its verb or its range or track phrase moved gives the same plan: "Stille entfernen
// auf Spur 1" ↔ "auf Spur 1 Stille entfernen", "Spur 2 stummschalten" ↔ "schalte Spur 2 stumm", "lösche
// von 1:00 bis 2:00" ↔ "von 1:00 bis 2:00 löschen". Variants the reader does not read alike yet are listed
// in orders-word-order-known.txt and must stay unlike, so that the list stays true.
TEST(AssistantSlots, WordOrderKeepsThePlan) {
    const std::vector<std::string> known = knownWordOrderVariants();
    std::size_t variants = 0, agreeing = 0;
    std::set<std::string> seen;
    forEachPlan([&](const CorpusOrder& order, const AssistantContext& context, const json& original) {
        if (!oneClause(order.text))
            return;
        for (const auto& variant : {verbMoved(order.text), phraseMoved(order.text)}) {
            if (!variant || lower(*variant) == lower(order.text) ||
                !seen.insert(order.context + *variant).second)
                continue;
            SCOPED_TRACE(order.context + ": " + order.text + " → " + *variant);
            ++variants;
            const json got = AssistantProbeJSON::encode(AssistantInterpreter::interpret(*variant, context));
            const bool same = got.value("outcome", "") == "plan" && got["steps"] == original["steps"];
            agreeing += same ? 1 : 0;
            const bool listed = std::find(known.begin(), known.end(), *variant) != known.end();
            if (listed)
                EXPECT_FALSE(same) << "read alike now: remove it from orders-word-order-known.txt";
            else
                EXPECT_TRUE(same) << got.dump() << "\n" << original["steps"].dump();
        }
    });
    std::cout << variants << " Umstellungen, " << agreeing << " mit demselben Plan\n";
    EXPECT_GT(variants, 100u);
    for (const auto& variant : known)
        EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                                [&](const std::string& s) { return s.ends_with(variant); }))
            << variant << " is no variant of the orders any more";
}

// Words that once went unread or read into the wrong slot: a track named before "außer" and taken out by
// it, the English "but track", a format corrected by "nein", a length before "unter … dB".
TEST(AssistantSlots, EveryWordSaidLandsInItsSlot) {
    const AssistantContext context = fixtureContext("four-tracks.json");
    const std::pair<const char*, const char*> cases[] = {
        {"Transkribiere Spur 1, 2 und 3 außer Spur 2",
         R"([{"case":"transcribe","tracks":[{"number":1},{"number":3}]}])"},
        {"Stille entfernen auf Spur 1, 2 und 3 außer Spur 2",
         R"([{"case":"stripSilence","settings":{"thresholdDB":-45.0,"minimumSilenceSeconds":0.5,
             "minimumSoundSeconds":0.08,"preRollSeconds":0.1,"postRollSeconds":0.2,"fadeSeconds":0.01,
             "tracks":[{"number":1},{"number":3}],"selectionOnly":false,"wholeSession":false}}])"},
        {"mute all tracks but track 2",
         R"([{"case":"setFlag","flag":"mute","on":true,"tracks":[{"number":1},{"number":3},{"number":4}]}])"},
        {"Export WAV, nein MP3",
         R"([{"case":"exportAudio","request":{"format":"mp3","selectionOnly":false,
             "separateTracks":false}}])"},
        {"Stille ab 0,8 s unter -50 dB entfernen",
         R"([{"case":"stripSilence","settings":{"thresholdDB":-50.0,"minimumSilenceSeconds":0.8,
             "minimumSoundSeconds":0.08,"preRollSeconds":0.1,"postRollSeconds":0.2,"fadeSeconds":0.01,
             "tracks":"all","selectionOnly":false,"wholeSession":false}}])"},
    };
    for (const auto& [order, steps] : cases) {
        const json got = AssistantProbeJSON::encode(AssistantInterpreter::interpret(order, context));
        EXPECT_EQ(got.value("steps", json()), json::parse(steps)) << order << "\n" << got.dump();
    }
}

// A word or number is read when a reader took its position, not because the vocabulary knows it: known words
// and repeated numbers that no step used were once dropped from the plan; now the order is refused naming them.
TEST(AssistantSlots, AWordNoReaderTookIsQuoted) {
    const AssistantContext context = fixtureContext("four-tracks.json");
    const std::pair<const char*, const char*> cases[] = {
        {"Projekt speichern Anfang", "„Anfang“"},
        {"Export WAV Pegel", "„Pegel“"},
        {"Spur 1 stumm Lautstärke", "„Lautstärke“"},
        {"Füllwörter entfernen Pegel", "„Pegel“"},
        {"Stille entfernen Titel", "„Titel“"},
        {"Alles auswählen Spur", "„Spur“"},
        {"Spur 2 stumm Auswahl", "„Auswahl“"},
        {"Spur 2 stumm 2", "„2“"},
        {"Spur 2 auf -6 dB 6", "„6“"},
        {"Pausen über 2 s auf 1 s 2", "„2“"},
    };
    for (const auto& [order, quoted] : cases) {
        const json got = AssistantProbeJSON::encode(AssistantInterpreter::interpret(order, context));
        ASSERT_NE(got.value("outcome", ""), "plan") << order << "\n" << got.dump();
        const std::string said = got.contains("error") ? got["error"].value("message", "") : got.value("prompt", "");
        EXPECT_NE(said.find(quoted), std::string::npos) << order << "\n" << got.dump();
    }
}

namespace {

bool asciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The letter beside it on a German keyboard: the right neighbour, or the left one at a row's end.
char keyboardNeighbour(char c) {
    static const char* const rows[] = {"qwertzuiop", "asdfghjkl", "yxcvbnm"};
    const char small = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* row : rows)
        if (const char* at = std::strchr(row, small)) {
            const char next = at[1] != '\0' ? at[1] : at[-1];
            return c == small ? next : static_cast<char>(std::toupper(static_cast<unsigned char>(next)));
        }
    return c;
}

enum class Variation { article, swap, doubled, substituted };

const char* nameOf(Variation v) {
    switch (v) {
    case Variation::article:
        return "Artikel";
    case Variation::swap:
        return "Vertauschung";
    case Variation::doubled:
        return "Verdopplung";
    case Variation::substituted:
        return "Nachbartaste";
    }
    return "";
}

// An article put before a noun where none stands (dative after a preposition), and each article before a
// word left out: "Mute die Spur 2" ~ "Mute Spur 2".
std::vector<std::string> articleVariants(const std::string& text) {
    static const std::set<std::string> articles{"der", "die", "das", "den", "dem"};
    // Noun, its article as object, its article after a preposition of the dative.
    static const std::map<std::string, std::pair<const char*, const char*>> nouns{
        {"spur", {"die", "der"}},     {"spuren", {"den", "den"}},  {"auswahl", {"die", "der"}},
        {"session", {"die", "der"}},  {"aufnahme", {"die", "der"}}, {"projekt", {"das", "dem"}},
        {"clip", {"den", "dem"}},     {"cursor", {"den", "dem"}},  {"anfang", {"den", "dem"}}};
    static const std::set<std::string> dative{"von", "in", "bei", "mit", "aus", "außer", "ausser",
                                              "zu", "an", "nach", "zwischen"};
    // Words that stand for the article already or take none after them.
    static const std::set<std::string> noArticle{
        "alle", "allen", "jede", "jeder", "jeden", "keine", "diese", "dieser", "diesen", "markierte",
        "markierten", "ausgewählte", "gewählte", "aktuelle", "erste", "letzte", "nächste", "neue", "zum",
        "zur", "am", "im", "vom", "beim", "ins", "bis"};
    const auto w = words(text);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < w.size(); ++i) {
        const std::string word = lower(w[i]);
        const std::string before = i > 0 ? lower(w[i - 1]) : "";
        const std::string head = joined(w, 0, i) + (i > 0 ? " " : "");
        if (articles.contains(word) && i + 1 < w.size()) {
            out.push_back(head + joined(w, i + 1, w.size()));
        } else if (const auto noun = nouns.find(word);
                   noun != nouns.end() && !articles.contains(before) && !noArticle.contains(before)) {
            // A track after "auf" is a place (dative), anything else a goal; "bis auf" and a plural subject
            // take the object's article.
            const bool track = word == "spur" || word == "spuren";
            const bool exceptFor = before == "auf" && i > 1 && lower(w[i - 2]) == "bis";
            const bool withDative = !exceptFor && (dative.contains(before) || (before == "auf" && track));
            const char* article = withDative ? noun->second.second
                                  : word == "spuren" ? "die"
                                  : noun->second.first;
            out.push_back(head + article + " " + joined(w, i, w.size()));
        }
    }
    return out;
}

// One slip of a finger in each word of five letters or more, at its middle (or the nearest pair of plain
// letters to it, an umlaut being two bytes).
std::vector<std::string> typoVariants(const std::string& text, Variation v) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != ' ')
            continue;
        const std::string word = text.substr(start, i - start);
        std::size_t letters = 0;
        bool onlyLetters = true;
        for (char c : word) {
            const bool multi = (static_cast<unsigned char>(c) & 0xC0) == 0x80;
            onlyLetters = onlyLetters && (asciiLetter(c) || (static_cast<unsigned char>(c) >= 0x80));
            letters += multi ? 0 : 1;
        }
        if (onlyLetters && letters >= 5) {
            for (std::size_t off = 0; off < word.size(); ++off) {
                const std::size_t at = start + (word.size() / 2 + off) % (word.size() - 1);
                if (!asciiLetter(text[at]) || !asciiLetter(text[at + 1]))
                    continue;
                std::string variant = text;
                if (v == Variation::swap)
                    std::swap(variant[at], variant[at + 1]);
                else if (v == Variation::doubled)
                    variant.insert(at, 1, variant[at]);
                else
                    variant[at] = keyboardNeighbour(variant[at]);
                if (variant != text)
                    out.push_back(variant);
                break;
            }
        }
        start = i + 1;
    }
    return out;
}

// Variants read into another plan than the order's; each must stay so, so that the list stays true.
struct KnownVariant {
    const char* context;
    const char* variant;
};

const std::vector<KnownVariant>& knownOtherPlans() {
    static const std::vector<KnownVariant> list{
    };
    return list;
}

} // namespace

// An article put in or left out and a slip of one letter (two swapped, one doubled, one struck beside it on
// the keyboard) in a word of five letters or more give the order's plan or a question or refusal, never
// another plan. Over every n-th plan of the corpus, 200 in all.
TEST(AssistantSlots, ArticlesAndSlipsOfOneLetterNeverGiveAnotherPlan) {
    std::vector<std::pair<CorpusOrder, json>> plans;
    std::map<std::string, AssistantContext> contexts;
    forEachPlan(
        [&](const CorpusOrder& order, const AssistantContext& context, const json& original) {
            if (!contexts.contains(order.context))
                contexts.emplace(order.context, context);
            plans.emplace_back(order, original);
        },
        {"orders-corpus.txt"});
    constexpr std::size_t sampled = 200;
    ASSERT_GE(plans.size(), sampled);
    struct Counts {
        std::size_t variants = 0, same = 0, questions = 0, refusals = 0, other = 0;
    };
    std::map<Variation, Counts> counts;
    std::set<std::string> seen;
    for (std::size_t k = 0; k < sampled; ++k) {
        const auto& [order, original] = plans[k * plans.size() / sampled];
        const AssistantContext& context = contexts.at(order.context);
        for (const Variation v : {Variation::article, Variation::swap, Variation::doubled, Variation::substituted}) {
            for (const std::string& variant :
                 v == Variation::article ? articleVariants(order.text) : typoVariants(order.text, v)) {
                if (!seen.insert(order.context + ": " + variant).second)
                    continue;
                SCOPED_TRACE(order.context + ": " + order.text + " → " + variant);
                Counts& c = counts[v];
                ++c.variants;
                const json got = AssistantProbeJSON::encode(AssistantInterpreter::interpret(variant, context));
                const std::string outcome = got.value("outcome", "");
                const bool other = outcome == "plan" && got["steps"] != original["steps"];
                c.same += outcome == "plan" && !other ? 1 : 0;
                c.questions += outcome == "question" ? 1 : 0;
                c.refusals += outcome == "failure" ? 1 : 0;
                c.other += other ? 1 : 0;
                const bool listed = std::any_of(knownOtherPlans().begin(), knownOtherPlans().end(),
                                                [&](const KnownVariant& known) {
                                                    return order.context == known.context && variant == known.variant;
                                                });
                if (listed)
                    EXPECT_TRUE(other) << "no other plan now: remove it from the known variants";
                else
                    EXPECT_FALSE(other) << got["steps"].dump() << "\n" << original["steps"].dump();
            }
        }
    }
    for (const auto& [v, c] : counts)
        std::cout << nameOf(v) << ": " << c.variants << " Abwandlungen, " << c.same << " derselbe Plan, "
                  << c.questions << " Rückfragen, " << c.refusals << " Ablehnungen, " << c.other
                  << " anderer Plan\n";
    for (const Variation v : {Variation::article, Variation::swap, Variation::doubled, Variation::substituted})
        EXPECT_GT(counts[v].variants, 50u) << nameOf(v);
    for (const auto& known : knownOtherPlans())
        EXPECT_TRUE(seen.contains(std::string(known.context) + ": " + known.variant))
            << known.variant << " is no variant of the sample any more";
}
