/*
 * Runs door start-up and shutdown for a remote caller against a modelled UART, then checks both
 * the session's port and the chip's registers. The fixture holds a configuration and a drop record
 * that a test alters first; Init writes them to the temporary board and runs DoorInit, so later
 * changes to them have no effect on that start. A UART must likewise be installed before Init for
 * the port to open. Table tests rebuild the machine for each case.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "comm/port.h"
#include "comm/uart.h"
#include "door/session.h"
#include "door/startup.h"
#include "platform/console.h"
#include "platform/pc/program_hooks.h"
#include "platform/pc/serial_line.h"
#include "platform/pc/uart.h"
#include "platform/uart_registers.h"
#include "tests/support/board_fixture.h"
#include "tests/support/door_start.h"
#include "tests/support/scripted_line.h"
#include "tests/support/test_machine.h"

namespace owls {
namespace {

using testing::HaltCode;
using testing::MakeConfig;
using testing::MakeDrop;
using testing::PutText;
using testing::ScreenRow;

constexpr uint8_t kDtrRts = pc::kLineDtr | pc::kLineRts;

// Counts the non-null slots of the driver's table, which reveals a port left open even when
// Session.Port is null.
int OpenPortCount() {
  return static_cast<int>(std::count_if(std::begin(PortInterface.OpenPorts),
                                        std::end(PortInterface.OpenPorts),
                                        [](PortRef p) { return p != nullptr; }));
}

// Brings a text to the full 80-cell width so that it can be compared with a whole screen row; the
// blanks also prove that nothing follows the text.
std::string Padded(std::string s) {
  s.resize(80, ' ');
  return s;
}

// A caller's session on COM1: the board's files with LocalMode clear and a
// scripted caller on the line of a 16550A.
class StartupPortTest : public ::testing::Test {
 protected:
  StartupPortTest() : config_(MakeConfig()), drop_(MakeDrop()) { drop_.LocalMode = 0; }

  void SetUp() override {
    testing::ResetForDoorStart();
    board_.Enter();
    pc::SetCommandLine({"OWLS", "1", "10"});
    ClrScr();
  }

  // The capture file is closed before Session is cleared, because clearing it discards the handle.
  void TearDown() override {
    testing::FreshMachine();
    testing::CloseLeftOpen(Session.CaptureFile);
    Session = {};
  }

  // Sets uart_, which Divisor, Format and Lines dereference without a check, so a test that reads
  // registers calls this first. The defaults are COM1's usual address and interrupt.
  void InstallUart(uint16_t base = 0x3F8, uint8_t irq = 4) {
    uart_ = pc::InstallUart(pc::M(), base, irq, pc::UartModel::k16550A, &line_);
  }

  // The chip's registers as the door left them.
  uint16_t Divisor() const { return uint16_t(uart_->dll | uart_->dlm << 8); }
  // Keeps the word length, stop bit and parity bits and masks out the rest of the line control
  // register, such as the divisor latch bit.
  uint8_t Format() const {
    return uart_->lcr &
           (uart_reg::kLcrWordLength | uart_reg::kLcrTwoStopBits | uart_reg::kLcrParity);
  }
  uint8_t Lines() const { return uart_->mcr & kDtrRts; }

  // Gives nullopt when DoorInit returns normally, or the exit code when it halts the program.
  std::optional<int> Init() {
    board_.WriteConfig(config_);
    board_.WriteDrop(drop_);
    return HaltCode([] { DoorInit(); });
  }

  testing::TempBoard board_;
  testing::ScriptedLine line_;
  pc::Uart* uart_ = nullptr;
  NodeConfig config_;
  DropRecord drop_;
};

TEST_F(StartupPortTest, SessionPortHasItsBuffersLineAndModemLines) {
  InstallUart();
  drop_.BaudRate = 38400;
  ASSERT_EQ(Init(), std::nullopt);
  ASSERT_NE(Session.Port, nullptr);
  EXPECT_EQ(Session.PortIndex, 0);
  EXPECT_EQ(Session.Port->ComIndex, 0);
  EXPECT_EQ(Session.Port->InSize, 1000);
  EXPECT_EQ(Session.Port->OutSize, 1000);
  EXPECT_EQ(Session.Port->Options & (OptRestoreState | OptDropLines), 0);
  EXPECT_EQ(OpenPortCount(), 1);  // the first open was closed again
  // The divisor is 115200 / 38400 = 3.
  EXPECT_EQ(Divisor(), 3);
  EXPECT_EQ(Format(), uart_reg::kLcr8Bits);  // no parity, 1 stop bit
  EXPECT_EQ(Lines(), kDtrRts);
}

struct SpeedCase {
  int32_t baud;
  uint16_t divisor;
};

// A usable speed gives the divisor 115200 / baud, so 2400 gives 48. For 0, 50 and 230400 the start
// still succeeds and the divisor found, 12, stays.
TEST_F(StartupPortTest, DropFileSpeedOrTheSpeedFound) {
  // The board leaves the UART at 9600 bit/s (divisor 12).
  const SpeedCase cases[] = {{115200, 1}, {2400, 48}, {0, 12}, {50, 12}, {230400, 12}};
  for (const SpeedCase& c : cases) {
    SCOPED_TRACE(c.baud);
    // The test framework calls these once per test, so the loop repeats them to give each case a
    // fresh machine and an empty Session.
    TearDown();
    SetUp();
    InstallUart();
    drop_.BaudRate = c.baud;
    ASSERT_EQ(Init(), std::nullopt);
    EXPECT_EQ(Divisor(), c.divisor);
    EXPECT_EQ(Format(), uart_reg::kLcr8Bits);  // no parity, 1 stop bit
  }
}

struct AddressCase {
  const char* base_text;
  uint8_t irq;
  const char* vector_text;
  uint16_t base;  // where the UART is, and so where the port must be
  uint8_t port_irq, port_vector;
};

// Texts may be decimal or $ hexadecimal: 760 is $2F8. Larger numbers are cut to the field's width,
// so $102F8 becomes $2F8 and 269 ($10D) becomes vector $0D. 256 has a low byte of 0 and so counts
// as not given.
TEST_F(StartupPortTest, NodeConfigurationPlacesThePort) {
  const AddressCase cases[] = {
      {"$2F8", 3, "$0B", 0x2F8, 3, 0x0B},   {"760", 3, "11", 0x2F8, 3, 0x0B},
      {"", 0, "", 0x3F8, 4, 0x0C},      // 0 keeps the driver's own
      {"x", 0, "256", 0x3F8, 4, 0x0C},  // no number; low byte 0
      {"$102F8", 5, "269", 0x2F8, 5, 0x0D},
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(c.base_text);
    TearDown();
    SetUp();
    // The chip sits where the port is expected, so a wrongly computed address would find no UART
    // there.
    InstallUart(c.base, c.port_irq);
    PutText(config_.ComBaseAddress, c.base_text);
    config_.ComIrq = c.irq;
    PutText(config_.ComVector, c.vector_text);
    ASSERT_EQ(Init(), std::nullopt);
    ASSERT_NE(Session.Port, nullptr);
    EXPECT_EQ(Session.Port->BaseAddress, c.base);
    EXPECT_EQ(Session.Port->Irq, c.port_irq);
    EXPECT_EQ(Session.Port->Vector, c.port_vector);
  }
}

struct OpenFailureCase {
  uint8_t com_port;
  bool uart;
  const char* message;
};

// Port numbers 0, 9 and 255 fail with 8901 although a UART is present; a valid number with no chip
// behind it fails with 8906.
TEST_F(StartupPortTest, OpenFailureShownAtTheCursorAndEndsWithZero) {
  const OpenFailureCase cases[] = {
      {0, true, "\xFE Failed to open port: 8901"},
      {9, true, "\xFE Failed to open port: 8901"},
      {255, true, "\xFE Failed to open port: 8901"},
      {1, false, "\xFE Failed to open port: 8906"},
  };
  for (const OpenFailureCase& c : cases) {
    // The cast makes the trace show a number; a uint8_t would print as a character.
    SCOPED_TRACE(int(c.com_port));
    TearDown();
    SetUp();
    if (c.uart) InstallUart();
    config_.ComPort = c.com_port;
    uint16_t bases[uart::kComPorts];
    // The driver's address table is copied before the start, to show at the end that a failed open
    // leaves it unchanged.
    std::memcpy(bases, uart::UartDriver.PortBaseTable, sizeof bases);
    WriteLn("left by the bulletin");

    EXPECT_EQ(Init(), 0);
    // The earlier text stays on row 1 and the message follows on row 2, so this failure does not
    // clear the screen.
    EXPECT_EQ(ScreenRow(1), Padded("left by the bulletin"));
    EXPECT_EQ(ScreenRow(2), Padded(c.message));
    EXPECT_EQ(Session.Port, nullptr);
    EXPECT_EQ(OpenPortCount(), 0);
    EXPECT_EQ(std::memcmp(bases, uart::UartDriver.PortBaseTable, sizeof bases), 0);
  }
}

TEST_F(StartupPortTest, LocalSessionLeavesTheUartAlone) {
  InstallUart();
  drop_.LocalMode = 1;
  // A copy by value, since uart_ points at the live chip and would show any change on both sides
  // of the comparison.
  const pc::Uart before = *uart_;
  ASSERT_EQ(Init(), std::nullopt);
  EXPECT_EQ(Session.Port, nullptr);
  EXPECT_EQ(OpenPortCount(), 0);
  EXPECT_EQ(uart_->ier, before.ier);
  EXPECT_EQ(uart_->mcr, before.mcr);
  EXPECT_EQ(uart_->lcr, before.lcr);
  EXPECT_EQ(Divisor(), 12);
}

// Nothing waits for the line between the last PutChar and DoorShutdown, so shutdown itself has to
// let the buffered bytes go out before it closes the port. DTR and RTS stay raised afterwards,
// which keeps the caller connected.
TEST_F(StartupPortTest, ShutdownSendsTheRestAndClosesWithLinesRaised) {
  InstallUart();
  ASSERT_EQ(Init(), std::nullopt);
  for (char c : std::string("Goodbye!\r\n"))
    PortInterface.PortOps.PutChar(Session.Port, uint8_t(c));
  ASSERT_EQ(HaltCode([] { DoorShutdown(); }), std::nullopt);
  EXPECT_EQ(line_.Sent(), "Goodbye!\r\n");
  EXPECT_EQ(Session.Port, nullptr);
  EXPECT_EQ(OpenPortCount(), 0);
  EXPECT_EQ(Lines(), kDtrRts);
}

}  // namespace
}  // namespace owls
