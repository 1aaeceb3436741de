#pragma once

// The studio walker: random sequences of what a user can reach in the real studio window, replayable
// step by step, with the studio's invariants checked after every step. A sequence runs in a child
// process of this program, so a crash or a sanitizer report ends only that child; the parent classifies
// the outcome and shrinks a failing sequence.
//
// A step is a replayable line (menu item by its menu path, shortcut, editor key, context-menu entry by owner class
// and text, button by window and text, drag, typing from the value table, undo, redo, save, save as, close and
// reopen, an assistant order from a list) with the random values it drew, so a replay answers every prompt as the
// first run did. The children's leak checker skips fontconfig's caches and x265's block per encoder (lsan.supp).
//
// The next step is chosen by kind first (weighted, so that the few buttons of a panel are not drowned by a hundred
// menu items and editor keys), then by panel (the nearest of the studio's own widgets around a control: all track
// headers are one panel, the transport another), then by step, and at each level what this walk has not taken yet
// comes first (also among a context menu's entries); the controls that the last step showed (a sheet, a side-column
// panel) form a kind of their own with a high weight. The choice is made only for new steps, so a sequence file
// replays as it stands.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Walker {

// One step. `fields` name the target (menu path, key, owner class and index, window and button, ...) and
// may be filled in while the step runs (the context-menu entry chosen); `seed` drives every random
// answer of the step (dialog buttons, typed values), so a replay gives the same answers.
struct Action {
    // menu, key, context, button, field, drag, undoAll, reopen, close; number (the bad-value table into a
    // numeric field), typing (order text after a click on a studio button, then Ctrl+A, Backspace and
    // letters), closeKeys (Escape, then Ctrl+W, in a window), saveAsAcrossHistory
    std::string kind;
    std::uint64_t seed = 0;
    std::vector<std::string> fields;

    std::string name() const; // kind and fields, for the exclusion list and reports
    std::string line() const;
    static std::optional<Action> parse(const std::string& line);
};

struct Sequence {
    std::uint64_t seed = 0;
    std::string session = "audio"; // which seeded session it starts on
    std::vector<Action> actions;
    // A kept sequence whose fault is still open: its replay is expected to end with one of these kinds
    // ("asan|crash": a use after free crashes only sometimes without the sanitizer).
    std::optional<std::string> openFault;

    std::string text() const;
    static Sequence parse(const std::string& text);
};

// How a child ended: "ok", or the kind of the first broken invariant ("crash", "asan", "ubsan",
// "qt-warning", "save", "save-reason", "reopen", "undo", "redo", "can-edit", "focus", "keys", "refusal",
// "refusal-text", "typing", "close", "placement", "hang").
struct Outcome {
    std::string kind = "ok";
    std::string report;     // the child's fault line and the top of its report
    std::string signature;  // the kind and where: tells two faults of one kind apart
    std::size_t steps = 0;  // steps done
    Sequence ran;           // the steps as the child recorded them (resolved)
    double seconds = 0;
    std::string known; // the known open fault the walk ended on
    bool failed() const { return kind != "ok"; }
};

struct ChildOptions {
    std::size_t steps = 40;
    // Replays of kept sequences and shrinking: no exclusions, no known faults.
    bool strict = false;
    std::chrono::seconds timeout{180};
    std::string artifacts; // folder for logs and recordings
};

// Walks `sequence` (replaying its actions, then random steps up to `steps`) in a child process.
Outcome runChild(const Sequence& sequence, const ChildOptions& options);

// Drops chunks, then single steps, while the child still fails with the same signature; stops at the
// deadline.
Sequence shrink(const Sequence& failing, const std::string& signature, const ChildOptions& options,
                std::chrono::steady_clock::time_point deadline);

// Replays the sequence in FILE, shrinks it while it fails alike and prints the result; the exit code.
int shrinkMain(const std::string& file);

// The child's side: set up the studio, walk, check; returns the process exit code.
int childMain(int argc, char** argv);
// The start after a walk's crash step: takes the recovery offer and checks it; the process exit code.
int recoverMain(int argc, char** argv);

// Actions left out while their fault is open, with the reason.
struct Exclusion {
    const char* prefix; // matched anywhere in the name
    const char* reason;
};
const std::vector<Exclusion>& exclusions();
bool excluded(const std::string& name);

// Values typed into every field: bad ones the field must refuse in German or turn into a valid value.
std::vector<std::string> valueTable();

} // namespace Walker
