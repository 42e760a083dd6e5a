// From a key on the caller's line to the door's answer on that line: the
// real program with the caller on a socket pair (fd:3). At the pause prompt,
// Enter is sent and the time taken until the prompt's rub-out (backspace,
// space, backspace) comes back; the door ends right after it. In a chat the
// sysop opened (F1 among the keys at start), a letter is sent and timed until
// its echo; the session goes on, then the caller hangs up. One process a run;
// the median of many runs, waiting with OWLS_IDLE=sleep and with spin. Aim:
// median 2 ms or less.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "door/records.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Quiet on the line this long after the prompt: the door is waiting, and
// with OWLS_IDLE=sleep has gone to sleep.
constexpr int kSettleMs = 20;
constexpr int kBoundMs = 10000;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "key_latency_bench: %s\n", what);
  std::exit(1);
}

// Reads what comes within ms; false at end of line or when nothing came.
bool ReadSome(int fd, std::string& into, int ms) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, ms) != 1) return false;
  char buffer[65536];
  ssize_t n = read(fd, buffer, sizeof buffer);
  if (n <= 0) return false;
  into.append(buffer, n);
  return true;
}

void ReadUntil(int fd, std::string& into, const std::string& text, size_t from) {
  Clock::time_point start = Clock::now();
  while (into.find(text, from) == std::string::npos) {
    if (!ReadSome(fd, into, kBoundMs) ||
        Clock::now() - start > std::chrono::milliseconds(kBoundMs)) {
      Fail("the door's answer never came");
    }
  }
}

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
double RunOnce(const Exchange& x, const std::vector<std::string>& env, const std::string& cwd) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) Fail("socketpair");
  std::vector<std::string> args = {OWLS_BINARY, "1", "10"}, e = env;
  std::vector<char*> argv, envp;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : e) envp.push_back(s.data());
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    dup2(pair[1], 3);  // without the close-on-exec flag
    if (chdir(cwd.c_str()) != 0) _exit(127);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(pair[1]);
  int caller = pair[0];
  std::string line;
  ReadUntil(caller, line, x.ready, 0);
  while (ReadSome(caller, line, kSettleMs)) {
  }
  size_t ready_end = line.size();
  Clock::time_point sent = Clock::now();
  if (write(caller, x.key.data(), x.key.size()) != static_cast<ssize_t>(x.key.size())) {
    Fail("write");
  }
  ReadUntil(caller, line, x.answer, ready_end);
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
  if (x.hang_up) shutdown(caller, SHUT_RDWR);
  while (ReadSome(caller, line, kBoundMs)) {
  }
  close(caller);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("the door did not end with 0");
  return ms;
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * (v.size() - 1))];
}

// The demo board, its session a remote one on COM1.
fs::path LayOutRemoteBoard() {
  fs::path dir = fs::temp_directory_path() / ("owls-key-bench-" + std::to_string(getpid()));
  fs::remove_all(dir);
  std::string cmd = std::string(OWLS_BOARD_TOOL) + " demo " + dir.string();
  if (std::system(cmd.c_str()) != 0) Fail("owls-board demo");
  std::fstream drop(dir / "NODE1" / "TNDOOR.1", std::ios::in | std::ios::out | std::ios::binary);
  drop.seekp(offsetof(owls::DropRecord, LocalMode));
  drop.put(0);
  if (!drop) Fail("cannot write the drop file");
  return dir;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 201;
  fs::path board = LayOutRemoteBoard();
  std::vector<std::string> base = {"SYSTEM=C:\\", "OWLS_DRIVE_C=" + board.string(),
                                   "OWLS_SCREEN=none", "OWLS_COM1=fd:3"};
  std::string node_dir = (board / "NODE1").string();
  std::printf("From a key on the caller's line to the door's answer there, %d runs each\n", runs);
  std::printf("(aim: median 2 ms or less)\n");
  for (const Exchange& x : kExchanges) {
    std::vector<double> sleep_ms, spin_ms;
    for (int i = 0; i < runs; ++i) {
      for (auto [mode, into] : {std::pair{"sleep", &sleep_ms}, std::pair{"spin", &spin_ms}}) {
        std::vector<std::string> env = base;
        env.push_back(std::string("OWLS_IDLE=") + mode);
        if (*x.keys != '\0') env.push_back(std::string("OWLS_KEYS=") + x.keys);
        into->push_back(RunOnce(x, env, node_dir));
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
