// Synchronet's main.ini: a value found is trimmed and inside the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tools/owls_board/synchronet.h"

// Asks IniValue for two keys under "dir" and aborts when a value it returns breaks a bound.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const char* key : {"logs", "data"}) {
    if (auto value = owls::board::IniValue(text, "dir", key)) {
      // Strictly shorter than the input; an empty value passes the search, which matches at 0.
      if (value->size() >= size || text.find(*value) == std::string_view::npos) std::abort();
      if (!value->empty() && (value->front() == ' ' || value->back() == ' ')) std::abort();
    }
  }
  return 0;
}
