// An output session for a target, its shape picked by one byte of the input:
// screen rows, the status line, a monochrome local screen, the emulation and
// a local session.
#pragma once

#include <cstdint>

#include "comm/port.h"
#include "door/session.h"
#include "door/writer.h"
#include "platform/console.h"
#include "platform/uart_registers.h"
#include "tests/support/output_session.h"

namespace owls::fuzz {

struct OutputShape {
  int top = 1;  // the window's first screen row
  bool local = false;
};

inline OutputShape StartShapedOutputSession(uint8_t options) {
  static constexpr int kRows[] = {25, 43, 50, 25};
  host::Settings settings;
  settings.rows = kRows[options & 3];
  testing::StartOutputSession(settings);
  OutputShape shape;
  Session.Drop.StatusLineOn = options >> 2 & 1;
  Session.Config.LocalMonochrome = options >> 3 & 1;
  if (options & 0x10) Session.SessionEmulation = "ASC";
  shape.local = options & 0x20;
  Session.Drop.LocalMode = shape.local;
  // A pause waits for a key with the caller on the line and time left.
  PortInterface.PortOps.ReadModemStatus = [](PortRef) -> uint8_t { return uart_reg::kMsrDcd; };
  Session.Drop.TimeLeft = 3600;
  shape.top = Session.Drop.StatusLineOn ? 3 : 1;
  Window(1, shape.top, 80, Session.ScreenRows);
  Writer.TrackedRow = static_cast<uint8_t>(shape.top);
  return shape;
}

// The console cursor inside the window, the tracked cursor on the screen
// below the status line.
inline bool CursorsInside(const OutputShape& shape) {
  const int window_rows = Session.ScreenRows - shape.top + 1;
  return WhereX() >= 1 && WhereX() <= 80 && WhereY() >= 1 && WhereY() <= window_rows &&
         Writer.TrackedColumn >= 1 && Writer.TrackedColumn <= 80 &&
         Writer.TrackedRow >= shape.top && Writer.TrackedRow <= Session.ScreenRows;
}

}  // namespace owls::fuzz
