// The settings as the environment holds them: entries NAME=VALUE separated by
// NUL bytes, each NAME an OWLS_ name without its prefix. A refusal is exactly
// one printable line naming an OWLS_ setting; what is taken is in range.
#include <stdlib.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support/fuzz_check.h"
#include "platform/host/settings.h"

extern char** environ;

namespace {

void ClearOwlsSettings() {
  std::vector<std::string> names;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (entry.starts_with("OWLS_")) names.emplace_back(entry.substr(0, entry.find('=')));
  }
  for (const std::string& name : names) unsetenv(name.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ClearOwlsSettings();
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    const std::string_view entry = rest.substr(0, rest.find('\0'));
    rest.remove_prefix(std::min(rest.size(), entry.size() + 1));
    const size_t eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string name = "OWLS_" + std::string(entry.substr(0, eq));
    setenv(name.c_str(), std::string(entry.substr(eq + 1)).c_str(), 1);
  }

  owls::host::Settings settings;
  std::string error;
  const bool taken = owls::host::LoadSettings(settings, error);
  ClearOwlsSettings();
  if (!taken) {
    OWLS_FUZZ_REQUIRE(error.starts_with("OWLS_"));
    for (const char c : error) OWLS_FUZZ_REQUIRE(static_cast<uint8_t>(c) >= 0x20 && c != 0x7F);
    return 0;
  }
  OWLS_FUZZ_REQUIRE(settings.rows == 25 || settings.rows == 43 || settings.rows == 50);
  OWLS_FUZZ_REQUIRE(!settings.clock_start_set || settings.clock_start_seconds < 24 * 60 * 60);
  OWLS_FUZZ_REQUIRE(std::isfinite(settings.clock_rate) && settings.clock_rate > 0);
  // An extended key is a NUL and its scan code: never a NUL at the end.
  for (size_t i = 0; i < settings.keys.size(); ++i) {
    if (settings.keys[i] == '\0') OWLS_FUZZ_REQUIRE(++i < settings.keys.size());
  }
  return 0;
}
