/*
 * Times waits on the BIOS tick count, which restarts at midnight, and builds on that a drain that
 * polls until the interrupt service has emptied the output queue, the time is up or the abort
 * check says stop.
 */
#include "comm/timer.h"

#include "platform/bios.h"

namespace owls {

namespace {

// Read afresh on every call; reading it is also a point at which the
// interrupt service and the clock run.
int32_t Now() { return static_cast<int32_t>(BiosTickCount()); }

}  // namespace

void StartTimer(TickTimer& timer, int32_t ticks) {
  if (ticks > TicksPerDay) ticks = TicksPerDay;
  timer.StartTicks = Now();
  timer.ExpiryTicks = timer.StartTicks + ticks;
}

bool TimerExpired(TickTimer timer) {
  int32_t now = Now();
  if (now > timer.ExpiryTicks) return true;
  // Past midnight the count restarts, so a day is added: started at 1573000 for 100 ticks, expiry
  // is 1573100, and a reading of 61 counts as 1573101, expired.
  return now < timer.StartTicks && now + TicksPerDay > timer.ExpiryTicks;
}

bool CheckWaitEnd(PortRef port, TickTimer timer) {
  if (TimerExpired(timer)) {
    PortInterface.PortResult = ErrTimeout;
    return true;
  }
  if (port->AbortCheck()) {
    PortInterface.PortResult = ErrUserAbort;
    return true;
  }
  return false;
}

void DrainOutput(PortRef port, uint16_t ticks) {
  PortInterface.PortResult = 0;
  TickTimer timer;
  StartTimer(timer, ticks);
  while (PortInterface.PortResult == 0 && port->OutCount != 0) {
    if (CheckWaitEnd(port, timer)) break;
  }
  uint16_t code = PortInterface.PortResult % ReportOffset;
  if (code == ErrTimeout || code == ErrUserAbort)
    PortInterface.PortOps.ReportError(port, code + ReportOffset);
}

}  // namespace owls
