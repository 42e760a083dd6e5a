// A paced line at the drop file's 38,400 bps: the real program shows 150
// callers (about 39 KB, ten seconds of line time) to a caller on a socket
// pair with OWLS_COM1=fd:3,paced. Figures, medians of the runs: the share of
// one core the program used from the first byte to the pause prompt (aim:
// 1 % or less), and the rate the caller saw against the line's 38,400 bits a
// second, 10 bits a byte (aim: within 0.5 %).
//
//   paced_line_bench [RUNS [OTHER_OWLS]]
//
// With another owls binary (say a build of main) both run in turn in one run
// and the ratios are printed.
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "door/records.h"

namespace {

using namespace owls::bench;

constexpr double kBitsPerSecond = 38400, kBitsPerByte = 10;

struct PacedRun {
  double core_percent;  // processor time over wall time, first byte to the prompt
  double rate_error;    // percent off the line's rate
};

PacedRun RunOnce(Program p) {
  p.env.push_back("OWLS_COM1=fd:3,paced");
  Child c = Start(p, true);
  std::string got;
  if (ReadSome(c.caller, got, 10000) <= 0) Fail("no first byte");
  // The rate from the first read a second in (past the start) to the
  // prompt; the processor time from the first byte.
  const Clock::time_point first = Clock::now();
  const double cpu_first = CpuSeconds(c.pid);
  Clock::time_point from = first, last = first;
  size_t from_bytes = 0;
  while (got.find("Space to Resume") == std::string::npos) {
    if (ReadSome(c.caller, got, 10000) <= 0) Fail("the line ended before the prompt");
    last = Clock::now();
    if (from_bytes == 0 && Ms(first, last) >= 1000) {
      from = last;
      from_bytes = got.size();
    }
  }
  const double cpu_last = CpuSeconds(c.pid);
  const double bits = double(got.size() - from_bytes) * kBitsPerByte;
  const PacedRun run{100 * (cpu_last - cpu_first) / (Ms(first, last) / 1e3),
                     100 * (bits / (Ms(from, last) / 1e3) / kBitsPerSecond - 1)};
  EnterAndEnd(c);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  setvbuf(stdout, nullptr, _IONBF, 0);
  fs::path board = LayOutDemoBoard("paced-bench");
  RepeatCallers(board, 1000);
  PutDropByte(board, offsetof(owls::DropRecord, LocalMode), 0);
  std::vector<Program> programs = {OwlsOn(board, "150")};
  if (argc > 2) {
    programs.push_back(programs[0]);
    programs[1].args[0] = argv[2];
  }
  std::vector<std::vector<double>> core(programs.size()), error(programs.size());
  for (int i = 0; i < runs; ++i) {
    for (size_t k = 0; k < programs.size(); ++k) {
      PacedRun r = RunOnce(programs[k]);
      core[k].push_back(r.core_percent);
      error[k].push_back(r.rate_error);
    }
  }
  std::printf("paced line at 38,400 bps, OWLS 1 150 to a caller on a socket pair, %d runs\n", runs);
  for (size_t k = 0; k < programs.size(); ++k) {
    std::printf("  %s\n    share of one core  median %.2f %% (aim: 1 %% or less)\n",
                programs[k].args[0].c_str(), Median(core[k]));
    std::printf("    rate against the line's  median %+.3f %% (aim: within 0.5 %%)\n",
                Median(error[k]));
  }
  if (programs.size() == 2) std::printf("  core ratio %.3f\n", Median(core[0]) / Median(core[1]));
  fs::remove_all(board);
  return 0;
}
