#pragma once

// The German text of an errno value, the one Base::FileIO::SystemError carries: the C library's texts follow
// the process locale, and the user reads German.

#include <string>

namespace Base::FileIO {

std::string errorText(int error);

} // namespace Base::FileIO
