// ENiGMA's timestamps and numbers: a time read is a time of day on the day
// as written, its UTC second that less an offset under a day; a number read
// is a whole count, and digits alone read as themselves.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "tools/owls_board/enigma.h"

namespace {

void CheckTime(std::string_view text) {
  owls::board::BoardTime t;
  if (!owls::board::ParseBoardTime(text, t)) return;
  if (t.clock < 0 || t.clock >= 24 * 3600 || text.size() < 19) std::abort();
  const int64_t offset = t.day * 86400 + t.clock - t.utc;
  if (offset % 60 != 0 || offset <= -86400 || offset >= 86400) std::abort();
}

void CheckCount(std::string_view text) {
  const std::optional<int64_t> n = owls::board::ParseCount(text);
  if (!n) return;
  if (*n < 0 || text.empty() || text[0] < '0' || text[0] > '9') std::abort();
  if (text.size() <= 18 && text.find_first_not_of("0123456789") == std::string_view::npos) {
    int64_t digits = 0;
    for (const char c : text) digits = digits * 10 + (c - '0');
    if (digits != *n) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckTime(text);
  CheckCount(text);
  return 0;
}
