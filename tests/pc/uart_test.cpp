// The UART models at register level, against the 8250/16450/16550 data sheets.
#include "platform/pc/uart.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/interrupts.h"
#include "platform/io.h"
#include "platform/pc/machine.h"
#include "platform/pc/pic.h"
#include "platform/uart_registers.h"
#include "tests/support/scripted_line.h"
#include "tests/support/test_machine.h"

namespace owls {
namespace {

using pc::UartModel;
using namespace uart_reg;

// The registers' ports on the chip under test, named as the registers are.
constexpr uint16_t kBase = 0x3F8;
// These constants hide the register offsets of the same names that the using directive brings in,
// so a bare kRbr below is a port number and needs no base added. Several names share a port: RBR,
// THR and DLL are all at the base, told apart by the direction of the access and by DLAB in LCR.
constexpr uint16_t kRbr = kBase + uart_reg::kRbr, kThr = kBase + uart_reg::kThr;
constexpr uint16_t kDll = kBase + uart_reg::kDll, kDlm = kBase + uart_reg::kDlm;
constexpr uint16_t kIer = kBase + uart_reg::kIer, kIir = kBase + uart_reg::kIir;
constexpr uint16_t kFcr = kBase + uart_reg::kFcr, kLcr = kBase + uart_reg::kLcr;
constexpr uint16_t kMcr = kBase + uart_reg::kMcr, kLsr = kBase + uart_reg::kLsr;
constexpr uint16_t kMsr = kBase + uart_reg::kMsr, kScr = kBase + uart_reg::kScr;

constexpr uint8_t kIerAll =
    kIerReceivedData | kIerTransmitterEmpty | kIerLineStatus | kIerModemStatus;
// Leaves data ready out, so a byte waiting in the receiver does not upset a comparison of the
// error bits.
constexpr uint8_t kLsrErrorsAndBreak = kLsrOverrun | kLsrParityError | kLsrFramingError | kLsrBreak;
// THRE says the holding register is free, TEMT that the shift register is empty as well. THRE
// without TEMT therefore means one byte is stuck on its way out.
constexpr uint8_t kLsrIdle = kLsrThre | kLsrTemt;
// Without OUT2, the chip's interrupt output does not reach the controller.
constexpr uint8_t kMcrDtrRts = kMcrDtr | kMcrRts;
constexpr uint8_t kMcrOnLine = kMcrOut2 | kMcrDtr | kMcrRts;  // as a driver leaves it
constexpr uint8_t kLcr7E1 = kLcr7Bits | kLcrParityEnable | kLcrEvenParity;
constexpr uint8_t kNoRegister = 0xFF;  // what a port with nothing behind it reads

// The names become test name suffixes, which have to differ within a suite. A model added to the
// enum but not here would fall to the default and clash with U16550A.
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

  // Starts over with a new machine and chip, so a test may call it again between cases. The line
  // is not reset: bytes it still holds would go to the next chip.
  void Install(UartModel model) {
    testing::ResetTestMachine();
    pc::InstallPics(pc::M().pics, pc::M().bus);
    // Requests are looked at here, not delivered by the accesses' service points.
    DisableInterrupts();
    // The 4 is the IRQ number, which IrqLatched looks for as bit 4, 0x10. The chip gets the
    // address of the fixture's line; TearDown still runs before that member is destroyed.
    uart = pc::InstallUart(pc::M(), kBase, 4, model, &line);
  }
  void Pump() { pc::ServicePoint(); }
  // Writing 0x0A to the master controller's command port selects the request register for the next
  // read, so this sees a request that is latched but not delivered.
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
  EXPECT_EQ(inp(kIir), kIirNoInterrupt);
  EXPECT_EQ(inp(kLcr), kLcr8Bits);
  EXPECT_EQ(inp(kMcr), kMcrDtrRts);
  EXPECT_EQ(inp(kLsr), kLsrIdle);
  EXPECT_EQ(inp(kMsr) & kMsrLines, kMsrCts | kMsrDsr | kMsrDcd);  // the line's
  EXPECT_EQ(line.format_changes(), 0);
}

TEST_P(UartTest, ScratchRegisterAndFifoBits) {
  // Two different values are written, so a register stuck at one of them would not pass.
  const bool has_scratch = GetParam() != UartModel::k8250B;
  outp(kScr, 0xF0);
  EXPECT_EQ(inp(kScr), has_scratch ? 0xF0 : kNoRegister);
  outp(kScr, 0x5A);
  EXPECT_EQ(inp(kScr), has_scratch ? 0x5A : kNoRegister);

  // FCR can only be written and shares its port with IIR, so its effect is read back in the top
  // bits of IIR. The 8250B and 16450 show nothing there.
  outp(kFcr, kFcrTrigger14 | kFcrEnable);
  uint8_t fifo_bits = GetParam() == UartModel::k16550A  ? kIirFifosEnabled
                      : GetParam() == UartModel::k16550 ? kIirFifoUnusable
                                                        : 0x00;
  EXPECT_EQ(inp(kIir), fifo_bits | kIirNoInterrupt);
  outp(kFcr, kFcrOff);
  EXPECT_EQ(inp(kIir), kIirNoInterrupt);
}

// Every source at once, then each cleared the way the data sheet says, in
// priority order: line status, received data, transmitter empty, modem status.
TEST_P(UartTest, IirPriorityAndWhatClearsEachSource) {
  outp(kIer, kIerAll);  // also raises the transmitter-empty interrupt: THR is empty
  // Typing and moving the modem lines change the far side alone; the chip takes the byte and
  // notices CTS at the pump.
  line.Type("x");
  line.SetModemLines(pc::kLineDsr | pc::kLineDcd);  // CTS drops
  Pump();
  // The error is put straight into the register, not through a port, so UpdateIrq has to follow
  // for the interrupt output to take it in.
  uart->lsr |= kLsrParityError;
  pc::UpdateIrq(*uart);

  // IIR names one source at a time, the highest pending. Each step below clears that one, and the
  // next in rank then shows, which proves it was pending all along.
  EXPECT_EQ(inp(kIir), kIirLineStatus);
  EXPECT_EQ(inp(kIir), kIirLineStatus) << "reading IIR does not clear line status";
  EXPECT_EQ(inp(kLsr) & kLsrErrorsAndBreak, kLsrParityError);
  EXPECT_EQ(inp(kLsr) & kLsrErrorsAndBreak, 0x00) << "reading LSR cleared the error";
  EXPECT_EQ(inp(kIir), kIirReceivedData);
  EXPECT_EQ(inp(kRbr), 'x');
  EXPECT_EQ(inp(kIir), kIirTransmitterEmpty);
  EXPECT_EQ(inp(kIir), kIirModemStatus) << "the read that reported it took the THRE interrupt";
  EXPECT_EQ(inp(kMsr), kMsrDcd | kMsrDsr | kMsrDeltaCts) << "DSR, DCD and the CTS change";
  EXPECT_EQ(inp(kMsr), kMsrDcd | kMsrDsr) << "reading MSR cleared the change bit";
  EXPECT_EQ(inp(kIir), kIirNoInterrupt);
}

// Enabling the source with THR empty makes the THRE interrupt pending first; the byte then hides
// it. The two IIR reads that report received data must not use it up.
TEST_P(UartTest, IirReadClearsThreOnlyWhenItIsTheSourceReported) {
  outp(kIer, kIerReceivedData | kIerTransmitterEmpty);
  line.Type("y");
  Pump();
  EXPECT_EQ(inp(kIir), kIirReceivedData);
  EXPECT_EQ(inp(kIir), kIirReceivedData);
  EXPECT_EQ(inp(kRbr), 'y');
  EXPECT_EQ(inp(kIir), kIirTransmitterEmpty) << "still pending behind received data";
  EXPECT_EQ(inp(kIir), kIirNoInterrupt);
}

TEST_P(UartTest, ThreRaisedOnEnableAndClearedByThrWrite) {
  outp(kIer, kIerTransmitterEmpty);
  EXPECT_EQ(inp(kIir), kIirTransmitterEmpty) << "enabled while THR is empty";
  EXPECT_EQ(inp(kIir), kIirNoInterrupt);
  outp(kIer, kIerTransmitterEmpty);
  EXPECT_EQ(inp(kIir), kIirNoInterrupt) << "rewriting the same value raises nothing";
  outp(kIer, 0x00);
  outp(kIer, kIerTransmitterEmpty);
  EXPECT_EQ(inp(kIir), kIirTransmitterEmpty) << "off and on again does";

  // The same value again raises nothing, and the last IIR read took the earlier interrupt, so the
  // one reported below can come only from the byte sent next.
  outp(kIer, kIerTransmitterEmpty);
  outp(kThr, 'a');  // goes to the line at once: empty again
  EXPECT_EQ(line.Sent(), "a");
  EXPECT_EQ(inp(kLsr) & kLsrIdle, kLsrIdle);
  EXPECT_EQ(inp(kIir), kIirTransmitterEmpty);
}

TEST_P(UartTest, RefusedBytesStayInTheTransmitter) {
  outp(kIer, kIerTransmitterEmpty);
  // At capacity 0 the line refuses what it is offered; -1 further down lets it take bytes again.
  line.SetCapacity(0);
  outp(kThr, 'a');  // into the shift register, where the line refuses it
  EXPECT_EQ(inp(kLsr) & kLsrIdle, kLsrThre);
  EXPECT_EQ(inp(kIir), kIirTransmitterEmpty) << "the holding register is free again";
  // With 'a' stuck in the shift register, 'b' has to stay in the holding register, so THRE and
  // TEMT are both clear.
  outp(kThr, 'b');
  EXPECT_EQ(inp(kLsr) & kLsrIdle, 0x00);
  EXPECT_EQ(inp(kIir), kIirNoInterrupt) << "writing THR cleared it and it stays clear";
  // Each pump offers 'a' again and is refused. A failed retry must not raise the THRE interrupt,
  // because 'b' still fills the holding register.
  Pump();
  Pump();
  EXPECT_EQ(inp(kIir), kIirNoInterrupt);
  EXPECT_EQ(line.Sent(), "");

  line.SetCapacity(-1);
  Pump();
  EXPECT_EQ(line.Sent(), "ab");
  EXPECT_EQ(inp(kLsr) & kLsrIdle, kLsrIdle);
  EXPECT_EQ(inp(kIir), kIirTransmitterEmpty);
}

TEST_P(UartTest, DivisorLatch) {
  outp(kIer, kIerReceivedData | kIerLineStatus);
  // While DLAB is set, the ports of RBR/THR and IER lead to the two halves of the divisor.
  outp(kLcr, kLcrDlab | kLcr7E1);
  // 0x0030 is 48, which with the usual 1.8432 MHz clock gives 115200 / 48 = 2400 baud.
  outp(kDll, 0x30);
  // DLM shares its port with IER. Had this zero gone to IER, the check after the latch closes
  // would read 0 instead of the two enabled sources.
  outp(kDlm, 0x00);
  EXPECT_EQ(inp(kDll), 0x30);
  EXPECT_EQ(inp(kDlm), 0x00);
  EXPECT_EQ(line.format_changes(), 0) << "told once the latch is closed";
  outp(kLcr, kLcr7E1);
  EXPECT_EQ(inp(kIer), kIerReceivedData | kIerLineStatus) << "the latch did not touch IER";
  EXPECT_EQ(line.divisor(), 48);
  EXPECT_EQ(line.lcr(), kLcr7E1);
  EXPECT_EQ(line.format_changes(), 1);
  // Opening and closing the latch without a new divisor must not be reported to the line as a
  // change.
  outp(kLcr, kLcr7E1 | kLcrDlab);
  outp(kLcr, kLcr7E1);
  EXPECT_EQ(line.format_changes(), 1) << "nothing changed";
  outp(kThr, 'z');  // THR again, not DLL
  EXPECT_EQ(line.Sent(), "z");
}

TEST_P(UartTest, ControlLinesAndBreakGoToTheLine) {
  // OUT2 is set here but not expected in control(): DTR and RTS are what the line is told.
  outp(kMcr, kMcrOut2 | kMcrDtr);
  EXPECT_EQ(line.control(), pc::kLineDtr);
  outp(kMcr, kMcrOut2 | kMcrRts);
  EXPECT_EQ(line.control(), pc::kLineRts);
  outp(kLcr, kLcrBreak | kLcr8Bits);
  EXPECT_TRUE(line.break_on());
  outp(kLcr, kLcr8Bits);
  EXPECT_FALSE(line.break_on());
  EXPECT_EQ(line.format_changes(), 0) << "break is not a change of format";
}

TEST_P(UartTest, Loopback) {
  outp(kMcr, kMcrLoop);
  EXPECT_EQ(line.control(), 0) << "outputs inactive in loopback";
  inp(kMsr);
  constexpr uint8_t kMcrAll = kMcrDtr | kMcrRts | kMcrOut1 | kMcrOut2;
  // In loopback the four modem outputs feed the four modem inputs inside the chip. Each is tried
  // alone to catch crossed wires, then all together.
  const struct {
    uint8_t mcr, msr_lines;
  } wiring[] = {{kMcrDtr, kMsrDsr},
                {kMcrRts, kMsrCts},
                {kMcrOut1, kMsrRi},
                {kMcrOut2, kMsrDcd},
                {kMcrAll, kMsrLines}};
  for (const auto& w : wiring) {
    outp(kMcr, kMcrLoop | w.mcr);
    EXPECT_EQ(inp(kMsr) & kMsrLines, w.msr_lines) << std::hex << int(w.mcr);
  }
  // OUT2 is on, so the missing request below is due to loopback and not to a closed OUT2 gate.
  outp(kMcr, kMcrLoop | kMcrAll);
  line.Type("q");
  outp(kIer, kIerReceivedData);
  outp(kThr, 'A');
  Pump();
  EXPECT_EQ(line.Sent(), "") << "nothing reaches the line";
  EXPECT_EQ(inp(kIir), kIirReceivedData);
  EXPECT_FALSE(IrqLatched()) << "no interrupt reaches the controller in loopback";
  EXPECT_EQ(inp(kRbr), 'A');
  EXPECT_EQ(line.Waiting(), 1u) << "the line is not read";

  outp(kThr, 'B');
  outp(kThr, 'C');  // RBR not read: overrun
  // Reading LSR clears the overrun, so one read is kept and both bits are checked in it.
  uint8_t lsr = inp(kLsr);
  EXPECT_EQ(lsr & (kLsrDataReady | kLsrOverrun), kLsrDataReady | kLsrOverrun);
  EXPECT_EQ(inp(kLsr) & kLsrOverrun, 0x00) << "reading LSR cleared the overrun";
  EXPECT_EQ(inp(kRbr), 'C') << "the holding register was overwritten";

  // 'C' has been read out, so the receiver has room, and the first pump out of loopback brings in
  // the 'q' that waited on the line.
  outp(kMcr, kMcrOnLine);
  Pump();
  EXPECT_EQ(line.control(), pc::kLineDtr | pc::kLineRts);
  EXPECT_EQ(inp(kRbr), 'q');
}

// A byte that came in, or an error, stands in IIR and on the line for the
// very next access, whichever register that is, with no look at the line
// between accesses (as in a run, where the host is visited far less often).
TEST_P(UartTest, WhatTheReceiverHoldsCountsAtTheNextAccess) {
  // From here the accesses no longer look at the line each time, so what they report must come
  // from what the chip already holds.
  pc::SetHostVisitInterval(pc::M(), pc::kPointsPerHostVisit);
  outp(kMcr, kMcrOnLine);
  line.Type("z");
  pc::WaitingPoint();  // taken with its interrupt disabled
  EXPECT_FALSE(IrqLatched());
  outp(kIer, kIerReceivedData);
  EXPECT_TRUE(IrqLatched()) << "enabling the source raises the line";
  EXPECT_EQ(inp(kIir), kIirReceivedData);
  EXPECT_EQ(inp(kRbr), 'z');
  EXPECT_FALSE(IrqLatched());

  outp(kMcr, kMcrLoop | kMcrOut1 | kMcrOnLine);
  outp(kIer, kIerReceivedData | kIerLineStatus);
  outp(kThr, 'A');
  EXPECT_EQ(inp(kIir), kIirReceivedData) << "the looped byte, with no pump between";
  // 'A' is still unread, so 'B' overwrites it and sets the overrun. Line status outranks received
  // data, so IIR reports it first; once LSR is read, received data shows again, now for 'B'.
  outp(kThr, 'B');
  EXPECT_EQ(inp(kIir), kIirLineStatus) << "the overrun it made";
  EXPECT_EQ(inp(kLsr) & kLsrOverrun, kLsrOverrun);
  EXPECT_EQ(inp(kIir), kIirReceivedData);
  EXPECT_EQ(inp(kRbr), 'B');
  EXPECT_EQ(inp(kIir), kIirNoInterrupt);
}

TEST_P(UartTest, Out2GatesTheInterrupt) {
  outp(kIer, kIerTransmitterEmpty);  // transmitter empty pending
  outp(kMcr, kMcrDtrRts);
  EXPECT_FALSE(IrqLatched());
  // The interrupt stayed pending in the chip while OUT2 was off, so opening the gate is enough to
  // raise the line.
  outp(kMcr, kMcrOnLine);
  EXPECT_TRUE(IrqLatched());
  outp(kMcr, kMcrDtrRts);
  EXPECT_FALSE(IrqLatched()) << "the request falls with the line";
}

// Each step is compared with the one before, the first with the power-on state of CTS, DSR and
// DCD. In the last step CTS rises, DSR falls and DCD stays, which gives two change bits. The first
// reads 0x30 for the lines plus 0x08 for DCD, 0x38.
TEST_P(UartTest, ModemStatusChanges) {
  outp(kIer, kIerModemStatus);
  // The lines as MSR reads them, and the change bits each step sets.
  const struct {
    uint8_t lines, deltas;
  } steps[] = {
      {kMsrCts | kMsrDsr, kMsrDeltaDcd},    // DCD dropped
      {kMsrCts | kMsrDsr | kMsrRi, 0},      // RI rising: no change bit
      {kMsrCts | kMsrDsr, kMsrTrailingRi},  // RI trailing edge
      {kMsrCts | kMsrDsr | kMsrDcd, kMsrDeltaDcd},
      {kMsrDsr | kMsrDcd, kMsrDeltaCts},
      {kMsrCts | kMsrDcd, kMsrDeltaCts | kMsrDeltaDsr},
  };
  // The table gives MSR bits to SetModemLines, which takes line bits; this holds only while the
  // two sets are numbered alike.
  static_assert(pc::kLineCts == kMsrCts && pc::kLineDsr == kMsrDsr && pc::kLineRi == kMsrRi &&
                pc::kLineDcd == kMsrDcd);
  for (const auto& s : steps) {
    line.SetModemLines(s.lines);
    Pump();
    const uint8_t msr = s.lines | s.deltas;
    // IIR has to be read before MSR, since reading MSR clears the change bits and the interrupt
    // with them.
    EXPECT_EQ(inp(kIir), s.deltas != 0 ? kIirModemStatus : kIirNoInterrupt) << std::hex << int(msr);
    EXPECT_EQ(inp(kMsr), msr);
    EXPECT_EQ(inp(kIir), kIirNoInterrupt);
  }
}

TEST_P(UartTest, ReceiverTakesFromTheLineOnlyWithRoom) {
  // The FIFOs are off, so all four models have room for one byte: 'a' is taken and the second pump
  // must leave 'b' and 'c' waiting.
  line.Type("abc");
  Pump();
  Pump();
  EXPECT_EQ(line.Waiting(), 2u);
  EXPECT_EQ(inp(kLsr) & (kLsrDataReady | kLsrOverrun), kLsrDataReady) << "no overrun";
  EXPECT_EQ(inp(kRbr), 'a');
  EXPECT_EQ(inp(kLsr) & kLsrDataReady, kLsrDataReady)
      << "the next one came in at the read's service point";
  EXPECT_EQ(inp(kRbr), 'b');
  EXPECT_EQ(inp(kRbr), 'c');
  EXPECT_EQ(inp(kLsr) & kLsrDataReady, 0x00);
}

// A fixture of its own, so that the FIFO tests run on the 16550A alone and the tests of UartTest
// are not run again with it.
class Uart16550ATest : public UartTest {};
INSTANTIATE_TEST_SUITE_P(Fifo, Uart16550ATest, ::testing::Values(UartModel::k16550A),
                         [](const auto&) { return std::string("U16550A"); });

// Below the trigger level, a dry line makes the chip report a character time-out; at or above it,
// received data. With the trigger at 4, three bytes time out and four do not.
TEST_P(Uart16550ATest, TriggerLevelsAndCharacterTimeOut) {
  const struct {
    uint8_t fcr;
    int bytes;
    uint8_t iir;
  } cases[] = {
      {kFcrTrigger1, 1, kIirReceivedData},   {kFcrTrigger4, 3, kIirCharacterTimeout},
      {kFcrTrigger4, 4, kIirReceivedData},   {kFcrTrigger8, 7, kIirCharacterTimeout},
      {kFcrTrigger8, 8, kIirReceivedData},   {kFcrTrigger14, 13, kIirCharacterTimeout},
      {kFcrTrigger14, 14, kIirReceivedData}, {kFcrTrigger14, 16, kIirReceivedData},
  };
  for (const auto& c : cases) {
    // A new chip for each case, since the last one's bytes are never read. No case types more than
    // 16, so the pump also empties the line.
    Install(UartModel::k16550A);
    outp(kFcr, kFcrEnable | c.fcr);
    outp(kIer, kIerReceivedData);
    line.Type(std::string(c.bytes, 'm'));
    Pump();
    EXPECT_EQ(inp(kIir), kIirFifosEnabled | c.iir)
        << std::hex << int(c.fcr) << " " << std::dec << c.bytes;
  }
}

TEST_P(Uart16550ATest, FifoHoldsSixteenAndTimeOutClearsOnRead) {
  outp(kFcr, kFcrTrigger14 | kFcrEnable);
  outp(kIer, kIerReceivedData);
  line.Type("0123456789abcdefXYZ");
  Pump();
  EXPECT_EQ(line.Waiting(), 3u);
  EXPECT_EQ(inp(kIir), kIirFifosEnabled | kIirReceivedData);
  std::string got;
  // Three bytes wait on the line. The first read's service point finds the FIFO still full, the
  // next two find one free place each, so 3 - 2 = 1 is left.
  for (int i = 0; i < 3; ++i) got += char(inp(kRbr));
  // The service points of the second and third read refilled the FIFO.
  EXPECT_EQ(line.Waiting(), 1u);
  while (inp(kLsr) & kLsrDataReady) got += char(inp(kRbr));
  EXPECT_EQ(got, "0123456789abcdefXYZ");

  line.Type("12");
  Pump();
  EXPECT_EQ(inp(kIir), kIirFifosEnabled | kIirCharacterTimeout)
      << "two bytes below the trigger and the line dry";
  EXPECT_EQ(inp(kRbr), '1');
  EXPECT_EQ(inp(kIir), kIirFifosEnabled | kIirCharacterTimeout)
      << "the read's own service point found the line still dry";
  EXPECT_EQ(inp(kRbr), '2');
  EXPECT_EQ(inp(kIir), kIirFifosEnabled | kIirNoInterrupt);
}

TEST_P(Uart16550ATest, TransmitFifoKeepsRefusedBytes) {
  outp(kFcr, kFcrEnable);
  line.SetCapacity(0);
  // The first byte moves on to the shift register, which frees its place, so 17 bytes fit before
  // anything is lost.
  for (char c : std::string("0123456789abcdefg")) outp(kThr, c);  // 1 + 16
  EXPECT_EQ(inp(kLsr) & kLsrIdle, 0x00);
  line.SetCapacity(-1);
  Pump();
  EXPECT_EQ(line.Sent(), "0123456789abcdefg");
  outp(kFcr, kFcrOff);  // leaving FIFO mode resets both FIFOs
  EXPECT_EQ(inp(kLsr) & kLsrIdle, kLsrIdle);
}

// The controllers latch edges: a service routine that handles one source and
// returns leaves the others pending with the line high, and hears no more.
class EdgeTest : public UartTest {
 protected:
  // Static, because the interrupt vector takes a plain function with no object to reach. The
  // values outlive a test, so Run sets both each time.
  static inline int calls = 0;
  static inline bool loop = false;
  static void Handler() {
    ++calls;
    for (;;) {
      uint8_t iir = inp(kIir);
      if (iir & kIirNoInterrupt) break;
      // The read is made for its effect: taking the byte clears the source, and the value is
      // dropped. The MSR read below does the same for modem status.
      if ((iir & kIirIdentify) == kIirReceivedData) inp(kRbr);
      if ((iir & kIirIdentify) == kIirModemStatus) inp(kMsr);
      if (!loop) break;
    }
    // End of interrupt for the controller. After it, a line that never fell still makes no new
    // request, as that takes a rising edge.
    outp(0x20, 0x20);
  }
  void Run(bool looping) {
    calls = 0;
    loop = looping;
    // IRQ 4 of the master controller arrives at vector 8 + 4 = 0x0C. The next line clears bit 4 of
    // its mask and keeps the other bits.
    SetIntVec(0x0C, Handler);
    outp(0x21, inp(0x21) & ~0x10);
    outp(kIer, kIerReceivedData | kIerModemStatus);
    outp(kMcr, kMcrOnLine);
    line.Type("k");
    line.SetModemLines(pc::kLineCts | pc::kLineDsr);  // DCD drops as the byte arrives
    EnableInterrupts();  // a service point: both sources appear, one edge
    // These give a second request the chance to be delivered, so a count of one means that none
    // came.
    for (int i = 0; i < 5; ++i) pc::ServicePoint();
    // Keeps the handler from running during the register reads the tests make afterwards.
    DisableInterrupts();
  }
};
INSTANTIATE_TEST_SUITE_P(Pic, EdgeTest, ::testing::Values(UartModel::k16450),
                         [](const auto&) { return std::string("U16450"); });

// Received data outranks modem status, so the single pass takes the byte and leaves the DCD change
// pending with the output high.
TEST_P(EdgeTest, ServiceRoutineThatDoesNotLoopLosesInterrupts) {
  Run(false);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(inp(kIir), kIirModemStatus) << "the modem status change is still pending";
  EXPECT_TRUE(uart->irq_out);
}

// One call makes three passes: received data, modem status, then nothing pending. Only then does
// the output fall, so that a later source can make a new edge.
TEST_P(EdgeTest, ServiceRoutineThatLoopsHearsEverything) {
  Run(true);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(inp(kIir), kIirNoInterrupt);
  EXPECT_FALSE(uart->irq_out);
}

}  // namespace
}  // namespace owls
