/*
 * Turns monotonic host time into timer ticks and adds the ones due to the BIOS count in emulated
 * memory. StartHostClock or UseTestClock comes first, replacing the ClockState and setting the
 * count. UpdateTickCount then compares the ticks since the start with ticks_done and hands the
 * difference to AddTicks. The SecondsTo functions solve the same formula for time, which sizes a
 * sleep.
 */
#include "platform/pc/clock.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/pc/machine.h"
#include "platform/pc/memory.h"
#include "platform/pc/outside.h"

namespace owls::pc {

static_assert(kMaxClockRate * kTicksPerSecond / 1000 < 18);
static_assert((kMaxClockRate + 1) * kTicksPerSecond / 1000 >= 18, "the highest rate there is");
// A day's ticks at the lowest rate, in milliseconds, must fit the int that the idle sleep passes
// to its wait.
static_assert(kTicksPerDay / (kMinClockRate * kTicksPerSecond) * 1000 < INT_MAX);

namespace {

uint32_t ReadCount(const Machine& m) {
  return MemoryWord(m.memory, kBiosData, kBdaTicks) |
         uint32_t(MemoryWord(m.memory, kBiosData, kBdaTicks + 2)) << 16;
}

void WriteCount(Machine& m, uint32_t count) {
  SetMemoryWord(m.memory, kBiosData, kBdaTicks, count & 0xFFFF);
  SetMemoryWord(m.memory, kBiosData, kBdaTicks + 2, count >> 16);
}

// What n timer interrupts do: count up, and at a day's count back to 0 with
// the midnight flag set.
void AddTicks(Machine& m, uint64_t n) {
  uint64_t count = ReadCount(m) + n;
  if (count >= kTicksPerDay) {
    count %= kTicksPerDay;
    *MemoryAt(m.memory, kBiosData, kBdaMidnight) = 1;
  }
  WriteCount(m, uint32_t(count));
  NoteActivity(m);
}

double TicksSinceStart(const ClockState& clock, double now) {
  return clock.phase + (now - clock.start_host) * clock.rate * kTicksPerSecond;
}

// Host seconds from now until the timer interrupt that makes the tick-th
// tick since the start.
double SecondsToTick(const ClockState& clock, double now, double tick) {
  return (tick - TicksSinceStart(clock, now)) / (clock.rate * kTicksPerSecond);
}

}  // namespace

void StartHostClock(Machine& m, bool start_set, uint32_t start_seconds, double rate) {
  const TimeSource& host = m.outside.clock;
  double time_of_day = start_set ? start_seconds : host.seconds_since_local_midnight(host.context);
  double ticks = std::fmod(time_of_day, 86400.0) * kTicksPerSecond;
  double whole = std::floor(ticks);
  m.clock = {};
  m.clock.test = false;
  m.clock.rate = rate;
  m.clock.start_host = host.monotonic_seconds(host.context);
  m.clock.phase = ticks - whole;
  // 86400 s make about 1573042.7 ticks, more than kTicksPerDay, so a time in the day's last 0.15 s
  // is held at 1573039.
  WriteCount(m, whole >= kTicksPerDay ? kTicksPerDay - 1 : uint32_t(whole));
  *MemoryAt(m.memory, kBiosData, kBdaMidnight) = 0;
}

void UseTestClock(Machine& m, uint32_t start_ticks) {
  m.clock = {};
  WriteCount(m, start_ticks % kTicksPerDay);
  *MemoryAt(m.memory, kBiosData, kBdaMidnight) = 0;
}

void AdvanceTicks(Machine& m, uint32_t n) {
  if (n != 0) AddTicks(m, n);
}

bool UpdateTickCount(Machine& m, double now) {
  ClockState& clock = m.clock;
  if (clock.test) return false;
  double elapsed = TicksSinceStart(clock, now);
  if (elapsed < clock.ticks_done + 1) return false;
  // Worked out from the start, so rounding errors do not build up: at 3.7 with ticks_done 1, two
  // ticks are added and the 0.7 stays for later.
  uint64_t due = uint64_t(elapsed);
  AddTicks(m, due - clock.ticks_done);
  clock.ticks_done = due;
  return true;
}

double SecondsToNextTick(const Machine& m, double now, int n) {
  if (m.clock.test) return -1;
  return SecondsToTick(m.clock, now, std::floor(TicksSinceStart(m.clock, now)) + n);
}

double SecondsToTickCount(const Machine& m, double now, uint32_t count) {
  if (m.clock.test) return -1;
  // The distance wraps at midnight: from 1573030 to count 10 it is 20 ticks. It is added to
  // ticks_done, the tick the stored count stands for; a distance of 0 becomes one tick.
  uint32_t ahead = (count % kTicksPerDay + kTicksPerDay - ReadCount(m)) % kTicksPerDay;
  return SecondsToTick(m.clock, now, double(m.clock.ticks_done + std::max(ahead, 1u)));
}

}  // namespace owls::pc
