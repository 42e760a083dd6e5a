// The BIOS time-of-day count: what the timer interrupt does to 0040:006C,
// driven by the host clock or, in tests, by a clock that moves when told.
#pragma once

#include <cstdint>

namespace owls::pc {

struct Machine;

constexpr uint32_t kTicksPerDay = 1573040;
constexpr double kTicksPerSecond = 1193182.0 / 65536.0;

// What drives the count: the test clock, or the host clock from a start.
struct ClockState {
  bool test = true;
  double rate = 1.0;
  double start_host = 0;  // monotonic host seconds at the start
  double phase = 0;       // fraction of a tick already gone at the start
  uint64_t ticks_done = 0;
};

// The host clock (the machine's time source): the count starts at the time
// of day start_seconds (or the host's local time when start_set is false)
// and runs rate times faster.
void StartHostClock(Machine& machine, bool start_set, uint32_t start_seconds, double rate);

// A clock that moves only through AdvanceTicks; the count starts at
// start_ticks (taken modulo a day). Whether it is in use: clock.test.
void UseTestClock(Machine& machine, uint32_t start_ticks);
// n timer interrupts at once, passing midnight as often as they do.
void AdvanceTicks(Machine& machine, uint32_t n);

// The timer interrupt's effect up to host time now (monotonic seconds):
// true when the count moved.
bool UpdateTickCount(Machine& machine, double now);
// Host seconds from now until the n-th next tick; a negative value under the
// test clock, which never ticks by itself.
double SecondsToNextTick(const Machine& machine, double now, int n = 1);
// Host seconds from now until the count reaches count (at least its next
// tick, a day ahead at most); negative under the test clock.
double SecondsToTickCount(const Machine& machine, double now, uint32_t count);

}  // namespace owls::pc
