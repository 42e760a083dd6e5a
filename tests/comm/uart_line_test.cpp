// Line parameters, modem control, break and saved UART state on the emulated PC.
#include <gtest/gtest.h>

#include "comm/uart.h"
#include "platform/interrupts.h"
#include "platform/io.h"
#include "platform/pc/machine.h"
#include "platform/uart_registers.h"
#include "tests/support/comm_machine.h"

namespace owls {
namespace {

using namespace uart_reg;

using pc::UartModel;

// Drives the line, modem-control, break, status and save calls of the UART driver on a COM1 that
// SetUp opens. Most tests plant values in the emulated registers or in the port record, make one
// driver call and compare the places that must agree: the chip, the record and the scripted line
// at the far end. Planting a value in only one of them shows which one a call reads. Loops reset
// what they compare at the top of each pass, since the port or the line carries over from the last
// one.
class UartLineTest : public testing::CommMachine {
 protected:
  void SetUp() override {
    CommMachine::SetUp();
    OpenCom1();
  }
};

TEST_F(UartLineTest, SetLine) {
  const struct {
    int32_t baud;
    uint8_t parity, data, stop;
    uint16_t result;
    // The divisor is 115200 over the speed with the fraction dropped: 110 gives 1047 (from
    // 1047.27), held as 4 in dlm and 23 in dll. 110 and 115200 are accepted, while 109 and 230400
    // are refused.
    uint16_t divisor;
    // Parity 1 sets just the enable bit, 2 adds the even bit, 3 adds the stick bit instead, and 4
    // sets all three.
    uint8_t lcr;
  } cases[] = {
      {2400, 2, 7, 1, 0, 48, kLcr7Bits | kLcrParityEnable | kLcrEvenParity},
      {115200, 0, 8, 1, 0, 1, kLcr8Bits},
      {110, 0, 8, 2, 0, 1047, kLcr8Bits | kLcrTwoStopBits},
      {300, 1, 8, 1, 0, 384, kLcr8Bits | kLcrParityEnable},
      {19200, 3, 6, 1, 0, 6, kLcr6Bits | kLcrParityEnable | kLcrStickParity},
      {57600, 4, 5, 2, 0, 2,
       kLcr5Bits | kLcrTwoStopBits | kLcrParityEnable | kLcrEvenParity | kLcrStickParity},
      {0, 0, 8, 1, 0, 12, kLcr8Bits},  // speed left alone
      {230400, 2, 7, 2, ErrBadBaud + ReportOffset, 12, kLcr8Bits},
      {109, 2, 7, 2, ErrBadBaud + ReportOffset, 12, kLcr8Bits},
      {-9600, 2, 7, 2, ErrBadBaud + ReportOffset, 12, kLcr8Bits},
  };
  for (const auto& c : cases) {
    // Chip and record both start at 9600 baud, 8 data bits, no parity and 1 stop bit, so a refused
    // call can be seen to leave both alone.
    uart->dll = 12;
    uart->dlm = 0;
    uart->lcr = kLcr8Bits;
    port->Baud = 9600;
    port->Parity = 0;
    port->DataBits = 8;
    port->StopBits = 1;
    uart::SetLine(port, c.baud, c.parity, c.data, c.stop);
    EXPECT_EQ(PortInterface.PortResult, c.result) << c.baud;
    EXPECT_EQ(uart->dll | (uart->dlm << 8), c.divisor) << c.baud;
    EXPECT_EQ(uart->lcr, c.lcr) << c.baud;
    // A bad speed rejects the whole call: the refused rows also ask for 7 data bits and even
    // parity, and neither may get through.
    bool changed = c.result == 0;
    // Speed 0 keeps the 9600 in the record although the rest of the call is carried out.
    EXPECT_EQ(port->Baud, changed && c.baud != 0 ? c.baud : 9600);
    EXPECT_EQ(port->DataBits, changed ? c.data : 8);
    EXPECT_EQ(port->Parity, changed ? c.parity : 0);
    if (changed) {
      EXPECT_EQ(line.divisor(), c.divisor) << "the line was told";
      EXPECT_EQ(line.lcr(), c.lcr);
    }
  }
}

TEST_F(UartLineTest, GetLineFromTheUart) {
  const struct {
    // The speed is worked back as 115200 over the divisor: 7 gives 16457 and 1047 gives 110.
    // Divisor 0 reads as 115200. Even or stick bits without the enable bit read as parity 0.
    uint16_t divisor;
    uint8_t lcr;
    int32_t baud;
    uint8_t parity, data, stop;
  } cases[] = {
      {0, kLcr8Bits | kLcrParityEnable | kLcrEvenParity, 115200, 2, 8, 1},
      {12, kLcr8Bits, 9600, 0, 8, 1},
      {384, kLcr7Bits | kLcrTwoStopBits, 300, 0, 7, 2},
      {1, kLcr7Bits | kLcrParityEnable | kLcrStickParity, 115200, 3, 7, 1},
      {2, kLcr6Bits | kLcrTwoStopBits | kLcrParityEnable | kLcrEvenParity | kLcrStickParity, 57600,
       4, 6, 2},
      {3, kLcr5Bits | kLcrEvenParity, 38400, 0, 5, 1},
      {7, kLcr5Bits | kLcrParityEnable, 16457, 1, 5, 1},
      {1047, kLcr5Bits | kLcrEvenParity | kLcrStickParity, 110, 0, 5, 1},
  };
  for (const auto& c : cases) {
    uart->dll = c.divisor & 0xFF;
    uart->dlm = c.divisor >> 8;
    uart->lcr = c.lcr;
    int32_t baud = 0;
    // No row expects a 9, so an output that GetLine failed to fill would show.
    uint8_t parity = 9, data = 9, stop = 9;
    uart::GetLine(port, baud, parity, data, stop, true);
    EXPECT_EQ(PortInterface.PortResult, 0);
    EXPECT_EQ(baud, c.baud) << c.divisor;
    EXPECT_EQ(parity, c.parity) << std::hex << int(c.lcr);
    EXPECT_EQ(data, c.data);
    EXPECT_EQ(stop, c.stop);
    // While the latch is open, the divisor takes the place of the data and interrupt-enable
    // registers, so leaving it open would break the traffic that follows.
    EXPECT_EQ(uart->lcr, c.lcr) << "the latch closed again";
    // Changes the chip but not the record: the second call, with false, must still give the stored
    // parity where the chip would now say 0.
    uart->lcr = kLcr8Bits;
    uart::GetLine(port, baud, parity, data, stop, false);
    EXPECT_EQ(baud, c.baud) << "kept in the record";
    EXPECT_EQ(parity, c.parity);
  }
}

TEST_F(UartLineTest, ModemControl) {
  const struct {
    bool dtr, rts;
    // OUT2 stays set in every row, because on a PC it gates the UART's interrupt to the
    // controller; losing it would silence the port.
    uint8_t mcr;
  } cases[] = {{false, false, kMcrOut2},
               {true, false, kMcrOut2 | kMcrDtr},
               {false, true, kMcrOut2 | kMcrRts},
               {true, true, kMcrOut2 | kMcrRts | kMcrDtr}};
  for (const auto& c : cases) {
    PortInterface.PortResult = 1;
    uart::SetModemControl(port, c.dtr, c.rts);
    EXPECT_EQ(PortInterface.PortResult, 0);
    EXPECT_EQ(uart->mcr, c.mcr);
    EXPECT_EQ(line.control(), c.mcr & (kMcrDtr | kMcrRts));
    // Cleared so that the expected value can come back only from the UART's register, which
    // GetModemControl also copies into the record.
    port->ModemControl = 0;
    // Starting from the opposite values shows that both outputs are written.
    bool dtr = !c.dtr, rts = !c.rts;
    uart::GetModemControl(port, dtr, rts);
    EXPECT_EQ(dtr, c.dtr);
    EXPECT_EQ(rts, c.rts);
    EXPECT_EQ(port->ModemControl, c.mcr);
  }
  // Both lines are up after the last row; each helper must change its own bit and leave the other
  // as it is.
  SetDtr(port, false);
  EXPECT_EQ(uart->mcr, kMcrOut2 | kMcrRts);
  SetRts(port, false);
  EXPECT_EQ(uart->mcr, kMcrOut2);
  SetDtr(port, true);
  EXPECT_EQ(uart->mcr, kMcrOut2 | kMcrDtr);
}

TEST_F(UartLineTest, SendBreak) {
  uart::SendBreak(port);
  EXPECT_EQ(PortInterface.PortResult, 0);
  // The far end sees a break as a single zero byte besides counting it, and the line control must
  // be back to normal afterwards.
  EXPECT_EQ(line.Sent(), std::string(1, '\0'));
  EXPECT_EQ(line.breaks(), 1);
  EXPECT_FALSE(line.break_on());
  EXPECT_EQ(uart->lcr, kLcr8Bits);
}

TEST_F(UartLineTest, StatusRegisters) {
  // The errors are planted only in the record; the chip has none, so they vanish once the register
  // is read.
  port->LineStatus = kLsrOverrun | kLsrParityError | kLsrFramingError;
  EXPECT_EQ(uart::ReadLineStatus(port), kLsrThre | kLsrTemt)
      << "a fresh read replaces what accumulated";
  EXPECT_EQ(port->LineStatus, kLsrThre | kLsrTemt);
  // Planted in the record as well, but here the call returns the record's value and does not
  // replace it with the chip's.
  port->ModemStatus = 0x5A;
  EXPECT_EQ(uart::ReadModemStatus(port), 0x5A) << "as the service last left it";
}

TEST_F(UartLineTest, SaveAndRestoreUartState) {
  const struct {
    UartModel model;
    // The register value before the open and after the restore. FIFOs that were off stay off;
    // FIFOs that were on come back with trigger 8, whatever level they had.
    uint8_t fcr_before, fcr_after;
  } cases[] = {{UartModel::k16450, 0x00, 0x00},
               {UartModel::k16550A, 0x00, 0x00},
               {UartModel::k16550A, 0xC1, 0x81}};  // FIFOs on again, at trigger 8
  for (const auto& c : cases) {
    uart::ClosePort(port);
    uart = InstallUart(0x3F8, 4, c.model, line);
    uart->fcr = c.fcr_before;
    OpenCom1();
    UartState saved{};
    uart::SaveUartState(port, saved);
    EXPECT_EQ(saved.Ier, kIerReceivedData | kIerLineStatus | kIerModemStatus);
    EXPECT_EQ(saved.Mcr, kMcrOut2 | kMcrRts | kMcrDtr);
    EXPECT_EQ(saved.Lcr, kLcr8Bits);
    EXPECT_EQ(saved.Dll, 12);
    EXPECT_EQ(saved.Dlm, 0);
    EXPECT_EQ(saved.Handler, uart::UartDriver.HandlerEntries[1]);
    // From here to the restore, everything the saved state covers is spoiled: divisor, format,
    // interrupt enables, modem control, FIFOs and vector.
    uart::SetLine(port, 1200, 2, 7, 2);
    uart->ier = kIerReceivedData;
    uart->mcr = kMcrOut2;
    uart->fcr = kFcrOff;
    SetIntVec(0x0C, nullptr);
    // The modem-status interrupt is off by now, so this change does not call the empty vector and
    // the record goes stale until the restore reads the lines.
    line.SetModemLines(pc::kLineCts);
    pc::ServicePoint();
    uart::RestoreUartState(port, saved);
    EXPECT_EQ(uart->ier, kIerReceivedData | kIerLineStatus | kIerModemStatus);
    EXPECT_EQ(uart->mcr, kMcrOut2 | kMcrRts | kMcrDtr);
    EXPECT_EQ(uart->lcr, kLcr8Bits);
    EXPECT_EQ(uart->dll, 12);
    EXPECT_EQ(uart->fcr, c.fcr_after);
    EXPECT_EQ(GetIntVec(0x0C), uart::UartDriver.HandlerEntries[1]);
    EXPECT_EQ(port->ModemStatus & kMsrLines, kMsrCts) << "read afresh";
    // The same line serves the next pass, so its modem lines are raised again.
    line.SetModemLines(pc::kLineCts | pc::kLineDsr | pc::kLineDcd);
  }
}

}  // namespace
}  // namespace owls
