#pragma once

#include "PodcastDSP/Cancellation.h"

namespace AutopilotCore {

// The cancellation token of one long job: owns one engine flag for its whole life and is shared (by
// reference or shared_ptr) by every stage of the job. Any thread may cancel; the job's own thread checks.
class PipelineCancellation final {
  public:
    // Stops the process with "Cancellation allocation failed" when the flag cannot be made.
    PipelineCancellation();
    ~PipelineCancellation();
    PipelineCancellation(const PipelineCancellation&) = delete;
    PipelineCancellation& operator=(const PipelineCancellation&) = delete;

    // The flag, for passing to engine functions.
    ZBCancellation* handle() const { return handle_; }

    void cancel() const;
    // True when the flag is set or the task running the caller was asked to stop.
    bool isCancelled() const;
    // Throws Base::CancellationError when isCancelled().
    void check() const;

  private:
    ZBCancellation* handle_;
};

} // namespace AutopilotCore
