#include "platform/host/links/line_pace.h"

#include "platform/pc/serial_line.h"

namespace owls::host {

namespace {

// A byte that finds its turn passed by less than this was kept waiting by a
// late look at the line, not by an idle line: it keeps the rhythm, so that
// the rate holds however the service points fall. A longer gap is idleness,
// and the next byte starts afresh.
constexpr double kLateLookSeconds = 0.04;
// A refused byte wakes the door this much after its turn, well inside the
// late look: the bytes due by then leave as one burst, the rate holds, and a
// door waiting for the line wakes some 50 times a second, not once a byte.
constexpr double kBurstSeconds = 0.02;

}  // namespace

void LinePace::SetFormat(uint16_t divisor, uint8_t lcr) {
  const int data_bits = 5 + (lcr & 0x03);
  const double stop_bits = !(lcr & 0x04) ? 1 : data_bits == 5 ? 1.5 : 2;
  const int parity_bits = (lcr & 0x08) ? 1 : 0;
  // A divisor of 0 counts as 65536, as the 16550's counter takes it.
  byte_seconds_ =
      (1 + data_bits + parity_bits + stop_bits) * (divisor ? divisor : 65536) / 115200.0;
}

bool LinePace::Take(Way way, double now) {
  double& due = due_[way];
  if (now < due) {
    pc::WakeWithin(due - now + kBurstSeconds);
    return false;
  }
  due = (now - due <= kLateLookSeconds ? due : now) + byte_seconds_;
  return true;
}

}  // namespace owls::host
