#include "comm/port.h"

#include "comm/timer.h"
#include "platform/heap.h"
#include "platform/program.h"

namespace owls {

PortInterfaceState PortInterface;

void NoteNoDriver() { PortInterface.PortResult = ErrNoDriver; }

namespace {

// Closes every port still open, lowest entry first, however the program ends.
// The close releases the output buffer with whatever is still queued in it,
// and the bulletin's normal end comes right after the pause prompt's rub-out:
// let the queue go first, as the shutdown does, for at most 100 ticks.
void ClosePortsAtExit() {
  PortRef* open_ports = PortInterface.OpenPorts;
  for (int i = 1; i <= kOpenPortSlots; ++i) {
    if (open_ports[i] == nullptr) continue;
    DrainOutput(open_ports[i], 100);
    open_ports[i]->CloseProc(open_ports[i]);
  }
}

}  // namespace

void InitPortInterface() {
  // A fresh table and no port open; the result and the exit step stay.
  const uint16_t result = PortInterface.PortResult;
  const bool exit_step_added = PortInterface.ExitStepAdded;
  PortInterface = {};
  PortInterface.PortResult = result;
  if (!exit_step_added) AddExitStep(ClosePortsAtExit);
  PortInterface.ExitStepAdded = true;
}

uint16_t OutputFree(PortRef port) {
  uint16_t in_free = 0, out_free = 0, in_used = 0, out_used = 0;
  PortInterface.PortOps.BufferStatus(port, in_free, out_free, in_used, out_used);
  return out_free;
}

void SetDtr(PortRef port, bool on) {
  PortInterface.PortOps.SetModemControl(port, on, (port->ModemControl & uart_reg::kMcrRts) != 0);
}

void SetRts(PortRef port, bool on) {
  PortInterface.PortOps.SetModemControl(port, (port->ModemControl & uart_reg::kMcrDtr) != 0, on);
}

uint8_t TakeModemStatus(PortRef port, uint8_t mask) {
  bool was = DisableInterrupts();
  uint8_t v = PortInterface.PortOps.ReadModemStatus(port);
  port->ModemStatus = v;
  RestoreInterrupts(was);
  was = DisableInterrupts();
  port->ModemStatus &= mask;
  RestoreInterrupts(was);
  return v;
}

bool CarrierDetect(PortRef port) { return (TakeModemStatus(port, 0xFF) & uart_reg::kMsrDcd) != 0; }

void ClearOptions(PortRef port, uint16_t bits) { port->Options &= ~(bits & ~ProtectedOptions); }

bool ObtainBlock(void*& block, uint32_t size) {
  block = GetMem(size);
  return block != nullptr;
}

void ReleaseBlock(void*& block, uint32_t size) {
  if (block == nullptr) return;
  FreeMem(block, size);
  block = nullptr;
}

bool InRange(uint32_t value, uint32_t low, uint32_t high) { return value >= low && value <= high; }

}  // namespace owls
