// Synchronet's logon.jsonl: any bytes give locations by alias, never a throw.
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
  }
  return 0;
}
