#pragma once

// A C library opened at its first call rather than at the app's start: a shim defines the library's
// functions itself, each forwarding through this table, so a start maps nothing of it and a machine without
// it still starts. The shim keeps only its function list, its forwarding definitions and what a call gives
// when the library is not usable.
//
// A Base::LibraryOnDemand<libraries, functions> holds the sonames in dependency order and, per function, its name
// and the soname whose handle finds it. At the first call it opens them once under std::call_once (RTLD_NOW |
// RTLD_LOCAL, from the test folder if useFolderForTests set one), closes a half-opened set in reverse order, runs an
// optional step after loading and keeps the cause. BRISOLETTE_FORWARD_ON_DEMAND writes one forwarding definition,
// BRISOLETTE_LIBRARY_ON_DEMAND_CONTROLS a shim's failedToLoad() / useFolderForTests().

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

namespace Base {

// One function of the library: its name and the index of the soname whose handle it is looked up through
// (that handle's search also reaches the libraries it needs).
struct LibraryFunction {
    const char* name;
    std::size_t library = 0;
};

template <std::size_t LibraryCount, std::size_t FunctionCount> class LibraryOnDemand {
  public:
    using Table = std::array<void*, FunctionCount>;
    // Runs once, after every function was found and before any forwarded call; a cause it returns leaves
    // the library unused.
    using AfterLoad = const char* (*)(const Table& found);

    // `sonames` in dependency order: each opens with the ones it needs already mapped.
    constexpr LibraryOnDemand(std::array<const char*, LibraryCount> sonames,
                              std::array<LibraryFunction, FunctionCount> functions,
                              const char* unavailableText, AfterLoad afterLoad = nullptr)
        : sonames(sonames), functions(functions), unavailableText(unavailableText), afterLoad(afterLoad) {}

    // The function at `index` of the list, or nullptr when the library is not usable.
    template <typename F> F function(std::size_t index) {
        std::call_once(loadOnce, [this] { load(); });
        return reinterpret_cast<F>(table[index]);
    }

    // Why the library is not usable (it is opened first), or nullptr.
    const char* failure() {
        std::call_once(loadOnce, [this] { load(); });
        return cause.load(std::memory_order_acquire);
    }

    // Whether an attempt to open it failed; false before the first call.
    bool failedToLoad() const { return cause.load(std::memory_order_acquire) != nullptr; }

    // Opens the sonames from `folder` instead; only before the first call.
    void useFolderForTests(std::string folder) { testFolder = std::move(folder); }

  private:
    void load() {
        std::array<void*, LibraryCount> handles{};
        bool complete = true;
        for (std::size_t library = 0; library < LibraryCount && complete; ++library) {
            const std::string path =
                testFolder.empty() ? sonames[library] : testFolder + "/" + sonames[library];
            handles[library] = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            complete = handles[library] != nullptr;
        }
        Table found{};
        for (std::size_t function = 0; function < FunctionCount && complete; ++function) {
            found[function] = ::dlsym(handles[functions[function].library], functions[function].name);
            complete = found[function] != nullptr;
        }
        if (!complete) {
            // A library without one of the functions, or a half-opened set, is never used: every call fails
            // alike. The ones that need others close first.
            for (auto handle = handles.rbegin(); handle != handles.rend(); ++handle)
                if (*handle != nullptr)
                    ::dlclose(*handle);
            cause.store(unavailableText, std::memory_order_release);
            return;
        }
        if (afterLoad != nullptr) {
            if (const char* refused = afterLoad(found)) {
                cause.store(refused, std::memory_order_release);
                return;
            }
        }
        table = found;
    }

    std::array<const char*, LibraryCount> sonames;
    std::array<LibraryFunction, FunctionCount> functions;
    const char* unavailableText;
    AfterLoad afterLoad;
    std::once_flag loadOnce;
    std::atomic<const char*> cause{nullptr};
    std::string testFolder; // written only before the first call
    Table table{};
};

// What a call gives when its library is not usable and nothing more telling fits: nothing, zero, FALSE or
// a null pointer.
template <typename R> R emptyResult() {
    if constexpr (std::is_void_v<R>)
        return;
    else
        return R{};
}

} // namespace Base

// The definition of one library function `name`: it forwards to the library's own through `loader` (a
// LibraryOnDemand; `name##_index` its index there), or gives `otherwise` when the library is not usable.
#define BRISOLETTE_FORWARD_ON_DEMAND(loader, result, name, parameters, arguments, otherwise)                 \
    result name parameters {                                                                                 \
        if (auto forward = (loader).function<decltype(&name)>(name##_index))                                 \
            return forward arguments;                                                                        \
        return otherwise;                                                                                    \
    }

// A shim header's failedToLoad() and useFolderForTests(), answered by `loader`.
#define BRISOLETTE_LIBRARY_ON_DEMAND_CONTROLS(loader)                                                        \
    bool failedToLoad() {                                                                                    \
        return (loader).failedToLoad();                                                                      \
    }                                                                                                        \
    void useFolderForTests(std::string folder) {                                                             \
        (loader).useFolderForTests(std::move(folder));                                                       \
    }
