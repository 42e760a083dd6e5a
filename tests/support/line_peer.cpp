/*
 * Runs both ends of a connected socket pair from one thread: the door's end through host::FdLink,
 * the caller's end by plain poll, read and write on the descriptor. The door-side helpers wait
 * through PumpUntil, which alternates between testing a condition and pumping the link. The
 * peer-side helpers do not pump, so a test has to let the link work before it expects bytes at the
 * peer. Each waiting loop is bounded by a deadline on the monotonic clock.
 */
#include "tests/support/line_peer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "platform/host/host_clock.h"
#include "platform/host/links/open_link.h"

namespace owls::testing {

// Leaves -1 in the moved-from object, so its destructor closes nothing and the descriptor keeps
// one owner.
PeerLine::PeerLine(PeerLine&& other)
    : link(std::move(other.link)), peer(std::exchange(other.peer, -1)) {}

PeerLine::~PeerLine() {
  link.reset();
  if (peer >= 0) close(peer);
}

PeerLine OpenPeerLine(const host::LineSetting& options) {
  int sv[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  host::LineSetting setting = options;
  setting.kind = host::LineSetting::Kind::kFd;
  setting.fd = sv[0];
  PeerLine line;
  std::string error;
  line.link = host::OpenLink(setting, error);
  EXPECT_TRUE(line.link) << error;
  line.peer = sv[1];
  return line;
}

bool PumpUntil(host::FdLink& link, const std::function<bool()>& done, double patience) {
  const double give_up = host::MonotonicSeconds() + patience;
  while (!done()) {
    if (host::MonotonicSeconds() > give_up) return false;
    link.Pump();
    usleep(100);
  }
  return true;
}

bool DoorSends(host::FdLink& link, std::string_view bytes) {
  for (char c : bytes) {
    // Send is itself the condition, so a refused byte is offered again after each pump and a taken
    // one ends the wait. On false, the bytes before this one have already been taken.
    if (!PumpUntil(link, [&] { return link.Send(static_cast<uint8_t>(c)); })) return false;
  }
  link.Flush();
  return true;
}

std::string DoorReceives(host::FdLink& link, size_t count) {
  std::string got;
  PumpUntil(link, [&] {
    // The size is tested before Receive, so no byte beyond count is taken out of the link and
    // lost.
    for (int c; got.size() < count && (c = link.Receive()) >= 0;) got += static_cast<char>(c);
    return got.size() == count;
  });
  return got;
}

std::string PeerReadsUntil(int fd, std::string_view text, double patience) {
  std::string got;
  const double give_up = host::MonotonicSeconds() + patience;
  while (got.find(text) == std::string::npos && host::MonotonicSeconds() < give_up) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    char buf[65536];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, n);
  }
  return got;
}

void PeerWrites(int fd, std::string_view bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

std::string PeerReads(int fd, size_t count, double patience) {
  std::string got;
  const double give_up = host::MonotonicSeconds() + patience;
  while (got.size() < count && host::MonotonicSeconds() < give_up) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[65536];
    // Capped at what is still missing: with count 10 and 7 bytes in hand it reads at most 3, and
    // later bytes stay in the socket for the next call.
    const ssize_t n = read(fd, buf, std::min(sizeof buf, count - got.size()));
    if (n <= 0) break;
    got.append(buf, n);
  }
  return got;
}

int LoopbackListener(uint16_t& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  EXPECT_EQ(listen(fd, 1), 0);
  // The zeroed address asked for port 0, which lets the system choose; getsockname then tells
  // which port it was.
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

}  // namespace owls::testing
