// An allocation guard for real-time code: while armed on a thread, any operator new or delete there aborts.
#pragma once

namespace RendererTest {

void armAllocationGuard(bool armed);

struct AllocationGuardScope {
    AllocationGuardScope() { armAllocationGuard(true); }
    ~AllocationGuardScope() { armAllocationGuard(false); }
};

} // namespace RendererTest
