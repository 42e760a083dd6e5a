// The colour-code writer on texts of any bytes, through each of its ways in,
// in any shape of session: the cursors stay on the screen, a local session
// sends nothing, the raw ways send the text as it is (a backspace as BS SP
// BS), and with ASCII emulation the codes change no colour.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "door/writer.h"
#include "fuzz/support/fuzz_check.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/output_options.h"
#include "platform/pc/keyboard.h"
#include "tests/support/caller_line.h"
#include "tests/support/test_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace owls;
  fuzz::FuzzInput input(data, size);
  const fuzz::OutputShape shape = fuzz::StartShapedOutputSession(input.Byte());
  while (!input.Empty()) {
    const uint8_t how = input.Byte();
    const std::string_view bytes = input.Take(input.Byte());
    const Text text(bytes);
    // The sysop ends each pause the text asks for.
    pc::QueueKeyText(pc::M(), std::string(std::count(bytes.begin(), bytes.end(), '\x01'), '\r'));
    const uint8_t attribute = TextAttr();
    const bool codes = how % 5 < 2;
    const auto halted = testing::HaltCode([&] {
      switch (how % 5) {
        case 0:
          WriteCodes(text);
          break;
        case 1:
          WriteCodesLine(text);
          break;
        case 2:
          WriteRaw(text);
          break;
        case 3:
          WriteRawLine(text);
          break;
        default:
          WriteText(text);
          break;
      }
    });
    if (halted) return 0;  // the door ended the session
    OWLS_FUZZ_REQUIRE(fuzz::CursorsInside(shape));
    const std::string sent = testing::TakePortBytes();
    if (shape.local) OWLS_FUZZ_REQUIRE(sent.empty());
    if (!shape.local && (how % 5 == 2 || how % 5 == 4)) {
      OWLS_FUZZ_REQUIRE(sent == testing::WidenBackspaces(bytes));
    }
    if (codes && Session.SessionEmulation == "ASC") OWLS_FUZZ_REQUIRE(TextAttr() == attribute);
  }
  return 0;
}
