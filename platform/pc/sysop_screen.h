// The sysop's screen: screen memory drawn on the host terminal, at most
// every few milliseconds, and at once before sleeping and at the end.
#pragma once

#include "platform/pc/outside.h"

namespace owls::pc {

struct Machine;

// Reset (= {}) when a viewer comes: the next draw is at once, whatever the time.
struct SysopScreenState {
  double last_draw = -1;  // host seconds; negative: the next draw is forced
};

ScreenImage CurrentScreenImage(const Machine& machine);

// Draws when the screen sink is open and (force or) enough host time passed.
void DrawSysopScreen(Machine& machine, double now, bool force);

}  // namespace owls::pc
