// Waiting for a key sleeps (OWLS_IDLE=sleep) instead of spinning as the PC
// did; busy output must not pay for that. The real program run as a board
// runs it, with sleep and with spin, medians and their ratios from one run:
//   - the whole bulletin, answered at once (wall time: should be equal),
//   - the pause prompt left waiting for a second (processor time: sleep
//     should be a small fraction of spin),
//   - start to the first byte at a caller on a socket pair (aim: 5 ms or
//     less), beside starting /bin/true,
//   - the pause prompt left waiting 30 s, as a share of one core (aim: 0.5 %
//     or less with sleep), sleep and spin side by side,
//   - the peak resident memory of a whole local and a whole remote session
//     (aim: 4 MB or less).
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "door/records.h"

namespace {

using namespace owls::bench;

// Waits for the end (after killing the program, when asked), the caller's
// line read to its end meanwhile.
Ended Reap(const Child& c, bool kill_first) {
  if (kill_first) kill(c.pid, SIGKILL);
  if (c.caller >= 0) {
    std::string line;
    while (ReadSome(c.caller, line, -1) > 0) line.clear();
    close(c.caller);
  }
  return kill_first ? Wait(c) : WaitClean(c);
}

// With kill_after_ms > 0 the program is stopped then (it would wait for
// ever).
Ended RunOnce(const Program& p, int kill_after_ms, bool caller = false) {
  Child c = Start(p, caller);
  if (kill_after_ms > 0) usleep(kill_after_ms * 1000);
  return Reap(c, kill_after_ms > 0);
}

void Report(const char* what, int runs, const char* measure, double sleep, double spin,
            const char* unit = "ms") {
  std::printf("%s, %d runs (%s)\n", what, runs, measure);
  std::printf("  OWLS_IDLE=sleep  median %.3f %s\n", sleep, unit);
  std::printf("  OWLS_IDLE=spin   median %.3f %s\n", spin, unit);
  std::printf("  ratio            %.3f\n", sleep / spin);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 51;
  setvbuf(stdout, nullptr, _IONBF, 0);
  fs::path board = LayOutDemoBoard("idle-bench");
  const Program base = OwlsOn(board, "10");

  // Peak memory of the whole sessions that sleep, local and remote.
  std::vector<double> peak_local, peak_remote;
  auto compare = [&](const char* what, int n, bool caller, int kill_after_ms) {
    std::vector<double> sleep, spin;
    for (int i = 0; i < n; ++i) {
      Program p = base;
      if (kill_after_ms == 0) p.env.push_back("OWLS_KEYS=\\r");
      if (caller) p.env.push_back("OWLS_COM1=fd:3");
      p.env.push_back("OWLS_IDLE=sleep");
      Ended r = RunOnce(p, kill_after_ms, caller);
      sleep.push_back(kill_after_ms ? r.cpu_ms : r.wall_ms);
      if (kill_after_ms == 0) (caller ? peak_remote : peak_local).push_back(r.peak_kb);
      p.env.back() = "OWLS_IDLE=spin";
      r = RunOnce(p, kill_after_ms, caller);
      spin.push_back(kill_after_ms ? r.cpu_ms : r.wall_ms);
    }
    Report(what, n, kill_after_ms ? "processor time" : "wall time", Median(sleep), Median(spin));
  };
  int waits = std::max(3, runs / 10);
  compare("whole bulletin, OWLS 1 10, local", runs, false, 0);
  compare("pause prompt left waiting 1 s, local", waits, false, 1000);
  // The same board, the session a remote one on COM1.
  PutDropByte(board, offsetof(owls::DropRecord, LocalMode), 0);
  compare("whole bulletin, OWLS 1 10, caller on a socket", runs, true, 0);
  compare("pause prompt left waiting 1 s, caller on a socket", waits, true, 1000);

  // Start to the first byte at the caller (who then hangs up), beside a
  // process that does nothing started the same way.
  std::vector<double> first_byte, nothing;
  for (int i = 0; i < runs; ++i) {
    Program p = base;
    p.env.push_back("OWLS_COM1=fd:3");
    Child c = Start(p, true);
    pollfd first{c.caller, POLLIN, 0};
    if (poll(&first, 1, 10000) != 1) return 1;
    first_byte.push_back(Ms(c.start));
    Reap(c, true);
    Child t = Start({{"/bin/true"}, {}, base.cwd}, false);
    nothing.push_back(Reap(t, false).wall_ms);
  }
  double first = Median(first_byte), start = Median(nothing);
  std::printf("start to the first byte at a caller on a socket pair, %d runs (wall time)\n", runs);
  std::printf("  owls             median %.3f ms (aim: 5 ms or less)\n", first);
  std::printf("  /bin/true ends   median %.3f ms\n", start);
  std::printf("  ratio            %.3f\n", first / start);

  // The prompt left standing 30 s, sleep and spin side by side.
  constexpr int kWaitSeconds = 30;
  constexpr int kPairs = 3;
  std::vector<Child> sleeping, spinning;
  for (int i = 0; i < kPairs; ++i) {
    for (bool spin : {false, true}) {
      Program p = base;
      p.env.push_back("OWLS_COM1=fd:3");
      p.env.push_back(spin ? "OWLS_IDLE=spin" : "OWLS_IDLE=sleep");
      Child c = Start(p, true);
      std::string got;
      ReadUntil(c.caller, got, "Space to Resume");
      (spin ? spinning : sleeping).push_back(c);
    }
  }
  std::vector<double> at_prompt_sleep, at_prompt_spin;
  for (Child& c : sleeping) at_prompt_sleep.push_back(CpuSeconds(c.pid));
  for (Child& c : spinning) at_prompt_spin.push_back(CpuSeconds(c.pid));
  ::sleep(kWaitSeconds);
  std::vector<double> share_sleep, share_spin;
  for (int i = 0; i < kPairs; ++i) {
    share_sleep.push_back(100 * (CpuSeconds(sleeping[i].pid) - at_prompt_sleep[i]) / kWaitSeconds);
    share_spin.push_back(100 * (CpuSeconds(spinning[i].pid) - at_prompt_spin[i]) / kWaitSeconds);
    Reap(sleeping[i], true);
    Reap(spinning[i], true);
  }
  Report("pause prompt left waiting 30 s, caller on a socket, share of one core", kPairs,
         "processor time, aim with sleep: 0.5 % or less", Median(share_sleep), Median(share_spin),
         "%");

  std::printf("peak resident memory of a whole session, OWLS_IDLE=sleep, %d runs each\n", runs);
  std::printf("  local            median %.0f KB (aim: 4096 KB or less)\n", Median(peak_local));
  std::printf("  caller on socket median %.0f KB\n", Median(peak_remote));
  fs::remove_all(board);
  return 0;
}
