// A telnet caller who asks, without end, for an option the door refuses
// (IAC DO 5: each 3 bytes owe a 3-byte refusal) and never reads a byte. The
// peak resident memory of the node against a calm session's on the same
// line (aim: within 1 MB of it), on a socket pair (fd:3,telnet) and over
// TCP (listen:127.0.0.1:PORT,telnet), and how the node ended: the door hangs
// up on a caller who takes nothing for 60 s while output waits.
//
//   OWLS_BENCH_SECONDS=N hostile_caller_bench
//
// The flood lasts N seconds (default 60); the node then has 5 s more to end
// by itself before it is killed. A node whose memory passes 1 GB is killed
// at once, the machine being shared.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/support/bench_support.h"
#include "door/records.h"

namespace {

using namespace owls::bench;

constexpr long kCapKb = 1L << 20;
constexpr double kGraceMs = 5000;
// How often the node's memory and end are looked at while flooding.
constexpr int kLookMs = 10;

sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A port nobody listens on now (the kernel's pick), for the node to listen on.
int FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(0);
  socklen_t size = sizeof a;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), size) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
    Fail("no free loopback port");
  }
  close(s);
  return ntohs(a.sin_port);
}

// The node, logging to `log`, with its caller connected: on a socket pair,
// or over TCP to the port the node listens on.
Child StartOn(Program p, bool tcp, const fs::path& log) {
  p.env.push_back("OWLS_LOG=" + log.string());
  if (!tcp) {
    p.env.push_back("OWLS_COM1=fd:3,telnet");
    return Start(p, true);
  }
  const int port = FreePort();
  p.env.push_back("OWLS_COM1=listen:127.0.0.1:" + std::to_string(port) + ",telnet");
  Child c = Start(p, false);
  const sockaddr_in a = Loopback(port);
  for (;;) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
      c.caller = fd;
      return c;
    }
    close(fd);
    if (Ms(c.start) > 5000) Fail("the node never listened on port " + std::to_string(port));
    usleep(1000);
  }
}

// The reason and exit code of the last end in the log.
std::string EndInLog(const fs::path& log) {
  std::ifstream f(log);
  std::string line, end = "no end in the log";
  while (std::getline(f, line)) {
    const size_t at = line.find(": end: ");
    if (at != std::string::npos) end = line.substr(at + 2);
  }
  return end;
}

std::string Seconds(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", ms / 1e3);
  return text;
}

bool HasEnded(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

long CalmPeakKb(const Program& p, bool tcp, const fs::path& log) {
  const Child c = StartOn(p, tcp, log);
  std::string line;
  ReadUntil(c.caller, line, "Space to Resume");
  return EnterAndEnd(c).peak_kb;
}

struct Flood {
  long peak_kb;
  double sent_mb, flood_s;
  std::string how;  // how the node ended
};

Flood FloodOnce(const Program& p, bool tcp, const fs::path& log, double seconds) {
  std::string asks;
  while (asks.size() < (1u << 16)) asks += "\xFF\xFD\x05";
  const Child c = StartOn(p, tcp, log);
  const Clock::time_point from = Clock::now();
  long sent = 0;
  bool flooding = true;
  double flood_ms = 0;
  std::string how;
  for (Clock::time_point looked = from;;) {
    const double t = Ms(from);
    if (flooding && (t >= seconds * 1e3)) {
      flooding = false;
      flood_ms = t;
    }
    if (Ms(looked) >= kLookMs || !flooding) {
      looked = Clock::now();
      if (HasEnded(c.pid)) {
        how = "ended by itself after " + Seconds(t) + ": " + EndInLog(log);
        break;
      }
      if (StatusField(c.pid, "VmRSS:") > kCapKb) {
        kill(c.pid, SIGKILL);
        how = "killed by the bench at 1 GB resident, after " + Seconds(t);
        break;
      }
      if (!flooding && t >= flood_ms + kGraceMs) {
        kill(c.pid, SIGKILL);
        how = "still running " + Seconds(kGraceMs) + " after the flood: killed";
        break;
      }
    }
    if (!flooding) {
      usleep(kLookMs * 1000);
      continue;
    }
    pollfd out{c.caller, POLLOUT, 0};
    poll(&out, 1, kLookMs);
    if (!(out.revents & (POLLOUT | POLLERR | POLLHUP))) continue;
    // Each write starts where the last left off inside a request.
    const size_t skip = static_cast<size_t>(sent % 3);
    const ssize_t n =
        send(c.caller, asks.data() + skip, asks.size() - skip, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) sent += n;
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      flooding = false;  // hung up on: the node should end now
      flood_ms = t;
    }
  }
  if (flood_ms == 0) flood_ms = Ms(from);
  const Ended e = Wait(c);
  close(c.caller);
  return {e.peak_kb, sent / 1e6, flood_ms / 1e3, how};
}

}  // namespace

int main() {
  const char* setting = std::getenv("OWLS_BENCH_SECONDS");
  const double seconds = setting ? std::atof(setting) : 60;
  if (seconds <= 0) Fail("OWLS_BENCH_SECONDS must be a number of seconds above 0");
  setvbuf(stdout, nullptr, _IONBF, 0);
  fs::path board = LayOutDemoBoard("hostile-bench");
  PutDropByte(board, offsetof(owls::DropRecord, LocalMode), 0);
  const Program base = OwlsOn(board, "10");
  std::printf("A telnet caller who sends IAC DO 5 for %.0f s and never reads: peak resident\n",
              seconds);
  std::printf("memory of the node (aim: within 1024 KB of a calm session's on the same line)\n");
  for (bool tcp : {false, true}) {
    const char* name = tcp ? "tcp" : "pair";
    const long calm = CalmPeakKb(base, tcp, board / (std::string(name) + "-calm.log"));
    const Flood f = FloodOnce(base, tcp, board / (std::string(name) + "-flood.log"), seconds);
    std::printf("  %s\n",
                tcp ? "over TCP (listen:127.0.0.1:PORT,telnet)" : "socket pair (fd:3,telnet)");
    std::printf("    calm session peak  %ld KB\n", calm);
    std::printf("    flood peak         %ld KB\n", f.peak_kb);
    std::printf("    difference         %ld KB (aim: 1024 KB or less) %s\n", f.peak_kb - calm,
                f.peak_kb - calm <= 1024 ? "met" : "NOT MET");
    std::printf("    requests sent      %.1f MB in %.1f s\n", f.sent_mb, f.flood_s);
    std::printf("    the node           %s\n", f.how.c_str());
  }
  fs::remove_all(board);
  return 0;
}
