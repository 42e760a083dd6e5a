// Waiting for a key sleeps (OWLS_IDLE=sleep) instead of spinning as the PC
// did; busy output must not pay for that. The real program run as a board
// runs it, with sleep and with spin, medians and their ratios from one run:
//   - the whole bulletin, answered at once (wall time: should be equal),
//   - the pause prompt left waiting for a second (processor time: sleep
//     should be a small fraction of spin).
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Run {
  double wall_ms = 0;
  double cpu_ms = 0;
};

// Runs the program with fd 0-2 on /dev/null; with kill_after_ms > 0 it is
// stopped then (it would wait for ever).
Run RunOnce(const std::vector<std::string>& env, const std::string& cwd, int kill_after_ms) {
  std::vector<std::string> args = {OWLS_BINARY, "1", "10"};
  std::vector<char*> argv, envp;
  std::vector<std::string> e = env;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : e) envp.push_back(s.data());
  envp.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  if (kill_after_ms > 0) {
    usleep(kill_after_ms * 1000);
    kill(pid, SIGKILL);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Run r;
  r.wall_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  r.cpu_ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
             (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  if (kill_after_ms == 0 && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
    std::fprintf(stderr, "owls ended with status %d\n", status);
    std::exit(1);
  }
  return r;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 51;
  fs::path board = fs::temp_directory_path() / ("owls-idle-bench-" + std::to_string(getpid()));
  fs::remove_all(board);
  std::string cmd = std::string(OWLS_BOARD_TOOL) + " demo " + board.string() + " >/dev/null";
  if (std::system(cmd.c_str()) != 0) return 1;
  std::string node_dir = (board / "NODE1").string();
  std::vector<std::string> base = {"SYSTEM=C:\\", "OWLS_DRIVE_C=" + board.string(),
                                   "OWLS_SCREEN=none"};

  std::vector<double> busy_sleep, busy_spin;
  for (int i = 0; i < runs; ++i) {
    std::vector<std::string> env = base;
    env.push_back("OWLS_KEYS=\\r");
    env.push_back("OWLS_IDLE=sleep");
    busy_sleep.push_back(RunOnce(env, node_dir, 0).wall_ms);
    env.back() = "OWLS_IDLE=spin";
    busy_spin.push_back(RunOnce(env, node_dir, 0).wall_ms);
  }
  double s = Median(busy_sleep), p = Median(busy_spin);
  std::printf("whole bulletin, OWLS 1 10, local, %d runs (wall time)\n", runs);
  std::printf("  OWLS_IDLE=sleep  median %.3f ms\n", s);
  std::printf("  OWLS_IDLE=spin   median %.3f ms\n", p);
  std::printf("  ratio            %.2f\n", s / p);

  int waits = std::max(3, runs / 10);
  std::vector<double> wait_sleep, wait_spin;
  for (int i = 0; i < waits; ++i) {
    std::vector<std::string> env = base;
    env.push_back("OWLS_IDLE=sleep");
    wait_sleep.push_back(RunOnce(env, node_dir, 1000).cpu_ms);
    env.back() = "OWLS_IDLE=spin";
    wait_spin.push_back(RunOnce(env, node_dir, 1000).cpu_ms);
  }
  s = Median(wait_sleep);
  p = Median(wait_spin);
  std::printf("pause prompt left waiting 1 s, %d runs (processor time)\n", waits);
  std::printf("  OWLS_IDLE=sleep  median %.3f ms\n", s);
  std::printf("  OWLS_IDLE=spin   median %.3f ms\n", p);
  std::printf("  ratio            %.3f\n", s / p);
  fs::remove_all(board);
  return 0;
}
