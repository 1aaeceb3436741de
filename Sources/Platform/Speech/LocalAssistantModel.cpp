#include "Platform/Speech/LocalAssistantModel.hpp"

#include "Base/JSONCoding.hpp"
#include "Base/SystemErrorText.hpp"
#include "Base/Unicode.hpp"
#include "PodcastCore/Assistant/AssistantInterpreter.hpp"
#include "Platform/Speech/HelperProcess.hpp"
#include "Platform/Speech/LocalSpeechEngine.hpp"
#include "Platform/Speech/SpeechModelStore.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <cstring>
#include <fstream>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace Platform {

using Clock = std::chrono::steady_clock;

std::optional<std::string> availabilityMessage(AssistantModelAvailability availability,
                                               const std::filesystem::path& folder) {
    switch (availability) {
    case AssistantModelAvailability::switchedOff:
    case AssistantModelAvailability::available:
        return std::nullopt;
    case AssistantModelAvailability::needsSystem:
        return "Freie Formulierung braucht llama.cpp: Node.js und den Sprachmodell-Helfer der App. Es gilt "
               "der "
               "feste Befehlsparser.";
    case AssistantModelAvailability::notEligible:
        return "Kein Sprachmodell für llama.cpp gefunden: unter Einstellungen › System › Spracherkennung "
               "eines herunterladen oder eine GGUF-Datei nach „" +
               folder.string() + "“ legen. Es gilt der feste Befehlsparser.";
    case AssistantModelAvailability::intelligenceOff:
    case AssistantModelAvailability::unavailable:
        return "Das llama.cpp-Sprachmodell ist gerade nicht verfügbar. Es gilt der feste Befehlsparser.";
    case AssistantModelAvailability::loading:
        return "Das llama.cpp-Sprachmodell wird noch geladen. Bitte etwas später erneut versuchen. Es gilt "
               "der "
               "feste Befehlsparser.";
    }
    return std::nullopt;
}

// ---- the reply ----

namespace AssistantModelOutput {

std::string schema() {
    using Ordered = nlohmann::ordered_json;
    Ordered templates = Ordered::array();
    for (const auto& text : PodcastCore::AssistantModelTemplates::texts())
        templates.push_back(text);
    Ordered step = {
        {"type", "object"},
        {"properties",
         {{"quote",
           {{"type", "string"},
            {"description", "Die Wörter des Auftrags, die diesen Schritt verlangen, wörtlich zitiert"}}},
          {"template",
           {{"type", "string"}, {"description", "Die passende Befehlsvorlage"}, {"enum", templates}}},
          {"values",
           {{"type", "array"},
            {"description", "Die Werte für die Platzhalter in {} der Vorlage, der Reihe nach"},
            {"items", {{"type", "string"}}}}}}},
        {"required", {"quote", "template", "values"}},
    };
    Ordered output = {
        {"type", "object"},
        {"properties",
         {{"count",
           {{"type", "integer"},
            {"description",
             "Wie viele Tätigkeiten im Editor der Auftrag verlangt; 0, wenn er keine verlangt"},
            {"minimum", 0},
            {"maximum", 12}}},
          {"steps",
           {{"type", "array"},
            {"description", "Genau so viele Schritte wie count, in der Reihenfolge des Auftrags"},
            {"maxItems", 12},
            {"items", step}}}}},
        {"required", {"count", "steps"}},
    };
    return output.dump();
}

namespace {

// A GBNF string literal of a text.
std::string literal(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string valueRule(PodcastCore::AssistantModelTemplate::Kind kind) {
    using Kind = PodcastCore::AssistantModelTemplate::Kind;
    switch (kind) {
    case Kind::number:
        return "number";
    case Kind::time:
        return "time";
    case Kind::word:
        return "word";
    case Kind::track:
        return "track";
    case Kind::text:
        break;
    }
    return "text";
}

} // namespace

std::string grammar() {
    std::vector<const PodcastCore::AssistantModelTemplate*> all;
    for (const auto& t : PodcastCore::AssistantModelTemplates::all())
        all.push_back(&t);
    return grammar(all);
}

namespace {

// The value rules of the grammar by name; a name without a rule has no value of its kind to offer.
using ValueRules = std::map<std::string, std::string>;

const ValueRules& freeValues() {
    static const ValueRules rules = {
        {"quote", "\"\\\"\" char{1,120} \"\\\"\""},
        {"text", "\"\\\"\" char{1,60} \"\\\"\""},
        {"track", "text"},
        {"number", "\"\\\"\" \"-\"? [0-9]{1,6} ( \".\" [0-9]{1,3} )? \"\\\"\""},
        {"time", "\"\\\"\" [0-9]{1,3} ( \":\" [0-9]{2} ){0,2} \"\\\"\""},
        {"word", "\"\\\"\" [A-Za-z0-9]{1,12} \"\\\"\""},
    };
    return rules;
}

std::string grammarOf(const std::vector<const PodcastCore::AssistantModelTemplate*>& templates,
                      const ValueRules& values) {
    std::string g = "root ::= \"{\\\"count\\\": \" ( \"0, \\\"steps\\\": []\"";
    const int most = templates.empty() ? 0 : grammarSteps;
    for (int n = 1; n <= most; ++n) {
        g += " | \"" + std::to_string(n) + ", \\\"steps\\\": [\" step";
        for (int i = 1; i < n; ++i)
            g += " \", \" step";
        g += " \"]\"";
    }
    g += " ) \"}\"\n";
    if (!templates.empty())
        g += "step ::= \"{\\\"quote\\\": \" quote \", \\\"template\\\": \" filled \"}\"\nfilled ::= ";
    std::string rules;
    for (std::size_t i = 0; i < templates.size(); ++i) {
        g += (i ? " | t" : "t") + std::to_string(i);
        // Fewer values than placeholders are the reading's to fill from the bare form; more it ignores. The
        // values stop before a placeholder whose kind has nothing to offer.
        // A template's own rule of a kind ("text3") goes before the kind's.
        const auto ruleOf = [&](const std::string& name) {
            const std::string kind = valueRule(PodcastCore::AssistantModelTemplate::kind(name));
            const std::string own = kind + std::to_string(i);
            return values.contains(own) ? own : kind;
        };
        auto names = templates[i]->placeholders();
        const auto usable = std::find_if(names.begin(), names.end(), [&](const std::string& name) {
            return !values.contains(ruleOf(name)) || values.at(ruleOf(name)).empty();
        });
        names.erase(usable, names.end());
        std::string chain;
        for (std::size_t v = names.size(); v-- > 0;) {
            const std::string one = ruleOf(names[v]);
            chain = chain.empty() ? "( " + one + " )?" : "( " + one + " ( \", \" " + chain.substr(2) + " )?";
        }
        rules += "t" + std::to_string(i) + " ::= " + literal(literal(templates[i]->text) + ", \"values\": [") +
                 (chain.empty() ? "" : " " + chain) + " \"]\"\n";
    }
    g += "\n" + rules;
    if (templates.empty())
        return g;
    bool chars = false;
    for (const auto& [name, rule] : values)
        if (!rule.empty()) {
            g += name + " ::= " + rule + "\n";
            chars = chars || rule.find("char") != std::string::npos;
        }
    if (chars)
        g += "char ::= [^\"\\\\\\x7F\\x00-\\x1F] | \"\\\\\" [\"\\\\/bfnrt]\n";
    return g;
}

// A GBNF alternative of JSON strings (or, `inner`, of their escaped insides), each text once; empty when there
// are none.
std::string choices(const std::vector<std::string>& texts, bool inner = false) {
    std::set<std::string> seen;
    std::string out;
    for (const auto& text : texts)
        if (!text.empty() && seen.insert(text).second) {
            const std::string json = nlohmann::json(text).dump();
            out += (out.empty() ? "" : " | ") + literal(inner ? json.substr(1, json.size() - 2) : json);
        }
    return out;
}


} // namespace

std::string grammar(const std::vector<const PodcastCore::AssistantModelTemplate*>& templates) {
    return grammarOf(templates, freeValues());
}

std::string grammar(const std::vector<const PodcastCore::AssistantModelTemplate*>& templates,
                    std::string_view order, const PodcastCore::AssistantContext& context) {
    namespace AI = PodcastCore::AssistantInterpreter;
    std::vector<std::string> words, numbers, times, formats;
    std::string phrase; // the order's words, any of them, in a quote or a name
    for (const auto& token : AI::tokens(order.substr(0, std::min<std::size_t>(order.size(), 4000)))) {
        if (token.kind == AI::Token::Kind::word || token.kind == AI::Token::Kind::number)
            words.push_back(token.text);
        if (token.kind == AI::Token::Kind::number && token.value && token.isClock)
            times.push_back(token.text);
        if (token.kind == AI::Token::Kind::word || token.kind == AI::Token::Kind::number) {
            const bool plain = !token.text.empty() && token.text.size() <= 12 &&
                               std::all_of(token.text.begin(), token.text.end(), [](char c) {
                                   return std::isalnum(static_cast<unsigned char>(c)) != 0;
                               });
            if (plain)
                formats.push_back(token.text);
        }
    }
    for (auto& number : PodcastCore::AssistantModelReading::numbers(order)) {
        times.push_back(number);
        numbers.push_back(std::move(number));
    }
    ValueRules values;
    const std::string said = choices(words, true);
    if (said.empty())
        return grammarOf({}, values);
    // Quotes and names are the order's own words: nothing from the instructions or the examples.
    values["said"] = said;
    values["quote"] = "\"\\\"\" said ( \" \" said ){0,24} \"\\\"\"";
    // A name is one the order gives this template; a template it gives none has no name to fill.
    values["text"] = "";
    for (std::size_t i = 0; i < templates.size(); ++i)
        values["text" + std::to_string(i)] =
            choices(PodcastCore::AssistantModelReading::names(order, *templates[i]));
    // A track is one of the session's, by number or name, or all of them.
    std::vector<std::string> tracks = {"alle"};
    for (std::size_t k = 0; k < context.tracks.size(); ++k) {
        tracks.push_back(std::to_string(k + 1));
        tracks.push_back(context.tracks[k].name);
    }
    values["track"] = choices(tracks);
    // Numbers and times as said, a level also below zero.
    if (!numbers.empty())
        values["number"] = "\"\\\"\" \"-\"? " + std::string("( ") + [&] {
            std::string out;
            for (const auto& n : numbers)
                out += (out.empty() ? "" : " | ") + literal(n);
            return out;
        }() + " ) \"\\\"\"";
    if (!times.empty())
        values["time"] = choices(times);
    if (!formats.empty())
        values["word"] = choices(formats);
    return grammarOf(templates, values);
}

std::string guide() {
    std::string out = "Antworte nur mit JSON: {\"count\": Zahl der Schritte, \"steps\": [{\"quote\": die Wörter "
                      "des Auftrags, \"template\": eine Vorlage, \"values\": [Werte der Platzhalter]}]}.\n"
                      "Vorlagen:";
    for (const auto& text : PodcastCore::AssistantModelTemplates::texts())
        out += "\n" + text;
    return out;
}

PodcastCore::AssistantModelReply parse(std::string_view text) {
    if (text.size() > (1u << 20))
        throw std::runtime_error("Antwort zu lang");
    const Base::JSON::Document document = Base::JSON::parse(text, 8); // UTF-8 checked there
    const auto& root = document.root();
    if (!root.is_object() || !root.contains("count") || !root["count"].is_number_integer() ||
        !root.contains("steps") || !root["steps"].is_array())
        throw std::runtime_error("keine Vorlagenantwort");
    const auto count = root["count"].get<std::int64_t>();
    const auto& steps = root["steps"];
    if (count < 0 || count > 12 || static_cast<std::int64_t>(steps.size()) != count)
        throw std::runtime_error("Zahl der Schritte passt nicht");
    PodcastCore::AssistantModelReply reply;
    reply.count = count;
    for (const auto& step : steps) {
        if (!step.is_object() || !step.contains("quote") || !step["quote"].is_string() ||
            !step.contains("template") || !step["template"].is_string() || !step.contains("values") ||
            !step["values"].is_array())
            throw std::runtime_error("Schritt unvollständig");
        PodcastCore::AssistantModelReply::Step out;
        out.quote = step["quote"].get<std::string>();
        out.templateText = step["template"].get<std::string>();
        if (!PodcastCore::AssistantModelTemplates::find(out.templateText))
            throw std::runtime_error("unbekannte Vorlage");
        for (const auto& value : step["values"]) {
            if (!value.is_string())
                throw std::runtime_error("Wert ist kein Text");
            out.values.push_back(value.get<std::string>());
        }
        reply.steps.push_back(std::move(out));
    }
    return reply;
}

} // namespace AssistantModelOutput

// ---- the helper ----

namespace {

// An answer line longer than this is no answer (a reply is bounded by the token limit).
constexpr std::size_t longestAnswer = 4u << 20;

bool onPath(const std::string& program) {
    if (program.find('/') != std::string::npos)
        return ::access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= rest.size();) {
        const auto colon = rest.find(':', start);
        const std::string dir =
            rest.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    return false;
}

bool regularFile(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

struct LocalAssistantModel::Helper {
    HelperProcess process;
    bool loaded = false;
    bool prepared = false;

    ~Helper() { process.stop(true); }

    void start(const std::vector<std::string>& command) {
        // Answers on descriptor 3: the binding writes its log to standard output.
        if (const int error = process.start(command, 3); error != 0)
            throw std::runtime_error(Base::FileIO::errorText(error));
    }

    void send(const std::string& line) {
        if (!process.send(line))
            throw std::runtime_error("Der Sprachmodell-Helfer nimmt nichts an.");
    }

    // One answer line as JSON; throws on the deadline, the cancellation, an end or a malformed line.
    Base::JSON::Document answer(Clock::time_point deadline, const std::atomic<bool>& cancelled) {
        std::string line;
        switch (process.readLine(
            line, deadline, [&] { return cancelled.load(); }, longestAnswer)) {
        case HelperProcess::Ending::line:
            break;
        case HelperProcess::Ending::tooLong:
            throw std::runtime_error("Antwort zu lang.");
        case HelperProcess::Ending::cancelled:
            throw std::runtime_error("Abgebrochen.");
        case HelperProcess::Ending::timedOut:
            throw std::runtime_error("Zeit überschritten.");
        case HelperProcess::Ending::ended:
            throw std::runtime_error("Der Sprachmodell-Helfer wurde beendet.");
        }
        Base::JSON::Document document = Base::JSON::parse(line, 16);
        if (!document.root().is_object())
            throw std::runtime_error("Antwort ist kein Objekt.");
        if (const auto error = document.root().find("error"); error != document.root().end())
            throw std::runtime_error(error->is_object() && error->contains("message") &&
                                             (*error)["message"].is_string()
                                         ? (*error)["message"].get<std::string>()
                                         : "Fehler ohne Text.");
        return document;
    }
};

std::shared_ptr<LocalAssistantModel> LocalAssistantModel::make() {
    return make(Options());
}

std::shared_ptr<LocalAssistantModel> LocalAssistantModel::make(Options options) {
    return std::shared_ptr<LocalAssistantModel>(new LocalAssistantModel(std::move(options)));
}

LocalAssistantModel::LocalAssistantModel(Options options) : options_(std::move(options)) {}

LocalAssistantModel::~LocalAssistantModel() = default;

std::vector<std::string> LocalAssistantModel::defaultHelper() {
    const char* own = std::getenv("BRISOLETTE_LANGUAGE_MODEL");
    return {"node", own && *own ? std::string(own)
                                : LocalSpeechEngine::helpersFolder() + "/LanguageModel/language-model.mjs"};
}

std::filesystem::path LocalAssistantModel::defaultBinding() {
    return LocalSpeechEngine::helpersFolder() +
           "/LanguageModel/node_modules/@node-llama-cpp/linux-x64/bins/linux-x64/llama-addon.node";
}

std::filesystem::path LocalAssistantModel::defaultModelFolder() {
    return LocalSpeechEngine::defaultModelFolder();
}

std::optional<std::filesystem::path> LocalAssistantModel::firstModel(const std::filesystem::path& folder) {
    std::error_code error;
    std::set<std::filesystem::path> candidates;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().extension() == ".gguf" && regularFile(entry.path()))
            candidates.insert(entry.path());
    // A cut or crafted file would only fail later, inside the helper.
    for (const auto& path : candidates)
        if (!SpeechModels::ggufModelProblem(path))
            return path;
    return std::nullopt;
}

AssistantModelAvailability LocalAssistantModel::availability() const {
    if (options_.helper.empty() || !onPath(options_.helper.front()) ||
        (options_.helper.size() > 1 && !regularFile(options_.helper[1])) || !regularFile(options_.binding))
        return AssistantModelAvailability::needsSystem;
    if (!firstModel(options_.folder))
        return AssistantModelAvailability::notEligible;
    if (loading_.load() || (pending_.load() > 0 && !warm_.load()))
        return AssistantModelAvailability::loading;
    if (failed_.load())
        return AssistantModelAvailability::unavailable;
    return AssistantModelAvailability::available;
}

LocalAssistantModel::Helper& LocalAssistantModel::ready(Clock::time_point deadline,
                                                        const std::atomic<bool>& cancelled) {
    const auto model = firstModel(options_.folder);
    if (!model)
        throw std::runtime_error("Kein Sprachmodell.");
    if (helper_ && helper_->loaded)
        return *helper_;
    helper_ = std::make_unique<Helper>();
    loading_ = true;
    struct Loaded {
        std::atomic<bool>& flag;
        ~Loaded() { flag = false; }
    } loaded{loading_};
    helper_->start(options_.helper);
    const nlohmann::json request = {
        {"op", "load"},
        {"model", model->string()},
        {"instructions", std::string(PodcastCore::AssistantModelReading::instructions)},
        {"schema", AssistantModelOutput::schema()},
        {"grammar", AssistantModelOutput::grammar()},
        {"guide", AssistantModelOutput::guide()}};
    helper_->send(request.dump() + "\n");
    helper_->answer(deadline, cancelled);
    helper_->loaded = true;
    return *helper_;
}

void LocalAssistantModel::end(bool failed) {
    helper_.reset();
    warm_ = false;
    failed_ = failed;
}

namespace {

// Polls try_lock rather than a timed lock: the thread sanitizer of this compiler does not see
// pthread_mutex_clocklock and then takes every later unlock for a fault.
bool lockBefore(std::unique_lock<std::timed_mutex>& lock, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        if (lock.try_lock())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace

void LocalAssistantModel::prepare() {
    if (availability() != AssistantModelAvailability::available &&
        availability() != AssistantModelAvailability::unavailable)
        return;
    std::shared_ptr<LocalAssistantModel> self = shared_from_this();
    ++pending_;
    std::thread([self] {
        struct Ended {
            std::atomic<int>& pending;
            ~Ended() { --pending; }
        } ended{self->pending_};
        // Loading a large model takes a while; a reading that comes meanwhile waits its turn.
        const auto deadline = Clock::now() + std::chrono::minutes(5);
        std::unique_lock lock(self->mutex_, std::defer_lock);
        if (!lockBefore(lock, deadline))
            return;
        const std::atomic<bool> never{false};
        try {
            Helper& helper = self->ready(deadline, never);
            if (!helper.prepared) {
                helper.send("{\"op\":\"prepare\"}\n");
                helper.answer(deadline, never);
                helper.prepared = true;
            }
            self->failed_ = false;
            self->warm_ = true;
        } catch (const std::exception&) {
            self->end(true);
        }
    }).detach();
}

PodcastCore::AssistantModelReply LocalAssistantModel::read(const std::string& order,
                                                           const PodcastCore::AssistantContext& context,
                                                           Clock::time_point deadline,
                                                           const std::atomic<bool>& cancelled) {
    // The model picks among the templates near the order's words; an order near none has nothing it could
    // pick, and is answered at once instead of after a reading.
    const auto near = options_.candidates > 0
                          ? PodcastCore::AssistantModelReading::candidates(order, options_.candidates)
                          : std::vector<const PodcastCore::AssistantModelTemplate*>();
    if (options_.candidates > 0 && near.empty())
        return {};
    std::unique_lock lock(mutex_, std::defer_lock);
    // A preparation under way goes first: the reading then starts on the evaluated instructions.
    for (;;) {
        if (!lockBefore(lock, deadline))
            throw std::runtime_error("Zeit überschritten.");
        if (pending_.load() == 0)
            break;
        lock.unlock();
        if (cancelled.load() || Clock::now() >= deadline)
            throw std::runtime_error("Zeit überschritten.");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::optional<PodcastCore::AssistantModelReply> reply;
    std::string failure;
    try {
        Helper& helper = ready(deadline, cancelled);
        nlohmann::json request = {{"op", "read"}, {"tokens", options_.tokens}};
        if (options_.candidates > 0) {
            request["prompt"] = PodcastCore::AssistantModelReading::prompt(order, context, near);
            request["grammar"] = AssistantModelOutput::grammar(near, order, context);
        } else {
            request["prompt"] = PodcastCore::AssistantModelReading::prompt(order, context);
        }
        helper.send(request.dump() + "\n");
        helper.prepared = false;
        const Base::JSON::Document answer = helper.answer(deadline, cancelled);
        const auto& root = answer.root();
        if (!root.contains("text") || !root["text"].is_string())
            throw std::runtime_error("Antwort ohne Text.");
        if (root.contains("firstTokenMs") && root["firstTokenMs"].is_number())
            lastFirstToken_ = root["firstTokenMs"].get<double>();
        lastPrepared_ =
            root.contains("prepared") && root["prepared"].is_boolean() && root["prepared"].get<bool>();
        failed_ = false;
        warm_ = true; // its context holds the evaluated instructions now
        try {
            reply = AssistantModelOutput::parse(root["text"].get<std::string>());
        } catch (const std::exception& error) {
            failure = error.what(); // a reply that is none; the helper itself is fine
        }
    } catch (const std::exception& error) {
        // Its state is unknown (killed, late, cancelled mid-reading): the next use starts a new one.
        end(!cancelled.load() && Clock::now() < deadline);
        failure = error.what();
    }
    lock.unlock();
    prepare(); // the next reading finds a warm context, whatever became of this one
    if (!reply)
        throw std::runtime_error(failure);
    return *reply;
}

} // namespace Platform
