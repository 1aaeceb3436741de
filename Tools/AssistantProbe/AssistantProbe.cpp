// assistant-probe: the assistant's vocabulary and readers from the command line, as JSON on standard
// output, for checking by hand and from scripts. Steps are written {"case": …} with their payload
// fields; tracks are "all", "selected" or a list of references ({"number": 2}, {"name": "Gast"},
// {"id": "UUID"}); cameras {"number": 1} or {"name": "Totale"}; the context by its field names, with
// frames as integers. Absent optionals are left out.

#include "AudioFileSupport/AudioExportSettings.hpp"
#include "Base/UUID.hpp"
#include "PodcastCore/Assistant/AssistantConfirmation.hpp"
#include "PodcastCore/Assistant/AssistantInterpreter.hpp"
#include "PodcastCore/Assistant/AssistantInterpreterReading.hpp"
#include "PodcastCore/Assistant/AssistantModelReading.hpp"
#include "PodcastCore/Assistant/AssistantSpeechRouting.hpp"
#include "PodcastCore/Assistant/AssistantSpeechWording.hpp"
#include "PodcastCore/Assistant/AssistantTurnTaking.hpp"
#include "PodcastCore/Assistant/AssistantWorkflow.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "AssistantDialogueScript.hpp"
#include "AssistantProbeJSON.hpp"

using namespace PodcastCore;
using namespace AssistantProbeJSON;

namespace {

// The app's check of a step: export values the export settings cannot take are refused in their words.
AssistantInterpreter::Check exportCheck() {
    // The step's value is a variant, and only its export alternative is examined; other kinds of
    // step pass straight through. The result of applying is discarded because the call is made for
    // its exception: the check itself returns nothing, so throwing is its one way to refuse a
    // step.
    return [](const AssistantStep& step, const AssistantContext&) {
        if (const auto* exporting = std::get_if<AssistantStep::ExportAudio>(&step.value))
            (void)AudioFileSupport::AudioExportSettings{}.applying(exporting->request);
    };
}

// Goes to standard error, so a script that reads standard output finds no stray text there. The
// return value is handed through as the exit status, which keeps a call that was not understood
// (2) apart from one that failed while running (1).
int usage() {
    std::cerr
        << "Aufruf: assistant-probe registry\n"
           "       assistant-probe tokens TEXT | --lines DATEI\n"
           "       assistant-probe numbers TEXT\n"
           "       assistant-probe keys TEXT\n"
           "       assistant-probe confirm [--shown SCHRITTE.json] TEXT\n"
           "       assistant-probe workflow --context KONTEXT.json [--moment opening|instead|afterwards]\n"
           "       assistant-probe align NAME…\n"
           "       assistant-probe plan-info SCHRITTE.json\n"
           "       assistant-probe prompt --context KONTEXT.json AUFTRAG | templates | instructions\n"
           "       assistant-probe interpret --context KONTEXT.json [--choose N | --answer TEXT]… "
           "[--read-only] AUFTRAG\n"
           "       assistant-probe spoken|first-sentence|result TEXT\n"
           "       assistant-probe wording question|plan|failure|finished|milestone|fillers JSON\n"
           "       assistant-probe interruption TEXT\n"
           "       assistant-probe wake TEXT\n"
           "       assistant-probe echo --line ZEILE TEXT\n"
           "       assistant-probe listen LAGE-JSON\n"
           "       assistant-probe answer-window SEKUNDEN STIMME WARTET WIEDERGABE AUFNAHME (je 0 oder 1)\n"
           "       assistant-probe heard|command [--mode off|wake|answer] [--speaking] [--echo ZEILE] TEXT\n"
           "       assistant-probe interrupt stopSpeaking|dropDialogue|stopJob JETZT-JSON\n"
           "       assistant-probe route JSON\n"
           "       assistant-probe dialogue --context KONTEXT.json SKRIPT.json\n";
    return 2;
}

// The order, then each further turn in order: a chosen option (1-based) of the question the turn before
// asked, or a reply to it.
json interpretTurns(int argc, char** argv) {
    const AssistantContext context = contextFrom(readFile(argv[3]));
    // Collected before anything is interpreted, so a malformed option is reported without a turn
    // having run. Choices and answers share one list because their order on the command line is
    // the order in which they are applied.
    std::vector<std::pair<bool, std::string>> further; // (chosen, value)
    // argv[4] is the first argument behind the context file. Options and values are taken in
    // pairs, and i + 1 < argc guarantees the value. With "--choose 2 AUFTRAG" the loop consumes 4
    // and 5 and stops at 6, where the order stands.
    int i = 4;
    for (; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--choose") == 0) {
            // strtol yields 0 for text without a leading number, so "abc" is refused together with
            // 0 and the negatives. The upper bound depends on the question open at that moment and
            // is tested when the turn is played.
            long n = std::strtol(argv[i + 1], nullptr, 10);
            if (n < 1)
                throw ProbeError("--choose braucht eine Nummer ab 1");
            further.emplace_back(true, argv[i + 1]);
        } else if (std::strcmp(argv[i], "--answer") == 0) {
            further.emplace_back(false, argv[i + 1]);
        } else {
            // Not a turn, so i stays on this argument and the tests below look at it as the next
            // option or the order itself.
            break;
        }
    }
    std::optional<AssistantModelReply> modelReply;
    // Needs i + 2 < argc, because both the file name and the order still have to follow the
    // option.
    if (i + 2 < argc && std::strcmp(argv[i], "--model-reply") == 0) {
        const json in = readFile(argv[i + 1]);
        AssistantModelReply reply;
        // Missing fields become 0, empty text or an empty list instead of an error, so incomplete
        // replies can be put before the reader too.
        reply.count = in.value("count", std::int64_t{0});
        for (const auto& st : in.value("steps", json::array()))
            reply.steps.push_back({st.value("quote", std::string()), st.value("template", std::string()),
                                   st.value("values", std::vector<std::string>{})});
        modelReply = std::move(reply);
        i += 2;
    }
    bool readOnly = false;
    if (i + 1 < argc && std::strcmp(argv[i], "--read-only") == 0) {
        readOnly = true;
        ++i;
    }
    // Exactly one argument may be left, and i must point at it. A misspelled option ends here as
    // well: in "--chose 2 AUFTRAG" i stays at 4 while argc is 7, and 5 is not 7.
    if (i + 1 != argc)
        throw ProbeError("genau ein Auftrag erwartet");
    json turns = json::array();
    if (modelReply) {
        // The command lines first, then their reading; no reading ends the turns.
        turns.push_back({{"commands", AssistantModelReading::commands(*modelReply, argv[i], context)}});
        // read gets the same reply, order and context as commands did, so both entries of the
        // result describe one reading. This branch returns by itself and does not go on to the
        // interpreter calls below.
        const auto reading = AssistantModelReading::read(*modelReply, argv[i], context);
        if (!reading) {
            turns.push_back({{"outcome", "none"}});
            return turns;
        }
        turns.push_back(encode(reading->outcome));
        return turns;
    }
    // The read-only reading takes the place of the first turn alone and is given no check. Further
    // turns run through choose and answer in either case.
    AssistantOutcome outcome = readOnly ? AssistantInterpreter::readOnly(argv[i], context)
                                        : AssistantInterpreter::interpret(argv[i], context, exportCheck());
    turns.push_back(encode(outcome));
    for (const auto& [chosen, value] : further) {
        // Points into outcome, so it is valid only until outcome is assigned again and has to be
        // fetched anew for every turn. After a plan or a failure it is null, and a turn that
        // follows such an end is refused.
        const auto* question = std::get_if<AssistantQuestion>(&outcome.value);
        if (!question)
            throw ProbeError("keine offene Frage für „" + value + "“");
        if (chosen) {
            // n is at least 1, since smaller numbers were refused while parsing, so n - 1 cannot
            // wrap around. With three options, 3 picks index 2 and 4 is refused.
            const auto n = static_cast<std::size_t>(std::strtol(value.c_str(), nullptr, 10));
            if (n > question->options.size())
                throw ProbeError("keine Antwort Nummer " + value);
            // The option and the question still live inside outcome while choose runs; the
            // assignment replaces them only once the call has returned its result.
            outcome =
                AssistantInterpreter::choose(question->options[n - 1], *question, context, exportCheck());
        } else {
            // Without a result there is no new outcome to carry on from, so "none" is recorded and
            // the remaining turns stay unplayed. The turns before it are still returned.
            auto answered = AssistantInterpreter::answer(value, *question, context);
            if (!answered) {
                turns.push_back({{"outcome", "none"}});
                break;
            }
            outcome = std::move(*answered);
        }
        turns.push_back(encode(outcome));
    }
    return turns;
}

// A script is a list of lines, or an object with its "lines" and an optional "check" that refuses every
// step ("assistant" or "other").
json dialogue(const json& context, const json& script) {
    // One host serves the whole script, so whatever a line changes in it is there for the next,
    // and the lines must be played in their written order. A "check" in the script replaces the
    // export check rather than adding to it.
    AssistantDialogueScript::Host host;
    host.context = contextFrom(context);
    host.check = exportCheck();
    if (script.is_object() && script.contains("check"))
        host.check = AssistantDialogueScript::refusing(script.at("check").get<std::string>());
    // Both arms name existing objects, so this refers to the script without copying it. An object
    // without "lines" is refused by field.
    const json& lines = script.is_object() ? field(script, "lines") : script;
    json out = json::array();
    for (const auto& line : lines)
        out.push_back(AssistantDialogueScript::play(host, line));
    return out;
}

json registry() {
    json out = json::array();
    for (const auto& spec : AssistantRegistry::commands()) {
        json parameters = json::array();
        for (const auto& p : spec.parameters) {
            json param{{"name", p.name}, {"kind", std::string(wireName(p.kind))}, {"required", p.required}};
            // Written only for parameters with bounds, so a missing "range" says that the registry
            // states none, not that the bounds are 0.
            if (p.range)
                param["range"] = {{"lower", p.range->lower}, {"upper", p.range->upper}};
            parameters.push_back(param);
        }
        // The command's numeric value indexes commandCases, so both orders must agree: value 0 is
        // shown as "split", value 10 as "undo". "id" carries the raw value instead, which does not
        // depend on that order.
        json entry{{"id", std::string(rawValue(spec.id))},
                   {"case", commandCases[static_cast<std::size_t>(spec.id)]},
                   {"title", spec.title},
                   {"effect", std::string(wireName(spec.effect))},
                   {"needs", spec.needs.rawValue},
                   {"parameters", parameters},
                   {"example", spec.example},
                   {"mustBeLast", spec.mustBeLast()},
                   {"standsAlone", spec.standsAlone()},
                   {"takesTime", spec.takesTime()},
                   {"hasPreview", spec.hasPreview()}};
        if (auto s = shortcut(spec.id))
            entry["shortcut"] = std::string(rawValue(*s));
        out.push_back(entry);
    }
    return out;
}

json tokens(const std::string& text) {
    json out = json::array();
    for (const auto& t : AssistantInterpreter::tokens(text)) {
        json token{{"kind", std::string(AssistantInterpreter::wireName(t.kind))},
                   {"text", t.text},
                   {"key", t.key},
                   {"range", {{"lower", t.range.lower}, {"upper", t.range.upper}}}};
        // The value is left out for a token that has none, while isClock is written for each token
        // and can be read without testing for it.
        put(token, "value", t.value);
        token["isClock"] = t.isClock;
        out.push_back(token);
    }
    return out;
}

// The spoken form of one of the assistant's values, given inline as JSON: a question {"prompt", "options":
// [titles], "slot": "choice"|"proposal"|"confirmName"|…}, a plan {"steps", "lines"}, a failure {"kind",
// "message", "step"}, {"steps": n}, a milestone {"id", "result"} or {"count": n}.
std::optional<std::string> wording(const std::string& kind, const json& in) {
    namespace Wording = AssistantSpeechWording;
    if (kind == "question") {
        // Only the fields set here matter to the input; the others keep what a new question starts
        // with. Options get an empty list of steps, as the input provides nothing but their
        // titles.
        AssistantQuestion q;
        q.prompt = in.value("prompt", "");
        for (const auto& title : in.value("options", json::array()))
            q.options.emplace_back(title.get<std::string>(), std::vector<AssistantStep>{});
        // Two names are turned into a slot. Any other, the default "choice" included, leaves the
        // slot of a new question untouched, so an unknown name is not reported.
        const std::string slot = in.value("slot", "choice");
        if (slot == "proposal")
            q.slot = AssistantQuestion::Slot::proposal(AssistantProposal{}, {});
        else if (slot == "confirmName")
            q.slot = AssistantQuestion::Slot::confirmName();
        return Wording::question(q);
    }
    if (kind == "plan") {
        AssistantPlan plan;
        plan.steps = stepsFrom(in.value("steps", json::array()));
        plan.lines = in.value("lines", std::vector<std::string>{});
        return Wording::plan(plan);
    }
    if (kind == "failure") {
        // A bare message is enough, because the kind falls back to "failed". A name outside the
        // known kinds is an error, since no failure could be built from it.
        auto errorKind = assistantErrorKindFromWireName(in.value("kind", "failed"));
        if (!errorKind)
            throw ProbeError("Unbekannte Fehlerart");
        // Stays empty when the input has no "step", so a failure without a step is kept apart from
        // one at step 0.
        std::optional<std::int64_t> step;
        if (in.contains("step"))
            step = in.at("step").get<std::int64_t>();
        return Wording::failure(AssistantError(*errorKind, in.value("message", ""), step));
    }
    if (kind == "finished")
        return Wording::finished(in.value("steps", std::int64_t{0}));
    if (kind == "milestone") {
        auto id = assistantCommandIDFromRawValue(in.value("id", ""));
        if (!id)
            throw ProbeError("Unbekannter Befehl");
        std::optional<std::string> line;
        if (in.contains("result"))
            line = in.at("result").get<std::string>();
        return Wording::milestone(*id, line);
    }
    if (kind == "fillers")
        return Wording::fillersFound(in.value("count", std::int64_t{0}));
    // No such kind of wording. The caller answers this with the usage text, unlike a wrong kind of
    // failure or an unknown command above, which throw.
    return std::nullopt;
}

// Indexed by the numeric value of AssistantTurnTaking::Listen, so the order must follow that enum.
constexpr const char* listenNames[] = {"off", "wake", "answer"};

// The heard and command arguments: [--mode M] [--speaking] [--echo LINE] TEXT.
struct HeardArguments {
    // Holds when --mode is absent. The parser compares with "wake" only to tell it from an unknown
    // mode, and then leaves this value as it is.
    AssistantTurnTaking::Listen mode = AssistantTurnTaking::Listen::wake;
    bool speaking = false;
    std::optional<std::string> echo;
    std::string text;
};

std::optional<HeardArguments> heardArguments(int argc, char** argv) {
    HeardArguments out;
    // The loop stops at the last argument, which is taken as the text even if it looks like an
    // option. For "heard --mode answer --speaking ja" argc is 6: i goes from 2 over the value to
    // 4, then to 5, and "ja" is the text.
    int i = 2;
    for (; i + 1 < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--speaking") {
            out.speaking = true;
        } else if (option == "--mode" && i + 2 < argc) {
            // The test for i + 2 keeps one argument back for the text, so a value cannot swallow
            // it. ++i steps onto the value here, and the loop's own increment moves past it.
            const std::string mode = argv[++i];
            if (mode == "off")
                out.mode = AssistantTurnTaking::Listen::off;
            else if (mode == "answer")
                out.mode = AssistantTurnTaking::Listen::answer;
            else if (mode != "wake")
                return std::nullopt;
        } else if (option == "--echo" && i + 2 < argc) {
            out.echo = argv[++i];
        } else {
            return std::nullopt;
        }
    }
    // True only when no text was given: for "heard" alone argc is 2, and i starts at 2 instead of
    // 1.
    if (i != argc - 1)
        return std::nullopt;
    out.text = argv[i];
    return out;
}

int run(int argc, char** argv) {
    // argv[1] exists because main turns away a call without arguments. Branches that index argv
    // themselves test the count along with the name, so a wrong count falls through to the usage
    // text; align takes whatever follows, and heard and command leave the counting to
    // heardArguments.
    const std::string command = argv[1];
    json out;
    if (command == "registry" && argc == 2) {
        out = registry();
    } else if (command == "numbers" && argc == 3) {
        // The values the reader takes from the text's numbers, spoken or written, in order.
        json values = json::array();
        // Kept as a named string because it is passed twice, for the tokens and as the text they
        // came from. A number token without a value becomes null, so the list still has one entry
        // per number.
        const std::string text = argv[2];
        for (const auto& t : AssistantInterpreter::spokenNumbers(AssistantInterpreter::tokens(text), text))
            if (t.kind == AssistantInterpreter::Token::Kind::number)
                values.push_back(t.value ? json(*t.value) : json());
        out = {{"numbers", values}};
    } else if (command == "tokens" && argc == 3) {
        out = {{"tokens", tokens(argv[2])}};
    } else if (command == "tokens" && argc == 4 && std::strcmp(argv[2], "--lines") == 0) {
        // Every line of a file at once, for checks that read many texts.
        std::ifstream in(argv[3], std::ios::binary);
        // An unreadable file must be caught here, since getline would simply deliver no lines and
        // the result would look like that of an empty file.
        if (!in)
            throw std::runtime_error(std::string("Datei nicht lesbar: ") + argv[3]);
        json lines = json::array();
        for (std::string line; std::getline(in, line);)
            lines.push_back(tokens(line));
        out = {{"lines", lines}};
    } else if (command == "keys" && argc == 3) {
        out = {{"norm", AssistantInterpreter::norm(argv[2])}, {"keyForm", assistantKeyForm(argv[2])}};
    } else if (command == "confirm" && (argc == 3 || (argc == 5 && std::strcmp(argv[2], "--shown") == 0))) {
        // Stays empty without --shown, which is not the same as a shown list with no steps in it.
        std::optional<std::vector<AssistantStep>> shown;
        if (argc == 5)
            shown = stepsFrom(readFile(argv[3]));
        const std::string text = argv[argc - 1];
        out = json::object();
        if (auto read = AssistantConfirmation::read(text, shown))
            out["read"] = *read == AssistantConfirmation::run ? "run" : "cancel";
        put(out, "yesNo", AssistantConfirmation::yesNo(text));
        put(out, "yesAnd", AssistantConfirmation::yesAnd(text));
    } else if (command == "workflow" && (argc == 4 || argc == 6) && std::strcmp(argv[2], "--context") == 0) {
        const AssistantContext context = contextFrom(readFile(argv[3]));
        auto moment = AssistantWorkflow::Moment::opening;
        // A wrong flag and an unknown moment both leave m empty and end in the usage text. With
        // four arguments the moment remains opening.
        if (argc == 6) {
            auto m = std::strcmp(argv[4], "--moment") == 0 ? AssistantWorkflow::momentFromWireName(argv[5])
                                                           : std::nullopt;
            if (!m)
                return usage();
            moment = *m;
        }
        // Computed once, so the question is built from the very proposals that are listed. The
        // question itself may be missing, and its key then is too.
        const auto proposals = AssistantWorkflow::proposals(context);
        json list = json::array();
        for (const auto& p : proposals)
            list.push_back(encode(p));
        out = {{"proposals", list}, {"found", AssistantWorkflow::found(context)}};
        if (auto q = AssistantWorkflow::question(proposals, "", context, moment, {}, ""))
            out["question"] = encode(*q);
    } else if (command == "align") {
        // With no names behind the command both iterators are equal, and the prompt is built from
        // an empty list.
        out = {{"prompt", AssistantWorkflow::alignPrompt(std::vector<std::string>(argv + 2, argv + argc))}};
    } else if (command == "prompt" && argc == 5 && std::strcmp(argv[2], "--context") == 0) {
        out = {{"prompt", AssistantModelReading::prompt(argv[4], contextFrom(readFile(argv[3])))}};
    } else if (command == "instructions" && argc == 2) {
        out = {{"instructions", std::string(AssistantModelReading::instructions)}};
    } else if (command == "templates" && argc == 2) {
        out = json::array();
        for (const auto& t : AssistantModelTemplates::all()) {
            json entry{
                {"id", std::string(rawValue(t.id))}, {"text", t.text}, {"placeholders", t.placeholders()}};
            if (t.bare)
                entry["bare"] = *t.bare;
            out.push_back(entry);
        }
    } else if (command == "dialogue" && argc == 5 && std::strcmp(argv[2], "--context") == 0) {
        out = {{"lines", dialogue(readFile(argv[3]), readFile(argv[4]))}};
    } else if (command == "interpret" && argc >= 5 && std::strcmp(argv[2], "--context") == 0) {
        out = {{"turns", interpretTurns(argc, argv)}};
    } else if (command == "plan-info" && argc == 3) {
        AssistantPlan plan;
        plan.steps = stepsFrom(readFile(argv[2]));
        out = json::object();
        // Tests whether there is an index, not its value, so a preview at index 0 is written as
        // well.
        if (auto index = plan.previewIndex())
            out["previewIndex"] = *index;
        out["changesProject"] = plan.changesProject();
        out["takesTime"] = plan.takesTime();
    } else if (command == "spoken" && argc == 3) {
        out = {{"spoken", AssistantSpeechWording::spoken(argv[2])}};
    } else if (command == "first-sentence" && argc == 3) {
        out = {{"firstSentence", AssistantSpeechWording::firstSentence(argv[2])}};
    } else if (command == "result" && argc == 3) {
        out = {{"result", AssistantSpeechWording::result(argv[2])}};
    } else if (command == "wording" && argc == 4) {
        // The JSON is parsed before the kind is looked at: malformed JSON ends with status 1 even
        // for an unknown kind, while valid JSON with an unknown kind gives the usage text.
        auto said = wording(argv[2], json::parse(argv[3]));
        if (!said)
            return usage();
        out = {{"spoken", *said}};
    } else if (command == "interruption" && argc == 3) {
        out = json::object();
        if (auto read = AssistantInterruption::read(argv[2])) {
            // Indexed by the enum value inside AssistantInterruption, so the three names must keep
            // its order.
            constexpr const char* names[] = {"stopSpeaking", "dropDialogue", "stopJob"};
            out["read"] = names[static_cast<AssistantInterruption::Value>(*read)];
        }
        out["endsWithStop"] = AssistantInterruption::endsWithStop(argv[2]);
    } else if (command == "wake" && argc == 3) {
        out = json::object();
        put(out, "command", AssistantWakeWord::command(argv[2]));
    } else if (command == "echo" && argc == 5 && std::strcmp(argv[2], "--line") == 0) {
        const auto split = AssistantEcho::split(argv[4], argv[3]);
        // The last two keys are worked out here from the split. A text counts as echo when nothing
        // is left or the split is pending; as feedback, 4 ordered with 2 long ones suffice, while
        // 3 ordered do not, however many are long.
        out = {{"rest", split.rest},
               {"pending", split.pending},
               {"ordered", split.ordered},
               {"orderedLong", split.orderedLong},
               {"isEcho", split.rest.empty() || split.pending},
               {"isFeedback", split.orderedLong >= 2 && split.ordered >= 4}};
    } else if (command == "listen" && argc == 3) {
        const json in = json::parse(argv[2]);
        // Switches missing from the input are false, so a call needs to name only those that are
        // on.
        AssistantTurnTaking::Situation s;
        s.speechInput = in.value("speechInput", false);
        s.panelShown = in.value("panelShown", false);
        s.handsFree = in.value("handsFree", false);
        s.recording = in.value("recording", false);
        s.playing = in.value("playing", false);
        s.speaking = in.value("speaking", false);
        s.headphones = in.value("headphones", false);
        s.answerOpen = in.value("answerOpen", false);
        s.awaiting = in.value("awaiting", false);
        s.micMissing = in.value("micMissing", false);
        out = {{"listen", listenNames[static_cast<int>(AssistantTurnTaking::listen(s))]}};
    } else if (command == "answer-window" && argc == 7) {
        // Exactly "1" counts as set; "true" or "01" read as off. The seconds are stricter:
        // std::stod throws when the text does not begin with a number.
        const auto flag = [&](int i) { return std::strcmp(argv[i], "1") == 0; };
        out = {{"opens", AssistantTurnTaking::opensAnswerWindow(std::stod(argv[2]), flag(3), flag(4), flag(5),
                                                                flag(6))}};
    } else if (command == "heard" || command == "command") {
        const auto args = heardArguments(argc, argv);
        if (!args)
            return usage();
        if (command == "command") {
            out = {{"command", AssistantTurnTaking::command(args->text, args->mode, args->echo)}};
        } else {
            const auto read = AssistantTurnTaking::heard(args->text, args->mode, args->speaking, args->echo);
            // Indexed by the kind's numeric value, so the order must match the enum. The text is
            // written for a turn alone.
            constexpr const char* kinds[] = {"turn", "nothing", "stopVoice"};
            out = {{"heard", kinds[static_cast<int>(read.kind)]}};
            if (read.kind == AssistantTurnTaking::Heard::Kind::turn)
                out["text"] = read.text;
        }
    } else if (command == "interrupt" && argc == 4) {
        const std::string order = argv[2];
        // Remains empty for an unknown order, which is answered with the usage text before the
        // JSON is parsed.
        std::optional<AssistantInterruption> which;
        if (order == "stopSpeaking")
            which = AssistantInterruption::stopSpeaking;
        else if (order == "dropDialogue")
            which = AssistantInterruption::dropDialogue;
        else if (order == "stopJob")
            which = AssistantInterruption::stopJob;
        if (!which)
            return usage();
        const json in = json::parse(argv[3]);
        AssistantTurnTaking::Now now;
        now.speaking = in.value("speaking", false);
        now.job = in.value("job", false);
        now.reading = in.value("reading", false);
        now.open = in.value("open", false);
        const auto result = AssistantTurnTaking::interrupt(*which, now);
        out = {{"stopVoice", result.stopVoice}, {"drop", result.drop}, {"stopJob", result.stopJob}};
        put(out, "reply", result.reply);
    } else if (command == "route" && argc == 3) {
        // {"situation": {…}, "output": {"uid", "name", "firstChannel"}, "devices": [{"uid", "id", "name",
        // "channels"}], "headphones": [keys]}
        const json in = json::parse(argv[2]);
        const json situation = in.value("situation", json::object());
        AssistantSpeechRouting::Situation s;
        s.speechEnabled = situation.value("speechEnabled", false);
        s.statusEnabled = situation.value("statusEnabled", false);
        // Anything but "status" counts as a reply, a misspelling included.
        s.kind = situation.value("kind", "reply") == "status" ? AssistantSpeechKind::status
                                                              : AssistantSpeechKind::reply;
        s.voiceTurn = situation.value("voiceTurn", false);
        s.longOrder = situation.value("longOrder", false);
        s.probe = situation.value("probe", false);
        // The one switch here that defaults to true: a situation that does not mention the panel
        // is routed as if it were visible.
        s.panelVisible = situation.value("panelVisible", true);
        s.listening = situation.value("listening", false);
        s.recording = situation.value("recording", false);
        const json o = in.value("output", json::object());
        const AssistantSpeechOutput output(o.value("uid", ""), o.value("name", ""),
                                           o.value("firstChannel", std::int64_t{0}));
        std::vector<AssistantSpeechDevice> devices;
        for (const auto& d : in.value("devices", json::array()))
            devices.push_back({d.value("uid", ""),
                               d.value("id", std::uint32_t{0}),
                               d.value("name", ""),
                               d.value("channels", std::int64_t{0}),
                               {}});
        AssistantSpeechRouting::HeadphoneKeys headphones;
        for (const auto& key : in.value("headphones", json::array()))
            headphones.insert(key.get<std::string>());
        const auto decided = AssistantSpeechRouting::route(s, output, devices, headphones);
        constexpr const char* kinds[] = {"speak", "textOnly", "silent"};
        out = {{"route", kinds[static_cast<int>(decided.kind)]}};
        // The fields depend on the route: a device and channel for speech, a text for text only,
        // and neither for silence. The keys after this are written whatever the route.
        if (decided.kind == AssistantSpeechRoute::Kind::speak) {
            out["device"] = decided.device;
            out["firstChannel"] = decided.firstChannel;
        } else if (decided.kind == AssistantSpeechRoute::Kind::textOnly) {
            out["text"] = decided.text;
        }
        out["shownName"] = output.shownName();
        put(out, "headphoneKey", output.headphoneKey());
        out["mayKeepSpeaking"] = AssistantSpeechRouting::mayKeepSpeaking(output, headphones);
    } else {
        return usage();
    }
    // Texts that are no valid UTF-8 are written with U+FFFD, never refused.
    std::cout << out.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
    // Branches that answer with the usage text have returned before the print, so standard output
    // holds one JSON document or nothing.
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usage();
    // Parse and type errors of the JSON library derive from std::exception, as do the file errors
    // thrown in run, so bad input ends in one line on standard error and status 1.
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "assistant-probe: " << error.what() << "\n";
        return 1;
    }
}
