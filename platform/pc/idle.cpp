#include "platform/pc/idle.h"

#include <algorithm>
#include <cmath>

#include "platform/pc/clock.h"
#include "platform/pc/machine.h"
#include "platform/pc/serial_line.h"
#include "platform/pc/sysop_screen.h"

namespace owls::pc {
namespace {

// Quiet calls in a row before a sleep: enough that a program which reads the
// count several times in one round of its work (the door's poll does) is
// not taken for one that waits; a waiting loop gets there in microseconds.
constexpr int kQuietCallsBeforeSleep = 16;
// A door waiting at a prompt looks at the count for its limits (idle time,
// time left, the warning, the status line's refresh) but has nothing to do
// at every tick. When it has said at which tick its next limit comes due, it
// sleeps until then; otherwise five ticks at a time (0.27 s, under four
// wake-ups a second), so each limit is seen within 0.3 s of its time. A key,
// a signal, the caller's bytes or a paced line's turn wake it sooner.
constexpr int kTicksPerSleep = 5;

void Sleep(Machine& m) {
  IdleState& idle = m.idle;
  const Outside& outside = m.outside;
  double now = outside.clock.monotonic_seconds(outside.clock.context);
  const std::optional<uint32_t> told = ToldWakeTick(idle);
  double seconds =
      told ? SecondsToTickCount(m, now, *told) : SecondsToNextTick(m, now, kTicksPerSleep);
  if (idle.wake_at >= 0) seconds = std::min(seconds, idle.wake_at - now);
  idle.wake_at = -1;
  DrawSysopScreen(m, now, true);
  outside.events.flush(outside.events.context);
  outside.events.wait(outside.events.context, int(std::ceil(std::max(seconds, 0.0) * 1000)));
  WaitingPoint();
}

}  // namespace

void IdlePoint(Machine& m) {
  IdleState& idle = m.idle;
  if (idle.activity != idle.seen) {
    idle.seen = idle.activity;
    idle.quiet = 0;
    return;
  }
  if (++idle.quiet < kQuietCallsBeforeSleep) return;
  // The test clock never ticks by itself: a sleep would wait for nothing.
  if (m.clock.test) return;
  // A door that waits has said all it will say for now, whether it sleeps
  // or spins: its gathered output goes out at once.
  if (idle.sleep) {
    Sleep(m);
  } else {
    m.outside.events.flush(m.outside.events.context);
  }
}

void WakeAtTickCount(IdleState& idle, uint32_t count) {
  idle.wake_tick_told = true;
  idle.wake_tick = count;
  idle.wake_tick_activity = idle.activity;
}

std::optional<uint32_t> ToldWakeTick(const IdleState& idle) {
  if (!idle.wake_tick_told || idle.wake_tick_activity != idle.activity) return std::nullopt;
  return idle.wake_tick;
}

// The host link's ask, which knows no machine: the current one's.
void WakeWithin(double seconds) {
  IdleState& idle = M().idle;
  const TimeSource& clock = M().outside.clock;
  double at = clock.monotonic_seconds(clock.context) + std::max(seconds, 0.0);
  if (idle.wake_at < 0 || at < idle.wake_at) idle.wake_at = at;
}

}  // namespace owls::pc
