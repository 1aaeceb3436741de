#pragma once

// The German text of an errno value, the one Base::FileIO::SystemError carries: the C library's texts follow
// the process locale, and the user reads German.

#include <exception>
#include <string>

namespace Base::FileIO {

std::string errorText(int error);

// The text of a failure from below, with a system error's cause in German: a std::system_error of the C
// library's categories (std::filesystem's too) carries the English of the process locale.
std::string failureText(const std::exception& error);

} // namespace Base::FileIO
