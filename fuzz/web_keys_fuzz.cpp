// What a sysop's page sends on /ws/node/<n>: a message is refused, or is a
// take or give of the keyboard, or bytes that the node's own key decoder
// reads as keys: a named key as exactly one key, typed text as one key a
// character, none a control key and none 0.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support/fuzz_check.h"
#include "platform/host/cp437.h"
#include "platform/host/key_decoder.h"
#include "tools/owls_web/keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using owls::web::KeyMessage;
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  const KeyMessage parsed = owls::web::ParseKeyMessage(message);
  if (parsed.kind != KeyMessage::kKeys) {
    OWLS_FUZZ_REQUIRE(parsed.bytes.empty());
    return 0;
  }
  OWLS_FUZZ_REQUIRE(!parsed.bytes.empty());
  owls::host::KeyDecoder decoder;
  std::vector<uint16_t> keys;
  for (char c : parsed.bytes) decoder.Feed(static_cast<uint8_t>(c), keys);
  decoder.Flush(keys);
  for (uint16_t key : keys) OWLS_FUZZ_REQUIRE(key != 0);
  if (message[0] == 'k') {
    OWLS_FUZZ_REQUIRE(keys.size() == 1);
    return 0;
  }
  size_t characters = 0;
  owls::host::Utf8Decoder utf8;
  for (char c : parsed.bytes) characters += utf8.Feed(static_cast<uint8_t>(c)) ? 1 : 0;
  OWLS_FUZZ_REQUIRE(keys.size() == characters);
  for (uint16_t key : keys) {
    const uint8_t ascii = key & 0xFF;
    OWLS_FUZZ_REQUIRE(ascii >= 0x20 || (key >> 8) == 0);
  }
  return 0;
}
