#pragma once

// Rewrites of JSON text that the library writes into the forms our stored files use. They change only
// spacing and escapes, never a value: the result parses to the same document.

#include <string>
#include <string_view>

namespace Base::JSONText {

// The pretty text of Base::JSON::encodeText (`"key": value`) in the stored document's form: `"key" : value`
// and every "/" inside a string written "\/".
std::string documentForm(std::string_view pretty);

// Any JSON text with every "/" inside a string written "\/"; all other bytes as they were.
std::string slashesEscaped(std::string_view text);

} // namespace Base::JSONText
