#include "PodcastCore/Assistant/AssistantDialogue.hpp"

#include "Base/Unicode.hpp"
#include "PodcastCore/Assistant/AssistantConfirmation.hpp"
#include "PodcastCore/Assistant/AssistantInterpreterReading.hpp"
#include "PodcastCore/Assistant/AssistantSpeechWording.hpp"
#include "PodcastCore/Assistant/AssistantTurnTaking.hpp"
#include "PodcastCore/Assistant/AssistantWorkflow.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <initializer_list>
#include <unordered_set>
#include <utility>

namespace PodcastCore {

namespace {

using KeySet = std::unordered_set<std::string>;
using Slot = AssistantQuestion::Slot;
using ID = AssistantCommandID;
using Check = AssistantInterpreter::Check;

KeySet keys(std::initializer_list<std::string_view> list) {
    KeySet out;
    for (std::string_view entry : list)
        out.insert(assistantKeyForm(entry));
    return out;
}

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    const std::string key = assistantKeyForm(text);
    std::size_t start = 0;
    while (start < key.size()) {
        std::size_t end = key.find(' ', start);
        if (end == std::string::npos)
            end = key.size();
        if (end > start)
            out.emplace_back(key.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += separator;
        out += items[i];
    }
    return out;
}

// Spaces and tabs only, as the corrected part of a reply is cut.
std::string trimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

std::string quoted(std::string_view text) {
    return "„" + std::string(text) + "“";
}

const AssistantPlan* planOf(const std::optional<AssistantOutcome>& outcome) {
    return outcome ? std::get_if<AssistantPlan>(&outcome->value) : nullptr;
}

const AssistantQuestion* questionOf(const std::optional<AssistantOutcome>& outcome) {
    return outcome ? std::get_if<AssistantQuestion>(&outcome->value) : nullptr;
}

bool unreadable(const AssistantOutcome& outcome) {
    const auto* error = std::get_if<AssistantError>(&outcome.value);
    return error && error->kind == AssistantError::Kind::notUnderstood;
}

bool isPlain(const Slot& slot, Slot::Plain plain) {
    const auto* p = std::get_if<Slot::Plain>(&slot.value);
    return p && *p == plain;
}

bool isProposal(const Slot& slot) {
    return std::holds_alternative<Slot::Proposal>(slot.value);
}

// Questions whose options are the answers themselves, listed when asking.
bool listsOptions(const AssistantQuestion& question) {
    return !question.options.empty() && !isProposal(question.slot) &&
           !isPlain(question.slot, Slot::Plain::confirmName);
}

std::string choices(const AssistantQuestion& question) {
    std::vector<std::string> titles;
    for (const auto& option : question.options)
        titles.push_back(option.title);
    return "Zur Auswahl: " + AssistantSpeechWording::listed(titles, "oder") + ".";
}

const KeySet& fillers() {
    static const KeySet set = [] {
        KeySet out =
            keys({"denn", "eigentlich", "mal", "so", "jetzt", "überhaupt", "nun", "again", "then", "now"});
        const auto& please = AssistantInterpreter::Words::words(AssistantInterpreter::Words::Role::please);
        out.insert(please.begin(), please.end());
        return out;
    }();
    return set;
}

// Token keys, so the interpreter's normal form.
const KeySet& markers() {
    static const KeySet set = [] {
        const auto& repair = AssistantInterpreter::Words::words(AssistantInterpreter::Words::Role::repair);
        KeySet out(repair.begin(), repair.end());
        for (std::string_view word :
             {"no", "doch", "lieber", "besser", "eher", "stattdessen", "falsch", "rather", "instead",
              "actually", "ich", "meine", "meinte", "i", "mean", "meant", "nimm", "nehme", "take"})
            out.insert(AssistantInterpreter::norm(word));
        return out;
    }();
    return set;
}

struct QueryEntry {
    AssistantDialogueQuery query;
    KeySet exact;
    std::vector<std::string> leading;
};

const std::vector<QueryEntry>& table() {
    using Q = AssistantDialogueQuery;
    static const std::vector<QueryEntry> entries = [] {
        std::vector<QueryEntry> out;
        out.push_back({Q::again,
                       keys({"wie bitte",
                             "was",
                             "wie",
                             "nochmal",
                             "noch mal",
                             "noch einmal",
                             "nochmals",
                             "pardon",
                             "sorry",
                             "entschuldigung",
                             "frage wiederholen",
                             "wiederhole die frage",
                             "wiederhol die frage",
                             "kannst du das wiederholen",
                             "was hast du gesagt",
                             "was hast du gefragt",
                             "was war die frage",
                             "sag das nochmal",
                             "sag nochmal",
                             "say again",
                             "say that again",
                             "repeat that",
                             "repeat the question",
                             "come again",
                             "what",
                             "sorry what",
                             "pardon me",
                             "huh"}),
                       {}});
        out.push_back(
            {Q::options,
             keys({"optionen", "welche optionen", "welche auswahl", "was gibt es zur auswahl",
                   "was steht zur auswahl", "was kann ich sagen", "was kann ich wählen", "options", "choices",
                   "what are the options", "which options", "what can i say", "what can i choose"}),
             {"welche optionen", "welche moglichkeiten", "welche moeglichkeiten", "what options"}});
        out.push_back({Q::tracks,
                       {},
                       {"welche spuren", "welche audiospuren", "welche tracks", "wie heissen die spuren",
                        "wie viele spuren", "wie viele audiospuren", "which tracks", "what tracks",
                        "how many tracks", "list tracks"}});
        out.push_back(
            {Q::cameras,
             {},
             {"welche kameras", "welche videospuren", "wie heissen die kameras", "wie viele kameras",
              "which cameras", "what cameras", "how many cameras", "list cameras"}});
        out.push_back({Q::plan,
                       keys({"was hast du vor", "was ist geplant", "was planst du", "was machst du",
                             "was wirst du machen", "was wirst du tun", "was passiert", "was passiert dann",
                             "was hast du verstanden", "was ist bisher geklärt", "was haben wir bisher",
                             "zusammenfassung", "fasse zusammen", "what is the plan", "whats the plan",
                             "what will you do", "what are you doing", "summary", "what did you understand"}),
                       {}});
        out.push_back({Q::why,
                       keys({"warum", "wieso", "weshalb", "warum fragst du", "wieso fragst du",
                             "warum die frage", "why", "why do you ask"}),
                       {}});
        out.push_back({Q::back,
                       keys({"zurück", "einen schritt zurück", "schritt zurück", "letzte antwort ändern",
                             "antwort ändern", "go back", "back", "previous question"}),
                       {}});
        return out;
    }();
    return entries;
}

// The steps whose case carries a track selection, which a narrowing may replace.
bool hasTrackSelection(const AssistantStep& step) {
    return std::holds_alternative<AssistantStep::SetFlag>(step.value) ||
           std::holds_alternative<AssistantStep::TrackVolume>(step.value) ||
           std::holds_alternative<AssistantStep::SelectRange>(step.value) ||
           std::holds_alternative<AssistantStep::StripSilence>(step.value) ||
           std::holds_alternative<AssistantStep::RemoveFillers>(step.value) ||
           std::holds_alternative<AssistantStep::Transcribe>(step.value);
}

// The tracks a step with a track selection stands for: cleanup of "all" tracks on the marked range acts on the
// selected tracks, as its plan line shows them.
AssistantTracks tracksOf(const AssistantStep& step, const AssistantContext& context) {
    AssistantTracks out = AssistantTracks::selected();
    std::visit(
        [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, AssistantStep::SetFlag> ||
                          std::is_same_v<T, AssistantStep::TrackVolume> ||
                          std::is_same_v<T, AssistantStep::SelectRange> ||
                          std::is_same_v<T, AssistantStep::Transcribe>)
                out = value.tracks;
            else if constexpr (std::is_same_v<T, AssistantStep::StripSilence> ||
                               std::is_same_v<T, AssistantStep::RemoveFillers>) {
                out = value.settings.tracks;
                if (std::holds_alternative<AssistantTracks::All>(out.value) && value.settings.selectionOnly &&
                    !context.selectedTracks.empty())
                    out = AssistantTracks::selected();
            }
        },
        step.value);
    return out;
}

// "Spur 3 auch": the step's tracks and the named ones, each once; the selection counts by its tracks.
AssistantTracks adding(const AssistantTracks& earlier, const AssistantTracks& named,
                       const AssistantContext& context) {
    if (std::holds_alternative<AssistantTracks::All>(earlier.value) ||
        std::holds_alternative<AssistantTracks::All>(named.value))
        return AssistantTracks::all();
    std::vector<AssistantTrackRef> refs;
    const auto add = [&](const AssistantTracks& tracks) {
        if (const auto* list = std::get_if<std::vector<AssistantTrackRef>>(&tracks.value)) {
            for (const auto& ref : *list)
                if (std::find(refs.begin(), refs.end(), ref) == refs.end())
                    refs.push_back(ref);
        } else {
            for (const auto& id : context.selectedTracks)
                if (std::find(refs.begin(), refs.end(), AssistantTrackRef::id(id)) == refs.end())
                    refs.push_back(AssistantTrackRef::id(id));
        }
    };
    add(earlier);
    add(named);
    return AssistantTracks::list(std::move(refs));
}

// The tracks a selection stands for, by position.
std::vector<std::int64_t> positionsOf(const AssistantTracks& t, const AssistantContext& context) {
    std::vector<std::int64_t> out;
    const auto add = [&](const Base::UUID& id) {
        for (std::size_t p = 0; p < context.tracks.size(); ++p)
            if (context.tracks[p].id == id &&
                std::find(out.begin(), out.end(), static_cast<std::int64_t>(p + 1)) == out.end())
                out.push_back(static_cast<std::int64_t>(p + 1));
    };
    if (std::holds_alternative<AssistantTracks::All>(t.value) ||
        (std::holds_alternative<AssistantTracks::Selected>(t.value) && context.selectedTracks.empty()))
        for (const auto& track : context.tracks)
            add(track.id);
    else if (std::holds_alternative<AssistantTracks::Selected>(t.value))
        for (const auto& id : context.selectedTracks)
            add(id);
    else
        for (const auto& ref : std::get<std::vector<AssistantTrackRef>>(t.value))
            add(AssistantInterpreter::trackID(ref, context));
    std::sort(out.begin(), out.end());
    return out;
}

// The tracks of `earlier` without those of `out`, by number.
std::vector<AssistantTrackRef> remaining(const AssistantTracks& earlier, const AssistantTracks& out,
                                         const AssistantContext& context) {
    const auto removed = positionsOf(out, context);
    std::vector<AssistantTrackRef> kept;
    for (std::int64_t p : positionsOf(earlier, context))
        if (std::find(removed.begin(), removed.end(), p) == removed.end())
            kept.push_back(AssistantTrackRef::number(p));
    return kept;
}

const char* const noTrackLeft = "Ohne diese Spuren bleibt keine übrig. Andere Spuren nennen oder „Abbrechen“.";

// Replies said with a verb and its particle, as a producer talks: "nimm Spur 2 raus", "lass den Gast weg",
// "Spur 2 kannst du rauslassen", "streich Spur 1", "take track 2 out" take tracks out; "Spur 3 noch mit rein",
// "pack die Musik mit dazu", "doch wieder mit Spur 2", "add track 3 back" bring them in. The frame's words go,
// the tracks stay; without a particle that says which way, the verbs are not read here.
enum class Frame { none, out, in, both };

Frame spokenFrame(std::vector<AssistantInterpreter::Token>& rest) {
    namespace AI = AssistantInterpreter;
    static const AI::Words::KeySet outward =
        AI::Words::keys({"raus", "heraus", "hinaus", "weg", "rausnehmen", "herausnehmen", "wegnehmen", "rauslassen",
                         "herauslassen", "rausnimmst", "streich", "streiche", "streichen", "out", "drop"});
    static const AI::Words::KeySet inward =
        AI::Words::keys({"rein", "herein", "hinein", "dazu", "hinzu", "hinzufügen", "dazunehmen", "wieder", "back"});
    // "mit" brings in where it leads ("wieder mit Spur 2") or stands before "rein"/"dazu".
    static const AI::Words::KeySet with = AI::Words::keys({"mit", "with"});
    static const AI::Words::KeySet glue =
        AI::Words::keys({"nimm", "nehm", "nehme", "nehmen", "lass", "lasse", "lassen", "pack", "packe", "tu", "tue",
                         "hol", "hole", "füge", "füg", "take", "leave", "put", "bring", "add", "kannst", "kann",
                         "könntest", "du",
                         "soll", "sollte", "muss", "darf", "fliegt", "kommt", "kommen", "bleibt", "noch", "auch",
                         "bitte", "please", "too", "also", "as", "well"});
    bool out = false, in = false;
    std::vector<bool> frame(rest.size(), false);
    for (std::size_t k = 0; k < rest.size(); ++k) {
        if (rest[k].kind != AI::Token::Kind::word)
            continue;
        if (outward.contains(rest[k].key)) {
            out = frame[k] = true;
        } else if (inward.contains(rest[k].key)) {
            in = frame[k] = true;
        } else if (with.contains(rest[k].key)) {
            std::size_t next = k + 1;
            while (next < rest.size() && rest[next].kind != AI::Token::Kind::word)
                ++next;
            const bool leads = std::none_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(k),
                                            [&](const AI::Token& t) { return t.kind == AI::Token::Kind::word &&
                                                                             !inward.contains(t.key) &&
                                                                             !glue.contains(t.key); });
            if (leads || (next < rest.size() && inward.contains(rest[next].key)))
                in = frame[k] = true;
        }
    }
    if (!out && !in)
        return Frame::none;
    for (std::size_t k = 0; k < rest.size(); ++k)
        if (rest[k].kind == AI::Token::Kind::word && glue.contains(rest[k].key))
            frame[k] = true;
    std::vector<AI::Token> kept;
    for (std::size_t k = 0; k < rest.size(); ++k)
        if (!frame[k])
            kept.push_back(rest[k]);
    rest = std::move(kept);
    return out && in ? Frame::both : out ? Frame::out : Frame::in;
}

// "Spur 3 auch stumm", "und bei Spur 3 auch Stille entfernen": the shown plan's own step said again for more
// tracks adds them; "Spur 2 doch nicht stumm" takes them out of a step that switches them on. Read without its
// particles the reply must give that one step with the plan's values; anything else is a new order.
std::optional<AssistantDialogue::Move> restated(const AssistantPlan& plan, const std::string& reply,
                                                const AssistantContext& context,
                                                const AssistantInterpreter::Check& check) {
    namespace AI = AssistantInterpreter;
    using Move = AssistantDialogue::Move;
    static const AI::Words::KeySet also = [] {
        AI::Words::KeySet out = AI::Words::words(AI::Words::Role::also);
        out.merge(AI::Words::keys({"noch", "zusätzlich", "dazu"}));
        return out;
    }();
    static const AI::Words::KeySet glue = [] {
        AI::Words::KeySet out = AI::particles();
        const auto& please = AI::Words::words(AI::Words::Role::please);
        out.insert(please.begin(), please.end());
        return out;
    }();
    static const AI::Words::KeySet leading = AI::Words::keys({"und", "and"});
    const auto t = AI::tokens(reply);
    bool adds = false, negated = false;
    std::string order;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i].kind != AI::Token::Kind::word)
            continue;
        const bool adding = also.contains(t[i].key);
        adds = adds || adding;
        negated = negated || AI::Words::isRole(t, i, AI::Words::Role::negator);
        if (adding || glue.contains(t[i].key) || (copied == 0 && i == 0 && leading.contains(t[i].key))) {
            order += reply.substr(copied, t[i].range.lower - copied);
            copied = t[i].range.upper;
        }
    }
    order += reply.substr(copied);
    if (adds == negated)
        return std::nullopt;
    const std::optional<AssistantOutcome> outcome = AI::interpret(order, context, check);
    const AssistantPlan* said = planOf(outcome);
    if (!said || said->steps.size() != 1 || !hasTrackSelection(said->steps.front()))
        return std::nullopt;
    const AssistantStep& step = said->steps.front();
    std::optional<std::size_t> index;
    for (std::size_t i = 0; i < plan.steps.size(); ++i) {
        bool same = false;
        if (adds)
            same = AI::withTracks(step, tracksOf(plan.steps[i], context)) == plan.steps[i];
        else if (const auto* off = std::get_if<AssistantStep::SetFlag>(&step.value)) {
            const auto* on = std::get_if<AssistantStep::SetFlag>(&plan.steps[i].value);
            same = on && on->on && !off->on && on->flag == off->flag;
        }
        if (same && index)
            return std::nullopt; // two steps it could mean
        if (same)
            index = i;
    }
    if (!index)
        return std::nullopt;
    const AssistantTracks earlier = tracksOf(plan.steps[*index], context);
    AssistantTracks next = earlier;
    if (adds) {
        next = adding(earlier, tracksOf(step, context), context);
    } else {
        // Only tracks of the plan: "nicht stumm" of another track switches it off.
        if (!remaining(tracksOf(step, context), earlier, context).empty())
            return std::nullopt;
        auto kept = remaining(earlier, tracksOf(step, context), context);
        if (kept.empty())
            return Move::info(AssistantDialogue::Reply(noTrackLeft));
        next = AssistantTracks::list(std::move(kept));
    }
    auto steps = plan.steps;
    steps[*index] = AI::withTracks(steps[*index], next);
    try {
        return Move::outcome(AI::plan(steps, plan.text + " → " + reply, context, check));
    } catch (const AssistantError& e) {
        return Move::info(AssistantDialogue::Reply(e.what()));
    }
}

bool anyDecision(const std::vector<AssistantDialogue::Decision>& decisions,
                 const std::function<bool(const Slot&)>& test) {
    return std::any_of(decisions.begin(), decisions.end(),
                       [&](const AssistantDialogue::Decision& d) { return test(d.question.slot); });
}

} // namespace

std::string_view wireName(AssistantDialogueQuery query) {
    static constexpr std::array<std::string_view, 7> names{"again", "options", "tracks", "cameras",
                                                           "plan",  "why",     "back"};
    return names[static_cast<std::size_t>(static_cast<AssistantDialogueQuery::Value>(query))];
}

std::string_view wireName(AssistantDialogue::Move::Kind kind) {
    static constexpr std::array<std::string_view, 6> names{"outcome", "info", "order",
                                                           "done",    "run",  "cancel"};
    return names[static_cast<std::size_t>(kind)];
}

std::string_view wireName(AssistantDialogue::Channel channel) {
    static constexpr std::array<std::string_view, 3> names{"typed", "spoken", "button"};
    return names[static_cast<std::size_t>(channel)];
}

// ---- Queries and corrections ----

std::optional<AssistantDialogueQuery> AssistantDialogueQuery::read(std::string_view text) {
    std::vector<std::string> kept;
    for (auto& word : words(text))
        if (!fillers().contains(word))
            kept.push_back(std::move(word));
    if (kept.empty() || kept.size() > 8)
        return std::nullopt;
    const std::string key = joined(kept, " ");
    for (const auto& entry : table()) {
        if (entry.exact.contains(key))
            return entry.query;
        for (const auto& lead : entry.leading)
            if (key == lead || (key.size() > lead.size() && key.starts_with(lead) && key[lead.size()] == ' '))
                return entry.query;
    }
    return std::nullopt;
}

std::optional<std::string> AssistantDialogueQuery::corrected(std::string_view text) {
    using Kind = AssistantInterpreter::Token::Kind;
    const auto tokens = AssistantInterpreter::tokens(text);
    if (tokens.empty())
        return std::nullopt;
    if (AssistantInterpreter::Words::role(tokens.front().key) == AssistantInterpreter::Words::Role::negator) {
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            if (tokens[i].key != "sondern" && tokens[i].key != "but")
                continue;
            if (i + 1 < tokens.size())
                return trimBlanks(text.substr(tokens[i + 1].range.lower));
            break;
        }
    }
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].kind == Kind::separator || markers().contains(tokens[i].key))
            continue;
        if (i == 0)
            return std::nullopt;
        return trimBlanks(text.substr(tokens[i].range.lower));
    }
    return std::nullopt;
}

// ---- The dialogue's state ----

AssistantDialogue::Reply::Reply(std::string text, std::optional<std::string> spoken)
    : text(std::move(text)),
      spoken(spoken ? std::move(*spoken) : AssistantSpeechWording::spoken(this->text)) {}

bool AssistantDialogue::startsDirectly(const AssistantOutcome& outcome) const {
    const auto* plan = std::get_if<AssistantPlan>(&outcome.value);
    return agreed() && plan && !plan->previewIndex();
}

std::optional<AssistantDialogue::Channel> AssistantDialogue::lastUserChannel() const {
    for (auto it = turns.rbegin(); it != turns.rend(); ++it)
        if (it->speaker == Speaker::user)
            return it->channel;
    return std::nullopt;
}

std::optional<std::string> AssistantDialogue::lastAssistantLine() const {
    for (auto it = turns.rbegin(); it != turns.rend(); ++it)
        if (it->speaker == Speaker::assistant)
            return it->text;
    return std::nullopt;
}

void AssistantDialogue::append(Turn turn) {
    turns.push_back(std::move(turn));
    if (turns.size() > keptTurns)
        turns.erase(turns.begin(), turns.begin() + static_cast<std::ptrdiff_t>(turns.size() - keptTurns));
}

void AssistantDialogue::heard(std::string text, Channel channel) {
    append({Speaker::user, channel, std::move(text)});
}

void AssistantDialogue::said(std::string_view text) {
    const std::string_view trimmed = Base::Unicode::trimWhitespace(text);
    if (trimmed.empty())
        return;
    if (!turns.empty() && turns.back().speaker == Speaker::assistant && turns.back().text == trimmed)
        return;
    append({Speaker::assistant, std::nullopt, std::string(trimmed)});
}

void AssistantDialogue::end() {
    decisions.clear();
    agreedAt_.reset();
}

void AssistantDialogue::drop() {
    end();
    proposals.clear();
}

std::optional<AssistantQuestion> AssistantDialogue::back() {
    if (decisions.empty())
        return std::nullopt;
    AssistantQuestion question = std::move(decisions.back().question);
    decisions.pop_back();
    return question;
}

void AssistantDialogue::chose(const AssistantQuestion::Option& option, const AssistantQuestion& question,
                              const AssistantContext& context) {
    append({Speaker::user, Channel::button, option.title});
    record(question, option.title, context);
    if (const auto* offer = std::get_if<Slot::Proposal>(&question.slot.value)) {
        proposals = offer->next;
        agree();
    }
}

void AssistantDialogue::record(const AssistantQuestion& question, std::string reply,
                               const AssistantContext& context) {
    std::string line = topic(question.slot, context) + ": " + reply;
    decisions.push_back({question, std::move(reply), std::move(line)});
}

AssistantDialogue::Move AssistantDialogue::say(std::string text) {
    said(text);
    return Move::info(Reply(std::move(text)));
}

// ---- Canned texts ----

std::string AssistantDialogue::asked(const AssistantQuestion& question) {
    if (!listsOptions(question))
        return question.prompt;
    return question.prompt + " " + choices(question);
}

std::string AssistantDialogue::planned(const AssistantPlan& plan) {
    std::string body;
    if (plan.lines.size() == 1) {
        body = plan.lines.front();
    } else {
        std::vector<std::string> numbered;
        for (std::size_t i = 0; i < plan.lines.size(); ++i)
            numbered.push_back(std::to_string(i + 1) + ". " + plan.lines[i]);
        body = joined(numbered, "; ");
    }
    return "Geplant: " + body + ". Ausführen?";
}

std::string AssistantDialogue::topic(const Slot& slot, const AssistantContext& context) {
    return std::visit(
        [&](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Slot::FadeLength>) {
                return v.crossfade ? "Crossfade-Länge" : "Fade-Länge";
            } else if constexpr (std::is_same_v<T, Slot::TrackName>) {
                return "Name";
            } else if constexpr (std::is_same_v<T, Slot::Channels>) {
                return "Spurtyp";
            } else if constexpr (std::is_same_v<T, Slot::PauseLengths>) {
                return "Pausen";
            } else if constexpr (std::is_same_v<T, Slot::Level>) {
                return "Pegel";
            } else if constexpr (std::is_same_v<T, Slot::RenameTarget>) {
                return "Spur";
            } else if constexpr (std::is_same_v<T, Slot::SpeakerCamera>) {
                return "Kamera für " + AssistantInterpreter::label(v.track, context);
            } else if constexpr (std::is_same_v<T, Slot::SpeakerTrack>) {
                if (const auto* name = std::get_if<AssistantCameraRef::Name>(&v.camera.value))
                    return "Spur für Kamera " + quoted(name->value);
                return "Spur für " + AssistantInterpreter::cameraLabel(
                                         std::get<AssistantCameraRef::Number>(v.camera.value).value, context);
            } else if constexpr (std::is_same_v<T, Slot::Proposal>) {
                return v.proposal.title();
            } else {
                static constexpr std::array<std::string_view, 8> names{
                    "Titel", "Auswahl", "Spur", "Ziel", "Totale", "Spur", "Bereich", "Füllwörter"};
                return std::string(names[static_cast<std::size_t>(v)]);
            }
        },
        slot.value);
}

std::optional<std::string> AssistantDialogue::keepsQuestion(const AssistantQuestion& question,
                                                            const AssistantOutcome& outcome) {
    using Kind = AssistantError::Kind;
    const auto* error = std::get_if<AssistantError>(&outcome.value);
    if (!error)
        return std::nullopt;
    if (error->kind != Kind::notUnderstood && error->kind != Kind::ambiguous &&
        error->kind != Kind::outOfRange && error->kind != Kind::missingContext)
        return std::nullopt;
    if (error->step && *error->step != static_cast<std::int64_t>(question.before.size()) + 1)
        return std::nullopt;
    return error->message();
}

std::string AssistantDialogue::hint(const AssistantQuestion& question) {
    const auto& slot = question.slot;
    return std::visit(
        [&](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Slot::FadeLength>) {
                return "Eine Länge nennen, z. B. „200 ms“.";
            } else if constexpr (std::is_same_v<T, Slot::TrackName>) {
                return "Einen Namen nennen, z. B. „Moderator“.";
            } else if constexpr (std::is_same_v<T, Slot::Channels>) {
                return "„Mono“ oder „Stereo“.";
            } else if constexpr (std::is_same_v<T, Slot::PauseLengths>) {
                return "Längen nennen, z. B. „über 2 s auf 0,5 s“.";
            } else if constexpr (std::is_same_v<T, Slot::Level>) {
                return "Einen Pegel nennen, z. B. „−3 dB“.";
            } else if constexpr (std::is_same_v<T, Slot::RenameTarget>) {
                return "Eine Spur nennen, z. B. „Spur 2“.";
            } else if constexpr (std::is_same_v<T, Slot::SpeakerCamera>) {
                return "Eine Kamera nennen, z. B. „Kamera 2“ oder „die dritte Kamera“.";
            } else if constexpr (std::is_same_v<T, Slot::SpeakerTrack>) {
                return "Eine Spur nennen, z. B. „Spur 1“, oder „Totale“.";
            } else if constexpr (std::is_same_v<T, Slot::Proposal>) {
                return "„Ja“, „Nein“ oder z. B. „Ja, und mach danach den Multicam-Schnitt“.";
            } else {
                switch (v) {
                case Slot::Plain::title:
                    return "Einen Titel nennen, z. B. „Folge 12“.";
                case Slot::Plain::choice:
                    return question.options.empty() ? "Bitte eine Möglichkeit wählen." : choices(question);
                case Slot::Plain::tracks:
                    return "Eine Spur nennen, z. B. „Spur 2“, „alle“ oder „die ersten beiden Spuren“.";
                case Slot::Plain::time:
                    return "Eine Zeit nennen, z. B. „12:30“, oder „Anfang“.";
                case Slot::Plain::wideCamera:
                    return "Eine Kamera nennen, z. B. „Kamera 2“ oder „die dritte Kamera“.";
                case Slot::Plain::confirmName:
                    return "„Ja“ oder „Nein“.";
                case Slot::Plain::scope:
                    return "„Gesamte Session“ oder „nur der markierte Bereich“.";
                case Slot::Plain::fillerMode:
                    return "„Gleich entfernen“ oder „zuerst die Vorschläge zeigen“.";
                }
                return {};
            }
        },
        slot.value);
}

std::string AssistantDialogue::reason(const AssistantQuestion& question) {
    return std::visit(
        [&](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Slot::FadeLength>) {
                return "Der Auftrag nennt keine Länge.";
            } else if constexpr (std::is_same_v<T, Slot::TrackName>) {
                return "Der Auftrag nennt keinen Namen.";
            } else if constexpr (std::is_same_v<T, Slot::Channels>) {
                return "Der Auftrag sagt nicht, ob Mono oder Stereo.";
            } else if constexpr (std::is_same_v<T, Slot::PauseLengths>) {
                return "Der Auftrag nennt keine Pausenlängen.";
            } else if constexpr (std::is_same_v<T, Slot::Level>) {
                return "Der Auftrag nennt keinen Pegel.";
            } else if constexpr (std::is_same_v<T, Slot::RenameTarget>) {
                return "Der Auftrag nennt keine Spur.";
            } else if constexpr (std::is_same_v<T, Slot::SpeakerCamera>) {
                return "Für „Video folgt Audio“ braucht jede Sprecherspur ihre Kamera.";
            } else if constexpr (std::is_same_v<T, Slot::SpeakerTrack>) {
                return "Diese Kamera hat im Auftrag noch keine Spur.";
            } else if constexpr (std::is_same_v<T, Slot::Proposal>) {
                if (std::holds_alternative<AssistantProposal::Sync>(v.proposal.value))
                    return "Die Aufnahmen kommen aus mehreren Quellen und sollten vor dem Schnitt synchron "
                           "liegen.";
                if (std::holds_alternative<AssistantProposal::Multicam>(v.proposal.value))
                    return "Die Session hat mehrere Kameras mit Bild.";
                return "Audio Sync hat dafür keinen sicheren Treffer gefunden.";
            } else {
                switch (v) {
                case Slot::Plain::title:
                    return "Der Auftrag nennt keinen Titel.";
                case Slot::Plain::choice:
                    return "Mehrere Möglichkeiten passen zum Auftrag.";
                case Slot::Plain::tracks:
                    return "Keine Spur ist ausgewählt, und der Auftrag nennt keine.";
                case Slot::Plain::time:
                    return "Der Auftrag nennt keine Zeit.";
                case Slot::Plain::wideCamera:
                    return "Doppelsprechen und Stille schneiden auf die Totale, und dafür ist noch keine "
                           "Kamera "
                           "festgelegt.";
                case Slot::Plain::confirmName:
                    return AssistantSpeechWording::firstSentence(question.prompt);
                case Slot::Plain::scope:
                    return "Ein Zeitbereich ist markiert, und der Auftrag sagt nicht, ob nur dort.";
                case Slot::Plain::fillerMode:
                    return "Weiter hinten im Ablauf gibt es keine Vorschau. Die Füllwörter lassen sich "
                           "vorher "
                           "prüfen.";
                }
                return {};
            }
        },
        question.slot.value);
}

std::string AssistantDialogue::trackList(const AssistantContext& context) {
    if (context.tracks.empty())
        return "Die Session hat noch keine Audiospur.";
    std::vector<std::string> entries;
    std::vector<std::string> selected;
    for (std::size_t i = 0; i < context.tracks.size(); ++i) {
        const auto& track = context.tracks[i];
        const bool named = AssistantTrackNames::visible(track.name);
        entries.push_back(std::to_string(i + 1) +
                          (named ? " " + quoted(AssistantTrackNames::shown(track.name)) : std::string()));
        if (std::find(context.selectedTracks.begin(), context.selectedTracks.end(), track.id) !=
            context.selectedTracks.end())
            selected.push_back(std::to_string(i + 1));
    }
    std::string out = "Audiospuren: " + joined(entries, ", ") + ".";
    if (!selected.empty())
        out += " Ausgewählt: Spur " + joined(selected, ", ") + ".";
    return out;
}

std::string AssistantDialogue::cameraList(const AssistantContext& context) {
    if (!context.hasVideo || context.cameras.empty())
        return "Die Session enthält kein Video.";
    std::vector<std::string> entries;
    for (const auto& camera : context.cameras)
        entries.push_back(AssistantInterpreter::cameraLabel(camera.id, context) +
                          (camera.usable ? "" : " (ohne Bild)"));
    return "Kameras: " + joined(entries, ", ") + ".";
}

bool AssistantDialogue::namesAlternatives(std::string_view text) {
    const auto list = words(text);
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i] == "oder" || list[i] == "or")
            return i > 0 && i + 1 < list.size();
    return false;
}

bool AssistantDialogue::isOrder(std::string_view text, const AssistantContext& context, const Check& check) {
    return !unreadable(AssistantInterpreter::interpret(text, context, check));
}

std::optional<AssistantDialogue::Reply> AssistantDialogue::info(AssistantDialogueQuery query,
                                                                const std::optional<AssistantOutcome>& shown,
                                                                const AssistantContext& context) const {
    using Q = AssistantDialogueQuery;
    const auto* plan = planOf(shown);
    const auto* question = questionOf(shown);
    const auto* failure = shown ? std::get_if<AssistantError>(&shown->value) : nullptr;
    switch (query) {
    case Q::again:
        if (plan)
            return Reply(planned(*plan), AssistantSpeechWording::plan(*plan));
        if (question)
            return Reply(asked(*question), AssistantSpeechWording::question(*question));
        if (failure) {
            const std::string description = failure->errorDescription();
            return Reply(description,
                         AssistantSpeechWording::spoken(AssistantSpeechWording::firstSentence(description)));
        }
        if (auto line = lastAssistantLine())
            return Reply(std::move(*line));
        return std::nullopt;
    case Q::options:
        if (plan)
            return Reply("„Ausführen“ oder „Abbrechen“. Ändern geht auch, z. B. „nur Spur 1“.");
        if (question)
            return Reply(listsOptions(*question) ? choices(*question) : hint(*question));
        return std::nullopt;
    case Q::tracks:
        return Reply(trackList(context));
    case Q::cameras:
        return Reply(cameraList(context));
    case Q::plan: {
        if (plan)
            return Reply(planned(*plan), AssistantSpeechWording::plan(*plan));
        if (!question)
            return Reply("Gerade ist kein Auftrag offen.");
        std::vector<std::string> parts;
        if (!decisions.empty()) {
            std::vector<std::string> lines;
            for (const auto& decision : decisions)
                lines.push_back(decision.line);
            parts.push_back("Geklärt: " + joined(lines, "; ") + ".");
        }
        if (!question->before.empty()) {
            std::vector<std::string> titles;
            for (const auto& step : question->before)
                titles.push_back(step.spec().title);
            parts.push_back("Schon gelesen: " + joined(titles, ", ") + ".");
        }
        parts.push_back("Offen: " + question->prompt);
        return Reply(joined(parts, " "));
    }
    case Q::why:
        if (plan)
            return Reply("Der Ablauf wartet auf „Ausführen“.");
        if (question)
            return Reply(reason(*question));
        return std::nullopt;
    case Q::back:
        return std::nullopt;
    }
    return std::nullopt;
}

// ---- One reply ----

AssistantDialogue::Move AssistantDialogue::respond(std::string_view text, Channel channel,
                                                   const std::optional<AssistantOutcome>& shown,
                                                   const AssistantContext& context, const Check& check) {
    const std::string reply(Base::Unicode::trimWhitespace(text));
    heard(reply, channel);
    const auto* plan = planOf(shown);
    const auto* question = questionOf(shown);
    const auto shownSteps = plan ? std::optional(plan->steps) : std::nullopt;

    // A workflow offer, then the other yes/no questions.
    if (question && isProposal(question->slot))
        if (auto move = proposed(*question, reply, context, check))
            return std::move(*move);
    if (question && question->isYesNo()) {
        if (const auto yes = AssistantConfirmation::yesNo(reply)) {
            if (auto outcome = AssistantInterpreter::answer(reply, *question, context, check)) {
                std::string answered =
                    *yes && !question->options.empty() ? question->options.front().title : reply;
                if (auto message = keepsQuestion(*question, *outcome))
                    return say(std::move(*message));
                record(*question, std::move(answered), context);
                return Move::outcome(std::move(*outcome));
            }
        }
    }

    if (shown) {
        if (const auto confirmation = AssistantConfirmation::read(reply, shownSteps)) {
            if (*confirmation == AssistantConfirmation::cancel) {
                drop();
                return Move::cancel();
            }
            return Move::run();
        }
        const auto interruption = AssistantInterruption::read(reply);
        if (interruption && *interruption == AssistantInterruption::stopSpeaking)
            return say("Der Auftrag bleibt offen. „Abbrechen“ verwirft ihn.");
    }

    if (plan) {
        if (const auto rest = AssistantConfirmation::yesAnd(reply)) {
            const auto confirmation = AssistantConfirmation::read(*rest, shownSteps);
            if (confirmation && *confirmation == AssistantConfirmation::run)
                return Move::run();
            if (auto narrowed = narrow(*plan, *rest, context, check, Narrowing::afterYes);
                narrowed && narrowed->kind == Move::Kind::outcome) {
                agree();
                return std::move(*narrowed);
            }
            auto outcome = AssistantInterpreter::interpret(*rest, context, plan->steps, check,
                                                           plan->text + " → " + reply, true);
            if (unreadable(outcome))
                return say(quoted(*rest) + " habe ich nicht verstanden. „Ausführen“, „Abbrechen“ oder z. B. "
                                           "„Ja, und mach danach den "
                                           "Multicam-Schnitt“.");
            agree();
            return Move::outcome(std::move(outcome));
        }
    }

    if (const auto query = AssistantDialogueQuery::read(reply)) {
        if (*query == AssistantDialogueQuery::back && !decisions.empty())
            return Move::outcome(AssistantOutcome::question(*back()));
        if (auto answer = info(*query, shown, context)) {
            said(answer->text);
            return Move::info(std::move(*answer));
        }
    }

    if (namesAlternatives(reply)) {
        const std::string message =
            quoted(reply) + " nennt mehr als eine Möglichkeit. Bitte nur eine nennen.";
        if (question)
            return say(message + " " + hint(*question));
        if (plan && !isOrder(reply, context, check))
            return say(message);
    }

    const auto corrected = AssistantDialogueQuery::corrected(reply);
    if (!decisions.empty() && (corrected || plan)) {
        const std::string& used = corrected ? *corrected : reply;
        const bool order = isOrder(used, context, check);
        // "außer Spur 2", "und Spur 3", "Spur 3 statt 2" (also after "nein,") change the shown plan's tracks
        // whichever road led to it; read as a new answer to the earlier question they would replace or refuse it.
        if (plan)
            if (auto narrowed = narrow(*plan, reply, context, check, Narrowing::changesOnly))
                return std::move(*narrowed);
        if (corrected || !order)
            if (auto move = correct(used, order, context, check))
                return std::move(*move);
    }

    if (question) {
        const std::string& used = corrected ? *corrected : reply;
        if (auto outcome = AssistantInterpreter::answer(used, *question, context, check)) {
            if (auto message = keepsQuestion(*question, *outcome))
                return say(std::move(*message));
            record(*question, used, context);
            return Move::outcome(std::move(*outcome));
        }
    }

    if (plan)
        if (auto move = narrow(*plan, reply, context, check))
            return std::move(*move);

    auto outcome = AssistantInterpreter::interpret(reply, context, check);
    if (unreadable(outcome)) {
        if (question)
            return say(quoted(reply) + " passt nicht zur Frage. " + hint(*question));
        if (plan && words(reply).size() <= 3)
            return say(quoted(reply) + " passt nicht zum Plan. „Ausführen“ oder „Abbrechen“.");
    }
    drop();
    return Move::order(std::move(outcome));
}

std::optional<AssistantDialogue::Move> AssistantDialogue::proposed(const AssistantQuestion& question,
                                                                   const std::string& reply,
                                                                   const AssistantContext& context,
                                                                   const Check& check) {
    const auto* offer = std::get_if<Slot::Proposal>(&question.slot.value);
    if (!offer || question.options.empty())
        return std::nullopt;
    const auto& option = question.options.front();
    const std::string accepted = question.text + " → " + option.title;
    const std::string original = question.text.empty() ? reply : question.text + " → " + reply;
    const std::optional<std::vector<AssistantStep>> offered = option.steps;
    const std::string topicText = topic(question.slot, context);

    const auto accept = [&] {
        decisions.push_back({question, reply, topicText + ": Ja"});
        proposals = offer->next;
        agree();
    };
    const auto runs = [&](std::string_view text) {
        const auto read = AssistantConfirmation::read(text, offered);
        return read && *read == AssistantConfirmation::run;
    };

    const auto yes = AssistantConfirmation::yesNo(reply);
    const auto rest = (yes && *yes) ? std::nullopt : AssistantConfirmation::yesAnd(reply);
    if ((yes && *yes) || runs(reply) || (rest && runs(*rest))) {
        accept();
        return Move::outcome(AssistantInterpreter::interpret(question.remainder, context, option.steps, check,
                                                             accepted, false));
    }
    if (rest) {
        const std::string text = question.remainder.empty() ? *rest : *rest + " und " + question.remainder;
        auto outcome = AssistantInterpreter::interpret(text, context, option.steps, check, original, true);
        if (unreadable(outcome))
            return say(quoted(*rest) +
                       " habe ich nicht verstanden. „Ja“, „Nein“ oder z. B. „Ja, und mach danach den "
                       "Multicam-Schnitt“.");
        accept();
        return Move::outcome(std::move(outcome));
    }
    if (yes && !*yes) {
        decisions.push_back({question, reply, topicText + ": Nein"});
        if (auto outcome = AssistantInterpreter::answer(reply, question, context, check))
            return Move::outcome(std::move(*outcome));
        if (!question.before.empty() || !question.remainder.empty())
            return Move::outcome(AssistantInterpreter::interpret(question.remainder, context, question.before,
                                                                 check, original, true));
        drop();
        said("In Ordnung.");
        return Move::done(Reply("In Ordnung."));
    }
    return std::nullopt;
}

std::optional<AssistantDialogue::Move> AssistantDialogue::narrow(const AssistantPlan& plan,
                                                                 const std::string& reply,
                                                                 const AssistantContext& context,
                                                                 const Check& check, Narrowing reading) const {
    namespace AI = AssistantInterpreter;
    const bool afterYes = reading == Narrowing::afterYes;
    // "Spur 2 nicht" takes Spur 2 out as "außer Spur 2" does; a negation of nothing changes nothing.
    std::string read;
    // "den Gast auch nicht": "auch" joins the plan's own exception; the reply takes the guest out.
    std::string said = reply;
    if (const auto t = AI::tokens(reply); t.size() >= 3) {
        std::size_t last = t.size() - 1;
        while (last > 0 && t[last].kind == AI::Token::Kind::separator)
            --last;
        if (last >= 2 && AI::Words::isRole(t, last, AI::Words::Role::negator) &&
            AI::Words::isRole(t, last - 1, AI::Words::Role::also))
            said.erase(t[last - 1].range.lower, t[last].range.lower - t[last - 1].range.lower);
    }
    try {
        read = AI::negationsRead(said, context);
    } catch (const AssistantError&) {
        return std::nullopt; // no narrowing; read as an order, it is refused
    }
    const auto all = AI::tokens(read);
    // "füge Spur 3 hinzu" reads as adding tracks to the session, which a track of the session cannot be: with
    // the frame's words gone and only tracks left, it is the plan's change.
    const bool ordered = AI::detect(AI::Clause{all, read}, context).has_value();
    if (ordered) {
        if (auto moved = restated(plan, reply, context, check))
            return moved;
    }
    // The reply changes the plan's tracks as a set: "außer/ohne/nicht/bis auf X" takes X out, "nur X" keeps
    // X alone, "X auch" and "und X" add X, a bare X replaces.
    enum class Change { replace, add, remove } change = Change::replace;
    // "nein, Spur 3" puts Spur 3 in place of what the plan names, as a bare "Spur 3" does.
    // So do the particles of spoken German before the change: "eigentlich nur Spur 1", "lieber ohne den Gast".
    static const AI::Words::KeySet lead = [] {
        AI::Words::KeySet out = AI::particles();
        out.merge(AI::Words::words(
            {AI::Words::Role::but, AI::Words::Role::no, AI::Words::Role::please, AI::Words::Role::repair}));
        return out;
    }();
    // "lieber Spur 3", "Spur 3 stattdessen": a bare track in place of the plan's, said outright.
    static const AI::Words::KeySet instead = AI::Words::keys({"lieber", "stattdessen", "instead", "rather"});
    using Role = AI::Words::Role;
    static const AI::Words::KeySet removing = AI::Words::words({Role::exclusion, Role::without, Role::excepted, Role::negator});
    static const AI::Words::KeySet& only = AI::Words::words(Role::only);
    static const AI::Words::KeySet joining = [] {
        AI::Words::KeySet out = AI::Words::words(Role::joining);
        out.merge(AI::Words::keys({"plus"}));
        return out;
    }();
    // A reply adds with more words than an order's "Spur 2 auch" ("noch Spur 3", "Spur 3 dazu").
    static const AI::Words::KeySet also = [] {
        AI::Words::KeySet out = AI::Words::words(Role::also);
        out.merge(AI::Words::keys({"noch", "zusätzlich", "dazu", "as well"}));
        return out;
    }();
    std::size_t from = 0;
    bool onlyWord = false, rather = false;
    while (from < all.size() && (all[from].kind == AI::Token::Kind::separator || lead.contains(all[from].key))) {
        rather = rather || instead.contains(all[from].key);
        ++from;
    }
    std::vector<AI::Token> framed(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
    // "nimm Spur 2 raus und Spur 3 rein": one track out and another in, as "Spur 3 statt Spur 2".
    std::optional<std::vector<AI::Token>> framedOut;
    Frame frame = spokenFrame(framed);
    if (frame == Frame::both) {
        framed.assign(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
        for (std::size_t k = 1; k + 1 < framed.size() && !framedOut; ++k) {
            if (framed[k].kind != AI::Token::Kind::separator && !joining.contains(framed[k].key))
                continue;
            std::vector<AI::Token> left(framed.begin(), framed.begin() + static_cast<std::ptrdiff_t>(k));
            std::vector<AI::Token> right(framed.begin() + static_cast<std::ptrdiff_t>(k + 1), framed.end());
            const Frame first = spokenFrame(left), second = spokenFrame(right);
            if (first == Frame::out && second == Frame::in) {
                framedOut = std::move(left);
                framed = std::move(right);
            } else if (first == Frame::in && second == Frame::out) {
                framedOut = std::move(right);
                framed = std::move(left);
            }
        }
        if (!framedOut)
            return Move::info(Reply(quoted(reply) + " – Spuren heraus oder dazu? Zum Beispiel „nimm Spur 2 raus“ "
                                                    "oder „nimm Spur 3 dazu“."));
        frame = Frame::in;
    }
    if (ordered && frame == Frame::none)
        return std::nullopt;
    if (framedOut) {
        from = all.size();
    } else if (frame != Frame::none) {
        change = frame == Frame::out ? Change::remove : Change::add;
        from = all.size();
    } else if (from < all.size() && removing.contains(all[from].key)) {
        change = Change::remove;
        ++from;
    } else if (from + 1 < all.size() && all[from].key == "bis" && all[from + 1].key == "auf") {
        change = Change::remove;
        from += 2;
    } else if (from < all.size() && only.contains(all[from].key)) {
        onlyWord = true;
        ++from;
        // "nur noch der Moderator": what is left, not one more
        if (from < all.size() && all[from].key == "noch")
            ++from;
    } else if (from < all.size() && joining.contains(all[from].key)) {
        change = Change::add;
        ++from;
    }
    std::vector<AI::Token> rest =
        frame != Frame::none ? framed : std::vector<AI::Token>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
    if (framedOut) {
        if (rest.empty() || framedOut->empty())
            return Move::info(Reply(quoted(reply) + " – welche Spur? Zum Beispiel „nimm Spur 2 raus“."));
        // Read as the swap it is: the tracks in, "statt", the tracks out.
        AI::Token swap = framedOut->front();
        swap.kind = AI::Token::Kind::word;
        swap.key = swap.text = "statt";
        rest.push_back(std::move(swap));
        rest.insert(rest.end(), framedOut->begin(), framedOut->end());
    }
    // "ohne Musik und ohne Atmo": the exception word said again after "und" or a comma goes on the same list.
    if (change == Change::remove)
        for (std::size_t k = 2; k < rest.size(); ++k) {
            const AI::Token& joint = rest[k - 1];
            const bool joined = joint.kind == AI::Token::Kind::separator ||
                                (joint.kind == AI::Token::Kind::word && joining.contains(joint.key));
            if (removing.contains(rest[k].key) && joined && rest[k - 2].kind != AI::Token::Kind::separator &&
                !removing.contains(rest[k - 2].key))
                rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(k--));
        }
    // A word that takes tracks out after the change began ("und ohne Spur 2") would be read as naming them;
    // "alle außer Spur 1" is a list of its own.
    const auto strayRemoval = [&] {
        for (std::size_t k = 0; k < rest.size(); ++k)
            if (removing.contains(rest[k].key) && (k == 0 || !AI::Words::isRole(rest, k - 1, Role::all)))
                return true;
        return false;
    };
    if (change != Change::remove && strayRemoval())
        return Move::info(Reply(quoted(reply) + " – Spuren heraus oder dazu? Zum Beispiel „außer Spur 2“ oder "
                                                "„und Spur 3“."));
    // "Spur 3 statt Spur 2": the tracks before it in place of those after it, which the plan must hold.
    static const AI::Words::KeySet insteadOf = AI::Words::keys({"statt", "anstatt", "anstelle"});
    // "track 3 instead of track 2" swaps as "statt" does; "of" is the swap word's.
    auto at = std::adjacent_find(rest.begin(), rest.end(), [](const AI::Token& a, const AI::Token& b) {
        return a.key == "instead" && b.key == "of";
    });
    if (at != rest.end())
        at = rest.erase(at + 1) - 1;
    else
        at = std::find_if(rest.begin(), rest.end(), [&](const AI::Token& t) { return insteadOf.contains(t.key); });
    const bool swapping = at != rest.end() && at != rest.begin() && change == Change::replace && !onlyWord;
    if (at != rest.end() && !swapping)
        return Move::info(
            Reply(quoted(reply) + " – welche Spur statt welcher? Zum Beispiel „Spur 3 statt Spur 2“."));
    const std::vector<AI::Token> before(rest.begin(), swapping ? at : rest.end());
    const AI::Clause clause{before, reply};
    std::optional<AssistantTracks> old;
    if (swapping) {
        const std::vector<AI::Token> after(at + 1, rest.end());
        try {
            old = AI::tracksAnswer(AI::Clause{after, read}, context);
        } catch (const AssistantError& e) {
            return Move::info(Reply(e.what()));
        }
        if (!old)
            return Move::info(
                Reply(quoted(reply) + " – statt welcher Spur? Zum Beispiel „Spur 3 statt Spur 2“."));
    }
    if (change == Change::remove &&
        std::any_of(rest.begin(), rest.end(), [&](const AI::Token& t) { return removing.contains(t.key); }))
        return Move::info(Reply("Nur ein „außer“ je Antwort, z. B. „außer Spur 1 und 2“."));
    // After "ja, und" a bare track adds to the plan ("ja und Spur 3"); "nur" still replaces.
    if (change == Change::replace && (clause.has(also) || (afterYes && !onlyWord)))
        change = Change::add;
    if (reading == Narrowing::changesOnly && change == Change::replace && !swapping && !onlyWord && !rather &&
        !clause.has(instead))
        return std::nullopt;
    std::optional<AssistantTracks> tracks;
    try {
        tracks = AI::tracksAnswer(clause, context);
    } catch (const AssistantError& e) {
        return Move::info(Reply(e.what()));
    }
    if (!tracks) {
        if (frame != Frame::none)
            return Move::info(Reply(quoted(reply) + " – welche Spur? Zum Beispiel „nimm Spur 2 raus“."));
        if (change == Change::remove && rest.empty())
            return Move::info(Reply(quoted(reply) + " – welche Spur nicht? Zum Beispiel „außer Spur 2“."));
        return std::nullopt;
    }
    static const AI::Words::KeySet changing = [] {
        AI::Words::KeySet out = also;
        out.insert(instead.begin(), instead.end());
        out.insert(removing.begin(), removing.end());
        out.insert(only.begin(), only.end());
        out.insert(lead.begin(), lead.end());
        out.insert(insteadOf.begin(), insteadOf.end());
        const auto of = AI::Words::keys({"von"}); // "anstelle von"
        out.insert(of.begin(), of.end());
        return out;
    }();
    // "Spur 3 statt 2": each side read as its own answer, as a bare number after "Spur 1 und" is.
    auto unread = AI::unreadTrackWords(swapping ? before : rest, context, changing);
    if (swapping) {
        const auto other = AI::unreadTrackWords(std::vector<AI::Token>(at + 1, rest.end()), context, changing);
        unread.insert(unread.end(), other.begin(), other.end());
    }
    if (!unread.empty())
        return Move::info(Reply(AI::unreadError(unread, reply).message()));
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < plan.steps.size(); ++i)
        if (hasTrackSelection(plan.steps[i]))
            candidates.push_back(i);
    const std::string text = plan.text + " → " + reply;
    if (candidates.empty())
        return Move::info(Reply("Dieser Ablauf hat keine Spurauswahl."));
    const auto positions = [&](const AssistantTracks& t) { return positionsOf(t, context); };
    std::optional<std::string> refused;
    const auto replaced = [&](std::size_t index) {
        auto steps = plan.steps;
        const AssistantTracks earlier = tracksOf(steps[index], context);
        AssistantTracks next = *tracks;
        if (old) {
            const auto earlierAt = positions(earlier), outAt = positions(*old), inAt = positions(*tracks);
            std::vector<AssistantTrackRef> kept;
            for (std::int64_t p : outAt)
                if (std::find(earlierAt.begin(), earlierAt.end(), p) == earlierAt.end())
                    refused =
                        "Spur " + std::to_string(p) + " steht nicht im Plan. „Ausführen“ oder „Abbrechen“.";
            std::vector<std::int64_t> result;
            for (std::int64_t p : earlierAt)
                if (std::find(outAt.begin(), outAt.end(), p) == outAt.end())
                    result.push_back(p);
            for (std::int64_t p : inAt)
                if (std::find(result.begin(), result.end(), p) == result.end())
                    result.push_back(p);
            std::sort(result.begin(), result.end());
            for (std::int64_t p : result)
                kept.push_back(AssistantTrackRef::number(p));
            next = AssistantTracks::list(std::move(kept));
        } else if (change == Change::add) {
            next = adding(earlier, *tracks, context);
        } else if (change == Change::remove) {
            auto kept = remaining(earlier, *tracks, context);
            if (kept.empty())
                refused = noTrackLeft;
            // Within the tracks the command can act on (cleanup and transcription: those that hold clips).
            next = AI::exceptionLeft(steps[index].id(), AssistantTracks::list(std::move(kept)), context);
        }
        steps[index] = AI::withTracks(steps[index], next);
        return steps;
    };
    try {
        if (candidates.size() == 1) {
            auto steps = replaced(candidates.front());
            if (refused)
                return Move::info(Reply(*refused));
            return Move::outcome(AI::plan(steps, text, context, check));
        }
        AssistantQuestion question;
        question.text = text;
        question.prompt = "Für welchen Schritt gilt " + quoted(reply) + "?";
        for (std::size_t index : candidates) {
            auto steps = replaced(index);
            if (refused)
                return Move::info(Reply(*refused));
            question.options.emplace_back(
                "Schritt " + std::to_string(index + 1) + " · " + plan.steps[index].spec().title, std::move(steps));
        }
        question.slot = Slot::choice();
        return Move::outcome(AssistantOutcome::question(std::move(question)));
    } catch (const AssistantError& e) {
        return Move::info(Reply(e.what()));
    } catch (...) {
        // A near or ambiguous track name: the reply names no track of the plan for sure.
        return Move::info(Reply(quoted(reply) + " passt zu keiner Spur eindeutig. Die Spur mit Nummer nennen."));
    }
}

std::optional<AssistantDialogue::Move> AssistantDialogue::correct(const std::string& text, bool order,
                                                                  const AssistantContext& context,
                                                                  const Check& check) {
    if (decisions.empty())
        return std::nullopt;
    std::optional<std::size_t> found;
    std::optional<AssistantOutcome> current;
    for (std::size_t i = decisions.size(); i-- > 0;) {
        const auto& slot = decisions[i].question.slot;
        if (order &&
            (std::holds_alternative<Slot::TrackName>(slot.value) || isPlain(slot, Slot::Plain::title)))
            continue;
        if (auto outcome = AssistantInterpreter::answer(text, decisions[i].question, context, check)) {
            found = i;
            current = std::move(outcome);
            break;
        }
    }
    if (!found)
        return std::nullopt;
    const AssistantQuestion& corrected = decisions[*found].question;
    if (auto message = keepsQuestion(corrected, *current))
        return say(std::move(*message));

    std::vector<Decision> next(decisions.begin(), decisions.begin() + static_cast<std::ptrdiff_t>(*found));
    next.push_back({corrected, text, topic(corrected.slot, context) + ": " + text});
    // Later answers stay while each still answers the question the new reading asks next.
    for (std::size_t j = *found + 1; j < decisions.size(); ++j) {
        const auto* asked = std::get_if<AssistantQuestion>(&current->value);
        if (!asked || !(asked->slot == decisions[j].question.slot))
            break;
        auto outcome = AssistantInterpreter::answer(decisions[j].reply, *asked, context, check);
        if (!outcome || keepsQuestion(*asked, *outcome))
            break;
        next.push_back({*asked, decisions[j].reply, topic(asked->slot, context) + ": " + decisions[j].reply});
        current = std::move(outcome);
    }
    decisions = std::move(next);
    return Move::outcome(std::move(*current));
}

// ---- After a run and before a direct start ----

std::optional<AssistantQuestion> AssistantDialogue::followUp(const AssistantPlan& plan,
                                                             const std::vector<std::string>& review,
                                                             const AssistantContext&) {
    std::vector<AssistantProposal> kept;
    for (const auto& proposal : proposals)
        if (!proposal.isCovered(plan.steps))
            kept.push_back(proposal);
    proposals.clear();
    if (!review.empty())
        kept.insert(kept.begin(), AssistantProposal::align(review));
    if (kept.empty())
        return std::nullopt;
    const AssistantProposal first = kept.front();
    std::vector<AssistantProposal> next(kept.begin() + 1, kept.end());
    std::string prompt;
    if (std::holds_alternative<AssistantProposal::Multicam>(first.value))
        prompt = "Soll ich jetzt den Multicam-Schnitt erstellen?";
    else if (const auto* align = std::get_if<AssistantProposal::Align>(&first.value))
        prompt = AssistantWorkflow::alignPrompt(align->names);
    else
        prompt =
            std::string("Soll ich ") + (next.empty() ? "" : "zuerst ") + "alle Aufnahmen synchronisieren?";
    AssistantQuestion question;
    question.text = plan.text;
    question.prompt = std::move(prompt);
    question.options.emplace_back("Ja", first.steps());
    question.slot = Slot::proposal(first, std::move(next));
    return question;
}

AssistantDialogue::Reply AssistantDialogue::understood(const AssistantPlan& plan,
                                                       const AssistantContext& context) const {
    // The speaker-follow settings as the plan's steps leave them; a step that does not resolve ends the walk.
    std::optional<SpeakerFollowSettings> settings;
    AssistantContext running = context;
    for (const auto& step : plan.steps) {
        AssistantStep resolved;
        try {
            resolved = AssistantInterpreter::resolve(step, running);
        } catch (...) {
            break;
        }
        if (const auto* follow = std::get_if<AssistantStep::SpeakerFollow>(&resolved.value))
            if (follow->request.resolved)
                settings = follow->request.resolved;
        running = running.applying(resolved);
    }

    std::vector<std::string> cameras;
    if (settings) {
        const auto asks = [](const Slot& slot) {
            return std::holds_alternative<Slot::SpeakerCamera>(slot.value) ||
                   std::holds_alternative<Slot::SpeakerTrack>(slot.value);
        };
        if (anyDecision(decisions, asks)) {
            for (const auto& link : settings->links) {
                std::string name = "die Spur";
                for (std::size_t k = 0; k < context.tracks.size(); ++k)
                    if (context.tracks[k].id == link.audioTrack) {
                        const std::string& own = context.tracks[k].name;
                        name = AssistantTrackNames::visible(own) ? AssistantTrackNames::shown(own)
                                                                 : "Spur " + std::to_string(k + 1);
                        break;
                    }
                cameras.push_back(AssistantInterpreter::cameraLabel(link.cameraTrack, context) + " für " +
                                  name);
            }
        }
        const auto wide = [](const Slot& slot) { return isPlain(slot, Slot::Plain::wideCamera); };
        if (settings->manualCamera && anyDecision(decisions, wide))
            cameras.push_back(AssistantInterpreter::cameraLabel(*settings->manualCamera, context) +
                              (settings->overlap && settings->overlap->enabled
                                   ? " bei gleichzeitigem Sprechen"
                                   : " als Totale"));
    }

    std::vector<std::pair<std::string, std::string>> phrases;
    std::vector<ID> named;
    for (const auto& step : plan.steps) {
        const ID id = step.id();
        if (std::find(named.begin(), named.end(), id) != named.end())
            continue;
        std::pair<std::string, std::string> phrase;
        switch (id) {
        case ID::normalize:
            phrase = {"normalisiere", "die Auswahl"};
            break;
        case ID::exportAudio:
            phrase = {"exportiere", "das Audio"};
            break;
        case ID::shortenPauses:
            phrase = {"kürze", "die Pausen"};
            break;
        case ID::stripSilence:
            phrase = {"entferne", "die Stille"};
            break;
        case ID::removeFillers: {
            const auto& fillers = std::get<AssistantStep::RemoveFillers>(step.value).settings;
            phrase = fillers.review.value_or(false)
                         ? std::pair<std::string, std::string>{"zeige dir", "die Füllwörter zum Prüfen"}
                         : std::pair<std::string, std::string>{"entferne", "die Füllwörter"};
            break;
        }
        case ID::speakerFollow:
            phrase = {"erstelle", "den Schnitt"};
            break;
        case ID::transcribe:
            phrase = {"transkribiere", "die Spuren"};
            break;
        case ID::syncAudio:
            phrase = {"synchronisiere", "alle Aufnahmen"};
            break;
        case ID::openAudioSync:
            phrase = {"öffne", "Audio Sync"};
            break;
        case ID::openSpeakerFollow:
            phrase = {"öffne", "„Video folgt Audio“"};
            break;
        default:
            continue;
        }
        named.push_back(id);
        phrases.push_back(std::move(phrase));
    }

    std::vector<std::string> parts;
    if (!cameras.empty())
        parts.push_back("verwende " + joined(cameras, ", "));
    for (std::size_t i = 0; i < phrases.size(); ++i) {
        std::string_view join = " ";
        if (phrases.size() > 1 && i == 0)
            join = " zuerst ";
        else if (phrases.size() > 1 && i + 1 == phrases.size())
            join = " dann ";
        parts.push_back(phrases[i].first + std::string(join) + phrases[i].second);
    }
    if (parts.empty())
        return Reply("Verstanden.");
    return Reply("Verstanden. Ich " + AssistantSpeechWording::listed(parts, "und") + ".");
}

} // namespace PodcastCore
