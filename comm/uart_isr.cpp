// The interrupt service: one entry point per handler slot, every pending
// source handled in one entry, and the transmit path it shares with the
// main line.
#include "comm/uart_internal.h"

namespace owls::uart {

namespace {

void Receive(PortRef port, uint8_t iir) {
  for (;;) {
    uint8_t c = In(port, kRbr);
    port->RxChar = c;
    bool flow_char = false;
    if (port->SwFlow & kSwFlowObey) {
      if (c == port->XoffChar) {
        port->SwTxHeld = 1;
        flow_char = true;
      } else if (c == port->XonChar) {
        port->SwTxHeld = 0;
        flow_char = true;
        // A byte still in flight carries on from its own interrupt.
        if (port->OutCount != 0 && port->TxIdle) TransmitNext(port);
      }
    }
    if (!flow_char) {
      if ((port->SwFlow & kSwFlowSend) && port->InCount >= port->SwStopAt && !port->SwRxHeld) {
        port->SwRxHeld = 1;
        SendDirect(port, port->XoffChar);
      }
      if (port->HwRxLines != 0 && port->InCount >= port->HwStopAt && !port->HwRxHeld) {
        port->ModemControl ^= port->HwRxLines;
        port->HwRxHeld = 1;
        Out(port, kMcr, port->ModemControl);
      }
      if (port->InCount >= port->InSize) {
        if (port->OverflowCount != 0xFFFF) ++port->OverflowCount;  // never wraps to "none lost"
        return;
      }
      *port->InHead = c;
      port->InCount = port->InCount + 1;
      Advance(port->InHead, port->InBuffer, port->InEnd);
    }
    if ((iir & kIirFifosEnabled) == 0) return;
    uint8_t lsr = In(port, kLsr);
    NoteLineStatus(port, lsr);
    if ((lsr & kLsrDataReady) == 0) return;
  }
}

void TransmitterEmpty(PortRef port) {
  port->TxIdle = 1;
  NoteLineStatus(port, In(port, kLsr));
  if (port->OutCount != 0) TransmitNext(port);
  // Nothing went out (nothing queued, or a hold): no interrupt until restarted.
  if (port->TxIdle) {
    Out(port, kIer, port->IerValue);
    port->TxIrqArmed = 0;
  }
}

void PortInterrupt(int slot) {
  PortRef port = PortInterface.OpenPorts[slot];
  for (;;) {
    uint8_t iir = In(port, kIir);
    if (iir & kIirNoInterrupt) break;
    switch (iir & kIirIdentify) {
      case kIirLineStatus:
        NoteLineStatus(port, In(port, kLsr));
        break;
      case kIirReceivedData:
        Receive(port, iir);
        break;
      case kIirTransmitterEmpty:
        [[likely]];  // on a busy line every byte brings one
        TransmitterEmpty(port);
        break;
      default:  // modem status; the change bits of CTS, DSR and DCD stay until taken
        port->ModemStatus =
            In(port, kMsr) | (port->ModemStatus & (kMsrDeltaCts | kMsrDeltaDsr | kMsrDeltaDcd));
        if (port->OutCount != 0 && port->TxIdle) TransmitNext(port);
        break;
    }
  }
  if (port->Options & OptSecondPic) outp(kPic2Command, kPicEoi);
  outp(kPic1Command, kPicEoi);
  if (!port->Is8250B) {
    // A new edge for anything still pending: the controllers latch edges only.
    uint8_t ier = In(port, kIer);
    Out(port, kIer, 0);
    Out(port, kIer, ier);
  }
}

}  // namespace

void HandlerEntry1() { PortInterrupt(1); }
void HandlerEntry2() { PortInterrupt(2); }
void HandlerEntry3() { PortInterrupt(3); }
void HandlerEntry4() { PortInterrupt(4); }

void NoteLineStatus(PortRef port, uint8_t lsr) {
  port->LineStatus |= lsr;
  if (lsr & kLsrBreak) port->BreakSeen = 1;
}

void TransmitNext(PortRef port) {
  if ((port->ModemStatus ^ port->HwTxExpect) & port->HwTxMask) {
    port->TxHold = 1;
    return;
  }
  if ((port->SwFlow & kSwFlowObey) && port->SwTxHeld) {
    port->TxHold = 2;
    return;
  }
  Out(port, kIer, port->IerValue | kIerTransmitterEmpty);
  port->TxIrqArmed = 1;
  SendDirect(port, *port->OutTail);
  port->TxHold = 0;
  port->OutCount = port->OutCount - 1;
  Advance(port->OutTail, port->OutBuffer, port->OutEnd);
}

void SendDirect(PortRef port, uint8_t b) {
  if (port->TxIrqArmed) port->TxIdle = 0;
  for (;;) {
    uint8_t lsr = In(port, kLsr);
    NoteLineStatus(port, lsr);  // errors read here would be lost otherwise
    if (lsr & kLsrThre) break;
  }
  Out(port, kThr, b);
}

}  // namespace owls::uart
