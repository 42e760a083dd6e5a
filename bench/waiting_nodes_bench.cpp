// Many nodes waiting at the pause prompt at once, each the real program with
// a caller on a socket pair: the processor time they take together (aim:
// 1,000 nodes 10 % of one core or less), how often each wakes (aim: 4 times
// a second or less) and the memory each costs (PSS; aim: 228 KB or less).
//
//   waiting_nodes_bench [NODES [SECONDS [OTHER_OWLS]]]
//
// Defaults: 1,000 nodes for 10 seconds. With another owls binary (say a
// build of main) the same is measured for it after, in the same run. Every
// node is killed at the end; an alarm ends the bench should anything hang.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "door/records.h"

namespace {

using namespace owls::bench;

// Times the process gave up the processor to wait: each is a wake-up after.
long VoluntarySwitches(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string name;
  long n = 0;
  while (f >> name) {
    if (name == "voluntary_ctxt_switches:" && f >> n) return n;
  }
  return 0;
}

void Measure(const Program& p, int nodes, int seconds) {
  std::vector<Child> waiting;
  for (int i = 0; i < nodes; ++i) {
    Program node = p;
    node.env.push_back("OWLS_COM1=fd:3");
    waiting.push_back(Start(node, true));
  }
  for (const Child& c : waiting) {
    std::string got;
    while (got.find("Space to Resume") == std::string::npos) {
      if (ReadSome(c.caller, got, 30000) <= 0) Fail("a node ended before its prompt");
    }
  }
  usleep(500 * 1000);  // the last output gone, every node asleep
  double cpu = 0;
  long switches = 0;
  for (const Child& c : waiting) {
    cpu -= CpuSeconds(c.pid);
    switches -= VoluntarySwitches(c.pid);
  }
  sleep(seconds);
  long pss = 0;
  for (const Child& c : waiting) {
    cpu += CpuSeconds(c.pid);
    switches += VoluntarySwitches(c.pid);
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
  std::printf("    wake-ups            %.2f a second per node (aim: 4 or less)\n",
              double(switches) / seconds / nodes);
  std::printf("    PSS                 %ld KB in all, %.0f KB per node (aim: 228 KB or less)\n",
              pss, double(pss) / nodes);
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
  if (argc > 3) {
    programs.push_back(programs[0]);
    programs[1].args[0] = argv[3];
  }
  std::printf(
      "%d nodes waiting at the pause prompt for %d s, each with a caller on a socket pair\n", nodes,
      seconds);
  for (const Program& p : programs) Measure(p, nodes, seconds);
  fs::remove_all(board);
  return 0;
}
