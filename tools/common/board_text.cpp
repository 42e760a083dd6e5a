/*
 * Brings text from other boards to CP437 that can go to a terminal. BoardText checks the whole
 * text as UTF-8 and converts it only when that holds and a character beyond ASCII occurs; both of
 * its paths end in Cp437BoardText, which replaces the control bytes.
 */
#include "tools/common/board_text.h"

#include <cstdint>

#include "platform/host/cp437.h"

namespace owls::tools {

namespace {

// Whether the text is UTF-8, and whether it has a character beyond ASCII.
bool Utf8(std::string_view text, bool& beyond_ascii) {
  host::Utf8Decoder decoder;
  beyond_ascii = false;
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    // Inside a sequence only 80 to BF may follow: C3 41 fails at the 41.
    if (decoder.needed > 0 && (byte & 0xC0) != 0x80) return false;
    if (decoder.Feed(byte)) {
      beyond_ascii |= decoder.code >= 0x80;
    } else if (decoder.needed == 0) {
      return false;  // not UTF-8
    }
  }
  // A text cut off inside a character still needs bytes, so it fails too.
  return decoder.needed == 0;
}

}  // namespace

bool IsUtf8(std::string_view text) {
  bool beyond_ascii;
  return Utf8(text, beyond_ascii);
}

std::string Cp437BoardText(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return out;
}

std::string BoardText(std::string_view text) {
  bool beyond_ascii;
  return Utf8(text, beyond_ascii) && beyond_ascii ? Cp437BoardText(host::Utf8ToCp437(text))
                                                  : Cp437BoardText(text);
}

}  // namespace owls::tools
