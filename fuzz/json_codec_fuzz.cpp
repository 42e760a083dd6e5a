// The board tool's JSON both ways. The first byte picks: a board file of a
// kind (the rest its bytes), whose JSON gives back the same bytes and is
// itself what the JSON of those bytes is; or a JSON document (the rest its
// text), which is refused, or written as a file whose JSON, read back, writes
// the same file, holds as many records and keeps only the bytes after the
// last whole record as trailing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/support/fuzz_check.h"
#include "fuzz/support/fuzz_input.h"
#include "tools/owls_board/json_codec.h"

namespace {

using owls::board::Json;

size_t Records(const Json& doc) {
  if (doc.contains("records")) return doc["records"].size();
  return doc["record"].is_null() ? 0 : 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace owls::board;
  owls::fuzz::FuzzInput input(data, size);
  const uint8_t pick = input.Byte();
  const std::string rest(input.Rest());
  if (pick < 3) {
    const Layout& layout = pick == 0 ? ConfigLayout() : pick == 1 ? DropLayout() : CallerLayout();
    const Json doc = FileToJson(layout, rest);
    OWLS_FUZZ_REQUIRE(FileFromJson(doc) == rest);
    OWLS_FUZZ_REQUIRE(Json::parse(doc.dump(2)) == doc);
    return 0;
  }
  const Json doc = Json::parse(rest, nullptr, false);
  if (doc.is_discarded()) return 0;
  std::string file;
  try {
    file = FileFromJson(doc);
  } catch (const BadInput&) {
    return 0;
  }
  const Json again = FileToJson(*LayoutByKind(doc["kind"].get<std::string>()), file);
  OWLS_FUZZ_REQUIRE(FileFromJson(again) == file);
  OWLS_FUZZ_REQUIRE(Records(again) == Records(doc));
  OWLS_FUZZ_REQUIRE(again["trailing"].get<std::string>().size() ==
                    doc["trailing"].get<std::string>().size());
  return 0;
}
