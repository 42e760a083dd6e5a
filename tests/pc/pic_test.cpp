// The 8259A pair at register level: initialisation, masks, priority, end of
// interrupt, the cascade and edge triggering.
#include "platform/pc/pic.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/interrupts.h"
#include "platform/io.h"
#include "platform/pc/machine.h"
#include "platform/pic_registers.h"
#include "tests/support/test_machine.h"

namespace owls {
namespace {

class PicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetTestMachine();
    pc::InstallPics(pc::M().pics, pc::M().bus);
    DisableInterrupts();  // acknowledged here, not by the port accesses' service points
  }
  // Lines and masks as a test wants them, every request unmasked.
  void UnmaskAll() {
    outp(kPicMasterData, 0x00);
    outp(kPicSlaveData, 0x00);
  }
  uint8_t Read(uint16_t command_port, uint8_t ocw3) {
    outp(command_port, ocw3);
    return inp(command_port);
  }
  void Pulse(int irq) {
    pc::SetIrqLine(pc::M().pics, irq, true);
    pc::SetIrqLine(pc::M().pics, irq, false);
  }
};

TEST_F(PicTest, LeftAsDosLeavesThem) {
  EXPECT_EQ(inp(kPicMasterData), 0xB8);  // timer, keyboard, cascade and floppy open
  EXPECT_EQ(inp(kPicSlaveData), 0x8E);
  EXPECT_EQ(Read(kPicMasterCommand, kOcw3ReadIrr), 0);
  EXPECT_EQ(Read(kPicMasterCommand, kOcw3ReadIsr), 0);
  EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), -1);
}

TEST_F(PicTest, EachLineHasItsVector) {
  UnmaskAll();
  const struct {
    int irq;
    int vector;
  } cases[] = {{0, 0x08}, {1, 0x09}, {2, 0x71}, {3, 0x0B},  {4, 0x0C},
               {7, 0x0F}, {8, 0x70}, {9, 0x71}, {12, 0x74}, {15, 0x77}};
  // Set directly, and through the handle a device is wired with.
  for (const bool wired : {false, true}) {
    for (const auto& c : cases) {
      const pc::IrqLine line{&pc::M().pics, static_cast<uint8_t>(c.irq), 0};
      const auto set = [&](bool level) {
        if (wired) {
          line.Hold(level);
        } else {
          pc::SetIrqLine(pc::M().pics, c.irq, level);
        }
      };
      set(true);
      EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), c.vector) << "IRQ " << c.irq;
      set(false);
      if (c.vector >= 0x70) outp(kPicSlaveCommand, kOcw2NonSpecificEoi);
      outp(kPicMasterCommand, kOcw2NonSpecificEoi);
      EXPECT_EQ(Read(kPicMasterCommand, kOcw3ReadIsr), 0);
      EXPECT_EQ(Read(kPicSlaveCommand, kOcw3ReadIsr), 0);
    }
  }
  // A line beyond the controllers' reaches nothing.
  const pc::IrqLine beyond{&pc::M().pics, 16, 0};
  beyond.Hold(true);
  EXPECT_EQ(Read(kPicMasterCommand, kOcw3ReadIrr), 0);
  EXPECT_EQ(Read(kPicSlaveCommand, kOcw3ReadIrr), 0);
  beyond.Hold(false);
}

TEST_F(PicTest, MaskHoldsARequestUntilUnmasked) {
  pc::SetIrqLine(pc::M().pics, 4, true);  // masked as DOS leaves it
  EXPECT_EQ(Read(kPicMasterCommand, kOcw3ReadIrr), 0x10);
  EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), -1);
  outp(kPicMasterData, 0xA8);
  EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), 0x0C);
  EXPECT_EQ(Read(kPicMasterCommand, kOcw3ReadIrr), 0x00);
  EXPECT_EQ(Read(kPicMasterCommand, kOcw3ReadIsr), 0x10);
}

TEST_F(PicTest, EdgeTriggered) {
  UnmaskAll();
  pc::SetIrqLine(pc::M().pics, 3, true);
  EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), 0x0B);
  outp(kPicMasterCommand, kOcw2NonSpecificEoi);
  // Still high: no second interrupt.
  pc::SetIrqLine(pc::M().pics, 3, true);
  EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), -1);
  // A new rising edge.
  pc::SetIrqLine(pc::M().pics, 3, false);
  pc::SetIrqLine(pc::M().pics, 3, true);
  EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), 0x0B);
  outp(kPicMasterCommand, kOcw2NonSpecificEoi);
  // A request whose line falls before it is acknowledged is gone.
  pc::SetIrqLine(pc::M().pics, 3, false);
  Pulse(4);
  EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), -1);
}

// Two devices on one line (COM1 and COM3 on IRQ 4): the line is high while
// either holds it, so the second raising it makes no new edge and the first
// letting it fall does not withdraw the request.
TEST_F(PicTest, DevicesSharingALineHoldItTogether) {
  UnmaskAll();
  const pc::IrqLine first{&pc::M().pics, 4, 0}, second{&pc::M().pics, 4, 1};
  first.Hold(true);
  second.Hold(true);
  EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), 0x0C);
  outp(kPicMasterCommand, kOcw2NonSpecificEoi);
  EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), -1) << "no second edge";
  first.Hold(false);
  second.Hold(false);

  first.Hold(true);
  second.Hold(true);
  first.Hold(false);
  EXPECT_EQ(Read(kPicMasterCommand, kOcw3ReadIrr) & 0x10, 0x10) << "the other still holds it";
  second.Hold(false);
  EXPECT_EQ(Read(kPicMasterCommand, kOcw3ReadIrr) & 0x10, 0x00) << "both let go";
  first.Hold(true);
  EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), 0x0C) << "a new edge";
  outp(kPicMasterCommand, kOcw2NonSpecificEoi);
  first.Hold(false);

  // A device that says twice that it holds the line still lets it go at once.
  first.Hold(true);
  first.Hold(true);
  first.Hold(false);
  EXPECT_EQ(Read(kPicMasterCommand, kOcw3ReadIrr) & 0x10, 0x00) << "one holder, once";
}

TEST_F(PicTest, InServicePriority) {
  UnmaskAll();
  const struct {
    int in_service, request;
    bool nests;
  } cases[] = {
      // Higher priority interrupts the service, lower and the same line wait.
      {4, 3, true},
      {4, 5, false},
      {4, 4, false},
      // The slave hangs on IRQ 2: below IRQ 1, above IRQ 3.
      {3, 9, true},
      {9, 3, false},
      {9, 1, true},
      // The master's IRQ 2 in service holds back the whole slave.
      {10, 8, false},
  };
  for (const auto& c : cases) {
    pc::InstallPics(pc::M().pics, pc::M().bus);
    UnmaskAll();
    pc::SetIrqLine(pc::M().pics, c.in_service, true);
    ASSERT_GE(pc::AcknowledgeInterrupt(pc::M().pics), 0);
    pc::SetIrqLine(pc::M().pics, c.request, true);
    int vector = pc::AcknowledgeInterrupt(pc::M().pics);
    EXPECT_EQ(vector >= 0, c.nests) << c.in_service << " then " << c.request;
    pc::SetIrqLine(pc::M().pics, c.in_service, false);
    pc::SetIrqLine(pc::M().pics, c.request, false);
  }
}

TEST_F(PicTest, NonSpecificEoiEndsTheHighestInService) {
  UnmaskAll();
  pc::SetIrqLine(pc::M().pics, 5, true);
  EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), 0x0D);
  pc::SetIrqLine(pc::M().pics, 3, true);
  EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), 0x0B);
  EXPECT_EQ(Read(kPicMasterCommand, kOcw3ReadIsr), 0x28);
  outp(kPicMasterCommand, kOcw2NonSpecificEoi);
  EXPECT_EQ(Read(kPicMasterCommand, kOcw3ReadIsr), 0x20);
  outp(kPicMasterCommand, kOcw2SpecificEoi | 5);
  EXPECT_EQ(Read(kPicMasterCommand, kOcw3ReadIsr), 0x00);
}

// Through the CPU: a lower request waits while one is in service and is
// taken at the point of the end of interrupt, not before and not twice.
TEST_F(PicTest, HeldBackRequestIsTakenAtTheEndOfInterrupt) {
  static std::vector<int> taken;
  taken.clear();
  SetIntVec(0x0C, [] { taken.push_back(4); });  // no end of interrupt: IRQ 4 stays in service
  SetIntVec(0x0D, [] {
    taken.push_back(5);
    outp(kPicMasterCommand, kOcw2NonSpecificEoi);
  });
  UnmaskAll();
  pc::SetIrqLine(pc::M().pics, 4, true);
  EnableInterrupts();
  EXPECT_EQ(taken, std::vector<int>{4});
  pc::SetIrqLine(pc::M().pics, 5, true);
  inp(0x80);
  outp(0x80, 0);
  RestoreInterrupts(DisableInterrupts());
  EXPECT_EQ(taken, std::vector<int>{4}) << "held back by IRQ 4 in service";
  outp(kPicMasterCommand, kOcw2NonSpecificEoi);
  EXPECT_EQ(taken, (std::vector<int>{4, 5}));
  inp(0x80);
  EXPECT_EQ(taken, (std::vector<int>{4, 5}));
  EXPECT_EQ(Read(kPicMasterCommand, kOcw3ReadIsr), 0);
}

// What the CPU is told after each command to the master with IRQ 3
// requested: only an initialisation withdraws the request.
TEST_F(PicTest, RequestToTheCpuAfterAMasterCommand) {
  struct Case {
    uint8_t command;
    bool request;
  } const cases[] = {
      {kOcw2NonSpecificEoi, true}, {kOcw2SpecificEoi | 3, true},
      {kOcw3ReadIsr, true},        {kOcw3ReadIrr, true},
      {kIcw1 | kIcw1Ic4, false},   {kIcw1 | kIcw1Ic4 | kIcw1Sngl, false},
  };
  for (const Case& c : cases) {
    pc::InstallPics(pc::M().pics, pc::M().bus);
    UnmaskAll();
    pc::SetIrqLine(pc::M().pics, 3, true);
    outp(kPicMasterCommand, c.command);
    EXPECT_EQ(pc::M().pics.request, c.request ? 1 << 3 : 0) << "command " << int{c.command};
    EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), c.request ? 0x0B : -1)
        << "command " << int{c.command};
  }
}

TEST_F(PicTest, CascadeNeedsBothControllers) {
  outp(kPicMasterData, 0xFC);  // the cascade masked on the master
  outp(kPicSlaveData, 0x00);
  pc::SetIrqLine(pc::M().pics, 11, true);
  EXPECT_EQ(Read(kPicSlaveCommand, kOcw3ReadIrr), 0x08);
  EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), -1);
  outp(kPicMasterData, 0xF8);
  EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), 0x73);
  EXPECT_EQ(Read(kPicMasterCommand, kOcw3ReadIsr), 0x04);
  EXPECT_EQ(Read(kPicSlaveCommand, kOcw3ReadIsr), 0x08);
  // Another slave request waits for the slave's and the master's EOI.
  pc::SetIrqLine(pc::M().pics, 12, true);
  EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), -1);
  outp(kPicSlaveCommand, kOcw2NonSpecificEoi);
  EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), -1);
  outp(kPicMasterCommand, kOcw2NonSpecificEoi);
  EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), 0x74);
}

TEST_F(PicTest, DeviceOnIrq2ArrivesAtIrq9) {
  UnmaskAll();
  pc::SetIrqLine(pc::M().pics, 2, true);
  EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), 0x71);
}

TEST_F(PicTest, Reinitialised) {
  pc::SetIrqLine(pc::M().pics, 3, true);
  outp(kPicMasterCommand, kIcw1 | kIcw1Ic4);  // edge, cascade, ICW4 follows
  EXPECT_EQ(inp(kPicMasterData), 0x00) << "ICW1 clears the mask";
  EXPECT_EQ(Read(kPicMasterCommand, kOcw3ReadIrr), 0x00) << "and the requests";
  outp(kPicMasterData, 0x50);              // ICW2: vectors 50h..57h
  outp(kPicMasterData, kPicCascadeInput);  // ICW3
  outp(kPicMasterData, kIcw4Upm);          // ICW4
  outp(kPicMasterData, 0xF7);              // OCW1
  EXPECT_EQ(inp(kPicMasterData), 0xF7);
  EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), -1)
      << "a line high through the reset needs a new edge";
  pc::SetIrqLine(pc::M().pics, 3, false);
  pc::SetIrqLine(pc::M().pics, 3, true);
  EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), 0x53);
}

// An acknowledge with no request there to answer is answered as IR7, with
// nothing put in service, so that a handler for it must not end one: the
// master when it names a slave that is not there, the slave (IRQ 15) when it
// has nothing, the master's cascade input then in service all the same.
TEST_F(PicTest, SpuriousInterruptsAreAnsweredAsIr7) {
  const struct {
    uint8_t master_slaves, slave_id;
    int irq;
    int vector;
    uint8_t master_isr;
  } cases[] = {
      {0x0C, kPicCascadeIrq, 3, kPicMasterVectorBase + 7, 0x00},  // no slave on IR3
      {0x04, 3, 9, kPicMasterVectorBase + 7, 0x00},               // the slave answers IR3 only
      {0x0C, 3, 3, kPicSlaveVectorBase + 7, 0x08},                // the slave there, with nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.irq);
    const struct {
      uint16_t command, data;
      uint8_t vector_base, icw3;
    } pics[] = {{kPicMasterCommand, kPicMasterData, kPicMasterVectorBase, c.master_slaves},
                {kPicSlaveCommand, kPicSlaveData, kPicSlaveVectorBase, c.slave_id}};
    for (const auto& pic : pics) {
      outp(pic.command, kIcw1 | kIcw1Ic4);
      outp(pic.data, pic.vector_base);
      outp(pic.data, pic.icw3);
      outp(pic.data, kIcw4Upm);
    }
    pc::SetIrqLine(pc::M().pics, c.irq, true);
    EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), c.vector);
    EXPECT_EQ(Read(kPicMasterCommand, kOcw3ReadIsr), c.master_isr);
    EXPECT_EQ(Read(kPicSlaveCommand, kOcw3ReadIsr), 0);
    EXPECT_EQ(Read(kPicMasterCommand, kOcw3ReadIrr), 0) << "the request was taken";
    EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), -1) << "and answered once";
    pc::SetIrqLine(pc::M().pics, c.irq, false);
    // Nothing of the spurious one blocks the next request.
    if (c.master_isr) outp(kPicMasterCommand, kOcw2NonSpecificEoi);
    pc::SetIrqLine(pc::M().pics, 4, true);
    EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), kPicMasterVectorBase + 4);
    pc::SetIrqLine(pc::M().pics, 4, false);
    pc::InstallPics(pc::M().pics, pc::M().bus);
  }
}

// The same through the CPU: the BIOS's handler of IR7 runs, and what a
// handler's end of interrupt then ends is only what is in service.
TEST_F(PicTest, ASpuriousInterruptReachesTheIr7Handler) {
  static std::vector<int> taken;
  taken.clear();
  SetIntVec(kPicMasterVectorBase + 7, [] { taken.push_back(7); });
  SetIntVec(kPicSlaveVectorBase + 7, [] { taken.push_back(15); });
  outp(kPicMasterCommand, kIcw1 | kIcw1Ic4);
  outp(kPicMasterData, kPicMasterVectorBase);
  outp(kPicMasterData, 0x0C);
  outp(kPicMasterData, kIcw4Upm);
  pc::SetIrqLine(pc::M().pics, 3, true);
  EnableInterrupts();
  EXPECT_EQ(taken, std::vector<int>{7});
  EXPECT_EQ(Read(kPicMasterCommand, kOcw3ReadIsr), 0);
}

// Priorities as OCW2 sets and rotates them: the level that goes last, and
// the one after it first.
TEST_F(PicTest, RotatingPriorities) {
  const struct {
    const char* what;
    uint8_t command;  // after IRQ 5 is taken
    uint8_t isr;      // then
    int vector;       // taken of IRQ 3 and 6 requested then
  } cases[] = {
      {"a plain end of interrupt", kOcw2NonSpecificEoi, 0x00, 0x0B},
      {"rotated: IRQ 5 goes last", kOcw2RotateOnNonSpecificEoi, 0x00, 0x0E},
      {"rotated by a specific end", kOcw2RotateOnSpecificEoi | 5, 0x00, 0x0E},
      {"IRQ 4 set last: IRQ 5 in service is first", kOcw2SetPriority | 4, 0x20, -1},
      {"no operation", kOcw2Nop, 0x20, 0x0B},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pc::InstallPics(pc::M().pics, pc::M().bus);
    UnmaskAll();
    pc::SetIrqLine(pc::M().pics, 5, true);
    ASSERT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), 0x0D);
    outp(kPicMasterCommand, c.command);
    EXPECT_EQ(Read(kPicMasterCommand, kOcw3ReadIsr), c.isr);
    pc::SetIrqLine(pc::M().pics, 3, true);
    pc::SetIrqLine(pc::M().pics, 6, true);
    EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), c.vector);
    for (int irq : {3, 5, 6}) pc::SetIrqLine(pc::M().pics, irq, false);
  }
}

// A non-specific end of interrupt ends the highest in service as rotated.
TEST_F(PicTest, EndOfInterruptFollowsTheRotation) {
  UnmaskAll();
  outp(kPicMasterCommand, kOcw2SetPriority | 3);  // IRQ 4 first, IRQ 3 last
  pc::SetIrqLine(pc::M().pics, 3, true);
  EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), 0x0B);
  pc::SetIrqLine(pc::M().pics, 4, true);
  EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), 0x0C) << "IRQ 4 ranks above IRQ 3 now";
  pc::SetIrqLine(pc::M().pics, 0, true);
  EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), -1) << "IRQ 0 ranks below IRQ 4";
  outp(kPicMasterCommand, kOcw2NonSpecificEoi);
  EXPECT_EQ(Read(kPicMasterCommand, kOcw3ReadIsr), 0x08) << "IRQ 4 ended, IRQ 3 still in";
  EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), 0x08) << "IRQ 0 above IRQ 3";
}

// Special mask mode: a level in service that its handler masked holds back
// nothing, lower levels included; without it, every lower level waits.
TEST_F(PicTest, SpecialMaskModeLetsLowerLevelsIn) {
  for (const bool special : {false, true}) {
    SCOPED_TRACE(special);
    pc::InstallPics(pc::M().pics, pc::M().bus);
    UnmaskAll();
    pc::SetIrqLine(pc::M().pics, 3, true);
    ASSERT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), 0x0B);
    outp(kPicMasterData, 0x08);  // the handler masks its own level
    if (special) outp(kPicMasterCommand, kOcw3SetSpecialMask);
    pc::SetIrqLine(pc::M().pics, 5, true);
    EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), special ? 0x0D : -1);
    outp(kPicMasterCommand, kOcw3ResetSpecialMask);
    pc::SetIrqLine(pc::M().pics, 6, true);
    EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), -1) << "reset: IRQ 3 holds it back";
    for (int irq : {3, 5, 6}) pc::SetIrqLine(pc::M().pics, irq, false);
  }
}

// A poll: the next read of the command port is the poll word, and that read
// acknowledges; the slave is polled on its own.
TEST_F(PicTest, PollReadsTheHighestRequestAndTakesIt) {
  UnmaskAll();
  outp(kPicMasterCommand, kOcw3Poll);
  EXPECT_EQ(inp(kPicMasterCommand), 0) << "nothing requested";
  pc::SetIrqLine(pc::M().pics, 6, true);
  pc::SetIrqLine(pc::M().pics, 4, true);
  outp(kPicMasterCommand, kOcw3Poll);
  EXPECT_EQ(inp(kPicMasterCommand), kPollInterrupt | 4);
  EXPECT_EQ(Read(kPicMasterCommand, kOcw3ReadIsr), 0x10);
  EXPECT_EQ(inp(kPicMasterCommand), 0x10) << "one read only: then ISR as chosen";
  pc::SetIrqLine(pc::M().pics, 12, true);
  outp(kPicSlaveCommand, kOcw3Poll);
  EXPECT_EQ(inp(kPicSlaveCommand), kPollInterrupt | 4);
  EXPECT_EQ(Read(kPicSlaveCommand, kOcw3ReadIsr), 0x10);
}

// Automatic end of interrupt: nothing stays in service, and with rotation
// set the level taken goes last.
TEST_F(PicTest, AutomaticEndOfInterrupt) {
  outp(kPicMasterCommand, kIcw1 | kIcw1Ic4);
  outp(kPicMasterData, kPicMasterVectorBase);
  outp(kPicMasterData, kPicCascadeInput);
  outp(kPicMasterData, kIcw4Upm | kIcw4Aeoi);
  pc::SetIrqLine(pc::M().pics, 5, true);
  EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), 0x0D);
  EXPECT_EQ(Read(kPicMasterCommand, kOcw3ReadIsr), 0);
  pc::SetIrqLine(pc::M().pics, 6, true);
  EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), 0x0E) << "nothing holds it back";

  outp(kPicMasterCommand, kOcw2RotateInAeoiSet);
  for (int irq : {5, 6}) pc::SetIrqLine(pc::M().pics, irq, false);
  pc::SetIrqLine(pc::M().pics, 5, true);
  EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), 0x0D);
  pc::SetIrqLine(pc::M().pics, 3, true);
  pc::SetIrqLine(pc::M().pics, 6, true);
  EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), 0x0E) << "IRQ 5 went last, IRQ 6 is first";
}

}  // namespace
}  // namespace owls
