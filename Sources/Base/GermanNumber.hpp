#pragma once

// The one writing of a number a user reads, for the modules below the app as for the app's `NumberText`:
// German whatever the system locale (decimal comma, thousands point, the minus sign U+2212, UTF-8). Machine
// texts (files, logs, JSON) keep `std::to_chars`.

#include <string>

namespace Base::GermanNumber {

struct Form {
    bool grouped = false;   // "1.234,5"
    bool plus = false;      // "+100,0" for a positive value, for offsets and drifts
    bool trimZeros = false; // "2" and "0,25" rather than "2,000" and "0,250"
};

// `decimals` fraction digits (0 to 17) after a decimal comma; no sign on a value rounded to zero
// ("−0,0" reads as a sign without a value); "–" for a non-finite value.
std::string fixed(double value, int decimals, Form form = {});
// The shortest digits that read back as the same number, in that form ("−3,5", "0,1"; `trimZeros` is moot).
std::string shortest(double value, Form form = {});

} // namespace Base::GermanNumber
