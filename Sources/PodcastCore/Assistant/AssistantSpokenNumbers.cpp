// Numbers as they are spoken: the recogniser writes "minus zwölf", "zweihundertfünfzig", "null komma
// fünf" or "eine halbe Sekunde" where a typist writes digits. The reader turns such runs into one number
// token before any value reader looks, so every reader takes both forms. Keys keep the written words,
// so names with number words still match.

#include "PodcastCore/Assistant/AssistantInterpreterReading.hpp"

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace PodcastCore::AssistantInterpreter {

namespace {

// Keys fold diacritics ("fünf" → "funf"); "fuenf" folds the same way here.
std::string plain(std::string_view key) {
    std::string out;
    out.reserve(key.size());
    for (std::size_t i = 0; i < key.size(); ++i) {
        out.push_back(key[i]);
        if (key[i] == 'e' && i > 0 && (key[i - 1] == 'a' || key[i - 1] == 'o' || key[i - 1] == 'u'))
            out.pop_back();
    }
    return out;
}

struct Word {
    std::string_view text;
    int value;
};
constexpr std::array<Word, 12> units{{{"null", 0},
                                      {"eins", 1},
                                      {"ein", 1},
                                      {"zwei", 2},
                                      {"zwo", 2},
                                      {"drei", 3},
                                      {"vier", 4},
                                      {"funf", 5},
                                      {"sechs", 6},
                                      {"sieben", 7},
                                      {"acht", 8},
                                      {"neun", 9}}};
constexpr std::array<Word, 10> teens{{{"zehn", 10},
                                      {"elf", 11},
                                      {"zwolf", 12},
                                      {"dreizehn", 13},
                                      {"vierzehn", 14},
                                      {"funfzehn", 15},
                                      {"sechzehn", 16},
                                      {"siebzehn", 17},
                                      {"achtzehn", 18},
                                      {"neunzehn", 19}}};
constexpr std::array<Word, 8> tens{{{"zwanzig", 20},
                                    {"dreissig", 30},
                                    {"vierzig", 40},
                                    {"funfzig", 50},
                                    {"sechzig", 60},
                                    {"siebzig", 70},
                                    {"achtzig", 80},
                                    {"neunzig", 90}}};

// The vocabulary's English number words, which the recogniser writes for English speech ("minus
// twelve decibels"); "a" and "an" stay articles.
constexpr std::array<Word, 13> english{{{"zero", 0},
                                        {"one", 1},
                                        {"two", 2},
                                        {"three", 3},
                                        {"four", 4},
                                        {"five", 5},
                                        {"six", 6},
                                        {"seven", 7},
                                        {"eight", 8},
                                        {"nine", 9},
                                        {"ten", 10},
                                        {"eleven", 11},
                                        {"twelve", 12}}};

template <std::size_t N> int find(const std::array<Word, N>& list, std::string_view s) {
    for (const auto& w : list)
        if (w.text == s)
            return w.value;
    return -1;
}

// 1 to 99 ("ein" only inside a compound).
int belowHundred(std::string_view s, bool compound) {
    if (s.empty())
        return -1;
    if (int v = find(units, s); v > 0 && (compound || s != "ein"))
        return v;
    if (int v = find(teens, s); v >= 0)
        return v;
    if (int v = find(tens, s); v >= 0)
        return v;
    if (auto und = s.find("und"); und != std::string_view::npos && und > 0) {
        int unit = find(units, s.substr(0, und));
        int ten = find(tens, s.substr(und + 3));
        if (unit > 0 && ten > 0 && s.substr(0, und) != "eins")
            return ten + unit;
    }
    return -1;
}

int belowThousand(std::string_view s) {
    auto h = s.find("hundert");
    if (h == std::string_view::npos)
        return belowHundred(s, false);
    int factor = 1;
    if (h > 0) {
        factor = find(units, s.substr(0, h));
        if (factor <= 0 || s.substr(0, h) == "eins")
            return -1;
    }
    std::string_view rest = s.substr(h + 7);
    if (rest.empty())
        return factor * 100;
    if (rest.starts_with("und"))
        rest.remove_prefix(3);
    int r = belowHundred(rest, true);
    return r < 0 ? -1 : factor * 100 + r;
}

// A cardinal written as one word, 0 to 9,999; -1 for any other word.
int cardinal(std::string_view key) {
    if (key == "null")
        return 0;
    if (key.size() > 60)
        return -1;
    auto t = key.find("tausend");
    if (t == std::string_view::npos)
        return belowThousand(key);
    int factor = 1;
    if (t > 0) {
        factor = find(units, key.substr(0, t));
        if (factor <= 0 || key.substr(0, t) == "eins")
            return -1;
    }
    std::string_view rest = key.substr(t + 7);
    if (rest.empty())
        return factor * 1000;
    if (rest.starts_with("und"))
        rest.remove_prefix(3);
    int r = belowThousand(rest);
    if (r < 0)
        r = belowHundred(rest, true);
    return r < 0 ? -1 : factor * 1000 + r;
}

bool isArticle(std::string_view key) {
    return key == "ein" || key == "eine" || key == "einen" || key == "einer" || key == "einem";
}

bool isHalf(std::string_view key) {
    return key == "halb" || key == "halbe" || key == "halben" || key == "halber";
}

// A unit of a length or level follows: "eine Sekunde", "einer Minute".
bool unitAt(const std::vector<Token>& t, std::size_t i) {
    if (i >= t.size() || t[i].kind != Token::Kind::word)
        return false;
    const std::string& k = t[i].key;
    return Words::secondsUnits().contains(k) || Words::minuteUnits().contains(k) ||
           Words::hourUnits().contains(k) || Words::milliseconds().contains(k) ||
           Words::decibelUnits().contains(k);
}

// The value of a spoken number word at i, with the article only before a unit or "halbe".
std::optional<double> spokenValue(const std::vector<Token>& t, std::size_t i) {
    if (t[i].kind != Token::Kind::word)
        return std::nullopt;
    const std::string p = plain(t[i].key);
    if (p == "anderthalb" || p == "eineinhalb")
        return 1.5;
    if (p.size() > 7 && p.ends_with("einhalb")) {
        int v = cardinal(p.substr(0, p.size() - 7));
        if (v > 0)
            return v + 0.5;
    }
    if (isArticle(p))
        return unitAt(t, i + 1) ? std::optional<double>(1) : std::nullopt;
    int v = cardinal(p);
    if (v < 0)
        v = find(english, t[i].key);
    if (v < 0)
        return std::nullopt;
    return v;
}

} // namespace

std::vector<Token> spokenNumbers(std::vector<Token> in, std::string_view source) {
    std::vector<Token> out;
    out.reserve(in.size());
    const auto merge = [&](std::size_t first, std::size_t last, double value) {
        Token t;
        t.kind = Token::Kind::number;
        t.range = {in[first].range.lower, in[last].range.upper};
        t.text = std::string(source.substr(t.range.lower, t.range.upper - t.range.lower));
        t.key = first == last ? in[first].key : norm(t.text);
        t.value = value;
        out.push_back(std::move(t));
    };
    for (std::size_t i = 0; i < in.size();) {
        // "eine halbe Sekunde", "einer halben Minute", "halbe Sekunde"
        if (isArticle(in[i].key) && i + 1 < in.size() && isHalf(in[i + 1].key) && unitAt(in, i + 2)) {
            merge(i, i + 1, 0.5);
            i += 2;
            continue;
        }
        if (isHalf(in[i].key) && unitAt(in, i + 1)) {
            merge(i, i, 0.5);
            ++i;
            continue;
        }
        // A sign word before a number, spoken or written.
        std::size_t start = i;
        double sign = 1;
        if ((in[i].key == "minus" || in[i].key == "plus") && i + 1 < in.size() &&
            (in[i + 1].kind == Token::Kind::number || spokenValue(in, i + 1))) {
            sign = in[i].key == "minus" ? -1 : 1;
            ++i;
        }
        std::optional<double> value;
        if (in[i].kind == Token::Kind::number && in[i].value && !in[i].isClock && start != i)
            value = std::abs(*in[i].value);
        else if (in[i].kind == Token::Kind::word)
            value = spokenValue(in, i);
        if (!value) {
            i = start;
            out.push_back(std::move(in[i]));
            ++i;
            continue;
        }
        std::size_t last = i;
        // "null komma fünf", "vierundvierzig komma eins": the digits after the comma, word by word.
        if (value == std::floor(*value) && last + 2 < in.size() && in[last + 1].key == "komma") {
            double fraction = 0, scale = 1;
            std::size_t k = last + 2;
            while (k < in.size() && in[k].kind == Token::Kind::word && scale < 1e6) {
                int d = cardinal(plain(in[k].key));
                if (d < 0 || d > 99 || (d > 9 && scale > 1))
                    break;
                const double width = d > 9 ? 100 : 10;
                fraction = fraction * width + d;
                scale *= width;
                ++k;
            }
            if (scale > 1) {
                *value += fraction / scale;
                last = k - 1;
            }
        }
        // A number word alone stays what it was written as when nothing around it makes it a value;
        // the readers of counts and track numbers already take such words.
        merge(start, last, sign * *value);
        i = last + 1;
    }
    return out;
}

} // namespace PodcastCore::AssistantInterpreter
