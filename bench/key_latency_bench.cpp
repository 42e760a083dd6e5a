// From a key on the caller's line to the door's answer on that line: the
// real program with the caller on a socket pair (fd:3). At the pause prompt,
// Enter is sent and the time taken until the prompt's rub-out (backspace,
// space, backspace) comes back; the door ends right after it. In a chat the
// sysop opened (F1 among the keys at start), a letter is sent and timed until
// its echo; the session goes on, then the caller hangs up. One process a run;
// the median of many runs, waiting with OWLS_IDLE=sleep and with spin. Aim:
// median 2 ms or less.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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

// Quiet on the line this long after the prompt: the door is waiting, and
// with OWLS_IDLE=sleep has gone to sleep.
constexpr int kSettleMs = 20;
constexpr int kBoundMs = 10000;

// What is timed: once ready has arrived and the line has gone quiet, key is
// sent, and the time taken until answer arrives.
struct Exchange {
  const char* name;
  const char* keys;  // OWLS_KEYS
  std::string ready, key, answer;
  bool hang_up;  // the caller leaves after the answer
};

const Exchange kExchanges[] = {
    {"Enter at the pause prompt, its rub-out", "", "Space to Resume", "\r", "\b \b", false},
    {"a letter in chat, its echo", "\\x00\\x3b", "How can I help you?", "a", "a", true},
};

// One session: milliseconds from the key written to the answer read.
double RunOnce(const Exchange& x, const Program& p) {
  const Child c = Start(p, true);
  const int caller = c.caller;
  std::string line;
  ReadUntil(caller, line, x.ready, 0);
  while (ReadSome(caller, line, kSettleMs) > 0) {
  }
  size_t ready_end = line.size();
  Clock::time_point sent = Clock::now();
  if (write(caller, x.key.data(), x.key.size()) != static_cast<ssize_t>(x.key.size())) {
    Fail("write");
  }
  ReadUntil(caller, line, x.answer, ready_end);
  double ms = Ms(sent);
  if (x.hang_up) shutdown(caller, SHUT_RDWR);
  while (ReadSome(caller, line, kBoundMs) > 0) {
  }
  close(caller);
  WaitClean(c);
  return ms;
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * (v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 201;
  // The demo board, its session a remote one on COM1.
  fs::path board = LayOutDemoBoard("key-bench");
  PutDropByte(board, offsetof(owls::DropRecord, LocalMode), 0);
  Program base = OwlsOn(board, "10");
  base.env.push_back("OWLS_COM1=fd:3");
  std::printf("From a key on the caller's line to the door's answer there, %d runs each\n", runs);
  std::printf("(aim: median 2 ms or less)\n");
  for (const Exchange& x : kExchanges) {
    std::vector<double> sleep_ms, spin_ms;
    for (int i = 0; i < runs; ++i) {
      for (auto [mode, into] : {std::pair{"sleep", &sleep_ms}, std::pair{"spin", &spin_ms}}) {
        Program p = base;
        p.env.push_back(std::string("OWLS_IDLE=") + mode);
        if (*x.keys != '\0') p.env.push_back(std::string("OWLS_KEYS=") + x.keys);
        into->push_back(RunOnce(x, p));
      }
    }
    std::printf("%s\n", x.name);
    for (auto [mode, v] : {std::pair{"sleep", &sleep_ms}, std::pair{"spin", &spin_ms}}) {
      std::printf("  OWLS_IDLE=%-5s  median %.3f ms   p10 %.3f ms   p90 %.3f ms   max %.3f ms\n",
                  mode, Percentile(*v, 0.5), Percentile(*v, 0.1), Percentile(*v, 0.9),
                  Percentile(*v, 1.0));
    }
    std::printf("  ratio sleep/spin %.3f\n", Percentile(sleep_ms, 0.5) / Percentile(spin_ms, 0.5));
  }
  fs::remove_all(board);
  return 0;
}
