// The free-form reading on the real SmolLM2 models (scripts/fetch-test-models BUILD smollm2-135m-instruct
// smollm2-360m-instruct) over the thirty held-out orders of Tests/RealSpeechTests/Fixtures/free-form-orders.txt
// (scored only) and the thirty of free-form-tuning-orders.txt (what the road is tuned on),
// through the assistant's own model road: the helper is started and prepared, then each order is read and the
// model's lines are read by AssistantModelReading as the assistant reads them. Run on four cores:
//     taskset -c 0-3 build/bin/AssistantModelOrdersBenchmark
// Each order's reading is printed; the counters are the preparation, the first token and the reply times
// (median and most) and how many replies gave the plan asked, a plan not asked, or none / a question.

#include "Platform/Speech/LocalAssistantModel.hpp"
#include "PodcastCore/Assistant/AssistantModelReading.hpp"
#include "Support/LanguageModelHelper.hpp"
#include "Support/RealModels.hpp"
#include "Support/TestPaths.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

using PodcastCore::AssistantCommandID;
using Clock = std::chrono::steady_clock;

// The fixture names commands as the catalogue does (`trackVolume`), in the ids' declaration order.
constexpr std::array<std::string_view, PodcastCore::assistantCommandCount> commandNames{
    "split", "delete", "cut", "copy", "paste", "duplicate", "selectAll", "trimSelection", "trimStart",
    "trimEnd", "undo", "redo", "zoomIn", "zoomOut", "returnToStart", "endSession", "record", "zoomTool",
    "trimTool", "selectorTool", "grabberTool", "smartTool", "slipMode", "shuffleMode", "fades", "crossfades",
    "addTracks", "renameTrack", "trackMute", "trackSolo", "trackArm", "trackVolume", "seek", "selectRange",
    "setTitle", "addChapter", "saveProject", "normalize", "invertPhase", "exportAudio", "shortenPauses",
    "stripSilence", "removeFillers", "speakerFollow", "syncAudio", "openAudioSync", "openSpeakerFollow",
    "transcribe", "importAudio",
};

// Uses the id's position in allAssistantCommandIDs() as the index into commandNames, so the two
// lists must keep the same order: index 0 is "split" and index 31 "trackVolume". Swapping entries
// in one of them would still compile but would score plans under wrong names. The id must be in
// the list.
std::string nameOf(AssistantCommandID id) {
    const auto& ids = PodcastCore::allAssistantCommandIDs();
    return std::string(commandNames[static_cast<std::size_t>(std::find(ids.begin(), ids.end(), id) - ids.begin())]);
}

// An order and the commands a plan for it may use. The set is a permission and not a checklist:
// scoring tests that each step of the plan is in it, not that each name in it was planned.
struct Order {
    std::string text;
    std::set<std::string> asked;
};

// Reads one order per line: the text, a tab, then command names separated by commas. Empty lines
// and lines starting with # are skipped.
std::vector<Order> orders(const std::string& fixture) {
    std::ifstream in(TestSupport::sourceDir() + "/Tests/RealSpeechTests/Fixtures/" + fixture);
    std::vector<Order> out;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        // On a line without a tab, find returns npos, and npos + 1 wraps to 0. The whole line then
        // serves as both text and names, and the name check below rejects it unless it happens to
        // be a command name.
        const auto tab = line.find('\t');
        Order order{line.substr(0, tab), {}};
        std::string rest = line.substr(tab + 1);
        // For "shortenPauses,exportAudio" the first pass finds the comma at 13 and continues at
        // 14; the second finds none, takes the rest and stops.
        for (std::size_t start = 0; start <= rest.size();) {
            const auto comma = rest.find(',', start);
            order.asked.insert(rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
        // A misspelt name could never match a step and would quietly count good plans as not
        // asked, so it stops the run instead.
        for (const auto& id : order.asked)
            if (std::find(commandNames.begin(), commandNames.end(), id) == commandNames.end())
                throw std::runtime_error(fixture + " names no command " + id);
        out.push_back(std::move(order));
    }
    return out;
}

// The session the orders speak about (the fixture's header).
PodcastCore::AssistantContext studio() {
    PodcastCore::AssistantContext context;
    for (const char* name : {"Moderator", "Gast", "Musik"})
        context.tracks.push_back({Base::UUID::random(), name, 1, true, false});
    context.selectedTracks = {context.tracks[1].id};
    context.range = PodcastCore::EditRange{48'000 * 60, 48'000 * 90};
    context.clipSelected = true;
    context.hasSelection = true;
    context.canEdit = true;
    context.hasAudio = true;
    context.canUndo = true;
    context.canRedo = true;
    context.trackCount = 3;
    context.monoCount = 3;
    context.duration = 48'000 * 600;
    return context;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Works on a copy, so the caller's list keeps its order. An even count averages the middle two: 1,
// 2, 3, 10 gives 2.5. An empty list gives 0.
double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Scores one model size on one fixture. Each iteration sets up a folder and an assistant, waits
// for the preparation, then reads the orders one after another on that same assistant.
void BM_FreeFormOrders(benchmark::State& state, const std::string& size, const std::string& fixture) {
    const auto model = TestSupport::realLanguageModel(size);
    // A model that is not there skips the benchmark with a message, before the fixture is read or
    // a helper started.
    if (const auto missing = TestSupport::realModelMissing(model); !missing.empty()) {
        state.SkipWithError(missing.c_str());
        return;
    }
    const auto held = orders(fixture);
    const auto context = studio();
    for (auto _ : state) {
        Platform::LocalAssistantModel::Options options;
        options.helper = {"node", TestSupport::sourceDir() + "/Helpers/LanguageModel/language-model.mjs"};
        options.binding = TestSupport::languageModelBinding();
        // BRISOLETTE_MODEL_CANDIDATES=0 offers the whole catalogue, as before the candidates.
        if (const char* most = std::getenv("BRISOLETTE_MODEL_CANDIDATES"); most && *most)
            options.candidates = std::stoul(most);
        // The model alone in its folder, so the assistant picks it.
        options.folder = model.parent_path() / ("only-" + size);
        std::filesystem::create_directories(options.folder);
        const auto link = options.folder / model.filename();
        std::error_code ignored;
        // Clears a link left behind by an interrupted run, since create_hard_link throws if the
        // name exists. The error code keeps the usual case, where there is nothing to remove, from
        // mattering.
        std::filesystem::remove(link, ignored);
        std::filesystem::create_hard_link(model, link); // the model check takes no link
        auto assistant = Platform::LocalAssistantModel::make(options);
        const auto begun = Clock::now();
        assistant->prepare();
        // Polling every 5 ms makes the measured preparation up to about that much too long, which
        // is little beside loading a model.
        while (assistant->preparing())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const double preparation = seconds(Clock::now() - begun);
        const std::atomic<bool> never{false};
        std::vector<double> replies, firsts;
        int asked = 0, unasked = 0, none = 0, late = 0, unprepared = 0;
        for (const Order& order : held) {
            // The assistant may be preparing again after the previous reading. Waiting here,
            // before the clock starts, keeps that out of the reply time.
            while (assistant->preparing())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::string said, outcome = "no reading";
            const auto started = Clock::now();
            std::optional<PodcastCore::AssistantModelReading::Reading> reading;
            // A reading that throws must not end the run: the order is then counted under none,
            // and the time it took still enters the reply times.
            try {
                const auto reply = assistant->read(order.text, context, started + std::chrono::seconds(90), never);
                for (const auto& step : reply.steps)
                    said += "[" + step.quote + " → " + step.templateText + " ·" +
                            [&] {
                                std::string v;
                                for (const auto& value : step.values)
                                    v += " " + value;
                                return v;
                            }() +
                            "] ";
                // Runs inside the timed part, so the reply time covers interpreting the model's
                // lines as well as generating them.
                reading = PodcastCore::AssistantModelReading::read(reply, order.text, context);
            } catch (const std::exception& error) {
                said = std::string("no reply: ") + error.what();
            }
            const double took = seconds(Clock::now() - started);
            // Worked out again for the log alone, after the time was taken, so it does not
            // lengthen the reply.
            std::string offered;
            for (const auto* t : PodcastCore::AssistantModelReading::candidates(order.text, options.candidates))
                offered += (offered.empty() ? "" : " | ") + t->text;
            replies.push_back(took);
            firsts.push_back(assistant->lastFirstTokenMilliseconds() / 1000);
            // Counts replies slower than 20 s. They may still succeed, because the deadline given
            // to read() is 90 s.
            late += took > 20;
            unprepared += !assistant->lastReadingWasPrepared();
            // A plan is right until one of its steps falls outside the asked set. With
            // shortenPauses and exportAudio asked, a plan with just exportAudio counts as asked,
            // while one that adds normalize does not.
            bool planned = false, right = true;
            if (reading) {
                if (const auto* plan = std::get_if<PodcastCore::AssistantPlan>(&reading->outcome.value)) {
                    planned = true;
                    outcome = "plan:";
                    for (std::size_t i = 0; i < plan->steps.size(); ++i) {
                        outcome += " " + plan->lines[i];
                        right = right && order.asked.contains(nameOf(plan->steps[i].id()));
                    }
                } else if (std::holds_alternative<PodcastCore::AssistantQuestion>(reading->outcome.value)) {
                    outcome = "question";
                } else {
                    outcome = "failure";
                }
            }
            // Each order lands in exactly one of the three counts, so they add up to the number of
            // orders. Questions, failures and exceptions all go to none.
            if (planned)
                ++(right ? asked : unasked);
            else
                ++none;
            // Goes to stderr, so the lines stay apart from the benchmark's own report on stdout.
            std::fprintf(stderr, "%s „%s“ %.1f s (first token %.1f s): %s%s — %s{offered: %s}\n", size.c_str(),
                         order.text.c_str(), took, firsts.back(), outcome.c_str(),
                         planned ? (right ? " (asked)" : " (NOT asked)") : "", said.c_str(), offered.c_str());
        }
        // The benchmark's main time is the preparation; reply times appear in the counters alone.
        state.SetIterationTime(preparation);
        state.counters["preparation_s"] = preparation;
        state.counters["first_token_median_s"] = median(firsts);
        state.counters["first_token_max_s"] = *std::max_element(firsts.begin(), firsts.end());
        state.counters["reply_median_s"] = median(replies);
        state.counters["reply_max_s"] = *std::max_element(replies.begin(), replies.end());
        state.counters["over_20_s"] = late;
        state.counters["unprepared"] = unprepared;
        state.counters["plans_asked"] = asked;
        state.counters["plans_not_asked"] = unasked;
        state.counters["no_plan_or_question"] = none;
        // The link has to go first, because remove() deletes a directory only when it is empty.
        // Removing the link takes away one name of the file, and the model stays under its own.
        std::filesystem::remove(link, ignored);
        std::filesystem::remove(options.folder, ignored);
    }
}
// Each registration binds its own size and fixture. One iteration is a full pass over the fixture,
// and the manual time comes from SetIterationTime above.
BENCHMARK_CAPTURE(BM_FreeFormOrders, heldout_smollm2_135m, std::string("135m"), std::string("free-form-orders.txt"))
    ->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_FreeFormOrders, heldout_smollm2_360m, std::string("360m"), std::string("free-form-orders.txt"))
    ->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
// The set the road is tuned on (the held-out one is only scored).
BENCHMARK_CAPTURE(BM_FreeFormOrders, tuning_smollm2_135m, std::string("135m"),
                  std::string("free-form-tuning-orders.txt"))
    ->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_FreeFormOrders, tuning_smollm2_360m, std::string("360m"),
                  std::string("free-form-tuning-orders.txt"))
    ->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
