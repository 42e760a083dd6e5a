// The sysop's console on a socket (OWLS_SCREEN=socket:PATH), the real
// program and the real owls-sysop, its caller on a socket pair (fd:3):
//   - a key typed into owls-sysop in a chat the sysop opened (F1 among the
//     keys at start), timed until the door's answer: its echo on the
//     caller's line, and on the console's screen (aim: median 2 ms or less);
//   - the pause prompt left waiting, as a share of one core, with the console
//     socket set and nobody attached beside without it (aim: ratio 1, no
//     higher), and with two owls-sysop --watch attached beside nobody (aim:
//     ratio 1, no higher), side by side in one run: the door's own time.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

constexpr int kSettleMs = 20;  // quiet this long: the door has gone to sleep
constexpr int kBoundMs = 10000;

void Settle(int fd, std::string& into) {
  while (ReadSome(fd, into, kSettleMs) > 0) {
  }
}

// owls-sysop PATH with its keys from a pipe and its screen into another.
struct Client {
  pid_t pid = -1;
  int keys = -1, screen = -1;
};

Client StartClient(const std::string& path, bool watch = false) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) Fail("pipe");
  Client c;
  c.pid = fork();
  if (c.pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    if (watch) {
      execl(OWLS_SYSOP_TOOL, OWLS_SYSOP_TOOL, "--watch", path.c_str(), nullptr);
    } else {
      execl(OWLS_SYSOP_TOOL, OWLS_SYSOP_TOOL, path.c_str(), nullptr);
    }
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  c.keys = in[1];
  c.screen = out[0];
  return c;
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * (v.size() - 1))];
}

void Stop(const Child& c) {
  kill(c.pid, SIGTERM);
  std::string rest;
  while (ReadSome(c.caller, rest, kBoundMs) > 0) rest.clear();
  close(c.caller);
  Wait(c);
}

// One session: `keys` letters typed one by one, each timed.
void TimeKeys(const Program& p, const std::string& socket, int keys, std::vector<double>& to_caller,
              std::vector<double>& to_screen) {
  const Child node = Start(p, true);
  std::string line, screen;
  ReadUntil(node.caller, line, "How can I help you?", 0);
  struct stat st {};
  for (int i = 0; i < 1000 && stat(socket.c_str(), &st) != 0; ++i) usleep(1000);
  const Client client = StartClient(socket);
  ReadUntil(client.screen, screen, "How can I help you?", 0);
  for (int i = 0; i < keys; ++i) {
    Settle(node.caller, line);
    Settle(client.screen, screen);
    const size_t line_from = line.size(), screen_from = screen.size();
    const char key = static_cast<char>('a' + i % 26);
    const Clock::time_point sent = Clock::now();
    if (write(client.keys, &key, 1) != 1) Fail("write");
    ReadUntil(node.caller, line, std::string(1, key), line_from);
    to_caller.push_back(Ms(sent));
    ReadUntil(client.screen, screen, std::string(1, key), screen_from);
    to_screen.push_back(Ms(sent));
  }
  if (write(client.keys, "\x1d", 1) != 1) Fail("write");  // Ctrl-] detaches
  close(client.keys);
  while (ReadSome(client.screen, screen, kBoundMs) > 0) {
  }
  close(client.screen);
  waitpid(client.pid, nullptr, 0);
  Stop(node);
}

}  // namespace

int main(int argc, char** argv) {
  const int sessions = argc > 1 ? std::atoi(argv[1]) : 10;
  setvbuf(stdout, nullptr, _IONBF, 0);
  const fs::path board = LayOutDemoBoard("console-bench");
  PutDropByte(board, offsetof(owls::DropRecord, LocalMode), 0);
  const fs::path dir = board / "run";
  fs::create_directory(dir);
  fs::permissions(dir, fs::perms::owner_all);
  Program base = OwlsOn(board, "10");
  base.env.push_back("OWLS_COM1=fd:3");
  // The console replaces OWLS_SCREEN=none where it is set.
  auto with_console = [&](const fs::path& socket) {
    Program p = base;
    for (std::string& e : p.env) {
      if (e.starts_with("OWLS_SCREEN=")) e = "OWLS_SCREEN=socket:" + socket.string();
    }
    return p;
  };

  constexpr int kKeys = 20;
  std::vector<double> to_caller, to_screen;
  for (int i = 0; i < sessions; ++i) {
    const std::string socket = (dir / ("keys" + std::to_string(i) + ".sock")).string();
    Program p = with_console(socket);
    p.env.push_back("OWLS_KEYS=\\x00\\x3b");  // F1: the sysop's chat
    TimeKeys(p, socket, kKeys, to_caller, to_screen);
  }
  std::printf(
      "A key typed into owls-sysop in chat, %d sessions of %d keys (aim: median 2 ms or "
      "less)\n",
      sessions, kKeys);
  for (auto [what, v] : {std::pair{"its echo at the caller", &to_caller},
                         std::pair{"its echo on the console", &to_screen}}) {
    std::printf("  %-24s median %.3f ms   p10 %.3f ms   p90 %.3f ms   max %.3f ms\n", what,
                Percentile(*v, 0.5), Percentile(*v, 0.1), Percentile(*v, 0.9), Percentile(*v, 1.0));
  }

  // The prompt left standing: with two watchers attached, with the console
  // socket and nobody attached, without the console; side by side.
  constexpr int kWaitSeconds = 30;
  constexpr int kGroups = 6;
  enum Kind { kWatched, kSocket, kNone, kKinds };
  std::vector<Child> nodes[kKinds];
  std::vector<Client> watchers;
  for (int i = 0; i < kGroups; ++i) {
    for (int kind = 0; kind < kKinds; ++kind) {
      const std::string socket =
          (dir / ("idle" + std::to_string(kind) + "-" + std::to_string(i) + ".sock")).string();
      const Program p = kind == kNone ? base : with_console(socket);
      Child c = Start(p, true);
      std::string line;
      ReadUntil(c.caller, line, "Space to Resume", 0);
      if (kind == kWatched) {
        for (int w = 0; w < 2; ++w) {
          const Client watcher = StartClient(socket, true);
          std::string screen;
          ReadUntil(watcher.screen, screen, "Space to Resume", 0);
          watchers.push_back(watcher);
        }
      }
      nodes[kind].push_back(c);
    }
  }
  std::vector<double> before[kKinds];
  for (int kind = 0; kind < kKinds; ++kind) {
    for (const Child& c : nodes[kind]) before[kind].push_back(CpuSeconds(c.pid));
  }
  ::sleep(kWaitSeconds);
  double share[kKinds];
  for (int kind = 0; kind < kKinds; ++kind) {
    std::vector<double> shares;
    for (int i = 0; i < kGroups; ++i) {
      shares.push_back(100 * (CpuSeconds(nodes[kind][i].pid) - before[kind][i]) / kWaitSeconds);
    }
    share[kind] = Median(shares);
  }
  for (const Client& w : watchers) {
    close(w.keys);  // nothing more can be typed: it detaches
    std::string rest;
    while (ReadSome(w.screen, rest, kBoundMs) > 0) rest.clear();
    close(w.screen);
    waitpid(w.pid, nullptr, 0);
  }
  for (const auto& kind : nodes) {
    for (const Child& c : kind) Stop(c);
  }
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  std::printf("pause prompt left waiting %d s, caller on a socket, share of one core, %d each\n",
              kWaitSeconds, kGroups);
  std::printf("  console socket, two watching     median %.3f %%\n", share[kWatched]);
  std::printf("  console socket, nobody attached  median %.3f %%\n", share[kSocket]);
  std::printf("  no console                       median %.3f %%\n", share[kNone]);
  std::printf("  ratio socket / none              %.3f (aim: 1 or less)\n",
              ratio(share[kSocket], share[kNone]));
  std::printf("  ratio two watching / nobody      %.3f (aim: 1 or less)\n",
              ratio(share[kWatched], share[kSocket]));
  fs::remove_all(board);
  return 0;
}
