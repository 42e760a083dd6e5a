// The 8259A pair at register level: initialisation, masks, priority, end of
// interrupt, the cascade and edge triggering.
#include "platform/pc/pic.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/interrupts.h"
#include "platform/io.h"
#include "platform/pc/machine.h"
#include "tests/support/test_machine.h"

namespace owls {
namespace {

constexpr uint8_t kReadIrr = 0x0A, kReadIsr = 0x0B, kEoi = 0x20;

class PicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetTestMachine();
    pc::InstallPics(pc::M().pics, pc::M().bus);
    DisableInterrupts();  // acknowledged here, not by the port accesses' service points
  }
  // Lines and masks as a test wants them, every request unmasked.
  void UnmaskAll() {
    outp(0x21, 0x00);
    outp(0xA1, 0x00);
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
  EXPECT_EQ(inp(0x21), 0xB8);  // timer, keyboard, cascade and floppy open
  EXPECT_EQ(inp(0xA1), 0x8E);
  EXPECT_EQ(Read(0x20, kReadIrr), 0);
  EXPECT_EQ(Read(0x20, kReadIsr), 0);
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
      const pc::IrqLine line{&pc::M().pics, static_cast<uint8_t>(c.irq)};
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
      if (c.vector >= 0x70) outp(0xA0, kEoi);
      outp(0x20, kEoi);
      EXPECT_EQ(Read(0x20, kReadIsr), 0);
      EXPECT_EQ(Read(0xA0, kReadIsr), 0);
    }
  }
  // A line beyond the controllers' reaches nothing.
  const pc::IrqLine beyond{&pc::M().pics, 16};
  beyond.Hold(true);
  EXPECT_EQ(Read(0x20, kReadIrr), 0);
  EXPECT_EQ(Read(0xA0, kReadIrr), 0);
  beyond.Hold(false);
}

TEST_F(PicTest, MaskHoldsARequestUntilUnmasked) {
  pc::SetIrqLine(pc::M().pics, 4, true);  // masked as DOS leaves it
  EXPECT_EQ(Read(0x20, kReadIrr), 0x10);
  EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), -1);
  outp(0x21, 0xA8);
  EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), 0x0C);
  EXPECT_EQ(Read(0x20, kReadIrr), 0x00);
  EXPECT_EQ(Read(0x20, kReadIsr), 0x10);
}

TEST_F(PicTest, EdgeTriggered) {
  UnmaskAll();
  pc::SetIrqLine(pc::M().pics, 3, true);
  EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), 0x0B);
  outp(0x20, kEoi);
  // Still high: no second interrupt.
  pc::SetIrqLine(pc::M().pics, 3, true);
  EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), -1);
  // A new rising edge.
  pc::SetIrqLine(pc::M().pics, 3, false);
  pc::SetIrqLine(pc::M().pics, 3, true);
  EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), 0x0B);
  outp(0x20, kEoi);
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
  const pc::IrqLine first{&pc::M().pics, 4}, second{&pc::M().pics, 4};
  first.Hold(true);
  second.Hold(true);
  EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), 0x0C);
  outp(0x20, kEoi);
  EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), -1) << "no second edge";
  first.Hold(false);
  second.Hold(false);

  first.Hold(true);
  second.Hold(true);
  first.Hold(false);
  EXPECT_EQ(Read(0x20, kReadIrr) & 0x10, 0x10) << "the other still holds it";
  second.Hold(false);
  EXPECT_EQ(Read(0x20, kReadIrr) & 0x10, 0x00) << "both let go";
  first.Hold(true);
  EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), 0x0C) << "a new edge";
  outp(0x20, kEoi);
  first.Hold(false);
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
  EXPECT_EQ(Read(0x20, kReadIsr), 0x28);
  outp(0x20, kEoi);
  EXPECT_EQ(Read(0x20, kReadIsr), 0x20);
  outp(0x20, 0x65);  // specific end of interrupt for IRQ 5
  EXPECT_EQ(Read(0x20, kReadIsr), 0x00);
}

// Through the CPU: a lower request waits while one is in service and is
// taken at the point of the end of interrupt, not before and not twice.
TEST_F(PicTest, HeldBackRequestIsTakenAtTheEndOfInterrupt) {
  static std::vector<int> taken;
  taken.clear();
  SetIntVec(0x0C, [] { taken.push_back(4); });  // no end of interrupt: IRQ 4 stays in service
  SetIntVec(0x0D, [] {
    taken.push_back(5);
    outp(0x20, kEoi);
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
  outp(0x20, kEoi);
  EXPECT_EQ(taken, (std::vector<int>{4, 5}));
  inp(0x80);
  EXPECT_EQ(taken, (std::vector<int>{4, 5}));
  EXPECT_EQ(Read(0x20, kReadIsr), 0);
}

// What the CPU is told after each command to the master with IRQ 3
// requested: only an initialisation withdraws the request.
TEST_F(PicTest, RequestToTheCpuAfterAMasterCommand) {
  struct Case {
    uint8_t command;
    bool request;
  } const cases[] = {
      {kEoi, true}, {0x63, true}, {kReadIsr, true}, {kReadIrr, true}, {0x11, false}, {0x13, false},
  };
  for (const Case& c : cases) {
    pc::InstallPics(pc::M().pics, pc::M().bus);
    UnmaskAll();
    pc::SetIrqLine(pc::M().pics, 3, true);
    outp(0x20, c.command);
    EXPECT_EQ(pc::M().pics.request, c.request) << "command " << int{c.command};
    EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), c.request ? 0x0B : -1)
        << "command " << int{c.command};
  }
}

TEST_F(PicTest, CascadeNeedsBothControllers) {
  outp(0x21, 0xFC);  // the cascade masked on the master
  outp(0xA1, 0x00);
  pc::SetIrqLine(pc::M().pics, 11, true);
  EXPECT_EQ(Read(0xA0, kReadIrr), 0x08);
  EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), -1);
  outp(0x21, 0xF8);
  EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), 0x73);
  EXPECT_EQ(Read(0x20, kReadIsr), 0x04);
  EXPECT_EQ(Read(0xA0, kReadIsr), 0x08);
  // Another slave request waits for the slave's and the master's EOI.
  pc::SetIrqLine(pc::M().pics, 12, true);
  EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), -1);
  outp(0xA0, kEoi);
  EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), -1);
  outp(0x20, kEoi);
  EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), 0x74);
}

TEST_F(PicTest, DeviceOnIrq2ArrivesAtIrq9) {
  UnmaskAll();
  pc::SetIrqLine(pc::M().pics, 2, true);
  EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), 0x71);
}

TEST_F(PicTest, Reinitialised) {
  pc::SetIrqLine(pc::M().pics, 3, true);
  outp(0x20, 0x11);  // ICW1: edge, cascade, ICW4 follows
  EXPECT_EQ(inp(0x21), 0x00) << "ICW1 clears the mask";
  EXPECT_EQ(Read(0x20, kReadIrr), 0x00) << "and the requests";
  outp(0x21, 0x50);  // ICW2: vectors 50h..57h
  outp(0x21, 0x04);  // ICW3: slave on IRQ 2
  outp(0x21, 0x01);  // ICW4: 8086 mode
  outp(0x21, 0xF7);  // OCW1
  EXPECT_EQ(inp(0x21), 0xF7);
  EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), -1)
      << "a line high through the reset needs a new edge";
  pc::SetIrqLine(pc::M().pics, 3, false);
  pc::SetIrqLine(pc::M().pics, 3, true);
  EXPECT_EQ(pc::AcknowledgeInterrupt(pc::M().pics), 0x53);
}

}  // namespace
}  // namespace owls
