// Software (XON/XOFF) and hardware (DTR/RTS, CTS/DSR) flow control settings.
#include "comm/uart_internal.h"

namespace owls::uart {

namespace {

// Both callers answer 0 themselves when their flow control is off, so 1 means on with nothing
// held.
uint8_t FlowState(bool rx_held, bool tx_held) {
  if (rx_held && tx_held) return 4;
  if (rx_held) return 3;
  if (tx_held) return 2;
  return 1;
}

}  // namespace

void SetHardwareFlow(PortRef port, bool enable, uint16_t stop_at, uint16_t resume_at,
                     uint16_t options) {
  PortInterface.PortResult = 0;
  if (!enable) {
    port->HwRxLines = 0;
    port->HwTxMask = 0;
    StartTransmit(port);  // a hold that has gone must not leave the queue waiting
    return;
  }
  if (options == 0) {
    ReportError(port, ErrBadArgument + ReportOffset);
    return;
  }
  // Resuming may not lie above stopping, nor stopping above the buffer size: with InSize 1024,
  // stop 900 and resume 200 pass, the reverse does not. A refusal leaves the earlier settings as
  // they were.
  if (!InRange(stop_at, 10, port->InSize) || !InRange(resume_at, 10, stop_at)) {
    ReportError(port, ErrBadRange + ReportOffset);
    return;
  }
  uint8_t mask = 0, expect = 0, lines = 0, levels = 0;
  if (options & kHwFlowDtr) lines |= kMcrDtr;
  if (options & kHwFlowRts) lines |= kMcrRts;
  if (options & kHwFlowNeedsDsr) mask |= kMsrDsr;
  if (options & kHwFlowNeedsCts) mask |= kMsrCts;
  if (!(options & kHwFlowDtrLow)) levels |= kMcrDtr;
  if (!(options & kHwFlowRtsLow)) levels |= kMcrRts;
  // Levels of inputs not required do not matter, since TransmitNext masks the comparison. Needing
  // CTS with its low option leaves the expected bit 0, so sending waits while CTS reads 1.
  if (!(options & kHwFlowDsrLow)) expect |= kMsrDsr;
  if (!(options & kHwFlowCtsLow)) expect |= kMsrCts;
  port->HwTxMask = mask;
  port->HwTxExpect = expect;
  port->HwRxLines = lines;
  port->HwRxLevels = levels;
  port->HwStopAt = stop_at;
  port->HwResumeAt = resume_at;
}

uint8_t HardwareFlowState(PortRef port) {
  if (port->HwRxLines == 0 && port->HwTxMask == 0) return 0;
  // TransmitNext leaves 1 in TxHold for a hardware hold and 2 for an XOFF, so only the first
  // counts here.
  return FlowState(port->HwRxHeld, port->TxHold == 1);
}

void SetSoftwareFlow(PortRef port, bool enable, uint16_t stop_at, uint16_t resume_at,
                     uint8_t options) {
  PortInterface.PortResult = 0;
  if (!enable) {
    port->SwFlow = 0;
    StartTransmit(port);  // as for hardware flow
    return;
  }
  // The thresholds serve only the sending of XOFF and XON, so merely obeying the peer accepts any
  // values, 0 included.
  if ((options & kSwFlowSend) &&
      (!InRange(stop_at, 10, port->InSize) || !InRange(resume_at, 10, stop_at))) {
    ReportError(port, ErrBadRange + ReportOffset);
    return;
  }
  port->SwFlow = options;
  port->SwStopAt = stop_at;
  port->SwResumeAt = resume_at;
  port->SwTxHeld = 0;
  port->SwRxHeld = 0;
  StartTransmit(port);  // an XOFF hold has just been lifted
}

uint8_t SoftwareFlowState(PortRef port) {
  if (port->SwFlow == 0) return 0;
  return FlowState(port->SwRxHeld, port->SwTxHeld);
}

void SetFlowChars(PortRef port, uint8_t xon, uint8_t xoff, bool release) {
  if (release && port->SwTxHeld) {
    InterruptsOff off;
    port->SwTxHeld = 0;
    if (port->OutCount > 0) StartTransmit(port);
  }
  // An equal pair is ignored and the old one kept: Receive tests for XOFF first, so XON could
  // never lift a hold.
  if (xon != xoff) {
    port->XonChar = xon;
    port->XoffChar = xoff;
  }
}

}  // namespace owls::uart
