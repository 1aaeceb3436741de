#pragma once

// How the checks that run in a child process of their own (a death test, so that no library is opened yet)
// end it and read a refusal: a reason on standard error and exit code 1, or the text of what a use threw.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>

namespace TestSupport {

[[noreturn]] inline void endChild(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    std::_Exit(1);
}

// The text of what `body` throws; "(no failure)" when it throws nothing.
inline std::string refusalOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no failure)";
}

} // namespace TestSupport
