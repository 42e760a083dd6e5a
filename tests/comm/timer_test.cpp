// The tick timer across midnight and the timed drain of a port's output.
#include "comm/timer.h"

#include <gtest/gtest.h>

#include "comm/uart.h"
#include "platform/bios.h"
#include "tests/support/comm_machine.h"
#include "tests/support/test_machine.h"

namespace owls {
namespace {

// Checks tick timers, and the timed waits built on them, against a clock that moves only when a
// test moves it. The timer tests set the count with At, start a timer, move on and ask whether it
// has expired. The drain tests fill a port's buffer while the host takes nothing, so the wait can
// end only through the abort check, which may advance the clock, free the host or ask to stop.
// They share the counters polls and handled_code, which SetUp must reset before each case.
class TimerTest : public testing::CommMachine {
 protected:
  // The clock only runs forward, so a lower count is reached across midnight: from 1573000 to 50
  // it advances 90 ticks, with a day of 1573040. Adding the day before subtracting keeps the
  // unsigned sum from going below zero. The target must be less than TicksPerDay, or the check at
  // the end fails.
  void At(uint32_t ticks) {
    uint32_t now = BiosTickCount();
    testing::AdvanceTicks((ticks + TicksPerDay - now) % TicksPerDay);
    ASSERT_EQ(BiosTickCount(), ticks);
  }
};

TEST_F(TimerTest, StartTimer) {
  const struct {
    // Long waits are cut to one day, while negative ones pass unchanged: started at 1000, -5 gives
    // 995 and 2000000 gives 1574040. The expiry is not wrapped at midnight.
    int32_t ticks, expiry_after_start;
  } cases[] = {{100, 100}, {0, 0}, {-5, -5}, {TicksPerDay, TicksPerDay}, {2000000, TicksPerDay}};
  At(1000);
  for (const auto& c : cases) {
    TickTimer t;
    StartTimer(t, c.ticks);
    EXPECT_EQ(t.StartTicks, 1000);
    EXPECT_EQ(t.ExpiryTicks, 1000 + c.expiry_after_start) << c.ticks;
  }
}

TEST_F(TimerTest, Expiry) {
  // A timer expires only once the count is past its expiry, not on it. After midnight a day is
  // added to the count: 1573000 + 100 is 1573100, which count 60 just equals (60 + 1573040) and
  // count 61 passes.
  const struct {
    uint32_t start;
    int32_t ticks;
    uint32_t later;  // the count at the test
    bool expired;
  } cases[] = {
      {1000, 100, 1000, false},       {1000, 100, 1100, false},  {1000, 100, 1101, true},
      {1000, 0, 1000, false},         {1000, 0, 1001, true},     {1000, -1, 1000, true},
      {1573000, 100, 1573039, false}, {1573000, 100, 50, false},  // 50 + a day = 1573090
      {1573000, 100, 60, false},      {1573000, 100, 61, true},  {1573000, 10, 1, true},
      {5, TicksPerDay, 4, false},  // a whole day, nearly
  };
  for (const auto& c : cases) {
    At(c.start);
    TickTimer t;
    StartTimer(t, c.ticks);
    At(c.later);
    EXPECT_EQ(TimerExpired(t), c.expired) << c.start << " +" << c.ticks << " at " << c.later;
  }
}

// Abort checks the drain asks at each poll; they also move the test clock.
int polls = 0;
// Each poll costs one tick, so a wait with this check ends by time-out after a predictable number
// of polls.
bool TickAndGoOn() {
  ++polls;
  testing::AdvanceTicks(1);
  return false;
}
bool StopAtOnce() {
  ++polls;
  return true;
}
// The abort checks take no arguments, so the line is reached through this pointer, which SetUp
// aims at the fixture's line.
testing::ScriptedLine* busy_line = nullptr;
bool HostFreesUpAfterTenPolls() {
  if (++polls == 10) busy_line->SetCapacity(-1);
  return false;
}
int handled_code = 0;
// Copies the code without changing it, so PortResult still shows what the drain itself makes of
// it.
void NoteCode(void*, uint16_t& code) { handled_code = code; }

class DrainTest : public TimerTest {
 protected:
  void SetUp() override {
    TimerTest::SetUp();
    polls = 0;
    handled_code = 0;
    busy_line = &line;
    OpenCom1(100, 100);
  }
  void QueueWithHostFull(const char* text) {
    line.SetCapacity(0);
    for (const char* p = text; *p; ++p) uart::PutChar(port, *p);
    ASSERT_GT(port->OutCount, 0);
  }
};

// The check would abort if asked; zero polls and a result of 0 show that the empty buffer is
// noticed first.
TEST_F(DrainTest, EmptyBufferReturnsAtOnce) {
  port->AbortCheck = StopAtOnce;
  DrainOutput(port, 100);
  EXPECT_EQ(PortInterface.PortResult, 0);
  EXPECT_EQ(polls, 0);
}

TEST_F(DrainTest, WaitsForTheServiceToSend) {
  QueueWithHostFull("drained in time");
  port->AbortCheck = HostFreesUpAfterTenPolls;
  DrainOutput(port, 100);
  EXPECT_EQ(PortInterface.PortResult, 0);
  EXPECT_EQ(port->OutCount, 0);
  EXPECT_EQ(line.Sent(), "drained in time");
}

TEST_F(DrainTest, TimeOutAndAbort) {
  const struct {
    uint16_t ticks;
    bool (*check)();
    bool strip;
    uint16_t result;
    // The check runs before the time test, and the expiry tick itself still counts as waiting: 100
    // ticks take 101 polls, and 0 ticks take one. StripOffset takes 10000 off the reported code,
    // so 12923 becomes 2923.
    int polls;
  } cases[] = {
      {0, TickAndGoOn, false, 12923, 1},  // at least one tick passes
      {100, TickAndGoOn, false, 12923, 101}, {100, TickAndGoOn, true, 2923, 101},
      {100, StopAtOnce, false, 12926, 1},    {100, StopAtOnce, true, 2926, 1},
  };
  for (const auto& c : cases) {
    // Run again for every row, because the poll counts are compared from zero and the port must
    // start empty.
    SetUp();
    QueueWithHostFull("stuck");
    const uint16_t queued = port->OutCount;
    port->AbortCheck = c.check;
    port->StripOffset = c.strip;
    port->ErrorHandler = NoteCode;
    DrainOutput(port, c.ticks);
    EXPECT_EQ(PortInterface.PortResult, c.result) << c.ticks;
    EXPECT_EQ(polls, c.polls);
    EXPECT_EQ(handled_code, c.result % 10000 + 10000) << "the handler sees the full code";
    EXPECT_EQ(port->OutCount, queued) << "nothing discarded";
    line.SetCapacity(-1);
    Settle();
    ASSERT_FALSE(line.SentBytes().empty());
    EXPECT_EQ(line.SentBytes().back().ticks, BiosTickCount()) << "sent after the wait";
    EXPECT_EQ(line.TakeSent(), "stuck");
  }
}

TEST_F(DrainTest, CheckWaitEnd) {
  TickTimer t;
  StartTimer(t, 5);
  // A marker that neither outcome would produce, so any write to PortResult shows.
  PortInterface.PortResult = 77;
  EXPECT_FALSE(CheckWaitEnd(port, t));
  EXPECT_EQ(PortInterface.PortResult, 77) << "left alone while waiting";
  testing::AdvanceTicks(6);
  EXPECT_TRUE(CheckWaitEnd(port, t));
  EXPECT_EQ(PortInterface.PortResult, ErrTimeout);
  // Started afresh so that the timer has not expired and only the abort check can end the wait.
  StartTimer(t, 5);
  port->AbortCheck = StopAtOnce;
  EXPECT_TRUE(CheckWaitEnd(port, t));
  EXPECT_EQ(PortInterface.PortResult, ErrUserAbort);
}

}  // namespace
}  // namespace owls
