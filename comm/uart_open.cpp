// Opening a port (memory, registration, the UART's state, the interrupt) and
// closing it again.
#include <new>

#include "comm/uart_internal.h"

namespace owls::uart {

namespace {

// Each controller has eight lines, so IRQ 3 is bit 0x08 of the first mask and IRQ 10 is bit 0x04
// of the second.
void MaskIrq(PortRef port) {
  if (port->Irq < 8) {
    outp(kPic1Mask, inp(kPic1Mask) | (1 << port->Irq));
  } else {
    outp(kPic2Mask, inp(kPic2Mask) | (1 << (port->Irq - 8)));
  }
}

void UnmaskIrq(PortRef port) {
  if (port->Irq < 8) {
    outp(kPic1Mask, inp(kPic1Mask) & ~(1 << port->Irq));
  } else {
    outp(kPic2Mask, inp(kPic2Mask) & ~(1 << (port->Irq - 8)));
    outp(kPic1Mask, inp(kPic1Mask) & ~kCascadeBit);
  }
}

void ReadPending(PortRef port) {
  In(port, kLsr);
  In(port, kMsr);
  In(port, kRbr);
  In(port, kIir);
}

// After a failed allocation in OpenPort, out can still be null here.
void ReleaseBuffers(void*& record, void*& in, void*& out, uint16_t in_size, uint16_t out_size) {
  ReleaseBlock(out, out_size);
  ReleaseBlock(in, in_size);
  ReleaseBlock(record, sizeof(PortRecord));
}

// Gives back everything a registered port holds; the reference becomes none.
void ReleasePort(PortRef& port) {
  uint8_t slot = port->OpenSlot;
  void* record = port;
  void* in = port->InBuffer;
  void* out = port->OutBuffer;
  UartDriver.HandlerSlots[port->HandlerSlot] = false;
  ReleaseBuffers(record, in, out, port->InSize, port->OutSize);
  port = nullptr;
  PortInterface.OpenPorts[slot] = nullptr;
}

// Registers the port in the first free entry of OpenPorts with the first
// free handler slot; false when either is missing.
bool TakeSlot(PortRef port) {
  int entry = 1;
  while (entry <= kOpenPortSlots && PortInterface.OpenPorts[entry] != nullptr) ++entry;
  if (entry > kOpenPortSlots) return false;
  int slot = 1;
  while (slot <= kHandlerSlots && UartDriver.HandlerSlots[slot]) ++slot;
  if (slot > kHandlerSlots) return false;
  UartDriver.HandlerSlots[slot] = true;
  port->HandlerSlot = slot;
  port->OpenSlot = entry;
  PortInterface.OpenPorts[entry] = port;
  return true;
}

void SetOpenState(PortRef port, uint16_t in_size, uint16_t out_size) {
  port->InSize = in_size;
  port->OutSize = out_size;
  port->InCount = 0;
  port->OutCount = 0;
  // Head and tail are equal both when a ring is empty and when it is full; the counts tell the two
  // apart. The end pointers lie one past the last byte.
  port->InHead = port->InTail = port->InBuffer;
  port->InEnd = port->InBuffer + in_size;
  port->OutHead = port->OutTail = port->OutBuffer;
  port->OutEnd = port->OutBuffer + out_size;
  port->XonChar = 0x11;
  port->XoffChar = 0x13;
  port->Options = DefaultOptions;
  port->Buffered = 1;
  port->TxIdle = 1;
  port->CloseProc = ClosePort;
  port->ErrorHandler = DefaultErrorHandler;
  port->AbortCheck = DefaultAbortCheck;
}

}  // namespace

void OpenPort(PortRef& port, uint8_t com_index, uint16_t in_size, uint16_t out_size) {
  PortInterface.PortResult = 0;
  port = nullptr;
  if (com_index >= kComPorts || !InRange(in_size, kMinBuffer, kMaxBuffer) ||
      !InRange(out_size, kMinBuffer, kMaxBuffer)) {
    PortInterface.PortResult = ErrBadRange;
    return;
  }
  void* record = nullptr;
  void* in = nullptr;
  void* out = nullptr;
  if (!ObtainBlock(record, sizeof(PortRecord))) {
    PortInterface.PortResult = ErrOutOfMemory;
    return;
  }
  if (!ObtainBlock(in, in_size) || !ObtainBlock(out, out_size)) {
    PortInterface.PortResult = ErrOutOfMemory;
    ReleaseBuffers(record, in, out, in_size, out_size);
    return;
  }
  PortRef p = new (record) PortRecord{};  // flow control off, counts and flags 0
  p->InBuffer = static_cast<uint8_t*>(in);
  p->OutBuffer = static_cast<uint8_t*>(out);

  ApplyAltPortSet(com_index);
  p->BaseAddress = UartDriver.PortBaseTable[com_index];
  p->Vector = UartDriver.PortVectorTable[com_index];
  p->ComIndex = com_index;
  if (!UartPresent(p->BaseAddress)) {
    PortInterface.PortResult = ErrNoUart;
    ReleaseBuffers(record, in, out, in_size, out_size);
    return;
  }
  ReadUartState(p->BaseAddress, p->SavedState);
  if (!TakeSlot(p)) {
    PortInterface.PortResult = ErrNoSlot;
    ReleaseBuffers(record, in, out, in_size, out_size);
    return;
  }
  SetOpenState(p, in_size, out_size);
  p->Is8250B = DetectUart(p->BaseAddress, false) == Uart8250B;
  GetLine(p, p->Baud, p->Parity, p->DataBits, p->StopBits, true);
  p->LineControl = 0;
  bool dtr, rts;
  GetModemControl(p, dtr, rts);
  p->Irq = UartDriver.PortIrqTable[com_index];
  DeactivatePort(p, false);
  ActivatePort(p, true);
  port = p;
}

void ClosePort(PortRef& port) {
  PortInterface.PortResult = 0;
  if (port == nullptr) return;
  PortRef p = port;
  DeactivatePort(p, false);
  if (p->Options & OptRestoreState) {
    WriteUartState(p->BaseAddress, p->SavedState);
  } else {
    SetIntVec(p->Vector, p->SavedState.Handler);
    p->ModemControl &= ~kMcrOut2;
    Out(p, kMcr, p->ModemControl);
  }
  if (p->Options & OptDropLines) Out(p, kMcr, 0);
  ReadPending(p);
  ReleasePort(port);
}

void OpenAndConfigure(PortRef& port, uint8_t com_index, int32_t baud, uint8_t parity,
                      uint8_t data_bits, uint8_t stop_bits, uint16_t in_size, uint16_t out_size,
                      uint16_t options) {
  OpenPort(port, com_index, in_size, out_size);
  if (PortInterface.PortResult != 0) return;
  SetLine(port, baud, parity, data_bits, stop_bits);
  if (PortInterface.PortResult != 0) {
    DeactivatePort(port, true);
    ReleasePort(port);
    return;
  }
  // The second-controller bit stays the driver's.
  port->Options = (options & ~OptSecondPic) | (port->Options & OptSecondPic);
  bool raise = (port->Options & OptRaiseLines) != 0;
  SetModemControl(port, raise, raise);
}

void ActivatePort(PortRef port, bool install_handler) {
  InterruptsOff off;
  port->IerValue = kIerReceivedData | kIerLineStatus | kIerModemStatus;
  Out(port, kIer, 0);
  Out(port, kIer, port->IerValue);
  RefreshStatus(port);
  port->Irq = UartDriver.PortIrqTable[port->ComIndex];
  MaskIrq(port);
  if (port->Irq < 8) {
    port->Options &= ~OptSecondPic;
  } else {
    port->Options |= OptSecondPic;
  }
  if (install_handler) SetIntVec(port->Vector, UartDriver.HandlerEntries[port->HandlerSlot]);
  UnmaskIrq(port);
  port->ModemControl = In(port, kMcr) | kMcrOut2;
  Out(port, kMcr, port->ModemControl);
  port->TxIdle = 1;
  port->TxIrqArmed = 0;
}

// OUT2 and IER are shut and pending sources read away before the vector is handed back, so the
// earlier handler gets no leftover interrupt from this port.
void DeactivatePort(PortRef port, bool restore_vector) {
  InterruptsOff off;
  port->ModemControl &= ~kMcrOut2;
  Out(port, kMcr, port->ModemControl);
  Out(port, kIer, 0);
  ReadPending(port);
  MaskIrq(port);
  if (restore_vector) SetIntVec(port->Vector, port->SavedState.Handler);
}

}  // namespace owls::uart
