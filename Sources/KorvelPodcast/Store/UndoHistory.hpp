#pragma once

// The store's undo and redo stacks of whole sessions, the one-second coalescing of continuous gestures
// and the undo group. Qt-free and clock-free: every call that depends on time is handed `now` on the
// steady clock, so a wall-clock step can neither merge unrelated edits nor split one drag.
// Main thread only, like the store that owns it.

#include "PodcastCore/Session/Session.hpp"

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>

namespace KorvelPodcast {

class UndoHistory {
  public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;
    using Stack = std::deque<PodcastCore::Session>; // oldest first

    static constexpr std::size_t limit = 50;
    static constexpr std::chrono::milliseconds coalescingWindow{1000};

    struct Group {
        PodcastCore::Session start;
        Stack undo;
        Stack redo;
        bool pushed = false;
    };

    // Records `current` as the step before a change, unless it continues the previous gesture (same key,
    // at most one second after the previous checkpoint). Inside a group the key is ignored and the
    // group's start is recorded once.
    void checkpoint(const PodcastCore::Session& current, const std::optional<std::string>& key,
                    TimePoint now);

    // Groups do not nest: opening one while one is open replaces it.
    void beginGroup(const PodcastCore::Session& current);
    // Closes the group; whether it recorded a step. False without an open group.
    bool endGroup();
    // Closes the group and puts both stacks back as they were when it opened; the group's record, or
    // nothing when none was open.
    std::optional<Group> cancelGroup();
    const std::optional<Group>& group() const { return group_; }

    const PodcastCore::Session* lastUndo() const { return undo_.empty() ? nullptr : &undo_.back(); }
    const PodcastCore::Session* lastRedo() const { return redo_.empty() ? nullptr : &redo_.back(); }
    // Moves the last undo snapshot out and keeps `current` for redo; the caller checked lastUndo().
    PodcastCore::Session takeUndo(const PodcastCore::Session& current);
    // Moves the last redo snapshot out and keeps `current` for undo, without trimming.
    PodcastCore::Session takeRedo(const PodcastCore::Session& current);

    // A new or closed session: no steps, no group, no gesture.
    void clear();

    std::size_t undoCount() const { return undo_.size(); }
    std::size_t redoCount() const { return redo_.size(); }
    const Stack& undoStack() const { return undo_; }
    const Stack& redoStack() const { return redo_; }
    const std::optional<std::string>& key() const { return key_; }

  private:
    void push(const PodcastCore::Session& snapshot);

    Stack undo_;
    Stack redo_;
    std::optional<Group> group_;
    std::optional<std::string> key_;
    std::optional<TimePoint> keyTime_; // none: the distant past
};

} // namespace KorvelPodcast
