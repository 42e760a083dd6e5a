// The UART driver's set-up on the emulated PC: detection, the port tables,
// opening and closing with what each leaves in the UART, the controllers and
// the vectors, and the failures of an open.
#include <gtest/gtest.h>

#include "comm/uart.h"
#include "platform/heap.h"
#include "platform/interrupts.h"
#include "platform/io.h"
#include "platform/pc/heap_arena.h"
#include "platform/pc/machine.h"
#include "platform/pc/system_config.h"
#include "platform/uart_registers.h"
#include "tests/support/comm_machine.h"

namespace owls {
namespace {

using namespace uart_reg;

using pc::UartModel;

// Follows a port from detection through open to close, and checks that a failed open leaves
// nothing behind. OpenPort takes the address, IRQ and vector for an index from the driver's
// tables, finds the UART, and fills an OpenPorts entry and a handler slot; ClosePort gives these
// back. Tests therefore install chips and adjust the tables first, and note the free memory and
// the vector before the open to compare them afterwards. A successful open sets PortResult to 0; a
// refused one sets an error and leaves the reference null.
class UartOpenTest : public testing::CommMachine {};

TEST_F(UartOpenTest, DetectsEachChip) {
  const struct {
    UartModel model;
    uart::UartType type;
  } cases[] = {{UartModel::k8250B, uart::Uart8250B},
               {UartModel::k16450, uart::Uart16450},
               {UartModel::k16550, uart::Uart16550},
               {UartModel::k16550A, uart::Uart16550A}};
  for (const auto& c : cases) {
    uart = InstallUart(0x3F8, 4, c.model, line);
    // A marker in the scratch register, to show that detection puts back what it overwrites there.
    uart->scr = 0x42;
    EXPECT_EQ(uart::DetectUart(0x3F8, true), c.type) << int(c.model);
    EXPECT_EQ(uart->fcr, 0) << "FIFOs that were off are off again";
    // The 8250B has no scratch register, so there is nothing to compare.
    if (c.type != uart::Uart8250B) {
      EXPECT_EQ(uart->scr, 0x42) << "scratch register put back";
    }
  }
  // No UART is installed at 0x2F8, so both the detection and the simple presence test must come
  // back empty.
  EXPECT_EQ(uart::DetectUart(0x2F8, true), uart::NoUart);
  EXPECT_FALSE(uart::UartPresent(0x2F8));
  EXPECT_TRUE(uart::UartPresent(0x3F8));
}

TEST_F(UartOpenTest, DetectionLeavesFifosThatWereOnAtFourteen) {
  uart = InstallUart(0x3F8, 4, UartModel::k16550A, line);
  // The FIFO control register is write-only: detection can tell that the FIFOs were on but not at
  // which level, so trigger 4 comes back as 14.
  outp(0x3F8 + kFcr, kFcrTrigger4 | kFcrEnable);
  EXPECT_EQ(uart::DetectUart(0x3F8, false), uart::Uart16550A);
  EXPECT_EQ(uart->fcr, kFcrTrigger14 | kFcrEnable);
}

TEST_F(UartOpenTest, OpenSetsUpPortControllerAndVector) {
  // Vector and free memory are noted before the open, because the close must bring back exactly
  // these.
  const InterruptHandler before = GetIntVec(0x0C);
  const uint32_t free_before = MemAvail();
  OpenCom1(2148, 4096);
  EXPECT_EQ(port->BaseAddress, 0x3F8);
  EXPECT_EQ(port->ComIndex, 0);
  EXPECT_EQ(port->Irq, 4);
  EXPECT_EQ(port->Vector, 0x0C);
  EXPECT_EQ(port->OpenSlot, 1);
  // The slot, not the COM index, picks the entry in HandlerEntries that goes into the vector.
  EXPECT_EQ(port->HandlerSlot, 1);
  EXPECT_EQ(PortInterface.OpenPorts[1], port);
  EXPECT_TRUE(uart::UartDriver.HandlerSlots[1]);
  EXPECT_EQ(port->Options, DefaultOptions);
  EXPECT_EQ(port->IerValue, kIerReceivedData | kIerLineStatus | kIerModemStatus);
  EXPECT_EQ(port->Baud, 9600);
  EXPECT_EQ(port->DataBits, 8);
  EXPECT_EQ(port->Parity, 0);
  EXPECT_EQ(port->StopBits, 1);
  EXPECT_EQ(port->LineControl, 0);
  EXPECT_EQ(port->ModemControl, kMcrOut2 | kMcrRts | kMcrDtr);
  EXPECT_EQ(port->ModemStatus & kMsrLines, kMsrDcd | kMsrDsr | kMsrCts);
  EXPECT_EQ(port->XonChar, 0x11);
  EXPECT_EQ(port->XoffChar, 0x13);
  EXPECT_TRUE(port->TxIdle && port->Buffered);
  EXPECT_FALSE(port->TxIrqArmed || port->Is8250B);
  // The state is saved before the driver installs its own handler; otherwise the close would put
  // the driver's handler back.
  EXPECT_EQ(port->SavedState.Handler, before);
  EXPECT_EQ(port->SavedState.Lcr, kLcr8Bits);
  EXPECT_EQ(port->SavedState.Dll, 12);

  // A clear mask bit lets an IRQ through: 0xB8 without bit 4 is 0xA8.
  EXPECT_EQ(inp(0x21), 0xA8) << "IRQ 4 unmasked, the rest as found";
  EXPECT_EQ(GetIntVec(0x0C), uart::UartDriver.HandlerEntries[1]);
  EXPECT_EQ(uart->mcr, kMcrOut2 | kMcrRts | kMcrDtr);
  EXPECT_EQ(uart->ier, kIerReceivedData | kIerLineStatus | kIerModemStatus);

  uart->ier = kIerReceivedData |
              kIerLineStatus;  // changed behind the driver's back: the saved state wins at close
  uart::ClosePort(port);
  EXPECT_EQ(PortInterface.PortResult, 0);
  EXPECT_EQ(port, nullptr);
  EXPECT_EQ(PortInterface.OpenPorts[1], nullptr);
  EXPECT_FALSE(uart::UartDriver.HandlerSlots[1]);
  EXPECT_EQ(MemAvail(), free_before);
  EXPECT_EQ(inp(0x21), 0xB8);
  EXPECT_EQ(GetIntVec(0x0C), before);
  EXPECT_EQ(uart->ier, 0x00);
  EXPECT_EQ(uart->mcr, 0x00) << "lines dropped";
  EXPECT_EQ(uart->lcr, kLcr8Bits);
}

TEST_F(UartOpenTest, CloseAsTheDoorLeavesIt) {
  const InterruptHandler before = GetIntVec(0x0C);
  OpenCom1();
  // Moves the divisor from 12 to 48, so that a restore of the saved state would show.
  uart::SetLine(port, 2400, 0, 8, 1);
  // Without these two options the close keeps the speed and the modem lines, but it still shuts
  // off the interrupts: OUT2, the enables, the mask bit and the vector all go back.
  ClearOptions(port, OptRestoreState | OptDropLines);
  uart::ClosePort(port);
  EXPECT_EQ(uart->mcr, kMcrRts | kMcrDtr) << "DTR and RTS up, OUT2 off";
  EXPECT_EQ(uart->lcr, kLcr8Bits);
  EXPECT_EQ(uart->dll, 48) << "the door's speed stays";
  EXPECT_EQ(uart->ier, 0x00);
  EXPECT_EQ(GetIntVec(0x0C), before);
  EXPECT_EQ(inp(0x21), 0xB8);
}

TEST_F(UartOpenTest, PortOnTheSecondController) {
  // The zero leaves the base at 0x3F8. IRQ 11 is input 3 of the second controller, whose vectors
  // start at 0x70, hence 0x73.
  uart::SetPortAddress(0, 0, 11, 0x73);
  uart = InstallUart(0x3F8, 11, UartModel::k16450, line);
  outp(0x21, 0xBC);  // cascade masked: the open opens it
  OpenCom1();
  EXPECT_TRUE(port->Options & OptSecondPic);
  // Bit 3 of the second mask is cleared for IRQ 11: 0x8E becomes 0x86.
  EXPECT_EQ(inp(0xA1), 0x86);
  // Only bit 2, the cascade, changes in the first mask, from 0xBC to 0xB8; IRQ 4 stays masked
  // because this port does not use it.
  EXPECT_EQ(inp(0x21), 0xB8);
  EXPECT_EQ(GetIntVec(0x73), uart::UartDriver.HandlerEntries[1]);
  line.Type("z");
  Settle();
  EXPECT_EQ(port->InCount, 1) << "the interrupt came through the cascade";
  uart::ClosePort(port);
  EXPECT_EQ(inp(0xA1), 0x8E);
  // Other devices on the second controller reach the processor through the same input, so closing
  // one port must not mask it.
  EXPECT_EQ(inp(0x21), 0xB8) << "the cascade stays open";
}

TEST_F(UartOpenTest, BufferSizes) {
  const struct {
    // Sizes from 10 to 65521 are accepted, both ends included, and each buffer is checked on its
    // own.
    uint16_t in, out, result;
  } cases[] = {{9, 1000, ErrBadRange}, {1000, 9, ErrBadRange},   {10, 10, 0},
               {65521, 65521, 0},      {65522, 10, ErrBadRange}, {10, 65522, ErrBadRange}};
  for (const auto& c : cases) {
    const uint32_t free_before = MemAvail();
    // A value that is not null, so a refused open has to clear the reference itself.
    PortRef p = reinterpret_cast<PortRef>(1);
    uart::OpenPort(p, 0, c.in, c.out);
    EXPECT_EQ(PortInterface.PortResult, c.result) << c.in << " " << c.out;
    EXPECT_EQ(p == nullptr, c.result != 0);
    // Also called after a refusal, when the reference is null; the memory check covers both paths.
    uart::ClosePort(p);
    EXPECT_EQ(MemAvail(), free_before);
  }
}

TEST_F(UartOpenTest, IndexOutsideTheTablesIsRefused) {
  const uint32_t free_before = MemAvail();
  // The tables hold indexes 0 to 7, so 8 is the first one outside.
  uart::OpenPort(port, 8, 100, 100);
  EXPECT_EQ(PortInterface.PortResult, ErrBadRange);
  EXPECT_EQ(port, nullptr);
  EXPECT_EQ(MemAvail(), free_before);

  const struct {
    uint8_t index;
    uint16_t base;
    uint8_t irq, vector;
  } refused[] = {{8, 0x3F8, 4, 0x0C}, {255, 0, 0, 0}, {0, 0x3F8, 16, 0x0C}};
  for (const auto& r : refused) {
    uart::SetPortAddress(r.index, r.base, r.irq, r.vector);
    EXPECT_EQ(PortInterface.PortResult, ErrBadRange);
  }
  // Entry 0 still holds its old values, so the row with the bad IRQ was refused before anything
  // was written.
  EXPECT_EQ(uart::UartDriver.PortBaseTable[0], 0x3F8);
  EXPECT_EQ(uart::UartDriver.PortIrqTable[0], 4);
}

TEST_F(UartOpenTest, SetPortAddressChangesOnlyWhatIsGiven) {
  // Zero means leave this item as it is, so only the IRQ of entry 0 moves.
  uart::SetPortAddress(0, 0, 5, 0);
  EXPECT_EQ(PortInterface.PortResult, 0);
  EXPECT_EQ(uart::UartDriver.PortBaseTable[0], 0x3F8);
  EXPECT_EQ(uart::UartDriver.PortIrqTable[0], 5);
  EXPECT_EQ(uart::UartDriver.PortVectorTable[0], 0x0C);
  // The last valid index. The vector is stored as given: 0x0D goes in beside IRQ 3, whose usual
  // vector is 0x0B.
  uart::SetPortAddress(7, 0x2E0, 0, 0x0D);
  EXPECT_EQ(uart::UartDriver.PortBaseTable[7], 0x2E0);
  EXPECT_EQ(uart::UartDriver.PortIrqTable[7], 3);
  EXPECT_EQ(uart::UartDriver.PortVectorTable[7], 0x0D);
}

TEST_F(UartOpenTest, Ps2Machine) {
  // The answer depends on the submodel as well as the model byte. The second and fifth rows carry
  // the same bytes and differ only in the configuration service, without which the answer is no.
  const struct {
    uint8_t model, submodel;
    bool service, ps2;
  } cases[] = {
      {pc::kModelAt, 0x01, true, false},
      {pc::kModelPs2_50, 0x04, true, true},
      {pc::kModelPs2_80, 0x00, true, true},
      {pc::kModelXt, 0x00, true, false},
      {pc::kModelPs2_50, 0x04, false, false},  // no configuration service
      {0xFC, 0x03, true, false},
      {0xFA, 0x80, true, false},
  };
  for (const auto& c : cases) {
    pc::SetMachineModel(pc::M(), c.model, c.submodel, c.service);
    EXPECT_EQ(uart::IsPs2Machine(), c.ps2) << std::hex << int(c.model) << " " << int(c.submodel);
  }
}

TEST_F(UartOpenTest, Com3TakesTheAlternativeSetAtEveryOpen) {
  const struct {
    bool ps2;
    uint16_t base;
    uint8_t irq, vector;
  } cases[] = {{true, 0x3220, 3, 0x0B}, {false, 0x3E8, 4, 0x0C}};
  for (const auto& c : cases) {
    pc::SetMachineModel(pc::M(), c.ps2 ? pc::kModelPs2_80 : pc::kModelAt, c.ps2 ? 0 : 1, true);
    testing::ScriptedLine com3;
    InstallUart(c.base, c.irq, UartModel::k16550A, com3);
    // Plants the other machine's set in the tables. If the open used them as they stood, it would
    // look where no UART is installed and fail.
    uart::SetPortAddress(2, c.ps2 ? 0x3E8 : 0x3220, c.ps2 ? 4 : 3, c.ps2 ? 0x0C : 0x0B);
    uart::OpenPort(port, 2, 100, 100);
    ASSERT_EQ(PortInterface.PortResult, 0);
    EXPECT_EQ(port->BaseAddress, c.base);
    EXPECT_EQ(port->Irq, c.irq);
    EXPECT_EQ(port->Vector, c.vector);
    EXPECT_EQ(uart::UartDriver.PortBaseTable[2], c.base) << "the tables keep what was copied";
    uart::ClosePort(port);
    // The line is local to this pass, so its UART is taken out before the line goes out of scope.
    pc::RemoveUart(pc::M(), c.base);
  }
}

TEST_F(UartOpenTest, AltPortModesOtherThanTwo) {
  pc::SetMachineModel(pc::M(), pc::kModelAt, 1, true);
  // The machine is an AT, so an open at 0x3228 shows that the choice no longer depends on the
  // model.
  uart::UartDriver.AltPortMode = 0;  // always the PS/2 set
  testing::ScriptedLine com4;
  InstallUart(0x3228, 3, UartModel::k16450, com4);
  uart::OpenPort(port, 3, 100, 100);
  ASSERT_EQ(PortInterface.PortResult, 0);
  EXPECT_EQ(port->BaseAddress, 0x3228);
  uart::ClosePort(port);
  // Copying the AT set here would lead the open away from 0x3228; its success shows that the
  // planted address was used.
  uart::UartDriver.AltPortMode = 3;  // the tables as they stand
  uart::SetPortAddress(3, 0x3228, 0, 0);
  uart::OpenPort(port, 3, 100, 100);
  EXPECT_EQ(PortInterface.PortResult, 0);
  uart::ClosePort(port);
  pc::RemoveUart(pc::M(), 0x3228);
}

TEST_F(UartOpenTest, NoUartAtTheAddress) {
  const uint32_t free_before = MemAvail();
  // COM2's address has no UART in this machine, so the open must give back its memory and make no
  // entry.
  uart::OpenPort(port, 1, 100, 100);
  EXPECT_EQ(PortInterface.PortResult, ErrNoUart);
  EXPECT_EQ(port, nullptr);
  EXPECT_EQ(MemAvail(), free_before);
  EXPECT_EQ(PortInterface.OpenPorts[1], nullptr);
}

TEST_F(UartOpenTest, FifthOpenFindsNoSlot) {
  testing::ScriptedLine callers[4];
  const uint16_t bases[] = {0x2F8, 0x3E8, 0x2E8, 0x4220};
  // Several ports share an IRQ, but each open port takes a handler slot of its own, and four of
  // them use up the slots.
  const uint8_t irqs[] = {3, 4, 3, 3};
  for (int i = 0; i < 4; ++i) InstallUart(bases[i], irqs[i], UartModel::k16450, callers[i]);
  PortRef ports[5] = {};
  for (int i = 0; i < 4; ++i) {
    uart::OpenPort(ports[i], i, 100, 100);
    ASSERT_EQ(PortInterface.PortResult, 0) << i;
  }
  // Measured after the four good opens, so the comparison covers only the refused fifth.
  const uint32_t free_before = MemAvail();
  uart::OpenPort(ports[4], 4, 100, 100);
  EXPECT_EQ(PortInterface.PortResult, ErrNoSlot);
  EXPECT_EQ(ports[4], nullptr);
  EXPECT_EQ(MemAvail(), free_before);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(PortInterface.OpenPorts[i + 1], ports[i]);
    EXPECT_EQ(ports[i]->HandlerSlot, i + 1);
    EXPECT_TRUE(uart::UartDriver.HandlerSlots[i + 1]);
  }
  EXPECT_EQ(PortInterface.OpenPorts[5], nullptr);
  // Frees entry 2 and slot 2; the open that follows takes the lowest free place, and so gets 2 for
  // both.
  uart::ClosePort(ports[1]);
  uart::OpenPort(ports[4], 4, 100, 100);
  EXPECT_EQ(PortInterface.PortResult, 0) << "a closed port frees its entry and slot";
  EXPECT_EQ(ports[4]->OpenSlot, 2);
  EXPECT_EQ(ports[4]->HandlerSlot, 2);
  for (int i = 0; i < 4; ++i) pc::RemoveUart(pc::M(), bases[i]);
}

TEST_F(UartOpenTest, OutOfMemoryReleasesEverything) {
  for (int allowed = 0; allowed < 3; ++allowed) {  // record, input buffer, output buffer
    const uint32_t free_before = MemAvail();
    // Lets this many allocations succeed and fails the next: 0 stops at the record, 1 at the input
    // buffer, 2 at the output buffer. Setting -1 afterwards lifts the limit.
    pc::M().heap.allocations_left = allowed;
    uart::OpenPort(port, 0, 2148, 4096);
    pc::M().heap.allocations_left = -1;
    EXPECT_EQ(PortInterface.PortResult, ErrOutOfMemory) << allowed;
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(MemAvail(), free_before);
    EXPECT_EQ(PortInterface.OpenPorts[1], nullptr);
    EXPECT_FALSE(uart::UartDriver.HandlerSlots[1]);
    // Memory is obtained before the hardware is touched, so a failure at any of the three steps
    // needs no undoing on the chip or the controller.
    EXPECT_EQ(uart->ier, 0x00) << "the UART untouched";
    EXPECT_EQ(inp(0x21), 0xB8);
  }
}

TEST_F(UartOpenTest, OpenAndConfigure) {
  const struct {
    int32_t baud;
    uint16_t options, result;
    uint8_t mcr;
  } cases[] = {
      {19200, OptRaiseLines, 0, kMcrOut2 | kMcrRts | kMcrDtr},
      {19200, 0x0000, 0, kMcrOut2},
      {19200, OptSecondPic, 0, kMcrOut2},  // the driver's bit is not the caller's to set
      {230400, OptRaiseLines, ErrBadBaud + ReportOffset, kMcrRts | kMcrDtr},
  };
  for (const auto& c : cases) {
    const InterruptHandler before = GetIntVec(0x0C);
    const uint32_t free_before = MemAvail();
    // Gives each row the same start with both lines up. A good open must then set them from the
    // options, while a refused one must leave them as found, with OUT2 off.
    uart->mcr = kMcrRts | kMcrDtr;
    uart::OpenAndConfigure(port, 0, c.baud, 0, 8, 1, 100, 100, c.options);
    EXPECT_EQ(PortInterface.PortResult, c.result) << c.baud;
    EXPECT_EQ(uart->mcr, c.mcr);
    if (c.result != 0) {
      // The bad speed must undo the whole open: record, buffers, table entry, handler slot and
      // vector.
      EXPECT_EQ(port, nullptr);
      EXPECT_EQ(MemAvail(), free_before);
      EXPECT_EQ(PortInterface.OpenPorts[1], nullptr);
      EXPECT_FALSE(uart::UartDriver.HandlerSlots[1]);
      EXPECT_EQ(GetIntVec(0x0C), before);
      continue;
    }
    // IRQ 4 belongs to the first controller, so OptSecondPic stays clear even when the caller
    // passes it.
    EXPECT_EQ(port->Options, c.options & ~OptSecondPic);
    // 115200 / 19200 = 6.
    EXPECT_EQ(uart->dll, 6);
    uart::ClosePort(port);
  }
}

}  // namespace
}  // namespace owls
