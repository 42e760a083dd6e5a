// The emulated PC and the platform set up for one test: the test clock, no
// terminal, the settings given (defaults otherwise), the console ready, and
// a halt hook that unwinds back to the test.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/host/settings.h"
#include "platform/pc/machine.h"

namespace owls::testing {

// A fresh machine in place of the test's, and current: the whole reset of
// the emulated PC. The one before goes with its UARTs, so that no UART
// outlives the line a test gave it.
pc::Machine& FreshMachine();

// A fresh machine powered on for these settings, and the program state back
// to the start; the test clock at start_ticks. Other subsystems' records are
// made afresh by the tests that use them.
void ResetTestMachine(const host::Settings& settings = host::Settings(), uint32_t start_ticks = 0);

// Closes a file a test left open, before a fresh record takes its place and
// would only drop its handle.
void CloseLeftOpen(TextFile& f);
void CloseLeftOpen(RecordFile& f);

// The exit code when body ends the program, nothing when it returns.
std::optional<int> HaltCode(const std::function<void()>& body);

// Screen cells, 1-based.
std::string ScreenRow(int row);  // 80 characters as stored
uint8_t CellChar(int row, int column);
uint8_t CellAttr(int row, int column);

// Keys into the keyboard (as if typed at the sysop's keyboard).
void PushKeys(std::string_view ascii);
void PushExtendedKey(uint8_t scan);

void AdvanceTicks(uint32_t n);

}  // namespace owls::testing
