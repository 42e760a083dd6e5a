/*
 * Sets the door subsystems' global records back to their defaults and, for a full start, first
 * resets the test machine and afterwards initialises video, port interface and UART driver.
 */
#include "tests/support/door_start.h"

#include "comm/port.h"
#include "comm/uart.h"
#include "display/video.h"
#include "door/ansi.h"
#include "door/input.h"
#include "door/session.h"
#include "door/writer.h"
#include "platform/pc/uart.h"
#include "tests/support/test_machine.h"

namespace owls::testing {

void FreshDoorRecords() {
  // Has to come first: the next line wipes the record that holds the file.
  CloseLeftOpen(Session.CaptureFile);
  Session = {};
  Input = {};
  PortInterface = {};
  uart::UartDriver = {};
  Display = {};
  Writer = {};
  AnsiEmulator = {};
}

void ResetForDoorStart(const host::Settings& settings, uint32_t ticks) {
  ResetTestMachine(settings, ticks);
  FreshDoorRecords();
  // The initialisers run after the wipe, which would otherwise undo what they set in these
  // records.
  InitVideo();
  InitPortInterface();
  uart::InitUartDriver();
}

}  // namespace owls::testing
