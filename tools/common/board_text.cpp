/*
 * The encoding is settled by one scan over the whole text, and control bytes are replaced only
 * after the conversion, so the ones it produces itself are caught along with those in the input.
 */
#include "tools/common/board_text.h"

#include <cstdint>

#include "platform/host/cp437.h"

namespace owls::tools {

namespace {

bool Utf8BeyondAscii(std::string_view text) {
  host::Utf8Decoder decoder;
  bool beyond_ascii = false;
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    // A sequence broken off by a new character makes the whole text CP437.
    if (decoder.needed > 0 && (byte & 0xC0) != 0x80) return false;
    if (decoder.Feed(byte)) {
      beyond_ascii |= decoder.code >= 0x80;
    } else if (decoder.needed == 0) {
      return false;  // not UTF-8
    }
  }
  return decoder.needed == 0 && beyond_ascii;
}

}  // namespace

std::string BoardText(std::string_view text) {
  std::string out = Utf8BeyondAscii(text) ? host::Utf8ToCp437(text) : std::string(text);
  for (char& c : out) {
    if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return out;
}

}  // namespace owls::tools
