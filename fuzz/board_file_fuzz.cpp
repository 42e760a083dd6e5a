// to-json of any board file, and callers of any last-callers file, give
// valid JSON; to-json then from-json gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/owls_board/callers_list.h"
#include "tools/owls_board/json_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using owls::board::Json;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (const char* kind : {"config", "drop", "callers"}) {
    const Json doc = owls::board::FileToJson(*owls::board::LayoutByKind(kind), bytes);
    if (owls::board::FileFromJson(Json::parse(doc.dump())) != bytes) std::abort();
  }
  const auto callers = owls::board::NewestCallers(bytes, size);
  if (callers.size() != size / sizeof(owls::CallerRecord)) std::abort();
  (void)Json::parse(owls::board::CallersJson(callers).dump());
  (void)owls::board::CallersText(callers);
  return 0;
}
