// The login and logout forms owls-web takes (x-www-form-urlencoded): a body
// is refused or read as fields that, written out again, read back the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/support/fuzz_check.h"
#include "tools/owls_web/request.h"

namespace {

std::string Escaped(const std::string& s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto fields = owls::web::FormFields(body);
  if (!fields) return 0;
  std::string again;
  for (const auto& [name, value] : *fields) {
    again += (again.empty() ? "" : "&") + Escaped(name) + "=" + Escaped(value);
  }
  const auto reread = owls::web::FormFields(again);
  OWLS_FUZZ_REQUIRE(reread && *reread == *fields);
  return 0;
}
