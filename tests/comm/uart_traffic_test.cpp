// Characters through the ring buffers and the interrupt service on the
// emulated PC, line errors, and both kinds of flow control.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "comm/uart.h"
#include "platform/interrupts.h"
#include "platform/pc/machine.h"
#include "platform/uart_registers.h"
#include "tests/support/comm_machine.h"

namespace owls {
namespace {

using namespace uart_reg;

using pc::UartModel;

// The tests type these at the port and look for them in what it sends. They equal the pair a port
// starts with, which FlowCharacters finds still in place after a refused change.
constexpr char kXon = 0x11, kXoff = 0x13;

// COM1 as a 16450; as an 8250B, whose service ends without the IER rewrite;
// or as a 16550A whose FIFOs the board left on (the service then drains the
// FIFO in one pass and sees character time-outs).
enum class Chip { k16450, k8250B, kFifo16550A };

// Each TEST_P below runs once per chip, so an expectation has to hold with and without FIFOs.
// Where a chip needs its own setting it is made in SetUp, not in the tests.
class TrafficTest : public testing::CommMachine, public ::testing::WithParamInterface<Chip> {
 protected:
  // The base class has to build the machine first; the other two chips then replace its UART at
  // the same address and interrupt line. The uart pointer is reassigned as well, since tests read
  // and change registers through it.
  void SetUp() override {
    CommMachine::SetUp();
    if (GetParam() == Chip::k8250B) uart = InstallUart(0x3F8, 4, UartModel::k8250B, line);
    if (GetParam() == Chip::kFifo16550A) {
      uart = InstallUart(0x3F8, 4, UartModel::k16550A, line);
      // Set before any test calls Open, so the port is opened on a chip whose FIFO is already
      // running.
      uart->fcr = kFcrTrigger14 | kFcrEnable;
    }
  }
  void Open(uint16_t in_size = 1000, uint16_t out_size = 1000) { OpenCom1(in_size, out_size); }
  // Errors are not checked here. Taking more than the ring holds gives 0xFF characters instead of
  // a shorter string, so a comparison still fails; PortResult is left as the last GetChar set it.
  std::string Take(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
      uint8_t c = 0;
      uart::GetChar(port, c);
      s += char(c);
    }
    return s;
  }
  void TypeAndSettle(const std::string& s) {
    line.Type(s);
    Settle();
  }
};

INSTANTIATE_TEST_SUITE_P(Chips, TrafficTest,
                         ::testing::Values(Chip::k16450, Chip::k8250B, Chip::kFifo16550A),
                         [](const auto& info) {
                           // These become part of the test names, which GoogleTest requires to be
                           // unique. A fourth chip needs its own case, or it would fall into the
                           // default and share the FIFO chip's name.
                           switch (info.param) {
                             case Chip::k16450:
                               return "Uart16450";
                             case Chip::k8250B:
                               return "Uart8250B";
                             default:
                               return "Fifo16550A";
                           }
                         });

TEST_P(TrafficTest, ReceivedCharactersInOrder) {
  Open();
  TypeAndSettle("hello, world\r");
  EXPECT_TRUE(uart::CharReady(port));
  EXPECT_EQ(port->InCount, 13);
  EXPECT_EQ(Take(13), "hello, world\r");
  EXPECT_EQ(PortInterface.PortResult, 0);
  EXPECT_FALSE(uart::CharReady(port));
}

// 0xFF can also be a real character, so PortResult is what tells an empty ring from data.
TEST_P(TrafficTest, EmptyInput) {
  Open();
  uint8_t c = 0;
  uart::GetChar(port, c);
  EXPECT_EQ(c, 0xFF);
  EXPECT_EQ(PortInterface.PortResult, ErrBufferEmpty);
  port->StripOffset = 0;
  uart::PeekChar(port, c, 1);
  EXPECT_EQ(c, 0xFF);
  EXPECT_EQ(PortInterface.PortResult, ErrBufferEmpty);
}

TEST_P(TrafficTest, PeekChar) {
  Open(10, 10);
  TypeAndSettle("0123456");
  Take(5);
  // The seven earlier characters used slots 0 to 6, so these fill 7 to 9 and the write position
  // returns to 0. Five characters remain, and position 6 would fall on slot 0, where the old '0'
  // was stored: the limit must be InCount, not the buffer size.
  TypeAndSettle("789");  // wraps
  const struct {
    uint16_t position;
    uint8_t c;
    uint16_t result;
  } cases[] = {{1, '5', 0},
               {2, '6', 0},
               {3, '7', 0},
               {5, '9', 0},
               {6, 0xFF, ErrBufferEmpty},
               {0, 0xFF, ErrBufferEmpty}};
  for (const auto& c : cases) {
    uint8_t got = 0;
    uart::PeekChar(port, got, c.position);
    EXPECT_EQ(got, c.c) << c.position;
    EXPECT_EQ(PortInterface.PortResult, c.result) << c.position;
  }
  EXPECT_EQ(Take(5), "56789") << "peeking removed nothing";
}

// Ten characters fill the ring exactly and bring both pointers back to the start. Equal pointers
// can therefore mean full or empty, and only InCount tells which.
TEST_P(TrafficTest, InputRingWraps) {
  Open(10, 10);
  TypeAndSettle("abcdefghij");
  EXPECT_EQ(Take(10), "abcdefghij");
  EXPECT_EQ(port->InHead, port->InBuffer);
  EXPECT_EQ(port->InTail, port->InBuffer);
  EXPECT_EQ(port->InCount, 0);
  // The second chunk takes slots 7 to 9 and then 0 to 3, so it is split across the end. In all 31
  // characters have passed through, which leaves the tail at 31 % 10 = 1.
  for (const char* chunk : {"1234567", "89ABCDE", "FGHIJKL"}) {
    TypeAndSettle(chunk);
    EXPECT_EQ(Take(7), chunk);
  }
  EXPECT_EQ(port->InTail - port->InBuffer, (10 + 21) % 10);
}

// When the ring is full the newest characters are lost: K and L are only counted, and A to J stay
// intact. The next GetChar reports the loss and clears the count, yet still delivers a good
// character, so a caller must not discard it because of the error.
TEST_P(TrafficTest, TwelveCharactersIntoTen) {
  Open(10, 10);
  TypeAndSettle("ABCDEFGHIJKL");
  EXPECT_EQ(port->InCount, 10);
  EXPECT_EQ(port->OverflowCount, 2);
  uint8_t c = 0;
  uart::GetChar(port, c);
  EXPECT_EQ(c, 'A');
  EXPECT_EQ(PortInterface.PortResult, ErrBufferFull + ReportOffset);
  EXPECT_EQ(port->OverflowCount, 0);
  uart::GetChar(port, c);
  EXPECT_EQ(c, 'B');
  EXPECT_EQ(PortInterface.PortResult, 0);
  EXPECT_EQ(Take(8), "CDEFGHIJ");
}

// Line errors and ring overflow are kept apart. One GetChar reports the first line error in the
// order overrun, parity, framing and clears all of them, while an overflow keeps its own count and
// is reported by the following call.
TEST_P(TrafficTest, LineErrorsOnePerGetChar) {
  const struct {
    uint8_t lsr;
    bool overflow;
    uint16_t codes[3];
  } cases[] = {
      {kLsrOverrun | kLsrParityError,
       false,
       {12901, 0, 0}},  // overrun and parity: overrun only, both cleared
      {kLsrParityError | kLsrFramingError, false, {12902, 0, 0}},
      {kLsrFramingError, false, {12903, 0, 0}},
      {kLsrOverrun, true, {12901, 12921, 0}},  // the overflow waits for the next
  };
  for (const auto& c : cases) {
    // Run again for each case, so that errors and characters from the one before cannot carry
    // over.
    SetUp();
    Open(10, 10);
    // At least three characters are needed, one for each of the three reads below; otherwise a
    // later read would report an empty buffer instead of 0.
    TypeAndSettle(c.overflow ? "abcdefghijkl" : "abc");
    // The error bits are put into the register by hand, so the interrupt request has to be brought
    // up to date before Settle can run the service.
    uart->lsr |= c.lsr;
    pc::UpdateIrq(*uart);
    Settle();
    EXPECT_EQ(port->LineStatus & kLsrErrors, c.lsr) << "accumulated by the service";
    for (uint16_t code : c.codes) {
      uint8_t ch = 0;
      uart::GetChar(port, ch);
      EXPECT_EQ(PortInterface.PortResult, code) << std::hex << int(c.lsr);
    }
    EXPECT_EQ(port->LineStatus & kLsrErrors, 0);
  }
}

TEST_P(TrafficTest, OutputGoesOutInTheBackground) {
  Open();
  for (char c : std::string("Welcome\r\n")) uart::PutChar(port, c);
  EXPECT_EQ(PortInterface.PortResult, 0);
  Settle();
  EXPECT_EQ(line.Sent(), "Welcome\r\n");
  EXPECT_EQ(port->OutCount, 0);
  EXPECT_TRUE(port->TxIdle);
  EXPECT_FALSE(port->TxIrqArmed) << "the transmitter interrupt switched itself off";
  // The whole register is compared: of the four interrupt enables only the one for an empty
  // transmitter may be off, and receiving must go on undisturbed.
  EXPECT_EQ(uart->ier, kIerReceivedData | kIerLineStatus | kIerModemStatus);
}

TEST_P(TrafficTest, OutputRingWrapsAndFull) {
  Open(10, 10);
  // The line accepts nothing, so characters stay where they are: one in the shift register, one in
  // the holding register and the other ten in the ring. The thirteenth, X, is refused and must not
  // overwrite a queued one.
  line.SetCapacity(0);
  const std::string first = "0123456789AB";  // two sit in the UART, ten in the ring
  for (char c : first) uart::PutChar(port, c);
  EXPECT_EQ(PortInterface.PortResult, 0);
  EXPECT_EQ(port->OutCount, 10);
  EXPECT_EQ(OutputFree(port), 0);
  EXPECT_FALSE(uart::TransmitReady(port));
  uart::PutChar(port, 'X');
  EXPECT_EQ(PortInterface.PortResult, ErrBufferFull + ReportOffset);
  EXPECT_EQ(port->OutCount, 10);
  uint16_t in_free, out_free, in_used, out_used;
  uart::BufferStatus(port, in_free, out_free, in_used, out_used);
  EXPECT_EQ(in_free, 10);
  EXPECT_EQ(out_free, 0);
  EXPECT_EQ(in_used, 0);
  EXPECT_EQ(out_used, 10);

  line.SetCapacity(-1);
  Settle();
  // TakeSent also empties the record, so each chunk below is compared on its own.
  EXPECT_EQ(line.TakeSent(), first);
  for (const char* chunk : {"abcdefg", "hijklmn", "opqrstu"}) {
    for (const char* p = chunk; *p; ++p) uart::PutChar(port, *p);
    Settle();
    EXPECT_EQ(line.TakeSent(), chunk);
  }
}

// With Buffered at 0 a character goes straight to the UART, which is why u is on the line before
// any Settle. There is room only while the holding register is free, and a refused character is
// lost: x does not turn up at the end.
TEST_P(TrafficTest, UnbufferedOutput) {
  Open();
  port->Buffered = 0;
  uart::PutChar(port, 'u');
  EXPECT_EQ(PortInterface.PortResult, 0);
  EXPECT_EQ(line.Sent(), "u");
  // The u already sent has used up the one place this allows.
  line.SetCapacity(1);
  uart::PutChar(port, 'v');  // into the shift register, refused
  uart::PutChar(port, 'w');  // into the holding register
  EXPECT_FALSE(uart::TransmitReady(port));
  uart::PutChar(port, 'x');
  EXPECT_EQ(PortInterface.PortResult, ErrBufferFull + ReportOffset);
  line.SetCapacity(-1);
  Settle();
  EXPECT_EQ(line.Sent(), "uvw");
}

// The ring holds nothing valid here, so a start must neither send a stale slot nor take OutCount
// below 0.
TEST_P(TrafficTest, StartTransmitWithNothingQueuedSendsNothing) {
  Open(10, 10);
  uart::StartTransmit(port);
  Settle();
  EXPECT_EQ(port->OutCount, 0);
  EXPECT_EQ(line.Sent(), "");
}

// Option 0x02 obeys the peer's XOFF, and 0x01 in the next test sends our own. The state reads 1
// when flow control is on and nothing is held, 2 while the peer holds us, and 3 while we hold the
// peer. Thresholds of 0 pass because only sending XOFF uses them.
TEST_P(TrafficTest, SoftwareFlowObeyed) {
  Open();
  uart::SetSoftwareFlow(port, true, 0, 0, 0x02);
  EXPECT_EQ(PortInterface.PortResult, 0);
  EXPECT_EQ(uart::SoftwareFlowState(port), 1);
  TypeAndSettle(std::string(1, kXoff));
  EXPECT_EQ(port->InCount, 0) << "not stored";
  EXPECT_EQ(uart::SoftwareFlowState(port), 2);
  uart::PutChar(port, 'a');
  Settle();
  EXPECT_EQ(line.Sent(), "");
  EXPECT_EQ(port->TxHold, 2);
  TypeAndSettle(std::string(1, kXon));
  EXPECT_EQ(line.Sent(), "a") << "resumed at once";
  EXPECT_EQ(port->TxHold, 0);
  EXPECT_EQ(port->InCount, 0);

  uart::SetSoftwareFlow(port, false, 0, 0, 0);
  TypeAndSettle(std::string{kXoff, kXon});
  EXPECT_EQ(Take(2), std::string({kXoff, kXon})) << "plain data with flow control off";
}

// The stop mark of 80 is passed once on the way to 85, and the characters after it must not repeat
// the XOFF. Taking 65 leaves exactly 20, which is not yet enough: XON goes out when the count
// falls below the resume mark, at 19. It is sent from GetChar itself, with no Settle in between.
TEST_P(TrafficTest, SoftwareFlowSent) {
  Open(100, 100);
  uart::SetSoftwareFlow(port, true, 80, 20, 0x01);
  EXPECT_EQ(PortInterface.PortResult, 0);
  TypeAndSettle(std::string(85, 'x'));
  EXPECT_EQ(line.Sent(), std::string(1, kXoff)) << "once";
  EXPECT_EQ(uart::SoftwareFlowState(port), 3);
  Take(65);
  EXPECT_EQ(port->InCount, 20);
  EXPECT_EQ(line.Sent(), std::string(1, kXoff));
  Take(1);
  EXPECT_EQ(line.Sent(), std::string({kXoff, kXon}));
  Take(10);
  EXPECT_EQ(line.Sent(), std::string({kXoff, kXon})) << "once";
  EXPECT_EQ(uart::SoftwareFlowState(port), 1);
}

// Once flow control is off, an XON is plain data and CTS is no longer watched, so nothing else
// would ever lift the hold. Turning it off must therefore clear the hold and restart the queued
// output, for both kinds.
TEST_P(TrafficTest, TurningFlowOffReleasesAHeldTransmitter) {
  Open();
  uart::SetSoftwareFlow(port, true, 0, 0, 0x02);
  TypeAndSettle(std::string(1, kXoff));
  uart::PutChar(port, 'h');
  Settle();
  EXPECT_EQ(line.Sent(), "");
  uart::SetSoftwareFlow(port, false, 0, 0, 0);
  Settle();
  EXPECT_EQ(line.Sent(), "h");

  uart::SetHardwareFlow(port, true, 10, 10, 0x08);
  line.SetModemLines(pc::kLineDsr | pc::kLineDcd);
  Settle();
  uart::PutChar(port, 'i');
  Settle();
  EXPECT_EQ(line.Sent(), "h");
  uart::SetHardwareFlow(port, false, 0, 0, 0);
  Settle();
  EXPECT_EQ(line.Sent(), "hi");
}

// A release can come at two moments. If the UART still has characters, its transmitter interrupt
// must be left able to fetch the rest; if it has run dry, as in the second half, no interrupt is
// coming and the release itself must restart sending.
TEST_P(TrafficTest, HeldAndReleasedWhileBytesAreInTheUart) {
  Open();
  uart::SetSoftwareFlow(port, true, 0, 0, 0x02);
  line.SetCapacity(0);
  for (char c : std::string("abcd")) uart::PutChar(port, c);  // a and b in the UART
  TypeAndSettle(std::string(1, kXoff));
  line.SetModemLines(pc::kLineCts | pc::kLineDcd);  // a modem-status interrupt meanwhile
  Settle();
  // The characters stay the same; the last argument, true, lifts the hold without an XON from the
  // peer.
  uart::SetFlowChars(port, kXon, kXoff, true);  // released before b has gone
  line.SetCapacity(-1);
  Settle();
  EXPECT_EQ(line.Sent(), "abcd") << "the transmitter interrupt carries on";

  line.TakeSent();
  line.SetCapacity(0);
  for (char c : std::string("efgh")) uart::PutChar(port, c);
  TypeAndSettle(std::string(1, kXoff));
  line.SetCapacity(-1);
  Settle();
  EXPECT_EQ(line.Sent(), "ef") << "held after what the UART had";
  EXPECT_EQ(port->TxHold, 2);
  uart::SetFlowChars(port, kXon, kXoff, true);
  Settle();
  EXPECT_EQ(line.Sent(), "efgh");
}

// Dropping CTS stops the ring, not the UART: a and b had already left the ring and still go out.
// TxHold is 1 for this kind of hold and 2 for an XOFF.
TEST_P(TrafficTest, HardwareFlowOnSending) {
  Open();
  uart::SetHardwareFlow(port, true, 10, 10, 0x08);  // CTS
  EXPECT_EQ(PortInterface.PortResult, 0);
  EXPECT_EQ(uart::HardwareFlowState(port), 1);
  line.SetCapacity(0);
  for (char c : std::string("abcd")) uart::PutChar(port, c);
  line.SetModemLines(pc::kLineDsr | pc::kLineDcd);  // CTS drops
  Settle();
  line.SetCapacity(-1);
  Settle();
  EXPECT_EQ(line.Sent(), "ab") << "stops after the characters already in the UART";
  EXPECT_EQ(port->TxHold, 1);
  EXPECT_EQ(uart::HardwareFlowState(port), 2);
  line.SetModemLines(pc::kLineCts | pc::kLineDsr | pc::kLineDcd);
  Settle();
  EXPECT_EQ(line.Sent(), "abcd") << "resumed from the modem-status interrupt";
  EXPECT_EQ(uart::HardwareFlowState(port), 1);
}

// The marks work as in SoftwareFlowSent: 25 passes the stop mark of 20, 10 left is not yet below
// the resume mark, 9 is. DTR stays up throughout because option 0x02 gives only RTS to flow
// control.
TEST_P(TrafficTest, HardwareFlowOnReceiving) {
  Open(30, 30);
  uart::SetHardwareFlow(port, true, 20, 10, 0x02);  // RTS
  EXPECT_EQ(PortInterface.PortResult, 0);
  TypeAndSettle(std::string(25, 'r'));
  EXPECT_EQ(line.control(), pc::kLineDtr) << "RTS dropped";
  EXPECT_EQ(uart::HardwareFlowState(port), 3);
  Take(15);
  EXPECT_EQ(line.control(), pc::kLineDtr);
  Take(1);
  EXPECT_EQ(line.control(), pc::kLineDtr | pc::kLineRts);
  EXPECT_EQ(uart::HardwareFlowState(port), 1);
}

// Hardware flow control checks its marks even when only CTS is asked for; software flow control
// checks them only when it sends XOFF, so 5 and 5 pass with 0x02 but not with 0x01. A stop mark
// may equal the buffer size but not exceed it, the resume mark may not lie above the stop mark,
// and 9 is too low where 10 is accepted.
TEST_P(TrafficTest, FlowControlArguments) {
  Open(100, 100);
  const struct {
    bool hardware;
    uint16_t stop, resume, options, result;
  } cases[] = {
      {true, 50, 20, 0x00, 18904}, {true, 5, 5, 0x08, 18901},  {true, 101, 20, 0x08, 18901},
      {true, 50, 60, 0x08, 18901}, {true, 50, 9, 0x08, 18901}, {true, 100, 10, 0x0F, 0},
      {false, 5, 5, 0x01, 18901},  {false, 5, 5, 0x02, 0},     {false, 80, 20, 0x03, 0},
  };
  for (const auto& c : cases) {
    if (c.hardware) {
      // Off first, so that a state left by an accepted case cannot hide a refusal.
      uart::SetHardwareFlow(port, false, 0, 0, 0);
      uart::SetHardwareFlow(port, true, c.stop, c.resume, c.options);
      EXPECT_EQ(uart::HardwareFlowState(port) != 0, c.result == 0);
    } else {
      uart::SetSoftwareFlow(port, false, 0, 0, 0);
      uart::SetSoftwareFlow(port, true, c.stop, c.resume, uint8_t(c.options));
      EXPECT_EQ(uart::SoftwareFlowState(port) != 0, c.result == 0);
    }
    EXPECT_EQ(PortInterface.PortResult, c.result) << c.stop << " " << c.resume << " " << c.options;
  }
}

TEST_P(TrafficTest, FlowCharacters) {
  Open();
  // Two equal characters could not be told apart, so the call changes neither.
  uart::SetFlowChars(port, 0x11, 0x11, false);
  EXPECT_EQ(port->XonChar, 0x11);
  EXPECT_EQ(port->XoffChar, 0x13);
  uart::SetFlowChars(port, 'Q', 'S', false);
  EXPECT_EQ(port->XonChar, 'Q');
  EXPECT_EQ(port->XoffChar, 'S');
  uart::SetSoftwareFlow(port, true, 0, 0, 0x02);
  // S and Q are taken out of the input. The characters between them are stored as usual, since a
  // hold stops only our sending.
  TypeAndSettle("SabQ");
  EXPECT_EQ(Take(2), "ab");
}

TEST_P(TrafficTest, FlushBuffersWithReceiveHeld) {
  Open(20, 20);
  uart::SetSoftwareFlow(port, true, 10, 10, 0x01);
  TypeAndSettle(std::string(12, 'f'));
  EXPECT_EQ(line.Sent(), std::string(1, kXoff));
  // Without this the output would leave at once, and the flush would have nothing to discard.
  line.RefuseNext(200);  // the host is busy for a while: output backs up
  for (char c : std::string("wxyz")) uart::PutChar(port, c);
  EXPECT_GT(port->OutCount, 0);
  uart::FlushBuffers(port, true, true);
  Settle();
  EXPECT_EQ(port->InCount, 0);
  EXPECT_EQ(port->OutCount, 0);
  EXPECT_FALSE(port->SwRxHeld);
  std::string sent = line.Sent();
  EXPECT_EQ(sent.front(), kXoff);
  // Emptying the input calls for an XON, and flushing the output in the same call must not throw
  // it away, or the peer would wait forever. Only XON is counted, because letters already in the
  // UART may still go out.
  EXPECT_EQ(std::count(sent.begin(), sent.end(), kXon), 1)
      << "the peer is told to go on, whatever happens to the output: " << sent;
}

TEST_P(TrafficTest, FlushBuffersWithHardwareReceiveHeld) {
  Open(30, 30);
  uart::SetHardwareFlow(port, true, 20, 10, 0x03);  // DTR and RTS
  TypeAndSettle(std::string(25, 'r'));
  EXPECT_EQ(line.control(), 0);
  // Flushing only the input is enough: the count falls to 0, below the resume mark, and both lines
  // rise within the call.
  uart::FlushBuffers(port, true, false);
  EXPECT_EQ(line.control(), pc::kLineDtr | pc::kLineRts);
  EXPECT_EQ(uart::HardwareFlowState(port), 1);
}

}  // namespace
}  // namespace owls
