// Mystic's CALLERS.DAT: any bytes give calls or a refusal, and the calls fit
// their slots, their texts CP437 with no control byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/owls_board/mystic.h"

namespace {

bool HasControl(const std::string& text) {
  for (const char c : text) {
    // Without the cast, where char is signed, CP437 bytes from 80h up would be negative and count
    // as controls.
    if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<owls::board::ImportedCall> calls;
  std::string error;
  const bool ok = owls::board::ParseMysticCallers(
      std::string_view(reinterpret_cast<const char*>(data), size), calls, error);
  // Only a size that is a whole number of records is accepted; empty input passes too, as 0 % size
  // is 0, and must give no calls.
  if (ok != (size % owls::board::kMysticRecordSize == 0)) std::abort();
  if (!ok && error.empty()) std::abort();
  // An upper bound only, so a record may yield no call.
  if (calls.size() > size / owls::board::kMysticRecordSize) std::abort();
  for (const owls::board::ImportedCall& c : calls) {
    if (c.name.empty() || c.name.size() > 30 || c.location.size() > 25) std::abort();
    if (HasControl(c.name) || HasControl(c.location)) std::abort();
    // A logon of -1 passes beside the seconds of a day, 0 to 86399.
    if (c.logon < -1 || c.logon >= 24 * 3600 || c.node < 0 || c.node > 255) std::abort();
    if (c.calls != 1 && c.calls != 2) std::abort();
    owls::CallerRecord r = owls::tools::ToCallerRecord(c);
    if (r.UserName.Length > 30 || r.Location.Length > 39) std::abort();
  }
  return 0;
}
