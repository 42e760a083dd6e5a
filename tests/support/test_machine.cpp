/*
 * Holds the one emulated machine the tests share and the helpers that act on it. ResetTestMachine
 * replaces the machine, powers it on and installs a hook that throws on a halt; HaltCode catches
 * that throw and gives the exit code.
 */
#include "tests/support/test_machine.h"

#include <memory>

#include "platform/pc/clock.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/program_hooks.h"
#include "platform/pc/video_bios.h"
#include "platform/start.h"

namespace owls::testing {
namespace {

void ThrowHalted(int code) { throw pc::ProgramHalted{code}; }

std::unique_ptr<pc::Machine> test_machine;

const uint8_t* Cell(int row, int column) {
  // A cell is two bytes, character then attribute: in 80 columns, row 2 column 3 is at 2 * (80 +
  // 2) = 164.
  return pc::ScreenCells(pc::M()) + 2 * ((row - 1) * pc::kScreenColumns + (column - 1));
}

}  // namespace

pc::Machine& FreshMachine() {
  auto fresh = std::make_unique<pc::Machine>();
  // Made current before the old machine is destroyed, so the current one is at no moment a dead
  // one.
  pc::UseMachine(*fresh);
  test_machine = std::move(fresh);  // the one before, no longer current, goes
  return *test_machine;
}

void ResetTestMachine(const host::Settings& settings, uint32_t start_ticks) {
  host::SetCurrentSettings(settings);
  pc::Machine& m = FreshMachine();
  PowerOn(settings);
  pc::SetHostVisitInterval(m, 1);  // a test scripts the host point by point
  pc::UseTestClock(m, start_ticks);
  pc::ResetProgram();
  // Without the hook HaltCode would have nothing to catch.
  pc::SetHaltHook(ThrowHalted);
}

std::optional<int> HaltCode(const std::function<void()>& body) {
  try {
    body();
  } catch (const pc::ProgramHalted& halted) {
    return halted.code;
  }
  return std::nullopt;
}

std::string ScreenRow(int row) {
  std::string text;
  for (int c = 1; c <= pc::kScreenColumns; ++c) text += char(CellChar(row, c));
  return text;
}

uint8_t CellChar(int row, int column) { return Cell(row, column)[0]; }
uint8_t CellAttr(int row, int column) { return Cell(row, column)[1]; }

void CloseLeftOpen(TextFile& f) {
  // A negative handle means that no file is open.
  if (f.handle >= 0) TextClose(f);
}

void CloseLeftOpen(RecordFile& f) {
  if (f.handle >= 0) FileClose(f);
}

void PushKeys(std::string_view ascii) {
  for (char c : ascii) pc::PushKey(pc::M(), uint8_t(c), 0);
}

// An extended key has character 0 and is told by its scan code.
void PushExtendedKey(uint8_t scan) { pc::PushKey(pc::M(), 0, scan); }

void AdvanceTicks(uint32_t n) { pc::AdvanceTicks(pc::M(), n); }

}  // namespace owls::testing
