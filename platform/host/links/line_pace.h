// The programmed bit rate on the host's monotonic clock: bytes cross the
// line no faster than the UART's divisor and format allow, each way.
#pragma once

#include <cstdint>

namespace owls::host {

class LinePace {
 public:
  enum Way { kOut, kIn };

  // 115200 / divisor bits a second; a byte is a start bit, 5 to 8 data bits,
  // the parity bit and 1, 1.5 or 2 stop bits, as the line control says.
  void SetFormat(uint16_t divisor, uint8_t lcr);
  double ByteSeconds() const { return byte_seconds_; }

  // Whether a byte may cross at now (host monotonic seconds); if so it is
  // counted. If not, the idle wait is told when it may.
  bool Take(Way way, double now);

 private:
  double byte_seconds_ = 10.0 / 9600;  // 9600 8N1, as the board left the UART
  double due_[2] = {0, 0};             // when the next byte may cross
};

}  // namespace owls::host
