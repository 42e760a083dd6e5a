// The UART models at register level, against the 8250/16450/16550 data sheets.
#include "platform/pc/uart.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/interrupts.h"
#include "platform/io.h"
#include "platform/pc/machine.h"
#include "platform/pc/pic.h"
#include "tests/support/scripted_line.h"
#include "tests/support/test_machine.h"

namespace owls {
namespace {

using pc::UartModel;

constexpr uint16_t kBase = 0x3F8;
constexpr uint16_t kRbr = kBase, kThr = kBase, kIer = kBase + 1, kIir = kBase + 2;
constexpr uint16_t kFcr = kBase + 2, kLcr = kBase + 3, kMcr = kBase + 4, kLsr = kBase + 5;
constexpr uint16_t kMsr = kBase + 6, kScr = kBase + 7;

const char* Name(UartModel m) {
  switch (m) {
    case UartModel::k8250B:
      return "8250B";
    case UartModel::k16450:
      return "16450";
    case UartModel::k16550:
      return "16550";
    default:
      return "16550A";
  }
}

class UartTest : public ::testing::TestWithParam<UartModel> {
 protected:
  void SetUp() override { Install(GetParam()); }
  void TearDown() override { testing::FreshMachine(); }

  void Install(UartModel model) {
    testing::ResetTestMachine();
    pc::InstallPics(pc::M().pics, pc::M().bus);
    // Requests are looked at here, not delivered by the accesses' service points.
    DisableInterrupts();
    uart = pc::InstallUart(kBase, 4, model, &line);
  }
  void Pump() { pc::ServicePoint(); }
  bool IrqLatched() {
    outp(0x20, 0x0A);
    return (inp(0x20) & 0x10) != 0;
  }

  testing::ScriptedLine line;
  pc::Uart* uart = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Models, UartTest,
                         ::testing::Values(UartModel::k8250B, UartModel::k16450, UartModel::k16550,
                                           UartModel::k16550A),
                         [](const auto& info) { return std::string("U") + Name(info.param); });

TEST_P(UartTest, PowerOnAsTheBoardLeftIt) {
  EXPECT_EQ(inp(kIer), 0x00);
  EXPECT_EQ(inp(kIir), 0x01);
  EXPECT_EQ(inp(kLcr), 0x03);
  EXPECT_EQ(inp(kMcr), 0x03);
  EXPECT_EQ(inp(kLsr), 0x60);
  EXPECT_EQ(inp(kMsr) & 0xF0, 0xB0);  // the line: CTS, DSR, DCD
  EXPECT_EQ(line.format_changes(), 0);
}

TEST_P(UartTest, ScratchRegisterAndFifoBits) {
  const bool has_scratch = GetParam() != UartModel::k8250B;
  outp(kScr, 0xF0);
  EXPECT_EQ(inp(kScr), has_scratch ? 0xF0 : 0xFF);
  outp(kScr, 0x5A);
  EXPECT_EQ(inp(kScr), has_scratch ? 0x5A : 0xFF);

  outp(kFcr, 0xC1);
  uint8_t fifo_bits = GetParam() == UartModel::k16550A  ? 0xC0
                      : GetParam() == UartModel::k16550 ? 0x80
                                                        : 0x00;
  EXPECT_EQ(inp(kIir), fifo_bits | 0x01);
  outp(kFcr, 0x00);
  EXPECT_EQ(inp(kIir), 0x01);
}

// Every source at once, then each cleared the way the data sheet says, in
// priority order: line status, received data, transmitter empty, modem status.
TEST_P(UartTest, IirPriorityAndWhatClearsEachSource) {
  outp(kIer, 0x0F);  // also raises the transmitter-empty interrupt: THR is empty
  line.Type("x");
  line.SetModemLines(pc::kLineDsr | pc::kLineDcd);  // CTS drops
  Pump();
  uart->lsr |= 0x04;  // a parity error
  pc::UartUpdateIrq(*uart);

  EXPECT_EQ(inp(kIir), 0x06);
  EXPECT_EQ(inp(kIir), 0x06) << "reading IIR does not clear line status";
  EXPECT_EQ(inp(kLsr) & 0x1E, 0x04);
  EXPECT_EQ(inp(kLsr) & 0x1E, 0x00) << "reading LSR cleared the error";
  EXPECT_EQ(inp(kIir), 0x04);
  EXPECT_EQ(inp(kRbr), 'x');
  EXPECT_EQ(inp(kIir), 0x02);
  EXPECT_EQ(inp(kIir), 0x00) << "the read that reported it took the THRE interrupt";
  EXPECT_EQ(inp(kMsr), 0xA1) << "DSR, DCD and the CTS change";
  EXPECT_EQ(inp(kMsr), 0xA0) << "reading MSR cleared the change bit";
  EXPECT_EQ(inp(kIir), 0x01);
}

TEST_P(UartTest, IirReadClearsThreOnlyWhenItIsTheSourceReported) {
  outp(kIer, 0x03);
  line.Type("y");
  Pump();
  EXPECT_EQ(inp(kIir), 0x04);
  EXPECT_EQ(inp(kIir), 0x04);
  EXPECT_EQ(inp(kRbr), 'y');
  EXPECT_EQ(inp(kIir), 0x02) << "still pending behind received data";
  EXPECT_EQ(inp(kIir), 0x01);
}

TEST_P(UartTest, ThreRaisedOnEnableAndClearedByThrWrite) {
  outp(kIer, 0x02);
  EXPECT_EQ(inp(kIir), 0x02) << "enabled while THR is empty";
  EXPECT_EQ(inp(kIir), 0x01);
  outp(kIer, 0x02);
  EXPECT_EQ(inp(kIir), 0x01) << "rewriting the same value raises nothing";
  outp(kIer, 0x00);
  outp(kIer, 0x02);
  EXPECT_EQ(inp(kIir), 0x02) << "off and on again does";

  outp(kIer, 0x02);
  outp(kThr, 'a');  // goes to the line at once: empty again
  EXPECT_EQ(line.Sent(), "a");
  EXPECT_EQ(inp(kLsr) & 0x60, 0x60);
  EXPECT_EQ(inp(kIir), 0x02);
}

TEST_P(UartTest, RefusedBytesStayInTheTransmitter) {
  outp(kIer, 0x02);
  line.SetCapacity(0);
  outp(kThr, 'a');  // into the shift register, where the line refuses it
  EXPECT_EQ(inp(kLsr) & 0x60, 0x20);
  EXPECT_EQ(inp(kIir), 0x02) << "the holding register is free again";
  outp(kThr, 'b');
  EXPECT_EQ(inp(kLsr) & 0x60, 0x00);
  EXPECT_EQ(inp(kIir), 0x01) << "writing THR cleared it and it stays clear";
  Pump();
  Pump();
  EXPECT_EQ(inp(kIir), 0x01);
  EXPECT_EQ(line.Sent(), "");

  line.SetCapacity(-1);
  Pump();
  EXPECT_EQ(line.Sent(), "ab");
  EXPECT_EQ(inp(kLsr) & 0x60, 0x60);
  EXPECT_EQ(inp(kIir), 0x02);
}

TEST_P(UartTest, DivisorLatch) {
  outp(kIer, 0x05);
  outp(kLcr, 0x80 | 0x1A);
  outp(kBase, 0x30);
  outp(kBase + 1, 0x00);
  EXPECT_EQ(inp(kBase), 0x30);
  EXPECT_EQ(inp(kBase + 1), 0x00);
  EXPECT_EQ(line.format_changes(), 0) << "told once the latch is closed";
  outp(kLcr, 0x1A);
  EXPECT_EQ(inp(kIer), 0x05) << "the latch did not touch IER";
  EXPECT_EQ(line.divisor(), 48);
  EXPECT_EQ(line.lcr(), 0x1A);
  EXPECT_EQ(line.format_changes(), 1);
  outp(kLcr, 0x1A | 0x80);
  outp(kLcr, 0x1A);
  EXPECT_EQ(line.format_changes(), 1) << "nothing changed";
  outp(kThr, 'z');  // THR again, not DLL
  EXPECT_EQ(line.Sent(), "z");
}

TEST_P(UartTest, ControlLinesAndBreakGoToTheLine) {
  outp(kMcr, 0x09);
  EXPECT_EQ(line.control(), pc::kLineDtr);
  outp(kMcr, 0x0A);
  EXPECT_EQ(line.control(), pc::kLineRts);
  outp(kLcr, 0x43);
  EXPECT_TRUE(line.break_on());
  outp(kLcr, 0x03);
  EXPECT_FALSE(line.break_on());
  EXPECT_EQ(line.format_changes(), 0) << "break is not a change of format";
}

TEST_P(UartTest, Loopback) {
  outp(kMcr, 0x10);
  EXPECT_EQ(line.control(), 0) << "outputs inactive in loopback";
  inp(kMsr);
  const struct {
    uint8_t mcr, msr_lines;
  } wiring[] = {{0x11, 0x20}, {0x12, 0x10}, {0x14, 0x40}, {0x18, 0x80}, {0x1F, 0xF0}};
  for (const auto& w : wiring) {
    outp(kMcr, w.mcr);
    EXPECT_EQ(inp(kMsr) & 0xF0, w.msr_lines) << std::hex << int(w.mcr);
  }
  outp(kMcr, 0x1F);
  line.Type("q");
  outp(kIer, 0x01);
  outp(kThr, 'A');
  Pump();
  EXPECT_EQ(line.Sent(), "") << "nothing reaches the line";
  EXPECT_EQ(inp(kIir), 0x04);
  EXPECT_FALSE(IrqLatched()) << "no interrupt reaches the controller in loopback";
  EXPECT_EQ(inp(kRbr), 'A');
  EXPECT_EQ(line.Waiting(), 1u) << "the line is not read";

  outp(kThr, 'B');
  outp(kThr, 'C');  // RBR not read: overrun
  uint8_t lsr = inp(kLsr);
  EXPECT_EQ(lsr & 0x03, 0x03);
  EXPECT_EQ(inp(kLsr) & 0x02, 0x00) << "reading LSR cleared the overrun";
  EXPECT_EQ(inp(kRbr), 'C') << "the holding register was overwritten";

  outp(kMcr, 0x0B);
  Pump();
  EXPECT_EQ(line.control(), pc::kLineDtr | pc::kLineRts);
  EXPECT_EQ(inp(kRbr), 'q');
}

// A byte that came in, or an error, stands in IIR and on the line for the
// very next access, whichever register that is, with no look at the line
// between accesses (as in a run, where the host is visited far less often).
TEST_P(UartTest, WhatTheReceiverHoldsCountsAtTheNextAccess) {
  pc::SetHostVisitInterval(pc::M(), pc::kPointsPerHostVisit);
  outp(kMcr, 0x0B);
  line.Type("z");
  pc::WaitingPoint();  // taken with its interrupt disabled
  EXPECT_FALSE(IrqLatched());
  outp(kIer, 0x01);
  EXPECT_TRUE(IrqLatched()) << "enabling the source raises the line";
  EXPECT_EQ(inp(kIir), 0x04);
  EXPECT_EQ(inp(kRbr), 'z');
  EXPECT_FALSE(IrqLatched());

  outp(kMcr, 0x1F);
  outp(kIer, 0x05);
  outp(kThr, 'A');
  EXPECT_EQ(inp(kIir), 0x04) << "the looped byte, with no pump between";
  outp(kThr, 'B');
  EXPECT_EQ(inp(kIir), 0x06) << "the overrun it made";
  EXPECT_EQ(inp(kLsr) & 0x02, 0x02);
  EXPECT_EQ(inp(kIir), 0x04);
  EXPECT_EQ(inp(kRbr), 'B');
  EXPECT_EQ(inp(kIir), 0x01);
}

TEST_P(UartTest, Out2GatesTheInterrupt) {
  outp(kIer, 0x02);  // transmitter empty pending
  outp(kMcr, 0x03);
  EXPECT_FALSE(IrqLatched());
  outp(kMcr, 0x0B);
  EXPECT_TRUE(IrqLatched());
  outp(kMcr, 0x03);
  EXPECT_FALSE(IrqLatched()) << "the request falls with the line";
}

TEST_P(UartTest, ModemStatusChanges) {
  outp(kIer, 0x08);
  const struct {
    uint8_t lines, msr;
  } steps[] = {
      {pc::kLineCts | pc::kLineDsr, 0x38},                // DCD dropped
      {pc::kLineCts | pc::kLineDsr | pc::kLineRi, 0x70},  // RI rising: no change bit
      {pc::kLineCts | pc::kLineDsr, 0x34},                // RI trailing edge
      {pc::kLineCts | pc::kLineDsr | pc::kLineDcd, 0xB8},
      {pc::kLineDsr | pc::kLineDcd, 0xA1},
      {pc::kLineCts | pc::kLineDcd, 0x93},
  };
  for (const auto& s : steps) {
    line.SetModemLines(s.lines);
    Pump();
    bool change = (s.msr & 0x0F) != 0;
    EXPECT_EQ(inp(kIir), change ? 0x00 : 0x01) << std::hex << int(s.msr);
    EXPECT_EQ(inp(kMsr), s.msr);
    EXPECT_EQ(inp(kIir), 0x01);
  }
}

TEST_P(UartTest, ReceiverTakesFromTheLineOnlyWithRoom) {
  line.Type("abc");
  Pump();
  Pump();
  EXPECT_EQ(line.Waiting(), 2u);
  EXPECT_EQ(inp(kLsr) & 0x03, 0x01) << "no overrun";
  EXPECT_EQ(inp(kRbr), 'a');
  EXPECT_EQ(inp(kLsr) & 0x01, 0x01) << "the next one came in at the read's service point";
  EXPECT_EQ(inp(kRbr), 'b');
  EXPECT_EQ(inp(kRbr), 'c');
  EXPECT_EQ(inp(kLsr) & 0x01, 0x00);
}

class Uart16550ATest : public UartTest {};
INSTANTIATE_TEST_SUITE_P(Fifo, Uart16550ATest, ::testing::Values(UartModel::k16550A),
                         [](const auto&) { return std::string("U16550A"); });

TEST_P(Uart16550ATest, TriggerLevelsAndCharacterTimeOut) {
  const struct {
    uint8_t fcr;
    int bytes;
    uint8_t iir;
  } cases[] = {
      {0x01, 1, 0xC4}, {0x41, 3, 0xCC},  {0x41, 4, 0xC4},  {0x81, 7, 0xCC},
      {0x81, 8, 0xC4}, {0xC1, 13, 0xCC}, {0xC1, 14, 0xC4}, {0xC1, 16, 0xC4},
  };
  for (const auto& c : cases) {
    Install(UartModel::k16550A);
    outp(kFcr, c.fcr);
    outp(kIer, 0x01);
    line.Type(std::string(c.bytes, 'm'));
    Pump();
    EXPECT_EQ(inp(kIir), c.iir) << std::hex << int(c.fcr) << " " << std::dec << c.bytes;
  }
}

TEST_P(Uart16550ATest, FifoHoldsSixteenAndTimeOutClearsOnRead) {
  outp(kFcr, 0xC1);
  outp(kIer, 0x01);
  line.Type("0123456789abcdefXYZ");
  Pump();
  EXPECT_EQ(line.Waiting(), 3u);
  EXPECT_EQ(inp(kIir), 0xC4);
  std::string got;
  for (int i = 0; i < 3; ++i) got += char(inp(kRbr));
  // The service points of the second and third read refilled the FIFO.
  EXPECT_EQ(line.Waiting(), 1u);
  while (inp(kLsr) & 0x01) got += char(inp(kRbr));
  EXPECT_EQ(got, "0123456789abcdefXYZ");

  line.Type("12");
  Pump();
  EXPECT_EQ(inp(kIir), 0xCC) << "two bytes below the trigger and the line dry";
  EXPECT_EQ(inp(kRbr), '1');
  EXPECT_EQ(inp(kIir), 0xCC) << "the read's own service point found the line still dry";
  EXPECT_EQ(inp(kRbr), '2');
  EXPECT_EQ(inp(kIir), 0xC1);
}

TEST_P(Uart16550ATest, TransmitFifoKeepsRefusedBytes) {
  outp(kFcr, 0x01);
  line.SetCapacity(0);
  for (char c : std::string("0123456789abcdefg")) outp(kThr, c);  // 1 + 16
  EXPECT_EQ(inp(kLsr) & 0x60, 0x00);
  line.SetCapacity(-1);
  Pump();
  EXPECT_EQ(line.Sent(), "0123456789abcdefg");
  outp(kFcr, 0x00);  // leaving FIFO mode resets both FIFOs
  EXPECT_EQ(inp(kLsr) & 0x60, 0x60);
}

// The controllers latch edges: a service routine that handles one source and
// returns leaves the others pending with the line high, and hears no more.
class EdgeTest : public UartTest {
 protected:
  static inline int calls = 0;
  static inline bool loop = false;
  static void Handler() {
    ++calls;
    for (;;) {
      uint8_t iir = inp(kIir);
      if (iir & 0x01) break;
      if ((iir & 0x06) == 0x04) inp(kRbr);
      if ((iir & 0x06) == 0x00) inp(kMsr);
      if (!loop) break;
    }
    outp(0x20, 0x20);
  }
  void Run(bool looping) {
    calls = 0;
    loop = looping;
    SetIntVec(0x0C, Handler);
    outp(0x21, inp(0x21) & ~0x10);
    outp(kIer, 0x09);
    outp(kMcr, 0x0B);
    line.Type("k");
    line.SetModemLines(pc::kLineCts | pc::kLineDsr);  // DCD drops as the byte arrives
    EnableInterrupts();  // a service point: both sources appear, one edge
    for (int i = 0; i < 5; ++i) pc::ServicePoint();
    DisableInterrupts();
  }
};
INSTANTIATE_TEST_SUITE_P(Pic, EdgeTest, ::testing::Values(UartModel::k16450),
                         [](const auto&) { return std::string("U16450"); });

TEST_P(EdgeTest, ServiceRoutineThatDoesNotLoopLosesInterrupts) {
  Run(false);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(inp(kIir), 0x00) << "the modem status change is still pending";
  EXPECT_TRUE(uart->irq_out);
}

TEST_P(EdgeTest, ServiceRoutineThatLoopsHearsEverything) {
  Run(true);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(inp(kIir), 0x01);
  EXPECT_FALSE(uart->irq_out);
}

}  // namespace
}  // namespace owls
