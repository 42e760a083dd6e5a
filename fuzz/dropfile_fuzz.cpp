// The drop-file reader on any bytes under any of the names boards give
// their files: it never crashes, and it gives either a record whose every
// value is valid and every text within its slot, or one line naming the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/owls_door/drop_files.h"

namespace {

using owls::door_tool::BoardDrop;

void Check(bool promise) {
  if (!promise) std::abort();
}

bool Within(int64_t v, int64_t lo, int64_t hi) { return v == -1 || (v >= lo && v <= hi); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte picks the name, the rest is the file.
  static const char* const kNames[] = {
      "DOOR32.SYS", "/bbs/node1/door.sys", "DORINFO3.DEF", "chain.txt", "drop.txt", "DORINFO.DEF"};
  if (size == 0) return 0;
  const std::string name = kNames[data[0] % (sizeof kNames / sizeof kNames[0])];
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  BoardDrop d;
  std::string error;
  if (!owls::door_tool::ParseDropFile(name, bytes, d, error)) {
    Check(!error.empty() && error.find('\n') == std::string::npos);
    Check(error.starts_with(name));
    return 0;
  }
  Check(error.empty());
  Check(!d.name.empty() && d.name.size() <= owls::door_tool::kNameRoom);
  Check(d.location.size() <= owls::door_tool::kLocationRoom);
  Check(Within(d.node, 1, 255));
  Check(Within(d.comm_type, 0, 2));
  Check(Within(d.handle, 0, 65535));
  Check(Within(d.com_port, 0, 99));
  Check(Within(d.security, 0, 255));
  Check(Within(d.ansi, 0, 1));
  for (int32_t v : {d.baud, d.seconds_left, d.uploads, d.downloads, d.upload_kb, d.download_kb,
                    d.times_called}) {
    Check(v >= -1);
  }
  return 0;
}
