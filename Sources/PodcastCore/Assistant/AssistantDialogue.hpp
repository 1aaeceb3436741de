#pragma once

// The running conversation of the command assistant: what was said, which questions the user settled,
// which workflow offers wait, whether the user agreed to the plan; the meta questions a reply may ask
// ("Wie bitte?", "Welche Spuren gibt es?"), the reading of corrections, the handling of one reply, the
// offer after a run and the sentence that acknowledges a plan started at once. A plain value owned by
// the host; the reading of orders and answers is the interpreter's.
//
// The value keeps a bounded number of turns; the private agreement is void once a decision it counted is taken back.
// respond is the one entry for a reply, readings in a fixed order (offer, yes/no, run or cancel, stop word, yes with
// a further order, meta question, alternatives, correction, answer, narrowing, new order) through the real
// interpreter; followUp makes pending offers and review names one yes/no question; understood walks the plan with
// resolve and applying for the acknowledgement. Moves and announcements stay with the panel and the run driver.
//
// Replies meet unreadWords too: a narrowing reads only tracks ("nein, X", "lieber X", "X stattdessen" replace them,
// "ja und X" adds, "X statt Y" swaps Y of the plan for X), an answer its question's kind, the asked order's words
// counting as read. "außer Spur 2" without "alle" is asked back, since repeated without "außer" it means the
// opposite.

#include "PodcastCore/Assistant/AssistantCommands.hpp"
#include "PodcastCore/Assistant/AssistantInterpreter.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace PodcastCore {

// A question about the conversation itself rather than an order or an answer.
class AssistantDialogueQuery {
  public:
    enum Value { again, options, tracks, cameras, plan, why, back };

    constexpr AssistantDialogueQuery(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // At most eight words after the fillers; exact phrases before leading ones, entries in table order.
    static std::optional<AssistantDialogueQuery> read(std::string_view text);
    // The corrected part of "Nein, lieber 3 Spuren" or "nicht 200 sondern 300 ms"; none otherwise.
    static std::optional<std::string> corrected(std::string_view text);

  private:
    Value value_;
};

std::string_view wireName(AssistantDialogueQuery query);

class AssistantDialogue {
  public:
    enum class Speaker { user, assistant };
    enum class Channel { typed, spoken, button };

    struct Turn {
        Speaker speaker = Speaker::user;
        std::optional<Channel> channel; // none for the assistant's turns
        std::string text;
        bool operator==(const Turn&) const = default;
    };

    struct Decision {
        AssistantQuestion question; // as it was asked
        std::string reply;          // the answer text or the chosen option's title
        std::string line;           // "Fade-Länge: 300 ms"
        bool operator==(const Decision&) const = default;
    };

    struct Reply {
        std::string text;   // shown in the panel
        std::string spoken; // what the voice says
        // Without a spoken form, the speakable form of the text.
        explicit Reply(std::string text, std::optional<std::string> spoken = std::nullopt);
        bool operator==(const Reply&) const = default;
    };

    // What the host does after one reply.
    struct Move {
        enum class Kind { outcome, info, order, done, run, cancel };

        Kind kind = Kind::run;
        std::optional<AssistantOutcome> result; // outcome and order
        std::optional<Reply> reply;             // info and done

        static Move outcome(AssistantOutcome o) { return {Kind::outcome, std::move(o), std::nullopt}; }
        static Move info(Reply r) { return {Kind::info, std::nullopt, std::move(r)}; }
        static Move order(AssistantOutcome o) { return {Kind::order, std::move(o), std::nullopt}; }
        static Move done(Reply r) { return {Kind::done, std::nullopt, std::move(r)}; }
        static Move run() { return {Kind::run, std::nullopt, std::nullopt}; }
        static Move cancel() { return {Kind::cancel, std::nullopt, std::nullopt}; }

        bool operator==(const Move&) const = default;
    };

    static constexpr std::size_t keptTurns = 24;

    std::vector<Turn> turns;
    std::vector<Decision> decisions;
    std::vector<AssistantProposal> proposals;

    AssistantDialogue() = default;
    bool operator==(const AssistantDialogue&) const = default;

    // The agreement holds while every decision it counted is still there.
    bool agreed() const { return agreedAt_ && decisions.size() >= *agreedAt_; }
    void agree() { agreedAt_ = decisions.size(); }
    // An agreed plan without a preview step runs without asking for "Ausführen".
    bool startsDirectly(const AssistantOutcome& outcome) const;

    std::optional<Channel> lastUserChannel() const;
    std::optional<std::string> lastAssistantLine() const;

    void heard(std::string text, Channel channel);
    // Trimmed; an empty text and a repeat of the newest assistant turn are not recorded.
    void said(std::string_view text);
    // After a run: the decisions and the agreement go, turns and pending offers stay.
    void end();
    // A cancelled or replaced order: decisions, agreement and pending offers go.
    void drop();
    // Takes back the newest decision and returns its question; none without decisions.
    std::optional<AssistantQuestion> back();
    void chose(const AssistantQuestion::Option& option, const AssistantQuestion& question,
               const AssistantContext& context);

    // One typed, spoken or button reply while `shown` is open (none when nothing is), or a new order.
    Move respond(std::string_view text, Channel channel, const std::optional<AssistantOutcome>& shown,
                 const AssistantContext& context, const AssistantInterpreter::Check& check = {});
    // After a run of `plan`: at most one offer of the next workflow step; empties `proposals`.
    std::optional<AssistantQuestion> followUp(const AssistantPlan& plan,
                                              const std::vector<std::string>& review,
                                              const AssistantContext& context);
    // "Verstanden. Ich synchronisiere zuerst alle Aufnahmen und erstelle dann den Schnitt."
    Reply understood(const AssistantPlan& plan, const AssistantContext& context) const;

    static std::string asked(const AssistantQuestion& question);
    static std::string planned(const AssistantPlan& plan);
    static std::string topic(const AssistantQuestion::Slot& slot, const AssistantContext& context);
    // The message of an answer that failed on the asked step itself; the question then stays open.
    static std::optional<std::string> keepsQuestion(const AssistantQuestion& question,
                                                    const AssistantOutcome& outcome);
    static std::string hint(const AssistantQuestion& question);
    static std::string reason(const AssistantQuestion& question);
    static std::string trackList(const AssistantContext& context);
    static std::string cameraList(const AssistantContext& context);
    // "A oder B": an "oder" or "or" with a word on either side.
    static bool namesAlternatives(std::string_view text);
    // The interpreter reads anything at all from the text, a failure other than not understood included.
    static bool isOrder(std::string_view text, const AssistantContext& context,
                        const AssistantInterpreter::Check& check);

  private:
    std::optional<std::size_t> agreedAt_;

    void append(Turn turn);
    Move say(std::string text);
    void record(const AssistantQuestion& question, std::string reply, const AssistantContext& context);
    std::optional<Reply> info(AssistantDialogueQuery query, const std::optional<AssistantOutcome>& shown,
                              const AssistantContext& context) const;
    std::optional<Move> proposed(const AssistantQuestion& question, const std::string& reply,
                                 const AssistantContext& context, const AssistantInterpreter::Check& check);
    // afterYes: the reply followed "ja, und", so a bare track adds to the plan. changesOnly: only a reply that
    // says how the tracks change ("außer X", "und X", "nur X", "X statt Y") narrows; a bare track is left to the
    // answers.
    enum class Narrowing { plain, afterYes, changesOnly };
    std::optional<Move> narrow(const AssistantPlan& plan, const std::string& reply,
                               const AssistantContext& context, const AssistantInterpreter::Check& check,
                               Narrowing reading = Narrowing::plain) const;
    std::optional<Move> correct(const std::string& text, bool order, const AssistantContext& context,
                                const AssistantInterpreter::Check& check);
};

std::string_view wireName(AssistantDialogue::Move::Kind kind);
std::string_view wireName(AssistantDialogue::Channel channel);

} // namespace PodcastCore
