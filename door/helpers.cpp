/*
 * Turns texts into numbers and back, folds case and tests for files, keeping no state between
 * calls. ConvertNumber does the parsing and tells where it failed; TextToNumber wraps it for
 * callers that can take 0 for a bad text.
 */
#include "door/helpers.h"

#include <charconv>

#include "platform/files.h"

namespace owls {

Text UpperCaseText(const Text& t) {
  Text r = t;
  for (int i = 1; i <= r.Length(); ++i) {
    uint8_t c = r.At(i);
    if (c >= 'a' && c <= 'z') r.Set(i, static_cast<uint8_t>(c - 'a' + 'A'));
  }
  return r;
}

bool FileExists(const Text& name) {
  if (name.Empty()) return false;
  uint16_t attr = 0;
  // A lookup error of whatever kind counts as no such file.
  if (GetFileAttr(name, attr) != 0) return false;
  return (attr & (kAttrDirectory | kAttrVolume)) == 0;
}

Text NumberToText(int32_t value) {
  char digits[11];  // "-2147483648"
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return Text(std::string_view(digits, size_t(end - digits)));
}

static int HexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool ConvertNumber(const Text& t, int32_t& value, int& error_pos) {
  value = 0;
  int n = t.Length();
  int i = 1;
  while (i <= n && t.At(i) == ' ') ++i;
  bool negative = false;
  if (i <= n && (t.At(i) == '+' || t.At(i) == '-')) {
    negative = t.At(i) == '-';
    ++i;
  }
  uint64_t v = 0;
  int first_digit = i;
  if (i <= n && t.At(i) == '$') {
    first_digit = ++i;
    for (; i <= n && HexDigit(t.At(i)) >= 0; ++i) {
      v = v * 16 + HexDigit(t.At(i));
      if (v > 0xFFFFFFFFull) {
        error_pos = i;
        return false;
      }
    }
  } else {
    // The negative range reaches one further: "-2147483648" passes, while "2147483648" stops at
    // position 10. Testing after each digit also keeps v far from overflowing its 64 bits.
    uint64_t limit = negative ? 0x80000000ull : 0x7FFFFFFFull;
    for (; i <= n && t.At(i) >= '0' && t.At(i) <= '9'; ++i) {
      v = v * 10 + (t.At(i) - '0');
      if (v > limit) {
        error_pos = i;
        return false;
      }
    }
  }
  // No digit, or something after the digits (an empty text fails at 1).
  if (i == first_digit || i <= n) {
    // A lone "-" gives 2, one past its end, and "12x" gives 3.
    error_pos = i > n ? (n == 0 ? 1 : n + 1) : i;
    return false;
  }
  // Hexadecimal may fill all 32 bits, so "$FFFFFFFF" passes and becomes -1. Negating as unsigned
  // avoids signed overflow for -2147483648.
  uint32_t bits = static_cast<uint32_t>(v);
  if (negative) bits = 0u - bits;
  value = static_cast<int32_t>(bits);
  error_pos = 0;
  return true;
}

int32_t TextToNumber(const Text& t) {
  int32_t value = 0;
  int pos = 0;
  return ConvertNumber(t, value, pos) ? value : 0;
}

}  // namespace owls
