/*
 * Sets up a session whose port appends each byte given to PutChar to one string at file scope,
 * which a new session empties and TakePortBytes hands over.
 */
#include "tests/support/output_session.h"

#include "comm/port.h"
#include "display/video.h"
#include "door/session.h"
#include "door/writer.h"
#include "platform/console.h"
#include "tests/support/door_start.h"
#include "tests/support/test_machine.h"

namespace owls::testing {

namespace {

std::string port_bytes;
PortRecord recording_port;

void RecordChar(PortRef, uint8_t c) { port_bytes += static_cast<char>(c); }

}  // namespace

void StartOutputSession(const host::Settings& settings) {
  ResetTestMachine(settings);
  FreshDoorRecords();
  InitVideo();

  recording_port = PortRecord();
  recording_port.OutSize = 4096;
  PortInterface.PortOps.PutChar = RecordChar;
  // The session points at the static record, so a later start resets it in place.
  Session.Port = &recording_port;
  port_bytes.clear();

  Session.SessionEmulation = "ANS";
  Session.ScreenRows = static_cast<uint8_t>(ScreenHeight());
  Window(1, 1, 80, Session.ScreenRows);
  Writer.TrackedColumn = 1;
  Writer.TrackedRow = 1;
}

std::string TakePortBytes() {
  std::string r;
  // The swap leaves the store empty for the next take.
  r.swap(port_bytes);
  return r;
}

}  // namespace owls::testing
