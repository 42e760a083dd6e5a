// The sysop's screen: screen memory drawn on the host terminal, at most
// every few milliseconds, and at once before sleeping and at the end.
#pragma once

#include "platform/host/terminal.h"

namespace owls::pc {

// The emulated screen as the terminal and the screen dump take it.
host::ScreenImage CurrentScreenImage();

// Draws when the terminal is open and (force or) enough host time passed.
void DrawSysopScreen(double now, bool force);

void ResetSysopScreen();

}  // namespace owls::pc
