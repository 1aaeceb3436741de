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
void forEachPlan(const std::function<void(const CorpusOrder&, const AssistantContext&, const json&)>& check) {
    std::map<std::string, AssistantContext> contexts;
    for (const char* file : {"orders-corpus.txt", "orders-held-out.txt"}) {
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
