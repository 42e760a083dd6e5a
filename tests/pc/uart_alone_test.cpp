// One UART on its own, the vm-superio way: no machine, no bus and no service
// points between accesses, a fake line and a pair of controllers that only
// listen. What the machine-level tests cannot see: the level the chip drives
// onto its line after each single access, and when it asks its line for a byte.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "platform/pc/pic.h"
#include "platform/pc/serial_line.h"
#include "platform/pc/uart.h"
#include "platform/uart_registers.h"

namespace owls {
namespace {

using namespace uart_reg;
using pc::UartModel;

class FakeLine : public pc::SerialLine {
 public:
  bool Send(uint8_t byte) override {
    if (!takes) return false;
    sent += char(byte);
    return true;
  }
  int Receive() override {
    ++asked;
    if (typed.empty()) return -1;
    const int b = typed.front();
    typed.pop_front();
    return b;
  }
  uint8_t ModemLines() override { return lines; }
  void SetControl(uint8_t, bool) override {}
  void SetFormat(uint16_t, uint8_t) override {}
  void Pump() override {}

  std::deque<uint8_t> typed;
  std::string sent;
  bool takes = true;
  int asked = 0;
  uint8_t lines = pc::kLineCts | pc::kLineDsr | pc::kLineDcd;
};

constexpr uint8_t kIrq = 4;
constexpr uint8_t kIrqBit = 1 << kIrq;
constexpr uint8_t kMcrOnLine = kMcrOut2 | kMcrDtr | kMcrRts;

class UartAloneTest : public ::testing::Test {
 protected:
  // Each chip holds the line as a device of its own.
  void Reset(pc::Uart& u, UartModel model, FakeLine& l) {
    pc::ResetUart(u, 0x3F8, pc::IrqLine{&pics, kIrq, static_cast<uint8_t>(&u == &uart ? 0 : 1)},
                  model, &l);
  }
  void SetUp() override { Reset(uart, UartModel::k16550A, line); }

  uint8_t In(uint16_t reg) { return pc::UartRead(uart, reg); }
  void Out(uint16_t reg, uint8_t value) { pc::UartWrite(uart, reg, value); }
  // The level at the master's IRQ 4 input.
  bool LineHigh() const { return (pics.pic[0].lines & kIrqBit) != 0; }

  pc::PicPair pics{};
  FakeLine line;
  pc::Uart uart{};
};

// Each access moves the output at once, as the data sheet's INTRPT pin does,
// with nothing run between accesses.
TEST_F(UartAloneTest, TheOutputFollowsEachAccess) {
  enum Op { kWrite, kRead };
  const struct {
    Op op;
    uint16_t reg;
    uint8_t value;
    bool high;
    const char* what;
  } steps[] = {
      {kWrite, kIer, kIerTransmitterEmpty, false, "OUT2 off: nothing reaches the line"},
      {kWrite, kMcr, kMcrOnLine, true, "OUT2 on: THR is empty"},
      {kRead, kIir, 0, false, "reading IIR took the THRE interrupt"},
      {kWrite, kThr, 'a', true, "sent at once: empty again"},
      {kWrite, kMcr, kMcrLoop | kMcrOnLine, false, "loopback keeps the output in"},
      {kWrite, kMcr, kMcrOnLine, true, "and gives it back"},
      {kWrite, kIer, 0, false, "the source disabled"},
      {kWrite, kIer, kIerModemStatus, false, "no modem change pending"},
      {kWrite, kMcr, kMcrLoop | kMcrOut2 | kMcrRts, false, "looped back, DTR off: DSR drops"},
      {kWrite, kMcr, kMcrOnLine, true, "back on the line: the change stands"},
      {kRead, kMsr, 0, false, "reading MSR took them"},
  };
  for (const auto& s : steps) {
    if (s.op == kWrite) {
      Out(s.reg, s.value);
    } else {
      In(s.reg);
    }
    EXPECT_EQ(uart.irq_out, s.high) << s.what;
    EXPECT_EQ(LineHigh(), s.high) << s.what;
  }
  EXPECT_EQ(line.sent, "a");
}

// Chips on one line hold it together: it falls only when the last lets go.
TEST_F(UartAloneTest, ChipsSharingALineHoldItTogether) {
  FakeLine other_line;
  pc::Uart other{};
  Reset(other, UartModel::k16450, other_line);
  for (pc::Uart* u : {&uart, &other}) {
    pc::UartWrite(*u, kMcr, kMcrOnLine);
    pc::UartWrite(*u, kIer, kIerTransmitterEmpty);
  }
  EXPECT_TRUE(LineHigh());
  EXPECT_EQ(pics.pic[0].irr & kIrqBit, kIrqBit) << "one edge for both";
  pics.pic[0].irr = 0;
  pc::UartRead(uart, kIir);
  EXPECT_TRUE(LineHigh()) << "the other still holds it";
  pc::UartWrite(uart, kIer, 0);
  pc::UartWrite(uart, kIer, kIerTransmitterEmpty);
  EXPECT_TRUE(uart.irq_out);
  EXPECT_EQ(pics.pic[0].irr & kIrqBit, 0) << "no new edge while the line stayed high";
  pc::UartRead(other, kIir);
  pc::UartRead(uart, kIir);
  EXPECT_FALSE(LineHigh());
}

// The receiver asks its line only when time passes (a pump) and only while it
// has room; register reads never do.
TEST_F(UartAloneTest, TheReceiverAsksTheLineOnlyWhenPumpedAndWithRoom) {
  const struct {
    UartModel model;
    uint8_t fcr;
    int room;
  } cases[] = {{UartModel::k16450, kFcrOff, 1}, {UartModel::k16550A, kFcrEnable, 16}};
  for (const auto& c : cases) {
    line = FakeLine{};
    Reset(uart, c.model, line);
    Out(kFcr, c.fcr);
    line.typed.assign(40, 'r');
    In(kLsr);
    In(kRbr);
    EXPECT_EQ(line.asked, 0) << "reads alone";
    pc::PumpUart(uart);
    EXPECT_EQ(line.asked, c.room);
    pc::PumpUart(uart);
    EXPECT_EQ(line.asked, c.room) << "full: the line keeps its bytes";
    EXPECT_EQ(In(kLsr) & kLsrOverrun, 0);
    In(kRbr);
    EXPECT_EQ(line.asked, c.room) << "room again, but no time passed";
    pc::PumpUart(uart);
    EXPECT_EQ(line.asked, c.room + 1);
    EXPECT_EQ(line.typed.size(), 40u - c.room - 1);
  }
}

// A byte the line refuses stays in the shift register until a pump (or a
// read of LSR, which lets time pass) offers it to a line that takes it.
TEST_F(UartAloneTest, ARefusedByteWaitsForThePump) {
  line.takes = false;
  Out(kThr, 'x');
  EXPECT_EQ(In(kLsr) & (kLsrThre | kLsrTemt), kLsrThre);
  line.takes = true;
  EXPECT_EQ(line.sent, "");
  pc::PumpUart(uart);
  EXPECT_EQ(line.sent, "x");
  EXPECT_EQ(In(kLsr) & (kLsrThre | kLsrTemt), kLsrThre | kLsrTemt);
}

}  // namespace
}  // namespace owls
