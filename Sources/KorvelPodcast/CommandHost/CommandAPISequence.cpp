// The background work runner of the analyses: the failure mapping of `detached` and the pool it runs on.

#include "KorvelPodcast/CommandHost/CommandAPIJobs.hpp"

#include "Base/Tasks.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"

namespace KorvelPodcast {

using namespace CommandAPI;

void CommandAPIHost::rethrowDetached(const std::string& label,
                                     const AutopilotCore::PipelineCancellation& token,
                                     std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const Base::CancellationError&) {
        throw;
    } catch (const CommandError&) {
        throw;
    } catch (const std::exception& error) {
        if (token.isCancelled())
            throw Base::CancellationError();
        throw CommandError(CommandErrorCode::failed, label + ": " + error.what());
    } catch (...) {
        if (token.isCancelled())
            throw Base::CancellationError();
        throw CommandError(CommandErrorCode::failed, label + ": Unbekannter Fehler.");
    }
}

QThreadPool& CommandAPIHost::analysisPool() const {
    return store_.workerPool();
}

} // namespace KorvelPodcast
