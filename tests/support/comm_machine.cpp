/*
 * Sets up the emulated PC afresh for each test: the machine is reset first, then come the port
 * interface, the driver and a UART wired to the scripted line.
 */
#include "tests/support/comm_machine.h"

#include "comm/uart.h"
#include "platform/pc/machine.h"
#include "tests/support/test_machine.h"

namespace owls::testing {

void CommMachine::SetUp() {
  ResetTestMachine();
  PortInterface = {};
  InitPortInterface();
  uart::InitUartDriver();
  uart = InstallUart(0x3F8, 4, pc::UartModel::k16450, line);
}

void CommMachine::TearDown() { FreshMachine(); }

pc::Uart* CommMachine::InstallUart(uint16_t base, uint8_t irq, pc::UartModel model,
                                   ScriptedLine& caller) {
  return pc::InstallUart(pc::M(), base, irq, model, &caller);
}

void CommMachine::Settle() {
  // The bound keeps a line that is never read from hanging the test; only `line` is watched, not
  // other callers.
  for (int i = 0; i < 100000 && line.Waiting() > 0; ++i) pc::ServicePoint();
  for (int i = 0; i < 8; ++i) pc::ServicePoint();
}

void CommMachine::OpenCom1(uint16_t in_size, uint16_t out_size) {
  uart::OpenPort(port, 0, in_size, out_size);
  // A failed ASSERT leaves only this function, not the calling test.
  ASSERT_EQ(PortInterface.PortResult, 0);
  ASSERT_NE(port, nullptr);
}

}  // namespace owls::testing
