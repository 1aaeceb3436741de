/*
 * Keeps session snapshots on an undo and a redo stack, merging checkpoints by key and time or into
 * an open group. It never changes the live session: callers pass it in and apply what comes back.
 */
#include "KorvelPodcast/Store/UndoHistory.hpp"

#include <utility>

namespace KorvelPodcast {

using PodcastCore::Session;

void UndoHistory::push(const Session& snapshot) {
    if (undo_.size() >= limit)
        undo_.pop_front();
    undo_.push_back(snapshot);
    redo_.clear();
}

void UndoHistory::checkpoint(const Session& current, const std::optional<std::string>& key, TimePoint now) {
    if (group_) {
        // A group pushes its starting state once, at its first checkpoint; an empty group leaves
        // no step.
        if (!group_->pushed) {
            push(group_->start);
            group_->pushed = true;
        }
        key_.reset();
        return;
    }
    bool coalesced =
        key && key_ && *key == *key_ && keyTime_ && now >= *keyTime_ && now - *keyTime_ <= coalescingWindow;
    if (!coalesced)
        push(current);
    // Renewed even when merged, so the window runs from the latest checkpoint, not the first.
    key_ = key;
    keyTime_ = now;
}

void UndoHistory::beginGroup(const Session& current) {
    // Both stacks are copied because a push clears redo and may drop the oldest undo step;
    // cancelling restores them.
    group_ = Group{current, undo_, redo_, false};
}

bool UndoHistory::endGroup() {
    if (!group_)
        return false;
    bool pushed = group_->pushed;
    group_.reset();
    key_.reset();
    return pushed;
}

std::optional<UndoHistory::Group> UndoHistory::cancelGroup() {
    if (!group_)
        return std::nullopt;
    Group closed = std::move(*group_);
    group_.reset();
    undo_ = closed.undo;
    redo_ = closed.redo;
    key_.reset();
    return closed;
}

// Needs a non-empty `undo_`. Dropping the key forces the next ungrouped checkpoint to push, which
// clears redo.
Session UndoHistory::takeUndo(const Session& current) {
    Session previous = std::move(undo_.back());
    undo_.pop_back();
    redo_.push_back(current);
    key_.reset();
    return previous;
}

Session UndoHistory::takeRedo(const Session& current) {
    Session next = std::move(redo_.back());
    redo_.pop_back();
    undo_.push_back(current);
    key_.reset();
    return next;
}

void UndoHistory::clear() {
    undo_.clear();
    redo_.clear();
    group_.reset();
    key_.reset();
    keyTime_.reset();
}

} // namespace KorvelPodcast
