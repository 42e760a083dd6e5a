// A caller who stops reading: a line that takes nothing for the stall time
// while the door has output waiting counts as a hang-up.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/host/host_clock.h"
#include "tests/support/line_peer.h"

namespace owls::host {
namespace {

TEST(StalledLine, HangsUpOnlyWhenNothingIsTakenWhileOutputWaits) {
  constexpr double kStall = 0.3;
  const struct {
    const char* name;
    bool telnet, door_sends, caller_reads;
    bool hangs_up;
  } cases[] = {
      {"a caller who stops reading", false, true, false, true},
      {"the same under telnet", true, true, false, true},
      {"a caller who reads", false, true, true, false},
      {"a quiet line", false, false, false, false},
  };
  for (const auto& c : cases) {
    LineSetting options;
    options.telnet = c.telnet;
    testing::PeerLine line = testing::OpenPeerLine(options);
    ASSERT_TRUE(line.link);
    FdLink& link = *line.link;
    link.SetStallSecondsForTests(kStall);
    const int small = 4096;
    setsockopt(line.peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    setsockopt(link.OutFd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);

    // Five stall times, or until the carrier drops.
    const double end = MonotonicSeconds() + 5 * kStall;
    while (MonotonicSeconds() < end && (link.ModemLines() & pc::kLineDcd)) {
      while (c.door_sends && link.Send('x')) {
      }
      char buf[4096];
      if (c.caller_reads) [[maybe_unused]]
        ssize_t n = recv(line.peer, buf, sizeof buf, MSG_DONTWAIT);
      link.Pump();
      usleep(1000);
    }
    EXPECT_EQ(!(link.ModemLines() & pc::kLineDcd), c.hangs_up) << c.name;
  }
}

}  // namespace
}  // namespace owls::host
