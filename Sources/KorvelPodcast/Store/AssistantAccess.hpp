#pragma once

// The assistant's access grant. While an assistant run holds the store, only the steps of that run may
// edit. The grant belongs to the run: the run owns a Context and binds it with a Scope around each step it
// executes. It is bound on the main thread at the event-loop level of the step, so a nested event loop
// inside a step (a modal prompt) sees no grant and the user's own commands stay refused there.
// Main thread only.

namespace KorvelPodcast {

class AssistantAccess {
  public:
    // One assistant run's grant; lives as long as the run.
    class Context {
      public:
        bool granted = true;
    };

    class Scope {
      public:
        explicit Scope(const Context& context);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        const Context* previous_;
        int previousLevel_;
    };

    // True only inside a bound scope, at the event-loop level it was bound at.
    static bool granted();
};

} // namespace KorvelPodcast
