// A paced line: bytes leave and arrive at the rate the UART is programmed
// for, on the host's monotonic clock.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "platform/host/host_clock.h"
#include "platform/host/links/line_pace.h"
#include "tests/support/line_peer.h"

namespace owls::host {
namespace {

TEST(LinePace, AByteIsAStartBitDataParityAndStopBits) {
  const struct {
    uint16_t divisor;
    uint8_t lcr;
    double seconds;
  } cases[] = {
      {48, 0x03, 10 / 2400.0},           // 8N1
      {12, 0x1A, 10 / 9600.0},           // 7E1
      {6, 0x0B, 11 / 19200.0},           // 8O1
      {384, 0x07, 11 / 300.0},           // 8N2
      {1, 0x04, 7.5 / 115200},           // 5 data bits: 1.5 stop bits
      {0, 0x03, 10 * 65536 / 115200.0},  // a divisor of 0 counts as 65536
  };
  for (const auto& c : cases) {
    LinePace pace;
    pace.SetFormat(c.divisor, c.lcr);
    EXPECT_DOUBLE_EQ(pace.ByteSeconds(), c.seconds) << c.divisor << " " << int(c.lcr);
  }
}

TEST(LinePace, KeepsTheRhythmThroughLateLooksNotThroughIdleness) {
  LinePace pace;
  pace.SetFormat(48, 0x03);
  const double t = 100, b = pace.ByteSeconds();
  EXPECT_TRUE(pace.Take(LinePace::kOut, t));
  EXPECT_FALSE(pace.Take(LinePace::kOut, t));
  EXPECT_FALSE(pace.Take(LinePace::kOut, t + b * 0.99));
  EXPECT_TRUE(pace.Take(LinePace::kIn, t));  // each way has its own
  EXPECT_TRUE(pace.Take(LinePace::kOut, t + b));
  // Looked at 5 ms late: the next byte is still due one byte time after the last was.
  EXPECT_TRUE(pace.Take(LinePace::kOut, t + 2 * b + 0.005));
  EXPECT_TRUE(pace.Take(LinePace::kOut, t + 3 * b));
  // A line idle for a second starts afresh.
  EXPECT_TRUE(pace.Take(LinePace::kOut, t + 1));
  EXPECT_FALSE(pace.Take(LinePace::kOut, t + 1 + b * 0.99));
}

// 2400 bps 8N1 (240 bytes a second) for ten seconds each way at once, as a
// 2400-bps modem carried it: 24,000 bits, 2,400 bytes, within half a percent.
TEST(PacedLine, CarriesTheProgrammedRateBothWays) {
  constexpr double kSeconds = 10;
  constexpr double kBytes = 2400 / 10.0 * kSeconds;
  LineSetting options;
  options.paced = true;
  testing::PeerLine line = testing::OpenPeerLine(options);
  ASSERT_TRUE(line.link);
  FdLink& link = *line.link;
  link.SetFormat(48, 0x03);

  const std::string incoming(kBytes * 1.1, 'i');
  testing::PeerWrites(line.peer, incoming);
  std::vector<std::pair<double, size_t>> arrivals;  // at the caller's end
  std::thread caller([&] {
    const double end = MonotonicSeconds() + kSeconds + 1;
    while (MonotonicSeconds() < end) {
      pollfd p{line.peer, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(line.peer, buf, sizeof buf);
      if (n <= 0) break;
      arrivals.emplace_back(MonotonicSeconds(), n);
    }
  });
  std::vector<double> received;  // at the door
  const double end = MonotonicSeconds() + kSeconds + 0.5;
  while (MonotonicSeconds() < end) {
    while (link.Send('o')) {
    }
    while (link.Receive() >= 0) received.push_back(MonotonicSeconds());
    link.Pump();
    usleep(200);
  }
  caller.join();

  ASSERT_FALSE(arrivals.empty());
  size_t sent = 0;
  for (const auto& [at, n] : arrivals) {
    if (at < arrivals.front().first + kSeconds) sent += n;
  }
  EXPECT_NEAR(sent, kBytes, kBytes * 0.005);
  ASSERT_FALSE(received.empty());
  size_t got = 0;
  for (double at : received) got += at < received.front() + kSeconds;
  EXPECT_NEAR(got, kBytes, kBytes * 0.005);
}

}  // namespace
}  // namespace owls::host
