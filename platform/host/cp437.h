// The PC's character set and UTF-8: one table, read both ways, for the
// sysop's terminal, a UTF-8 caller and the texts that tools take and give.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace owls::host {

// UTF-8 read a byte at a time.
struct Utf8Decoder {
  // Whether the byte completes a character, which is then in code. A
  // sequence cut short, a stray byte, an overlong or out-of-range form
  // completes nothing.
  bool Feed(uint8_t byte);

  uint32_t code = 0;
  int needed = 0;      // continuation bytes still to come
  uint32_t least = 0;  // the least value the sequence's length may carry
};

// UTF-8 form of each CP437 byte, drawn as a glyph (no byte is a control).
const char* Cp437Glyph(uint8_t byte);

// The byte whose glyph the character is; -1 when there is none. A blank is
// 20h (NUL is drawn blank too, but is not what a blank means).
int Cp437Byte(uint32_t code);

// A CP437 text as UTF-8 glyphs.
std::string Cp437ToUtf8(std::string_view text);

// A UTF-8 text as CP437: each character without a CP437 form, and each
// malformed sequence, becomes `missing`. The count of those is returned
// through `unmapped` when asked.
std::string Utf8ToCp437(std::string_view text, char missing = '?', int* unmapped = nullptr);

}  // namespace owls::host
