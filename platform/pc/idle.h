// Waiting without burning the host's processor: when the program keeps
// asking for keys or ticks and nothing at all happens, sleep until the next
// tick or host event.
#pragma once

#include <cstdint>

namespace owls::pc {

struct IdleState {
  bool sleep = false;
  uint64_t activity = 0;
  uint64_t seen = 0;
  int quiet = 0;
  double wake_at = -1;  // monotonic host seconds; negative: no limit asked for
};

// Whether waiting sleeps (OWLS_IDLE=sleep) or spins.
void SetIdleSleep(bool sleep);

// Called by the key test and the tick read after their service point.
void IdlePoint();

}  // namespace owls::pc
