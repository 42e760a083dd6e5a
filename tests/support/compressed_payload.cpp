/*
 * Builds the test bytes from hexadecimal text and puts the telnet prefix in front.
 */
#include "tests/support/compressed_payload.h"

namespace owls::testing {

std::string DeflatedCrs() {
  const char hex[] =
      "78daedc13101000000c2a004eb5fd71a1e400100000000000000000000000000000000000000000000000000"
      "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
      "000000000000000000000000000000000000000000000000000000af06cc25d73e";
  std::string out;
  // Two digits make one byte, so 242 digits give 121 bytes.
  for (size_t i = 0; hex[i] != '\0'; i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16));
  }
  return out;
}

// The prefix holds no zero byte, so all five of its bytes survive the conversion from a C string.
std::string CompressionPayload() { return "\xFF\xFA\x56\xFF\xF0" + DeflatedCrs(); }

}  // namespace owls::testing
