#pragma once

#include <functional>

namespace KorvelPodcast {

// The microphone gate. Linux has none, so the app's gate is always authorized; tests drive the others.
class MicrophonePermission {
  public:
    enum class State { notDetermined, restricted, denied, authorized };
    virtual ~MicrophonePermission() = default;
    virtual State state() const { return State::authorized; }
    // Asks the user; the answer may come on any thread, at most once.
    virtual void request(std::function<void(bool granted)> answer) { answer(true); }
};

} // namespace KorvelPodcast
