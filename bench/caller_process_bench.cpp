// Whole-process figures with a caller: the real program run as a board runs
// it, the caller on a socket pair handed over as fd:3, beside /bin/true run
// the same way. Timed from before the fork to the last byte of the pause
// prompt at the caller (OWLS 1 50 on the demo board), and on to the end of
// the process after the caller's Enter; medians and ratios from one run.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "caller_process_bench: %s\n", what.c_str());
  std::exit(1);
}

double Ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// The demo board with node 1 as a remote session on COM1.
fs::path LayOutBoard() {
  fs::path dir = fs::temp_directory_path() / ("owls-caller-bench-" + std::to_string(getpid()));
  fs::remove_all(dir);
  std::string cmd = std::string(OWLS_BOARD_TOOL) + " demo " + dir.string() + " >/dev/null";
  if (std::system(cmd.c_str()) != 0) Fail("cannot lay out the demo board");
  fs::path drop_path = dir / "NODE1" / "TNDOOR.1";
  owls::DropRecord drop;
  std::ifstream(drop_path, std::ios::binary).read(reinterpret_cast<char*>(&drop), sizeof drop);
  drop.LocalMode = 0;
  std::ofstream(drop_path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(&drop), sizeof drop);
  return dir;
}

struct Program {
  std::vector<std::string> args, env;
  std::string cwd;
};

// Starts the program with fd 0-2 on /dev/null and fd 3 the program's end of
// a socket pair; returns the caller's end.
pid_t Start(const Program& p, int& caller) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) Fail("socketpair");
  std::vector<std::string> a = p.args, e = p.env;
  std::vector<char*> argv, envp;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : e) envp.push_back(s.data());
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    dup2(pair[1], 3);  // without close-on-exec
    if (chdir(p.cwd.c_str()) != 0) _exit(127);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(pair[1]);
  caller = pair[0];
  return pid;
}

// Reads until `size` bytes are in (0: until the line has been quiet for
// quiet_ms) or the line ends.
std::string ReadCaller(int fd, size_t size, int quiet_ms = 5000) {
  std::string got;
  char buf[65536];
  while (size == 0 || got.size() < size) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, quiet_ms) <= 0) {
      if (size == 0) break;
      Fail("the caller waited in vain after " + std::to_string(got.size()) + " bytes");
    }
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, n);
  }
  return got;
}

void Reap(pid_t pid, const std::string& name) {
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    Fail(name + " ended with status " + std::to_string(status));
  }
}

struct Times {
  double prompt_ms, exit_ms;
};

// One session: start, the whole bulletin up to the prompt's last byte, Enter,
// the rest up to the end of the line and of the process.
Times Session(const Program& p, const std::string& up_to_prompt) {
  auto start = Clock::now();
  int caller = -1;
  pid_t pid = Start(p, caller);
  std::string got = ReadCaller(caller, up_to_prompt.size());
  auto prompt = Clock::now();
  if (got != up_to_prompt) Fail("the caller got other bytes than in the first run");
  if (write(caller, "\r", 1) != 1) Fail("the caller could not type");
  ReadCaller(caller, SIZE_MAX);
  close(caller);
  Reap(pid, "owls");
  return {Ms(start, prompt), Ms(start, Clock::now())};
}

double TrueRun(const Program& p) {
  auto start = Clock::now();
  int caller = -1;
  pid_t pid = Start(p, caller);
  close(caller);
  Reap(pid, "/bin/true");
  return Ms(start, Clock::now());
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 201;
  fs::path board = LayOutBoard();
  Program owls{
      {OWLS_BINARY, "1", "50"},
      {"SYSTEM=C:\\", "OWLS_DRIVE_C=" + board.string(), "OWLS_COM1=fd:3", "OWLS_SCREEN=none"},
      (board / "NODE1").string()};
  Program truth = owls;
  truth.args[0] = "/bin/true";

  // A first, untimed run learns what the caller gets up to the prompt: the
  // door says nothing more until a key comes.
  int caller = -1;
  pid_t pid = Start(owls, caller);
  std::string up_to_prompt = ReadCaller(caller, 0, 500);
  if (up_to_prompt.find("Space to Resume") == std::string::npos) Fail("no pause prompt");
  if (write(caller, "\r", 1) != 1) Fail("the caller could not type");
  ReadCaller(caller, SIZE_MAX);
  close(caller);
  Reap(pid, "owls");

  std::vector<double> prompt, exit, bare;
  for (int i = 0; i < runs; ++i) {
    Times t = Session(owls, up_to_prompt);
    prompt.push_back(t.prompt_ms);
    exit.push_back(t.exit_ms);
    bare.push_back(TrueRun(truth));
  }
  const double p = Median(prompt), e = Median(exit), t = Median(bare);
  std::printf(
      "caller on a socket pair, OWLS 1 50 on the demo board, %zu bytes to the prompt, %d runs\n",
      up_to_prompt.size(), runs);
  std::printf("  owls, start to the prompt's last byte  median %.3f ms\n", p);
  std::printf("  owls, start to exit after Enter        median %.3f ms\n", e);
  std::printf("  /bin/true, start to exit               median %.3f ms\n", t);
  std::printf("  ratio prompt / true                    %.2f\n", p / t);
  std::printf("  target: prompt median <= 10 ms         %s\n", p <= 10 ? "met" : "NOT MET");
  fs::remove_all(board);
  return 0;
}
