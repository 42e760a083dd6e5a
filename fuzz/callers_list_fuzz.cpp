// owls-board callers on any last-callers file: one entry a whole record,
// valid JSON, and a table of as many lines (the JSON both ways of every
// board file is json_codec's).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/support/fuzz_check.h"
#include "tools/owls_board/callers_list.h"
#include "tools/owls_board/json_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using owls::board::Json;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const auto callers = owls::board::NewestCallers(bytes, size);
  OWLS_FUZZ_REQUIRE(callers.size() == size / sizeof(owls::CallerRecord));
  const Json doc = Json::parse(owls::board::CallersJson(callers).dump(), nullptr, false);
  OWLS_FUZZ_REQUIRE(doc.is_array() && doc.size() == callers.size());
  const std::string table = owls::board::CallersText(callers);
  size_t lines = 0;
  for (const char c : table) lines += c == '\n';
  OWLS_FUZZ_REQUIRE(lines == callers.size() + 1);  // a heading line
  return 0;
}
