// The backplane: the I/O bus, the interrupt flag and vectors, and delivery
// of interrupts at service points only.
#include "platform/pc/machine.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/heap.h"
#include "platform/interrupts.h"
#include "platform/io.h"
#include "platform/pc/bus.h"
#include "platform/pc/heap_arena.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/system_config.h"
#include "platform/pc/uart.h"
#include "platform/pc/video_bios.h"
#include "platform/pic_registers.h"
#include "platform/uart_registers.h"
#include "tests/support/scripted_line.h"
#include "tests/support/test_machine.h"

namespace owls {
namespace {

struct Recorder {
  std::vector<std::pair<uint16_t, uint8_t>> writes;
};
uint8_t ReadLowByte(void*, uint16_t port) { return port & 0xFF; }
void RecordWrite(void* context, uint16_t port, uint8_t value) {
  static_cast<Recorder*>(context)->writes.emplace_back(port, value);
}

TEST(Bus, UnmappedPortsReadFFh) {
  testing::ResetTestMachine();
  Recorder rec;
  EXPECT_EQ(inp(0x3F8), 0xFF);
  pc::MapIo(pc::M().bus, 0x3F8, 8, pc::IoDevice{&rec, ReadLowByte, RecordWrite});
  EXPECT_EQ(inp(0x3F8), 0xF8);
  EXPECT_EQ(inp(0x3FF), 0xFF);  // the device answers its port's low byte
  EXPECT_EQ(inp(0x400), 0xFF);
  outp(0x3FB, 0x80);
  pc::UnmapIo(pc::M().bus, 0x3FA, 2);
  EXPECT_EQ(inp(0x3FA), 0xFF);
  EXPECT_EQ(inp(0x3FB), 0xFF);
  EXPECT_EQ(inp(0x3FC), 0xFC);
  EXPECT_EQ(inp(0x3F9), 0xF9);
  outp(0x3FA, 1);  // no one there: nothing happens
  EXPECT_EQ(rec.writes, (std::vector<std::pair<uint16_t, uint8_t>>{{0x3FB, 0x80}}));
  testing::ResetTestMachine();
  EXPECT_EQ(inp(0x3F8), 0xFF);
}

// A controller with one request line, and a handler that notes how it ran.
struct Fake {
  int pending = -1;
  int runs = 0;
  int depth = 0, max_depth = 0;
  bool enabled_inside = true;
  std::function<void()> inside;
};
Fake fake;
int Acknowledge(void*) {
  int v = fake.pending;
  fake.pending = -1;
  return v;
}
void Handler() {
  ++fake.runs;
  fake.max_depth = std::max(fake.max_depth, ++fake.depth);
  bool was = DisableInterrupts();
  fake.enabled_inside = was;
  RestoreInterrupts(was);
  if (fake.inside) fake.inside();
  --fake.depth;
}

class InterruptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetTestMachine();
    fake = Fake();
    pc::SetInterruptAcknowledge(pc::M().cpu, Acknowledge, nullptr);
    SetIntVec(0x0C, Handler);
  }
};

TEST_F(InterruptTest, DisableReturnsThePreviousStateAndRestoreNests) {
  bool outer = DisableInterrupts();
  bool inner = DisableInterrupts();
  EXPECT_TRUE(outer);
  EXPECT_FALSE(inner);
  fake.pending = 0x0C;
  RestoreInterrupts(inner);
  EXPECT_EQ(fake.runs, 0);
  RestoreInterrupts(outer);
  EXPECT_EQ(fake.runs, 1);
  EXPECT_FALSE(fake.enabled_inside);  // handlers run with interrupts off
  EXPECT_TRUE(DisableInterrupts());   // and they are on again after it
}

TEST_F(InterruptTest, DeliveredAtServicePointsOnly) {
  const std::pair<const char*, std::function<void()>> points[] = {
      {"inp", [] { inp(0x80); }},
      {"outp", [] { outp(0x80, 0); }},
      {"restore", [] { RestoreInterrupts(DisableInterrupts()); }},
      {"enable", [] { EnableInterrupts(); }},
      {"tick count", [] { BiosTickCount(); }},
      {"key test", [] { KeyPressed(); }},
  };
  for (const auto& [name, point] : points) {
    SCOPED_TRACE(name);
    fake.runs = 0;
    fake.pending = 0x0C;
    MemWord(0x40, 0x6C);  // nothing else delivers
    WriteChar('x');
    EXPECT_EQ(fake.runs, 0);
    point();
    EXPECT_EQ(fake.runs, 1);
    // Disabled: the request waits.
    fake.pending = 0x0C;
    DisableInterrupts();
    inp(0x80);
    BiosTickCount();
    EXPECT_EQ(fake.runs, 1);
    EnableInterrupts();
    EXPECT_EQ(fake.runs, 2);
  }
}

TEST_F(InterruptTest, AHandlersOwnPortAccessesDoNotNest) {
  fake.inside = [] {
    if (fake.runs < 3) fake.pending = 0x0C;  // a new request while in service
    inp(kPicMasterData);
    outp(kPicMasterCommand, kOcw2NonSpecificEoi);
  };
  fake.pending = 0x0C;
  inp(0x80);
  EXPECT_EQ(fake.runs, 3);  // one after another, in the same service point
  EXPECT_EQ(fake.max_depth, 1);
}

struct PumpLog {
  int runs = 0;
};
void RaiseRequest(void* context) {
  ++static_cast<PumpLog*>(context)->runs;
  fake.pending = 0x0C;
}

TEST_F(InterruptTest, PumpsRunFirstAtEveryServicePoint) {
  PumpLog log;
  pc::AddPump(pc::M(), RaiseRequest, &log);
  inp(0x80);
  EXPECT_EQ(log.runs, 1);
  EXPECT_EQ(fake.runs, 1);  // what the pump raised is delivered at once
  DisableInterrupts();
  inp(0x80);
  EXPECT_EQ(log.runs, 2);  // pumps run with interrupts off too
  EXPECT_EQ(fake.runs, 1);
  pc::RemovePump(pc::M(), RaiseRequest, &log);
  EnableInterrupts();
  EXPECT_EQ(fake.runs, 2);
  inp(0x80);
  EXPECT_EQ(log.runs, 2);
  EXPECT_EQ(fake.runs, 2);
}

TEST_F(InterruptTest, PowerOnVisitsTheHostEveryIntervalAndAtEveryWait) {
  pc::SetHostVisitInterval(pc::M(), pc::kPointsPerHostVisit);
  PumpLog log;
  pc::AddPump(pc::M(), RaiseRequest, &log);
  for (int i = 1; i < pc::kPointsPerHostVisit; ++i) inp(0x80);
  EXPECT_EQ(log.runs, 0);
  inp(0x80);
  EXPECT_EQ(log.runs, 1);
  EXPECT_EQ(fake.runs, 1);
  BiosTickCount();  // a wait for the host visits it at once
  EXPECT_EQ(log.runs, 2);
  KeyPressed();
  EXPECT_EQ(log.runs, 3);
  EXPECT_EQ(fake.runs, 3);
  pc::RemovePump(pc::M(), RaiseRequest, &log);
}

TEST_F(InterruptTest, UnclaimedHardwareInterruptsEndAtTheControllers) {
  Recorder master, slave;
  pc::MapIo(pc::M().bus, kPicMasterCommand, 2, pc::IoDevice{&master, ReadLowByte, RecordWrite});
  pc::MapIo(pc::M().bus, kPicSlaveCommand, 2, pc::IoDevice{&slave, ReadLowByte, RecordWrite});
  for (int i = 0; i < 8; ++i) {
    EXPECT_NE(GetIntVec(kPicMasterVectorBase + i), nullptr);
    EXPECT_NE(GetIntVec(kPicSlaveVectorBase + i), nullptr);
  }
  fake.pending = kPicMasterVectorBase + 3;  // never hooked
  inp(0x80);
  fake.pending = kPicSlaveVectorBase + 4;  // IRQ 12
  inp(0x80);
  using Writes = std::vector<std::pair<uint16_t, uint8_t>>;
  const std::pair<uint16_t, uint8_t> master_eoi{kPicMasterCommand, kOcw2NonSpecificEoi},
      slave_eoi{kPicSlaveCommand, kOcw2NonSpecificEoi};
  EXPECT_EQ(master.writes, (Writes{master_eoi, master_eoi}));
  EXPECT_EQ(slave.writes, (Writes{slave_eoi}));
  // A vector that is set keeps what it was set to.
  SetIntVec(0x0B, Handler);
  EXPECT_EQ(GetIntVec(0x0B), Handler);
}

// Two machines side by side: each has its own bus, controllers and UARTs, and
// a UART raises its interrupt on the machine it was wired into, whichever
// one the face reaches at the time.
TEST(Machine, TwoMachinesKeepTheirDevicesApart) {
  testing::ResetTestMachine();
  pc::Machine& a = pc::M();
  pc::Machine b;
  testing::ScriptedLine line_a, line_b;
  pc::Uart* uart_a = pc::InstallUart(a, 0x3F8, 4, pc::UartModel::k16550A, &line_a);
  pc::UseMachine(b);
  pc::Uart* uart_b = pc::InstallUart(b, 0x3F8, 4, pc::UartModel::k16550A, &line_b);
  outp(0x3F8 + uart_reg::kScr, 0x5A);  // b's scratch register
  // a's OUT2 on, its transmitter-empty interrupt enabled
  pc::UartWrite(*uart_a, uart_reg::kMcr, uart_reg::kMcrOut2);
  pc::UartWrite(*uart_a, uart_reg::kIer, uart_reg::kIerTransmitterEmpty);
  EXPECT_TRUE(uart_a->irq_out);
  EXPECT_EQ(a.pics.pic[0].irr & 0x10, 0x10);
  EXPECT_EQ(b.pics.pic[0].irr & 0x10, 0);
  EXPECT_FALSE(uart_b->irq_out);
  EXPECT_EQ(uart_b->scr, 0x5A);
  pc::UseMachine(a);
  EXPECT_EQ(inp(0x3F8 + uart_reg::kScr), 0x00);  // a's own, untouched
  testing::FreshMachine();                       // a's UART goes before its line
}

// A machine as made is the whole of power-on, and making one leaves the
// current machine as it was: every part the program changes below is back
// on the fresh one, and untouched on the old.
TEST(Machine, AsMadeItIsAtPowerOnAndTheCurrentOneIsLeftAlone) {
  testing::ResetTestMachine();
  pc::Machine& used = pc::M();
  pc::ConfigureVideo(pc::M(), pc::Video::kMono, 43);
  Window(10, 5, 30, 9);
  TextColor(14);
  Write("used");
  pc::SetMachineModel(pc::M(), pc::kModelXt, 0, false);
  testing::PushKeys("ab");
  ASSERT_NE(GetMem(4096), nullptr);
  pc::M().heap.allocations_left = 0;
  const uint32_t free_before = MemAvail();

  pc::Machine fresh;
  EXPECT_EQ(pc::M().video.rows, 43);  // still the used one
  EXPECT_EQ(WhereX(), 5);
  EXPECT_EQ(MemAvail(), free_before);
  EXPECT_EQ(pc::M().memory.bytes[pc::Linear(0x40, 0x50)], 0x0D);  // its cursor's column

  pc::UseMachine(fresh);
  EXPECT_EQ(pc::M().video.adapter, pc::Video::kVga);
  EXPECT_EQ(pc::M().video.rows, 25);
  EXPECT_EQ(pc::ScreenSegment(pc::M()), 0xB800);
  EXPECT_EQ(testing::ScreenRow(1), std::string(80, ' '));
  EXPECT_EQ(testing::CellAttr(25, 80), 0x07);
  EXPECT_EQ(MemByte(0x40, 0x49), 3);   // the mode
  EXPECT_EQ(MemByte(0x40, 0x84), 24);  // rows less one
  EXPECT_EQ(inp(0x3DA) & 0xF6, 0);     // a colour adapter's status register
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 1);
  EXPECT_EQ(TextAttr(), 0x07);
  GotoXY(80, 25);  // the window is the whole screen
  EXPECT_EQ(WhereX(), 80);
  EXPECT_EQ(WhereY(), 25);
  Registers regs;
  regs.ax = 0xC000;
  Intr(0x15, regs);
  EXPECT_EQ(regs.flags & kCarryFlag, 0);
  EXPECT_EQ(MemByte(0xF000, 0xFFFE), pc::kModelAt);
  EXPECT_EQ(MemByte(regs.es, regs.bx + 3), 0x01);  // submodel
  EXPECT_FALSE(pc::KeyInBuffer(pc::M()));
  EXPECT_EQ(pc::KeysWaitingOutsideBuffer(pc::M()), 0);
  EXPECT_EQ(MemWord(0x40, 0x80), 0x1E);  // the buffer's start and end
  EXPECT_EQ(MemWord(0x40, 0x82), 0x3E);
  EXPECT_EQ(MemAvail(), pc::kArenaEnd - pc::kArenaStart);
  EXPECT_NE(GetMem(16), nullptr);  // no failure armed
  EXPECT_TRUE(pc::M().clock.test);
  EXPECT_EQ(BiosTickCount(), 0u);
  pc::UseMachine(used);
}

}  // namespace
}  // namespace owls
