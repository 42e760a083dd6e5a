// The 8250/16450/16550(A) registers and bits, all in this header: the data
// sheets' names, one vocabulary for the chip model (pc/uart.cpp), the driver
// (comm/) and the tests.
#pragma once

#include <cstdint>

namespace owls::uart_reg {

// Register offsets from the base address; three offsets hold two registers
// each, and with LCR's DLAB set the first two are the divisor latch.
constexpr uint16_t kRbr = 0;  // receiver buffer (read)
constexpr uint16_t kThr = 0;  // transmitter holding register (write)
constexpr uint16_t kDll = 0;  // divisor latch, low byte (DLAB 1)
constexpr uint16_t kIer = 1;  // interrupt enable
constexpr uint16_t kDlm = 1;  // divisor latch, high byte (DLAB 1)
constexpr uint16_t kIir = 2;  // interrupt identification (read)
constexpr uint16_t kFcr = 2;  // FIFO control (write; 16550 and later)
constexpr uint16_t kLcr = 3;  // line control
constexpr uint16_t kMcr = 4;  // modem control
constexpr uint16_t kLsr = 5;  // line status
constexpr uint16_t kMsr = 6;  // modem status
constexpr uint16_t kScr = 7;  // scratch (16450 and later; none on the 8250B)
constexpr uint16_t kRegisterCount = 8;

// IER.
constexpr uint8_t kIerReceivedData = 0x01;      // received data available (and the FIFO time-out)
constexpr uint8_t kIerTransmitterEmpty = 0x02;  // transmitter holding register empty
constexpr uint8_t kIerLineStatus = 0x04;        // receiver line status: an error or a break
constexpr uint8_t kIerModemStatus = 0x08;       // modem status: a change bit of MSR set
constexpr uint8_t kIerReserved = 0xF0;          // bits 4-7: always read 0

// IIR.
constexpr uint8_t kIirNoInterrupt = 0x01;  // bit 0: 0 while an interrupt is pending
constexpr uint8_t kIirIdentify = 0x06;     // bits 1-2: the highest pending source
constexpr uint8_t kIirTimeoutBit = 0x08;   // bit 3: with bit 2, a character time-out (FIFO mode)
constexpr uint8_t kIirModemStatus = 0x00;  // modem status; cleared by reading MSR
constexpr uint8_t kIirTransmitterEmpty = 0x02;  // THR empty; cleared by this IIR read or THR
constexpr uint8_t kIirReceivedData = 0x04;      // data at the trigger level; cleared below it
constexpr uint8_t kIirLineStatus = 0x06;        // error or break; cleared by reading LSR
constexpr uint8_t kIirCharacterTimeout = 0x0C;  // bytes below the trigger, none for 4 characters
constexpr uint8_t kIirReserved = 0x30;          // bits 4-5: always read 0
constexpr uint8_t kIirFifosEnabled = 0xC0;      // bits 6-7: both set while FCR enables the FIFOs
constexpr uint8_t kIirFifoUnusable = 0x80;      // bit 7 alone: a 16550 (no A), FIFOs that fail

// FCR.
constexpr uint8_t kFcrOff = 0x00;               // FIFOs off: the 16450's one-byte registers
constexpr uint8_t kFcrEnable = 0x01;            // both FIFOs on; a change clears them
constexpr uint8_t kFcrReceiverReset = 0x02;     // clears the receive FIFO; self-clearing
constexpr uint8_t kFcrTransmitterReset = 0x04;  // clears the transmit FIFO; self-clearing
constexpr uint8_t kFcrDmaMode = 0x08;           // RXRDY and TXRDY pins' mode 1
constexpr uint8_t kFcrTrigger = 0xC0;           // bits 6-7: the receive FIFO's trigger level
constexpr int kFcrTriggerShift = 6;
constexpr uint8_t kFcrTrigger1 = 0x00;   // 1 byte
constexpr uint8_t kFcrTrigger4 = 0x40;   // 4 bytes
constexpr uint8_t kFcrTrigger8 = 0x80;   // 8 bytes
constexpr uint8_t kFcrTrigger14 = 0xC0;  // 14 bytes

// LCR.
constexpr uint8_t kLcrWordLength = 0x03;   // bits 0-1 (WLS): 5 + this many data bits
constexpr uint8_t kLcr5Bits = 0x00;        // WLS 00: 5 data bits
constexpr uint8_t kLcr6Bits = 0x01;        // WLS 01: 6 data bits
constexpr uint8_t kLcr7Bits = 0x02;        // WLS 10: 7 data bits
constexpr uint8_t kLcr8Bits = 0x03;        // WLS 11: 8 data bits
constexpr uint8_t kLcrTwoStopBits = 0x04;  // STB: 2 stop bits (1.5 with 5 data bits)
constexpr uint8_t kLcrParity = 0x38;       // bits 3-5: PEN, EPS and stick parity
constexpr int kLcrParityShift = 3;
constexpr uint8_t kLcrParityEnable = 0x08;  // PEN: a parity bit is sent and checked
constexpr uint8_t kLcrEvenParity = 0x10;    // EPS: even parity (with PEN)
constexpr uint8_t kLcrStickParity = 0x20;   // stick parity: the bit fixed, 1 for odd, 0 for even
constexpr uint8_t kLcrBreak = 0x40;         // set break: the output held at spacing
constexpr uint8_t kLcrDlab = 0x80;          // divisor latch access at offsets 0 and 1

// MCR.
constexpr uint8_t kMcrDtr = 0x01;       // data terminal ready (output active low on the pin)
constexpr uint8_t kMcrRts = 0x02;       // request to send
constexpr uint8_t kMcrOut1 = 0x04;      // user output 1
constexpr uint8_t kMcrOut2 = 0x08;      // user output 2; on the PC it gates INTRPT onto the bus
constexpr uint8_t kMcrLoop = 0x10;      // loopback: TX to RX inside, outputs to MSR's inputs
constexpr uint8_t kMcrReserved = 0xE0;  // bits 5-7: always read 0

// LSR.
constexpr uint8_t kLsrDataReady = 0x01;     // DR: a byte in RBR or the receive FIFO
constexpr uint8_t kLsrOverrun = 0x02;       // OE: a byte lost; cleared by reading LSR
constexpr uint8_t kLsrParityError = 0x04;   // PE; cleared by reading LSR
constexpr uint8_t kLsrFramingError = 0x08;  // FE: no valid stop bit; cleared by reading LSR
constexpr uint8_t kLsrBreak = 0x10;         // BI: input spacing for a whole character
constexpr uint8_t kLsrThre = 0x20;          // THRE: THR (or the transmit FIFO) empty
constexpr uint8_t kLsrTemt = 0x40;          // TEMT: THR and the shift register both empty
constexpr uint8_t kLsrFifoError = 0x80;     // an error byte in the receive FIFO (FIFO mode)

// MSR.
constexpr uint8_t kMsrDeltaCts = 0x01;    // DCTS: CTS changed since MSR was read
constexpr uint8_t kMsrDeltaDsr = 0x02;    // DDSR: DSR changed
constexpr uint8_t kMsrTrailingRi = 0x04;  // TERI: RI went from on to off
constexpr uint8_t kMsrDeltaDcd = 0x08;    // DDCD: DCD changed
constexpr uint8_t kMsrDeltas = 0x0F;      // the four change bits; cleared by reading MSR
constexpr uint8_t kMsrCts = 0x10;         // clear to send (in loopback: RTS)
constexpr uint8_t kMsrDsr = 0x20;         // data set ready (in loopback: DTR)
constexpr uint8_t kMsrRi = 0x40;          // ring indicator (in loopback: OUT1)
constexpr uint8_t kMsrDcd = 0x80;         // data carrier detect (in loopback: OUT2)
constexpr uint8_t kMsrLines = 0xF0;       // the four input levels

// The divisor latch: the bit rate is the 1.8432 MHz clock over 16 over the divisor.
constexpr int32_t kBitRateAtDivisor1 = 115200;

}  // namespace owls::uart_reg
