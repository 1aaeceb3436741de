/*
 * Keeps one current grant that scopes bind and restore like a stack: each Scope remembers the
 * previous context and loop level, so nested scopes must end in reverse order.
 */
#include "KorvelPodcast/Store/AssistantAccess.hpp"

#include <QCoreApplication>
#include <QThread>

namespace KorvelPodcast {

namespace {

// Main-thread state; read from any other thread it grants nothing.
const AssistantAccess::Context* bound = nullptr;
// -1 while nothing is bound.
int boundLevel = -1;

int loopLevel() {
    return QThread::currentThread()->loopLevel();
}

bool onMainThread() {
    auto* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

} // namespace

AssistantAccess::Scope::Scope(const Context& context) : previous_(bound), previousLevel_(boundLevel) {
    if (!onMainThread())
        return;
    bound = &context;
    boundLevel = loopLevel();
}

AssistantAccess::Scope::~Scope() {
    if (!onMainThread())
        return;
    bound = previous_;
    boundLevel = previousLevel_;
}

// The thread test comes first, so another thread gets false before the shared state is read.
bool AssistantAccess::granted() {
    return onMainThread() && bound != nullptr && bound->granted && boundLevel == loopLevel();
}

} // namespace KorvelPodcast
