// Whole-process figures: the real program run as a board runs it, beside
// /bin/true run the same way, medians and their ratio from one run.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"

using namespace owls::bench;

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 201;
  fs::path board = LayOutDemoBoard("bench");
  RepeatCallers(board, 1000000);
  Program owls = OwlsOn(board, "50");
  owls.env.push_back("OWLS_KEYS=\\r");
  Program truth = owls;
  truth.args[0] = "/bin/true";
  std::vector<double> owls_ms, truth_ms;
  for (int i = 0; i < runs; ++i) {
    owls_ms.push_back(WaitClean(Start(owls, false)).wall_ms);
    truth_ms.push_back(WaitClean(Start(truth, false)).wall_ms);
  }
  double m = Median(owls_ms), t = Median(truth_ms);
  std::printf("local bulletin, OWLS 1 50, 1,000,000 callers, %d runs\n", runs);
  std::printf("  owls       median %.3f ms\n", m);
  std::printf("  /bin/true  median %.3f ms\n", t);
  std::printf("  ratio      %.2f\n", m / t);
  fs::remove_all(board);
  return 0;
}
