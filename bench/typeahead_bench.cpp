// Keys typed ahead at the pause prompt: once the prompt has come, the caller
// sends 1,000 keys and then Enter in one write, and the time is taken from
// that write to the door's exit (end of file on the line, then the end of
// the process). Waiting with OWLS_IDLE=sleep and with spin, side by side in
// one run, on a socket pair and on a telnet line over one; aim: sleep within
// 1.5 times spin. A run is cut off after 200 s (the node killed), and then
// counts as 200 s: the figure is a floor.
//
//   typeahead_bench [RUNS]   (default 3 of each)
#include <signal.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/bench_support.h"
#include "door/records.h"

namespace {

using namespace owls::bench;

constexpr int kKeys = 1000;
constexpr double kCutOffMs = 200e3;

struct Run {
  double ms;
  bool cut_off;
};

// One session: the prompt, the keys, the line read to its end and the
// process reaped.
Run RunOnce(const Program& p) {
  const Child c = Start(p, true);
  std::string line;
  ReadUntil(c.caller, line, "Space to Resume");
  const std::string keys = std::string(kKeys, 'x') + '\r';
  const Clock::time_point sent = Clock::now();
  if (write(c.caller, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
    Fail("the caller could not type ahead");
  }
  bool cut_off = false;
  for (long n = 1; n != 0;) {
    const double left = kCutOffMs - Ms(sent);
    if (left <= 0) {
      cut_off = true;
      kill(c.pid, SIGKILL);
      break;
    }
    n = ReadSome(c.caller, line, static_cast<int>(left) + 1);
  }
  close(c.caller);
  if (cut_off) {
    Wait(c);
  } else {
    WaitClean(c);
  }
  return {cut_off ? kCutOffMs : Ms(sent), cut_off};
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  setvbuf(stdout, nullptr, _IONBF, 0);
  fs::path board = LayOutDemoBoard("typeahead-bench");
  PutDropByte(board, offsetof(owls::DropRecord, LocalMode), 0);
  const Program base = OwlsOn(board, "10");
  std::printf("%d keys typed ahead, then Enter, in one write at the pause prompt, to the door's\n",
              kKeys);
  std::printf("exit; runs of each: %d (wall time; aim: sleep within 1.5 times spin)\n", runs);
  for (const char* line : {"fd:3", "fd:3,telnet"}) {
    std::vector<double> sleep_ms, spin_ms;
    int cut = 0;
    for (int i = 0; i < runs; ++i) {
      for (auto [mode, into] : {std::pair{"sleep", &sleep_ms}, std::pair{"spin", &spin_ms}}) {
        Program p = base;
        p.env.push_back(std::string("OWLS_COM1=") + line);
        p.env.push_back(std::string("OWLS_IDLE=") + mode);
        const Run r = RunOnce(p);
        into->push_back(r.ms);
        cut += r.cut_off;
      }
    }
    const double sleep = Median(sleep_ms), spin = Median(spin_ms);
    std::printf("  OWLS_COM1=%s\n", line);
    std::printf("    OWLS_IDLE=sleep  median %.3f ms\n", sleep);
    std::printf("    OWLS_IDLE=spin   median %.3f ms\n", spin);
    std::printf("    runs cut off at %.0f s: %d\n", kCutOffMs / 1e3, cut);
    std::printf("    ratio sleep/spin %.3f (aim: 1.5 or less) %s\n", sleep / spin,
                sleep <= 1.5 * spin ? "met" : "NOT MET");
  }
  fs::remove_all(board);
  return 0;
}
