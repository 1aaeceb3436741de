// One key press resolved against a user's set: the keyboard bridge asks on every press, so a press must
// cost well under the 2 µs budget even with every command overridden.

#include "PodcastCore/Shortcuts/CustomShortcuts.hpp"

#include <benchmark/benchmark.h>

#include <stdexcept>

using namespace PodcastCore;

namespace {

struct Press {
    std::string key;
    ShortcutModifiers modifiers;
    bool commandFocus;
    bool numericPad;
};

// Every command on option+shift and a key of its own: 42 overrides.
UserShortcuts fullyOverridden() {
    const std::string_view keys = "abcdefghijklmnopqrstuvwxyz0123456789,./;'[";
    UserShortcuts set;
    for (ShortcutCommand command : allShortcutCommands())
        set.overrides[std::string(rawValue(command))] = {ShortcutChord(
            keys.substr(index(command), 1), ShortcutModifiers::option | ShortcutModifiers::shift, false)};
    set.validate();
    if (set.overrides.size() != 42)
        throw std::logic_error("42 overrides expected");
    return set;
}

// Hits early and late in the command order, misses, plain keys with and without focus, the pad.
const std::vector<Press>& presses() {
    static const std::vector<Press> list = {
        {"a", ShortcutModifiers::option | ShortcutModifiers::shift, true, false},
        {"[", ShortcutModifiers::option | ShortcutModifiers::shift, true, false},
        {"B", {}, true, false},
        {" ", {}, false, false},
        {"3", {}, false, true},
        {"z", ShortcutModifiers::command | ShortcutModifiers::shift, true, false},
        {"k", ShortcutModifiers::command, true, false},
        {"return", ShortcutModifiers::option, true, false},
    };
    return list;
}

void run(benchmark::State& state, const UserShortcuts& set) {
    const auto& list = presses();
    std::size_t i = 0;
    for (auto _ : state) {
        const Press& p = list[i++ % list.size()];
        benchmark::DoNotOptimize(set.action(p.key, p.modifiers, p.commandFocus, p.numericPad));
    }
    state.SetItemsProcessed(state.iterations());
}

void userShortcutsAction42Overrides(benchmark::State& state) {
    static const UserShortcuts set = fullyOverridden();
    run(state, set);
}
BENCHMARK(userShortcutsAction42Overrides)->Iterations(1'000'000);

void userShortcutsActionNoOverrides(benchmark::State& state) {
    static const UserShortcuts set;
    run(state, set);
}
BENCHMARK(userShortcutsActionNoOverrides)->Iterations(1'000'000);

void standardResolver(benchmark::State& state) {
    const auto& list = presses();
    std::size_t i = 0;
    for (auto _ : state) {
        const Press& p = list[i++ % list.size()];
        benchmark::DoNotOptimize(ShortcutResolver::action(p.key, p.modifiers, p.commandFocus, p.numericPad));
    }
}
BENCHMARK(standardResolver)->Iterations(1'000'000);

// A key with a combining mark takes the canonical-composition path.
void userShortcutsActionComposedKey(benchmark::State& state) {
    static const UserShortcuts set = fullyOverridden();
    for (auto _ : state)
        benchmark::DoNotOptimize(set.action("u\xCC\x88", ShortcutModifiers::command, true, false));
}
BENCHMARK(userShortcutsActionComposedKey)->Iterations(1'000'000);

} // namespace
