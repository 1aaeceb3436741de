#pragma once

// The six ready-made keyboard layouts. The app's own layout (proTools) is a resolver function; its binding
// table is derived from it by trying every candidate key. The other five are literal tables. The fixed
// chords of menus and the system, and the reserved chords an override may not take, live here too.
// All tables are built once, on first use, and are safe to read from any thread afterwards.

#include "PodcastCore/Shortcuts/ShortcutCommands.hpp"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace PodcastCore {

enum class ShortcutPreset { proTools, logicPro, cubase, finalCutPro, davinciResolve, premierePro };

// Per command, the chords in order: the first is the primary chord.
using ShortcutBindings = std::map<ShortcutCommand, std::vector<ShortcutChord>>;

const std::array<ShortcutPreset, 6>& allShortcutPresets();
std::string_view rawValue(ShortcutPreset preset); // also its id
std::optional<ShortcutPreset> shortcutPresetFromRawValue(std::string_view raw);
std::string_view title(ShortcutPreset preset);
std::string_view hint(ShortcutPreset preset);
// The finished table: all 42 commands, unbound ones with an empty list.
const ShortcutBindings& bindings(ShortcutPreset preset);
// The command owning the chord in the preset (key, modifiers and number-pad flag all equal).
std::optional<ShortcutCommand> owner(ShortcutPreset preset, const ShortcutChord& chord);

namespace ShortcutResolver {
// The app's standard layout as a function. Only the modifier values 0, 1, 2, 3, 4 and 8 resolve.
std::optional<EditorAction> action(std::string_view key, ShortcutModifiers modifiers, bool commandFocus,
                                   bool numericPad);
} // namespace ShortcutResolver

namespace ShortcutCatalog {
// The standard table derived from the resolver; only commands that received a chord.
const ShortcutBindings& defaults();
// The 18 chords of fixed menu commands and system functions, with the German name of their owner.
const std::unordered_map<ShortcutChord, std::string>& fixed();
// Whether a user override may not use the chord (key as stored, number-pad flag ignored).
bool reserved(const ShortcutChord& chord);
} // namespace ShortcutCatalog

} // namespace PodcastCore

template <> struct Base::JSON::EnumNames<PodcastCore::ShortcutPreset> {
    using E = PodcastCore::ShortcutPreset;
    static constexpr std::pair<E, std::string_view> table[] = {{E::proTools, "proTools"},
                                                               {E::logicPro, "logicPro"},
                                                               {E::cubase, "cubase"},
                                                               {E::finalCutPro, "finalCutPro"},
                                                               {E::davinciResolve, "davinciResolve"},
                                                               {E::premierePro, "premierePro"}};
};
