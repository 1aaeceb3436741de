#pragma once

// The assistant's free-form reading on this computer: a llama.cpp model (the first GGUF file in the speech
// model folder) in the Node.js helper Helpers/LanguageModel, which answers an order with the template reply
// held to its JSON schema. `AssistantLanguageModel` (its own header) is what the assistant holds; `LocalAssistantModel` the
// helper's client. The reply is read strictly here: anything but a well-formed reply is no reply.
//
// Available with Node.js, the helper script, the binding file and the first GGUF file (by name, magic and version)
// of the model folder. One language-model.mjs child per model loads it with the instructions, the reply's guide (its
// form and the catalogue, a template a line) and AssistantModelOutput::grammar, a GBNF of the reply's one JSON
// spelling: count and steps agree, each template is the catalogue's with at most its placeholders' values, each of
// its kind (numbers as digits, times as 12:30), every text bounded, no free white space; so a reply always ends
// within a few tokens a step (the JSON schema's own grammar let values and quotes run to the token limit).
//
// A reading offers the model only the templates near the order's words (AssistantModelReading::candidates), under
// grammar(near, order, context): quotes, names, numbers and tracks of the order and session only. An order near
// no template is answered at once with count 0, so it is told at once instead of after a reading.
//
// prepare evaluates the instructions on its own thread (a reading waits for one under way; until the first has ended
// the model is loading, so an order is told at once instead of waiting); readings are greedy, bounded by tokens; a
// helper that fails, dies, answers oversized or misses the deadline is killed and started afresh next time.
// AssistantModelOutput::parse takes only a reply of a bounded count with that many steps of known templates, valid
// UTF-8 and bounded. Test models come from Tests/Support/TinyLanguageModel.hpp (llama architecture, one layer,
// random weights, byte-fallback vocabulary).

#include "Platform/Speech/AssistantLanguageModel.hpp"
#include "PodcastCore/Assistant/AssistantCommands.hpp"
#include "PodcastCore/Assistant/AssistantModelReading.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

namespace AssistantModelOutput {
// The reply's JSON schema with the descriptions and guides the model is given, properties in order.
std::string schema();
// The grammar (llama.cpp's GBNF) the reply is decoded under: the schema's JSON in one spelling without free
// white space, count and steps agreeing (at most `grammarSteps`), each step's template one of the catalogue
// with at most as many values as it has placeholders, each value of its placeholder's kind, every text
// bounded. So every reply ends, within about 60 tokens a step.
inline constexpr int grammarSteps = 4;
std::string grammar();
// The same for these templates only (a reading's candidates).
std::string grammar(const std::vector<const PodcastCore::AssistantModelTemplate*>& templates);
// The grammar of one reading: those templates, the quote and names of the order's own words, a track one of the
// session's (number, name, "alle"), numbers and times as the order says them (a level also with "-"), formats its
// plain words; a kind the order does not say gives no value, so the reading falls back to the bare form.
std::string grammar(const std::vector<const PodcastCore::AssistantModelTemplate*>& templates,
                    std::string_view order, const PodcastCore::AssistantContext& context);
// What the model reads about the reply after the instructions: its form and the catalogue, a template a line.
std::string guide();
// A generated reply: a JSON object of count (0 … 12) and exactly that many steps of quote, template (one
// of the catalogue's texts) and values, valid UTF-8, at most 1 MiB. Throws std::runtime_error otherwise.
PodcastCore::AssistantModelReply parse(std::string_view text);
} // namespace AssistantModelOutput

class LocalAssistantModel final : public AssistantLanguageModel,
                                  public std::enable_shared_from_this<LocalAssistantModel> {
  public:
    struct Options {
        // node with Helpers/LanguageModel/language-model.mjs of this build.
        std::vector<std::string> helper = defaultHelper();
        // The llama.cpp binding the helper loads; its absence makes the reading need the system's parts.
        std::filesystem::path binding = defaultBinding();
        std::filesystem::path folder = defaultModelFolder();
        // Most tokens one reply may take.
        std::int64_t tokens = 1536;
        // Templates the model chooses among, the nearest to the order's words (0: the whole catalogue).
        std::size_t candidates = 6;
    };

    static std::shared_ptr<LocalAssistantModel> make();
    static std::shared_ptr<LocalAssistantModel> make(Options options);
    ~LocalAssistantModel() override;

    static std::vector<std::string> defaultHelper();
    static std::filesystem::path defaultBinding();
    // The speech engine's model folder.
    static std::filesystem::path defaultModelFolder();
    // The first GGUF file of the folder, by name, that passes the full GGUF check.
    static std::optional<std::filesystem::path> firstModel(const std::filesystem::path& folder);

    AssistantModelAvailability availability() const override;
    std::filesystem::path modelFolder() const override { return options_.folder; }
    void prepare() override;
    PodcastCore::AssistantModelReply read(const std::string& order,
                                          const PodcastCore::AssistantContext& context,
                                          std::chrono::steady_clock::time_point deadline,
                                          const std::atomic<bool>& cancelled) override;

    // The helper's time to the first generated token of the last reading, and whether it found the
    // instructions evaluated (the benchmark reads them).
    double lastFirstTokenMilliseconds() const { return lastFirstToken_.load(); }
    bool lastReadingWasPrepared() const { return lastPrepared_.load(); }
    // A preparation is under way.
    bool preparing() const { return pending_.load() > 0; }

  private:
    explicit LocalAssistantModel(Options options);
    struct Helper;
    // Both under mutex_.
    Helper& ready(std::chrono::steady_clock::time_point deadline, const std::atomic<bool>& cancelled);
    void end(bool failed);

    Options options_;
    std::timed_mutex mutex_;
    std::unique_ptr<Helper> helper_;
    std::atomic<bool> loading_{false};
    // Preparations started and not yet ended; a reading waits for them.
    std::atomic<int> pending_{0};
    std::atomic<bool> failed_{false};
    // A preparation or a reading has ended well since the helper started: later preparations are quick (the
    // instructions stay evaluated), the first one can take a minute, and an order then says so at once.
    std::atomic<bool> warm_{false};
    std::atomic<double> lastFirstToken_{0};
    std::atomic<bool> lastPrepared_{false};
};

} // namespace Platform
