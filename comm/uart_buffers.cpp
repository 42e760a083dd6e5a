// The two ring buffers: characters in and out on the main line.
#include "comm/uart_internal.h"

namespace owls::uart {

namespace {

void ReportEmpty(PortRef port, uint8_t& c) {
  c = 0xFF;
  ReportError(port, ErrBufferEmpty + ReportOffset);
  PortInterface.PortResult = ErrBufferEmpty;
}

// The peer may send again once the count is below the resume thresholds.
void ReleaseReceiveFlow(PortRef port) {
  InterruptsOff off;
  if (port->HwRxLines != 0 && port->HwRxHeld && port->InCount < port->HwResumeAt) {
    port->ModemControl ^= port->HwRxLines;
    Out(port, kMcr, port->ModemControl);
    port->HwRxHeld = 0;
  }
  if (port->SwFlow != 0 && port->SwRxHeld && port->InCount < port->SwResumeAt) {
    port->SwRxHeld = 0;
    SendDirect(port, port->XonChar);
  }
}

}  // namespace

void GetChar(PortRef port, uint8_t& c) {
  PortInterface.PortResult = 0;
  if (port->InCount == 0) {
    ReportEmpty(port, c);
    return;
  }
  uint16_t code = 0;
  {
    InterruptsOff off;
    c = *port->InTail;
    Advance(port->InTail, port->InBuffer, port->InEnd);
    port->InCount = port->InCount - 1;
    if (port->LineStatus & kLsrOverrun) {
      code = ErrOverrun;
    } else if (port->LineStatus & kLsrParityError) {
      code = ErrParity;
    } else if (port->LineStatus & kLsrFramingError) {
      code = ErrFraming;
    }
    if (code != 0) {
      port->LineStatus &= ~kLsrErrors;
    } else if (port->OverflowCount > 0) {
      code = ErrBufferFull;
      port->OverflowCount = 0;
    }
  }
  if (code != 0) ReportError(port, code + ReportOffset);
  ReleaseReceiveFlow(port);
}

void PeekChar(PortRef port, uint8_t& c, uint16_t position) {
  PortInterface.PortResult = 0;
  if (position == 0 || port->InCount < position) {
    ReportEmpty(port, c);
    return;
  }
  uint32_t at = (port->InTail - port->InBuffer) + (position - 1u);
  if (at >= port->InSize) at -= port->InSize;
  c = port->InBuffer[at];
}

void PutChar(PortRef port, uint8_t c) {
  PortInterface.PortResult = 0;
  if (port->Buffered) {
    if (port->OutCount < port->OutSize) {
      InterruptsOff off;
      *port->OutHead = c;
      port->OutCount = port->OutCount + 1;
      Advance(port->OutHead, port->OutBuffer, port->OutEnd);
      // StartTransmit's test, under this guard: one service point a byte.
      if (port->TxIdle) TransmitNext(port);
    } else {
      ReportError(port, ErrBufferFull + ReportOffset);
    }
    return;
  }
  if (In(port, kLsr) & kLsrThre) {
    Out(port, kThr, c);
  } else {
    ReportError(port, ErrBufferFull + ReportOffset);
  }
}

void StartTransmit(PortRef port) {
  // Interrupts off so the service cannot change TxIdle between the test and
  // the send; nothing queued means nothing to start.
  InterruptsOff off;
  if (port->TxIdle && port->OutCount != 0) TransmitNext(port);
}

bool CharReady(PortRef port) { return port->InCount > 0; }

bool TransmitReady(PortRef port) {
  if (port->Buffered) return port->OutCount < port->OutSize;
  return (In(port, kLsr) & kLsrThre) != 0;
}

void BufferStatus(PortRef port, uint16_t& in_free, uint16_t& out_free, uint16_t& in_used,
                  uint16_t& out_used) {
  in_used = port->InCount;
  out_used = port->OutCount;
  in_free = port->InSize - in_used;
  out_free = port->OutSize - out_used;
}

void FlushBuffers(PortRef port, bool input, bool output) {
  if (input) {
    {
      InterruptsOff off;
      port->InTail = port->InHead;
      port->InCount = 0;
    }
    if (port->HwRxHeld) {
      port->HwRxHeld = 0;
      if (port->HwRxLines & kMcrDtr) {
        SetModemControl(port, port->HwRxLevels & kMcrDtr, port->ModemControl & kMcrRts);
      }
      if (port->HwRxLines & kMcrRts) {
        SetModemControl(port, port->ModemControl & kMcrDtr, port->HwRxLevels & kMcrRts);
      }
    }
    if (port->SwFlow != 0 && port->SwRxHeld) {
      // Straight to the transmitter: queued, it could be flushed or find the
      // queue full, and the peer would stay stopped for good.
      InterruptsOff off;
      port->SwRxHeld = 0;
      SendDirect(port, port->XonChar);
    }
  }
  if (output) {
    InterruptsOff off;
    port->OutTail = port->OutHead;
    port->OutCount = 0;
  }
}

}  // namespace owls::uart
