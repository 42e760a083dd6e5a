// The port interface: the table's defaults, the helpers over the table and
// the record, and the exit clean-up.
#include "comm/port.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "comm/uart.h"
#include "platform/pc/machine.h"
#include "platform/program.h"
#include "platform/uart_registers.h"
#include "tests/support/comm_machine.h"
#include "tests/support/test_machine.h"

namespace owls {
namespace {

using namespace uart_reg;

// Runs the port interface on the emulated PC, from its empty table to the clean-up at exit. Tests
// call through PortInterface, which the fixture's set-up has filled with the UART driver's
// routines, and read each outcome from the shared PortResult, so a check has to come before the
// next call overwrites it. Port state is read from the record, and OpenPorts shows which ports are
// open. The exit tests run Halt inside HaltCode and then look at what the clean-up left in the
// table and on the line.
class PortInterfaceTest : public testing::CommMachine {};

TEST_F(PortInterfaceTest, EveryEntryReportsNoDriverUntilOneIsInstalled) {
  // Wipes out the driver's entries that the set-up installed, so that the defaults are what gets
  // called below.
  PortInterface = {};
  PortRecord record{};
  PortRef p = &record;
  // OpenPort and ClosePort can change the reference itself, so a copy is kept to show that the
  // defaults leave it alone.
  PortRef kept = p;
  int32_t baud = 1;
  uint8_t u8 = 1;
  uint16_t u16 = 1;
  bool flag = true;
  UartState state{};
  // Calls without a return value go through the comma operator and yield 0, so the zero check says
  // something only for entries that return a value, such as CharReady; for the others PortResult
  // is the real test.
  const std::vector<std::function<unsigned()>> entries = {
      [&] { return PortInterface.PortOps.OpenAndConfigure(p, 0, 9600, 0, 8, 1, 100, 100, 0), 0u; },
      [&] { return PortInterface.PortOps.OpenPort(p, 0, 100, 100), 0u; },
      [&] { return PortInterface.PortOps.ClosePort(p), 0u; },
      [&] { return PortInterface.PortOps.SetLine(p, 9600, 0, 8, 1), 0u; },
      [&] { return PortInterface.PortOps.GetLine(p, baud, u8, u8, u8, true), 0u; },
      [&] { return PortInterface.PortOps.SetModemControl(p, true, true), 0u; },
      [&] { return PortInterface.PortOps.GetModemControl(p, flag, flag), 0u; },
      [&] { return PortInterface.PortOps.GetChar(p, u8), 0u; },
      [&] { return PortInterface.PortOps.PeekChar(p, u8, 1), 0u; },
      [&] { return PortInterface.PortOps.PutChar(p, 'a'), 0u; },
      [&] { return PortInterface.PortOps.StartTransmit(p), 0u; },
      [&] { return unsigned(PortInterface.PortOps.CharReady(p)); },
      [&] { return unsigned(PortInterface.PortOps.TransmitReady(p)); },
      [&] { return PortInterface.PortOps.SendBreak(p), 0u; },
      [&] { return PortInterface.PortOps.ActivatePort(p, true), 0u; },
      [&] { return PortInterface.PortOps.DeactivatePort(p, true), 0u; },
      [&] { return PortInterface.PortOps.SaveUartState(p, state), 0u; },
      [&] { return PortInterface.PortOps.RestoreUartState(p, state), 0u; },
      [&] { return unsigned(PortInterface.PortOps.ReadLineStatus(p)); },
      [&] { return unsigned(PortInterface.PortOps.ReadModemStatus(p)); },
      [&] { return PortInterface.PortOps.SetHardwareFlow(p, true, 10, 10, 8), 0u; },
      [&] { return unsigned(PortInterface.PortOps.HardwareFlowState(p)); },
      [&] { return PortInterface.PortOps.SetSoftwareFlow(p, true, 10, 10, 1), 0u; },
      [&] { return unsigned(PortInterface.PortOps.SoftwareFlowState(p)); },
      [&] { return PortInterface.PortOps.SetFlowChars(p, 1, 2, true), 0u; },
      [&] { return PortInterface.PortOps.BufferStatus(p, u16, u16, u16, u16), 0u; },
      [&] { return PortInterface.PortOps.FlushBuffers(p, true, true), 0u; },
      [&] { return PortInterface.PortOps.SetPortAddress(0, 0x3F8, 4, 0x0C), 0u; },
      [&] { return PortInterface.CharOutput(p, 'a'), 0u; },
  };
  for (size_t i = 0; i < entries.size(); ++i) {
    // Cleared before each call, or an entry that sets nothing would pass on the ErrNoDriver left
    // by the one before.
    PortInterface.PortResult = 0;
    EXPECT_EQ(entries[i](), 0u) << "entry " << i;
    EXPECT_EQ(PortInterface.PortResult, ErrNoDriver) << "entry " << i;
  }
  EXPECT_EQ(p, kept) << "the reference stays as it was";
  EXPECT_EQ(PortInterface.PortOps.ReportError, nullptr);
  // Ports are entered from index 1 up, so the loop includes kOpenPortSlots itself.
  for (int i = 1; i <= kOpenPortSlots; ++i) EXPECT_EQ(PortInterface.OpenPorts[i], nullptr);
}

TEST_F(PortInterfaceTest, DriverFillsEveryEntry) {
  EXPECT_EQ(PortInterface.PortOps.OpenPort, uart::OpenPort);
  EXPECT_EQ(PortInterface.PortOps.ReportError, uart::ReportError);
  EXPECT_EQ(PortInterface.PortOps.SetPortAddress, uart::SetPortAddress);
  EXPECT_EQ(PortInterface.CharOutput, uart::PutChar);
}

TEST_F(PortInterfaceTest, ClearOptionsKeepsTheProtectedBit) {
  PortRecord record{};
  const struct {
    // The value left is options without the bits in clear, except that 0x1000 survives: 0x0077
    // less 0x0030 is 0x0047, while 0x1077 less 0xFFFF is still 0x1000.
    uint16_t options, clear, left;
  } cases[] = {{0x1077, 0xFFFF, 0x1000}, {0x0077, 0x0030, 0x0047}, {0x1077, 0x1000, 0x1077}};
  for (const auto& c : cases) {
    record.Options = c.options;
    ClearOptions(&record, c.clear);
    EXPECT_EQ(record.Options, c.left);
  }
}

TEST_F(PortInterfaceTest, CarrierAndModemStatus) {
  OpenCom1();
  EXPECT_TRUE(CarrierDetect(port));
  // The second argument names the bits to keep, not those to clear: the call returns the whole
  // status and then masks the record, here dropping DCD.
  EXPECT_EQ(TakeModemStatus(port, uint8_t(~kMsrDcd)) & kMsrDcd, kMsrDcd)
      << "the value before the mask";
  // The carrier is still up on the line; CarrierDetect goes by the record's copy.
  EXPECT_FALSE(CarrierDetect(port)) << "until the UART's status is read again";
  line.SetModemLines(pc::kLineDsr | pc::kLineDcd);  // CTS changes: a modem-status interrupt
  Settle();
  EXPECT_TRUE(CarrierDetect(port));
  // Keeping just the line bits drops the change bits from the record, so a change is handed out
  // once.
  EXPECT_EQ(TakeModemStatus(port, kMsrLines), kMsrDcd | kMsrDsr | kMsrDeltaCts)
      << "the CTS change bit kept until taken";
  EXPECT_EQ(port->ModemStatus, kMsrDcd | kMsrDsr);
  line.HangUp();
  Settle();
  EXPECT_FALSE(CarrierDetect(port));
  EXPECT_EQ(port->ModemStatus & kMsrDeltaDcd, kMsrDeltaDcd) << "the carrier change";
}

TEST_F(PortInterfaceTest, OutputFree) {
  OpenCom1(1000, 1000);
  line.SetCapacity(0);
  EXPECT_EQ(OutputFree(port), 1000);
  // 1002 bytes less the two in the UART leave 1000 in the buffer, which is then exactly full; the
  // next byte must be refused.
  for (int i = 0; i < 1002; ++i) PortInterface.PortOps.PutChar(port, 'o');  // two in the UART
  EXPECT_EQ(PortInterface.PortResult, 0);
  EXPECT_EQ(OutputFree(port), 0);
  PortInterface.CharOutput(port, 'o');
  EXPECT_EQ(PortInterface.PortResult, ErrBufferFull + ReportOffset);
}

std::vector<int> closed;
void RecordAndClose(PortRef& p) {
  // Noted before the close, since ClosePort sets the reference to null.
  closed.push_back(p->ComIndex);
  uart::ClosePort(p);
}
// The record this serves lives on the test's stack, not on the heap, so it must not reach
// uart::ClosePort.
void RecordOnly(PortRef& p) { closed.push_back(p->ComIndex); }

TEST_F(PortInterfaceTest, ExitCleanUpClosesLowerEntriesFirst) {
  testing::ScriptedLine com2;
  InstallUart(0x2F8, 3, pc::UartModel::k16550A, com2);
  InitPortInterface();  // a second time: still one clean-up in the chain
  uart::InitUartDriver();
  PortRef first = nullptr, second = nullptr;
  uart::OpenPort(first, 1, 100, 100);  // COM2 in entry 1
  uart::OpenPort(second, 0, 100, 100);
  ASSERT_EQ(first->OpenSlot, 1);
  ASSERT_EQ(second->OpenSlot, 2);
  first->CloseProc = RecordAndClose;
  second->CloseProc = RecordAndClose;
  PortRecord lingering{};  // its close leaves the entry: a second clean-up would call it again
  lingering.ComIndex = 99;
  lingering.CloseProc = RecordOnly;
  PortInterface.OpenPorts[36] = &lingering;
  // Shared by the whole file, so earlier marks are dropped before the clean-up adds its own.
  closed.clear();
  EXPECT_EQ(testing::HaltCode([] { Halt(0); }), 0);
  // The order follows the table entry, not the COM index: COM2 sits in entry 1 and so comes first.
  EXPECT_EQ(closed, (std::vector<int>{1, 0, 99}));
  // The table still points at a local record, so the entry is emptied before that record goes out
  // of scope.
  PortInterface.OpenPorts[36] = nullptr;
  EXPECT_EQ(PortInterface.OpenPorts[1], nullptr);
  EXPECT_EQ(PortInterface.OpenPorts[2], nullptr);
  EXPECT_FALSE(uart::UartDriver.HandlerSlots[1] || uart::UartDriver.HandlerSlots[2]);
  pc::RemoveUart(pc::M(), 0x2F8);
}

TEST_F(PortInterfaceTest, ExitCleanUpSendsWhatIsStillQueued) {
  OpenCom1();
  line.RefuseNext(2000);  // a slow caller: the bytes are still queued at the end
  for (char c : std::string("Space to Resume"))
    PortInterface.PortOps.PutChar(port, static_cast<uint8_t>(c));
  // If nothing were waiting at this point, the test would prove nothing about the exit.
  ASSERT_GT(port->OutCount, 0);
  EXPECT_EQ(testing::HaltCode([] { Halt(0); }), 0);
  EXPECT_EQ(line.Sent(), "Space to Resume");
  EXPECT_EQ(PortInterface.OpenPorts[1], nullptr);
}

TEST_F(PortInterfaceTest, MemoryHelpers) {
  void* block = nullptr;
  ASSERT_TRUE(ObtainBlock(block, 64));
  EXPECT_NE(block, nullptr);
  // The release sets the pointer to null, which is what makes releasing the same variable twice
  // harmless.
  ReleaseBlock(block, 64);
  EXPECT_EQ(block, nullptr);
  ReleaseBlock(block, 64);  // nothing to release
  // Both ends belong to the range; 10 and 65521 are also the limits an open applies to its buffer
  // sizes.
  EXPECT_TRUE(InRange(10, 10, 65521));
  EXPECT_TRUE(InRange(65521, 10, 65521));
  EXPECT_FALSE(InRange(9, 10, 65521));
  EXPECT_FALSE(InRange(65522, 10, 65521));
}

}  // namespace
}  // namespace owls
