// The emulated PC with the port interface and the UART driver installed, and
// scripted callers on the UARTs' line side.
#pragma once

#include <gtest/gtest.h>

#include "comm/port.h"
#include "platform/pc/uart.h"
#include "tests/support/scripted_line.h"

namespace owls::testing {

class CommMachine : public ::testing::Test {
 protected:
  // The machine reset, the interface and the driver installed, a 16450 on
  // COM1 (3F8h, IRQ 4) wired to `line`.
  void SetUp() override;
  void TearDown() override;

  // A UART at base on irq with its caller; the previous one at base goes.
  pc::Uart* InstallUart(uint16_t base, uint8_t irq, pc::UartModel model, ScriptedLine& caller);
  // Service points until the callers' typed bytes are in and a few more, so
  // the interrupt service has run for everything.
  void Settle();
  // OpenPort on COM1; fails the test unless PortResult is 0.
  void OpenCom1(uint16_t in_size = 1000, uint16_t out_size = 1000);

  ScriptedLine line;
  pc::Uart* uart = nullptr;
  PortRef port = nullptr;
};

}  // namespace owls::testing
