// Tick timer on the BIOS time-of-day count, and the timed drain of a port.
#pragma once

#include <cstdint>

#include "comm/port.h"

namespace owls {

constexpr int32_t TicksPerDay = 1573040;  // 1800B0h

struct TickTimer {
  int32_t StartTicks;
  int32_t ExpiryTicks;  // may pass TicksPerDay when the interval crosses midnight
};

void StartTimer(TickTimer& timer, int32_t ticks);
bool TimerExpired(TickTimer timer);
// One step of a timed wait: true when it must end, the reason in PortResult.
bool CheckWaitEnd(PortRef port, TickTimer timer);
// Waits until the port's output has gone, at most ticks; outcome in PortResult.
void DrainOutput(PortRef port, uint16_t ticks);

}  // namespace owls
