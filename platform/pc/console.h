// The console's own state behind platform/console.h: the window, the
// current attribute and a scan code still to be read.
#pragma once

#include <cstdint>

namespace owls::pc {

struct Machine;

struct ConsoleState {
  int left = 0, top = 0, right = 79, bottom = 24;  // 0-based screen cells
  uint8_t attr = 0x07;
  bool scan_pending = false;
  uint8_t scan = 0;
};

// Window the whole screen, attribute 07h, cursor home, no key half read: as
// at power-on, once the screen's mode is set.
void StartConsole(Machine& machine);

}  // namespace owls::pc
