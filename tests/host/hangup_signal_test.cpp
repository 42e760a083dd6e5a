// SIGHUP is the caller gone at once: whichever path would write to the line
// next (the pump, the flush before the door sleeps, the close at the end),
// not one more byte goes out.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/host/host_clock.h"
#include "platform/host/links/fd_link.h"

namespace owls::host {
namespace {

enum class Next { kFlush, kClose };

TEST(HangUpSignal, NothingLeavesAfterIt) {
  for (Next next : {Next::kFlush, Next::kClose}) {
    SCOPED_TRACE(next == Next::kFlush ? "flush" : "close");
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    {
      FdLink link(pair[0], pair[0], true);
      for (char c : std::string("unsent")) ASSERT_TRUE(link.Send(c));
      raise(SIGHUP);
      if (next == Next::kFlush) {
        link.Flush();
        EXPECT_EQ(link.ModemLines() & pc::kLineDcd, 0);
      } else {
        link.Close(MonotonicSeconds() + 1);
      }
      char byte;
      // Nothing waits: no byte (after a close, the end of the line at once).
      EXPECT_EQ(recv(pair[1], &byte, 1, MSG_DONTWAIT), next == Next::kFlush ? -1 : 0);
    }
    ForgetHangUpSignal();
    close(pair[1]);
  }
}

}  // namespace
}  // namespace owls::host
