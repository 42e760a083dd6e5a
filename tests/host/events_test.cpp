#include "platform/host/events.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <thread>

namespace owls::host {
namespace {

// Each wait below has no time-out: a wake-up that never comes hangs the test.

TEST(EventsTest, AReadableDescriptorEndsTheWait) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  WatchFd(ends[0], true, false);
  ASSERT_EQ(write(ends[1], "x", 1), 1);
  WaitForEvent(-1);
  UnwatchFd(ends[0]);
  close(ends[0]);
  close(ends[1]);
}

TEST(EventsTest, AWritableDescriptorEndsTheWait) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  WatchFd(ends[0], false, false);  // no interest at all
  WatchFd(ends[1], false, true);
  WaitForEvent(-1);
  UnwatchFd(ends[1]);
  close(ends[0]);
  close(ends[1]);
}

void OnAlarm(int) { WakeFromSignal(); }

TEST(EventsTest, ASignalHandlerWakesTheWait) {
  WakeFromSignal();  // before the wait: the wait still ends
  WaitForEvent(-1);

  // The handler runs on another thread, so the waiting poll is not
  // interrupted: only the wake-up pipe can end it.
  struct sigaction action {};
  action.sa_handler = OnAlarm;
  struct sigaction old {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
  std::thread raiser([] { raise(SIGUSR1); });
  WaitForEvent(-1);
  raiser.join();
  sigaction(SIGUSR1, &old, nullptr);
}

TEST(EventsTest, TimeOutEndsTheWait) { WaitForEvent(0); }

}  // namespace
}  // namespace owls::host
