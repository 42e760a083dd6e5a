// The sysop's screen: screen memory drawn on the host terminal, at most
// every few milliseconds, and at once before sleeping and at the end.
#pragma once

#include "platform/pc/outside.h"

namespace owls::pc {

struct SysopScreenState {
  double last_draw = -1;  // host seconds; negative: the next draw is forced
};

ScreenImage CurrentScreenImage();

// Draws when the screen sink is open and (force or) enough host time passed.
void DrawSysopScreen(double now, bool force);

// The next draw comes at once, whatever the time (a viewer just came).
void ResetSysopScreen();

}  // namespace owls::pc
