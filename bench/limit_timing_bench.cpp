// How late each limit fires while a node waits at the pause prompt, against
// the host clock (aim: every one within 0.3 s of its time): the two-minute
// warning and the end of the time on nodes whose time is nearly used up, the
// idle limit on nodes with an hour left. Each node is the real program with a
// caller on a socket pair; the warning is timed at its text on the caller's
// line, an end at the line's close.
//
//   limit_timing_bench [RATE [OTHER_OWLS]]
//
// The BIOS clock starts at midnight as the program starts and runs RATE times
// faster (default 5, so that the idle limit's 300 s pass in a minute). A
// limit's time is the host time at which the count reaches the tick where
// the door's own arithmetic (18.2 ticks a second, counted from the session's
// first tick) has it due; lateness is given in the door's seconds (host
// seconds times RATE), so a faster clock only overstates it. Nodes of another
// owls binary (say a build of main) run beside these, in the same run.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "door/records.h"

namespace {

using namespace owls::bench;

constexpr double kBiosTicksPerSecond = 1193182.0 / 65536.0;
constexpr double kDoorTicksPerSecond = 18.2;
constexpr int32_t kWarningSeconds = 120;
constexpr int32_t kIdleSeconds = 300;
constexpr const char* kWarningText = "Warning only 2 minutes left!!!";

struct Node {
  std::string binary;
  fs::path board;
  Child child;
  int32_t time_left = 0;  // seconds, in the drop file
  std::string got;
  double warning_late = NAN;  // door seconds; NAN: not seen
  double end_late = NAN;
  bool ended = false;
};

void PutTimeLeft(const fs::path& board, int32_t seconds) {
  for (size_t i = 0; i < sizeof seconds; ++i) {
    PutDropByte(board, offsetof(owls::DropRecord, TimeLeft) + i,
                uint8_t(uint32_t(seconds) >> 8 * i));
  }
}

// Host seconds after the start at which the door sees `seconds` gone.
double DueAfter(double seconds, double rate) {
  return std::ceil(seconds * kDoorTicksPerSecond - 1e-9) / (kBiosTicksPerSecond * rate);
}

double LateBy(const Node& n, double door_seconds, double rate) {
  return (Ms(n.child.start) / 1000 - DueAfter(door_seconds, rate)) * rate;
}

// What the node's line brought: the warning's text, or the end.
void Read(Node& n, double rate) {
  const long got = ReadSome(n.child.caller, n.got, 0);
  if (got < 0) return;
  if (std::isnan(n.warning_late) && n.got.find(kWarningText) != std::string::npos) {
    n.warning_late = LateBy(n, n.time_left - kWarningSeconds, rate);
  }
  if (got == 0) {
    n.ended = true;
    const bool idle = n.time_left > kIdleSeconds;
    n.end_late = LateBy(n, idle ? kIdleSeconds : n.time_left, rate);
  }
}

void Report(const char* what, std::vector<double> late) {
  if (late.empty()) return;
  auto [least, most] = std::minmax_element(late.begin(), late.end());
  std::printf("    %-13s median %.3f s, from %.3f to %.3f s late (%zu nodes)\n", what, Median(late),
              *least, *most, late.size());
}

}  // namespace

int main(int argc, char** argv) {
  const double rate = argc > 1 ? std::atof(argv[1]) : 5;
  if (!(rate > 0)) Fail("RATE must be a positive number");
  setvbuf(stdout, nullptr, _IONBF, 0);
  alarm(unsigned(kIdleSeconds / rate) + 120);  // bounded, whatever happens
  std::vector<std::string> binaries = {OWLS_BINARY};
  if (argc > 2) binaries.push_back(argv[2]);
  // Time nearly used up, a second apart, so that the limits fall at
  // different points of a wait; an hour left for the idle limit.
  const std::vector<int32_t> time_lefts = {130, 131, 132, 133, 3600, 3600, 3600, 3600};
  std::vector<Node> nodes;
  for (size_t b = 0; b < binaries.size(); ++b) {
    for (size_t i = 0; i < time_lefts.size(); ++i) {
      Node n;
      n.binary = binaries[b];
      n.board = LayOutDemoBoard("limit-bench-" + std::to_string(b) + "-" + std::to_string(i));
      n.time_left = time_lefts[i];
      PutDropByte(n.board, offsetof(owls::DropRecord, LocalMode), 0);
      PutTimeLeft(n.board, n.time_left);
      nodes.push_back(std::move(n));
    }
  }
  std::printf("limits at the pause prompt, the clock %g times as fast, %zu nodes of each build\n",
              rate, time_lefts.size());
  // Started side by side, one build's node after the other's.
  for (size_t i = 0; i < time_lefts.size(); ++i) {
    for (size_t b = 0; b < binaries.size(); ++b) {
      Node& n = nodes[b * time_lefts.size() + i];
      Program p = OwlsOn(n.board, "10");
      p.args[0] = n.binary;
      p.env.push_back("OWLS_COM1=fd:3");
      p.env.push_back("OWLS_CLOCK=start=00:00:00,rate=" + std::to_string(rate));
      n.child = Start(p, true);
    }
  }
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<Node*> open;
    for (Node& n : nodes) {
      if (n.ended) continue;
      fds.push_back({n.child.caller, POLLIN, 0});
      open.push_back(&n);
    }
    if (fds.empty()) break;
    if (poll(fds.data(), fds.size(), -1) < 0) Fail("poll");
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents != 0) Read(*open[i], rate);
    }
  }
  for (const std::string& binary : binaries) {
    std::vector<double> warning, time, idle;
    for (Node& n : nodes) {
      if (n.binary != binary) continue;
      Wait(n.child);
      close(n.child.caller);
      fs::remove_all(n.board);
      if (n.time_left > kIdleSeconds) {
        idle.push_back(n.end_late);
      } else {
        if (std::isnan(n.warning_late)) Fail("no warning came on " + binary);
        warning.push_back(n.warning_late);
        time.push_back(n.end_late);
      }
    }
    std::printf("  %s\n", binary.c_str());
    Report("warning", warning);
    Report("time used up", time);
    Report("idle limit", idle);
  }
  return 0;
}
