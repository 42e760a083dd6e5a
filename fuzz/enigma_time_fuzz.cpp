// ENiGMA's timestamps: a time read is a time of day, and its UTC second is
// the written one less an offset under a day.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tools/owls_board/enigma.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  owls::board::BoardTime t;
  if (!owls::board::ParseBoardTime(text, t)) return 0;
  if (t.clock < 0 || t.clock >= 24 * 3600 || size < 19) std::abort();
  const int64_t written = ((t.utc % 86400) + 86400) % 86400;
  const int64_t offset = ((t.clock - written) % 86400 + 86400) % 86400;
  if (offset % 60 != 0) std::abort();
  return 0;
}
