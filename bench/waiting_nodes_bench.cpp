// Many nodes waiting at the pause prompt at once, each the real program with
// a caller on a socket pair: the processor time they take together (aim:
// 1,000 nodes 10 % of one core or less), how often each wakes (aim: 4 times
// a second or less) and the memory each costs (PSS; aim: 228 KB or less).
//
//   waiting_nodes_bench [NODES [SECONDS [OTHER_OWLS]]]
//
// Defaults: 1,000 nodes for 10 seconds. With another owls binary (say a
// build of main; OTHER_OWLS, else $OWLS_BENCH_BASELINE) the same is measured
// for it after, in the same run, and the processor times compared (aim:
// unchanged; two runs of one binary differ by a few per cent). Every node is killed at the end; an
// alarm ends the bench should anything hang.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "door/records.h"

namespace {

using namespace owls::bench;

// The processor seconds the nodes took together while waiting.
double Measure(const Program& p, int nodes, int seconds) {
  std::vector<Child> waiting;
  for (int i = 0; i < nodes; ++i) {
    Program node = p;
    node.env.push_back("OWLS_COM1=fd:3");
    waiting.push_back(Start(node, true));
  }
  for (const Child& c : waiting) {
    std::string got;
    ReadUntil(c.caller, got, "Space to Resume", 0, 30000);
  }
  usleep(500 * 1000);  // the last output gone, every node asleep
  double cpu = 0;
  long switches = 0;
  for (const Child& c : waiting) {
    cpu -= CpuSeconds(c.pid);
    // Each time a node gave up the processor to wait, a wake-up follows.
    switches -= StatusField(c.pid, "voluntary_ctxt_switches:");
  }
  sleep(seconds);
  long pss = 0;
  for (const Child& c : waiting) {
    cpu += CpuSeconds(c.pid);
    switches += StatusField(c.pid, "voluntary_ctxt_switches:");
    pss += PssKb(c.pid);
  }
  for (const Child& c : waiting) kill(c.pid, SIGKILL);
  for (const Child& c : waiting) {
    Wait(c);
    close(c.caller);
  }
  std::printf("  %s\n", p.args[0].c_str());
  std::printf("    all nodes together  %.2f %% of one core (aim for 1,000: 10 %% or less)\n",
              100 * cpu / seconds);
  std::printf("    processor time      %.1f ms in all, %.3f ms a second per node\n", cpu * 1e3,
              cpu * 1e3 / seconds / nodes);
  std::printf("    wake-ups            %.2f a second per node (aim: 4 or less)\n",
              double(switches) / seconds / nodes);
  std::printf("    PSS                 %ld KB in all, %.0f KB per node (aim: 228 KB or less)\n",
              pss, double(pss) / nodes);
  return cpu;
}

}  // namespace

int main(int argc, char** argv) {
  const int nodes = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
  setvbuf(stdout, nullptr, _IONBF, 0);
  alarm(600);  // bounded, whatever happens
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_cur < rlim_t(nodes) + 64) Fail("too few descriptors for that many nodes");
  fs::path board = LayOutDemoBoard("waiting-bench");
  PutDropByte(board, offsetof(owls::DropRecord, LocalMode), 0);
  std::vector<Program> programs = {OwlsOn(board, "10")};
  const char* other = argc > 3 ? argv[3] : std::getenv("OWLS_BENCH_BASELINE");
  if (other != nullptr && *other != '\0') {
    programs.push_back(programs[0]);
    programs[1].args[0] = other;
  }
  std::printf(
      "%d nodes waiting at the pause prompt for %d s, each with a caller on a socket pair\n", nodes,
      seconds);
  std::vector<double> cpu;
  for (const Program& p : programs) cpu.push_back(Measure(p, nodes, seconds));
  if (cpu.size() == 2) {
    std::printf("  processor time waiting, this build / the other: %.3f (aim: 1, unchanged)\n",
                cpu[0] / cpu[1]);
  }
  fs::remove_all(board);
  return 0;
}
