// A Synchronet logoff list: every line is a call of sound values or none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tools/owls_board/synchronet.h"

// Splits the input at LF, less one CR, and hands ParseLogoffLine each line, empty ones too; a call
// it returns must be in range.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto call = owls::board::ParseLogoffLine(line)) {
      if (call->name.empty() || call->name.size() > 25 || call->node < 0 || call->node > 255) {
        std::abort();
      }
      for (int t : {call->logon, call->logoff}) {
        // 86340, that is 23:59, is the largest time that passes.
        if (t < 0 || t >= 24 * 3600 || t % 60 != 0) std::abort();
      }
      for (int64_t n : {call->uploads, call->downloads}) {
        if (n < -999999 || n > 999999) std::abort();
      }
    }
    // Without an LF, end + 1 would wrap to 0, remove nothing and loop forever.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return 0;
}
