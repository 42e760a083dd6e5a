// A UART's registers and interrupt vector as found, and put back.
#include "comm/uart_internal.h"

namespace owls::uart {

void ReadUartState(uint16_t base, UartState& state) {
  state.Ier = inp(base + kIer);
  state.Mcr = inp(base + kMcr);
  state.Lcr = inp(base + kLcr);
  {
    InterruptsOff off;
    outp(base + kLcr, state.Lcr | kLcrDlab);
    state.Dll = inp(base + kDll);
    state.Dlm = inp(base + kDlm);
    outp(base + kLcr, state.Lcr);
  }
  if (DetectUart(base, false) == Uart16550A) state.Iir = inp(base + kIir);
  for (int i = 0; i < kComPorts; ++i) {
    if (UartDriver.PortBaseTable[i] == base) {
      state.Handler = GetIntVec(UartDriver.PortVectorTable[i]);
      break;
    }
  }
}

void WriteUartState(uint16_t base, const UartState& state) {
  outp(base + kIer, state.Ier);
  outp(base + kMcr, state.Mcr);
  {
    InterruptsOff off;
    outp(base + kLcr, state.Lcr | kLcrDlab);
    outp(base + kDll, state.Dll);
    outp(base + kDlm, state.Dlm);
    outp(base + kLcr, state.Lcr);
  }
  if (DetectUart(base, false) == Uart16550A) {
    if ((state.Iir & kIirFifosEnabled) == kIirFifosEnabled) {
      SetFifo(base, true, 8);
    } else {
      SetFifo(base, false, 0);
    }
  }
  for (int i = 0; i < kComPorts; ++i) {
    if (UartDriver.PortBaseTable[i] == base)
      SetIntVec(UartDriver.PortVectorTable[i], state.Handler);
  }
}

void SaveUartState(PortRef port, UartState& state) { ReadUartState(port->BaseAddress, state); }

void RestoreUartState(PortRef port, const UartState& state) {
  WriteUartState(port->BaseAddress, state);
  RefreshStatus(port);
}

// Overwrites the accumulated line status and change bits, and the RBR read discards a byte that
// was waiting.
void RefreshStatus(PortRef port) {
  port->LineStatus = In(port, kLsr);
  port->ModemStatus = In(port, kMsr);
  In(port, kRbr);
  In(port, kIir);
}

}  // namespace owls::uart
