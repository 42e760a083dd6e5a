// Synchronet's logon lists, read as bytes (a line that is not UTF-8 as
// CP437): any bytes give locations by alias, never a throw; a location is
// no longer than the bytes it came from and has no control byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tools/owls_board/synchronet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const owls::board::Locations locations =
      owls::board::ParseLogonLocations(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const auto& [key, location] : locations) {
    if (owls::board::LocationKey(key) != key || location.size() > size) std::abort();
    for (const char c : location) {
      if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) std::abort();
    }
  }
  return 0;
}
