#include "comm/port.h"

#include "comm/timer.h"
#include "platform/heap.h"
#include "platform/program.h"

namespace owls {

uint16_t PortResult = 0;
PortOpsTable PortOps;
void (*CharOutput)(PortRef port, uint8_t c);
PortRef OpenPorts[kOpenPortSlots + 1];

namespace {

// The entry an operation holds until a driver fills it.
template <typename Op>
struct NoDriver;
template <typename R, typename... Args>
struct NoDriver<R (*)(Args...)> {
  static R Op(Args...) {
    PortResult = ErrNoDriver;
    return R();
  }
};

template <typename Op>
void SetDefault(Op& entry) {
  entry = NoDriver<Op>::Op;
}

void FillDefaults() {
  PortOpsTable& t = PortOps;
  SetDefault(t.OpenAndConfigure);
  SetDefault(t.OpenPort);
  SetDefault(t.ClosePort);
  SetDefault(t.SetLine);
  SetDefault(t.GetLine);
  SetDefault(t.SetModemControl);
  SetDefault(t.GetModemControl);
  SetDefault(t.GetChar);
  SetDefault(t.PeekChar);
  SetDefault(t.PutChar);
  SetDefault(t.StartTransmit);
  SetDefault(t.CharReady);
  SetDefault(t.TransmitReady);
  SetDefault(t.SendBreak);
  SetDefault(t.ActivatePort);
  SetDefault(t.DeactivatePort);
  SetDefault(t.SaveUartState);
  SetDefault(t.RestoreUartState);
  t.ReportError = nullptr;  // only a driver reports errors
  SetDefault(t.ReadLineStatus);
  SetDefault(t.ReadModemStatus);
  SetDefault(t.SetHardwareFlow);
  SetDefault(t.HardwareFlowState);
  SetDefault(t.SetSoftwareFlow);
  SetDefault(t.SoftwareFlowState);
  SetDefault(t.SetFlowChars);
  SetDefault(t.BufferStatus);
  SetDefault(t.FlushBuffers);
  SetDefault(t.SetPortAddress);
  SetDefault(CharOutput);
}

// Closes every port still open, lowest entry first, however the program ends.
// The close releases the output buffer with whatever is still queued in it,
// and the bulletin's normal end comes right after the pause prompt's rub-out:
// let the queue go first, as the shutdown does, for at most 100 ticks.
void ClosePortsAtExit() {
  for (int i = 1; i <= kOpenPortSlots; ++i) {
    if (OpenPorts[i] == nullptr) continue;
    DrainOutput(OpenPorts[i], 100);
    OpenPorts[i]->CloseProc(OpenPorts[i]);
  }
}

// Tests start a new program (and exit chain) for each case.
bool exit_step_added = false;

}  // namespace

void ResetPortInterface() {
  FillDefaults();
  for (PortRef& entry : OpenPorts) entry = nullptr;
  PortResult = 0;
  exit_step_added = false;
}

void InitPortInterface() {
  FillDefaults();
  for (PortRef& entry : OpenPorts) entry = nullptr;
  if (!exit_step_added) {
    AddExitStep(ClosePortsAtExit);
    exit_step_added = true;
  }
}

uint16_t OutputFree(PortRef port) {
  uint16_t in_free = 0, out_free = 0, in_used = 0, out_used = 0;
  PortOps.BufferStatus(port, in_free, out_free, in_used, out_used);
  return out_free;
}

void SetDtr(PortRef port, bool on) {
  PortOps.SetModemControl(port, on, (port->ModemControl & uart_reg::kMcrRts) != 0);
}

void SetRts(PortRef port, bool on) {
  PortOps.SetModemControl(port, (port->ModemControl & uart_reg::kMcrDtr) != 0, on);
}

uint8_t TakeModemStatus(PortRef port, uint8_t mask) {
  bool was = DisableInterrupts();
  uint8_t v = PortOps.ReadModemStatus(port);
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
