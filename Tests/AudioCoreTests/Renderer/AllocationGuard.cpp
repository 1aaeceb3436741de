// Global operator new and delete that abort on a thread that armed the guard.
#include "AudioCoreTests/Renderer/AllocationGuard.hpp"

#include <cstddef>
#include <cstdlib>
#include <new>
#include <unistd.h>

namespace {

// One flag per thread, so arming the render thread leaves allocations on other threads alone.
thread_local bool guardArmed = false;

// Uses write and a static message because reporting through anything that allocates would enter
// the guard again. The length leaves out the closing zero byte.
void check() {
    if (guardArmed) {
        static const char message[] = "allocation on a guarded real-time thread\n";
        (void)!::write(2, message, sizeof message - 1);
        std::abort();
    }
}

// Common path of the operator new forms. Returns null on failure and leaves it to the caller to
// throw or pass it on. An alignment of 0 stands for the default.
void* allocate(std::size_t size, std::size_t alignment) {
    check();
    // malloc(0) may return null, which would look like a failed allocation, while operator new has
    // to give a real pointer for size 0.
    if (size == 0) {
        size = 1;
    }
    void* p = nullptr;
    if (alignment <= alignof(std::max_align_t)) {
        p = std::malloc(size);
    } else if (::posix_memalign(&p, alignment, size) != 0) {
        // posix_memalign need not leave a usable value in p when it fails.
        p = nullptr;
    }
    return p;
}

// Deleting null frees nothing and is allowed on an armed thread. One free serves both malloc and
// posix_memalign memory, so the delete forms can ignore size and alignment.
void release(void* p) {
    if (p != nullptr) {
        check();
    }
    std::free(p);
}

} // namespace

namespace RendererTest {
// Sets a flag, not a count: when scopes are nested on one thread, the end of the inner one disarms
// the outer one too.
void armAllocationGuard(bool armed) {
    guardArmed = armed;
}
} // namespace RendererTest

void* operator new(std::size_t size) {
    if (void* p = allocate(size, 0)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size, 0);
}
void* operator new(std::size_t size, std::align_val_t a) {
    if (void* p = allocate(size, std::size_t(a))) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t a) {
    return operator new(size, a);
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(size, std::size_t(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(size, std::size_t(a));
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    release(p);
}
