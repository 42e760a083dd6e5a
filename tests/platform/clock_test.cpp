// The BIOS tick count: its rate, midnight, the OWLS_CLOCK start and rate,
// and the test clock.
#include "platform/pc/clock.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/bios.h"
#include "platform/host/host_clock.h"
#include "platform/pc/machine.h"
#include "platform/start.h"
#include "tests/support/test_machine.h"

namespace owls {
namespace {

uint8_t MidnightFlag() { return MemByte(0x40, 0x70); }

TEST(TestClock, MovesOnlyWhenToldAndPassesMidnight) {
  struct Case {
    uint32_t start, advance, count;
    bool midnight;
  };
  const Case cases[] = {
      {0, 0, 0, false},           {100, 18, 118, false},    {1573000, 39, 1573039, false},
      {1573000, 40, 0, true},     {1573000, 100, 60, true}, {5, 1573040, 5, true},  // a whole day
      {1573040 + 7, 0, 7, false},  // a start is taken modulo a day
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    testing::ResetTestMachine(host::Settings(), c.start);
    EXPECT_EQ(BiosTickCount(), c.start % 1573040);
    EXPECT_EQ(BiosTickCount(), c.start % 1573040);
    testing::AdvanceTicks(c.advance);
    EXPECT_EQ(BiosTickCount(), c.count);
    EXPECT_EQ(MidnightFlag() != 0, c.midnight);
    // The count lives at 0040:006C.
    EXPECT_EQ(MemWord(0x40, 0x6C) | uint32_t(MemWord(0x40, 0x6E)) << 16, c.count);
  }
}

// The host clock is driven here with chosen "now" values, so nothing waits.
TEST(HostClock, StartsAtTheTimeOfDayAndRunsAtTheRate) {
  struct Case {
    uint32_t start_seconds;
    double rate, after_seconds;
  };
  const Case cases[] = {
      {0, 1, 10},       // 182 ticks
      {3600, 1, 1},     // one hour in: 65543 ticks
      {43200, 60, 1},   // a minute of ticks in a second
      {86399, 1, 5},    // past midnight
      {86399, 1, 0},    // just before midnight: 19 ticks to go
      {86390, 100, 1},  // past midnight, fast
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start_seconds);
    testing::ResetTestMachine();
    host::Settings s;
    s.clock_start_set = true;
    s.clock_start_seconds = c.start_seconds;
    s.clock_rate = c.rate;
    double before = host::MonotonicSeconds();
    PowerOn(s);
    double after = host::MonotonicSeconds();
    double start_ticks = c.start_seconds * pc::kTicksPerSecond;
    uint32_t first = MemWord(0x40, 0x6C) | uint32_t(MemWord(0x40, 0x6E)) << 16;
    EXPECT_EQ(first, uint32_t(start_ticks));

    // At host time `after + after_seconds`, give or take the moment of
    // power-on, somewhere between before and after.
    pc::UpdateTickCount(pc::M(), after + c.after_seconds);
    uint32_t count = MemWord(0x40, 0x6C) | uint32_t(MemWord(0x40, 0x6E)) << 16;
    double ticks = start_ticks + c.after_seconds * c.rate * pc::kTicksPerSecond;
    bool passed_midnight = ticks >= pc::kTicksPerDay;
    EXPECT_NEAR(count, std::fmod(ticks, pc::kTicksPerDay),
                (after - before) * c.rate * pc::kTicksPerSecond + 1);
    EXPECT_EQ(MidnightFlag() != 0, passed_midnight);

    // The next tick is never further off than one tick at this rate.
    double next = pc::SecondsToNextTick(pc::M(), after + c.after_seconds);
    EXPECT_GT(next, 0);
    EXPECT_LE(next, 1 / (c.rate * pc::kTicksPerSecond) + 1e-9);

    // A count ahead comes n ticks on, past midnight too; the count as it
    // stands is taken for the next tick.
    for (int n : {1, 5, 19, 20}) {
      SCOPED_TRACE(n);
      EXPECT_NEAR(
          pc::SecondsToTickCount(pc::M(), after + c.after_seconds, (count + n) % pc::kTicksPerDay),
          pc::SecondsToNextTick(pc::M(), after + c.after_seconds, n), 1e-9);
    }
    EXPECT_NEAR(pc::SecondsToTickCount(pc::M(), after + c.after_seconds, count), next, 1e-9);
  }
}

TEST(HostClock, ADayIsTicksPerDayTicks) {
  EXPECT_EQ(pc::kTicksPerDay, 1573040u);
  EXPECT_NEAR(pc::kTicksPerSecond, 18.2065, 1e-4);
  // The last tick of the day is reached just before midnight, not after.
  EXPECT_LT(pc::kTicksPerDay / pc::kTicksPerSecond, 86400);
}

}  // namespace
}  // namespace owls
