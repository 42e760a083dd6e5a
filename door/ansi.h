// The local ANSI emulator: shows raw text on the sysop's screen as the
// caller's ANSI terminal shows it.
#pragma once

#include <cstdint>

#include "platform/text.h"

namespace owls {

struct AnsiEmulatorState {
  uint8_t AnsiState = 0;    // 0 normal, 1 after ESC, 2 after ESC "["
  Text AnsiParams;          // digits and ";" of the current sequence, at most 10
  uint8_t SavedColumn = 0;  // window-relative, set by ESC[s
  uint8_t SavedRow = 0;
};
extern AnsiEmulatorState AnsiEmulator;

void AnsiFeed(uint8_t c);
void AnsiFinal(uint8_t c);
int16_t NextAnsiParam();
void ResetAnsi();  // state 0, parameters empty; the saved position stays

}  // namespace owls
