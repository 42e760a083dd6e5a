// Driver initialisation, the port tables, the PS/2 test and error reports.
#include "comm/uart_internal.h"
#include "platform/bios.h"

namespace owls::uart {

UartDriverState UartDriver;

namespace {

struct PortPlace {
  uint16_t base;
  uint8_t irq, vector;
};
// COM3, COM4.
constexpr PortPlace kPs2Set[2] = {{0x3220, 3, 0x0B}, {0x3228, 3, 0x0B}};
constexpr PortPlace kStandardSet[2] = {{0x3E8, 4, 0x0C}, {0x2E8, 3, 0x0B}};

}  // namespace

// Also serves as a marker: ReportError compares against its address and skips the call when no
// other handler is set.
void DefaultErrorHandler(void*, uint16_t&) {}
bool DefaultAbortCheck() { return false; }

void InitUartDriver() {
  UartDriver = {};
  PortOpsTable& t = PortInterface.PortOps;
  t.OpenAndConfigure = OpenAndConfigure;
  t.OpenPort = OpenPort;
  t.ClosePort = ClosePort;
  t.SetLine = SetLine;
  t.GetLine = GetLine;
  t.SetModemControl = SetModemControl;
  t.GetModemControl = GetModemControl;
  t.GetChar = GetChar;
  t.PeekChar = PeekChar;
  t.PutChar = PutChar;
  t.StartTransmit = StartTransmit;
  t.CharReady = CharReady;
  t.TransmitReady = TransmitReady;
  t.SendBreak = SendBreak;
  t.ActivatePort = ActivatePort;
  t.DeactivatePort = DeactivatePort;
  t.SaveUartState = SaveUartState;
  t.RestoreUartState = RestoreUartState;
  t.ReportError = ReportError;
  t.ReadLineStatus = ReadLineStatus;
  t.ReadModemStatus = ReadModemStatus;
  t.SetHardwareFlow = SetHardwareFlow;
  t.HardwareFlowState = HardwareFlowState;
  t.SetSoftwareFlow = SetSoftwareFlow;
  t.SoftwareFlowState = SoftwareFlowState;
  t.SetFlowChars = SetFlowChars;
  t.BufferStatus = BufferStatus;
  t.FlushBuffers = FlushBuffers;
  t.SetPortAddress = SetPortAddress;
  PortInterface.CharOutput = PutChar;
}

void SetPortAddress(uint8_t com_index, uint16_t base, uint8_t irq, uint8_t vector) {
  PortInterface.PortResult = 0;
  if (com_index >= kComPorts || irq > 15) {
    PortInterface.PortResult = ErrBadRange;
    return;
  }
  if (base != 0) UartDriver.PortBaseTable[com_index] = base;
  if (irq != 0) UartDriver.PortIrqTable[com_index] = irq;
  if (vector != 0) UartDriver.PortVectorTable[com_index] = vector;
}

void ApplyAltPortSet(uint8_t com_index) {
  if (com_index != 2 && com_index != 3) return;
  const PortPlace* set;
  switch (UartDriver.AltPortMode) {
    case 0:
      set = kPs2Set;
      break;
    case 1:
      set = kStandardSet;
      break;
    case 2:
      set = IsPs2Machine() ? kPs2Set : kStandardSet;
      break;
    default:
      return;
  }
  const PortPlace& place = set[com_index - 2];
  UartDriver.PortBaseTable[com_index] = place.base;
  UartDriver.PortIrqTable[com_index] = place.irq;
  UartDriver.PortVectorTable[com_index] = place.vector;
}

// Judges by the model byte in the BIOS ROM, then by the configuration table that INT 15h, AH=C0h
// returns at ES:BX, with the model at offset 2 and the submodel at 3. Model 0xF8 passes at once;
// model 0xFC needs a submodel from 4 to 0x7F, so 0xFC with 1 fails.
bool IsPs2Machine() {
  if (MemByte(0xF000, 0xFFFE) > 0xFC) return false;
  Registers r;
  r.ax = 0xC000;
  // Cleared beforehand so that a BIOS which ignores the call is recognised by a pointer still at
  // zero.
  r.es = 0;
  r.bx = 0;
  Intr(0x15, r);
  if ((r.es == 0 && r.bx == 0) || (r.flags & kCarryFlag) != 0) return false;
  uint8_t model = MemByte(r.es, r.bx + 2);
  uint8_t submodel = MemByte(r.es, r.bx + 3);
  if ((submodel & 0x80) != 0) return false;
  if (model < 0xFC) return true;
  return model == 0xFC && submodel > 3;
}

void ReportError(PortRef port, uint16_t code) {
  PortInterface.PortResult = code;
  if (port->ErrorHandler != DefaultErrorHandler) {
    uint16_t copy = code;
    port->ErrorHandler(port->ErrorHandlerData, copy);
  }
  if (port->StripOffset) PortInterface.PortResult %= ReportOffset;
}

}  // namespace owls::uart
