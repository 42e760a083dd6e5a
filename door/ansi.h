// The local ANSI emulator: shows raw text on the sysop's screen as the
// caller's ANSI terminal shows it.
#pragma once

#include <cstdint>

#include "platform/text.h"

namespace owls {

extern uint8_t AnsiState;    // 0 normal, 1 after ESC, 2 after ESC "["
extern Text AnsiParams;      // digits and ";" of the current sequence, at most 10
extern uint8_t SavedColumn;  // window-relative, set by ESC[s
extern uint8_t SavedRow;

void AnsiFeed(uint8_t c);
void AnsiFinal(uint8_t c);
int16_t NextAnsiParam();
void ResetAnsi();  // state 0, parameters empty

// Everything back to program start (saved position included), for tests.
void ResetAnsiEmulator();

}  // namespace owls
