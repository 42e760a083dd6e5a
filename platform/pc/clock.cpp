#include "platform/pc/clock.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/bios.h"
#include "platform/pc/machine.h"
#include "platform/pc/memory.h"
#include "platform/pc/outside.h"

namespace owls::pc {

static_assert(kMaxClockRate * kTicksPerSecond / 1000 < 18);
static_assert((kMaxClockRate + 1) * kTicksPerSecond / 1000 >= 18, "the highest rate there is");
static_assert(kTicksPerDay / (kMinClockRate * kTicksPerSecond) * 1000 < INT_MAX);

namespace {

uint32_t ReadCount() {
  return MemWord(kBiosData, kBdaTicks) | uint32_t(MemWord(kBiosData, kBdaTicks + 2)) << 16;
}

void WriteCount(uint32_t count) {
  uint8_t* p = MemoryAt(kBiosData, kBdaTicks);
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(count >> (8 * i));
}

// What n timer interrupts do: count up, and at a day's count back to 0 with
// the midnight flag set.
void AddTicks(uint64_t n) {
  uint64_t count = ReadCount() + n;
  if (count >= kTicksPerDay) {
    count %= kTicksPerDay;
    *MemoryAt(kBiosData, kBdaMidnight) = 1;
  }
  WriteCount(uint32_t(count));
  NoteActivity();
}

double TicksSinceStart(double now) {
  return M().clock.phase + (now - M().clock.start_host) * M().clock.rate * kTicksPerSecond;
}

// Host seconds from now until the timer interrupt that makes the tick-th
// tick since the start.
double SecondsToTick(double now, double tick) {
  return (tick - TicksSinceStart(now)) / (M().clock.rate * kTicksPerSecond);
}

}  // namespace

void StartHostClock(bool start_set, uint32_t start_seconds, double rate) {
  const TimeSource& host = M().outside.clock;
  double time_of_day = start_set ? start_seconds : host.seconds_since_local_midnight(host.context);
  double ticks = std::fmod(time_of_day, 86400.0) * kTicksPerSecond;
  double whole = std::floor(ticks);
  M().clock = {};
  M().clock.test = false;
  M().clock.rate = rate;
  M().clock.start_host = host.monotonic_seconds(host.context);
  M().clock.phase = ticks - whole;
  WriteCount(whole >= kTicksPerDay ? kTicksPerDay - 1 : uint32_t(whole));
  *MemoryAt(kBiosData, kBdaMidnight) = 0;
}

void UseTestClock(uint32_t start_ticks) {
  M().clock = {};
  WriteCount(start_ticks % kTicksPerDay);
  *MemoryAt(kBiosData, kBdaMidnight) = 0;
}

bool TestClockInUse() { return M().clock.test; }

void AdvanceTicks(uint32_t n) {
  if (n != 0) AddTicks(n);
}

bool UpdateTickCount(double now) {
  if (M().clock.test) return false;
  double elapsed = TicksSinceStart(now);
  if (elapsed < M().clock.ticks_done + 1) return false;
  uint64_t due = uint64_t(elapsed);
  AddTicks(due - M().clock.ticks_done);
  M().clock.ticks_done = due;
  return true;
}

double SecondsToNextTick(double now, int n) {
  if (M().clock.test) return -1;
  return SecondsToTick(now, std::floor(TicksSinceStart(now)) + n);
}

double SecondsToTickCount(double now, uint32_t count) {
  if (M().clock.test) return -1;
  uint32_t ahead = (count % kTicksPerDay + kTicksPerDay - ReadCount()) % kTicksPerDay;
  return SecondsToTick(now, double(M().clock.ticks_done + std::max(ahead, 1u)));
}

}  // namespace owls::pc
