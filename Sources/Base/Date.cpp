/*
 * Reads the system clock in whole microseconds and passes it to fromUnix as fractional seconds.
 */
#include "Base/Date.hpp"

#include <chrono>

namespace Base {

Date Date::now() {
    using namespace std::chrono;
    auto micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return fromUnix(static_cast<double>(micros) / 1e6);
}

} // namespace Base
