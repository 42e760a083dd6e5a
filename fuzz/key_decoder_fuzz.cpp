// The sysop terminal's bytes through the key decoder, with pauses (a flush)
// where the input says: never more keys than bytes, no key 0, nothing held
// after a pause, and a printable byte typed alone is that key at once.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/support/fuzz_check.h"
#include "platform/host/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  owls::host::KeyDecoder decoder;
  std::vector<uint16_t> keys;
  size_t fed = 0;
  for (size_t i = 0; i < size; ++i) {
    // A byte FEh followed by FEh is a pause; one alone is the byte.
    if (data[i] == 0xFE && i + 1 < size && data[i + 1] == 0xFE) {
      decoder.Flush(keys);
      OWLS_FUZZ_REQUIRE(!decoder.Pending());
      ++i;
      continue;
    }
    const bool alone = !decoder.Pending() && data[i] >= 0x20 && data[i] < 0x7F;
    const size_t before = keys.size();
    decoder.Feed(data[i], keys);
    ++fed;
    if (alone) {
      OWLS_FUZZ_REQUIRE(keys.size() == before + 1 && keys.back() == owls::host::AsciiKey(data[i]));
    }
  }
  decoder.Flush(keys);
  OWLS_FUZZ_REQUIRE(!decoder.Pending());
  OWLS_FUZZ_REQUIRE(keys.size() <= fed);
  for (uint16_t key : keys) OWLS_FUZZ_REQUIRE(key != 0);
  return 0;
}
