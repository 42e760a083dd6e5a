// The system's telnet client (Debian's telnet) on a pty of the test's own,
// as a caller runs it: what it shows on its terminal, and keys typed there.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>

#include "tests/support/caller_line.h"

namespace owls::testing {

class TelnetClient {
 public:
  // Starts `telnet 127.0.0.1 port` on a new pty of 80 x 25.
  explicit TelnetClient(uint16_t port);
  // Ends the client if it still runs.
  ~TelnetClient();
  TelnetClient(const TelnetClient&) = delete;
  TelnetClient& operator=(const TelnetClient&) = delete;

  // Its terminal: everything it wrote there, and the keyboard.
  CallerEnd& terminal() { return *terminal_; }
  // Waits for the client to end by itself, reading all it wrote; false
  // after timeout_seconds.
  bool WaitExit(double timeout_seconds = 20);

 private:
  pid_t pid_ = -1;
  std::unique_ptr<CallerEnd> terminal_;
};

// A client connected to the program listening on port, started again while
// the program has not begun to listen; nullptr when the program ends first
// or after timeout_seconds.
std::unique_ptr<TelnetClient> TelnetWhenListening(uint16_t port, StartedProgram& program,
                                                  double timeout_seconds = 20);

}  // namespace owls::testing
