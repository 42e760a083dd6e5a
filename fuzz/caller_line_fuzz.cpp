// What a caller sends on a socket, through the line's filters (telnet, UTF-8,
// as the first byte picks), the UART and the driver's interrupt service, read
// by a door that echoes it: the door never gets more bytes than the caller
// sent, and the line ends when the caller does.
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

#include "comm/port.h"
#include "comm/uart.h"
#include "fuzz/support/fuzz_check.h"
#include "fuzz/support/fuzz_input.h"
#include "platform/pc/machine.h"
#include "platform/pc/uart.h"
#include "tests/support/door_start.h"
#include "tests/support/line_peer.h"
#include "tests/support/test_machine.h"

namespace owls {
namespace {

// Service points that bring nothing before the door counts the line quiet.
constexpr int kQuietPoints = 64;

}  // namespace
}  // namespace owls

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace owls;
  fuzz::FuzzInput input(data, size);
  const uint8_t options = input.Byte();
  const std::string_view sent = input.Rest();

  testing::ResetForDoorStart();
  host::LineSetting setting;
  setting.telnet = options & 1;
  setting.utf8 = options & 2;
  testing::PeerLine line = testing::OpenPeerLine(setting);
  pc::InstallUart(pc::M(), 0x3F8, 4, pc::UartModel::k16550A, line.link.get());
  PortRef port = nullptr;
  uart::OpenPort(port, 0, 1000, 1000);
  OWLS_FUZZ_REQUIRE(port != nullptr);

  // The caller sends as fast as the line takes it, then hangs up.
  size_t offered = 0, received = 0;
  bool hung_up = false;
  const size_t patience = 100000 + 100 * sent.size();
  for (size_t point = 0, quiet = 0; point < patience && quiet < kQuietPoints; ++point) {
    if (!hung_up) {
      const ssize_t n = send(line.peer, sent.data() + offered, sent.size() - offered, MSG_DONTWAIT);
      if (n > 0) offered += static_cast<size_t>(n);
      hung_up = offered == sent.size() && shutdown(line.peer, SHUT_WR) == 0;
    }
    pc::ServicePoint();
    ++quiet;
    while (uart::CharReady(port)) {
      uint8_t c = 0;
      uart::GetChar(port, c);
      uart::PutChar(port, c);
      ++received;
      quiet = 0;
    }
    if (line.link->ModemLines() & pc::kLineDcd) quiet = 0;
  }
  OWLS_FUZZ_REQUIRE(received <= sent.size());
  OWLS_FUZZ_REQUIRE(!(line.link->ModemLines() & pc::kLineDcd));
  testing::FreshMachine();  // the UART goes before its line
  return 0;
}
