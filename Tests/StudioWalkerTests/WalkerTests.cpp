// The walk of the studio under a time budget: a fixed set of seeds plus one new seed per run (printed),
// each in a child process; a failing sequence is shrunk and written beside the build's artifacts. And the
// kept regression sequences, replayed step by step.
//
// A -DBRISOLETTE_WALK_PLANTED=ON build plants two faults (a button that deletes its own panel from its click, a save
// that drops the chapters) and checks that the walk finds each within the budget; without the sanitizer the write
// after the free is unseen, so reaching the button counts there.

#include "StudioWalkerTests/Sessions.hpp"
#include "StudioWalkerTests/Walker.hpp"

#include "Support/TestPaths.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

#ifdef BRISOLETTE_SANITIZED
constexpr int defaultSeconds = 180;
constexpr std::chrono::seconds childTimeout{600};
#else
constexpr int defaultSeconds = 30;
constexpr std::chrono::seconds childTimeout{180};
#endif

long environmentNumber(const char* name, long fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::strtol(value, nullptr, 10) : fallback;
}

std::string artifacts() {
    return TestSupport::buildDir() + "/artifacts/walker";
}

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

const char* sessionOf(std::uint64_t seed) {
    return Walker::Sessions::kinds[seed % std::size(Walker::Sessions::kinds)];
}

} // namespace

// BRISOLETTE_WALK_SECONDS sets the budget, BRISOLETTE_WALK_SEED the new seed, BRISOLETTE_WALK_STEPS the
// length of a sequence.
TEST(StudioWalk, SeededSequencesKeepTheInvariants) {
    const auto budget = std::chrono::seconds(environmentNumber("BRISOLETTE_WALK_SECONDS", defaultSeconds));
    const auto steps = std::size_t(environmentNumber("BRISOLETTE_WALK_STEPS", 40));
    std::uint64_t fresh = std::uint64_t(environmentNumber("BRISOLETTE_WALK_SEED", 0));
    if (fresh == 0)
        fresh = std::random_device{}() % 1000000000u + 1000;
    std::printf("walker: new seed %llu\n", static_cast<unsigned long long>(fresh));

    // Each kind of session among the fixed seeds.
    std::vector<std::uint64_t> seeds = {11, 12, 23, 24, 37, 38, 40, fresh};
    const auto start = Clock::now();
    const auto end = start + budget;
    Walker::ChildOptions options;
    options.steps = steps;
    options.timeout = childTimeout;
    options.artifacts = artifacts();

    std::size_t totalSteps = 0, sequences = 0;
    double walkSeconds = 0;
    std::map<std::string, std::string> faults; // signature: report with the shrunk sequence
    std::map<std::string, int> known;          // open faults met, by reason
    for (std::size_t i = 0; Clock::now() < end; ++i) {
        // After the fixed seeds and the new one, further seeds follow the new one while time is left.
        const std::uint64_t seed = i < seeds.size() ? seeds[i] : fresh + (i - seeds.size() + 1) * 7919;
        Walker::Sequence sequence;
        sequence.seed = seed;
        sequence.session = sessionOf(seed);
        auto outcome = Walker::runChild(sequence, options);
        ++sequences;
        totalSteps += outcome.steps > 0 ? outcome.steps : outcome.ran.actions.size();
        walkSeconds += outcome.seconds;
        std::printf("walker: seed %llu (%s): %s, %zu steps, %.1f s\n", static_cast<unsigned long long>(seed),
                    sequence.session.c_str(), outcome.known.empty() ? outcome.kind.c_str() : "known open fault",
                    outcome.ran.actions.size(), outcome.seconds);
        if (!outcome.known.empty())
            ++known[outcome.known];
        std::fflush(stdout);
        if (!outcome.failed() || faults.count(outcome.signature))
            continue;
        // Shrinking gets at most two minutes beyond the budget.
        auto shrunk =
            Walker::shrink(outcome.ran, outcome.signature, options, Clock::now() + std::chrono::seconds(120));
        const std::string file = artifacts() + "/fault-" + outcome.kind + "-" + std::to_string(seed) + ".walk";
        std::ofstream(file) << "# " << outcome.kind << "\n" << shrunk.text();
        faults[outcome.signature] = outcome.report + "\nshrunk to " + std::to_string(shrunk.actions.size()) +
                               " steps (" + file + "):\n" + shrunk.text();
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("walker: %zu steps over %zu seeds in %.0f s, %.2f steps per second\n", totalSteps, sequences,
                elapsed, walkSeconds > 0 ? double(totalSteps) / walkSeconds : 0.0);
    for (const auto& [reason, count] : known)
        std::printf("walker: met %d times: %s\n", count, reason.c_str());
    for (const auto& [kind, report] : faults)
        ADD_FAILURE() << "walker fault " << kind << ":\n" << report;
}

// Every kept sequence replays without a fault; one whose fault is still open ends with that fault or,
// once it is mended, without one (then its open-fault line goes).
TEST(StudioWalk, KeptSequencesReplay) {
    const std::string folder = TestSupport::sourceDir() + "/Tests/StudioWalkerTests/Kept";
    Walker::ChildOptions options;
    options.steps = 0;
    options.strict = true;
    options.timeout = childTimeout;
    options.artifacts = artifacts();
    std::size_t replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".walk")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        auto sequence = Walker::Sequence::parse(readAll(entry.path().string()));
        ASSERT_FALSE(sequence.actions.empty());
        auto outcome = Walker::runChild(sequence, options);
        ++replayed;
        if (sequence.openFault) {
            if (outcome.kind == "ok")
                std::printf("walker: %s replays clean: its fault is mended\n", entry.path().filename().c_str());
            else
                EXPECT_NE(("|" + *sequence.openFault + "|").find("|" + outcome.kind + "|"), std::string::npos)
                    << "expected " << *sequence.openFault << ", got " << outcome.kind << "\n" << outcome.report;
        } else {
            EXPECT_EQ(outcome.kind, "ok") << outcome.report;
        }
    }
    std::printf("walker: %zu kept sequences replayed\n", replayed);
}

#ifdef BRISOLETTE_WALK_PLANTED
// The planted faults of a Planted build: the time until the walk finds each, from fresh seeds (from
// BRISOLETTE_WALK_SEED on, else from 1).
TEST(PlantedFault, IsFoundWithinItsBudget) {
    struct Plant {
        const char* name;
        std::vector<std::string> kinds; // what finding it looks like
        int budgetSeconds;
        const char* step; // the step that plays it, in a recording
    };
    // Each within the walk's own budget in the test run.
    const std::vector<Plant> plants = {
        {"widget", {"asan", "crash"}, defaultSeconds, "\tplanted\t"},
        {"save", {"reopen"}, defaultSeconds, nullptr},
    };
#ifndef BRISOLETTE_SANITIZED
    // Without the sanitizer the write after the free goes unseen; the click that frees is what the walk
    // can reach, so that counts.
    const bool reachCounts = true;
#else
    const bool reachCounts = false;
#endif
    const std::uint64_t first = std::uint64_t(environmentNumber("BRISOLETTE_WALK_SEED", 1));
    Walker::ChildOptions options;
    options.steps = std::size_t(environmentNumber("BRISOLETTE_WALK_STEPS", 40));
    options.timeout = childTimeout;
    options.artifacts = artifacts();
    // BRISOLETTE_WALK_PLANT_ONLY names one plant to measure.
    const char* only = std::getenv("BRISOLETTE_WALK_PLANT_ONLY");
    for (const auto& plant : plants) {
        if (only != nullptr && std::string(only) != plant.name)
            continue;
        ::setenv("BRISOLETTE_WALK_PLANT", plant.name, 1);
        const auto start = Clock::now();
        std::size_t steps = 0;
        bool found = false;
        for (std::uint64_t seed = first;
             !found && Clock::now() < start + std::chrono::seconds(plant.budgetSeconds); ++seed) {
            Walker::Sequence sequence;
            sequence.seed = seed;
            sequence.session = sessionOf(seed);
            auto outcome = Walker::runChild(sequence, options);
            steps += outcome.ran.actions.size();
            for (const auto& kind : plant.kinds)
                found = found || outcome.kind == kind;
            bool reached = false;
            if (reachCounts && plant.step != nullptr)
                for (const auto& action : outcome.ran.actions)
                    reached = reached || action.line().find(plant.step) != std::string::npos;
            if (!found && reached) {
                found = true;
                outcome.signature = "reached (unseen without the sanitizer)";
            }
            if (found)
                std::printf("walker: planted %s found after %.0f s, %zu steps, seed %llu: %s\n", plant.name,
                            std::chrono::duration<double>(Clock::now() - start).count(), steps,
                            static_cast<unsigned long long>(seed), outcome.signature.c_str());
        }
        ::unsetenv("BRISOLETTE_WALK_PLANT");
        EXPECT_TRUE(found) << "planted " << plant.name << " not found within " << plant.budgetSeconds << " s ("
                           << steps << " steps)";
    }
}
#endif
