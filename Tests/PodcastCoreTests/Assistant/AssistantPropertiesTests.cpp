// Properties of the reader that hold for every order of their kind, checked on generated and corpus orders:
// a slot a command declares changes its plan and a slot it does not declare is refused with its words; an
// order means the same after rewordings German allows; and no plan says less or other than its order.

#include "AssistantProbeJSON.hpp"
#include "PodcastCore/Assistant/AssistantInterpreter.hpp"
#include "PodcastCore/Assistant/AssistantInterpreterReading.hpp"
#include "Support/TestPaths.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

using namespace PodcastCore;
using json = AssistantProbeJSON::json;

namespace {

const std::string fixtureDir = std::string(BRISOLETTE_TEST_DIR) + "/Assistant/Fixtures/";

const AssistantContext& studio(const std::string& name) {
    static std::map<std::string, AssistantContext> loaded;
    auto it = loaded.find(name);
    if (it == loaded.end())
        it = loaded.emplace(name, AssistantProbeJSON::contextFrom(AssistantProbeJSON::readFile(fixtureDir + name + ".json")))
                 .first;
    return it->second;
}

json read(const std::string& order, const std::string& context) {
    return AssistantProbeJSON::encode(AssistantInterpreter::interpret(order, studio(context)));
}

bool isPlan(const json& out) { return out.value("outcome", "") == "plan"; }

std::string said(const json& out) {
    return out.contains("error") ? out["error"].value("message", "") : out.value("prompt", "");
}

std::string asciiMinus(std::string text) {
    for (std::size_t at = text.find("−"); at != std::string::npos; at = text.find("−"))
        text.replace(at, std::string("−").size(), "-");
    return text;
}

// Whether a refusal quotes words of the phrase added to the order: a quoted part other than the whole
// order holding one of the phrase's own words (a number, a time, a unit, an exception word, a label).
// A question may name them unquoted ("Welche Spur soll auf −12 dB?").
bool quotesPhrase(const std::string& message, const std::string& phrase, const std::string& order, bool question) {
    static const std::set<std::string> glue{"auf", "für", "bei", "von", "bis", "und", "zwischen", "ab", "als", "Spur"};
    std::vector<std::string> own;
    std::istringstream words(asciiMinus(phrase));
    for (std::string w; words >> w;)
        if (!glue.contains(w))
            own.push_back(w);
    const std::string text = asciiMinus(message), whole = asciiMinus(order);
    if (question) {
        std::istringstream in(text);
        for (std::string w; in >> w;)
            if (std::find(own.begin(), own.end(), w) != own.end())
                return true;
    }
    for (std::size_t open = text.find("„"); open != std::string::npos; open = text.find("„", open + 1)) {
        const std::size_t from = open + std::string("„").size(), close = text.find("“", from);
        if (close == std::string::npos)
            break;
        const std::string quoted = text.substr(from, close - from);
        if (quoted == whole)
            continue;
        std::istringstream in(quoted);
        for (std::string w; in >> w;)
            if (std::find(own.begin(), own.end(), w) != own.end())
                return true;
    }
    return false;
}

// Every number a plan holds; a frame range counts as its two ends in seconds.
void heldNumbers(const json& node, std::vector<double>& out) {
    if (node.is_number()) {
        out.push_back(node.get<double>());
    } else if (node.is_object() && node.size() == 2 && node.contains("lower") && node.contains("upper")) {
        for (const char* end : {"lower", "upper"})
            out.push_back(node[end].get<double>() / 48000);
    } else if (node.is_structured()) {
        for (const auto& child : node)
            heldNumbers(child, out);
    }
}

// A said value is held in its own unit or one the step stores it in (ms as s, kHz as Hz).
bool holdsValue(const json& steps, double value) {
    std::vector<double> held;
    heldNumbers(steps, held);
    static constexpr double factors[] = {1.0, 0.001, 1000.0};
    return std::any_of(held.begin(), held.end(), [&](double h) {
        return std::any_of(std::begin(factors), std::end(factors),
                           [&](double f) { return std::abs(h - value * f) < 1e-6 * std::max(1.0, std::abs(h)); });
    });
}

// The track numbers the steps act on; wide when a step names all tracks or the selection.
struct Acted {
    std::set<int> numbers;
    bool wide = false;
};

void collectTracks(const json& node, Acted& acted) {
    if (node.is_array()) {
        for (const auto& child : node)
            collectTracks(child, acted);
        return;
    }
    if (!node.is_object())
        return;
    for (const auto& [key, value] : node.items()) {
        if (key != "tracks" && key != "track") {
            collectTracks(value, acted);
            continue;
        }
        acted.wide = acted.wide || value.is_string();
        for (const auto& ref : value.is_array() ? value : json::array({value}))
            if (ref.is_object() && ref.contains("number"))
                acted.numbers.insert(ref["number"].get<int>());
    }
}

Acted actedOn(const json& steps) {
    Acted acted;
    collectTracks(steps, acted);
    return acted;
}

// ---- The registry's slots ----

enum class SlotKind { tracks, except, point, range, rangeTracks, value, option };
const char* const slotNames[] = {"Spuren", "Ausnahme", "Zeitpunkt", "Bereich", "Bereich auf Spur", "Wert", "Option"};

struct SlotPhrase {
    std::string text;
    SlotKind kind;
    std::vector<double> values; // seconds or values in the phrase's unit the plan must hold
    std::vector<int> tracks;    // tracks a step must act on (except: none may)
    std::string quote;          // the words a refusal must quote
    bool frontable = true;      // German also says it before the order
};

const std::vector<SlotPhrase>& placePhrases() {
    static const std::vector<SlotPhrase> list{
        {"auf Spur 2", SlotKind::tracks, {}, {2}, "Spur 2"},
        {"auf Spur 1 und 3", SlotKind::tracks, {}, {1, 3}, "Spur 1 und 3"},
        {"für Spur 4", SlotKind::tracks, {}, {4}, "Spur 4"},
        {"außer Spur 3", SlotKind::except, {}, {3}, "Spur 3"},
        {"außer Spur 1", SlotKind::except, {}, {1}, "Spur 1"},
        {"ohne Spur 2", SlotKind::except, {}, {2}, "Spur 2"},
        {"bei 0:45", SlotKind::point, {45}, {}, "0:45"},
        {"bei 3:15", SlotKind::point, {195}, {}, "3:15"},
        {"von 1:00 bis 2:00", SlotKind::range, {60, 120}, {}, "1:00"},
        {"zwischen 0:30 und 0:45", SlotKind::range, {30, 45}, {}, "0:30"},
        {"von 2:30 bis 4:10", SlotKind::range, {150, 250}, {}, "2:30"},
        {"ab 5:00", SlotKind::range, {300}, {}, "5:00"},
        {"von 1:00 bis 2:00 auf Spur 2", SlotKind::rangeTracks, {60, 120}, {2}, "1:00"},
    };
    return list;
}

using PK = AssistantParameter::Kind;

// A value of each unit kind, said bare; a command that has such a parameter is told it with its label.
struct UnitValue {
    PK kind;
    double value; // in the parameter's unit, used where the parameter gives no range
    const char* unit;
};

const std::vector<UnitValue>& unitValues() {
    static const std::vector<UnitValue> list{
        {PK::milliseconds, 300, "ms"}, {PK::decibels, -12, "dB"}, {PK::seconds, 2, "s"},
        {PK::sampleRate, 44.1, "kHz"}, {PK::bits, 16, "Bit"},     {PK::bitrate, 192, "kbps"},
    };
    return list;
}

std::string number(double v) {
    std::string s = std::to_string(v);
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.')
        s.pop_back();
    std::replace(s.begin(), s.end(), '.', ',');
    return s;
}

// A value inside the parameter's bounds and off the round defaults, so that saying it must show.
double inside(const AssistantParameter& p, double fallback) {
    if (!p.range)
        return fallback;
    return std::round(static_cast<double>(p.range->lower) + 0.3 * static_cast<double>(p.range->upper - p.range->lower));
}

// The phrases of one command: the places for all, a value of every unit and the toggle and format options.
std::vector<std::pair<SlotPhrase, bool>> phrasesOf(const AssistantCommandSpec& spec) {
    const AssistantSlots& a = spec.accepts;
    std::vector<std::pair<SlotPhrase, bool>> out;
    for (const SlotPhrase& p : placePhrases()) {
        // A time the example says itself, said again, adds nothing.
        if (spec.example.find(p.quote) != std::string::npos)
            continue;
        bool takes = false;
        switch (p.kind) {
        case SlotKind::tracks:
            takes = a.tracks;
            break;
        case SlotKind::except:
            takes = a.except;
            break;
        case SlotKind::point:
            takes = a.time == AssistantSlots::Time::point;
            break;
        case SlotKind::range:
            takes = a.takesRange();
            break;
        case SlotKind::rangeTracks:
            takes = a.takesRange() && a.rangeTracks;
            break;
        default:
            break;
        }
        out.emplace_back(p, takes);
    }
    for (const UnitValue& u : unitValues()) {
        bool any = false;
        for (const AssistantParameter& p : spec.parameters) {
            // A required value is part of the example already; the optional ones are added by their label.
            if (p.kind != u.kind)
                continue;
            any = true;
            if (p.required)
                continue;
            const double v = inside(p, u.value);
            out.push_back({{p.name + " " + number(v) + " " + u.unit, SlotKind::value, {v}, {}, number(v), false},
                           true});
        }
        if (!any)
            out.push_back({{number(u.value) + " " + u.unit, SlotKind::value, {u.value}, {}, number(u.value), false},
                           false});
    }
    const bool toggles = std::any_of(spec.parameters.begin(), spec.parameters.end(),
                                     [](const AssistantParameter& p) { return p.kind == PK::toggle; });
    for (const AssistantParameter& p : spec.parameters)
        if (p.kind == PK::toggle)
            out.push_back({{p.required ? "aus" : p.name + " aus", SlotKind::option, {}, {}, "aus", false}, true});
    // "aus" after a separable verb of "aus…" is its particle ("wähle alles aus"), not an option.
    const bool particle = std::regex_search(spec.example, std::regex("(^| )[Aa]us[a-zäöü]"));
    if (!toggles && !particle)
        out.push_back({{"aus", SlotKind::option, {}, {}, "aus", false}, false});
    const bool formats = std::any_of(spec.parameters.begin(), spec.parameters.end(),
                                     [](const AssistantParameter& p) { return p.kind == PK::format; });
    if (!formats)
        out.push_back({{"als MP3", SlotKind::option, {}, {}, "MP3", false}, false});
    return out;
}

// Generated cases the reader does not meet yet, by studio, order and what it gives instead; each one is a
// fault of the reader, kept visible here until it is mended. A case listed that holds now fails the test.
struct KnownFailure {
    const char* context;
    const char* order;
};

const std::vector<KnownFailure>& knownFailures() {
    static const std::vector<KnownFailure> list{
        // A bitrate said to a WAV export: the refusal names the formats that take one, not the words said
        // (the export settings' own text).
        {"four-tracks", "Export WAV 48 kHz / 24 Bit Bitrate 192 kbps"},
        {"selection", "Export WAV 48 kHz / 24 Bit Bitrate 192 kbps"},
    };
    return list;
}

bool known(const std::string& context, const std::string& order) {
    return std::any_of(knownFailures().begin(), knownFailures().end(),
                       [&](const KnownFailure& k) { return context == k.context && order == k.order; });
}

// The property one generated order breaks, or empty.
std::string broken(const SlotPhrase& phrase, bool takes, const AssistantCommandSpec& spec, const json& base,
                   const json& got, const std::string& order) {
    const bool plan = isPlan(got);
    if (!takes) {
        if (plan)
            return "planned a slot the command does not take: " + got["steps"].dump();
        // Where the order alone plans, the refusal is about the added words and must name them.
        if (isPlan(base) && !quotesPhrase(said(got), phrase.text, order, got.value("outcome", "") == "question"))
            return "refused without quoting „" + phrase.text + "“: " + said(got);
        return {};
    }
    if (phrase.kind == SlotKind::except && plan) {
        const Acted acted = actedOn(got["steps"]);
        for (int t : phrase.tracks)
            if (acted.numbers.contains(t) || acted.wide)
                return "an excepted track is acted on: " + got["steps"].dump();
    }
    if (!isPlan(base))
        return {};
    // An exception of a track the order alone does not act on leaves its plan as it is.
    const Acted before = actedOn(base["steps"]);
    const bool spares = phrase.kind != SlotKind::except ||
                        std::any_of(phrase.tracks.begin(), phrase.tracks.end(),
                                    [&](int t) { return before.wide || before.numbers.contains(t); });
    if (plan && spares && got["steps"] == base["steps"])
        return "the slot was dropped: the plan is that of the order alone";
    if (!plan) {
        // A command that names no track of its own takes any track phrase, and one that holds no time of its
        // own any time phrase, in a studio where the order alone plans.
        const bool ownTracks = spec.example.find("Spur") != std::string::npos;
        const bool ownTime = std::regex_search(spec.example, std::regex("[0-9]:[0-9]"));
        // A command on the tracks with clips may refuse the one without (Spur 4 of both studios).
        const bool clipless = spec.accepts.clipsOnly && std::find(phrase.tracks.begin(), phrase.tracks.end(), 4) !=
                                                            phrase.tracks.end();
        const bool place = (phrase.kind == SlotKind::tracks || phrase.kind == SlotKind::except) && !clipless;
        const bool time = phrase.kind == SlotKind::point || phrase.kind == SlotKind::range;
        // A second value of a unit the example holds may contradict it.
        const std::string unit = phrase.text.substr(phrase.text.rfind(' ') + 1);
        const bool ownValue = std::regex_search(asciiMinus(spec.example), std::regex("[0-9] " + unit + "( |$)"));
        if ((place && !ownTracks) || (time && !ownTime) || phrase.kind == SlotKind::option ||
            (phrase.kind == SlotKind::value && !ownValue))
            return "a slot the command takes was refused: " + said(got);
        return {};
    }
    for (double v : phrase.values)
        if (!holdsValue(got["steps"], v))
            return number(v) + " is in no step: " + got["steps"].dump();
    if (phrase.kind == SlotKind::tracks || phrase.kind == SlotKind::rangeTracks) {
        const Acted acted = actedOn(got["steps"]);
        for (int t : phrase.tracks)
            if (!acted.numbers.contains(t))
                return "Spur " + std::to_string(t) + " is in no step: " + got["steps"].dump();
    }
    return {};
}

} // namespace

TEST(AssistantProperties, EveryDeclaredSlotChangesThePlanAndEveryOtherIsRefusedWithItsWords) {
    std::map<std::string, std::size_t> cases, faults;
    std::set<std::string> stillFailing;
    for (const AssistantCommandSpec& spec : AssistantRegistry::commands()) {
        // Speaker following reads tracks paired with cameras; its pairs are tested with its own orders.
        if (spec.id == AssistantCommandID::speakerFollow)
            continue;
        // A name runs to the end of the order, so words after it are part of the name.
        const bool named = !spec.parameters.empty() && spec.parameters.back().kind == PK::text &&
                           spec.id != AssistantCommandID::removeFillers;
        for (const auto& [phrase, takes] : phrasesOf(spec)) {
            for (const bool front : {false, true}) {
                if ((front && !phrase.frontable) || (!front && named))
                    continue;
                const std::string order = front ? phrase.text + " " + spec.example : spec.example + " " + phrase.text;
                for (const std::string context : {"four-tracks", "selection"}) {
                    const std::string family = std::string(slotNames[static_cast<int>(phrase.kind)]) + (takes ? " angenommen" : " abgelehnt");
                    ++cases[family];
                    const std::string fault =
                        broken(phrase, takes, spec, read(spec.example, context), read(order, context), order);
                    if (known(context, order)) {
                        EXPECT_FALSE(fault.empty()) << context << ": " << order << " holds now: take it off the list";
                        stillFailing.insert(context + order);
                        ++faults[family];
                        continue;
                    }
                    EXPECT_TRUE(fault.empty()) << context << ": " << order << "\n" << fault;
                }
            }
        }
    }
    std::size_t total = 0;
    for (const auto& [family, n] : cases) {
        std::cout << family << ": " << n << " Fälle, " << faults[family] << " bekannte Fehler\n";
        total += n;
    }
    std::cout << total << " Fälle\n";
    EXPECT_GT(total, 1500u);
    EXPECT_EQ(stillFailing.size(), knownFailures().size()) << "a listed case is no generated case any more";
}

namespace {

struct Line {
    std::string file, context, text, expected;
};

// The lines of the corpus and of the held-out orders; replies to a shown plan ("A || B") are left to the
// dialogue's tests.
std::vector<Line> orderLines() {
    std::vector<Line> out;
    for (const char* file : {"orders-corpus.txt", "orders-held-out.txt", "orders-held-out-time-words.txt"}) {
        std::ifstream in(fixtureDir + file);
        std::string context = "four-tracks";
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with("@"))
                context = line.substr(1);
            const auto arrow = line.rfind(" => ");
            if (line.empty() || line[0] == '#' || arrow == std::string::npos || line.find("||") != std::string::npos)
                continue;
            out.push_back({file, context, line.substr(0, arrow), line.substr(arrow + 4)});
        }
    }
    return out;
}

bool expectsPlan(const std::string& expected) { return !expected.starts_with("?") && !expected.starts_with("!"); }

struct FixtureOrder {
    std::string file, context, order;
};

// Every order and every reply ("A || B") of every order fixture, with the studio its "@" line names.
std::vector<FixtureOrder> fixtureOrders() {
    std::vector<FixtureOrder> out;
    for (const auto& entry : std::filesystem::directory_iterator(fixtureDir)) {
        const std::string file = entry.path().filename().string();
        if (!file.starts_with("orders-") || !file.ends_with(".txt"))
            continue;
        std::ifstream in(entry.path());
        std::string context = "four-tracks";
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with("@"))
                context = line.substr(1);
            const auto arrow = line.rfind("=>");
            if (line.empty() || line[0] == '#' || line[0] == '%' || arrow == std::string::npos)
                continue;
            const std::string orders = line.substr(0, arrow);
            for (std::size_t from = 0; from <= orders.size();) {
                const std::size_t bar = std::min(orders.find("||", from), orders.size());
                out.push_back({file, context, orders.substr(from, bar - from)});
                from = bar + 2;
            }
        }
    }
    return out;
}

// The keys of the words and numbers, separators left out, as the readers compare tokens.
std::vector<std::string> tokenKeys(const std::vector<AssistantInterpreter::Token>& t) {
    std::vector<std::string> out;
    for (const auto& k : t)
        if (k.kind != AssistantInterpreter::Token::Kind::separator)
            out.push_back(k.key + (k.value ? "=" + std::to_string(*k.value) : std::string()));
    return out;
}

} // namespace

// The corrections' links applied to the order's own tokens (what each says instead put in the place of the
// slot it replaces, its words and that slot gone) give the tokens of the corrected text, for every order and
// reply of every fixture in its studio.
TEST(AssistantProperties, CorrectionLinksAppliedToTheOrderGiveTheCorrectedReading) {
    std::size_t linked = 0;
    for (const auto& [file, context, order] : fixtureOrders()) {
        const auto mended = AssistantInterpreter::repaired(order, studio(context));
        if (!mended || mended->links.empty())
            continue;
        ++linked;
        using AssistantInterpreter::Token;
        std::vector<Token> now = AssistantInterpreter::spokenNumbers(AssistantInterpreter::tokens(order), order);
        const auto within = [](const Token& t, const std::vector<Token::Range>& ranges) {
            return std::any_of(ranges.begin(), ranges.end(), [&](const Token::Range& r) {
                return r.lower <= t.range.lower && t.range.upper <= r.upper;
            });
        };
        for (const auto& link : mended->links) {
            std::vector<Token> instead, kept;
            std::optional<std::size_t> place;
            for (const Token& t : now) {
                if (within(t, link.with))
                    instead.push_back(t);
                else if (within(t, link.replaced) || within(t, link.words))
                    place = place.value_or(kept.size());
                else
                    kept.push_back(t);
            }
            ASSERT_TRUE(place) << file << ": " << order;
            kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(*place), instead.begin(), instead.end());
            now = std::move(kept);
        }
        const auto meant = AssistantInterpreter::spokenNumbers(AssistantInterpreter::tokens(mended->text),
                                                               mended->text);
        EXPECT_EQ(tokenKeys(now), tokenKeys(meant)) << file << ": " << order << " read as " << mended->text;
    }
    std::cout << linked << " Aufträge mit Korrektur\n";
    EXPECT_GT(linked, 30u);
}

// A negation bound to tracks, read on the order's own tokens (its corrections' links applied), gives the
// words of the exception as written out ("nicht beim Gast" as "außer beim Gast"), each token still the
// order's own bytes where it was said, and every word of the order either read on or taken with the
// exception: for every order and reply of every fixture in its studio.
TEST(AssistantProperties, NegationsReadOnTheOrderGiveTheExceptionWrittenOut) {
    using AssistantInterpreter::Token;
    std::size_t negated = 0;
    for (const auto& [file, context, order] : fixtureOrders()) {
        const auto mended = AssistantInterpreter::repaired(order, studio(context));
        if (!mended)
            continue;
        std::string written;
        try {
            written = AssistantInterpreter::negationsRead(mended->text, studio(context));
        } catch (const AssistantError&) {
            continue;
        }
        if (written == mended->text)
            continue;
        const auto said = AssistantInterpreter::spokenNumbers(AssistantInterpreter::tokens(order), order);
        const auto linked = mended->links.empty() ? std::optional(said) : mended->applied(said);
        if (!linked)
            continue;
        const auto read = AssistantInterpreter::negationsApplied(order, *mended, *linked, studio(context));
        ASSERT_TRUE(read) << file << ": " << order;
        ++negated;
        EXPECT_EQ(tokenKeys(read->tokens),
                  tokenKeys(AssistantInterpreter::spokenNumbers(AssistantInterpreter::tokens(written), written)))
            << file << ": " << order << " written as " << written;
        std::set<std::size_t> kept;
        for (const Token& t : read->tokens) {
            if (t.kind == Token::Kind::word) {
                EXPECT_EQ(order.substr(t.range.lower, t.range.upper - t.range.lower), t.text)
                    << file << ": " << order;
            }
            kept.insert(t.range.lower);
        }
        for (const auto& r : read->read)
            kept.insert(r.lower);
        for (const AssistantInterpreter::Repair& link : mended->links)
            for (const auto* ranges : {&link.words, &link.replaced})
                for (const auto& r : *ranges)
                    for (const Token& t : said)
                        if (r.lower <= t.range.lower && t.range.upper <= r.upper)
                            kept.insert(t.range.lower);
        for (const Token& t : said) {
            if (t.kind != Token::Kind::separator) {
                EXPECT_TRUE(kept.contains(t.range.lower))
                    << file << ": " << order << ": „" << t.text << "“ is lost";
            }
        }
    }
    std::cout << negated << " Aufträge mit Verneinung\n";
    EXPECT_GT(negated, 100u);
}

// The order is read from its own words with each correction in the slot it replaces: a new order takes the
// place of the clause before it and keeps the clauses before that, the replaced clause goes with its words, a
// word nothing reads is named, and a refusal quotes the words as they now stand.
TEST(AssistantProperties, ACorrectionIsReadInTheSlotItReplaces) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"four-tracks", "spur 2 stumm und spur 4 solo, nein spur 3 solo", "mute 2, solo 3"},
        {"four-tracks", "Spur 2 stumm und Spur 4 solo banane, nein Spur 3 solo", "mute 2, solo 3"},
        {"four-tracks", "Spur 1 stumm, nein Spur 2 solo", "solo 2"},
        {"four-tracks", "Spur 1 solo, Spur 2 stumm, nein Spur 3 stumm", "solo 1, mute 3"},
        {"four-tracks", "Spur 2 stumm und Spur 4 solo, nein Spur 3 solo banane", "„banane“"},
        {"four-tracks", "Spur 2 stumm, nein 3, nein 4", "mute 4"},
        {"four-tracks", "Spur 2 auf -12 dB und Spur 3 stumm, nein -10", "trackVolume 2, mute 3"},
        {"selection", "Fade 200 ms auf Spur 1 stumm, nein Spur 2", "„auf Spur 2“ passt nicht zu „Fade“"},
    };
    for (const auto& [context, order, meant] : cases) {
        const json got = read(order, context);
        std::string steps;
        for (const auto& step : got.value("steps", json::array()))
            steps += (steps.empty() ? "" : ", ") + step.value("flag", step.value("case", "")) + " " +
                     std::to_string(step.value("tracks", json::array({json::object()}))[0].value("number", 0));
        if (isPlan(got))
            EXPECT_EQ(steps, meant) << order;
        else
            EXPECT_NE(said(got).find(meant), std::string::npos) << order << ": " << got.dump();
    }
}

// Another reader's steps (the on-device model's lines) meet the order as corrected: the steps of what was
// meant pass, those of the slot the correction replaced fail.
TEST(AssistantProperties, AnotherReadersStepsMeetTheOrderAsCorrected) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"Spur 2 stumm, nein 3", "Spur 3 stumm", "Spur 2 stumm"},
        {"Spur 2 auf -12 dB, nein -10", "Spur 2 auf -10 dB", "Spur 2 auf -12 dB"},
        {"spur 2 stumm und spur 4 solo, nein spur 3 solo", "spur 2 stumm und spur 3 solo",
         "spur 2 stumm und spur 4 solo"},
    };
    const AssistantContext& context = studio("four-tracks");
    for (const auto& [order, meant, replaced] : cases) {
        const auto steps = [&](const char* said) {
            const AssistantOutcome read = AssistantInterpreter::interpret(said, context);
            const auto* plan = std::get_if<AssistantPlan>(&read.value);
            return plan ? plan->steps : std::vector<AssistantStep>{};
        };
        ASSERT_FALSE(steps(meant).empty()) << meant;
        EXPECT_FALSE(AssistantInterpreter::heldToOrder(order, steps(meant), context)) << order;
        EXPECT_TRUE(AssistantInterpreter::heldToOrder(order, steps(replaced), context)) << order;
    }
}

// The plan read back against its order, as an oracle apart from the reader's own gate: the steps as read,
// planned against the studio, are compared with the order; no order that should plan is refused by that
// comparison, and no order it refuses plans. An excepted track is in no step of any plan.
TEST(AssistantProperties, EveryPlanOfTheCorpusReadsBackAsItsOrder) {
    std::map<std::string, std::size_t> lines, planned, refused;
    const std::regex except("(außer|ausser|Außer|ohne|Ohne|bis auf|but) (der |die |track )?(Spur |Spuren |track )?([0-9])");
    std::size_t excepting = 0;
    for (const Line& line : orderLines()) {
        SCOPED_TRACE(line.file + ": " + line.text);
        const AssistantContext& context = studio(line.context);
        ++lines[line.file];
        const std::string text = AssistantInterpreter::selfRepaired(line.text, context).value_or(line.text);
        const AssistantOutcome asRead = AssistantInterpreter::readOnly(text, context);
        if (const auto* steps = std::get_if<AssistantPlan>(&asRead.value)) {
            const AssistantOutcome resolved = AssistantInterpreter::plan(steps->steps, text, context);
            if (const auto* p = std::get_if<AssistantPlan>(&resolved.value)) {
                ++planned[line.file];
                const auto wrong = AssistantInterpreter::roundTrip(
                    AssistantInterpreter::spokenNumbers(AssistantInterpreter::tokens(text), text), text, p->steps,
                    context);
                if (wrong) {
                    ++refused[line.file];
                    // The held-out orders count what the reader does not read yet; they are not edited to pass.
                    if (line.file == "orders-corpus.txt") {
                        EXPECT_FALSE(expectsPlan(line.expected)) << wrong->message();
                    }
                    EXPECT_FALSE(isPlan(read(line.text, line.context)));
                }
            }
        }
        const json got = AssistantProbeJSON::encode(AssistantInterpreter::interpret(line.text, context));
        std::smatch m;
        if (isPlan(got) && std::regex_search(line.text, m, except)) {
            ++excepting;
            const Acted acted = actedOn(got["steps"]);
            EXPECT_FALSE(acted.wide || acted.numbers.contains(std::stoi(m[4].str()))) << got["steps"].dump();
        }
    }
    for (const auto& [file, n] : lines)
        std::cout << file << ": " << n << " Zeilen, " << planned[file] << " gelesene Pläne, " << refused[file]
                  << " vom Rückweg abgelehnt\n";
    std::cout << excepting << " Pläne mit Ausnahme\n";
    EXPECT_GT(lines["orders-corpus.txt"], 600u);
}
