// Line parameters, modem control lines, break and the status registers.
#include "comm/uart_internal.h"

namespace owls::uart {

namespace {

// The LCR bits of the line parameter codes (parity 0..4, 5..8 data bits,
// 1..2 stop bits); codes outside those ranges are the caller's affair but
// never reach outside the register.
uint8_t LineControlBits(uint8_t parity, uint8_t data_bits, uint8_t stop_bits) {
  uint8_t parity_bits = parity == 0 ? 0 : ((parity * 2 - 1) << kLcrParityShift) & kLcrParity;
  uint8_t data = (data_bits - 5) & kLcrWordLength;
  uint8_t stop = stop_bits == 2 ? kLcrTwoStopBits : 0;
  return parity_bits | data | stop;
}

uint8_t ParityCode(uint8_t lcr) {
  if ((lcr & kLcrParityEnable) == 0) return 0;
  uint8_t bits = (lcr & kLcrParity) >> kLcrParityShift;
  return (bits >> 1) + 1;  // 001 odd, 011 even, 101 mark, 111 space
}

}  // namespace

void SetLine(PortRef port, int32_t baud, uint8_t parity, uint8_t data_bits, uint8_t stop_bits) {
  PortInterface.PortResult = 0;
  if (baud != 0) {
    if (baud < kMinBaud || baud > kMaxBaud) {
      ReportError(port, ErrBadBaud + ReportOffset);
      return;
    }
    uint16_t divisor = kMaxBaud / baud;
    {
      InterruptsOff off;
      Out(port, kLcr, kLcrDlab);
      Out(port, kDll, divisor & 0xFF);
      Out(port, kDlm, divisor >> 8);
      Out(port, kLcr, port->LineControl);
    }
    port->Baud = baud;
  }
  port->LineControl = LineControlBits(parity, data_bits, stop_bits);
  Out(port, kLcr, port->LineControl);
  port->Parity = parity;
  port->DataBits = data_bits;
  port->StopBits = stop_bits;
  if (baud != 0) RefreshStatus(port);
}

void GetLine(PortRef port, int32_t& baud, uint8_t& parity, uint8_t& data_bits, uint8_t& stop_bits,
             bool from_uart) {
  PortInterface.PortResult = 0;
  if (from_uart) {
    InterruptsOff off;
    for (int i = 0; i < 30000 && (In(port, kLsr) & kLsrTemt) == 0; ++i) {
    }
    uint8_t lcr = In(port, kLcr);
    Out(port, kLcr, lcr | kLcrDlab);
    uint16_t divisor = In(port, kDll) | (In(port, kDlm) << 8);
    Out(port, kLcr, lcr);
    port->Baud = divisor == 0 ? kMaxBaud : kMaxBaud / divisor;
    port->DataBits = (lcr & kLcrWordLength) + 5;
    port->StopBits = (lcr & kLcrTwoStopBits) ? 2 : 1;
    port->Parity = ParityCode(lcr);
  }
  baud = port->Baud;
  parity = port->Parity;
  data_bits = port->DataBits;
  stop_bits = port->StopBits;
}

void SetModemControl(PortRef port, bool dtr, bool rts) {
  port->ModemControl = kMcrOut2 | (dtr ? kMcrDtr : 0) | (rts ? kMcrRts : 0);
  Out(port, kMcr, port->ModemControl);
  PortInterface.PortResult = 0;
}

void GetModemControl(PortRef port, bool& dtr, bool& rts) {
  uint8_t mcr = In(port, kMcr);
  dtr = (mcr & kMcrDtr) != 0;
  rts = (mcr & kMcrRts) != 0;
  port->ModemControl = mcr;
  PortInterface.PortResult = 0;
}

void SendBreak(PortRef port) {
  {
    InterruptsOff off;
    uint8_t lcr = In(port, kLcr);
    while ((In(port, kLsr) & kLsrThre) == 0) {
    }
    Out(port, kThr, 0);
    while ((In(port, kLsr) & kLsrThre) == 0) {
    }
    Out(port, kLcr, lcr | kLcrBreak);
    while ((In(port, kLsr) & kLsrTemt) == 0) {
    }
    Out(port, kLcr, lcr);
  }
  PortInterface.PortResult = 0;
}

uint8_t ReadLineStatus(PortRef port) {
  port->LineStatus = In(port, kLsr);
  return port->LineStatus;
}

// Gives the copy kept by the interrupt service, because reading the MSR itself would clear its
// change bits.
uint8_t ReadModemStatus(PortRef port) { return port->ModemStatus; }

}  // namespace owls::uart
