#pragma once

// Rewrites of JSON text that the library writes into the forms our stored files use. They change only
// spacing, escapes and the form of numbers, never a value: the result reads as the same document.
//
// documentForm rewrites SessionDocument::encode's pretty print ("key": value) in one pass into the stored document's
// form ("key" : value, "/" as "\/", whole-number doubles as 48000).

#include <string>
#include <string_view>

namespace Base::JSONText {

// The pretty text of Base::JSON::encodeText (`"key": value`) in the stored document's form: `"key" : value`,
// every "/" inside a string written "\/", and whole-number doubles without a fraction ("48000.0" as
// "48000"; readers of doubles accept integers).
std::string documentForm(std::string_view pretty);

// Any JSON text with every "/" inside a string written "\/"; all other bytes as they were.
std::string slashesEscaped(std::string_view text);

} // namespace Base::JSONText
