// Whole-process figures with a caller: the real program run as a board runs
// it, the caller on a socket pair handed over as fd:3, beside /bin/true run
// the same way. Timed from before the fork to the last byte of the pause
// prompt at the caller (OWLS 1 50 on the demo board), and on to the end of
// the process after the caller's Enter; and the Enter alone, sent the moment
// the prompt's last byte is in, to the end of the process (aim: 0.3 ms or
// less). Medians and ratios from one run.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "door/records.h"

namespace {

using namespace owls::bench;

// Reads until `size` bytes are in (0: until the line has been quiet for
// quiet_ms) or the line ends.
std::string ReadCaller(int fd, size_t size, int quiet_ms = 5000) {
  std::string got;
  while (size == 0 || got.size() < size) {
    long n = ReadSome(fd, got, quiet_ms);
    if (n == 0) break;
    if (n < 0) {
      if (size == 0) break;
      Fail("the caller waited in vain after " + std::to_string(got.size()) + " bytes");
    }
  }
  return got;
}

struct Times {
  double prompt_ms, exit_ms, enter_ms;
};

// One session: start, the whole bulletin up to the prompt's last byte, Enter,
// the rest up to the end of the line and of the process.
Times Session(const Program& p, const std::string& up_to_prompt) {
  Child c = Start(p, true);
  std::string got = ReadCaller(c.caller, up_to_prompt.size());
  double prompt_ms = Ms(c.start);
  if (got != up_to_prompt) Fail("the caller got other bytes than in the first run");
  const double enter_at_ms = Ms(c.start);
  const double exit_ms = EnterAndEnd(c).wall_ms;
  return {prompt_ms, exit_ms, exit_ms - enter_at_ms};
}

double TrueRun(const Program& p) {
  Child c = Start(p, true);
  close(c.caller);
  return WaitClean(c).wall_ms;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 201;
  // Node 1 as a remote session on COM1.
  fs::path board = LayOutDemoBoard("caller-bench");
  PutDropByte(board, offsetof(owls::DropRecord, LocalMode), 0);
  Program owls = OwlsOn(board, "50");
  owls.env.push_back("OWLS_COM1=fd:3");
  Program truth = owls;
  truth.args[0] = "/bin/true";

  // A first, untimed run learns what the caller gets up to the prompt: the
  // door says nothing more until a key comes.
  Child first = Start(owls, true);
  std::string up_to_prompt = ReadCaller(first.caller, 0, 500);
  if (up_to_prompt.find("Space to Resume") == std::string::npos) Fail("no pause prompt");
  EnterAndEnd(first);

  std::vector<double> prompt, exit, enter, bare;
  for (int i = 0; i < runs; ++i) {
    Times t = Session(owls, up_to_prompt);
    prompt.push_back(t.prompt_ms);
    exit.push_back(t.exit_ms);
    enter.push_back(t.enter_ms);
    bare.push_back(TrueRun(truth));
  }
  const double p = Median(prompt), e = Median(exit), k = Median(enter), t = Median(bare);
  std::printf(
      "caller on a socket pair, OWLS 1 50 on the demo board, %zu bytes to the prompt, %d runs\n",
      up_to_prompt.size(), runs);
  std::printf("  owls, start to the prompt's last byte  median %.3f ms\n", p);
  std::printf("  owls, start to exit after Enter        median %.3f ms\n", e);
  std::printf("  owls, Enter at the last byte to exit   median %.3f ms\n", k);
  std::printf("  /bin/true, start to exit               median %.3f ms\n", t);
  std::printf("  ratio prompt / true                    %.2f\n", p / t);
  std::printf("  target: prompt median <= 10 ms         %s\n", p <= 10 ? "met" : "NOT MET");
  std::printf("  target: Enter to exit median <= 0.3 ms %s\n", k <= 0.3 ? "met" : "NOT MET");
  fs::remove_all(board);
  return 0;
}
