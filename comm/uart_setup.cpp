// Driver initialisation, the port tables, the PS/2 test and error reports.
#include "comm/uart_internal.h"
#include "platform/bios.h"

namespace owls::uart {

uint16_t PortBaseTable[kComPorts];
uint8_t PortIrqTable[kComPorts];
uint8_t PortVectorTable[kComPorts];
uint8_t AltPortMode;
// Entry 0 is unused here and in HandlerEntries, as slots are numbered from 1.
bool HandlerSlots[kHandlerSlots + 1];
InterruptHandler HandlerEntries[kHandlerSlots + 1];

namespace {

constexpr uint16_t kDefaultBases[kComPorts] = {0x3F8,  0x2F8,  0x3E8,  0x2E8,
                                               0x4220, 0x4228, 0x5220, 0x5228};
constexpr uint8_t kDefaultIrqs[kComPorts] = {4, 3, 4, 3, 3, 3, 3, 3};
// On a PC, IRQs 0 to 7 arrive at vector 8 + IRQ, so IRQ 4 is 0x0C and IRQ 3 is 0x0B.
constexpr uint8_t kDefaultVectors[kComPorts] = {0x0C, 0x0B, 0x0C, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B};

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

// Marks every handler slot free without closing anything, so no port may be open at this point.
void ResetUartDriver() {
  for (int i = 0; i < kComPorts; ++i) {
    PortBaseTable[i] = kDefaultBases[i];
    PortIrqTable[i] = kDefaultIrqs[i];
    PortVectorTable[i] = kDefaultVectors[i];
  }
  AltPortMode = 2;
  HandlerEntries[1] = HandlerEntry1;
  HandlerEntries[2] = HandlerEntry2;
  HandlerEntries[3] = HandlerEntry3;
  HandlerEntries[4] = HandlerEntry4;
  for (bool& used : HandlerSlots) used = false;
}

// Points the shared operations table at this driver. The reset comes first so that the port tables
// are filled before a call can arrive through it.
void InitUartDriver() {
  ResetUartDriver();
  PortOpsTable& t = PortOps;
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
  CharOutput = PutChar;
}

// A zero base, IRQ or vector keeps the present entry. Indexes 2 and 3 are overwritten again by
// ApplyAltPortSet at the next OpenPort unless AltPortMode is outside 0 to 2. Ports already open
// keep their base and vector.
void SetPortAddress(uint8_t com_index, uint16_t base, uint8_t irq, uint8_t vector) {
  PortResult = 0;
  if (com_index >= kComPorts || irq > 15) {
    PortResult = ErrBadRange;
    return;
  }
  if (base != 0) PortBaseTable[com_index] = base;
  if (irq != 0) PortIrqTable[com_index] = irq;
  if (vector != 0) PortVectorTable[com_index] = vector;
}

// Runs at each OpenPort, so a changed AltPortMode takes effect with the next opening; any value
// above 2 leaves the tables as they are.
void ApplyAltPortSet(uint8_t com_index) {
  if (com_index != 2 && com_index != 3) return;
  const PortPlace* set;
  switch (AltPortMode) {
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
  PortBaseTable[com_index] = place.base;
  PortIrqTable[com_index] = place.irq;
  PortVectorTable[com_index] = place.vector;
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

// The handler gets a copy of the code with the offset still in it, so changing its argument leaves
// PortResult alone. Stripping comes afterwards and reduces ErrBadBaud + ReportOffset to
// ErrBadBaud.
void ReportError(PortRef port, uint16_t code) {
  PortResult = code;
  if (port->ErrorHandler != DefaultErrorHandler) {
    uint16_t copy = code;
    port->ErrorHandler(port->ErrorHandlerData, copy);
  }
  if (port->StripOffset) PortResult %= ReportOffset;
}

}  // namespace owls::uart
