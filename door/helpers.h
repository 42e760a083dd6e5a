// The kit's small text and file helpers.
#pragma once

#include <cstdint>

#include "platform/text.h"

namespace owls {

Text UpperCaseText(const Text& t);  // a-z to A-Z, every other byte kept
bool FileExists(const Text& name);  // an existing entry, not a directory or volume label
Text NumberToText(int32_t value);

// The text-to-number rule: leading spaces, an optional sign, then "$" and
// hexadecimal digits or decimal digits, and nothing after. On failure returns
// false with the 1-based position of the offending character in error_pos.
bool ConvertNumber(const Text& t, int32_t& value, int& error_pos);

// The rule's value, or 0 when the text is not a valid number.
int32_t TextToNumber(const Text& t);

}  // namespace owls
