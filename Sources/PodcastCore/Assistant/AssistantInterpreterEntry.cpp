// The front door of the reader: a fresh order, a chosen option, a follow-up order, and the reader they
// share, which cuts the order into clauses, merges figures into the clause they continue, builds each
// clause and hands the joint steps to the planning.

#include "PodcastCore/Assistant/AssistantInterpreterReading.hpp"

#include "Base/Unicode.hpp"

#include <algorithm>
#include <optional>
#include <string>

namespace PodcastCore::AssistantInterpreter {

namespace {

constexpr std::size_t maximumOrderLength = 2000;

// One read clause.
struct Part {
    std::vector<Token> tokens;
    Kind kind;
    std::vector<AssistantStep> steps;
    std::vector<Token::Range> used; // the order's ranges its readers matched
};

std::vector<Token> concat(std::vector<Token> a, const std::vector<Token>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<Token> concat(std::vector<Token> a, const std::vector<Token>& b, const std::vector<Token>& c) {
    return concat(concat(std::move(a), b), c);
}

// Some switch of the later steps is set the other way round than in the earlier ones.
bool flips(const std::vector<AssistantStep>& earlier, const std::vector<AssistantStep>& later) {
    for (const auto& a : earlier) {
        const auto* fa = std::get_if<AssistantStep::SetFlag>(&a.value);
        for (const auto& b : later) {
            const auto* fb = std::get_if<AssistantStep::SetFlag>(&b.value);
            if (fa && fb && fa->flag == fb->flag && fa->on != fb->on)
                return true;
        }
    }
    return false;
}

// "Spur 1 stumm und Spur 2 auch": the word that says the verb before holds for the tracks after it too.
const Words::KeySet& also() {
    return Words::words(Words::Role::also);
}

bool isSpeakerFollowStep(const AssistantStep& step) {
    return std::holds_alternative<AssistantStep::SpeakerFollow>(step.value);
}

// Words carried from pieces nothing read. Every test of the kind detection and of the continuation asks
// whether some word, some pair of neighbours or a word next to a number stands in the clause; the rest
// of silence orders and the reading of names look further. So a carried clause that only grows by words
// and pairs it already holds, none of them part of a name and no silence order in reach, reads as the
// clause it grew from, and its detection need not run again over all of it.
struct Carried {
    std::size_t index = static_cast<std::size_t>(-1); // the piece that starts with the carried words
    std::size_t length = 0;                           // how many of its tokens were carried
    Words::KeySet words;
    Words::KeySet pairs;
    std::optional<Kind> kind;
    PieceFacts facts;
    bool silence = false; // a silence order may be in reach: its figures are read by position

    static std::string word(const Token& t) {
        return static_cast<char>('0' + static_cast<int>(t.kind)) + t.key;
    }
    static std::string pair(const Token& a, const Token& b) { return word(a) + '\x1f' + word(b); }

    // The tokens after the carried ones add no word, no pair and no name.
    bool repeats(const std::vector<Token>& tokens, const Words::KeySet& names) const {
        if (silence || length == 0 || tokens.size() < length)
            return false;
        // Times and levels look up to three tokens past a number.
        for (std::size_t p = length > 3 ? length - 3 : 0; p < length; ++p)
            if (tokens[p].kind == Token::Kind::number)
                return false;
        for (std::size_t p = length; p < tokens.size(); ++p) {
            const Token& t = tokens[p];
            if (t.kind != Token::Kind::word && t.kind != Token::Kind::separator)
                return false;
            if (names.contains(t.key) || !words.contains(word(t)) || !pairs.contains(pair(tokens[p - 1], t)))
                return false;
        }
        return true;
    }

    void carry(std::size_t carriedLength, std::size_t next) {
        length = carriedLength;
        index = next;
    }

    // A clause read in full: what the next clause is compared with.
    void record(const Clause& clause, const std::optional<Kind>& detected, bool extending, std::size_t next) {
        const auto& t = clause.tokens;
        const std::size_t from = extending && length > 0 && length <= t.size() ? length : 0;
        if (from == 0) {
            words.clear();
            pairs.clear();
        }
        for (std::size_t p = from; p < t.size(); ++p) {
            words.insert(word(t[p]));
            if (p > 0)
                pairs.insert(pair(t[p - 1], t[p]));
        }
        kind = detected;
        facts = PieceFacts::of(clause);
        silence = clause.has(SilenceWords::silence()) && clause.stem(SilenceWords::removeVerbs());
        carry(t.size(), next);
    }
};

class Reader {
  public:
    Reader(std::string_view text, const AssistantContext& context, const std::vector<AssistantStep>& prefix,
           const Check& check, std::string_view original, bool joining)
        : text_(text), context_(context), prefix_(prefix), check_(check), original_(original),
          joining_(joining) {}

    AssistantOutcome read() {
        // Reading is quadratic in the worst case; an order this long is no spoken or typed request.
        if (Base::Unicode::graphemeCount(text_) > maximumOrderLength)
            return AssistantOutcome::failure(
                AssistantError(AssistantError::Kind::notAllowed, "Höchstens 2000 Zeichen in einem Auftrag."));
        std::vector<Piece> pieces = split(given_ ? *given_ : spokenNumbers(tokens(text_), text_));
        // Twelve steps take a few pieces each; a chain of hundreds ("Spur 1 und Spur 1 und …") is no order,
        // and reading it would take the time of hundreds.
        if (pieces.size() > 4 * static_cast<std::size_t>(AssistantLimits::steps))
            return AssistantOutcome::failure(AssistantError(
                AssistantError::Kind::notAllowed,
                "Zu viele Teile in einem Auftrag. Bitte in mehreren Aufträgen sagen, höchstens " +
                    std::to_string(AssistantLimits::steps) + " Schritte auf einmal."));
        if (pieces.empty()) {
            if (!prefix_.empty())
                return finish(prefix_);
            return AssistantOutcome::failure(notUnderstood(""));
        }
        std::size_t i = 0;
        while (i < pieces.size()) {
            const bool same = carried_.index == i && carried_.repeats(pieces[i].tokens, names());
            const PieceFacts facts = same ? carried_.facts : PieceFacts::of(Clause{pieces[i].tokens, text_});
            bool merged = false;
            while (i + 1 < pieces.size() && continues(facts, pieces[i + 1], text_, context_)) {
                Piece& p = pieces[i];
                p.tokens = concat(std::move(p.tokens), pieces[i + 1].join, pieces[i + 1].tokens);
                pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                merged = true;
            }
            Piece& piece = pieces[i];
            // The clause owns the tokens from here; a carried piece hands them on without a copy.
            Clause clause{std::move(piece.tokens), text_};
            Spans spans(clause); // what the readers of this clause read
            const bool repeated = same && (!merged || carried_.repeats(clause.tokens, names()));
            std::optional<Kind> kind;
            if (repeated)
                kind = carried_.kind;
            else if (!clause.tokens.empty())
                kind = detect(clause, spans, context_);
            // "… auf Spur 1 und 2 entfernen": a piece that opens with a number after a clause that ended
            // on a track number names one more track of that clause, whatever its own words would read as.
            // "Pausen … kürzen, von 0:00 bis 4:00": a bare range after a cleanup order is its scope.
            if (kind && bareRange(*kind, clause) && takesTime(AssistantSlots::Time::scope) &&
                repair(piece.join, clause.tokens)) {
                ++i;
                continue;
            }
            if (kind && elided(*kind, clause, piece.join))
                kind = parts_.back().kind;
            if (continuesTracks(clause.tokens) && repair(piece.join, clause.tokens, false)) {
                ++i;
                continue;
            }
            if (kind) {
                ClauseResult r = build(*kind, clause, spans, context_);
                // "Spur 1 stumm und 2 solo": the number brings its own verb, so it is a step of its own
                // on the track it names, read with the track word of the clause before.
                if (takesTracks(*kind) && numberedTrackWord(clause.tokens)) {
                    Clause own{borrowTrackWord(clause.tokens), text_};
                    Spans read(own);
                    detect(own, read, context_); // takes the words that name its kind
                    ClauseResult r2 = build(*kind, own, read, context_);
                    if (std::holds_alternative<ClauseResult::Steps>(r2.value)) {
                        clause = std::move(own);
                        spans = std::move(read);
                        r = std::move(r2);
                    }
                }
                if (auto* s = std::get_if<ClauseResult::Steps>(&r.value)) {
                    Part part{clause.tokens, s->kind, s->steps, spans.ranges(clause)};
                    if (s->kind == Kind::Plain::pauses && !parts_.empty() &&
                        parts_.back().kind == Kind::Plain::speakerFollow &&
                        !spans.take(clause.whereStem(Words::pauseVerbs()))) {
                        ClauseResult r2 = buildSpeakerFollow(clause, spans, context_);
                        if (auto* s2 = std::get_if<ClauseResult::Steps>(&r2.value))
                            part = Part{clause.tokens, Kind::Plain::speakerFollow, s2->steps,
                                        spans.ranges(clause)};
                    }
                    add(std::move(part), piece.join);
                    ++i;
                    continue;
                }
                if (auto* q = std::get_if<ClauseResult::Question>(&r.value))
                    return question(*q, clause, spans);
                if (auto* f = std::get_if<ClauseResult::Failure>(&r.value)) {
                    if (repair(piece.join, clause.tokens)) {
                        ++i;
                        continue;
                    }
                    return AssistantOutcome::failure(f->error);
                }
            }
            if (repair(piece.join, clause.tokens)) {
                ++i;
                continue;
            }
            if (!parts_.empty() && !clause.tokens.empty()) {
                Kind k = kind.value_or(parts_.back().kind);
                ClauseResult r = build(k, clause, spans, context_);
                if (auto* s = std::get_if<ClauseResult::Steps>(&r.value)) {
                    if (!kind)
                        spans.take(clause.where(also()));
                    add(Part{clause.tokens, s->kind, s->steps, spans.ranges(clause)}, piece.join);
                    ++i;
                    continue;
                }
            }
            if (i + 1 == pieces.size())
                return AssistantOutcome::failure(notUnderstood(clause.text()));
            // Read these words again as the start of the next clause.
            if (repeated)
                carried_.carry(clause.tokens.size(), i + 1);
            else
                carried_.record(clause, kind, same, i + 1);
            Piece& next = pieces[i + 1];
            next.tokens = concat(std::move(clause.tokens), next.join, next.tokens);
            next.join = piece.join;
            ++i;
        }
        return finish(steps());
    }

  private:
    bool continuesTracks(const std::vector<Token>& tokens) const {
        if (parts_.empty() || tokens.empty() || tokens.front().kind != Token::Kind::number)
            return false;
        const auto& last = parts_.back().tokens;
        return last.size() >= 2 && last.back().kind == Token::Kind::number &&
               Words::trackWords().contains(last[last.size() - 2].key);
    }

    // A range without a verb of its own: what reads as selecting it for want of a verb.
    static bool bareRange(const Kind& kind, const Clause& clause) {
        return kind == Kind(Kind::Plain::selectRange) &&
               std::none_of(clause.tokens.begin(), clause.tokens.end(),
                            [](const Token& t) { return Words::selectWords().contains(t.key); });
    }

    // The last clause's command takes a time of that kind.
    bool takesTime(AssistantSlots::Time time) const {
        if (parts_.empty() || parts_.back().kind == Kind(Kind::Plain::selectRange))
            return false;
        const auto command = commandOf(parts_.back().kind);
        return command && AssistantRegistry::spec(*command).accepts.time == time;
    }

    // "lösche die Auswahl und dann 5:00 bis 5:10": a range without a verb of its own after "dann" is
    // the previous clause's verb said again, when that verb acts on the selection.
    bool elided(const Kind& kind, const Clause& clause, const std::vector<Token>& join) const {
        static const Words::KeySet& then = Words::words(Words::Role::then);
        return bareRange(kind, clause) && takesTime(AssistantSlots::Time::selection) &&
               std::any_of(join.begin(), join.end(), [](const Token& t) { return then.contains(t.key); });
    }

    // Kinds whose orders name tracks and no count, so a bare leading number can only be a track.
    static bool takesTracks(const Kind& kind) {
        return std::holds_alternative<Kind::Flag>(kind.value) || kind == Kind(Kind::Plain::volume) ||
               kind == Kind(Kind::Plain::phase) || kind == Kind(Kind::Plain::normalize);
    }

    // The last clause's last track word that a number follows, when tokens open with a number.
    const Token* numberedTrackWord(const std::vector<Token>& tokens) const {
        if (parts_.empty() || tokens.empty() || tokens.front().kind != Token::Kind::number)
            return nullptr;
        const auto& last = parts_.back().tokens;
        for (std::size_t j = last.size(); j-- > 1;)
            if (last[j].kind == Token::Kind::number && Words::trackWords().contains(last[j - 1].key))
                return &last[j - 1];
        return nullptr;
    }

    // That track word placed in front of tokens as if written there.
    std::vector<Token> borrowTrackWord(const std::vector<Token>& tokens) const {
        Token word = *numberedTrackWord(tokens);
        word.range = {tokens.front().range.lower, tokens.front().range.lower};
        std::vector<Token> out{std::move(word)};
        out.insert(out.end(), tokens.begin(), tokens.end());
        return out;
    }

    // sameKind: the joint clause must read as the last one did ("Pausen … Spur 1" may become a silence
    // order once "und 2 entfernen" joins it).
    bool repair(const std::vector<Token>& join, const std::vector<Token>& tokens, bool sameKind = true) {
        if (parts_.empty())
            return false;
        Part& last = parts_.back();
        std::vector<Token> joint = concat(last.tokens, join, tokens);
        if (joint.empty())
            return false;
        Clause clause{joint, text_};
        Spans spans(clause);
        std::optional<Kind> k2 = detect(clause, spans, context_);
        if (!k2)
            return false;
        ClauseResult r = build(*k2, clause, spans, context_);
        auto* s = std::get_if<ClauseResult::Steps>(&r.value);
        if (!s || (sameKind && !(s->kind == last.kind)))
            return false;
        // The joint clause replaces the last one ("Spur 1 stumm und 2"), unless it flips a switch that
        // clause set: "stumm und aus" is no repair but a contradiction.
        if (flips(last.steps, s->steps))
            return false;
        if (std::any_of(tokens.begin(), tokens.end(), [](const Token& t) { return t.kind == Token::Kind::number; }))
            spans.take(clause.where(also()));
        last = Part{std::move(joint), s->kind, s->steps, spans.ranges(clause)};
        return true;
    }

    void add(Part part, const std::vector<Token>& join) {
        if (part.kind == Kind::Plain::speakerFollow && !parts_.empty() &&
            parts_.back().kind == Kind::Plain::speakerFollow) {
            if (auto merged = combineSpeaker(parts_.back().steps, part.steps)) {
                Part& last = parts_.back();
                last.tokens = concat(std::move(last.tokens), join, part.tokens);
                last.steps = std::move(*merged);
                last.used.insert(last.used.end(), part.used.begin(), part.used.end());
                return;
            }
        }
        parts_.push_back(std::move(part));
    }

    std::vector<AssistantStep> steps() const {
        std::vector<AssistantStep> all;
        for (const Part& part : parts_)
            all.insert(all.end(), part.steps.begin(), part.steps.end());
        if (joining_)
            return joined(prefix_, all);
        std::vector<AssistantStep> out = prefix_;
        out.insert(out.end(), all.begin(), all.end());
        return out;
    }

    // Planned, or as read when only the reading is asked for.
    AssistantOutcome finish(const std::vector<AssistantStep>& all) const {
        if (planning_)
            return plan(all, original_, context_, check_);
        AssistantPlan read;
        read.text = std::string(original_);
        read.steps = all;
        return AssistantOutcome::plan(std::move(read));
    }

    AssistantOutcome question(const ClauseResult::Question& q, const Clause& clause, const Spans& spans) {
        const auto& tokens = clause.tokens;
        asked_ = spans.ranges(clause);
        AssistantQuestion out;
        out.text = std::string(original_);
        out.prompt = q.prompt;
        out.before = steps();
        for (const auto& [title, own] : q.options) {
            std::vector<AssistantStep> all = out.before;
            all.insert(all.end(), own.begin(), own.end());
            out.options.emplace_back(title, std::move(all));
        }
        out.slot = q.slot;
        std::size_t end = tokens.empty() ? 0 : tokens.back().range.upper;
        out.remainder = end < text_.size() ? std::string(text_.substr(end)) : std::string();
        return AssistantOutcome::question(std::move(out));
    }

    // The keys of the studio's track and camera names, which the reading of names looks for.
    const Words::KeySet& names() {
        if (!names_) {
            names_.emplace();
            for (const auto& t : context_.tracks)
                for (const auto& token : tokens(t.name))
                    names_->insert(token.key);
            for (const auto& c : context_.cameras)
                for (const auto& token : tokens(c.name))
                    names_->insert(token.key);
        }
        return *names_;
    }

    std::string_view text_;
    const AssistantContext& context_;
    std::optional<Words::KeySet> names_;
    Carried carried_;
    const std::vector<AssistantStep>& prefix_;
    const Check& check_;
    std::string_view original_;
    bool joining_;
    std::vector<Part> parts_;
    std::vector<Token::Range> asked_; // what the readers matched of the clause a question asks about

  public:
    bool planning_ = true;
    // The tokens to read where they are not the text's own: the order's, its corrections' links applied.
    const std::vector<Token>* given_ = nullptr;

    // The ranges of the order that the readers of the planned parts matched.
    std::vector<Token::Range> used() const {
        std::vector<Token::Range> out;
        for (const Part& part : parts_)
            out.insert(out.end(), part.used.begin(), part.used.end());
        out.insert(out.end(), asked_.begin(), asked_.end());
        return out;
    }
};

// A question keeps only the options whose plans hold what the order said before it ("kürze die Pausen
// zwischen 1:00 und 2:00" asks which pauses, never over the whole session); with none left, or a word of
// the order unread, there is nothing to ask.
AssistantOutcome checkedQuestion(AssistantQuestion asked, std::string_view text, const std::vector<Token::Range>& used,
                                 std::size_t prefix, bool joining, const AssistantContext& context,
                                 std::string_view said) {
    const std::size_t end = text.size() - std::min(text.size(), asked.remainder.size());
    const std::string_view head = text.substr(0, end);
    const auto words = spokenNumbers(tokens(head), head);
    // A speaker-follow order's settings are read again when it is resolved, so its clause's marks do not
    // show all it read; its gaps ask for cameras and tracks, and "Ohne Totale" answers the wide shot said.
    const bool follows = std::any_of(asked.options.begin(), asked.options.end(), [](const auto& option) {
        return std::any_of(option.steps.begin(), option.steps.end(), isSpeakerFollowStep);
    }) || (asked.open && isSpeakerFollowStep(*asked.open));
    if (follows)
        return AssistantOutcome::question(std::move(asked));
    std::optional<AssistantError> first;
    std::vector<AssistantStep> firstSteps;
    std::vector<AssistantQuestion::Option> kept;
    for (auto& option : asked.options) {
        std::vector<AssistantStep> own(option.steps.begin() + static_cast<std::ptrdiff_t>(
                                                                  joining ? 0 : std::min(prefix, option.steps.size())),
                                       option.steps.end());
        if (auto wrong = verified(words, head, own, nullptr, context)) {
            if (!first) {
                first = wrong;
                firstSteps = std::move(own);
            }
            continue;
        }
        kept.push_back(std::move(option));
    }
    // The order as said up to the question, where the text read wrote its negations or corrections out and
    // the part not read yet is the order's own: what the refusal quotes ("den Moderator nicht", not
    // "außer …") and what the answered plan is held to.
    std::optional<std::string_view> asSaid;
    const std::string_view rest = asked.remainder;
    if (!said.empty() && said.size() >= rest.size() && said.substr(said.size() - rest.size()) == rest)
        asSaid = said.substr(0, said.size() - rest.size());
    if (kept.empty() && first) {
        if (asSaid)
            if (auto own = heldAsSaid(*asSaid, firstSteps, context, false))
                return AssistantOutcome::failure(*own);
        return AssistantOutcome::failure(*first);
    }
    // "Gehe zu": a preposition at the end binds to the answer asked for.
    std::vector<Token::Range> bound = used;
    static const Words::KeySet open =
        Words::words({}, {"zu", "auf", "bei", "von", "bis", "ab", "um", "to", "at", "zum", "zur", "in", "on",
                          "nach", "an"});
    for (std::size_t k = words.size(); k-- > 0;) {
        if (words[k].kind == Token::Kind::separator)
            continue;
        if (words[k].kind == Token::Kind::word && open.contains(words[k].key))
            bound.push_back(words[k].range);
        break;
    }
    if (const auto unread = unreadWords(words, bound); !unread.empty())
        return AssistantOutcome::failure(unreadError(unread, text));
    asked.options = std::move(kept);
    asked.said = std::string(asSaid.value_or(head));
    return AssistantOutcome::question(std::move(asked));
}

} // namespace

// What was said against what the steps would do: the round trip, then every word and number read. The
// one check of each road to a plan: a typed order, each option of a question, an answered question.
std::optional<AssistantError> verified(const std::vector<Token>& words, std::string_view text,
                                       const std::vector<AssistantStep>& steps,
                                       const std::vector<Token::Range>* used, const AssistantContext& context) {
    if (auto wrong = roundTrip(words, text, steps, context))
        return wrong;
    if (used)
        if (const auto unread = unreadWords(words, *used); !unread.empty())
            return unreadError(unread, text);
    return std::nullopt;
}

std::optional<AssistantError> heldToOrder(std::string_view order, const std::vector<AssistantStep>& steps,
                                          const AssistantContext& context) {
    return heldAsSaid(order, steps, context, true);
}

std::optional<AssistantError> heldAsSaid(std::string_view order, const std::vector<AssistantStep>& steps,
                                         const AssistantContext& context, bool tracksNamed) {
    try {
        const auto repairs = repaired(order, context);
        if (!repairs)
            return AssistantError(AssistantError::Kind::incomplete, "Die Korrektur im Auftrag bleibt offen.");
        const std::string read = negationsRead(repairs->text, context);
        // The order as said with its corrections' links applied and each negation bound to tracks its
        // exception, as a typed order is read.
        const bool negating = read != repairs->text;
        if (!repairs->links.empty() || negating) {
            const auto said = spokenNumbers(tokens(order), order);
            auto linked = repairs->links.empty() ? std::optional(said) : repairs->applied(said);
            if (linked && negating) {
                auto negated = negationsApplied(order, *repairs, *linked, context);
                linked = negated ? std::optional(std::move(negated->tokens)) : std::nullopt;
            }
            if (linked) {
                if (auto wrong = verified(*linked, order, steps, nullptr, context))
                    return wrong;
                return tracksNamed ? tracksSaidHeld(*linked, order, steps, context) : std::nullopt;
            }
        }
        const auto words = spokenNumbers(tokens(read), read);
        if (auto wrong = verified(words, read, steps, nullptr, context))
            return wrong;
        return tracksNamed ? tracksSaidHeld(words, read, steps, context) : std::nullopt;
    } catch (const AssistantError& e) {
        // A negation bound to no track ("auf keinen Fall") is a refusal, never a plan.
        return e;
    }
}

AssistantOutcome answered(const AssistantQuestion& question, AssistantOutcome outcome,
                          const AssistantContext& context) {
    if (question.said.empty())
        return outcome;
    if (const auto* planned = std::get_if<AssistantPlan>(&outcome.value)) {
        // Read as the typed order is: its corrections and negations on its own words.
        if (auto wrong = heldAsSaid(question.said, planned->steps, context, false))
            return AssistantOutcome::failure(*wrong);
    } else if (auto* next = std::get_if<AssistantQuestion>(&outcome.value)) {
        next->said = next->said.empty() ? question.said : question.said + ", " + next->said;
    }
    return outcome;
}

std::vector<AssistantStep> joined(const std::vector<AssistantStep>& first,
                                  const std::vector<AssistantStep>& second) {
    std::vector<AssistantStep> out = first;
    if (first.empty() || second.empty()) {
        out.insert(out.end(), second.begin(), second.end());
        return out;
    }
    auto rest = second.begin() + 1;
    if (first.back() == second.front()) {
        out.insert(out.end(), rest, second.end());
        return out;
    }
    if (isSpeakerFollowStep(first.back()) && isSpeakerFollowStep(second.front())) {
        const auto& a = std::get<AssistantStep::SpeakerFollow>(first.back().value).request;
        const auto& b = std::get<AssistantStep::SpeakerFollow>(second.front().value).request;
        out.back() = AssistantStep::SpeakerFollow{a.merging(b)};
        out.insert(out.end(), rest, second.end());
        return out;
    }
    out.insert(out.end(), second.begin(), second.end());
    return out;
}

namespace {

// An order with corrections or a negation bound to tracks read as said: its own tokens with each
// correction's link applied and each such negation the exception in its place, every word where it was said
// but the slots replaced. A question is left to the text read, since an answer reads on from the text after
// the clause asked; checkedQuestion holds its answer to the order as said. `written` is the text read, where
// a typo is looked for; the messages quote the order.
std::optional<AssistantOutcome> readAsSaid(std::string_view said, const Repaired& repairs,
                                           const AssistantContext& context, const std::vector<AssistantStep>& prefix,
                                           const Check& check, std::string_view original, bool joining,
                                           std::string_view written, bool negating) {
    const auto asSaid = spokenNumbers(tokens(said), said);
    std::vector<Token::Range> gone;
    for (const Repair& link : repairs.links) {
        gone.insert(gone.end(), link.words.begin(), link.words.end());
        gone.insert(gone.end(), link.replaced.begin(), link.replaced.end());
    }
    auto linked = repairs.links.empty() ? std::optional<std::vector<Token>>(asSaid) : repairs.applied(asSaid);
    if (!linked)
        return std::nullopt;
    if (negating) {
        auto negated = negationsApplied(said, repairs, *linked, context);
        if (!negated)
            return std::nullopt;
        linked = std::move(negated->tokens);
        gone.insert(gone.end(), negated->read.begin(), negated->read.end());
    }
    const std::vector<Token>& kept = *linked;
    Reader reader(said, context, prefix, check, original, joining);
    reader.given_ = &kept;
    AssistantOutcome outcome = reader.read();
    if (std::holds_alternative<AssistantQuestion>(outcome.value))
        return std::nullopt;
    if (const auto* planned = std::get_if<AssistantPlan>(&outcome.value)) {
        const std::vector<AssistantStep> own(planned->steps.begin() +
                                                 static_cast<std::ptrdiff_t>(std::min(prefix.size(), planned->steps.size())),
                                             planned->steps.end());
        if (auto wrong = verified(kept, said, joining ? planned->steps : own, nullptr, context))
            return AssistantOutcome::failure(*wrong);
        auto used = reader.used();
        used.insert(used.end(), gone.begin(), gone.end());
        if (const auto unread = unreadWords(asSaid, used); !unread.empty())
            return AssistantOutcome::failure(unreadError(unread, said));
    }
    // A typo in the text read is one in the order: it is named in the order's own words.
    if (auto better = corrected(written))
        return AssistantOutcome::failure(
            AssistantError(AssistantError::Kind::notUnderstood,
                           "„" + std::string(Base::Unicode::trimWhitespace(said)) +
                               "“ habe ich nicht verstanden. Meintest du „" + corrected(said).value_or(*better) +
                               "“?"));
    return outcome;
}

} // namespace

AssistantOutcome interpret(std::string_view said, const AssistantContext& context,
                           const std::vector<AssistantStep>& prefix, const Check& check,
                           std::string_view original, bool joining) {
    try {
        const auto repairs = repaired(said, context);
        const std::optional<std::string> mended =
            repairs ? std::optional<std::string>(repairs->text) : std::nullopt;
        if (!mended)
            return AssistantOutcome::failure(AssistantError(
                AssistantError::Kind::incomplete,
                "In „" + std::string(Base::Unicode::trimWhitespace(said)) +
                    "“ bleibt offen, was statt des Gesagten gelten soll. Bitte den Auftrag noch einmal ganz sagen."));
        std::string read;
        std::optional<AssistantError> refused;
        try {
            read = negationsRead(*mended, context);
        } catch (const Refusal& e) {
            refused = e;
            read = *mended;
        }
        const bool negating = read != *mended;
        if ((repairs->links.size() || negating) && !refused)
            if (auto outcome =
                    readAsSaid(said, *repairs, context, prefix, check, original, joining, read, negating))
                return std::move(*outcome);
        const std::string_view text = read;
        Reader reader(text, context, prefix, check, original, joining);
        AssistantOutcome outcome = reader.read();
        if (const auto* planned = std::get_if<AssistantPlan>(&outcome.value)) {
            // A plan holds no less or other than was said (the prefix was said before), which names the
            // slot a command does not take; and no word or number may be left that no reader took.
            const auto words = spokenNumbers(tokens(text), text);
            const std::vector<AssistantStep> own(planned->steps.begin() +
                                                     static_cast<std::ptrdiff_t>(std::min(prefix.size(), planned->steps.size())),
                                                 planned->steps.end());
            const auto used = reader.used();
            const auto& steps = joining ? planned->steps : own;
            if (!repairs->links.empty() && read == *mended) {
                // The order as said: the round trip of the reading with the corrections applied, then every
                // word of the order read, the corrections' own words and the slots they replace among them.
                if (auto wrong = verified(words, text, steps, nullptr, context))
                    return AssistantOutcome::failure(*wrong);
                const auto asSaid = spokenNumbers(tokens(said), said);
                if (const auto unread = unreadWords(asSaid, repairs->read(used)); !unread.empty())
                    return AssistantOutcome::failure(unreadError(unread, text));
            } else if (auto wrong = verified(words, text, steps, &used, context))
                return AssistantOutcome::failure(*wrong);
        }
        if (auto* asked = std::get_if<AssistantQuestion>(&outcome.value))
            outcome = checkedQuestion(std::move(*asked), text, reader.used(), prefix.size(), joining, context,
                                      text != said ? said : std::string_view());
        if (refused && !std::holds_alternative<AssistantError>(outcome.value))
            return AssistantOutcome::failure(*refused);
        // A plan or failure read past a typo ("exportiren", "Stile entfernen") names the word it nearly
        // was instead of acting on the guess.
        if (!std::holds_alternative<AssistantQuestion>(outcome.value))
            if (auto better = corrected(text))
                return AssistantOutcome::failure(
                    AssistantError(AssistantError::Kind::notUnderstood,
                                   "„" + std::string(Base::Unicode::trimWhitespace(text)) +
                                       "“ habe ich nicht verstanden. Meintest du „" + *better + "“?"));
        return outcome;
    } catch (const AssistantError& e) {
        // A reader that finds the order contradicting itself says so in its own words.
        return AssistantOutcome::failure(e);
    }
}

AssistantOutcome readOnly(std::string_view text, const AssistantContext& context) {
    const std::vector<AssistantStep> none;
    const Check check;
    try {
        // Read as `interpret` reads it: a negation beside a track is its exception.
        std::string read;
        try {
            read = negationsRead(text, context);
        } catch (const Refusal&) {
            read = std::string(text);
        }
        Reader reader(read, context, none, check, text, false);
        reader.planning_ = false;
        return reader.read();
    } catch (const AssistantError& e) {
        return AssistantOutcome::failure(e);
    }
}

PieceFacts PieceFacts::of(const Clause& clause) {
    Spans spans(clause); // the facts of a piece read nothing of it
    // pauseVerbs holds the shortening verbs too.
    const bool silenceNoun = clause.has(SilenceWords::silence()) && !clause.stem(SilenceWords::removeVerbs()) &&
                             !clause.stem(Words::pauseVerbs());
    return {clause.has(Words::pauses()), clause.has(FillerWords::nouns()), isStripSilence(clause, spans),
            silenceNoun};
}

bool continues(const Piece& p, const Piece& n, std::string_view text, const AssistantContext& context) {
    return continues(PieceFacts::of(Clause{p.tokens, text}), n, text, context);
}

bool continues(const PieceFacts& pc, const Piece& n, std::string_view text, const AssistantContext& context) {
    Clause nc{n.tokens, text};
    Spans spans(nc); // a test of the next piece, which is read again on its own
    if (pc.pauses && nc.has(Words::thresholdNouns()) && !nc.has(Words::pauses()))
        return true;
    auto detailKind = [&] {
        std::optional<Kind> k = nc.tokens.empty() ? std::nullopt : detect(nc, spans, context);
        return !k || *k == Kind(Kind::Plain::fades) || *k == Kind(Kind::Plain::volume);
    };
    if (pc.fillers) {
        if (nc.has(FillerWords::nouns()))
            return true;
        // Keeping positions belongs to the filler order whatever else the piece reads as ("an Ort und
        // Stelle" alone reads as a cursor order).
        if (keepsPositions(nc, spans))
            return true;
        if (!nc.has(Words::pauses()) &&
            (nc.has(Words::fades()) || nc.has(FillerWords::sensitivity()) ||
             nc.stem(SilenceWords::closing())) &&
            detailKind())
            return true;
    }
    // "Stille auf Spur 1 und Spur 2 entfernen": the verb at the end takes the silence and both tracks.
    if (pc.silenceNoun && nc.stem(SilenceWords::removeVerbs()) && !nc.has(Words::pauses()) &&
        !nc.has(FillerWords::nouns())) {
        Spans names(nc);
        if (!trackRefs(nc, names, context, true).mentions.empty())
            return true;
    }
    return pc.strip && nc.has(SilenceWords::parameters()) && !nc.has(Words::pauses()) && detailKind();
}

AssistantOutcome interpret(std::string_view text, const AssistantContext& context, const Check& check) {
    return interpret(text, context, {}, check, Base::Unicode::trimWhitespace(text), false);
}

AssistantOutcome extend(const std::vector<AssistantStep>& steps, std::string_view text,
                        std::string_view label, const AssistantContext& context, const Check& check) {
    return interpret(text, context, steps, check, label, true);
}

AssistantOutcome choose(const AssistantQuestion::Option& option, const AssistantQuestion& question,
                        const AssistantContext& context, const Check& check) {
    std::string combined = question.text + " \u2192 " + option.title;
    const auto* target = std::get_if<AssistantQuestion::Slot::RenameTarget>(&question.slot.value);
    if (target && !target->name && !option.steps.empty()) {
        if (const auto* rename = std::get_if<AssistantStep::RenameTrack>(&option.steps.back().value)) {
            AssistantQuestion next;
            next.text = combined;
            next.prompt = "Wie soll " + label(rename->track, context) + " heißen?";
            next.slot = AssistantQuestion::Slot::trackName(rename->track);
            next.before = question.before;
            next.remainder = question.remainder;
            next.after = question.after;
            next.said = question.said;
            return AssistantOutcome::question(std::move(next));
        }
    }
    return answered(question, interpret(question.remainder, context, option.steps, check, combined, false), context);
}

} // namespace PodcastCore::AssistantInterpreter
