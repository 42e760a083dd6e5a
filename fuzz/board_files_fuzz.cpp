// The whole program in this process on a board whose CONFIG.1, TNDOOR.1 and
// LASTCALL.DAT come from the input (two lengths, low byte first, then the
// three files), the sysop answering every pause: it ends by itself, with no
// exit code but those the program documents; and the caller lines alone,
// in which no byte of a record reaches the caller as a control.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bulletin/caller_file.h"
#include "bulletin/layout.h"
#include "bulletin/spine.h"
#include "fuzz/support/fuzz_check.h"
#include "fuzz/support/fuzz_input.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/program_hooks.h"
#include "tests/support/board_fixture.h"
#include "tests/support/caller_screen.h"
#include "tests/support/output_session.h"
#include "tests/support/test_machine.h"

namespace {

// A board file may name directories above the node's with "..": the boards
// are made this deep inside a directory of their own, so that no name climbs
// out of it.
void NestBoards() {
  static bool nested = false;
  if (nested) return;
  nested = true;
  namespace fs = std::filesystem;
  const fs::path top =
      fs::temp_directory_path() / ("owls-board-files-fuzz-" + std::to_string(getpid()));
  fs::path deep = top;
  for (int i = 0; i < 48; ++i) deep /= "d";
  fs::create_directories(deep);
  setenv("TMPDIR", deep.c_str(), 1);
  static const std::string kTop = top.string();
  std::atexit([] { std::filesystem::remove_all(kTop); });
}

bool Documented(int code) {
  for (int c : {0, 2, 3, 5, 100, 101, 103}) {
    if (code == c) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace owls;
  NestBoards();
  fuzz::FuzzInput input(data, size);
  const uint16_t config_size = input.Word(), drop_size = input.Word();
  const std::string config(input.Take(config_size)), drop(input.Take(drop_size));
  const std::string callers(input.Rest());

  testing::StartOutputSession();
  testing::CloseLeftOpen(CallerFile.File);
  CallerFile = {};
  testing::TempBoard board;
  board.WriteBytes("CONFIG.1", config);
  board.WriteBytes("NODE1/TNDOOR.1", drop);
  board.WriteBytes("DATA/LASTCALL.DAT", callers);
  board.Enter();
  pc::SetCommandLine({"owls", "1", "10"});
  // Every pause a text may hold, and the last prompt.
  pc::QueueKeyText(pc::M(), std::string(callers.size() + 16, '\r'));
  const auto code = testing::HaltCode([] {
    StartUp();
    MainBlock();
  });
  testing::CloseLeftOpen(CallerFile.File);
  CallerFile = {};
  OWLS_FUZZ_REQUIRE(!code || Documented(*code));

  // The caller lines again, on a port that records them: no byte of a
  // record reaches the caller as a control.
  testing::StartOutputSession();
  testing::HaltCode([] {
    OpenCallerFile();
    for (int16_t k = 1; k <= 10 && ShowCaller(k); ++k) {
    }
  });
  testing::CloseLeftOpen(CallerFile.File);
  CallerFile = {};
  OWLS_FUZZ_REQUIRE(testing::StrayControl(testing::TakePortBytes()).empty());
  return 0;
}
