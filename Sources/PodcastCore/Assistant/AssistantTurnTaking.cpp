#include "PodcastCore/Assistant/AssistantTurnTaking.hpp"

#include "PodcastCore/Assistant/AssistantInterpreter.hpp"

#include <algorithm>
#include <initializer_list>
#include <sstream>
#include <string_view>
#include <vector>

namespace PodcastCore {

namespace {

AssistantInterruption::KeySet keys(std::initializer_list<std::string_view> entries) {
    AssistantInterruption::KeySet out;
    for (std::string_view entry : entries)
        out.insert(assistantKeyForm(entry));
    return out;
}

std::vector<std::string> words(const std::string& keyForm) {
    std::vector<std::string> out;
    std::istringstream in(keyForm);
    for (std::string word; std::getline(in, word, ' ');)
        if (!word.empty())
            out.push_back(word);
    return out;
}

std::string joined(const std::vector<std::string>& words, std::size_t from = 0) {
    std::string out;
    for (std::size_t i = from; i < words.size(); ++i) {
        if (i > from)
            out += ' ';
        out += words[i];
    }
    return out;
}

bool isTrimmed(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

const AssistantInterruption::KeySet& AssistantInterruption::stopWords() {
    static const KeySet words = keys({"stopp", "stop", "halt", "ruhe", "still", "psst", "pst", "schweig",
                                      "genug", "quiet", "silence", "enough", "hush"});
    return words;
}

const AssistantInterruption::KeySet& AssistantInterruption::fillers() {
    static const KeySet set =
        keys({"bitte", "jetzt", "sofort", "mal", "doch", "einfach", "please", "now", "right"});
    return set;
}

const AssistantInterruption::KeySet& AssistantInterruption::articles() {
    static const KeySet set = keys({"die", "den", "das", "der", "diese", "diesen", "the", "this"});
    return set;
}

const AssistantInterruption::KeySet& AssistantInterruption::quietPhrases() {
    static const KeySet set = keys({"sei still", "sei ruhig", "hör auf", "hoer auf", "hör auf zu reden",
                                    "nicht sprechen", "ansage stopp", "ansage stoppen", "stopp die ansage",
                                    "shut up", "be quiet", "stop talking", "stop speaking"});
    return set;
}

const AssistantInterruption::KeySet& AssistantInterruption::dropWords() {
    static const KeySet set = keys({"abbrechen", "abbruch", "verwerfen", "cancel", "discard"});
    return set;
}

const AssistantInterruption::KeySet& AssistantInterruption::dropPhrases() {
    static const KeySet set = keys({"vergiss es", "vergiss das", "lass es", "lass das", "lass es sein",
                                    "forget it", "never mind", "nevermind"});
    return set;
}

const AssistantInterruption::KeySet& AssistantInterruption::jobNouns() {
    static const KeySet set = keys({"bearbeitung", "verarbeitung", "vorgang", "ablauf", "auftrag", "job",
                                    "berechnung", "analyse", "processing", "task", "process", "operation"});
    return set;
}

const AssistantInterruption::KeySet& AssistantInterruption::stopVerbs() {
    static const KeySet set = keys({"abbrechen", "abbruch", "stoppen", "stopp", "stop", "beenden", "beende",
                                    "anhalten", "halt", "brich", "ab", "cancel", "abort", "end"});
    return set;
}

std::optional<AssistantInterruption> AssistantInterruption::read(std::string_view text) {
    std::vector<std::string> content;
    for (auto& word : words(assistantKeyForm(text)))
        if (!fillers().contains(word))
            content.push_back(std::move(word));
    if (content.empty() || content.size() > 4)
        return std::nullopt;
    const auto all = [&content](auto&& test) {
        for (const auto& word : content)
            if (!test(word))
                return false;
        return true;
    };
    const auto any = [&content](const KeySet& set) {
        for (const auto& word : content)
            if (set.contains(word))
                return true;
        return false;
    };
    if (any(jobNouns()) && any(stopVerbs()) && all([](const std::string& w) {
            return jobNouns().contains(w) || stopVerbs().contains(w) || articles().contains(w);
        }))
        return stopJob;
    if (all([](const std::string& w) { return stopWords().contains(w); }))
        return stopSpeaking;
    const std::string phrase = joined(content);
    if (quietPhrases().contains(phrase))
        return stopSpeaking;
    if (all([](const std::string& w) { return dropWords().contains(w); }))
        return dropDialogue;
    if (dropPhrases().contains(phrase))
        return dropDialogue;
    return std::nullopt;
}

bool AssistantInterruption::endsWithStop(std::string_view text) {
    const auto all = words(assistantKeyForm(text));
    for (std::size_t k = 1; k <= 3 && k <= all.size(); ++k) {
        const auto found = read(joined(all, all.size() - k));
        if (found && *found == stopSpeaking)
            return true;
    }
    return false;
}

namespace AssistantWakeWord {

const std::unordered_set<std::string>& greetings() {
    static const AssistantInterruption::KeySet set = keys({"hey", "hei", "hej", "hay", "he", "hi", "ey"});
    return set;
}

// Besides the name itself, plain German spellings of how it sounds: no multilingual recogniser model is
// installed here to learn the written forms from.
const std::unordered_set<std::string>& names() {
    static const AssistantInterruption::KeySet set =
        keys({"Brisolette", "Brisolett", "Brisolete", "Brissolette", "Prisolette", "Brisolet"});
    return set;
}

std::optional<std::string> command(std::string_view transcript) {
    using Kind = AssistantInterpreter::Token::Kind;
    const auto list = AssistantInterpreter::tokens(transcript);
    const auto between = [](const AssistantInterpreter::Token& t) {
        return t.kind == Kind::separator || t.kind == Kind::symbol;
    };
    std::optional<std::size_t> name;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].kind != Kind::word || !greetings().contains(list[i].key))
            continue;
        std::size_t j = i + 1;
        while (j < list.size() && between(list[j]))
            ++j;
        if (j < list.size() && list[j].kind == Kind::word && names().contains(list[j].key))
            name = j;
    }
    if (!name)
        return std::nullopt;
    std::size_t next = *name + 1;
    while (next < list.size() && between(list[next]))
        ++next;
    if (next == list.size())
        return std::string();
    std::size_t from = std::min(list[next].range.lower, transcript.size());
    std::size_t to = transcript.size();
    while (from < to && isTrimmed(static_cast<unsigned char>(transcript[from])))
        ++from;
    while (to > from && isTrimmed(static_cast<unsigned char>(transcript[to - 1])))
        --to;
    return std::string(transcript.substr(from, to - from));
}

} // namespace AssistantWakeWord

} // namespace PodcastCore
