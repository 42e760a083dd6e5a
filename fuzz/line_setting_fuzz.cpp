// An OWLS_COMn value: refused with a reason and the setting left alone, or
// taken with every field in its range.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/support/fuzz_check.h"
#include "platform/host/settings.h"

// Gives the whole input to ParseLineSetting as one value and aborts on a broken promise. A refusal
// is checked and returns first; a taken value passes the checks of its kind, then those on base
// and irq, which hold for every kind.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using owls::host::LineSetting;
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  LineSetting setting;
  setting.fd = 77;  // a mark: a refusal must leave it
  std::string why;
  if (!owls::host::ParseLineSetting(value, setting, why)) {
    OWLS_FUZZ_REQUIRE(!why.empty());
    OWLS_FUZZ_REQUIRE(setting.kind == LineSetting::Kind::kNone && setting.fd == 77);
    return 0;
  }
  switch (setting.kind) {
    case LineSetting::Kind::kNone:
      // A negated string literal is false, so reaching this case aborts with the text in the
      // message.
      OWLS_FUZZ_REQUIRE(!"a line taken without a kind");
      break;
    case LineSetting::Kind::kFd:
      OWLS_FUZZ_REQUIRE(setting.fd >= 0);
      break;
    case LineSetting::Kind::kConnect:
    case LineSetting::Kind::kListen:
      OWLS_FUZZ_REQUIRE(!setting.host.empty() && setting.port >= 1);
      // The host must stand in the input byte for byte; one changed to lower case would abort
      // here.
      OWLS_FUZZ_REQUIRE(value.find(setting.host) != std::string_view::npos);
      break;
    case LineSetting::Kind::kDevice:
      OWLS_FUZZ_REQUIRE(setting.path.starts_with("/") && setting.path.size() > 1);
      OWLS_FUZZ_REQUIRE(setting.path.find(',') == std::string::npos);
      break;
    case LineSetting::Kind::kStdio:
      break;
  }
  OWLS_FUZZ_REQUIRE(setting.base == -1 || (setting.base >= 1 && setting.base <= 0xFFFF));
  OWLS_FUZZ_REQUIRE(setting.irq >= -1 && setting.irq <= 15);
  return 0;
}
