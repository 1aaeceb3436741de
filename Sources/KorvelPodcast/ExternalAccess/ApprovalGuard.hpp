#pragma once

// The one gate every confirming control of the approval panel asks ("Ausführen" by click, Space, Return or
// keypad Enter, and an accessibility client's press). It arms only once the panel has been in view with the
// same content for `delayMs`, and only when no press, release or key repeat happened anywhere in the app
// since it came into view: a click or key meant for what was there before, or begun before the panel came,
// cannot confirm. Once armed it stays armed until the content changes or the panel goes. Times are
// milliseconds of a steady clock, handed in, so the rule is tested without waiting.
//
// A change is another plan, a rebuilt one, or "Ausführen" coming on after a block; every press, release or key
// repeat before it arms starts the wait again.

#include <algorithm>
#include <cstdint>
#include <optional>

namespace KorvelPodcast {

class ApprovalGuard {
  public:
    static constexpr std::int64_t delayMs = 1000;

    // The panel came into view, or what it shows changed.
    void shown(std::int64_t now) {
        visible_ = true;
        armsAt_ = now + delayMs;
    }
    // Out of view: never armed until shown again.
    void hidden() { visible_ = false; }
    // A press, release or key repeat anywhere in the app. Before arming it starts the wait again.
    void input(std::int64_t now) {
        if (visible_ && now < armsAt_)
            armsAt_ = std::max(armsAt_, now + delayMs);
    }
    bool armed(std::int64_t now) const { return visible_ && now >= armsAt_; }
    // When it arms if nothing happens meanwhile; none while out of view.
    std::optional<std::int64_t> armsAt() const {
        return visible_ ? std::optional<std::int64_t>(armsAt_) : std::nullopt;
    }

  private:
    bool visible_ = false;
    std::int64_t armsAt_ = 0;
};

} // namespace KorvelPodcast
