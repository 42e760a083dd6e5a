// from-json: a document either is refused with BadInput or gives a file that
// to-json and from-json give back byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/owls_board/json_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using owls::board::Json;
  const Json doc = Json::parse(data, data + size, nullptr, false);
  if (doc.is_discarded()) return 0;
  std::string bytes;
  try {
    bytes = owls::board::FileFromJson(doc);
  } catch (const owls::board::BadInput&) {
    return 0;
  }
  const auto* layout = owls::board::LayoutByKind(doc["kind"].get<std::string>());
  const Json again = Json::parse(owls::board::FileToJson(*layout, bytes).dump());
  if (owls::board::FileFromJson(again) != bytes) std::abort();
  return 0;
}
