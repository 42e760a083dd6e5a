// The emulated PC and the platform set up for one test: the test clock, no
// terminal, the settings given (defaults otherwise), the console ready, and
// a halt hook that unwinds back to the test.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host/settings.h"

namespace owls::testing {

// Machine, program state and console back to the start for these settings;
// the test clock at start_ticks. Other subsystems reset their own state.
void ResetTestMachine(const host::Settings& settings = host::Settings(), uint32_t start_ticks = 0);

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
