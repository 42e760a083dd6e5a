// The local ANSI emulator on any bytes, in any shape of screen: the cursor
// stays inside the window, the state and its parameters in their bounds, and
// a monochrome screen keeps its attribute.
#include <cstddef>
#include <cstdint>

#include "door/ansi.h"
#include "fuzz/support/fuzz_check.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/output_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace owls;
  fuzz::FuzzInput input(data, size);
  const fuzz::OutputShape shape = fuzz::StartShapedOutputSession(input.Byte());
  const uint8_t attribute = TextAttr();
  for (const char c : input.Rest()) {
    AnsiFeed(static_cast<uint8_t>(c));
    OWLS_FUZZ_REQUIRE(fuzz::CursorsInside(shape));
    OWLS_FUZZ_REQUIRE(AnsiEmulator.AnsiState <= 2 && AnsiEmulator.AnsiParams.Length() <= 10);
    if (Session.Config.LocalMonochrome) OWLS_FUZZ_REQUIRE(TextAttr() == attribute);
  }
  return 0;
}
